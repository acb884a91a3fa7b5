// PDF pages keep their text layer beside the stored image, and recognition without a model lays
// out those exact words instead of reading the picture; the words go when the capture goes.

#include "AppTestSupport.h"
#include "../support/ManualPage.h"

#include "app/CaptureImport.h"
#include "app/LibraryPaths.h"
#include "app/Workspace.h"
#include "engine/VisionRecognition.h"
#include "output/FormatConversion.h"
#include "output/OutputBlock.h"
#include "platform/PageWordsFile.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillon;

namespace {

// A letter page in points: a title, a paragraph over two lines, a table of aligned columns.
void writeReportPdf(const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    painter.setFont(font);
    painter.drawText(QPointF(60, 80), QStringLiteral("Harbour Report"));
    font.setPixelSize(11);
    painter.setFont(font);
    painter.drawText(QPointF(60, 120), QStringLiteral("Ships arrived from Oslo, Riga and Gdańsk; the busiest"));
    painter.drawText(QPointF(60, 134), QStringLiteral("month was May, with ninety-two calls in total."));
    const QList<QStringList> rows = {{"Port", "Calls", "Tonnes"}, {"Oslo", "41", "12,300"},
                                     {"Riga", "29", "8,750"}, {"Gdańsk", "22", "6,020"}};
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            painter.drawText(QPointF(60 + 110 * c, 180 + 16 * r), rows[r][c]);
    painter.end();
}

class TextLayerTest : public app::testsupport::IsolatedFolders {
protected:
    void SetUp() override
    {
        IsolatedFolders::SetUp();
        m_languages = qgetenv("QUILLON_OCR_LANGS");
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        if (m_languages.isEmpty()) qunsetenv("QUILLON_OCR_LANGS");
        else qputenv("QUILLON_OCR_LANGS", m_languages);
        IsolatedFolders::TearDown();
    }

    QTemporaryDir m_dir;
    QByteArray m_languages;
};

TEST_F(TextLayerTest, PdfPagesAreLaidOutFromTheirExactWordsWithoutReadingThePicture)
{
    const QString pdf = m_dir.filePath(QStringLiteral("harbour.pdf"));
    writeReportPdf(pdf);
    const auto captures = app::makeCaptures({pdf}, m_dir.path());
    ASSERT_EQ(captures.size(), 1u);
    const QString words = platform::pageWordsPath(captures[0].imagePath);
    ASSERT_TRUE(QFile::exists(words));

    // A language that cannot load: the picture's recognizer would fail, the text layer does not.
    qputenv("QUILLON_OCR_LANGS", "xyz");
    const auto document = engine::recognizeWithVision(captures[0].imagePath, OCRTask::document);
    ASSERT_TRUE(std::holds_alternative<engine::VisionRecognition>(document));
    EXPECT_EQ(std::get<engine::VisionRecognition>(document).text,
              "# Harbour Report\n\n"
              "Ships arrived from Oslo, Riga and Gdańsk; the busiest month was May, with ninety-two calls in total.\n\n"
              "| Port | Calls | Tonnes |\n| --- | --- | --- |\n| Oslo | 41 | 12,300 |\n| Riga | 29 | 8,750 |\n| Gdańsk | 22 | 6,020 |");

    // The words are the text layer's, and the result says so rather than crediting the recognizer.
    EXPECT_EQ(std::get<engine::VisionRecognition>(document).producer,
              engine::ResultProducer{engine::ResultProducer::Kind::textLayer});

    // The table task gives the table alone, without the heading and paragraph around it.
    const auto table = engine::recognizeWithVision(captures[0].imagePath, OCRTask::table);
    ASSERT_TRUE(std::holds_alternative<engine::VisionRecognition>(table));
    EXPECT_EQ(std::get<engine::VisionRecognition>(table).text,
              "| Port | Calls | Tonnes |\n| --- | --- | --- |\n| Oslo | 41 | 12,300 |\n| Riga | 29 | 8,750 |\n| Gdańsk | 22 | 6,020 |");

    // Spotting keeps its regions read from the picture, so it still needs the recognizer.
    EXPECT_TRUE(std::holds_alternative<engine::EngineError>(engine::recognizeWithVision(captures[0].imagePath, OCRTask::spotting)));
}

TEST_F(TextLayerTest, DamagedWordsFilesFallBackToReadingThePicture)
{
    const QString pdf = m_dir.filePath(QStringLiteral("harbour.pdf"));
    writeReportPdf(pdf);
    const auto captures = app::makeCaptures({pdf}, m_dir.path());
    ASSERT_EQ(captures.size(), 1u);
    const QString words = platform::pageWordsPath(captures[0].imagePath);
    for (const QByteArray& damage : {QByteArray("{\"width\":1,"), QByteArray("[]"), QByteArray("{\"width\":1,\"height\":2,\"words\":[[1,2]]}")}) {
        QFile file(words);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damage);
        file.close();
        EXPECT_FALSE(platform::readPageWords(words)) << damage.constData();
    }
}

layout::Word layerWord(std::u16string text, layout::Rect box = {0, 0, 10, 10})
{
    layout::Word word;
    word.text = std::move(text);
    word.box = box;
    return word;
}

TEST(TextLayerQuality, OnlyRealTextStandsInForThePicture)
{
    const std::vector<std::pair<std::vector<layout::Word>, bool>> cases = {
        {{}, false},
        {{layerWord(u"Revenue"), layerWord(u"2024")}, true},
        {{layerWord(u"\uFFFD\uFFFD\uFFFD"), layerWord(u"ab")}, false},   // unmapped glyphs
        {{layerWord(u"\uE001\uE002\uE003\uE004")}, false},             // private-use characters
        {{layerWord(u"Straße"), layerWord(u"naïve"), layerWord(u"€5")}, true},
        {{layerWord(u"A long line of real words here"), layerWord(u"\uFFFD")}, true}, // a stray glyph is fine
    };
    for (const auto& [words, usable] : cases) EXPECT_EQ(platform::isUsableTextLayer(words), usable) << words.size();
}

// A manual of two pages keeps its outline from the text layer: headings from the fonts' sizes and
// weights with levels decided over both pages, the list with its wrapped item, the code block
// from the monospaced face, and no running foot or page number.
TEST_F(TextLayerTest, AManualKeepsItsStructureOnEveryPage)
{
    const QString pdf = m_dir.filePath(QStringLiteral("manual.pdf"));
    manual::writePdf(pdf);
    const auto captures = app::makeCaptures({pdf}, m_dir.path());
    ASSERT_EQ(captures.size(), 2u);
    const std::vector<QString> expected = manual::expectedMarkdown();
    qputenv("QUILLON_OCR_LANGS", "xyz"); // the words come from the text layer, not the picture
    for (std::size_t page = 0; page < captures.size(); ++page) {
        const auto outcome = engine::recognizeWithVision(captures[page].imagePath, OCRTask::document);
        ASSERT_TRUE(std::holds_alternative<engine::VisionRecognition>(outcome)) << page;
        EXPECT_EQ(std::get<engine::VisionRecognition>(outcome).text.toStdString(), expected[page].toStdString()) << "page " << page + 1;
    }
    // The fonts and the document's style are kept beside the page.
    const auto stored = platform::readPageWords(platform::pageWordsPath(captures[0].imagePath));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->document);
    EXPECT_EQ(stored->document->headings.size(), 3u);
    const auto bold = std::count_if(stored->page.words.begin(), stored->page.words.end(),
                                    [](const layout::Word& w) { return w.bold.value_or(false); });
    const auto mono = std::count_if(stored->page.words.begin(), stored->page.words.end(),
                                    [](const layout::Word& w) { return w.monospace.value_or(false); });
    EXPECT_EQ(bold, 4); // "Harbour Manual", "Mooring", "Signals"
    EXPECT_EQ(mono, 9); // the three lines of the signal
}

// Rows set as close as lines of text (boxes of neighbouring rows touching): the header stays a
// row of its own and every row keeps its first cell, through the document and the CSV.
TEST_F(TextLayerTest, ATightTableKeepsItsHeaderAndEveryRow)
{
    const QString pdf = m_dir.filePath(QStringLiteral("tight.pdf"));
    const QList<QStringList> rows = {{"Port", "Calls", "Tonnes"}, {"Oslo", "41", "12,300"}, {"Riga", "29", "-"},
                                     {"Gdańsk", "22", "6,020"}, {"Turin", "-", "-"}, {"Lisbon", "17", "4,410"}};
    {
        QPdfWriter writer(pdf);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        for (int r = 0; r < rows.size(); ++r) {
            font.setBold(r == 0);
            painter.setFont(font);
            for (int c = 0; c < rows[r].size(); ++c) painter.drawText(QPointF(72 + 90 * c, 120 + 11 * r), rows[r][c]);
        }
    }
    const auto captures = app::makeCaptures({pdf}, m_dir.path());
    ASSERT_EQ(captures.size(), 1u);
    qputenv("QUILLON_OCR_LANGS", "xyz");
    const auto outcome = engine::recognizeWithVision(captures[0].imagePath, OCRTask::document);
    ASSERT_TRUE(std::holds_alternative<engine::VisionRecognition>(outcome));
    const QString markdown = std::get<engine::VisionRecognition>(outcome).text;
    EXPECT_EQ(markdown.toStdString(), "| Port | Calls | Tonnes |\n| --- | --- | --- |\n| Oslo | 41 | 12,300 |\n| Riga | 29 | - |\n"
                                      "| Gdańsk | 22 | 6,020 |\n| Turin | - | - |\n| Lisbon | 17 | 4,410 |");
    const auto blocks = output::parseBlocks(markdown.toStdU16String());
    EXPECT_EQ(output::csvText(blocks).value_or(u""), u"Port,Calls,Tonnes\nOslo,41,\"12,300\"\nRiga,29,-\nGdańsk,22,\"6,020\"\nTurin,-,-\nLisbon,17,\"4,410\"");
}

TEST(TextLayerFile, WordsFilesWithoutFontsStillLoad)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.words.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"width":100,"height":50,"words":[["Harbour",1,2,30,10],["Guide",32,2,60,10]],"rulings":[[0,20,100,21]]})");
    file.close();
    const auto stored = platform::readPageWords(path);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->page.words.size(), 2u);
    EXPECT_EQ(stored->page.words[1].text, u"Guide");
    EXPECT_EQ(stored->page.words[1].box, (layout::Rect{32, 2, 60, 10}));
    EXPECT_EQ(stored->page.words[1].size, 0);
    EXPECT_FALSE(stored->page.words[1].bold.has_value());
    EXPECT_FALSE(stored->document.has_value());
    EXPECT_EQ(stored->page.rulings.size(), 1u);
}

TEST(TextLayerFile, FontsAndTheDocumentsStyleComeBackAsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.words.json"));
    platform::StoredPage page;
    page.page = {200, 100, {layerWord(u"Title", {1, 1, 50, 20}), layerWord(u"code()", {1, 30, 60, 40}), layerWord(u"plain", {1, 50, 30, 60})}, {}};
    page.page.words[0].size = 24;
    page.page.words[0].bold = true;
    page.page.words[0].italic = false;
    page.page.words[0].monospace = false;
    page.page.words[1].size = 10;
    page.page.words[1].bold = false;
    page.page.words[1].italic = true;
    page.page.words[1].monospace = true;
    page.document = layout::DocumentStyle{10, 3, {{24, true}, {14, false}, {10, true, false, true}, {9, true, true, false}},
                                          {u"harbour manual", u"#"}, 0.12};
    ASSERT_TRUE(platform::writePageWords(path, page));
    EXPECT_EQ(platform::readPageWords(path), page);
}

TEST(TextLayerFile, AStyleWrittenBeforeHeadingsKnewHowTheyStandStillLoads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.words.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"width":200,"height":100,"words":[["Title",1,1,50,20,24,"b"]],"rulings":[],
                  "document":{"bodySize":10,"lineGap":3,"headings":[[24,true],[14,false]],"running":[]}})");
    file.close();
    const auto page = platform::readPageWords(path);
    ASSERT_TRUE(page.has_value());
    ASSERT_TRUE(page->document.has_value());
    EXPECT_EQ(page->document->headings, (std::vector<layout::HeadingStyle>{{24, true}, {14, false}}));
    EXPECT_EQ(page->document->strokeRatio, 0);
}

TEST_F(TextLayerTest, WordsThePictureDoesNotShowAreNotKept)
{
    // White text on white: the layer has words, the page shows none of them.
    const QString pdf = m_dir.filePath(QStringLiteral("hidden.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
        painter.setPen(Qt::white);
        painter.drawText(QPointF(60, 80), QStringLiteral("Nothing to see on this page"));
    }
    const auto captures = app::makeCaptures({pdf}, m_dir.path());
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_FALSE(QFile::exists(platform::pageWordsPath(captures[0].imagePath)));
}

TEST_F(TextLayerTest, RemovingACaptureRemovesItsWords)
{
    app::Workspace workspace(true);
    QDir().mkpath(app::storedImagesFolderPath());
    const QString image = app::storedImagesFolderPath() + QStringLiteral("/page.png");
    QImage(20, 20, QImage::Format_RGB32).save(image);
    const QString words = platform::pageWordsPath(image);
    ASSERT_TRUE(platform::writePageWords(words, {{20, 20, {layerWord(u"word", {1, 1, 6, 6})}, {}}, std::nullopt}));
    const app::Capture capture = app::makeCapture(QStringLiteral("page"), QStringLiteral("Page 1"), image);
    workspace.addCaptures({capture});
    workspace.removeCapture(capture.id);
    EXPECT_FALSE(QFile::exists(image));
    EXPECT_FALSE(QFile::exists(words));
}

} // namespace
