/*
 * A row of segment buttons that draw only their titles, while the control paints the shared track
 * and a thumb rectangle that moves to the selected segment. Clicks, arrow keys and assistive press
 * actions all go through choose, which ignores disabled segments, updates the selection through
 * setSelectedIndex and then emits activated. setSelectedIndex on its own changes the checked
 * states and the thumb without emitting anything. layoutSegments places the buttons on every
 * resize and snaps the thumb to the selected button's geometry. A single accessibility factory,
 * installed once per process, presents the control as a tab list and each segment as a tab.
 */
#include "ui/SegmentedControl.h"

#include "ui/Palette.h"
#include "ui/Typography.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEasingCurve>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace quillon::ui {

namespace {

// The gap between the track edge and the segments on every side. sizeHint adds it twice on each
// axis, so a compact control is 24 + 2·2 = 28 high, and layoutSegments starts the first segment at
// this x.
constexpr double kTrackPadding = 2;
constexpr int kThumbMoveMs = 300;

// One physical pixel, in layout units.
double devicePixel(const QWidget* widget)
{
    // Clamping the ratio to at least 1 keeps the result at one layout unit or less. At a ratio of
    // 2 it gives 0.5, so hairlines stay one device pixel wide.
    return 1.0 / std::max(1.0, widget->devicePixelRatioF());
}

} // namespace

// A segment: a chromeless checkable button that draws only its title; the control draws the
// track and the thumb behind it.
class SegmentButton : public QAbstractButton {
public:
    // index is the button's position in the control's m_segments. The arrow-key lookup and the
    // click path both pass it back to the control.
    SegmentButton(SegmentedControl& control, int index, const QString& title)
        : QAbstractButton(&control), m_control(control), m_index(index)
    {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // The same font that sizeHint and layoutSegments measure with, so the widths they compute
        // fit the drawn title.
        setFont(interfaceFont(control.fontSize(), QFont::Medium));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Disabled takes precedence over checked, so a disabled selected segment still draws in
        // the tertiary ink.
        const QColor colour = !isEnabled() ? Palette::inkTertiary.current()
                              : isChecked() ? Palette::ink.current()
                                            : Palette::inkSecondary.current();
        if (hasFocus() && m_keyboardFocus) {
            painter.setPen(QPen(Palette::accent.current(), 1.5));
            painter.setBrush(Qt::NoBrush);
            // The ring is inset by 1 and its radius is 2 less than the track's, the same as the
            // thumb's corner, so it follows the thumb's outline.
            const double r = m_control.radius() - 2;
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), r, r);
        }
        painter.setPen(colour);
        painter.setFont(font());
        // Leaves 2 units on each side before the title is cut off with an ellipsis.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width() - 4);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shown);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Only Left and Right are handled here. Other keys, such as Space, go to the base class
        // and still press the button.
        const int direction = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
        if (direction == 0) {
            QAbstractButton::keyPressEvent(event);
            return;
        }
        // In a right-to-left layout the step is reversed, so Left moves to the segment drawn on
        // the left. neighbour skips disabled segments and returns the same index at either end, so
        // nothing happens there.
        const int next = m_control.neighbour(m_index, layoutDirection() == Qt::RightToLeft ? -direction : direction);
        if (next == m_index) return;
        m_control.choose(next);
        // Focus is moved with TabFocusReason so that focusInEvent counts it as keyboard focus and
        // the ring follows the selection.
        m_control.segment(next)->setFocus(Qt::TabFocusReason);
    }

    // The focus ring shows for keyboard focus only, as a click needs no reminder where it went.
    void focusInEvent(QFocusEvent* event) override
    {
        const Qt::FocusReason reason = event->reason();
        // Set again on every focus-in and left unchanged until the next one.
        m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
        QAbstractButton::focusInEvent(event);
    }

    // Checking follows the control's selection only; a click asks the control.
    void nextCheckState() override { m_control.choose(m_index); }

private:
    SegmentedControl& m_control;
    int m_index;
    bool m_keyboardFocus = false;
};

namespace {

// What a screen reader meets: the control is a tab list, each segment a tab that is pressed to
// choose it (a plain checkable button would read as a check box that toggles).
class SegmentAccessible final : public QAccessibleWidget {
public:
    explicit SegmentAccessible(SegmentButton* button)
        : QAccessibleWidget(button, QAccessible::PageTab)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // Falls back to the title when the accessible name is empty. The constructor sets both to
        // the title.
        if (t == QAccessible::Name) return button()->accessibleName().isEmpty() ? button()->text() : button()->accessibleName();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Every segment can be selected, and it reports as selected exactly when its button is
        // checked.
        s.selectable = true;
        s.selected = button()->isChecked();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // The press action is listed first, and only while the segment is enabled.
        if (button()->isEnabled()) names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        if (name != pressAction()) return QAccessibleWidget::doAction(name);
        // click() on a checkable button calls nextCheckState, which goes to choose, so an
        // assistive press emits activated just as a mouse click does.
        if (button()->isEnabled()) button()->click();
    }

    // No key bindings are reported for any action.
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* segmentAccessible(const QString&, QObject* object)
{
    // SegmentButton declares no Q_OBJECT, so it is recognised with dynamic_cast. Any other object
    // gets nullptr, which leaves it to the other factories.
    if (auto* button = dynamic_cast<SegmentButton*>(object)) return new SegmentAccessible(button);
    if (auto* control = qobject_cast<SegmentedControl*>(object)) return new QAccessibleWidget(control, QAccessible::PageTabList);
    return nullptr;
}

} // namespace

SegmentedControl::SegmentedControl(const QString& label, const QStringList& titles, bool compact, QWidget* parent)
    : QWidget(parent), m_compact(compact)
{
    // The function-local static is initialised only once, so the factory is installed by the first
    // control ever built and never again.
    static const bool installed = [] {
        QAccessible::installFactory(segmentAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(label);
    setAttribute(Qt::WA_Hover);
    // Each button is created as a child of the control, so Qt deletes it with the control.
    // m_segments holds the same pointers, without owning them, in index order.
    for (int i = 0; i < titles.size(); ++i) m_segments.push_back(new SegmentButton(*this, i, titles[i]));
    // Matches m_selected, which starts at 0.
    if (!m_segments.empty()) m_segments.front()->setChecked(true);
    // A compact control keeps its hinted width, while a full one stretches horizontally. Both keep
    // a fixed height.
    setSizePolicy(compact ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_thumbAnimation.setDuration(kThumbMoveMs);
    // Close to a well-damped spring: fast out, settling without overshoot.
    m_thumbAnimation.setEasingCurve(QEasingCurve::OutCubic);
    // Each animation frame copies the interpolated rectangle into m_thumb and repaints.
    connect(&m_thumbAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_thumb = value.toRectF();
        update();
    });
}

QAbstractButton* SegmentedControl::segment(int index) const
{
    // An out-of-range index gives nullptr. isItemDisabled treats that as disabled, so choose
    // ignores it.
    return index >= 0 && index < count() ? m_segments[std::size_t(index)] : nullptr;
}

void SegmentedControl::setSelectedIndex(int index)
{
    // Re-selecting the current index returns here, so the thumb's animation is not restarted.
    if (index < 0 || index >= count() || index == m_selected) return;
    m_segments[std::size_t(m_selected)]->setChecked(false);
    m_selected = index;
    m_segments[std::size_t(index)]->setChecked(true);
    const QRectF target = targetThumb();
    // The thumb animates only once it has been laid out on a visible control. Stopping first lets
    // a move that is still running restart from the thumb's current position.
    if (isVisible() && !m_thumb.isEmpty()) {
        m_thumbAnimation.stop();
        m_thumbAnimation.setStartValue(m_thumb);
        m_thumbAnimation.setEndValue(target);
        m_thumbAnimation.start();
    } else {
        // Before the first layout, or while hidden, the thumb jumps straight to the target.
        m_thumb = target;
        update();
    }
}

void SegmentedControl::choose(int index)
{
    if (isItemDisabled(index)) return;
    setSelectedIndex(index);
    // Emitted even when index was already selected, after setSelectedIndex has returned early.
    emit activated(index);
}

int SegmentedControl::neighbour(int index, int direction) const
{
    // Walks in the given direction, skipping disabled segments. With four segments where segment 2
    // is disabled, neighbour(1, +1) is 3 and neighbour(3, +1) is 3.
    for (int i = index + direction; i >= 0 && i < count(); i += direction) {
        if (!isItemDisabled(i)) return i;
    }
    return index;
}

void SegmentedControl::setItemDisabled(int index, bool disabled)
{
    if (QAbstractButton* button = segment(index)) button->setEnabled(!disabled);
}

bool SegmentedControl::isItemDisabled(int index) const
{
    const QAbstractButton* button = segment(index);
    return !button || !button->isEnabled();
}

QSize SegmentedControl::sizeHint() const
{
    const QFontMetricsF metrics(interfaceFont(fontSize(), QFont::Medium));
    double width = 0;
    double widest = 0;
    for (const QAbstractButton* button : m_segments) {
        // The title's advance plus padding on both sides, rounded up. A compact title of 40.3
        // gives ceil(40.3 + 18) = 59.
        const double w = std::ceil(metrics.horizontalAdvance(button->text()) + 2 * horizontalPadding());
        width += w;
        widest = std::max(widest, w);
    }
    // Equal shares must fit the longest title. A widest segment of 80 with three segments gives
    // 240, and the track padding makes the hint 244.
    if (!m_compact) width = widest * double(count());
    return QSize(int(std::ceil(width + 2 * kTrackPadding)), int(segmentHeight() + 2 * kTrackPadding));
}

QSize SegmentedControl::minimumSizeHint() const
{
    // A full control may shrink to 40 per segment. A compact one never goes below its natural
    // size.
    return m_compact ? sizeHint() : QSize(count() * 40, sizeHint().height());
}

void SegmentedControl::layoutSegments()
{
    const QFontMetricsF metrics(interfaceFont(fontSize(), QFont::Medium));
    // Centres the row of segments vertically within the control.
    const double top = (height() - segmentHeight()) / 2;
    const double available = width() - 2 * kTrackPadding;
    double x = kTrackPadding;
    for (int i = 0; i < count(); ++i) {
        QAbstractButton* button = m_segments[std::size_t(i)];
        // Uses the same measure as sizeHint when compact, and otherwise an equal share of the
        // track.
        const double w = m_compact ? std::ceil(metrics.horizontalAdvance(button->text()) + 2 * horizontalPadding())
                                   : available / double(count());
        const int left = int(std::round(x));
        // Each edge is rounded from the running x, so neighbouring buttons meet without gaps. A
        // full control's last segment ends exactly at the track's inner edge. For a width of 100
        // with three segments, the edges are 2, 34, 66 and 98.
        const int right = i + 1 == count() && !m_compact ? int(std::round(kTrackPadding + available)) : int(std::round(x + w));
        button->setGeometry(left, int(std::round(top)), right - left, int(segmentHeight()));
        x += w;
    }
    // The geometry has just changed, so any move in progress is dropped and the thumb snaps to the
    // new target.
    m_thumbAnimation.stop();
    m_thumb = targetThumb();
}

QRectF SegmentedControl::targetThumb() const
{
    const QAbstractButton* selected = segment(m_selected);
    // Empty when there are no segments, in which case paintEvent draws only the track.
    return selected ? QRectF(selected->geometry()) : QRectF();
}

void SegmentedControl::resizeEvent(QResizeEvent*)
{
    layoutSegments();
}

void SegmentedControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours come from Palette at paint time, so a palette or style change needs only a repaint.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::StyleChange) update();
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The appearance comes from currentAppearance, not from this widget's own palette.
    const bool dark = currentAppearance() == Appearance::dark;
    const double pixel = devicePixel(this);

    // Track, its one-pixel border drawn inside the edge.
    const double r = radius();
    // The rectangle is inset by half a pixel so that a one-pixel pen lies entirely inside the
    // widget.
    const QRectF track = QRectF(rect()).adjusted(pixel / 2, pixel / 2, -pixel / 2, -pixel / 2);
    painter.setPen(QPen(Palette::hairline.current(), pixel));
    painter.setBrush(Palette::track.current());
    painter.drawRoundedRect(track, r, r);

    // Empty before the first layout or when there are no segments.
    if (m_thumb.isEmpty()) return;
    // Two less than the track's radius, matching the 2-unit padding, so the thumb's corners are
    // concentric with the track's.
    const double tr = r - 2;

    // Shadow: a soft edge below the thumb, offset one point down.
    const QColor shadow(0, 0, 0, dark ? 102 : 18);
    const int blur = dark ? 1 : 3;
    painter.setPen(Qt::NoPen);
    // Stacks blur rounded rectangles, the widest drawn first, each growing by 0.5 per step and
    // carrying an equal share of the shadow alpha. Light mode draws three layers at alpha 6 each,
    // and dark mode one layer at 102.
    for (int i = blur; i >= 1; --i) {
        QColor layer = shadow;
        layer.setAlphaF(shadow.alphaF() / double(blur));
        painter.setBrush(layer);
        painter.drawRoundedRect(m_thumb.translated(0, 1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5), tr + i * 0.5,
                                tr + i * 0.5);
    }

    painter.setBrush(Palette::thumb.current());
    const QRectF thumb = m_thumb.adjusted(pixel / 2, pixel / 2, -pixel / 2, -pixel / 2);
    // In dark mode the thumb's border fades from top to bottom. In light mode it is a flat, faint
    // dark line.
    if (dark) {
        QLinearGradient border(thumb.topLeft(), thumb.bottomLeft());
        border.setColorAt(0, QColor(255, 255, 255, 41));
        border.setColorAt(1, QColor(255, 255, 255, 8));
        painter.setPen(QPen(QBrush(border), pixel));
    } else {
        painter.setPen(QPen(QColor(0, 0, 0, 23), pixel));
    }
    painter.drawRoundedRect(thumb, tr, tr);
}

} // namespace quillon::ui
