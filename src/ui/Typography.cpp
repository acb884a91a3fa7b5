/*
 * Makes fonts sized in logical pixels by converting to Qt points at a fixed 3/4 ratio. Each helper
 * picks a base font and sized applies the size and weight.
 */
#include "ui/Typography.h"

#include <QFontDatabase>
#include <QStringList>

namespace quillon::ui {
namespace {

// Qt's points are 1/72 inch at 96 logical pixels per inch: three quarters of a logical pixel.
constexpr double kPointsPerLogicalPixel = 72.0 / 96.0;

QFont sized(QFont font, double size, QFont::Weight weight)
{
    // Example: size 16 becomes 12 points, which Qt draws 16 logical pixels tall at 96 per inch.
    font.setPointSizeF(size * kPointsPerLogicalPixel);
    font.setWeight(weight);
    return font;
}

} // namespace

QFont interfaceFont(double size, QFont::Weight weight)
{
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size, weight);
}

QFont monospaceFont(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    return sized(font, size, weight);
}

QFont serifFont(double size, bool italic)
{
    QFont font;
    font.setStyleHint(QFont::Serif);
    const QStringList families{QStringLiteral("STIX Two Text"), QStringLiteral("STIXGeneral"),
                               QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")};
    // The names are tried in order, and the Serif style hint applies when none of them is
    // installed.
    font.setFamilies(families);
    font.setItalic(italic);
    return sized(font, size, QFont::Normal);
}

} // namespace quillon::ui
