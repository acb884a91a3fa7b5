/*
 * Turns a raw recognition answer into Markdown text. normalizeOutput first drops end-of-turn
 * tokens and a code fence around the whole answer. Platform recognition text then only loses
 * location tokens, while model text goes through the task-specific steps in normalizeModelOutput.
 * Those steps rewrite tables written as cell tokens, HTML, pipe rows or blank-aligned columns into
 * pipe tables through renderPipeTable, turn backslash math into dollar math, and replace inline
 * HTML tags with plain text or script marks. The internal steps take and return owned strings so
 * they chain by move, and most return their input untouched when a cheap test finds nothing to do.
 */
#include "output/Normalization.h"

#include "output/OutputBlock.h"
#include "output/Pattern.h"
#include "output/Text.h"

#include <algorithm>
#include <array>
#include <optional>

namespace quillon::output {

namespace {

constexpr std::u16string_view kFence = u"```";

// The steps below take and return owned text so that a step with nothing to do hands its
// input on without copying it; on a long answer every copy is a fresh multi-megabyte buffer.

std::u16string cleanInlineHTMLOwned(std::u16string text)
{
    // Every pattern below needs a "<", so text without one is returned as it came.
    if (!contains(text, u'<')) return text;
    static const Pattern lineBreak(uR"re((?i)<\s*br\s*/?\s*>)re");
    static const Pattern superscript(uR"re((?i)<sup>(.*?)</sup>)re");
    static const Pattern subscript(uR"re((?i)<sub>(.*?)</sub>)re");
    static const Pattern formatting(uR"re((?i)</?(?:b|strong|i|em|u|span|p|div)(?:\s[^>]*)?>)re");
    // A closing tag starts with "</" and has six characters; no match can end after the last one.
    auto scriptEnd = [](std::u16string_view s) {
        // For "a<sup>2</sup>" the last "</" is at 7, so the search stops at 13, the end of the
        // text.
        std::size_t last = s.rfind(u"</");
        return last == std::u16string_view::npos ? 0 : last + 6;
    };
    // Line breaks go first; each script search end is taken from the text as it stands just before
    // that replacement, since every replacement changes lengths.
    text = lineBreak.replaceAll(text, u" ");
    text = superscript.replaceAll(text, u"^{$1}", scriptEnd(text));
    text = subscript.replaceAll(text, u"_{$1}", scriptEnd(text));
    // Formatting tags go with their attributes and the words between them stay: "<b>x</b>" becomes
    // "x".
    return formatting.replaceAll(text, u"");
}

// Whether splitting into lines and joining them again would change the text.
bool hasLineBreaksOtherThanLineFeed(std::u16string_view text)
{
    for (char16_t c : text)
        if (c != u'\n' && isLineBreak(c)) return true;
    return false;
}

// The inner text of a line that is one whole backslash formula, or none.
std::optional<std::u16string_view> wholeLineFormula(std::u16string_view t)
{
    struct Delimiters {
        std::u16string_view open;
        std::u16string_view close;
    };
    static constexpr std::array<Delimiters, 2> kPairs = {{{u"\\(", u"\\)"}, {u"\\[", u"\\]"}}};
    for (const auto& pair : kPairs) {
        // An empty pair, "\(\)", has four characters and is not taken.
        if (!t.starts_with(pair.open) || !t.ends_with(pair.close) || !hasAtLeastCharacters(t, 5)) continue;
        std::u16string_view inner = trimWhitespace(t.substr(2, t.size() - 4));
        // A closing delimiter inside means the line holds several formulas, as in "\(a\) and
        // \(b\)"; those are left to the inline conversion.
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

// Whether a bracketed text reads as words ("\[REG\]" on a key cap) rather than a formula.
bool isPlainBracketText(std::u16string_view content)
{
    // Empty content is not words, so "\[\]" stays as written.
    if (content.empty()) return false;
    return std::all_of(content.begin(), content.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ' ||
               c == u'.' || c == u',' || c == u':' || c == u'-' || c == u'/' || c == u'#';
    });
}

// In a list item, "\[REG\]" is a Markdown-escaped bracket pair around words, not display math.
std::u16string unescapeWordBrackets(std::u16string_view line)
{
    std::u16string out;
    std::size_t copied = 0;
    std::size_t close = 0;
    for (std::size_t p = line.find(u"\\["); p != std::u16string_view::npos; p = line.find(u"\\[", p + 2)) {
        // The closing "\]" is searched again only once the walk has passed it. In "- \[x^2\]
        // \[REG\]" the first pair holds a caret and is skipped; the second becomes "[REG]".
        if (close != std::u16string_view::npos && close < p + 2) close = line.find(u"\\]", p + 2);
        // Without a later "\]" no further pair can close, so the walk stops.
        if (close == std::u16string_view::npos) break;
        std::u16string_view content = line.substr(p + 2, close - p - 2);
        if (!isPlainBracketText(content)) continue;
        out.append(line.substr(copied, p - copied));
        out += u'[';
        out += content;
        out += u']';
        copied = close + 2;
        // The next search starts after the "\]" just used, so a bracket never belongs to two
        // pairs.
        p = close;
    }
    if (copied == 0) return std::u16string(line);
    out.append(line.substr(copied));
    return out;
}

// `anywhere` also converts a bracket formula at the start (a table cell cannot hold display math).
std::u16string convertInlineBackslashMath(std::u16string_view line, bool anywhere = false)
{
    static const Pattern inlineMath(uR"re(\\\((.+?)\\\))re");
    static const Pattern bracketMath(uR"re(\\\[(.+?)\\\])re");
    // Word brackets are unescaped only in list items; elsewhere "\[...\]" is left to the
    // bracket-math step.
    std::u16string result = parseListItem(trimWhitespace(line)) ? unescapeWordBrackets(line) : std::u16string(line);
    // Each "\(x\)" becomes "$x$"; the lazy match pairs every opener with the nearest closer.
    if (contains(result, u"\\(")) result = inlineMath.replaceAll(result, uR"(\$$1\$)", endOfLast(result, u"\\)"));
    // A line that begins with "\[" keeps it as display math unless anywhere is set: "\[E=mc^2\]
    // holds" is unchanged, while "so \[E=mc^2\]" becomes "so $E=mc^2$".
    if (contains(result, u"\\[") && (anywhere || !trimWhitespace(result).starts_with(u"\\[")))
        result = bracketMath.replaceAll(result, uR"(\$$1\$)", endOfLast(result, u"\\]"));
    return result;
}

std::u16string convertBackslashMathOwned(std::u16string text)
{
    // With no backslash and only line feeds the output would equal the input, so it is returned
    // without a copy.
    if (!contains(text, u'\\') && !hasLineBreaksOtherThanLineFeed(text)) return text;
    LineJoiner out(text.size() + text.size() / 8);
    for (std::u16string_view line : splitLines(text)) {
        if (!contains(line, u'\\')) {
            out.add(line);
        } else if (auto inner = wholeLineFormula(trimWhitespace(line))) {
            // A line that is one whole formula becomes a display block: "\[ a+b \]" gives the
            // three lines "$$", "a+b", "$$".
            out.add(u"$$");
            out.add(*inner);
            out.add(u"$$");
        } else {
            out.add(convertInlineBackslashMath(line));
        }
    }
    return out.take();
}

using Cells = std::vector<std::u16string>;

// Cheap test for what the gap pattern needs, so most lines never reach the matcher.
bool hasBlankRun(std::u16string_view t)
{
    // The third blank in a row is enough, the gap pattern's minimum.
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
    // Pipe rows, headings, display-math lines and fences keep their own meaning and are never
    // split into columns.
    if (t.empty() || t.starts_with(u'|') || t.starts_with(u'#') || t.starts_with(u"$$") || t.starts_with(kFence))
        return std::nullopt;
    if (!hasBlankRun(t)) return std::nullopt;
    Cells cells;
    std::size_t cellStart = 0;
    Pattern::Matcher matcher(gap, t);
    // Each gap of three or more blanks ends a cell: "Name   Age   City" gives three cells.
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
    // Two lines of two cells each stay prose; two lines of three cells each make a table.
    return (columns >= 3 && rows >= 2) || (columns == 2 && rows >= 3);
}

std::u16string convertAlignedColumnsOwned(std::u16string text)
{
    static const Pattern gap(uR"re([ \t]{3,})re");
    // Without a blank run no line can split, and with only line feeds nothing else would change,
    // so the text is returned as is.
    if (!gap.isValid() || (!hasBlankRun(text) && !hasLineBreaksOtherThanLineFeed(text))) return text;
    std::vector<std::u16string_view> lines = splitLines(text);
    // Each line is split at most once, even when a failed group is examined again.
    std::vector<std::optional<std::optional<Cells>>> split(lines.size());
    // The outer optional says whether line i was split yet, the inner one whether it has columns.
    // split is sized once and never grows, so the references columnsOf returns stay valid while
    // later lines are split.
    auto columnsOf = [&](std::size_t i) -> const std::optional<Cells>& {
        if (!split[i]) split[i] = splitAlignedColumns(lines[i], gap);
        return *split[i];
    };

    LineJoiner out(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::optional<Cells>& first = columnsOf(i);
        if (!first) {
            out.add(lines[i++]);
            continue;
        }
        std::size_t columns = first->size();
        std::size_t end = i + 1;
        while (end < lines.size() && columnsOf(end) && columnsOf(end)->size() == columns) ++end;
        // A group too small for a table gives up only its first line, so a table may still start
        // at the next one; this second look is why splits are cached.
        if (!isColumnTable(columns, end - i)) {
            out.add(lines[i++]);
            continue;
        }
        RowList rows;
        for (std::size_t r = i; r < end; ++r) rows.push_back(*columnsOf(r));
        // The whole group of lines is replaced by one pipe table.
        out.add(renderPipeTable(rows));
        i = end;
    }
    return out.take();
}

std::u16string normalizePipeTablesOwned(std::u16string text)
{
    if (!contains(text, u'|') && !hasLineBreaksOtherThanLineFeed(text)) return text;
    std::vector<std::u16string_view> lines = splitLines(text);
    LineJoiner out(text.size() + text.size() / 4);
    std::size_t i = 0;
    while (i < lines.size()) {
        if (!isPipeTableStart(lines, i)) {
            std::size_t end = unledTableRowsBefore(lines, i);
            if (end != i) {
                // The last line looked at may still head a table over a separator.
                std::size_t resume = std::max(i + 1, end - 1);
                while (i < resume) out.add(lines[i++]);
                continue;
            }
        }
        // Reached at a table start and where unledTableRowsBefore gives back i. A run may hold
        // several tables, each after the first preceded by a blank line, and the walk resumes at
        // run.next.
        PipeTableRun run = readPipeTableRun(lines, i);
        for (std::size_t t = 0; t < run.tables.size(); ++t) {
            if (t > 0) out.add(u"");
            out.add(renderPipeTable(run.tables[t]));
        }
        i = run.next;
    }
    return out.take();
}

std::u16string renderCleanTable(RowList rows)
{
    // Each cell loses its inline HTML and has its backslash math made dollar math, a leading "\["
    // included, before the table is rendered.
    for (auto& row : rows)
        for (auto& cell : row) {
            cell = cleanInlineHTMLOwned(std::move(cell));
            if (contains(cell, u'\\')) cell = convertInlineBackslashMath(cell, true);
        }
    return renderPipeTable(rows);
}

// The text with ASCII letters in lower case, for finding tag names written in either case.
std::u16string asciiLower(std::u16string_view text)
{
    // Only A to Z change and each character keeps its place, so a position in the lowered copy is
    // the same position in the original.
    std::u16string lower(text);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return lower;
}

bool hasHTMLTableTag(std::u16string_view text)
{
    // The "<" test skips lowering a copy of text that cannot hold a tag.
    return contains(text, u'<') && contains(asciiLower(text), u"<table");
}

// Chart answers come wrapped in a collapsible "<details>" block, or as one line with the
// literal "<0x0A>" standing for each line break.
std::u16string unwrapChartAnswer(std::u16string text)
{
    // "<0x0A>" is replaced first, so a one-line answer regains its lines before the tag search.
    if (contains(text, u"<0x0A>")) text = replaceLiteral(text, u"<0x0A>", u"\n");
    if (!contains(text, u'<')) return text;
    std::u16string lower = asciiLower(text);
    if (!contains(lower, u"<details") && !contains(lower, u"<summary")) return text;
    static const Pattern summary(uR"re((?i)<summary(?:\s[^>]*)?>(.*?)</summary\s*>[ \t]*\R?)re");
    static const Pattern details(uR"re((?i)</?details(?:\s[^>]*)?>)re");
    std::size_t lastSummary = lower.rfind(u"</summary");
    if (lastSummary != std::u16string::npos) {
        std::size_t end = lower.find(u'>', lastSummary);
        // The match may take the blanks and the one line break after the closing tag.
        std::size_t after = end == std::u16string::npos ? text.size() : end + 1;
        while (after < text.size() && (text[after] == u' ' || text[after] == u'\t')) ++after;
        // The summary's inner text stays, followed by a line break. The search stops two
        // characters past the blanks after the last closing tag, room for a line break written as
        // two characters.
        text = summary.replaceAll(text, u"$1\n", std::min(text.size(), after + 2));
    }
    // Each details tag becomes a line break, then the blank edges of the whole answer are trimmed.
    text = details.replaceAll(text, u"\n");
    return std::u16string(trimWhitespaceAndLineBreaks(text));
}

// Chat-template tokens that end a model's turn; only their trailing occurrences are dropped.
constexpr std::array<std::u16string_view, 6> kEndTokens = {u"</s>", u"<|im_end|>", u"<|endoftext|>",
                                                           u"<end_of_turn>", u"<|end|>", u"<eos>"};

std::u16string_view withoutTrailingEndTokens(std::u16string_view text)
{
    // Passes repeat until none strips a token, trimming blanks before each: "done</s> <eos>\n"
    // loses "<eos>" in one pass and "</s>" in the next, leaving "done".
    for (bool stripped = true; stripped;) {
        stripped = false;
        text = trimWhitespaceAndLineBreaks(text);
        for (std::u16string_view token : kEndTokens)
            if (text.ends_with(token)) {
                text.remove_suffix(token.size());
                stripped = true;
            }
    }
    return text;
}

std::optional<RowList> parseAnyTable(std::u16string_view text)
{
    // The first reading that succeeds wins: cell tokens, then HTML, then pipe rows.
    if (auto rows = parseCellTokenTable(text)) return rows;
    if (auto rows = parseHTMLTable(text)) return rows;
    return parsePipeTableText(text);
}

std::u16string normalizeText(std::u16string text)
{
    // Backslash math becomes dollar math before columns are looked for, and inline HTML is cleaned
    // last, over text that may already hold rendered tables.
    return cleanInlineHTMLOwned(convertAlignedColumnsOwned(convertBackslashMathOwned(std::move(text))));
}

bool hasEmbeddedTables(std::u16string_view text)
{
    return contains(text, u"<otsl>") || hasHTMLTableTag(text);
}

std::u16string normalizeModelOutput(std::u16string text, OCRTask task)
{
    switch (task) {
    case OCRTask::document:
        // Tables inside a document are converted in place and the rest is normalized, while a
        // document that parses whole as one cell-token table becomes just that table.
        if (hasEmbeddedTables(text)) {
            text = convertEmbeddedTables(text);
        } else if (auto rows = parseCellTokenTable(text)) {
            return renderCleanTable(std::move(*rows));
        }
        return normalizePipeTablesOwned(normalizeText(std::move(text)));
    case OCRTask::table:
    case OCRTask::chart:
        // A chart is unwrapped first so its table tags or rows are visible to the checks below.
        if (task == OCRTask::chart) text = unwrapChartAnswer(std::move(text));
        if (hasEmbeddedTables(text)) {
            text = convertEmbeddedTables(text);
            // When the converted text reads as one pipe table it is rendered alone; otherwise it
            // falls through to normalizeText.
            if (auto rows = parsePipeTableText(text)) return renderPipeTable(*rows);
        } else if (auto rows = parseAnyTable(text)) {
            return renderCleanTable(std::move(*rows));
        }
        return normalizeText(std::move(text));
    case OCRTask::formula:
        // A formula answer loses its own delimiters and is set as one display block between "$$"
        // lines.
        return concat({u"$$\n", cleanInlineHTMLOwned(stripMathDelimiters(text)), u"\n$$"});
    case OCRTask::spotting:
        return cleanInlineHTMLOwned(convertBackslashMathOwned(stripLocationTokens(text)));
    }
    return text;
}

// The inner lines of a fence around the whole text, or none.
std::optional<std::u16string> fencedContent(std::u16string_view text)
{
    std::size_t firstBreak = 0;
    while (firstBreak < text.size() && !isLineBreak(text[firstBreak])) ++firstBreak;
    std::size_t lastBreak = text.size();
    while (lastBreak > 0 && !isLineBreak(text[lastBreak - 1])) --lastBreak;
    // Three lines or more: the first and the last line break are different characters.
    if (firstBreak >= text.size() || lastBreak - 1 <= firstBreak) return std::nullopt;
    // The opening line may carry more after the fence, as in "```markdown", but the closing line
    // must be the bare fence.
    if (!trimWhitespace(text.substr(0, firstBreak)).starts_with(kFence) || trimWhitespace(text.substr(lastBreak)) != kFence)
        return std::nullopt;
    // For "```\nabc\n```", firstBreak is 3 and lastBreak is 8, so the inner text starts at 4 with
    // length 3: "abc".
    std::vector<std::u16string_view> inner = splitLines(text.substr(firstBreak + 1, lastBreak - 2 - firstBreak));
    return std::u16string(trimWhitespaceAndLineBreaks(joinLines(inner)));
}

} // namespace

std::u16string normalizeOutput(std::u16string_view raw, OCRTask task, bool usedPlatformRecognition)
{
    // "</s>" is removed wherever it appears; the other end tokens are dropped only from the end.
    std::u16string text = contains(raw, u"</s>") ? replaceLiteral(raw, u"</s>", u"") : std::u16string(raw);
    std::u16string_view trimmed = withoutTrailingEndTokens(text);
    if (auto inner = fencedContent(trimmed)) text = std::move(*inner);
    else if (trimmed.size() != text.size()) text = std::u16string(trimmed);
    // Platform recognition text skips the model steps; only spotting output loses its location
    // tokens.
    if (usedPlatformRecognition) return task == OCRTask::spotting ? stripLocationTokens(text) : text;
    return normalizeModelOutput(std::move(text), task);
}

std::u16string stripOuterCodeFence(std::u16string_view text)
{
    if (auto inner = fencedContent(text)) return std::move(*inner);
    return std::u16string(text);
}

std::u16string stripMathDelimiters(std::u16string_view text)
{
    struct Delimiters {
        std::u16string_view open;
        std::u16string_view close;
    };
    // "$$" is tried before "$", so "$$x$$" gives "x" and not "$x$". A pair needs both delimiters'
    // length, so "$$" alone fails the first pair, matches the single-dollar pair and gives an
    // empty string.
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
    // Each public entry copies the view into an owned string for the step that does the work.
    return cleanInlineHTMLOwned(std::u16string(text));
}

std::u16string convertBackslashMath(std::u16string_view text)
{
    return convertBackslashMathOwned(std::u16string(text));
}

std::u16string stripLocationTokens(std::u16string_view text)
{
    static const Pattern locationToken(uR"re(<\|LOC_\d+\|>)re");
    static const Pattern blankRun(uR"re(\s{2,})re");
    // Each token becomes a blank so the words on either side stay apart: "<|LOC_12|>Total
    // due\n\n<|LOC_40|>5" gives "Total due\n\n5".
    std::u16string withoutTokens = contains(text, u"<|LOC_") ? locationToken.replaceAll(text, u" ") : std::u16string(text);
    std::u16string paragraphs;
    for (std::u16string_view line : splitLines(withoutTokens)) {
        std::u16string squeezed = blankRun.replaceAll(line, u" ");
        std::u16string_view trimmed = trimWhitespace(squeezed);
        if (trimmed.empty()) continue;
        // Every region's text becomes a paragraph of its own.
        if (!paragraphs.empty()) paragraphs += u"\n\n";
        paragraphs += trimmed;
    }
    return paragraphs;
}

std::u16string convertEmbeddedTables(std::u16string_view text)
{
    const bool hasOtsl = contains(text, u"<otsl>");
    // The lowered copy is built only when the text holds "<"; otherwise it is empty and no HTML
    // table can be found in it.
    const std::u16string lower = contains(text, u'<') ? asciiLower(text) : std::u16string();
    std::u16string out;
    out.reserve(text.size() + text.size() / 4);
    bool afterTable = false;
    // Text after a table is trimmed, dropped if nothing is left, and otherwise set off from the
    // table by a blank line.
    auto appendText = [&](std::u16string_view part) {
        if (afterTable) {
            part = trimWhitespaceAndLineBreaks(part);
            if (part.empty()) return;
            out += u"\n\n";
            afterTable = false;
        }
        out += part;
    };
    auto appendTable = [&](RowList rows) {
        // Only trailing blanks go: trimming from the front too would cut the text before the table.
        while (!out.empty() && isWhitespaceOrLineBreak(out.back())) out.pop_back();
        if (!out.empty()) out += u"\n\n";
        out += renderCleanTable(std::move(rows));
        afterTable = true;
    };
    std::size_t pos = 0;
    std::size_t nextOtsl = hasOtsl ? text.find(u"<otsl>") : std::u16string_view::npos;
    std::size_t nextTable = lower.find(u"<table");
    while (pos < text.size()) {
        // A position behind the walk is searched again from pos; one still ahead is reused.
        if (nextOtsl != std::u16string_view::npos && nextOtsl < pos) nextOtsl = text.find(u"<otsl>", pos);
        if (nextTable != std::u16string::npos && nextTable < pos) nextTable = lower.find(u"<table", pos);
        std::size_t start = std::min(nextOtsl, nextTable);
        if (start == std::u16string_view::npos) break;
        std::optional<RowList> rows;
        std::size_t next = text.size();
        if (start == nextOtsl) {
            std::size_t close = text.find(u"</otsl>", start);
            std::size_t end = close == std::u16string_view::npos ? text.size() : close;
            if (close != std::u16string_view::npos) next = close + 7;
            // "<otsl>" has six characters and "</otsl>" seven; without a closing tag the cell
            // tokens run to the end of the text.
            rows = parseCellTokenTable(text.substr(start + 6, end - start - 6));
        } else {
            std::size_t close = lower.find(u"</table", start);
            if (close != std::u16string::npos) {
                std::size_t gt = lower.find(u'>', close);
                // An HTML table ends at the ">" after "</table"; lower and text share positions,
                // so indexes found in one cut the other.
                next = gt == std::u16string::npos ? text.size() : gt + 1;
            }
            rows = parseHTMLTable(text.substr(start, next - start));
        }
        if (rows) {
            appendText(text.substr(pos, start - pos));
            appendTable(std::move(*rows));
        } else {
            // A table that does not parse stays as text, tags included, and the walk moves past it
            // so it is not tried again.
            appendText(text.substr(pos, next - pos));
        }
        pos = next;
    }
    if (pos < text.size()) appendText(text.substr(pos));
    return out;
}

std::u16string convertAlignedColumns(std::u16string_view text)
{
    return convertAlignedColumnsOwned(std::u16string(text));
}

std::u16string normalizePipeTables(std::u16string_view text)
{
    return normalizePipeTablesOwned(std::u16string(text));
}

} // namespace quillon::output
