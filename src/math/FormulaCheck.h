#pragma once
// Judges whether a recognized formula is sound LaTeX before it is shown as if it were.

#include <optional>
#include <string>
#include <string_view>

namespace quillon::math {

// A short English description of the first problem of a formula ("unbalanced braces",
// "stray $", "& outside an alignment", "unknown command \foo", "unknown environment foo", ...),
// or none when the formula looks sound. Pure; the formula is read as math-mode content without delimiters.
std::optional<std::u16string> checkFormula(std::u16string_view latex);

// Like checkFormula, but only problems that stop LaTeX itself; commands and environments the
// typesetter does not know are no problem here (LaTeX may well know them).
std::optional<std::u16string> checkFormulaStructure(std::u16string_view latex);

} // namespace quillon::math
