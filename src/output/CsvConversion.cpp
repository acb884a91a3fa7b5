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

} // namespace

std::u16string csvCell(std::u16string_view text)
{
    std::u16string stripped = stripInlineMarkup(text);
    std::u16string_view t = trimWhitespace(stripped);
    if (t.starts_with(u"**")) t.remove_prefix(2);
    if (t.ends_with(u"**")) t.remove_suffix(2);
    t = trimWhitespace(t);
    if (t.find_first_of(u",\"\n") == std::u16string_view::npos) return std::u16string(t);
    return concat({u"\"", replaceLiteral(t, u"\"", u"\"\""), u"\""});
}

std::optional<std::u16string> csvText(std::span<const OutputBlock> blocks)
{
    const RowList* largest = nullptr;
    std::size_t largestCells = 0;
    for (const OutputBlock& block : blocks) {
        const auto* table = block.as<OutputBlock::Table>();
        if (!table) continue;
        std::size_t cells = cellCount(table->rows);
        // Strictly more cells: on a tie the earlier table wins.
        if (!largest || cells > largestCells) {
            largest = &table->rows;
            largestCells = cells;
        }
    }
    if (!largest) return std::nullopt;
    std::u16string out;
    for (std::size_t r = 0; r < largest->size(); ++r) {
        if (r > 0) out += u'\n';
        const auto& row = (*largest)[r];
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (k > 0) out += u',';
            out += csvCell(row[k]);
        }
    }
    return out;
}

} // namespace quillon::output
