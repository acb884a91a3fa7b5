#pragma once
// The typeset page of a result inside a text document: headings, paragraphs, lists, code boxes,
// display formulas drawn by the math typesetter and ruled tables, and the page read back as text.

#include "output/OutputBlock.h"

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
    std::unique_ptr<MathObjectHandler> m_mathHandler;
    std::unique_ptr<TableObjectHandler> m_tableHandler;
};

} // namespace quillon::ui
