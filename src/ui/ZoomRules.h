#pragma once
// The source pane's pure geometry: the fit scale, zoom steps clamped to a range, the image's
// size in points and where a spotted region sits on the displayed page.

#include "output/SpottedRegion.h"

#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace quillon::ui {

// The scales the page may be zoomed to, and the margin kept around it.
struct ZoomRules {
    // Fitting never shrinks below this, even though zoom actions stop at `lower`.
    static constexpr double kFitFloor = 0.05;
    // Room kept below the page for the zoom control.
    static constexpr double kControlReserve = 40;
    // One zoom step, in and out.
    static constexpr double kStep = 1.25;
    // Pinch changes smaller than this are ignored.
    static constexpr double kMinimumMagnificationDelta = 0.01;

    double lower = 0.5;
    double upper = 4;
    double inset = 36;

    double clamp(double scale) const;
    // The scale that shows the whole image inside the pane; 1 for an empty image.
    double fitScale(QSizeF image, QSizeF pane) const;
    double effectiveScale(std::optional<double> zoom, QSizeF image, QSizeF pane) const;
    double zoomedIn(double effective) const { return clamp(effective * kStep); }
    double zoomedOut(double effective) const { return clamp(effective / kStep); }
    // Ctrl+wheel: one notch (120 eighths of a degree) is one step; finer wheels zoom in proportion.
    double wheeled(double effective, int angleDelta) const;
    double pinched(double base, double magnification) const { return clamp(base * magnification); }
    // Fitted shows actual size; any zoom goes back to fitted.
    static std::optional<double> toggledFit(std::optional<double> zoom);
    // The percentage shown in the zoom control.
    static int percent(double scale);
};

// The smallest side a region box is drawn with, so even a sliver stays clickable.
inline constexpr double kMinimumRegionSide = 8;

// A region's box on a page displayed at `page` size, from the page's top-left corner.
QRectF regionRect(const output::SpottedRegion& region, QSizeF page);

// The image's size in points: its pixels at the resolution it records (72 dots per inch is one
// point per pixel); pixels as they are when it records none.
QSizeF imagePointSize(QSize pixels, std::optional<double> dotsPerInch);

} // namespace quillon::ui
