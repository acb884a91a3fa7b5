/*
 * Draws the source pane's controls by hand in the interface palette, resolving every palette
 * colour against the widget's light or dark appearance at paint time instead of storing colours.
 * Shared helpers for a soft shadow, a hairline and a floating surface give the zoom capsule and
 * the screen-recording banner the same raised look; each of those widgets reserves kShadowMargin
 * around its shape for the shadow. Buttons treat Return and Enter as a click. The capsule, the
 * empty state and the banner get their actions as std::function callbacks wired to button clicks,
 * and the owner pushes state in through show, setMissingImage and setCause.
 */
#include "ui/SourcePaneControls.h"

#include "app/Localization.h"
#include "ui/Symbols.h"
#include "ui/Typography.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace quillon::ui::sourcepane {
namespace {

using app::localized;

// Read from the widget's current palette on each paint, so the colours follow whatever palette the
// widget has at that moment.
Appearance appearanceFor(const QWidget* widget)
{
    return appearanceOf(widget->palette());
}

// The 2-point pen is centred on the path, so insetting by 1 keeps the ring's outer edge on the
// given rectangle.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, Appearance appearance)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::accent.resolved(appearance), 2));
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
}

// Both the main Return key and the keypad Enter key count; other keys go to the base class, which
// keeps its own Space handling.
bool isActivationKey(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

// Stacks translucent rounded rectangles of decreasing size, each drawn over the ones before it, so
// the darkness builds toward the middle.
void paintSoftShadow(QPainter& painter, const QRectF& shape, qreal radius, qreal blur, QPointF offset, qreal opacity)
{
    // The caller's pen and brush come back at the end.
    painter.save();
    painter.setPen(Qt::NoPen);
    // One layer per whole point of blur, and at least one, so a blur below 1 still draws a single
    // layer.
    const int steps = std::max(1, int(blur));
    // Layers from the outside in; their overlap builds a falloff that ends at the shape's edge.
    for (int i = steps; i >= 1; --i) {
        // Grow runs from blur/2 outside the shape down to just under blur/2 inside it: with blur 8
        // the layers grow by 4, 3, 2, 1, 0, -1, -2, -3.
        const qreal grow = blur * i / steps - blur / 2;
        // Alpha is split across the layers so the total darkness barely depends on blur: opacity
        // 0.07 over 8 steps gives int(3.57) = 3 per layer; the floor of 1 keeps a layer from
        // vanishing.
        painter.setBrush(QColor(0, 0, 0, std::clamp(int(255 * opacity * 1.6 / steps), 1, 255)));
        const QRectF layer = shape.translated(offset).adjusted(-grow, -grow, grow, grow);
        // Layers that shrink inward would otherwise get a negative radius, as with the square page
        // that passes radius 0.
        const qreal r = std::max<qreal>(0, radius + grow);
        painter.drawRoundedRect(layer, r, r);
    }
    painter.restore();
}

void paintHairline(QPainter& painter, const QRectF& area, bool vertical, qreal devicePixelRatio, Appearance appearance)
{
    // One device pixel in logical points, e.g. 0.5 at a ratio of 2; the tiny lower bound guards
    // against division by zero.
    const qreal thickness = 1.0 / std::max<qreal>(devicePixelRatio, 1e-3);
    // The line is centred across the area and spans its full length, so a 1-wide, 16-tall area
    // yields a vertical divider 16 points long.
    const QRectF line = vertical ? QRectF(area.center().x() - thickness / 2, area.top(), thickness, area.height())
                                 : QRectF(area.left(), area.center().y() - thickness / 2, area.width(), thickness);
    painter.fillRect(line, Palette::hairline.resolved(appearance));
}

namespace {

// The shadow parameters of one floating surface, passed on to paintSoftShadow.
struct Shadow {
    qreal blur;
    QPointF offset;
    qreal opacity;
};

// A control floating over the page: its shadow, the surface, and a hairline outline inside it.
void paintFloatingSurface(QPainter& painter, const QRectF& shape, qreal radius, const Shadow& shadow, Appearance appearance)
{
    // Shadow first, then the opaque surface covers the part of the shadow inside the shape,
    // leaving only the falloff around it.
    paintSoftShadow(painter, shape, radius, shadow.blur, shadow.offset, shadow.opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::surface.resolved(appearance));
    painter.drawRoundedRect(shape, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::hairline.resolved(appearance), 1));
    // Inset by half a point so the 1-point outline lies wholly inside the surface; the radius
    // shrinks by the same amount to stay concentric.
    painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

} // namespace

// MARK: - SymbolButton

SymbolButton::SymbolButton(const QString& symbol, qreal points, int frame, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_points(points), m_frame(frame)
{
    // Takes focus by both Tab and click, so the focus ring can show.
    setFocusPolicy(Qt::StrongFocus);
    // Set on the button itself, so it does not take the cursor of the widget beneath.
    setCursor(Qt::ArrowCursor);
    // Makes Qt repaint on hover enter and leave, which the hover fill in paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    // Fixed to the square frame that sizeHint also reports.
    setFixedSize(frame, frame);
}

void SymbolButton::setSymbolColor(PaletteColor color)
{
    // The colour is resolved only when painting; update schedules that repaint.
    m_color = color;
    update();
}

void SymbolButton::setLabel(const QString& text)
{
    // The tooltip and the accessible name are set from the same text.
    setToolTip(text);
    setAccessibleName(text);
}

QSize SymbolButton::sizeHint() const
{
    return {m_frame, m_frame};
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    const Appearance appearance = appearanceFor(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    // The hover fill also shows while pressed, inset 3 points with a 6-point radius.
    if (underMouse() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::hoverFill.resolved(appearance));
        painter.drawRoundedRect(frame.adjusted(3, 3, -3, -3), 6, 6);
    }
    if (hasFocus()) paintFocusRing(painter, frame.adjusted(2, 2, -2, -2), 6, appearance);
    // The symbol is drawn at a whole-point size centred in the frame: a 12-point symbol in a 32
    // frame starts 10 points in.
    const int size = qRound(m_points);
    const QPixmap symbol = symbolPixmap(m_symbol, size, m_color.resolved(appearance), devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - size) / 2.0, (height() - size) / 2.0), symbol);
}

void SymbolButton::keyPressEvent(QKeyEvent* event)
{
    // The event is left accepted and not passed on, so the key does not also reach a parent.
    if (isActivationKey(event)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// MARK: - PaneButton

PaneButton::PaneButton(const QString& text, bool prominent, Size size, QWidget* parent)
    : QPushButton(text, parent), m_prominent(prominent), m_size(size)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Large buttons use 13-point text and small ones 11; prominent ones are demi-bold, the rest
    // medium.
    setFont(interfaceFont(size == Size::large ? 13 : 11, prominent ? QFont::DemiBold : QFont::Medium));
    setAccessibleName(text);
    // Fixed, so layouts keep the size from sizeHint instead of stretching the button.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PaneButton::sizeHint() const
{
    // Width is the text's advance plus padding on both sides: a large button gets 14 each side and
    // is 30 high, a small one 10 each side and 22 high.
    const int padding = m_size == Size::large ? 14 : 10;
    const int height = m_size == Size::large ? 30 : 22;
    return {fontMetrics().horizontalAdvance(text()) + 2 * padding, height};
}

void PaneButton::paintEvent(QPaintEvent*)
{
    const Appearance appearance = appearanceFor(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a point so the 1-point outline falls on whole pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = m_size == Size::large ? 7 : 5;
    const bool hovered = underMouse() || isDown();
    QColor fill;
    QColor ink;
    if (m_prominent) {
        fill = Palette::accent.resolved(appearance);
        // Hover lightens the accent in dark appearance and darkens it in light, so the change
        // shows against either background.
        if (hovered) fill = appearance == Appearance::dark ? fill.lighter(112) : fill.darker(110);
        ink = Qt::white;
    } else {
        fill = (hovered ? Palette::hoverFill : Palette::surface).resolved(appearance);
        ink = Palette::ink.resolved(appearance);
    }
    // Disabled buttons keep their fill and only dim their text.
    if (!isEnabled()) ink = Palette::inkTertiary.resolved(appearance);
    painter.setBrush(fill);
    // A prominent button relies on its accent fill and has no outline.
    painter.setPen(m_prominent ? Qt::NoPen : QPen(Palette::hairline.resolved(appearance), 1));
    painter.drawRoundedRect(frame, radius, radius);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        // White ring on the accent fill, accent ring on the plain surface; inset 1.5 with the
        // radius reduced to match.
        painter.setPen(QPen(m_prominent ? QColor(Qt::white) : Palette::accent.resolved(appearance), 1.5));
        painter.drawRoundedRect(frame.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
    }
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void PaneButton::keyPressEvent(QKeyEvent* event)
{
    if (isActivationKey(event)) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// MARK: - Labels

PaletteLabel::PaletteLabel(const QString& text, PaletteColor color, QWidget* parent)
    : QLabel(text, parent), m_color(color)
{
}

void PaletteLabel::paintEvent(QPaintEvent*)
{
    // Replaces QLabel's painting and draws only the text.
    QPainter painter(this);
    QPalette colours = palette();
    // A copy of the palette with WindowText set to the resolved colour, so the label's own palette
    // is left as it is.
    colours.setColor(QPalette::WindowText, m_color.resolved(appearanceFor(this)));
    int flags = int(alignment());
    // Alignment alone carries no wrapping, so the word-wrap setting is added to the flags here.
    if (wordWrap()) flags |= Qt::TextWordWrap;
    // The text is always drawn with the enabled colours.
    style()->drawItemText(&painter, contentsRect(), flags, colours, true, text(), QPalette::WindowText);
}

SymbolLabel::SymbolLabel(const QString& symbol, qreal points, PaletteColor color, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_points(points), m_color(color)
{
    // The widget is fixed to the square from sizeHint, e.g. 11 by 11 for a 10.5-point symbol.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

QSize SymbolLabel::sizeHint() const
{
    // Rounded up so a fractional point size never clips the symbol.
    const int side = qCeil(m_points);
    return {side, side};
}

void SymbolLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QSize side = sizeHint();
    // Centred in case a layout gives the widget more room than its fixed size.
    painter.drawPixmap(QPointF((width() - side.width()) / 2.0, (height() - side.height()) / 2.0),
                       symbolPixmap(m_symbol, side.width(), m_color.resolved(appearanceFor(this)), devicePixelRatioF()));
}

// MARK: - ZoomControl

namespace {
// The capsule's layout in points: its height, inner padding, each button's square frame, the
// percent label's width and the divider's length.
constexpr int kCapsuleHeight = 34;
constexpr int kCapsulePadding = 4;
constexpr int kSymbolFrame = 32;
constexpr int kPercentWidth = 48;
constexpr int kHairlineLength = 16;
constexpr qreal kControlSymbolPoints = 12;
} // namespace

ZoomControl::ZoomControl(std::function<void()> zoomOut, std::function<void()> zoomIn, std::function<void()> toggleFit,
                         QWidget* parent)
    : QWidget(parent)
    , m_zoomOut(new SymbolButton(QStringLiteral("minus"), kControlSymbolPoints, kSymbolFrame, this))
    , m_percent(new PaletteLabel(QString(), Palette::ink, this))
    , m_zoomIn(new SymbolButton(QStringLiteral("plus"), kControlSymbolPoints, kSymbolFrame, this))
    , m_fit(new SymbolButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), kControlSymbolPoints, kSymbolFrame,
                             this))
{
    m_zoomOut->setLabel(localized(QStringLiteral("Zoom Out")));
    m_zoomIn->setLabel(localized(QStringLiteral("Zoom In")));
    // Connected with this as context, so the callbacks are dropped once the control is destroyed.
    connect(m_zoomOut, &QAbstractButton::clicked, this, std::move(zoomOut));
    connect(m_zoomIn, &QAbstractButton::clicked, this, std::move(zoomIn));
    connect(m_fit, &QAbstractButton::clicked, this, std::move(toggleFit));

    QFont digits = interfaceFont(12, QFont::Medium);
    // Asks font matching for a fixed-pitch family, so the digits keep equal widths as the percent
    // changes.
    digits.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    m_percent->setFont(digits);
    m_percent->setAlignment(Qt::AlignCenter);

    // Laid out left to right from the shadow margin: zoom out at 14, percent at 46, zoom in at 94,
    // the divider at 126, fit at 127 and ending at 159, then 4 of padding to the capsule's edge at
    // 163.
    const int m = kShadowMargin;
    const int top = m;
    int x = m + kCapsulePadding;
    // A 32-point button in the 34-point capsule sits one point down to be centred.
    m_zoomOut->move(x, top + 1);
    x += kSymbolFrame;
    m_percent->setGeometry(x, top, kPercentWidth, kCapsuleHeight);
    x += kPercentWidth;
    m_zoomIn->move(x, top + 1);
    x += kSymbolFrame;
    m_hairline = QRectF(x, top + (kCapsuleHeight - kHairlineLength) / 2.0, 1, kHairlineLength);
    x += 1;
    m_fit->move(x, top + 1);
    // Must match the positions above: 2×4 + 3×32 + 48 + 1 = 153 wide, plus 20 of shadow margin,
    // gives 173 by 54.
    setFixedSize(sizeHint());
    // Starts by showing 100% and the fitted state until the pane reports otherwise.
    show(100, true);
}

void ZoomControl::show(int percent, bool fitted)
{
    const QString text = QString::number(percent) + QLatin1Char('%');
    m_percent->setText(text);
    m_percent->setAccessibleName(text);
    // While fitted, the fit button is accented and offers actual size, since clicking it then
    // leaves fitting; otherwise it offers to fit.
    m_fit->setSymbolColor(fitted ? Palette::accent : Palette::inkSecondary);
    m_fit->setLabel(localized(fitted ? QStringLiteral("Actual Size") : QStringLiteral("Fit")));
}

QSize ZoomControl::sizeHint() const
{
    // The capsule holds three symbol frames, the percent label and the 1-point divider between
    // padding on both ends.
    const int capsuleWidth = 2 * kCapsulePadding + 3 * kSymbolFrame + kPercentWidth + 1;
    return {capsuleWidth + 2 * kShadowMargin, kCapsuleHeight + 2 * kShadowMargin};
}

QRectF ZoomControl::capsule() const
{
    // The drawn capsule is the widget less the margin reserved for its shadow.
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void ZoomControl::paintEvent(QPaintEvent*)
{
    const Appearance appearance = appearanceFor(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = capsule();
    // A radius of half the height, 17 points, makes the ends fully round.
    paintFloatingSurface(painter, shape, shape.height() / 2, {8, QPointF(0, 2), 0.07}, appearance);
    paintHairline(painter, m_hairline, true, devicePixelRatioF(), appearance);
}

// MARK: - EmptySource

EmptySource::EmptySource(std::function<void()> snip, std::function<void()> openFile, QWidget* parent)
    : QWidget(parent)
{
    // One centred column: symbol, title, hint, then the button row.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignCenter);

    auto* symbol = new SymbolLabel(QStringLiteral("text.viewfinder"), 32, Palette::inkTertiary, this);
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    m_title = new PaletteLabel(QString(), Palette::inkSecondary, this);
    m_title->setFont(interfaceFont(14, QFont::Medium));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    m_hint = new PaletteLabel(QString(), Palette::inkTertiary, this);
    m_hint->setFont(interfaceFont(12.5, QFont::Normal));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    // Selectable so the path of a missing image can be copied.
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_hint);
    // Starts on the drop hint; only the labels made above are touched, so it may run before the
    // buttons exist.
    setMissingImage(std::nullopt);

    // The buttons share one container so setButtonsShown hides or shows them together.
    m_buttons = new QWidget(this);
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(10);
    m_snip = new PaneButton(localized(QStringLiteral("Screen Snip")), true, PaneButton::Size::large, m_buttons);
    m_open = new PaneButton(localized(QStringLiteral("Open File…")), false, PaneButton::Size::large, m_buttons);
    // Stretches on both sides centre the two buttons.
    row->addStretch();
    row->addWidget(m_snip);
    row->addWidget(m_open);
    row->addStretch();
    column->addWidget(m_buttons);
    connect(m_snip, &QAbstractButton::clicked, this, std::move(snip));
    connect(m_open, &QAbstractButton::clicked, this, std::move(openFile));
}

void EmptySource::setButtonsShown(bool shown)
{
    m_buttons->setVisible(shown);
}

void EmptySource::setMissingImage(const std::optional<QString>& path)
{
    // With a path, the title reports the failure and the hint shows the path; without one, the
    // drop hint and capture shortcut return.
    if (path) {
        m_title->setText(localized(QStringLiteral("The image of this capture cannot be opened")));
        m_hint->setText(*path);
    } else {
        m_title->setText(localized(QStringLiteral("Drop a PDF, image, or folder here")));
        m_hint->setText(localized(QStringLiteral("Or press ⌃⇧⌘O from anywhere (⇧⌘O in Quillon) to capture.")));
    }
    // Accessible names follow the new texts, so assistive tools read what is shown.
    m_title->setAccessibleName(m_title->text());
    m_hint->setAccessibleName(m_hint->text());
}

QString EmptySource::titleText() const
{
    return m_title->text();
}

QList<QWidget*> EmptySource::focusChain() const
{
    // Only the two buttons take part in keyboard focus; the labels are left out.
    return {m_snip, m_open};
}

// MARK: - ScreenRecordingBanner

ScreenRecordingBanner::ScreenRecordingBanner(Actions actions, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    // The contents sit 12 points inside the drawn surface, which is itself inset by the shadow
    // margin.
    const int margin = kShadowMargin + 12;
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->setAlignment(Qt::AlignTop);
    auto* lock = new SymbolLabel(QStringLiteral("lock.shield"), 14, Palette::accent, this);
    top->addWidget(lock, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new PaletteLabel(QString(), Palette::ink, this);
    m_title->setFont(interfaceFont(12.5, QFont::DemiBold));
    m_title->setWordWrap(true);
    m_message = new PaletteLabel(QString(), Palette::inkSecondary, this);
    m_message->setFont(interfaceFont(11.5, QFont::Normal));
    m_message->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    // The text column takes the spare width, pushing the close button to the right edge.
    top->addLayout(texts, 1);
    top->addSpacing(4);

    auto* close = new SymbolButton(QStringLiteral("xmark"), 10.5, 22, this);
    close->setSymbolColor(Palette::inkTertiary);
    close->setLabel(localized(QStringLiteral("Close")));
    top->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(top);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_settings = new PaneButton(localized(QStringLiteral("Open System Settings")), true, PaneButton::Size::small, this);
    auto* open = new PaneButton(localized(QStringLiteral("Open File…")), false, PaneButton::Size::small, this);
    auto* paste = new PaneButton(localized(QStringLiteral("Paste Image")), false, PaneButton::Size::small, this);
    row->addStretch();
    row->addWidget(m_settings);
    row->addWidget(open);
    row->addWidget(paste);
    row->addStretch();
    column->addLayout(row);

    connect(m_settings, &QAbstractButton::clicked, this, std::move(actions.openSettings));
    connect(open, &QAbstractButton::clicked, this, std::move(actions.openFile));
    connect(paste, &QAbstractButton::clicked, this, std::move(actions.paste));
    connect(close, &QAbstractButton::clicked, this, std::move(actions.dismiss));
    // The order Tab follows: settings, open file, paste, close.
    m_focusChain = {m_settings, open, paste, close};
    // Starts with the permission wording, with the settings button available.
    setCause(Cause::permission, true);
}

void ScreenRecordingBanner::setCause(Cause cause, bool settingsCanOpen)
{
    switch (cause) {
    case Cause::permission:
        m_title->setText(localized(QStringLiteral("Screen Recording permission needed for Screen Snip")));
        // Without settings that can be opened, the message drops the advice to enable the app and
        // speaks of a refused screenshot instead.
        m_message->setText(settingsCanOpen
                               ? localized(QStringLiteral(
                                     "Enable Quillon in System Settings, or open a file or paste from the clipboard right now."))
                               : localized(QStringLiteral(
                                     "The desktop refused the screenshot. Open a file or paste from the clipboard right now.")));
        break;
    case Cause::noWayToSnip:
        m_title->setText(localized(QStringLiteral("Screen Snip is not available in this session")));
        m_message->setText(localized(QStringLiteral(
            "No screenshot service or screenshot program was found; install the desktop portal or a program such as "
            "gnome-screenshot, or open a file or paste from the clipboard right now.")));
        break;
    }
    // The settings button shows only for a missing permission where the settings can be opened.
    m_settings->setVisible(cause == Cause::permission && settingsCanOpen);
    m_title->setAccessibleName(m_title->text());
    m_message->setAccessibleName(m_message->text());
    // The banner itself is announced by its title, with the message as its description.
    setAccessibleName(m_title->text());
    setAccessibleDescription(m_message->text());
}

QString ScreenRecordingBanner::titleText() const
{
    return m_title->text();
}

QString ScreenRecordingBanner::messageText() const
{
    return m_message->text();
}

QList<QWidget*> ScreenRecordingBanner::focusChain() const
{
    return m_focusChain;
}

void ScreenRecordingBanner::paintEvent(QPaintEvent*)
{
    const Appearance appearance = appearanceFor(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The surface is inset by the shadow margin, with a 9-point radius and a slightly deeper,
    // wider shadow than the zoom capsule.
    const QRectF shape = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    paintFloatingSurface(painter, shape, 9, {10, QPointF(0, 3), 0.08}, appearance);
}

} // namespace quillon::ui::sourcepane
