// Where captures come from: screen snips, opened and dropped files and folders, the clipboard.

#include "app/Workspace.h"

#include "app/CaptureImport.h"
#include "app/ExportNames.h"
#include "app/LibraryHousekeeping.h"
#include "app/Localization.h"
#include "output/FormatConversion.h"
#include "platform/Clipboard.h"
#include "platform/FileName.h"
#include "platform/FileMove.h"
#include "platform/ScreenGrabberNull.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QTime>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

namespace quillon::app {

namespace {

const char* const kOpenPatterns = "(*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG *.heic *.HEIC *.pdf *.PDF "
                                  "*.tif *.TIF *.tiff *.TIFF)";

// Waits until no recognition of `id` for `task` is in flight; the result it stored, or none when
// it failed.
QCoro::Task<std::optional<output::Recognition>> finishedRecognition(QPointer<Workspace> workspace, QUuid id, OCRTask task)
{
    const QString key = RecognitionActivity::runKey(id, task);
    while (workspace && workspace->activity().isRunning(key))
        co_await qCoro(workspace->activityObject(), &RecognitionActivity::runningChanged);
    const Capture* capture = workspace ? workspace->capture(id) : nullptr;
    if (!capture) co_return std::nullopt;
    co_return Workspace::storedRecognition(*capture, task);
}

} // namespace

void Workspace::setScreenRecordingDenied(bool denied)
{
    if (m_screenRecordingDenied == denied) return;
    m_screenRecordingDenied = denied;
    emit screenRecordingDeniedChanged();
}

void Workspace::bringWorkspaceForward()
{
    if (m_openWorkspaceWindow) m_openWorkspaceWindow();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible()) continue;
        window->raise();
        window->requestActivate();
        return;
    }
}

void Workspace::setScreenGrabber(std::unique_ptr<platform::ScreenGrabber> grabber)
{
    m_screenGrabber = std::move(grabber);
}

QCoro::Task<std::optional<Capture>> Workspace::captureScreen()
{
    if (!m_screenGrabber) m_screenGrabber = std::make_unique<platform::ScreenGrabberNull>();
    QPointer<Workspace> self(this);
    const platform::SnipResult result = co_await m_screenGrabber->snip();
    if (!self) co_return std::nullopt;

    // Linux desktops ask for permission while the snip runs, so the answer comes afterwards.
    if (result.outcome == platform::SnipOutcome::denied || result.outcome == platform::SnipOutcome::unavailable) {
        const SnipRefusal refusal =
            result.outcome == platform::SnipOutcome::denied ? SnipRefusal::denied : SnipRefusal::unavailable;
        const bool changed = refusal != m_snipRefusal;
        m_snipRefusal = refusal;
        if (changed && m_screenRecordingDenied) emit screenRecordingDeniedChanged();
        setScreenRecordingDenied(true);
        bringWorkspaceForward();
        co_return std::nullopt;
    }
    setScreenRecordingDenied(false);
    if (result.outcome != platform::SnipOutcome::saved) co_return std::nullopt;

    const QString target = storagePath(imageFolder(), QStringLiteral("Snip.png"));
    if (!platform::moveFile(result.path, target)) co_return std::nullopt;
    // The screenshot tool chose the file's mode; a stored capture is the user's alone.
    makeFileOwnerOnly(target);
    Capture capture = makeCapture(localized(QStringLiteral("Snip")),
                                  QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat), target);
    addCaptures({capture});
    co_return capture;
}

QCoro::Task<> Workspace::screenSnip()
{
    QPointer<Workspace> self(this);
    const auto capture = co_await captureScreen();
    if (!self || !capture) co_return;
    co_await recognize(capture->id, m_task);
}

QCoro::Task<> Workspace::snipAndCopy(OCRTask task, OutputFormat format)
{
    QPointer<Workspace> self(this);
    const auto capture = co_await captureScreen();
    if (!self || !capture) co_return;
    setTask(task);
    const QUuid id = capture->id;
    auto recognition = co_await recognize(id, task);
    if (!self) co_return;
    // The window recognizes a capture as soon as it shows it, so its run may have come first and
    // turned this one away: then that run's result is the one to copy.
    if (!recognition) recognition = co_await finishedRecognition(self, id, task);
    if (!self || !recognition) co_return;
    copyText(QString::fromStdU16String(output::outputText(*recognition, format)), format);
}

void Workspace::openFiles()
{
    if (!m_openPanel) return;
    const QStringList chosen =
        m_openPanel(localized(QStringLiteral("Images and PDFs")) + QLatin1Char(' ') + QString::fromLatin1(kOpenPatterns));
    if (!chosen.isEmpty()) importURLs(chosen);
}

QCoro::Task<> Workspace::importURLs(QStringList locations)
{
    const QString folder = imageFolder();
    QPointer<Workspace> self(this);
    // A long document takes a while to import: the notice counts its pages from the start.
    const ImportProgress progress = [self](const QString& path, int done, int total) {
        const QString name = platform::displayFileName(QFileInfo(path).fileName());
        // Handed to the user-interface thread, which alone may look at the workspace.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, name, done, total] {
                if (self)
                    self->setImportNotice(localized(QStringLiteral("Importing %1: %2 of %3 pages…"))
                                              .arg(name, QString::number(done), QString::number(total)));
            },
            Qt::QueuedConnection);
    };
    // A named future: GCC 12 destroys lambda temporaries inside a co_await expression twice.
    QFuture<ImportResult> importing =
        QtConcurrent::run([locations, folder, progress] { return importFiles(locations, folder, nullptr, progress); });
    ImportResult made = co_await importing;
    if (!self) co_return;
    // What could not be opened is named; the rest is imported all the same.
    setImportNotice(app::importNotice(made.problems));
    std::vector<Capture> list = std::move(made.captures);
    if (list.empty()) co_return;
    const QUuid first = list.front().id;
    addCaptures(std::move(list));
    co_await recognize(first, m_task);
}

void Workspace::setImportNotice(std::optional<QString> notice)
{
    if (m_importNotice == notice) return;
    m_importNotice = std::move(notice);
    emit importNoticeChanged();
}

bool Workspace::pasteImage()
{
    // Folders on the clipboard are passed over; every file is imported or named with the reason
    // it cannot be.
    QStringList files;
    bool supported = false;
    for (const QString& path : platform::Clipboard::fileLocations()) {
        if (platform::isFolder(path)) continue;
        files << path;
        supported = supported || isSupportedFile(path);
    }
    if (supported) {
        importURLs(files);
        return true;
    }

    const QImage image = platform::Clipboard::image();
    if (image.isNull()) {
        if (files.isEmpty()) return false;
        importURLs(files);
        return true;
    }
    const QString path = storagePath(imageFolder(), QStringLiteral("Clipboard.png"));
    if (!writePNG(image, path, kCaptureDotsPerInch)) return false;
    const Capture capture = makeCapture(localized(QStringLiteral("Clipboard")), pixelSizeText(image.size()), path);
    addCaptures({capture});
    // Recognized once this call has returned, with the task current at that moment.
    QMetaObject::invokeMethod(
        this, [this, id = capture.id] { recognize(id, m_task); }, Qt::QueuedConnection);
    return true;
}

bool Workspace::clipboardHasImage() const
{
    if (platform::Clipboard::canProvideImage()) return true;
    const QStringList files = platform::Clipboard::fileLocations();
    return std::any_of(files.begin(), files.end(), [](const QString& path) { return isSupportedFile(path); });
}

void Workspace::openScreenRecordingSettings()
{
    platform::openScreenRecordingSettings();
}

bool Workspace::canOpenScreenRecordingSettings() const
{
    return platform::canOpenScreenRecordingSettings();
}

} // namespace quillon::app
