/*
 * Merges a child box into an accumulating one by shifting each drawing item, then widens the
 * parent's extents to cover the child.
 */
#include "math/MathBox.h"

#include <algorithm>

namespace quillon::math {

void place(MathBox& into, MathBox child, double dx, double dy)
{
    for (MathBox::Item& item : child.items) {
        if (auto* g = std::get_if<MathBox::Glyphs>(&item)) {
            g->point.x += dx;
            // dy counts upwards while item y grows downwards, so the shift is subtracted here and
            // negated for paths.
            g->point.y -= dy;
        } else if (auto* f = std::get_if<MathBox::Fill>(&item)) {
            f->path.translate(dx, -dy);
        } else if (auto* s = std::get_if<MathBox::Stroke>(&item)) {
            s->path.translate(dx, -dy);
        }
        into.items.push_back(std::move(item));
    }
    // Extents only grow. For example, a child with ascent 5 and descent 2 placed at dy = 3 reaches
    // 8 above the baseline and -1 below it, so the parent's descent stays as it was.
    into.width = std::max(into.width, child.width + dx);
    into.ascent = std::max(into.ascent, child.ascent + dy);
    into.descent = std::max(into.descent, child.descent - dy);
}

} // namespace quillon::math
