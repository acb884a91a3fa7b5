#include "ui/Symbols.h"

#include <QImage>
#include <gtest/gtest.h>

#include <vector>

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

// Drawings are kept between calls: each part of a request must still get a drawing of its own,
// and a repeated request the same drawing.
TEST(Symbols, EveryPartOfARequestKeepsItsOwnDrawing)
{
    struct Request {
        const char* name;
        int points;
        QColor color;
        qreal ratio;
    };
    const QColor green(0x16, 0xA3, 0x4A);
    const QColor blue(0x25, 0x63, 0xEB);
    const Request requests[] = {
        {"checkmark", 16, green, 2},
        {"checkmark", 16, blue, 2},
        {"checkmark", 16, QColor(0x25, 0x63, 0xEB, 0x80), 2},
        {"checkmark", 12, blue, 2},
        {"checkmark", 12, blue, 1},
        {"checkmark", 12, blue, 1.5},
        {"xmark", 12, blue, 1.5},
    };
    std::vector<QImage> drawings;
    for (const Request& request : requests) {
        SCOPED_TRACE(::testing::Message() << request.name << " " << request.points << "pt "
                                          << qPrintable(request.color.name(QColor::HexArgb)) << " @" << request.ratio);
        const QString name = QString::fromLatin1(request.name);
        const QPixmap pixmap = symbolPixmap(name, request.points, request.color, request.ratio);
        EXPECT_EQ(pixmap.width(), qRound(request.points * request.ratio));
        EXPECT_EQ(pixmap.devicePixelRatio(), request.ratio);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // A translucent tint is stored premultiplied, which rounds its channels a little.
        const int slack = request.color.alpha() == 255 ? 0 : 2;
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 0) ++inked;
                // Edge pixels are partly covered; fully covered ones show the tint itself.
                if (c.alpha() == request.color.alpha()) {
                    EXPECT_NEAR(c.red(), request.color.red(), slack);
                    EXPECT_NEAR(c.green(), request.color.green(), slack);
                    EXPECT_NEAR(c.blue(), request.color.blue(), slack);
                }
            }
        }
        EXPECT_GT(inked, 10);
        EXPECT_EQ(symbolPixmap(name, request.points, request.color, request.ratio).toImage().convertToFormat(
                      QImage::Format_ARGB32),
                  image);
        for (const QImage& earlier : drawings) EXPECT_NE(image, earlier);
        drawings.push_back(image);
    }
}

} // namespace
} // namespace quillon::ui
