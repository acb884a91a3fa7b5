#include "ui/CodeTextView.h"

#include "ui/ColorScheme.h"
#include "ui/Palette.h"
#include "ui/Typography.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace quillon::ui {
namespace {

constexpr double kFontSize = 12.5;
constexpr double kInset = 18;
constexpr double kLineHeightPercent = 130;

} // namespace

CodeTextView::CodeTextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(false);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(kInset);
    setFont(monospaceFont(kFontSize));
    document()->setDefaultFont(monospaceFont(kFontSize));
    applyAppearance();
    applyParagraphStyle();
    connect(this, &QTextEdit::textChanged, this, &CodeTextView::userChangedText);
}

QString CodeTextView::text() const
{
    // toPlainText() turns no-break spaces into spaces; the raw text keeps them, with blocks
    // separated by the paragraph separator.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

void CodeTextView::setText(const QString& text)
{
    if (this->text() == text) return;
    m_replacing = true;
    // A pushed text is a new start: nothing to undo back into, including its paragraph style.
    document()->setUndoRedoEnabled(false);
    setPlainText(text);
    applyParagraphStyle();
    document()->setUndoRedoEnabled(true);
    m_replacing = false;
}

void CodeTextView::setEditable(bool editable)
{
    // Resetting the interaction flags mid-typing would drop the editor's pending state, so
    // only a real change touches them.
    if (editable == isEditable() && textInteractionFlags() != Qt::NoTextInteraction) return;
    setReadOnly(!editable);
    setTextInteractionFlags(editable ? Qt::TextEditorInteraction
                                     : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void CodeTextView::applyParagraphStyle()
{
    // The line height applies to every block the text has now; blocks typed later inherit it.
    const bool wasReplacing = m_replacing;
    m_replacing = true;
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(format);
    m_replacing = wasReplacing;
}

void CodeTextView::applyAppearance()
{
    // The window colour is never set here, so it tells the appearance the view sits in.
    const Appearance appearance = appearanceOf(palette());
    if (appearance == m_appearance) return;
    m_appearance = appearance;
    QPalette colours = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Text, Palette::ink.resolved(appearance));
        colours.setColor(group, QPalette::Highlight, Palette::accent.resolved(appearance));
        colours.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
    }
    colours.setColor(QPalette::Disabled, QPalette::Text, Palette::inkTertiary.resolved(appearance));
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
}

void CodeTextView::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (isAppearanceEvent(*event)) applyAppearance();
}

void CodeTextView::keyPressEvent(QKeyEvent* event)
{
    // The stock editor treats Return on an empty line with a paragraph style as "leave this
    // style" and inserts nothing; here every line carries the line height, so Return always
    // breaks the line and the new line keeps the style.
    const bool lineBreak = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                           (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier;
    if (lineBreak && isEditable()) {
        QTextCursor cursor = textCursor();
        cursor.insertBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void CodeTextView::userChangedText()
{
    if (m_replacing || !m_onEdit) return;
    // The receiver may hand this view a new action while it runs; the running one stays alive.
    const EditAction action = m_onEdit;
    action(text());
}

} // namespace quillon::ui
