#pragma once
// Page layout from positioned words: tables, and the structure of the running text around them
// (headings, lists, code blocks, paragraphs), written as Markdown. Pure C++; the recognizers and
// the PDF text layer feed it words and ruling lines.

#include "layout/DocumentStyle.h"
#include "layout/Word.h"
#include "output/OCRTask.h"
#include "output/PipeTable.h"

#include <string>
#include <vector>

namespace quillon::layout {

// A table found on the page: its rows (the first is the header) and where it stands.
struct Table {
    output::RowList rows;
    Rect box;
    std::size_t cellCount() const;
};

// Tables on the page, top to bottom: grids drawn with ruling lines, and columns of aligned words.
std::vector<Table> findTables(const PageWords& page);

// The page as Markdown for a task: document gives the page's structure (headings, lists, code,
// paragraphs, tables in place) without its running heads, feet and page numbers; table gives
// every table alone, top to bottom, and nothing on a page without one; chart gives a table where
// labels line up, else the lines; formula and spotting give the lines as read. `style` is what
// the page's whole document shows (see documentStyle); without it the page is taken as a
// document alone.
std::u16string layoutMarkdown(const PageWords& page, OCRTask task, const DocumentStyle* style = nullptr);

// The types of the headings the page's document layout makes under `style`, in reading order.
std::vector<HeadingStyle> headingsLaidOut(const PageWords& page, const DocumentStyle& style);

// Every page of a document as Markdown, laid out with the style of all of them.
std::vector<std::u16string> documentMarkdown(const std::vector<PageWords>& pages, OCRTask task);

} // namespace quillon::layout
