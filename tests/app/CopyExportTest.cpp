/*
 * These tests cover how Workspace copies and exports text. Copying records a short recent-copies
 * list, sets a timed feedback state and writes to the library file. copyCurrent and exportCurrent
 * convert the selected capture's stored result into an output format. Edited text persists across
 * Workspace instances, and the file panels are injected callbacks, so no dialog opens.
 */
#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "app/Localization.h"
#include "app/Workspace.h"
#include "AppTestSupport.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <utility>

using namespace quillon;
using namespace quillon::app;

namespace {

class CopyExportTest : public testsupport::IsolatedFolders {
protected:
    void TearDown() override
    {
        // Clearing the language override before the base teardown keeps a German setting from one
        // test from leaking into the next.
        setOverrideLanguage(std::nullopt);
        IsolatedFolders::TearDown();
    }

    static std::vector<QString> texts(const Workspace& w)
    {
        std::vector<QString> out;
        // Text and format name are joined with a slash, so one comparison checks both, for example
        // "a/CSV", in the list's own order.
        for (const auto& item : w.recentCopies()) out.push_back(item.text + QLatin1Char('/') + item.format);
        return out;
    }

    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

} // namespace

TEST_F(CopyExportTest, RecentCopiesKeepThreeNewestWithoutDuplicatesAndAreSaved)
{
    Workspace w(true);
    // Empty text is ignored: nothing is recorded and no feedback is set.
    w.copyText(QString(), OutputFormat::markdown);
    EXPECT_TRUE(w.recentCopies().empty());
    EXPECT_FALSE(w.copiedFeedback().has_value());

    w.copyText(QStringLiteral("a"), OutputFormat::markdown);
    w.copyText(QStringLiteral("b"), OutputFormat::latex);
    // Copying "a" again in another format drops the earlier "a/Markdown" entry and puts the new
    // one first, so duplicates are judged by text alone.
    w.copyText(QStringLiteral("a"), OutputFormat::csv);
    EXPECT_EQ(texts(w), (std::vector<QString>{"a/CSV", "b/LaTeX"}));
    w.copyText(QStringLiteral("c"), OutputFormat::markdown);
    // This is the fourth distinct text, so the oldest entry, "b", falls off and three remain.
    w.copyText(QStringLiteral("d"), OutputFormat::formatted);
    EXPECT_EQ(texts(w), (std::vector<QString>{"d/Formatted", "c/Markdown", "a/CSV"}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("d"));
    EXPECT_EQ(w.copiedFeedback(), OutputFormat::formatted);
    EXPECT_EQ(readLibraryFile(libraryFilePath())->recentCopies, w.recentCopies());
}

TEST_F(CopyExportTest, FeedbackClearsOnlyAfterTheLatestCopysInterval)
{
    Workspace w(false);
    w.copyText(QStringLiteral("first"), OutputFormat::markdown);
    // The 300 ms wait means the first copy's interval is still pending when the region copy starts
    // a new one.
    QTest::qWait(300);
    w.copyRegion(output::SpottedRegion{7, u"region", 0, 0, 1, 1});
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    EXPECT_EQ(w.copiedRegionID(), 7);

    QSignalSpy cleared(&w, &Workspace::copiedFeedbackChanged);
    // The spy catches the first change after the second copy. That change must clear both the
    // feedback and the region ID together.
    ASSERT_TRUE(cleared.wait(5000));
    // A timer never fires early: the first copy's interval must not have cleared it.
    EXPECT_GE(sinceSecond.elapsed(), Workspace::kFeedbackMs - 20);
    EXPECT_FALSE(w.copiedFeedback().has_value());
    EXPECT_FALSE(w.copiedRegionID().has_value());
}

TEST_F(CopyExportTest, CopyCurrentConvertsTheStoredResultAndCopiesNothingWithoutOne)
{
    Workspace w(false);
    w.setTask(OCRTask::table);
    w.copyCurrent(OutputFormat::csv);
    ASSERT_EQ(w.recentCopies().size(), 1u);
    // The table task's stored result is converted to CSV, starting with its header row.
    EXPECT_TRUE(w.recentCopies()[0].text.startsWith(QStringLiteral("Region,Q1,Q2,Q3,Q4,FY\n")));

    w.setTask(OCRTask::chart);
    // The final count of 1 shows that this chart copy, the formula-to-CSV copy and the copy with
    // no selection all added nothing.
    w.copyCurrent(OutputFormat::markdown);
    w.setTask(OCRTask::formula);
    w.copyCurrent(OutputFormat::csv); // no table: empty text copies nothing
    w.setSelectedID(std::nullopt);
    w.copyCurrent(OutputFormat::markdown);
    EXPECT_EQ(w.recentCopies().size(), 1u);
}

TEST_F(CopyExportTest, EditedTextReplacesTheResultUnchangedAndSurvivesARestart)
{
    {
        Workspace w(true);
        w.setTask(OCRTask::document);
        w.setEditedText(QStringLiteral("# Edited\n\n$x$  "));
        // The recognition is rebuilt from the edited text, which yields two blocks here.
        EXPECT_EQ(w.currentRecognition()->blocks.size(), 2u);
    }
    // A fresh Workspace reads the saved library. The edit is stored verbatim, trailing spaces
    // included, and the table result is left in place.
    Workspace again(true);
    EXPECT_EQ(again.captures()[0].results.at(QStringLiteral("ocr")), QStringLiteral("# Edited\n\n$x$  "));
    EXPECT_EQ(again.captures()[0].results.count(QStringLiteral("table")), 1u);
}

TEST_F(CopyExportTest, ExportProposesANameAndWritesTheConvertedText)
{
    Workspace w(false);
    QString proposed, filter;
    const QString target = homePath() + QStringLiteral("/out file.md");
    w.setSavePanel([&](const QString& name, const QString& f) {
        proposed = name;
        filter = f;
        return std::optional<QString>(target);
    });

    // The proposed name combines the capture and task names with the format's extension, and the
    // file holds the OCR result as UTF-8.
    w.exportCurrent(OutputFormat::formatted);
    EXPECT_EQ(proposed, QStringLiteral("Sample Page Document.md"));
    EXPECT_EQ(readAll(target), w.captures()[0].results.at(QStringLiteral("ocr")).toUtf8());

    w.setTask(OCRTask::formula);
    w.exportCurrent(OutputFormat::csv);
    EXPECT_EQ(proposed, QStringLiteral("Sample Page Formula.csv"));
    // The file is overwritten with empty text rather than left as it was, since formula output has
    // no table.
    EXPECT_EQ(readAll(target), QByteArray());

    w.setTask(OCRTask::table);
    w.exportCurrent(OutputFormat::latex);
    EXPECT_EQ(proposed, QStringLiteral("Sample Page Table.tex"));
    EXPECT_TRUE(readAll(target).contains("\\begin{tabular}"));

    setOverrideLanguage(QStringLiteral("de"));
    w.setTask(OCRTask::document);
    // The task word in the proposed name follows the interface language.
    EXPECT_EQ(w.proposedExportName(w.captures()[0], OutputFormat::markdown), QStringLiteral("Sample Page Dokument.md"));
}

TEST_F(CopyExportTest, TheOpenPanelsFileTypeIsNamedInTheInterfaceLanguage)
{
    Workspace w(false);
    QString filter;
    w.setOpenPanel([&](const QString& offered) {
        filter = offered;
        // An empty list means no file was chosen.
        return QStringList();
    });
    for (const auto& [language, name] : {std::pair{"en", "Images and PDFs ("}, std::pair{"de", "Bilder und PDFs ("}}) {
        setOverrideLanguage(QString::fromLatin1(language));
        w.openFiles();
        EXPECT_TRUE(filter.startsWith(QString::fromUtf8(name))) << filter.toStdString();
        EXPECT_TRUE(filter.contains(QStringLiteral("*.pdf"))) << filter.toStdString();
    }
}

TEST_F(CopyExportTest, CancelledExportOrNoResultWritesNothing)
{
    Workspace w(false);
    int asked = 0;
    w.setSavePanel([&](const QString&, const QString&) {
        ++asked;
        // An empty optional stands for a cancelled save panel.
        return std::optional<QString>();
    });
    w.exportCurrent(OutputFormat::markdown);
    EXPECT_EQ(asked, 1);
    w.setTask(OCRTask::spotting);
    // With the spotting task there is nothing to export, so the panel is never asked and the count
    // stays at 1.
    w.exportCurrent(OutputFormat::markdown);
    EXPECT_EQ(asked, 1);
}
