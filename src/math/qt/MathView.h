#pragma once
// A widget showing one LaTeX formula typeset in an ink colour its owner chooses.

#include "math/MathBox.h"
#include "math/MathLayout.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillon::math {

class TextMeasurer;

class MathView : public QWidget {
    Q_OBJECT
public:
    explicit MathView(QWidget* parent = nullptr);
    MathView(const QString& latex, double size, QWidget* parent = nullptr);

    // Parses and lays out again only when the LaTeX or the size differs from the last ones.
    void setFormula(const QString& latex, double size);
    void setLatex(const QString& latex) { setFormula(latex, m_size); }
    // The font size in points (QWidget::size is the widget's own).
    void setFontSize(double size) { setFormula(m_latex, size); }

    const QString& latex() const { return m_latex; }
    double fontSize() const { return m_size; }
    const MathBox& box() const { return m_box; }
    // How many times a formula has been laid out; unchanged input does not count.
    int layoutCount() const { return m_layoutCount; }
    // The colour glyphs and rules are drawn in; until one is set, the palette's text colour.
    void setInkColor(const QColor& ink);
    QColor inkColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void install(MathBox box);

    QString m_latex;
    double m_size = 0;
    MathBox m_box;
    int m_layoutCount = 0;
    QColor m_ink;
};

// Parses and lays out a formula in display style with the shared Qt text engine.
MathBox layoutFormula(const QString& latex, double size);
// The same within the limits; nothing when the formula needs more.
std::optional<MathBox> layoutFormulaWithin(const QString& latex, double size, const LayoutLimits& limits);
// Whether a source this long may fit the limits. Every character is at least one part to parse,
// so a longer one is refused unparsed: its parse alone would take gigabytes.
bool sourceWithin(qsizetype length, const LayoutLimits& limits);

} // namespace quillon::math
