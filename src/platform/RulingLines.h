#pragma once
// Finding the ruling lines of tables and forms in a picture (Leptonica morphology), and the
// size of its letters.

#include "layout/Word.h"

#include <QImage>

#include <vector>

namespace quillon::platform {

// Long thin horizontal and vertical dark strokes, in pixels with the origin at the top-left:
// the rules and box edges a table is drawn with; vertical ones only where they meet a horizontal
// one. Text strokes are too short, and the stems of large letters meet no rule.
std::vector<layout::Rect> findRulingLines(const QImage& image);

// The median height in pixels of the separate marks of ink: on a page of text, about the
// height of its lower-case letters, since most letters have neither ascender nor descender.
// 0 when there are none.
double typicalLetterHeight(const QImage& image);

// A copy of the image with the given lines painted over in white, so a recognizer does not read
// them as letters.
QImage withoutRulingLines(const QImage& image, const std::vector<layout::Rect>& lines);

} // namespace quillon::platform
