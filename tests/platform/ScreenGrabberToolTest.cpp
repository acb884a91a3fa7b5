// Snips through stand-in screenshot programs on PATH: what each is asked, what counts as a
// snip, which tool is picked for the display server, and the desktop settings page.
#include "platform/ScreenGrabberLoader.h"
#include "platform/ScreenGrabberNull.h"
#include "platform/ScreenGrabberTool.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

using namespace quillon::platform;

namespace {

// Static argc and argv for the same reason as in the portal tests: QCoreApplication keeps them for
// its whole life.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "ScreenGrabberToolTest";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
public:
    void set(const char* name, const QByteArray& value)
    {
        // Saves the old value before the first change, so the destructor can put back what was
        // there.
        remember(name);
        qputenv(name, value);
    }
    void unset(const char* name)
    {
        remember(name);
        qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        // Each variable goes back to its value from before this object first touched it, or is
        // unset again if it was unset then.
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }

private:
    void remember(const char* name)
    {
        // Only the first call for a name saves anything; a later call would otherwise save a value
        // this object had itself put in and restore that instead.
        for (const auto& saved : m_saved)
            if (saved.first == name) return;
        // nullopt marks a variable that was not set, as distinct from one set to an empty value.
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// One stand-in tool: its name and its shell body. $LOG is where it records its arguments,
// $SHOT a PNG it may copy.
struct StandIn {
    QString name;
    QByteArray body;
};

class ScreenGrabberToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        // Three folders: m_bin becomes PATH, m_temp becomes TMPDIR where snip files must land and
        // nothing may stay behind, m_files holds the picture and the argument log.
        ASSERT_TRUE(m_bin.isValid() && m_temp.isValid() && m_files.isValid());
        QImage shot(20, 10, QImage::Format_RGB32);
        shot.fill(Qt::red);
        ASSERT_TRUE(shot.save(shotPath(), "png"));
        m_environment.set("PATH", QFile::encodeName(m_bin.path()));
        m_environment.set("TMPDIR", QFile::encodeName(m_temp.path()));
        m_environment.set("LOG", QFile::encodeName(m_files.filePath("args.log")));
        m_environment.set("SHOT", QFile::encodeName(shotPath()));
        // Both display variables start unset, so each test picks X11 or Wayland for itself.
        m_environment.unset("DISPLAY");
        m_environment.unset("WAYLAND_DISPLAY");
        m_environment.unset("QUILLON_SCREEN_GRABBER");
    }

    void install(const StandIn& tool)
    {
        const QString path = m_bin.filePath(tool.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nPATH=/usr/bin:/bin\n{ printf '%s:' \"${0##*/}\"; for a in \"$@\"; do printf '%s|' \"$a\"; done; echo; } >> \"$LOG\"\n"
                   + tool.body + "\n");
        file.close();
        // Owner-only read, write and execute, so the shell can run the script.
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QString shotPath() const { return m_files.filePath("shot.png"); }

    QStringList recordedCalls() const
    {
        QFile file(m_files.filePath("args.log"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        // One entry per call, blank lines dropped.
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Any file left in TMPDIR after a snip, hidden ones included.
    QStringList leftovers() const { return QDir(m_temp.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir m_bin;
    QTemporaryDir m_temp;
    QTemporaryDir m_files;
    ScopedEnvironment m_environment;
};

TEST_F(ScreenGrabberToolTest, EachToolIsAskedForARegionIntoTheSnipFile)
{
    struct Case {
        StandIn tool;
        const char* display;
        // The arguments the tool must get, "{path}" standing for the snip file.
        QString expectedCall;
    };
    const std::vector<Case> cases = {
        {{"gnome-screenshot", "cp \"$SHOT\" \"$3\""}, nullptr, "-a|-f|{path}|"},
        {{"spectacle", "cp \"$SHOT\" \"$5\""}, nullptr, "-b|-r|-n|-o|{path}|"},
        {{"flameshot", "cat \"$SHOT\""}, nullptr, "gui|-r|"},
        {{"maim", "cp \"$SHOT\" \"$2\""}, "DISPLAY", "-s|{path}|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool.name.toStdString());
        install(c.tool);
        // maim is only picked when DISPLAY is set.
        if (c.display) m_environment.set(c.display, ":99");
        auto grabber = ScreenGrabberTool::findInstalled();
        ASSERT_NE(grabber, nullptr);

        const SnipResult result = QCoro::waitFor(grabber->snip());

        ASSERT_EQ(result.outcome, SnipOutcome::saved);
        const QFileInfo file(result.path);
        EXPECT_EQ(file.absolutePath(), QFileInfo(m_temp.path()).absoluteFilePath());
        EXPECT_TRUE(file.fileName().startsWith("quillon-snip-") && file.fileName().endsWith(".png")) << file.fileName().toStdString();
        // The snip file must not be readable or writable by group or others.
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
        EXPECT_EQ(QImage(result.path).size(), QSize(20, 10));
        QString expected = c.tool.name + ":" + c.expectedCall;
        // With "{path}" swapped for the real snip path, the recorded call must match exactly, so
        // the tool was given that very file.
        EXPECT_EQ(recordedCalls(), QStringList{expected.replace("{path}", result.path)});

        // Cleared so the next case finds only its own tool on PATH and starts with an empty log.
        QFile::remove(result.path);
        QFile::remove(m_files.filePath("args.log"));
        QFile::remove(m_bin.filePath(c.tool.name));
    }
}

TEST_F(ScreenGrabberToolTest, ToolThatWritesNoPictureIsACancelledSnipWithNoLeftover)
{
    // A clean exit with nothing written, a failure, a death by signal, and text written into the
    // snip file ($3 after -a and -f) instead of a picture.
    for (const QByteArray& body : {QByteArray("exit 0"), QByteArray("exit 1"), QByteArray("kill -9 $$"),
                                   QByteArray("echo 'screenshot aborted' > \"$3\"")}) {
        SCOPED_TRACE(body.toStdString());
        install({"gnome-screenshot", body});
        auto grabber = ScreenGrabberTool::findInstalled();
        ASSERT_NE(grabber, nullptr);

        const SnipResult result = QCoro::waitFor(grabber->snip());

        EXPECT_EQ(result.outcome, SnipOutcome::cancelled);
        // The snip file made before the tool ran must be deleted in each of these cases.
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    }
}

TEST_F(ScreenGrabberToolTest, ToolOrPickerThatNeverEndsIsGivenUp)
{
    struct Case {
        const char* display;
        std::vector<StandIn> tools;
    };
    // In the second case it is slurp, the region picker, that never ends, so grim is never
    // reached.
    const std::vector<Case> cases = {
        {nullptr, {{"gnome-screenshot", "exec sleep 60"}}},
        {"WAYLAND_DISPLAY", {{"slurp", "exec sleep 60"}, {"grim", "cp \"$SHOT\" \"$3\""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tools.front().name.toStdString());
        for (const StandIn& tool : c.tools) install(tool);
        if (c.display) m_environment.set(c.display, "wayland-9");
        auto grabber = ScreenGrabberTool::findInstalled(std::chrono::milliseconds(500));
        ASSERT_NE(grabber, nullptr);
        QElapsedTimer waited;
        waited.start();

        const SnipResult result = QCoro::waitFor(grabber->snip());

        EXPECT_EQ(result.outcome, SnipOutcome::cancelled);
        EXPECT_LT(waited.elapsed(), 30000);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
        for (const StandIn& tool : c.tools) QFile::remove(m_bin.filePath(tool.name));
    }
}

TEST_F(ScreenGrabberToolTest, SavedWhenTheFileIsWrittenWhateverTheExitStatus)
{
    // The picture is written and the exit status is 7: a written picture decides the outcome, not
    // the status.
    install({"gnome-screenshot", "cp \"$SHOT\" \"$3\"; exit 7"});
    auto grabber = ScreenGrabberTool::findInstalled();
    ASSERT_NE(grabber, nullptr);
    const SnipResult result = QCoro::waitFor(grabber->snip());
    EXPECT_EQ(result.outcome, SnipOutcome::saved);
}

TEST_F(ScreenGrabberToolTest, GrimGetsTheRegionSlurpPrinted)
{
    m_environment.set("WAYLAND_DISPLAY", "wayland-9");
    install({"slurp", "echo '10,20 300x200'"});
    install({"grim", "cp \"$SHOT\" \"$3\""});
    auto grabber = ScreenGrabberTool::findInstalled();
    ASSERT_NE(grabber, nullptr);

    const SnipResult result = QCoro::waitFor(grabber->snip());

    ASSERT_EQ(result.outcome, SnipOutcome::saved);
    // slurp's printed region reaches grim as the argument after -g with its trailing newline gone,
    // followed by the snip path.
    EXPECT_EQ(recordedCalls(), QStringList({"slurp:", "grim:-g|10,20 300x200|" + result.path + "|"}));
}

TEST_F(ScreenGrabberToolTest, CancelledRegionPickDoesNotRunTheTool)
{
    m_environment.set("WAYLAND_DISPLAY", "wayland-9");
    // slurp reports a cancelled pick by exiting 1.
    install({"slurp", "echo 'selection cancelled' >&2; exit 1"});
    install({"grim", "cp \"$SHOT\" \"$3\""});
    auto grabber = ScreenGrabberTool::findInstalled();
    ASSERT_NE(grabber, nullptr);

    const SnipResult result = QCoro::waitFor(grabber->snip());

    EXPECT_EQ(result.outcome, SnipOutcome::cancelled);
    EXPECT_EQ(recordedCalls(), QStringList({"slurp:"})); // grim did not run
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ScreenGrabberToolTest, ToolsAreChosenByPreferenceAndDisplayServer)
{
    // Only tools for the other display server: nothing to use.
    install({"maim", "exit 0"});
    install({"grim", "exit 0"});
    install({"slurp", "exit 0"});
    // maim needs DISPLAY and grim with slurp need WAYLAND_DISPLAY; with both unset no tool
    // qualifies.
    EXPECT_EQ(ScreenGrabberTool::findInstalled(), nullptr);
    m_environment.set("QUILLON_SCREEN_GRABBER", "tool");
    // Asking for a tool when none fits gives the null grabber rather than nothing.
    EXPECT_NE(dynamic_cast<ScreenGrabberNull*>(loadScreenGrabber().get()), nullptr);

    // maim under X11; a preferred desktop tool wins over it once installed.
    m_environment.set("DISPLAY", ":99");
    // Setting DISPLAY makes maim usable.
    EXPECT_NE(dynamic_cast<ScreenGrabberTool*>(loadScreenGrabber().get()), nullptr);
    install({"spectacle", "cp \"$SHOT\" \"$5\""});
    auto grabber = ScreenGrabberTool::findInstalled();
    ASSERT_NE(grabber, nullptr);
    EXPECT_EQ(QCoro::waitFor(grabber->snip()).outcome, SnipOutcome::saved);
    // The first recorded call is spectacle's, so it was picked ahead of maim once installed.
    EXPECT_TRUE(recordedCalls().constFirst().startsWith("spectacle:-b|-r|-n|-o|"));
}

TEST_F(ScreenGrabberToolTest, SnipFilesAreFreshPrivateAndEmpty)
{
    const QString first = createSnipFile();
    const QString second = createSnipFile();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    // The name is "quillon-snip-" and five upper-case hex groups of 8, 4, 4, 4 and 12 digits,
    // ending ".png".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/quillon-snip-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.png$")).match(first).hasMatch())
        << first.toStdString();
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(first).constData(), &info), 0);
    // Made for the owner alone and empty, so a tool fills it and an unwritten file is easy to tell
    // apart.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
}

TEST_F(ScreenGrabberToolTest, ScreenshotSettingsOpenOnKnownDesktopsOnly)
{
    install({"gnome-control-center", ""});
    // A colon-separated desktop list; GNOME is found as its second entry.
    m_environment.set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    ASSERT_TRUE(openScreenRecordingSettings());
    // Started detached: wait for it to have run.
    QElapsedTimer waited;
    waited.start();
    while (recordedCalls().isEmpty() && waited.elapsed() < 10000) QThread::msleep(20);
    EXPECT_EQ(recordedCalls(), QStringList{"gnome-control-center:privacy|"});

    m_environment.set("XDG_CURRENT_DESKTOP", "KDE");
    // KDE's settings program is not on PATH, so nothing opens.
    EXPECT_FALSE(openScreenRecordingSettings()); // no systemsettings here
    m_environment.set("XDG_CURRENT_DESKTOP", "XFCE");
    // A desktop with no known settings page is refused.
    EXPECT_FALSE(openScreenRecordingSettings());
}

} // namespace
