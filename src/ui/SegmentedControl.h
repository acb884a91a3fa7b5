#pragma once
// A row of mutually exclusive segments on a track, the selected one under a sliding thumb.

#include <QRectF>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <vector>

class QAbstractButton;

namespace quillon::ui {

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    // label names the whole control for assistive technology; compact segments are as wide as
    // their titles, the others share the width equally.
    SegmentedControl(const QString& label, const QStringList& titles, bool compact, QWidget* parent = nullptr);

    int count() const { return int(m_segments.size()); }
    int selectedIndex() const { return m_selected; }
    // Moves the thumb (animated once the control is on screen); emits nothing.
    void setSelectedIndex(int index);
    void setItemDisabled(int index, bool disabled);
    bool isItemDisabled(int index) const;
    QAbstractButton* segment(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user chose a segment (by click, keyboard or assistive action).
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class SegmentButton;
    void choose(int index);
    // The enabled segment next to index in the direction (+1, −1), or index itself.
    int neighbour(int index, int direction) const;
    void layoutSegments();
    QRectF targetThumb() const;
    double radius() const { return m_compact ? 6 : 8; }
    double segmentHeight() const { return m_compact ? 24 : 30; }
    double fontSize() const { return m_compact ? 11 : 12.5; }
    double horizontalPadding() const { return m_compact ? 9 : 12; }

    bool m_compact = false;
    std::vector<QAbstractButton*> m_segments;
    int m_selected = 0;
    QRectF m_thumb;
    QVariantAnimation m_thumbAnimation;
};

} // namespace quillon::ui
