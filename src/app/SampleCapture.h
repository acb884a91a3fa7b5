#pragma once
// The capture an empty library starts with: a report page with ready results.

#include "app/Capture.h"

#include <QImage>

#include <string>

namespace quillon::app {

// The sample formula in LaTeX.
std::u16string sampleFormula();

// A new sample capture whose image is the sample page.
Capture sampleCapture();

// The sample page picture; a null image when it cannot be drawn.
QImage drawSamplePage();

// Writes a drawn sample page to samplePagePath() with its resolution; false when it cannot.
bool writeSamplePage(const QImage& page);

// Draws the sample page to samplePagePath(); false when it cannot be drawn or written.
bool renderSamplePage();

} // namespace quillon::app
