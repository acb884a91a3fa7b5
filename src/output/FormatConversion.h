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

// The table with the most cells (the sum of its rows' lengths), the earlier one on a tie; null
// without a table. The CSV and TSV texts write this one.
const OutputBlock::Table* largestTable(std::span<const OutputBlock> blocks);

// CSV of the table with the most cells, or none when there is no table.
std::optional<std::u16string> csvText(std::span<const OutputBlock> blocks);
std::u16string csvCell(std::u16string_view text);

// Tab-separated text of the table with the most cells, or none when there is no table: what a
// spreadsheet fills cells from. A cell is one line without tabs.
std::optional<std::u16string> tsvText(std::span<const OutputBlock> blocks);
std::u16string tsvCell(std::u16string_view text);

// The result as an HTML document for word processors: headings, paragraphs, lists, code, tables
// with header cells, and every formula as presentation MathML. A formula the math parser rejects
// (or that holds commands it does not know) is its LaTeX source in a <code> element. Every text
// is escaped; the document is well-formed XML as well as HTML.
std::u16string htmlDocument(std::span<const OutputBlock> blocks);
// The same for a document of several pages, each after the first beginning a new page in print.
std::u16string htmlDocument(std::span<const std::span<const OutputBlock>> pages);
// Inline text as HTML: emphasis, code spans and formulas. Where display math cannot go (table
// cells, headings), "\[...\]" is set in the line.
std::u16string htmlInline(std::u16string_view text, bool displayAllowed);

// The MathML document of a result that is one formula, with its LaTeX as an annotation; none
// when the result is not one formula or the parser rejects it.
std::optional<std::u16string> formulaMathML(std::span<const OutputBlock> blocks);

// The result as Markdown in the dialect pandocMarkdownFormat() names, for pandoc to turn into
// word-processor files: formulas as "$...$" and "$$...$$", tables as pipe tables, prose dollars
// escaped, rejected formulas as code.
std::u16string pandocMarkdown(std::span<const OutputBlock> blocks);
// The reader pandoc is given: Markdown with dollar math, without the extensions that would read
// more into recognized text than it says (raw HTML and TeX, smart quotes, citations, ...).
std::string_view pandocMarkdownFormat();

} // namespace quillon::output
