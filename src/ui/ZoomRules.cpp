/*
 * Implements the scale arithmetic of ZoomRules and the page geometry helpers, all as pure
 * functions of their inputs.
 */
#include "ui/ZoomRules.h"

#include <algorithm>
#include <cmath>

namespace quillon::ui {

double ZoomRules::clamp(double scale) const
{
    return std::clamp(scale, lower, upper);
}

double ZoomRules::fitScale(QSizeF image, QSizeF pane) const
{
    // The negated test also sends NaN sizes, not only zero or negative ones, to 1.
    if (!(image.width() > 0 && image.height() > 0)) return 1;
    // Example: a 1000 × 500 image in an 800 × 600 pane with inset 36 gives min(728/1000, 488/500)
    // = 0.728.
    double s = std::min((pane.width() - 2 * inset) / image.width(),
                        (pane.height() - 2 * inset - kControlReserve) / image.height());
    // lower is not applied here, so fitting a very large image can go below it, down to kFitFloor.
    s = std::max(s, kFitFloor);
    return std::min(s, upper);
}

double ZoomRules::effectiveScale(std::optional<double> zoom, QSizeF image, QSizeF pane) const
{
    return zoom ? *zoom : fitScale(image, pane);
}

double ZoomRules::wheeled(double effective, int angleDelta) const
{
    // Example: angleDelta 240 multiplies by 1.25² = 1.5625, and −120 divides by 1.25.
    return clamp(effective * std::pow(kStep, angleDelta / 120.0));
}

std::optional<double> ZoomRules::toggledFit(std::optional<double> zoom)
{
    if (zoom) return std::nullopt;
    return 1.0;
}

int ZoomRules::percent(double scale)
{
    return int(std::lround(scale * 100));
}

QRectF regionRect(const output::SpottedRegion& region, QSizeF page)
{
    return QRectF(region.x * page.width(), region.y * page.height(),
                  std::max(region.width * page.width(), kMinimumRegionSide),
                  std::max(region.height * page.height(), kMinimumRegionSide));
}

QSizeF imagePointSize(QSize pixels, std::optional<double> dotsPerInch)
{
    // The negated comparison also rejects NaN; at 144 dpi the factor is 0.5, so 800 pixels become
    // 400 points.
    if (!dotsPerInch || !(*dotsPerInch > 0) || !std::isfinite(*dotsPerInch)) return QSizeF(pixels);
    const double factor = 72.0 / *dotsPerInch;
    return QSizeF(pixels.width() * factor, pixels.height() * factor);
}

} // namespace quillon::ui
