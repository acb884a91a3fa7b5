#pragma once
// What the shapes of a line's letters tell of its typeface, for sources without font names.

#include "layout/Word.h"

#include <optional>
#include <vector>

namespace quillon::layout {

// Whether the letters of one line, left to right, stand on a fixed pitch as a typewriter's do:
// every letter's centre lies a whole number of steps from the first, spaces included. Nothing
// when there are too few letters to tell.
std::optional<bool> hasFixedPitch(const std::vector<Rect>& glyphs);

} // namespace quillon::layout
