/*
 * Converts UTF-8 test literals to UTF-16 by reading each code point from its lead byte and
 * continuation bytes, then appending one unit or a surrogate pair.
 */
#pragma once
// UTF-8 test literals to the parser's UTF-16 text.

#include <string>
#include <string_view>

namespace quillon::math::test {

inline std::u16string u16(std::string_view utf8)
{
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        // Code points above 0xFFFF become a surrogate pair: for U+1F600, subtracting 0x10000
        // leaves 0xF600, which gives 0xD83D and then 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

} // namespace quillon::math::test
