#include "app/CaptureLibrary.h"

#include "app/LibraryHousekeeping.h"
#include "app/LibraryPaths.h"
#include "app/TerminalOutput.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/PageWordsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLockFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <unistd.h>

namespace quillon::app {

namespace {

// Saves from several processes wait this long for each other before giving up.
constexpr int kLockWaitMs = 10000;
// A lock left by a process that died is taken over after this.
constexpr int kStaleLockMs = 30000;
// Changes to the library file come in bursts (temporary file, rename); one reload after the last.
constexpr int kReloadDelayMs = 300;
// An image file no capture names is set aside only when older than this: an import in another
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

// Library files that could not be read are kept beside it under this suffix and a time stamp.
const QString kKeptSuffix = QStringLiteral(".unreadable-");

// Why a small file cannot be written into the folder, in the system's words. The lock file's
// own failure says only that it failed; a full disk or a read-only one is what the user needs.
QString writeFailureIn(const QString& folder)
{
    QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.quillon-probe-XXXXXX"));
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    // About what a lock file holds.
    const char block[256] = {};
    int failure = ::write(fd, block, sizeof block) == ssize_t(sizeof block) ? 0 : (errno ? errno : ENOSPC);
    if (!failure && ::fsync(fd) != 0) failure = errno;
    ::close(fd);
    ::unlink(probe.constData());
    return failure ? QString::fromLocal8Bit(std::strerror(failure)) : QStringLiteral("unknown reason");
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
    if (m_persistent) return storedImagesFolderPath();
    if (!m_scratch || !m_scratch->isValid()) m_scratch = platform::privateTemporaryFolder(QStringLiteral("quillon-"));
    // Where no folder can be made, no image can be written either: the writes fail as before.
    return m_scratch->isValid() ? m_scratch->path() : platform::temporaryFolder();
}

// MARK: - Start-up

std::optional<Library> CaptureLibrary::load()
{
    if (!m_persistent) return std::nullopt;
    // Whether the stored images can be seen is decided before anything is made: a folder that
    // is missing (an unmounted disk) must not make every capture go.
    const QString storedFolder = storedImagesFolderPath();
    const bool imagesVisible = folderIsVisible(storedFolder);
    platform::makePrivateFolder(applicationFolderPath());
    mendPermissions();
    QString lockError;
    m_startupLock = lock(lockError);

    LibraryReading reading = readLibrary(libraryFilePath());
    if (reading.state == LibraryReading::State::unreadable) keepUnreadableFile(reading.problem);
    if (reading.state != LibraryReading::State::read) {
        if (!imagesVisible && !noteStoredFolderAway({})) platform::makePrivateFolder(storedFolder);
        return std::nullopt;
    }
    if (!reading.complete()) keepFileWithEntriesLeftOut(reading);

    Library library = std::move(reading.library);
    m_history.lastSeen = captureIds(library.captures);
    const QString samplePath = samplePagePath();
    std::vector<Capture> kept;
    for (Capture& capture : library.captures) {
        restoreSetAsideImage(capture, storedFolder);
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
    library.captures = std::move(kept);
    if (imagesVisible) {
        if (!m_mustNotReplace) removeOrphanedImages(library.captures);
    } else if (!noteStoredFolderAway(library.captures)) {
        platform::makePrivateFolder(storedFolder);
    }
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

bool CaptureLibrary::noteStoredFolderAway(const std::vector<Capture>& captures)
{
    const QString folder = storedImagesFolderPath();
    const auto stored = std::count_if(captures.begin(), captures.end(),
                                      [&](const Capture& c) { return isInsideFolder(c.imagePath, folder); });
    // A library file kept aside (or one that could not even be kept) names captures as well:
    // they can be restored only if their folder is not made anew, empty, while it is away.
    if (stored == 0 && !setAsideTextMayName(folder)) return false;
    m_imageFolderProblem = QStringLiteral("the folder '%1' is missing").arg(folder);
    if (stored == 0) {
        m_startupNotes << QStringLiteral("the folder '%1' is missing, yet a library file kept aside names images "
                                         "stored in it; it is not made anew until it is back (make the folder to "
                                         "store new captures)")
                              .arg(folder);
        return true;
    }
    m_startupNotes << QStringLiteral("the folder '%1' is missing, yet the library names %2 stored in it; %3 "
                                     "until it is back (make the folder to let %4 go)")
                          .arg(folder, countText(stored, "capture", "captures"),
                               stored == 1 ? QStringLiteral("it is kept as it is") : QStringLiteral("they are kept as they are"),
                               stored == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    return true;
}

bool CaptureLibrary::keepAside(KeepBy how, QString& keptAs, QString& error) const
{
    const QString path = libraryFilePath();
    const QFileInfo info(path);
    // An empty file holds nothing to keep; what is not a file at all (a folder in its place) is
    // not ours to move, and the save that would replace it fails on it.
    if (!info.isFile() || info.size() == 0) return true;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString backup = path + kKeptSuffix + stamp;
    for (int n = 2; QFileInfo::exists(backup); ++n)
        backup = path + kKeptSuffix + stamp + QLatin1Char('-') + QString::number(n);
    QFile file(path);
    // Moving needs no room on the disk; a copy leaves the file in place should the save that
    // replaces it fail.
    if (how == KeepBy::moving ? file.rename(backup) : file.copy(backup)) {
        keptAs = backup;
        return true;
    }
    error = file.errorString();
    return false;
}

void CaptureLibrary::keepUnreadableFile(const QString& problem)
{
    // The next save replaces an unreadable library file; keep it so nothing the user had is lost.
    QString keptAs;
    QString error;
    const QString path = libraryFilePath();
    if (!keepAside(KeepBy::moving, keptAs, error)) {
        m_mustNotReplace = QStringLiteral("it cannot be read (%1) and cannot be kept aside (%2)").arg(problem, error);
        m_startupNotes << QStringLiteral("'%1' cannot be read (%2) and cannot be kept aside (%3); it is left as it is "
                                         "and nothing is saved").arg(path, problem, error);
    } else if (!keptAs.isEmpty()) {
        m_startupNotes << QStringLiteral("'%1' cannot be read (%2); it is kept as '%3' and the library starts empty")
                              .arg(path, problem, keptAs);
    }
}

void CaptureLibrary::keepFileWithEntriesLeftOut(const LibraryReading& reading)
{
    const bool one = reading.capturesLeftOut + reading.copiesLeftOut == 1;
    const QString entries = reading.leftOut();
    QString keptAs;
    QString error;
    const QString path = libraryFilePath();
    if (!keepAside(KeepBy::copying, keptAs, error)) {
        m_mustNotReplace = QStringLiteral("it holds %1 that cannot be read, and no copy of it can be kept (%2)").arg(entries, error);
        m_startupNotes << QStringLiteral("'%1' holds %2 that cannot be read, and no copy of it can be kept (%3); it is "
                                         "left as it is and nothing is saved").arg(path, entries, error);
        return;
    }
    m_keptStamp = fileStamp();
    m_startupNotes << QStringLiteral("'%1' holds %2 that cannot be read; %3 left out, and the file as it was is kept as '%4'")
                          .arg(path, entries, one ? QStringLiteral("it is") : QStringLiteral("they are"), keptAs);
}

void CaptureLibrary::removeOrphanedImages(const std::vector<Capture>& captures)
{
    const QString folder = storedImagesFolderPath();
    std::set<QString> named;
    for (const Capture& c : captures) {
        const QString image = QDir::cleanPath(c.imagePath);
        named.insert(image);
        // A PDF page's text layer beside its image belongs to the capture too.
        named.insert(platform::pageWordsPath(image));
    }
    // A library file kept aside is only worth restoring with the images it names; one that
    // cannot be looked into might name any of them.
    const auto keptNames = namesInKeptFiles();
    if (!keptNames) return;
    const auto isNamed = [&](const QString& fileName) {
        if (named.count(QDir::cleanPath(folder + QLatin1Char('/') + fileName))) return true;
        // Images and text layers share the name before the first dot, which the kept file holds.
        const QByteArray stem = QFile::encodeName(fileName.section(QLatin1Char('.'), 0, 0));
        return std::any_of(keptNames->begin(), keptNames->end(), [&](const QByteArray& text) { return text.contains(stem); });
    };
    const int setAside = sweepStoredImages(folder, isNamed, kOrphanAgeSeconds);
    if (setAside == 0) return;
    m_housekeeping.imagesSetAside = setAside;
    m_housekeeping.unlistedFolder = folder + QLatin1Char('/') + kUnlistedFolderName;
    m_startupNotes << QStringLiteral("%1 that no library file lists %2 moved to '%3', where a library restored later "
                                     "finds %4; %5 deleted after %6 days there")
                          .arg(countText(setAside, "image", "images"),
                               setAside == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                               m_housekeeping.unlistedFolder,
                               setAside == 1 ? QStringLiteral("it") : QStringLiteral("them"),
                               setAside == 1 ? QStringLiteral("it is") : QStringLiteral("they are"))
                          .arg(kUnlistedKeepDays);
}

void CaptureLibrary::restoreSetAsideImage(Capture& capture, const QString& storedFolder)
{
    // A library restored after a stale one (an older copy, the losing side of a sync conflict)
    // names images the stale one's start set aside: they come back, not counted as gone.
    if (QFileInfo::exists(capture.imagePath)) return;
    const QString name = QFileInfo(capture.imagePath).fileName();
    if (restoreUnlistedImage(storedFolder, name)) capture.imagePath = QDir(storedFolder).filePath(name);
}

void CaptureLibrary::mendPermissions()
{
    // Screen snips and their text are the user's alone; an application folder made before this
    // program took care of it, or by hand, may still let others in.
    if (!mendLibraryPermissions(applicationFolderPath(), storedImagesFolderPath())) return;
    m_housekeeping.permissionsMended = true;
    m_startupNotes << QStringLiteral("other users could read the captures and the library in '%1'; now only you can")
                          .arg(applicationFolderPath());
}

bool CaptureLibrary::setAsideTextMayName(const QString& folder) const
{
    // Unreadable and still in place: what it names is unknown, so it may name anything.
    if (m_mustNotReplace) return true;
    const auto keptNames = namesInKeptFiles();
    if (!keptNames) return true;
    // The folder as JSON text holds it: plainly, or with "/" escaped as this program writes it.
    const QByteArray plain = folder.toUtf8() + '/';
    QByteArray escaped = plain;
    escaped.replace('\\', "\\\\").replace('"', "\\\"").replace('/', "\\/");
    return std::any_of(keptNames->begin(), keptNames->end(),
                       [&](const QByteArray& text) { return text.contains(plain) || text.contains(escaped); });
}

std::optional<std::vector<QByteArray>> CaptureLibrary::namesInKeptFiles()
{
    std::vector<QByteArray> texts;
    const QDir folder(applicationFolderPath());
    for (const QFileInfo& kept : folder.entryInfoList({QStringLiteral("library.json") + kKeptSuffix + QLatin1Char('*')}, QDir::Files)) {
        QFile file(kept.absoluteFilePath());
        // One that cannot be looked into might name any image: then none may go.
        if (file.size() > kMaxLibraryFileBytes || !file.open(QIODevice::ReadOnly)) return std::nullopt;
        texts.push_back(file.readAll());
        if (file.error() != QFileDevice::NoError) return std::nullopt;
    }
    return texts;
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
        : QStringLiteral("cannot write '%1': cannot create '%2': %3")
              .arg(libraryFilePath(), libraryLockPath(), writeFailureIn(applicationFolderPath()));
    return nullptr;
}

bool CaptureLibrary::write(Library& library, QString& error)
{
    const QString path = libraryFilePath();
    if (m_mustNotReplace) {
        error = QStringLiteral("cannot write '%1': %2").arg(path, *m_mustNotReplace);
        return false;
    }
    if (!platform::makePrivateFolder(applicationFolderPath())) {
        error = QStringLiteral("cannot create the folder '%1'").arg(applicationFolderPath());
        return false;
    }
    // One process at a time reads, merges and writes; the others wait their turn.
    std::unique_ptr<QLockFile> held;
    if (!m_startupLock) {
        held = lock(error);
        if (!held) return false;
    }
    const LibraryReading disk = readLibrary(path);
    if (disk.state == LibraryReading::State::read) mergeFromDisk(library, disk);
    // What another process (or a hand) left in the file that cannot be read goes aside, not away.
    if (disk.state == LibraryReading::State::unreadable || (disk.state == LibraryReading::State::read && !disk.complete()
                                                            && m_keptStamp != fileStamp())) {
        QString keptAs;
        QString keepError;
        if (!keepAside(KeepBy::moving, keptAs, keepError)) {
            error = QStringLiteral("cannot write '%1': it holds what cannot be read and cannot be kept aside (%2)").arg(path, keepError);
            return false;
        }
    }
    if (!writeLibraryFile(path, library, &error)) return false;
    m_history.lastSeen = captureIds(library.captures);
    // Taken under the lock, so no other process's write can come between.
    m_writtenStamp = fileStamp();
    m_keptStamp.reset();
    return true;
}

bool CaptureLibrary::takeInChanges(Library& library)
{
    if (!m_persistent) return false;
    bool changed = false;
    if (!m_writtenStamp || *m_writtenStamp != fileStamp()) {
        // A missing or unreadable file has nothing to add and must not count as everything removed.
        const LibraryReading disk = readLibrary(libraryFilePath());
        if (disk.state == LibraryReading::State::read) {
            mergeFromDisk(library, disk);
            changed = true;
        }
    }
    rewatch();
    return changed;
}

void CaptureLibrary::mergeFromDisk(Library& library, const LibraryReading& disk)
{
    library = mergeLibrary(library, disk.library, m_history);
    m_history.lastSeen = captureIds(disk.library.captures);
}

void CaptureLibrary::removeCapture(const Capture& capture)
{
    m_history.removedHere.insert(capture.id);
    for (const QString& file : ownedFiles(capture)) QFile::remove(file);
}

QStringList CaptureLibrary::ownedFiles(const Capture& capture) const
{
    if (!m_persistent) return {};
    // By where they really are: a name inside the folder may lead through a link to anywhere.
    // A PDF page's text layer lives beside its image and goes with it.
    const QString folder = storedImagesFolderPath();
    QStringList files;
    for (const QString& path : {capture.imagePath, platform::pageWordsPath(capture.imagePath)})
        if (const auto real = realFileInside(path, folder)) files << *real;
    return files;
}

bool CaptureLibrary::writeBack(const QString& path, const QByteArray& bytes) const
{
    if (!m_persistent) return false;
    const auto place = realPlaceInside(path, storedImagesFolderPath());
    return place && platform::writePrivateFileAtomically(*place, bytes);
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
