#pragma once
// A plain-text approximation of a LaTeX formula, for inline math set in running text.

#include <string>
#include <string_view>

namespace quillon::ui {

// Commands become their glyphs (or vanish), braces are dropped, "-" becomes the minus sign,
// and scripts use the Unicode super- and subscript letters where every character has one.
std::u16string unicodeMath(std::u16string_view latex);

} // namespace quillon::ui
