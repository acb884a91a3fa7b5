/*
 * Parses and lays out LaTeX with the shared Qt measurer and shows the result in a fixed-size
 * widget. layoutFormulaWithin refuses over-long sources before parsing, and returns nothing if
 * layout itself exceeded the limits. MathView keeps the last LaTeX and size and lays out again,
 * through install, only when either one changes. Changes to ink colour or appearance cause a
 * redraw but no new layout.
 */
#include "math/qt/MathView.h"

#include "math/MathLayout.h"
#include "math/MathParser.h"
#include "math/qt/MathPainter.h"
#include "math/qt/TextMeasurerQt.h"

#include <QEvent>
#include <QPainter>

namespace quillon::math {

MathBox layoutFormula(const QString& latex, double size)
{
    return *layoutFormulaWithin(latex, size, LayoutLimits::unbounded());
}

bool sourceWithin(qsizetype length, const LayoutLimits& limits)
{
    // Example: with limits.boxes at 1000, a 1000-character source passes and a 1001-character one
    // is refused.
    return std::size_t(length) <= limits.boxes;
}

std::optional<MathBox> layoutFormulaWithin(const QString& latex, double size, const LayoutLimits& limits)
{
    if (!sourceWithin(latex.size(), limits)) return std::nullopt;
    const MathNode tree = parseMath(std::u16string_view(reinterpret_cast<const char16_t*>(latex.utf16()),
                                                        std::size_t(latex.size())));
    MathLayout layout(TextMeasurerQt::shared(), limits);
    MathBox box = layout.layout(tree, true, false, size);
    // A layout that went over its limits yields no box, even if it produced a partial one.
    if (layout.exceeded())
        return std::nullopt;
    return box;
}

MathView::MathView(QWidget* parent) : QWidget(parent)
{
    // A fixed policy makes the widget take exactly its sizeHint, the padded box size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

MathView::MathView(const QString& latex, double size, QWidget* parent) : MathView(parent)
{
    m_latex = latex;
    m_size = size;
    install(layoutFormula(latex, size));
}

void MathView::setFormula(const QString& latex, double size)
{
    // The size is compared exactly, so any change in size, however small, triggers a new layout.
    if (latex == m_latex && size == m_size)
        return;
    m_latex = latex;
    m_size = size;
    install(layoutFormula(latex, size));
}

void MathView::install(MathBox box)
{
    m_box = std::move(box);
    ++m_layoutCount;
    // updateGeometry lets the parent layout pick up the new sizeHint; update schedules the
    // repaint.
    updateGeometry();
    update();
}

QSize MathView::sizeHint() const
{
    return mathNaturalSize(m_box);
}

QSize MathView::minimumSizeHint() const
{
    return sizeHint();
}

void MathView::setInkColor(const QColor& ink)
{
    if (m_ink == ink)
        return;
    m_ink = ink;
    update();
}

QColor MathView::inkColor() const
{
    // An invalid colour means none has been set, so the current palette's text colour is read on
    // every paint.
    return m_ink.isValid() ? m_ink : palette().color(QPalette::WindowText);
}

void MathView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!painter.isActive())
        return;
    drawMathBox(painter, m_box, QPointF(kMathPadding, kMathPadding + m_box.ascent), inkColor());
}

void MathView::changeEvent(QEvent* event)
{
    // Colour is applied only when drawing, so an appearance change needs a redraw, not a layout.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange
        || event->type() == QEvent::StyleChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace quillon::math
