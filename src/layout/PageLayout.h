#pragma once
// Page layout from positioned words: lines, blocks, paragraphs, headings and tables, written as
// Markdown. Pure C++; the recognizers and the PDF text layer feed it words and ruling lines.

#include "output/OCRTask.h"
#include "output/PipeTable.h"

#include <string>
#include <vector>

namespace quillon::layout {

// A rectangle in pixels, origin at the top-left corner.
struct Rect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    double centerX() const { return (left + right) / 2; }
    double centerY() const { return (top + bottom) / 2; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// One recognized word. `block` groups words the recognizer saw as one text block (-1: unknown);
// `size` is the height of its line's type from ascender to descender when the source knows it
// (0: the box's height stands in, which is smaller for words without tall or deep letters).
struct Word {
    std::u16string text;
    Rect box;
    double confidence = 100;
    int block = -1;
    double size = 0;
};

// The words of one page and the ruling lines drawn on it (thin rectangles).
struct PageWords {
    double width = 0;
    double height = 0;
    std::vector<Word> words;
    std::vector<Rect> rulings;
};

// Words on one visual line, left to right.
struct Line {
    std::vector<Word> words;
    Rect box;
};

// A table found on the page: its rows (the first is the header) and where it stands.
struct Table {
    output::RowList rows;
    Rect box;
    std::size_t cellCount() const;
};

// Words grouped into visual lines, top to bottom.
std::vector<Line> groupLines(std::vector<Word> words);

// Tables on the page, top to bottom: grids drawn with ruling lines, and columns of aligned words.
std::vector<Table> findTables(const PageWords& page);

// The page as Markdown for a task: document re-flows paragraphs, marks headings and keeps tables
// in place; table gives its largest table with the text around it as paragraphs; chart gives a
// table where labels line up, else the lines; formula and spotting give the lines as read.
std::u16string layoutMarkdown(const PageWords& page, OCRTask task);

} // namespace quillon::layout
