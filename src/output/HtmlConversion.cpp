/*
 * Turns output blocks into an HTML document that is also well-formed XML, or a single formula into
 * a standalone MathML document. BlockWriter is handed to std::visit and sends each block to its
 * writer. Those writers send any text through appendInline, which uses inlineFormulas to split
 * formulas from prose. Prose goes through inlineSpans to get strong, emphasis and code runs, and
 * formulas go through the math parser. A formula the parser cannot fully read is written as its
 * escaped source inside code tags. Every writer appends, in block order, to the one output string
 * it is given.
 */
#include "output/FormatConversion.h"

#include "math/MathML.h"
#include "math/MathParser.h"
#include "output/InlineMarkdown.h"
#include "output/InlineMath.h"
#include "output/Text.h"

#include <algorithm>

namespace quillon::output {

namespace {

using math::appendEscapedXML;

// A formula's tree, or none when the parser rejects it or meets commands it does not know: MathML
// of such a tree would be a confident picture of something else.
std::optional<math::MathNode> soundFormula(std::u16string_view latex)
{
    math::MathParser parser(latex);
    math::MathNode tree = parser.parse();
    // The error and unknown-command lists are read only after parse() has run; either one being
    // non-empty rejects the formula.
    if (!parser.errors().empty() || !parser.unknownCommands().empty()) return std::nullopt;
    return tree;
}

// latex is the formula without its delimiters, which the parser reads; written is the text as it
// stood, delimiters included, which is what the fallback shows.
void appendFormula(std::u16string& out, std::u16string_view latex, std::u16string_view written, bool display)
{
    std::optional<math::MathNode> tree = soundFormula(latex);
    if (!tree) {
        // Display formulas fall back to pre so the line breaks of their source stay visible;
        // inline ones get a bare code element.
        out += display ? u"<pre><code>" : u"<code>";
        appendEscapedXML(out, written);
        out += display ? u"</code></pre>" : u"</code>";
        return;
    }
    // The LaTeX goes in alttext, not in an annotation: readers that drop MathML show its text.
    out += math::mathML(*tree, {display ? math::MathMLDisplay::block : math::MathMLDisplay::inlineMath,
                                math::LatexKeeping::altText, latex});
}

void appendProse(std::u16string& out, std::u16string_view prose)
{
    // Tags open in the order strong, em, code and close in the reverse order, so a span carrying
    // several flags still nests correctly.
    for (const InlineSpan& span : inlineSpans(prose)) {
        if (span.strong) out += u"<strong>";
        if (span.emphasis) out += u"<em>";
        if (span.code) out += u"<code>";
        std::size_t from = 0;
        for (std::size_t to = span.text.find(u'\u2028'); to != std::u16string::npos; to = span.text.find(u'\u2028', from)) {
            appendEscapedXML(out, std::u16string_view(span.text).substr(from, to - from));
            out += u"<br/>";
            from = to + 1;
        }
        appendEscapedXML(out, std::u16string_view(span.text).substr(from));
        if (span.code) out += u"</code>";
        if (span.emphasis) out += u"</em>";
        if (span.strong) out += u"</strong>";
    }
}

void appendInline(std::u16string& out, std::u16string_view text, bool displayAllowed)
{
    // copied marks the end of the last formula written. This relies on inlineFormulas returning
    // formulas in text order without overlaps. For "x \(y\) z", with a formula at 2..7, the output
    // is the prose "x ", then the formula written as "\(y\)", then the tail " z" after the loop.
    std::size_t copied = 0;
    for (const InlineFormula& found : inlineFormulas(text)) {
        appendProse(out, text.substr(copied, found.start - copied));
        // Where display math is not allowed, a display formula is set inline instead.
        appendFormula(out, found.formula, text.substr(found.start, found.end - found.start), found.display && displayAllowed);
        copied = found.end;
    }
    appendProse(out, text.substr(copied));
}

void appendHeading(std::u16string& out, const OutputBlock::Heading& heading)
{
    // Levels are clamped to 1..6 so the tag is one digit: level 0 gives h1 and level 9 gives h6.
    const char16_t level = static_cast<char16_t>(u'0' + std::clamp<std::int64_t>(heading.level, 1, 6));
    out += concat({u"<h", std::u16string_view(&level, 1), u">"});
    appendInline(out, heading.text, false);
    out += concat({u"</h", std::u16string_view(&level, 1), u">\n"});
}

void appendTable(std::u16string& out, const OutputBlock::Table& table)
{
    // A table without rows writes nothing at all, not even the table element.
    if (table.rows.empty()) return;
    std::size_t columns = 0;
    for (const auto& row : table.rows) columns = std::max(columns, row.size());
    // Numbers line up on the right, as in the LaTeX export.
    const std::u16string spec = latexColumnSpec(table.rows);
    out += u"<table border=\"1\" style=\"border-collapse:collapse\">\n";
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        // The first row always becomes the header inside thead. tbody is opened at the second row
        // and closed only when there is one, which keeps the element tags balanced.
        const bool header = r == 0;
        if (r == 0) out += u"<thead>\n";
        if (r == 1) out += u"<tbody>\n";
        out += u"<tr>";
        // Short rows are filled up, so every column has its cell.
        for (std::size_t k = 0; k < columns; ++k) {
            // The k < spec.size() check keeps the lookup inside the spec string; header cells are
            // never right-aligned.
            const bool right = !header && k < spec.size() && spec[k] == u'r';
            out += header ? u"<th>" : right ? u"<td style=\"text-align:right\">" : u"<td>";
            if (k < table.rows[r].size()) appendInline(out, table.rows[r][k], false);
            out += header ? u"</th>" : u"</td>";
        }
        out += u"</tr>\n";
        if (r == 0) out += u"</thead>\n";
    }
    if (table.rows.size() > 1) out += u"</tbody>\n";
    out += u"</table>\n";
}

void appendList(std::u16string& out, const OutputBlock::List& list)
{
    // No white space between the items: LibreOffice's HTML import ends each item with it.
    if (!list.ordered) out += u"<ul>";
    else if (list.start == 1) out += u"<ol>";
    else out += concat({u"<ol start=\"", fromUtf8(std::to_string(list.start)), u"\">"});
    for (const auto& item : list.items) {
        out += u"<li>";
        // List items may hold display math, unlike headings and table cells.
        appendInline(out, item, true);
        out += u"</li>";
    }
    out += list.ordered ? u"</ol>\n" : u"</ul>\n";
}

// One overload per block alternative. std::visit fails to compile if a block type has no overload
// here.
struct BlockWriter {
    std::u16string& out;

    void operator()(const OutputBlock::Heading& h) const { appendHeading(out, h); }
    void operator()(const OutputBlock::Paragraph& p) const
    {
        out += u"<p>";
        appendInline(out, p.text, true);
        out += u"</p>\n";
    }
    void operator()(const OutputBlock::Math& m) const
    {
        // A math block's source serves both as the parsed LaTeX and as the text shown if parsing
        // fails.
        appendFormula(out, m.source, m.source, true);
        out += u'\n';
    }
    void operator()(const OutputBlock::Table& t) const { appendTable(out, t); }
    void operator()(const OutputBlock::List& l) const { appendList(out, l); }
    void operator()(const OutputBlock::Code& c) const
    {
        out += u"<pre><code>";
        appendEscapedXML(out, c.text);
        out += u"</code></pre>\n";
    }
};

} // namespace

std::u16string htmlInline(std::u16string_view text, bool displayAllowed)
{
    std::u16string out;
    appendInline(out, text, displayAllowed);
    return out;
}

std::u16string htmlDocument(std::span<const OutputBlock> blocks)
{
    // One page is passed as a one-element list of pages, so the result is identical to the
    // multi-page form with no page break.
    return htmlDocument(std::span<const std::span<const OutputBlock>>(&blocks, 1));
}

std::u16string htmlDocument(std::span<const std::span<const OutputBlock>> pages)
{
    std::u16string out;
    // The XHTML namespace lets XML readers take the document as well as HTML ones.
    out += u"<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head><meta charset=\"utf-8\"/>"
           u"<title>Quillon</title></head>\n<body>\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // A rule on screen; word processors and print start the next page there.
        if (i > 0) out += u"<hr style=\"page-break-after: always\"/>\n";
        for (const OutputBlock& block : pages[i]) std::visit(BlockWriter{out}, block.value);
    }
    out += u"</body>\n</html>\n";
    return out;
}

std::optional<std::u16string> formulaMathML(std::span<const OutputBlock> blocks)
{
    // Exactly one block, and it must be a Math block. Here the LaTeX goes in an annotation, not in
    // alttext as it does in the HTML document.
    if (blocks.size() != 1) return std::nullopt;
    const auto* formula = blocks.front().as<OutputBlock::Math>();
    if (!formula) return std::nullopt;
    std::optional<math::MathNode> tree = soundFormula(formula->source);
    if (!tree) return std::nullopt;
    return concat({u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
                   math::mathML(*tree, {math::MathMLDisplay::block, math::LatexKeeping::annotation, formula->source}),
                   u"\n"});
}

} // namespace quillon::output
