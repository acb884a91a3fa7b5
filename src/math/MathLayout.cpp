/*
 * Turns a parsed formula tree into a MathBox of glyph runs, filled paths and stroked paths.
 * layoutNode sends each node through the NodeLayout visitor to the method for its kind. Each
 * method lays out its children by calling layoutNode again and joins the results with place. Every
 * node and every glyph run counts against m_limits. Once either count passes its limit, m_exceeded
 * is set and every later layoutNode and glyphRun returns an empty box. Lengths are fractions of
 * the current type size, and kAxis times the size is the height of the math axis.
 */
#include "math/MathLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace quillon::math {

namespace {

// The integral signs: largeOp sets them larger than other operators, and scripts moves their
// scripts apart.
constexpr std::u16string_view kIntegrals = u"\u222B\u222C\u222D\u222E\u2A0C\u222F\u2230\u2232\u2233";

bool isIntegral(const std::u16string& glyph)
{
    // An empty glyph is ruled out here because an empty view is found at position 0 of any string.
    return !glyph.empty() && kIntegrals.find(glyph) != std::u16string_view::npos;
}

bool isIntegralBase(const MathNode& n)
{
    const auto* op = n.as<node::LargeOp>();
    return op && isIntegral(op->glyph);
}

// These wrap one filled or stroked path with given extents; the drawn delimiter shapes use them.
MathBox fillBox(MathPath path, double width, double ascent, double descent)
{
    MathBox box{width, ascent, descent, {}};
    box.items.emplace_back(std::in_place_type<MathBox::Fill>, std::move(path));
    return box;
}

MathBox strokeBox(MathPath path, double lineWidth, double width, double ascent, double descent)
{
    MathBox box{width, ascent, descent, {}};
    box.items.emplace_back(std::in_place_type<MathBox::Stroke>, std::move(path), lineWidth);
    return box;
}

} // namespace

// The rule is 5% of the size but never thinner than 0.9. For example, size 10 gives 0.9 and size
// 30 gives 1.5.
double MathLayout::ruleThickness(double size)
{
    return std::max(0.05 * size, 0.9);
}

// Returns the space between two neighbouring atoms in em, to be multiplied by the size. For
// example, an ordinary atom before a relation gets 5/18, but nothing in a script.
double MathLayout::spacing(AtomKind previous, AtomKind current, bool script)
{
    using K = AtomKind;
    // Relations are checked first, so a relation next to a binary operator gets relation spacing.
    // There is no space after an opening, before a closing or punctuation, between two relations,
    // or in scripts.
    if (previous == K::rel || current == K::rel) {
        if (current == K::close || current == K::punct || previous == K::open
            || (previous == K::rel && current == K::rel) || script)
            return 0;
        return 5.0 / 18;
    }
    if (previous == K::bin || current == K::bin)
        return script ? 0 : 2.0 / 9;
    if (previous == K::punct)
        return script ? 0 : 1.0 / 6;
    // Space beside an operator is kept even in scripts, unlike the binary, punctuation and inner
    // cases.
    if (previous == K::op && (current == K::ord || current == K::op || current == K::inner))
        return 1.0 / 6;
    if (current == K::op && (previous == K::ord || previous == K::close || previous == K::inner))
        return 1.0 / 6;
    if (previous == K::inner) {
        if (current == K::close || current == K::punct)
            return 0;
        return script ? 0 : 1.0 / 6;
    }
    if (previous == K::open)
        return 0;
    if (current == K::inner)
        return script ? 0 : 1.0 / 6;
    return 0;
}

// Classifies a node for spacing. Scripts and over/under constructions take their base's class,
// fractions and fenced groups count as inner, stretched arrows as relations, and anything else,
// including groups of zero or several children, as ordinary.
AtomKind MathLayout::atomClass(const MathNode& n)
{
    // Single-child groups are unwrapped in a loop: nesting can be deep.
    const MathNode* cur = &n;
    for (;;) {
        if (const auto* a = cur->as<node::Atom>())
            return a->kind;
        if (cur->is<node::Function>() || cur->is<node::LargeOp>())
            return AtomKind::op;
        if (const auto* g = cur->as<node::Group>()) {
            if (g->children.size() != 1)
                return AtomKind::ord;
            cur = &g->children.front();
            continue;
        }
        if (cur->is<node::Frac>() || cur->is<node::Fenced>())
            return AtomKind::inner;
        if (const auto* s = cur->as<node::Scripts>()) {
            cur = &*s->base;
            continue;
        }
        if (const auto* u = cur->as<node::UnderOver>()) { // \overset{def}{=} is a relation
            cur = &*u->base;
            continue;
        }
        if (cur->is<node::XArrow>())
            return AtomKind::rel;
        return AtomKind::ord;
    }
}

// No limit on boxes or glyphs.
LayoutLimits LayoutLimits::unbounded()
{
    return {std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max()};
}

// Public entry point: the flags and size become the Params that every nested layout call receives,
// possibly changed.
MathBox MathLayout::layout(const MathNode& node, bool display, bool script, double size)
{
    return layoutNode(node, Params{display, script, size});
}

MathBox MathLayout::glyphRun(std::u16string_view text, GlyphStyle style, double size)
{
    // Empty text returns an empty box without counting toward the glyph limit.
    if (text.empty() || m_exceeded)
        return {};
    // UTF-16 units are counted. The run that crosses the limit is dropped as well, and it stops
    // all later runs.
    m_glyphs += text.size();
    if (m_glyphs > m_limits.glyphs) {
        m_exceeded = true;
        return {};
    }
    MeasuredText m = m_measurer.measure(text, style, size);
    MathBox box;
    // The ink may overhang the advance, as italic letters do, so the width covers both. Ink
    // heights count upwards from the baseline, and both extents are clamped at zero.
    box.width = std::max(m.width, m.ink.right);
    box.ascent = std::max(m.ink.top, 0.0);
    box.descent = std::max(-m.ink.bottom, 0.0);
    box.items.push_back(MathBox::Glyphs{std::move(m.line), {0, 0}});
    return box;
}

// Visitor binding the layout object and the current params to each node alternative. Leaf nodes
// become glyph runs or blank space; the others go to their method.
struct MathLayout::NodeLayout {
    MathLayout& self;
    Params p;

    MathBox operator()(const node::Atom& a) { return self.glyphRun(a.glyph, a.style, p.size); }
    MathBox operator()(const node::Text& t)
    {
        // Text in math style is set upright; other text styles are kept.
        return self.glyphRun(t.string, t.style == GlyphStyle::math ? GlyphStyle::upright : t.style, p.size);
    }
    MathBox operator()(const node::Function& f) { return self.glyphRun(f.name, GlyphStyle::upright, p.size); }
    MathBox operator()(const node::LargeOp& op) { return self.largeOp(op, p); }
    MathBox operator()(const node::Group& g) { return self.list(g.children, p); }
    MathBox operator()(const node::Frac& f) { return self.frac(f, p); }
    MathBox operator()(const node::Sqrt& s) { return self.sqrt(s, p); }
    MathBox operator()(const node::Scripts& s) { return self.scripts(s, p); }
    MathBox operator()(const node::Fenced& f) { return self.fenced(f, p); }
    MathBox operator()(const node::Accent& a) { return self.accent(a, p); }
    // A space is blank width only, with no height and no items.
    MathBox operator()(const node::Space& s) { return MathBox{p.size * s.em, 0, 0, {}}; }
    MathBox operator()(const node::Array& a) { return self.array(a, p); }
    MathBox operator()(const node::UnderOver& u) { return self.underOver(u, p); }
    MathBox operator()(const node::XArrow& x) { return self.xarrow(x, p); }
    MathBox operator()(const node::Framed& f) { return self.framed(f, p); }
    MathBox operator()(const node::Cancel& c) { return self.cancel(c, p); }
    MathBox operator()(const node::Phantom& ph) { return self.phantom(ph, p); }
    MathBox operator()(const node::Smash& sm) { return self.smash(sm, p); }
    MathBox operator()(const node::Lap& l) { return self.lap(l, p); }
};

MathBox MathLayout::layoutNode(const MathNode& node, Params p)
{
    // Every node counts, laid out or not. With a box limit of N, the (N+1)-th node and everything
    // after it comes out empty.
    if (m_exceeded || ++m_boxes > m_limits.boxes) {
        m_exceeded = true;
        return {};
    }
    return std::visit(NodeLayout{*this, p}, node.value);
}

// A horizontal list; leadingOrd spaces the first item as if an ordinary atom stood before it.
MathBox MathLayout::list(const std::vector<MathNode>& children, Params p, bool leadingOrd)
{
    MathBox box;
    double x = 0;
    bool first = !leadingOrd;
    AtomKind previous = AtomKind::ord;
    for (const MathNode& child : children) {
        // Explicit spaces add their width but change neither previous nor first, so spacing after
        // them still depends on the atom before the space.
        if (const auto* space = child.as<node::Space>()) {
            x += p.size * space->em;
            continue;
        }
        AtomKind current = atomClass(child);
        // A binary operator with nothing to combine on its left becomes ordinary. Examples are a
        // leading minus, or the minus in "a = -b" after the relation; it then gets no binary
        // spacing.
        if (current == AtomKind::bin
            && (first || previous == AtomKind::bin || previous == AtomKind::op || previous == AtomKind::rel
                || previous == AtomKind::open || previous == AtomKind::punct))
            current = AtomKind::ord;
        // The first item gets no leading space unless leadingOrd made first false, in which case
        // it is spaced as if an ordinary atom stood before it.
        if (!first)
            x += p.size * spacing(previous, current, p.script);
        // The child's width is read before the move, since place takes the box by value.
        MathBox childBox = layoutNode(child, p);
        const double childWidth = childBox.width;
        place(box, std::move(childBox), x, 0);
        x += childWidth;
        previous = current;
        first = false;
    }
    // Trailing spaces leave no item behind, so the width is taken from the running x as well.
    box.width = std::max(box.width, x);
    return box;
}

MathBox MathLayout::largeOp(const node::LargeOp& op, Params p)
{
    const bool integral = isIntegral(op.glyph);
    // Integrals are enlarged more than other operators, and display style enlarges both.
    const double factor = p.display ? (integral ? 1.75 : 1.5) : (integral ? 1.25 : 1.15);
    MathBox run = glyphRun(op.glyph, GlyphStyle::math, p.size * factor);
    // The glyph is shifted so that the middle of its ink sits on the axis. For example, ascent 12
    // and descent 4 put the middle 4 above the baseline, so the glyph moves up by kAxis * size -
    // 4.
    const double dy = kAxis * p.size - (run.ascent - run.descent) / 2;
    MathBox box;
    place(box, std::move(run), 0, dy);
    return box;
}

MathBox MathLayout::frac(const node::Frac& f, Params p)
{
    const double s = p.size;
    // In text style the parts shrink to 78% of the size, but not below 7; display keeps the size.
    const double partSize = p.display ? s : std::max(0.78 * s, 7.0);
    // The parts are never in display style, and outside display they are laid out as scripts.
    const Params part{false, p.script || !p.display, partSize};
    MathBox num = layoutNode(*f.numerator, part);
    MathBox den = layoutNode(*f.denominator, part);
    const double a = kAxis * s;
    const double t = ruleThickness(s);
    // g is the clearance between a part's ink and the rule.
    const double g = s * (p.display ? 0.16 : 0.1);
    // h is half the rule's thickness, or 0 without a rule, so the parts then sit g either side of
    // the axis.
    const double h = f.rule ? t / 2 : 0;
    const double w = std::max(num.width, den.width) + 0.24 * s;

    MathBox box;
    const double numDx = (w - num.width) / 2;
    // The numerator's baseline rises until its descent clears the rule's top by g. For example, at
    // size 10 in display t = 0.9, h = 0.45 and g = 1.6, so a descent of 2 puts the baseline at
    // axis + 4.05.
    const double numDy = a + h + g + num.descent;
    const double denDx = (w - den.width) / 2;
    // Likewise, the denominator's ascent stays g below the rule's bottom.
    const double denDy = a - h - g - den.ascent;
    place(box, std::move(num), numDx, numDy);
    place(box, std::move(den), denDx, denDy);
    if (f.rule) {
        MathPath rule;
        // The rule is inset 0.06 em at each end of the width, which has 0.24 em of room beyond the
        // wider part.
        rule.addRect(0.06 * s, -(a + h), w - 0.12 * s, 2 * h);
        box.items.emplace_back(std::in_place_type<MathBox::Fill>, std::move(rule));
    }
    box.width = w;
    return box;
}

MathBox MathLayout::sqrt(const node::Sqrt& sq, Params p)
{
    const double s = p.size;
    const double t = ruleThickness(s);
    MathBox radicand = layoutNode(*sq.radicand, p);
    const double w = radicand.width;
    // top is the height of the vinculum above the baseline: the radicand's ascent, at least 0.62
    // em, plus clearance. For example, at size 10 in text style with ascent 5, top = 6.2 + 1.3 =
    // 7.5.
    const double top = std::max(radicand.ascent, 0.62 * s) + s * (p.display ? 0.2 : 0.13);
    const double depth = std::max(radicand.descent, 0.12 * s) + 0.04 * s;
    const double height = top + depth;
    // The sign widens by a tenth of its total height, so taller radicands get a broader sign.
    const double surd = 0.5 * s + 0.1 * height;

    // Heights are measured upwards; path y grows downwards.
    MathPath tick;
    // Heights above the baseline are negated into path y, and the depth below it is added, so the
    // sign spans from -top down to depth.
    tick.moveTo(0.02 * surd, -(0.42 * height - depth));
    tick.lineTo(0.2 * surd, -(0.5 * height - depth));
    MathPath stem;
    stem.moveTo(0.2 * surd, -(0.5 * height - depth));
    stem.lineTo(0.48 * surd, depth);
    MathPath vinculum;
    vinculum.moveTo(0.48 * surd, depth);
    vinculum.lineTo(surd, -top);
    vinculum.lineTo(surd + w + 0.1 * s, -top);

    // The extra t / 2 of ascent covers the half of the vinculum's stroke that lies above its
    // centre line.
    MathBox box{surd + w + 0.12 * s, top + t / 2, depth, {}};
    box.items.emplace_back(std::in_place_type<MathBox::Stroke>, std::move(tick), t);
    // The descending stem is stroked 2.1 times as thick as the rest of the sign.
    box.items.emplace_back(std::in_place_type<MathBox::Stroke>, std::move(stem), 2.1 * t);
    box.items.emplace_back(std::in_place_type<MathBox::Stroke>, std::move(vinculum), t);
    place(box, std::move(radicand), surd + 0.04 * s, 0);
    if (!sq.index)
        return box;

    // The index is set as a script at 55% of the size, but not below 6.
    MathBox index = layoutNode(**sq.index, Params{false, true, std::max(0.55 * s, 6.0)});
    const double iw = index.width;
    const double indexDescent = index.descent;
    MathBox withIndex;
    // The index's bottom sits 58% of the way up from the sign's bottom, and its right edge at 45%
    // of the sign's width.
    place(withIndex, std::move(index), std::max(0.45 * surd - iw, 0.0), 0.58 * height - depth + indexDescent);
    // When the index is wider than that, the whole sign moves right by the overhang. For example,
    // a surd of 7 and an index of width 5 put the index at 0 and the sign at 1.85.
    place(withIndex, std::move(box), std::max(iw - 0.45 * surd, 0.0), 0);
    return withIndex;
}

MathBox MathLayout::scripts(const node::Scripts& sc, Params p)
{
    const double s = p.size;
    const MathNode& baseNode = *sc.base;
    MathBox base = layoutNode(baseNode, p);
    const Params scriptStyle = scriptParams(s);
    std::optional<MathBox> sup;
    std::optional<MathBox> sub;
    if (sc.sup)
        sup = layoutNode(**sc.sup, scriptStyle);
    if (sc.sub)
        sub = layoutNode(**sc.sub, scriptStyle);
    const double bw = base.width, ba = base.ascent, bd = base.descent;
    const double supW = sup ? sup->width : 0, supA = sup ? sup->ascent : 0, supD = sup ? sup->descent : 0;
    const double subW = sub ? sub->width : 0, subA = sub ? sub->ascent : 0;
    (void)supA;

    // Limits are stacked above and below: a function or operator flagged for limits in display
    // style, or a brace accent with its label.
    bool limits = false;
    if (const auto* f = baseNode.as<node::Function>())
        limits = f->limits && p.display;
    else if (const auto* op = baseNode.as<node::LargeOp>())
        limits = op->limits && p.display;
    else if (const auto* ac = baseNode.as<node::Accent>()) // a brace's label goes over or under it
        limits = ac->accent == node::AccentKind::overbrace || ac->accent == node::AccentKind::underbrace;
    MathBox box;
    if (limits) {
        const double w = std::max({bw, supW, subW});
        place(box, std::move(base), (w - bw) / 2, 0);
        if (sup)
            place(box, std::move(*sup), (w - supW) / 2, ba + 0.14 * s + supD);
        if (sub)
            place(box, std::move(*sub), (w - subW) / 2, -(bd + 0.14 * s + subA));
        box.width = w;
        return box;
    }

    const bool integral = isIntegralBase(baseNode);
    // u is the superscript's rise. It is at least 0.41 em, at most 0.28 em below the base's top,
    // and enough to lift the script's descent 0.12 em clear. For example, at size 10, a base
    // ascent of 7 and a script descent of 1 give u = 4.2.
    double u = std::max({0.41 * s, ba - 0.28 * s, 0.12 * s + supD});
    // v is the subscript's drop, found the same way from the base's depth and the script's ascent.
    double v = std::max({0.16 * s, bd - 0.12 * s, subA - 0.38 * s});
    if (sup && sub) {
        v = std::max(v, 0.24 * s);
        // The clearance is the gap between the superscript's bottom and the subscript's top. When
        // it is under 0.16 em, the shortfall is split between the two shifts. For example, u 4.1,
        // supD 1, v 2.4 and subA 5 give 0.5; both grow by 0.55 and the gap becomes 1.6.
        const double clearance = (u - supD) - (subA - v);
        if (clearance < 0.16 * s) {
            const double grow = (0.16 * s - clearance) / 2;
            u += grow;
            v += grow;
        }
    }
    place(box, std::move(base), 0, 0);
    if (sup)
        place(box, std::move(*sup), bw + s * (integral ? 0.04 : 0.02), u);
    if (sub)
        place(box, std::move(*sub), bw - (integral ? 0.2 * s : 0), -v);
    // Adds a little space after the scripts, on top of the widest part placed.
    box.width += 0.05 * s;
    return box;
}

MathBox MathLayout::fenced(const node::Fenced& f, Params p)
{
    const double s = p.size;
    const double a = kAxis * s;
    MathBox body = layoutNode(*f.body, p);
    // h is how far the delimiters must reach either side of the axis to cover the body. It is at
    // least 0.5 em, and 0.08 em is added for margin.
    const double h = std::max({body.ascent - a, body.descent + a, 0.5 * s}) + 0.08 * s;
    MathBox left = delimiter(f.left, false, h, s);
    MathBox right = delimiter(f.right, true, h, s);
    const double lw = left.width;
    const double bodyW = body.width;
    MathBox box;
    place(box, std::move(left), 0, 0);
    place(box, std::move(body), lw, 0);
    place(box, std::move(right), lw + bodyW, 0);
    return box;
}

namespace {

enum class DelimiterShape { paren, bracket, bar, doubleBar, brace, angle, other };

// Maps a delimiter glyph to the shape drawn for it; anything not listed is scaled as a glyph.
DelimiterShape shapeOf(std::u16string_view glyph)
{
    if (glyph == u"(" || glyph == u")")
        return DelimiterShape::paren;
    if (glyph == u"[" || glyph == u"]")
        return DelimiterShape::bracket;
    if (glyph == u"|")
        return DelimiterShape::bar;
    if (glyph == u"\u2016")
        return DelimiterShape::doubleBar;
    if (glyph == u"{" || glyph == u"}")
        return DelimiterShape::brace;
    if (glyph == u"\u27E8" || glyph == u"\u27E9")
        return DelimiterShape::angle;
    return DelimiterShape::other;
}

} // namespace

// A delimiter tall enough for a body reaching h above and below the axis.
MathBox MathLayout::delimiter(const Delimiter& d, bool right, double h, double s)
{
    // A missing delimiter, as in a one-sided pair, is a thin blank space.
    if (d.isNone())
        return MathBox{0.1 * s, 0, 0, {}};
    // Short bodies keep the font's own glyph. For example, at size 10 drawing starts only when h
    // exceeds 6.5, while fenced asks for at least 5.8.
    if (2 * h <= 1.3 * s)
        return glyphRun(d.glyph, GlyphStyle::upright, s);

    const double a = kAxis * s;
    // td is the stroke thickness of the drawn shapes, at least 1.
    const double td = std::max(0.075 * s, 1.0);
    const double top = -(a + h);   // path y of the top
    const double bottom = -(a - h);
    const double axis = -a;
    const double ascent = a + h;
    // The shape spans axis ± h, so it reaches h - a below the baseline, or not below it at all
    // when h is smaller than the axis height.
    const double descent = std::max(h - a, 0.0);
    const DelimiterShape shape = shapeOf(d.glyph);

    MathBox box;
    MathPath path;
    // Each shape is drawn as a left delimiter; right ones are flipped afterwards.
    bool mirror = right;
    switch (shape) {
    case DelimiterShape::paren: {
        const double m = 0.1 * s;
        // The bulge grows with the height but stops at 0.42 em. The two curves differ by 2 td at
        // the axis, which gives the crescent its thickness there and tapers it to the ends.
        const double b = std::min(0.42 * s, 0.16 * s + 0.07 * h);
        path.moveTo(m + b, top);
        path.quadTo(m - b, axis, m + b, bottom);
        path.quadTo(m - b + 2 * td, axis, m + b, top);
        path.close();
        box = fillBox(std::move(path), 0.18 * s + b, ascent, descent);
        break;
    }
    case DelimiterShape::bracket:
        // A stem with two short serifs pointing right at the top and bottom.
        path.addRect(0.12 * s, top, td, bottom - top);
        path.addRect(0.12 * s, top, 0.3 * s, 0.75 * td);
        path.addRect(0.12 * s, bottom - 0.75 * td, 0.3 * s, 0.75 * td);
        box = fillBox(std::move(path), 0.48 * s, ascent, descent);
        break;
    case DelimiterShape::bar:
    case DelimiterShape::doubleBar: {
        const double barWidth = std::max(0.05 * s, 1.0);
        path.addRect(0.12 * s, top, barWidth, bottom - top);
        if (shape == DelimiterShape::doubleBar)
            path.addRect(0.28 * s, top, barWidth, bottom - top);
        box = fillBox(std::move(path), shape == DelimiterShape::doubleBar ? 0.42 * s : 0.26 * s, ascent, descent);
        // Bars are symmetric, so they are never flipped.
        mirror = false;
        break;
    }
    case DelimiterShape::brace: {
        // The corner radius stays under a quarter of h, so the four curves fit a short brace. The
        // middle point reaches left to 0.08 em at the axis.
        const double r = std::min(0.24 * h, 0.22 * s);
        const double stem = 0.26 * s;
        path.moveTo(0.46 * s, top);
        path.quadTo(stem, top, stem, top + r);
        path.lineTo(stem, axis - r);
        path.quadTo(stem, axis, 0.08 * s, axis);
        path.quadTo(stem, axis, stem, axis + r);
        path.lineTo(stem, bottom - r);
        path.quadTo(stem, bottom, 0.46 * s, bottom);
        box = strokeBox(std::move(path), 0.85 * td, 0.54 * s, ascent, descent);
        break;
    }
    case DelimiterShape::angle: {
        // The angle's point sits at the axis on the left; its depth grows with h up to 0.3 em.
        const double depth = std::min(0.4 * h, 0.3 * s);
        path.moveTo(0.1 * s + depth, top);
        path.lineTo(0.1 * s, axis);
        path.lineTo(0.1 * s + depth, bottom);
        box = strokeBox(std::move(path), 0.7 * td, 0.18 * s + depth, ascent, descent);
        break;
    }
    case DelimiterShape::other: {
        // Other delimiters are scaled glyphs, centred on the axis like largeOp's. This branch
        // returns before the flip, since glyph runs are not mirrored.
        MathBox run = glyphRun(d.glyph, GlyphStyle::math, 2 * h / 1.15);
        const double dy = a - (run.ascent - run.descent) / 2;
        place(box, std::move(run), 0, dy);
        return box;
    }
    }
    // Only paths are mirrored within the box's width; a glyph item would stay as it is.
    if (mirror) {
        for (MathBox::Item& item : box.items) {
            if (auto* fill = std::get_if<MathBox::Fill>(&item))
                fill->path.mirrorHorizontally(box.width);
            else if (auto* stroke = std::get_if<MathBox::Stroke>(&item))
                stroke->path.mirrorHorizontally(box.width);
        }
    }
    return box;
}

MathBox MathLayout::accent(const node::Accent& ac, Params p)
{
    const double s = p.size;
    const double t = ruleThickness(s);
    const MathNode& bodyNode = *ac.body;
    MathBox body = layoutNode(bodyNode, p);
    const double bw = body.width, ba = body.ascent, bd = body.descent;

    using A = node::AccentKind;
    // The bar and the underline are drawn here. The extents are raised by hand, since place
    // covered only the body and not the added path.
    if (ac.accent == A::bar) {
        MathBox box;
        place(box, std::move(body), 0, 0);
        MathPath bar;
        // The bar floats 0.1 em above the body's ink and is inset 0.03 em at the left.
        bar.addRect(0.03 * s, -(ba + 0.1 * s + t), bw - 0.03 * s, t);
        box.items.emplace_back(std::in_place_type<MathBox::Fill>, std::move(bar));
        box.ascent = std::max(box.ascent, ba + 0.1 * s + t);
        return box;
    }
    if (ac.accent == A::underline) {
        MathBox box;
        place(box, std::move(body), 0, 0);
        MathPath line;
        line.addRect(0, bd + 0.1 * s, bw, t);
        box.items.emplace_back(std::in_place_type<MathBox::Fill>, std::move(line));
        box.descent = std::max(box.descent, bd + 0.1 * s + t);
        return box;
    }
    std::u16string_view glyph;
    switch (ac.accent) {
    case A::hat: glyph = u"\u02C6"; break;
    case A::vec: glyph = u"\u2192"; break;
    case A::tilde: glyph = u"\u02DC"; break;
    case A::dot: glyph = u"\u02D9"; break;
    case A::ddot: glyph = u"\u00A8"; break;
    case A::check: glyph = u"\u02C7"; break;
    case A::breve: glyph = u"\u02D8"; break;
    case A::acute: glyph = u"\u00B4"; break;
    case A::grave: glyph = u"\u02CB"; break;
    case A::ring: glyph = u"\u02DA"; break;
    case A::dddot: glyph = u"\u02D9\u02D9\u02D9"; break;
    case A::ddddot: glyph = u"\u02D9\u02D9\u02D9\u02D9"; break;
    // Brace and arrow accents stretch over the body's width instead of using a fixed glyph.
    default: return stretchedMark(std::move(body), ac.accent, s);
    }
    const auto* atom = bodyNode.as<node::Atom>();
    // A single italic letter leans right, so its accent is moved right in glyphAccent.
    const bool italicAtom = atom && atom->style == GlyphStyle::italic;
    // The vector arrow is set at 72% of the size.
    return glyphAccent(std::move(body), italicAtom, glyph, ac.accent == A::vec ? 0.72 * s : s, s);
}

// A fixed-size accent glyph centred over the body, its ink 0.06 em above the body's.
MathBox MathLayout::glyphAccent(MathBox body, bool italicAtom, std::u16string_view glyph, double glyphSize,
                                double s)
{
    const double bw = body.width, ba = body.ascent;
    MathBox box;
    place(box, std::move(body), 0, 0);
    // Measured directly rather than through glyphRun, so the mark counts toward no glyph limit.
    MeasuredText m = m_measurer.measure(glyph, GlyphStyle::upright, glyphSize);
    const double skew = italicAtom ? 0.08 * s : 0;
    // The mark's ink, not its advance, is centred over the body's width, and shifted by the italic
    // skew.
    const double dx = skew + (bw - m.ink.width()) / 2 - m.ink.left;
    // Raises the mark until its ink bottom is 0.06 em above the body's ink top.
    const double dy = ba + 0.06 * s - m.ink.bottom;
    MathBox mark;
    mark.width = std::max(m.width, m.ink.right);
    mark.ascent = std::max(m.ink.top, 0.0);
    mark.descent = std::max(-m.ink.bottom, 0.0);
    mark.items.push_back(MathBox::Glyphs{std::move(m.line), {0, 0}});
    const double markWidth = mark.width;
    place(box, std::move(mark), dx, dy);
    box.width = std::max(bw, dx + markWidth);
    return box;
}

namespace {

// The shape of each arrow glyph, for arrows drawn to any length.
struct ArrowRow {
    std::u16string_view glyph;
    bool leftHead;
    bool rightHead;
    bool doubleLine; // ⇒: two shafts and a wider head
    int barb;        // harpoons: +1 only the upper barb, -1 only the lower one, 0 both
    bool bar;        // ↦: a bar at the tail
    int hook;        // ↪ (hook at the left, +1) and ↩ (at the right, -1)
    bool twoHeads;   // ↠
    bool pair;       // ⇌ ⇋: a right harpoon over a left one
    bool noHeads;    // =
};

// Looked up by glyph text. A row's flags pick one branch of arrowShape in this order: noHeads,
// doubleLine, pair, and otherwise a single shaft with an optional bar, hook and doubled head. The
// "=" row sets doubleLine as well, so noHeads must be tested first.
constexpr ArrowRow kArrows[] = {
    {u"\u2192", false, true, false, 0, false, 0, false, false, false},  // →
    {u"\u2190", true, false, false, 0, false, 0, false, false, false},  // ←
    {u"\u2194", true, true, false, 0, false, 0, false, false, false},   // ↔
    {u"\u21D2", false, true, true, 0, false, 0, false, false, false},   // ⇒
    {u"\u21D0", true, false, true, 0, false, 0, false, false, false},   // ⇐
    {u"\u21D4", true, true, true, 0, false, 0, false, false, false},    // ⇔
    {u"\u21A6", false, true, false, 0, true, 0, false, false, false},   // ↦
    {u"\u21AA", false, true, false, 0, false, 1, false, false, false},  // ↪
    {u"\u21A9", true, false, false, 0, false, -1, false, false, false}, // ↩
    {u"\u21C0", false, true, false, 1, false, 0, false, false, false},  // ⇀
    {u"\u21C1", false, true, false, -1, false, 0, false, false, false}, // ⇁
    {u"\u21BC", true, false, false, 1, false, 0, false, false, false},  // ↼
    {u"\u21BD", true, false, false, -1, false, 0, false, false, false}, // ↽
    {u"\u21CC", false, true, false, 1, false, 0, false, true, false},   // ⇌
    {u"\u21CB", true, false, false, 1, false, 0, false, true, false},   // ⇋
    {u"\u21A0", false, true, false, 0, false, 0, true, false, false},   // ↠
    {u"\u219E", true, false, false, 0, false, 0, true, false, false},   // ↞
    {u"=", false, false, true, 0, false, 0, false, false, true},        // =
};

const ArrowRow& arrowRow(std::u16string_view glyph)
{
    for (const ArrowRow& row : kArrows) {
        if (row.glyph == glyph)
            return row;
    }
    // A glyph not in the table is drawn as the first row, a plain rightward arrow.
    return kArrows[0];
}

} // namespace

// Draws the arrow for glyph as one stroked path, length long with its shaft y above the baseline.
// Every line, head, bar and hook is a subpath of that one path.
MathBox MathLayout::arrowShape(std::u16string_view glyph, double length, double y, double s)
{
    const ArrowRow& row = arrowRow(glyph);
    const double t = ruleThickness(s);
    // Double-line arrows get a longer, wider head, so that it spans both shafts.
    const double head = row.doubleLine ? 0.3 * s : 0.24 * s;    // head length along the shaft
    const double spread = row.doubleLine ? 0.22 * s : 0.14 * s; // head half-height
    const double gap = 0.09 * s;                                // half the distance of double shafts
    MathPath path;
    // One shaft at height h (path y is -h), with heads as the row says.
    auto shaft = [&](double h, bool left, bool right, int barb, double x0, double x1) {
        const double yy = -h;
        path.moveTo(x0 + (left && row.doubleLine ? head * 0.6 : 0), yy);
        path.lineTo(x1 - (right && row.doubleLine ? head * 0.6 : 0), yy);
        // Draws a head at x. A barb of 0 or more draws the upper stroke into the tip, and 0 or
        // less draws the lower one out of it, so 0 draws both and a harpoon draws one.
        auto tip = [&](double x, double direction) { // direction +1 points right
            if (barb >= 0) {
                path.moveTo(x - direction * head, yy - spread);
                path.lineTo(x, yy);
            } else {
                path.moveTo(x, yy);
            }
            if (barb <= 0)
                path.lineTo(x - direction * head, yy + spread);
        };
        if (right) {
            tip(x1, 1);
            // A doubled head repeats the tip half a head length back along the shaft.
            if (row.twoHeads)
                tip(x1 - 0.5 * head, 1);
        }
        if (left) {
            tip(x0, -1);
            if (row.twoHeads)
                tip(x0 + 0.5 * head, -1);
        }
    };
    // The equals row has two parallel lines gap above and below y, and no heads.
    if (row.noHeads) {
        path.moveTo(0, -(y + gap));
        path.lineTo(length, -(y + gap));
        path.moveTo(0, -(y - gap));
        path.lineTo(length, -(y - gap));
    } else if (row.doubleLine) {
        // The shafts stop 0.6 head lengths short of a headed end, so they run into the head rather
        // than past its point.
        const double inset = head * 0.6;
        path.moveTo(row.leftHead ? inset : 0, -(y + gap));
        path.lineTo(row.rightHead ? length - inset : length, -(y + gap));
        path.moveTo(row.leftHead ? inset : 0, -(y - gap));
        path.lineTo(row.rightHead ? length - inset : length, -(y - gap));
        if (row.rightHead) {
            path.moveTo(length - head, -(y + spread));
            path.lineTo(length, -y);
            path.lineTo(length - head, -(y - spread));
        }
        if (row.leftHead) {
            path.moveTo(head, -(y + spread));
            path.lineTo(0, -y);
            path.lineTo(head, -(y - spread));
        }
    } else if (row.pair) {
        // The pair is a rightward harpoon with only its upper barb, over a leftward one with only
        // its lower barb.
        shaft(y + gap, false, true, 1, 0, length);
        shaft(y - gap, true, false, -1, 0, length);
    } else {
        const double hookRadius = 0.1 * s;
        // A hooked end leaves one hook radius of the length for the curve.
        const double x0 = row.hook > 0 ? hookRadius : 0;
        const double x1 = row.hook < 0 ? length - hookRadius : length;
        shaft(y, row.leftHead, row.rightHead, row.barb, x0, x1);
        if (row.bar) {
            path.moveTo(0, -(y + spread));
            path.lineTo(0, -(y - spread));
        }
        // The hook curves up from the shaft's end to a point two radii higher, using two quadratic
        // curves.
        if (row.hook > 0) { // a small half circle opening to the right, above the shaft's start
            path.moveTo(x0, -y);
            path.quadTo(0, -y, 0, -(y + hookRadius));
            path.quadTo(0, -(y + 2 * hookRadius), x0, -(y + 2 * hookRadius));
        } else if (row.hook < 0) {
            path.moveTo(x1, -y);
            path.quadTo(length, -y, length, -(y + hookRadius));
            path.quadTo(length, -(y + 2 * hookRadius), x1, -(y + 2 * hookRadius));
        }
    }
    // Rows with two shafts reach gap beyond the head's spread. The extents also add the full rule
    // thickness for the stroke, and are clamped at zero.
    const double half = std::max(spread, row.pair || row.noHeads || row.doubleLine ? gap + spread : spread);
    MathBox box{length, std::max(y + half + t, 0.0), std::max(half - y + t, 0.0), {}};
    box.items.emplace_back(std::in_place_type<MathBox::Stroke>, std::move(path), t);
    return box;
}

// Arrows and braces drawn as wide as the body, above or below it.
MathBox MathLayout::stretchedMark(MathBox body, node::AccentKind kind, double s)
{
    using A = node::AccentKind;
    const double t = ruleThickness(s);
    const double bw = body.width, ba = body.ascent, bd = body.descent;
    MathBox box;
    place(box, std::move(body), 0, 0);
    if (kind == A::overbrace || kind == A::underbrace) {
        // Ends turned towards the body, the tip away from it, at the middle.
        const bool over = kind == A::overbrace;
        // The brace gets deeper with the body's width, up to 0.3 em. Its corner radius is at most
        // a quarter of that width, so the four curves fit a narrow body.
        const double depth = std::min(0.3 * s, 0.12 * s + 0.05 * bw);
        const double r = std::min(0.25 * s, bw / 4);
        // sign and the y helper let one path serve both braces: heights grow away from the body,
        // upwards for an overbrace and downwards for an underbrace.
        const double sign = over ? 1 : -1;          // heights grow away from the body
        const double start = over ? ba + 0.12 * s : -(bd + 0.12 * s);
        auto y = [&](double h) { return -(start + sign * h); };
        const double mid = depth / 2;
        MathPath path;
        // The path starts at the left end, rises to half depth, runs to the tip at full depth in
        // the middle, and comes back down to the right end.
        path.moveTo(0, y(0));
        path.quadTo(0, y(mid), r, y(mid));
        path.lineTo(bw / 2 - r, y(mid));
        path.quadTo(bw / 2, y(mid), bw / 2, y(depth));
        path.quadTo(bw / 2, y(mid), bw / 2 + r, y(mid));
        path.lineTo(bw - r, y(mid));
        path.quadTo(bw, y(mid), bw, y(0));
        box.items.emplace_back(std::in_place_type<MathBox::Stroke>, std::move(path), 1.1 * t);
        if (over)
            box.ascent = std::max(box.ascent, start + depth + t);
        else
            box.descent = std::max(box.descent, -start + depth + t);
        return box;
    }
    const bool over = kind == A::overleftarrow || kind == A::overrightarrow || kind == A::overleftrightarrow;
    std::u16string_view glyph = u"\u2192";
    if (kind == A::overleftarrow || kind == A::underleftarrow)
        glyph = u"\u2190";
    else if (kind == A::overleftrightarrow || kind == A::underleftrightarrow)
        glyph = u"\u2194";
    // The arrow is at least 0.5 em long. A narrower body leaves it centred, overhanging both sides
    // through the negative x offset.
    const double length = std::max(bw, 0.5 * s);
    // The shaft sits 0.26 em beyond the body's ink, above it or below it.
    const double shaftHeight = over ? ba + 0.1 * s + 0.16 * s : -(bd + 0.1 * s + 0.16 * s);
    MathBox arrow = arrowShape(glyph, length, shaftHeight, s);
    const double arrowAscent = arrow.ascent, arrowDescent = arrow.descent;
    place(box, std::move(arrow), (bw - length) / 2, 0);
    box.ascent = std::max(box.ascent, arrowAscent);
    box.descent = std::max(box.descent, arrowDescent);
    box.width = std::max(bw, length);
    return box;
}

// Script style for superscripts, subscripts, labels and small arrays: 71% of the size, but not
// below 6.5, never display.
MathLayout::Params MathLayout::scriptParams(double size)
{
    return Params{false, true, std::max(0.71 * size, 6.5)};
}

// Stacks labels over and under a base, all centred on the widest part. Each label clears the
// base's ink by 0.1 em.
MathBox MathLayout::underOver(const node::UnderOver& u, Params p)
{
    const double s = p.size;
    MathBox base = layoutNode(*u.base, p);
    std::optional<MathBox> over, under;
    if (u.over)
        over = layoutNode(**u.over, scriptParams(s));
    if (u.under)
        under = layoutNode(**u.under, scriptParams(s));
    const double w = std::max({base.width, over ? over->width : 0.0, under ? under->width : 0.0});
    const double ba = base.ascent, bd = base.descent, bw = base.width;
    MathBox box;
    place(box, std::move(base), (w - bw) / 2, 0);
    if (over) {
        const double ow = over->width, od = over->descent;
        place(box, std::move(*over), (w - ow) / 2, ba + 0.1 * s + od);
    }
    if (under) {
        const double uw = under->width, ua = under->ascent;
        place(box, std::move(*under), (w - uw) / 2, -(bd + 0.1 * s + ua));
    }
    box.width = w;
    return box;
}

MathBox MathLayout::xarrow(const node::XArrow& x, Params p)
{
    const double s = p.size;
    const double a = kAxis * s;
    std::optional<MathBox> over, under;
    if (x.over)
        over = layoutNode(**x.over, scriptParams(s));
    if (x.under)
        under = layoutNode(**x.under, scriptParams(s));
    const double labels = std::max(over ? over->width : 0.0, under ? under->width : 0.0);
    // The arrow is longer than its wider label by 0.6 em, and at least 1.2 em long. It sits on the
    // axis, with 0.08 em of room on either side.
    const double length = std::max(labels + 0.6 * s, 1.2 * s);
    const double margin = 0.08 * s;
    MathBox arrow = arrowShape(x.glyph, length, a, s);
    const double top = arrow.ascent, bottom = -arrow.descent;
    MathBox box;
    place(box, std::move(arrow), margin, 0);
    if (over) {
        const double ow = over->width, od = over->descent;
        // Labels clear the arrow's full extents, heads included, by 0.06 em.
        place(box, std::move(*over), margin + (length - ow) / 2, top + 0.06 * s + od);
    }
    if (under) {
        const double uw = under->width, ua = under->ascent;
        place(box, std::move(*under), margin + (length - uw) / 2, bottom - 0.06 * s - ua);
    }
    box.width = length + 2 * margin;
    return box;
}

MathBox MathLayout::framed(const node::Framed& f, Params p)
{
    const double s = p.size;
    const double t = ruleThickness(s);
    // The body gets 0.25 em of padding plus the rule's thickness on every side.
    const double pad = 0.25 * s;
    MathBox body = layoutNode(*f.body, p);
    const double w = body.width + 2 * (pad + t), up = body.ascent + pad + t, down = body.descent + pad + t;
    MathBox box;
    place(box, std::move(body), pad + t, 0);
    MathPath frame;
    // The stroke runs along the middle of the outer t, so its outside edge falls exactly on the
    // box's extents.
    frame.addRect(t / 2, -up + t / 2, w - t, up + down - t);
    box.items.emplace_back(std::in_place_type<MathBox::Stroke>, std::move(frame), t);
    box.width = w;
    box.ascent = std::max(box.ascent, up);
    box.descent = std::max(box.descent, down);
    return box;
}

MathBox MathLayout::cancel(const node::Cancel& c, Params p)
{
    const double s = p.size;
    MathBox body = layoutNode(*c.body, p);
    const double w = body.width, up = body.ascent, down = body.descent;
    MathBox box;
    place(box, std::move(body), 0, 0);
    MathPath path;
    using C = node::CancelKind;
    // An upward cancel runs from the bottom-left to the top-right of the body's extents, and a
    // downward one the other way. A cross draws both, and a strike is a horizontal line on the
    // axis.
    if (c.kind == C::up || c.kind == C::cross) {
        path.moveTo(0, down);
        path.lineTo(w, -up);
    }
    if (c.kind == C::down || c.kind == C::cross) {
        path.moveTo(0, -up);
        path.lineTo(w, down);
    }
    if (c.kind == C::strike) {
        path.moveTo(0, -kAxis * s);
        path.lineTo(w, -kAxis * s);
    }
    box.items.emplace_back(std::in_place_type<MathBox::Stroke>, std::move(path), 0.8 * ruleThickness(s));
    return box;
}

MathBox MathLayout::phantom(const node::Phantom& ph, Params p)
{
    // The body is laid out only for its size, so it still counts toward the limits. None of its
    // items are kept.
    const MathBox body = layoutNode(*ph.body, p);
    return MathBox{ph.keepWidth ? body.width : 0, ph.keepHeight ? body.ascent : 0,
                   ph.keepHeight ? body.descent : 0, {}};
}

MathBox MathLayout::smash(const node::Smash& sm, Params p)
{
    // The drawing stays; only the chosen extents become zero, so neighbours are set as if the body
    // did not reach that far.
    MathBox body = layoutNode(*sm.body, p);
    if (sm.top)
        body.ascent = 0;
    if (sm.bottom)
        body.descent = 0;
    return body;
}

MathBox MathLayout::lap(const node::Lap& l, Params p)
{
    MathBox body = layoutNode(*l.body, p);
    const double w = body.width;
    // A left lap moves the body entirely left of its position, and a centred lap halfway. A right
    // lap stays in place.
    const double dx = l.kind == node::LapKind::left ? -w : l.kind == node::LapKind::center ? -w / 2 : 0;
    MathBox box;
    place(box, std::move(body), dx, 0);
    // Takes no width, so the following item starts where the lap stood.
    box.width = 0;
    return box;
}

MathBox MathLayout::array(const node::Array& arr, Params p)
{
    const double s = p.size;
    const double a = kAxis * s;
    const ArrayKind kind = arr.kind;
    // Matrices and cases set their cells in text style even in display; aligned and gathered
    // tables keep the outer style.
    const bool framed = kind == ArrayKind::matrix || kind == ArrayKind::cases;
    // Small arrays (smallmatrix, subarray) set their cells, and their gaps, at script size.
    const Params cellParams = arr.small ? scriptParams(s) : Params{framed ? false : p.display, p.script, s};
    const node::ArrayFormat& format = arr.formatOrDefault();
    const double cs = cellParams.size;

    // Rows may be ragged; the widest row sets the number of columns.
    std::size_t columns = 0;
    for (const auto& row : arr.rows)
        columns = std::max(columns, row.size());
    std::vector<std::vector<MathBox>> cells(arr.rows.size());
    std::vector<double> colWidth(columns, 0);
    std::vector<double> rowAscent(arr.rows.size()), rowDescent(arr.rows.size());
    for (std::size_t i = 0; i < arr.rows.size(); ++i) {
        // Each row is at least one line tall, so empty or short rows keep a line's height.
        double asc = 0.7 * cs, desc = 0.28 * cs;
        for (std::size_t j = 0; j < arr.rows[i].size(); ++j) {
            const MathNode& cell = arr.rows[i][j];
            const auto* group = cell.as<node::Group>();
            // In aligned tables, "&= b" spaces the relation as if something stood before it.
            MathBox box = kind == ArrayKind::aligned && j % 2 == 1 && group
                              ? list(group->children, cellParams, true)
                              : layoutNode(cell, cellParams);
            colWidth[j] = std::max(colWidth[j], box.width);
            asc = std::max(asc, box.ascent);
            desc = std::max(desc, box.descent);
            cells[i].push_back(std::move(box));
        }
        rowAscent[i] = asc;
        rowDescent[i] = desc;
    }

    // Rules are indexed by boundary: 0 is before the first row or column, k lies between k-1 and
    // k, and the count itself is after the last.
    auto hasRule = [](const std::vector<bool>& rules, std::size_t k) { return k < rules.size() && rules[k]; };
    const double rowGap = (kind == ArrayKind::matrix ? 0.32 : 0.28) * cs;
    // A rule above the first row or below the last one gets a row gap of room.
    const double topRoom = hasRule(format.horizontalRules, 0) ? rowGap / 2 : 0;
    // With no rows there is no room below the last one.
    const double bottomRoom = hasRule(format.horizontalRules, cells.size()) && !cells.empty() ? rowGap / 2 : 0;
    double total = topRoom + bottomRoom;
    for (std::size_t i = 0; i < cells.size(); ++i)
        total += rowAscent[i] + rowDescent[i];
    if (!cells.empty())
        total += rowGap * double(cells.size() - 1);

    // The gap after column j. Aligned tables pair columns: "a &= b & c &= d" has no gap inside
    // each pair and 1.6 em after its right half.
    auto columnGap = [&](std::size_t j) {
        switch (kind) {
        case ArrayKind::matrix: return 0.9 * cs;
        case ArrayKind::aligned: return j % 2 == 1 ? 1.6 * cs : 0.0;
        case ArrayKind::gathered: return arr.small ? 0.5 * cs : 0.0;
        case ArrayKind::cases: return 1.0 * cs;
        }
        return 0.0;
    };
    // Rules at the outer edges stand half a matrix gap away from the cells.
    const double edge = 0.45 * cs;
    const double leftRoom = hasRule(format.verticalRules, 0) ? edge : 0;
    std::vector<double> colX(columns, 0);
    double allColumns = leftRoom;
    for (std::size_t j = 0; j < columns; ++j) {
        colX[j] = allColumns;
        // No gap follows the last column.
        allColumns += colWidth[j] + (j + 1 < columns ? columnGap(j) : 0);
    }
    if (columns > 0 && hasRule(format.verticalRules, columns))
        allColumns += edge;

    // The table's height is centred on the axis; top is its top edge above the baseline.
    const double top = a + total / 2;
    MathBox box;
    std::vector<double> ruleHeights; // heights of the horizontal rules
    if (topRoom > 0)
        ruleHeights.push_back(top);
    double y = top - topRoom;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // After the previous row y already has the gap taken off, so a rule between rows lands in
        // the middle of that gap.
        if (i > 0 && hasRule(format.horizontalRules, i))
            ruleHeights.push_back(y + rowGap / 2);
        // Heights count upwards here, so the baseline lies the row's ascent below its top edge.
        const double baseline = y - rowAscent[i];
        for (std::size_t j = 0; j < cells[i].size(); ++j) {
            MathBox& cell = cells[i][j];
            const double slack = colWidth[j] - cell.width;
            double offset = 0;
            // An explicit format aligns left, centre, or right for anything else. Without one,
            // matrix and gathered cells are centred, even aligned columns are right-aligned, and
            // the rest stay left.
            if (j < format.columns.size())
                offset = format.columns[j] == ColumnAlign::left ? 0 : format.columns[j] == ColumnAlign::center ? slack / 2 : slack;
            else if (kind == ArrayKind::matrix || kind == ArrayKind::gathered)
                offset = slack / 2;
            else if (kind == ArrayKind::aligned && j % 2 == 0)
                offset = slack;
            place(box, std::move(cell), colX[j] + offset, baseline);
        }
        y -= rowAscent[i] + rowDescent[i] + rowGap;
    }
    if (bottomRoom > 0)
        ruleHeights.push_back(top - total);

    const double width = std::max(box.width, allColumns);
    const double t = ruleThickness(s);
    if (!ruleHeights.empty() || !format.verticalRules.empty()) {
        MathPath rules;
        for (double h : ruleHeights)
            rules.addRect(0, -h - t / 2, width, t);
        for (std::size_t j = 0; j <= columns; ++j) {
            if (!hasRule(format.verticalRules, j))
                continue;
            // Edge rules stand at the table's outer edges, and inner ones in the middle of the gap
            // before column j.
            const double x = j == 0 ? 0 : j == columns ? allColumns : colX[j] - columnGap(j - 1) / 2;
            rules.addRect(x - t / 2, -top, t, total);
        }
        box.items.emplace_back(std::in_place_type<MathBox::Fill>, std::move(rules));
    }
    // Matrices and cases get 0.1 em extra width.
    box.width = width + (framed ? 0.1 * s : 0);
    box.ascent = std::max(box.ascent, top);
    box.descent = std::max(box.descent, total - top);
    return box;
}

} // namespace quillon::math
