#pragma once
// Text conventions shared by the output processing: character classes, line splitting,
// trimming, user-perceived character counts and UTF-8 conversion.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::output {

// Unicode space separators plus the horizontal tab.
bool isWhitespace(char16_t c);
// Whitespace plus U+000A to U+000D and U+0085.
bool isWhitespaceOrLineBreak(char16_t c);
// The characters that end a line: U+000A to U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(char16_t c);

std::u16string_view trimWhitespace(std::u16string_view text);
std::u16string_view trimWhitespaceAndLineBreaks(std::u16string_view text);

// Splits at every single line-break character, so CR LF yields an empty line between.
std::vector<std::u16string_view> splitLines(std::u16string_view text);

// Joins with one U+000A between the parts.
template <typename Range>
std::u16string joinLines(const Range& parts, std::u16string_view separator = u"\n")
{
    std::size_t size = 0;
    for (const auto& part : parts) size += std::u16string_view(part).size() + separator.size();
    std::u16string joined;
    joined.reserve(size);
    bool first = true;
    for (const auto& part : parts) {
        if (!first) joined += separator;
        joined += std::u16string_view(part);
        first = false;
    }
    return joined;
}

// Builds text line by line into one buffer, with one U+000A between lines.
class LineJoiner {
public:
    explicit LineJoiner(std::size_t expectedSize = 0) { m_text.reserve(expectedSize); }
    void add(std::u16string_view line)
    {
        if (!m_empty) m_text += u'\n';
        m_text += line;
        m_empty = false;
    }
    std::u16string take() { return std::move(m_text); }

private:
    std::u16string m_text;
    bool m_empty = true;
};

// The parts one after another, in one allocation.
inline std::u16string concat(std::initializer_list<std::u16string_view> parts)
{
    std::size_t size = 0;
    for (std::u16string_view part : parts) size += part.size();
    std::u16string text;
    text.reserve(size);
    for (std::u16string_view part : parts) text += part;
    return text;
}

bool contains(std::u16string_view text, std::u16string_view part);
bool contains(std::u16string_view text, char16_t c);

// The text without control characters (C0, DEL and C1) other than tab and line feed, as a
// model's answer may hold them: escape sequences that retitle or clear a terminal or set its
// clipboard, a NUL. The other line breaks among them (CR, VT, FF, NEL) become line feeds, one
// for one, so the text keeps its lines.
std::u16string withoutControlCharacters(std::u16string_view text);

// Plain replace of every non-overlapping occurrence, left to right.
std::u16string replaceLiteral(std::u16string_view text, std::u16string_view from, std::u16string_view to);

// Number of user-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::u16string_view text);
// Whether the text has at least `count` user-perceived characters; stops counting early.
bool hasAtLeastCharacters(std::u16string_view text, std::size_t count);

// The first code point, or U+FFFF for empty text.
char32_t firstCodePoint(std::u16string_view text);
// Numeric in the Unicode sense: any character with a numeric type (digits, fractions, numerals).
bool isNumeric(char32_t c);

// Decodes UTF-8; malformed sequences become U+FFFD.
std::u16string fromUtf8(std::string_view utf8);
// Encodes UTF-8; lone surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);

} // namespace quillon::output
