#pragma once
// Turning a page picture upright and straightening it before it is read.

#include <QImage>
#include <QTransform>

#include <optional>

namespace quillon::platform {

// A page picture as it is read: upright and straight, and the way back to the picture given.
struct UprightPage {
    // The picture turned and straightened; the picture given itself when neither was needed.
    QImage pixels;
    // Clockwise quarter turns and then clockwise degrees applied to the picture given.
    int quarterTurns = 0;
    double skewDegrees = 0;
    // Maps a point of `pixels` onto the same point of the picture given.
    QTransform toSource;

    bool changed() const { return quarterTurns != 0 || skewDegrees != 0; }
};

// Clockwise degrees that make the text lines of a page level, within ±kMaxSkewDegrees, from
// Leptonica's skew search: nothing when the search is not sure or finds no lines.
std::optional<double> levellingDegrees(const QImage& image);

// Pages skewed more than this are not a scan or photo gone askew.
inline constexpr double kMaxSkewDegrees = 15;

// The page turned upright and straightened where the measures are sure: Tesseract's orientation
// detection, checked against the direction of the lines, finds a quarter turn; the lines' own
// shape finds a page upside down; Leptonica's skew search levels it. A page that is upright and
// within a small fraction of a degree of level, or too small or too doubtful to judge (a snip,
// a word, a formula, a drawing, a page at 45 degrees), comes back untouched, the same pixels.
UprightPage uprightPage(const QImage& image);

} // namespace quillon::platform
