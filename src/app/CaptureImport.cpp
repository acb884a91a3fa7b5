#include "app/CaptureImport.h"

#include "app/ExportNames.h"
#include "app/Localization.h"
#include "platform/AtomicFile.h"
#include "platform/FileName.h"
#include "platform/ImageDecoder.h"
#include "layout/DocumentStyle.h"
#include "platform/PageWordsFile.h"
#include "platform/PdfDocument.h"
#include "platform/RulingLines.h"

#include <QBuffer>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocale>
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
#include <tuple>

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

bool writePNGImage(QImage image, const QString& path, double dotsPerInch, QString* error)
{
    if (image.isNull() || !(dotsPerInch > 0) || !std::isfinite(dotsPerInch)) {
        if (error) *error = localized(QStringLiteral("cannot write '%1': no image")).arg(path);
        return false;
    }
    const int dotsPerMeter = static_cast<int>(std::lround(dotsPerInch / kMetersPerInch));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // Encoded in memory first: a disk that fills mid-write then fails in our checked writer,
    // not inside libpng, whose error path abandons the encoder's buffers.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(kPngCompression);
    if (!writer.write(image)) {
        if (error) *error = localized(QStringLiteral("cannot write '%1': %2")).arg(path, writer.errorString());
        return false;
    }
    return platform::writePrivateFileAtomically(path, bytes, error);
}

// The problems of one import, in the order they were met.
using Problems = std::vector<ImportProblem>;

void note(Problems& problems, const QString& path, const QString& message,
          ImportProblem::Kind kind = ImportProblem::Kind::unreadable)
{
    problems.push_back({path, message, kind});
}

bool stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load();
}

QString newImagePath(const QString& folder)
{
    return folder + QLatin1Char('/') + idText(QUuid::createUuid()) + kPngName;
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

// Listed by the names' bytes, so a name that is not UTF-8 is imported like any other.
QStringList folderEntries(const QString& folder, Problems& problems)
{
    auto listed = platform::folderEntryNames(folder);
    if (!listed) {
        note(problems, folder, localized(QStringLiteral("cannot list the folder")));
        return {};
    }
    // Hidden entries stay out; sub-folders come along and are skipped later by their type.
    QStringList names = *listed;
    names.removeIf([](const QString& name) { return name.startsWith(QLatin1Char('.')); });
    const QCollator collator = browserCollator();
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    QStringList paths;
    paths.reserve(names.size());
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString& name : names) paths.append(prefix + name);
    return paths;
}

// An input location, and whether it came from inside a folder.
struct Location {
    QString path;
    bool inFolder = false;
};

std::vector<Location> expandLocations(const QStringList& locations, Problems& problems)
{
    std::vector<Location> expanded;
    for (const QString& location : locations) {
        if (platform::isFolder(location)) {
            for (const QString& entry : folderEntries(location, problems)) expanded.push_back({entry, true});
        } else {
            expanded.push_back({location, false});
        }
    }
    return expanded;
}

// One image on its way to disk, with the capture that will name it and, for a PDF page with a
// usable text layer, the page's words to keep beside it.
struct PendingImage {
    Capture capture;
    QString source; // the input it came from, for naming it when the write fails
    int page = 0;   // its number in a document of pages, counted from 1; 0 for a lone image
    QImage image;
    double dotsPerInch = kDefaultDotsPerInch;
    std::optional<platform::StoredPage> words;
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

    // The images that could not be written; read once finish() has returned.
    const Problems& problems() const { return m_problems; }

    // The written captures and, for each, the input it came from and its page number there.
    std::tuple<std::vector<Capture>, std::vector<QString>, std::vector<int>> finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
        std::vector<Capture> written = std::move(m_written);
        std::vector<QString> sources = std::move(m_sources);
        std::vector<int> pages = std::move(m_pages);
        m_written.clear();
        m_sources.clear();
        m_pages.clear();
        return {std::move(written), std::move(sources), std::move(pages)};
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
        QString error;
        if (pending.words) pending.words->page.rulings = platform::findRulingLines(pending.image);
        if (writePNGImage(std::move(pending.image), path, pending.dotsPerInch, &error)) {
            // Without its words file the page is simply read from the picture.
            if (pending.words) platform::writePageWords(platform::pageWordsPath(path), *pending.words);
            m_written.push_back(std::move(pending.capture));
            m_sources.push_back(pending.source);
            m_pages.push_back(pending.page);
        } else
            note(m_problems, pending.source, error, ImportProblem::Kind::notStored);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<PendingImage> m_queue;
    bool m_closed = false;
    // These four are the encoder thread's alone until it is joined.
    std::vector<Capture> m_written;
    std::vector<QString> m_sources;
    std::vector<int> m_pages;
    Problems m_problems;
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

QString tooLargeMessage(double width, double height)
{
    return localized(QStringLiteral("image too large (%1 \u00D7 %2)")).arg(width, 0, 'f', 0).arg(height, 0, 'f', 0);
}

// What a problem with one page of a document begins with: "page 3: ".
QString pageLabel(int number)
{
    return localized(QStringLiteral("page %1: ")).arg(number);
}

QString titleOf(const QString& path)
{
    return platform::displayFileName(QFileInfo(path).completeBaseName());
}

// The text layer of every page, empty for a page whose layer cannot stand in for its picture.
std::vector<layout::PageWords> usableTextLayers(const platform::PdfDocument& document)
{
    std::vector<layout::PageWords> layers(std::size_t(std::max(0, document.pageCount())));
    for (std::size_t index = 0; index < layers.size(); ++index) {
        const auto points = document.pageSize(int(index));
        const auto pixels = points ? pagePixelSize(*points) : std::nullopt;
        if (!pixels) continue;
        std::vector<layout::Word> words = document.pageWords(int(index), kPdfScale);
        if (platform::isUsableTextLayer(words))
            layers[index] = {double(pixels->width()), double(pixels->height()), std::move(words), {}};
    }
    return layers;
}

void addPdfPages(const QString& path, const QString& folder, PngPipeline& pipeline, Problems& problems,
                 const std::atomic<bool>* stop, const ImportProgress& progress)
{
    const platform::OpenablePath openable(path);
    bool needsPassword = false;
    const auto document = platform::PdfDocument::open(openable.path(), &needsPassword);
    if (!document) {
        note(problems, path,
             localized(needsPassword ? QStringLiteral("is protected by a password") : QStringLiteral("cannot be read as a PDF")));
        return;
    }
    const QString title = titleOf(path);
    const int pageCount = document->pageCount();
    // Every page's words are kept with what the whole document shows: its heading levels and
    // its running heads are decided over all pages, so each page's layout agrees with the rest.
    std::vector<layout::PageWords> layers = usableTextLayers(*document);
    const layout::DocumentStyle style = layout::documentStyle(layers);
    if (progress) progress(path, 0, pageCount);
    for (int index = 0; index < pageCount && !stopped(stop); ++index) {
        if (progress && index > 0) progress(path, index, pageCount);
        const QString page = pageLabel(index + 1);
        const auto points = document->pageSize(index);
        if (!points) {
            note(problems, path, page + localized(QStringLiteral("cannot be read")));
            continue;
        }
        const auto pixels = pagePixelSize(*points);
        if (!pixels) {
            note(problems, path, page + tooLargeMessage(std::trunc(points->width() * kPdfScale),
                                                       std::trunc(points->height() * kPdfScale)));
            continue;
        }
        QImage image = document->renderPage(index, *pixels, kCaptureDotsPerInch);
        if (image.isNull()) {
            note(problems, path, page + localized(QStringLiteral("cannot be drawn")));
            continue;
        }
        Capture capture = makeCapture(title, QStringLiteral("Page ") + QString::number(index + 1), newImagePath(folder));
        std::optional<platform::StoredPage> words;
        layout::PageWords& layer = layers[std::size_t(index)];
        if (!layer.words.empty() && platform::wordsShowInPicture(image, layer.words))
            words = platform::StoredPage{std::move(layer), style};
        pipeline.submit({std::move(capture), path, index + 1, std::move(image), kCaptureDotsPerInch, std::move(words)});
    }
}

void addImageFile(const QString& path, const QString& folder, PngPipeline& pipeline, Problems& problems,
                  const std::atomic<bool>* stop)
{
    const platform::OpenablePath openable(path);
    // A TIFF of several pages is a document: one capture a page, each named by its number.
    const int pageCount = platform::imagePageCount(openable.path());
    for (int page = 0; page < pageCount && !stopped(stop); ++page) {
        const QString prefix = pageCount > 1 ? pageLabel(page + 1) : QString();
        QString error;
        auto decoded = platform::decodeImageFile(openable.path(), &error, page);
        if (!decoded) {
            note(problems, path, prefix + error);
            continue;
        }
        // What the decoder had before the file's end is worth reading, but not as the whole page.
        if (decoded->truncated)
            note(problems, path, prefix + localized(QStringLiteral("truncated: only the part before the file's end could be read")),
                 ImportProblem::Kind::partial);
        const double dotsPerInch = decoded->dotsPerInch.value_or(kDefaultDotsPerInch);
        const QString detail = pageCount > 1 ? QStringLiteral("Page ") + QString::number(page + 1) : pixelSizeText(decoded->image.size());
        Capture capture = makeCapture(titleOf(path), detail, newImagePath(folder));
        pipeline.submit({std::move(capture), path, pageCount > 1 ? page + 1 : 0, std::move(decoded->image), dotsPerInch,
                         std::nullopt});
    }
}

} // namespace

bool isSupportedFile(const QString& path)
{
    const QString suffix = suffixOf(path);
    return suffix == kPdfSuffix || isImageSuffix(suffix);
}

std::optional<QString> unopenableReason(const QString& path)
{
    if (!platform::pathExists(path)) return localized(QStringLiteral("no such file"));
    if (platform::isFolder(path)) return std::nullopt;
    if (!isSupportedFile(path)) return localized(QStringLiteral("not an image or PDF"));
    // Only regular files: reading a pipe or a device named like an image would never end.
    if (!platform::isRegularFile(path)) return localized(QStringLiteral("not a regular file"));
    return std::nullopt;
}

bool writePNG(const QImage& image, const QString& path, double dotsPerInch, QString* error)
{
    return writePNGImage(image, path, dotsPerInch, error);
}

QString storagePath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + idText(QUuid::createUuid()) + QLatin1Char('-') + name;
}

std::vector<Capture> makeCaptures(const QStringList& locations, const QString& folder)
{
    return importFiles(locations, folder).captures;
}

ImportResult importFiles(const QStringList& locations, const QString& folder, const std::atomic<bool>* stop,
                         const ImportProgress& progress)
{
    Problems found;
    PngPipeline pipeline;
    for (const Location& location : expandLocations(locations, found)) {
        if (stopped(stop)) break;
        const QString& path = location.path;
        // Named folders are expanded above, so a folder here is one inside a named folder.
        const std::optional<QString> reason =
            platform::isFolder(path) ? localized(QStringLiteral("a folder")) : unopenableReason(path);
        if (reason) {
            if (location.inFolder)
                note(found, path, localized(QStringLiteral("skipped: %1")).arg(*reason), ImportProblem::Kind::skipped);
            else
                note(found, path, *reason);
            continue;
        }
        if (suffixOf(path) == kPdfSuffix)
            addPdfPages(path, folder, pipeline, found, stop, progress);
        else
            addImageFile(path, folder, pipeline, found, stop);
    }
    ImportResult result;
    std::tie(result.captures, result.sources, result.pages) = pipeline.finish();
    result.problems = std::move(found);
    result.problems.insert(result.problems.end(), pipeline.problems().begin(), pipeline.problems().end());
    return result;
}

std::optional<QString> importNotice(const std::vector<ImportProblem>& problems)
{
    QStringList lines;
    for (const ImportProblem& problem : problems) {
        if (problem.kind == ImportProblem::Kind::skipped) continue;
        const QString name = platform::displayFileName(QFileInfo(problem.path).fileName());
        lines << localized(QStringLiteral("Could not open %1: %2")).arg(name, problem.message);
    }
    if (lines.isEmpty()) return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

} // namespace quillon::app
