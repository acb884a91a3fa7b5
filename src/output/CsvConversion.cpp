#include "output/FormatConversion.h"

#include "output/Pattern.h"
#include "output/Text.h"

#include <array>

namespace quillon::output {

namespace {

std::size_t cellCount(const RowList& rows)
{
    std::size_t count = 0;
    for (const auto& row : rows) count += row.size();
    return count;
}

// Replaces a lazy "open ... close" pattern by its group, scanning no further than the last
// closing delimiter so that a run of unclosed openers stays linear.
std::u16string unwrap(const Pattern& pattern, std::u16string_view text, std::u16string_view close)
{
    std::size_t last = text.rfind(close);
    if (last == std::u16string_view::npos) return std::u16string(text);
    return pattern.replaceAll(text, u"$1", last + close.size());
}

std::u16string stripInlineMarkup(std::u16string_view cell)
{
    static const Pattern parenthesisMath(uR"re(\\\((.+?)\\\))re");
    static const Pattern bracketMath(uR"re(\\\[(.+?)\\\])re");
    static const Pattern dollarFormula(
        uR"re((?<![\\A-Za-z0-9])\$(?!\s)([^$\n]*?(?:[\\^_=·×]|[A-Za-z]\([^$\n]*\))[^$\n]*?)(?<!\s)\$)re");
    static const Pattern strong(uR"re(\*\*(.+?)\*\*)re");
    static const Pattern underlineStrong(uR"re(__(.+?)__)re");
    static const Pattern emphasis(uR"re((?<!\*)\*([^*]+?)\*(?!\*))re");
    static const Pattern codeSpan(uR"re(`([^`]+?)`)re");

    std::u16string text = unwrap(parenthesisMath, cell, u"\\)");
    text = unwrap(bracketMath, text, u"\\]");
    text = unwrap(dollarFormula, text, u"$");
    text = unwrap(strong, text, u"**");
    text = unwrap(underlineStrong, text, u"__");
    text = unwrap(emphasis, text, u"*");
    return unwrap(codeSpan, text, u"`");
}

// A cell's text without math delimiters, emphasis markers and code ticks, trimmed.
std::u16string plainCellText(std::u16string_view text)
{
    std::u16string stripped = stripInlineMarkup(text);
    std::u16string_view t = trimWhitespace(stripped);
    if (t.starts_with(u"**")) t.remove_prefix(2);
    if (t.ends_with(u"**")) t.remove_suffix(2);
    return std::u16string(trimWhitespace(t));
}

template <typename Cell>
std::u16string joinTable(const RowList& rows, char16_t separator, Cell cell)
{
    std::u16string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) out += u'\n';
        const auto& row = rows[r];
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (k > 0) out += separator;
            out += cell(row[k]);
        }
    }
    return out;
}

} // namespace

const OutputBlock::Table* largestTable(std::span<const OutputBlock> blocks)
{
    const OutputBlock::Table* largest = nullptr;
    std::size_t largestCells = 0;
    for (const OutputBlock& block : blocks) {
        const auto* table = block.as<OutputBlock::Table>();
        if (!table) continue;
        std::size_t cells = cellCount(table->rows);
        // Strictly more cells: on a tie the earlier table wins.
        if (!largest || cells > largestCells) {
            largest = table;
            largestCells = cells;
        }
    }
    return largest;
}

std::u16string csvCell(std::u16string_view text)
{
    const std::u16string t = plainCellText(text);
    if (t.find_first_of(u",\"\n") == std::u16string_view::npos) return t;
    return concat({u"\"", replaceLiteral(t, u"\"", u"\"\""), u"\""});
}

std::optional<std::u16string> csvText(std::span<const OutputBlock> blocks)
{
    const OutputBlock::Table* largest = largestTable(blocks);
    if (!largest) return std::nullopt;
    return joinTable(largest->rows, u',', [](std::u16string_view cell) { return csvCell(cell); });
}

std::u16string tsvCell(std::u16string_view text)
{
    const std::u16string cell = plainCellText(text);
    // A field is one line without tabs: a spreadsheet would split a cell at either. CR LF is one break.
    std::u16string t;
    t.reserve(cell.size());
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const char16_t c = cell[i];
        if (c == u'\r' && i + 1 < cell.size() && cell[i + 1] == u'\n') continue;
        t += c == u'\t' || isLineBreak(c) ? u' ' : c;
    }
    // A leading quote would be read as the start of a quoted field.
    if (!t.starts_with(u'"')) return t;
    return concat({u"\"", replaceLiteral(t, u"\"", u"\"\""), u"\""});
}

std::optional<std::u16string> tsvText(std::span<const OutputBlock> blocks)
{
    const OutputBlock::Table* largest = largestTable(blocks);
    if (!largest) return std::nullopt;
    return joinTable(largest->rows, u'\t', [](std::u16string_view cell) { return tsvCell(cell); });
}

} // namespace quillon::output
