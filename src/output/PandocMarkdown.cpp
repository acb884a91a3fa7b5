/*
 * Writes parsed blocks back as Markdown for pandoc's reader, whose extensions are narrowed by
 * pandocMarkdownFormat. Each block kind has its own writer. Inline text goes through appendInline,
 * which cuts out the formulas found by inlineFormulas, escapes the prose around them, and keeps
 * formulas that math::checkFormulaStructure reports on as literal code. Line-start escaping stops
 * running text from being read as another block, and every fence is made longer than any backtick
 * run it encloses. pandocMarkdown joins the non-empty pieces with blank lines.
 */
#include "output/FormatConversion.h"

#include "math/FormulaCheck.h"
#include "output/InlineMath.h"
#include "output/Text.h"

#include <algorithm>

namespace quillon::output {

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::size_t runLength(std::u16string_view text, std::size_t from, char16_t c)
{
    std::size_t end = from;
    while (end < text.size() && text[end] == c) ++end;
    return end - from;
}

// Where the code span opened by the backtick run at `from` ends (after its closing run), or npos.
std::size_t codeSpanEnd(std::u16string_view text, std::size_t from)
{
    const std::size_t ticks = runLength(text, from, u'`');
    // A closing run must have exactly as many backticks as the opening one: in "``a`b``" from 0,
    // the single tick at 3 is skipped and the span ends at 7.
    for (std::size_t p = text.find(u'`', from + ticks); p != std::u16string_view::npos;) {
        const std::size_t run = runLength(text, p, u'`');
        if (run == ticks) return p + run;
        p = text.find(u'`', p + run);
    }
    return std::u16string_view::npos;
}

// Prose stays Markdown, but a dollar or a bar means itself: pandoc would read dollars as the
// start of a formula and a bar as the end of a table cell. No image is left: pandoc would read
// or fetch it. Escapes and code spans stay as written.
void appendProse(std::u16string& out, std::u16string_view prose)
{
    for (std::size_t i = 0; i < prose.size(); ++i) {
        const char16_t c = prose[i];
        // A backslash and the character after it are copied as a pair, so "\$" is not escaped
        // twice; a backslash at the very end is copied alone.
        if (c == u'\\' && i + 1 < prose.size()) {
            out += prose.substr(i, 2);
            ++i;
        } else if (c == u'`') {
            const std::size_t end = codeSpanEnd(prose, i);
            // An unclosed run of backticks is copied as it is and the walk goes on after it. i is
            // set one short because the loop increments it.
            const std::size_t stop = end != std::u16string_view::npos ? end : i + runLength(prose, i, u'`');
            out += prose.substr(i, stop - i);
            i = stop - 1;
        } else if (c == u'$' || c == u'|') {
            out += u'\\';
            out += c;
        } else if (c == u'[' && i > 0 && prose[i - 1] == u'!') {
            // "![...](...)" would be an image pandoc reads from disk or fetches from the network.
            out += u"\\[";
        } else if (isLineBreak(c)) {
            // Line breaks become spaces so that each paragraph, item or cell stays on one line,
            // which both the line-start escaping and the table rows depend on.
            out += u' ';
        } else {
            out += c;
        }
    }
}

// A code span that holds the text whatever backticks it has.
void appendCodeSpan(std::u16string& out, std::u16string_view text)
{
    std::size_t longest = 0;
    // Jumps past each run so that its length is counted once. The fence is one backtick longer
    // than the longest run: "a``b" gives "``` a``b ```".
    for (std::size_t p = text.find(u'`'); p != std::u16string_view::npos; p = text.find(u'`', p + 1)) {
        const std::size_t run = runLength(text, p, u'`');
        longest = std::max(longest, run);
        p += run - 1;
    }
    const std::u16string fence(longest + 1, u'`');
    out += fence;
    out += u' ';
    for (char16_t c : text) out += isLineBreak(c) ? u' ' : c;
    out += u' ';
    out += fence;
}

bool rejected(std::u16string_view formula)
{
    // True whenever the check reports anything for the formula.
    return math::checkFormulaStructure(formula).has_value();
}

void appendInline(std::u16string& out, std::u16string_view text)
{
    std::size_t copied = 0;
    for (const InlineFormula& found : inlineFormulas(text)) {
        appendProse(out, text.substr(copied, found.start - copied));
        copied = found.end;
        const std::u16string_view formula = trimWhitespace(found.formula);
        // An empty formula is dropped together with its delimiters.
        if (formula.empty()) continue;
        if (rejected(formula)) {
            // A rejected formula is kept as a code span of its original text, delimiters included.
            appendCodeSpan(out, text.substr(found.start, found.end - found.start));
            continue;
        }
        const std::u16string_view dollars = found.display ? u"$$" : u"$";
        // pandoc takes no closing dollar before a digit ("$20,000 and $30,000"); a span ends the formula.
        const bool digitAfter = found.end < text.size() && isDigit(text[found.end]);
        // isDigit checks ASCII digits only; for example, "$x$5" is written as "[$x$]{}5".
        if (digitAfter) out += u'[';
        out += concat({dollars, formula, dollars});
        if (digitAfter) out += u"]{}";
    }
    appendProse(out, text.substr(copied));
}

bool isRule(std::u16string_view line)
{
    // A rule is three or more of one mark among '-', '*' and '_', with only spaces or tabs between
    // them: "- - -" is a rule, "-- x" is not.
    const char16_t mark = line.empty() ? 0 : line[0];
    if (mark != u'-' && mark != u'*' && mark != u'_') return false;
    std::size_t marks = 0;
    for (char16_t c : line) {
        if (c == mark) ++marks;
        else if (c != u' ' && c != u'\t') return false;
    }
    return marks >= 3;
}

// A line of running text that pandoc must not read as the start of another block: a quote,
// a list item, a heading, a rule, a fence or a link definition.
std::u16string escapedLineStart(std::u16string text)
{
    if (text.empty()) return text;
    const char16_t first = text[0];
    // A one-character line counts as followed by a space, so a lone "#" or "-" is escaped too.
    const char16_t second = text.size() > 1 ? text[1] : u' ';
    const bool spaceAfter = second == u' ' || second == u'\t';
    if (first == u'>' || first == u'[' || (first == u'#' && spaceAfter) || isRule(text) ||
        text.starts_with(u"```") || text.starts_with(u"~~~") ||
        ((first == u'-' || first == u'+' || first == u'*') && spaceAfter))
        return u"\\" + text;
    std::size_t digits = 0;
    while (digits < text.size() && isDigit(text[digits])) ++digits;
    // "12. x" becomes "12\. x" and a lone "3)" becomes "3\)"; digits followed by anything else are
    // left alone.
    if (digits > 0 && digits < text.size() && (text[digits] == u'.' || text[digits] == u')') &&
        (digits + 1 == text.size() || text[digits + 1] == u' ' || text[digits + 1] == u'\t'))
        text.insert(digits, 1, u'\\');
    return text;
}

std::u16string inlineLine(std::u16string_view text)
{
    std::u16string out;
    appendInline(out, text);
    return escapedLineStart(std::move(out));
}

std::u16string pandocMath(const OutputBlock::Math& math)
{
    // A blank line would end the display, as it ends a paragraph.
    std::vector<std::u16string_view> lines;
    for (std::u16string_view line : splitLines(math.source))
        if (!trimWhitespace(line).empty()) lines.push_back(line);
    const std::u16string body = joinLines(lines);
    if (body.empty()) return {};
    // A formula the check rejects becomes a fenced code block whose fence is at least three
    // backticks and longer than any run in the body.
    if (rejected(body)) {
        std::size_t longest = 0;
        for (std::size_t p = body.find(u'`'); p != std::u16string::npos; p = body.find(u'`', p + 1)) {
            const std::size_t run = runLength(body, p, u'`');
            longest = std::max(longest, run);
            p += run - 1;
        }
        const std::u16string fence(std::max<std::size_t>(3, longest + 1), u'`');
        return concat({fence, u"\n", body, u"\n", fence});
    }
    return concat({u"$$\n", body, u"\n$$"});
}

std::u16string pandocTable(const OutputBlock::Table& table)
{
    // Rows may differ in length, and each row is padded with empty cells to the widest. A table
    // without cells writes nothing.
    std::size_t columns = 0;
    for (const auto& row : table.rows) columns = std::max(columns, row.size());
    if (columns == 0) return {};
    // A column is right-aligned only when latexColumnSpec gives 'r' for it and the table has a
    // body row under its header.
    const std::u16string spec = latexColumnSpec(table.rows);
    auto rowLine = [columns](const std::vector<std::u16string>& row) {
        std::u16string line = u"|";
        for (std::size_t k = 0; k < columns; ++k) {
            line += u' ';
            // Cells go through appendInline but not the line-start escaping. Bars in a cell are
            // escaped and line breaks become spaces, so a cell cannot split its row.
            if (k < row.size()) appendInline(line, row[k]);
            line += u" |";
        }
        return line;
    };
    std::u16string out = rowLine(table.rows.front());
    out += u"\n|";
    for (std::size_t k = 0; k < columns; ++k) out += k < spec.size() && spec[k] == u'r' && table.rows.size() > 1 ? u"---:|" : u"---|";
    for (std::size_t r = 1; r < table.rows.size(); ++r) out += concat({u"\n", rowLine(table.rows[r])});
    return out;
}

std::u16string pandocList(const OutputBlock::List& list)
{
    std::vector<std::u16string> lines;
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        // Numbers count up from start, whatever the items were written with. Items go through
        // inlineLine, so an item that begins with "- " is not read as a nested list.
        const std::u16string marker = list.ordered ? fromUtf8(std::to_string(list.start + std::int64_t(i))) + u". " : u"- ";
        lines.push_back(marker + inlineLine(list.items[i]));
    }
    return joinLines(lines);
}

std::u16string pandocCode(const OutputBlock::Code& code)
{
    std::size_t longest = 0;
    for (std::u16string_view line : splitLines(code.text)) {
        std::u16string_view t = trimWhitespace(line);
        // Only lines that start with backticks could close the fence, so only they set its length.
        if (t.starts_with(u"```")) longest = std::max(longest, runLength(t, 0, u'`'));
    }
    const std::u16string fence(std::max<std::size_t>(3, longest + 1), u'`');
    return concat({fence, u"\n", code.text, u"\n", fence});
}

struct BlockWriter {
    std::u16string operator()(const OutputBlock::Heading& h) const
    {
        // The level is clamped to 1 to 6, so a stored value outside that range still writes a
        // heading.
        std::u16string out(static_cast<std::size_t>(std::clamp<std::int64_t>(h.level, 1, 6)), u'#');
        out += u' ';
        appendInline(out, h.text);
        return out;
    }
    std::u16string operator()(const OutputBlock::Paragraph& p) const { return inlineLine(p.text); }
    std::u16string operator()(const OutputBlock::Math& m) const { return pandocMath(m); }
    std::u16string operator()(const OutputBlock::Table& t) const { return pandocTable(t); }
    std::u16string operator()(const OutputBlock::List& l) const { return pandocList(l); }
    std::u16string operator()(const OutputBlock::Code& c) const { return pandocCode(c); }
};

} // namespace

std::u16string pandocMarkdown(std::span<const OutputBlock> blocks)
{
    std::vector<std::u16string> parts;
    for (const OutputBlock& block : blocks) {
        std::u16string part = std::visit(BlockWriter{}, block.value);
        // Empty pieces, such as an empty formula or a table without cells, are left out so they
        // add no extra blank lines.
        if (!part.empty()) parts.push_back(std::move(part));
    }
    std::u16string out = joinLines(parts, u"\n\n");
    // Output that holds any block ends with one newline; with no blocks written, the result is an
    // empty string.
    if (!out.empty()) out += u'\n';
    return out;
}

std::string_view pandocMarkdownFormat()
{
    // The pandoc reader format: Markdown with each listed "-name" extension turned off, so forms
    // such as raw HTML, raw TeX, metadata blocks and footnotes get no special reading.
    return "markdown-raw_html-raw_tex-raw_attribute-smart-citations-footnotes-inline_notes-superscript-subscript"
           "-yaml_metadata_block-pandoc_title_block-fenced_divs-native_divs-native_spans-line_blocks-example_lists"
           "-fancy_lists-definition_lists-table_captions-implicit_figures-link_attributes-inline_code_attributes"
           "-header_attributes-auto_identifiers-simple_tables-multiline_tables-grid_tables";
}

} // namespace quillon::output
