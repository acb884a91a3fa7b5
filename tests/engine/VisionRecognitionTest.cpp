#include "engine/VisionRecognition.h"
#include "platform/TextRecognizerTesseract.h"

#include "../platform/TextRecognizerTestPage.h"
#include "../support/ManualPage.h"
#include "ErrorWords.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillon;
using namespace quillon::engine;
using platform::NormalizedBox;
using platform::TextLine;
using testpage::Placement;

namespace {

const auto* kQt = ::testing::AddGlobalTestEnvironment(new testpage::QtApplication);

const QList<Placement> kThreeLines = {
    {"Invoice number 4711", {90, 160}},
    {"Delivered to Hamburg harbour", {300, 520}},
    {"Total amount due", {120, 900}},
};

class VisionRecognitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedLanguages = qgetenv("QUILLON_OCR_LANGS");
        m_languagesSet = qEnvironmentVariableIsSet("QUILLON_OCR_LANGS");
        qunsetenv("QUILLON_OCR_LANGS");
    }
    void TearDown() override
    {
        if (m_languagesSet) qputenv("QUILLON_OCR_LANGS", m_savedLanguages);
        else qunsetenv("QUILLON_OCR_LANGS");
    }

    QString save(const QImage& image, const QString& name)
    {
        const QString path = m_dir.path() + "/" + name;
        QImageWriter writer(path, "png");
        EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        return path;
    }

    static VisionRecognition success(const VisionOutcome& outcome)
    {
        if (const auto* error = std::get_if<EngineError>(&outcome)) {
            ADD_FAILURE() << testsupport::words(*error).toStdString();
            return {};
        }
        return std::get<VisionRecognition>(outcome);
    }

    // The document task on a picture of tests/data/engine.
    static QString scannedDocument(const char* name)
    {
        return success(recognizeWithVision(QUILLON_TEST_DATA "/engine/" + QString::fromLatin1(name), OCRTask::document)).text;
    }

    QTemporaryDir m_dir;
    QByteArray m_savedLanguages;
    bool m_languagesSet = false;
};

TEST_F(VisionRecognitionTest, RecognizesRenderedLinesForEveryTask)
{
    auto page = testpage::renderPage({1224, 1100}, kThreeLines);
    page.image.setDotsPerMeterX(5669); // 144 dpi, as a screen snip on a doubled display
    page.image.setDotsPerMeterY(5669);
    const QString path = save(page.image, "-scan \"one\" 'a b'.png");

    // Lines this far apart are paragraphs of their own in a document; the table task finds no
    // table in them and gives nothing; a formula and a chart without aligned labels keep the
    // lines as read.
    const QList<std::pair<OCRTask, QString>> expected = {
        {OCRTask::document, "Invoice number 4711\n\nDelivered to Hamburg harbour\n\nTotal amount due"},
        {OCRTask::table, ""},
        {OCRTask::formula, "Invoice number 4711\nDelivered to Hamburg harbour\nTotal amount due"},
        {OCRTask::chart, "Invoice number 4711\nDelivered to Hamburg harbour\nTotal amount due"},
    };
    for (const auto& [task, text] : expected) {
        const VisionRecognition result = success(recognizeWithVision(path, task));
        EXPECT_EQ(result.text, text) << rawValue(task);
        // Read from the picture: the recognizer, with the languages it read in.
        EXPECT_EQ(result.producer, (ResultProducer{ResultProducer::Kind::textRecognizer, {}, {}, {},
                                                   platform::textRecognitionLanguages()}));
        EXPECT_GE(result.elapsedMs, 0);
        EXPECT_DOUBLE_EQ(result.elapsedMs * 10, std::round(result.elapsedMs * 10));
    }

    const QStringList spotted = success(recognizeWithVision(path, OCRTask::spotting)).text.split('\n');
    ASSERT_EQ(spotted.size(), 3);
    static const QRegularExpression tokens(
        R"(^<\|LOC_(-?\d+)\|><\|LOC_(-?\d+)\|><\|LOC_(-?\d+)\|><\|LOC_(-?\d+)\|>(.*)$)");
    for (qsizetype i = 0; i < spotted.size(); ++i) {
        const auto match = tokens.match(spotted[i]);
        ASSERT_TRUE(match.hasMatch()) << spotted[i].toStdString();
        EXPECT_EQ(match.captured(5), kThreeLines[i].text);
        // Corners on a 1000 grid from the top-left, within a few pixels of the drawn glyphs.
        const QRect ink = page.lines[i].ink;
        const QSize size = page.image.size();
        EXPECT_NEAR(match.captured(1).toInt(), 1000.0 * ink.left() / size.width(), 6);
        EXPECT_NEAR(match.captured(2).toInt(), 1000.0 * ink.top() / size.height(), 6);
        EXPECT_NEAR(match.captured(3).toInt(), 1000.0 * (ink.right() + 1) / size.width(), 6);
        EXPECT_NEAR(match.captured(4).toInt(), 1000.0 * (ink.bottom() + 1) / size.height(), 6);
    }
}

TEST_F(VisionRecognitionTest, ImageWithoutTextGivesEmptyTextForEveryTask)
{
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString path = save(blank, "blank.png");
    for (OCRTask task : kAllTasks) EXPECT_EQ(success(recognizeWithVision(path, task)).text, "");
}

TEST_F(VisionRecognitionTest, FilesThatAreNotImagesCannotBeRead)
{
    const QString png = save(testpage::renderPage({400, 200}, {{"Hi", {20, 100}}}).image, "real.png");
    QFile real(png);
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QByteArray pngBytes = real.readAll();

    const QList<std::pair<QString, QByteArray>> files = {
        {"notes.txt", "just some words\n"},
        {"empty.png", ""},
        {"truncated.png", pngBytes.left(60)},
        {"garbage.jpg", QByteArray(4096, '\xff')},
    };
    QStringList paths = {m_dir.path() + "/missing.png", m_dir.path()};
    for (const auto& [name, bytes] : files) {
        QFile file(m_dir.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        paths.append(file.fileName());
    }
    // Decoding comes before the recognizer, so even a broken language setting reads as this.
    qputenv("QUILLON_OCR_LANGS", "xyz");
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const VisionOutcome outcome = recognizeWithVision(path, OCRTask::document);
        ASSERT_TRUE(std::holds_alternative<EngineError>(outcome));
        EXPECT_EQ(testsupport::words(std::get<EngineError>(outcome)), QStringLiteral("Could not read image"));
    }
}

TEST_F(VisionRecognitionTest, RecognizerErrorsPassThrough)
{
    const QString path = save(testpage::renderPage({400, 200}, {{"Hi", {20, 100}}}).image, "hi.png");
    qputenv("QUILLON_OCR_LANGS", "xyz");
    const VisionOutcome outcome = recognizeWithVision(path, OCRTask::spotting);
    ASSERT_TRUE(std::holds_alternative<EngineError>(outcome));
    EXPECT_TRUE(testsupport::words(std::get<EngineError>(outcome)).contains("tesseract-ocr-xyz"));
}

enum class Rules { grid, headerOnly, none };

// A four-column price list drawn like people draw tables, 28-pixel text, cells padded.
QImage drawPriceList(Rules rules)
{
    const QList<QStringList> rows = {{"Item", "Qty", "Price", "Note"},
                                     {"Green tea", "2", "3.50", "loose leaf"},
                                     {"Cake", "1", "4.20", ""},
                                     {"Apple pie", "12", "30.00", "whole"}};
    const QList<int> edges = {20, 280, 420, 580, 860};
    const int pitch = 60;
    QImage image(900, 40 + pitch * int(rows.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(QPen(Qt::black, 2));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) painter.drawText(QPoint(edges[c] + 20, 20 + pitch * r + 42), rows[r][c]);
    const int bottom = 20 + pitch * int(rows.size());
    if (rules == Rules::grid) {
        for (int r = 0; r <= rows.size(); ++r) painter.drawLine(edges.front(), 20 + pitch * r, edges.back(), 20 + pitch * r);
        for (int x : edges) painter.drawLine(x, 20, x, bottom);
    } else if (rules == Rules::headerOnly) {
        painter.drawLine(edges.front(), 20 + pitch, edges.back(), 20 + pitch);
    }
    painter.end();
    return image;
}

TEST_F(VisionRecognitionTest, TablesComeBackAsPipeTablesWithOrWithoutRules)
{
    const QString expected = "| Item | Qty | Price | Note |\n| --- | --- | --- | --- |\n"
                             "| Green tea | 2 | 3.50 | loose leaf |\n| Cake | 1 | 4.20 |  |\n| Apple pie | 12 | 30.00 | whole |";
    const QList<std::pair<Rules, const char*>> styles = {{Rules::grid, "grid.png"}, {Rules::headerOnly, "header-rule.png"},
                                                         {Rules::none, "unruled.png"}};
    for (const auto& [rules, name] : styles) {
        const QString path = save(drawPriceList(rules), name);
        EXPECT_EQ(success(recognizeWithVision(path, OCRTask::table)).text, expected) << name;
        EXPECT_EQ(success(recognizeWithVision(path, OCRTask::document)).text, expected) << name;
    }
}

TEST_F(VisionRecognitionTest, DocumentParagraphsAreReflowedAndTitlesMarked)
{
    QImage image(1000, 420, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(56);
    painter.setFont(font);
    painter.drawText(QPoint(40, 90), QStringLiteral("Harbour News"));
    font.setPixelSize(26);
    painter.setFont(font);
    painter.drawText(QPoint(40, 180), QStringLiteral("The ferry to Oslo leaves every morning"));
    painter.drawText(QPoint(40, 216), QStringLiteral("at seven and returns in the evening."));
    painter.drawText(QPoint(40, 320), QStringLiteral("Tickets are sold at the harbour office."));
    painter.end();
    EXPECT_EQ(success(recognizeWithVision(save(image, "news.png"), OCRTask::document)).text,
              "# Harbour News\n\nThe ferry to Oslo leaves every morning at seven and returns in the evening.\n\n"
              "Tickets are sold at the harbour office.");
}

// The manual scanned at 150 dpi keeps its outline when its pages are read together: headings
// from the type sizes Tesseract measures, levels agreeing over both pages, the bulleted list with
// its wrapped item, the code block from its fixed pitch, no running foot and no page number.
TEST_F(VisionRecognitionTest, AScannedManualKeepsItsStructure)
{
    const QStringList pages = {save(manual::scan(0, 150), "manual-1.png"), save(manual::scan(1, 150), "manual-2.png")};
    const std::vector<VisionOutcome> outcomes = recognizeDocumentWithVision(pages, OCRTask::document);
    ASSERT_EQ(outcomes.size(), 2u);
    const std::vector<QString> expected = manual::expectedMarkdown();
    for (std::size_t page = 0; page < outcomes.size(); ++page)
        EXPECT_EQ(success(outcomes[page]).text.toStdString(), expected[page].toStdString()) << "page " << page + 1;
    // Read alone, a page still loses its page number; its running foot cannot be told apart.
    const QString alone = success(recognizeWithVision(pages[1], OCRTask::document)).text;
    EXPECT_TRUE(alone.startsWith(QStringLiteral("# Night arrivals"))) << alone.toStdString();
    EXPECT_FALSE(alone.endsWith(QLatin1Char('2'))) << alone.toStdString();
}

TEST_F(VisionRecognitionTest, ScannedBulletsReadAsLettersMakeAList)
{
    // Part of a printed page scanned at 150 dpi: the small round bullets come back as "e", "«"
    // or "¢", and their solid ink is no sign of bold type.
    const QString text = scannedDocument("scan-bullets-150dpi.png");
    EXPECT_TRUE(text.endsWith("\n\n- Linux\n- macOS\n- Windows")) << text.toStdString();
}

TEST_F(VisionRecognitionTest, AScannedParagraphsShortLastLineStaysInIt)
{
    // The recognizer's letter boxes on a paragraph's short last line run tall; the line is
    // measured in the ink, and so not taken for a heading set in larger type.
    const QString text = scannedDocument("scan-paragraphs-150dpi.png");
    EXPECT_EQ(text.toStdString(),
              "To get started, see Requirements and Installation. See Usage for a full example and the User Guide for a "
              "more comprehensive feature overview.\n\nIt may also help to read the Google Test documentation as some of "
              "the structural aspects of the APIs are similar.");
}

TEST_F(VisionRecognitionTest, AScannedCodeBlockKeepsItsLines)
{
    // Part of a printed page scanned at 150 dpi: a code block in a typewriter face, whose fixed
    // pitch the letters show, and whose punctuation the recognizer splits off as words.
    const QString text = scannedDocument("scan-code-150dpi.png");
    // "_:" is the recognizer's own reading of "_ :". Its line of "State&" reads as proportional
    // type, and so stays apart; every other line keeps its place, indent and spacing.
    EXPECT_TRUE(text.startsWith("```\n#include <benchmark/benchmark.h>\n")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("  // Perform setup here\n  for (auto _: state) {\n    // This code gets timed\n"
                              "    SomeFunction();\n  }\n}\n// Register the function as a benchmark\n"
                              "BENCHMARK(BM_SomeFunction);\n// Run the benchmark\nBENCHMARK_MAIN();\n```"))
        << text.toStdString();
}

TEST_F(VisionRecognitionTest, BulletsTheRecognizerPassesOverStillMakeAList)
{
    // Part of a printed page scanned at 150 dpi whose round bullets the recognizer reads as
    // nothing at all; they are found in the ink.
    const QString text = scannedDocument("scan-dropped-bullets-150dpi.png");
    EXPECT_EQ(text.toStdString(), "- If the tool fits into a key category as listed below.\n- Whether the tool is actively used by the ecosystem.\n"
                                  "- The availability of alternatives.\n- Impact to the overall ecosystem if the tool is not working.\n"
                                  "- The availability of reliable test suite that can be integrated into our CI.");
}

TEST(VisionText, BuildsLinesPerTask)
{
    const TextLine total{"Total", {0.1, 0.8, 0.5, 0.9}};
    const TextLine empty{"", {0.2, 0.2, 0.4, 0.3}};
    const TextLine unread{std::nullopt, {0.2, 0.2, 0.4, 0.3}};
    const TextLine outside{"Edge", {-0.0104, 0.0, 1.2, 1.0}};
    const QList<TextLine> lines = {total, empty, unread, outside};

    EXPECT_EQ(textFromLines(lines, OCRTask::spotting),
              "<|LOC_100|><|LOC_100|><|LOC_500|><|LOC_200|>Total\n"
              "<|LOC_-10|><|LOC_0|><|LOC_1200|><|LOC_1000|>Edge");
    for (OCRTask task : {OCRTask::document, OCRTask::table, OCRTask::formula, OCRTask::chart})
        EXPECT_EQ(textFromLines(lines, task), "Total\n\nEdge");
    EXPECT_EQ(textFromLines({}, OCRTask::document), "");
    EXPECT_EQ(textFromLines({unread}, OCRTask::spotting), "");
}

TEST(VisionText, ElapsedTimeHasOneDecimal)
{
    const QList<std::pair<double, double>> cases = {
        {0.12345, 123.5}, {0.0, 0.0}, {1.0, 1000.0}, {0.00004, 0.0}, {0.00006, 0.1}, {2.34567, 2345.7},
    };
    for (const auto& [seconds, ms] : cases) EXPECT_DOUBLE_EQ(elapsedMilliseconds(seconds), ms) << seconds;
}

} // namespace
