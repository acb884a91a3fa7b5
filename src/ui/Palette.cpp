/*
 * Resolves the palette's light and dark colour pairs into Qt colours and decides which appearance
 * is current. It uses the style hints' colour scheme when Qt reports one, and otherwise checks
 * whether the application palette's window colour is dark. widgetPalette fills a QPalette's roles
 * for one appearance, the same in the active and inactive groups, with tertiary ink for text in
 * the disabled group.
 */
#include "ui/Palette.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace quillon::ui {

QColor PaletteColor::resolved(Appearance appearance) const
{
    const quint32 rgb = appearance == Appearance::dark ? dark : light;
    // The colour is read as 0xRRGGBB: 0x336699 splits into red 0x33, green 0x66 and blue 0x99, and
    // the masks drop any bits above 24.
    return QColor::fromRgb(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

Appearance appearanceOf(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so a window colour below 128 counts as dark.
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

Appearance currentAppearance()
{
    // With no QGuiApplication there are no style hints or application palette to ask.
    if (!qGuiApp)
        return Appearance::light;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return Appearance::dark;
    case Qt::ColorScheme::Light:
        return Appearance::light;
    // An unknown scheme goes on to the palette check below, as do Qt builds before 6.5, where the
    // switch is not compiled.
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

QPalette widgetPalette(Appearance appearance)
{
    const auto colour = [appearance](const PaletteColor& color) { return color.resolved(appearance); };
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = colour(disabled ? Palette::inkTertiary : Palette::ink);
        palette.setColor(group, QPalette::Window, colour(Palette::surface));
        palette.setColor(group, QPalette::Base, colour(Palette::surface));
        palette.setColor(group, QPalette::AlternateBase, colour(Palette::canvas));
        // In the dark appearance buttons take the thumb colour instead of the surface.
        palette.setColor(group, QPalette::Button, colour(appearance == Appearance::dark ? Palette::thumb : Palette::surface));
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, colour(Palette::surface));
        palette.setColor(group, QPalette::PlaceholderText, colour(Palette::inkTertiary));
        palette.setColor(group, QPalette::Light, colour(Palette::hoverFill));
        palette.setColor(group, QPalette::Midlight, colour(Palette::hairline));
        palette.setColor(group, QPalette::Mid, colour(Palette::hairline));
        palette.setColor(group, QPalette::Dark, colour(Palette::inkTertiary));
        palette.setColor(group, QPalette::Shadow, colour(Palette::inkSecondary));
        palette.setColor(group, QPalette::Highlight, colour(Palette::accent));
        palette.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
        palette.setColor(group, QPalette::Link, colour(Palette::accent));
        palette.setColor(group, QPalette::ToolTipBase, colour(Palette::surface));
        palette.setColor(group, QPalette::ToolTipText, colour(Palette::ink));
    }
    return palette;
}

} // namespace quillon::ui
