#include "app/Workspace.h"

#include "app/LibraryPaths.h"
#include "app/SampleCapture.h"
#include "app/ThumbnailImage.h"
#include "engine/OCREngine.h"
#include "platform/GlobalHotKey.h"
#include "platform/ImageDecoder.h"
#include "platform/Preferences.h"
#include "platform/RegularFile.h"
#include "platform/ScreenGrabber.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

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

qsizetype imageCost(const QImage& image)
{
    return std::max<qsizetype>(1, image.sizeInBytes());
}

} // namespace

Workspace::Workspace(bool persistent, std::unique_ptr<engine::OCREngine> engine, QObject* parent, SamplePage samplePage)
    : QObject(parent)
    , m_library(std::make_unique<CaptureLibrary>(persistent))
    , m_activity(std::make_unique<RecognitionActivity>())
    , m_engine(std::move(engine))
{
    // 1. Fields; the hot-key wish is the stored bool, true when absent or not a bool.
    m_globalHotKeyEnabled =
        platform::boolPreference(QStringLiteral("quillon.globalHotKeyEnabled")).value_or(true);
    m_copyTablesAsTSV = platform::boolPreference(QStringLiteral("quillon.copyTablesAsTSV")).value_or(false);

    // 2. The engine and the image cache.
    if (!m_engine) m_engine = std::make_unique<engine::OCREngine>();
    m_imageCache.setMaxCost(kImageCacheBytes);
    m_feedbackTimer.setSingleShot(true);
    m_feedbackTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_feedbackTimer, &QTimer::timeout, this, &Workspace::clearCopiedFeedback);
    // Connected first, so every view that follows these signals finds the current result parsed.
    for (auto changed : {&Workspace::capturesChanged, &Workspace::selectedIDChanged, &Workspace::taskChanged})
        connect(this, changed, this, &Workspace::followSelection);
    for (auto changed : {&Workspace::selectedIDChanged, &Workspace::taskChanged})
        connect(this, changed, this, &Workspace::selectedStateChanged);
    for (auto changed : {&RecognitionActivity::runningChanged, &RecognitionActivity::errorsChanged})
        connect(m_activity.get(), changed, this, &Workspace::selectedStateChanged);

    m_search = new CaptureSearch([this]() -> const std::vector<Capture>& { return m_captures; }, this);
    connect(this, &Workspace::capturesChanged, m_search, &CaptureSearch::capturesChanged);

    platform::allowImagesUpToPixelLimit();
    connect(m_library.get(), &CaptureLibrary::changedOnDisk, this, &Workspace::reloadLibrary);

    // 3. The stored library.
    if (auto stored = m_library->load()) {
        m_captures = std::move(stored->captures);
        m_recentCopies = std::move(stored->recentCopies);
    }

    // 4. An empty library starts with the sample capture.
    if (m_captures.empty()) m_captures.push_back(sampleCapture());

    // 5. The sample page image is drawn again whenever it is missing.
    const QString samplePath = samplePagePath();
    const bool refersToSample = std::any_of(m_captures.begin(), m_captures.end(),
                                            [&](const Capture& c) { return c.imagePath == samplePath; });
    // A crash before a held page is written leaves the library naming a missing sample page,
    // which the next start draws again, as here.
    if (samplePage != SamplePage::leave && refersToSample && !QFileInfo::exists(samplePath)) {
        if (samplePage == SamplePage::write) renderSamplePage();
        else m_heldSamplePage = drawSamplePage();
    }

    // 6. Select the first capture.
    m_selectedID = m_captures.front().id;
    followSelection();

    // 7.
    save();
    m_library->open();

    // 8. Shut down cleanly when the application quits. Direct: by the time a queued call would
    // be delivered the event loop has stopped, and the worker would outlive the program.
    if (auto* app = QCoreApplication::instance()) {
        m_terminateObserver = connect(app, &QCoreApplication::aboutToQuit, this,
                                      &Workspace::onWillTerminate, Qt::DirectConnection);
    }

    // 9. The global hot key is registered once it is given (setGlobalHotKey).
}

Workspace::~Workspace()
{
    disconnect(m_terminateObserver);
    writeHeldSamplePage();
    // A workspace that goes away without the application quitting (a terminal command, a test)
    // still must not leave its worker running.
    m_engine->shutdown();
}

void Workspace::reloadLibrary()
{
    if (!persistent()) return;
    Library state = libraryState();
    if (m_library->takeInChanges(state)) adoptLibrary(std::move(state));
}

void Workspace::adoptLibrary(Library library)
{
    if (library.captures != m_captures) {
        m_captures = std::move(library.captures);
        emit capturesChanged();
        if (m_selectedID && !capture(*m_selectedID))
            setSelectedID(m_captures.empty() ? std::nullopt : std::optional<QUuid>(m_captures.front().id));
    }
    if (library.recentCopies != m_recentCopies) {
        m_recentCopies = std::move(library.recentCopies);
        emit recentCopiesChanged();
    }
}

void Workspace::onWillTerminate()
{
    ++m_hotKeyWish;
    if (m_globalHotKey) m_globalHotKey->unregisterKey();
    m_engine->shutdown();
    writeHeldSamplePage();
}

std::optional<QImage> Workspace::heldImage(const QString& path) const
{
    if (m_heldSamplePage.isNull() || path != samplePagePath()) return std::nullopt;
    return m_heldSamplePage;
}

void Workspace::writeHeldSamplePage()
{
    if (!m_heldSamplePage.isNull() && writeSamplePage(m_heldSamplePage)) m_heldSamplePage = QImage();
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

std::optional<output::Recognition> Workspace::storedRecognition(const Capture& capture, OCRTask task)
{
    auto it = capture.results.find(QString::fromLatin1(rawValue(task)));
    if (it == capture.results.end()) return std::nullopt;
    return output::makeRecognition(it->second.toStdU16String(), task);
}

void Workspace::followSelection()
{
    const QString* markdown = nullptr;
    if (const Capture* selected = selectedCapture()) {
        const auto stored = selected->results.find(QString::fromLatin1(rawValue(m_task)));
        if (stored != selected->results.end()) markdown = &stored->second;
    }
    if (!markdown) return setCurrentRecognition(std::nullopt);
    // The same text for the same task parses to the same blocks: nothing to do.
    if (m_currentRecognition && m_currentRecognition->task == m_task
        && QStringView(m_currentRecognition->markdown) == QStringView(*markdown))
        return;
    setCurrentRecognition(output::makeRecognition(markdown->toStdU16String(), m_task));
}

void Workspace::setCurrentRecognition(std::optional<output::Recognition> recognition)
{
    if (!recognition && !m_currentRecognition) return;
    m_currentRecognition = std::move(recognition);
    emit currentRecognitionChanged();
}

std::optional<QString> Workspace::selectedRunKey() const
{
    if (!m_selectedID) return std::nullopt;
    return RecognitionActivity::runKey(*m_selectedID, m_task);
}

bool Workspace::isSelectedRunning() const
{
    const std::optional<QString> key = selectedRunKey();
    return key && m_activity->isRunning(*key);
}

std::optional<QString> Workspace::selectedError() const
{
    const std::optional<QString> key = selectedRunKey();
    return key ? m_activity->error(*key) : std::nullopt;
}

std::optional<double> Workspace::selectedTiming() const
{
    const std::optional<QString> key = selectedRunKey();
    return key ? m_activity->timing(*key) : std::nullopt;
}

bool Workspace::isOutsideImage(const Capture& capture) const
{
    // Only a library read from its file can name what this program did not store itself.
    return persistent() && imageLiesOutside(capture.imagePath);
}

std::optional<Thumbnail> Workspace::thumbnail(const Capture& capture)
{
    const QString& key = capture.imagePath;
    if (const QImage* cached = m_imageCache.object(key)) {
        return Thumbnail{*cached, QSize(cached->width() / 2, cached->height() / 2)};
    }
    const std::optional<QImage> held = heldImage(capture.imagePath);
    std::optional<QImage> decoded = held ? thumbnailOf(*held) : readThumbnail(capture.imagePath);
    if (!decoded) return std::nullopt;
    QImage image = std::move(*decoded);
    Thumbnail result{image, QSize(image.width() / 2, image.height() / 2)};
    m_imageCache.insert(key, new QImage(std::move(image)), imageCost(result.image));
    return result;
}

std::optional<QImage> Workspace::fullImage(const Capture& capture)
{
    if (auto held = heldImage(capture.imagePath)) return held;
    const QString key = QStringLiteral("full:") + capture.imagePath;
    // A picture shown once stays cached; one deleted since must not live on in the cache.
    if (!QFileInfo::exists(capture.imagePath)) {
        m_imageCache.remove(key);
        return std::nullopt;
    }
    if (const QImage* cached = m_imageCache.object(key)) return *cached;
    // Asked for on the interface thread: only a regular file, which never keeps it waiting.
    QFile file(capture.imagePath);
    if (!platform::openRegularFile(file)) return std::nullopt;
    QImage image = QImageReader(&file).read();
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
    const Capture removed = std::move(*it);
    m_captures.erase(it);
    emit capturesChanged();
    m_library->removeCapture(removed);
    if (m_selectedID == id) {
        setSelectedID(m_captures.empty() ? std::nullopt : std::optional<QUuid>(m_captures.front().id));
    }
    save();
}

void Workspace::removeCapturesUndoably(const std::vector<QUuid>& ids)
{
    // Older removals go first beyond this many, with the memory their pictures hold.
    constexpr std::size_t kUndoDepth = 20;
    std::vector<RemovedCapture> removal;
    for (const QUuid& id : ids) {
        auto it = findById(m_captures, id);
        if (it == m_captures.end()) continue;
        RemovedCapture entry{std::size_t(it - m_captures.begin()), *it, {}};
        // Kept are exactly the files the library deletes with the capture.
        for (const QString& path : m_library->ownedFiles(*it)) {
            QFile file(path);
            if (platform::openRegularFile(file)) entry.files.emplace_back(path, file.readAll());
        }
        removal.push_back(std::move(entry));
    }
    if (removal.empty()) return;
    // Put back in ascending order of place, so every capture lands where it was.
    std::sort(removal.begin(), removal.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    for (const RemovedCapture& entry : removal) removeCapture(entry.capture.id);
    m_removals.push_back(std::move(removal));
    if (m_removals.size() > kUndoDepth) m_removals.erase(m_removals.begin());
    emit undoRemovalChanged();
}

void Workspace::undoRemoval()
{
    if (m_removals.empty()) return;
    std::vector<RemovedCapture> removal = std::move(m_removals.back());
    m_removals.pop_back();
    std::optional<QUuid> first;
    for (RemovedCapture& entry : removal) {
        // The files come back only where nothing took their place meanwhile, and only inside
        // the stored-images folder still: a folder on the way may have become a link since.
        for (const auto& [path, bytes] : entry.files) m_library->writeBack(path, bytes);
        if (capture(entry.capture.id)) continue; // another process put it back already
        const std::size_t at = std::min(entry.index, m_captures.size());
        if (!first) first = entry.capture.id;
        m_captures.insert(m_captures.begin() + std::ptrdiff_t(at), std::move(entry.capture));
    }
    emit undoRemovalChanged();
    if (!first) return;
    emit capturesChanged();
    setSelectedID(first);
    save();
}

bool Workspace::save()
{
    if (!persistent()) return true;
    Library state = libraryState();
    const bool saved = m_library->save(state);
    adoptLibrary(std::move(state));
    return saved;
}

} // namespace quillon::app
