#include "ui/CodeTextView.h"

#include "ui/Palette.h"
#include "ui/Typography.h"

#include <QEvent>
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
    QPalette colours = palette();
    colours.setColor(QPalette::Text, Palette::ink.current());
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Highlight, Palette::accent.current());
    colours.setColor(QPalette::HighlightedText, QColor(Qt::white));
    setPalette(colours);
}

void CodeTextView::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::StyleChange) applyAppearance();
}

void CodeTextView::userChangedText()
{
    if (m_replacing || !m_onEdit) return;
    m_onEdit(text());
}

} // namespace quillon::ui
