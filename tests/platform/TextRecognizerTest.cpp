#include "platform/TextRecognizerTesseract.h"

#include "TextRecognizerTestPage.h"
#include "platform/ImageDecoder.h"

#include <QDir>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace quillon::platform;
using testpage::Placement;

namespace {

const auto* kQt = ::testing::AddGlobalTestEnvironment(new testpage::QtApplication);

// Restores QUILLON_OCR_LANGS after each test.
class TextRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = qgetenv("QUILLON_OCR_LANGS");
        m_wasSet = qEnvironmentVariableIsSet("QUILLON_OCR_LANGS");
        qunsetenv("QUILLON_OCR_LANGS");
    }
    void TearDown() override
    {
        if (m_wasSet) qputenv("QUILLON_OCR_LANGS", m_saved);
        else qunsetenv("QUILLON_OCR_LANGS");
    }

    static QList<TextLine> linesOf(const QImage& image, std::optional<double> dpi = 144)
    {
        TextRecognizerTesseract recognizer;
        auto result = recognizer.recognize(image, dpi);
        if (auto* error = std::get_if<TextRecognitionError>(&result)) {
            ADD_FAILURE() << error->message.toStdString();
            return {};
        }
        return std::get<QList<TextLine>>(result);
    }

    static TextRecognitionError errorOf(const QImage& image)
    {
        TextRecognizerTesseract recognizer;
        auto result = recognizer.recognize(image, 144);
        EXPECT_TRUE(std::holds_alternative<TextRecognitionError>(result));
        return std::holds_alternative<TextRecognitionError>(result) ? std::get<TextRecognitionError>(result)
                                                                    : TextRecognitionError{};
    }

    // The drawn ink rectangle in the recognizer's convention: fractions, origin bottom-left.
    static NormalizedBox expectedBox(const QRect& ink, QSize size)
    {
        return {double(ink.left()) / size.width(), 1.0 - double(ink.bottom() + 1) / size.height(),
                double(ink.right() + 1) / size.width(), 1.0 - double(ink.top()) / size.height()};
    }

    static void expectNear(const NormalizedBox& actual, const NormalizedBox& expected, double tolerance)
    {
        EXPECT_NEAR(actual.minX, expected.minX, tolerance);
        EXPECT_NEAR(actual.minY, expected.minY, tolerance);
        EXPECT_NEAR(actual.maxX, expected.maxX, tolerance);
        EXPECT_NEAR(actual.maxY, expected.maxY, tolerance);
    }

    QByteArray m_saved;
    bool m_wasSet = false;
};

const QList<Placement> kThreeLines = {
    {"Invoice number 4711", {90, 160}},
    {"Delivered to Hamburg harbour", {300, 520}},
    {"Total amount due", {120, 900}},
};

TEST_F(TextRecognizerTest, FindsLinesInReadingOrderWithTheirBoxes)
{
    const auto page = testpage::renderPage({1224, 1100}, kThreeLines);
    const QList<TextLine> lines = linesOf(page.image);
    ASSERT_EQ(lines.size(), page.lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].bestText, page.lines[i].text);
        // Within a few pixels of where the glyphs were drawn.
        expectNear(lines[i].box, expectedBox(page.lines[i].ink, page.image.size()), 0.006);
    }
}

TEST_F(TextRecognizerTest, ReadsEveryPixelLayoutAlike)
{
    // Transparent backgrounds must not turn into black pages; grey and indexed images decode too.
    const auto transparent = testpage::renderPage({900, 300}, {{"Transparent background", {40, 150}}}, 34,
                                                  QImage::Format_ARGB32);
    const auto rgb = testpage::renderPage({900, 300}, {{"Colour page", {40, 150}}});
    const QList<std::pair<QImage, QString>> cases = {
        {transparent.image, "Transparent background"},
        {rgb.image, "Colour page"},
        {rgb.image.convertToFormat(QImage::Format_Grayscale8), "Colour page"},
        {rgb.image.convertToFormat(QImage::Format_Indexed8), "Colour page"},
        {rgb.image.convertToFormat(QImage::Format_RGB16), "Colour page"},
    };
    for (const auto& [image, text] : cases) {
        const QList<TextLine> lines = linesOf(image);
        ASSERT_EQ(lines.size(), 1) << image.format();
        EXPECT_EQ(lines[0].bestText, text) << image.format();
    }
}

struct ScanReading {
    QSize imageSize;
    PageReading page;
};

// A real scan from tests/data/platform read as a page, with its words.
std::optional<ScanReading> readScan(const char* name)
{
    const auto scan = decodeImageFile(QStringLiteral(QUILLON_TEST_DATA "/platform/") + QLatin1String(name));
    if (!scan) return std::nullopt;
    TextRecognizerTesseract recognizer;
    auto result = recognizer.readPage(scan->image, scan->dotsPerInch);
    if (!std::holds_alternative<PageReading>(result)) return std::nullopt;
    return ScanReading{scan->image.size(), std::move(std::get<PageReading>(result))};
}

TEST_F(TextRecognizerTest, ReadsTheSmallTypeOfALowResolutionScan)
{
    // Part of a printed page scanned at 150 dpi: ten-point type, lower-case letters nine pixels
    // tall, which the recognizer misreads ("c.g." for "e.g.") unless it reads them enlarged.
    const auto scan = readScan("scan-150dpi.png");
    ASSERT_TRUE(scan.has_value());
    const PageReading& page = scan->page;
    QStringList read;
    for (const quillon::layout::Word& word : page.words) read.append(QString::fromStdU16String(word.text));
    EXPECT_EQ(read.join(' ').toStdString(),
              "If a cherry-pick from main doesn’t apply cleanly on a staging branch, the pull request will be "
              "labeled for the release line (e.g., backport-requested-vN.x). This indicates that manual backporting "
              "is required. Criteria for backporting The \"Current\" release line is more flexible than LTS lines. "
              "LTS branches, detailed in the Release Plan, require commits to mature in the Current release for at "
              "least two weeks before backporting.");
    // Words stand in the picture's own pixels, whatever size it was read at.
    ASSERT_FALSE(page.words.empty());
    EXPECT_EQ(page.size, scan->imageSize);
    EXPECT_NEAR(page.words.front().box.left, 279, 3);
    EXPECT_NEAR(page.words.front().box.top, 7, 3);
    EXPECT_NEAR(page.words.back().box.right, 600, 3);
}

TEST_F(TextRecognizerTest, ALineOfCodeInCapitalsMeasuresAsTheTextAroundIt)
{
    // Code and prose of one page scanned at 150 dpi, all in ten-point type. The recognizer boxes
    // the few lower-case letters of "BENCHMARK(BM_StringCopy);" with the brackets around them;
    // measured from those boxes the line came out nearly twice the size of the prose under it,
    // and a line of code became a top-level heading.
    const auto scan = readScan("code-150dpi.png");
    ASSERT_TRUE(scan.has_value());
    const PageReading& page = scan->page;
    const auto sizeOf = [&](std::u16string_view text) {
        for (const quillon::layout::Word& word : page.words)
            if (word.text.starts_with(text)) return word.size;
        ADD_FAILURE() << "no word starting with " << std::string(text.begin(), text.end());
        return 0.0;
    };
    const double prose = sizeOf(u"compile");
    ASSERT_GT(prose, 0);
    for (std::u16string_view code : {u"BENCHMARK", u"BENCHMARK_MAIN", u"std::string"})
        EXPECT_NEAR(sizeOf(code) / prose, 1.0, 0.15) << std::string(code.begin(), code.end());
}

TEST_F(TextRecognizerTest, ItemNumbersTheRecognizerPassesOverAreReadOnTheirOwn)
{
    // A numbered list with code between its items, scanned at 150 dpi: the recognizer reads the
    // items' text and "3." but drops "4." and "5.", and the list lost its numbers after the code.
    const auto scan = readScan("numbered-list-150dpi.png");
    ASSERT_TRUE(scan.has_value());
    const std::vector<quillon::layout::Word>& words = scan->page.words;
    // Each item's number stands just left of its first word, on its line.
    const std::pair<std::u16string, std::u16string> items[] = {{u"3.", u"Create"}, {u"4.", u"Cherry-pick"}, {u"5.", u"Resolve"}};
    for (const auto& [number, first] : items) {
        const QString name = QString::fromStdU16String(number + u" " + first);
        const auto text = std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.text == first; });
        ASSERT_NE(text, words.end()) << name.toStdString();
        const auto item = std::find_if(words.begin(), words.end(), [&](const auto& w) {
            return w.text == number && w.line == text->line && w.box.right < text->box.left;
        });
        EXPECT_NE(item, words.end()) << name.toStdString();
    }
}

TEST_F(TextRecognizerTest, AHexadecimalNumbersZeroReadAsTheLetterOIsAZeroAgain)
{
    // Code scanned at 150 dpi: the code face's zero of "0xA2" and "0xAC" reads as a capital O.
    const auto scan = readScan("hex-150dpi.png");
    ASSERT_TRUE(scan.has_value());
    QStringList read;
    for (const quillon::layout::Word& word : scan->page.words) read.append(QString::fromStdU16String(word.text));
    const QString text = read.join(' ');
    EXPECT_TRUE(text.contains(QStringLiteral("0xA2]);"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("0xAC]);"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Buffer.from"))) << text.toStdString();
}

TEST_F(TextRecognizerTest, PagesWithoutTextGiveNoLines)
{
    QImage blank(800, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::black);
    for (const QImage& image : {blank, tiny, QImage()}) EXPECT_TRUE(linesOf(image, std::nullopt).isEmpty());
}

TEST_F(TextRecognizerTest, LanguageSettingsThatCannotWorkGiveClearErrors)
{
    const auto page = testpage::renderPage({600, 200}, {{"Hello", {40, 100}}});
    struct Case {
        const char* languages;
        const char* mentioned;
    };
    for (const Case& c : {Case{"xyz", "tesseract-ocr-xyz"}, Case{"eng+chi_sim_x", "tesseract-ocr-chi-sim-x"},
                          Case{"../../etc/passwd", "QUILLON_OCR_LANGS"}, Case{"eng deu", "QUILLON_OCR_LANGS"}}) {
        qputenv("QUILLON_OCR_LANGS", c.languages);
        const TextRecognitionError error = errorOf(page.image);
        EXPECT_TRUE(error.message.contains(c.mentioned)) << error.message.toStdString();
    }
    // The thread's engine recovers once the setting is sound again.
    qputenv("QUILLON_OCR_LANGS", "eng");
    EXPECT_EQ(linesOf(page.image).value(0).bestText, "Hello");
}

TEST_F(TextRecognizerTest, LanguageOverrideSwitchesTheEngine)
{
    if (!installedTextRecognitionLanguages().contains("deu")) GTEST_SKIP() << "German data not installed";
    const auto page = testpage::renderPage({1000, 200}, {{"Größenänderung für Übergröße", {40, 100}}});
    qputenv("QUILLON_OCR_LANGS", "deu");
    EXPECT_EQ(textRecognitionLanguages(), "deu");
    EXPECT_EQ(linesOf(page.image).value(0).bestText, "Größenänderung für Übergröße");
    qputenv("QUILLON_OCR_LANGS", " eng+deu ");
    EXPECT_EQ(textRecognitionLanguages(), "eng+deu");
    EXPECT_EQ(linesOf(page.image).value(0).bestText, "Größenänderung für Übergröße");
}

TEST_F(TextRecognizerTest, EnglishByDefault)
{
    // The test runs with a non-German interface language.
    if (QLocale::system().uiLanguages().value(0).startsWith("de")) GTEST_SKIP();
    EXPECT_EQ(textRecognitionLanguages(), "eng");
    EXPECT_TRUE(installedTextRecognitionLanguages().contains("eng"));
}

TEST_F(TextRecognizerTest, SeveralThreadsRecognizeAtOnce)
{
    const auto page = testpage::renderPage({1224, 1100}, kThreeLines);
    QList<QFuture<QList<TextLine>>> runs;
    for (int i = 0; i < 4; ++i)
        runs.append(QtConcurrent::run([image = page.image] {
            // Each pass reuses the thread's engine.
            QList<TextLine> last;
            for (int pass = 0; pass < 2; ++pass) last = linesOf(image);
            return last;
        }));
    for (auto& run : runs) {
        const QList<TextLine> lines = run.result();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[2].bestText, "Total amount due");
    }
}

qsizetype threadsInThisProcess()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// Threads alive while a fresh thread has just recognized a page: OpenMP keeps its helpers until
// that thread ends.
qsizetype threadsDuringRecognition(const QImage& image, TextRecognizerTesseract::Options options)
{
    qsizetype during = 0;
    std::thread recognizing([&] {
        TextRecognizerTesseract recognizer(options);
        const auto result = recognizer.recognize(image, 144);
        EXPECT_TRUE(std::holds_alternative<QList<TextLine>>(result));
        during = threadsInThisProcess();
    });
    recognizing.join();
    return during;
}

TEST_F(TextRecognizerTest, RecognitionStaysOnItsOwnThread)
{
    const auto page = testpage::renderPage({1224, 1100}, kThreeLines);
    const qsizetype before = threadsInThisProcess();
    EXPECT_LE(threadsDuringRecognition(page.image, {}), before + 1);
    // The count above would show helpers: without the limit Tesseract starts them.
    if (!qEnvironmentVariableIsSet("OMP_THREAD_LIMIT") && !qEnvironmentVariableIsSet("OMP_NUM_THREADS")) {
        EXPECT_GT(threadsDuringRecognition(page.image, {.singleThreaded = false}), before + 1);
    }
}

} // namespace
