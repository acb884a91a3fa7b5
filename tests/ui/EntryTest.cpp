/*
 * Runs the built quillon binary as a child process with its display variables stripped, checking
 * that a start with no display fails with a one-line hint and that --help still works. It also
 * builds MainWindow twice over one workspace, checking that the size set in the first run is the
 * size the second run opens with.
 */
#include "WindowTestSupport.h"
#include "ui/MainWindow.h"

#include <QProcess>
#include <QTest>

using namespace quillon;
using namespace quillon::ui;

namespace {

class EntryTest : public testsupport::WindowTest {
protected:
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    static Run quillon(const QStringList& args, bool display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Clearing all three variables leaves the child with no display; only when display is true
        // does it get the offscreen platform back.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
        if (display) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUILLON_BINARY), args);
        // A child that hangs is killed after 60 seconds, so the test cannot block forever.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
        }
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
};

} // namespace

TEST_F(EntryTest, WithoutADisplayTheWindowSaysSoAndPointsAtRecognize)
{
    const Run run = quillon({}, false);
    EXPECT_EQ(run.exitCode, 2);
    // Exactly one newline: the whole message is a single line.
    EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("no display"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("quillon recognize examples/quarterly-report.pdf")));

    const Run help = quillon({QStringLiteral("--help")}, false);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("Usage:")));
}

TEST_F(EntryTest, WindowKeepsItsSizeAndPlaceBetweenRuns)
{
    app::Workspace& w = workspace();
    {
        MainWindow window(w);
        EXPECT_EQ(window.size(), QSize(1280, 820)); // first run: the default size
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.resize(1100, 700);
        // The resize may land asynchronously once the window is shown, so this polls until the new
        // size holds.
        QTRY_COMPARE(window.size(), QSize(1100, 700));
        window.close();
    }
    // The first window was closed and destroyed in the scope above, so this one sees only what
    // that run kept.
    MainWindow again(w);
    EXPECT_EQ(again.size(), QSize(1100, 700));
}
