/*
 * Paints the toolbar buttons: the base draws the shared rounded fill and focus ring, then each
 * kind's paintContent draws the inside. That inside is a tinted 16-point symbol, a copy title that
 * turns into a success-coloured checkmark and "Copied" while the workspace's feedback matches its
 * format, or a title with a chevron whose click pops up its menu.
 */
#include "ui/ToolbarButtons.h"

#include "app/Localization.h"
#include "app/Workspace.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/UiFont.h"

#include <QMenu>
#include <QPainter>

namespace quillon::ui {
namespace {

constexpr int kBadgeSymbol = 11;
constexpr int kBadgeSpacing = 4;

QFont titleFont() { return uiFont(13); }
QFont badgeFont() { return uiFont(11, QFont::DemiBold); }

QColor titleColor(const QWidget& button)
{
    const Appearance appearance = appearanceOf(button.palette());
    return (button.isEnabled() ? Palette::ink : Palette::inkTertiary).resolved(appearance);
}

} // namespace

// MARK: - Shared look

ToolbarButton::ToolbarButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToolbarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(palette());
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The fill shows only when the button is enabled, for hover, press or a checked state.
    if (isEnabled() && (underMouse() || isDown() || isChecked())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::hoverFill.resolved(appearance));
        painter.drawRoundedRect(shape, 6, 6);
    }
    if (showsFocusRing(*this)) {
        painter.setPen(QPen(Palette::accent.resolved(appearance), 2));
        painter.setBrush(Qt::NoBrush);
        // Inset one more point so the 2-point ring, stroked along its path, stays inside the
        // widget.
        painter.drawRoundedRect(shape.adjusted(1, 1, -1, -1), 5, 5);
    }
    paintContent(painter);
}

// MARK: - Symbol button

SymbolButton::SymbolButton(QString symbol, QString name, QWidget* parent)
    : ToolbarButton(parent)
    , m_symbol(std::move(symbol))
{
    setAccessibleName(name);
    setToolTip(name);
}

void SymbolButton::paintContent(QPainter& painter)
{
    const int side = 16;
    const QColor color = Palette::inkSecondary.resolved(appearanceOf(palette()));
    // Integer halving centres the 16-point symbol; e.g. a 28-wide button draws it at x 6.
    painter.drawPixmap((width() - side) / 2, (height() - side) / 2,
                       symbolPixmap(m_symbol, side, color, devicePixelRatioF()));
}

// MARK: - Copy button

CopyButton::CopyButton(app::Workspace& workspace, OutputFormat format, QString title, QWidget* parent)
    : ToolbarButton(parent)
    , m_workspace(workspace)
    , m_format(format)
{
    setText(title);
    setAccessibleName(title);
    connect(&m_workspace, &app::Workspace::copiedFeedbackChanged, this, [this] {
        // Assistive technology learns of the badge through this description, since the badge
        // itself is only painted.
        setAccessibleDescription(isShowingBadge() ? app::localized(QStringLiteral("Copied")) : QString());
        update();
    });
}

bool CopyButton::isShowingBadge() const
{
    // Only the button whose format equals the workspace's current copied feedback shows the badge.
    return m_workspace.copiedFeedback() == m_format;
}

int CopyButton::badgeWidth() const
{
    // Checkmark, gap and the localized word; e.g. a 45-pixel word makes 11 + 4 + 45 = 60.
    return kBadgeSymbol + kBadgeSpacing
        + QFontMetrics(badgeFont()).horizontalAdvance(app::localized(QStringLiteral("Copied")));
}

QSize CopyButton::sizeHint() const
{
    // The title keeps its width while hidden; the place is wide enough for either.
    const int content = std::max(QFontMetrics(titleFont()).horizontalAdvance(text()), badgeWidth());
    return {kPadding + content + kPadding, kHeight};
}

void CopyButton::paintContent(QPainter& painter)
{
    if (!isShowingBadge()) {
        painter.setFont(titleFont());
        painter.setPen(titleColor(*this));
        painter.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    const QColor success = Palette::success.resolved(appearanceOf(palette()));
    // The badge is centred as a whole, and the word then starts after the checkmark and gap.
    const int left = (width() - badgeWidth()) / 2;
    painter.drawPixmap(left, (height() - kBadgeSymbol) / 2,
                       symbolPixmap(QStringLiteral("checkmark"), kBadgeSymbol, success, devicePixelRatioF()));
    painter.setFont(badgeFont());
    painter.setPen(success);
    const int textLeft = left + kBadgeSymbol + kBadgeSpacing;
    painter.drawText(QRect(textLeft, 0, width() - textLeft, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     app::localized(QStringLiteral("Copied")));
}

// MARK: - Menu button

MenuButton::MenuButton(QString title, QMenu* menu, QWidget* parent)
    : ToolbarButton(parent)
    , m_menu(menu)
{
    setText(title);
    setAccessibleName(title);
    // Reparenting ties the menu's lifetime to the button; passing its own window flags keeps it a
    // popup window rather than a child widget.
    m_menu->setParent(this, m_menu->windowFlags());
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The menu opens at the button's lower-left corner, mapped to screen coordinates.
        m_menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

QSize MenuButton::sizeHint() const
{
    // Padding on both sides of the title, plus a 6-point gap and the 8-point chevron.
    return {kPadding + QFontMetrics(titleFont()).horizontalAdvance(text()) + 6 + 8 + kPadding, kHeight};
}

void MenuButton::paintContent(QPainter& painter)
{
    const QColor color = titleColor(*this);
    painter.setFont(titleFont());
    painter.setPen(color);
    // The title stops 14 points short of the right padding, the same 6 + 8 that sizeHint reserves.
    const QRect textRect(kPadding, 0, width() - 2 * kPadding - 14, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
    // A small downward chevron tells that a menu opens.
    const qreal x = width() - kPadding - 8;
    // The chevron spans 8 points ending at the right padding and drops 4 points from y, so it sits
    // about centred.
    const qreal y = height() / 2.0 - 1.5;
    painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(x, y), QPointF(x + 4, y + 4), QPointF(x + 8, y)}));
}

} // namespace quillon::ui
