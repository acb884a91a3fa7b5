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

// An image upright as its file states (EXIF orientation, HEIF rotation and mirroring applied)
// and its horizontal resolution when the file states one.
struct DecodedImage {
    QImage image;
    std::optional<double> dotsPerInch;
    // The file ends before the image does: the part before the end is decoded, the rest is the
    // decoder's grey.
    bool truncated = false;
};

// Decodes one page of a file (the first unless asked), choosing the decoder by the content,
// not the name. Nothing when the file is unreadable, not an image, truncated beyond use (a PNG
// cut short gives nothing), damaged (a PNG chunk that fails its checksum) or too large; the
// reason then goes to `error` when given ("image too large (W × H)" past the pixel bound).
std::optional<DecodedImage> decodeImageFile(const QString& path, QString* error = nullptr, int page = 0);

// How many pages a file holds: more than one for a TIFF of several pages, else one.
int imagePageCount(const QString& path);

// Lets Qt's image readers allocate any image within kMaxImagePixels; their own default limit
// is lower and would refuse a 600-dpi page scan. Safe to call any number of times.
void allowImagesUpToPixelLimit();

// Lower-case file-name extensions of the image types this machine can decode.
QStringList decodableImageSuffixes();

} // namespace quillon::platform
