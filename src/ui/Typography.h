#pragma once
// Fonts by interface size. Interface sizes are points of the layout (logical pixels), so a font
// of size 14 is 14 logical pixels tall however the platform counts its own points.

#include <QFont>

namespace quillon::ui {

QFont interfaceFont(double size, QFont::Weight weight = QFont::Normal);
QFont monospaceFont(double size, QFont::Weight weight = QFont::Normal);
QFont serifFont(double size, bool italic = false);

} // namespace quillon::ui
