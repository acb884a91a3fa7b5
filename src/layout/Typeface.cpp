#include "layout/Typeface.h"

#include "layout/LayoutMeasures.h"

#include <algorithm>
#include <cmath>

namespace quillon::layout {

namespace {

// Fewer letters than this do not show a pitch.
constexpr std::size_t kMinGlyphs = 10;
// Typewriter letters step by whole advances, give or take a few hundredths; proportional type
// is off by a tenth and more, an "i" being narrower than an "m".
constexpr double kClearStepSpread = 0.05;
constexpr double kClearQuarterSpread = 0.15;
constexpr double kMaxStepSpread = 0.07;
// How far, in advances, a letter may stand off the grid; further where the steps are clearly
// whole, as a recognizer's rough letter boxes leave them.
constexpr double kMaxGridOffset = 0.1;
constexpr double kMaxClearGridOffset = 0.3;

} // namespace

std::optional<bool> hasFixedPitch(const std::vector<Rect>& glyphs)
{
    if (glyphs.size() < kMinGlyphs) return std::nullopt;
    std::vector<double> steps;
    for (std::size_t i = 1; i < glyphs.size(); ++i) steps.push_back(glyphs[i].centerX() - glyphs[i - 1].centerX());
    const double guess = median(steps);
    if (!(guess > 0) || !std::isfinite(guess)) return false;
    // Each letter's cell on the grid, counted step by step so that a guess a little off does not
    // drift over a long line; a space makes a step of two cells or more.
    // Medians, so that a few letters a recognizer boxed badly do not hide the pitch.
    std::vector<double> cells = {0};
    // The steps from letter to letter of one word show the pitch; a step over a space, many
    // cells long, fits a whole number of them in any face.
    std::vector<double> stepErrors, letterErrors;
    for (double step : steps) {
        const double n = std::max(1.0, std::round(step / guess));
        stepErrors.push_back(std::abs(step / guess - n));
        if (n == 1) letterErrors.push_back(stepErrors.back());
        cells.push_back(cells.back() + n);
    }
    const double spread = median(stepErrors);
    // Narrow letters ("i", "r") of a proportional face stand out of the steps of the other
    // three quarters; a fixed pitch's do not.
    std::sort(letterErrors.begin(), letterErrors.end());
    const bool clear = spread <= kClearStepSpread && letterErrors.size() + 1 >= kMinGlyphs
        && letterErrors[letterErrors.size() * 3 / 4] <= kClearQuarterSpread;
    if (spread > kMaxStepSpread) return false;
    // The pitch and origin that fit the cells best, and how far the letters stand off them.
    double meanCell = 0, meanX = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        meanCell += cells[i];
        meanX += glyphs[i].centerX();
    }
    meanCell /= double(glyphs.size());
    meanX /= double(glyphs.size());
    double covariance = 0, variance = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        covariance += (cells[i] - meanCell) * (glyphs[i].centerX() - meanX);
        variance += (cells[i] - meanCell) * (cells[i] - meanCell);
    }
    if (!(variance > 0)) return false;
    const double pitch = covariance / variance;
    if (!(pitch > 0)) return false;
    std::vector<double> offsets;
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        offsets.push_back(std::abs(glyphs[i].centerX() - (meanX + pitch * (cells[i] - meanCell))) / pitch);
    return median(offsets) <= (clear ? kMaxClearGridOffset : kMaxGridOffset);
}

} // namespace quillon::layout
