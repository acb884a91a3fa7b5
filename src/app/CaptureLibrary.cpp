#include "app/CaptureLibrary.h"

#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "platform/AppPaths.h"
#include "platform/PageWordsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLockFile>

#include <set>

namespace quillon::app {

namespace {

// Saves from several processes wait this long for each other before giving up.
constexpr int kLockWaitMs = 10000;
// A lock left by a process that died is taken over after this.
constexpr int kStaleLockMs = 30000;
// Changes to the library file come in bursts (temporary file, rename); one reload after the last.
constexpr int kReloadDelayMs = 300;
// An image file no capture names is removed only when older than this: an import in another
// process writes its images before it saves the captures naming them.
constexpr qint64 kOrphanAgeSeconds = 10 * 60;

// Whether the folder is there and can be listed: only then does a missing file mean it is gone.
bool folderIsVisible(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

QString libraryLockPath()
{
    return libraryFilePath() + QStringLiteral(".lock");
}

} // namespace

CaptureLibrary::CaptureLibrary(bool persistent, QObject* parent) : QObject(parent), m_persistent(persistent)
{
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &CaptureLibrary::changedOnDisk);
}

CaptureLibrary::~CaptureLibrary() = default;

QString CaptureLibrary::imageFolder() const
{
    return m_persistent ? storedImagesFolderPath() : platform::temporaryFolder();
}

// MARK: - Start-up

std::optional<Library> CaptureLibrary::load()
{
    if (!m_persistent) return std::nullopt;
    // Whether the stored images can be seen is decided before the folder is made: a folder that
    // was missing (an unmounted disk) must not make every capture go.
    const QString storedFolder = storedImagesFolderPath();
    const bool imagesVisible = folderIsVisible(storedFolder);
    QDir().mkpath(storedFolder);
    QString lockError;
    m_startupLock = lock(lockError);

    auto library = readLibraryFile(libraryFilePath());
    if (!library) {
        keepUnreadableFile();
        return std::nullopt;
    }
    m_history.lastSeen = captureIds(library->captures);
    const QString samplePath = samplePagePath();
    std::vector<Capture> kept;
    for (Capture& capture : library->captures) {
        repointMovedImage(capture, storedFolder, samplePath);
        // An image is gone only when its folder can be seen; an unreachable folder keeps them all.
        const bool visible = isInsideFolder(capture.imagePath, storedFolder)
            ? imagesVisible
            : folderIsVisible(QFileInfo(capture.imagePath).absolutePath());
        if (capture.imagePath == samplePath || !visible || QFileInfo::exists(capture.imagePath))
            kept.push_back(std::move(capture));
        else
            m_history.removedHere.insert(capture.id);
    }
    library->captures = std::move(kept);
    if (imagesVisible) removeOrphanedImages(library->captures);
    return library;
}

void CaptureLibrary::open()
{
    m_startupLock.reset();
    if (m_persistent) watch();
}

void CaptureLibrary::repointMovedImage(Capture& capture, const QString& storedFolder, const QString& samplePath)
{
    // A library restored or moved under another home still names its images by their old
    // paths, while the images came along into this folder under the same fresh names. Without
    // this the captures would count as gone and their images as orphans to delete.
    if (QFileInfo::exists(capture.imagePath)) return;
    const QFileInfo old(capture.imagePath);
    const QString moved = QDir(storedFolder).filePath(old.fileName());
    if (moved != capture.imagePath && QFileInfo(moved).isFile()) {
        capture.imagePath = moved;
    } else if (old.fileName() == QFileInfo(samplePath).fileName()
               && old.dir().dirName() == QFileInfo(samplePath).dir().dirName()) {
        capture.imagePath = samplePath;
    }
}

void CaptureLibrary::keepUnreadableFile()
{
    // The next save replaces an unreadable library file; keep a copy so nothing the user had is lost.
    const QString path = libraryFilePath();
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0) return;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString backup = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(backup); ++n)
        backup = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    QFile::copy(path, backup);
}

void CaptureLibrary::removeOrphanedImages(const std::vector<Capture>& captures)
{
    // Only files directly inside the folder, never following a link out of it.
    const QString folder = storedImagesFolderPath();
    std::set<QString> named;
    for (const Capture& c : captures) {
        const QString image = QDir::cleanPath(c.imagePath);
        named.insert(image);
        // A PDF page's text layer beside its image belongs to the capture too.
        named.insert(platform::pageWordsPath(image));
    }
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-kOrphanAgeSeconds);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || entry.isSymLink()) continue;
        const QString path = QDir::cleanPath(entry.absoluteFilePath());
        if (named.count(path) || !isInsideFolder(path, folder)) continue;
        if (entry.lastModified().toUTC() > cutoff) continue;
        QFile::remove(path);
    }
}

// MARK: - Saving and sharing

bool CaptureLibrary::save(Library& library)
{
    if (!m_persistent) return true;
    QString error;
    const bool saved = write(library, error);
    m_saveError = saved ? std::nullopt : std::optional<QString>(error);
    return saved;
}

std::unique_ptr<QLockFile> CaptureLibrary::lock(QString& error) const
{
    auto lock = std::make_unique<QLockFile>(libraryLockPath());
    lock->setStaleLockTime(kStaleLockMs);
    if (lock->tryLock(kLockWaitMs)) return lock;
    error = lock->error() == QLockFile::LockFailedError
        ? QStringLiteral("cannot write '%1': another process holds '%2'").arg(libraryFilePath(), libraryLockPath())
        : QStringLiteral("cannot write '%1': cannot create '%2'").arg(libraryFilePath(), libraryLockPath());
    return nullptr;
}

bool CaptureLibrary::write(Library& library, QString& error)
{
    const QString path = libraryFilePath();
    if (!QDir().mkpath(applicationFolderPath())) {
        error = QStringLiteral("cannot create the folder '%1'").arg(applicationFolderPath());
        return false;
    }
    // One process at a time reads, merges and writes; the others wait their turn.
    std::unique_ptr<QLockFile> held;
    if (!m_startupLock) {
        held = lock(error);
        if (!held) return false;
    }
    mergeFromDisk(library);
    if (!writeLibraryFile(path, library, &error)) return false;
    m_history.lastSeen = captureIds(library.captures);
    // Taken under the lock, so no other process's write can come between.
    m_writtenStamp = fileStamp();
    return true;
}

bool CaptureLibrary::takeInChanges(Library& library)
{
    if (!m_persistent) return false;
    const bool changed = (!m_writtenStamp || *m_writtenStamp != fileStamp()) && mergeFromDisk(library);
    rewatch();
    return changed;
}

bool CaptureLibrary::mergeFromDisk(Library& library)
{
    auto disk = readLibraryFile(libraryFilePath());
    // A missing or unreadable file has nothing to add and must not count as everything removed.
    if (!disk) return false;
    library = mergeLibrary(library, *disk, m_history);
    m_history.lastSeen = captureIds(disk->captures);
    return true;
}

void CaptureLibrary::removeCapture(const Capture& capture)
{
    m_history.removedHere.insert(capture.id);
    if (!m_persistent || !isInsideFolder(capture.imagePath, storedImagesFolderPath())) return;
    QFile::remove(capture.imagePath);
    // A PDF page's text layer lives beside its image and goes with it.
    QFile::remove(platform::pageWordsPath(capture.imagePath));
}

std::pair<qint64, qint64> CaptureLibrary::fileStamp()
{
    const QFileInfo file(libraryFilePath());
    return {file.size(), file.lastModified().toMSecsSinceEpoch()};
}

void CaptureLibrary::watch()
{
    m_watcher = new QFileSystemWatcher(this);
    // The folder tells of the file being replaced; the file itself of writes in place.
    m_watcher->addPath(applicationFolderPath());
    if (QFileInfo::exists(libraryFilePath())) m_watcher->addPath(libraryFilePath());
    const auto changed = [this] { m_settle.start(kReloadDelayMs); };
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, changed);
}

void CaptureLibrary::rewatch()
{
    // A file replaced by a rename is a new file to the watcher.
    if (m_watcher && QFileInfo::exists(libraryFilePath()) && !m_watcher->files().contains(libraryFilePath()))
        m_watcher->addPath(libraryFilePath());
}

} // namespace quillon::app
