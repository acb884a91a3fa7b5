#pragma once
// Finding the ruling lines of tables and forms in a picture (Leptonica morphology).

#include <QImage>
#include <QList>
#include <QRectF>

namespace quillon::platform {

// Long thin horizontal and vertical dark strokes, in pixels with the origin at the top-left:
// the rules and box edges a table is drawn with; vertical ones only where they meet a horizontal
// one. Text strokes are too short, and the stems of large letters meet no rule.
QList<QRectF> findRulingLines(const QImage& image);

// A copy of the image with the given lines painted over in white, so a recognizer does not read
// them as letters.
QImage withoutRulingLines(const QImage& image, const QList<QRectF>& lines);

} // namespace quillon::platform
