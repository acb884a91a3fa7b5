#pragma once
// The thumbnail rule for capture images, safe to call from any thread: decoded at a reduced
// size straight from the file, largest side at most 480 pixels, the file's orientation applied.

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace quillon::app {

inline constexpr int kThumbnailMaxSide = 480;

// The pixel size a source of `source` pixels (already oriented) is reduced to.
QSize thumbnailPixelSize(QSize source);

// The thumbnail of the image file at `path`; none when it is missing or cannot be decoded.
std::optional<QImage> readThumbnail(const QString& path);

// The thumbnail of an image already in memory (oriented as it is); none for a null image.
std::optional<QImage> thumbnailOf(const QImage& image);

} // namespace quillon::app
