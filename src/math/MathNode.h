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

struct Atom {
    std::u16string glyph;
    AtomKind kind = AtomKind::ord;
    GlyphStyle style = GlyphStyle::italic;
};
struct Text {
    std::u16string string;
    GlyphStyle style = GlyphStyle::upright;
};
struct Function {
    std::u16string name;
    bool limits = false;
};
struct LargeOp {
    std::u16string glyph;
    bool limits = false;
};
struct Group {
    std::vector<MathNode> children;
};
struct Frac {
    Boxed<MathNode> numerator;
    Boxed<MathNode> denominator;
    bool rule = true;
};
struct Sqrt {
    Boxed<MathNode> radicand;
    std::optional<Boxed<MathNode>> index;
};
struct Scripts {
    Boxed<MathNode> base;
    std::optional<Boxed<MathNode>> sup;
    std::optional<Boxed<MathNode>> sub;
};
struct Fenced {
    Delimiter left;
    Boxed<MathNode> body;
    Delimiter right;
};
enum class AccentKind { hat, bar, vec, tilde, dot, ddot, underline };
struct Accent {
    Boxed<MathNode> body;
    AccentKind accent = AccentKind::hat;
};
struct Space {
    double em = 0;
};
struct Array {
    std::vector<std::vector<MathNode>> rows;
    ArrayKind kind = ArrayKind::gathered;
};

} // namespace node

// One node of the tree; the alternatives are listed in their fixed case order.
struct MathNode {
    using Accent = node::AccentKind;
    using Value = std::variant<node::Atom, node::Text, node::Function, node::LargeOp, node::Group,
                               node::Frac, node::Sqrt, node::Scripts, node::Fenced, node::Accent,
                               node::Space, node::Array>;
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
