#include "platform/ScreenPreprocess.h"

#include "platform/LeptonicaPointers.h"

#include "layout/ReadingOrder.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>


#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace quillon::platform {

namespace {

// A pixel is flat when no channel changes by more than this within its 3x3 neighbourhood: the
// inside of a button, a row or a gradient is flat, the edges of text and outlines are not.
constexpr int kFlatRange = 14;
// Screens are mostly flat; photos and scans are not.
constexpr double kMinFlatShare = 0.55;
// Specks of one or two pixels are scanner or camera noise; rendered text has none.
constexpr double kMaxSpeckShare = 0.3;
// Marks at least this high are large enough for Tesseract as they are.
constexpr int kLargeText = 16;
// Backgrounds at least this light in grey carry dark text.
constexpr int kLightBackground = 160;
// Rendered PDF pages and scans state at least this resolution.
constexpr double kMinDocumentDPI = 100;
// White around each crop: Tesseract misses text that touches the image's edge.
constexpr int kCropMargin = 12;
// Areas that hold fewer text pixels than this carry no text worth reading (a lone icon edge).
constexpr int kMinTextPixels = 12;
// Text differs from its background by at least this much in the channel where they differ most.
constexpr int kMinTextContrast = 40;

PixPtr pixFromImage(const QImage& rgb)
{
    PixPtr pix(pixCreate(rgb.width(), rgb.height(), 32));
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        l_uint32* out = data + y * wpl;
        for (int x = 0; x < rgb.width(); ++x) composeRGBPixel(qRed(in[x]), qGreen(in[x]), qBlue(in[x]), out + x);
    }
    return pix;
}

QImage imageFromGrey(PIX* pix)
{
    QImage image(pixGetWidth(pix), pixGetHeight(pix), QImage::Format_Grayscale8);
    const l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < image.height(); ++y) {
        const l_uint32* line = data + y * wpl;
        uchar* out = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) out[x] = uchar(GET_DATA_BYTE(line, x));
    }
    return image;
}

// 1 where the pixel is flat (see kFlatRange).
PixPtr flatMask(PIX* rgb)
{
    PixPtr range;
    for (const int channel : {COLOR_RED, COLOR_GREEN, COLOR_BLUE}) {
        const PixPtr grey(pixGetRGBComponent(rgb, channel));
        const PixPtr high(pixDilateGray3(grey.get(), 3, 3));
        const PixPtr low(pixErodeGray3(grey.get(), 3, 3));
        PixPtr spread(pixSubtractGray(nullptr, high.get(), low.get()));
        range = range ? PixPtr(pixMinOrMax(nullptr, range.get(), spread.get(), L_CHOOSE_MAX)) : std::move(spread);
    }
    return PixPtr(pixThresholdToBinary(range.get(), kFlatRange));
}

int median(std::vector<int> values)
{
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct InkStatistics {
    int textHeight = 0;
    double speckShare = 0;
};

bool containsAnother(const std::vector<QRect>& marks, size_t index)
{
    const QRect& outer = marks[index];
    for (size_t j = 0; j < marks.size(); ++j)
        if (j != index && outer.contains(marks[j]) && marks[j].height() >= 5) return true;
    return false;
}

// Marks are the connected non-flat parts: letters, words of touching letters, and the outlines
// around buttons and fields, which hold other marks and tell nothing of the text's size.
InkStatistics inkStatistics(PIX* flat)
{
    const PixPtr ink(pixInvert(nullptr, flat));
    const BoxaPtr boxes(pixConnCompBB(ink.get(), 8));
    const int count = boxaGetCount(boxes.get());
    std::vector<QRect> marks;
    int specks = 0;
    for (int i = 0; i < count; ++i) {
        l_int32 x, y, w, h;
        boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h);
        if (w <= 2 && h <= 2) ++specks;
        // Rules and frames around whole areas are too long or too high to be letters.
        else if (h >= 4 && h <= 120 && w <= 12 * h) marks.emplace_back(x, y, w, h);
    }
    // Looking inside every mark costs the square of their number; past this many, outlines are
    // too few to move the median.
    constexpr size_t kMaxMarksToCheck = 3000;
    std::vector<int> heights;
    for (size_t i = 0; i < marks.size(); ++i)
        if (marks.size() > kMaxMarksToCheck || !containsAnother(marks, i)) heights.push_back(marks[i].height());
    return {median(std::move(heights)), count ? double(specks) / count : 0};
}

struct Area {
    QRect rect;
    PixPtr filled; // the area with its holes, over `rect`
    PixPtr flat;   // its flat pixels, over `rect`
    std::array<double, 3> colour{}; // the mean of its flat pixels
    // The area whose crop shows this one: itself, or the area around it when both have nearly the
    // same background (a field or a grid cell drawn on the window's colour), so that text on one
    // background stays in one crop and is read in one pass.
    size_t home = 0;
};

// Backgrounds closer than this are one background to the eye.
constexpr double kSameBackground = 14;

double colourDistance(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// A mask over `to` holding both masks, each placed at its own rectangle.
PixPtr joinedMask(PIX* a, const QRect& ra, PIX* b, const QRect& rb, const QRect& to)
{
    PixPtr joined(pixCreate(to.width(), to.height(), 1));
    pixRasterop(joined.get(), ra.left() - to.left(), ra.top() - to.top(), ra.width(), ra.height(), PIX_SRC | PIX_DST, a, 0, 0);
    pixRasterop(joined.get(), rb.left() - to.left(), rb.top() - to.top(), rb.width(), rb.height(), PIX_SRC | PIX_DST, b, 0, 0);
    return joined;
}

// Text that fills a tight field or cell from top to bottom cuts its flat inside into pieces side
// by side, which would cut the words between them: pieces on one band, touching, of one colour,
// are one area again. Cells split by a grid line lie further apart and stay apart.
void joinSplitAreas(std::vector<Area>& areas)
{
    // Joining compares every pair; this many areas are no field of text but a pattern.
    constexpr size_t kMaxAreasToJoin = 400;
    if (areas.size() > kMaxAreasToJoin) return;
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < areas.size() && !joined; ++i)
            for (size_t j = i + 1; j < areas.size() && !joined; ++j) {
                Area& a = areas[i];
                const Area& b = areas[j];
                if (std::abs(a.rect.top() - b.rect.top()) > 1 || std::abs(a.rect.bottom() - b.rect.bottom()) > 1
                    || !a.rect.adjusted(-1, 0, 1, 0).intersects(b.rect)
                    || colourDistance(a.colour, b.colour) >= kSameBackground)
                    continue;
                const QRect to = a.rect.united(b.rect);
                a.filled = joinedMask(a.filled.get(), a.rect, b.filled.get(), b.rect, to);
                a.flat = joinedMask(a.flat.get(), a.rect, b.flat.get(), b.rect, to);
                a.rect = to;
                areas.erase(areas.begin() + qsizetype(j));
                joined = true;
            }
    }
}

// Gives every area its home: outer areas come first, so the nearest container comes last
// among those before it.
void findHomes(std::vector<Area>& areas)
{
    for (size_t a = 0; a < areas.size(); ++a) {
        areas[a].home = a;
        for (size_t b = a; b-- > 0;) {
            if (!areas[b].rect.contains(areas[a].rect)) continue;
            if (colourDistance(areas[a].colour, areas[b].colour) < kSameBackground) areas[a].home = areas[b].home;
            break;
        }
    }
}

std::array<double, 3> meanColour(const QImage& rgb, const QRect& r, PIX* mask)
{
    std::array<double, 3> sum{};
    qint64 count = 0;
    const l_uint32* data = pixGetData(mask);
    const int wpl = pixGetWpl(mask);
    for (int y = 0; y < r.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y + r.top())) + r.left();
        const l_uint32* line = data + y * wpl;
        for (int x = 0; x < r.width(); ++x) {
            if (!GET_DATA_BIT(line, x)) continue;
            sum[0] += qRed(in[x]);
            sum[1] += qGreen(in[x]);
            sum[2] += qBlue(in[x]);
            ++count;
        }
    }
    for (double& c : sum) c /= double(std::max<qint64>(count, 1));
    return sum;
}

// Flat areas large enough to hold a line of text, with the holes that text and nested areas make.
std::vector<Area> flatAreas(const QImage& rgb, PIX* flat, int textHeight)
{
    PIXA* pieces = nullptr;
    const BoxaPtr boxes(pixConnComp(flat, &pieces, 4));
    const PixaPtr owned(pieces);
    std::vector<Area> areas;
    const int count = boxaGetCount(boxes.get());
    for (int i = 0; i < count; ++i) {
        l_int32 x, y, w, h;
        boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h);
        if (h < textHeight + textHeight / 4 || w < 2 * textHeight) continue;
        PixPtr piece(pixaGetPix(pieces, i, L_COPY));
        const PixPtr holes(pixHolesByFilling(piece.get(), 4));
        PixPtr filled(pixOr(nullptr, piece.get(), holes.get()));
        const QRect rect(x, y, w, h);
        const auto colour = meanColour(rgb, rect, piece.get());
        areas.push_back({rect, std::move(filled), std::move(piece), colour});
    }
    joinSplitAreas(areas);
    // Outer areas first, so that nested ones paint over them.
    std::stable_sort(areas.begin(), areas.end(), [](const Area& a, const Area& b) {
        return qint64(a.rect.width()) * a.rect.height() > qint64(b.rect.width()) * b.rect.height();
    });
    findHomes(areas);
    return areas;
}

bool isLight(const std::array<double, 3>& colour)
{
    return qGray(int(colour[0]), int(colour[1]), int(colour[2])) >= kLightBackground;
}

// Whether a pixel's colour lies between two background colours, as the smoothed edge between
// two areas does; text has a colour of its own.
bool isBlendOf(QRgb pixel, const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    const std::array<double, 3> p{double(qRed(pixel)), double(qGreen(pixel)), double(qBlue(pixel))};
    std::array<double, 3> d{}, e{};
    double length = 0, along = 0;
    for (int c = 0; c < 3; ++c) {
        d[c] = b[c] - a[c];
        e[c] = p[c] - a[c];
        length += d[c] * d[c];
        along += d[c] * e[c];
    }
    const double t = length > 0 ? std::clamp(along / length, 0.0, 1.0) : 0;
    double distance = 0;
    for (int c = 0; c < 3; ++c) distance += (e[c] - t * d[c]) * (e[c] - t * d[c]);
    constexpr double kBlendDistance = 24;
    return distance <= kBlendDistance * kBlendDistance;
}

// For every pixel, the innermost area that owns it: the area's filled shape, and the marks inside
// its rectangle, which catches text touching the image's edge or the border of a tight tag (a
// descender reaching the border makes no hole), but not the smoothed rounded corners between the
// area and the one around it.
std::vector<int> ownerMap(const QImage& rgb, const std::vector<Area>& areas, PIX* flat)
{
    const int width = pixGetWidth(flat);
    std::vector<int> owner(size_t(width) * pixGetHeight(flat), -1);
    const l_uint32* flatData = pixGetData(flat);
    const int flatWpl = pixGetWpl(flat);
    for (size_t a = 0; a < areas.size(); ++a) {
        const QRect& r = areas[a].rect;
        PIX* filled = areas[a].filled.get();
        const l_uint32* data = pixGetData(filled);
        const int wpl = pixGetWpl(filled);
        for (int y = 0; y < r.height(); ++y) {
            const l_uint32* line = data + y * wpl;
            const l_uint32* flatLine = flatData + (y + r.top()) * flatWpl;
            const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y + r.top())) + r.left();
            int* row = owner.data() + qsizetype(y + r.top()) * width + r.left();
            for (int x = 0; x < r.width(); ++x) {
                const int current = row[x];
                const int home = int(areas[a].home);
                if (GET_DATA_BIT(line, x)) row[x] = home;
                else if (GET_DATA_BIT(flatLine, x + r.left())) continue;
                else if (current < 0) row[x] = home;
                else if (areas[size_t(current)].rect.contains(r)
                         && !isBlendOf(in[x], areas[a].colour, areas[size_t(current)].colour))
                    row[x] = home;
            }
        }
    }
    return owner;
}

// The outline around a nested area (a button's border, its rounded corners) belongs to neither
// area and would read as stray letters around the labels: it goes to no one, so that every crop
// paints it over with background.
void disownOutlines(const std::vector<Area>& areas, PIX* flat, std::vector<int>& owner)
{
    const int width = pixGetWidth(flat), height = pixGetHeight(flat);
    const l_uint32* data = pixGetData(flat);
    const int wpl = pixGetWpl(flat);
    constexpr int kOutlineReach = 3;
    for (size_t i = 0; i < areas.size(); ++i) {
        const Area& inner = areas[i];
        // The text of an area shown in its container's crop stays; only its outline goes.
        const bool keepsInside = inner.home != i;
        const QRect reach = inner.rect.adjusted(-kOutlineReach, -kOutlineReach, kOutlineReach, kOutlineReach)
                                .intersected(QRect(0, 0, width, height));
        for (int y = reach.top(); y <= reach.bottom(); ++y) {
            const l_uint32* line = data + y * wpl;
            int* row = owner.data() + qsizetype(y) * width;
            for (int x = reach.left(); x <= reach.right(); ++x) {
                if (keepsInside && inner.rect.contains(x, y)) continue;
                const int o = row[x];
                if (o >= 0 && !GET_DATA_BIT(line, x) && areas[size_t(o)].rect != inner.rect
                    && areas[size_t(o)].rect.contains(inner.rect))
                    row[x] = -1;
            }
        }
    }
}

int percentile(const std::array<int, 256>& histogram, int total, double fraction)
{
    const int wanted = int(std::lround(total * fraction));
    int seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen > wanted) return v;
    }
    return 255;
}

// The channel in which text and background differ most: coloured pairs such as white on blue
// can be nearly alike in grey.
int contrastChannel(const std::array<double, 3>& text, const std::array<double, 3>& background)
{
    int best = 0;
    for (int c = 1; c < 3; ++c)
        if (std::abs(text[c] - background[c]) > std::abs(text[best] - background[best])) best = c;
    return best;
}

int channelOf(QRgb pixel, int channel)
{
    return channel == 0 ? qRed(pixel) : channel == 1 ? qGreen(pixel) : qBlue(pixel);
}

// One area's pixels as dark text on white, enlarged and framed; nothing when it holds no text.
std::optional<ScreenRegion> normalizedRegion(const QImage& rgb, const Area& area, int index,
                                             const std::vector<int>& owner, int scale)
{
    const QRect& r = area.rect;
    const int width = rgb.width();
    std::array<double, 3> textSum{}, backgroundSum{};
    qint64 textCount = 0, backgroundCount = 0;
    const l_uint32* flatData = pixGetData(area.flat.get());
    const int flatWpl = pixGetWpl(area.flat.get());
    for (int y = 0; y < r.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y + r.top())) + r.left();
        const int* row = owner.data() + qsizetype(y + r.top()) * width + r.left();
        const l_uint32* flatLine = flatData + y * flatWpl;
        for (int x = 0; x < r.width(); ++x) {
            if (row[x] != index) continue;
            const bool isFlat = GET_DATA_BIT(flatLine, x);
            auto& sum = isFlat ? backgroundSum : textSum;
            for (int c = 0; c < 3; ++c) sum[c] += channelOf(in[x], c);
            ++(isFlat ? backgroundCount : textCount);
        }
    }
    if (textCount < kMinTextPixels || backgroundCount == 0) return std::nullopt;
    for (int c = 0; c < 3; ++c) {
        textSum[c] /= double(textCount);
        backgroundSum[c] /= double(backgroundCount);
    }
    const int channel = contrastChannel(textSum, backgroundSum);
    const bool inverted = textSum[channel] > backgroundSum[channel];
    const int background = int(std::lround(backgroundSum[channel]));

    // The owned pixels in the chosen channel, text made dark; nested areas become background.
    PixPtr grey(pixCreate(r.width(), r.height(), 8));
    l_uint32* data = pixGetData(grey.get());
    const int wpl = pixGetWpl(grey.get());
    std::array<int, 256> textLevels{}, backgroundLevels{};
    for (int y = 0; y < r.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y + r.top())) + r.left();
        const int* row = owner.data() + qsizetype(y + r.top()) * width + r.left();
        const l_uint32* flatLine = flatData + y * flatWpl;
        l_uint32* out = data + y * wpl;
        for (int x = 0; x < r.width(); ++x) {
            const bool own = row[x] == index;
            int v = own ? channelOf(in[x], channel) : background;
            if (inverted) v = 255 - v;
            SET_DATA_BYTE(out, x, v);
            if (own) ++(GET_DATA_BIT(flatLine, x) ? backgroundLevels : textLevels)[v];
        }
    }
    // Marks barely apart from the background are the remains of outlines and shadows, not text.
    const int paperLevel = inverted ? 255 - background : background;
    const int distinct = std::accumulate(textLevels.begin(), textLevels.begin() + std::max(0, paperLevel - kMinTextContrast), 0);
    if (distinct < kMinTextPixels) return std::nullopt;
    // Stretch so that the darkest text is black and nearly all of the background (a gradient too)
    // is white.
    const int ink = std::min(percentile(textLevels, int(textCount), 0.02), 239);
    const int paper = std::max(ink + 16, percentile(backgroundLevels, int(backgroundCount), 0.05) - 4);
    PixPtr stretched(pixGammaTRC(nullptr, grey.get(), 1.0, ink, std::min(paper, 255)));
    PixPtr scaled = scale > 1 ? PixPtr(pixScaleGrayLI(stretched.get(), float(scale), float(scale)))
                              : std::move(stretched);
    const PixPtr framed(pixAddBorderGeneral(scaled.get(), kCropMargin, kCropMargin, kCropMargin, kCropMargin, 255));
    return ScreenRegion{r, inverted, imageFromGrey(framed.get()), kCropMargin};
}

int scaleFor(int textHeight)
{
    if (textHeight >= kLargeText) return 1;
    return textHeight < 9 ? 3 : 2;
}

// --- Recognition -------------------------------------------------------------------------------

// A box in the crop's pixels back in the original image's, whole pixels within the region.
layout::Rect originalBox(const ScreenRegion& region, int scale, int left, int top, int right, int bottom)
{
    const auto back = [&](int v, int origin) { return origin + (v - region.margin) / double(scale); };
    const QRect r = region.rect;
    const auto clamp = [](double v, int low, int high) { return std::clamp(v, double(low), double(high)); };
    return {clamp(std::floor(back(left, r.left())), r.left(), r.right() + 1),
            clamp(std::floor(back(top, r.top())), r.top(), r.bottom() + 1),
            clamp(std::ceil(back(right, r.left())), r.left(), r.right() + 1),
            clamp(std::ceil(back(bottom, r.top())), r.top(), r.bottom() + 1)};
}

bool isWordWorthKeeping(const QString& text, float confidence)
{
    if (text.trimmed().isEmpty()) return false;
    // Outlines, rounded corners and icons come back as lone marks read with little confidence.
    const bool hasLetterOrDigit = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
    return hasLetterOrDigit || confidence >= 60;
}

void readRegion(tesseract::TessBaseAPI& api, const ScreenRegion& region, int scale, int index,
                std::vector<layout::AreaLine>& lines)
{
    const QImage& crop = region.crop;
    api.SetImage(crop.constBits(), crop.width(), crop.height(), 1, int(crop.bytesPerLine()));
    if (api.Recognize(nullptr) != 0) return;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return;
    constexpr auto level = tesseract::RIL_WORD;
    layout::AreaLine* current = nullptr;
    do {
        if (it->Empty(level)) continue;
        if (!current || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            lines.push_back({{}, index});
            current = &lines.back();
        }
        const std::unique_ptr<char[]> utf8(it->GetUTF8Text(level));
        const QString text = utf8 ? QString::fromUtf8(utf8.get()).trimmed() : QString();
        const float confidence = it->Confidence(level);
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
        if (!isWordWorthKeeping(text, confidence)) continue;
        const layout::Rect box = originalBox(region, scale, left, top, right, bottom);
        if (box.right <= box.left || box.bottom <= box.top) continue;
        layout::Word word;
        word.text = text.toStdU16String();
        word.box = box;
        word.confidence = confidence;
        current->line.words.push_back(std::move(word));
    } while (it->Next(level));
    std::erase_if(lines, [](const layout::AreaLine& l) { return l.line.words.empty(); });
}

// Restores the engine's page segmentation and frees the page, however reading ends.
class EngineScope {
public:
    explicit EngineScope(tesseract::TessBaseAPI& api) : m_api(api), m_mode(api.GetPageSegMode()) {}
    ~EngineScope()
    {
        m_api.SetPageSegMode(m_mode);
        m_api.Clear();
    }
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

private:
    tesseract::TessBaseAPI& m_api;
    tesseract::PageSegMode m_mode;
};

} // namespace

QList<TextLine> textLinesOf(const std::vector<layout::Line>& lines, QSize imageSize)
{
    QList<TextLine> out;
    const double w = imageSize.width(), h = imageSize.height();
    for (const layout::Line& line : lines) {
        const layout::Rect& b = line.box;
        out.append({QString::fromStdU16String(layout::lineText(line)), {b.left / w, 1.0 - b.bottom / h, b.right / w, 1.0 - b.top / h}});
    }
    return out;
}

ScreenLayout analyzeScreen(const QImage& image)
{
    ScreenLayout layout;
    // Anything smaller cannot hold a line of text next to a flat area; anything larger than a 4K
    // screen is no snip, and splitting it would hold several copies of it in memory at once.
    constexpr qint64 kMaxPixels = 10'000'000;
    if (image.isNull() || image.width() < 8 || image.height() < 8
        || qint64(image.width()) * image.height() > kMaxPixels)
        return layout;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const PixPtr pix = pixFromImage(rgb);
    const PixPtr flat = flatMask(pix.get());
    const InkStatistics ink = inkStatistics(flat.get());
    l_int32 flatCount = 0;
    pixCountPixels(flat.get(), &flatCount, nullptr);
    const double flatShare = double(flatCount) / (double(rgb.width()) * rgb.height());
    layout.textHeight = ink.textHeight;
    layout.looksLikeScreen = ink.textHeight > 0 && flatShare >= kMinFlatShare && ink.speckShare <= kMaxSpeckShare;
    if (!layout.looksLikeScreen) return layout;

    layout.scale = scaleFor(ink.textHeight);
    const std::vector<Area> areas = flatAreas(rgb, flat.get(), ink.textHeight);
    const auto shown = std::count_if(areas.begin(), areas.end(), [&](const Area& a) { return &areas[a.home] == &a; });
    layout.readsBestWhole = layout.scale == 1 && shown == 1 && isLight(areas[0].colour);
    if (layout.readsBestWhole) return layout;
    std::vector<int> owner = ownerMap(rgb, areas, flat.get());
    disownOutlines(areas, flat.get(), owner);
    for (size_t a = 0; a < areas.size(); ++a)
        if (areas[a].home != a) continue;
        else if (auto region = normalizedRegion(rgb, areas[a], int(a), owner, layout.scale))
            layout.regions.append(std::move(*region));
    return layout;
}

bool mayBeScreenCapture(std::optional<double> dotsPerInch)
{
    return !dotsPerInch || *dotsPerInch < kMinDocumentDPI;
}

std::optional<std::vector<layout::Line>> readScreenCapture(tesseract::TessBaseAPI& api, const QImage& image)
{
    const ScreenLayout layout = analyzeScreen(image);
    if (!layout.looksLikeScreen || layout.readsBestWhole || layout.regions.isEmpty()) return std::nullopt;

    const EngineScope scope(api);
    api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    std::vector<layout::AreaLine> lines;
    for (qsizetype r = 0; r < layout.regions.size(); ++r)
        readRegion(api, layout.regions[r], layout.scale, int(r), lines);
    std::vector<layout::Line> joined = layout::joinSideBySide(std::move(lines), layout.textHeight);
    layout::sortInReadingOrder(joined);
    return joined;
}

} // namespace quillon::platform
