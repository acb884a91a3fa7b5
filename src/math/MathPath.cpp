/*
 * Builds and reshapes outlines: addRect appends a closed four-corner subpath, clockwise in y-down
 * coordinates. translate shifts and mirrorHorizontally reflects every stored point and control
 * point in place; with width 10, x 2 becomes 8.
 */
#include "math/MathPath.h"

namespace quillon::math {

void MathPath::addRect(double x, double y, double width, double height)
{
    moveTo(x, y);
    lineTo(x + width, y);
    lineTo(x + width, y + height);
    lineTo(x, y + height);
    close();
}

void MathPath::translate(double dx, double dy)
{
    for (Element& e : m_elements) {
        e.point.x += dx;
        e.point.y += dy;
        e.control.x += dx;
        e.control.y += dy;
    }
}

void MathPath::mirrorHorizontally(double width)
{
    for (Element& e : m_elements) {
        e.point.x = width - e.point.x;
        e.control.x = width - e.control.x;
    }
}

} // namespace quillon::math
