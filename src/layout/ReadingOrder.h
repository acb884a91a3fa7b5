#pragma once
// Putting words in reading order: words into lines, lines of neighbouring areas side by side
// into one line, lines top to bottom, and pages of two columns column by column.

#include "layout/Word.h"

#include <vector>

namespace quillon::layout {

// Words grouped into visual lines, top to bottom, each line left to right.
std::vector<Line> groupLines(std::vector<Word> words);

// A line read from one area of a picture (a button, a table row, a window's background).
struct AreaLine {
    Line line;
    int area = 0;
};

// Lines of different areas that sit side by side on one row (buttons in a row, the cells of a
// table row) joined into one line; `textHeight` is the typical height of the text's marks.
std::vector<Line> joinSideBySide(std::vector<AreaLine> lines, double textHeight);

// Top to bottom; lines that share a row, left to right.
void sortInReadingOrder(std::vector<Line>& lines);

// The page's lines in reading order: where the page is set in two columns, the left column's
// lines come before the right one's, band by band between lines that span both columns.
// `h` is the page's typical word height.
std::vector<Line> readingOrderLines(const std::vector<Word>& words, double h);

} // namespace quillon::layout
