/*
 * Draws a separator line, vertical or horizontal. The constructor fixes one logical pixel across
 * and lets the line stretch along; painting fills one device pixel of that in the palette's
 * hairline colour.
 */
#include "ui/Hairline.h"

#include "ui/Palette.h"

#include <QPainter>

namespace quillon::ui {

Hairline::Hairline(bool vertical, QWidget* parent)
    : QWidget(parent)
    , m_vertical(vertical)
{
    // One logical pixel of room; the paint fills exactly one device pixel of it.
    if (m_vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

QSize Hairline::sizeHint() const
{
    return m_vertical ? QSize(1, 0) : QSize(0, 1);
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // At a device pixel ratio of 2 this is 0.5 logical pixels, which is one physical pixel.
    const qreal thickness = 1.0 / devicePixelRatioF();
    const QColor color = Palette::hairline.resolved(appearanceOf(palette()));
    if (m_vertical) painter.fillRect(QRectF(0, 0, thickness, height()), color);
    else painter.fillRect(QRectF(0, 0, width(), thickness), color);
}

} // namespace quillon::ui
