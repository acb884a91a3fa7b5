#include "platform/ImageDecoder.h"

#include "platform/FileName.h"

#include <QFile>
#include <QImageReader>
#include <QSet>

#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

namespace quillon::platform {

namespace {

constexpr double kMetersPerInch = 0.0254;

// Four bytes a pixel at most, in whole mebibytes, as Qt counts its allocation limit.
constexpr int kAllocationLimitMB = static_cast<int>((kMaxImagePixels * 4 + (1 << 20) - 1) >> 20);

bool tooLarge(std::int64_t width, std::int64_t height)
{
    return width <= 0 || height <= 0 || width > kMaxImagePixels / height;
}

std::optional<DecodedImage> refuse(QString* error, const QString& reason)
{
    if (error) *error = reason;
    return std::nullopt;
}

std::optional<DecodedImage> refuseSize(QString* error, std::int64_t width, std::int64_t height)
{
    return refuse(error, QStringLiteral("image too large (%1 \u00D7 %2)").arg(width).arg(height));
}

const QString kUnreadable = QStringLiteral("not an image that can be read");
const QString kCutShort = QStringLiteral("truncated: the file ends before its image does");

// A file's bytes, mapped when it can be, read otherwise.
class FileBytes {
public:
    explicit FileBytes(const QString& path) : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly)) return;
        m_size = m_file.size();
        m_data = m_size > 0 ? m_file.map(0, m_size) : nullptr;
        if (!m_data && m_size > 0) {
            m_copy = m_file.readAll();
            m_data = reinterpret_cast<const uchar*>(m_copy.constData());
            m_size = m_copy.size();
        }
    }
    const uchar* data() const { return m_data; }
    qint64 size() const { return m_data ? m_size : 0; }

private:
    QFile m_file;
    QByteArray m_copy;
    const uchar* m_data = nullptr;
    qint64 m_size = 0;
};

quint32 bigEndian32(const uchar* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// The CRC-32 of PNG chunks (the polynomial of ISO 3309), one table entry a byte value.
quint32 pngChecksum(const uchar* data, qint64 size)
{
    static const auto table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (qint64 i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool isChunkType(const uchar* type)
{
    return std::all_of(type, type + 4, [](uchar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// What is wrong with a PNG file's chunks, or nothing: cut short (the file ends before its closing
// chunk), or damaged (a chunk that is no chunk, or a critical one that fails its checksum, in a
// file that may well be full length). Handed either, libpng prints its own "libpng error" line
// on standard error, beyond the reach of any handler of ours, and its words do not tell the two
// apart. A damaged ancillary chunk is left to libpng, which skips it.
std::optional<QString> pngProblem(const QString& path)
{
    const FileBytes file(path);
    const uchar* p = file.data();
    const qint64 size = file.size();
    // A file whose last bytes are the closing chunk was not cut: a chunk that runs past the end
    // has a damaged length.
    static constexpr uchar kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    const bool endsWhole = size >= 20 && std::memcmp(p + size - 12, kEnd, 12) == 0;
    const auto cutOrDamaged = [&](qint64 at) {
        return endsWhole ? QStringLiteral("damaged: no valid chunk at byte %1").arg(at) : kCutShort;
    };
    qint64 at = 8; // the signature
    while (at + 8 <= size) {
        const qint64 length = bigEndian32(p + at);
        const uchar* type = p + at + 4;
        if (length > 0x7FFFFFFF || !isChunkType(type)) return QStringLiteral("damaged: no valid chunk at byte %1").arg(at);
        if (at + 12 + length > size) return cutOrDamaged(at);
        const bool critical = type[0] >= 'A' && type[0] <= 'Z';
        if (critical && pngChecksum(type, 4 + length) != bigEndian32(type + 4 + length))
            return QStringLiteral("damaged: its %1 chunk at byte %2 fails its checksum")
                .arg(QString::fromLatin1(reinterpret_cast<const char*>(type), 4))
                .arg(at);
        if (std::memcmp(type, "IEND", 4) == 0) return std::nullopt;
        at += 12 + length;
    }
    return cutOrDamaged(at);
}

// Whether a JPEG file ends before its end-of-image marker. The decoder fills the part it never
// got with grey and reports success.
bool jpegIsCutShort(const QString& path)
{
    const FileBytes file(path);
    const uchar* p = file.data();
    const qint64 size = file.size();
    if (size < 2 || p[0] != 0xFF || p[1] != 0xD8) return false; // not a start it knows: the decoder's call
    qint64 at = 2;
    // The next marker's code at or after `from` (fill bytes skipped), or 0 at the end of the file.
    // Inside entropy-coded data a 0xFF followed by 0 is a data byte, and restart markers belong
    // to the data too.
    const auto nextMarker = [&](qint64 from, bool inScan) -> uchar {
        for (qint64 i = from; i + 1 < size;) {
            const void* found = std::memchr(p + i, 0xFF, size_t(size - i));
            if (!found) return 0;
            i = static_cast<const uchar*>(found) - p;
            qint64 k = i + 1;
            while (k < size && p[k] == 0xFF) ++k;
            if (k >= size) return 0;
            const uchar code = p[k];
            if (inScan && (code == 0x00 || (code >= 0xD0 && code <= 0xD7))) {
                i = k + 1;
                continue;
            }
            at = k + 1;
            return code;
        }
        return 0;
    };
    bool inScan = false;
    for (;;) {
        const uchar marker = nextMarker(at, inScan);
        if (marker == 0) return true;
        if (marker == 0xD9 || marker == 0x00) return false;
        inScan = false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (at + 2 > size) return true;
        const qint64 length = qint64(p[at]) << 8 | p[at + 1];
        if (length < 2) return false; // broken in another way: the decoder's call
        at += length;
        if (at > size) return true;
        inScan = marker == 0xDA;
    }
}

// HEIF files are recognised by their leading "ftyp" box, whatever their name says.
bool looksLikeHeif(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(64);
    if (head.size() < 12) return false;
    const auto result = heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()),
                                            static_cast<int>(head.size()));
    return result == heif_filetype_yes_supported;
}

struct HeifContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HeifOptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

std::optional<DecodedImage> decodeHeif(const QString& path, QString* error)
{
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context) return std::nullopt;
    const QByteArray nativePath = QFile::encodeName(path);
    if (heif_context_read_from_file(context.get(), nativePath.constData(), nullptr).code != heif_error_Ok)
        return std::nullopt;

    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);
    const int declaredWidth = heif_image_handle_get_width(handle.get());
    const int declaredHeight = heif_image_handle_get_height(handle.get());
    if (tooLarge(declaredWidth, declaredHeight)) return refuseSize(error, declaredWidth, declaredHeight);

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    std::unique_ptr<heif_decoding_options, HeifOptionsDeleter> options(heif_decoding_options_alloc());
    // Turned and mirrored as the file says (its irot and imir), as a viewer shows the picture.
    options->ignore_transformations = 0;
    heif_image* rawImage = nullptr;
    const heif_chroma chroma = alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get()).code
        != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);

    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0 || tooLarge(width, height)) return std::nullopt;

    const QImage::Format format = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    QImage view(pixels, width, height, stride, format);
    DecodedImage decoded{view.copy(), std::nullopt};
    if (decoded.image.isNull()) return std::nullopt;
    return decoded;
}

// Qt fills in its screen default when a file states no resolution; that value means "none".
std::optional<double> statedDotsPerInch(const QImage& image)
{
    static const int defaultDotsPerMeter = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX();
    const int dotsPerMeter = image.dotsPerMeterX();
    if (dotsPerMeter <= 0 || dotsPerMeter == defaultDotsPerMeter) return std::nullopt;
    return dotsPerMeter * kMetersPerInch;
}

std::optional<DecodedImage> decodeWithQt(const QString& path, QString* error, int page)
{
    allowImagesUpToPixelLimit();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // Turned and mirrored as the file says (EXIF in a JPEG or TIFF), as a viewer shows the
    // picture: a phone stores most photos sideways with such a tag.
    reader.setAutoTransform(true);
    if (!reader.canRead()) return refuse(error, kUnreadable);
    const QByteArray format = reader.format();
    if (format == "png")
        if (const auto problem = pngProblem(path)) return refuse(error, *problem);
    const bool truncated = (format == "jpeg" || format == "jpg") && jpegIsCutShort(path);
    if (page > 0 && !reader.jumpToImage(page)) return refuse(error, kUnreadable);
    const QSize size = reader.size();
    if (size.isValid() && tooLarge(size.width(), size.height())) return refuseSize(error, size.width(), size.height());

    QImage image;
    if (!reader.read(&image) || image.isNull()) return refuse(error, kUnreadable);
    if (tooLarge(image.width(), image.height())) return refuseSize(error, image.width(), image.height());
    auto dotsPerInch = statedDotsPerInch(image);
    return DecodedImage{std::move(image), dotsPerInch, truncated};
}

bool heifDecodes(heif_compression_format format)
{
    return heif_have_decoder_for_format(format) != 0;
}

} // namespace

std::optional<DecodedImage> decodeImageFile(const QString& path, QString* error, int page)
{
    // A FIFO or a device would hold every reader below in open() or in a read without end.
    if (!isRegularFile(path)) return refuse(error, kUnreadable);
    if (looksLikeHeif(path)) {
        if (page > 0) return refuse(error, kUnreadable);
        auto decoded = decodeHeif(path, error);
        if (!decoded && error && error->isEmpty()) *error = kUnreadable;
        return decoded;
    }
    return decodeWithQt(path, error, page);
}

int imagePageCount(const QString& path)
{
    // Only a TIFF's images are pages; a GIF's or a WebP's are frames of one animation.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || (reader.format() != "tiff" && reader.format() != "tif")) return 1;
    return std::max(1, reader.imageCount());
}

void allowImagesUpToPixelLimit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (QImageReader::allocationLimit() < kAllocationLimitMB) QImageReader::setAllocationLimit(kAllocationLimitMB);
    });
}

QStringList decodableImageSuffixes()
{
    QSet<QString> suffixes;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        suffixes.insert(QString::fromLatin1(format).toLower());
    if (heifDecodes(heif_compression_HEVC))
        suffixes.unite({QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("hif")});
    if (heifDecodes(heif_compression_AV1)) suffixes.insert(QStringLiteral("avif"));
    QStringList list(suffixes.begin(), suffixes.end());
    list.sort();
    return list;
}

} // namespace quillon::platform
