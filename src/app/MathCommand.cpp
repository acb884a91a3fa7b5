#include "app/Commands.h"

#include "app/CaptureImport.h"
#include "math/qt/MathPainter.h"
#include "math/qt/MathView.h"
#include "platform/AtomicFile.h"
#include "platform/FileName.h"
#include "platform/ImageDecoder.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QFile>
#include <QSvgGenerator>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace quillon::app {

namespace {

constexpr double kDefaultSize = 20;
// PNG pixels per point: twice, so the image stays crisp on high-density screens.
constexpr double kPngScale = 2;
// A formula file or standard input larger than this is not a formula.
constexpr qint64 kMaxFormulaBytes = 1 << 20;

struct MathRequest {
    double size = kDefaultSize;
    bool dark = false;
    QString pngPath;
    QString svgPath;
    QString latex;
    QString latexFile; // read the formula from here; "-" is standard input
};

int fail(const QString& message)
{
    std::fprintf(stderr, "quillon math: %s\n", platform::encodeFileName(message).constData());
    return 2;
}

// Options start with "--"; anything else (including "-x^2") is the formula. "--" ends options.
std::optional<MathRequest> parseRequest(const QStringList& args, QString& error)
{
    MathRequest request;
    bool haveLatex = false;
    bool optionsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const bool isOption = !optionsDone && arg.startsWith(QLatin1String("--"));
        if (isOption && arg == QLatin1String("--")) {
            optionsDone = true;
        } else if (isOption && arg == QLatin1String("--dark")) {
            request.dark = true;
        } else if (isOption
                   && (arg == QLatin1String("--size") || arg == QLatin1String("--png") || arg == QLatin1String("--svg")
                       || arg == QLatin1String("--file"))) {
            if (i + 1 >= args.size()) {
                error = arg + QLatin1String(" needs a value");
                return std::nullopt;
            }
            const QString value = args.at(++i);
            if (arg == QLatin1String("--size")) {
                bool ok = false;
                request.size = value.toDouble(&ok);
                if (!ok || !std::isfinite(request.size) || request.size <= 0 || request.size > 1000) {
                    error = QLatin1String("--size needs a number of points between 0 and 1000, not '") + value + '\'';
                    return std::nullopt;
                }
            } else if (value.isEmpty()) {
                error = arg + QLatin1String(" needs a file name");
                return std::nullopt;
            } else if (arg == QLatin1String("--file")) {
                if (haveLatex) {
                    error = QLatin1String("only one formula may be given (quote it)");
                    return std::nullopt;
                }
                request.latexFile = value;
                haveLatex = true;
            } else {
                (arg == QLatin1String("--png") ? request.pngPath : request.svgPath) = value;
            }
        } else if (isOption) {
            error = QLatin1String("unknown option '") + arg + '\'';
            return std::nullopt;
        } else if (haveLatex) {
            error = QLatin1String("only one formula may be given (quote it)");
            return std::nullopt;
        } else if (arg == QLatin1String("-") && !optionsDone) {
            request.latexFile = arg;
            haveLatex = true;
        } else {
            request.latex = arg;
            haveLatex = true;
        }
    }
    if (request.pngPath.isEmpty() == request.svgPath.isEmpty()) {
        error = QLatin1String("give exactly one of --png FILE or --svg FILE");
        return std::nullopt;
    }
    if (!haveLatex) {
        error = QLatin1String("no formula given");
        return std::nullopt;
    }
    return request;
}

// Fonts and painting need a GUI application; without a display, draw off screen.
std::unique_ptr<QGuiApplication> ensureGuiApplication()
{
    if (qApp)
        return nullptr;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quillon";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

// The formula from a file, or from standard input for "-"; none with the reason on failure.
std::optional<QString> readFormula(const QString& name, QString& error)
{
    QFile file;
    const bool standardInput = name == QLatin1String("-");
    const bool opened = standardInput ? file.open(stdin, QIODevice::ReadOnly)
                                      : (file.setFileName(name), file.open(QIODevice::ReadOnly));
    const QString shown = standardInput ? QStringLiteral("standard input") : QLatin1Char('\'') + name + QLatin1Char('\'');
    if (!opened) {
        error = QLatin1String("cannot read ") + shown + QLatin1String(": ") + file.errorString();
        return std::nullopt;
    }
    const QByteArray data = file.read(kMaxFormulaBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        error = QLatin1String("cannot read ") + shown + QLatin1String(": ") + file.errorString();
        return std::nullopt;
    }
    if (data.size() > kMaxFormulaBytes) {
        error = shown + QLatin1String(" holds more than a megabyte: not a formula");
        return std::nullopt;
    }
    // The line break that ends a file is not part of the formula.
    QString latex = QString::fromUtf8(data);
    while (latex.endsWith(QLatin1Char('\n')) || latex.endsWith(QLatin1Char('\r'))) latex.chop(1);
    return latex;
}

// The PNG's size in pixels, counted before anything is allocated; none past the pixel bound.
std::optional<QSize> pngPixelSize(const math::MathBox& box, QString& error)
{
    const double width = std::ceil(std::ceil(box.width + 2 * math::kMathPadding) * kPngScale);
    const double height = std::ceil(std::ceil(box.ascent + box.descent + 2 * math::kMathPadding) * kPngScale);
    if (!std::isfinite(width) || !std::isfinite(height) || width * height > double(platform::kMaxImagePixels)) {
        error = QStringLiteral("the PNG would be %1 \u00D7 %2 pixels, more than %3 million; use --svg or a "
                               "smaller --size")
                    .arg(width, 0, 'f', 0)
                    .arg(height, 0, 'f', 0)
                    .arg(platform::kMaxImagePixels / 1'000'000);
        return std::nullopt;
    }
    return QSize(int(width), int(height));
}

bool writePng(const QString& path, const math::MathBox& box, const QColor& ink, QString& error)
{
    if (!pngPixelSize(box, error)) return false;
    const QImage image = math::renderMathImage(box, ink, kPngScale);
    if (image.isNull()) {
        error = QLatin1String("could not render the formula");
        return false;
    }
    return writePNG(image, path, 72 * kPngScale, &error);
}

QByteArray svgData(const math::MathBox& box, const QColor& ink, const QString& latex)
{
    const QSize size = math::mathNaturalSize(box);
    QByteArray data;
    QBuffer buffer(&data);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRectF(QPointF(0, 0), QSizeF(size)));
    generator.setResolution(72);
    generator.setTitle(latex);
    QPainter painter(&generator);
    // Glyphs as outlines: the file then renders the same without the fonts installed.
    math::drawMathBox(painter, box, QPointF(math::kMathPadding, math::kMathPadding + box.ascent), ink,
                      math::GlyphDrawing::outlines);
    painter.end();
    return data;
}

} // namespace

int runMathCommand(const QStringList& args)
{
    QString error;
    const std::optional<MathRequest> request = parseRequest(args, error);
    if (!request)
        return fail(error);
    QString latex = request->latex;
    if (!request->latexFile.isEmpty()) {
        const auto read = readFormula(request->latexFile, error);
        if (!read)
            return fail(error);
        latex = *read;
    }
    const auto app = ensureGuiApplication();
    const math::MathBox box = math::layoutFormula(latex, request->size);
    // The window's ink in each appearance, so a formula pasted beside the window matches it.
    const QColor ink = request->dark ? QColor(0xEC, 0xED, 0xEF) : QColor(0x14, 0x15, 0x18);
    if (!request->pngPath.isEmpty()) {
        if (!writePng(request->pngPath, box, ink, error))
            return fail(error);
        return 0;
    }
    const QByteArray data = svgData(box, ink, latex);
    if (data.isEmpty())
        return fail(QLatin1String("could not render the formula"));
    if (!platform::writeFileAtomically(request->svgPath, data, &error))
        return fail(error);
    return 0;
}

} // namespace quillon::app
