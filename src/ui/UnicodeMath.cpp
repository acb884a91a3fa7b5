/*
 * Turns a LaTeX string into plain Unicode with one left-to-right scan in convert. Commands go
 * through the MathSymbols lookups, braces are skipped and hyphens become minus signs. Each ^ or _
 * takes one argument, which is converted recursively and then mapped to super- or subscript
 * letters by appendScript.
 */
#include "ui/UnicodeMath.h"

#include "math/MathSymbols.h"

#include <optional>

namespace quillon::ui {
namespace {

namespace symbols = math::MathSymbols;

// Braced scripts nest without bound in hostile input; past this depth a script's argument is
// copied as it stands instead of converted, so the stack stays small.
constexpr int kMaxScriptDepth = 32;

constexpr char16_t kMinus = u'\u2212';

std::optional<char16_t> superscript(char16_t c)
{
    static constexpr char16_t kDigits[] = u"⁰¹²³⁴⁵⁶⁷⁸⁹";
    // The range check keeps c - '0' within 0 to 9, the ten glyphs before the terminating zero.
    if (c >= u'0' && c <= u'9') return kDigits[c - u'0'];
    switch (c) {
    case u'+': return u'⁺';
    // The minus sign is matched instead of '-' because convert has already turned hyphens in the
    // argument into it.
    case kMinus: return u'⁻';
    case u'=': return u'⁼';
    case u'(': return u'⁽';
    case u')': return u'⁾';
    case u'n': return u'ⁿ';
    case u'i': return u'ⁱ';
    case u'T': return u'ᵀ';
    default: return std::nullopt;
    }
}

std::optional<char16_t> subscript(char16_t c)
{
    static constexpr char16_t kDigits[] = u"₀₁₂₃₄₅₆₇₈₉";
    if (c >= u'0' && c <= u'9') return kDigits[c - u'0'];
    switch (c) {
    case u'+': return u'₊';
    case kMinus: return u'₋';
    case u'=': return u'₌';
    case u'(': return u'₍';
    case u')': return u'₎';
    case u'i': return u'ᵢ';
    case u'j': return u'ⱼ';
    case u'k': return u'ₖ';
    case u'n': return u'ₙ';
    case u't': return u'ₜ';
    case u'x': return u'ₓ';
    default: return std::nullopt;
    }
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

void appendCommand(std::u16string& out, std::u16string_view name)
{
    if (name.empty()) return;
    // The lookups run in this order, so a name found as a symbol never reaches the operator or
    // space tables.
    if (const symbols::Symbol* symbol = symbols::findSymbol(name)) {
        out += symbol->glyph;
    } else if (const symbols::LargeOperator* op = symbols::findLargeOperator(name)) {
        out += op->glyph;
    } else if (symbols::isOperatorName(name)) {
        out += name;
    } else if (symbols::findSpace(name)) {
        out += u' ';
    }
    // Anything else is dropped; the braces of its arguments go later and their contents stay.
}

// The script's mapped form when every character has one, else the marker and the text.
void appendScript(std::u16string& out, char16_t marker, const std::u16string& converted)
{
    std::u16string mapped;
    for (char16_t c : converted) {
        // One unmappable character returns the whole script as marker plus text: x^{2n} gives x²ⁿ,
        // but x^{2a} gives x^2a, since 'a' has no superscript and the braces are already gone.
        const std::optional<char16_t> m = marker == u'^' ? superscript(c) : subscript(c);
        if (!m) {
            out += marker;
            out += converted;
            return;
        }
        mapped += *m;
    }
    out += mapped;
}

std::u16string convert(std::u16string_view s, int depth)
{
    std::u16string out;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const char16_t c = s[i];
        if (c == u'\\') {
            ++i;
            const std::size_t start = i;
            while (i < n && isAsciiLetter(s[i])) ++i;
            std::u16string_view name = s.substr(start, i - start);
            // A backslash before a non-letter, as in \, or \{, names a one-character command; a
            // trailing backslash gives an empty name, which appendCommand drops.
            if (name.empty() && i < n) {
                name = s.substr(i, 1);
                ++i;
            }
            appendCommand(out, name);
        } else if (c == u'^' || c == u'_') {
            ++i;
            std::u16string_view argument;
            if (i < n && s[i] == u'{') {
                // The argument runs to the first closing brace after the opening one: in ^{a{b}c}
                // it is "a{b", and "c}" is then read as ordinary text. An unclosed brace takes the
                // rest of the string.
                const std::size_t close = s.find(u'}', i + 1);
                const std::size_t end = close == std::u16string_view::npos ? n : close;
                argument = s.substr(i + 1, end - i - 1);
                i = close == std::u16string_view::npos ? n : close + 1;
            } else if (i < n) {
                // A character outside the basic plane is one argument, both its halves.
                const std::size_t length = (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < n) ? 2 : 1;
                argument = s.substr(i, length);
                i += length;
            }
            const std::u16string converted =
                depth < kMaxScriptDepth ? convert(argument, depth + 1) : std::u16string(argument);
            appendScript(out, c, converted);
        } else if (c == u'{' || c == u'}') {
            ++i;
        } else {
            out += c == u'-' ? kMinus : c;
            ++i;
        }
    }
    return out;
}

} // namespace

std::u16string unicodeMath(std::u16string_view latex)
{
    return convert(latex, 0);
}

} // namespace quillon::ui
