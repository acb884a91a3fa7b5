/*
 * Renders formulas through the Qt side of the math engine and inspects the pixels and glyph runs
 * that result. It checks that each glyph style's font resolves to the face it names and that ink
 * stays within the box plus padding. Shaped glyph runs must hold no glyph index 0, the font's
 * missing-glyph slot. Text must keep the width of its spaces, TextMeasurerQt must reuse shaped
 * lines per string and size, and MathView must lay out again only when the formula or size
 * changes. The fixture makes one QApplication before the suite's first test, because Qt fonts and
 * widgets need one.
 */
#include "math/MathLayout.h"
#include "math/MathParser.h"
#include "math/qt/MathFonts.h"
#include "math/qt/MathPainter.h"
#include "math/qt/MathView.h"
#include "math/qt/TextMeasurerQt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QRawFont>

#include <cmath>

namespace quillon::math {
namespace {

// Mixes nested fractions, a root, scripts, Greek letters and a thin space; two tests use it.
constexpr char16_t kSample[] =
    u"f(x \\mid \\mu, \\sigma^2) = \\frac{1}{\\sqrt{2\\pi\\sigma^2}}\\, e^{-\\frac{(x-\\mu)^2}{2\\sigma^2}}";

class MathRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Only one QApplication may exist per process. The static locals keep it, and the argc and
        // argv it refers to, alive for the rest of the run.
        if (!qApp) {
            static int argc = 1;
            static char name[] = "math_render_tests";
            static char* argv[] = {name, nullptr};
            static QApplication app(argc, argv);
        }
    }
};

TEST_F(MathRenderTest, EachStyleResolvesToTheFaceItAskedFor)
{
    // Only the italic style may resolve to an italic face; every other style must resolve to a
    // non-italic one.
    for (GlyphStyle style : {GlyphStyle::italic, GlyphStyle::upright, GlyphStyle::bold, GlyphStyle::math}) {
        const QFont font = mathFont(style);
        const QFontInfo info(font);
        EXPECT_EQ(info.italic(), style == GlyphStyle::italic) << int(style);
        if (font.family() == QStringLiteral("Times New Roman"))
            continue; // fontconfig answers with a metric clone
        EXPECT_EQ(info.family().toLower(), font.family().toLower()) << int(style);
    }
}

// Ink must land inside the box. Italic side bearings (the tail of an italic f) and round stroke
// caps may overhang it a little, up to 0.2 em, which the padding absorbs at text sizes; the
// image's outermost pixels stay empty, so nothing is clipped.
void expectInkInsideBox(const QString& latex, double size, qreal scale)
{
    // The image puts kMathPadding around the box, all scaled by scale. Ink is allowed slack beyond
    // each edge; at size 20 and scale 2 that is 0.2 × 20 × 2 = 8 pixels.
    const MathBox box = layoutFormula(latex, size);
    const QImage image = renderMathImage(box, Qt::black, scale);
    const double slack = 0.2 * size * scale;
    const double left = kMathPadding * scale - slack, right = (kMathPadding + box.width) * scale + slack;
    const double top = kMathPadding * scale - slack;
    const double bottom = (kMathPadding + box.ascent + box.descent) * scale + slack;
    int inked = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Pixels with alpha below 40 of 255 count as empty, so faint antialiased edges are not
            // taken as ink.
            if (qAlpha(image.pixel(x, y)) < 40)
                continue;
            ++inked;
            if (x < left || x > right || y < top || y > bottom)
                ++outside;
            // A pixel on the image border counts as outside even within the slack, because ink
            // there may have been cut off. Such a pixel can add 2 to outside.
            if (x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1)
                ++outside;
        }
    }
    // Requiring more than 50 inked pixels keeps a blank image from passing trivially.
    EXPECT_GT(inked, 50) << latex.toStdString();
    EXPECT_EQ(outside, 0) << latex.toStdString();
}

TEST_F(MathRenderTest, InkLandsInsideTheBox)
{
    const QString cases[] = {
        QString::fromUtf16(kSample),
        QStringLiteral("\\sum_{i=1}^{n} x_i^2 = \\int_0^1 f'(t)\\,dt"),
        QStringLiteral("\\left[ \\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix} \\right\\rangle"),
        QStringLiteral("\\hat{y} \\vec v \\ddot x \\sqrt[3]{\\frac{a}{b}} \\mathbb{R} \\binom{n}{k}"),
        QStringLiteral("\\begin{cases} 1 & x > 0 \\\\ 0 & \\text{otherwise} \\end{cases}"),
    };
    for (const QString& latex : cases) {
        // At size 11 and scale 1 the slack shrinks to 0.2 × 11 = 2.2 pixels.
        expectInkInsideBox(latex, 20, 2);
        expectInkInsideBox(latex, 11, 1);
    }
}

TEST_F(MathRenderTest, SampleFormulaGlyphsAllExistInTheirFaces)
{
    const MathBox box = layoutFormula(QString::fromUtf16(kSample), 20);
    int runs = 0;
    for (const auto& item : box.items) {
        const auto* g = std::get_if<MathBox::Glyphs>(&item);
        if (!g)
            continue;
        // Glyph items hold an abstract shaped line; on the Qt side it must be ShapedTextQt, whose
        // runs expose the real glyph indexes.
        const auto* shaped = dynamic_cast<const ShapedTextQt*>(g->line.get());
        ASSERT_NE(shaped, nullptr);
        for (const QGlyphRun& run : shaped->glyphRuns()) {
            ++runs;
            for (quint32 index : run.glyphIndexes())
                EXPECT_NE(index, 0u) << toUtf8(shaped->text()) << " in " << run.rawFont().familyName().toStdString();
        }
    }
    // More than 20 runs shows the loop saw real content rather than passing over an empty box.
    EXPECT_GT(runs, 20);
}

TEST_F(MathRenderTest, MissingGlyphsFallBackToAnotherFace)
{
    // U+27FA is not in STIXGeneral's text faces; the text engine takes it from another face.
    TextMeasurerQt measurer;
    const MeasuredText m = measurer.measure(u"a\u27FAb", GlyphStyle::upright, 20);
    const auto* shaped = dynamic_cast<const ShapedTextQt*>(m.line.get());
    ASSERT_NE(shaped, nullptr);
    for (const QGlyphRun& run : shaped->glyphRuns()) {
        for (quint32 index : run.glyphIndexes())
            EXPECT_NE(index, 0u) << run.rawFont().familyName().toStdString();
    }
    // An ink width over 20 at size 20 shows all three characters took room.
    EXPECT_GT(m.ink.width(), 20);
}

TEST_F(MathRenderTest, TextKeepsTheWidthOfItsSpaces)
{
    // "\text{if } x" drew as "ifx": the words ran together, and a space at the end of a text
    // took no room.
    TextMeasurerQt measurer;
    // One space's width is the difference between "a b" and "ab", so kerning between a and b is
    // folded into it.
    const double space = measurer.measure(u"a b", GlyphStyle::upright, 20).width
                         - measurer.measure(u"ab", GlyphStyle::upright, 20).width;
    EXPECT_GT(space, 3);
    // A trailing space must add its full width, to within half a unit.
    EXPECT_NEAR(measurer.measure(u"if ", GlyphStyle::upright, 20).width,
                measurer.measure(u"if", GlyphStyle::upright, 20).width + space, 0.5);
    // spaces counts the spaces that spaced has and tight lacks; "if and only if" against
    // "ifandonlyif" gives 3.
    const struct {
        const char* spaced;
        const char* tight;
        int spaces;
    } cases[] = {
        {"\\text{if } x", "\\text{if} x", 1},
        {"a \\text{ for all } b", "a \\text{for all} b", 2},
        {"\\mbox{if and only if}", "\\mbox{ifandonlyif}", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spaced);
        // Kerning between the letters that met differs a little from a space's width.
        const double added = layoutFormula(QString::fromUtf8(c.spaced), 20).width
                             - layoutFormula(QString::fromUtf8(c.tight), 20).width;
        // The band of 70% to 130% absorbs kerning. If a space measured 5, two spaces would accept
        // an added width from 7 to 13.
        EXPECT_GT(added, 0.7 * c.spaces * space);
        EXPECT_LT(added, 1.3 * c.spaces * space);
    }
}

TEST_F(MathRenderTest, MeasurerCachesRepeatedStrings)
{
    TextMeasurerQt measurer;
    const MeasuredText first = measurer.measure(u"sin", GlyphStyle::upright, 14.2);
    const MeasuredText again = measurer.measure(u"sin", GlyphStyle::upright, 14.2);
    // Pointer equality proves the second call returned the cached shaped line itself, not a new
    // equal one.
    EXPECT_EQ(first.line.get(), again.line.get());
    EXPECT_EQ(measurer.cachedStrings(), 1u);
    // A different size is a separate cache entry, so the count rises to 2. The check that follows
    // uses 0.71 = 14.2 / 20.
    measurer.measure(u"sin", GlyphStyle::upright, 20);
    EXPECT_EQ(measurer.cachedStrings(), 2u);
    // Fractional sizes really scale the glyphs.
    EXPECT_NEAR(measurer.measure(u"M", GlyphStyle::upright, 20).width * 0.71,
                measurer.measure(u"M", GlyphStyle::upright, 14.2).width, 0.05);
}

TEST_F(MathRenderTest, ViewNaturalSizeAndCaching)
{
    MathView view;
    view.setFormula(QString(), 20);
    // An empty formula still has a height: ceil(0.258 × 20 + 8) = ceil(13.16) = 14, with width 8.
    EXPECT_EQ(view.sizeHint(), QSize(8, int(std::ceil(0.258 * 20 + 8))));
    const int layouts = view.layoutCount();
    view.setFormula(QString(), 20);
    // Setting the same formula and size again must not lay out anew.
    EXPECT_EQ(view.layoutCount(), layouts);

    view.setFormula(QStringLiteral("x^2"), 20);
    const QSize at20 = view.sizeHint();
    // A new formula costs exactly one layout. The hint is the box plus 8 in each direction,
    // rounded up.
    EXPECT_EQ(view.layoutCount(), layouts + 1);
    EXPECT_EQ(at20.width(), int(std::ceil(view.box().width + 8)));
    EXPECT_EQ(at20.height(), int(std::ceil(view.box().ascent + view.box().descent + 8)));
    view.setFontSize(40);
    // Changing only the font size lays out once more, and the doubled size gives a wider hint.
    EXPECT_EQ(view.layoutCount(), layouts + 2);
    EXPECT_GT(view.sizeHint().width(), at20.width());
}

// Returns the colour of the most opaque pixel, the first in row order on ties, or a
// default-constructed QColor for an empty image. With one ink on a transparent background, that
// pixel shows the ink at full coverage.
QColor darkestPixel(const QImage& image)
{
    QColor best;
    int bestAlpha = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > bestAlpha) {
                bestAlpha = qAlpha(p);
                best = QColor::fromRgb(p);
            }
        }
    }
    return best;
}

TEST_F(MathRenderTest, ViewDrawsInTheInkItIsGiven)
{
    MathView view(QStringLiteral("\\sqrt{x}"), 24);
    view.resize(view.sizeHint());
    QPalette palette = view.palette();
    palette.setColor(QPalette::WindowText, QColor(0x14, 0x15, 0x18));
    view.setPalette(palette);
    EXPECT_EQ(view.inkColor(), QColor(0x14, 0x15, 0x18)); // the palette's text until one is set
    const int layouts = view.layoutCount();

    view.setInkColor(QColor(0xEC, 0xED, 0xEF));
    EXPECT_EQ(view.inkColor(), QColor(0xEC, 0xED, 0xEF));
    QImage image(view.size(), QImage::Format_ARGB32);
    // Starting from transparent leaves only the formula's own pixels in the image.
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // Both sides are compared as opaque RGB, so only the colour matters, not how much of the pixel
    // was covered.
    EXPECT_EQ(darkestPixel(image).rgb(), QColor(0xEC, 0xED, 0xEF).rgb());
    EXPECT_EQ(view.layoutCount(), layouts); // colour needs no layout
}

} // namespace
} // namespace quillon::math
