// Screen captures split into areas of one background and read as dark text on white: small
// interface pictures drawn here, read by the real Tesseract.

#include "platform/ScreenPreprocess.h"
#include "platform/TextRecognizerTesseract.h"
#include "output/Text.h"

#include "TextRecognizerTestPage.h"

#include <QFuture>
#include <QLinearGradient>
#include <QtConcurrent/QtConcurrentRun>
#include <QRandomGenerator>

#include <tesseract/baseapi.h>

#include <gtest/gtest.h>

using namespace quillon::platform;
namespace layout = quillon::layout;
namespace output = quillon::output;

namespace {

const auto* kQt = ::testing::AddGlobalTestEnvironment(new testpage::QtApplication);

QFont uiFont(int pixelSize = 12, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// An interface picture with the areas it was drawn with and its lines in reading order.
struct Snip {
    QImage image;
    struct Area {
        QRect rect;
        bool lightText = false;
        // An area on nearly the window's own colour is read in the window's crop.
        bool ownCrop = true;
    };
    QList<Area> areas;
    QStringList lines;
};

Snip canvas(QSize size, const QColor& window)
{
    Snip snip{QImage(size, QImage::Format_RGB32), {}, {}};
    snip.image.fill(window);
    return snip;
}

// Three rows of a dark table with alternating row shades; the header row is the darkest band.
Snip darkTable()
{
    Snip snip = canvas({420, 110}, QColor("#111214"));
    QPainter p(&snip.image);
    const QStringList rows = {"Region Amount Status", "North 4711 Shipped", "South 2024 Pending"};
    // Shades closer to the window's than this are one background with it, for the eye and for us.
    const QList<QColor> fills = {QColor("#2a2c31"), QColor("#111214"), QColor("#26282d")};
    for (int r = 0; r < 3; ++r) {
        const QRect band(10, 10 + r * 30, 400, 30);
        p.fillRect(band, fills[r]);
        p.setFont(uiFont(12, r == 0));
        p.setPen(QColor("#ecedef"));
        const QStringList cells = rows[r].split(' ');
        for (int c = 0; c < 3; ++c)
            p.drawText(band.adjusted(8 + c * 130, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, cells[c]);
        // The middle row has the window's own shade and is no area of its own.
        if (r != 1) snip.areas.append({band, true});
        snip.lines.append(rows[r]);
    }
    return snip;
}

// Four rounded buttons in a row: three filled with white labels, one outlined with a dark label.
Snip buttonRow()
{
    Snip snip = canvas({440, 56}, QColor("#f7f8fa"));
    QPainter p(&snip.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(uiFont(12));
    const QStringList labels = {"Save", "Export", "Delete", "Cancel"};
    const QList<QColor> fills = {QColor("#2563eb"), QColor("#16a34a"), QColor("#dc2626"), QColor("#ffffff")};
    int x = 12;
    for (int i = 0; i < 4; ++i) {
        const QRect button(x, 12, QFontMetrics(p.font()).horizontalAdvance(labels[i]) + 32, 30);
        const bool outlined = i == 3;
        p.setPen(outlined ? QPen(QColor("#9a9ea7"), 1) : Qt::NoPen);
        p.setBrush(fills[i]);
        p.drawRoundedRect(button, 6, 6);
        p.setPen(outlined ? QColor("#141518") : QColor(Qt::white));
        p.drawText(button, Qt::AlignCenter, labels[i]);
        snip.areas.append({button, !outlined, !outlined});
        x += button.width() + 12;
    }
    snip.lines.append(labels.join(' '));
    return snip;
}

// A gradient banner with a bold white title above two lines of plain text.
Snip banner()
{
    Snip snip = canvas({460, 100}, Qt::white);
    QPainter p(&snip.image);
    const QRect band(0, 0, 460, 40);
    QLinearGradient gradient(0, 0, 460, 0);
    gradient.setColorAt(0, QColor("#1d4ed8"));
    gradient.setColorAt(1, QColor("#9333ea"));
    p.fillRect(band, gradient);
    p.setFont(uiFont(13, true));
    p.setPen(Qt::white);
    p.drawText(band.adjusted(14, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, "Your changes were saved");
    p.setFont(uiFont(12));
    p.setPen(QColor("#141518"));
    p.drawText(14, 66, "Export the quarterly report");
    p.drawText(14, 88, "Download available for your team");
    snip.areas.append({band, true});
    snip.lines = QStringList{"Your changes were saved", "Export the quarterly report", "Download available for your team"};
    return snip;
}

const ScreenRegion* regionAt(const ScreenLayout& layout, const QRect& drawn)
{
    // The flat inside of a drawn area: its edge pixels and outline are not flat.
    for (const ScreenRegion& region : layout.regions)
        if (drawn.adjusted(-1, -1, 1, 1).contains(region.rect) && region.rect.width() >= drawn.width() - 6
            && region.rect.height() >= drawn.height() - 6)
            return &region;
    return nullptr;
}

// Darkest and lightest values of a grey crop.
std::pair<int, int> greyRange(const QImage& crop)
{
    int low = 255, high = 0;
    for (int y = 0; y < crop.height(); ++y)
        for (int x = 0; x < crop.width(); ++x) {
            low = std::min<int>(low, crop.constScanLine(y)[x]);
            high = std::max<int>(high, crop.constScanLine(y)[x]);
        }
    return {low, high};
}

// The share of a crop's pixels that are paper white: text is a small part of any area.
double whiteShare(const QImage& crop)
{
    qint64 white = 0;
    for (int y = 0; y < crop.height(); ++y)
        for (int x = 0; x < crop.width(); ++x) white += crop.constScanLine(y)[x] >= 250;
    return double(white) / (qint64(crop.width()) * crop.height());
}

class Engine {
public:
    Engine() { m_ok = m_api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0; }
    ~Engine() { m_api.End(); }
    bool ok() const { return m_ok; }
    tesseract::TessBaseAPI& api() { return m_api; }

private:
    tesseract::TessBaseAPI m_api;
    bool m_ok = false;
};

QStringList textsOf(const std::vector<layout::Line>& lines)
{
    QStringList texts;
    for (const layout::Line& line : lines) texts.append(QString::fromStdU16String(layout::lineText(line)));
    return texts;
}

// Whether a word's box lies inside a rectangle of whole pixels.
bool inside(const QRect& rect, const layout::Rect& box)
{
    return box.left >= rect.left() && box.top >= rect.top() && box.right <= rect.right() + 1 && box.bottom <= rect.bottom() + 1;
}

bool inside(const layout::Rect& outer, const layout::Rect& box)
{
    return box.left >= outer.left && box.top >= outer.top && box.right <= outer.right && box.bottom <= outer.bottom;
}

struct SnipCase {
    const char* name;
    Snip (*draw)();
};

void PrintTo(const SnipCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScreenSnipTest : public ::testing::TestWithParam<SnipCase> {};

TEST_P(ScreenSnipTest, FindsTheDrawnAreasAsDarkTextOnWhite)
{
    const Snip snip = GetParam().draw();
    const ScreenLayout layout = analyzeScreen(snip.image);
    ASSERT_TRUE(layout.looksLikeScreen);
    // 12-pixel text is enlarged for Tesseract.
    EXPECT_GE(layout.scale, 2);
    for (const Snip::Area& drawn : snip.areas) {
        const ScreenRegion* region = regionAt(layout, drawn.rect);
        if (!drawn.ownCrop) {
            EXPECT_EQ(region, nullptr) << drawn.rect.x() << "," << drawn.rect.y();
            continue;
        }
        ASSERT_NE(region, nullptr) << "no area at " << drawn.rect.x() << "," << drawn.rect.y();
        EXPECT_EQ(region->inverted, drawn.lightText) << drawn.rect.x() << "," << drawn.rect.y();
        EXPECT_EQ(region->crop.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(region->crop.width(), region->rect.width() * layout.scale + 2 * region->margin);
        EXPECT_EQ(region->crop.height(), region->rect.height() * layout.scale + 2 * region->margin);
        // Stretched to full contrast: black text on a mostly white background.
        const auto [low, high] = greyRange(region->crop);
        EXPECT_LT(low, 40);
        EXPECT_EQ(high, 255);
        EXPECT_GT(whiteShare(region->crop), 0.6);
    }
}

TEST_P(ScreenSnipTest, ReadsTheLinesInReadingOrderWithBoxesOnTheSnip)
{
    Engine engine;
    ASSERT_TRUE(engine.ok());
    const Snip snip = GetParam().draw();
    const auto lines = readScreenCapture(engine.api(), snip.image);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(textsOf(*lines), snip.lines);
    const QRect whole = snip.image.rect();
    for (const layout::Line& line : *lines)
        for (const layout::Word& word : line.words) {
            EXPECT_TRUE(inside(whole, word.box)) << output::toUtf8(word.text);
            EXPECT_TRUE(inside(line.box, word.box)) << output::toUtf8(word.text);
        }
    // Light text on a dark area stays within that area in the original's pixels.
    for (const Snip::Area& drawn : snip.areas) {
        if (!drawn.lightText) continue;
        bool found = false;
        for (const layout::Line& line : *lines)
            for (const layout::Word& word : line.words) found |= inside(drawn.rect, word.box);
        EXPECT_TRUE(found) << "no word inside the area at " << drawn.rect.x() << "," << drawn.rect.y();
    }
}

INSTANTIATE_TEST_SUITE_P(Snips, ScreenSnipTest,
                         ::testing::Values(SnipCase{"DarkTable", darkTable}, SnipCase{"ButtonRow", buttonRow},
                                           SnipCase{"Banner", banner}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenPreprocessTest, ButtonLabelsLandOnTheirButtons)
{
    Engine engine;
    ASSERT_TRUE(engine.ok());
    const Snip snip = buttonRow();
    const auto lines = readScreenCapture(engine.api(), snip.image);
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 1u);
    const std::vector<layout::Word>& words = lines->front().words;
    ASSERT_EQ(words.size(), std::size_t(snip.areas.size()));
    for (std::size_t i = 0; i < words.size(); ++i)
        EXPECT_TRUE(inside(snip.areas[qsizetype(i)].rect, words[i].box))
            << output::toUtf8(words[i].text) << " at " << words[i].box.left << "," << words[i].box.top;
}

TEST(ScreenPreprocessTest, ThePageSegmentationModeIsRestored)
{
    Engine engine;
    ASSERT_TRUE(engine.ok());
    engine.api().SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    ASSERT_TRUE(readScreenCapture(engine.api(), buttonRow().image).has_value());
    EXPECT_EQ(engine.api().GetPageSegMode(), tesseract::PSM_SPARSE_TEXT);
}

// Pictures that are no screen capture, or that Tesseract reads best whole, go through as they are.
TEST(ScreenPreprocessTest, PhotosAndLargeLightTextAreLeftAlone)
{
    QImage noise(300, 200, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            const int v = 120 + int(random.bounded(60));
            noise.setPixel(x, y, qRgb(v, v + 10, v - 20));
        }
    const auto largeText = testpage::renderPage({900, 200}, {{"Quarterly report", {40, 100}}}, 34).image;
    QImage tiny(4, 4, QImage::Format_RGB32);
    tiny.fill(Qt::black);

    Engine engine;
    ASSERT_TRUE(engine.ok());
    EXPECT_FALSE(analyzeScreen(noise).looksLikeScreen);
    EXPECT_TRUE(analyzeScreen(noise).regions.isEmpty());
    EXPECT_EQ(analyzeScreen(largeText).scale, 1);
    EXPECT_TRUE(analyzeScreen(largeText).readsBestWhole);
    for (const QImage& image : {noise, largeText, tiny, QImage()})
        EXPECT_FALSE(readScreenCapture(engine.api(), image).has_value()) << image.width();
}

TEST(ScreenPreprocessTest, OnlyImagesWithoutAPageResolutionMayBeScreenCaptures)
{
    struct Case {
        std::optional<double> dotsPerInch;
        bool screen;
    };
    for (const Case& c : {Case{std::nullopt, true}, Case{72, true}, Case{96, true}, Case{144, false}, Case{300, false}})
        EXPECT_EQ(mayBeScreenCapture(c.dotsPerInch), c.screen) << c.dotsPerInch.value_or(0);
}

// Through the recognizer the application uses: lines in reading order, boxes in fractions of the
// snip with the origin at the bottom-left.
TEST(ScreenPreprocessTest, TheTesseractRecognizerReadsADarkTableSnip)
{
    const Snip snip = darkTable();
    TextRecognizerTesseract recognizer;
    auto result = recognizer.recognize(snip.image, 72);
    ASSERT_TRUE(std::holds_alternative<QList<TextLine>>(result));
    const QList<TextLine> lines = std::get<QList<TextLine>>(result);
    ASSERT_EQ(lines.size(), snip.lines.size());
    const double w = snip.image.width(), h = snip.image.height();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].bestText, snip.lines[i]);
        // Each row's line lies in its row band: rows are 30 pixels high from y = 10.
        const double top = 10 + 30 * i, bottom = top + 30;
        EXPECT_LE(lines[i].box.maxY, 1 - top / h + 1e-9) << i;
        EXPECT_GE(lines[i].box.minY, 1 - bottom / h - 1e-9) << i;
        EXPECT_GE(lines[i].box.minX, 10 / w - 1e-9) << i;
        EXPECT_LE(lines[i].box.maxX, 410 / w + 1e-9) << i;
    }
}

// Words are left out only when the caller asks for the lines alone; the lines and rulings never
// change with it, whether the image is read as a screen capture or as a whole page.
TEST(ScreenPreprocessTest, WordsAreReadOnlyWhenAskedForAndTheLinesStayTheSame)
{
    const auto page = testpage::renderPage({1000, 300}, {{"Invoice number 4711", {40, 100}}, {"Total amount due", {40, 220}}});
    struct Case {
        const char* name;
        QImage image;
        std::optional<double> dotsPerInch;
    };
    const Case cases[] = {{"screen capture", darkTable().image, 72}, {"page", page.image, 144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRecognizerTesseract recognizer;
        const auto withWords = recognizer.readPage(c.image, c.dotsPerInch, PageDetail::linesAndWords);
        const auto linesOnly = recognizer.readPage(c.image, c.dotsPerInch, PageDetail::lines);
        ASSERT_TRUE(std::holds_alternative<PageReading>(withWords));
        ASSERT_TRUE(std::holds_alternative<PageReading>(linesOnly));
        const PageReading& full = std::get<PageReading>(withWords);
        const PageReading& lines = std::get<PageReading>(linesOnly);
        EXPECT_FALSE(full.lines.isEmpty());
        EXPECT_FALSE(full.words.empty());
        EXPECT_TRUE(lines.words.empty());
        EXPECT_EQ(lines.size, full.size);
        EXPECT_EQ(lines.lines, full.lines);
        EXPECT_EQ(lines.rulings, full.rulings);
        // The default reads everything.
        const auto byDefault = recognizer.readPage(c.image, c.dotsPerInch);
        ASSERT_TRUE(std::holds_alternative<PageReading>(byDefault));
        EXPECT_EQ(std::get<PageReading>(byDefault).words, full.words);
    }
}

TEST(ScreenPreprocessTest, SeveralThreadsReadSnipsAtOnce)
{
    const QList<Snip> snips = {darkTable(), buttonRow(), darkTable()};
    QList<QFuture<QStringList>> runs;
    for (const Snip& snip : snips)
        runs.append(QtConcurrent::run([image = snip.image] {
            TextRecognizerTesseract recognizer;
            auto result = recognizer.recognize(image, std::nullopt);
            QStringList texts;
            if (const auto* lines = std::get_if<QList<TextLine>>(&result))
                for (const TextLine& line : *lines) texts.append(line.bestText.value_or(QString()));
            return texts;
        }));
    for (qsizetype i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].result(), snips[i].lines) << i;
}

} // namespace
