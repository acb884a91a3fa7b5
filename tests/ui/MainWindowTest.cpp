#include "WindowTestSupport.h"
#include "app/Localization.h"
#include "ui/CaptureStrip.h"
#include "ui/EngineSheet.h"
#include "ui/MainWindow.h"
#include "ui/ModelPill.h"
#include "ui/Palette.h"
#include "ui/ToolbarButtons.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QUrl>

using namespace quillon;
using namespace quillon::ui;

namespace {

class MainWindowTest : public testsupport::WindowTest {
protected:
    // Every copy control's enabled state, in toolbar order.
    struct Controls {
        bool markdown, latex, csv, exportMenu, exportMarkdown, exportLatex, exportCsv;
        bool operator==(const Controls&) const = default;
    };

    static Controls controls(const MainWindow& window)
    {
        return {window.copyButton(OutputFormat::markdown)->isEnabled(),
                window.copyButton(OutputFormat::latex)->isEnabled(),
                window.copyButton(OutputFormat::csv)->isEnabled(),
                window.exportButton()->isEnabled(),
                window.exportAction(OutputFormat::markdown)->isEnabled(),
                window.exportAction(OutputFormat::latex)->isEnabled(),
                window.exportAction(OutputFormat::csv)->isEnabled()};
    }

    // How many pixels of a rendered widget are close to a colour.
    static int colourCount(QWidget& widget, const QColor& colour)
    {
        const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                        + std::abs(c.blue() - colour.blue()) < 24;
            }
        }
        return count;
    }

    // Whether any pixel of a rendered widget is close to a colour (text is antialiased).
    static bool showsColour(QWidget& widget, const QColor& colour) { return colourCount(widget, colour) > 0; }
};

} // namespace

TEST_F(MainWindowTest, CopyControlsFollowTheCurrentRecognition)
{
    struct Case {
        const char* name;
        QString markdown; // empty: the capture has no result
        bool select;
        Controls expected;
    };
    const Case cases[] = {
        {"no selection", QStringLiteral("# Title"), false, {false, false, false, false, false, false, false}},
        {"no result", {}, true, {false, false, false, false, false, false, false}},
        {"markdown without a table", QStringLiteral("# Title\n\nSome prose with $x^2$."), true,
         {true, true, false, true, true, true, false}},
        {"markdown with a table", QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |"), true,
         {true, true, true, true, true, true, true}},
    };
    app::Workspace& w = workspace();
    MainWindow window(w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.addCaptures({capture(QStringLiteral("page"), QStringLiteral("Page 1"), c.markdown)});
        if (!c.select) w.setSelectedID(std::nullopt);
        EXPECT_EQ(controls(window), c.expected);
    }

    // Disabled titles are drawn in the tertiary ink, enabled ones in the primary ink.
    const Appearance appearance = appearanceOf(window.palette());
    CopyButton* markdown = window.copyButton(OutputFormat::markdown);
    EXPECT_TRUE(showsColour(*markdown, Palette::ink.resolved(appearance)));
    w.setSelectedID(std::nullopt);
    EXPECT_FALSE(markdown->isEnabled());
    EXPECT_TRUE(showsColour(*markdown, Palette::inkTertiary.resolved(appearance)));
    EXPECT_FALSE(showsColour(*markdown, Palette::ink.resolved(appearance)));
}

TEST_F(MainWindowTest, CopiedBadgeFollowsTheWorkspacesFeedbackWhoeverCopied)
{
    app::Workspace& w = workspace();
    w.addCaptures({capture(QStringLiteral("page"), {}, QStringLiteral("| a |\n| --- |\n| 1 |"))});
    MainWindow window(w);
    const auto badges = [&] {
        return std::vector<bool>{window.copyButton(OutputFormat::markdown)->isShowingBadge(),
                                 window.copyButton(OutputFormat::latex)->isShowingBadge(),
                                 window.copyButton(OutputFormat::csv)->isShowingBadge()};
    };
    EXPECT_EQ(badges(), (std::vector<bool>{false, false, false}));

    // A copy made elsewhere (the Edit menu, a spotted region) copies Markdown.
    w.copyText(QStringLiteral("elsewhere"), OutputFormat::markdown);
    EXPECT_EQ(badges(), (std::vector<bool>{true, false, false}));

    // Pressing another button moves the badge at once.
    QTest::mouseClick(window.copyButton(OutputFormat::latex), Qt::LeftButton);
    EXPECT_EQ(badges(), (std::vector<bool>{false, true, false}));
    const Appearance appearance = appearanceOf(window.palette());
    EXPECT_TRUE(showsColour(*window.copyButton(OutputFormat::latex), Palette::success.resolved(appearance)));

    // The badge ends when the workspace clears its confirmation.
    QTRY_VERIFY_WITH_TIMEOUT(!w.copiedFeedback().has_value(), 5000);
    EXPECT_EQ(badges(), (std::vector<bool>{false, false, false}));
}

TEST_F(MainWindowTest, TitleNamesTheSelectedCapture)
{
    app::Workspace& w = workspace();
    MainWindow window(w);
    w.addCaptures({capture(QStringLiteral("Invoice"), QStringLiteral("Page 2"))});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Invoice — Page 2"));
    w.addCaptures({capture(QStringLiteral("Snip"), {})});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Snip"));
    w.setSelectedID(std::nullopt);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quillon"));
    // Removing the last capture leaves no selection.
    while (!w.captures().empty()) w.removeCapture(w.captures().front().id);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quillon"));
}

TEST_F(MainWindowTest, HidingTheStripGivesItsWidthToTheSplitKeepingPaneMinimums)
{
    app::Workspace& w = workspace();
    MainWindow window(w);
    window.resize(1280, 820);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GE(window.minimumWidth(), 960);
    EXPECT_GE(window.minimumHeight(), 600);
    EXPECT_EQ(window.strip()->width(), CaptureStrip::kWidth);
    const int splitWidth = window.splitter()->width();

    QTest::mouseClick(window.stripToggle(), Qt::LeftButton);
    EXPECT_FALSE(w.showStrip());
    QTRY_COMPARE(window.splitter()->width(), splitWidth + CaptureStrip::kWidth);
    QTRY_VERIFY(!window.stripColumn()->isVisible());

    w.setShowStrip(true);
    QTRY_COMPARE(window.splitter()->width(), splitWidth);
    EXPECT_TRUE(window.strip()->isVisible());

    // The split never squeezes a pane below its minimum.
    window.resize(window.minimumWidth(), window.minimumHeight());
    QTRY_VERIFY(window.splitter()->widget(0)->width() >= 320);
    EXPECT_GE(window.splitter()->widget(1)->width(), 380);
}

// Tab reaches the Captures toggle and the capture list, and each shows where focus is.
TEST_F(MainWindowTest, TabShowsAFocusRingOnTheCapturesToggleAndTheCaptureList)
{
    app::Workspace& w = workspace();
    MainWindow window(w);
    window.resize(1280, 820);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QColor accent = Palette::accent.resolved(Appearance::light);
    QWidget* list = window.strip()->listView();
    std::vector<QString> order;
    for (QWidget* target : {static_cast<QWidget*>(window.stripToggle()), list}) {
        SCOPED_TRACE(target->accessibleName().toStdString());
        // The list outlines its selection in the accent colour too: the ring adds to that.
        const int before = colourCount(*target, accent);
        // The first control has focus from the start, which is not the keyboard's doing: the
        // ring shows once Tab has come round to it.
        for (int i = 0; i < 60 && (i == 0 || QApplication::focusWidget() != target); ++i) {
            QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
            order.push_back(focused->accessibleName() + QLatin1Char('/') + QString::fromLatin1(focused->metaObject()->className()));
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        const std::string path = QStringList(order.begin(), order.end()).join(QStringLiteral(", ")).toStdString();
        ASSERT_EQ(QApplication::focusWidget(), target) << path;
        EXPECT_GT(colourCount(*target, accent), before + 20) << path;
    }
    // The strip is walked top to bottom: its buttons come before its list.
    QTest::keyClick(list, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), window.strip()->openButton())
        << QApplication::focusWidget()->accessibleName().toStdString();
}

TEST_F(MainWindowTest, DropsHandEveryLocationToTheImportAndAreAlwaysAccepted)
{
    app::Workspace& w = workspace();
    MainWindow window(w);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const size_t before = w.captures().size();

    const QString image = capture(QStringLiteral("x"), {}).imagePath;
    const QString folder = filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage(20, 20, QImage::Format_RGB32).save(folder + QStringLiteral("/inside.png"));
    const QString text = filePath(QStringLiteral("notes.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();

    const auto drop = [&](const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        const QPoint at = window.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(w.dropTargeted());
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
        EXPECT_FALSE(w.dropTargeted());
    };

    // An unsupported file alone: accepted, nothing imported.
    drop({text});
    QTest::qWait(200);
    EXPECT_EQ(w.captures().size(), before);

    // A file, a folder and an unsupported file: both images arrive.
    drop({image, folder, text});
    QTRY_COMPARE_WITH_TIMEOUT(w.captures().size(), before + 2, 10000);
    // The import recognizes its first capture; let it finish before the workspace goes.
    QTRY_VERIFY_WITH_TIMEOUT(w.activity().running().empty(), 60000);

    // A drag that leaves clears the target.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(image)});
    QDragEnterEvent enter(window.rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(w.dropTargeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(&window, &leave);
    EXPECT_FALSE(w.dropTargeted());
}

TEST_F(MainWindowTest, EngineSheetIsShownWhileShowEngineAndDoneDismissesIt)
{
    app::Workspace& w = workspace();
    MainWindow window(w);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.engineSheet(), nullptr);

    QTest::mouseClick(window.modelPill(), Qt::LeftButton);
    EXPECT_TRUE(w.showEngine());
    ASSERT_NE(window.engineSheet(), nullptr);
    EXPECT_EQ(window.engineSheet()->windowModality(), Qt::WindowModal);

    QTest::mouseClick(window.engineSheet()->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(w.showEngine());
    EXPECT_EQ(window.engineSheet(), nullptr);

    // Escape dismisses it too; clearing showEngine elsewhere closes it.
    w.setShowEngine(true);
    ASSERT_NE(window.engineSheet(), nullptr);
    QTest::keyClick(window.engineSheet(), Qt::Key_Escape);
    EXPECT_FALSE(w.showEngine());
    w.setShowEngine(true);
    w.setShowEngine(false);
    EXPECT_EQ(window.engineSheet(), nullptr);
}
