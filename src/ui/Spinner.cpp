/*
 * Draws a busy indicator: a faint full ring under a 100-degree arc that a looping animation turns
 * clockwise every 900 milliseconds, repainting on each step while setSpinning keeps it shown.
 */
#include "ui/Spinner.h"

#include "ui/Palette.h"

#include <QPainter>

namespace quillon::ui {

Spinner::Spinner(int side, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(360.0);
    m_turn.setDuration(900);
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    hide();
}

void Spinner::setSpinning(bool spinning)
{
    // Repeated calls change nothing, so an arc that is already turning is not restarted.
    if (m_spinning == spinning) return;
    m_spinning = spinning;
    setVisible(spinning);
    if (spinning) m_turn.start();
    else m_turn.stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(palette());
    // The stroke is an eighth of the side, at least 1.5, and the box is inset by it; e.g. side 16
    // gives a 2-point stroke on a 12-point circle.
    const qreal pen = std::max(1.5, m_side / 8.0);
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(Palette::hairline.resolved(appearance), pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(Palette::inkSecondary.resolved(appearance), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt angles run counter-clockwise in sixteenths of a degree; the arc turns clockwise.
    const int start = static_cast<int>(-m_turn.currentValue().toDouble() * 16) + 90 * 16;
    painter.drawArc(box, start, -100 * 16);
}

} // namespace quillon::ui
