// Milliseconds per page for the platform text recognizer, warm, as the engine runs it.
//
//   ocr_bench [--repeat N] [--omp-default] [--compare] IMAGE...
//   ocr_bench --write-page OUT.png
//
// --omp-default leaves Tesseract's OpenMP threads (a fixed number per parallel loop) in place of the
// single thread the application uses. --compare times `tesseract IMAGE -` on each image in the
// default environment and with OMP_THREAD_LIMIT=1 and prints our time as a fraction of each.

#include "engine/VisionRecognition.h"
#include "platform/ImageDecoder.h"
#include "platform/TextRecognizerTesseract.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using quillon::OCRTask;
namespace platform = quillon::platform;
namespace engine = quillon::engine;

// Times the platform text recognizer per page and, on request, the tesseract command line beside
// it. For each image main calls timeOurs, which builds one recognizer, runs an untimed recognition
// to warm it, then times Settings::repeat further passes of decoding, recognition and text
// building and keeps their median. compareWithCommand then starts the command repeat times with
// and without a thread limit and prints our median as a fraction of each. The final RESULT line is
// the median over the per-image medians of every image that could be recognized, while
// --write-page skips recognition and only draws a test page.
struct Settings {
    // Timed passes per image after the warming one; parse raises anything below 1, including a
    // non-numeric value, to 1.
    int repeat = 5;
    // Passed to the recognizer's options; only --omp-default clears it.
    bool singleThreaded = true;
    bool compare = false;
    // When non-empty, main writes the page and returns before any image is read.
    QString writePage;
    // Every argument not starting with "--", in command-line order.
    QStringList images;
};

// Takes the vector by value so sorting leaves the caller's order alone. Odd counts give the middle
// value, even counts the mean of the two middle ones: {3, 1, 2} gives 2, {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One recognition as recognizeWithVision does it: decode, recognize, build the text.
bool recognizeOnce(platform::TextRecognizerTesseract& recognizer, const QString& path, QString* text)
{
    // Decoding sits inside the timed pass, so the reported milliseconds include reading the file;
    // a file that cannot be decoded fails without a message.
    const auto decoded = platform::decodeImageFile(path);
    if (!decoded) return false;
    // The result holds either an error or the recognized lines; only the error case is printed.
    auto result = recognizer.recognize(decoded->image, decoded->dotsPerInch);
    if (const auto* error = std::get_if<platform::TextRecognitionError>(&result)) {
        std::fprintf(stderr, "%s\n", qPrintable(error->message));
        return false;
    }
    *text = engine::textFromLines(std::get<QList<platform::TextLine>>(result), OCRTask::document);
    return true;
}

std::optional<double> timeOurs(const Settings& settings, const QString& path)
{
    // A fresh recognizer per image, so each image pays its own warm-up, which stays out of the
    // timings.
    platform::TextRecognizerTesseract recognizer({settings.singleThreaded});
    QString text;
    if (!recognizeOnce(recognizer, path, &text)) return std::nullopt; // also warms the engine
    std::vector<double> runs;
    for (int i = 0; i < settings.repeat; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The return value is not checked here; the character count printed below comes from the
        // last pass.
        recognizeOnce(recognizer, path, &text);
        // nsecsElapsed is in nanoseconds; dividing by 1e6 gives milliseconds.
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("  ours (%s): %.1f ms, %lld characters\n",
                settings.singleThreaded ? "one thread" : "OpenMP default", median(runs),
                static_cast<long long>(text.size()));
    return median(runs);
}

// Each run starts a new process, so unlike timeOurs every timing includes process start and engine
// setup; any run that fails makes the whole measurement empty.
std::optional<double> timeCommand(const Settings& settings, const QString& path, bool limitThreads)
{
    std::vector<double> runs;
    for (int i = 0; i < settings.repeat; ++i) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Dropping an inherited limit makes the plain run use the OpenMP default even if the
        // caller's shell sets one.
        environment.remove(QStringLiteral("OMP_THREAD_LIMIT"));
        if (limitThreads) environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        // "-" sends the recognized text to the process's standard output, which is never read.
        process.start(QStringLiteral("tesseract"), {path, QStringLiteral("-")});
        // waitForFinished(-1) waits without a timeout and returns false if the process never
        // started.
        if (!process.waitForFinished(-1) || process.exitCode() != 0) return std::nullopt;
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(runs);
}

void compareWithCommand(const Settings& settings, const QString& path, double ours)
{
    const auto plain = timeCommand(settings, path, false);
    const auto limited = timeCommand(settings, path, true);
    if (!plain || !limited) {
        std::printf("  tesseract command failed\n");
        return;
    }
    // A factor below 1 means ours is faster: 300 ms against 600 ms prints 0.50x.
    std::printf("  tesseract IMAGE -: %.1f ms (ours %.2fx)\n", *plain, ours / *plain);
    std::printf("  OMP_THREAD_LIMIT=1 tesseract IMAGE -: %.1f ms (ours %.2fx)\n", *limited, ours / *limited);
}

// A US letter page at 144 dpi with a heading and paragraphs of 11-point prose.
int writePage(const QString& out)
{
    constexpr int kDPI = 144;
    // 8.5 by 11 inches at 144 dpi is 1224 by 1584 pixels.
    QImage page(int(8.5 * kDPI), 11 * kDPI, QImage::Format_RGB32);
    page.fill(Qt::white);
    // 144 / 0.0254 is about 5669.3 dots per meter, rounded to 5669, so the PNG records its
    // resolution.
    page.setDotsPerMeterX(int(kDPI / 0.0254 + 0.5));
    page.setDotsPerMeterY(int(kDPI / 0.0254 + 0.5));
    QPainter painter(&page);
    QTextDocument document;
    QFont font(QStringLiteral("Liberation Serif"));
    // 11 points at 144 dpi: 11 * 144 / 72 = 22 pixels.
    font.setPixelSize(11 * kDPI / 72);
    document.setDefaultFont(font);
    // Leaves one inch on each side, 1224 - 288 = 936 pixels of text width; the translate below
    // puts the top-left corner one inch in.
    document.setTextWidth(page.width() - 2 * kDPI);
    QString html = QStringLiteral("<h2>Quarterly report on harbour logistics</h2>");
    const QString paragraph = QStringLiteral(
        "The second quarter brought a steady rise in container traffic through the northern "
        "terminals. Vessels waited an average of 14 hours before berthing, down from 19 hours in "
        "the first quarter, while crane productivity improved by 6.5 percent. Rail connections "
        "carried 41 percent of the hinterland volume; trucks handled most of the remainder. ");
    for (int i = 0; i < 7; ++i) html += QStringLiteral("<p>") + paragraph + QStringLiteral("</p>");
    document.setHtml(html);
    painter.translate(kDPI, kDPI);
    document.drawContents(&painter);
    // Painting must end before the image is written.
    painter.end();
    QImageWriter writer(out, "png");
    if (!writer.write(page)) {
        std::fprintf(stderr, "could not write %s: %s\n", qPrintable(out), qPrintable(writer.errorString()));
        return 1;
    }
    std::printf("wrote %s (%dx%d, %d dpi)\n", qPrintable(out), page.width(), page.height(), kDPI);
    return 0;
}

std::optional<Settings> parse(const QStringList& arguments)
{
    Settings settings;
    // Starts at 1 to skip the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // A valued option given last has no value, misses its branch and lands in the "--" branch,
        // which rejects the command line.
        const bool hasValue = i + 1 < arguments.size();
        if (a == QLatin1String("--repeat") && hasValue) settings.repeat = std::max(1, arguments[++i].toInt());
        else if (a == QLatin1String("--omp-default")) settings.singleThreaded = false;
        else if (a == QLatin1String("--compare")) settings.compare = true;
        else if (a == QLatin1String("--write-page") && hasValue) settings.writePage = arguments[++i];
        else if (a.startsWith(QLatin1String("--"))) return std::nullopt;
        else settings.images.append(a);
    }
    // Neither images nor a page to write is a usage error; when both are given, main only writes
    // the page.
    if (settings.images.isEmpty() && settings.writePage.isEmpty()) return std::nullopt;
    return settings;
}

} // namespace

int main(int argc, char** argv)
{
    // The GUI application is needed for fonts and text painting in writePage.
    QGuiApplication app(argc, argv);
    const auto settings = parse(app.arguments());
    if (!settings) {
        std::fprintf(stderr, "usage: ocr_bench [--repeat N] [--omp-default] [--compare] IMAGE...\n"
                             "       ocr_bench --write-page OUT.png\n");
        return 2;
    }
    if (!settings->writePage.isEmpty()) return writePage(settings->writePage);

    std::printf("languages: %s\n", qPrintable(platform::textRecognitionLanguages()));
    std::vector<double> perImage;
    for (const QString& path : settings->images) {
        std::printf("%s\n", qPrintable(path));
        const auto ours = timeOurs(*settings, path);
        if (!ours) {
            std::printf("  could not recognize\n");
            continue;
        }
        perImage.push_back(*ours);
        if (settings->compare) compareWithCommand(*settings, path, *ours);
    }
    // Exit status 1 when no image was recognized, so no RESULT line appears.
    if (perImage.empty()) return 1;
    std::printf("RESULT ocr_ms_per_page %.1f\n", median(perImage));
    return 0;
}
