/*
 * Checks MathLayout's geometry against exact numbers that follow from FakeTextMeasurer. There
 * every character advances 0.5 em and inks 0.7 em, so at the default 20 points a letter is 10 wide
 * and 14 high. The fixture's lay parses LaTeX with parseMath and lays it out at a given size, in
 * display style by default. glyphs, glyph and itemsOf pull the positioned glyphs, fills and
 * strokes out of the resulting MathBox, and extent and rectangles turn drawn paths into bounding
 * boxes. y grows downwards, so anything above the baseline has a negative y. Expected values are
 * written as sums of visible constants, such as the 5.16-point axis (0.258 em) and 7.1-wide script
 * characters, so each test reads as a worked layout.
 */
#include "math/MathLayout.h"
#include "math/MathParser.h"

#include "FakeTextMeasurer.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillon::math {
namespace {

using test::FakeTextMeasurer;
using test::u16;

constexpr double kEps = 1e-6;

struct GlyphAt {
    std::string text;
    double x;
    double y;
    double size;
};

class MathLayoutTest : public ::testing::Test {
protected:
    // Builds a fresh MathLayout on the shared measurer for every call. The measurer's calls
    // counter keeps counting across layouts unless a test resets it.
    MathBox lay(std::string_view latex, double size = 20, bool display = true)
    {
        MathLayout layout(m_measurer);
        return layout.layout(parseMath(u16(latex)), display, false, size);
    }

    // Keeps only Glyphs items, in item order. Their text is converted to UTF-8 so tests can
    // compare it with narrow literals.
    static std::vector<GlyphAt> glyphs(const MathBox& box)
    {
        std::vector<GlyphAt> out;
        for (const auto& item : box.items) {
            if (const auto* g = std::get_if<MathBox::Glyphs>(&item))
                out.push_back({toUtf8(g->line->text()), g->point.x, g->point.y, g->line->size()});
        }
        return out;
    }

    // Returns the occurrence-th glyph whose text matches, counting from 0. If none matches, it
    // records a non-fatal failure and returns a zeroed GlyphAt, so the test runs on with
    // meaningless numbers.
    static GlyphAt glyph(const MathBox& box, std::string_view text, int occurrence = 0)
    {
        for (const GlyphAt& g : glyphs(box)) {
            // occurrence is decremented only for matching glyphs, because && short-circuits.
            if (g.text == text && occurrence-- == 0)
                return g;
        }
        ADD_FAILURE() << "no glyph " << text;
        return {};
    }

    // The pointers point into box.items. They are valid only while that box lives unchanged.
    template<class T>
    static std::vector<const T*> itemsOf(const MathBox& box)
    {
        std::vector<const T*> out;
        for (const auto& item : box.items) {
            if (const auto* t = std::get_if<T>(&item))
                out.push_back(t);
        }
        return out;
    }

    // The extent of a path's points (curve control points included), y downwards.
    struct Extent {
        // The sides start inverted so the first point sets all four. A path with no points keeps
        // these sentinels.
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    };
    static Extent extent(const MathPath& path)
    {
        Extent e;
        auto add = [&e](const MathPoint& p) {
            e.left = std::min(e.left, p.x);
            e.right = std::max(e.right, p.x);
            e.top = std::min(e.top, p.y);
            e.bottom = std::max(e.bottom, p.y);
        };
        for (const auto& el : path.elements()) {
            // Skipping close keeps its point field out of the extent.
            if (el.op == MathPath::Op::close)
                continue;
            add(el.point);
            // Quadratic control points are counted, so a curve's extent can reach past its ink.
            if (el.op == MathPath::Op::quadTo)
                add(el.control);
        }
        return e;
    }

    // The rectangles of a filled path made of addRect calls, as extents.
    static std::vector<Extent> rectangles(const MathPath& path)
    {
        std::vector<Extent> out;
        const auto& els = path.elements();
        // Reads elements in groups of five and takes the first four points of each group as
        // corners. A trailing partial group is ignored.
        for (std::size_t i = 0; i + 4 < els.size(); i += 5) {
            Extent e;
            for (std::size_t k = i; k < i + 4; ++k) {
                e.left = std::min(e.left, els[k].point.x);
                e.right = std::max(e.right, els[k].point.x);
                e.top = std::min(e.top, els[k].point.y);
                e.bottom = std::max(e.bottom, els[k].point.y);
            }
            out.push_back(e);
        }
        return out;
    }

    FakeTextMeasurer m_measurer;
};

TEST_F(MathLayoutTest, SpacingTableMatchesItsRules)
{
    // Rows: previous class; columns: current class; -1 marks a bin that became ord.
    using K = AtomKind;
    // Thin, medium and thick spaces in em: 1/6, 2/9 and 5/18. d marks a cell whose bin atom is
    // reclassified.
    const double t = 1.0 / 6, m = 2.0 / 9, k = 5.0 / 18, d = -1;
    const double table[8][8] = {
        {0, t, m, k, 0, 0, 0, t},
        {t, t, d, k, 0, 0, 0, t},
        {m, m, d, k, m, m, m, m},
        {k, k, d, 0, k, 0, 0, k},
        {0, 0, d, 0, 0, 0, 0, 0},
        {0, t, m, k, 0, 0, 0, t},
        {t, t, d, k, t, t, t, t},
        {t, t, m, k, t, 0, 0, t},
    };
    for (int prev = 0; prev < 8; ++prev) {
        for (int cur = 0; cur < 8; ++cur) {
            // A d cell asks spacing with ord as the current class and expects column 0 of its row.
            // For example, row 1, column 2 becomes spacing(K(1), K(0)), expected t.
            const double want = table[prev][cur] < 0 ? table[prev][0] : table[prev][cur];
            const int column = table[prev][cur] < 0 ? 0 : cur;
            EXPECT_NEAR(MathLayout::spacing(K(prev), K(column), false), want, kEps) << prev << "," << cur;
        }
    }
    // In script style only the thin spaces around operators survive.
    EXPECT_NEAR(MathLayout::spacing(K::op, K::ord, true), t, kEps);
    EXPECT_NEAR(MathLayout::spacing(K::ord, K::op, true), t, kEps);
    EXPECT_EQ(MathLayout::spacing(K::ord, K::bin, true), 0);
    EXPECT_EQ(MathLayout::spacing(K::ord, K::rel, true), 0);
    EXPECT_EQ(MathLayout::spacing(K::punct, K::ord, true), 0);
    EXPECT_EQ(MathLayout::spacing(K::ord, K::inner, true), 0);
}

TEST_F(MathLayoutTest, HorizontalListSpacing)
{
    // At 20 points these are 3.333, 4.444 and 5.556.
    const double thin = 20.0 / 6, med = 20 * 2.0 / 9, thick = 20 * 5.0 / 18;
    struct Case {
        const char* latex;
        std::vector<std::pair<const char*, double>> xs;
    };
    // In a=-b the minus after = is an ord, so b follows it with no space, at 30 + 2·thick. The
    // three-letter sin is 30 wide, followed by an op-ord thin space. A comma is punct, giving a
    // thin space after it.
    const Case cases[] = {
        {"a+b", {{"a", 0}, {"+", 10 + med}, {"b", 20 + 2 * med}}},
        {"-a", {{"\u2212", 0}, {"a", 10}}}, // a leading bin is an ord
        {"a=-b", {{"a", 0}, {"=", 10 + thick}, {"\u2212", 20 + 2 * thick}, {"b", 30 + 2 * thick}}},
        {"\\sin x", {{"sin", 0}, {"x", 30 + thin}}},
        {"a\\,b", {{"a", 0}, {"b", 10 + thin}}},
        {"(a,b)", {{"(", 0}, {"a", 10}, {",", 20}, {"b", 30 + thin}, {")", 40 + thin}}},
    };
    for (const Case& c : cases) {
        const MathBox box = lay(c.latex);
        for (const auto& [text, x] : c.xs)
            EXPECT_NEAR(glyph(box, text).x, x, kEps) << c.latex << " " << text;
    }
    EXPECT_NEAR(lay("a+b").width, 30 + 2 * med, kEps);
}

TEST_F(MathLayoutTest, ScriptStyleDropsSpacesButKeepsOperatorSpace)
{
    // Subscripts are at 0.71 em: 14.2 points, characters 7.1 wide.
    const MathBox sum = lay("a_{i+j}");
    // The subscript starts right after a's 10.
    EXPECT_NEAR(glyph(sum, "i").x, 10, kEps);
    // i is 7.1 wide, and script style drops the ord-bin medium space, so + starts at 10 + 7.1 =
    // 17.1.
    EXPECT_NEAR(glyph(sum, "+").x, 17.1, kEps);
    EXPECT_NEAR(glyph(sum, "j").x, 24.2, kEps);
    EXPECT_NEAR(glyph(sum, "+").size, 14.2, kEps);

    const MathBox fn = lay("y_{\\sin x}");
    // sin at 14.2 points is 21.3 wide and is followed by the op-ord thin space at script size,
    // 14.2/6.
    EXPECT_NEAR(glyph(fn, "x").x, 10 + 21.3 + 14.2 / 6, kEps);
}

TEST_F(MathLayoutTest, EachStringIsMeasuredOncePerLayout)
{
    // One measurement per atom of a+b: a, + and b.
    m_measurer.calls = 0;
    lay("a+b");
    EXPECT_EQ(m_measurer.calls, 3);
}

TEST_F(MathLayoutTest, FractionInDisplayStyle)
{
    const MathBox box = lay("\\frac{1}{2}");
    // a is the axis height, h is half of the 1-point rule, and g is the 3.2-point gap used in
    // display style.
    const double a = 5.16, h = 0.5, g = 3.2;
    // The 10-wide parts plus 4.8: the rule is inset 1.2 from each edge, and the 10-wide digit is
    // centred on the 12.4-long rule, at x 2.4.
    EXPECT_NEAR(box.width, 10 + 4.8, kEps);
    EXPECT_NEAR(glyph(box, "1").x, 2.4, kEps);
    // The denominator's 14-high ink top sits g below the rule, which puts its baseline 14 + 3.2 +
    // 0.5 - 5.16 = 12.54 below the main baseline.
    EXPECT_NEAR(glyph(box, "1").y, -(a + h + g), kEps);
    EXPECT_NEAR(glyph(box, "2").y, -(a - h - g - 14), kEps);
    EXPECT_NEAR(glyph(box, "1").size, 20, kEps);
    const auto fills = itemsOf<MathBox::Fill>(box);
    ASSERT_EQ(fills.size(), 1u);
    const Extent rule = extent(fills[0]->path);
    EXPECT_NEAR(rule.left, 1.2, kEps);
    EXPECT_NEAR(rule.right, 14.8 - 1.2, kEps);
    EXPECT_NEAR(rule.top, -(a + h), kEps);
    EXPECT_NEAR(rule.bottom, -(a - h), kEps);
    // Ascent 5.16 + 0.5 + 3.2 + 14 = 22.86, and descent 12.54. Both figures return in the radical
    // and delimiter tests.
    EXPECT_NEAR(box.ascent, a + h + g + 14, kEps);
    EXPECT_NEAR(box.descent, -(a - h - g - 14), kEps);
}

TEST_F(MathLayoutTest, FractionInTextStyle)
{
    // Text style sets the parts at 0.78 em (15.6 points, 7.8 wide) with a 2-point gap.
    const MathBox box = lay("\\frac{1}{2}", 20, false);
    EXPECT_NEAR(glyph(box, "1").size, 15.6, kEps);
    EXPECT_NEAR(glyph(box, "1").y, -(5.16 + 0.5 + 2), kEps);
    EXPECT_NEAR(box.width, 7.8 + 4.8, kEps);

    // At 8 points, 0.78 em would be 6.24, yet the parts come out at 7 and the rule at 0.9 thick.
    // Neither shrinks in proportion to the size.
    const MathBox small = lay("\\frac{1}{2}", 8, false);
    EXPECT_NEAR(glyph(small, "1").size, 7, kEps);
    const Extent rule = extent(itemsOf<MathBox::Fill>(small)[0]->path);
    EXPECT_NEAR(rule.bottom - rule.top, 0.9, kEps);

    const MathBox binom = lay("\\binom{n}{k}");
    EXPECT_NEAR(glyph(binom, "k").y - glyph(binom, "n").y, 2 * 3.2 + 14, kEps); // parts 2g apart
}

TEST_F(MathLayoutTest, RadicalStrokes)
{
    const MathBox box = lay("\\sqrt{x}");
    // top is x's 14 plus 4 of clearance, and depth is 2.4 plus 0.8. The total height is 21.2, so
    // the surd is 10 + 2.12 = 12.12 wide.
    const double top = 14 + 4, depth = 2.4 + 0.8, height = top + depth, surd = 10 + 0.1 * height;
    const auto strokes = itemsOf<MathBox::Stroke>(box);
    // In order: the short tick, a heavier 2.1-wide stroke, then the 1-wide line that rises to the
    // bar.
    ASSERT_EQ(strokes.size(), 3u);
    EXPECT_NEAR(strokes[0]->lineWidth, 1.0, kEps);
    EXPECT_NEAR(strokes[1]->lineWidth, 2.1, kEps);
    EXPECT_NEAR(strokes[2]->lineWidth, 1.0, kEps);
    const auto& tick = strokes[0]->path.elements();
    EXPECT_NEAR(tick[0].point.x, 0.02 * surd, kEps);
    EXPECT_NEAR(tick[0].point.y, -(0.42 * height - depth), kEps);
    // Three points: the bottom of the V at 0.48 of the surd, the surd's top corner, and the end of
    // the bar, 2 past the 10-wide radicand.
    const auto& vinculum = strokes[2]->path.elements();
    ASSERT_EQ(vinculum.size(), 3u);
    EXPECT_NEAR(vinculum[0].point.x, 0.48 * surd, kEps);
    EXPECT_NEAR(vinculum[0].point.y, depth, kEps);
    EXPECT_NEAR(vinculum[1].point.x, surd, kEps);
    EXPECT_NEAR(vinculum[1].point.y, -top, kEps);
    EXPECT_NEAR(vinculum[2].point.x, surd + 10 + 2, kEps);
    // x starts 0.8 after the surd, and the box ends 0.4 past the end of the bar.
    EXPECT_NEAR(glyph(box, "x").x, surd + 0.8, kEps);
    EXPECT_NEAR(box.width, surd + 10 + 2.4, kEps);
    // Ascent reaches 0.5 above the bar's centre line, half of its 1-point width.
    EXPECT_NEAR(box.ascent, top + 0.5, kEps);
    EXPECT_NEAR(box.descent, depth, kEps);
}

TEST_F(MathLayoutTest, RadicalIndexSitsAt58PercentAndPushesOnlyWhenWide)
{
    const double top = 18, depth = 3.2, height = top + depth, surd = 10 + 0.1 * height;
    // Index "3" at 11 points is 5.5 wide, a hair over 0.45 of the surd (5.454).
    const MathBox narrow = lay("\\sqrt[3]{x}");
    EXPECT_NEAR(glyph(narrow, "3").size, 11, kEps);
    EXPECT_NEAR(glyph(narrow, "3").y, -(0.58 * height - depth), kEps);
    EXPECT_NEAR(glyph(narrow, "3").x, 0, kEps);
    // The index is 5.5 wide, just past 0.45 × 12.12 = 5.454, so the radical moves right by only
    // the 0.046 excess.
    EXPECT_NEAR(glyph(narrow, "x").x, surd + 0.8 + (5.5 - 0.45 * surd), kEps);

    const MathBox wide = lay("\\sqrt[33]{x}");
    // Two digits, 11 wide, push x right by 11 - 5.454 = 5.546.
    EXPECT_NEAR(glyph(wide, "x").x, surd + 0.8 + (11 - 0.45 * surd), kEps);

    // A tall radicand widens the surd; the index then sits inside it and nothing moves.
    const MathBox tall = lay("\\sqrt[3]{\\frac{a}{b}}");
    // The fraction radicand reaches 22.86 up and 12.54 down, so the surd is 10 + 0.1 × (26.86 +
    // 13.34) = 14.02. 0.45 of that is 6.309, wider than the index, which therefore starts at
    // 0.809.
    const double tTop = 22.86 + 4, tDepth = 12.54 + 0.8, tSurd = 10 + 0.1 * (tTop + tDepth);
    EXPECT_NEAR(glyph(tall, "3").x, 0.45 * tSurd - 5.5, kEps);
    EXPECT_NEAR(itemsOf<MathBox::Stroke>(tall)[0]->path.elements()[0].point.x, 0.02 * tSurd, kEps);
}

TEST_F(MathLayoutTest, LimitsStackInDisplayAndGoToTheSideInText)
{
    // The sum glyph is 1.5 em (30 points): 15 wide, 21 high, centred on the axis.
    const MathBox display = lay("\\sum_{i=1}^{n}");
    // The 21-point ink is centred on the 5.16 axis: 15.66 above the baseline and 5.34 below it.
    const double opAscent = 21 - 10.5 + 5.16, opDescent = 10.5 - 5.16;
    // The display width is that of i=1, three script characters of 7.1 each. The operator and n
    // are centred over it.
    EXPECT_NEAR(glyph(display, "\u2211").x, (21.3 - 15) / 2, kEps);
    EXPECT_NEAR(glyph(display, "n").x, (21.3 - 7.1) / 2, kEps);
    // n's baseline sits 2.8 above the operator. i=1 hangs 2.8 below it, with its baseline a
    // further 9.94 (0.7 × 14.2) down.
    EXPECT_NEAR(glyph(display, "n").y, -(opAscent + 2.8), kEps);
    EXPECT_NEAR(glyph(display, "i").x, 0, kEps);
    EXPECT_NEAR(glyph(display, "i").y, opDescent + 2.8 + 9.94, kEps);
    EXPECT_NEAR(display.width, 21.3, kEps);

    // Text style: 1.15 em operator, side scripts pushed apart to clear 0.16 em.
    const MathBox text = lay("\\sum_{i=1}^{n}", 20, false);
    EXPECT_NEAR(glyph(text, "\u2211").size, 23, kEps);
    // The superscript starts 0.4 right of the subscript, and the two baselines end up 13.14 apart.
    EXPECT_NEAR(glyph(text, "n").x, 11.5 + 0.4, kEps);
    EXPECT_NEAR(glyph(text, "i").x, 11.5, kEps);
    EXPECT_NEAR(glyph(text, "n").y, -8.27, kEps);
    EXPECT_NEAR(glyph(text, "i").y, 4.87, kEps);

    // Inside a fraction the parts are not in display style (though still at full size).
    const MathBox inFrac = lay("\\frac{\\sum_i^n}{2}");
    // With the scripts at the side, n lies right of the operator. The same 0.4 offset between n
    // and i returns.
    EXPECT_GT(glyph(inFrac, "n").x, glyph(inFrac, "\u2211").x);
    EXPECT_NEAR(glyph(inFrac, "n").x - glyph(inFrac, "i").x, 0.02 * 20, kEps);
}

TEST_F(MathLayoutTest, IntegralScriptsAreKerned)
{
    // The integral is 1.75 em (35 points, 17.5 wide). The superscript starts 0.8 past it, and the
    // subscript is pulled 4 points back.
    const MathBox box = lay("\\int_0^1");
    EXPECT_NEAR(glyph(box, "\u222B").size, 35, kEps);
    EXPECT_NEAR(glyph(box, "1").x, 17.5 + 0.8, kEps);
    EXPECT_NEAR(glyph(box, "0").x, 17.5 - 4, kEps);
    EXPECT_NEAR(glyph(box, "1").y, -(24.5 / 2 + 5.16 - 5.6), kEps);
    EXPECT_NEAR(glyph(box, "0").y, 4.8, kEps);
    // 18.3 to the start of the superscript, its 7.1 width, and 1 of trailing room.
    EXPECT_NEAR(box.width, 18.3 + 7.1 + 1, kEps);
}

TEST_F(MathLayoutTest, FencesSwitchToDrawnShapesPast1Point3Em)
{
    // At x's 14-point height the parentheses stay glyphs: there are no fills, and each part is 10
    // wide.
    const MathBox plain = lay("\\left( x \\right)");
    EXPECT_TRUE(itemsOf<MathBox::Fill>(plain).empty());
    EXPECT_NEAR(glyph(plain, "(").x, 0, kEps);
    EXPECT_NEAR(glyph(plain, "x").x, 10, kEps);
    EXPECT_NEAR(glyph(plain, ")").x, 20, kEps);

    // x^2 reaches 18.34 points: half-height 14.78, over 0.65 em, so drawn crescents.
    const MathBox tall = lay("\\left( x^2 \\right)");
    const auto fills = itemsOf<MathBox::Fill>(tall);
    ASSERT_EQ(fills.size(), 2u);
    // h is the half-height above the axis plus 1.6: 14.78. The bulge grows 0.07 per point from 3.2
    // and is capped at 8.4, here 4.2346.
    const double h = 18.34 - 5.16 + 1.6, bulge = std::min(8.4, 3.2 + 0.07 * h);
    const Extent left = extent(fills[0]->path);
    EXPECT_NEAR(left.top, -(5.16 + h), kEps);
    EXPECT_NEAR(left.bottom, -(5.16 - h), kEps);
    EXPECT_NEAR(left.right, 2 + bulge, kEps);
    // x starts 1.6 past the crescent's right edge at 2 + bulge.
    EXPECT_NEAR(glyph(tall, "x").x, 3.6 + bulge, kEps);
    // The right one is the mirror image inside its own width.
    const Extent right = extent(fills[1]->path);
    // This reduces to the x of 2 plus 8.1, its 7.1 width plus 1 of room: the start of the right
    // delimiter's box.
    const double rightStart = 3.6 + bulge + glyph(tall, "2").x + 7.1 + 1 - (3.6 + bulge);
    // Mirrored, its left ink edge lies (3.6 + bulge) - (2 + bulge) = 1.6 into that box.
    EXPECT_NEAR(right.left, rightStart + 3.6 + bulge - (2 + bulge), kEps);
    EXPECT_NEAR(tall.ascent, 5.16 + h, kEps);
    EXPECT_NEAR(tall.descent, h - 5.16, kEps);

    // The null delimiter draws nothing but still takes 2 points before x.
    const MathBox dot = lay("\\left. x \\right|");
    EXPECT_NEAR(glyph(dot, "x").x, 2, kEps);
}

TEST_F(MathLayoutTest, OtherDelimitersScaleTheirGlyph)
{
    const MathBox box = lay("\\left\\lfloor \\frac{a}{b} \\right\\rfloor");
    // Same fraction body as before: h = 19.3. Floor brackets stay glyphs, scaled to 2 × 19.3 /
    // 1.15 ≈ 33.57 points.
    const double h = 22.86 - 5.16 + 1.6;
    EXPECT_NEAR(glyph(box, "\u230A").size, 2 * h / 1.15, kEps);
    EXPECT_NEAR(glyph(box, "\u230B").size, 2 * h / 1.15, kEps);
    // Centred on the axis.
    const double glyphHeight = 0.7 * 2 * h / 1.15;
    // The ink is 0.7 of the size, so centring puts the baseline half that height below the axis.
    EXPECT_NEAR(glyph(box, "\u230A").y, -(5.16 - glyphHeight / 2), kEps);
}

TEST_F(MathLayoutTest, BracketsBarsBracesAndAngles)
{
    struct Case {
        const char* latex;
        double leftWidth; // in em
        int fills;
        int strokes;
    };
    // Body x^2: h = 14.78 points, so every delimiter is drawn.
    const double h = 18.34 - 5.16 + 1.6;
    // leftWidth is where x starts. The angle's width grows as 0.4·h up to 6 points, here 5.912, so
    // x sits at 3.6 + 5.912 = 9.512. Braces and angles are stroked; the others are filled.
    const Case cases[] = {
        {"\\left[ x^2 \\right]", 0.48, 2, 0},
        {"\\left| x^2 \\right|", 0.26, 2, 0},
        {"\\left\\| x^2 \\right\\|", 0.42, 2, 0},
        {"\\left\\{ x^2 \\right\\}", 0.54, 0, 2},
        {"\\left\\langle x^2 \\right\\rangle", 0.18 + std::min(0.4 * h, 6.0) / 20, 0, 2},
    };
    for (const Case& c : cases) {
        const MathBox box = lay(c.latex);
        EXPECT_NEAR(glyph(box, "x").x, c.leftWidth * 20, kEps) << c.latex;
        EXPECT_EQ(int(itemsOf<MathBox::Fill>(box).size()), c.fills) << c.latex;
        EXPECT_EQ(int(itemsOf<MathBox::Stroke>(box).size()), c.strokes) << c.latex;
    }
    // Bars are not mirrored: both sit 0.12 em into their boxes.
    const MathBox bars = lay("\\left| x^2 \\right|");
    const auto fills = itemsOf<MathBox::Fill>(bars);
    // The right delimiter's box is the last 0.26 em (5.2 points) of the width.
    const double rightStart = bars.width - 0.26 * 20;
    EXPECT_NEAR(extent(fills[0]->path).left, 2.4, kEps);
    EXPECT_NEAR(extent(fills[1]->path).left, rightStart + 2.4, kEps);
}

TEST_F(MathLayoutTest, AccentSkewAppliesToBareItalicAtoms)
{
    // A braced argument gets no skew: the mark's 2..8 ink centres on x's 0..10 with the mark at x
    // 0. The bare italic atom shifts it 1.6 right.
    const MathBox braced = lay("\\hat{x}");
    const MathBox bare = lay("\\hat x");
    // The mark inks 0.1..0.4 em across and starts 0.5 em up: centred over x, 0.06 em above it.
    EXPECT_NEAR(glyph(braced, "\u02C6").x, 0, kEps);
    EXPECT_NEAR(glyph(bare, "\u02C6").x, 1.6, kEps);
    EXPECT_NEAR(glyph(bare, "\u02C6").y, -(14 + 1.2 - 10), kEps);
    // The arrow accent is set at 0.72 em, 14.4 points.
    EXPECT_NEAR(glyph(lay("\\vec v"), "\u2192").size, 14.4, kEps);

    // The bar rule starts 0.6 in, and its bottom sits 2 above x's 14-point ink. The ascent adds 1
    // more, up to the rule's top at 17.
    const MathBox bar = lay("\\bar x");
    const Extent rule = extent(itemsOf<MathBox::Fill>(bar)[0]->path);
    EXPECT_NEAR(rule.left, 0.6, kEps);
    EXPECT_NEAR(rule.bottom, -(14 + 2), kEps);
    EXPECT_NEAR(bar.ascent, 14 + 2 + 1, kEps);

    // y descends 4 (0.2 em). The underline starts 2 below that and reaches 1 further.
    const MathBox under = lay("\\underline{y}");
    EXPECT_NEAR(under.descent, 4 + 2 + 1, kEps);
}

TEST_F(MathLayoutTest, MatrixGapsAndCentring)
{
    const MathBox box = lay("\\begin{pmatrix} 1 & 0 \\\\ 0 & 1 \\end{pmatrix}");
    // Rows 14 + 5.6 tall, 6.4 apart; table centred on the axis.
    const double ht = 2 * 19.6 + 6.4, top = 5.16 + ht / 2;
    const double h = (top - 5.16) + 1.6, paren = 3.6 + std::min(8.4, 3.2 + 0.07 * h);
    EXPECT_NEAR(glyph(box, "1", 0).x, paren, kEps);
    EXPECT_NEAR(glyph(box, "1", 0).y, -(top - 14), kEps);
    // The second column starts after the 10-wide first column and an 18-point (0.9 em) gap.
    EXPECT_NEAR(glyph(box, "0", 0).x, paren + 10 + 18, kEps);
    EXPECT_NEAR(glyph(box, "1", 1).y, -(top - 19.6 - 6.4 - 14), kEps);
    EXPECT_NEAR(glyph(box, "1", 0).size, 20, kEps);
    // Two parenthesis boxes, two 10-wide columns with their 18 gap (38), and 2 more.
    EXPECT_NEAR(box.width, 2 * paren + 38 + 2, kEps);

    // Narrower cells are centred in their column.
    const MathBox centred = lay("\\begin{matrix} ab \\\\ c \\end{matrix}");
    // ab is 20 wide, so the 10-wide c is centred 5 in.
    EXPECT_NEAR(glyph(centred, "c").x, 5, kEps);
}

TEST_F(MathLayoutTest, AlignedColumnsAlternateAlignment)
{
    // Outside any environment, & still aligns. The relation after & keeps the spacing it would
    // have next to a.
    const double thick = 20 * 5.0 / 18;
    const MathBox box = lay("a &= b \\\\ &= c");
    EXPECT_NEAR(glyph(box, "a").x, 0, kEps);
    EXPECT_NEAR(glyph(box, "=", 0).x, 10 + thick, kEps); // spaced as in a = b
    EXPECT_NEAR(glyph(box, "=", 1).x, 10 + thick, kEps);
    EXPECT_NEAR(glyph(box, "c").x, glyph(box, "b").x, kEps);

    // Right-aligned first column, 1.6 em before the third column.
    const MathBox three = lay("xx & b & c \\\\ x & b & cc");
    // The third x is the one in the second row. The right-aligned first column is 20 wide, so that
    // x starts at 10.
    EXPECT_NEAR(glyph(three, "x", 2).x, 10, kEps);
    EXPECT_NEAR(glyph(three, "c", 0).x, 20 + 10 + 32 + 10, kEps);

    const MathBox cases = lay("\\begin{cases} a & b \\\\ cc & d \\end{cases}");
    // The second column is left aligned, so b and d line up. b starts 40 after a: the 20 of cc
    // plus 20 of separation.
    EXPECT_NEAR(glyph(cases, "d").x - glyph(cases, "b").x, 0, kEps);
    EXPECT_NEAR(glyph(cases, "b").x - glyph(cases, "a").x, 20 + 20, kEps);
}

TEST_F(MathLayoutTest, EmptyInputAndEmptyArrays)
{
    // An empty formula produces no items but keeps an ascent up to the axis, 0.258 em.
    const MathBox empty = lay("");
    EXPECT_EQ(empty.width, 0);
    EXPECT_NEAR(empty.ascent, 0.258 * 20, kEps);
    EXPECT_EQ(empty.descent, 0);
    EXPECT_TRUE(empty.items.empty());
    // An empty matrix still takes the 2 points of room a matrix adds.
    EXPECT_NEAR(lay("\\begin{matrix}\\end{matrix}").width, 2, kEps);
}

TEST_F(MathLayoutTest, ExtensibleArrowCarriesItsLabelsAboveAndBelow)
{
    // The optional argument is the lower label and the braced one the upper label, both at script
    // size.
    const MathBox box = lay("\\xrightarrow[\\text{below}]{f}");
    const auto strokes = itemsOf<MathBox::Stroke>(box);
    ASSERT_EQ(strokes.size(), 1u);
    const Extent arrow = extent(strokes[0]->path);
    const GlyphAt over = glyph(box, "f");
    const GlyphAt under = glyph(box, "below");
    EXPECT_NEAR(over.size, 0.71 * 20, kEps);
    EXPECT_LT(over.y, arrow.top);                          // the label stands on the arrow
    EXPECT_GT(under.y - 0.7 * under.size, arrow.bottom);   // and hangs below it
    // below is 5 × 7.1 = 35.5 wide, so the arrow is 35.5 + 12 = 47.5 long.
    const double belowWidth = 5 * 0.5 * under.size;
    EXPECT_NEAR(arrow.right - arrow.left, belowWidth + 0.6 * 20, kEps); // as long as the longer label needs
    EXPECT_NEAR(under.x + belowWidth / 2, (arrow.left + arrow.right) / 2, kEps);
    EXPECT_NEAR((arrow.top + arrow.bottom) / 2, -0.258 * 20, kEps); // centred on the axis
    // An arrow is a relation: thick spaces on both sides.
    const MathBox between = lay("a \\xrightarrow{f} b");
    // f is 7.1 wide; the arrow takes 1.2 em, with 0.08 em of margin on each side.
    EXPECT_NEAR(glyph(between, "b").x, 10 + 2 * 20 * 5.0 / 18 + 24 + 2 * 1.6, kEps);
}

TEST_F(MathLayoutTest, BracesSpanTheirGroupAndCarryTheLabel)
{
    // abc is 30 wide with no descender, so the brace lies wholly below the baseline and n is
    // centred at 15.
    const MathBox under = lay("\\underbrace{abc}_{n}");
    auto strokes = itemsOf<MathBox::Stroke>(under);
    ASSERT_EQ(strokes.size(), 1u);
    Extent brace = extent(strokes[0]->path);
    EXPECT_NEAR(brace.left, 0, kEps);
    EXPECT_NEAR(brace.right, 30, kEps);            // as wide as abc
    EXPECT_GT(brace.top, 0);                        // below the baseline (abc has no descender)
    const GlyphAt n = glyph(under, "n");
    EXPECT_GT(n.y - 0.7 * n.size, brace.bottom);    // the label under the brace, in limits position
    EXPECT_NEAR(n.x + 0.5 * n.size / 2, 15, kEps);  // centred under the group
    EXPECT_GE(under.descent, n.y);

    const MathBox over = lay("\\overbrace{ab}^{k}");
    strokes = itemsOf<MathBox::Stroke>(over);
    ASSERT_EQ(strokes.size(), 1u);
    brace = extent(strokes[0]->path);
    EXPECT_LT(brace.bottom, -0.7 * 20);             // above the ink of ab
    EXPECT_LT(glyph(over, "k").y, brace.top);       // the label above the brace
    EXPECT_GE(over.ascent, -brace.top);
}

TEST_F(MathLayoutTest, StackedMarkSitsCentredOverItsBaseAndKeepsItsClass)
{
    // def at script size is 3 × 7.1 = 21.3 wide, centred over the 10-wide =. b then follows the
    // wider def after one thick space.
    const MathBox box = lay("a \\stackrel{\\text{def}}{=} b");
    const GlyphAt def = glyph(box, "def");
    const GlyphAt eq = glyph(box, "=");
    EXPECT_NEAR(def.size, 0.71 * 20, kEps);
    EXPECT_LT(def.y, -0.7 * 20);                    // above the ink of =
    EXPECT_NEAR(def.x + 1.5 * def.size / 2, eq.x + 5, kEps);
    const double thick = 20 * 5.0 / 18;
    EXPECT_NEAR(glyph(box, "b").x - (def.x + 1.5 * def.size), thick, kEps); // spaced as a relation
}

TEST_F(MathLayoutTest, InfixFractionIsTheFraction)
{
    // Glyph by glyph, \over must give the same texts and positions as \frac.
    const auto a = glyphs(lay("{a+b \\over c}"));
    const auto b = glyphs(lay("\\frac{a+b}{c}"));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].text, b[i].text);
        EXPECT_NEAR(a[i].x, b[i].x, kEps);
        EXPECT_NEAR(a[i].y, b[i].y, kEps);
    }
    EXPECT_EQ(itemsOf<MathBox::Fill>(lay("{a \\atop b}")).size(), 0u); // \atop has no rule
}

TEST_F(MathLayoutTest, ArrayRulesFallBetweenColumnsAndRows)
{
    // One fill carries both rules: the \hline rectangle first, then the bar from the | in the
    // column spec.
    const MathBox box = lay("\\begin{array}{c|c} a & b \\\\ \\hline c & d \\end{array}");
    const auto fills = itemsOf<MathBox::Fill>(box);
    ASSERT_EQ(fills.size(), 1u);
    const auto rects = rectangles(fills[0]->path);
    ASSERT_EQ(rects.size(), 2u);
    const Extent& across = rects[0];
    const Extent& down = rects[1];
    const GlyphAt a = glyph(box, "a"), b = glyph(box, "b"), c = glyph(box, "c");
    EXPECT_GT(down.left, a.x + 10);                 // between the columns
    EXPECT_LT(down.right, b.x);
    EXPECT_GT(across.top, a.y);                     // between the rows
    EXPECT_LT(across.bottom, c.y - 0.7 * 20);
    // The \hline spans the full width minus the 2 points (0.1 em) of trailing room.
    EXPECT_NEAR(across.right - across.left, box.width - 0.1 * 20, kEps); // all but the trailing room
    // l and r columns align their cells to the left and right edge of the column.
    const MathBox aligned = lay("\\begin{array}{lr} a & b \\\\ \\text{ccc} & \\text{ddd} \\end{array}");
    EXPECT_NEAR(glyph(aligned, "a").x, glyph(aligned, "ccc").x, kEps);
    // In the r column, b (10 wide) and ddd (30 wide) share a right edge.
    EXPECT_NEAR(glyph(aligned, "b").x + 10, glyph(aligned, "ddd").x + 30, kEps);
}

TEST_F(MathLayoutTest, BoxesCancelsPhantomsAndSmash)
{
    // The frame clears x's ink on every side: 10 across and 14 above its baseline.
    const MathBox boxed = lay("\\boxed{x}");
    const auto frame = itemsOf<MathBox::Stroke>(boxed);
    ASSERT_EQ(frame.size(), 1u);
    const Extent f = extent(frame[0]->path);
    const GlyphAt x = glyph(boxed, "x");
    EXPECT_LT(f.left, x.x);
    EXPECT_GT(f.right, x.x + 10);
    EXPECT_LT(f.top, x.y - 14);
    EXPECT_GT(f.bottom, x.y);

    const MathBox cancelled = lay("\\cancel{x}");
    const auto& slash = itemsOf<MathBox::Stroke>(cancelled).at(0)->path.elements();
    ASSERT_EQ(slash.size(), 2u); // from the bottom left to the top right of x
    EXPECT_NEAR(slash[0].point.x, 0, kEps);
    EXPECT_NEAR(slash[0].point.y, 0, kEps);
    EXPECT_NEAR(slash[1].point.x, 10, kEps);
    EXPECT_NEAR(slash[1].point.y, -14, kEps);

    // \phantom draws nothing but keeps the 20-point width of xy. \hphantom keeps only the width,
    // \vphantom only the height, and \smash draws y but reports no height or depth.
    const MathBox phantom = lay("\\phantom{xy}a");
    EXPECT_EQ(glyphs(phantom).size(), 1u);          // only a is drawn
    EXPECT_NEAR(glyph(phantom, "a").x, 20, kEps);   // after the room of xy
    EXPECT_EQ(lay("\\hphantom{x}").ascent, 0);
    EXPECT_EQ(lay("\\vphantom{x}").width, 0);
    const MathBox smashed = lay("\\smash{y}");
    EXPECT_EQ(glyphs(smashed).size(), 1u);
    EXPECT_EQ(smashed.ascent, 0);
    EXPECT_EQ(smashed.descent, 0);
}

TEST_F(MathLayoutTest, PlaceOffsetsItemsAndGrowsExtents)
{
    // A child with width 10, ascent 5 and descent 2, holding a 10 by 7 rectangle from (0,-5) and a
    // glyph with no text at (1,0).
    MathBox child{10, 5, 2, {}};
    MathPath path;
    path.addRect(0, -5, 10, 7);
    child.items.emplace_back(std::in_place_type<MathBox::Fill>, path);
    child.items.push_back(MathBox::Glyphs{nullptr, {1, 0}});
    MathBox into;
    // Placed 3 right and 4 up: width 13 and ascent 9. The child's descent, 2 - 4 = -2, leaves
    // into's 0 as it is. Items move by (3,-4), so the glyph lands at (4,-4) and the rectangle's
    // top at -9.
    place(into, child, 3, 4);
    EXPECT_EQ(into.width, 13);
    EXPECT_EQ(into.ascent, 9);
    EXPECT_EQ(into.descent, 0);
    EXPECT_EQ(std::get<MathBox::Glyphs>(into.items[1]).point.x, 4);
    EXPECT_EQ(std::get<MathBox::Glyphs>(into.items[1]).point.y, -4);
    EXPECT_EQ(std::get<MathBox::Fill>(into.items[0]).path.elements()[0].point.y, -9);
}

} // namespace
} // namespace quillon::math
