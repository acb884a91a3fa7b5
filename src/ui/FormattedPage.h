#pragma once
// The typeset page of a result inside a text document: headings, paragraphs, lists, code boxes,
// display formulas drawn by the math typesetter and ruled tables, and the page read back as text.

#include "output/OutputBlock.h"

#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

namespace quillon::ui {

class MathObjectHandler;
class TableObjectHandler;

// Fills one document with a page and answers for what it drew there.
class FormattedPage {
public:
    // Takes over the document's margin and its drawn objects for as long as the page lives.
    explicit FormattedPage(QTextDocument& document);
    ~FormattedPage();
    FormattedPage(const FormattedPage&) = delete;
    FormattedPage& operator=(const FormattedPage&) = delete;

    // Replaces the document's contents with the blocks, under a warning line when one is given.
    // Colours are those of the current appearance.
    void build(const std::vector<output::OutputBlock>& blocks, const std::optional<QString>& warning = std::nullopt);

    // The width the page is shown in. A table wider than the page keeps to its width and scrolls
    // sideways on its own; true when a table changed sides, so the page must be built again.
    bool setViewportWidth(double viewportWidth);

    // A table that scrolls on its own: where its visible part lies in the document, how wide
    // its whole content is, and how far it is scrolled.
    struct ScrollingTable {
        int index = 0;
        QRectF area;
        double contentWidth = 0;
        double offset = 0;
    };
    std::vector<ScrollingTable> scrollingTables() const;
    void setTableOffset(int index, double offset);
    // The room under a scrolling table where its scroll bar goes.
    static constexpr double kTableBarRoom = 12;

    // Centres the display formulas that fit a viewport this wide and starts the others at the
    // leading edge, so the page scrolls sideways to the whole of them.
    void alignFormulas(double viewportWidth);
    // How many display formulas are wider than the page.
    int overflowingFormulaCount() const;

    // The text of the document between two positions as a copy gives it: display formulas as
    // their LaTeX source, table cells of a row separated by tabs, line breaks as "\n".
    QString plainText(int start, int end) const;

private:
    QTextDocument& m_document;
    double m_available = 1e9; // the page's width inside its side margins
    // For every table of the page that is small enough to be laid out as text: its width, and
    // whether it was drawn instead because it is wider than the page.
    std::vector<std::pair<double, bool>> m_tableWidths;
    std::unique_ptr<MathObjectHandler> m_mathHandler;
    std::unique_ptr<TableObjectHandler> m_tableHandler;
};

} // namespace quillon::ui
