#pragma once
// Lays a MathNode tree out into a MathBox: spacing, scripts, fractions, radicals, fences, arrays.

#include "math/MathBox.h"
#include "math/MathNode.h"
#include "math/TextMeasurer.h"

#include <cstddef>

namespace quillon::math {

// How much one layout may build. Past either bound the layout stops building and says so:
// what such a formula would draw is no formula a reader could take in, and laying it out whole
// would take minutes and gigabytes.
struct LayoutLimits {
    std::size_t boxes = 1'000'000; // nodes laid out
    std::size_t glyphs = 100'000;  // characters shaped

    static LayoutLimits unbounded();
};

class MathLayout {
public:
    // Height of the math axis above the baseline, in em.
    static constexpr double kAxis = 0.258;

    explicit MathLayout(TextMeasurer& measurer, LayoutLimits limits = LayoutLimits::unbounded())
        : m_measurer(measurer), m_limits(limits)
    {
    }

    // True once a bound was passed: the box laid out since is incomplete and must not be shown.
    bool exceeded() const { return m_exceeded; }

    // The top-level call passes display true, script false and the font size in points.
    MathBox layout(const MathNode& node, bool display, bool script, double size);
    MathBox glyphRun(std::u16string_view text, GlyphStyle style, double size);

    // Fraction rules, radical strokes and accent bars, in points.
    static double ruleThickness(double size);
    // The space between two neighbouring atoms, in em.
    static double spacing(AtomKind previous, AtomKind current, bool script);
    // The class a node takes part in spacing with.
    static AtomKind atomClass(const MathNode& node);
    // A horizontal arrow (or double line) of the given glyph's shape, length long, centred on
    // height y above the baseline: stroke items only, x from 0 to length.
    static MathBox arrowShape(std::u16string_view glyph, double length, double y, double size);

private:
    struct Params {
        bool display;
        bool script;
        double size;
    };
    struct NodeLayout;
    friend struct NodeLayout;

    MathBox layoutNode(const MathNode& node, Params p);
    MathBox list(const std::vector<MathNode>& children, Params p, bool leadingOrd = false);
    MathBox largeOp(const node::LargeOp& op, Params p);
    MathBox frac(const node::Frac& f, Params p);
    MathBox sqrt(const node::Sqrt& s, Params p);
    MathBox scripts(const node::Scripts& s, Params p);
    MathBox fenced(const node::Fenced& f, Params p);
    MathBox delimiter(const Delimiter& d, bool right, double h, double size);
    MathBox accent(const node::Accent& a, Params p);
    MathBox glyphAccent(MathBox body, bool italicAtom, std::u16string_view glyph, double glyphSize, double size);
    MathBox stretchedMark(MathBox body, node::AccentKind kind, double size);
    MathBox array(const node::Array& a, Params p);
    MathBox underOver(const node::UnderOver& u, Params p);
    MathBox xarrow(const node::XArrow& x, Params p);
    MathBox framed(const node::Framed& f, Params p);
    MathBox cancel(const node::Cancel& c, Params p);
    MathBox phantom(const node::Phantom& ph, Params p);
    MathBox smash(const node::Smash& sm, Params p);
    MathBox lap(const node::Lap& l, Params p);
    static Params scriptParams(double size);

    TextMeasurer& m_measurer;
    LayoutLimits m_limits;
    std::size_t m_boxes = 0;
    std::size_t m_glyphs = 0;
    bool m_exceeded = false;
};

} // namespace quillon::math
