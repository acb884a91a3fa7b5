// Runs every example of tests/data/output/<operation>.txt through its operation and prints a
// line diff when the result differs from the expected text.
#include "ExampleFile.h"

#include "output/FormatConversion.h"
#include "output/Normalization.h"
#include "output/OutputBlock.h"
#include "output/SpottedRegion.h"
#include "output/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

namespace quillon::output::testing {
namespace {

// Quotes the text and escapes quote, backslash and newline, so each dumped value stays on one line
// with visible ends. Tabs and other characters pass through; diffs show them through
// encodeVisible.
std::u16string dumpText(std::u16string_view text)
{
    std::u16string out = u"\"";
    for (char16_t c : text) {
        switch (c) {
        case u'"': out += u"\\\""; break;
        case u'\\': out += u"\\\\"; break;
        case u'\n': out += u"\\n"; break;
        default: out += c;
        }
    }
    return out + u"\"";
}

std::u16string dumpRow(const std::vector<std::u16string>& row)
{
    std::u16string out = u"[";
    // ", " goes before every cell but the first: {"a","b"} dumps as ["a", "b"], and an empty row
    // as [].
    for (std::size_t k = 0; k < row.size(); ++k) out += (k > 0 ? u", " : u"") + dumpText(row[k]);
    return out + u"]";
}

std::u16string dumpRows(const std::optional<RowList>& rows)
{
    // "none" keeps a failed parse apart from a parse that returned an empty list.
    if (!rows) return u"none";
    std::vector<std::u16string> lines;
    for (const auto& row : *rows) lines.push_back(dumpRow(row));
    return joinLines(lines);
}

std::u16string dumpBlock(const OutputBlock& block)
{
    // Kinds are tried in turn, and anything not matched by the first five is treated as a List.
    if (auto* h = block.as<OutputBlock::Heading>()) return u"heading " + fromUtf8(std::to_string(h->level)) + u" " + dumpText(h->text);
    if (auto* p = block.as<OutputBlock::Paragraph>()) return u"paragraph " + dumpText(p->text);
    if (auto* m = block.as<OutputBlock::Math>()) return u"math " + dumpText(m->source);
    if (auto* c = block.as<OutputBlock::Code>()) return u"code " + dumpText(c->text);
    if (auto* t = block.as<OutputBlock::Table>()) {
        std::u16string out = u"table";
        for (const auto& row : t->rows) out += u"\n  " + dumpRow(row);
        return out;
    }
    const auto& l = *block.as<OutputBlock::List>();
    std::u16string out = l.ordered ? u"list ordered" : u"list bullet";
    // The start is printed only when it differs from 1, so ordinary ordered lists dump without it.
    if (l.start != 1) out += u" start " + fromUtf8(std::to_string(l.start));
    for (const auto& item : l.items) out += u"\n  " + dumpText(item);
    return out;
}

std::u16string dumpBlocks(const std::vector<OutputBlock>& blocks)
{
    std::vector<std::u16string> parts;
    for (const auto& block : blocks) parts.push_back(dumpBlock(block));
    return joinLines(parts);
}

std::u16string dumpRegion(const SpottedRegion& r)
{
    char numbers[160];
    // %g prints at most six significant digits and drops trailing zeros, so 3.0 prints as 3 and
    // 12.5 as 12.5.
    std::snprintf(numbers, sizeof numbers, " x=%g y=%g w=%g h=%g", r.x, r.y, r.width, r.height);
    return fromUtf8(std::to_string(r.id)) + u" " + dumpText(r.text) + fromUtf8(numbers);
}

std::u16string dumpBool(bool value) { return value ? u"true" : u"false"; }

// Input rows for the rendering operations: one row per line, cells separated by "¦".
RowList readRows(std::u16string_view input)
{
    RowList rows;
    for (std::u16string_view line : splitLines(input)) {
        std::vector<std::u16string> cells;
        std::size_t start = 0;
        for (std::size_t bar = line.find(u'¦'); bar != std::u16string_view::npos; bar = line.find(u'¦', start)) {
            cells.emplace_back(line.substr(start, bar - start));
            start = bar + 1;
        }
        cells.emplace_back(line.substr(start));
        rows.push_back(std::move(cells));
    }
    return rows;
}

OCRTask taskArgument(const std::string& arguments)
{
    // The task is the first space-separated word of the arguments, so "formula platform" gives
    // "formula". An unknown word records a failure, and the test goes on with the document task.
    std::string raw = arguments.substr(0, arguments.find(' '));
    auto task = taskFromRawValue(raw);
    if (!task) ADD_FAILURE() << "unknown task '" << raw << "'";
    return task.value_or(OCRTask::document);
}

using Operation = std::function<std::u16string(const std::string& arguments, const std::u16string& input)>;

const std::map<std::string, Operation>& operations()
{
    // A function-local static is built on first use, so it does not depend on static
    // initialisation order. Keys must equal the example file stems.
    static const std::map<std::string, Operation> table = {
        {"normalize", [](const std::string& a, const std::u16string& in) {
             // The third argument is true whenever "platform" occurs anywhere in the arguments.
             return normalizeOutput(in, taskArgument(a), a.find("platform") != std::string::npos);
         }},
        {"strip_outer_code_fence", [](const std::string&, const std::u16string& in) { return stripOuterCodeFence(in); }},
        {"strip_math_delimiters", [](const std::string&, const std::u16string& in) { return stripMathDelimiters(in); }},
        {"clean_inline_html", [](const std::string&, const std::u16string& in) { return cleanInlineHTML(in); }},
        {"convert_backslash_math", [](const std::string&, const std::u16string& in) { return convertBackslashMath(in); }},
        {"strip_location_tokens", [](const std::string&, const std::u16string& in) { return stripLocationTokens(in); }},
        {"convert_aligned_columns", [](const std::string&, const std::u16string& in) { return convertAlignedColumns(in); }},
        {"normalize_pipe_tables", [](const std::string&, const std::u16string& in) { return normalizePipeTables(in); }},
        {"parse_cell_token_table", [](const std::string&, const std::u16string& in) { return dumpRows(parseCellTokenTable(in)); }},
        {"parse_html_table", [](const std::string&, const std::u16string& in) { return dumpRows(parseHTMLTable(in)); }},
        {"parse_pipe_table_text", [](const std::string&, const std::u16string& in) { return dumpRows(parsePipeTableText(in)); }},
        {"render_pipe_table", [](const std::string&, const std::u16string& in) { return renderPipeTable(readRows(in)); }},
        {"split_pipe_row", [](const std::string&, const std::u16string& in) { return dumpRow(splitPipeRow(in)); }},
        {"is_pipe_separator_row", [](const std::string&, const std::u16string& in) { return dumpBool(isPipeSeparatorRow(in)); }},
        {"is_pipe_table_start", [](const std::string& a, const std::u16string& in) {
             std::vector<std::u16string_view> lines = splitLines(in);
             // The whole argument string is the line index; std::stoul skips leading spaces and
             // throws on non-numeric text.
             return dumpBool(isPipeTableStart(lines, std::stoul(a)));
         }},
        {"parse_blocks", [](const std::string&, const std::u16string& in) { return dumpBlocks(parseBlocks(in)); }},
        {"parse_heading", [](const std::string&, const std::u16string& in) {
             auto heading = parseHeading(in);
             return heading ? fromUtf8(std::to_string(heading->level)) + u" " + dumpText(heading->text) : std::u16string(u"none");
         }},
        {"parse_list_item", [](const std::string&, const std::u16string& in) {
             // The item is trimmed first, unlike parse_heading, which receives the raw input.
             auto item = parseListItem(trimWhitespace(in));
             return item ? dumpText(*item) : std::u16string(u"none");
         }},
        {"latex_text", [](const std::string& a, const std::u16string& in) { return latexText(taskArgument(a), parseBlocks(in)); }},
        {"latex_inline", [](const std::string&, const std::u16string& in) { return latexInline(in); }},
        {"latex_column_letters", [](const std::string&, const std::u16string& in) { return latexColumnSpec(readRows(in)); }},
        {"is_number_cell", [](const std::string&, const std::u16string& in) { return dumpBool(isNumberCell(in)); }},
        {"tables_alone", [](const std::string&, const std::u16string& in) { return tablesAlone(in); }},
        {"csv_text", [](const std::string&, const std::u16string& in) { return csvText(parseBlocks(in)).value_or(u"none"); }},
        {"csv_cell", [](const std::string&, const std::u16string& in) { return csvCell(in); }},
        {"spotted_regions", [](const std::string&, const std::u16string& in) {
             std::vector<std::u16string> lines;
             for (const auto& region : parseSpottedRegions(in)) lines.push_back(dumpRegion(region));
             // An empty result prints "none", so an example expecting no regions must state that.
             return lines.empty() ? std::u16string(u"none") : joinLines(lines);
         }},
    };
    return table;
}

// The fixture holds no state; each instance receives one Example as its parameter.
class OutputExamples : public ::testing::TestWithParam<Example> {};

TEST_P(OutputExamples, MatchesExpected)
{
    const Example& example = GetParam();
    // The example's file stem picks the operation, so examples in parse_blocks.txt run
    // parse_blocks. An unknown stem fails only that example.
    auto operation = operations().find(example.file);
    ASSERT_NE(operation, operations().end()) << "no operation for " << example.file << ".txt";
    // The comparison is exact, trailing newline included.
    std::u16string actual = operation->second(example.arguments, example.input);
    EXPECT_EQ(actual, example.expected) << example.file << ".txt:" << example.line << ":" << example.title << "\n"
                                        << lineDiff(example.expected, actual);
}

std::string exampleName(const ::testing::TestParamInfo<Example>& info)
{
    // The name "parse_blocks_line12" stays unique because no two examples in a file share a marker
    // line. googletest accepts only letters, digits and underscores here, so file stems must keep
    // to them.
    return info.param.file + "_line" + std::to_string(info.param.line);
}

// The examples are read while the suite is instantiated, before any test runs. An empty data
// directory yields no instances.
INSTANTIATE_TEST_SUITE_P(Data, OutputExamples, ::testing::ValuesIn(readAllExamples(QUILLON_TEST_DATA "/output")),
                         exampleName);

TEST(OutputExampleFiles, EveryFileHasExamples)
{
    // This checks the opposite direction: every operation needs a file with at least one example.
    // A missing file and an empty one look the same here.
    for (const auto& [name, operation] : operations()) {
        std::vector<Example> examples = readExampleFile(QUILLON_TEST_DATA "/output/" + name + ".txt", name);
        EXPECT_FALSE(examples.empty()) << name << ".txt is missing or has no examples";
    }
}

} // namespace
} // namespace quillon::output::testing
