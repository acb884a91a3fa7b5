#include "platform/PageOrientation.h"

#include "platform/LeptonicaPointers.h"

#include <QPainter>

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace quillon::platform {

namespace {

// The measures look at a copy no larger than this on its longer side: turns and angles do not
// depend on the scale, and a 12-megapixel photo would cost several times a scan's time.
constexpr int kMaxMeasuredSide = 2400;
// Smaller pictures hold no page: a snip of a word or two, or a strip.
constexpr int kMinMeasuredSide = 64;

// Tesseract's orientation confidence is a margin between the best orientation's score and the
// next; upright pages of a few lines score 5 and more, and pictures without running text (a
// formula, a table of numbers, a drawing) below 2.
constexpr float kMinTurnConfidence = 4.0f;

// Leptonica's skew confidence is the ratio of the best angle's score to the worst's; under 3
// the lines are too few or too uneven to trust (its own deskewing uses the same bound).
constexpr float kMinSkewConfidence = 3.0f;
// Below this the page is taken as level and left as it is: the measure's own scatter on a
// straight page, and less than a line's height across a page.
constexpr double kMinSkewDegrees = 0.3;
// An angle at the edge of the search is the edge, not the page's angle (a page at 45 degrees).
constexpr double kSkewSearchEdge = 0.5;

// Ink in a grey picture, as the recognizer's own thresholds take it.
constexpr int kInkThreshold = 128;

// In a level line of Latin letters, ink reaching above the core (ascenders, capitals, digits)
// outweighs ink reaching below it (descenders) some three to one: on pages of prose, code and
// tables alike the share reaching up is 0.69 to 0.90 upright and so 0.10 to 0.31 upside down.
constexpr double kUpsideDownShare = 0.36;
// Fewer lines than this are no page to judge by (a snip, a heading, a formula).
constexpr int kMinProfileLines = 5;
// Rows of a line, at the least, and the part of its densest row that marks its core.
constexpr int kMinLineRows = 5;
constexpr double kCoreShareOfDensestRow = 0.4;
// Ink reaching out of the cores, at the least, for their shape to tell: running text has some
// fifteen per cent of its ink there.
constexpr double kMinReachingOutShare = 0.04;

// One orientation engine per recognizing thread, as the recognition engines are kept: loading
// the model costs more than detecting a page's orientation.
struct OrientationEngine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    bool failed = false;
};
thread_local OrientationEngine t_orientation;

tesseract::TessBaseAPI* orientationEngine()
{
    if (t_orientation.api || t_orientation.failed) return t_orientation.api.get();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
        t_orientation.failed = true;
        return nullptr;
    }
    api->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    // "Too few characters" and resolution remarks are not the application's output.
    api->SetVariable("debug_file", "/dev/null");
    t_orientation.api = std::move(api);
    return t_orientation.api.get();
}

// A grey copy no larger than the measures need.
QImage measuredCopy(const QImage& image)
{
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const int longer = std::max(grey.width(), grey.height());
    if (longer > kMaxMeasuredSide)
        grey = grey.scaled(grey.size() * (double(kMaxMeasuredSide) / longer), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return grey;
}

bool measurable(const QImage& image)
{
    return !image.isNull() && std::min(image.width(), image.height()) >= kMinMeasuredSide;
}

std::optional<int> turnsOfMeasured(const QImage& grey)
{
    if (!measurable(grey)) return std::nullopt;
    tesseract::TessBaseAPI* api = orientationEngine();
    if (!api) return std::nullopt;
    api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    int degrees = 0;
    float confidence = 0, scriptConfidence = 0;
    const char* script = nullptr;
    // False when the page has too few letters to tell.
    const bool detected = api->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    api->Clear();
    if (!detected || !(confidence >= kMinTurnConfidence)) return std::nullopt;
    // Tesseract names how far the page stands turned clockwise; turning it back is the rest of
    // a whole turn.
    const int turned = ((degrees / 90) % 4 + 4) % 4;
    return (4 - turned) % 4;
}

std::optional<double> levellingOfMeasured(const QImage& grey)
{
    if (!measurable(grey)) return std::nullopt;
    const PixPtr ink = inkPicture(grey, kInkThreshold);
    if (!ink) return std::nullopt;
    // Leptonica sweeps on a reduced copy; a small picture keeps its lines only at full size.
    const int shorter = std::min(grey.width(), grey.height());
    const int sweepReduction = shorter >= 800 ? 4 : shorter >= 400 ? 2 : 1;
    const int searchReduction = std::min(sweepReduction, 2);
    l_float32 angle = 0, confidence = 0;
    if (pixFindSkewSweepAndSearch(ink.get(), &angle, &confidence, sweepReduction, searchReduction,
                                  l_float32(kMaxSkewDegrees), 1.0f, 0.01f) != 0)
        return std::nullopt;
    if (!(confidence >= kMinSkewConfidence) || !std::isfinite(angle)) return std::nullopt;
    if (std::abs(angle) > kMaxSkewDegrees - kSkewSearchEdge) return std::nullopt;
    return double(angle);
}

// How the ink of a page's level lines lies about their cores: the share of what reaches out
// that reaches up, and how many lines there are.
struct LinesProfile {
    double reachingUp = 0.5;
    int lines = 0;
};

LinesProfile linesProfile(const QImage& grey)
{
    std::vector<int> ink(std::size_t(grey.height()), 0);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) ink[std::size_t(y)] += row[x] < kInkThreshold;
    }
    LinesProfile profile;
    double up = 0, down = 0, all = 0;
    const int height = grey.height();
    for (int y = 0; y < height;) {
        while (y < height && ink[std::size_t(y)] == 0) ++y;
        const int top = y;
        while (y < height && ink[std::size_t(y)] > 0) ++y;
        const int bottom = y;
        if (bottom - top < kMinLineRows) continue;
        // The core: from the first to the last row holding a good part of the line's densest row.
        const auto first = ink.begin() + top, last = ink.begin() + bottom;
        const double core = kCoreShareOfDensestRow * *std::max_element(first, last);
        int coreTop = top, coreBottom = bottom - 1;
        while (ink[std::size_t(coreTop)] < core) ++coreTop;
        while (ink[std::size_t(coreBottom)] < core) --coreBottom;
        for (int k = top; k < coreTop; ++k) up += ink[std::size_t(k)];
        for (int k = coreBottom + 1; k < bottom; ++k) down += ink[std::size_t(k)];
        for (int k = top; k < bottom; ++k) all += ink[std::size_t(k)];
        ++profile.lines;
    }
    // Lines of capitals or figures alone reach out too little to tell.
    if (up + down >= kMinReachingOutShare * all && up + down > 0) profile.reachingUp = up / (up + down);
    return profile;
}

QImage turned(const QImage& grey, int quarterTurns)
{
    if (quarterTurns == 0) return grey;
    return grey.transformed(QTransform().rotate(90.0 * quarterTurns));
}

// The picture drawn through `toUpright` on white: corners brought in by a rotation are paper.
QImage drawnUpright(const QImage& image, const QTransform& toUpright, QSize size)
{
    QImage upright(size, image.format() == QImage::Format_Grayscale8 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    upright.fill(Qt::white);
    QPainter painter(&upright);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(toUpright);
    painter.drawImage(0, 0, image);
    painter.end();
    return upright;
}

QImage rotatedOnWhite(const QImage& grey, double degrees)
{
    const QTransform rotation = QImage::trueMatrix(QTransform().rotate(degrees), grey.width(), grey.height());
    return drawnUpright(grey, rotation, rotation.mapRect(QRectF(grey.rect())).toAlignedRect().size());
}

} // namespace

std::optional<double> levellingDegrees(const QImage& image)
{
    return levellingOfMeasured(measuredCopy(image));
}

UprightPage uprightPage(const QImage& image)
{
    UprightPage page{image, 0, 0, {}};
    const QImage measured = measuredCopy(image);
    if (!measurable(measured)) return page;
    std::optional<double> degrees = levellingOfMeasured(measured);
    // The orientation detection costs more than everything else here together, and is asked
    // only what the page's lines cannot tell: whether lines that run no way across run down.
    std::optional<std::optional<int>> detection;
    auto detected = [&] {
        if (!detection) detection = turnsOfMeasured(measured);
        return *detection;
    };
    // The orientation detection can be sure and wrong; a quarter turn stands only where it
    // makes lines that ran down the page run across it.
    if (!degrees) {
        if (const std::optional<int> turns = detected(); turns && *turns % 2) {
            if (const auto across = levellingOfMeasured(turned(measured, *turns))) {
                page.quarterTurns = *turns;
                degrees = across;
            }
        }
    }
    // Upside down shows in the lines themselves, surer than in the detection on pages of code
    // or few words: Latin letters reach above their line's core far more often than below it.
    // Only a share between the two is left to the detection.
    const QImage across = turned(measured, page.quarterTurns);
    const bool askew = degrees && std::abs(*degrees) >= kMinSkewDegrees;
    const LinesProfile profile = degrees ? linesProfile(askew ? rotatedOnWhite(across, *degrees) : across) : LinesProfile{};
    if (profile.lines >= kMinProfileLines
        && (profile.reachingUp <= kUpsideDownShare || (profile.reachingUp < 0.5 && detected() == 2)))
        page.quarterTurns = (page.quarterTurns + 2) % 4;
    if (askew) page.skewDegrees = *degrees;
    if (!page.changed()) return page;

    // Qt's true matrix places the turned and rotated picture at the origin, as drawn.
    const int width = image.width(), height = image.height();
    const QTransform turn = QImage::trueMatrix(QTransform().rotate(90.0 * page.quarterTurns), width, height);
    const QSize turnedSize = page.quarterTurns % 2 ? QSize(height, width) : QSize(width, height);
    const QTransform level =
        QImage::trueMatrix(QTransform().rotate(page.skewDegrees), turnedSize.width(), turnedSize.height());
    const QTransform toUpright = turn * level;
    if (page.skewDegrees == 0) {
        page.pixels = image.transformed(turn);
    } else {
        const QRect bounds = toUpright.mapRect(QRectF(0, 0, width, height)).toAlignedRect();
        page.pixels = drawnUpright(image, toUpright, bounds.size());
    }
    page.toSource = toUpright.inverted();
    return page;
}

} // namespace quillon::platform
