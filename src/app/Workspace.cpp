#include "app/Workspace.h"

#include "app/LibraryFile.h"
#include "app/LibraryPaths.h"
#include "app/SampleCapture.h"
#include "engine/OCREngine.h"
#include "platform/GlobalHotKey.h"
#include "platform/ScreenGrabber.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace quillon::app {

namespace {

constexpr int kThumbnailMaxSide = 480;
// Thumbnails and full images together; the cache drops the least recently used beyond this.
constexpr qsizetype kImageCacheBytes = qsizetype(512) * 1024 * 1024;

// The capture with an id in a list, const or not.
template <typename Captures> auto findById(Captures& captures, const QUuid& id)
{
    return std::find_if(captures.begin(), captures.end(), [&](const Capture& c) { return c.id == id; });
}

qsizetype imageCost(const QImage& image)
{
    return std::max<qsizetype>(1, image.sizeInBytes());
}

QSize thumbnailSize(QSize source)
{
    const int largest = std::max(source.width(), source.height());
    if (largest <= kThumbnailMaxSide) return source;
    return source.scaled(kThumbnailMaxSide, kThumbnailMaxSide, Qt::KeepAspectRatio)
        .expandedTo(QSize(1, 1));
}

} // namespace

Workspace::Workspace(bool persistent, std::unique_ptr<engine::OCREngine> engine, QObject* parent)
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

    // 3. The stored library.
    if (m_persistent) {
        QDir().mkpath(storedImagesFolderPath());
        loadLibrary();
    }

    // 4. An empty library starts with the sample capture.
    if (m_captures.empty()) m_captures.push_back(sampleCapture());

    // 5. The sample page image is drawn again whenever it is missing.
    const QString samplePath = samplePagePath();
    const bool refersToSample = std::any_of(m_captures.begin(), m_captures.end(),
                                            [&](const Capture& c) { return c.imagePath == samplePath; });
    if (refersToSample && !QFileInfo::exists(samplePath)) renderSamplePage();

    // 6. Select the first capture.
    m_selectedID = m_captures.front().id;

    // 7.
    save();

    // 8. Shut down cleanly when the application quits.
    if (auto* app = QCoreApplication::instance()) {
        m_terminateObserver = connect(app, &QCoreApplication::aboutToQuit, this,
                                      &Workspace::onWillTerminate, Qt::QueuedConnection);
    }

    // 9. The global hot key, when the user wants it.
    if (m_persistent && m_globalHotKeyEnabled) registerHotKey();
}

Workspace::~Workspace()
{
    disconnect(m_terminateObserver);
}

void Workspace::loadLibrary()
{
    const QString path = libraryFilePath();
    auto library = readLibraryFile(path);
    if (!library) {
        keepUnreadableLibrary();
        return;
    }
    const QString samplePath = samplePagePath();
    for (Capture& capture : library->captures) {
        if (capture.imagePath == samplePath || QFileInfo::exists(capture.imagePath))
            m_captures.push_back(std::move(capture));
    }
    m_recentCopies = std::move(library->recentCopies);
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
    QImageReader reader(capture.imagePath);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid()) return std::nullopt;
    // Orientation swaps the sides after decoding; the bound applies to the oriented image.
    const QImageIOHandler::Transformations t = reader.transformation();
    const bool swapped = t.testFlag(QImageIOHandler::TransformationRotate90);
    const QSize target = thumbnailSize(swapped ? size.transposed() : size);
    reader.setScaledSize(swapped ? target.transposed() : target);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (image.size() != target && std::max(image.width(), image.height()) > kThumbnailMaxSide)
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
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
    emit capturesChanged();
    if (m_persistent && isInsideFolder(imagePath, storedImagesFolderPath())) QFile::remove(imagePath);
    if (m_selectedID == id) {
        setSelectedID(m_captures.empty() ? std::nullopt : std::optional<QUuid>(m_captures.front().id));
    }
    save();
}

void Workspace::save()
{
    if (!m_persistent) return;
    QDir().mkpath(applicationFolderPath());
    writeLibraryFile(libraryFilePath(), Library{m_captures, m_recentCopies});
}

QString Workspace::imageFolder() const
{
    return m_persistent ? storedImagesFolderPath() : platform::temporaryFolder();
}

} // namespace quillon::app
