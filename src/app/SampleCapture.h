#pragma once
// The capture an empty library starts with: a report page with ready results.

#include "app/Capture.h"

#include <string>

namespace quillon::app {

// The sample formula in LaTeX.
std::u16string sampleFormula();

// A new sample capture whose image is the sample page.
Capture sampleCapture();

// Draws the sample page to samplePagePath(); false when it cannot be drawn or written.
bool renderSamplePage();

} // namespace quillon::app
