#include "ui/Palette.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace quillon::ui {

QColor PaletteColor::resolved(Appearance appearance) const
{
    const quint32 rgb = appearance == Appearance::dark ? dark : light;
    return QColor::fromRgb(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

Appearance appearanceOf(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

Appearance currentAppearance()
{
    if (!qGuiApp)
        return Appearance::light;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return Appearance::dark;
    case Qt::ColorScheme::Light:
        return Appearance::light;
    default:
        break;
    }
#endif
    return appearanceOf(QGuiApplication::palette());
}

bool isDarkAppearance()
{
    return currentAppearance() == Appearance::dark;
}

} // namespace quillon::ui
