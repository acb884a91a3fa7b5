#pragma once
// A resolution-independent outline: rectangles, lines, quadratic curves.

#include <vector>

namespace quillon::math {

struct MathPoint {
    double x = 0;
    double y = 0;
};

class MathPath {
public:
    enum class Op { moveTo, lineTo, quadTo, close };
    struct Element {
        Op op;
        MathPoint point;   // end point (unused for close)
        MathPoint control; // quadTo only
    };

    void moveTo(double x, double y) { m_elements.push_back({Op::moveTo, {x, y}, {}}); }
    void lineTo(double x, double y) { m_elements.push_back({Op::lineTo, {x, y}, {}}); }
    void quadTo(double cx, double cy, double x, double y) { m_elements.push_back({Op::quadTo, {x, y}, {cx, cy}}); }
    void close() { m_elements.push_back({Op::close, {}, {}}); }
    // A closed rectangle from (x, y) with the given width and height, y downwards.
    void addRect(double x, double y, double width, double height);

    void translate(double dx, double dy);
    // Reflects every point inside [0, width]: x becomes width - x.
    void mirrorHorizontally(double width);

    const std::vector<Element>& elements() const { return m_elements; }
    bool isEmpty() const { return m_elements.empty(); }

private:
    std::vector<Element> m_elements;
};

} // namespace quillon::math
