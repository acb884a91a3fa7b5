#include "app/CaptureImport.h"

#include "platform/ImageDecoder.h"
#include "platform/PdfDocument.h"
#include "platform/RulingLines.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocale>
#include <QSaveFile>
#include <QSize>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace quillon::app {

namespace {

constexpr double kMetersPerInch = 0.0254;
constexpr double kDefaultDotsPerInch = 72.0;
constexpr double kPdfScale = kCaptureDotsPerInch / 72.0;
// Qt maps its 0..100 onto zlib's levels 0..9 (value * 9 / 91), so 11 is zlib's fastest real
// compression: pages are mostly flat colour, so it costs little size and saves most of the
// encoding time of the default level.
constexpr int kPngCompression = 11;
// Rendered pages waiting for the encoder; with the one being encoded and the one being
// rendered, memory holds at most three pages whatever the document's length.
constexpr std::size_t kQueuedPages = 1;

const QString kPdfSuffix = QStringLiteral("pdf");
const QString kPngName = QStringLiteral(".png");
const QString kTimes = QStringLiteral(" \u00D7 ");

QString suffixOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

bool isImageSuffix(const QString& suffix)
{
    static const QStringList suffixes = [] {
        QStringList list = platform::decodableImageSuffixes();
        // Types this program always offers; a missing decoder makes such a file fail to
        // decode, which skips it like any unreadable file.
        for (const char* name : {"png", "jpg", "jpeg", "heic", "heif", "tif", "tiff", "gif", "bmp", "webp"})
            if (!list.contains(QLatin1String(name))) list.append(QLatin1String(name));
        return list;
    }();
    return !suffix.isEmpty() && suffixes.contains(suffix);
}

bool writePNGImage(QImage image, const QString& path, double dotsPerInch)
{
    if (image.isNull() || !(dotsPerInch > 0) || !std::isfinite(dotsPerInch)) return false;
    const int dotsPerMeter = static_cast<int>(std::lround(dotsPerInch / kMetersPerInch));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&file, "png");
    writer.setCompression(kPngCompression);
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString newImagePath(const QString& folder)
{
    return folder + QLatin1Char('/') + idText(QUuid::createUuid()) + kPngName;
}

QString sizeDetail(const QSize& size)
{
    return QString::number(size.width()) + kTimes + QString::number(size.height());
}

// The order a file browser shows: numbers compared as numbers, letter case ignored. The C
// locale has no such collation, so it borrows English's.
QCollator browserCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

QStringList folderEntries(const QString& folder)
{
    QDir dir(folder);
    // Hidden entries stay out; sub-folders come along and are skipped later by their type.
    QStringList names = dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    const QCollator collator = browserCollator();
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names) paths.append(dir.filePath(name));
    return paths;
}

QStringList expandLocations(const QStringList& locations)
{
    QStringList expanded;
    for (const QString& location : locations) {
        if (QFileInfo(location).isDir())
            expanded.append(folderEntries(location));
        else
            expanded.append(location);
    }
    return expanded;
}

// One image on its way to disk, with the capture that will name it and, for a PDF page with a
// usable text layer, the page's words to keep beside it.
struct PendingImage {
    Capture capture;
    QImage image;
    double dotsPerInch = kDefaultDotsPerInch;
    std::optional<platform::PageWords> words;
};

// Encodes and writes images on a second thread while the caller decodes or renders the next
// one. Keeps the captures in the order they were handed in and drops those whose file could
// not be written.
class PngPipeline {
public:
    PngPipeline()
    {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No second thread to be had: every image is written as it is handed in.
        }
    }

    ~PngPipeline() { finish(); }

    PngPipeline(const PngPipeline&) = delete;
    PngPipeline& operator=(const PngPipeline&) = delete;

    void submit(PendingImage pending)
    {
        if (!m_thread.joinable()) {
            write(std::move(pending));
            return;
        }
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_queue.size() < kQueuedPages; });
        m_queue.push_back(std::move(pending));
        m_changed.notify_all();
    }

    std::vector<Capture> finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
        std::vector<Capture> written = std::move(m_written);
        m_written.clear();
        return written;
    }

private:
    void run()
    {
        for (;;) {
            PendingImage pending;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_closed || !m_queue.empty(); });
                if (m_queue.empty()) return;
                pending = std::move(m_queue.front());
                m_queue.pop_front();
                m_changed.notify_all();
            }
            write(std::move(pending));
        }
    }

    void write(PendingImage pending)
    {
        const QString path = pending.capture.imagePath;
        if (pending.words) pending.words->rulings = platform::findRulingLines(pending.image);
        if (!writePNGImage(std::move(pending.image), path, pending.dotsPerInch)) return;
        // Without its words file the page is simply read from the picture.
        if (pending.words) platform::writePageWords(platform::pageWordsPath(path), *pending.words);
        m_written.push_back(std::move(pending.capture));
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<PendingImage> m_queue;
    bool m_closed = false;
    std::vector<Capture> m_written; // the encoder thread's alone until it is joined
    std::thread m_thread;
};

// The pixel size of a page at twice its point size, or nothing when that is not a size an
// image can have (not finite, empty, or too many pixels to hold).
std::optional<QSize> pagePixelSize(const QSizeF& points)
{
    const double width = std::trunc(points.width() * kPdfScale);
    const double height = std::trunc(points.height() * kPdfScale);
    constexpr double kMaxSide = std::numeric_limits<int>::max();
    if (!std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    if (width * height > static_cast<double>(platform::kMaxImagePixels)) return std::nullopt;
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

void addPdfPages(const QString& path, const QString& folder, PngPipeline& pipeline)
{
    const auto document = platform::PdfDocument::open(path);
    if (!document) return;
    const QString title = QFileInfo(path).completeBaseName();
    const int pageCount = document->pageCount();
    for (int index = 0; index < pageCount; ++index) {
        const auto points = document->pageSize(index);
        if (!points) continue;
        const auto pixels = pagePixelSize(*points);
        if (!pixels) continue;
        QImage image = document->renderPage(index, *pixels, kCaptureDotsPerInch);
        if (image.isNull()) continue;
        Capture capture = makeCapture(title, QStringLiteral("Page ") + QString::number(index + 1), newImagePath(folder));
        std::optional<platform::PageWords> words;
        QList<platform::PageWord> layer = document->pageWords(index, kPdfScale);
        if (platform::isUsableTextLayer(layer) && platform::wordsShowInPicture(image, layer)) words = platform::PageWords{QSizeF(image.size()), std::move(layer), {}};
        pipeline.submit({std::move(capture), std::move(image), kCaptureDotsPerInch, std::move(words)});
    }
}

void addImageFile(const QString& path, const QString& folder, PngPipeline& pipeline)
{
    auto decoded = platform::decodeImageFile(path);
    if (!decoded) return;
    const double dotsPerInch = decoded->dotsPerInch.value_or(kDefaultDotsPerInch);
    Capture capture = makeCapture(QFileInfo(path).completeBaseName(), sizeDetail(decoded->image.size()), newImagePath(folder));
    pipeline.submit({std::move(capture), std::move(decoded->image), dotsPerInch, std::nullopt});
}

} // namespace

bool isSupportedFile(const QString& path)
{
    const QString suffix = suffixOf(path);
    return suffix == kPdfSuffix || isImageSuffix(suffix);
}

bool writePNG(const QImage& image, const QString& path, double dotsPerInch)
{
    return writePNGImage(image, path, dotsPerInch);
}

QString storagePath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + idText(QUuid::createUuid()) + QLatin1Char('-') + name;
}

std::vector<Capture> makeCaptures(const QStringList& locations, const QString& folder)
{
    PngPipeline pipeline;
    for (const QString& location : expandLocations(locations)) {
        // Only regular files: reading a pipe or a device named like an image would never end.
        if (!QFileInfo(location).isFile()) continue;
        const QString suffix = suffixOf(location);
        if (suffix == kPdfSuffix)
            addPdfPages(location, folder, pipeline);
        else if (isImageSuffix(suffix))
            addImageFile(location, folder, pipeline);
    }
    return pipeline.finish();
}

} // namespace quillon::app
