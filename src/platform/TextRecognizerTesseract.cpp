#include "platform/TextRecognizerTesseract.h"

#include "platform/ScreenPreprocess.h"

#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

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

TextRecognitionResult TextRecognizerTesseract::recognize(const QImage& image,
                                                         std::optional<double> dotsPerInch)
{
    if (image.isNull()) return QList<TextLine>{};
    auto engine = engineFor(textRecognitionLanguages());
    if (auto* error = std::get_if<TextRecognitionError>(&engine)) return std::move(*error);
    tesseract::TessBaseAPI& api = *std::get<tesseract::TessBaseAPI*>(engine);
    limitOpenMP(m_options.singleThreaded);

    const QImage pixels = pixelsForTesseract(image);
    if (m_options.readScreenCaptures && mayBeScreenCapture(dotsPerInch))
        if (auto screen = readScreenCapture(api, pixels)) return textLinesOf(*screen, pixels.size());
    api.SetImage(pixels.constBits(), pixels.width(), pixels.height(), pixels.depth() / 8,
                 int(pixels.bytesPerLine()));
    if (dotsPerInch && *dotsPerInch >= kMinPlausibleDPI && *dotsPerInch <= kMaxPlausibleDPI)
        api.SetSourceResolution(int(std::lround(*dotsPerInch)));
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return TextRecognitionError{QStringLiteral("Text recognition failed for this image.")};
    }
    QList<TextLine> lines = collectLines(api, pixels.width(), pixels.height());
    // Frees the page; the loaded models stay for the next image.
    api.Clear();
    return lines;
}

std::unique_ptr<TextRecognizer> loadTextRecognizer()
{
    return std::make_unique<TextRecognizerTesseract>();
}

} // namespace quillon::platform
