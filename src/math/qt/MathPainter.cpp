/*
 * Turns a laid-out MathBox into QPainter calls. drawMathBox walks the box's items in order. It
 * fills Fill paths and strokes Stroke paths at each item's own line width. It hands Glyphs to
 * drawGlyphs, which draws runs, prebuilt outlines or plain text depending on which engine shaped
 * the line. mathNaturalSize and renderMathImage add kMathPadding on every side and put the
 * baseline the box's ascent below the top padding, the same placement MathView uses when painting.
 */
#include "math/qt/MathPainter.h"

#include "math/qt/TextMeasurerQt.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <cmath>

namespace quillon::math {

QPainterPath toPainterPath(const MathPath& path)
{
    QPainterPath out;
    // With winding fill, overlapping subpaths of the same direction fill rather than cancel out as
    // they would under odd-even filling.
    out.setFillRule(Qt::WindingFill);
    for (const MathPath::Element& e : path.elements()) {
        switch (e.op) {
        case MathPath::Op::moveTo:
            out.moveTo(e.point.x, e.point.y);
            break;
        case MathPath::Op::lineTo:
            out.lineTo(e.point.x, e.point.y);
            break;
        case MathPath::Op::quadTo:
            out.quadTo(e.control.x, e.control.y, e.point.x, e.point.y);
            break;
        case MathPath::Op::close:
            out.closeSubpath();
            break;
        }
    }
    return out;
}

namespace {

void drawGlyphs(QPainter& painter, const MathBox::Glyphs& g, const QColor& color, GlyphDrawing mode)
{
    if (!g.line)
        return;
    const QPointF at(g.point.x, g.point.y);
    // Only the Qt engine's subclass carries glyph runs and outlines; the cast decides which
    // drawing path applies.
    const auto* shaped = dynamic_cast<const ShapedTextQt*>(g.line.get());
    if (!shaped) {
        // Shaped by another engine: let Qt draw the string in the style's face.
        QFont font = painter.font();
        // Keeps the painter's current family and takes only the size from the shaped line;
        // drawMathBox's restore undoes the font change.
        font.setPointSizeF(g.line->size());
        painter.setFont(font);
        const auto& text = g.line->text();
        painter.drawText(at, QString::fromUtf16(text.data(), qsizetype(text.size())));
        return;
    }
    if (mode == GlyphDrawing::outlines) {
        // The outline's coordinates are relative to the baseline origin, so translating it by the
        // item's point places it.
        painter.fillPath(shaped->outline().translated(at), color);
        return;
    }
    for (const QGlyphRun& run : shaped->glyphRuns())
        painter.drawGlyphRun(at, run);
}

} // namespace

void drawMathBox(QPainter& painter, const MathBox& box, QPointF origin, const QColor& color, GlyphDrawing glyphs)
{
    // save and restore bracket the translation, hints, pen and brush, so the caller's painter
    // state is unchanged afterwards.
    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QPen pen(color);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const MathBox::Item& item : box.items) {
        if (const auto* g = std::get_if<MathBox::Glyphs>(&item)) {
            drawGlyphs(painter, *g, color, glyphs);
        } else if (const auto* f = std::get_if<MathBox::Fill>(&item)) {
            painter.fillPath(toPainterPath(f->path), color);
        } else if (const auto* s = std::get_if<MathBox::Stroke>(&item)) {
            // Each stroke sets its own width on the shared pen; fills use only the colour and
            // ignore the pen.
            pen.setWidthF(s->lineWidth);
            painter.strokePath(toPainterPath(s->path), pen);
        }
    }
    painter.restore();
}

QSize mathNaturalSize(const MathBox& box)
{
    // Example: width 10.2, ascent 7, descent 2.5 gives 10.2 + 8 = 18.2, rounded up to 19 wide, and
    // 9.5 + 8 = 17.5, rounded up to 18 high.
    return QSize(int(std::ceil(box.width + 2 * kMathPadding)),
                 int(std::ceil(box.ascent + box.descent + 2 * kMathPadding)));
}

QImage renderMathImage(const MathBox& box, const QColor& color, qreal scale)
{
    const QSize size = mathNaturalSize(box);
    // At scale 2 a 19 by 18 natural size gives a 38 by 36 image; the painter is scaled by the same
    // factor, so drawing still uses point coordinates.
    QImage image(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised, so it is cleared before anything is drawn.
    image.fill(Qt::transparent);
    const int dotsPerMeter = qRound(72 * scale / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QPainter painter(&image);
    painter.scale(scale, scale);
    drawMathBox(painter, box, QPointF(kMathPadding, kMathPadding + box.ascent), color);
    painter.end();
    return image;
}

} // namespace quillon::math
