/*
 * Checks that palette colours resolve to fixed values in each appearance, and that appearanceOf
 * reads a palette as dark or light from its Window colour.
 */
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace quillon::ui {
namespace {

TEST(Palette, ValuesAndAppearanceOfAPalette)
{
    EXPECT_EQ(Palette::ink.resolved(Appearance::light), QColor(0x14, 0x15, 0x18));
    EXPECT_EQ(Palette::accent.resolved(Appearance::dark), QColor(0x3D, 0x7B, 0xF2));
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x18, 0x19, 0x1C));
    EXPECT_EQ(appearanceOf(p), Appearance::dark);
    p.setColor(QPalette::Window, QColor(0xF7, 0xF8, 0xFA));
    EXPECT_EQ(appearanceOf(p), Appearance::light);
}

} // namespace
} // namespace quillon::ui
