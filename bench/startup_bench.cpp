// How long a program takes from its start until its main window is mapped on an X server: Quillon
// against gImageReader (a Tesseract front end, Debian's gimagereader package: gimagereader-gtk),
// on a virtual X server and a private session bus of the bench's own, each with a fresh home.
//
//   startup_bench QUILLON [RUNS] [CAPTURES]
//
// RUNS starts of each program (default 5) are timed and their medians compared; Quillon starts on
// an empty library, and with CAPTURES captures (default 5000) once more. gImageReader is only
// timed when installed (apt install gimagereader); it is not a build or test dependency. Beside
// the time on the clock, the processor time the program used until then is given, which other
// work on a busy machine hardly changes.

#include "app/Capture.h"
#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Every process below `pid`, found through /proc, so a program's helpers end with it.
std::vector<pid_t> descendants(pid_t pid)
{
    std::vector<std::pair<pid_t, pid_t>> parents; // (child, parent)
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t child = entry.toInt(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) parents.emplace_back(child, fields[1].toInt());
    }
    std::vector<pid_t> found;
    std::vector<pid_t> todo{pid};
    while (!todo.empty()) {
        const pid_t parent = todo.back();
        todo.pop_back();
        for (const auto& [child, of] : parents) {
            if (of != parent) continue;
            found.push_back(child);
            todo.push_back(child);
        }
    }
    return found;
}

// Ends a process the bench started and the processes it started, by their ids.
void stopTree(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) return;
    const pid_t pid = pid_t(process.processId());
    const std::vector<pid_t> family = descendants(pid);
    ::kill(pid, SIGTERM);
    for (pid_t child : family) ::kill(child, SIGTERM);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
    for (pid_t child : family) ::kill(child, SIGKILL);
}

// A virtual X server on a display number of its own choosing.
struct Display {
    QProcess server;
    QString name;

    bool start()
    {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setChildProcessModifier([fds] { ::close(fds[0]); });
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp")});
        ::close(fds[1]);
        char buffer[32] = {};
        ssize_t got = 0;
        if (server.waitForStarted()) got = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        if (got <= 0) return false;
        name = QLatin1Char(':') + QString::fromLatin1(buffer).trimmed();
        return true;
    }
};

// A session bus of the bench's own, so no program reaches the user's desktop services.
struct SessionBus {
    QProcess daemon;
    QString address;

    bool start()
    {
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address")});
        if (!daemon.waitForStarted() || !daemon.waitForReadyRead(5000)) return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
};

// Processor time a process's threads have used so far, in milliseconds: unlike the time on the
// clock, it hardly grows when other work shares the machine.
double processorMs(pid_t pid)
{
    double ns = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly)) ns += stat.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e6;
}

// One start: milliseconds on the clock and of processor time until the window was mapped.
struct Start {
    double clockMs = 0;
    double processorMs = 0;
};

// From the program's start until a top-level window of its own is mapped; none when none was
// mapped within a minute.
std::optional<Start> timeToMappedWindow(const QString& program, const QStringList& arguments,
                                         const QProcessEnvironment& environment, const QString& display)
{
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection)) return std::nullopt;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    std::optional<Start> mapped;
    const int fd = xcb_get_file_descriptor(connection);
    while (!mapped && clock.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // A window that is not override-redirect is one a window manager would frame: the
            // program's own main window, not a tooltip or a menu.
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (!map->override_redirect && !mapped)
                    mapped = Start{double(clock.nsecsElapsed()) / 1e6, processorMs(pid_t(process.processId()))};
            }
            free(event);
        }
        if (mapped) break;
        fd_set read;
        FD_ZERO(&read);
        FD_SET(fd, &read);
        timeval wait{0, 20000};
        ::select(fd + 1, &read, nullptr, nullptr, &wait);
    }
    stopTree(process);
    xcb_disconnect(connection);
    return mapped;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A fresh home for one start: nothing cached, no library unless one is written into it.
QProcessEnvironment freshEnvironment(const QString& home, const Display& display, const SessionBus& bus)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP", "AT_SPI_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(name));
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("DISPLAY"), display.name);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    return environment;
}

// A library of `count` captures in the data folder under `home`, all showing one page picture.
void writeLibrary(const QString& home, int count)
{
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
    QDir().mkpath(quillon::app::applicationFolderPath());
    const QString image = home + QStringLiteral("/page.png");
    QImage page(600, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    page.save(image);
    quillon::app::Library library;
    for (int i = 0; i < count; ++i) {
        quillon::app::Capture c = quillon::app::makeCapture(QStringLiteral("report %1").arg(i),
                                                            QStringLiteral("Page %1").arg(i % 40 + 1), image);
        if (i % 2 == 0) c.results[QStringLiteral("ocr")] = QStringLiteral("# Report %1\n\nText.").arg(i);
        library.captures.push_back(std::move(c));
    }
    quillon::app::writeLibraryFile(quillon::app::libraryFilePath(), library);
}

std::vector<Start> timeStarts(const QString& program, int runs, const Display& display, const SessionBus& bus,
                              int libraryCaptures = 0)
{
    std::vector<Start> times;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        if (libraryCaptures > 0) writeLibrary(home.path(), libraryCaptures);
        const auto mapped = timeToMappedWindow(program, {}, freshEnvironment(home.path(), display, bus), display.name);
        if (mapped) times.push_back(*mapped);
        else std::fprintf(stderr, "startup_bench: %s mapped no window\n", qPrintable(program));
    }
    return times;
}

std::vector<double> clockTimes(const std::vector<Start>& starts)
{
    std::vector<double> times;
    for (const Start& start : starts) times.push_back(start.clockMs);
    return times;
}

std::vector<double> processorTimes(const std::vector<Start>& starts)
{
    std::vector<double> times;
    for (const Start& start : starts) times.push_back(start.processorMs);
    return times;
}

void printRuns(const char* name, const std::vector<Start>& starts)
{
    std::printf("%s:", name);
    for (double t : clockTimes(starts)) std::printf(" %.0f", t);
    std::printf(" ms, median %.0f ms; processor time", median(clockTimes(starts)));
    for (double t : processorTimes(starts)) std::printf(" %.0f", t);
    std::printf(" ms, median %.0f ms\n", median(processorTimes(starts)));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 2) {
        std::fputs("usage: startup_bench QUILLON [RUNS] [CAPTURES]\n", stderr);
        return 2;
    }
    const QString quillon = args.at(1);
    const int runs = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 5;
    const int captures = args.size() > 3 ? std::max(1, args.at(3).toInt()) : 5000;

    Display display;
    SessionBus bus;
    if (!display.start() || !bus.start()) {
        std::fputs("startup_bench: needs Xvfb and dbus-daemon\n", stderr);
        return 1;
    }

    // One start of each first, unmeasured, so both find the system's files in the page cache.
    const QString peer = QStandardPaths::findExecutable(QStringLiteral("gimagereader-gtk"));
    timeStarts(quillon, 1, display, bus);
    if (!peer.isEmpty()) timeStarts(peer, 1, display, bus);

    const std::vector<Start> ours = timeStarts(quillon, runs, display, bus);
    printRuns("quillon, empty library", ours);
    const std::vector<Start> large = timeStarts(quillon, runs, display, bus, captures);
    printRuns(qPrintable(QStringLiteral("quillon, %1 captures").arg(captures)), large);
    std::printf("RESULT startup_mapped_ms %.0f\n", median(clockTimes(ours)));
    std::printf("RESULT startup_mapped_ms_%d_captures %.0f\n", captures, median(clockTimes(large)));
    std::printf("RESULT startup_processor_ms %.0f\n", median(processorTimes(ours)));
    if (peer.isEmpty()) {
        std::puts("gimagereader-gtk is not installed (apt install gimagereader): no comparison");
    } else {
        const std::vector<Start> theirs = timeStarts(peer, runs, display, bus);
        printRuns("gimagereader-gtk", theirs);
        std::printf("RESULT startup_mapped_ratio_to_gimagereader %.2f\n", median(clockTimes(ours)) / median(clockTimes(theirs)));
        std::printf("RESULT startup_processor_ratio_to_gimagereader %.2f\n",
                    median(processorTimes(ours)) / median(processorTimes(theirs)));
    }
    stopTree(bus.daemon);
    stopTree(display.server);
    return 0;
}
