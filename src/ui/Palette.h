#pragma once
// The named interface colours, each with a light and a dark value, following the appearance.

#include <QColor>
#include <QPalette>

namespace quillon::ui {

enum class Appearance { light, dark };

// The appearance the application is shown in now: the colour scheme of the platform theme
// where Qt reports one, else whether the application palette's window colour is dark.
Appearance currentAppearance();
// Whether a palette belongs to the dark appearance (its window colour is dark).
Appearance appearanceOf(const QPalette& palette);
bool isDarkAppearance();

// The widget palette of an appearance, built from the interface colours: every control the
// toolkit draws (text views, dialogs, menus, scroll bars) reads its colours from here.
QPalette widgetPalette(Appearance appearance);

// One named colour: 24-bit sRGB values for the two appearances.
struct PaletteColor {
    quint32 light;
    quint32 dark;

    QColor resolved(Appearance appearance) const;
    // The value for the current appearance.
    QColor current() const { return resolved(currentAppearance()); }
};

struct Palette {
    static constexpr PaletteColor ink{0x141518, 0xECEDEF};
    static constexpr PaletteColor inkSecondary{0x5D616B, 0x9A9EA7};
    static constexpr PaletteColor inkTertiary{0x9A9EA7, 0x5F636B};
    static constexpr PaletteColor surface{0xFFFFFF, 0x111214};
    static constexpr PaletteColor canvas{0xF7F8FA, 0x18191C};
    static constexpr PaletteColor hairline{0xE4E6EA, 0x2A2C31};
    static constexpr PaletteColor hoverFill{0xEEF0F3, 0x1B1C20};
    static constexpr PaletteColor track{0xF1F2F4, 0x1C1D21};
    static constexpr PaletteColor thumb{0xFFFFFF, 0x2F3137};
    static constexpr PaletteColor accent{0x2563EB, 0x3D7BF2};
    static constexpr PaletteColor success{0x16A34A, 0x22C55E};
};

} // namespace quillon::ui
