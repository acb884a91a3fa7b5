/*
 * Checks the sample capture that a Workspace built with true starts with: its prepared results
 * parse into the expected blocks and are all credited to the sample, the table converts to one
 * fixed CSV, its title follows the language of the first start, and its page is drawn as a 1640 by
 * 1024 picture at 144 dpi. With SamplePage::hold, the page lives in memory, where fullImage and
 * thumbnail find it, until writeHeldSamplePage or the Workspace's end writes the file. Each test
 * runs in isolated folders, and the fixture clears any language override afterwards.
 */
#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "app/Localization.h"
#include "app/SampleCapture.h"
#include "app/ThumbnailImage.h"
#include "app/Workspace.h"
#include "AppTestSupport.h"
#include "output/FormatConversion.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>

using namespace quillon;
using namespace quillon::app;
using Kind = output::OutputBlock::Kind;

namespace {

class SampleCaptureTest : public testsupport::IsolatedFolders {
protected:
    // The override is cleared before the folders go, so the German test's language cannot carry
    // into a later test.
    void TearDown() override
    {
        setOverrideLanguage(std::nullopt);
        IsolatedFolders::TearDown();
    }
};

} // namespace

TEST_F(SampleCaptureTest, DocumentResultParsesIntoHeadingParagraphFormulaCaptionAndTable)
{
    const Capture sample = sampleCapture();
    EXPECT_EQ(sample.imagePath, samplePagePath());
    EXPECT_FALSE(sample.spottedRegions.has_value());
    const auto recognition = Workspace::storedRecognition(sample, OCRTask::document);
    ASSERT_TRUE(recognition.has_value());
    std::vector<Kind> kinds;
    for (const auto& block : recognition->blocks) kinds.push_back(block.kind());
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::heading, Kind::paragraph, Kind::math, Kind::paragraph, Kind::table}));
    EXPECT_EQ(recognition->blocks[0].as<output::OutputBlock::Heading>()->text, u"4.2 Demand model");
    // The sample has no chart result, so that task yields an empty optional rather than an empty
    // recognition.
    EXPECT_FALSE(Workspace::storedRecognition(sample, OCRTask::chart).has_value());
}

// The prepared results are marked as the sample's own, each of them, and stay so through the
// library file: no recognizer is credited with them.
TEST_F(SampleCaptureTest, EveryPreparedResultIsMarkedAsTheSamplesOwn)
{
    const Capture sample = sampleCapture();
    ASSERT_EQ(sample.results.size(), 3u);
    // Each of the three results needs a producer of kind sample, and the size check after the loop
    // rules out a producer with no result.
    for (const auto& [task, markdown] : sample.results) {
        SCOPED_TRACE(task.toStdString());
        ASSERT_TRUE(sample.producers.count(task));
        EXPECT_EQ(sample.producers.at(task).kind, engine::ResultProducer::Kind::sample);
    }
    EXPECT_EQ(sample.producers.size(), sample.results.size());
    // Encoding and decoding the library must give back the same producers, so the mark survives a
    // save and a load.
    const auto read = decodeLibrary(encodeLibrary(Library{{sample}, {}}));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->captures.at(0).producers, sample.producers);
}

TEST_F(SampleCaptureTest, CsvOfEveryResultWithATableIsTheSampleTable)
{
    const std::u16string expected = u"Region,Q1,Q2,Q3,Q4,FY\n"
                                    u"North America,48.2,51.7,55.3,61.9,217.1\n"
                                    u"Europe,31.4,33.0,34.8,38.2,137.4\n"
                                    u"Asia Pacific,27.9,30.6,35.1,40.4,134.0\n"
                                    u"Latin America,9.6,10.2,11.1,12.5,43.4\n"
                                    u"Total,117.1,125.5,136.3,153.0,531.9";
    const Capture sample = sampleCapture();
    for (OCRTask task : {OCRTask::document, OCRTask::table}) {
        const auto recognition = Workspace::storedRecognition(sample, task);
        ASSERT_TRUE(recognition.has_value());
        EXPECT_EQ(output::outputText(*recognition, OutputFormat::csv), expected);
    }
    // The formula result is a single math block with no table, so its CSV is the empty string
    // rather than a missing value.
    const auto formula = Workspace::storedRecognition(sample, OCRTask::formula);
    ASSERT_TRUE(formula.has_value());
    ASSERT_EQ(formula->blocks.size(), 1u);
    EXPECT_EQ(formula->blocks[0].kind(), Kind::math);
    EXPECT_EQ(output::outputText(*formula, OutputFormat::csv), u"");
}

TEST_F(SampleCaptureTest, GermanFirstStartNamesTheSampleInGermanAndKeepsTheName)
{
    setOverrideLanguage(QStringLiteral("de-DE"));
    {
        Workspace w(true);
        EXPECT_EQ(w.captures()[0].title, QStringLiteral("Beispielseite"));
        EXPECT_EQ(w.captures()[0].detail, QStringLiteral("Nachfragemodell"));
    }
    // A later start in English still shows the German title: the name chosen at first start is
    // kept.
    setOverrideLanguage(QStringLiteral("en"));
    Workspace again(true);
    EXPECT_EQ(again.captures()[0].title, QStringLiteral("Beispielseite"));
}

TEST_F(SampleCaptureTest, EditedResultsGiveBlocksOfTheEditedText)
{
    Capture sample = sampleCapture();
    // Replacing the "ocr" entry changes what the document task returns, so the blocks come from
    // the edited text, here a heading and a paragraph.
    sample.results[QStringLiteral("ocr")] = QStringLiteral("# Title\n\nBody");
    const auto recognition = Workspace::storedRecognition(sample, OCRTask::document);
    ASSERT_TRUE(recognition.has_value());
    ASSERT_EQ(recognition->blocks.size(), 2u);
    EXPECT_EQ(recognition->blocks[0].kind(), Kind::heading);
}

TEST_F(SampleCaptureTest, SamplePageIsAnOpaque1640By1024PngAt144DpiWithInk)
{
    ASSERT_TRUE(renderSamplePage());
    const QImage page(samplePagePath());
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.size(), QSize(1640, 1024));
    EXPECT_FALSE(page.hasAlphaChannel());
    // dotsPerMeterX times 0.0254 gives dots per inch, e.g. 5669 dots per metre gives about 144.0.
    EXPECT_NEAR(page.dotsPerMeterX() * 0.0254, 144.0, 0.5);
    // The formula band in the middle of the page carries dark ink.
    int dark = 0;
    // The band is 600 by 120, which is 72000 pixels; more than 500 of them must be darker than
    // gray 100.
    for (int y = 300; y < 420; ++y)
        for (int x = 500; x < 1100; ++x) dark += qGray(page.pixel(x, y)) < 100;
    EXPECT_GT(dark, 500);
}

TEST_F(SampleCaptureTest, StartUpDrawsTheMissingSamplePageOnlyWhenMissing)
{
    {
        Workspace w(true);
        ASSERT_TRUE(QFile::exists(samplePagePath()));
        // Removing the sample capture leaves its page file on disk, as the check after the block
        // shows.
        w.removeCapture(w.captures()[0].id);
    }
    EXPECT_TRUE(QFile::exists(samplePagePath()));
    const QDateTime drawn = QFileInfo(samplePagePath()).lastModified();
    Workspace again(true);
    ASSERT_EQ(again.captures().size(), 1u);
    EXPECT_EQ(again.captures()[0].imagePath, samplePagePath());
    // An unchanged modification time shows that this start reused the existing file and did not
    // draw it again.
    EXPECT_EQ(QFileInfo(samplePagePath()).lastModified(), drawn);
}

TEST_F(SampleCaptureTest, HeldSamplePageShowsFromMemoryAndIsWrittenLaterOrAtTheEnd)
{
    {
        // In hold mode the file is not written during construction, yet the views can still get
        // the picture from memory.
        Workspace w(true, {}, nullptr, Workspace::SamplePage::hold);
        ASSERT_EQ(w.captures().size(), 1u);
        const Capture sample = w.captures()[0];
        EXPECT_FALSE(QFile::exists(samplePagePath()));
        // The views find the picture although no file holds it yet.
        const auto full = w.fullImage(sample);
        ASSERT_TRUE(full.has_value());
        EXPECT_EQ(full->size(), QSize(1640, 1024));
        const auto thumbnail = w.thumbnail(sample);
        ASSERT_TRUE(thumbnail.has_value());

        w.writeHeldSamplePage();
        ASSERT_TRUE(QFile::exists(samplePagePath()));
        // Once written, the page is no longer held in memory, so later reads go to the file.
        EXPECT_FALSE(w.heldImage(samplePagePath()).has_value());
        const QImage written(samplePagePath());
        // Both images are converted to RGB32 so that only the pixels are compared, not the format
        // each was loaded in.
        EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), full->convertToFormat(QImage::Format_RGB32));
        EXPECT_NEAR(written.dotsPerMeterX() * 0.0254, 144.0, 0.5);
        // The thumbnail from memory is the one the file gives.
        EXPECT_EQ(thumbnail->image.size(), readThumbnail(samplePagePath())->size());
    }

    // A start that ended before writing (as a crash would) left the library naming a missing
    // page: the next start keeps the sample and draws it again.
    ASSERT_TRUE(QFile::remove(samplePagePath()));
    // The sample's id is kept so the check below can show that a restart after the missing page
    // keeps the same capture rather than making a new one.
    QUuid id;
    {
        Workspace w(true, {}, nullptr, Workspace::SamplePage::hold);
        ASSERT_EQ(w.captures().size(), 1u);
        id = w.captures()[0].id;
        EXPECT_TRUE(w.heldImage(samplePagePath()).has_value());
    }
    // Going away writes what is still held.
    EXPECT_TRUE(QFile::exists(samplePagePath()));
    Workspace again(true);
    ASSERT_EQ(again.captures().size(), 1u);
    EXPECT_EQ(again.captures()[0].id, id);
}
