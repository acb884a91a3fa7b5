#pragma once
// Decoding image files (Qt's readers, HEIF and AVIF through libheif) with a bound on their size.

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace quillon::platform {

// Images with more pixels than this are refused before decoding: about 400 MB at four bytes a
// pixel, far beyond any photo or scan, short of what a forged header could make us allocate.
inline constexpr std::int64_t kMaxImagePixels = 100'000'000;

// An image as stored in its file (orientation not applied) and its horizontal resolution
// when the file states one.
struct DecodedImage {
    QImage image;
    std::optional<double> dotsPerInch;
};

// Decodes the first image of a file, choosing the decoder by the content, not the name.
// Nothing when the file is unreadable, not an image, truncated beyond use or too large; the
// reason then goes to `error` when given ("image too large (W × H)" past the pixel bound).
std::optional<DecodedImage> decodeImageFile(const QString& path, QString* error = nullptr);

// Lets Qt's image readers allocate any image within kMaxImagePixels; their own default limit
// is lower and would refuse a 600-dpi page scan. Safe to call any number of times.
void allowImagesUpToPixelLimit();

// Lower-case file-name extensions of the image types this machine can decode.
QStringList decodableImageSuffixes();

} // namespace quillon::platform
