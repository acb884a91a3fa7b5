#include "math/MathLayout.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace quillon::math {

namespace {

constexpr std::u16string_view kIntegrals = u"\u222B\u222C\u222D\u222E";

bool isIntegral(const std::u16string& glyph)
{
    return !glyph.empty() && kIntegrals.find(glyph) != std::u16string_view::npos;
}

bool isIntegralBase(const MathNode& n)
{
    const auto* op = n.as<node::LargeOp>();
    return op && isIntegral(op->glyph);
}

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

double MathLayout::ruleThickness(double size)
{
    return std::max(0.05 * size, 0.9);
}

double MathLayout::spacing(AtomKind previous, AtomKind current, bool script)
{
    using K = AtomKind;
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
        return AtomKind::ord;
    }
}

MathBox MathLayout::layout(const MathNode& node, bool display, bool script, double size)
{
    return layoutNode(node, Params{display, script, size});
}

MathBox MathLayout::glyphRun(std::u16string_view text, GlyphStyle style, double size)
{
    if (text.empty())
        return {};
    MeasuredText m = m_measurer.measure(text, style, size);
    MathBox box;
    box.width = std::max(m.width, m.ink.right);
    box.ascent = std::max(m.ink.top, 0.0);
    box.descent = std::max(-m.ink.bottom, 0.0);
    box.items.push_back(MathBox::Glyphs{std::move(m.line), {0, 0}});
    return box;
}

struct MathLayout::NodeLayout {
    MathLayout& self;
    Params p;

    MathBox operator()(const node::Atom& a) { return self.glyphRun(a.glyph, a.style, p.size); }
    MathBox operator()(const node::Text& t)
    {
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
    MathBox operator()(const node::Space& s) { return MathBox{p.size * s.em, 0, 0, {}}; }
    MathBox operator()(const node::Array& a) { return self.array(a, p); }
};

MathBox MathLayout::layoutNode(const MathNode& node, Params p)
{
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
        if (const auto* space = child.as<node::Space>()) {
            x += p.size * space->em;
            continue;
        }
        AtomKind current = atomClass(child);
        if (current == AtomKind::bin
            && (first || previous == AtomKind::bin || previous == AtomKind::op || previous == AtomKind::rel
                || previous == AtomKind::open || previous == AtomKind::punct))
            current = AtomKind::ord;
        if (!first)
            x += p.size * spacing(previous, current, p.script);
        MathBox childBox = layoutNode(child, p);
        const double childWidth = childBox.width;
        place(box, std::move(childBox), x, 0);
        x += childWidth;
        previous = current;
        first = false;
    }
    box.width = std::max(box.width, x);
    return box;
}

MathBox MathLayout::largeOp(const node::LargeOp& op, Params p)
{
    const bool integral = isIntegral(op.glyph);
    const double factor = p.display ? (integral ? 1.75 : 1.5) : (integral ? 1.25 : 1.15);
    MathBox run = glyphRun(op.glyph, GlyphStyle::math, p.size * factor);
    const double dy = kAxis * p.size - (run.ascent - run.descent) / 2;
    MathBox box;
    place(box, std::move(run), 0, dy);
    return box;
}

MathBox MathLayout::frac(const node::Frac& f, Params p)
{
    const double s = p.size;
    const double partSize = p.display ? s : std::max(0.78 * s, 7.0);
    const Params part{false, p.script || !p.display, partSize};
    MathBox num = layoutNode(*f.numerator, part);
    MathBox den = layoutNode(*f.denominator, part);
    const double a = kAxis * s;
    const double t = ruleThickness(s);
    const double g = s * (p.display ? 0.16 : 0.1);
    const double h = f.rule ? t / 2 : 0;
    const double w = std::max(num.width, den.width) + 0.24 * s;

    MathBox box;
    const double numDx = (w - num.width) / 2;
    const double numDy = a + h + g + num.descent;
    const double denDx = (w - den.width) / 2;
    const double denDy = a - h - g - den.ascent;
    place(box, std::move(num), numDx, numDy);
    place(box, std::move(den), denDx, denDy);
    if (f.rule) {
        MathPath rule;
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
    const double top = std::max(radicand.ascent, 0.62 * s) + s * (p.display ? 0.2 : 0.13);
    const double depth = std::max(radicand.descent, 0.12 * s) + 0.04 * s;
    const double height = top + depth;
    const double surd = 0.5 * s + 0.1 * height;

    // Heights are measured upwards; path y grows downwards.
    MathPath tick;
    tick.moveTo(0.02 * surd, -(0.42 * height - depth));
    tick.lineTo(0.2 * surd, -(0.5 * height - depth));
    MathPath stem;
    stem.moveTo(0.2 * surd, -(0.5 * height - depth));
    stem.lineTo(0.48 * surd, depth);
    MathPath vinculum;
    vinculum.moveTo(0.48 * surd, depth);
    vinculum.lineTo(surd, -top);
    vinculum.lineTo(surd + w + 0.1 * s, -top);

    MathBox box{surd + w + 0.12 * s, top + t / 2, depth, {}};
    box.items.emplace_back(std::in_place_type<MathBox::Stroke>, std::move(tick), t);
    box.items.emplace_back(std::in_place_type<MathBox::Stroke>, std::move(stem), 2.1 * t);
    box.items.emplace_back(std::in_place_type<MathBox::Stroke>, std::move(vinculum), t);
    place(box, std::move(radicand), surd + 0.04 * s, 0);
    if (!sq.index)
        return box;

    MathBox index = layoutNode(**sq.index, Params{false, true, std::max(0.55 * s, 6.0)});
    const double iw = index.width;
    const double indexDescent = index.descent;
    MathBox withIndex;
    place(withIndex, std::move(index), std::max(0.45 * surd - iw, 0.0), 0.58 * height - depth + indexDescent);
    place(withIndex, std::move(box), std::max(iw - 0.45 * surd, 0.0), 0);
    return withIndex;
}

MathBox MathLayout::scripts(const node::Scripts& sc, Params p)
{
    const double s = p.size;
    const MathNode& baseNode = *sc.base;
    MathBox base = layoutNode(baseNode, p);
    const Params scriptParams{false, true, std::max(0.71 * s, 6.5)};
    std::optional<MathBox> sup;
    std::optional<MathBox> sub;
    if (sc.sup)
        sup = layoutNode(**sc.sup, scriptParams);
    if (sc.sub)
        sub = layoutNode(**sc.sub, scriptParams);
    const double bw = base.width, ba = base.ascent, bd = base.descent;
    const double supW = sup ? sup->width : 0, supA = sup ? sup->ascent : 0, supD = sup ? sup->descent : 0;
    const double subW = sub ? sub->width : 0, subA = sub ? sub->ascent : 0;
    (void)supA;

    bool limits = false;
    if (const auto* f = baseNode.as<node::Function>())
        limits = f->limits;
    else if (const auto* op = baseNode.as<node::LargeOp>())
        limits = op->limits;
    MathBox box;
    if (limits && p.display) {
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
    double u = std::max({0.41 * s, ba - 0.28 * s, 0.12 * s + supD});
    double v = std::max({0.16 * s, bd - 0.12 * s, subA - 0.38 * s});
    if (sup && sub) {
        v = std::max(v, 0.24 * s);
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
    box.width += 0.05 * s;
    return box;
}

MathBox MathLayout::fenced(const node::Fenced& f, Params p)
{
    const double s = p.size;
    const double a = kAxis * s;
    MathBox body = layoutNode(*f.body, p);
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
    if (d.isNone())
        return MathBox{0.1 * s, 0, 0, {}};
    if (2 * h <= 1.3 * s)
        return glyphRun(d.glyph, GlyphStyle::upright, s);

    const double a = kAxis * s;
    const double td = std::max(0.075 * s, 1.0);
    const double top = -(a + h);   // path y of the top
    const double bottom = -(a - h);
    const double axis = -a;
    const double ascent = a + h;
    const double descent = std::max(h - a, 0.0);
    const DelimiterShape shape = shapeOf(d.glyph);

    MathBox box;
    MathPath path;
    bool mirror = right;
    switch (shape) {
    case DelimiterShape::paren: {
        const double m = 0.1 * s;
        const double b = std::min(0.42 * s, 0.16 * s + 0.07 * h);
        path.moveTo(m + b, top);
        path.quadTo(m - b, axis, m + b, bottom);
        path.quadTo(m - b + 2 * td, axis, m + b, top);
        path.close();
        box = fillBox(std::move(path), 0.18 * s + b, ascent, descent);
        break;
    }
    case DelimiterShape::bracket:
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
        mirror = false;
        break;
    }
    case DelimiterShape::brace: {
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
        const double depth = std::min(0.4 * h, 0.3 * s);
        path.moveTo(0.1 * s + depth, top);
        path.lineTo(0.1 * s, axis);
        path.lineTo(0.1 * s + depth, bottom);
        box = strokeBox(std::move(path), 0.7 * td, 0.18 * s + depth, ascent, descent);
        break;
    }
    case DelimiterShape::other: {
        MathBox run = glyphRun(d.glyph, GlyphStyle::math, 2 * h / 1.15);
        const double dy = a - (run.ascent - run.descent) / 2;
        place(box, std::move(run), 0, dy);
        return box;
    }
    }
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
    MathBox box;
    place(box, std::move(body), 0, 0);

    using A = node::AccentKind;
    if (ac.accent == A::bar) {
        MathPath bar;
        bar.addRect(0.03 * s, -(ba + 0.1 * s + t), bw - 0.03 * s, t);
        box.items.emplace_back(std::in_place_type<MathBox::Fill>, std::move(bar));
        box.ascent = std::max(box.ascent, ba + 0.1 * s + t);
        return box;
    }
    if (ac.accent == A::underline) {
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
    default: glyph = u"\u00A8"; break;
    }
    const double accentSize = ac.accent == A::vec ? 0.72 * s : s;
    MeasuredText m = m_measurer.measure(glyph, GlyphStyle::upright, accentSize);
    const auto* atom = bodyNode.as<node::Atom>();
    const double skew = atom && atom->style == GlyphStyle::italic ? 0.08 * s : 0;
    const double dx = skew + (bw - m.ink.width()) / 2 - m.ink.left;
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

MathBox MathLayout::array(const node::Array& arr, Params p)
{
    const double s = p.size;
    const double a = kAxis * s;
    const ArrayKind kind = arr.kind;
    const bool framed = kind == ArrayKind::matrix || kind == ArrayKind::cases;
    const Params cellParams{framed ? false : p.display, p.script, s};

    std::size_t columns = 0;
    for (const auto& row : arr.rows)
        columns = std::max(columns, row.size());
    std::vector<std::vector<MathBox>> cells(arr.rows.size());
    std::vector<double> colWidth(columns, 0);
    std::vector<double> rowAscent(arr.rows.size()), rowDescent(arr.rows.size());
    for (std::size_t i = 0; i < arr.rows.size(); ++i) {
        double asc = 0.7 * s, desc = 0.28 * s;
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

    const double rowGap = (kind == ArrayKind::matrix ? 0.32 : 0.28) * s;
    double total = 0;
    for (std::size_t i = 0; i < cells.size(); ++i)
        total += rowAscent[i] + rowDescent[i];
    if (!cells.empty())
        total += rowGap * double(cells.size() - 1);

    auto columnGap = [&](std::size_t j) {
        switch (kind) {
        case ArrayKind::matrix: return 0.9 * s;
        case ArrayKind::aligned: return j % 2 == 1 ? 1.6 * s : 0.0;
        case ArrayKind::gathered: return 0.0;
        case ArrayKind::cases: return 1.0 * s;
        }
        return 0.0;
    };
    std::vector<double> colX(columns, 0);
    double allColumns = 0;
    for (std::size_t j = 0; j < columns; ++j) {
        colX[j] = allColumns;
        allColumns += colWidth[j] + (j + 1 < columns ? columnGap(j) : 0);
    }

    const double top = a + total / 2;
    MathBox box;
    double y = top;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const double baseline = y - rowAscent[i];
        for (std::size_t j = 0; j < cells[i].size(); ++j) {
            MathBox& cell = cells[i][j];
            const double slack = colWidth[j] - cell.width;
            double offset = 0;
            if (kind == ArrayKind::matrix || kind == ArrayKind::gathered)
                offset = slack / 2;
            else if (kind == ArrayKind::aligned && j % 2 == 0)
                offset = slack;
            place(box, std::move(cell), colX[j] + offset, baseline);
        }
        y -= rowAscent[i] + rowDescent[i] + rowGap;
    }
    box.width = std::max(box.width, allColumns) + (framed ? 0.1 * s : 0);
    box.ascent = std::max(box.ascent, top);
    box.descent = std::max(box.descent, total - top);
    return box;
}

} // namespace quillon::math
