/*
 * Converts UTF-16 text to UTF-8 and renders a formula tree as one line of text. dumpTree starts
 * dumpInto, which visits the node's variant with Dumper. Dumper appends to a single shared output
 * string and recurses through dumpInto, dumpList and dumpOptional for every child. Small name
 * tables turn enum values into words by their position. The group factory and the empty-group test
 * are the tree helpers declared on MathNode.
 */
#include "math/MathNode.h"

#include <algorithm>
#include <cstdio>

namespace quillon::math {

MathNode MathNode::group(std::vector<MathNode> children)
{
    return MathNode{node::Group{std::move(children)}};
}

// A non-group is never empty, and a group with no children is empty because the loop never runs;
// {{}} is empty because each child is checked recursively.
bool MathNode::isEmptyGroup() const
{
    const auto* g = as<node::Group>();
    if (!g)
        return false;
    for (const MathNode& child : g->children) {
        if (!child.isEmptyGroup())
            return false;
    }
    return true;
}

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    // Every UTF-16 unit yields at least one byte, so the input size is a lower bound for the
    // output.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one combines into one code point, e.g. D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the second unit is then skipped.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        // Byte count by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, and four
        // otherwise.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            // Only combined pairs reach this branch, so c is at most 0x10FFFF and c >> 18 fits the
            // lead byte.
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// Each name table is indexed by the enum's value, so its entries must follow the enum's
// declaration order, and a new enumerator needs a new entry.
const char* kindName(AtomKind kind)
{
    static constexpr const char* kNames[] = {"ord", "op", "bin", "rel", "open", "close", "punct", "inner"};
    return kNames[static_cast<int>(kind)];
}

const char* styleName(GlyphStyle style)
{
    static constexpr const char* kNames[] = {"italic", "upright", "bold", "math"};
    return kNames[static_cast<int>(style)];
}

const char* arrayKindName(ArrayKind kind)
{
    static constexpr const char* kNames[] = {"matrix", "aligned", "gathered", "cases"};
    return kNames[static_cast<int>(kind)];
}

const char* accentName(node::AccentKind kind)
{
    static constexpr const char* kNames[] = {
        "hat", "bar", "vec", "tilde", "dot", "ddot", "underline",
        "check", "breve", "acute", "grave", "ring", "dddot", "ddddot",
        "overleftarrow", "overrightarrow", "overleftrightarrow",
        "underleftarrow", "underrightarrow", "underleftrightarrow",
        "overbrace", "underbrace",
    };
    return kNames[static_cast<int>(kind)];
}

const char* cancelName(node::CancelKind kind)
{
    static constexpr const char* kNames[] = {"up", "down", "cross", "strike"};
    return kNames[static_cast<int>(kind)];
}

const char* lapName(node::LapKind kind)
{
    static constexpr const char* kNames[] = {"left", "right", "center"};
    return kNames[static_cast<int>(kind)];
}

// A column specification as written: l, c, r, with | for rules.
std::string columnText(const node::ArrayFormat& a)
{
    std::string out;
    // One slot per column plus a slot after the last column for a trailing rule. For example,
    // columns l,c,r with rules true,false,true,true give "|lc|r|".
    const std::size_t n = std::max(a.columns.size() + 1, a.verticalRules.size());
    for (std::size_t j = 0; j < n; ++j) {
        if (j < a.verticalRules.size() && a.verticalRules[j])
            out += '|';
        if (j < a.columns.size())
            out += "lcr"[static_cast<int>(a.columns[j])];
    }
    return out;
}

std::string delimiterText(const Delimiter& d)
{
    // An absent delimiter prints as "none" so it stays visible in the dump.
    return d.isNone() ? std::string("none") : toUtf8(d.glyph);
}

std::string number(double value)
{
    char buffer[32];
    // Four significant digits keep spaces short and stable, e.g. 0.166667 prints as "0.1667" and
    // 1.0 as "1".
    std::snprintf(buffer, sizeof buffer, "%.4g", value);
    return buffer;
}

// Declared ahead because Dumper and these helpers call each other recursively.
void dumpInto(std::string& out, const MathNode& n);
void dumpOptional(std::string& out, const char* mark, const std::optional<Boxed<MathNode>>& n);

void dumpList(std::string& out, const std::vector<MathNode>& list)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ' ';
        dumpInto(out, list[i]);
    }
}

// Holds a reference to the caller's string; every overload only appends to it.
struct Dumper {
    std::string& out;

    void operator()(const node::Atom& a)
    {
        // For example, "x/ord/italic".
        out += toUtf8(a.glyph) + "/" + kindName(a.kind) + "/" + styleName(a.style);
    }
    void operator()(const node::Text& t) { out += "text(\"" + toUtf8(t.string) + "\" " + styleName(t.style) + ")"; }
    void operator()(const node::Function& f)
    {
        out += "fn(" + toUtf8(f.name) + (f.limits ? " limits)" : ")");
    }
    void operator()(const node::LargeOp& o)
    {
        out += "op(" + toUtf8(o.glyph) + (o.limits ? " limits)" : ")");
    }
    void operator()(const node::Group& g)
    {
        out += "[";
        dumpList(out, g.children);
        out += "]";
    }
    void operator()(const node::Frac& f)
    {
        out += f.rule ? "frac(" : "frac-norule(";
        dumpInto(out, *f.numerator);
        out += ", ";
        dumpInto(out, *f.denominator);
        out += ")";
    }
    void operator()(const node::Sqrt& s)
    {
        out += "sqrt(";
        dumpInto(out, *s.radicand);
        if (s.index) {
            out += ", index ";
            // The first dereference opens the optional and the second opens the Boxed.
            dumpInto(out, **s.index);
        }
        out += ")";
    }
    void operator()(const node::Scripts& s)
    {
        out += "scripts(";
        dumpInto(out, *s.base);
        // The superscript is always printed before the subscript, whatever order the source used.
        if (s.sup) {
            out += " ^";
            dumpInto(out, **s.sup);
        }
        if (s.sub) {
            out += " _";
            dumpInto(out, **s.sub);
        }
        out += ")";
    }
    void operator()(const node::Fenced& f)
    {
        out += "fenced(" + delimiterText(f.left) + " ";
        dumpInto(out, *f.body);
        out += " " + delimiterText(f.right) + ")";
    }
    void operator()(const node::Accent& a)
    {
        out += std::string("accent(") + accentName(a.accent) + " ";
        dumpInto(out, *a.body);
        out += ")";
    }
    void operator()(const node::Space& s) { out += "space(" + number(s.em) + ")"; }
    void operator()(const node::Array& a)
    {
        out += std::string("array(") + arrayKindName(a.kind);
        if (a.small)
            out += " small";
        // Without a format, formatOrDefault returns a shared empty one, so neither "cols" nor
        // "hlines" is printed.
        const node::ArrayFormat& format = a.formatOrDefault();
        if (!format.columns.empty() || !format.verticalRules.empty())
            out += " cols " + columnText(format);
        if (!format.horizontalRules.empty()) {
            out += " hlines ";
            // One character per row boundary: '-' for a rule and '.' for none.
            for (bool rule : format.horizontalRules)
                out += rule ? '-' : '.';
        }
        for (const auto& row : a.rows) {
            out += " {";
            for (size_t i = 0; i < row.size(); ++i) {
                if (i)
                    out += " & ";
                dumpInto(out, row[i]);
            }
            out += "}";
        }
        out += ")";
    }
    void operator()(const node::UnderOver& u)
    {
        out += "underover(";
        dumpInto(out, *u.base);
        dumpOptional(out, " ^", u.over);
        dumpOptional(out, " _", u.under);
        out += ")";
    }
    void operator()(const node::XArrow& x)
    {
        out += "xarrow(" + toUtf8(x.glyph);
        dumpOptional(out, " ^", x.over);
        dumpOptional(out, " _", x.under);
        out += ")";
    }
    void operator()(const node::Framed& f)
    {
        out += "framed(";
        dumpInto(out, *f.body);
        out += ")";
    }
    void operator()(const node::Cancel& c)
    {
        out += std::string("cancel(") + cancelName(c.kind) + " ";
        dumpInto(out, *c.body);
        out += ")";
    }
    void operator()(const node::Phantom& p)
    {
        // Both flags give phantom, width alone gives hphantom, and every other case, including
        // neither flag, gives vphantom.
        out += p.keepWidth && p.keepHeight ? "phantom(" : p.keepWidth ? "hphantom(" : "vphantom(";
        dumpInto(out, *p.body);
        out += ")";
    }
    void operator()(const node::Smash& s)
    {
        // Both flags give smash, top alone gives smash-top, and every other case, including
        // neither flag, gives smash-bottom.
        out += s.top && s.bottom ? "smash(" : s.top ? "smash-top(" : "smash-bottom(";
        dumpInto(out, *s.body);
        out += ")";
    }
    void operator()(const node::Lap& l)
    {
        out += std::string("lap(") + lapName(l.kind) + " ";
        dumpInto(out, *l.body);
        out += ")";
    }
};

void dumpOptional(std::string& out, const char* mark, const std::optional<Boxed<MathNode>>& n)
{
    // An absent child prints nothing, not even its mark.
    if (!n)
        return;
    out += mark;
    dumpInto(out, **n);
}

void dumpInto(std::string& out, const MathNode& n)
{
    // std::visit dispatches on the held alternative, so Dumper needs an overload for every
    // alternative of MathNode::Value or this does not compile.
    std::visit(Dumper{out}, n.value);
}

} // namespace

std::string dumpTree(const MathNode& node)
{
    std::string out;
    dumpInto(out, node);
    return out;
}

} // namespace quillon::math
