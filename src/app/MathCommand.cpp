#include "app/Commands.h"

#include "app/CaptureImport.h"
#include "app/Localization.h"
#include "math/FormulaCheck.h"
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

#include <algorithm>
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
// The most PNG can hold on a side as the PNG library writes it by default.
constexpr double kMaxPngSide = 1'000'000;
// An SVG past this is no formula anyone reads; a 100 by 100 matrix of outlines is a few megabytes.
constexpr qint64 kMaxSvgBytes = 128 * 1024 * 1024;

// A formula that cannot be read, lays out past the limits or draws past the output bound is
// refused as a failed piece of work (exit status 1), not as a wrong command line.
constexpr int kRefused = 1;

struct MathRequest {
    double size = kDefaultSize;
    bool dark = false;
    QString pngPath;
    QString svgPath;
    QString latex;
    QString latexFile; // read the formula from here; "-" is standard input
};

int fail(const QString& message, int status = 2)
{
    std::fprintf(stderr, "quillon math: %s\n", platform::encodeFileName(message).constData());
    return status;
}

// A buffer that takes at most its bound and then refuses every write, so that a drawing past
// the bound ends at the bound instead of filling memory.
class BoundedBuffer final : public QBuffer {
public:
    BoundedBuffer(QByteArray* data, qint64 bound) : QBuffer(data), m_bound(bound) {}
    bool overflowed() const { return m_overflowed; }

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        if (m_overflowed || pos() + length > m_bound) {
            m_overflowed = true;
            return -1;
        }
        return QBuffer::writeData(data, length);
    }

private:
    const qint64 m_bound;
    bool m_overflowed = false;
};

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
                error = localized(QStringLiteral("%1 needs a value")).arg(arg);
                return std::nullopt;
            }
            const QString value = args.at(++i);
            if (arg == QLatin1String("--size")) {
                bool ok = false;
                request.size = value.toDouble(&ok);
                if (!ok || !std::isfinite(request.size) || request.size <= 0 || request.size > 1000) {
                    error = localized(QStringLiteral("--size needs a number of points between 0 and 1000, not '%1'")).arg(value);
                    return std::nullopt;
                }
            } else if (value.isEmpty()) {
                error = localized(QStringLiteral("%1 needs a file name")).arg(arg);
                return std::nullopt;
            } else if (arg == QLatin1String("--file")) {
                if (haveLatex) {
                    error = localized(QStringLiteral("only one formula may be given (quote it)"));
                    return std::nullopt;
                }
                request.latexFile = value;
                haveLatex = true;
            } else {
                (arg == QLatin1String("--png") ? request.pngPath : request.svgPath) = value;
            }
        } else if (isOption) {
            error = localized(QStringLiteral("unknown option '%1'")).arg(arg);
            return std::nullopt;
        } else if (haveLatex) {
            error = localized(QStringLiteral("only one formula may be given (quote it)"));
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
        error = localized(QStringLiteral("give exactly one of --png FILE or --svg FILE"));
        return std::nullopt;
    }
    if (!haveLatex) {
        error = localized(QStringLiteral("no formula given"));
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
    const QString shown = standardInput ? localized(QStringLiteral("standard input")) : QLatin1Char('\'') + name + QLatin1Char('\'');
    if (!opened) {
        error = localized(QStringLiteral("cannot read %1: %2")).arg(shown, file.errorString());
        return std::nullopt;
    }
    const QByteArray data = file.read(kMaxFormulaBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        error = localized(QStringLiteral("cannot read %1: %2")).arg(shown, file.errorString());
        return std::nullopt;
    }
    if (data.size() > kMaxFormulaBytes) {
        error = localized(QStringLiteral("%1 holds more than a megabyte: not a formula")).arg(shown);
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
    if (std::isfinite(width) && std::isfinite(height) && std::max(width, height) > kMaxPngSide) {
        error = localized(QStringLiteral("the PNG would be %1 \u00D7 %2 pixels, more than %3 on a side; use --svg or a "
                                         "smaller --size"))
                    .arg(width, 0, 'f', 0)
                    .arg(height, 0, 'f', 0)
                    .arg(kMaxPngSide, 0, 'f', 0);
        return std::nullopt;
    }
    if (!std::isfinite(width) || !std::isfinite(height) || width * height > double(platform::kMaxImagePixels)) {
        error = localized(QStringLiteral("the PNG would be %1 \u00D7 %2 pixels, more than %3 million; use --svg or a "
                                         "smaller --size"))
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
        error = localized(QStringLiteral("could not render the formula"));
        return false;
    }
    return writePNG(image, path, 72 * kPngScale, &error);
}

// The SVG, or nothing when it would be larger than the bound.
std::optional<QByteArray> svgData(const math::MathBox& box, const QColor& ink, const QString& latex)
{
    const QSize size = math::mathNaturalSize(box);
    QByteArray data;
    BoundedBuffer buffer(&data, kMaxSvgBytes);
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
    if (buffer.overflowed())
        return std::nullopt;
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
    // A formula the typesetter cannot read would still draw, as something other than what was
    // written; say what is wrong instead of leaving an odd picture behind.
    if (const auto problem = math::checkFormula(latex.toStdU16String()))
        return fail(localized(QStringLiteral("cannot typeset the formula: %1")).arg(QString::fromStdU16String(*problem)), kRefused);
    const auto app = ensureGuiApplication();
    const math::LayoutLimits limits;
    const auto laidOut = math::layoutFormulaWithin(latex, request->size, limits);
    if (!laidOut)
        return fail(localized(QStringLiteral("the formula is too large to typeset (more than %L1 characters or %L2 parts); "
                                             "split it into smaller formulas"))
                        .arg(qulonglong(limits.glyphs))
                        .arg(qulonglong(limits.boxes)),
                    kRefused);
    const math::MathBox& box = *laidOut;
    // The window's ink in each appearance, so a formula pasted beside the window matches it.
    const QColor ink = request->dark ? QColor(0xEC, 0xED, 0xEF) : QColor(0x14, 0x15, 0x18);
    if (!request->pngPath.isEmpty()) {
        if (!writePng(request->pngPath, box, ink, error))
            return fail(error);
        return 0;
    }
    const auto data = svgData(box, ink, latex);
    if (!data)
        return fail(localized(QStringLiteral("the SVG would be larger than %1 MB; split the formula into smaller ones"))
                        .arg(kMaxSvgBytes / (1024 * 1024)),
                    kRefused);
    if (data->isEmpty())
        return fail(localized(QStringLiteral("could not render the formula")));
    if (!platform::writeFileAtomically(request->svgPath, *data, &error))
        return fail(error);
    return 0;
}

} // namespace quillon::app
