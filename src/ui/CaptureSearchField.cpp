/*
 * A borderless line edit tied both ways to a CaptureSearch. Typing sends the text to setQuery, and
 * queryChanged writes outside changes back into the field. It paints its own rounded surface and
 * outline, then lets QLineEdit draw the text over it. Colours and the leading magnifying-glass
 * action are rebuilt only when the appearance read from the palette changes. Escape, Down, Return
 * and Enter are handled before QLineEdit sees them.
 */
#include "ui/CaptureSearchField.h"

#include "app/CaptureSearch.h"
#include "app/Localization.h"
#include "ui/ColorScheme.h"
#include "ui/Palette.h"
#include "ui/Symbols.h"
#include "ui/UiFont.h"

#include <QAction>
#include <QKeyEvent>
#include <QPainter>

namespace quillon::ui {

namespace {

constexpr qreal kCornerRadius = 7;
constexpr int kSymbolSize = 13;

} // namespace

CaptureSearchField::CaptureSearchField(app::CaptureSearch& search, QWidget* parent)
    : QLineEdit(parent)
    , m_search(search)
{
    setFrame(false);
    setFixedHeight(kHeight);
    setFont(uiFont(13));
    setClearButtonEnabled(true);
    setPlaceholderText(app::localized(QStringLiteral("Search")));
    setAccessibleName(app::localized(QStringLiteral("Search Captures")));
    setToolTip(app::localized(QStringLiteral("Search Captures")) + QStringLiteral(" (")
               + QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText) + QLatin1Char(')'));
    setText(m_search.query());
    applyAppearance();
    connect(this, &QLineEdit::textChanged, &m_search, &app::CaptureSearch::setQuery);
    // The search may be set from elsewhere (a test, a future command): the field shows it.
    connect(&m_search, &app::CaptureSearch::queryChanged, this, [this] {
        // Comparing first leaves the text alone when it already matches, so the user's own typing
        // is not reset and setQuery is not called again through textChanged.
        if (text() != m_search.query()) setText(m_search.query());
    });
}

void CaptureSearchField::focusForTyping()
{
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
}

void CaptureSearchField::applyAppearance()
{
    // The window colour is never set here, so it tells the appearance the field sits in.
    const Appearance appearance = appearanceOf(palette());
    // m_appearance starts empty, so the first call always sets colours. Later calls for an
    // unchanged appearance, such as one that follows the setPalette below, stop here.
    if (appearance == m_appearance) return;
    m_appearance = appearance;
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Palette::ink.resolved(appearance));
    colours.setColor(QPalette::PlaceholderText, Palette::inkTertiary.resolved(appearance));
    colours.setColor(QPalette::Highlight, Palette::accent.resolved(appearance));
    colours.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(colours);
    // The symbol added last time carries the property, so it is removed before a new one is added.
    // That way exactly one symbol stays in the leading position.
    const QList<QAction*> shown = actions();
    for (QAction* action : shown)
        if (action->property("quillonSearchSymbol").toBool()) removeAction(action);
    const QIcon symbol(symbolPixmap(QStringLiteral("magnifyingglass"), kSymbolSize,
                                    Palette::inkSecondary.resolved(appearance), devicePixelRatioF()));
    QAction* mark = addAction(symbol, QLineEdit::LeadingPosition);
    mark->setProperty("quillonSearchSymbol", true);
}

void CaptureSearchField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (isAppearanceEvent(*event)) applyAppearance();
}

void CaptureSearchField::paintEvent(QPaintEvent* event)
{
    {
        // This painter is scoped so it ends before QLineEdit::paintEvent paints on the same
        // widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Appearance appearance = appearanceOf(palette());
        const bool focused = hasFocus();
        painter.setBrush(Palette::surface.resolved(appearance));
        painter.setPen(QPen((focused ? Palette::accent : Palette::hairline).resolved(appearance), focused ? 2 : 1));
        // The inset is half the pen width, so the stroke stays inside the widget: 0.5 for the 1 px
        // hairline, 1 for the 2 px focus outline.
        const qreal inset = focused ? 1 : 0.5;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCornerRadius, kCornerRadius);
    }
    QLineEdit::paintEvent(event);
}

void CaptureSearchField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The first Escape clears the search; one on an empty field hands the keyboard back.
        if (!text().isEmpty()) clear();
        else emit leaveToList();
        event->accept();
        return;
    }
    // Only the unmodified keys leave the field; with a modifier they fall through to QLineEdit.
    if ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && event->modifiers() == Qt::NoModifier) {
        emit leaveToList();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace quillon::ui
