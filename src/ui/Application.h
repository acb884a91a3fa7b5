#pragma once
// What the windowed application needs from its surroundings.

namespace quillon::ui {

// Whether a window can be shown: a display server is named, or Qt is told which platform to use.
bool hasDisplay();

} // namespace quillon::ui
