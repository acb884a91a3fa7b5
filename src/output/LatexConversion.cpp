#include "output/FormatConversion.h"

#include "math/FormulaCheck.h"
#include "output/InlineMath.h"
#include "output/Pattern.h"
#include "output/Text.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace quillon::output {

std::u16string outputText(const Recognition& recognition, OutputFormat format)
{
    switch (format) {
    case OutputFormat::formatted:
    case OutputFormat::markdown:
        return recognition.markdown;
    case OutputFormat::latex:
        return latexText(recognition.task, recognition.blocks);
    case OutputFormat::csv:
        return csvText(recognition.blocks).value_or(std::u16string());
    }
    return recognition.markdown;
}

std::u16string latexText(OCRTask task, std::span<const OutputBlock> blocks)
{
    if (task == OCRTask::formula && blocks.size() == 1)
        if (const auto* math = blocks.front().as<OutputBlock::Math>()) return math->source;
    std::vector<std::u16string> parts;
    parts.reserve(blocks.size());
    for (const OutputBlock& block : blocks) parts.push_back(latexBlock(block));
    return joinLines(parts, u"\n\n");
}

namespace {

std::u16string latexHeading(const OutputBlock::Heading& heading)
{
    std::u16string_view name = heading.level <= 1 ? u"section" : heading.level == 2 ? u"subsection" : u"subsubsection";
    return concat({u"\\", name, u"*{", latexInline(heading.text, false), u"}"});
}

// Environments that make a display of their own; every other formula needs display math around it.
bool standsAlone(std::u16string_view source)
{
    constexpr std::u16string_view kBegin = u"\\begin{";
    if (!source.starts_with(kBegin)) return false;
    std::u16string_view rest = source.substr(kBegin.size());
    std::u16string_view name = rest.substr(0, rest.find(u'}'));
    if (name.ends_with(u'*')) name.remove_suffix(1);
    return name == u"equation" || name == u"align" || name == u"gather" || name == u"multline";
}

// What a formula holds outside braces and environments: column marks, row breaks.
struct TopLevel {
    bool ampersand = false;
    bool rowBreak = false;
};

TopLevel topLevelOf(std::u16string_view source)
{
    TopLevel top;
    int braces = 0;
    int environments = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        char16_t c = source[i];
        if (c == u'\\') {
            std::u16string_view rest = source.substr(i + 1);
            if (rest.starts_with(u"begin{")) ++environments;
            else if (rest.starts_with(u"end{") && environments > 0) --environments;
            else if (rest.starts_with(u'\\') && braces == 0 && environments == 0) top.rowBreak = true;
            ++i; // the escaped character is never a brace or a mark
        } else if (c == u'{') {
            ++braces;
        } else if (c == u'}') {
            if (braces > 0) --braces;
        } else if (c == u'&' && braces == 0 && environments == 0) {
            top.ampersand = true;
        }
    }
    return top;
}

std::u16string latexCode(const OutputBlock::Code& code);

// Past these lengths a formula is not parsed: inline math that long with marks that can go wrong
// is no formula but a run of stray delimiters, and a display that long is taken as written.
constexpr std::size_t kLongestCheckedInline = 2000;
constexpr std::size_t kLongestCheckedDisplay = 20000;

std::u16string latexMath(const OutputBlock::Math& math)
{
    // A formula LaTeX would reject (unbalanced braces, a stray "$", ...) is kept as written, as code.
    auto rejected = [](std::u16string_view formula) {
        return formula.size() <= kLongestCheckedDisplay && math::checkFormulaStructure(formula).has_value();
    };
    if (standsAlone(math.source)) {
        if (rejected(math.source)) return latexCode(OutputBlock::Code{math.source});
        return math.source;
    }
    // A blank line ends a paragraph, which display math must not contain.
    std::vector<std::u16string_view> lines;
    for (std::u16string_view line : splitLines(math.source))
        if (!trimWhitespace(line).empty()) lines.push_back(line);
    std::u16string body = joinLines(lines);
    if (body.empty()) return u"\\[ \\]";
    // Rows and columns written at the top level need an environment that takes them.
    TopLevel top = topLevelOf(body);
    if (top.ampersand) {
        if (rejected(concat({u"\\begin{aligned}", body, u"\\end{aligned}"}))) return latexCode(OutputBlock::Code{math.source});
        return concat({u"\\begin{align*}\n", body, u"\n\\end{align*}"});
    }
    if (rejected(body)) return latexCode(OutputBlock::Code{math.source});
    if (top.rowBreak) return concat({u"\\begin{gather*}\n", body, u"\n\\end{gather*}"});
    return concat({u"\\[\n", body, u"\n\\]"});
}

std::u16string latexList(const OutputBlock::List& list)
{
    std::u16string_view environment = list.ordered ? u"enumerate" : u"itemize";
    std::u16string out = concat({u"\\begin{", environment, u"}"});
    // The counter is stepped before each item, so it starts one below the first number.
    if (list.ordered && list.start != 1)
        out += concat({u"\n  \\setcounter{enumi}{", fromUtf8(std::to_string(list.start - 1)), u"}"});
    for (const auto& item : list.items) out += concat({u"\n  \\item ", latexInline(item)});
    out += concat({u"\n\\end{", environment, u"}"});
    return out;
}

std::u16string latexTable(const OutputBlock::Table& table)
{
    std::u16string out = concat({u"\\begin{tabular}{", latexColumnSpec(table.rows), u"}\n\\hline"});
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        out += u'\n';
        const auto& row = table.rows[r];
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (k > 0) out += u" & ";
            out += latexInline(row[k], false);
        }
        out += u" \\\\";
        if (r == 0) out += u"\n\\hline";
    }
    out += u"\n\\hline\n\\end{tabular}";
    return out;
}

std::u16string latexCode(const OutputBlock::Code& code)
{
    // The environment ends at the first "\end{verbatim}", so one inside the code is broken up.
    std::u16string text = contains(code.text, u"\\end{verbatim}")
                              ? replaceLiteral(code.text, u"\\end{verbatim}", u"\\end {verbatim}")
                              : code.text;
    return concat({u"\\begin{verbatim}\n", text, u"\n\\end{verbatim}"});
}

struct BlockWriter {
    std::u16string operator()(const OutputBlock::Heading& h) const { return latexHeading(h); }
    std::u16string operator()(const OutputBlock::Paragraph& p) const { return latexInline(p.text); }
    std::u16string operator()(const OutputBlock::Math& m) const { return latexMath(m); }
    std::u16string operator()(const OutputBlock::Table& t) const { return latexTable(t); }
    std::u16string operator()(const OutputBlock::List& l) const { return latexList(l); }
    std::u16string operator()(const OutputBlock::Code& c) const { return latexCode(c); }
};

} // namespace

std::u16string latexBlock(const OutputBlock& block)
{
    return std::visit(BlockWriter{}, block.value);
}

bool isNumberCell(std::u16string_view cell)
{
    static const Pattern ignored(u"[,%$€£\\s+−-]");
    // strtod in the C locale, whatever locale the process runs in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::u16string stripped = ignored.replaceAll(cell, u"");
    if (stripped.empty()) return false;
    std::string ascii;
    ascii.reserve(stripped.size());
    for (char16_t c : stripped) {
        // strtod reads ASCII only, and a NUL would end its input early.
        if (c == 0 || c > 0x7F) return false;
        ascii += static_cast<char>(c);
    }
    if (!cLocale) return false;
    char* end = nullptr;
    strtod_l(ascii.c_str(), &end, cLocale);
    return end == ascii.c_str() + ascii.size();
}

std::u16string latexColumnSpec(const RowList& rows)
{
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    std::u16string spec;
    for (std::size_t k = 0; k < columns; ++k) {
        bool numeric = k > 0;
        for (std::size_t r = 1; numeric && r < rows.size(); ++r)
            if (k < rows[r].size() && !isNumberCell(rows[r][k])) numeric = false;
        spec += numeric ? u'r' : u'l';
    }
    return spec;
}

namespace {

// Cheap test run before the math parser: a formula without these marks cannot be rejected, and
// most inline formulas ("$x^2$", "$\\frac{a}{b}$") have none, so they are not parsed twice.
bool mayBeRejected(std::u16string_view formula)
{
    int depth = 0;
    int superscripts = 0;
    int subscripts = 0;
    for (std::size_t i = 0; i < formula.size(); ++i) {
        switch (formula[i]) {
        case u'\\': {
            std::u16string_view rest = formula.substr(i + 1);
            if (rest.starts_with(u"left") || rest.starts_with(u"right") || rest.starts_with(u"begin") ||
                rest.starts_with(u"end") || rest.starts_with(u'(') || rest.starts_with(u')') ||
                rest.starts_with(u'[') || rest.starts_with(u']'))
                return true;
            ++i; // an escaped brace or mark is a character
            break;
        }
        case u'{': ++depth; break;
        case u'}':
            if (--depth < 0) return true;
            break;
        case u'&': case u'#': case u'$': return true;
        case u'^':
            if (++superscripts > 1) return true;
            break;
        case u'_':
            if (++subscripts > 1) return true;
            break;
        default: break;
        }
    }
    return depth != 0;
}

bool rejectedInline(std::u16string_view formula)
{
    if (!mayBeRejected(formula)) return false;
    return formula.size() > kLongestCheckedInline || math::checkFormulaStructure(formula).has_value();
}

} // namespace

std::u16string latexInline(std::u16string_view text)
{
    return latexInline(text, true);
}

std::u16string latexInline(std::u16string_view text, bool displayAllowed)
{
    std::u16string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t copied = 0;
    for (const InlineFormula& found : inlineFormulas(text)) {
        out += latexTextSegment(text.substr(copied, found.start - copied));
        std::u16string_view written = text.substr(found.start, found.end - found.start);
        if (rejectedInline(found.formula)) {
            // A formula LaTeX would reject is shown as the text it is. The walk goes on after it,
            // so no part of the text is judged twice.
            out += latexTextSegment(written);
        } else if (!displayAllowed && found.display) {
            // Table cells and headings are set in a line, where display math cannot go.
            out += concat({u"\\(", found.formula, u"\\)"});
        } else {
            out += written;
        }
        copied = found.end;
    }
    out += latexTextSegment(text.substr(copied));
    return out;
}

namespace {

bool isAsciiAlphanumeric(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Walks the words with scripts of a text. A match is a whole run of letters and digits (the
// look-behind rules out a start inside a run) followed by its script, so each attempt is
// bounded by the end of that script: the closing brace, or the end of the digits after a caret.
class ScriptedWords {
public:
    ScriptedWords(const Pattern& pattern, std::u16string_view text)
        : m_text(text), m_matcher(pattern, text), m_closeBrace(text, u"}"), m_newline(text, u"\n")
    {
    }

    const Pattern::Matcher* next()
    {
        std::size_t p = m_from;
        while (p < m_text.size()) {
            if (!isAsciiAlphanumeric(m_text[p])) {
                ++p;
                continue;
            }
            std::size_t runEnd = p;
            while (runEnd < m_text.size() && isAsciiAlphanumeric(m_text[runEnd])) ++runEnd;
            bool canStart = p == 0 || m_text[p - 1] != u'\\';
            std::size_t end = canStart ? scriptEnd(runEnd) : std::u16string_view::npos;
            if (end != std::u16string_view::npos && m_matcher.matchesAt(p, end)) {
                m_from = m_matcher.end();
                return &m_matcher;
            }
            p = runEnd;
        }
        m_from = m_text.size();
        return nullptr;
    }

private:
    std::size_t scriptEnd(std::size_t r)
    {
        if (r + 1 >= m_text.size() || (m_text[r] != u'^' && m_text[r] != u'_')) return std::u16string_view::npos;
        if (m_text[r + 1] == u'{') {
            std::size_t close = m_closeBrace.at(r + 3);
            if (close != std::u16string_view::npos && m_newline.at(r + 2) > close) return close + 1;
        }
        if (m_text[r] != u'^') return std::u16string_view::npos;
        std::size_t end = r + 1;
        while (end < m_text.size() && ((m_text[end] >= u'0' && m_text[end] <= u'9') || m_text[end] == u'+' || m_text[end] == u'-'))
            ++end;
        return end > r + 1 ? end : std::u16string_view::npos;
    }

    std::u16string_view m_text;
    Pattern::Matcher m_matcher;
    NextOccurrence m_closeBrace;
    NextOccurrence m_newline;
    std::size_t m_from = 0;
};

} // namespace

namespace {

// Prose with words that carry scripts turned into inline math.
std::u16string scriptedSegment(std::u16string_view text)
{
    static const Pattern scripted(
        uR"re((?<![A-Za-z0-9\\])[A-Za-z0-9]+(?:\^\{[^}\n]+\}|_\{[^}\n]+\}|\^[0-9+-]+))re");
    std::u16string out;
    std::size_t copied = 0;
    if (scripted.isValid() && (contains(text, u'^') || contains(text, u'_'))) {
        ScriptedWords words(scripted, text);
        while (const Pattern::Matcher* match = words.next()) {
            out += escapeLaTeX(text.substr(copied, match->start() - copied));
            out += u'$';
            out += text.substr(match->start(), match->end() - match->start());
            out += u'$';
            copied = match->end();
        }
    }
    out += escapeLaTeX(text.substr(copied));
    return out;
}

bool isWordCharacter(char16_t c)
{
    return isAsciiAlphanumeric(c) || c == u'_';
}

} // namespace

std::u16string latexTextSegment(std::u16string_view text)
{
    if (!contains(text, u'_')) return scriptedSegment(text);
    // "_words_" is Markdown emphasis: underscores outside words, with text hugging them inside.
    std::u16string out;
    std::size_t copied = 0;
    std::size_t p = text.find(u'_');
    while (p != std::u16string_view::npos) {
        bool opens = (p == 0 || (!isWordCharacter(text[p - 1]) && text[p - 1] != u'\\')) && p + 1 < text.size() &&
                     !isWhitespace(text[p + 1]) && text[p + 1] != u'_';
        std::size_t q = opens ? text.find(u'_', p + 1) : std::u16string_view::npos;
        if (q != std::u16string_view::npos && !isWhitespace(text[q - 1]) && text[q - 1] != u'\\' &&
            (q + 1 == text.size() || !isWordCharacter(text[q + 1]))) {
            out += scriptedSegment(text.substr(copied, p - copied));
            out += concat({u"\\emph{", scriptedSegment(text.substr(p + 1, q - p - 1)), u"}"});
            copied = q + 1;
            p = text.find(u'_', q + 1);
        } else {
            p = text.find(u'_', p + 1);
        }
    }
    out += scriptedSegment(text.substr(copied));
    return out;
}

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiPunctuation(char16_t c)
{
    return c < 0x80 && std::u16string_view(u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").find(c) != std::u16string_view::npos;
}

// Commands that mean something in running text and take no more than one braced argument;
// every other backslash word in prose is shown as written.
bool isTextCommand(std::u16string_view name)
{
    static const std::u16string_view kNames[] = {
        u"emph", u"textbf", u"textit", u"texttt", u"textsc", u"textsf", u"textrm", u"textup", u"textmd",
        u"textsl", u"underline", u"textsuperscript", u"textsubscript", u"ldots", u"dots", u"textellipsis",
        u"LaTeX", u"TeX", u"S", u"P", u"ss", u"ae", u"AE", u"oe", u"OE", u"o", u"O", u"l", u"L", u"aa", u"AA",
        u"quad", u"qquad", u"newline", u"linebreak", u"noindent", u"par", u"hfill", u"footnote", u"textbackslash",
        u"textasciitilde", u"textasciicircum", u"textbar", u"textless", u"textgreater", u"textdegree",
        u"copyright", u"textregistered", u"texttrademark", u"dag", u"ddag", u"pounds", u"today", u"slash",
        u"textendash", u"textemdash", u"textquoteleft", u"textquoteright", u"textquotedblleft",
        u"textquotedblright", u"textperiodcentered", u"textbullet",
    };
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

void appendEscaped(std::u16string& out, char16_t c)
{
    switch (c) {
    case u'%': case u'&': case u'#': case u'_': case u'$': case u'{': case u'}':
        out += u'\\';
        out += c;
        break;
    case u'^': out += u"\\textasciicircum{}"; break;
    case u'~': out += u"\\textasciitilde{}"; break;
    case u'\\': out += u"\\textbackslash{}"; break;
    case u'*': break; // drops Markdown emphasis markers
    default: out += c;
    }
}

} // namespace

std::u16string escapeLaTeX(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c != u'\\') {
            appendEscaped(out, c);
            continue;
        }
        char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
        if (isAsciiLetter(next)) {
            std::size_t end = i + 1;
            while (end < text.size() && isAsciiLetter(text[end])) ++end;
            std::u16string_view name = text.substr(i + 1, end - i - 1);
            out += isTextCommand(name) ? u"\\" : u"\\textbackslash{}";
            out += name;
            i = end - 1;
        } else if (next == u',' || next == u' ') {
            // Thin and ordinary spaces mean the same in Markdown prose and in LaTeX.
            out += u'\\';
            out += next;
            ++i;
        } else if (isAsciiPunctuation(next)) {
            // A Markdown escape: the character itself, as LaTeX writes it.
            if (next == u'*') out += u'*';
            else appendEscaped(out, next);
            ++i;
        } else {
            out += u"\\textbackslash{}";
        }
    }
    return out;
}

} // namespace quillon::output
