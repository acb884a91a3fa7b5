#include "app/Commands.h"

#include "math/qt/MathPainter.h"
#include "math/qt/MathView.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

namespace quillon::app {

namespace {

constexpr double kDefaultSize = 20;

struct MathRequest {
    double size = kDefaultSize;
    bool dark = false;
    QString pngPath;
    QString svgPath;
    QString latex;
};

int fail(const QString& message)
{
    std::fprintf(stderr, "quillon math: %s\n", message.toLocal8Bit().constData());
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
                   && (arg == QLatin1String("--size") || arg == QLatin1String("--png") || arg == QLatin1String("--svg"))) {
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
            } else {
                (arg == QLatin1String("--png") ? request.pngPath : request.svgPath) = value;
            }
        } else if (isOption) {
            error = QLatin1String("unknown option '") + arg + '\'';
            return std::nullopt;
        } else if (haveLatex) {
            error = QLatin1String("only one formula may be given (quote it)");
            return std::nullopt;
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

bool writeWhole(const QString& path, const QByteArray& data, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error = QLatin1String("cannot write '") + path + QLatin1String("': ") + file.errorString();
        return false;
    }
    return true;
}

QByteArray pngData(const math::MathBox& box, const QColor& ink)
{
    // Twice the point size in pixels, so the image stays crisp on high-density screens.
    const QImage image = math::renderMathImage(box, ink, 2);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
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
    const auto app = ensureGuiApplication();
    const math::MathBox box = math::layoutFormula(request->latex, request->size);
    // The window's ink in each appearance, so a formula pasted beside the window matches it.
    const QColor ink = request->dark ? QColor(0xEC, 0xED, 0xEF) : QColor(0x14, 0x15, 0x18);
    const bool png = !request->pngPath.isEmpty();
    const QByteArray data = png ? pngData(box, ink) : svgData(box, ink, request->latex);
    if (data.isEmpty())
        return fail(QLatin1String("could not render the formula"));
    if (!writeWhole(png ? request->pngPath : request->svgPath, data, error))
        return fail(error);
    return 0;
}

} // namespace quillon::app
