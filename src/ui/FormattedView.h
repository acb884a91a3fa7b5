#pragma once
// The typeset page of a result: headings, paragraphs, lists, code, display math drawn by the
// math typesetter and ruled tables, all in one selectable read-only text document.

#include "output/Recognition.h"
#include "ui/Palette.h"

#include <QScrollBar>
#include <QTextEdit>

#include <memory>
#include <optional>
#include <string>

namespace quillon::ui {

class FormattedPage;

class FormattedView : public QTextEdit {
    Q_OBJECT
public:
    explicit FormattedView(QWidget* parent = nullptr);
    ~FormattedView() override;

    // Rebuilds the page when the Markdown differs from the one shown.
    void setRecognition(const output::Recognition& recognition);
    const std::u16string& markdown() const { return m_markdown; }

    // The text a copy of the current selection puts on the clipboard: display formulas as
    // their LaTeX source, table cells of a row separated by tabs, line breaks as "\n".
    QString selectedPlainText() const;

    // How many display formulas sit in a horizontal run wider than the page (for tests).
    int overflowingFormulaCount() const;
    // The scroll bars of the tables wider than the page, in page order.
    std::vector<QScrollBar*> tableScrollBars() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void rebuild();
    void followViewportWidth();
    void placeTableBars();

    std::u16string m_markdown;
    std::vector<output::OutputBlock> m_blocks;
    std::optional<std::u16string> m_formulaProblem; // a formula answer that does not parse
    std::unique_ptr<FormattedPage> m_page;
    std::vector<QScrollBar*> m_tableBars; // by position among the scrolling tables
    bool m_rebuilding = false;
    Appearance m_appearance = Appearance::light;
};

} // namespace quillon::ui
