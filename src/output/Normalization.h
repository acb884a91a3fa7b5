#pragma once
// Turns a model's or the platform recognizer's raw answer into the Markdown stored as a result.
// Every function is pure, never fails, and passes text that lacks a step's shape through unchanged.

#include "output/OCRTask.h"
#include "output/PipeTable.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillon::output {

std::u16string normalizeOutput(std::u16string_view raw, OCRTask task, bool usedPlatformRecognition);

// Removes a code fence that wraps the whole answer.
std::u16string stripOuterCodeFence(std::u16string_view text);
// Removes one pair of math delimiters ("$$", "\[", "\(", "$") around the whole text.
std::u16string stripMathDelimiters(std::u16string_view text);
// Turns line breaks, sub- and superscript tags into text and drops formatting tags.
std::u16string cleanInlineHTML(std::u16string_view text);
// A line that is one "\(...\)" or "\[...\]" formula becomes a "$$" block; others become "$...$".
std::u16string convertBackslashMath(std::u16string_view text);
// Drops the "<|LOC_n|>" tokens of spotting lines and makes each region a paragraph.
std::u16string stripLocationTokens(std::u16string_view text);
// Lines laid out in columns with runs of blanks become pipe tables.
std::u16string convertAlignedColumns(std::u16string_view text);
// Renders every pipe table of a document again in the canonical form.
std::u16string normalizePipeTables(std::u16string_view text);

// Tables written as "<otsl>" cell-token blocks or as HTML "<table>"s become pipe tables in
// place; the text before, between and after them is kept as blocks of its own.
std::u16string convertEmbeddedTables(std::u16string_view text);

// Whether the text holds a cell token that opens a cell ("<fcel>", "<ecel>", "<ched>", ...).
bool hasCellTokens(std::u16string_view text);
// A table written as "<fcel>", "<ecel>", ... cell tokens with "<nl>" row ends, or none.
std::optional<RowList> parseCellTokenTable(std::u16string_view text);
// One row of cell tokens (the text between two "<nl>"); may be empty.
std::vector<std::u16string> parseCellTokenRow(std::u16string_view piece);
// A table written with "<tr>", "<td>" and "<th>" tags, or none.
std::optional<RowList> parseHTMLTable(std::u16string_view text);

} // namespace quillon::output
