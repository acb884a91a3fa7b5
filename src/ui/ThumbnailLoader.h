#pragma once
// Capture thumbnails for the strip, decoded on worker threads and kept scaled for their cells,
// so scrolling a long library never decodes an image on the interface thread.

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>
#include <vector>

namespace quillon::ui {

class ThumbnailLoader final : public QObject {
    Q_OBJECT

public:
    explicit ThumbnailLoader(QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    enum class State { ready, pending, unreadable };

    // The thumbnail of the image at `path` fitted inside `pixelBox`; starts decoding it on a
    // miss and reports pending. An image that is missing or cannot be decoded reports unreadable.
    State lookup(const QString& path, QSize pixelBox, QImage* image);

    // Asked before a queued request starts: requests for cells scrolled away are dropped.
    void setStillWanted(std::function<bool(const QString& path)> wanted) { m_stillWanted = std::move(wanted); }
    // Asked before a file is decoded: a picture drawn but not yet written is fitted from memory.
    void setHeldImages(std::function<std::optional<QImage>(const QString& path)> held) { m_held = std::move(held); }

    // Blocks until the decoding in progress has ended (for tests and benchmarks).
    void waitForIdle();

signals:
    // A thumbnail for `path` is ready (or known to be unreadable): cells showing it repaint.
    void finished(const QString& path);

private:
    struct Request {
        QString key;
        QString path;
        QSize box;
    };

    void dispatch();

    QThreadPool m_pool;
    QCache<QString, QImage> m_cache;
    QSet<QString> m_unreadable;
    QSet<QString> m_queued;
    std::vector<Request> m_queue;
    int m_running = 0;
    std::function<bool(const QString&)> m_stillWanted;
    std::function<std::optional<QImage>(const QString&)> m_held;
};

} // namespace quillon::ui
