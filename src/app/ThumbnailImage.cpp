#include "app/ThumbnailImage.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>

namespace quillon::app {

QSize thumbnailPixelSize(QSize source)
{
    const int largest = std::max(source.width(), source.height());
    if (largest <= kThumbnailMaxSide) return source;
    return source.scaled(kThumbnailMaxSide, kThumbnailMaxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

std::optional<QImage> readThumbnail(const QString& path)
{
    // Only a regular file: a FIFO or a device named by a library entry would hold the thread for ever.
    QFile file(path);
    if (!platform::openRegularFile(file)) return std::nullopt;
    // A reader per call: QImageReader holds no shared state, so worker threads may decode at once.
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    // Orientation swaps the sides after decoding; the bound applies to the oriented image.
    const bool swapped = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize target = thumbnailPixelSize(swapped ? size.transposed() : size);
    reader.setScaledSize(swapped ? target.transposed() : target);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (image.size() != target && std::max(image.width(), image.height()) > kThumbnailMaxSide)
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QImage> thumbnailOf(const QImage& image)
{
    if (image.isNull()) return std::nullopt;
    const QSize target = thumbnailPixelSize(image.size());
    if (target == image.size()) return image;
    // The target keeps the aspect already; the decoder reduces a file to exactly this size too.
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace quillon::app
