#include "demo/DemoRenderer.h"

#include "app/Localization.h"
#include "app/Workspace.h"
#include "demo/OffscreenWindow.h"
#include "platform/AppPaths.h"
#include "platform/TerminationSignals.h"
#include "ui/ColorScheme.h"
#include "ui/MainWindow.h"
#include "ui/ToolkitLanguage.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace quillon::demo {
namespace {

using ui::Appearance;
using ui::applyAppearance;

constexpr QSize kWindowSize(1280, 820);
constexpr QSize kCompactSize(960, 600);
constexpr int kSettleMs = 700;
constexpr int kFirstSettleMs = 900;
constexpr int kFrameSettleMs = 450;
// What a shell reports when a program it was asked to run cannot be started.
constexpr int kEncoderMissingStatus = 127;

// Nothing is shown on a screen, and every picture has two pixels per point whatever the
// desktop's own scale; both must be settled before the application object exists.
void prepareOffscreenPlatform()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    for (const char* name : {"QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_DEVICE_PIXEL_RATIO", "QT_USE_PHYSICAL_DPI", "QT_FONT_DPI"})
        qunsetenv(name);
}

// The status the program ends with when a termination signal interrupted it, else none.
std::optional<int> interruptedStatus()
{
    const int signal = platform::terminationSignal();
    if (signal == 0) return std::nullopt;
    return 128 + signal;
}

// One still picture: its file, look and the state shown.
struct Snapshot {
    const char* file;
    Appearance appearance;
    QSize size;
    int settleMs;
    std::function<void(app::Workspace&)> prepare;
    bool engineSheet = false;
    const char* language = nullptr;
};

void selectResult(app::Workspace& workspace, OCRTask task, OutputFormat format)
{
    workspace.setTask(task);
    workspace.setFormat(format);
}

void removeEveryCapture(app::Workspace& workspace)
{
    while (!workspace.captures().empty()) workspace.removeCapture(workspace.captures().front().id);
}

const std::vector<Snapshot>& snapshots()
{
    static const std::vector<Snapshot> list = {
        {"light.png", Appearance::light, kWindowSize, kFirstSettleMs, [](app::Workspace&) {}},
        {"dark.png", Appearance::dark, kWindowSize, kFirstSettleMs, [](app::Workspace&) {}},
        {"formula-latex.png", Appearance::light, kWindowSize, kSettleMs,
         [](app::Workspace& w) {
             selectResult(w, OCRTask::formula, OutputFormat::latex);
             w.setCopiedFeedback(OutputFormat::latex);
         }},
        {"table-csv.png", Appearance::dark, kWindowSize, kSettleMs,
         [](app::Workspace& w) { selectResult(w, OCRTask::table, OutputFormat::csv); }},
        {"markdown-edit.png", Appearance::light, kWindowSize, kSettleMs,
         [](app::Workspace& w) {
             selectResult(w, OCRTask::document, OutputFormat::markdown);
             w.setCopiedFeedback(OutputFormat::markdown);
         }},
        {"engine-sheet.png", Appearance::light, kWindowSize, kSettleMs, [](app::Workspace&) {}, true},
        {"compact.png", Appearance::light, kCompactSize, kSettleMs, [](app::Workspace& w) { w.setShowStrip(false); }},
        {"compact-de.png", Appearance::light, kCompactSize, kSettleMs,
         [](app::Workspace& w) {
             w.setShowStrip(false);
             selectResult(w, OCRTask::table, OutputFormat::formatted);
         },
         false, "de"},
        {"empty.png", Appearance::light, kWindowSize, kSettleMs, removeEveryCapture},
    };
    return list;
}

// Renders one snapshot into `folder`; false when it could not be drawn or written.
bool renderSnapshot(const Snapshot& snapshot, const QDir& folder)
{
    // The language must be in place before the workspace names its sample capture.
    if (snapshot.language) app::setOverrideLanguage(QString::fromLatin1(snapshot.language));
    ui::applyInterfaceLanguage();
    applyAppearance(snapshot.appearance);
    bool written = false;
    {
        app::Workspace workspace(false);
        snapshot.prepare(workspace);
        OffscreenWindow window(workspace, snapshot.size);
        window.setSheetShown(snapshot.engineSheet);
        if (const std::optional<QImage> picture = window.render(snapshot.settleMs))
            written = writePicture(*picture, folder.filePath(QString::fromLatin1(snapshot.file)));
    }
    if (snapshot.language) app::setOverrideLanguage(std::nullopt);
    ui::applyInterfaceLanguage();
    return written;
}

int renderSnapshots(const QString& directory)
{
    // An empty path names no folder (QDir would take it for the current one): every file fails.
    if (directory.isEmpty()) return 1;
    QDir().mkpath(directory); // a failure shows as failed files below
    const QDir folder(directory);
    int failures = 0;
    for (const Snapshot& snapshot : snapshots()) {
        if (!renderSnapshot(snapshot, folder)) ++failures;
        if (auto status = interruptedStatus()) return *status;
    }
    return failures == 0 ? 0 : 1;
}

// One step of the clip: a change made to the same workspace and window as the step before.
struct ClipStep {
    const char* name; // labels the step only
    std::function<void(app::Workspace&, OffscreenWindow&)> change;
};

void markEdited(app::Workspace& workspace)
{
    const std::optional<output::Recognition> recognition = workspace.currentRecognition();
    if (!recognition) return;
    QString text = QString::fromStdU16String(recognition->markdown);
    text.replace(QStringLiteral("## 4.2 Demand model"), QStringLiteral("## 4.2 Demand model (Edited)"));
    workspace.setEditedText(text);
}

const std::vector<ClipStep>& clipSteps()
{
    using W = app::Workspace;
    using O = OffscreenWindow;
    static const std::vector<ClipStep> steps = {
        {"01-doc-formatted",
         [](W& w, O&) {
             selectResult(w, OCRTask::document, OutputFormat::formatted);
             w.setCopiedFeedback(std::nullopt);
             w.setShowStrip(true);
         }},
        {"02-copy-markdown", [](W& w, O&) { w.setCopiedFeedback(OutputFormat::markdown); }},
        {"03-markdown-edit",
         [](W& w, O&) {
             w.setCopiedFeedback(std::nullopt);
             w.setFormat(OutputFormat::markdown);
             markEdited(w);
         }},
        {"04-formula-formatted", [](W& w, O&) { selectResult(w, OCRTask::formula, OutputFormat::formatted); }},
        {"05-formula-latex", [](W& w, O&) { selectResult(w, OCRTask::formula, OutputFormat::latex); }},
        {"06-copy-latex", [](W& w, O&) { w.setCopiedFeedback(OutputFormat::latex); }},
        {"07-table-formatted",
         [](W& w, O&) {
             w.setCopiedFeedback(std::nullopt);
             selectResult(w, OCRTask::table, OutputFormat::formatted);
         }},
        {"08-table-csv", [](W& w, O&) { selectResult(w, OCRTask::table, OutputFormat::csv); }},
        {"09-engine-sheet",
         [](W& w, O& window) {
             selectResult(w, OCRTask::document, OutputFormat::formatted);
             window.setSheetShown(true);
         }},
        {"10-dark-mode",
         [](W& w, O& window) {
             window.setSheetShown(false);
             applyAppearance(Appearance::dark);
             window.showMainView();
             w.setShowStrip(true);
         }},
    };
    return steps;
}

// Renders the clip's frames into `frames`; a frame that cannot be written is left out.
void renderFrames(const QDir& frames)
{
    applyAppearance(Appearance::light);
    app::Workspace workspace(false);
    OffscreenWindow window(workspace, kWindowSize);
    int step = 0;
    for (const ClipStep& each : clipSteps()) {
        each.change(workspace, window);
        const std::optional<QImage> picture = window.render(kFrameSettleMs);
        if (interruptedStatus()) return;
        if (picture) writePicture(*picture, frames.filePath(QString::asprintf("frame_%03d.png", step)));
        ++step;
    }
}

QStringList encoderArguments(const QDir& frames, const QString& clipPath)
{
    return {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-framerate"), QStringLiteral("1"), QStringLiteral("-i"),
            frames.filePath(QStringLiteral("frame_%03d.png")), QStringLiteral("-vf"),
            QStringLiteral("scale=1280:820:flags=lanczos,fps=30,format=yuv420p"), QStringLiteral("-c:v"),
            QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("medium"), QStringLiteral("-crf"),
            QStringLiteral("18"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), clipPath};
}

void reportMissingEncoder()
{
    std::fputs("quillon: cannot record the clip: the video encoder ffmpeg was not found on PATH "
               "(install the ffmpeg package)\n",
               stderr);
}

// Runs the encoder over the frames and returns its exit status; it may be ended by a
// termination signal, which then decides the status.
int encode(const QString& encoder, const QDir& frames, const QString& clipPath)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(encoder, encoderArguments(frames, clipPath));
    if (!process.waitForStarted()) {
        reportMissingEncoder();
        return kEncoderMissingStatus;
    }
    // An event loop rather than a blocking wait, so a termination signal can end the encoder.
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning) loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    if (auto status = interruptedStatus()) return *status;
    if (process.exitStatus() == QProcess::CrashExit) return 128 + process.exitCode();
    return process.exitCode();
}

int recordClip(const QString& clipPath)
{
    QDir().mkpath(QFileInfo(clipPath).absolutePath()); // the encoder reports what still fails
    // Looked up first, so a machine without it learns so before the frames are drawn.
    const QString encoder = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (encoder.isEmpty()) {
        reportMissingEncoder();
        return kEncoderMissingStatus;
    }

    // The frames are this run's own: in a folder only this user can open, gone however the
    // run ends (a termination signal ends the loops, and so comes back through here).
    const std::unique_ptr<QTemporaryDir> framesFolder = platform::privateTemporaryFolder(QStringLiteral("quillon-clip-"));
    if (!framesFolder->isValid()) {
        std::fprintf(stderr, "quillon: cannot record the clip: cannot create a folder in '%s': %s\n",
                     qPrintable(platform::temporaryFolder()), qPrintable(framesFolder->errorString()));
        return 1;
    }
    const QDir frames(framesFolder->path());
    renderFrames(frames);
    const std::optional<int> interrupted = interruptedStatus();
    return interrupted ? *interrupted : encode(encoder, frames, clipPath);
}

// Both modes run inside an application object that is gone before the process ends.
int runInApplication(int argc, char** argv, const std::function<int()>& mode)
{
    prepareOffscreenPlatform();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    return mode();
}

} // namespace

void runSnapshotRenderer(const QString& directory, int argc, char** argv)
{
    std::exit(runInApplication(argc, argv, [&] { return renderSnapshots(directory); }));
}

void runClipRecorder(const QString& path, int argc, char** argv)
{
    std::exit(runInApplication(argc, argv, [&] { return recordClip(path); }));
}

} // namespace quillon::demo
