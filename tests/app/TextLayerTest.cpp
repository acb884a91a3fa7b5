// PDF pages keep their text layer beside the stored image, and recognition without a model lays
// out those exact words instead of reading the picture; the words go when the capture goes.

#include "AppTestSupport.h"

#include "app/CaptureImport.h"
#include "app/LibraryPaths.h"
#include "app/Workspace.h"
#include "engine/VisionRecognition.h"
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

    const auto table = engine::recognizeWithVision(captures[0].imagePath, OCRTask::table);
    ASSERT_TRUE(std::holds_alternative<engine::VisionRecognition>(table));
    EXPECT_TRUE(std::get<engine::VisionRecognition>(table).text.contains("| Riga | 29 | 8,750 |"));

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

TEST(TextLayerQuality, OnlyRealTextStandsInForThePicture)
{
    const QRectF box(0, 0, 10, 10);
    const QList<std::pair<QList<platform::PageWord>, bool>> cases = {
        {{}, false},
        {{{"Revenue", box}, {"2024", box}}, true},
        {{{"\uFFFD\uFFFD\uFFFD", box}, {"ab", box}}, false},   // unmapped glyphs
        {{{"\uE001\uE002\uE003\uE004", box}}, false},          // private-use characters
        {{{"Straße", box}, {"naïve", box}, {"€5", box}}, true},
        {{{"A long line of real words here", box}, {"\uFFFD", box}}, true}, // a stray glyph is fine
    };
    for (const auto& [words, usable] : cases) EXPECT_EQ(platform::isUsableTextLayer(words), usable) << words.size();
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
    ASSERT_TRUE(platform::writePageWords(words, {QSizeF(20, 20), {{"word", QRectF(1, 1, 5, 5)}}, {}}));
    const app::Capture capture = app::makeCapture(QStringLiteral("page"), QStringLiteral("Page 1"), image);
    workspace.addCaptures({capture});
    workspace.removeCapture(capture.id);
    EXPECT_FALSE(QFile::exists(image));
    EXPECT_FALSE(QFile::exists(words));
}

} // namespace
