// Opens the main window off screen on a library of many captures and times the first frame and
// a selection switch; then measures the peak memory of a 5,000-capture library scrolled end to end.
// Usage: gui_bench [CAPTURES]   (default 1000)

#include "app/Capture.h"
#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "app/Workspace.h"
#include "ui/CaptureStrip.h"
#include "ui/MainWindow.h"
#include "ui/ThumbnailLoader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace quillon;

namespace {

// Reads the system-wide monotonic clock in nanoseconds. The parent takes a start time with it and
// passes it to the child, and the child reads the same clock again, so the two readings can be
// subtracted across processes.
qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The qint64 cast makes the seconds-to-nanoseconds multiply run in 64 bits whatever the width
    // of time_t.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Peak resident memory in MB, taken from the kernel's VmHWM line, which is given in kB. It returns
// 0 when /proc cannot be opened or has no such line.
double peakRssMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For a line such as "VmHWM:   123456 kB", mid(6) and trimmed leave "123456 kB", the first
        // space-separated field is "123456", and 123456 / 1024 gives about 120.6 MB.
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// A page-like image: white with lines of grey "text".
void writePage(const QString& path, int n)
{
    QImage page(600, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x40, 0x40, 0x48));
    for (int line = 0; line < 30; ++line)
        painter.drawRect(50, 60 + line * 22, 300 + (line * 37 + n * 13) % 200, 9);
    painter.end();
    page.save(path, "PNG");
}

// A library of `count` captures in the data folder of XDG_DATA_HOME; images cycle through `images`.
void writeLibrary(int count, const QStringList& images)
{
    // main sets XDG_DATA_HOME before each call, so the folder and library file land in that run's
    // own directory.
    QDir().mkpath(app::applicationFolderPath());
    app::Library library;
    for (int i = 0; i < count; ++i) {
        // Page numbers cycle from 1 to 40, and images are reused in turn once `count` exceeds the
        // number of images.
        app::Capture c = app::makeCapture(QStringLiteral("quarterly report %1").arg(i), QStringLiteral("Page %1").arg(i % 40 + 1),
                                          images.at(i % images.size()));
        // Only even-numbered captures get an "ocr" result (a heading and a small table), so half
        // the library carries result text.
        if (i % 2 == 0) c.results[QStringLiteral("ocr")] = QStringLiteral("# Report %1\n\n| a | b |\n| --- | --- |\n| 1 | 2 |").arg(i);
        library.captures.push_back(std::move(c));
    }
    app::writeLibraryFile(app::libraryFilePath(), library);
}

// Marks the moment the event loop returns after a widget's paint.
class PaintWatch final : public QObject {
public:
    // Set by the first paint after it was cleared. Callers reset it to false to wait for the next
    // paint.
    bool painted = false;
    qint64 paintedAtNs = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only the first paint after a reset is stamped, so later repaints in the same burst do
        // not move paintedAtNs.
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            paintedAtNs = monotonicNs();
        }
        // Returning false lets the viewport still receive and handle its paint event.
        return false;
    }
};

// Each pass blocks for at most 50 ms waiting for events. The loop has no overall limit, so it
// returns only once a paint reaches the watched viewport.
void waitForPaint(PaintWatch& watch)
{
    while (!watch.painted) QApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents, 50);
}

// The measured process: the window on the library already written.
int runWindow(const QString& mode, qint64 startNs, int argc, char** argv)
{
    QApplication application(argc, argv);
    app::Workspace workspace(true);
    ui::MainWindow window(workspace);
    PaintWatch watch;
    // The watch sits on the capture strip's list viewport, so the "first frame" is the first time
    // the capture list is drawn.
    window.strip()->listView()->viewport()->installEventFilter(&watch);
    window.show();
    waitForPaint(watch);
    // startNs was taken in the parent just before launching, so this figure includes process
    // start, application set-up, loading the library and the first paint.
    const double firstFrameMs = double(watch.paintedAtNs - startNs) / 1e6;

    if (mode == QLatin1String("timing")) {
        std::vector<double> times;
        const QUuid a = workspace.captures().at(0).id;
        const QUuid b = workspace.captures().at(1).id;
        // 41 switches alternate between the first two captures (main keeps the count at 2 or
        // more). After sorting, index 41 / 2 = 20 is the median.
        for (int i = 0; i < 41; ++i) {
            watch.painted = false;
            QElapsedTimer timer;
            timer.start();
            workspace.setSelectedID(i % 2 ? a : b);
            waitForPaint(watch);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        std::printf("captures %zu\nfirst_frame_ms %.1f\nswitch_ms %.2f\n", workspace.captures().size(), firstFrameMs,
                    times[times.size() / 2]);
        return 0;
    }

    // Scroll from top to bottom, letting each screenful's thumbnails arrive.
    QListView* list = window.strip()->listView();
    QScrollBar* bar = list->verticalScrollBar();
    QElapsedTimer scrolling;
    scrolling.start();
    // Each step advances by one viewport height, that is one screenful, until the value passes the
    // scroll bar's maximum.
    for (int value = 0; value <= bar->maximum(); value += list->viewport()->height()) {
        bar->setValue(value);
        QApplication::processEvents();
        // This waits for the loader to finish the visible thumbnails before moving on. The next
        // processEvents delivers them, so the peak includes every decoded thumbnail.
        window.strip()->thumbnails()->waitForIdle();
        QApplication::processEvents();
    }
    std::printf("captures %zu\nscroll_through_s %.1f\npeak_rss_mb %.1f\n", workspace.captures().size(),
                double(scrolling.elapsed()) / 1000, peakRssMB());
    return 0;
}

// Returns the value after "name " in the child's output, or "?" when no line carries that name.
// For example, "switch_ms 1.23" gives "1.23".
QString valueOf(const QString& output, const QString& name)
{
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        // Requiring the trailing space keeps a name from matching a longer name that starts with
        // it.
        if (line.startsWith(name + QLatin1Char(' '))) return line.mid(name.size() + 1).trimmed();
    }
    return QStringLiteral("?");
}

// Runs this same program in child mode with no timeout. The child inherits the XDG variables the
// parent set, stderr passes straight through, and stdout is returned for valueOf.
QString runChild(const QString& program, const QString& mode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 startNs = monotonicNs();
    child.start(program, {QStringLiteral("--window"), mode, QString::number(startNs)});
    child.waitForFinished(-1);
    return QString::fromUtf8(child.readAllStandardOutput());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Child mode is invoked as "--window MODE START_NS", as built by runChild.
    if (argc >= 4 && QByteArray(argv[1]) == "--window")
        return runWindow(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toLongLong(), argc, argv);

    // The count is at least 2 because timing mode selects captures 0 and 1. A non-numeric argument
    // parses as 0 and so becomes 2.
    const int count = argc > 1 ? std::max(2, QByteArray(argv[1]).toInt()) : 1000;
    QTemporaryDir home;
    // Configuration goes under the temporary directory, which is removed when main returns.
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    const QString program = QString::fromLocal8Bit(argv[0]);

    // Distinct images for the first library, so every thumbnail is a real decode.
    QDir().mkpath(home.path() + QStringLiteral("/images"));
    QStringList images;
    for (int i = 0; i < count; ++i) {
        images << home.path() + QStringLiteral("/images/page-%1.png").arg(i);
        writePage(images.back(), i);
    }

    // The small and large libraries use separate data folders, so each child loads only the
    // library written for it.
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/small")).toUtf8());
    writeLibrary(count, images);
    const QString timing = runChild(program, QStringLiteral("timing"));
    std::fputs(timing.toUtf8().constData(), stdout);

    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/large")).toUtf8());
    // The large library cycles through the same `count` images. With the default of 1000, each
    // image is shared by five captures.
    writeLibrary(5000, images);
    const QString memory = runChild(program, QStringLiteral("memory"));
    std::fputs(memory.toUtf8().constData(), stdout);

    std::printf("RESULT gui_peak_rss_mb_5000 %s\n", valueOf(memory, QStringLiteral("peak_rss_mb")).toUtf8().constData());
    std::printf("RESULT gui_switch_ms %s\n", valueOf(timing, QStringLiteral("switch_ms")).toUtf8().constData());
    std::printf("RESULT gui_first_frame_ms %s\n", valueOf(timing, QStringLiteral("first_frame_ms")).toUtf8().constData());
    return 0;
}
