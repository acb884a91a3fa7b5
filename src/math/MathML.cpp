/*
 * Turns a MathNode tree into MathML text in UTF-16. mathML opens the math element with its display
 * mode and, if asked, the LaTeX source as an alttext attribute or a TeX annotation inside
 * semantics; then a Writer walks the tree. Writer::single emits one element per node and uses
 * std::visit to reach the write overload for each node type. Writer::sequence joins runs of digit
 * atoms into one mn, and Writer::content lets a cell start with an operator. All text goes through
 * appendEscaped, which uses ICU surrogate macros and general-category masks to classify
 * characters.
 */
#include "math/MathML.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <charconv>
#include <span>

namespace quillon::math {

namespace {

// Written as the xmlns of the root element, so readers recognise the content as MathML.
constexpr std::u16string_view kNamespace = u"http://www.w3.org/1998/Math/MathML";
// Written in place of any code unit that XML cannot carry, so the output stays well-formed.
constexpr char16_t kReplacement = u'\uFFFD';

// Ordinary symbols that read as identifiers although Unicode files most of them as math symbols.
constexpr std::u16string_view kLetterLike = u"\u221E\u2202\u2207\u2205\u2200\u2203\u2204\u00AC\u2220\u22A4\u22A5"
                                            u"\u25B3\u25BD\u00B0%#$\u210F\u2113\u211C\u2111\u2135\u2118";
// Characters a MathML renderer stretches on its own; set as a plain character, LaTeX keeps them
// at their natural size.
constexpr std::u16string_view kStretchyByDefault = u"()[]{}|\u2016\u27E8\u27E9\u230A\u230B\u2308\u2309";

// Control characters below 0x20 are refused except tab, newline and carriage return, and so are
// the surrogate range and the two noncharacters. A surrogate only reaches this test when it is
// unpaired, because appendEscaped copies well-formed pairs first.
bool isAllowedInXML(char32_t c)
{
    if (c < 0x20) return c == u'\t' || c == u'\n' || c == u'\r';
    if (c >= 0xD800 && c < 0xE000) return false;
    return c != 0xFFFE && c != 0xFFFF;
}

// Quotes are escaped in both modes but apostrophes never are, so every attribute value built from
// this output must be delimited by double quotes, as attribute() and mathML do.
void appendEscaped(std::u16string& out, std::u16string_view text, bool attribute)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A well-formed pair is copied unchanged before any other test; a lead unit without its
        // trail falls through and is replaced.
        if (U16_IS_LEAD(c) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
            out += c;
            out += text[++i];
            continue;
        }
        switch (c) {
        case u'&': out += u"&amp;"; continue;
        case u'<': out += u"&lt;"; continue;
        case u'>': out += u"&gt;"; continue;
        case u'"': out += u"&quot;"; continue;
        default: break;
        }
        // For example, U+0001 and an unpaired 0xD800 both come out as U+FFFD.
        if (!isAllowedInXML(c)) {
            out += kReplacement;
        } else if (attribute && (c == u'\t' || c == u'\n' || c == u'\r')) {
            // A reader would turn them into spaces; as references they survive.
            out += c == u'\t' ? u"&#9;" : c == u'\n' ? u"&#10;" : u"&#13;";
        } else {
            out += c;
        }
    }
}

// Returns 0 for empty text. A lone lead surrogate, or a lead at the end of the text, comes back as
// that single unit.
char32_t firstCodePoint(std::u16string_view text)
{
    if (text.empty()) return 0;
    if (U16_IS_LEAD(text[0]) && text.size() > 1 && U16_IS_TRAIL(text[1]))
        return U16_GET_SUPPLEMENTARY(text[0], text[1]);
    return text[0];
}

// A well-formed pair counts once and a lone surrogate counts as one, so "x" followed by one astral
// letter gives 2.
std::size_t codePointCount(std::u16string_view text)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (U16_IS_LEAD(text[i]) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) ++i;
        ++count;
    }
    return count;
}

// The code point at `i`, moving `i` past it; a lone surrogate is itself.
char32_t nextCodePoint(std::u16string_view text, std::size_t& i)
{
    const char16_t c = text[i++];
    if (U16_IS_LEAD(c) && i < text.size() && U16_IS_TRAIL(text[i])) return U16_GET_SUPPLEMENTARY(c, text[i++]);
    return c;
}

// The L mask covers every letter category, and the N mask covers decimal digits, letter numbers
// and other numbers.
bool isLetter(char32_t c) { return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; }
bool isNumberCharacter(char32_t c) { return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0; }

// Empty text is false, so an empty glyph never becomes an mn. "12" is numeric, but "1.5" is not,
// because '.' is punctuation; that is why the decimal point is handled separately in isNumberPart.
bool isNumeric(std::u16string_view glyph)
{
    if (glyph.empty()) return false;
    for (std::size_t i = 0; i < glyph.size();)
        if (!isNumberCharacter(nextCodePoint(glyph, i))) return false;
    return true;
}

// Accepts letters, numbers and combining marks only, and empty text is false. "rank" qualifies,
// while "a b" does not because of the space.
bool isWord(std::u16string_view text)
{
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextCodePoint(text, i);
        if (!isLetter(c) && !isNumberCharacter(c) && !(U_GET_GC_MASK(c) & U_GC_M_MASK)) return false;
    }
    return true;
}

// Only the first code point is tested. The letter-like table holds 16-bit units, so a
// supplementary character counts only if ICU classes it as a letter.
bool isIdentifierGlyph(std::u16string_view glyph)
{
    const char32_t c = firstCodePoint(glyph);
    return isLetter(c) || (c < 0x10000 && kLetterLike.find(char16_t(c)) != std::u16string_view::npos);
}

// The glyph must be a single code unit, so "||" is not matched even though "|" is.
bool stretchesByDefault(std::u16string_view glyph)
{
    return glyph.size() == 1 && kStretchyByDefault.find(glyph[0]) != std::u16string_view::npos;
}

// The face of an identifier: single letters are italic unless told otherwise, longer names upright.
std::u16string_view identifierVariant(GlyphStyle style, std::u16string_view text)
{
    // Returns empty whenever the MathML default already gives the wanted face: a one-character mi
    // is italic by default and a longer one is upright. For example, italic "x" and upright "sin"
    // get no attribute, upright "d" gets normal, and bold always gets bold.
    const bool single = codePointCount(text) == 1;
    switch (style) {
    case GlyphStyle::italic: return single ? u"" : u"italic";
    case GlyphStyle::bold: return u"bold";
    case GlyphStyle::upright:
    case GlyphStyle::math: return single ? u"normal" : u"";
    }
    // Reached only by a style value outside the listed enumerators.
    return u"";
}

// Fixed notation with four decimals, then trailing zeros and the point are trimmed: 0.5 becomes
// "0.5000", then "0.5em", and 2.0 becomes "2em". A tiny negative such as -0.00001 trims to "-0",
// which is normalised to "0em". A value whose fixed text does not fit in 32 characters makes
// to_chars fail, and it is written as 0.
std::u16string emText(double em)
{
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, em, std::chars_format::fixed, 4);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return std::u16string(text.begin(), text.end()) + u"em";
}

// The delimiter LaTeX means by a character after \left or \right.
std::u16string_view delimiterGlyph(const Delimiter& delimiter)
{
    // ASCII angle brackets map to the mathematical angle brackets. Every other glyph, including an
    // empty one, passes through unchanged.
    if (delimiter.glyph == u"<") return u"\u27E8";
    if (delimiter.glyph == u">") return u"\u27E9";
    return delimiter.glyph;
}

// The mark drawn for an accent kind: under puts it below the body, and stretches forces it to span
// the body whatever the body's width.
struct AccentMark {
    std::u16string_view glyph;
    bool under = false;
    bool stretches = false; // arrows and braces span their body whatever its width
};

// A kind outside the listed enumerators falls back to the hat mark.
AccentMark accentMark(node::AccentKind kind)
{
    using K = node::AccentKind;
    switch (kind) {
    case K::hat: return {u"^"};
    case K::bar: return {u"\u00AF"};
    case K::vec: return {u"\u2192"};
    case K::tilde: return {u"~"};
    case K::dot: return {u"\u02D9"};
    case K::ddot: return {u"\u00A8"};
    case K::underline: return {u"_", true};
    case K::check: return {u"\u02C7"};
    case K::breve: return {u"\u02D8"};
    case K::acute: return {u"\u00B4"};
    case K::grave: return {u"`"};
    case K::ring: return {u"\u02DA"};
    case K::dddot: return {u"\u20DB"};
    case K::ddddot: return {u"\u20DC"};
    case K::overleftarrow: return {u"\u2190", false, true};
    case K::overrightarrow: return {u"\u2192", false, true};
    case K::overleftrightarrow: return {u"\u2194", false, true};
    case K::underleftarrow: return {u"\u2190", true, true};
    case K::underrightarrow: return {u"\u2192", true, true};
    case K::underleftrightarrow: return {u"\u2194", true, true};
    case K::overbrace: return {u"\u23DE", false, true};
    case K::underbrace: return {u"\u23DF", true, true};
    }
    return {u"^"};
}

// Only ord atoms count, so a digit given another atom class is written as an operator and never
// joins a number.
bool isNumberAtom(const MathNode& n)
{
    const auto* atom = n.as<node::Atom>();
    return atom && atom->kind == AtomKind::ord && isNumeric(atom->glyph);
}

// Whether a node at position i continues or starts a number: digits, and a decimal point
// between or before digits.
bool isNumberPart(std::span<const MathNode> nodes, std::size_t i)
{
    // In "3", ".", "1" all three are parts, and a leading "." before "5" starts a number. A
    // trailing "." with no digit after it is left as an operator.
    if (isNumberAtom(nodes[i])) return true;
    const auto* atom = nodes[i].as<node::Atom>();
    return atom && atom->kind == AtomKind::ord && atom->glyph == u"." && i + 1 < nodes.size() && isNumberAtom(nodes[i + 1]);
}

// Whether scripts on this base go above and below (in display style; movable in the line).
bool takesLimits(const MathNode& base)
{
    // Only large operators and functions carry a limits flag; every other base keeps its scripts
    // beside it.
    if (const auto* op = base.as<node::LargeOp>()) return op->limits;
    if (const auto* function = base.as<node::Function>()) return function->limits;
    return false;
}

// Appends to a string it borrows, so that string must outlive the Writer.
class Writer {
public:
    explicit Writer(std::u16string& out) : m_out(out) {}

    // Exactly one element: a group of other than one node becomes an mrow.
    void single(const MathNode& n)
    {
        // A one-child group unwraps recursively, so {{x}} writes a bare mi. An empty group writes
        // an empty mrow.
        if (const auto* group = n.as<node::Group>()) {
            if (group->children.size() == 1) {
                single(group->children.front());
                return;
            }
            open(u"mrow");
            sequence(group->children);
            close(u"mrow");
            return;
        }
        // The overload is chosen by the variant's active alternative, so every alternative needs a
        // write overload here or the call does not compile.
        std::visit([this](const auto& value) { write(value); }, n.value);
    }

    // The nodes of a list, one after another; runs of digits become one number.
    void sequence(std::span<const MathNode> nodes)
    {
        // Collects glyphs of consecutive number parts; it is flushed before any other node is
        // written and once more at the end, so document order is kept.
        std::u16string number;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (isNumberPart(nodes, i)) {
                number += nodes[i].as<node::Atom>()->glyph;
                continue;
            }
            const auto* scripts = nodes[i].as<node::Scripts>();
            // "10^3" arrives as atom "1" then Scripts with base "0". The buffer "1" gains "0" and
            // is written as the base, giving msup(mn 10, mn 3). A lone "5^2" has an empty buffer
            // and takes the ordinary write path.
            if (scripts && !number.empty() && isNumberAtom(*scripts->base)) {
                // "10^3" scripts only the 0 in LaTeX, but the reader sees the number 10 raised.
                number += scripts->base->as<node::Atom>()->glyph;
                writeScripts(*scripts, number);
                number.clear();
                continue;
            }
            // Flushing first keeps any pending digits ahead of the node that ended the run.
            flushNumber(number);
            single(nodes[i]);
        }
        flushNumber(number);
    }

    // The content of a cell or a list; in the columns of an alignment after the first, a leading
    // relation stays a relation (it has a left side in the column before).
    void content(const MathNode& n, bool leadingInfix)
    {
        // A node that is not a group has no leading operator to treat specially.
        const auto* group = n.as<node::Group>();
        if (!group) {
            single(n);
            return;
        }
        std::span<const MathNode> nodes = group->children;
        if (leadingInfix && !nodes.empty()) {
            const auto* atom = nodes.front().as<node::Atom>();
            // Only rel and bin atoms are handled. Marking the operator infix stops a reader from
            // spacing it as a prefix operator; it is then dropped from the span so sequence does
            // not write it twice.
            if (atom && (atom->kind == AtomKind::rel || atom->kind == AtomKind::bin)) {
                writeOperator(atom->glyph, {u" form=\"infix\""});
                nodes = nodes.subspan(1);
            }
        }
        sequence(nodes);
    }

private:
    // Attributes are inserted verbatim, so each caller's attribute text must begin with a space.
    void open(std::u16string_view tag, std::u16string_view attributes = {})
    {
        m_out += u'<';
        m_out += tag;
        m_out += attributes;
        m_out += u'>';
    }

    void close(std::u16string_view tag)
    {
        m_out += u"</";
        m_out += tag;
        m_out += u'>';
    }

    // Attribute text is not escaped here; callers pass it ready-made or build it through
    // attribute().
    void token(std::u16string_view tag, std::u16string_view text, std::u16string_view attributes = {})
    {
        open(tag, attributes);
        appendEscaped(m_out, text, false);
        close(tag);
    }

    // Produces ` name="value"` with the value escaped in attribute mode, so tabs and newlines
    // survive as character references.
    static std::u16string attribute(std::u16string_view name, std::u16string_view value)
    {
        std::u16string out = std::u16string(u" ").append(name).append(u"=\"");
        appendEscaped(out, value, true);
        out += u'"';
        return out;
    }

    // Clears the buffer so the caller's next run starts empty.
    void flushNumber(std::u16string& number)
    {
        if (number.empty()) return;
        token(u"mn", number);
        number.clear();
    }

    // An empty variant means the MathML default face applies, so no attribute is written.
    void writeIdentifier(std::u16string_view text, GlyphStyle style)
    {
        const std::u16string_view variant = identifierVariant(style, text);
        token(u"mi", text, variant.empty() ? std::u16string() : attribute(u"mathvariant", variant));
    }

    void writeOperator(std::u16string_view glyph, std::u16string_view attributes = {})
    {
        std::u16string all(attributes);
        // Plain fences and bars keep their natural size, as LaTeX sets them. Fences after \left
        // and \right take writeFence instead and are stretched.
        if (stretchesByDefault(glyph)) all += u" stretchy=\"false\"";
        token(u"mo", glyph, all);
    }

    void write(const node::Atom& a)
    {
        // Non-ord atoms always become mo, even digits. An ord becomes mn if numeric, mi if
        // letter-like, and mo otherwise.
        if (a.kind != AtomKind::ord) {
            writeOperator(a.glyph);
        } else if (isNumeric(a.glyph)) {
            token(u"mn", a.glyph);
        } else if (isIdentifierGlyph(a.glyph)) {
            writeIdentifier(a.glyph, a.style);
        } else {
            writeOperator(a.glyph);
        }
    }

    void write(const node::Text& t)
    {
        // Checks run in order: a styled word becomes an identifier, an upright single letter
        // becomes one, and everything else becomes mtext. For example, \mathrm{dx} is two upright
        // letters and becomes mtext.
        if (t.style != GlyphStyle::upright && isWord(t.string)) {
            // \mathbf{x}, \mathit{rank}: an identifier in that face.
            writeIdentifier(t.string, t.style);
            return;
        }
        if (t.style == GlyphStyle::upright && codePointCount(t.string) == 1 && isLetter(firstCodePoint(t.string))) {
            // \mathrm{d}, \mathbb{R}: an upright identifier.
            writeIdentifier(t.string, t.style);
            return;
        }
        // Text keeps its spaces; a MathML reader trims and collapses ordinary ones.
        std::u16string text = t.string;
        // Only U+0020 is replaced; other space characters pass through unchanged.
        std::replace(text.begin(), text.end(), u' ', u'\u00A0');
        const std::u16string_view variant = t.style == GlyphStyle::bold ? u"bold" : t.style == GlyphStyle::italic ? u"italic" : u"";
        token(u"mtext", text, variant.empty() ? std::u16string() : attribute(u"mathvariant", variant));
    }

    // Function names are always upright, so "sin" gets no variant while a one-letter name gets
    // normal.
    void write(const node::Function& f) { writeIdentifier(f.name, GlyphStyle::upright); }

    void write(const node::LargeOp& o)
    {
        // movablelimits is added only when the operator takes limits, letting readers move them
        // beside it in inline style.
        token(u"mo", o.glyph, o.limits ? u" largeop=\"true\" movablelimits=\"true\"" : u" largeop=\"true\"");
    }

    void write(const node::Group& g)
    {
        open(u"mrow");
        sequence(g.children);
        close(u"mrow");
    }

    void write(const node::Frac& f)
    {
        // A fraction without a rule is written with zero line thickness, so no bar shows.
        open(u"mfrac", f.rule ? u"" : u" linethickness=\"0\"");
        single(*f.numerator);
        single(*f.denominator);
        close(u"mfrac");
    }

    void write(const node::Sqrt& s)
    {
        // The index is optional. With one, mroot takes the radicand first and the index second, as
        // MathML orders them.
        if (!s.index) {
            open(u"msqrt");
            single(*s.radicand);
            close(u"msqrt");
            return;
        }
        open(u"mroot");
        single(*s.radicand);
        single(**s.index);
        close(u"mroot");
    }

    void write(const node::Scripts& s) { writeScripts(s, {}); }

    // `number` replaces the base when a run of digits before it joins it.
    void writeScripts(const node::Scripts& s, std::u16string_view number)
    {
        // A joined number never takes limits, because a digit base is never a large operator or a
        // function.
        const bool limits = number.empty() && takesLimits(*s.base);
        std::u16string_view tag;
        // The tag is chosen before the no-script check; with neither script it goes unused and
        // only the base is written.
        if (limits) tag = s.sup && s.sub ? u"munderover" : s.sup ? u"mover" : u"munder";
        else tag = s.sup && s.sub ? u"msubsup" : s.sup ? u"msup" : u"msub";
        if (!s.sup && !s.sub) {
            single(*s.base);
            return;
        }
        open(tag);
        if (!number.empty()) {
            // The joined digits stand in for the base atom.
            token(u"mn", number);
        } else if (const auto* function = s.base->as<node::Function>(); function && limits) {
            // "lim" carries its limits like a large operator, below it in display and beside it in the line.
            token(u"mo", function->name, u" movablelimits=\"true\" form=\"prefix\"");
        } else {
            single(*s.base);
        }
        // The subscript is written before the superscript, following the child order that MathML
        // script elements require.
        if (s.sub) single(**s.sub);
        if (s.sup) single(**s.sup);
        close(tag);
    }

    void writeFence(const Delimiter& delimiter, std::u16string_view form)
    {
        // A none delimiter writes nothing, so \left. leaves only the body and the opposite fence.
        if (delimiter.isNone()) return;
        token(u"mo", delimiterGlyph(delimiter), std::u16string(u" fence=\"true\" form=\"").append(form).append(u"\" stretchy=\"true\""));
    }

    void write(const node::Fenced& f)
    {
        open(u"mrow");
        writeFence(f.left, u"prefix");
        content(*f.body, false);
        writeFence(f.right, u"postfix");
        close(u"mrow");
    }

    void write(const node::Accent& a)
    {
        const AccentMark mark = accentMark(a.accent);
        // A mark over one symbol keeps its size (\hat); over more it spans them (\widehat).
        const auto* group = a.body->as<node::Group>();
        // \hat{x} keeps the mark at natural size, while \hat over a two-node group stretches it.
        // Arrow and brace marks always stretch.
        const bool wide = mark.stretches || (group && group->children.size() > 1);
        // The mark itself says it is an accent: LibreOffice drops an accent the under/over
        // element declares, and MathML 3 readers take it from the mark alike.
        const std::u16string_view tag = mark.under ? u"munder" : u"mover";
        open(tag);
        single(*a.body);
        token(u"mo", mark.glyph, wide ? u" accent=\"true\" stretchy=\"true\"" : u" accent=\"true\" stretchy=\"false\"");
        close(tag);
    }

    void write(const node::Space& s)
    {
        // A self-closing mspace whose width is given in em through emText.
        m_out += u"<mspace";
        m_out += attribute(u"width", emText(s.em));
        m_out += u"/>";
    }

    // \overset, \underset, \stackrel: the base with its content set above and/or below.
    void write(const node::UnderOver& u)
    {
        // With neither a top nor a bottom part, the base is written alone.
        if (!u.over && !u.under) {
            single(*u.base);
            return;
        }
        const std::u16string_view tag = u.over && u.under ? u"munderover" : u.over ? u"mover" : u"munder";
        open(tag);
        single(*u.base);
        if (u.under) single(**u.under);
        if (u.over) single(**u.over);
        close(tag);
    }

    // \xrightarrow[below]{above}: a stretched arrow carrying its labels.
    void write(const node::XArrow& x)
    {
        // With no labels the arrow is a bare stretchy mo with no wrapper element.
        const std::u16string_view tag = x.over && x.under ? u"munderover" : x.over ? u"mover" : x.under ? u"munder" : u"";
        if (!tag.empty()) open(tag);
        token(u"mo", x.glyph, u" stretchy=\"true\"");
        if (x.under) single(**x.under);
        if (x.over) single(**x.over);
        if (!tag.empty()) close(tag);
    }

    void write(const node::Framed& f)
    {
        open(u"menclose", u" notation=\"box\"");
        single(*f.body);
        close(u"menclose");
    }

    void write(const node::Cancel& c)
    {
        // A kind outside the listed enumerators leaves the notation empty, and it is written as
        // notation="".
        std::u16string_view notation;
        switch (c.kind) {
        case node::CancelKind::up: notation = u"updiagonalstrike"; break;
        case node::CancelKind::down: notation = u"downdiagonalstrike"; break;
        case node::CancelKind::cross: notation = u"updiagonalstrike downdiagonalstrike"; break;
        case node::CancelKind::strike: notation = u"horizontalstrike"; break;
        }
        open(u"menclose", attribute(u"notation", notation));
        single(*c.body);
        close(u"menclose");
    }

    // \phantom keeps the body's room and shows nothing; \hphantom and \vphantom keep one
    // dimension of it.
    void write(const node::Phantom& p)
    {
        open(u"mphantom");
        // The full phantom wraps the body directly. Otherwise mpadded zeroes the dimension that is
        // not kept: height and depth when only width is kept, and width in every other case.
        if (p.keepWidth && p.keepHeight) {
            single(*p.body);
        } else {
            open(u"mpadded", p.keepWidth ? u" height=\"0\" depth=\"0\"" : u" width=\"0\"");
            single(*p.body);
            close(u"mpadded");
        }
        close(u"mphantom");
    }

    void write(const node::Smash& s)
    {
        // Each flag zeroes one side; with neither set, the mpadded carries no attributes and
        // changes nothing.
        std::u16string attributes;
        if (s.top) attributes += u" height=\"0\"";
        if (s.bottom) attributes += u" depth=\"0\"";
        open(u"mpadded", attributes);
        single(*s.body);
        close(u"mpadded");
    }

    // \mathllap, \mathrlap, \mathclap: no width, the body reaching out to one side or both.
    void write(const node::Lap& l)
    {
        std::u16string_view attributes;
        switch (l.kind) {
        // A negative lspace of the full width shifts the body entirely left of its zero-width
        // place, and half the width centres it. A right lap needs only the zero width.
        case node::LapKind::left: attributes = u" width=\"0\" lspace=\"-1width\""; break;
        case node::LapKind::right: attributes = u" width=\"0\""; break;
        case node::LapKind::center: attributes = u" width=\"0\" lspace=\"-0.5width\""; break;
        }
        open(u"mpadded", attributes);
        single(*l.body);
        close(u"mpadded");
    }

    void write(const node::Array& a)
    {
        // A table without rows is written as an empty mrow instead of an empty mtable.
        if (a.rows.empty()) {
            m_out += u"<mrow></mrow>";
            return;
        }
        std::size_t columns = 0;
        // The widest row sets the attribute lists; shorter rows write only their own cells.
        for (const auto& row : a.rows) columns = std::max(columns, row.size());
        std::u16string attributes;
        // Alternates two values: aligned with 4 columns gives "right left right left" and spacing
        // "0em 2em 0em", so each right and left pair sits tight with 2em between pairs.
        auto list = [](std::u16string_view even, std::u16string_view odd, std::size_t count) {
            std::u16string values;
            for (std::size_t k = 0; k < count; ++k) {
                if (k) values += u' ';
                values += k % 2 == 0 ? even : odd;
            }
            return values;
        };
        switch (a.kind) {
        case ArrayKind::aligned:
            attributes = attribute(u"columnalign", list(u"right", u"left", columns));
            if (columns > 1) attributes += attribute(u"columnspacing", list(u"0em", u"2em", columns - 1));
            attributes += u" displaystyle=\"true\"";
            break;
        case ArrayKind::gathered: attributes = u" displaystyle=\"true\""; break;
        case ArrayKind::cases:
            attributes = attribute(u"columnalign", list(u"left", u"left", columns));
            if (columns > 1) attributes += attribute(u"columnspacing", list(u"1em", u"1em", columns - 1));
            break;
        // A matrix uses the mtable defaults for alignment and spacing.
        case ArrayKind::matrix: break;
        }
        open(u"mtable", attributes);
        for (const auto& row : a.rows) {
            open(u"mtr");
            for (std::size_t k = 0; k < row.size(); ++k) {
                open(u"mtd");
                // Only aligned columns after the first may begin with a relation or binary
                // operator that is written as infix.
                content(row[k], a.kind == ArrayKind::aligned && k > 0);
                close(u"mtd");
            }
            close(u"mtr");
        }
        close(u"mtable");
    }

    std::u16string& m_out;
};

} // namespace

// Text-mode escaping for callers outside this file; quotes are escaped, and newlines stay literal.
void appendEscapedXML(std::u16string& out, std::u16string_view text)
{
    appendEscaped(out, text, false);
}

// The display option chooses block or inline. With alttext, the LaTeX source is escaped into the
// attribute; with annotation, it follows the presentation inside semantics.
std::u16string mathML(const MathNode& tree, const MathMLOptions& options)
{
    std::u16string out;
    out.reserve(256);
    out += u"<math xmlns=\"";
    out += kNamespace;
    out += options.display == MathMLDisplay::block ? u"\" display=\"block\"" : u"\" display=\"inline\"";
    if (options.keeping == LatexKeeping::altText) {
        out += u" alttext=\"";
        appendEscaped(out, options.latex, true);
        out += u'"';
    }
    out += u'>';
    Writer writer(out);
    // semantics takes exactly one presentation child before the annotation, so single wraps a
    // group of several nodes in an mrow.
    if (options.keeping == LatexKeeping::annotation) {
        out += u"<semantics>";
        writer.single(tree);
        out += u"<annotation encoding=\"application/x-tex\">";
        appendEscaped(out, options.latex, false);
        out += u"</annotation></semantics>";
    } else {
        // math accepts several children, so content writes a group's nodes directly without an
        // extra mrow.
        writer.content(tree, false);
    }
    out += u"</math>";
    return out;
}

} // namespace quillon::math
