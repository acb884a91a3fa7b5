/*
 * Splits stored Markdown into typed blocks and hashes those blocks. parseBlocks walks the lines
 * once, and at each non-blank line it tries these rules in order: code fences, display math, LaTeX
 * environments, pipe tables, one-line cell-token tables, headings, lists and paragraphs. The
 * chosen reader appends its blocks and returns the index where the walk resumes. The paragraph
 * reader also uses parseHeading and parseListItem to decide where running text stops. tablesAlone
 * and hasTable work only on the parser's result.
 */
#include "output/OutputBlock.h"

#include "output/Normalization.h"
#include "output/Text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <functional>
#include <span>

namespace quillon::output {

namespace {

constexpr std::u16string_view kFence = u"```";

using Lines = std::span<const std::u16string_view>;

void combineHash(std::size_t& seed, std::size_t value)
{
    // Mixes value into seed using shifts of the seed itself, so the result depends on the order in
    // which values are combined.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashText(std::u16string_view text)
{
    return std::hash<std::u16string_view>{}(text);
}

std::size_t hashPayload(const OutputBlock::Heading& h)
{
    std::size_t seed = std::hash<std::int64_t>{}(h.level);
    combineHash(seed, hashText(h.text));
    return seed;
}
std::size_t hashPayload(const OutputBlock::Paragraph& p) { return hashText(p.text); }
std::size_t hashPayload(const OutputBlock::Math& m) { return hashText(m.source); }
std::size_t hashPayload(const OutputBlock::Code& c) { return hashText(c.text); }
std::size_t hashPayload(const OutputBlock::Table& t)
{
    // The row count and each row's size enter the hash, so [[a, b]] and [[a], [b]] hash apart even
    // though their cells come in the same order.
    std::size_t seed = t.rows.size();
    for (const auto& row : t.rows) {
        combineHash(seed, row.size());
        for (const auto& cell : row) combineHash(seed, hashText(cell));
    }
    return seed;
}
std::size_t hashPayload(const OutputBlock::List& l)
{
    std::size_t seed = l.ordered ? 1 : 0;
    combineHash(seed, std::hash<std::int64_t>{}(l.start));
    for (const auto& item : l.items) combineHash(seed, hashText(item));
    return seed;
}

} // namespace

std::size_t hashValue(const OutputBlock& block)
{
    // The variant index goes in first, so a paragraph and a code block holding the same text hash
    // apart.
    std::size_t seed = block.value.index();
    combineHash(seed, std::visit([](const auto& payload) { return hashPayload(payload); }, block.value));
    return seed;
}

std::optional<ParsedHeading> parseHeading(std::u16string_view t)
{
    std::size_t n = 0;
    while (n < t.size() && t[n] == u'#') ++n;
    // Needs one to six '#' followed by a space: "#Title", a lone "#" and "####### x" are not
    // headings.
    if (n < 1 || n > 6) return std::nullopt;
    std::u16string_view rest = t.substr(n);
    if (rest.empty() || rest.front() != u' ') return std::nullopt;
    return ParsedHeading{static_cast<std::int64_t>(n), trimWhitespace(rest)};
}

std::optional<std::u16string_view> parseListItem(std::u16string_view t)
{
    // A bullet ('-', '*', '+' or U+2022) counts only when a space follows it; any further leading
    // blanks stay in the item text.
    if (t.size() >= 2 && t[1] == u' ' && (t[0] == u'-' || t[0] == u'*' || t[0] == u'+' || t[0] == u'\u2022'))
        return t.substr(2);
    std::size_t digits = 0;
    std::size_t pos = 0;
    // Reads at most four numeric code points so that a fourth one is rejected below; a code point
    // outside the BMP takes two UTF-16 units.
    while (pos < t.size() && digits <= 3) {
        char32_t c = firstCodePoint(t.substr(pos));
        if (!isNumeric(c)) break;
        ++digits;
        pos += c > 0xFFFF ? 2 : 1;
    }
    if (digits < 1 || digits > 3) return std::nullopt;
    // The digits must be followed by '.' or ')' and then a space: "12. x" gives "x", while "12."
    // and "12.x" are not items.
    if (pos + 1 >= t.size() || (t[pos] != u'.' && t[pos] != u')') || t[pos + 1] != u' ') return std::nullopt;
    return t.substr(pos + 2);
}

namespace {

// Each reader handles one block rule and returns the index where the walk goes on.

std::size_t readCodeFence(Lines lines, std::size_t i, std::vector<OutputBlock>& blocks)
{
    // The opening line, including anything after its backticks, is not part of the code; without a
    // closing fence the code runs to the end of the text.
    std::size_t end = i + 1;
    while (end < lines.size() && !trimWhitespace(lines[end]).starts_with(kFence)) ++end;
    blocks.push_back({OutputBlock::Code{joinLines(lines.subspan(i + 1, end - i - 1))}});
    // Steps past the closing fence line when there is one.
    return end < lines.size() ? end + 1 : end;
}

// Display math opened by "$$" or "\[" at the start of t; `rest` follows the opening delimiter.
std::size_t readDisplayMath(Lines lines, std::size_t i, std::u16string_view rest, std::u16string_view close,
                            std::vector<OutputBlock>& blocks)
{
    std::size_t next = i + 1;
    std::u16string formula;
    // "$$x$$" closes on its own line: rest is "x$$" and the formula is "x". A bare "$$" has an
    // empty rest, so the formula comes from the lines below.
    if (std::size_t hit = rest.find(close); hit != std::u16string_view::npos) {
        // Anything after the closing delimiter on the same line is dropped.
        formula = rest.substr(0, hit);
    } else {
        std::vector<std::u16string_view> parts{rest};
        // Gathers lines up to the first one holding the delimiter; math that is never closed runs
        // to the end of the text.
        while (next < lines.size()) {
            std::u16string_view line = lines[next++];
            std::size_t closeAt = line.find(close);
            if (closeAt != std::u16string_view::npos) {
                parts.push_back(line.substr(0, closeAt));
                break;
            }
            parts.push_back(line);
        }
        formula = joinLines(parts);
    }
    blocks.push_back({OutputBlock::Math{std::u16string(trimWhitespaceAndLineBreaks(formula))}});
    return next;
}

// The environment name of a "\begin{name}" line: the first non-empty run without "}".
std::optional<std::u16string_view> environmentName(std::u16string_view t)
{
    constexpr std::u16string_view kBegin = u"\\begin{";
    if (!t.starts_with(kBegin)) return std::nullopt;
    std::u16string_view rest = t.substr(kBegin.size());
    // Leading '}' are skipped: "\begin{align}" gives "align", "\begin{}" gives none, and a line
    // with no closing brace takes the rest of the line as the name.
    std::size_t start = rest.find_first_not_of(u'}');
    if (start == std::u16string_view::npos) return std::nullopt;
    rest = rest.substr(start);
    return rest.substr(0, rest.find(u'}'));
}

std::size_t readEnvironment(Lines lines, std::size_t i, std::u16string_view name, std::vector<OutputBlock>& blocks)
{
    std::u16string endMarker = concat({u"\\end{", name, u"}"});
    // The search starts at the \begin line itself, so an environment that ends on the same line is
    // one line long. The block keeps both marker lines, and an unclosed environment runs to the
    // end.
    std::size_t end = i;
    while (end < lines.size() && !contains(lines[end], endMarker)) ++end;
    std::size_t next = end < lines.size() ? end + 1 : end;
    blocks.push_back({OutputBlock::Math{joinLines(lines.subspan(i, next - i))}});
    return next;
}

std::size_t readPipeTable(Lines lines, std::size_t i, std::vector<OutputBlock>& blocks)
{
    // Each table of the run becomes a block of its own.
    PipeTableRun run = readPipeTableRun(lines, i);
    for (RowList& rows : run.tables) blocks.push_back({OutputBlock::Table{std::move(rows)}});
    return run.next;
}

bool endsParagraph(Lines lines, std::size_t j)
{
    std::u16string_view u = trimWhitespace(lines[j]);
    // Only these starts end a paragraph, so a \begin line or a cell-token line below running text
    // is joined into it.
    return u.empty() || isPipeTableStart(lines, j) || u.starts_with(u"$$") || u.starts_with(u"\\[") ||
           u.starts_with(kFence) || parseHeading(u) || parseListItem(u);
}

std::size_t readParagraph(Lines lines, std::size_t i, std::vector<OutputBlock>& blocks)
{
    std::vector<std::u16string_view> parts{trimWhitespace(lines[i])};
    std::size_t next = i + 1;
    while (next < lines.size() && !endsParagraph(lines, next)) parts.push_back(trimWhitespace(lines[next++]));
    blocks.push_back({OutputBlock::Paragraph{joinLines(parts, u" ")}});
    return next;
}

// The number a numbered item is written with ("3." gives 3); 1 when its digits are not decimal.
std::int64_t listNumber(std::u16string_view t)
{
    std::int64_t number = 0;
    std::size_t pos = 0;
    while (pos < t.size()) {
        char32_t c = firstCodePoint(t.substr(pos));
        if (!isNumeric(c)) break;
        int digit = u_charDigitValue(static_cast<UChar32>(c));
        // u_charDigitValue is -1 for a numeric character that is not a decimal digit, and the list
        // then starts at 1. parseListItem limits the run to three digits, so the value is at most
        // 999.
        if (digit < 0) return 1;
        number = number * 10 + digit;
        pos += c > 0xFFFF ? 2 : 1;
    }
    return pos == 0 ? 1 : number;
}

std::size_t readList(Lines lines, std::size_t i, std::vector<OutputBlock>& blocks)
{
    OutputBlock::List list;
    // The first line alone decides the kind: "3. a" followed by "- b" gives one ordered list that
    // starts at 3 with items a and b; later numbers are not kept.
    list.ordered = isNumeric(firstCodePoint(trimWhitespace(lines[i])));
    if (list.ordered) list.start = listNumber(trimWhitespace(lines[i]));
    std::size_t next = i;
    // Stops at the first line that is not an item, blank lines included, so a blank line splits a
    // list in two.
    while (next < lines.size()) {
        auto item = parseListItem(trimWhitespace(lines[next]));
        if (!item) break;
        list.items.emplace_back(*item);
        ++next;
    }
    blocks.push_back({std::move(list)});
    return next;
}

} // namespace

std::vector<OutputBlock> parseBlocks(std::u16string_view markdown)
{
    std::vector<std::u16string_view> lineList = splitLines(markdown);
    Lines lines(lineList);
    std::vector<OutputBlock> blocks;
    std::size_t i = 0;
    // The order of the rules matters: fenced, math and environment lines are read whole before any
    // later rule can see them.
    while (i < lines.size()) {
        std::u16string_view t = trimWhitespace(lines[i]);
        if (t.empty()) {
            ++i;
        } else if (t.starts_with(kFence)) {
            i = readCodeFence(lines, i, blocks);
        } else if (t.starts_with(u"$$")) {
            i = readDisplayMath(lines, i, t.substr(2), u"$$", blocks);
        } else if (t.starts_with(u"\\[")) {
            i = readDisplayMath(lines, i, t.substr(2), u"\\]", blocks);
        } else if (auto name = environmentName(t)) {
            i = readEnvironment(lines, i, *name, blocks);
        } else if (isPipeTableStart(lines, i)) {
            // Before headings and paragraphs: a line with a bar above a separator is a table header.
            i = readPipeTable(lines, i, blocks);
        } else if (auto rows = hasCellTokens(t) ? parseCellTokenTable(t) : std::nullopt) {
            // A cell-token table is read from this one line only; a line whose tokens fail to
            // parse falls through to the heading, list and paragraph rules.
            blocks.push_back({OutputBlock::Table{std::move(*rows)}});
            ++i;
        } else if (auto heading = parseHeading(t)) {
            blocks.push_back({OutputBlock::Heading{heading->level, std::u16string(heading->text)}});
            ++i;
        } else if (!parseListItem(t)) {
            i = readParagraph(lines, i, blocks);
        } else {
            i = readList(lines, i, blocks);
        }
    }
    return blocks;
}

std::u16string tablesAlone(std::u16string_view markdown)
{
    std::u16string text;
    for (const OutputBlock& block : parseBlocks(markdown)) {
        const auto* table = block.as<OutputBlock::Table>();
        if (!table) continue;
        // Tables are one blank line apart. All other blocks are dropped, so Markdown without
        // tables gives an empty string.
        if (!text.empty()) text += u"\n\n";
        text += renderPipeTable(table->rows);
    }
    return text;
}

bool hasTable(const std::vector<OutputBlock>& blocks)
{
    return std::any_of(blocks.begin(), blocks.end(), [](const OutputBlock& b) { return b.kind() == OutputBlock::Kind::table; });
}

} // namespace quillon::output
