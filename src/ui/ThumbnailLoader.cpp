/*
 * Decodes capture thumbnails on a two-thread pool and keeps them, fitted to a cell's pixel box, in
 * a cache bounded by bytes. lookup answers from the cache or from the set of unreadable keys;
 * otherwise it queues the key once and calls dispatch. Each decode's watcher reports back on this
 * object's thread, stores the image or marks the key unreadable, emits finished and dispatches
 * again, so the queue drains without polling.
 */
#include "ui/ThumbnailLoader.h"

#include "app/ThumbnailImage.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace quillon::ui {
namespace {

// Scaled cell images kept; a visible screenful is a few hundred kilobytes.
constexpr qsizetype kCacheBytes = qsizetype(64) * 1024 * 1024;
constexpr int kWorkers = 2;

QString cacheKey(const QString& path, QSize box)
{
    // The box leads the key, so one path at two cell sizes is cached apart, e.g. 120x90|/a.png.
    return QStringLiteral("%1x%2|").arg(box.width()).arg(box.height()) + path;
}

// `held` is the picture itself when it is not yet in its file.
std::optional<QImage> decodeFitted(const QString& path, std::optional<QImage> held, QSize box)
{
    std::optional<QImage> image = held ? app::thumbnailOf(*held) : app::readThumbnail(path);
    if (!image) return std::nullopt;
    // Only downscaling happens, never below 1x1; an image already within the box is returned as
    // decoded.
    const QSize fitted = image->size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (fitted.width() < image->width())
        return image->scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

ThumbnailLoader::ThumbnailLoader(QObject* parent)
    : QObject(parent)
{
    m_pool.setMaxThreadCount(kWorkers);
    m_cache.setMaxCost(kCacheBytes);
}

ThumbnailLoader::~ThumbnailLoader()
{
    // Queued requests are dropped first, so only decodes already started are waited for.
    m_queue.clear();
    m_pool.waitForDone();
}

ThumbnailLoader::State ThumbnailLoader::lookup(const QString& path, QSize pixelBox, QImage* image)
{
    const QString key = cacheKey(path, pixelBox);
    if (const QImage* cached = m_cache.object(key)) {
        if (image) *image = *cached;
        return State::ready;
    }
    if (m_unreadable.contains(key)) return State::unreadable;
    if (!m_queued.contains(key)) {
        m_queued.insert(key);
        m_queue.push_back({key, path, pixelBox});
        dispatch();
    }
    return State::pending;
}

void ThumbnailLoader::dispatch()
{
    while (m_running < kWorkers && !m_queue.empty()) {
        // Newest first: the cells on screen now asked last.
        Request request = std::move(m_queue.back());
        m_queue.pop_back();
        // A request for a path no longer wanted is forgotten, so a later lookup can queue it
        // again.
        if (m_stillWanted && !m_stillWanted(request.path)) {
            m_queued.remove(request.key);
            continue;
        }
        ++m_running;
        auto* watcher = new QFutureWatcher<std::optional<QImage>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, request] {
            const std::optional<QImage> result = watcher->result();
            watcher->deleteLater();
            --m_running;
            m_queued.remove(request.key);
            // Cost is the byte size, at least 1, so the 64 MB limit evicts by memory.
            if (result) m_cache.insert(request.key, new QImage(*result), std::max<qsizetype>(1, result->sizeInBytes()));
            else m_unreadable.insert(request.key);
            emit finished(request.path);
            dispatch();
        });
        std::optional<QImage> held = m_held ? m_held(request.path) : std::nullopt;
        watcher->setFuture(QtConcurrent::run(&m_pool, decodeFitted, request.path, std::move(held), request.box));
    }
}

void ThumbnailLoader::waitForIdle()
{
    m_pool.waitForDone();
}

} // namespace quillon::ui
