#include "platform/TextRecognizerTesseract.h"

#include "layout/LayoutMeasures.h"
#include "layout/TextStructure.h"
#include "layout/Typeface.h"
#include "platform/LeptonicaPointers.h"
#include "platform/PageOrientation.h"
#include "platform/RulingLines.h"
#include "platform/ScreenPreprocess.h"

#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace quillon::platform {

namespace {

// Resolutions outside this range are not a real scan or screen; Tesseract then estimates its own.
constexpr double kMinPlausibleDPI = 50;
constexpr double kMaxPlausibleDPI = 2400;

// Type sizes are told from x-heights: an em is about twice the x-height in the usual faces, and
// a line from ascender to descender about twice it too.
constexpr double kEmPerXHeight = 2.1;
constexpr double kXHeightPerLineHeight = 0.5;
constexpr double kXHeightPerCapitalHeight = 0.66;
constexpr double kMaxXHeightPerCapitalHeight = 0.85;

// Tesseract's line models misread small type (lower-case letters under some 14 pixels tall, as
// body text scanned at 150 dpi has them) far more often than the same type enlarged to what a
// 300-dpi scan of it shows. Enlarged pictures stay within a bound, as recognition time grows
// with the pixels.
constexpr double kMinXHeight = 14;
constexpr double kReadingXHeight = 18;
constexpr double kMaxEnlargement = 3;
constexpr double kMaxEnlargedPixels = 36e6;

// More unread ink than this share makes a second search for scattered words worth its time.
constexpr double kMaxUnreadInk = 0.05;

const QString kLanguagesVariable = QStringLiteral("QUILLON_OCR_LANGS");

// One initialized engine per recognizing thread: loading the models costs far more than a
// small image's recognition.
struct ThreadEngine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    QString languages;
};
thread_local ThreadEngine t_engine;

#ifdef _OPENMP
// The thread's own OpenMP setting, before any limit of ours.
thread_local const int t_defaultActiveLevels = omp_get_max_active_levels();
#endif

// Tesseract's loops name their thread count in the loop itself, which omp_set_num_threads does
// not override; with no active parallel level left, every region started from this thread runs on
// it alone. The setting belongs to this thread only.
void limitOpenMP(bool singleThreaded)
{
#ifdef _OPENMP
    omp_set_max_active_levels(singleThreaded ? 0 : std::max(1, t_defaultActiveLevels));
#else
    Q_UNUSED(singleThreaded);
#endif
}

bool isLanguageList(const QString& languages)
{
    // Codes such as "eng", "chi_sim" or "script/Latin" joined by "+"; no dots, so no paths.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9_]+(/[A-Za-z0-9_]+)?(\\+[A-Za-z0-9_]+(/[A-Za-z0-9_]+)?)*$"));
    return pattern.match(languages).hasMatch();
}

QString debianPackage(const QString& language)
{
    return QStringLiteral("tesseract-ocr-") + language.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

TextRecognitionError missingLanguagesError(const QStringList& missing)
{
    QStringList packages;
    for (const QString& language : missing) packages.append(debianPackage(language));
    return {QStringLiteral("Text recognition data is not installed for %1. Install %2, or set %3 "
                           "to installed languages, such as eng.")
                .arg(missing.join(QLatin1String(", ")), packages.join(QLatin1String(", ")),
                     kLanguagesVariable)};
}

QStringList loadedLanguages(tesseract::TessBaseAPI& api)
{
    std::vector<std::string> loaded;
    api.GetLoadedLanguagesAsVector(&loaded);
    QStringList list;
    for (const std::string& language : loaded) list.append(QString::fromStdString(language));
    return list;
}

std::variant<tesseract::TessBaseAPI*, TextRecognitionError> engineFor(const QString& languages)
{
    if (!isLanguageList(languages))
        return TextRecognitionError{QStringLiteral("%1 must hold language codes joined by \"+\", "
                                                   "such as eng+deu, not \"%2\".")
                                        .arg(kLanguagesVariable, languages)};
    if (t_engine.api && t_engine.languages == languages) return t_engine.api.get();

    t_engine = {};
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QStringList requested = languages.split(QLatin1Char('+'));
    if (api->Init(nullptr, languages.toLatin1().constData(), tesseract::OEM_LSTM_ONLY) != 0)
        return missingLanguagesError(requested);
    // Tesseract loads what it can of a language list; a partial set would quietly misread.
    QStringList missing;
    const QStringList loaded = loadedLanguages(*api);
    for (const QString& language : requested)
        if (!loaded.contains(language)) missing.append(language);
    if (!missing.isEmpty()) return missingLanguagesError(missing);

    api->SetPageSegMode(tesseract::PSM_AUTO);
    // Tesseract's progress remarks ("Estimating resolution ...") are not the application's output.
    api->SetVariable("debug_file", "/dev/null");
    t_engine = {std::move(api), languages};
    return t_engine.api.get();
}

// Pixels in a layout Tesseract reads directly: grey when the image has no colour, transparency
// flattened onto white (as a viewer shows it) so transparent areas do not turn black.
QImage pixelsForTesseract(const QImage& image)
{
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB888);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        return flat.isGrayscale() ? flat.convertToFormat(QImage::Format_Grayscale8) : flat;
    }
    if (image.isGrayscale()) return image.convertToFormat(QImage::Format_Grayscale8);
    return image.convertToFormat(QImage::Format_RGB888);
}

QString lineText(const char* utf8)
{
    QString text = QString::fromUtf8(utf8);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    return text;
}

QList<TextLine> collectLines(tesseract::TessBaseAPI& api, int width, int height)
{
    QList<TextLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return lines;
    constexpr auto level = tesseract::RIL_TEXTLINE;
    do {
        // An empty page still yields an iterator, standing on nothing.
        if (it->Empty(level)) continue;
        TextLine line;
        const std::unique_ptr<char[]> text(it->GetUTF8Text(level));
        if (text) line.bestText = lineText(text.get());
        int left = 0, top = 0, right = 0, bottom = 0;
        if (it->BoundingBox(level, &left, &top, &right, &bottom)) {
            // Tesseract counts pixels from the top-left; lines are reported from the bottom-left.
            line.box = {double(left) / width, 1.0 - double(bottom) / height, double(right) / width,
                        1.0 - double(top) / height};
        }
        lines.append(std::move(line));
    } while (it->Next(level));
    return lines;
}

// The mean of the middle half of the values: steadier than their median where the values are
// whole pixels, and not moved by a few outliers as a plain mean is.
double middleHalfMean(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t from = values.size() / 4, to = values.size() - values.size() / 4;
    double sum = 0;
    for (std::size_t k = from; k < to; ++k) sum += values[k];
    return sum / double(to - from);
}

struct PixelRange {
    int left, top, right, bottom;
};

// A box's whole pixels, cut to the picture.
PixelRange pixelsWithin(PIX* picture, const layout::Rect& box)
{
    const int width = pixGetWidth(picture), height = pixGetHeight(picture);
    return {std::max(0, int(box.left)), std::max(0, int(box.top)), std::min(width, int(std::ceil(box.right))),
            std::min(height, int(std::ceil(box.bottom)))};
}

// The typical length of the ink runs across a word's rows: the thickness of its upright stems,
// which sets bold type apart from regular type of the same size.
double stemThickness(PIX* binary, const layout::Rect& box)
{
    if (!binary) return 0;
    const auto [left, top, right, bottom] = pixelsWithin(binary, box);
    const l_uint32* data = pixGetData(binary);
    const int wpl = pixGetWpl(binary);
    std::vector<double> runs;
    for (int y = top; y < bottom; ++y) {
        const l_uint32* line = data + y * wpl;
        int run = 0;
        for (int x = left; x <= right; ++x) {
            if (x < right && GET_DATA_BIT(line, x)) {
                ++run;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
    }
    if (runs.empty()) return 0;
    // Not the median: runs are whole pixels, and at text sizes a median of 2 or 3 pixels would
    // make regular words one pixel "bolder" than their neighbours.
    return middleHalfMean(std::move(runs));
}

layout::Rect rectAt(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it.BoundingBox(level, &left, &top, &right, &bottom)) return {};
    return {double(left), double(top), double(right), double(bottom)};
}

// "0x" read as "Ox" before hexadecimal digits, as the recognizer reads a code face's zero: where
// "Ox" opens a word or follows a bracket or operator and the digits run to the word's end or a
// mark ("OxA2]);"), it is a number's prefix. A word like "Oxford" does not qualify.
QString withHexPrefixRepaired(QString text)
{
    static const QRegularExpression misread(QStringLiteral("(^|[([{,=:;<>!+*/-])Ox([0-9A-Fa-f]+)(?![0-9A-Za-z_])"));
    static const QRegularExpression clearlyHex(QStringLiteral("[0-9A-F]"));
    qsizetype from = 0;
    for (QRegularExpressionMatch match = misread.match(text, from); match.hasMatch(); match = misread.match(text, from)) {
        from = match.capturedEnd();
        if (!match.captured(2).contains(clearlyHex)) continue;
        text[match.capturedStart(0) + match.capturedLength(1)] = QLatin1Char('0');
    }
    return text;
}

// The word the iterator stands at, with what the recognizer measured of its line and type.
std::optional<layout::Word> wordAt(const tesseract::ResultIterator& it)
{
    constexpr auto level = tesseract::RIL_WORD;
    const std::unique_ptr<char[]> text(it.GetUTF8Text(level));
    if (!text) return std::nullopt;
    const QString reading = QString::fromUtf8(text.get()).trimmed();
    const layout::Rect box = rectAt(it, level);
    if (reading.isEmpty() || box.right <= box.left || box.bottom <= box.top) return std::nullopt;
    layout::Word word;
    word.text = withHexPrefixRepaired(reading).toStdU16String();
    word.box = box;
    word.confidence = double(it.Confidence(level));
    // Font attributes come only from the classifier that knows fonts; the line models give none.
    bool bold = false, italic = false, underlined = false, monospace = false, serif = false, smallCaps = false;
    int pointSize = 0, fontId = 0;
    if (it.WordFontAttributes(&bold, &italic, &underlined, &monospace, &serif, &smallCaps, &pointSize, &fontId)) {
        word.bold = bold;
        word.italic = italic;
        word.monospace = monospace;
    }
    return word;
}

// Letters without ascenders or descenders: their height is the type's x-height.
bool isXHeightLetter(const char* utf8)
{
    return utf8 && utf8[0] != 0 && utf8[1] == 0 && std::strchr("acemnorsuvwxz", utf8[0]) != nullptr;
}

// Capitals and digits that stand on the baseline and reach the cap height and no further.
bool isCapitalHeightLetter(const char* utf8)
{
    return utf8 && utf8[0] != 0 && utf8[1] == 0 && std::strchr("ABCDEFGHIKLMNOPRSTUVWXYZ0123456789", utf8[0]) != nullptr;
}

// The x-height of a line from its short letters' heights: the mean of their middle half, so
// that a letter boxed badly does not count. Lines without such letters take it from their
// capitals' and digits' height, and failing those from the line's height, which brackets and
// descenders stretch. Short letters stand lower than capitals in every Latin face; where their
// boxes say otherwise (a few letters among capitals, boxed with the brackets around them), the
// capitals tell.
double lineXHeight(std::vector<double> heights, std::vector<double> capitalHeights, double lineHeight)
{
    const double fromCapitals = capitalHeights.empty() ? 0 : kXHeightPerCapitalHeight * middleHalfMean(std::move(capitalHeights));
    if (!heights.empty()) {
        const double measured = middleHalfMean(std::move(heights));
        return fromCapitals > 0 && measured > kMaxXHeightPerCapitalHeight / kXHeightPerCapitalHeight * fromCapitals ? fromCapitals : measured;
    }
    if (fromCapitals > 0) return fromCapitals;
    return kXHeightPerLineHeight * lineHeight;
}

// The height of a line's core band, where the lower-case letters stand, measured in the
// picture's ink: the rows that hold a good share of the line's densest row's ink, from the first
// to the last. Ascenders, descenders and capitals fill far fewer rows' pixels. The recognizer's
// own letter boxes are rough, worst on short lines; 0 where the ink cannot tell.
double coreBandHeight(PIX* binary, const layout::Rect& box)
{
    constexpr double kCoreShare = 0.5;
    if (!binary) return 0;
    const auto [left, top, right, bottom] = pixelsWithin(binary, box);
    if (right <= left || bottom <= top) return 0;
    const l_uint32* data = pixGetData(binary);
    const int wpl = pixGetWpl(binary);
    std::vector<int> counts;
    for (int y = top; y < bottom; ++y) {
        const l_uint32* line = data + y * wpl;
        int count = 0;
        for (int x = left; x < right; ++x) count += GET_DATA_BIT(line, x) ? 1 : 0;
        counts.push_back(count);
    }
    const int most = *std::max_element(counts.begin(), counts.end());
    if (most == 0) return 0;
    int first = -1, last = -1;
    for (int k = 0; k < int(counts.size()); ++k) {
        if (counts[std::size_t(k)] >= kCoreShare * most) {
            if (first < 0) first = k;
            last = k;
        }
    }
    return double(last - first + 1);
}

// The pixels set in a rectangle of a one-bit picture.
int inkIn(PIX* binary, int left, int top, int width, int height)
{
    const l_uint32* data = pixGetData(binary);
    const int wpl = pixGetWpl(binary);
    int ink = 0;
    for (int y = std::max(0, top); y < std::min(int(pixGetHeight(binary)), top + height); ++y)
        for (int x = std::max(0, left); x < std::min(int(pixGetWidth(binary)), left + width); ++x)
            ink += GET_DATA_BIT(data + y * wpl, x) ? 1 : 0;
    return ink;
}

// Each line's first word, by the line's number: the index of its leftmost word.
std::map<int, std::size_t> firstWordOfEachLine(const std::vector<layout::Word>& words)
{
    std::map<int, std::size_t> firsts;
    for (std::size_t k = 0; k < words.size(); ++k) {
        auto [at, added] = firsts.try_emplace(words[k].line, k);
        if (!added && words[k].box.left < words[at->second].box.left) at->second = k;
    }
    return firsts;
}

// Round bullets the recognizer passed over: a solid dot of ink, about as wide as high and
// smaller than the lower-case letters, standing alone left of a line's first word, within its
// letters' height. Each becomes a "•" word at the start of its line.
void addDroppedBullets(PIX* binary, std::vector<layout::Word>& words)
{
    // In x-heights: a bullet stands larger than a full stop, and on the middle of the letters,
    // not on their baseline.
    constexpr double kMinDot = 0.35, kMaxDot = 0.9;
    constexpr double kMinRise = 0.1;
    constexpr double kMinGap = 0.5, kMaxGap = 4;     // from the dot to the line's first word
    constexpr double kMinFill = 0.6;                 // a filled round dot covers most of its box
    constexpr std::size_t kMaxComponents = 200000;
    if (!binary || words.empty()) return;
    std::map<int, std::size_t> firsts = firstWordOfEachLine(words);
    double largest = 0;
    for (const auto& [line, k] : firsts) largest = std::max(largest, words[k].xHeight);
    BoxaPtr boxes(pixConnCompBB(binary, 8));
    if (!boxes) return;
    const l_int32 count = boxaGetCount(boxes.get());
    if (count <= 0 || std::size_t(count) > kMaxComponents) return;
    std::vector<std::pair<std::size_t, layout::Word>> found;
    for (l_int32 c = 0; c < count; ++c) {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        if (boxaGetBoxGeometry(boxes.get(), c, &x, &y, &w, &h) != 0) continue;
        const layout::Rect dot{double(x), double(y), double(x + w), double(y + h)};
        // Only small solid round marks are looked at further.
        if (std::max(w, h) > kMaxDot * largest || std::abs(w - h) > 0.35 * std::max(w, h)
            || double(inkIn(binary, x, y, w, h)) < kMinFill * double(w) * double(h))
            continue;
        std::optional<int> bulleted;
        for (const auto& [firstLine, k] : firsts) {
            // A named copy: clang before 16 cannot capture a structured binding.
            const auto line = firstLine;
            const layout::Word& first = words[k];
            const double xh = first.xHeight;
            if (!(xh > 0) || dot.centerY() < first.box.top || dot.bottom > first.box.bottom - kMinRise * xh) continue;
            const double gap = first.box.left - dot.right;
            if (gap < kMinGap * xh || gap > kMaxGap * xh) continue;
            if (w < kMinDot * xh || w > kMaxDot * xh || h < kMinDot * xh || h > kMaxDot * xh) continue;
            if (std::any_of(words.begin(), words.end(), [&](const layout::Word& word) {
                    return word.line == line && word.box.right > dot.left - xh && word.box.left < dot.right;
                }))
                continue;
            layout::Word bullet = first;
            bullet.text = u"\u2022";
            bullet.box = dot;
            bullet.confidence = 50;
            bullet.stroke = 0;
            found.emplace_back(k, std::move(bullet));
            bulleted = line;
            break;
        }
        if (bulleted) firsts.erase(*bulleted);
    }
    // Inserted from the back, so the earlier places stay where they were.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [k, bullet] : found) words.insert(words.begin() + std::ptrdiff_t(k), std::move(bullet));
}

// Words with their boxes, confidences, the block, paragraph and line they belong to, and what
// their letters show of the type: its size from the line's x-height (the recognizer's own row
// measures are rough estimates), the stems' thickness and, line by line, a fixed pitch.
std::vector<layout::Word> collectWords(tesseract::TessBaseAPI& api)
{
    std::vector<layout::Word> words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return words;
    const PixPtr binary(api.GetThresholdedImage());
    const bool sameScale = binary && api.GetThresholdedImageScaleFactor() <= 1;
    int block = -1, paragraph = -1, line = -1;
    bool inWord = false;
    std::vector<layout::Rect> lineGlyphs;
    std::vector<double> xHeights, capitalHeights;
    std::size_t lineStart = 0;
    const auto endLine = [&] {
        if (!lineGlyphs.empty() && lineStart < words.size()) {
            const std::optional<bool> fixed = layout::hasFixedPitch(lineGlyphs);
            double top = INFINITY, bottom = -INFINITY;
            for (std::size_t k = lineStart; k < words.size(); ++k) {
                top = std::min(top, words[k].box.top);
                bottom = std::max(bottom, words[k].box.bottom);
            }
            double left = INFINITY, right = -INFINITY;
            std::size_t letters = 0, lower = 0;
            for (std::size_t k = lineStart; k < words.size(); ++k) {
                left = std::min(left, words[k].box.left);
                right = std::max(right, words[k].box.right);
                for (char16_t c : words[k].text) {
                    letters += layout::isLetter(c) ? 1 : 0;
                    lower += layout::isLower(c) ? 1 : 0;
                }
            }
            // The core band is the x-height only where lower-case letters set it; where it
            // takes in the ascenders of a few bold letters it is the taller measure.
            const double glyphs = lineXHeight(std::move(xHeights), std::move(capitalHeights), bottom - top);
            const double core = sameScale && 2 * lower > letters ? coreBandHeight(binary.get(), {left, top, right, bottom}) : 0;
            const double xHeight = core > 0 ? std::min(core, glyphs) : glyphs;
            for (std::size_t k = lineStart; k < words.size(); ++k) {
                if (!words[k].monospace) words[k].monospace = fixed;
                words[k].xHeight = xHeight;
                words[k].size = kEmPerXHeight * xHeight;
            }
        }
        lineGlyphs.clear();
        xHeights.clear();
        capitalHeights.clear();
        lineStart = words.size();
    };
    constexpr auto level = tesseract::RIL_SYMBOL;
    do {
        if (it->Empty(level)) continue;
        if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) ++block;
        if (it->IsAtBeginningOf(tesseract::RIL_PARA)) ++paragraph;
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            endLine();
            ++line;
        }
        if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
            auto word = wordAt(*it);
            inWord = word.has_value();
            if (word) {
                word->block = std::max(block, 0);
                word->paragraph = std::max(paragraph, 0);
                word->line = std::max(line, 0);
                if (sameScale) word->stroke = stemThickness(binary.get(), word->box);
                words.push_back(std::move(*word));
            }
        }
        if (inWord) {
            const layout::Rect glyph = rectAt(*it, level);
            lineGlyphs.push_back(glyph);
            const std::unique_ptr<char[]> letter(it->GetUTF8Text(level));
            if (isXHeightLetter(letter.get())) xHeights.push_back(glyph.height());
            if (isCapitalHeightLetter(letter.get())) capitalHeights.push_back(glyph.height());
        }
    } while (it->Next(level));
    endLine();
    if (sameScale) addDroppedBullets(binary.get(), words);
    return words;
}

bool recognizePixels(tesseract::TessBaseAPI& api, const QImage& pixels, std::optional<int> resolution,
                     tesseract::PageSegMode mode)
{
    api.SetPageSegMode(mode);
    api.SetImage(pixels.constBits(), pixels.width(), pixels.height(), pixels.depth() / 8, int(pixels.bytesPerLine()));
    if (resolution) api.SetSourceResolution(*resolution);
    return api.Recognize(nullptr) == 0;
}

// The share of the picture's ink that lies outside every word read.
double unreadInkShare(const QImage& pixels, const std::vector<layout::Word>& words)
{
    constexpr int kInk = 128;
    QImage rest = pixels.convertToFormat(QImage::Format_Grayscale8);
    const auto countInk = [&] {
        qint64 ink = 0;
        for (int y = 0; y < rest.height(); ++y) {
            const uchar* row = rest.constScanLine(y);
            for (int x = 0; x < rest.width(); ++x) ink += row[x] < kInk;
        }
        return ink;
    };
    const qint64 all = countInk();
    if (all == 0) return 0;
    QPainter painter(&rest);
    for (const layout::Word& word : words) {
        const layout::Rect& b = word.box;
        painter.fillRect(QRectF(QPointF(b.left - 2, b.top - 2), QPointF(b.right + 2, b.bottom + 2)), Qt::white);
    }
    painter.end();
    return double(countInk()) / double(all);
}

// Words of a second reading that the first did not have at their place, added as one block of
// their own after the first reading's blocks, paragraphs and lines.
void addMissedWords(std::vector<layout::Word>& words, const std::vector<layout::Word>& second)
{
    const std::size_t firstCount = words.size();
    int block = 0, paragraph = 0, line = 0;
    for (const layout::Word& word : words) {
        block = std::max(block, word.block + 1);
        paragraph = std::max(paragraph, word.paragraph + 1);
        line = std::max(line, word.line + 1);
    }
    for (const layout::Word& candidate : second) {
        const double x = candidate.box.centerX(), y = candidate.box.centerY();
        bool known = false;
        for (std::size_t k = 0; k < firstCount && !known; ++k) {
            const layout::Rect& b = words[k].box;
            known = x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
        }
        if (known) continue;
        layout::Word added = candidate;
        added.block = block;
        added.paragraph = paragraph + candidate.paragraph;
        added.line = line + candidate.line;
        words.push_back(std::move(added));
    }
}

// Item numbers the recognizer passed over: it reads "1." to "3." of a list and drops "4." to
// "9." after a block of code, keeping the items' text. Ink standing alone left of a line's first
// word, about as tall as a capital and no wider than "(10)", is read on its own, as digits and
// stops only; what reads as an item number joins the line.
void addDroppedEnumerators(tesseract::TessBaseAPI& api, const QImage& pixels, std::optional<int> resolution,
                           std::vector<layout::Word>& words)
{
    // In x-heights.
    constexpr double kMinGap = 0.3, kMaxLead = 5; // from the ink to the line's first word
    constexpr double kMaxWidth = 3.5, kMinHeight = 0.8, kMaxHeight = 1.9;
    constexpr double kMargin = 2;                 // white around the ink when it is read
    constexpr int kInk = 128;
    constexpr std::size_t kMaxReadings = 60;      // bounds the time a page of oddities takes
    static const QRegularExpression number(QStringLiteral("^\\(?[0-9]{1,3}[.)]$"));
    if (words.empty()) return;
    // A grey copy of a colour page is made only when a line has room for a number beside it.
    QImage grey;
    const auto inkAt = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < grey.width() && y < grey.height() && grey.constScanLine(y)[x] < kInk;
    };
    const std::map<int, std::size_t> firsts = firstWordOfEachLine(words);
    std::vector<std::pair<std::size_t, layout::Word>> found;
    std::size_t readings = 0;
    for (const auto& [line, k] : firsts) {
        const layout::Word& first = words[k];
        const double xh = first.xHeight;
        if (!(xh > 0) || readings >= kMaxReadings || layout::isListMarker(first.text)) continue;
        const layout::Rect window{first.box.left - kMaxLead * xh, first.box.top, first.box.left - kMinGap * xh, first.box.bottom};
        if (window.left < 0 || window.right <= window.left) continue;
        const bool taken = std::any_of(words.begin(), words.end(), [&](const layout::Word& w) {
            return w.box.left < window.right && w.box.right > window.left && w.box.top < window.bottom && w.box.bottom > window.top;
        });
        if (taken) continue;
        if (grey.isNull()) grey = pixels.convertToFormat(QImage::Format_Grayscale8);
        int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
        for (int y = int(window.top); y < int(std::ceil(window.bottom)); ++y)
            for (int x = int(window.left); x < int(std::ceil(window.right)); ++x)
                if (inkAt(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (right < 0 || right - left + 1 > kMaxWidth * xh || bottom - top + 1 < kMinHeight * xh || bottom - top + 1 > kMaxHeight * xh)
            continue;
        // Ink running on left of the window belongs to something else (a column, a drawing).
        bool alone = true;
        for (int y = int(window.top); y < int(std::ceil(window.bottom)) && alone; ++y)
            for (int x = int(window.left - xh); x < int(window.left) && alone; ++x) alone = !inkAt(x, y);
        if (!alone) continue;
        const int margin = int(std::ceil(kMargin * xh));
        QImage piece(right - left + 1 + 2 * margin, bottom - top + 1 + 2 * margin, QImage::Format_Grayscale8);
        piece.fill(255);
        QPainter painter(&piece);
        painter.drawImage(margin, margin, grey, left, top, right - left + 1, bottom - top + 1);
        painter.end();
        ++readings;
        if (readings == 1) api.SetVariable("tessedit_char_whitelist", "0123456789.()");
        // As a line: read as a word, the stop after the digits is often dropped, or all of it.
        if (!recognizePixels(api, piece, resolution, tesseract::PSM_SINGLE_LINE)) continue;
        const std::unique_ptr<char[]> text(api.GetUTF8Text());
        const QString read = text ? QString::fromUtf8(text.get()).trimmed() : QString();
        if (!number.match(read).hasMatch()) continue;
        layout::Word item = first;
        item.text = read.toStdU16String();
        item.box = {double(left), double(top), double(right + 1), double(bottom + 1)};
        item.confidence = std::clamp(double(api.MeanTextConf()), 0.0, 100.0);
        item.stroke = 0;
        found.emplace_back(k, std::move(item));
    }
    if (readings > 0) api.SetVariable("tessedit_char_whitelist", "");
    // Inserted from the back, so the earlier places stay where they were.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [k, item] : found) words.insert(words.begin() + std::ptrdiff_t(k), std::move(item));
}

// How much to enlarge a picture before reading it: 1 unless its letters are small.
double enlargementFor(const QImage& pixels)
{
    const double xHeight = typicalLetterHeight(pixels);
    if (!(xHeight > 0) || xHeight >= kMinXHeight) return 1;
    const double area = double(pixels.width()) * double(pixels.height());
    return std::max(1.0, std::min({kReadingXHeight / xHeight, kMaxEnlargement, std::sqrt(kMaxEnlargedPixels / area)}));
}

// A word measured on an enlarged picture, in the pixels of the picture it was read from.
void scaleWord(layout::Word& word, double factor)
{
    word.box = {word.box.left * factor, word.box.top * factor, word.box.right * factor, word.box.bottom * factor};
    word.size *= factor;
    word.xHeight *= factor;
    word.stroke *= factor;
}

// A line's box read on the upright page, as it stands on the image as given: the box around
// its corners carried back, in fractions of the image.
NormalizedBox boxInImage(const NormalizedBox& box, QSize read, const QTransform& toImage, QSize image)
{
    // Fractions count from the bottom-left; pixels from the top-left.
    const QRectF pixels(QPointF(box.minX * read.width(), (1 - box.maxY) * read.height()),
                        QPointF(box.maxX * read.width(), (1 - box.minY) * read.height()));
    const QRectF placed = toImage.mapRect(pixels).intersected(QRectF(QPointF(0, 0), QSizeF(image)));
    if (placed.isEmpty()) return {};
    return {placed.left() / image.width(), 1 - placed.bottom() / image.height(), placed.right() / image.width(),
            1 - placed.top() / image.height()};
}

QStringList probeInstalledLanguages()
{
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0
        && api.Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0)
        return {};
    std::vector<std::string> available;
    api.GetAvailableLanguagesAsVector(&available);
    QStringList list;
    for (const std::string& language : available) list.append(QString::fromStdString(language));
    list.sort();
    return list;
}

} // namespace

namespace {

// A screen capture's lines as a page reading, and its words when asked for: one block, since the
// areas were already put in reading order, and each word's line height for the layout's sense
// of text size.
PageReading screenReading(const std::vector<layout::Line>& lines, QSize size, std::vector<layout::Rect> rulings, PageDetail detail)
{
    PageReading page{size, textLinesOf(lines, size), {}, std::move(rulings), {}};
    if (detail == PageDetail::lines) return page;
    int number = 0;
    for (const layout::Line& line : lines) {
        for (layout::Word word : line.words) {
            word.block = 0;
            word.line = number;
            word.size = line.box.height();
            page.words.push_back(std::move(word));
        }
        ++number;
    }
    return page;
}

} // namespace

QStringList installedTextRecognitionLanguages()
{
    return probeInstalledLanguages();
}

QString textRecognitionLanguages()
{
    const QString chosen = qEnvironmentVariable("QUILLON_OCR_LANGS").trimmed();
    if (!chosen.isEmpty()) return chosen;
    const QString interfaceLanguage = QLocale::system().uiLanguages().value(0);
    if (!interfaceLanguage.startsWith(QLatin1String("de"))) return QStringLiteral("eng");
    // Asked once: finding out loads a model.
    static const bool germanInstalled = probeInstalledLanguages().contains(QLatin1String("deu"));
    return germanInstalled ? QStringLiteral("eng+deu") : QStringLiteral("eng");
}

TextRecognitionResult TextRecognizer::recognize(const QImage& image, std::optional<double> dotsPerInch)
{
    PageReadingResult page = readPage(image, dotsPerInch, PageDetail::lines);
    if (auto* error = std::get_if<TextRecognitionError>(&page)) return std::move(*error);
    return std::move(std::get<PageReading>(page).lines);
}

PageReadingResult TextRecognizerTesseract::read(const QImage& image, std::optional<double> dotsPerInch, PageDetail detail)
{
    if (image.isNull()) return PageReading{};
    const QString languages = textRecognitionLanguages();
    auto engine = engineFor(languages);
    if (auto* error = std::get_if<TextRecognitionError>(&engine)) return std::move(*error);
    tesseract::TessBaseAPI& api = *std::get<tesseract::TessBaseAPI*>(engine);
    limitOpenMP(m_options.singleThreaded);

    QImage pixels = pixelsForTesseract(image);
    // Rules and box edges are read as bars and stray letters; the layout gets them as lines
    // instead, and the recognizer a picture without them.
    std::vector<layout::Rect> rulings = findRulingLines(pixels);
    // A screen capture is read area by area, each made dark text on light and enlarged, which
    // Tesseract reads far better than small coloured or inverted interface text.
    if (m_options.readScreenCaptures && mayBeScreenCapture(dotsPerInch))
        if (auto screen = readScreenCapture(api, pixels)) {
            PageReading page = screenReading(*screen, pixels.size(), rulings, detail);
            page.languages = languages;
            return page;
        }
    // A page scanned turned or askew is read upright and level: its lines of text run apart
    // only then, and the recognizer reads them in their order.
    const QSize imageSize = pixels.size();
    const UprightPage upright = uprightPage(pixels);
    if (upright.changed()) {
        pixels = pixelsForTesseract(upright.pixels);
        rulings = findRulingLines(pixels);
    }
    if (!rulings.empty()) pixels = pixelsForTesseract(withoutRulingLines(pixels, rulings));
    const QSize size = pixels.size();
    const double scale = enlargementFor(pixels);
    std::optional<int> resolution;
    if (dotsPerInch && *dotsPerInch >= kMinPlausibleDPI && *dotsPerInch <= kMaxPlausibleDPI)
        resolution = int(std::lround(*dotsPerInch * scale));
    if (scale > 1)
        pixels = pixelsForTesseract(pixels.scaled(int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale)),
                                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation));

    if (!recognizePixels(api, pixels, resolution, tesseract::PSM_AUTO)) {
        api.Clear();
        return TextRecognitionError{QStringLiteral("Text recognition failed for this image.")};
    }
    PageReading page{size, collectLines(api, pixels.width(), pixels.height()), {}, rulings, upright.toSource};
    page.languages = languages;
    if (upright.changed())
        for (TextLine& line : page.lines) line.box = boxInImage(line.box, size, upright.toSource, imageSize);
    if (detail == PageDetail::linesAndWords) {
        page.words = collectWords(api);
        // The page segmentation may pass over columns of a table as if they were a picture. When
        // much ink stayed unread, a search for scattered text adds the words it finds there.
        if (unreadInkShare(pixels, page.words) > kMaxUnreadInk
            && recognizePixels(api, pixels, resolution, tesseract::PSM_SPARSE_TEXT))
            addMissedWords(page.words, collectWords(api));
        addDroppedEnumerators(api, pixels, resolution, page.words);
        for (layout::Word& word : page.words) scaleWord(word, 1 / scale);
    }
    api.SetPageSegMode(tesseract::PSM_AUTO);
    // Frees the page; the loaded models stay for the next image.
    api.Clear();
    return page;
}

std::unique_ptr<TextRecognizer> loadTextRecognizer()
{
    return std::make_unique<TextRecognizerTesseract>();
}

} // namespace quillon::platform
