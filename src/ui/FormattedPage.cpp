// The typeset page of a result inside a text document: the blocks built in, display formulas
// and large tables drawn as objects, and the page read back as text for copying.

#include "ui/FormattedPage.h"

#include "app/Localization.h"
#include "math/qt/MathPainter.h"
#include "math/qt/MathView.h"
#include "ui/InlineText.h"
#include "ui/OutputPaneRules.h"
#include "ui/Palette.h"
#include "ui/Typography.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextObjectInterface>
#include <QTextTable>

namespace quillon::ui {
namespace {

constexpr int kMathObjectType = QTextFormat::UserObject + 1;
constexpr int kMathIndexProperty = QTextFormat::UserProperty + 1;
constexpr int kLatexProperty = QTextFormat::UserProperty + 2;
constexpr int kMathBlockProperty = QTextFormat::UserProperty + 3;
constexpr int kTableObjectType = QTextFormat::UserObject + 2;
constexpr int kTableIndexProperty = QTextFormat::UserProperty + 4;
constexpr int kTableTextProperty = QTextFormat::UserProperty + 5;
constexpr int kSoftBreakProperty = QTextFormat::UserProperty + 6;

// Qt's line breaking looks ahead to the end of a word for every line it sets, so wrapping one
// word of a megabyte (a formula's source, a model repeating itself) takes minutes. A run longer
// than this without a place to break gets zero-width breaks that are drawn as nothing and left
// out of copies; close enough together that its lines still end near the page's edge.
constexpr qsizetype kLongestUnbrokenRun = 200;
constexpr qsizetype kSoftBreakSpacing = 24;

// The text layout's tables grow much worse than linearly with their cells (seconds for a few
// thousand); past this many cells a table is drawn as one object that paints only its
// visible rows, and is selected and copied as a whole.
constexpr std::size_t kMaxLaidOutCells = 600;

constexpr double kBlockSpacing = 16;
constexpr double kPageSide = 26;
constexpr double kPageEnd = 22;
constexpr double kMathSize = 21;
constexpr double kMathPaddingAround = 6;
constexpr double kListItemSpacing = 6;
constexpr double kMarkerGap = 8;
constexpr double kBodySize = 14;
constexpr double kCellSize = 13;
constexpr double kCodeSize = 12.5;

QString toQString(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

QTextCharFormat textFormat(const QFont& font, const QColor& color)
{
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(color);
    return format;
}

// The text in the format, with a soft break inside every run longer than the page could wrap
// in good time; breaks go only between characters as the reader sees them.
void insertBreakable(QTextCursor& cursor, const QString& text, const QTextCharFormat& format)
{
    if (text.size() <= kLongestUnbrokenRun) {
        cursor.insertText(text, format);
        return;
    }
    QTextCharFormat softBreak = format;
    softBreak.setProperty(kSoftBreakProperty, true);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    const auto characterFrom = [&](qsizetype position) {
        characters.setPosition(std::min(position, text.size()));
        return characters.isAtBoundary() ? characters.position() : characters.toNextBoundary();
    };
    qsizetype written = 0;   // inserted up to here
    qsizetype lastBreak = 0; // the text's own last place to break
    for (qsizetype next = lines.toNextBoundary(); next >= 0; next = lines.toNextBoundary()) {
        if (next - lastBreak > kLongestUnbrokenRun) {
            for (qsizetype at = characterFrom(lastBreak + kSoftBreakSpacing); at >= 0 && at < next;
                 at = characterFrom(at + kSoftBreakSpacing)) {
                cursor.insertText(text.mid(written, at - written), format);
                cursor.insertText(QString(QChar(0x200B)), softBreak);
                written = at;
            }
        }
        lastBreak = next;
    }
    cursor.insertText(text.mid(written), format);
}

void insertRuns(QTextCursor& cursor, const std::vector<InlineRun>& runs, const QTextCharFormat& base)
{
    for (const InlineRun& run : runs) {
        QTextCharFormat format = base;
        if (run.math) {
            format.setFont(serifFont(15, true), QTextCharFormat::FontPropertiesAll);
        } else {
            if (run.code) {
                QFont code = monospaceFont(1);
                code.setPointSizeF(base.font().pointSizeF());
                format.setFontFamilies(QStringList{code.family()});
                format.setFontFixedPitch(true);
            }
            if (run.strong) format.setFontWeight(std::max(int(QFont::Bold), base.fontWeight()));
            if (run.emphasis) format.setFontItalic(true);
        }
        insertBreakable(cursor, run.text, format);
    }
}

} // namespace

// Draws display formulas inside the page from their laid-out boxes, in the ink of the moment.
class MathObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    std::vector<math::MathBox> boxes;

    const math::MathBox* box(const QTextFormat& format) const
    {
        const int index = format.intProperty(kMathIndexProperty);
        return index >= 0 && std::size_t(index) < boxes.size() ? &boxes[std::size_t(index)] : nullptr;
    }

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override
    {
        const math::MathBox* b = box(format);
        return b ? QSizeF(math::mathNaturalSize(*b)) : QSizeF();
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override
    {
        const math::MathBox* b = box(format);
        if (!b) return;
        math::drawMathBox(*painter, *b, rect.topLeft() + QPointF(math::kMathPadding, math::kMathPadding + b->ascent),
                          Palette::ink.current());
    }
};

// A table drawn in one piece (a large one, or one wider than the page): rules, a hairline under
// the header, numeric columns right-aligned; only rows inside the painter's clip are drawn. One
// wider than the page shows the page's width of it, scrolled by its own offset, over room for
// its scroll bar.
class TableObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    struct Table {
        std::vector<std::vector<QString>> rows;
        std::vector<double> columnWidths;
        std::vector<bool> numeric;
        double rowHeight = 0;
        double width = 0;
        double height = 0;
        double offset = 0;

        bool scrolls(double available) const { return width > available; }
        double visibleWidth(double available) const { return std::min(width, available); }
    };
    std::vector<Table> tables;
    double available = 1e9; // the page's width inside its margins

    static constexpr double kSidePadding = 12;
    static constexpr double kEndPadding = 7;
    static constexpr double kGridPadding = 3;

    // The table measured: its cells as plain text and the widths of its columns.
    static Table measured(const output::RowList& rows, std::size_t columns)
    {
        Table table;
        table.numeric = numericColumns(rows);
        table.columnWidths.assign(columns, 0);
        const QFontMetricsF header(interfaceFont(kCellSize, QFont::DemiBold));
        const QFontMetricsF body(interfaceFont(kCellSize));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::vector<QString> cells;
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                cells.push_back(plainText(styledInline(toQString(rows[r][c]))));
                const double w = (r == 0 ? header : body).horizontalAdvance(cells.back());
                table.columnWidths[c] = std::max(table.columnWidths[c], std::ceil(w) + 2 * kSidePadding);
            }
            table.rows.push_back(std::move(cells));
        }
        table.rowHeight = std::ceil(std::max(header.height(), body.height())) + 2 * kEndPadding;
        for (double w : table.columnWidths) table.width += w;
        table.height = 1 + kGridPadding + double(rows.size()) * table.rowHeight + kGridPadding + 1;
        return table;
    }

    void add(Table table) { tables.push_back(std::move(table)); }

    const Table* table(const QTextFormat& format) const
    {
        const int index = format.intProperty(kTableIndexProperty);
        return index >= 0 && std::size_t(index) < tables.size() ? &tables[std::size_t(index)] : nullptr;
    }

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override
    {
        const Table* t = table(format);
        if (!t) return {};
        return {t->visibleWidth(available), t->height + (t->scrolls(available) ? FormattedPage::kTableBarRoom : 0)};
    }

    void drawObject(QPainter* painter, const QRectF& area, QTextDocument*, int, const QTextFormat& format) override
    {
        const Table* t = table(format);
        if (!t) return;
        const QColor ink = Palette::ink.current();
        painter->save();
        painter->setClipRect(QRectF(area.topLeft(), QSizeF(t->visibleWidth(available), t->height)), Qt::IntersectClip);
        const QRectF rect = area.translated(-t->offset, 0);
        painter->fillRect(QRectF(rect.left(), rect.top(), t->width, 1), ink);
        painter->fillRect(QRectF(rect.left(), rect.top() + t->height - 1, t->width, 1), ink);
        const double top = rect.top() + 1 + kGridPadding;
        painter->fillRect(QRectF(rect.left(), top + t->rowHeight, t->width, 1), Palette::hairline.current());

        std::size_t first = 0;
        std::size_t last = t->rows.size();
        if (painter->hasClipping()) {
            const QRectF visible = painter->clipBoundingRect();
            first = std::size_t(std::clamp((visible.top() - top) / t->rowHeight, 0.0, double(last)));
            last = std::size_t(std::clamp(std::ceil((visible.bottom() - top) / t->rowHeight) + 1, 0.0, double(last)));
        }
        painter->setPen(ink);
        const QFont headerFont = interfaceFont(kCellSize, QFont::DemiBold);
        const QFont bodyFont = interfaceFont(kCellSize, QFont::Normal);
        for (std::size_t r = first; r < last; ++r) {
            painter->setFont(r == 0 ? headerFont : bodyFont);
            double x = rect.left();
            for (std::size_t c = 0; c < t->columnWidths.size(); ++c) {
                const double w = t->columnWidths[c];
                if (c < t->rows[r].size()) {
                    const QRectF cell(x + kSidePadding, top + double(r) * t->rowHeight, w - 2 * kSidePadding, t->rowHeight);
                    painter->drawText(cell, (t->numeric[c] ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                                      t->rows[r][c]);
                }
                x += w;
            }
        }
        painter->restore();
    }
};

namespace {

// Builds the page into a document, block by block, each separated by the block spacing.
class PageBuilder {
public:
    PageBuilder(QTextDocument& document, MathObjectHandler& math, TableObjectHandler& tables,
                std::vector<std::pair<double, bool>>& tableWidths)
        : m_document(document), m_math(math), m_tables(tables), m_tableWidths(tableWidths)
    {
    }

    void add(const output::OutputBlock& block)
    {
        std::visit([this](const auto& payload) { addBlock(payload); }, block.value);
        m_first = false;
    }

    // A small secondary line with a warning sign, above what it warns about.
    void addWarning(const QString& text)
    {
        QTextBlockFormat format;
        format.setTopMargin(spacing());
        const QTextCharFormat chars = textFormat(interfaceFont(kBodySize - 2), Palette::inkSecondary.current());
        QTextCursor cursor = startBlock(format, chars);
        cursor.insertText(QStringLiteral("\u26A0 ") + text, chars);
        m_first = false;
    }

    void finish()
    {
        // The document always ends in a block; after a table or code box it is empty and should
        // take no room.
        if (m_afterFrame) {
            QTextCursor cursor = m_document.rootFrame()->lastCursorPosition();
            QTextBlockFormat format;
            format.setLineHeight(0, QTextBlockFormat::FixedHeight);
            cursor.setBlockFormat(format);
            QTextCharFormat tiny;
            tiny.setFontPointSize(1);
            cursor.setBlockCharFormat(tiny);
        }
    }

private:
    double spacing() const { return m_first ? 0 : kBlockSpacing; }

    // A cursor in a fresh block with the formats.
    QTextCursor startBlock(QTextBlockFormat format, const QTextCharFormat& charFormat)
    {
        QTextCursor cursor = m_document.rootFrame()->lastCursorPosition();
        // The layout ignores the top margin of a block right after a table or a box; the spacing
        // is the bottom margin of that frame instead.
        if (m_afterFrame) format.setTopMargin(std::max(0.0, format.topMargin() - kBlockSpacing));
        if (m_first || m_afterFrame) {
            cursor.setBlockFormat(format);
            cursor.setBlockCharFormat(charFormat);
        } else {
            cursor.insertBlock(format, charFormat);
        }
        m_afterFrame = false;
        return cursor;
    }

    void addBlock(const output::OutputBlock::Heading& heading)
    {
        const double size = heading.level == 1 ? 21 : heading.level == 2 ? 17 : 15;
        QTextBlockFormat format;
        format.setTopMargin(spacing() + 2);
        const QTextCharFormat chars = textFormat(interfaceFont(size, QFont::DemiBold), Palette::ink.current());
        QTextCursor cursor = startBlock(format, chars);
        insertRuns(cursor, styledInline(toQString(heading.text)), chars);
    }

    void addBlock(const output::OutputBlock::Paragraph& paragraph)
    {
        QTextBlockFormat format;
        format.setTopMargin(spacing());
        format.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
        const QTextCharFormat chars = textFormat(interfaceFont(kBodySize), Palette::ink.current());
        QTextCursor cursor = startBlock(format, chars);
        insertRuns(cursor, styledInline(toQString(paragraph.text)), chars);
    }

    void addBlock(const output::OutputBlock::Math& formula)
    {
        const QString latex = toQString(formula.source);
        // Past the bounds a formula would take minutes and gigabytes to set and still be no
        // picture anyone could read; its source is what the reader can use.
        std::optional<math::MathBox> box = math::layoutFormulaWithin(latex, kMathSize, math::LayoutLimits{});
        if (!box) {
            addWarning(app::localized(QStringLiteral("This formula is too large to typeset; its LaTeX source is shown instead.")));
            addBlock(output::OutputBlock::Code{formula.source});
            return;
        }
        m_math.boxes.push_back(std::move(*box));

        QTextBlockFormat format;
        format.setTopMargin(spacing() + kMathPaddingAround);
        format.setBottomMargin(kMathPaddingAround);
        format.setAlignment(Qt::AlignHCenter);
        format.setNonBreakableLines(true);
        format.setProperty(kMathBlockProperty, true);
        QTextCursor cursor = startBlock(format, QTextCharFormat());

        QTextCharFormat object;
        object.setObjectType(kMathObjectType);
        object.setProperty(kMathIndexProperty, int(m_math.boxes.size() - 1));
        object.setProperty(kLatexProperty, latex);
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
    }

    void addBlock(const output::OutputBlock::List& list)
    {
        const QTextCharFormat markerChars = textFormat(interfaceFont(kBodySize), Palette::inkSecondary.current());
        const QTextCharFormat itemChars = textFormat(interfaceFont(kBodySize), Palette::ink.current());
        const QFontMetricsF metrics(markerChars.font());
        // An ordered list counts on from the number its first item is written with ("4." after
        // a block of code that split a list).
        const auto number = [&](std::size_t i) { return QString::number(list.start + std::int64_t(i)) + QLatin1Char('.'); };
        const QString widest = list.ordered ? number(list.items.empty() ? 0 : list.items.size() - 1) : QStringLiteral("•");
        const double indent = std::ceil(metrics.horizontalAdvance(widest) + kMarkerGap);

        for (std::size_t i = 0; i < list.items.size(); ++i) {
            QTextBlockFormat format;
            format.setTopMargin(i == 0 ? spacing() : kListItemSpacing);
            format.setLeftMargin(indent);
            format.setTextIndent(-indent);
            format.setTabPositions({QTextOption::Tab(indent, QTextOption::LeftTab)});
            format.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
            QTextCursor cursor = startBlock(format, itemChars);
            m_first = false;
            const QString marker = list.ordered ? number(i) : QStringLiteral("•");
            cursor.insertText(marker, markerChars);
            cursor.insertText(QStringLiteral("\t"), itemChars);
            insertRuns(cursor, styledInline(toQString(list.items[i])), itemChars);
        }
    }

    void addBlock(const output::OutputBlock::Code& code)
    {
        QTextCursor cursor = m_document.rootFrame()->lastCursorPosition();
        QTextFrameFormat frame;
        frame.setTopMargin(m_afterFrame ? 0 : spacing());
        frame.setBottomMargin(kBlockSpacing);
        frame.setPadding(14);
        frame.setBorder(0);
        frame.setBackground(Palette::canvas.current());
        frame.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        cursor.insertFrame(frame);
        const QTextCharFormat chars = textFormat(monospaceFont(kCodeSize), Palette::ink.current());
        cursor.setBlockCharFormat(chars);
        insertBreakable(cursor, toQString(code.text), chars);
        m_afterFrame = true;
    }

    void addBlock(const output::OutputBlock::Table& table)
    {
        const output::RowList& rows = table.rows;
        std::size_t columns = 0;
        for (const auto& row : rows) columns = std::max(columns, row.size());
        if (rows.empty() || columns == 0) return;
        std::size_t cells = 0;
        for (const auto& row : rows) cells += row.size();
        TableObjectHandler::Table measured = TableObjectHandler::measured(rows, columns);
        // A table wider than the page is drawn too, so it scrolls on its own instead of
        // pushing the whole page sideways.
        const bool tooWide = measured.width > m_tables.available;
        if (cells <= kMaxLaidOutCells) m_tableWidths.emplace_back(measured.width, tooWide);
        if (cells > kMaxLaidOutCells || tooWide) {
            addDrawnTable(std::move(measured));
            return;
        }
        const std::vector<bool> numeric = numericColumns(rows);

        QTextCursor cursor = m_document.rootFrame()->lastCursorPosition();
        QTextTableFormat format;
        format.setBorderCollapse(true);
        format.setBorder(0);
        format.setCellSpacing(0);
        format.setCellPadding(0);
        format.setTopMargin(m_afterFrame ? 0 : spacing());
        format.setBottomMargin(kBlockSpacing);
        format.setAlignment(Qt::AlignLeft);
        QTextTable* grid = cursor.insertTable(int(rows.size()), int(columns), format);

        const QColor ink = Palette::ink.current();
        const QColor hairline = Palette::hairline.current();
        const QTextCharFormat header = textFormat(interfaceFont(kCellSize, QFont::DemiBold), ink);
        const QTextCharFormat body = textFormat(interfaceFont(kCellSize), ink);
        const int last = int(rows.size()) - 1;
        for (int r = 0; r <= last; ++r) {
            for (int c = 0; c < int(columns); ++c) {
                QTextTableCell cell = grid->cellAt(r, c);
                QTextTableCellFormat cellFormat;
                cellFormat.setLeftPadding(12);
                cellFormat.setRightPadding(12);
                // The grid's own 3 points above and below sit inside the rules.
                cellFormat.setTopPadding(r == 0 ? 7 + 3 : 7);
                cellFormat.setBottomPadding(r == last ? 7 + 3 : 7);
                cellFormat.setLeftBorderStyle(QTextFrameFormat::BorderStyle_None);
                cellFormat.setRightBorderStyle(QTextFrameFormat::BorderStyle_None);
                cellFormat.setLeftBorder(0);
                cellFormat.setRightBorder(0);
                cellFormat.setTopBorderStyle(r == 0 ? QTextFrameFormat::BorderStyle_Solid : QTextFrameFormat::BorderStyle_None);
                cellFormat.setTopBorder(r == 0 ? 1 : 0);
                cellFormat.setTopBorderBrush(ink);
                if (r == last) {
                    cellFormat.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                    cellFormat.setBottomBorder(1);
                    cellFormat.setBottomBorderBrush(ink);
                } else if (r == 0) {
                    cellFormat.setBottomBorderStyle(QTextFrameFormat::BorderStyle_Solid);
                    cellFormat.setBottomBorder(1);
                    cellFormat.setBottomBorderBrush(hairline);
                } else {
                    cellFormat.setBottomBorderStyle(QTextFrameFormat::BorderStyle_None);
                    cellFormat.setBottomBorder(0);
                }
                QTextCursor cellCursor = cell.firstCursorPosition();
                QTextBlockFormat alignment;
                alignment.setAlignment(numeric[std::size_t(c)] ? Qt::AlignRight : Qt::AlignLeft);
                alignment.setNonBreakableLines(true);
                const QTextCharFormat& chars = r == 0 ? header : body;
                cellCursor.setBlockFormat(alignment);
                const auto& row = rows[std::size_t(r)];
                if (std::size_t(c) < row.size()) insertRuns(cellCursor, styledInline(toQString(row[std::size_t(c)])), chars);
                // The cell's format lives on its first block's character format: set it last.
                cell.setFormat(cellFormat);
            }
        }
        m_afterFrame = true;
    }

    void addDrawnTable(TableObjectHandler::Table table)
    {
        m_tables.add(std::move(table));
        QTextBlockFormat format;
        format.setTopMargin(spacing());
        format.setNonBreakableLines(true);
        QTextCursor cursor = startBlock(format, QTextCharFormat());
        QStringList lines;
        for (const auto& row : m_tables.tables.back().rows) lines << QStringList(row.begin(), row.end()).join(QLatin1Char('\t'));
        QTextCharFormat object;
        object.setObjectType(kTableObjectType);
        object.setProperty(kTableIndexProperty, int(m_tables.tables.size() - 1));
        object.setProperty(kTableTextProperty, lines.join(QLatin1Char('\n')));
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
    }

    QTextDocument& m_document;
    MathObjectHandler& m_math;
    TableObjectHandler& m_tables;
    std::vector<std::pair<double, bool>>& m_tableWidths;
    bool m_first = true;
    bool m_afterFrame = false;
};

bool isFormulaBlock(const QTextBlock& block)
{
    return block.blockFormat().boolProperty(kMathBlockProperty);
}

} // namespace

FormattedPage::FormattedPage(QTextDocument& document)
    : m_document(document), m_mathHandler(std::make_unique<MathObjectHandler>()),
      m_tableHandler(std::make_unique<TableObjectHandler>())
{
    m_document.setDocumentMargin(0);
    m_document.documentLayout()->registerHandler(kMathObjectType, m_mathHandler.get());
    m_document.documentLayout()->registerHandler(kTableObjectType, m_tableHandler.get());
}

FormattedPage::~FormattedPage() = default;

void FormattedPage::build(const std::vector<output::OutputBlock>& blocks, const std::optional<QString>& warning)
{
    m_document.clear();
    m_mathHandler->boxes.clear();
    m_tableHandler->tables.clear();
    m_tableWidths.clear();
    m_tableHandler->available = m_available;

    QTextFrameFormat root = m_document.rootFrame()->frameFormat();
    root.setLeftMargin(kPageSide);
    root.setRightMargin(kPageSide);
    root.setTopMargin(kPageEnd);
    root.setBottomMargin(kPageEnd);
    m_document.rootFrame()->setFrameFormat(root);

    // One edit block: the page is laid out once at its end, not after every cell and run
    // (which made a long table take minutes).
    QTextCursor batch(&m_document);
    batch.beginEditBlock();
    PageBuilder builder(m_document, *m_mathHandler, *m_tableHandler, m_tableWidths);
    if (warning) builder.addWarning(*warning);
    for (const output::OutputBlock& block : blocks) builder.add(block);
    builder.finish();
    batch.endEditBlock();
}

void FormattedPage::alignFormulas(double viewportWidth)
{
    // A formula wider than the page starts at the leading edge, so the page scrolls sideways to
    // the whole of it; one that fits is centred.
    const double available = viewportWidth - 2 * kPageSide;
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
        if (!isFormulaBlock(block)) continue;
        double width = 0;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (const math::MathBox* b = m_mathHandler->box(it.fragment().charFormat())) width += math::mathNaturalSize(*b).width();
        }
        const Qt::Alignment wanted = width > available ? Qt::AlignLeft : Qt::AlignHCenter;
        if (block.blockFormat().alignment() == wanted) continue;
        QTextBlockFormat format = block.blockFormat();
        format.setAlignment(wanted);
        QTextCursor(block).setBlockFormat(format);
    }
}

bool FormattedPage::setViewportWidth(double viewportWidth)
{
    const double available = std::max(40.0, viewportWidth - 2 * kPageSide);
    if (available == m_available) return false;
    m_available = available;
    // A table laid out as text that no longer fits, or a drawn one that fits again now, needs
    // the page built anew; the others only change how much of them shows.
    for (const auto& [width, drawnForWidth] : m_tableWidths)
        if ((width > available) != drawnForWidth) return true;
    m_tableHandler->available = available;
    for (TableObjectHandler::Table& table : m_tableHandler->tables)
        table.offset = std::clamp(table.offset, 0.0, std::max(0.0, table.width - available));
    if (!m_tableHandler->tables.empty()) m_document.markContentsDirty(0, m_document.characterCount());
    return false;
}

std::vector<FormattedPage::ScrollingTable> FormattedPage::scrollingTables() const
{
    std::vector<ScrollingTable> found;
    const double available = m_tableHandler->available;
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.objectType() != kTableObjectType) continue;
            const int index = format.intProperty(kTableIndexProperty);
            const TableObjectHandler::Table* table = m_tableHandler->table(format);
            if (!table || !table->scrolls(available) || !block.layout()) continue;
            const int at = it.fragment().position() - block.position();
            const QTextLine line = block.layout()->lineForTextPosition(at);
            if (!line.isValid()) continue;
            const QRectF blockArea = m_document.documentLayout()->blockBoundingRect(block);
            const double height = table->height + kTableBarRoom;
            const QPointF topLeft(blockArea.left() + line.cursorToX(at), blockArea.top() + line.y() + line.ascent() - height);
            found.push_back({index, QRectF(topLeft, QSizeF(table->visibleWidth(available), height)), table->width,
                             table->offset});
        }
    }
    return found;
}

void FormattedPage::setTableOffset(int index, double offset)
{
    if (index < 0 || std::size_t(index) >= m_tableHandler->tables.size()) return;
    TableObjectHandler::Table& table = m_tableHandler->tables[std::size_t(index)];
    table.offset = std::clamp(offset, 0.0, std::max(0.0, table.width - m_tableHandler->available));
}

int FormattedPage::overflowingFormulaCount() const
{
    int count = 0;
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
        if (isFormulaBlock(block) && block.blockFormat().alignment() == Qt::AlignLeft) ++count;
    }
    return count;
}

QString FormattedPage::plainText(int start, int end) const
{
    QString text;
    bool first = true;
    const QTextTable* previousTable = nullptr;
    int previousRow = -1;
    for (QTextBlock block = m_document.findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        QTextCursor at(block);
        const QTextTable* table = at.currentTable();
        const int row = table ? table->cellAt(block.position()).row() : -1;
        if (!first) text += (table && table == previousTable && row == previousRow) ? QLatin1Char('\t') : QLatin1Char('\n');
        first = false;
        previousTable = table;
        previousRow = row;

        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to) continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.boolProperty(kSoftBreakProperty)) continue;
            if (format.objectType() == kMathObjectType) {
                text += format.stringProperty(kLatexProperty);
                continue;
            }
            if (format.objectType() == kTableObjectType) {
                text += format.stringProperty(kTableTextProperty);
                continue;
            }
            QString piece = fragment.text().mid(from - fragment.position(), to - from);
            piece.replace(QChar::LineSeparator, QLatin1Char('\n'));
            text += piece;
        }
    }
    return text;
}

} // namespace quillon::ui

#include "FormattedPage.moc"
