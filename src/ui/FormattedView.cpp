#include "ui/FormattedView.h"

#include "app/FormulaDoubt.h"
#include "app/Localization.h"
#include "math/qt/MathView.h"
#include "ui/FormattedPage.h"
#include "ui/UiFont.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMimeData>
#include <QPainter>
#include <QWheelEvent>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace quillon::ui {
namespace {

// A table's own scroll bar: reached with Tab and moved with the arrow keys, so it shows where
// the keyboard is.
class TableScrollBar final : public QScrollBar {
public:
    explicit TableScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QScrollBar::paintEvent(event);
        if (!showsFocusRing(*this)) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::accent.resolved(appearanceOf(palette())), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
};

} // namespace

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
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &FormattedView::placeTableBars);
    rebuild();
}

FormattedView::~FormattedView() = default;

void FormattedView::setRecognition(const output::Recognition& recognition)
{
    if (recognition.markdown == m_markdown && !document()->isEmpty()) return;
    m_markdown = recognition.markdown;
    m_blocks = recognition.blocks;
    m_formulaProblem.reset();
    // One too long to typeset shows as its source anyway, and parsing it to check it would
    // cost what the refused typesetting would have.
    if (recognition.task == OCRTask::formula
        && math::sourceWithin(qsizetype(recognition.markdown.size()), math::LayoutLimits{}))
        m_formulaProblem = app::formulaProblem(recognition);
    rebuild();
    // A new result is read from its start.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void FormattedView::rebuild()
{
    // Building moves the view's own cursor along with the text inserted at it, to the page's
    // end, and the view would follow it there; a rebuild of the same result keeps its place.
    const QPoint scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    m_rebuilding = true;
    m_appearance = currentAppearance();
    // Before the view is first shown its viewport has no width of its own yet; the resize that
    // comes with showing sets it.
    if (isVisible()) m_page->setViewportWidth(viewport()->width());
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
    QTextCursor start(document());
    setTextCursor(start);
    horizontalScrollBar()->setValue(scrolled.x());
    verticalScrollBar()->setValue(scrolled.y());
    m_page->alignFormulas(viewport()->width());
    placeTableBars();
}

void FormattedView::followViewportWidth()
{
    if (m_page->setViewportWidth(viewport()->width())) rebuild();
    else m_page->alignFormulas(viewport()->width());
    placeTableBars();
}

std::vector<QScrollBar*> FormattedView::tableScrollBars() const
{
    std::vector<QScrollBar*> shown;
    for (QScrollBar* bar : m_tableBars)
        if (!bar->isHidden()) shown.push_back(bar);
    return shown;
}

void FormattedView::placeTableBars()
{
    const std::vector<FormattedPage::ScrollingTable> tables = m_page->scrollingTables();
    while (m_tableBars.size() < tables.size()) {
        auto* bar = new TableScrollBar(viewport());
        const std::size_t position = m_tableBars.size();
        connect(bar, &QScrollBar::valueChanged, this, [this, position](int value) {
            const auto current = m_page->scrollingTables();
            if (position >= current.size()) return;
            m_page->setTableOffset(current[position].index, value);
            viewport()->update();
        });
        m_tableBars.push_back(bar);
    }
    const QPoint scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (std::size_t i = 0; i < m_tableBars.size(); ++i) {
        QScrollBar* bar = m_tableBars[i];
        if (i >= tables.size()) {
            bar->hide();
            continue;
        }
        const FormattedPage::ScrollingTable& table = tables[i];
        const QRect area = table.area.toAlignedRect().translated(-scrolled);
        const int room = int(FormattedPage::kTableBarRoom);
        bar->setGeometry(area.left(), area.bottom() + 1 - room + 2, area.width(), room - 2);
        const QSignalBlocker quiet(bar);
        bar->setRange(0, int(std::ceil(table.contentWidth - table.area.width())));
        bar->setPageStep(std::max(1, area.width()));
        bar->setSingleStep(24);
        bar->setValue(int(std::lround(table.offset)));
        bar->setAccessibleName(app::localized(QStringLiteral("Table %1")).arg(i + 1));
        bar->show();
    }
}

bool FormattedView::viewportEvent(QEvent* event)
{
    const bool handled = QTextEdit::viewportEvent(event);
    if (event->type() == QEvent::Resize) followViewportWidth();
    return handled;
}

void FormattedView::scrollContentsBy(int dx, int dy)
{
    QTextEdit::scrollContentsBy(dx, dy);
    placeTableBars();
}

void FormattedView::wheelEvent(QWheelEvent* event)
{
    // Sideways over a table that scrolls on its own moves that table, not the page.
    const bool sideways = std::abs(event->angleDelta().x()) > std::abs(event->angleDelta().y())
        || (event->modifiers() & Qt::ShiftModifier);
    if (sideways) {
        const QPoint scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const QPointF at = event->position() + scrolled;
        const auto tables = m_page->scrollingTables();
        for (std::size_t i = 0; i < tables.size() && i < m_tableBars.size(); ++i) {
            if (!tables[i].area.contains(at)) continue;
            const QPoint delta = event->angleDelta();
            const int steps = (std::abs(delta.x()) > std::abs(delta.y()) ? -delta.x() : -delta.y()) / 120;
            m_tableBars[i]->setValue(m_tableBars[i]->value() + (steps ? steps : (delta.x() + delta.y() > 0 ? -1 : 1))
                                     * m_tableBars[i]->singleStep() * 2);
            event->accept();
            return;
        }
    }
    QTextEdit::wheelEvent(event);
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


} // namespace quillon::ui

