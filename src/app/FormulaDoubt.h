#pragma once
// Whether a formula answer parses: a model's formula with unbalanced braces or a stray "$" is
// kept, but flagged, so nobody pastes it into a paper believing it was read correctly.

#include "output/Recognition.h"

#include <optional>
#include <string>

namespace quillon::app {

// The first problem of a formula answer (its one math block, else its whole text), or none.
std::optional<std::u16string> formulaProblem(const output::Recognition& recognition);

} // namespace quillon::app
