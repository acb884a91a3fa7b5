#include "output/Normalization.h"

#include "output/Pattern.h"
#include "output/Text.h"

#include <array>
#include <optional>

namespace quillon::output {

namespace {

constexpr std::u16string_view kFence = u"```";

void cleanCells(RowList& rows)
{
    for (auto& row : rows)
        for (auto& cell : row) cell = cleanInlineHTML(cell);
}

std::u16string renderCleanTable(RowList rows)
{
    cleanCells(rows);
    return renderPipeTable(rows);
}

std::optional<RowList> parseAnyTable(std::u16string_view text)
{
    if (auto rows = parseCellTokenTable(text)) return rows;
    if (auto rows = parseHTMLTable(text)) return rows;
    return parsePipeTableText(text);
}

std::u16string normalizeModelOutput(std::u16string_view text, OCRTask task)
{
    switch (task) {
    case OCRTask::document:
        if (auto rows = parseCellTokenTable(text)) return renderCleanTable(std::move(*rows));
        return normalizePipeTables(cleanInlineHTML(convertAlignedColumns(convertBackslashMath(text))));
    case OCRTask::table:
    case OCRTask::chart:
        if (auto rows = parseAnyTable(text)) return renderCleanTable(std::move(*rows));
        return cleanInlineHTML(convertAlignedColumns(convertBackslashMath(text)));
    case OCRTask::formula:
        return u"$$\n" + cleanInlineHTML(stripMathDelimiters(text)) + u"\n$$";
    case OCRTask::spotting:
        return cleanInlineHTML(convertBackslashMath(stripLocationTokens(text)));
    }
    return std::u16string(text);
}

} // namespace

std::u16string normalizeOutput(std::u16string_view raw, OCRTask task, bool usedPlatformRecognition)
{
    std::u16string withoutEnd = replaceLiteral(raw, u"</s>", u"");
    std::u16string text = stripOuterCodeFence(trimWhitespaceAndLineBreaks(withoutEnd));
    if (usedPlatformRecognition) return task == OCRTask::spotting ? stripLocationTokens(text) : text;
    return normalizeModelOutput(text, task);
}

std::u16string stripOuterCodeFence(std::u16string_view text)
{
    std::vector<std::u16string_view> lines = splitLines(text);
    if (lines.size() < 3 || !trimWhitespace(lines.front()).starts_with(kFence) || trimWhitespace(lines.back()) != kFence)
        return std::u16string(text);
    std::span<const std::u16string_view> inner(lines.begin() + 1, lines.end() - 1);
    return std::u16string(trimWhitespaceAndLineBreaks(joinLines(inner)));
}

std::u16string stripMathDelimiters(std::u16string_view text)
{
    struct Delimiters {
        std::u16string_view open;
        std::u16string_view close;
    };
    static constexpr std::array<Delimiters, 4> kPairs = {{{u"$$", u"$$"}, {u"\\[", u"\\]"}, {u"\\(", u"\\)"}, {u"$", u"$"}}};
    std::u16string_view t = trimWhitespaceAndLineBreaks(text);
    for (const auto& pair : kPairs) {
        if (t.starts_with(pair.open) && t.ends_with(pair.close) && hasAtLeastCharacters(t, pair.open.size() + pair.close.size())) {
            std::u16string_view inner = t.substr(pair.open.size(), t.size() - pair.open.size() - pair.close.size());
            return std::u16string(trimWhitespaceAndLineBreaks(inner));
        }
    }
    return std::u16string(t);
}

std::u16string cleanInlineHTML(std::u16string_view text)
{
    if (!contains(text, u'<')) return std::u16string(text);
    static const Pattern lineBreak(uR"re((?i)<\s*br\s*/?\s*>)re");
    static const Pattern superscript(uR"re((?i)<sup>(.*?)</sup>)re");
    static const Pattern subscript(uR"re((?i)<sub>(.*?)</sub>)re");
    static const Pattern formatting(uR"re((?i)</?(?:b|strong|i|em|u|span|p|div)(?:\s[^>]*)?>)re");

    std::u16string result = lineBreak.replaceAll(text, u" ");
    // A closing tag starts with "</" and has six characters; no match can end after the last one.
    auto scriptEnd = [](std::u16string_view s) {
        std::size_t last = s.rfind(u"</");
        return last == std::u16string_view::npos ? 0 : last + 6;
    };
    result = superscript.replaceAll(result, u"^{$1}", scriptEnd(result));
    result = subscript.replaceAll(result, u"_{$1}", scriptEnd(result));
    return formatting.replaceAll(result, u"");
}

namespace {

// The inner text of a line that is one whole backslash formula, or none.
std::optional<std::u16string_view> wholeLineFormula(std::u16string_view t)
{
    struct Delimiters {
        std::u16string_view open;
        std::u16string_view close;
    };
    static constexpr std::array<Delimiters, 2> kPairs = {{{u"\\(", u"\\)"}, {u"\\[", u"\\]"}}};
    for (const auto& pair : kPairs) {
        if (!t.starts_with(pair.open) || !t.ends_with(pair.close) || !hasAtLeastCharacters(t, 5)) continue;
        std::u16string_view inner = trimWhitespace(t.substr(2, t.size() - 4));
        if (contains(inner, pair.close)) return std::nullopt;
        return inner;
    }
    return std::nullopt;
}

// Search end for a lazy "open ... close" pattern: just past the last closing delimiter.
std::size_t endOfLast(std::u16string_view text, std::u16string_view close)
{
    std::size_t last = text.rfind(close);
    return last == std::u16string_view::npos ? 0 : last + close.size();
}

std::u16string convertInlineBackslashMath(std::u16string_view line, const Pattern& inlineMath, const Pattern& bracketMath)
{
    std::u16string result(line);
    if (contains(result, u"\\(")) result = inlineMath.replaceAll(result, uR"(\$$1\$)", endOfLast(result, u"\\)"));
    if (contains(result, u"\\[") && !trimWhitespace(result).starts_with(u"\\["))
        result = bracketMath.replaceAll(result, uR"(\$$1\$)", endOfLast(result, u"\\]"));
    return result;
}

} // namespace

std::u16string convertBackslashMath(std::u16string_view text)
{
    static const Pattern inlineMath(uR"re(\\\((.+?)\\\))re");
    static const Pattern bracketMath(uR"re(\\\[(.+?)\\\])re");
    std::vector<std::u16string> entries;
    for (std::u16string_view line : splitLines(text)) {
        if (auto inner = wholeLineFormula(trimWhitespace(line))) {
            entries.push_back(u"$$\n" + std::u16string(*inner) + u"\n$$");
            continue;
        }
        if (!contains(line, u'\\')) {
            entries.emplace_back(line);
            continue;
        }
        entries.push_back(convertInlineBackslashMath(line, inlineMath, bracketMath));
    }
    return joinLines(entries);
}

std::u16string stripLocationTokens(std::u16string_view text)
{
    static const Pattern locationToken(uR"re(<\|LOC_\d+\|>)re");
    static const Pattern blankRun(uR"re(\s{2,})re");
    std::u16string withoutTokens = contains(text, u"<|LOC_") ? locationToken.replaceAll(text, u" ") : std::u16string(text);
    std::vector<std::u16string> paragraphs;
    for (std::u16string_view line : splitLines(withoutTokens)) {
        std::u16string squeezed = blankRun.replaceAll(line, u" ");
        std::u16string_view trimmed = trimWhitespace(squeezed);
        if (!trimmed.empty()) paragraphs.emplace_back(trimmed);
    }
    return joinLines(paragraphs, u"\n\n");
}

namespace {

using Cells = std::vector<std::u16string>;

// Cheap test for what the gap pattern needs, so most lines never reach the matcher.
bool hasBlankRun(std::u16string_view t)
{
    int run = 0;
    for (char16_t c : t) {
        run = (c == u' ' || c == u'\t') ? run + 1 : 0;
        if (run == 3) return true;
    }
    return false;
}

// The cells of a line laid out with runs of three or more blanks, or none.
std::optional<Cells> splitAlignedColumns(std::u16string_view line, const Pattern& gap)
{
    std::u16string_view t = trimWhitespace(line);
    if (t.empty() || t.starts_with(u'|') || t.starts_with(u'#') || t.starts_with(u"$$") || t.starts_with(kFence))
        return std::nullopt;
    if (!hasBlankRun(t)) return std::nullopt;
    Cells cells;
    std::size_t cellStart = 0;
    Pattern::Matcher matcher(gap, t);
    while (matcher.find()) {
        cells.emplace_back(trimWhitespace(t.substr(cellStart, matcher.start() - cellStart)));
        cellStart = matcher.end();
    }
    if (cells.empty()) return std::nullopt;
    cells.emplace_back(trimWhitespace(t.substr(cellStart)));
    return cells;
}

bool isColumnTable(std::size_t columns, std::size_t rows)
{
    return (columns >= 3 && rows >= 2) || (columns == 2 && rows >= 3);
}

} // namespace

std::u16string convertAlignedColumns(std::u16string_view text)
{
    static const Pattern gap(u"[ \\t]{3,}");
    if (!gap.isValid()) return std::u16string(text);
    std::vector<std::u16string_view> lines = splitLines(text);
    // Each line is split at most once, even when a failed group is examined again.
    std::vector<std::optional<std::optional<Cells>>> split(lines.size());
    auto columnsOf = [&](std::size_t i) -> const std::optional<Cells>& {
        if (!split[i]) split[i] = splitAlignedColumns(lines[i], gap);
        return *split[i];
    };

    std::vector<std::u16string> out;
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::optional<Cells>& first = columnsOf(i);
        if (!first) {
            out.emplace_back(lines[i++]);
            continue;
        }
        std::size_t columns = first->size();
        std::size_t end = i + 1;
        while (end < lines.size() && columnsOf(end) && columnsOf(end)->size() == columns) ++end;
        if (!isColumnTable(columns, end - i)) {
            out.emplace_back(lines[i++]);
            continue;
        }
        RowList rows;
        for (std::size_t r = i; r < end; ++r) rows.push_back(*columnsOf(r));
        out.push_back(renderPipeTable(rows));
        i = end;
    }
    return joinLines(out);
}

std::u16string normalizePipeTables(std::u16string_view text)
{
    std::vector<std::u16string_view> lines = splitLines(text);
    std::vector<std::u16string> out;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (!isPipeTableStart(lines, i)) {
            out.emplace_back(lines[i++]);
            continue;
        }
        PipeTableRun run = readPipeTableRun(lines, i);
        for (std::size_t t = 0; t < run.tables.size(); ++t) {
            if (t > 0) out.emplace_back();
            out.push_back(renderPipeTable(run.tables[t]));
        }
        i = run.next;
    }
    return joinLines(out);
}

} // namespace quillon::output
