#pragma once
// Light and dark windows: the palette the application shows for the desktop's colour scheme.

class QApplication;

namespace quillon::ui {

// Sets the application palette for the scheme: a dark palette for dark, the style's own for
// light. Qt 6.4 cannot switch the platform's scheme itself, so the palette carries it, and the
// named colours follow it.
void applyColorScheme(QApplication& application, bool dark);

} // namespace quillon::ui
