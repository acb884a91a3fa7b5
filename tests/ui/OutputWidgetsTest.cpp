// The output pane's widgets driven for real on a non-persistent workspace whose engine answers
// through the platform recognizer (no model configured).

#include "../app/AppTestSupport.h"
#include "app/Capture.h"
#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "app/Localization.h"
#include "app/SampleCapture.h"
#include "app/Workspace.h"
#include "modelkit/ModelRegistry.h"
#include "output/FormatConversion.h"
#include "ui/CodeTextView.h"
#include "ui/ColorScheme.h"
#include "ui/EngineLabels.h"
#include "ui/FormattedView.h"
#include "ui/OutputPane.h"
#include "ui/Palette.h"
#include "ui/SegmentedControl.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

#include <functional>
#include <vector>

using namespace quillon;

namespace quillon::ui {
namespace {

class OutputPaneTest : public app::testsupport::IsolatedFolders {
protected:
    void SetUp() override
    {
        IsolatedFolders::SetUp();
        m_registry = std::make_unique<Tarnwick::ModelRegistry>(homePath() + QStringLiteral("/no-manifest.json"));
        m_workspace = std::make_unique<app::Workspace>(
            false, std::make_unique<engine::OCREngine>(*m_registry, [] { return std::optional<QString>(); }));
    }

    void TearDown() override
    {
        m_pane.reset();
        // Recognitions still under way finish before the workspace goes.
        QTRY_VERIFY_WITH_TIMEOUT(m_workspace->activity().running().empty(), 20000);
        m_workspace.reset();
        IsolatedFolders::TearDown();
    }

    OutputPane& showPane(int width = 560, int height = 640)
    {
        m_pane = std::make_unique<OutputPane>(*m_workspace);
        m_pane->resize(width, height);
        m_pane->show();
        return *m_pane;
    }

    // A capture whose image cannot be read: its recognition runs and fails with a message.
    app::Capture addBrokenCapture()
    {
        const QString path = homePath() + QStringLiteral("/broken.png");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        app::Capture capture = app::makeCapture(QStringLiteral("Broken"), QString(), path);
        m_workspace->addCaptures({capture});
        return capture;
    }

    QString currentMarkdown() const { return QString::fromStdU16String(m_workspace->currentRecognition()->markdown); }

    std::unique_ptr<Tarnwick::ModelRegistry> m_registry;
    std::unique_ptr<app::Workspace> m_workspace;
    std::unique_ptr<OutputPane> m_pane;
};

TEST_F(OutputPaneTest, FormatsShowTheFormattedPageOrTheCodeViewAndMarkdownEditsReachTheWorkspace)
{
    OutputPane& pane = showPane();
    EXPECT_EQ(pane.shownContent(), OutputContent::result);
    EXPECT_EQ(pane.contentWidget(), pane.formattedView());

    m_workspace->setFormat(OutputFormat::latex);
    ASSERT_EQ(pane.contentWidget(), pane.codeView());
    EXPECT_FALSE(pane.codeView()->isEditable());
    EXPECT_EQ(pane.codeView()->text(),
              QString::fromStdU16String(output::outputText(*m_workspace->currentRecognition(), OutputFormat::latex)));

    // The format control switches too, by click.
    QTest::mouseClick(pane.formatControl()->segment(int(OutputFormat::markdown)), Qt::LeftButton);
    EXPECT_EQ(m_workspace->format(), OutputFormat::markdown);
    EXPECT_TRUE(pane.codeView()->isEditable());
    EXPECT_EQ(pane.codeView()->text(), currentMarkdown());

    pane.codeView()->setFocus();
    pane.codeView()->moveCursor(QTextCursor::End);
    QTest::keyClick(pane.codeView(), Qt::Key_Return);
    QTest::keyClick(pane.codeView(), Qt::Key_Return);
    QTest::keyClicks(pane.codeView(), QStringLiteral("Added \"line\" -- here"));
    EXPECT_TRUE(currentMarkdown().endsWith(QStringLiteral("|\n\nAdded \"line\" -- here"))) << currentMarkdown().right(60).toStdString();

    m_workspace->setFormat(OutputFormat::formatted);
    const auto& blocks = pane.formattedView()->markdown();
    EXPECT_TRUE(QString::fromStdU16String(blocks).endsWith(QStringLiteral("Added \"line\" -- here")));
    pane.formattedView()->selectAll();
    EXPECT_TRUE(pane.formattedView()->selectedPlainText().endsWith(QStringLiteral("Added \"line\" -- here")))
        << pane.formattedView()->selectedPlainText().right(60).toStdString();
}

TEST_F(OutputPaneTest, TaskControlPicksTheTaskAndArrowKeysMoveAlong)
{
    OutputPane& pane = showPane();
    QTest::mouseClick(pane.taskControl()->segment(int(OCRTask::formula)), Qt::LeftButton);
    EXPECT_EQ(m_workspace->task(), OCRTask::formula);
    QAbstractButton* formula = pane.taskControl()->segment(int(OCRTask::formula));
    formula->setFocus();
    QTest::keyClick(formula, Qt::Key_Left);
    EXPECT_EQ(m_workspace->task(), OCRTask::table);
    EXPECT_EQ(pane.focusWidget(), pane.taskControl()->segment(int(OCRTask::table)));
    EXPECT_EQ(pane.taskControl()->accessibleName(), QStringLiteral("Task"));
    EXPECT_EQ(pane.taskControl()->segment(0)->accessibleName(), QStringLiteral("Document"));
}

TEST_F(OutputPaneTest, TaskAndFormatTabsArePressedByAssistiveTechnology)
{
    OutputPane& pane = showPane();
    struct Case {
        SegmentedControl* control;
        int index;
        std::function<bool()> chosen;
    };
    const std::vector<Case> cases = {
        {pane.taskControl(), int(OCRTask::chart), [&] { return m_workspace->task() == OCRTask::chart; }},
        {pane.formatControl(), int(OutputFormat::latex), [&] { return m_workspace->format() == OutputFormat::latex; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->accessibleName().toStdString());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->role(), QAccessible::PageTabList);
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(c.control->segment(c.index));
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_FALSE(tab->state().selected);
        QAccessibleActionInterface* actions = tab->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(c.chosen());
        EXPECT_TRUE(tab->state().selected);
    }
    // A tab that cannot be chosen offers no press.
    SegmentedControl* formats = pane.formatControl();
    formats->setItemDisabled(int(OutputFormat::csv), true);
    QAccessibleInterface* csv = QAccessible::queryAccessibleInterface(formats->segment(int(OutputFormat::csv)));
    EXPECT_FALSE(csv->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    csv->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(m_workspace->format(), OutputFormat::latex);
}

TEST_F(OutputPaneTest, AFailedRecognitionShowsTheErrorAndRetriesOnlyWhenAsked)
{
    OutputPane& pane = showPane();
    const app::Capture sample = m_workspace->captures().back();
    QSignalSpy started(m_workspace->activityObject(), &app::RecognitionActivity::runningChanged);
    const app::Capture broken = addBrokenCapture();
    // Selecting a capture without a result starts its recognition by itself.
    EXPECT_GE(started.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(pane.shownContent(), OutputContent::error, 20000);
    EXPECT_TRUE(pane.recognizeAgainButton()->isEnabled());
    EXPECT_FALSE(m_workspace->selectedError()->isEmpty());

    // Coming back to it shows the error again without a new run.
    QSignalSpy runs(m_workspace->activityObject(), &app::RecognitionActivity::runningChanged);
    m_workspace->setSelectedID(sample.id);
    EXPECT_EQ(pane.shownContent(), OutputContent::result);
    m_workspace->setSelectedID(broken.id);
    EXPECT_EQ(pane.shownContent(), OutputContent::error);
    EXPECT_EQ(runs.count(), 0);

    QTest::mouseClick(pane.retryButton(), Qt::LeftButton);
    EXPECT_GE(runs.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(pane.shownContent(), OutputContent::error, 20000);
}

TEST_F(OutputPaneTest, NothingSelectedShowsTheEmptyStateAndFormatsStillWork)
{
    OutputPane& pane = showPane();
    m_workspace->setSelectedID(std::nullopt);
    EXPECT_EQ(pane.shownContent(), OutputContent::empty);
    EXPECT_FALSE(pane.recognizeAgainButton()->isEnabled());
    EXPECT_TRUE(pane.statusText().isEmpty());
    QTest::mouseClick(pane.formatControl()->segment(int(OutputFormat::latex)), Qt::LeftButton);
    EXPECT_EQ(m_workspace->format(), OutputFormat::latex);
    EXPECT_TRUE(pane.formatControl()->isItemDisabled(int(OutputFormat::csv)));
}

TEST_F(OutputPaneTest, CsvFallsBackToFormattedWhenTheTableGoes)
{
    OutputPane& pane = showPane();
    const app::Capture sample = m_workspace->captures().back();
    m_workspace->setTask(OCRTask::table);
    EXPECT_FALSE(pane.formatControl()->isItemDisabled(int(OutputFormat::csv)));
    m_workspace->setFormat(OutputFormat::csv);
    EXPECT_EQ(pane.codeView()->text(),
              QString::fromStdU16String(*output::csvText(m_workspace->currentRecognition()->blocks)));

    addBrokenCapture();
    EXPECT_EQ(m_workspace->format(), OutputFormat::formatted);
    EXPECT_TRUE(pane.formatControl()->isItemDisabled(int(OutputFormat::csv)));
    QTest::mouseClick(pane.formatControl()->segment(int(OutputFormat::csv)), Qt::LeftButton);
    EXPECT_EQ(m_workspace->format(), OutputFormat::formatted);
    QTRY_COMPARE_WITH_TIMEOUT(pane.shownContent(), OutputContent::error, 20000);
}

// The status names who made the result on screen, not the engine chosen now, with its
// particulars where they fit.
TEST_F(OutputPaneTest, StatusNamesWhoMadeTheResultAndShortensWhenNarrow)
{
    OutputPane& pane = showPane(900);
    EXPECT_EQ(pane.statusText(), app::localized(QStringLiteral("Example Result"))); // the sample's prepared result
    const QString path = homePath() + QStringLiteral("/read.png");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(path));
    app::Capture read = app::makeCapture(QStringLiteral("Read"), QString(), path);
    read.results[QStringLiteral("ocr")] = QStringLiteral("Kept text");
    read.producers[QStringLiteral("ocr")] =
        engine::ResultProducer{engine::ResultProducer::Kind::textRecognizer, {}, {}, {}, QStringLiteral("eng")};
    m_workspace->addCaptures({read});
    m_workspace->setSelectedID(read.id);
    EXPECT_EQ(pane.statusText(), QStringLiteral("Tesseract · eng"));
    pane.resize(380, 640);
    QApplication::processEvents();
    EXPECT_EQ(pane.statusText(), QStringLiteral("Tesseract"));
}

// The code view's text takes the scheme's ink on a fresh dark start and after switches at run
// time, whichever way; so does the status line under it.
TEST_F(OutputPaneTest, CodeViewAndStatusTakeTheSchemeInk)
{
    const QPalette saved = QApplication::palette();
    applyAppearance(Appearance::dark);
    OutputPane& pane = showPane(900);
    m_workspace->setFormat(OutputFormat::markdown);
    ASSERT_EQ(pane.contentWidget(), pane.codeView());
    const auto ink = [&] { return pane.codeView()->palette().color(QPalette::Active, QPalette::Text); };
    const auto status = [&] { return pane.statusLabel()->palette().color(QPalette::Active, QPalette::WindowText); };
    EXPECT_EQ(ink(), Palette::ink.resolved(Appearance::dark));
    EXPECT_EQ(status(), Palette::inkSecondary.resolved(Appearance::dark));

    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        applyAppearance(appearance);
        QApplication::processEvents();
        EXPECT_EQ(ink(), Palette::ink.resolved(appearance));
        EXPECT_EQ(status(), Palette::inkSecondary.resolved(appearance));
        // As drawn: the text stands out from the background it is drawn on.
        const QImage drawn = pane.codeView()->viewport()->grab().toImage();
        const QColor background = Palette::surface.resolved(appearance);
        int inked = 0;
        for (int y = 0; y < drawn.height(); y += 2)
            for (int x = 0; x < drawn.width(); x += 2) {
                const QColor c = drawn.pixelColor(x, y);
                if (std::abs(c.lightness() - background.lightness()) > 100) ++inked;
            }
        EXPECT_GT(inked, 50);
    }
    QApplication::setPalette(saved);
}

// When Tesseract stands in for a model the pane says so, and why, with the way to the engine
// sheet; a chart it read carries the notice that charts need a recognition model. The sample
// page's prepared result is an example, not Tesseract's, and says who reads the page instead.
TEST_F(OutputPaneTest, WhenTesseractStandsInTheNoticeSaysSoAndWhy)
{
    OutputPane& pane = showPane(900);
    m_workspace->engine().checkAnswerer(); // the window does this once it is shown
    QApplication::processEvents();
    const std::optional<QString> standIn = standInNotice(m_workspace->engine());
    ASSERT_TRUE(standIn);
    EXPECT_TRUE(standIn->contains(QStringLiteral("Tesseract"))) << standIn->toStdString();
    EXPECT_TRUE(standIn->contains(reasonText(engine::EngineError{engine::EngineError::Code::noModelChosen})));
    EXPECT_EQ(pane.noticeText(), exampleResultNotice(QStringLiteral("Tesseract")));
    EXPECT_EQ(pane.statusText(), app::localized(QStringLiteral("Example Result")));
    ASSERT_TRUE(pane.noticeButton()->isVisible());
    QTest::mouseClick(pane.noticeButton(), Qt::LeftButton);
    EXPECT_TRUE(m_workspace->showEngine());

    // The sample has no chart result: Tesseract reads the page now, and the result names it with
    // the languages it read in.
    m_workspace->setTask(OCRTask::chart);
    QTRY_COMPARE_WITH_TIMEOUT(pane.shownContent(), OutputContent::result, 60000);
    EXPECT_TRUE(m_workspace->selectedReadByPlatform());
    EXPECT_EQ(pane.noticeText(), *taskNeedsModelNotice(OCRTask::chart));
    EXPECT_TRUE(pane.statusText().contains(QStringLiteral("Tesseract"))) << pane.statusText().toStdString();
    const engine::ResultProducer& chart = m_workspace->selectedCapture()->producers.at(QStringLiteral("chart"));
    EXPECT_EQ(chart.kind, engine::ResultProducer::Kind::textRecognizer);
    EXPECT_FALSE(chart.languages.isEmpty());

    // A result kept from before producers were stored: unknown, under the stand-in notice.
    m_workspace->setTask(OCRTask::document);
    const QString path = homePath() + QStringLiteral("/old.png");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(path));
    app::Capture old = app::makeCapture(QStringLiteral("Old"), QString(), path);
    old.results[QStringLiteral("ocr")] = QStringLiteral("Kept text");
    m_workspace->addCaptures({old});
    m_workspace->setSelectedID(old.id);
    EXPECT_EQ(pane.noticeText(), *standIn);
    EXPECT_EQ(pane.statusText(), app::localized(QStringLiteral("Unknown")));
}

// A table result without a table says so, over an empty result rather than the page's text.
TEST_F(OutputPaneTest, ATableResultWithoutATableSaysSo)
{
    OutputPane& pane = showPane(900);
    const QString path = homePath() + QStringLiteral("/letter.png");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(path));
    app::Capture letter = app::makeCapture(QStringLiteral("Letter"), QString(), path);
    letter.results[QStringLiteral("table")] = QString();
    letter.producers[QStringLiteral("table")] = engine::ResultProducer{engine::ResultProducer::Kind::textRecognizer};
    m_workspace->addCaptures({letter});
    m_workspace->setSelectedID(letter.id);
    m_workspace->setTask(OCRTask::table);
    ASSERT_EQ(pane.shownContent(), OutputContent::result);
    EXPECT_EQ(pane.noticeText(), QStringLiteral("No table found on this page"));

    // The sample's table result is a table: no such notice there.
    m_workspace->setSelectedID(m_workspace->captures().back().id);
    EXPECT_NE(pane.noticeText(), QStringLiteral("No table found on this page"));
}

// Recognize Again on a capture whose picture was deleted says so over the result it keeps.
TEST_F(OutputPaneTest, RecognizeAgainOnAMissingImageSaysSo)
{
    OutputPane& pane = showPane(900);
    const QString path = homePath() + QStringLiteral("/gone.png");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(path));
    app::Capture capture = app::makeCapture(QStringLiteral("Gone"), QString(), path);
    capture.results[QStringLiteral("ocr")] = QStringLiteral("Kept text");
    m_workspace->addCaptures({capture});
    ASSERT_EQ(pane.shownContent(), OutputContent::result);
    EXPECT_TRUE(pane.noticeText().isEmpty());
    ASSERT_TRUE(QFile::remove(path));

    QTest::mouseClick(pane.recognizeAgainButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!pane.noticeText().isEmpty(), 20000);
    EXPECT_TRUE(pane.noticeText().contains(path)) << pane.noticeText().toStdString();
    EXPECT_TRUE(pane.noticeText().startsWith(QStringLiteral("Recognize Again failed"))) << pane.noticeText().toStdString();
    EXPECT_FALSE(pane.noticeButton()->isVisible()); // the engine sheet cannot help here
    EXPECT_EQ(pane.shownContent(), OutputContent::result);
    EXPECT_EQ(currentMarkdown(), QStringLiteral("Kept text"));
}

// What start-up did to the user's files on its own (an image no library lists set aside) is
// told first, in the interface language, until the user dismisses it.
TEST_F(OutputPaneTest, ImagesSetAsideAtStartAreToldUntilDismissed)
{
    const QString folder = homePath() + QStringLiteral("/data/Quillon/Captures");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile image(folder + QLatin1Char('/') + app::idText(QUuid::createUuid()) + QStringLiteral(".png"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write("png");
    image.flush();
    ASSERT_TRUE(image.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    image.close();
    QFile library(homePath() + QStringLiteral("/data/Quillon/library.json"));
    ASSERT_TRUE(library.open(QIODevice::WriteOnly));
    library.write(R"({"captures":[],"recentCopies":[]})");
    library.close();

    app::setOverrideLanguage(QStringLiteral("de"));
    m_workspace = std::make_unique<app::Workspace>(
        true, std::make_unique<engine::OCREngine>(*m_registry, [] { return std::optional<QString>(); }));
    OutputPane& pane = showPane(900);
    const QString told = pane.noticeText();
    app::setOverrideLanguage(std::nullopt);
    EXPECT_TRUE(told.startsWith(QStringLiteral("Ein Bild, das keine Bibliothek aufführt, wurde nach „") + folder
                                + QStringLiteral("/.unlisted“ verschoben")))
        << told.toStdString();
    ASSERT_TRUE(pane.dismissNoticeButton()->isVisible());
    EXPECT_FALSE(pane.noticeButton()->isVisible());

    QTest::mouseClick(pane.dismissNoticeButton(), Qt::LeftButton);
    EXPECT_FALSE(pane.noticeText().contains(QStringLiteral(".unlisted"))) << pane.noticeText().toStdString();
    EXPECT_FALSE(pane.dismissNoticeButton()->isVisible());
}

// Dropped or opened files that cannot be opened are named over the result, each with its
// reason, until the user dismisses the notice.
TEST_F(OutputPaneTest, FilesThatCouldNotBeOpenedAreToldUntilDismissed)
{
    OutputPane& pane = showPane(900);
    const QString notes = homePath() + QStringLiteral("/notes.txt");
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("plain text");
    text.close();

    QCoro::waitFor(m_workspace->importURLs({homePath() + QStringLiteral("/missing.png"), notes}));
    QTRY_COMPARE_WITH_TIMEOUT(pane.noticeText(), QStringLiteral("Could not open missing.png: no such file\n"
                                                                "Could not open notes.txt: not an image or PDF"),
                              20000);
    ASSERT_TRUE(pane.dismissNoticeButton()->isVisible());
    EXPECT_FALSE(pane.noticeButton()->isVisible());

    QTest::mouseClick(pane.dismissNoticeButton(), Qt::LeftButton);
    EXPECT_FALSE(pane.noticeText().contains(QStringLiteral("Could not open"))) << pane.noticeText().toStdString();
    EXPECT_FALSE(m_workspace->importNotice());
}

// A library file can name any picture on the computer (a synced copy, a file edited by hand):
// such an image is never recognized, and so never sent to a model server, until the user asks
// for it, and the pane says why it waits. The user's own captures are recognized on sight.
TEST_F(OutputPaneTest, AnImageFromOutsideTheCapturesFolderWaitsForTheUserAndSaysSo)
{
    // A photo elsewhere, one reached through a link inside Captures, and a capture of the user's own.
    const QString elsewhere = homePath() + QStringLiteral("/elsewhere");
    const QString stored = app::storedImagesFolderPath();
    for (const QString& folder : {elsewhere, stored, app::applicationFolderPath()}) ASSERT_TRUE(QDir().mkpath(folder));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString own = stored + QLatin1Char('/') + app::idText(QUuid::createUuid()) + QStringLiteral(".png");
    for (const QString& path : {elsewhere + QStringLiteral("/photo.png"), elsewhere + QStringLiteral("/deep.png"), own})
        ASSERT_TRUE(picture.save(path));
    ASSERT_TRUE(QFile::link(elsewhere, stored + QStringLiteral("/sub")));
    const app::Capture outside = app::makeCapture(QStringLiteral("Photo"), {}, elsewhere + QStringLiteral("/photo.png"));
    const app::Capture linked = app::makeCapture(QStringLiteral("Linked"), {}, stored + QStringLiteral("/sub/deep.png"));
    const app::Capture mine = app::makeCapture(QStringLiteral("Mine"), {}, own);
    ASSERT_TRUE(app::writeLibraryFile(app::libraryFilePath(), {{outside, linked, mine}, {}}));
    m_workspace = std::make_unique<app::Workspace>(
        true, std::make_unique<engine::OCREngine>(*m_registry, [] { return std::optional<QString>(); }));
    ASSERT_EQ(m_workspace->selectedID(), outside.id);

    // Shown at start-up, selected: nothing runs.
    QSignalSpy runs(m_workspace->activityObject(), &app::RecognitionActivity::runningChanged);
    OutputPane& pane = showPane();
    // The files were written under the test's umask, so start-up first tells that it made them
    // private; that notice stands above this one until dismissed.
    if (pane.dismissNoticeButton()->isVisible()) QTest::mouseClick(pane.dismissNoticeButton(), Qt::LeftButton);
    const QString notice =
        app::localized(QStringLiteral("This image lies outside the Captures folder; it is recognized only when you ask."));
    for (const app::Capture& c : {outside, linked}) {
        SCOPED_TRACE(c.title.toStdString());
        m_workspace->setSelectedID(c.id);
        EXPECT_EQ(runs.count(), 0);
        EXPECT_EQ(pane.shownContent(), OutputContent::recognize);
        EXPECT_EQ(pane.noticeText(), notice);
        EXPECT_FALSE(pane.noticeButton()->isVisible());
    }
    m_workspace->setSelectedID(mine.id);
    EXPECT_GE(runs.count(), 1);
    EXPECT_NE(pane.noticeText(), notice);
    QTRY_VERIFY_WITH_TIMEOUT(m_workspace->activity().running().empty(), 20000);

    // Asked for, it is recognized like any other.
    m_workspace->setSelectedID(outside.id);
    runs.clear();
    QTest::mouseClick(pane.recognizeAgainButton(), Qt::LeftButton);
    EXPECT_GE(runs.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_workspace->activity().running().empty(), 20000);
    EXPECT_EQ(pane.noticeText(), notice);
}

TEST(CodeTextView, PushingTheSameTextKeepsCursorAndSelection)
{
    CodeTextView view;
    view.setEditable(true);
    QStringList reported;
    view.setOnEdit([&](const QString& text) { reported << text; });
    view.setText(QStringLiteral("alpha\nbeta\u00A0gamma"));
    EXPECT_TRUE(reported.isEmpty()); // a pushed text is no edit

    QTextCursor cursor = view.textCursor();
    cursor.setPosition(2);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    view.setText(QStringLiteral("alpha\nbeta\u00A0gamma"));
    EXPECT_EQ(view.textCursor().anchor(), 2);
    EXPECT_EQ(view.textCursor().position(), 9);

    view.setText(QStringLiteral("other"));
    EXPECT_EQ(view.text(), QStringLiteral("other"));
    EXPECT_FALSE(view.textCursor().hasSelection());

    view.moveCursor(QTextCursor::End);
    QTest::keyClicks(&view, QStringLiteral(" 'x' -- y"));
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.back(), QStringLiteral("other 'x' -- y"));
    // Every Return is a line break, also on an empty line.
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(reported.back(), QStringLiteral("other 'x' -- y\n\n"));
    view.undo();
    EXPECT_EQ(view.text(), QStringLiteral("other 'x' -- y\n"));
    view.undo();

    // Read-only text is still selectable.
    view.setEditable(false);
    view.selectAll();
    EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("other 'x' -- y"));
    QTest::keyClicks(&view, QStringLiteral("z"));
    EXPECT_EQ(view.text(), QStringLiteral("other 'x' -- y"));
}

TEST(FormattedView, CopiesFormulasAsLatexAndTableRowsWithTabs)
{
    FormattedView view;
    view.resize(600, 400);
    view.setRecognition(output::makeRecognition(
        u"# Title\n\nEnergy is $E=mc^2$ **here**\n\n$$\\frac{a}{b}$$\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n1. one\n7. two",
        OCRTask::document));
    view.selectAll();
    EXPECT_EQ(view.selectedPlainText().toStdString(),
              QStringLiteral("Title\nEnergy is E=mc² here\n\\frac{a}{b}\nA\tB\n1\t2\n1.\tone\n2.\ttwo").toStdString());
}

// A numbered list counts on from its first item's number, as a list split by a block of code
// does on the page; the items after the first follow it whatever they are written with.
TEST(FormattedView, ANumberedListStartsAtItsFirstItemsNumber)
{
    FormattedView view;
    view.resize(600, 400);
    view.setRecognition(output::makeRecognition(
        u"3. Create a branch:\n\n```\ngit checkout -b fix\n```\n\n4. Cherry-pick the commit.\n5. Resolve conflicts.\n9. Push.",
        OCRTask::document));
    view.selectAll();
    EXPECT_EQ(view.selectedPlainText().toStdString(),
              QStringLiteral("3.\tCreate a branch:\ngit checkout -b fix\n4.\tCherry-pick the commit.\n5.\tResolve conflicts.\n6.\tPush.")
                  .toStdString());
}

// A formula answer that does not parse is shown as its source under a warning, never typeset
// as if it had been read well; one that parses is typeset with no warning.
TEST(FormattedView, AFormulaThatDoesNotParseShowsItsSourceUnderAWarning)
{
    FormattedView view;
    view.resize(600, 400);
    view.setRecognition(output::makeRecognition(u"$$\\frac{a}{b$$", OCRTask::formula));
    const QString doubtful = view.toPlainText();
    EXPECT_TRUE(doubtful.contains(QStringLiteral("This formula may be misread"))) << doubtful.toStdString();
    EXPECT_TRUE(doubtful.contains(QStringLiteral("\\frac{a}{b"))) << doubtful.toStdString();

    view.setRecognition(output::makeRecognition(u"$$\\frac{a}{b}$$", OCRTask::formula));
    EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("misread")));
    // The same text from the document task is not a formula answer and gets no warning.
    view.setRecognition(output::makeRecognition(u"$$\\frac{a}{b$$", OCRTask::document));
    EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("misread")));
}

// A formula far past what the typesetter sets (laid out whole it took minutes and gigabytes)
// shows its source in a code box under one line saying why; a small formula beside it is still
// typeset, and a copy gives both sources. One is past the characters it may shape, the other is
// too long even to parse.
TEST(FormattedView, AFormulaTooLargeToTypesetShowsItsSourceUnderANotice)
{
    const auto sum = [](int terms) { return QStringLiteral("x+").repeated(terms) + QLatin1Char('y'); };
    struct Case {
        const char* name;
        QString formula;
        OCRTask task;
    };
    const std::vector<Case> cases = {
        {"document, too long to parse", sum(500'000), OCRTask::document},
        {"formula answer, too many characters to shape", sum(150'000), OCRTask::formula},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool small = c.task == OCRTask::document;
        const QString markdown = small ? QStringLiteral("Before.\n\n$$") + c.formula + QStringLiteral("$$\n\n$$\\frac{a}{b}$$")
                                       : QStringLiteral("$$\n") + c.formula + QStringLiteral("\n$$");
        FormattedView view;
        view.resize(600, 400);
        view.show();
        view.setRecognition(output::makeRecognition(markdown.toStdU16String(), c.task));
        QApplication::processEvents();
        const QString shown = view.toPlainText();
        EXPECT_TRUE(shown.contains(QStringLiteral("This formula is too large to typeset; its LaTeX source is shown instead.")))
            << shown.left(200).toStdString();
        EXPECT_EQ(shown.count(QChar::ObjectReplacementCharacter), small ? 1 : 0) << "only the small formula is typeset";
        view.selectAll();
        const QString copied = view.selectedPlainText();
        EXPECT_TRUE(copied.contains(c.formula)) << "the whole source, as it was";
        EXPECT_EQ(copied.endsWith(QStringLiteral("\\frac{a}{b}")), small) << copied.right(40).toStdString();
        EXPECT_FALSE(copied.contains(QStringLiteral("misread"))) << "the formula parses; it is only too large";
    }
}

// A model that repeats itself can answer with one "word" of a megabyte; wrapping it must not
// take minutes, and what the page adds to let it wrap stays out of a copy.
TEST(FormattedView, AWordOfAMegabyteWrapsAndIsCopiedAsItWas)
{
    const QString word = QStringLiteral("ab\u0301").repeated(350'000); // with a combining accent not to split
    FormattedView view;
    view.resize(600, 400);
    view.show();
    view.setRecognition(output::makeRecognition((QStringLiteral("Before ") + word + QStringLiteral(" after.\n\n```\n")
                                                 + word + QStringLiteral("\n```")).toStdU16String(),
                                                OCRTask::document));
    QApplication::processEvents();
    EXPECT_GT(view.document()->size().height(), 1000) << "wrapped into many lines";
    view.selectAll();
    const QString copied = view.selectedPlainText();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("Before ") + word + QStringLiteral(" after.\n") + word));
    EXPECT_FALSE(copied.contains(QChar(0x200B)));
}

TEST(FormattedView, ALargeTableIsDrawnInOnePieceAndCopiedAsTabSeparatedRows)
{
    output::RowList rows{{u"Name", u"Value", u"Share", u"Note"}};
    for (int r = 0; r < 300; ++r) rows.push_back({u"row " + std::u16string(1, char16_t(u'a' + r % 26)), u"1,200", u"5%", u"**x**"});
    FormattedView view;
    view.resize(500, 400);
    view.show();
    view.setRecognition(output::makeRecognition(u"Before\n\n" + output::renderPipeTable(rows) + u"\n\nAfter", OCRTask::table));
    QApplication::processEvents();
    EXPECT_GT(view.verticalScrollBar()->maximum(), 5000); // every row has its height
    view.selectAll();
    const QStringList lines = view.selectedPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 1 + 301 + 1);
    EXPECT_EQ(lines[0], QStringLiteral("Before"));
    EXPECT_EQ(lines[1], QStringLiteral("Name\tValue\tShare\tNote"));
    EXPECT_EQ(lines[2], QStringLiteral("row a\t1,200\t5%\tx"));
    EXPECT_EQ(lines.back(), QStringLiteral("After"));
    const QString folder = qEnvironmentVariable("QUILLON_SNAPSHOT_DIR");
    if (!folder.isEmpty()) view.grab().save(folder + QStringLiteral("/large-table.png"));
}

// A table wider than the page scrolls on its own: the page stays put sideways, the table has
// its own scroll bar, and a narrow table beside it has none.
TEST(FormattedView, AWideTableScrollsOnItsOwnAndThePageDoesNot)
{
    output::RowList wide{{}}, narrow{{u"A", u"B"}, {u"1", u"2"}};
    for (int c = 0; c < 12; ++c) wide[0].push_back(u"Column heading " + std::u16string(1, char16_t(u'A' + c)));
    for (int r = 0; r < 3; ++r) {
        std::vector<std::u16string> row;
        for (int c = 0; c < 12; ++c) row.push_back(u"value " + std::u16string(1, char16_t(u'a' + r)));
        wide.push_back(row);
    }
    FormattedView view;
    view.resize(420, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setRecognition(output::makeRecognition(
        output::renderPipeTable(narrow) + u"\n\nBetween\n\n" + output::renderPipeTable(wide), OCRTask::table));
    QApplication::processEvents();
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    const std::vector<QScrollBar*> bars = view.tableScrollBars();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_GT(bars[0]->maximum(), 0);
    EXPECT_TRUE(bars[0]->isVisible());
    // Copying still gives every cell.
    view.selectAll();
    EXPECT_TRUE(view.selectedPlainText().contains(QStringLiteral("Column heading L"))) << view.selectedPlainText().toStdString();
}

TEST(FormattedView, ANewResultOpensAtItsStartAndARelayoutKeepsThePlace)
{
    std::u16string text;
    for (int i = 1; i <= 60; ++i) text += u"## Section " + std::u16string(1, char16_t(u'A' + i % 26)) + u"\n\nA paragraph of body text.\n\n";
    // As the window does it: the result arrives before the view is shown.
    FormattedView view;
    view.setRecognition(output::makeRecognition(text, OCRTask::document));
    view.resize(420, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();
    ASSERT_GT(view.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);

    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    const int place = view.verticalScrollBar()->value();
    view.resize(440, 400); // a new width lays the page out again
    QApplication::processEvents();
    EXPECT_NEAR(view.verticalScrollBar()->value(), place, place / 4);

    view.setRecognition(output::makeRecognition(u"# Another result\n\n" + text, OCRTask::document));
    QApplication::processEvents();
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
}

TEST(FormattedView, AFormulaWiderThanThePageScrollsSideways)
{
    FormattedView view;
    view.resize(400, 300);
    view.show();
    std::u16string wide = u"$$";
    for (int i = 0; i < 200; ++i) wide += u"x_{" + std::u16string(1, char16_t(u'a' + i % 26)) + u"} + ";
    wide += u"1$$\n\n$$y$$";
    view.setRecognition(output::makeRecognition(wide, OCRTask::document));
    QApplication::processEvents();
    EXPECT_EQ(view.overflowingFormulaCount(), 1);
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0);
}

} // namespace
} // namespace quillon::ui

namespace quillon::ui {
namespace {

// Renders the pane in its states, light and dark, for looking at; runs only when asked for a
// folder through QUILLON_SNAPSHOT_DIR.
TEST_F(OutputPaneTest, SnapshotsForReview)
{
    const QString folder = qEnvironmentVariable("QUILLON_SNAPSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "set QUILLON_SNAPSHOT_DIR to write snapshots";
    QDir().mkpath(folder);
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        QPalette palette = original;
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x1E, 0x1F, 0x22));
            palette.setColor(QPalette::WindowText, QColor(0xEC, 0xED, 0xEF));
            palette.setColor(QPalette::Base, QColor(0x11, 0x12, 0x14));
            palette.setColor(QPalette::Text, QColor(0xEC, 0xED, 0xEF));
            palette.setColor(QPalette::Button, QColor(0x2F, 0x31, 0x37));
            palette.setColor(QPalette::ButtonText, QColor(0xEC, 0xED, 0xEF));
        }
        QApplication::setPalette(palette);
        OutputPane& pane = showPane(620, 760);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        const auto shoot = [&](const QString& name) {
            QTest::qWait(400); // the thumb settles
            pane.grab().save(folder + QLatin1Char('/') + name + suffix);
        };
        const app::Capture sample = m_workspace->captures().back();
        m_workspace->setSelectedID(sample.id);
        m_workspace->setFormat(OutputFormat::formatted);
        for (OCRTask task : {OCRTask::document, OCRTask::table, OCRTask::formula}) {
            m_workspace->setTask(task);
            shoot(QStringLiteral("formatted-") + QString::fromLatin1(rawValue(task).data()));
        }
        m_workspace->setTask(OCRTask::document);
        m_workspace->setFormat(OutputFormat::markdown);
        shoot(QStringLiteral("markdown"));
        m_workspace->setFormat(OutputFormat::latex);
        shoot(QStringLiteral("latex"));
        m_workspace->setFormat(OutputFormat::formatted);
        m_workspace->setTask(OCRTask::chart);
        shoot(QStringLiteral("progress"));
        QTRY_VERIFY_WITH_TIMEOUT(m_workspace->activity().running().empty(), 20000);
        shoot(QStringLiteral("after-chart"));
        m_workspace->setTask(OCRTask::document);
        m_workspace->setEditedText(QStringLiteral(
            "# Heading one\n\n### Small heading with $x_{ab}$\n\nText with *emphasis*, **strong**, `code span` and "
            "$\\alpha_{i} + x^{-1}$ inline, long enough to wrap across the width of the pane at least once.\n\n"
            "- first item\n- second item that is long enough to wrap onto a second line in the pane\n\n"
            "3. three\n9. four\n\n```\nint main() {\n    return 0;\n}\n```\n\n"
            "$$\\sum_{k=1}^{n} a_k b_k + c_1 + c_2 + c_3 + c_4 + c_5 + c_6 + c_7 + c_8 + c_9 + c_{10} + c_{11} + c_{12} + c_{13} + c_{14}$$\n\n"
            "| Item | Amount | Note |\n|---|---|---|\n| Tea | 3.50 | hot |\n| Cake | | n/a |\n| Total | 1,200 |"));
        shoot(QStringLiteral("blocks"));
        const QString edited = QString::fromStdU16String(m_workspace->currentRecognition()->markdown);
        m_workspace->setEditedText(QStringLiteral("## Too large\n\nA formula past what can be typeset:\n\n$$")
                                   + QStringLiteral("x+").repeated(500'000)
                                   + QStringLiteral("y$$\n\nA small one still is:\n\n$$\\frac{a}{b} + \\sqrt{x^2+1}$$"));
        shoot(QStringLiteral("too-large-formula"));
        m_workspace->setEditedText(edited);
        addBrokenCapture();
        QTRY_COMPARE_WITH_TIMEOUT(pane.shownContent(), OutputContent::error, 20000);
        shoot(QStringLiteral("error"));
        m_workspace->setSelectedID(std::nullopt);
        shoot(QStringLiteral("empty"));
        m_pane.reset();
    }
    QApplication::setPalette(original);
}

} // namespace
} // namespace quillon::ui
