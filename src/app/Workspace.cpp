#include "app/Workspace.h"

#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "app/SampleCapture.h"
#include "app/ThumbnailImage.h"
#include "engine/OCREngine.h"
#include "platform/ImageDecoder.h"
#include "platform/GlobalHotKey.h"
#include "platform/ScreenGrabber.h"
#include "platform/AppPaths.h"
#include "platform/PageWordsFile.h"
#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace quillon::app {

namespace {

// Thumbnails and full images together; the cache drops the least recently used beyond this.
constexpr qsizetype kImageCacheBytes = qsizetype(512) * 1024 * 1024;

// The capture with an id in a list, const or not.
template <typename Captures> auto findById(Captures& captures, const QUuid& id)
{
    return std::find_if(captures.begin(), captures.end(), [&](const Capture& c) { return c.id == id; });
}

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

qsizetype imageCost(const QImage& image)
{
    return std::max<qsizetype>(1, image.sizeInBytes());
}

} // namespace

Workspace::Workspace(bool persistent, std::unique_ptr<engine::OCREngine> engine, QObject* parent, bool drawSamplePage)
    : QObject(parent)
    , m_persistent(persistent)
    , m_engine(std::move(engine))
{
    // 1. Fields; the hot-key wish is the stored bool, true when absent or not a bool.
    m_globalHotKeyEnabled =
        platform::boolPreference(QStringLiteral("quillon.globalHotKeyEnabled")).value_or(true);

    // 2. The engine and the image cache.
    if (!m_engine) m_engine = std::make_unique<engine::OCREngine>();
    m_imageCache.setMaxCost(kImageCacheBytes);
    m_feedbackTimer.setSingleShot(true);
    m_feedbackTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_feedbackTimer, &QTimer::timeout, this, &Workspace::clearCopiedFeedback);
    for (auto changed : {&Workspace::selectedIDChanged, &Workspace::taskChanged, &Workspace::runningChanged,
                         &Workspace::errorsChanged})
        connect(this, changed, this, &Workspace::selectedStateChanged);

    platform::allowImagesUpToPixelLimit();
    m_reloadTimer.setSingleShot(true);
    connect(&m_reloadTimer, &QTimer::timeout, this, &Workspace::reloadLibrary);

    // 3. The stored library. Whether the stored images can be seen is decided before the folder
    // is made: a folder that was missing (an unmounted disk) must not make every capture go.
    // The library stays locked until the first save, so two processes starting on an empty
    // library do not both add a sample capture.
    std::unique_ptr<QLockFile> startupLock;
    if (m_persistent) {
        const bool imagesVisible = folderIsVisible(storedImagesFolderPath());
        QDir().mkpath(storedImagesFolderPath());
        QString lockError;
        startupLock = lockLibrary(lockError);
        m_heldLibraryLock = startupLock.get();
        if (loadLibrary(imagesVisible) && imagesVisible) removeOrphanedImages();
    }

    // 4. An empty library starts with the sample capture.
    if (m_captures.empty()) m_captures.push_back(sampleCapture());

    // 5. The sample page image is drawn again whenever it is missing.
    const QString samplePath = samplePagePath();
    const bool refersToSample = std::any_of(m_captures.begin(), m_captures.end(),
                                            [&](const Capture& c) { return c.imagePath == samplePath; });
    if (drawSamplePage && refersToSample && !QFileInfo::exists(samplePath)) renderSamplePage();

    // 6. Select the first capture.
    m_selectedID = m_captures.front().id;

    // 7.
    save();
    m_heldLibraryLock = nullptr;
    startupLock.reset();
    if (m_persistent) watchLibrary();

    // 8. Shut down cleanly when the application quits. Direct: by the time a queued call would
    // be delivered the event loop has stopped, and the worker would outlive the program.
    if (auto* app = QCoreApplication::instance()) {
        m_terminateObserver = connect(app, &QCoreApplication::aboutToQuit, this,
                                      &Workspace::onWillTerminate, Qt::DirectConnection);
    }

    // 9. The global hot key, when the user wants it.
    if (m_persistent && m_globalHotKeyEnabled) registerHotKey();
}

Workspace::~Workspace()
{
    disconnect(m_terminateObserver);
    // A workspace that goes away without the application quitting (a terminal command, a test)
    // still must not leave its worker running.
    m_engine->shutdown();
}

bool Workspace::loadLibrary(bool storedImagesVisible)
{
    const QString path = libraryFilePath();
    auto library = readLibraryFile(path);
    if (!library) {
        keepUnreadableLibrary();
        return false;
    }
    m_libraryHistory.lastSeen = captureIds(library->captures);
    const QString samplePath = samplePagePath();
    const QString storedFolder = storedImagesFolderPath();
    for (Capture& capture : library->captures) {
        repointMovedImage(capture, storedFolder, samplePath);
        // An image is gone only when its folder can be seen; an unreachable folder keeps them all.
        const bool visible = isInsideFolder(capture.imagePath, storedFolder)
            ? storedImagesVisible
            : folderIsVisible(QFileInfo(capture.imagePath).absolutePath());
        if (capture.imagePath == samplePath || !visible || QFileInfo::exists(capture.imagePath))
            m_captures.push_back(std::move(capture));
        else
            m_libraryHistory.removedHere.insert(capture.id);
    }
    m_recentCopies = std::move(library->recentCopies);
    return true;
}

void Workspace::repointMovedImage(Capture& capture, const QString& storedFolder, const QString& samplePath)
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

std::pair<qint64, qint64> Workspace::libraryFileStamp()
{
    const QFileInfo file(libraryFilePath());
    return {file.size(), file.lastModified().toMSecsSinceEpoch()};
}

void Workspace::removeOrphanedImages()
{
    // Only files directly inside the folder, never following a link out of it.
    const QString folder = storedImagesFolderPath();
    std::set<QString> named;
    for (const Capture& c : m_captures) {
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

void Workspace::watchLibrary()
{
    m_libraryWatcher = new QFileSystemWatcher(this);
    // The folder tells of the file being replaced; the file itself of writes in place.
    m_libraryWatcher->addPath(applicationFolderPath());
    if (QFileInfo::exists(libraryFilePath())) m_libraryWatcher->addPath(libraryFilePath());
    const auto changed = [this] { m_reloadTimer.start(kReloadDelayMs); };
    connect(m_libraryWatcher, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(m_libraryWatcher, &QFileSystemWatcher::fileChanged, this, changed);
}

void Workspace::reloadLibrary()
{
    if (!m_persistent) return;
    if (!m_writtenLibraryStamp || *m_writtenLibraryStamp != libraryFileStamp()) mergeFromDisk();
    // A file replaced by a rename is a new file to the watcher.
    if (m_libraryWatcher && QFileInfo::exists(libraryFilePath()) && !m_libraryWatcher->files().contains(libraryFilePath()))
        m_libraryWatcher->addPath(libraryFilePath());
}

void Workspace::mergeFromDisk()
{
    auto disk = readLibraryFile(libraryFilePath());
    // A missing or unreadable file has nothing to add and must not count as everything removed.
    if (!disk) return;
    Library merged = mergeLibrary(Library{m_captures, m_recentCopies}, *disk, m_libraryHistory);
    m_libraryHistory.lastSeen = captureIds(disk->captures);
    if (merged.captures != m_captures) {
        m_captures = std::move(merged.captures);
        emit capturesChanged();
        if (m_selectedID && !capture(*m_selectedID))
            setSelectedID(m_captures.empty() ? std::nullopt : std::optional<QUuid>(m_captures.front().id));
    }
    if (merged.recentCopies != m_recentCopies) {
        m_recentCopies = std::move(merged.recentCopies);
        emit recentCopiesChanged();
    }
}

void Workspace::keepUnreadableLibrary()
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

void Workspace::onWillTerminate()
{
    ++m_hotKeyWish;
    if (m_globalHotKey) m_globalHotKey->unregisterKey();
    m_engine->shutdown();
}

// MARK: - Plain field writes

void Workspace::setSelectedID(std::optional<QUuid> id)
{
    if (m_selectedID == id) return;
    m_selectedID = id;
    emit selectedIDChanged();
}

void Workspace::setTask(OCRTask task)
{
    if (m_task == task) return;
    m_task = task;
    emit taskChanged();
}

void Workspace::setFormat(OutputFormat format)
{
    if (m_format == format) return;
    m_format = format;
    emit formatChanged();
}

void Workspace::setShowStrip(bool show)
{
    if (m_showStrip == show) return;
    m_showStrip = show;
    emit showStripChanged();
}

void Workspace::setShowEngine(bool show)
{
    if (m_showEngine == show) return;
    m_showEngine = show;
    emit showEngineChanged();
}

void Workspace::setDropTargeted(bool targeted)
{
    if (m_dropTargeted == targeted) return;
    m_dropTargeted = targeted;
    emit dropTargetedChanged();
}

void Workspace::setTaskValue(int value)
{
    for (OCRTask task : kAllTasks)
        if (static_cast<int>(task) == value) setTask(task);
}

void Workspace::setFormatValue(int value)
{
    for (OutputFormat format : kAllFormats)
        if (static_cast<int>(format) == value) setFormat(format);
}

void Workspace::setCopiedFeedbackValue(int value)
{
    std::optional<OutputFormat> chosen;
    for (OutputFormat format : kAllFormats)
        if (static_cast<int>(format) == value) chosen = format;
    setCopiedFeedback(chosen);
}

// MARK: - Fields in property types

QList<QUuid> Workspace::captureIDs() const
{
    QList<QUuid> ids;
    ids.reserve(static_cast<qsizetype>(m_captures.size()));
    for (const Capture& capture : m_captures) ids << capture.id;
    return ids;
}

QStringList Workspace::runningKeys() const
{
    QStringList keys;
    for (const QString& key : m_running) keys << key;
    return keys;
}

QVariantMap Workspace::errorMap() const
{
    QVariantMap map;
    for (const auto& [key, message] : m_errors) map.insert(key, message);
    return map;
}

QVariantMap Workspace::timingMap() const
{
    QVariantMap map;
    for (const auto& [key, elapsedMs] : m_timings) map.insert(key, elapsedMs);
    return map;
}

// MARK: - Queries

const Capture* Workspace::capture(const QUuid& id) const
{
    auto it = findById(m_captures, id);
    return it == m_captures.end() ? nullptr : &*it;
}

Capture* Workspace::mutableCapture(const QUuid& id)
{
    auto it = findById(m_captures, id);
    return it == m_captures.end() ? nullptr : &*it;
}

const Capture* Workspace::selectedCapture() const
{
    return m_selectedID ? capture(*m_selectedID) : nullptr;
}

QString Workspace::runKey(const QUuid& id, OCRTask task)
{
    return idText(id) + QLatin1Char('/') + QString::fromLatin1(rawValue(task));
}

std::optional<output::Recognition> Workspace::storedRecognition(const Capture& capture, OCRTask task)
{
    auto it = capture.results.find(QString::fromLatin1(rawValue(task)));
    if (it == capture.results.end()) return std::nullopt;
    return output::makeRecognition(it->second.toStdU16String(), task);
}

std::optional<output::Recognition> Workspace::currentRecognition() const
{
    const Capture* selected = selectedCapture();
    if (!selected) return std::nullopt;
    return storedRecognition(*selected, m_task);
}

bool Workspace::isSelectedRunning() const
{
    return m_selectedID && m_running.count(runKey(*m_selectedID, m_task)) > 0;
}

std::optional<QString> Workspace::selectedError() const
{
    if (!m_selectedID) return std::nullopt;
    auto it = m_errors.find(runKey(*m_selectedID, m_task));
    if (it == m_errors.end()) return std::nullopt;
    return it->second;
}

std::optional<double> Workspace::selectedTiming() const
{
    if (!m_selectedID) return std::nullopt;
    auto it = m_timings.find(runKey(*m_selectedID, m_task));
    if (it == m_timings.end()) return std::nullopt;
    return it->second;
}

std::optional<Thumbnail> Workspace::thumbnail(const Capture& capture)
{
    const QString& key = capture.imagePath;
    if (const QImage* cached = m_imageCache.object(key)) {
        return Thumbnail{*cached, QSize(cached->width() / 2, cached->height() / 2)};
    }
    std::optional<QImage> decoded = readThumbnail(capture.imagePath);
    if (!decoded) return std::nullopt;
    QImage image = std::move(*decoded);
    Thumbnail result{image, QSize(image.width() / 2, image.height() / 2)};
    m_imageCache.insert(key, new QImage(std::move(image)), imageCost(result.image));
    return result;
}

std::optional<QImage> Workspace::fullImage(const Capture& capture)
{
    const QString key = QStringLiteral("full:") + capture.imagePath;
    if (const QImage* cached = m_imageCache.object(key)) return *cached;
    QImage image(capture.imagePath);
    if (image.isNull()) return std::nullopt;
    m_imageCache.insert(key, new QImage(image), imageCost(image));
    return image;
}

// MARK: - Adding, removing, saving

void Workspace::addCaptures(std::vector<Capture> list)
{
    std::optional<QUuid> first;
    if (!list.empty()) first = list.front().id;
    m_captures.insert(m_captures.begin(), std::make_move_iterator(list.begin()),
                      std::make_move_iterator(list.end()));
    if (!list.empty()) emit capturesChanged();
    setSelectedID(first);
    save();
}

void Workspace::removeCapture(const QUuid& id)
{
    auto it = findById(m_captures, id);
    if (it == m_captures.end()) return;
    const QString imagePath = it->imagePath;
    m_captures.erase(it);
    m_libraryHistory.removedHere.insert(id);
    emit capturesChanged();
    if (m_persistent && isInsideFolder(imagePath, storedImagesFolderPath())) {
        QFile::remove(imagePath);
        // A PDF page's text layer lives beside its image and goes with it.
        QFile::remove(platform::pageWordsPath(imagePath));
    }
    if (m_selectedID == id) {
        setSelectedID(m_captures.empty() ? std::nullopt : std::optional<QUuid>(m_captures.front().id));
    }
    save();
}

bool Workspace::save()
{
    if (!m_persistent) return true;
    QString error;
    const bool saved = writeMergedLibrary(error);
    m_saveError = saved ? std::nullopt : std::optional<QString>(error);
    return saved;
}

std::unique_ptr<QLockFile> Workspace::lockLibrary(QString& error) const
{
    auto lock = std::make_unique<QLockFile>(libraryLockPath());
    lock->setStaleLockTime(kStaleLockMs);
    if (lock->tryLock(kLockWaitMs)) return lock;
    error = lock->error() == QLockFile::LockFailedError
        ? QStringLiteral("cannot write '%1': another process holds '%2'").arg(libraryFilePath(), libraryLockPath())
        : QStringLiteral("cannot write '%1': cannot create '%2'").arg(libraryFilePath(), libraryLockPath());
    return nullptr;
}

bool Workspace::writeMergedLibrary(QString& error)
{
    const QString path = libraryFilePath();
    if (!QDir().mkpath(applicationFolderPath())) {
        error = QStringLiteral("cannot create the folder '%1'").arg(applicationFolderPath());
        return false;
    }
    // One process at a time reads, merges and writes; the others wait their turn.
    std::unique_ptr<QLockFile> lock;
    if (!m_heldLibraryLock) {
        lock = lockLibrary(error);
        if (!lock) return false;
    }
    mergeFromDisk();
    if (!writeLibraryFile(path, Library{m_captures, m_recentCopies}, &error)) return false;
    m_libraryHistory.lastSeen = captureIds(m_captures);
    // Taken under the lock, so no other process's write can come between.
    m_writtenLibraryStamp = libraryFileStamp();
    return true;
}

QString Workspace::imageFolder() const
{
    return m_persistent ? storedImagesFolderPath() : platform::temporaryFolder();
}

} // namespace quillon::app
