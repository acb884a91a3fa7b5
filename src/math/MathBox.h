#pragma once
// A laid-out formula: extents around a baseline and a flat list of drawing items.

#include "math/MathPath.h"
#include "math/TextMeasurer.h"

#include <memory>
#include <variant>
#include <vector>

namespace quillon::math {

// Item coordinates: the box's left edge at x = 0, the baseline at y = 0, y growing downwards.
struct MathBox {
    // A shaped text line whose baseline origin is at the point.
    struct Glyphs {
        std::shared_ptr<const ShapedText> line;
        MathPoint point;
    };
    // A closed path filled with the non-zero winding rule.
    struct Fill {
        explicit Fill(MathPath p) : path(std::move(p)) {}
        MathPath path;
    };
    // A path stroked with round caps and joins.
    struct Stroke {
        Stroke(MathPath p, double width) : path(std::move(p)), lineWidth(width) {}
        MathPath path;
        double lineWidth;
    };
    using Item = std::variant<Glyphs, Fill, Stroke>;

    double width = 0;
    double ascent = 0;
    double descent = 0;
    std::vector<Item> items;
};

// Puts a child box into an accumulating box, dx to the right and dy upwards.
void place(MathBox& into, MathBox child, double dx, double dy);

} // namespace quillon::math
