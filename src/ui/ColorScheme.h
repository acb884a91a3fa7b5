#pragma once
// Light and dark windows: the palette the application shows for the desktop's colour scheme.

#include "ui/Palette.h"

class QEvent;

namespace quillon::ui {

// Makes the appearance's widget palette the application's. Qt 6.4 cannot switch the platform's
// scheme itself, so the palette carries it, and the named colours follow it.
void applyAppearance(Appearance appearance);

// Whether an event may have changed the colours a widget is drawn in.
bool isAppearanceEvent(const QEvent& event);

} // namespace quillon::ui
