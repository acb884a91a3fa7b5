#pragma once
// Pipe tables: recognizing, splitting, parsing and rendering the Markdown table form.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::output {

// Rows of cell texts; rows may differ in length. The first row is the header.
using RowList = std::vector<std::vector<std::u16string>>;

// A line such as "|---|:--:|": only bars, dashes, colons and spaces, with at least one dash.
bool isPipeSeparatorRow(std::u16string_view line);
// Whether line i opens a pipe table: it begins with a bar, or holds one and a separator follows.
bool isPipeTableStart(std::span<const std::u16string_view> lines, std::size_t index);
// The cells of one row; "\|" is a literal bar inside a cell. Never empty.
std::vector<std::u16string> splitPipeRow(std::u16string_view line);

// The whole text as one pipe table, or none.
std::optional<RowList> parsePipeTableText(std::u16string_view text);
// Canonical pipe-table Markdown; `rows` must not be empty.
std::u16string renderPipeTable(const RowList& rows);

// Walks one run of table lines starting at `start` (where isPipeTableStart holds) and returns
// the tables found in it (a new header plus separator inside the run starts another table)
// together with the index of the first line after the run.
struct PipeTableRun {
    std::vector<RowList> tables;
    std::size_t next = 0;
};
PipeTableRun readPipeTableRun(std::span<const std::u16string_view> lines, std::size_t start);

// Rows written without the leading bar directly above a bar-led row of the same width belong
// to its table. Returns `start` when line `start` begins such a table; otherwise a later line:
// no line before it begins a table this way.
std::size_t unledTableRowsBefore(std::span<const std::u16string_view> lines, std::size_t start);

} // namespace quillon::output
