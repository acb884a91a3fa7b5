#pragma once
// The text of a result in each output format: the Markdown itself, a LaTeX body fragment
// generated from the blocks, or CSV of the largest table.

#include "output/OCRTask.h"
#include "output/OutputBlock.h"
#include "output/Recognition.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillon::output {

std::u16string outputText(const Recognition& recognition, OutputFormat format);

std::u16string latexText(OCRTask task, std::span<const OutputBlock> blocks);
std::u16string latexBlock(const OutputBlock& block);
// Keeps inline math as written and escapes the prose around it.
std::u16string latexInline(std::u16string_view text);
// Where display math cannot go (table cells, headings), "\[...\]" is written as "\(...\)".
std::u16string latexInline(std::u16string_view text, bool displayAllowed);
// Escapes prose, turning words with scripts ("x^2", "H_{2}") into inline math.
std::u16string latexTextSegment(std::u16string_view text);
std::u16string escapeLaTeX(std::u16string_view text);
// The column letters of a tabular: "r" for columns whose body cells are all numbers.
std::u16string latexColumnSpec(const RowList& rows);
// Whether a table cell holds a number once separators, currency and signs are removed.
bool isNumberCell(std::u16string_view cell);

// CSV of the table with the most cells, or none when there is no table.
std::optional<std::u16string> csvText(std::span<const OutputBlock> blocks);
std::u16string csvCell(std::u16string_view text);

} // namespace quillon::output
