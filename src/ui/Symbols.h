#pragma once
// Symbols by their interface names ("sidebar.left", "checkmark"): the desktop icon theme's
// look-alike where the theme has one, else the drawing shipped with the application.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace quillon::ui {

// The icon for a symbol name; an empty icon for a name neither the theme nor the shipped set has.
QIcon symbolIcon(const QString& name);

// The symbol drawn in one colour at a size in points, for the given device pixel ratio. The
// drawing is kept, so asking again (as every paint does) costs a lookup.
QPixmap symbolPixmap(const QString& name, int points, const QColor& color, qreal devicePixelRatio);

// The theme names tried for a symbol, in order (for tests and for adding rows).
QStringList themeNamesForSymbol(const QString& name);

} // namespace quillon::ui
