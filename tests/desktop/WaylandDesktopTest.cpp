// Quillon on a real Wayland desktop, inside the session wayland_session.py starts (sway with no
// screen, the desktop portal with its wlroots back end): the window maps natively and shows,
// the tray entry and a dialog work, snips go through the real Screenshot portal and become
// captures of exactly what was on screen, recognized by Tesseract; a copy reaches wl-paste; the
// compositor's own key binding snips in the running instance. Each suite runs in a session of
// its own (see CMakeLists.txt): a cancelled pick and the compositor going away mid-snip, a
// portal without screenshots, and no portal at all.
#include "platform/ApplicationId.h"

#include "StandInProcess.h"
#include "TextPage.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <csignal>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

const QString kAppId = quillon::platform::applicationId();

// The words on the page the tests put on screen; recognition must find them again.
const QStringList kPageWords = {QStringLiteral("Harbour"), QStringLiteral("lanterns"), QStringLiteral("quietly")};

bool inSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("SWAYSOCK");
}

QSize outputSize()
{
    const QStringList parts = qEnvironmentVariable("QUILLON_SESSION_OUTPUT").split(QLatin1Char('x'));
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

QString home()
{
    return qEnvironmentVariable("HOME");
}

struct Ran {
    int code = -1;
    QByteArray out;
};

// Runs a short program to its end, killed after `ms`; code -1 when it did not end normally.
Ran run(const QString& program, const QStringList& arguments, int ms = 20000,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    Ran ran{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
    return ran;
}

bool sway(const QString& command)
{
    const Ran ran = run(QStringLiteral("swaymsg"), {command});
    return ran.code == 0;
}

// ---- the compositor's view ----

struct Window {
    qint64 conId = 0;
    qint64 pid = 0;
    QString title;
    QString shell;
    QRect rect;
    bool visible = false;
    bool focused = false;
};

void collectWindows(const QJsonObject& node, QList<Window>& windows)
{
    if (node.value(QStringLiteral("app_id")).toString() == kAppId) {
        const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
        windows.append({node.value(QStringLiteral("id")).toInteger(), node.value(QStringLiteral("pid")).toInteger(),
                        node.value(QStringLiteral("name")).toString(), node.value(QStringLiteral("shell")).toString(),
                        QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                              r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt()),
                        node.value(QStringLiteral("visible")).toBool(), node.value(QStringLiteral("focused")).toBool()});
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(key)).toArray()) collectWindows(child.toObject(), windows);
    }
}

// Quillon's windows as sway's tree lists them.
QList<Window> quillonWindows()
{
    QList<Window> windows;
    const Ran tree = run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (tree.code == 0) collectWindows(QJsonDocument::fromJson(tree.out).object(), windows);
    return windows;
}

// The instance's main window when it is on screen: its oldest visible window (dialogs come later).
std::optional<Window> visibleMainWindow(qint64 pid)
{
    std::optional<Window> main;
    for (const Window& window : quillonWindows()) {
        if (window.pid == pid && window.visible && (!main || window.conId < main->conId)) main = window;
    }
    return main;
}

int visibleWindowCount(qint64 pid)
{
    int count = 0;
    for (const Window& window : quillonWindows()) count += window.pid == pid && window.visible;
    return count;
}

QImage screenshot()
{
    const QString path = home() + QStringLiteral("/screen.png");
    QFile::remove(path);
    if (run(QStringLiteral("grim"), {path}).code != 0) return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// The screen once it has stopped changing (a new background or a moved window takes a few
// frames): two screenshots a moment apart that agree.
QImage settledScreenshot()
{
    QImage previous = screenshot();
    for (int attempt = 0; attempt < 40; ++attempt) {
        QThread::msleep(250);
        QImage current = screenshot();
        if (!current.isNull() && current == previous) return current;
        previous = std::move(current);
    }
    return {};
}

// Keeps a screenshot for a person to look at, when QUILLON_DESKTOP_SHOTS names a folder.
void keepForLooking(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("QUILLON_DESKTOP_SHOTS");
    if (!folder.isEmpty()) image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

int distinctColours(const QImage& image, const QRect& area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

// Whether `a` and `b` agree on every pixel of `area` outside `ignored`.
bool samePixels(const QImage& a, const QImage& b, const QRect& area, const QRect& ignored = {})
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y) && !ignored.contains(x, y)) return false;
        }
    }
    return true;
}

// Where the pointer rests after picking the whole output. The compositor draws its pointer into
// the frames it hands out (there is no cursor plane without a screen), so a snip shows it there
// while the screenshot taken before does not.
QRect pointerCorner(const QSize& output)
{
    return QRect(output.width() - 32, output.height() - 32, 32, 32);
}

// ---- input, as a person gives it ----

// Types with wtype. Its keyboard is new to the session, so it first waits a moment for the
// programs to take it (keys sent before then reach nobody).
bool keys(const QStringList& arguments)
{
    return run(QStringLiteral("wtype"), QStringList{QStringLiteral("-s"), QStringLiteral("400")} + arguments).code == 0;
}

// The ids of this user's processes running `program`.
QList<qint64> processesOf(const QByteArray& program)
{
    QList<qint64> found;
    const QString me = QString::number(getuid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/") + entry + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != program) continue;
        QFile status(QStringLiteral("/proc/") + entry + QStringLiteral("/status"));
        if (status.open(QIODevice::ReadOnly) && status.readAll().contains("\nUid:\t" + me.toLatin1() + '\t'))
            found.append(entry.toLongLong());
    }
    return found;
}

// The region picker the portal's back end (or the grim tool) starts.
QList<qint64> slurps()
{
    return processesOf("slurp");
}

bool pickerShows()
{
    return waitUntil([] { return !slurps().isEmpty(); }, 60000);
}

// Drags over the whole output in the region picker, as a person picking everything would; tried
// again while the picker is still there (it may not have taken the new pointer yet).
bool pickWholeOutput()
{
    const QSize size = outputSize();
    for (int attempt = 0; attempt < 3; ++attempt) {
        QThread::msleep(400);
        const Ran drag = run(QStringLiteral("python3"),
                             {QStringLiteral(WAYLAND_POINTER), QString::number(size.width()), QString::number(size.height()),
                              QStringLiteral("move"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("press"),
                              QStringLiteral("drag"), QString::number(size.width() - 1), QString::number(size.height() - 1),
                              QStringLiteral("release")});
        if (drag.code != 0) return false;
        if (waitUntil([] { return slurps().isEmpty(); }, 3000)) return true;
    }
    return false;
}

// ---- Quillon's side ----

QProcessEnvironment quillonEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.remove(QStringLiteral("QUILLON_SCREEN_GRABBER"));
    environment.remove(QStringLiteral("QUILLON_HOTKEY_BACKEND"));
    return environment;
}

QJsonObject library()
{
    QFile file(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Quillon/library.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonArray captures()
{
    return library().value(QStringLiteral("captures")).toArray();
}

QJsonObject newestCapture()
{
    return captures().first().toObject();
}

QString recognized(const QJsonObject& capture)
{
    return capture.value(QStringLiteral("results")).toObject().value(QStringLiteral("ocr")).toString();
}

// Waits for a capture beyond the `before` there were and for its recognition; the capture.
std::optional<QJsonObject> recognizedCapture(qsizetype before)
{
    if (!waitUntil([&] { return captures().size() > before && !recognized(newestCapture()).isEmpty(); }, 120000))
        return std::nullopt;
    return newestCapture();
}

void expectPageWords(const QString& text)
{
    for (const QString& word : kPageWords) EXPECT_TRUE(text.contains(word)) << word.toStdString() << " not in: " << text.toStdString();
}

// Puts a page of large text on the desktop's background, where every snip can see it.
void showPageOnBackground()
{
    const QSize size = outputSize();
    const QString path = home() + QStringLiteral("/page.png");
    // Left of the middle and below the bar: the window tests cover the right half.
    ASSERT_TRUE(writeTextPage(path, size, QPoint(60, 220),
                              kPageWords.mid(0, 2).join(QLatin1Char(' ')) + QLatin1Char('\n') + kPageWords.at(2) + QStringLiteral(" glow")));
    ASSERT_TRUE(sway(QStringLiteral("output * bg ") + path + QStringLiteral(" fill")));
    // The background program draws it in its own time; wait until the page's corner is white.
    ASSERT_TRUE(waitUntil([&] {
        const QImage shot = screenshot();
        return !shot.isNull() && shot.pixel(4, size.height() - 4) == qRgb(255, 255, 255);
    }, 20000)) << "the page did not appear on the background";
}

// The running Quillon: started on Wayland, stopped by its id when the suite ends.
class Quillon {
public:
    ~Quillon() { stop(); }

    bool start(const QStringList& arguments = {}, QProcessEnvironment environment = quillonEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral(QUILLON_BINARY), arguments);
        return m_process.waitForStarted();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(15000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    qint64 pid() const { return m_process.processId(); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

// The process id behind the application's name on the session bus; 0 when nobody owns it.
qint64 nameOwnerPid()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return 0;
    const QDBusReply<uint> pid = bus.interface()->servicePid(kAppId);
    return pid.isValid() ? qint64(pid.value()) : 0;
}

// `quillon ARGUMENTS` run to its end, as a launcher or a key binding would.
int quillonCommand(const QStringList& arguments, QProcessEnvironment environment = quillonEnvironment())
{
    return run(QStringLiteral(QUILLON_BINARY), arguments, 60000, environment).code;
}

class DesktopSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inSession()) GTEST_SKIP() << "needs the session of tests/desktop/wayland_session.py";
        ASSERT_EQ(outputSize(), QSize(1280, 720));
    }
};

// ---- one session: the window, the tray, a dialog, snips, copies and the hot key ----

class WaylandDesktop : public DesktopSessionTest {
protected:
    static void SetUpTestSuite()
    {
        if (!inSession()) return;
        s_quillon = std::make_unique<Quillon>();
        s_quillon->start();
        waitUntil([] { return nameOwnerPid() == s_quillon->pid() && visibleMainWindow(s_quillon->pid()); }, 60000);
    }

    static void TearDownTestSuite() { s_quillon.reset(); }

    void SetUp() override
    {
        DesktopSessionTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(s_quillon->process().state(), QProcess::Running);
    }

    static qint64 pid() { return s_quillon->pid(); }

    // Moves the main window out of sight (to workspace 2) or back, leaving workspace 1 shown.
    static void windowOnScreen(bool shown)
    {
        const auto windows = quillonWindows();
        for (const Window& window : windows) {
            if (window.pid != pid()) continue;
            sway(QStringLiteral("[con_id=%1] move container to workspace %2").arg(window.conId).arg(shown ? 1 : 2));
        }
        sway(QStringLiteral("workspace 1"));
        waitUntil([shown] { return visibleMainWindow(pid()).has_value() == shown; }, 10000);
    }

    static inline std::unique_ptr<Quillon> s_quillon;
};

TEST_F(WaylandDesktop, WindowMapsNativelyAndIsDrawn)
{
    const auto window = visibleMainWindow(pid());
    ASSERT_TRUE(window) << "no Quillon window in sway's tree";
    // A native Wayland toplevel, not an X11 window through Xwayland (which this session lacks).
    EXPECT_EQ(window->shell, QStringLiteral("xdg_shell"));
    EXPECT_GT(window->rect.width(), 400);
    EXPECT_GT(window->rect.height(), 300);

    // Wait for the first frame, then look at the screen as grim sees it.
    QImage shot;
    ASSERT_TRUE(waitUntil([&] {
        shot = screenshot();
        return !shot.isNull() && distinctColours(shot, window->rect) > 40;
    }, 30000)) << "the window's area stays blank";
    EXPECT_EQ(shot.size(), outputSize());
    keepForLooking(shot, QStringLiteral("window"));
}

TEST_F(WaylandDesktop, TrayEntryOffersTheMenuAndBringsTheWindowBack)
{
    // swaybar hosts the tray: Quillon's item is registered with its watcher.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
    QString item;
    ASSERT_TRUE(waitUntil([&] {
        const QDBusMessage reply = bus.call(get);
        if (reply.type() != QDBusMessage::ReplyMessage) return false;
        const QStringList items = reply.arguments().value(0).value<QDBusVariant>().variant().toStringList();
        for (const QString& entry : items) {
            // Entries are "service/path" (or a bare service); ours belongs to the instance's connection.
            const QString service = entry.section(QLatin1Char('/'), 0, 0);
            const QDBusReply<uint> owner = bus.interface()->servicePid(service);
            if (owner.isValid() && qint64(owner.value()) == pid()) item = entry;
        }
        return !item.isEmpty();
    }, 30000)) << "no tray item of Quillon's";
    const QString service = item.section(QLatin1Char('/'), 0, 0);
    const QString path = item.contains(QLatin1Char('/')) ? QLatin1Char('/') + item.section(QLatin1Char('/'), 1) : QStringLiteral("/StatusNotifierItem");

    // Its menu, as the tray host reads it.
    QDBusMessage menuPath = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    menuPath << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage menuReply = bus.call(menuPath);
    ASSERT_EQ(menuReply.type(), QDBusMessage::ReplyMessage) << menuReply.errorMessage().toStdString();
    const QString menu = menuReply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    QDBusMessage layout = QDBusMessage::createMethodCall(service, menu, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList{QStringLiteral("label")};
    const QDBusMessage layoutReply = bus.call(layout);
    ASSERT_EQ(layoutReply.type(), QDBusMessage::ReplyMessage) << layoutReply.errorMessage().toStdString();
    // The layout is nested structures; its labels show up in the reply's text form.
    QString labels;
    QDBusArgument argument = layoutReply.arguments().value(1).value<QDBusArgument>();
    std::function<void(const QDBusArgument&)> readItem = [&](const QDBusArgument& a) {
        int id = 0;
        QVariantMap properties;
        a.beginStructure();
        a >> id >> properties;
        labels += properties.value(QStringLiteral("label")).toString() + QLatin1Char('\n');
        a.beginArray();
        while (!a.atEnd()) {
            QDBusVariant child;
            a >> child;
            readItem(child.variant().value<QDBusArgument>());
        }
        a.endArray();
        a.endStructure();
    };
    readItem(argument);
    for (const char* entry : {"Snip Screen to Markdown", "Snip Formula to LaTeX", "Open Workspace", "Quit Quillon"})
        EXPECT_TRUE(labels.contains(QLatin1String(entry))) << entry << " not in the tray menu:\n" << labels.toStdString();

    // Closing the window keeps Quillon in the tray; the tray entry brings the window back.
    const auto window = visibleMainWindow(pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(sway(QStringLiteral("[con_id=%1] kill").arg(window->conId)));
    ASSERT_TRUE(waitUntil([] { return !visibleMainWindow(pid()); }, 10000)) << "the window did not close";
    EXPECT_EQ(s_quillon->process().state(), QProcess::Running);
    QDBusMessage activate = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    activate << 0 << 0;
    bus.call(activate);
    EXPECT_TRUE(waitUntil([] { return visibleMainWindow(pid()).has_value(); }, 15000)) << "the tray entry did not bring the window back";
}

TEST_F(WaylandDesktop, OpenFileDialogOpensAndCloses)
{
    const auto window = visibleMainWindow(pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(sway(QStringLiteral("[con_id=%1] focus").arg(window->conId)));
    ASSERT_TRUE(waitUntil([] { const auto w = visibleMainWindow(pid()); return w && w->focused; }, 10000));
    const auto dialogs = [] { return visibleWindowCount(pid()) - 1; };
    const QImage withoutDialog = settledScreenshot();
    ASSERT_TRUE(keys({QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("o"), QStringLiteral("-m"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(waitUntil([&] { return dialogs() == 1; }, 15000)) << "Ctrl+O opened no dialog";
    std::optional<Window> dialog;
    for (const Window& w : quillonWindows()) {
        if (w.pid == pid() && w.visible && w.conId != window->conId) dialog = w;
    }
    ASSERT_TRUE(dialog);
    // Mapped is not yet drawn: its place on screen must change.
    QImage shot;
    EXPECT_TRUE(waitUntil([&] {
        shot = screenshot();
        return !shot.isNull() && !samePixels(shot, withoutDialog, dialog->rect.intersected(shot.rect()));
    }, 15000)) << "the dialog is not drawn";
    keepForLooking(settledScreenshot(), QStringLiteral("open-dialog"));
    ASSERT_TRUE(keys({QStringLiteral("-k"), QStringLiteral("Escape")}));
    EXPECT_TRUE(waitUntil([&] { return dialogs() == 0; }, 15000)) << "Escape did not close the dialog";
    EXPECT_TRUE(visibleMainWindow(pid()));
}

TEST_F(WaylandDesktop, SnipCommandTakesTheScreenThroughThePortal)
{
    windowOnScreen(false);
    showPageOnBackground();
    const QImage before = settledScreenshot();
    ASSERT_EQ(before.size(), outputSize());
    const qsizetype count = captures().size();

    // Handed to the running instance, which asks the portal; the portal's back end lets the user
    // pick the region with slurp.
    ASSERT_EQ(quillonCommand({QStringLiteral("snip")}), 0);
    ASSERT_TRUE(pickerShows()) << "the portal showed no region picker";
    ASSERT_TRUE(pickWholeOutput());

    const auto capture = recognizedCapture(count);
    ASSERT_TRUE(capture) << "no recognized capture arrived";
    EXPECT_EQ(capture->value(QStringLiteral("title")).toString(), QStringLiteral("Snip"));
    const QImage image = QImage(capture->value(QStringLiteral("imagePath")).toString()).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), outputSize());
    EXPECT_TRUE(samePixels(image, before, image.rect(), pointerCorner(image.size()))) << "the capture is not what was on screen";
    expectPageWords(recognized(*capture));
    keepForLooking(before, QStringLiteral("snip-screen"));
    keepForLooking(image, QStringLiteral("snip-capture"));
    // Nothing left in the temporary folder: the portal's file moved into the library.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/out.png")));
}

TEST_F(WaylandDesktop, ScreenSnipCommandInTheWindowTakesTheScreen)
{
    windowOnScreen(true);
    // The window floats over the right half; the page's words stay visible on the left.
    const auto window = visibleMainWindow(pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(sway(QStringLiteral("[con_id=%1] floating enable, resize set 600 600, move position 660 60, focus").arg(window->conId)));
    ASSERT_TRUE(waitUntil([] {
        const auto w = visibleMainWindow(pid());
        return w && w->focused && w->rect.x() >= 640;
    }, 10000));
    showPageOnBackground();
    const QImage before = settledScreenshot();
    const qsizetype count = captures().size();

    ASSERT_TRUE(keys({QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-M"), QStringLiteral("shift"), QStringLiteral("o"),
                      QStringLiteral("-m"), QStringLiteral("shift"), QStringLiteral("-m"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(pickerShows()) << "Ctrl+Shift+O showed no region picker";
    ASSERT_TRUE(pickWholeOutput());

    const auto capture = recognizedCapture(count);
    ASSERT_TRUE(capture) << "no recognized capture arrived";
    const QImage image = QImage(capture->value(QStringLiteral("imagePath")).toString()).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), outputSize());
    // Left of the window nothing moved while the picker was up.
    EXPECT_TRUE(samePixels(image, before, QRect(0, 0, 640, outputSize().height())));
    expectPageWords(recognized(*capture));
    sway(QStringLiteral("[con_id=%1] floating disable").arg(window->conId));
}

TEST_F(WaylandDesktop, SnipAndCopyReachesWlPaste)
{
    windowOnScreen(false);
    showPageOnBackground();
    const QJsonArray copiesBefore = library().value(QStringLiteral("recentCopies")).toArray();

    ASSERT_EQ(quillonCommand({QStringLiteral("snip"), QStringLiteral("--to"), QStringLiteral("markdown")}), 0);
    ASSERT_TRUE(pickerShows());
    ASSERT_TRUE(pickWholeOutput());
    ASSERT_TRUE(waitUntil([&] { return library().value(QStringLiteral("recentCopies")).toArray().size() > copiesBefore.size(); }, 120000))
        << "nothing was copied";
    const QString copied = library().value(QStringLiteral("recentCopies")).toArray().first().toObject().value(QStringLiteral("text")).toString();
    expectPageWords(copied);

    // What any other Wayland program pastes.
    Ran pasted;
    ASSERT_TRUE(waitUntil([&] {
        pasted = run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")}, 10000);
        return pasted.code == 0 && QString::fromUtf8(pasted.out) == copied;
    }, 15000)) << "wl-paste gave: " << pasted.out.toStdString();
}

TEST_F(WaylandDesktop, CompositorKeyBindingSnipsInTheRunningInstance)
{
    windowOnScreen(false);
    showPageOnBackground();
    const qsizetype count = captures().size();
    const qint64 owner = nameOwnerPid();
    ASSERT_EQ(owner, pid());

    // Bound the way a sway user binds it: the compositor runs `quillon snip` on the key.
    ASSERT_TRUE(sway(QStringLiteral("bindsym Ctrl+Alt+Shift+o exec ") + QStringLiteral(QUILLON_BINARY) + QStringLiteral(" snip")));
    ASSERT_TRUE(keys({QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-M"), QStringLiteral("alt"), QStringLiteral("-M"),
                      QStringLiteral("shift"), QStringLiteral("o"), QStringLiteral("-m"), QStringLiteral("shift"), QStringLiteral("-m"),
                      QStringLiteral("alt"), QStringLiteral("-m"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(pickerShows()) << "the key binding started no snip";
    ASSERT_TRUE(pickWholeOutput());
    const auto capture = recognizedCapture(count);
    ASSERT_TRUE(capture);
    expectPageWords(recognized(*capture));

    // The snip ran in the instance that was already there; no second one stayed.
    EXPECT_EQ(nameOwnerPid(), pid());
    EXPECT_TRUE(waitUntil([] { return processesOf("quillon") == QList<qint64>{pid()}; }, 10000));
}

// ---- a session of its own: a pick the user backs out of, then the compositor going away ----

class WaylandSnipFaults : public DesktopSessionTest {};

TEST_F(WaylandSnipFaults, CancelledPickBringsNoWindowAndNoCapture)
{
    showPageOnBackground();
    Quillon quillon;
    // Started by `quillon snip`, as a key binding would: no window unless the snip needs one.
    ASSERT_TRUE(quillon.start({QStringLiteral("snip")}));
    ASSERT_TRUE(pickerShows());
    const qsizetype count = captures().size();
    ASSERT_GT(count, 0) << "the library was not written";
    // Escape in the picker: the person changed their mind.
    ASSERT_TRUE(keys({QStringLiteral("-k"), QStringLiteral("Escape")}));
    ASSERT_TRUE(waitUntil([] { return slurps().isEmpty(); }, 10000)) << "Escape did not close the picker";
    // Backing out is no refusal: nothing comes forward to explain it, and nothing was captured.
    EXPECT_FALSE(waitUntil([&] { return visibleMainWindow(quillon.pid()).has_value(); }, 3000));
    EXPECT_EQ(captures().size(), count);
    EXPECT_EQ(quillon.process().state(), QProcess::Running);

    // The next snip works as before.
    ASSERT_EQ(quillonCommand({QStringLiteral("snip")}), 0);
    ASSERT_TRUE(pickerShows());
    ASSERT_TRUE(pickWholeOutput());
    EXPECT_TRUE(recognizedCapture(count));
}

TEST_F(WaylandSnipFaults, CompositorGoneMidSnipEndsWithoutCaptureOrCrash)
{
    Quillon quillon;
    ASSERT_TRUE(quillon.start());
    ASSERT_TRUE(waitUntil([&] { return nameOwnerPid() == quillon.pid() && visibleMainWindow(quillon.pid()); }, 60000));
    const QJsonArray before = captures();
    ASSERT_FALSE(before.isEmpty()) << "the library was not written";

    ASSERT_EQ(quillonCommand({QStringLiteral("snip")}), 0);
    ASSERT_TRUE(pickerShows());
    const qint64 compositor = qEnvironmentVariable("QUILLON_SESSION_COMPOSITOR_PID").toLongLong();
    ASSERT_GT(compositor, 0);
    ASSERT_EQ(::kill(pid_t(compositor), SIGKILL), 0);

    // With its display gone the program ends, on its own and soon, and not by a crash.
    ASSERT_TRUE(quillon.process().waitForFinished(60000)) << "Quillon outlived its display";
    EXPECT_EQ(quillon.process().exitStatus(), QProcess::NormalExit);
    // The library is whole and holds no capture from the broken snip.
    EXPECT_EQ(captures(), before);
}

// ---- sessions whose portal cannot take screenshots ----

class WaylandWithoutScreenshotPortal : public DesktopSessionTest {};

TEST_F(WaylandWithoutScreenshotPortal, SnipFallsBackToGrimAndSlurp)
{
    showPageOnBackground();
    Quillon quillon;
    // The first `quillon snip` starts Quillon without showing its window.
    ASSERT_TRUE(quillon.start({QStringLiteral("snip")}));
    ASSERT_TRUE(pickerShows()) << "no region picker without the portal";
    // The library (with its sample) is saved at start-up, long before the region is picked.
    const qsizetype count = captures().size();
    ASSERT_GT(count, 0);
    // Backed out of: no capture, and nothing comes forward.
    ASSERT_TRUE(keys({QStringLiteral("-k"), QStringLiteral("Escape")}));
    ASSERT_TRUE(waitUntil([] { return slurps().isEmpty(); }, 10000)) << "Escape did not close the picker";
    EXPECT_FALSE(waitUntil([&] { return visibleMainWindow(quillon.pid()).has_value(); }, 3000));
    EXPECT_EQ(captures().size(), count);

    // Now with Quillon's tray entry in the bar, what the screen shows is what a snip must hold.
    const QImage before = settledScreenshot();
    ASSERT_EQ(quillonCommand({QStringLiteral("snip")}), 0);
    ASSERT_TRUE(pickerShows());
    ASSERT_TRUE(pickWholeOutput());
    const auto capture = recognizedCapture(count);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->value(QStringLiteral("title")).toString(), QStringLiteral("Snip"));
    const QImage image = QImage(capture->value(QStringLiteral("imagePath")).toString()).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), outputSize());
    EXPECT_TRUE(samePixels(image, before, image.rect(), pointerCorner(image.size())));
    expectPageWords(recognized(*capture));
}

class WaylandWithoutPortal : public DesktopSessionTest {};

TEST_F(WaylandWithoutPortal, SnipWithNoWayToCaptureBringsTheWindowAndMakesNoCapture)
{
    // No portal on the bus and no screenshot program on PATH.
    const QString bin = home() + QStringLiteral("/bin-without-tools");
    ASSERT_TRUE(QDir().mkpath(bin));
    QProcessEnvironment environment = quillonEnvironment();
    environment.insert(QStringLiteral("PATH"), bin);
    Quillon quillon;
    ASSERT_TRUE(quillon.start({QStringLiteral("snip")}, environment));
    // Refused: the window comes forward (to show why), and nothing was captured.
    ASSERT_TRUE(waitUntil([&] { return visibleMainWindow(quillon.pid()).has_value(); }, 60000)) << "the window did not come forward";
    EXPECT_TRUE(slurps().isEmpty());
    for (const QJsonValue capture : captures()) EXPECT_NE(capture.toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Snip"));
    quillon.stop();

    // With grim and slurp installed they take the portal's place.
    showPageOnBackground();
    const qsizetype count = captures().size();
    Quillon again;
    ASSERT_TRUE(again.start({QStringLiteral("snip")}));
    ASSERT_TRUE(pickerShows());
    ASSERT_TRUE(pickWholeOutput());
    const auto capture = recognizedCapture(count);
    ASSERT_TRUE(capture);
    expectPageWords(recognized(*capture));
}

} // namespace
