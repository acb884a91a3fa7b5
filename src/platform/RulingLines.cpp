#include "platform/RulingLines.h"

#include "platform/LeptonicaPointers.h"

#include <QPainter>

#include <algorithm>

namespace quillon::platform {

namespace {

// Darker than this counts as ink; anti-aliased rules stay dark at their centre.
constexpr int kInkThreshold = 160;
// A rule runs at least this share of the page's width or height, and never less than the
// pixel lengths below, which are longer than any letter's stroke at reading sizes.
constexpr int kWidthShare = 25;
constexpr int kHeightShare = 40;
constexpr int kMinHorizontalLength = 40;
constexpr int kMinVerticalLength = 30;
// Thicker than this is a filled area, not a rule.
constexpr int kMaxThickness = 8;
// Bigger pictures are not searched: the opening's cost grows with the pixels.
constexpr qint64 kMaxPixels = 40'000'000;

// A one-bit picture with ink set, as Leptonica's morphology wants it.
PixPtr inkOf(const QImage& image)
{
    return inkPicture(image.convertToFormat(QImage::Format_Grayscale8), kInkThreshold);
}

void collect(Pix* ink, int width, int height, bool horizontal, std::vector<layout::Rect>& lines)
{
    PixPtr opened(pixOpenBrick(nullptr, ink, width, height));
    if (!opened) return;
    BoxaPtr boxes(pixConnComp(opened.get(), nullptr, 8));
    if (!boxes) return;
    const l_int32 count = boxaGetCount(boxes.get());
    for (l_int32 k = 0; k < count; ++k) {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        if (boxaGetBoxGeometry(boxes.get(), k, &x, &y, &w, &h) != 0) continue;
        const int thickness = horizontal ? h : w;
        if (thickness > kMaxThickness) continue;
        lines.push_back({double(x), double(y), double(x + w), double(y + h)});
    }
}

// A vertical rule of a table meets a horizontal one; the stems of large letters stand alone.
bool meetsAny(const layout::Rect& vertical, const std::vector<layout::Rect>& horizontals)
{
    constexpr double kReach = 6;
    for (const layout::Rect& h : horizontals) {
        const bool acrossX = vertical.centerX() >= h.left - kReach && vertical.centerX() <= h.right + kReach;
        const bool acrossY = h.centerY() >= vertical.top - kReach && h.centerY() <= vertical.bottom + kReach;
        if (acrossX && acrossY) return true;
    }
    return false;
}

} // namespace

std::vector<layout::Rect> findRulingLines(const QImage& image)
{
    std::vector<layout::Rect> lines;
    if (image.isNull() || qint64(image.width()) * image.height() > kMaxPixels) return lines;
    PixPtr ink = inkOf(image);
    if (!ink) return lines;
    const int horizontalLength = std::max(kMinHorizontalLength, image.width() / kWidthShare);
    const int verticalLength = std::max(kMinVerticalLength, image.height() / kHeightShare);
    collect(ink.get(), horizontalLength, 1, true, lines);
    std::vector<layout::Rect> verticals;
    collect(ink.get(), 1, verticalLength, false, verticals);
    const std::vector<layout::Rect> horizontals = lines;
    for (const layout::Rect& vertical : verticals)
        if (meetsAny(vertical, horizontals)) lines.push_back(vertical);
    return lines;
}

double typicalLetterHeight(const QImage& image)
{
    // Specks, dots and rules are no letters; a page's letters are far smaller than the page.
    constexpr int kMinLetterHeight = 4;
    constexpr int kMaxLetterShare = 10;
    if (image.isNull() || qint64(image.width()) * image.height() > kMaxPixels) return 0;
    PixPtr ink = inkOf(image);
    if (!ink) return 0;
    BoxaPtr boxes(pixConnCompBB(ink.get(), 8));
    if (!boxes) return 0;
    std::vector<int> heights;
    const l_int32 count = boxaGetCount(boxes.get());
    for (l_int32 k = 0; k < count; ++k) {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        if (boxaGetBoxGeometry(boxes.get(), k, &x, &y, &w, &h) != 0) continue;
        if (h >= kMinLetterHeight && h * kMaxLetterShare < image.height() && w * kMaxLetterShare < image.width())
            heights.push_back(h);
    }
    if (heights.empty()) return 0;
    const auto middle = heights.begin() + std::ptrdiff_t(heights.size() / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    return *middle;
}

QImage withoutRulingLines(const QImage& image, const std::vector<layout::Rect>& lines)
{
    if (lines.empty()) return image;
    QImage cleaned = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QPainter painter(&cleaned);
    // One pixel more on each side takes the anti-aliased edge along.
    for (const layout::Rect& line : lines)
        painter.fillRect(QRectF(QPointF(line.left - 1, line.top - 1), QPointF(line.right + 1, line.bottom + 1)), Qt::white);
    painter.end();
    return cleaned;
}

} // namespace quillon::platform
