#include "ui/ColorScheme.h"

#include "ui/Palette.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace quillon::ui {

namespace {

QPalette darkPalette()
{
    const auto color = [](const PaletteColor& named) { return named.resolved(Appearance::dark); };
    QPalette palette;
    palette.setColor(QPalette::Window, color(Palette::canvas));
    palette.setColor(QPalette::WindowText, color(Palette::ink));
    palette.setColor(QPalette::Base, color(Palette::surface));
    palette.setColor(QPalette::AlternateBase, color(Palette::hoverFill));
    palette.setColor(QPalette::Text, color(Palette::ink));
    palette.setColor(QPalette::Button, color(Palette::thumb));
    palette.setColor(QPalette::ButtonText, color(Palette::ink));
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, color(Palette::thumb));
    palette.setColor(QPalette::ToolTipText, color(Palette::ink));
    palette.setColor(QPalette::PlaceholderText, color(Palette::inkTertiary));
    palette.setColor(QPalette::Highlight, color(Palette::accent));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, color(Palette::accent));
    palette.setColor(QPalette::Light, color(Palette::thumb));
    palette.setColor(QPalette::Midlight, color(Palette::hairline));
    palette.setColor(QPalette::Mid, color(Palette::hairline));
    palette.setColor(QPalette::Dark, color(Palette::track));
    palette.setColor(QPalette::Shadow, Qt::black);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, color(Palette::inkTertiary));
    return palette;
}

} // namespace

void applyColorScheme(QApplication& application, bool dark)
{
    QApplication::setPalette(dark ? darkPalette() : application.style()->standardPalette());
}

} // namespace quillon::ui
