#pragma once
// The tree a LaTeX math string parses into: plain values, children held by value.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillon::math {

// Atom classes; the order is the row and column order of the spacing table.
enum class AtomKind { ord, op, bin, rel, open, close, punct, inner };

// Which face a glyph is drawn in.
enum class GlyphStyle { italic, upright, bold, math };

enum class ArrayKind { matrix, aligned, gathered, cases };

// How a column of an array aligns its cells, from a column specification such as {l|cr}.
enum class ColumnAlign { left, center, right };

// A heap-held value with value semantics, so the node union can contain itself.
template<class T>
class Boxed {
public:
    Boxed(T value) : m_ptr(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : m_ptr(std::make_unique<T>(*other.m_ptr)) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other)
    {
        if (this != &other)
            m_ptr = std::make_unique<T>(*other.m_ptr);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    const T& operator*() const { return *m_ptr; }
    const T* operator->() const { return m_ptr.get(); }

private:
    std::unique_ptr<T> m_ptr;
};

// A stretchy delimiter: a glyph, or nothing (an empty glyph means none).
struct Delimiter {
    std::u16string glyph;
    bool isNone() const { return glyph.empty(); }
    static Delimiter none() { return {}; }
    static Delimiter of(std::u16string g) { return {std::move(g)}; }
};

struct MathNode;

namespace node {

// One symbol or character, with its spacing class and face.
struct Atom {
    std::u16string glyph;
    AtomKind kind = AtomKind::ord;
    GlyphStyle style = GlyphStyle::italic;
};
// A run of text (\text, \mathrm, commands nobody knows, ...), drawn as it stands.
struct Text {
    std::u16string string;
    GlyphStyle style = GlyphStyle::upright;
};
// An operator name such as sin, drawn upright; with limits its scripts go above and below in
// display style.
struct Function {
    std::u16string name;
    bool limits = false;
};
// A large operator such as ∑ or ∫.
struct LargeOp {
    std::u16string glyph;
    bool limits = false;
};
// A horizontal list (a brace group, a table cell, an argument).
struct Group {
    std::vector<MathNode> children;
};
// A fraction; without rule it is the rule-less form of binomials and \atop.
struct Frac {
    Boxed<MathNode> numerator;
    Boxed<MathNode> denominator;
    bool rule = true;
};
// A root, with an optional index.
struct Sqrt {
    Boxed<MathNode> radicand;
    std::optional<Boxed<MathNode>> index;
};
// A base with a superscript and/or a subscript.
struct Scripts {
    Boxed<MathNode> base;
    std::optional<Boxed<MathNode>> sup;
    std::optional<Boxed<MathNode>> sub;
};
// A body between stretchy delimiters (\left ... \right, matrices, cases).
struct Fenced {
    Delimiter left;
    Boxed<MathNode> body;
    Delimiter right;
};
// Marks over (or under) a body. The first seven are the classic accents; the rest stretch to
// the body's width (arrows and braces) or are further fixed-size marks.
enum class AccentKind {
    hat, bar, vec, tilde, dot, ddot, underline,
    check, breve, acute, grave, ring, dddot, ddddot,
    overleftarrow, overrightarrow, overleftrightarrow,
    underleftarrow, underrightarrow, underleftrightarrow,
    overbrace, underbrace,
};
struct Accent {
    Boxed<MathNode> body;
    AccentKind accent = AccentKind::hat;
};
// Explicit horizontal space in em, scaled by the font size at layout.
struct Space {
    double em = 0;
};
// The column specification and rules of an array ({l|c|r}, \hline).
struct ArrayFormat {
    // Alignment per column; columns past the end take the kind's own alignment.
    std::vector<ColumnAlign> columns;
    // verticalRules[j] draws a rule before column j (one more entry than columns: the last is
    // after the last column).
    std::vector<bool> verticalRules;
    // horizontalRules[i] draws a rule above row i; the entry after the last row is the rule
    // below the table.
    std::vector<bool> horizontalRules;
};
// A table of cells: matrices, alignments, cases, arrays.
struct Array {
    std::vector<std::vector<MathNode>> rows;
    ArrayKind kind = ArrayKind::gathered;
    // Cells set in script style (smallmatrix, subarray, \substack).
    bool small = false;
    // Only arrays that have a column specification or rules carry one.
    std::optional<Boxed<ArrayFormat>> format;

    const ArrayFormat& formatOrDefault() const
    {
        static const ArrayFormat none;
        return format ? **format : none;
    }
};
// Content set directly above and/or below a base (\overset, \underset, \stackrel). It takes
// part in spacing with the class of its base.
struct UnderOver {
    Boxed<MathNode> base;
    std::optional<Boxed<MathNode>> over;
    std::optional<Boxed<MathNode>> under;
};
// An arrow stretched to carry its labels (\xrightarrow[under]{over}); a relation. The glyph
// names the arrow (→ ← ↔ ⇒ ⇐ ⇔ ↦ ↪ ↩ ⇀ ↽ ⇌ =).
struct XArrow {
    std::u16string glyph;
    std::optional<Boxed<MathNode>> over;
    std::optional<Boxed<MathNode>> under;
};
// A body inside a rectangle (\boxed, \fbox).
struct Framed {
    Boxed<MathNode> body;
};
enum class CancelKind { up, down, cross, strike };
// A body struck through: / (up), \ (down), both (cross), or a horizontal line (strike).
struct Cancel {
    Boxed<MathNode> body;
    CancelKind kind = CancelKind::up;
};
// An invisible body that keeps its width and/or its height and depth (\phantom, \hphantom,
// \vphantom).
struct Phantom {
    Boxed<MathNode> body;
    bool keepWidth = true;
    bool keepHeight = true;
};
// A visible body whose height (top) and/or depth (bottom) count as zero (\smash).
struct Smash {
    Boxed<MathNode> body;
    bool top = true;
    bool bottom = true;
};
enum class LapKind { left, right, center };
// A visible body of zero width that sticks out to the left, the right or both (\mathllap,
// \mathrlap, \mathclap).
struct Lap {
    Boxed<MathNode> body;
    LapKind kind = LapKind::right;
};

} // namespace node

// One node of the tree; the alternatives are listed in their fixed case order (new cases are
// only ever added at the end).
struct MathNode {
    using Accent = node::AccentKind;
    using Value = std::variant<node::Atom, node::Text, node::Function, node::LargeOp, node::Group,
                               node::Frac, node::Sqrt, node::Scripts, node::Fenced, node::Accent,
                               node::Space, node::Array, node::UnderOver, node::XArrow, node::Framed,
                               node::Cancel, node::Phantom, node::Smash, node::Lap>;
    Value value;

    template<class T>
    const T* as() const { return std::get_if<T>(&value); }
    template<class T>
    bool is() const { return std::holds_alternative<T>(value); }

    static MathNode group(std::vector<MathNode> children = {});
    // True for a group whose children are all empty groups (recursively), e.g. {} or {{}}.
    bool isEmptyGroup() const;
};

// A one-line, deterministic rendering of a tree (UTF-8), for tests and diagnostics.
std::string dumpTree(const MathNode& node);

std::string toUtf8(std::u16string_view text);

} // namespace quillon::math
