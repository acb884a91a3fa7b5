#include "ui/FormattedView.h"

#include "app/FormulaDoubt.h"
#include "app/Localization.h"
#include "ui/FormattedPage.h"

#include <QEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

namespace quillon::ui {

FormattedView::FormattedView(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAccessibleName(app::localized(QStringLiteral("Formatted")));
    m_page = std::make_unique<FormattedPage>(*document());
    rebuild();
}

FormattedView::~FormattedView() = default;

void FormattedView::setRecognition(const output::Recognition& recognition)
{
    if (recognition.markdown == m_markdown && !document()->isEmpty()) return;
    m_markdown = recognition.markdown;
    m_blocks = recognition.blocks;
    m_formulaProblem.reset();
    if (recognition.task == OCRTask::formula) m_formulaProblem = app::formulaProblem(recognition);
    rebuild();
}

void FormattedView::rebuild()
{
    m_rebuilding = true;
    m_appearance = currentAppearance();
    if (m_formulaProblem) {
        // Typesetting a formula that does not parse would show a confident picture of something
        // else; show what was read, under a line that says why it is in doubt.
        m_page->build({output::OutputBlock{output::OutputBlock::Code{m_markdown}}},
                      app::localized(QStringLiteral("This formula may be misread: %1"))
                          .arg(QString::fromStdU16String(*m_formulaProblem)));
    } else {
        m_page->build(m_blocks);
    }
    m_rebuilding = false;
    m_page->alignFormulas(viewport()->width());
}

int FormattedView::overflowingFormulaCount() const
{
    return m_page->overflowingFormulaCount();
}

QString FormattedView::selectedPlainText() const
{
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection()) return {};
    return m_page->plainText(selection.selectionStart(), selection.selectionEnd());
}

QMimeData* FormattedView::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    data->setText(selectedPlainText());
    return data;
}

void FormattedView::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    // Text colours live in the document's formats, so a new appearance rebuilds the page;
    // formulas take their ink when drawn.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && !m_rebuilding &&
        currentAppearance() != m_appearance)
        rebuild();
}

void FormattedView::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    m_page->alignFormulas(viewport()->width());
}

} // namespace quillon::ui

