#include "ui/Symbols.h"

#include <QImage>
#include <gtest/gtest.h>

namespace quillon::ui {
namespace {

// With no icon theme (as under the offscreen platform) the shipped drawing stands in, tinted.
TEST(Symbols, ShippedDrawingIsTintedInTheGivenColour)
{
    const QPixmap pixmap = symbolPixmap(QStringLiteral("checkmark"), 16, QColor(0x16, 0xA3, 0x4A), 2);
    ASSERT_EQ(pixmap.width(), 32);
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255) {
                ++inked;
                EXPECT_EQ(c.rgb(), QColor(0x16, 0xA3, 0x4A).rgb());
            }
        }
    }
    EXPECT_GT(inked, 20);
    EXPECT_TRUE(symbolIcon(QStringLiteral("no.such.symbol")).isNull());
}

} // namespace
} // namespace quillon::ui
