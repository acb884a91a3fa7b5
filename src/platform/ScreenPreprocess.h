#pragma once
// Screen captures prepared for Tesseract: split into areas of one background each, every area
// turned into large dark text on white, and read area by area.

#include "layout/Word.h"
#include "platform/TextRecognizer.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace tesseract {
class TessBaseAPI;
}

namespace quillon::platform {

// One area of uniform background (a button, a table row, a banner, the window itself), with the
// pixels it owns made ready for recognition.
struct ScreenRegion {
    QRect rect;            // in the original image's pixels
    bool inverted = false; // the text was lighter than its background
    // Grey, dark text on white, scaled by the layout's scale and framed by `margin` white pixels
    // on every side; pixels that belong to areas nested inside are painted over with background.
    QImage crop;
    int margin = 0;
};

// What preprocessing found in an image.
struct ScreenLayout {
    bool looksLikeScreen = false; // few colours, flat areas, small text
    int textHeight = 0;           // median height of the text's marks in pixels; 0 when no text
    int scale = 1;                // how much the crops are enlarged
    // One light area of large text: Tesseract reads it best as it is, and no regions are made.
    bool readsBestWhole = false;
    QList<ScreenRegion> regions; // outer areas first
};

// Finds the areas and normalizes them; pure, and safe on several threads at once.
// Regions are only made for an image that looks like a screen capture.
ScreenLayout analyzeScreen(const QImage& image);

// Whether an image stating this resolution may be a screen capture: rendered PDF pages and scans
// state 100 dots per inch or more, screen captures none or a screen's 72 or 96.
bool mayBeScreenCapture(std::optional<double> dotsPerInch);

// Reads a screen capture region by region with an initialized Tesseract and gives its lines in
// reading order, word boxes in the original image's pixels (top to bottom, then left to right), words that sit side by side in neighbouring
// areas (buttons in a row, the cells of a table row) joined into one line. Gives nothing for an
// image that does not look like a screen capture, or that Tesseract reads best as it is (one
// light area with large text): the caller then reads the image whole. Leaves the engine cleared
// and in the page segmentation mode it had.
std::optional<std::vector<layout::Line>> readScreenCapture(tesseract::TessBaseAPI& api, const QImage& image);

// The lines as the recognizer reports them: boxes in fractions of the image, origin bottom-left.
QList<TextLine> textLinesOf(const std::vector<layout::Line>& lines, QSize imageSize);

} // namespace quillon::platform
