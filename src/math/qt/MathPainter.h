#pragma once
// Draws a laid-out formula with QPainter; shared by the math view, the sample page and the
// math command.

#include "math/MathBox.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSize>

class QPainter;

namespace quillon::math {

enum class GlyphDrawing {
    glyphRuns, // through the text engine (screens and bitmaps)
    outlines,  // as filled paths, so vector output needs no fonts
};

// The empty margin around a formula in the view and in rendered images, in points.
inline constexpr double kMathPadding = 4;

// Draws the box with its baseline origin at the point, every item in the colour.
void drawMathBox(QPainter& painter, const MathBox& box, QPointF origin, const QColor& color,
                 GlyphDrawing glyphs = GlyphDrawing::glyphRuns);

// The box plus the padding on every side, rounded up to whole points.
QSize mathNaturalSize(const MathBox& box);

// A transparent image of the box as the view draws it (padding included) at the scale.
QImage renderMathImage(const MathBox& box, const QColor& color, qreal scale);

QPainterPath toPainterPath(const MathPath& path);

} // namespace quillon::math
