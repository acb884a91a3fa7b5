#include "platform/TextRecognizerTesseract.h"

#include "platform/RulingLines.h"
#include "platform/ScreenPreprocess.h"

#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <memory>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace quillon::platform {

namespace {

// Resolutions outside this range are not a real scan or screen; Tesseract then estimates its own.
constexpr double kMinPlausibleDPI = 50;
constexpr double kMaxPlausibleDPI = 2400;

// More unread ink than this share makes a second search for scattered words worth its time.
constexpr double kMaxUnreadInk = 0.05;

const QString kLanguagesVariable = QStringLiteral("QUILLON_OCR_LANGS");

// One initialized engine per recognizing thread: loading the models costs far more than a
// small image's recognition.
struct ThreadEngine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    QString languages;
};
thread_local ThreadEngine t_engine;

#ifdef _OPENMP
// The thread's own OpenMP setting, before any limit of ours.
thread_local const int t_defaultActiveLevels = omp_get_max_active_levels();
#endif

// Tesseract's loops name their thread count in the loop itself, which omp_set_num_threads does
// not override; with no active parallel level left, every region started from this thread runs on
// it alone. The setting belongs to this thread only.
void limitOpenMP(bool singleThreaded)
{
#ifdef _OPENMP
    omp_set_max_active_levels(singleThreaded ? 0 : std::max(1, t_defaultActiveLevels));
#else
    Q_UNUSED(singleThreaded);
#endif
}

bool isLanguageList(const QString& languages)
{
    // Codes such as "eng", "chi_sim" or "script/Latin" joined by "+"; no dots, so no paths.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9_]+(/[A-Za-z0-9_]+)?(\\+[A-Za-z0-9_]+(/[A-Za-z0-9_]+)?)*$"));
    return pattern.match(languages).hasMatch();
}

QString debianPackage(const QString& language)
{
    return QStringLiteral("tesseract-ocr-") + language.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

TextRecognitionError missingLanguagesError(const QStringList& missing)
{
    QStringList packages;
    for (const QString& language : missing) packages.append(debianPackage(language));
    return {QStringLiteral("Text recognition data is not installed for %1. Install %2, or set %3 "
                           "to installed languages, such as eng.")
                .arg(missing.join(QLatin1String(", ")), packages.join(QLatin1String(", ")),
                     kLanguagesVariable)};
}

QStringList loadedLanguages(tesseract::TessBaseAPI& api)
{
    std::vector<std::string> loaded;
    api.GetLoadedLanguagesAsVector(&loaded);
    QStringList list;
    for (const std::string& language : loaded) list.append(QString::fromStdString(language));
    return list;
}

std::variant<tesseract::TessBaseAPI*, TextRecognitionError> engineFor(const QString& languages)
{
    if (!isLanguageList(languages))
        return TextRecognitionError{QStringLiteral("%1 must hold language codes joined by \"+\", "
                                                   "such as eng+deu, not \"%2\".")
                                        .arg(kLanguagesVariable, languages)};
    if (t_engine.api && t_engine.languages == languages) return t_engine.api.get();

    t_engine = {};
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QStringList requested = languages.split(QLatin1Char('+'));
    if (api->Init(nullptr, languages.toLatin1().constData(), tesseract::OEM_LSTM_ONLY) != 0)
        return missingLanguagesError(requested);
    // Tesseract loads what it can of a language list; a partial set would quietly misread.
    QStringList missing;
    const QStringList loaded = loadedLanguages(*api);
    for (const QString& language : requested)
        if (!loaded.contains(language)) missing.append(language);
    if (!missing.isEmpty()) return missingLanguagesError(missing);

    api->SetPageSegMode(tesseract::PSM_AUTO);
    // Tesseract's progress remarks ("Estimating resolution ...") are not the application's output.
    api->SetVariable("debug_file", "/dev/null");
    t_engine = {std::move(api), languages};
    return t_engine.api.get();
}

// Pixels in a layout Tesseract reads directly: grey when the image has no colour, transparency
// flattened onto white (as a viewer shows it) so transparent areas do not turn black.
QImage pixelsForTesseract(const QImage& image)
{
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB888);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        return flat.isGrayscale() ? flat.convertToFormat(QImage::Format_Grayscale8) : flat;
    }
    if (image.isGrayscale()) return image.convertToFormat(QImage::Format_Grayscale8);
    return image.convertToFormat(QImage::Format_RGB888);
}

QString lineText(const char* utf8)
{
    QString text = QString::fromUtf8(utf8);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    return text;
}

QList<TextLine> collectLines(tesseract::TessBaseAPI& api, int width, int height)
{
    QList<TextLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return lines;
    constexpr auto level = tesseract::RIL_TEXTLINE;
    do {
        // An empty page still yields an iterator, standing on nothing.
        if (it->Empty(level)) continue;
        TextLine line;
        const std::unique_ptr<char[]> text(it->GetUTF8Text(level));
        if (text) line.bestText = lineText(text.get());
        int left = 0, top = 0, right = 0, bottom = 0;
        if (it->BoundingBox(level, &left, &top, &right, &bottom)) {
            // Tesseract counts pixels from the top-left; lines are reported from the bottom-left.
            line.box = {double(left) / width, 1.0 - double(bottom) / height, double(right) / width,
                        1.0 - double(top) / height};
        }
        lines.append(std::move(line));
    } while (it->Next(level));
    return lines;
}

// Words with their boxes and confidences; a new text block starts a new block number.
QList<RecognizedWord> collectWords(tesseract::TessBaseAPI& api)
{
    QList<RecognizedWord> words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return words;
    constexpr auto level = tesseract::RIL_WORD;
    int block = -1;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) ++block;
        if (it->Empty(level)) continue;
        const std::unique_ptr<char[]> text(it->GetUTF8Text(level));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!text || !it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
        const QString reading = QString::fromUtf8(text.get()).trimmed();
        if (reading.isEmpty()) continue;
        // The row's measures hold for all its words, whichever letters they happen to have.
        float rowHeight = 0, descenders = 0, ascenders = 0;
        it->RowAttributes(&rowHeight, &descenders, &ascenders);
        words.append({reading, QRectF(QPointF(left, top), QPointF(right, bottom)), double(it->Confidence(level)),
                      std::max(block, 0), std::max(0.0, double(rowHeight) - double(descenders))});
    } while (it->Next(level));
    return words;
}

bool recognizePixels(tesseract::TessBaseAPI& api, const QImage& pixels, std::optional<int> resolution,
                     tesseract::PageSegMode mode)
{
    api.SetPageSegMode(mode);
    api.SetImage(pixels.constBits(), pixels.width(), pixels.height(), pixels.depth() / 8, int(pixels.bytesPerLine()));
    if (resolution) api.SetSourceResolution(*resolution);
    return api.Recognize(nullptr) == 0;
}

// The share of the picture's ink that lies outside every word read.
double unreadInkShare(const QImage& pixels, const QList<RecognizedWord>& words)
{
    constexpr int kInk = 128;
    QImage rest = pixels.convertToFormat(QImage::Format_Grayscale8);
    const auto countInk = [&] {
        qint64 ink = 0;
        for (int y = 0; y < rest.height(); ++y) {
            const uchar* row = rest.constScanLine(y);
            for (int x = 0; x < rest.width(); ++x) ink += row[x] < kInk;
        }
        return ink;
    };
    const qint64 all = countInk();
    if (all == 0) return 0;
    QPainter painter(&rest);
    for (const RecognizedWord& word : words) painter.fillRect(word.box.adjusted(-2, -2, 2, 2), Qt::white);
    painter.end();
    return double(countInk()) / double(all);
}

// Words of a second reading that the first did not have at their place, added without a block.
void addMissedWords(QList<RecognizedWord>& words, const QList<RecognizedWord>& second)
{
    const qsizetype firstCount = words.size();
    int block = 0;
    for (const RecognizedWord& word : words) block = std::max(block, word.block + 1);
    for (const RecognizedWord& candidate : second) {
        const QPointF centre = candidate.box.center();
        bool known = false;
        for (qsizetype k = 0; k < firstCount && !known; ++k) known = words[k].box.contains(centre);
        if (known) continue;
        RecognizedWord added = candidate;
        added.block = block;
        words.append(std::move(added));
    }
}

QStringList probeInstalledLanguages()
{
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0
        && api.Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) != 0)
        return {};
    std::vector<std::string> available;
    api.GetAvailableLanguagesAsVector(&available);
    QStringList list;
    for (const std::string& language : available) list.append(QString::fromStdString(language));
    list.sort();
    return list;
}

} // namespace

namespace {

// A screen capture's lines as a page reading, and its words when asked for: one block, since the
// areas were already put in reading order, and each word's line height for the layout's sense
// of text size.
PageReading screenReading(const QList<ScreenLine>& lines, QSize size, QList<QRectF> rulings, PageDetail detail)
{
    PageReading page{size, textLinesOf(lines, size), {}, std::move(rulings)};
    if (detail == PageDetail::lines) return page;
    for (const ScreenLine& line : lines) {
        for (const ScreenWord& word : line.words)
            page.words.push_back(RecognizedWord{word.text, QRectF(word.box), word.confidence, 0, double(line.box.height())});
    }
    return page;
}

} // namespace

QStringList installedTextRecognitionLanguages()
{
    return probeInstalledLanguages();
}

QString textRecognitionLanguages()
{
    const QString chosen = qEnvironmentVariable("QUILLON_OCR_LANGS").trimmed();
    if (!chosen.isEmpty()) return chosen;
    const QString interfaceLanguage = QLocale::system().uiLanguages().value(0);
    if (!interfaceLanguage.startsWith(QLatin1String("de"))) return QStringLiteral("eng");
    // Asked once: finding out loads a model.
    static const bool germanInstalled = probeInstalledLanguages().contains(QLatin1String("deu"));
    return germanInstalled ? QStringLiteral("eng+deu") : QStringLiteral("eng");
}

TextRecognitionResult TextRecognizer::recognize(const QImage& image, std::optional<double> dotsPerInch)
{
    PageReadingResult page = readPage(image, dotsPerInch, PageDetail::lines);
    if (auto* error = std::get_if<TextRecognitionError>(&page)) return std::move(*error);
    return std::move(std::get<PageReading>(page).lines);
}

PageReadingResult TextRecognizerTesseract::read(const QImage& image, std::optional<double> dotsPerInch, PageDetail detail)
{
    if (image.isNull()) return PageReading{};
    auto engine = engineFor(textRecognitionLanguages());
    if (auto* error = std::get_if<TextRecognitionError>(&engine)) return std::move(*error);
    tesseract::TessBaseAPI& api = *std::get<tesseract::TessBaseAPI*>(engine);
    limitOpenMP(m_options.singleThreaded);

    QImage pixels = pixelsForTesseract(image);
    // Rules and box edges are read as bars and stray letters; the layout gets them as lines
    // instead, and the recognizer a picture without them.
    const QList<QRectF> rulings = findRulingLines(pixels);
    // A screen capture is read area by area, each made dark text on light and enlarged, which
    // Tesseract reads far better than small coloured or inverted interface text.
    if (m_options.readScreenCaptures && mayBeScreenCapture(dotsPerInch))
        if (auto screen = readScreenCapture(api, pixels)) return screenReading(*screen, pixels.size(), rulings, detail);
    if (!rulings.isEmpty()) pixels = pixelsForTesseract(withoutRulingLines(pixels, rulings));
    std::optional<int> resolution;
    if (dotsPerInch && *dotsPerInch >= kMinPlausibleDPI && *dotsPerInch <= kMaxPlausibleDPI)
        resolution = int(std::lround(*dotsPerInch));

    if (!recognizePixels(api, pixels, resolution, tesseract::PSM_AUTO)) {
        api.Clear();
        return TextRecognitionError{QStringLiteral("Text recognition failed for this image.")};
    }
    PageReading page{pixels.size(), collectLines(api, pixels.width(), pixels.height()), {}, rulings};
    if (detail == PageDetail::linesAndWords) {
        page.words = collectWords(api);
        // The page segmentation may pass over columns of a table as if they were a picture. When
        // much ink stayed unread, a search for scattered text adds the words it finds there.
        if (unreadInkShare(pixels, page.words) > kMaxUnreadInk
            && recognizePixels(api, pixels, resolution, tesseract::PSM_SPARSE_TEXT))
            addMissedWords(page.words, collectWords(api));
    }
    api.SetPageSegMode(tesseract::PSM_AUTO);
    // Frees the page; the loaded models stay for the next image.
    api.Clear();
    return page;
}

std::unique_ptr<TextRecognizer> loadTextRecognizer()
{
    return std::make_unique<TextRecognizerTesseract>();
}

} // namespace quillon::platform
