/*
 * Checks the symbol tables behind the parser. Each table's row list and lookup map have fixed,
 * equal sizes. Negation glyphs and operator words must be unique, and every name with limits must
 * be an operator name. Lookups for chosen names across the groups must return the expected glyph,
 * atom kind and style, and doubleStruck must map letters to their double-struck forms.
 */
#include "math/MathSymbols.h"

#include <gtest/gtest.h>

#include <set>

namespace quillon::math {
namespace {

namespace MS = MathSymbols;

TEST(MathSymbols, TablesHaveTheirSizesAndUniqueNames)
{
    // A map smaller than its row list means a name was written twice.
    EXPECT_EQ(MS::symbolRows().size(), 510u);
    EXPECT_EQ(MS::symbolTable().size(), 510u);
    EXPECT_EQ(MS::largeOperatorRows().size(), 25u);
    EXPECT_EQ(MS::largeOperatorTable().size(), 25u);
    EXPECT_EQ(MS::operatorNameRows().size(), 44u);
    EXPECT_EQ(MS::operatorNames().size(), 44u);
    EXPECT_EQ(MS::limitsRows().size(), 12u);
    EXPECT_EQ(MS::limitsNames().size(), 12u);
    EXPECT_EQ(MS::spaceRows().size(), 21u);
    EXPECT_EQ(MS::spaceTable().size(), 21u);
    EXPECT_EQ(MS::delimiterRows().size(), 42u);
    EXPECT_EQ(MS::delimiterTable().size(), 42u);
    EXPECT_EQ(MS::ignoredRows().size(), 43u);
    EXPECT_EQ(MS::ignoredCommands().size(), 43u);
    // Double-struck rows have no map to compare with, so only their count is pinned.
    EXPECT_EQ(MS::doubleStruckRows().size(), 7u);
    std::set<std::u16string_view> negated, worded;
    // set::insert reports a duplicate through a false .second. Operator words must also not
    // already be operator names.
    for (const auto& row : MS::negationRows())
        EXPECT_TRUE(negated.insert(row.glyph).second) << toUtf8(row.glyph);
    for (const auto& row : MS::operatorWordsRows())
        EXPECT_TRUE(worded.insert(row.name).second && !MS::isOperatorName(row.name)) << toUtf8(row.name);
}

TEST(MathSymbols, LimitsAreOperatorNames)
{
    // Every name that takes limits must also be recognised as an operator name.
    for (auto name : MS::limitsRows())
        EXPECT_TRUE(MS::isOperatorName(name));
}

TEST(MathSymbols, GroupsCarryTheirKindAndStyle)
{
    struct Case {
        std::u16string_view name;
        std::u16string_view glyph;
        AtomKind kind;
        GlyphStyle style;
    };
    // The same glyph may appear under several names with different kinds: backslash is ord while
    // setminus is bin, and vert is ord while rvert is close.
    const Case cases[] = {
        {u"alpha", u"\u03B1", AtomKind::ord, GlyphStyle::italic},
        {u"omega", u"\u03C9", AtomKind::ord, GlyphStyle::italic},
        {u"Gamma", u"\u0393", AtomKind::ord, GlyphStyle::math},
        {u"backslash", u"\u2216", AtomKind::ord, GlyphStyle::math},
        {u"vert", u"|", AtomKind::ord, GlyphStyle::math},
        {u"|", u"\u2016", AtomKind::ord, GlyphStyle::math},
        {u"setminus", u"\u2216", AtomKind::bin, GlyphStyle::math},
        {u"gtrsim", u"\u2273", AtomKind::rel, GlyphStyle::math},
        {u"{", u"{", AtomKind::open, GlyphStyle::upright},
        {u"langle", u"\u27E8", AtomKind::open, GlyphStyle::math},
        {u"rvert", u"|", AtomKind::close, GlyphStyle::math},
    };
    for (const Case& c : cases) {
        const MS::Symbol* s = MS::findSymbol(c.name);
        ASSERT_NE(s, nullptr) << toUtf8(c.name);
        EXPECT_EQ(s->glyph, c.glyph) << toUtf8(c.name);
        EXPECT_EQ(s->kind, c.kind) << toUtf8(c.name);
        EXPECT_EQ(s->style, c.style) << toUtf8(c.name);
    }
    EXPECT_EQ(MS::findSymbol(u"re"), nullptr); // keys are case-sensitive
}

TEST(MathSymbols, OtherTables)
{
    ASSERT_NE(MS::findLargeOperator(u"oint"), nullptr);
    // Limits come from the large-operator row itself: oint has none and bigotimes has them, while
    // lim and log are settled by the limits list.
    EXPECT_FALSE(MS::findLargeOperator(u"oint")->limits);
    EXPECT_TRUE(MS::findLargeOperator(u"bigotimes")->limits);
    EXPECT_TRUE(MS::hasLimits(u"lim"));
    EXPECT_FALSE(MS::hasLimits(u"log"));
    // Widths are 1/6, -1/6 and 2. The lookup matches whole names only, so "~x" finds nothing.
    EXPECT_DOUBLE_EQ(*MS::findSpace(u","), 1.0 / 6);
    EXPECT_DOUBLE_EQ(*MS::findSpace(u"!"), -1.0 / 6);
    EXPECT_DOUBLE_EQ(*MS::findSpace(u"qquad"), 2.0);
    EXPECT_FALSE(MS::findSpace(u"~x").has_value());
    EXPECT_EQ(*MS::findDelimiter(u"lbrace"), u"{");
    // The name | maps to the double bar here as in the symbol table, not to a single bar.
    EXPECT_EQ(*MS::findDelimiter(u"|"), u"\u2016");
    EXPECT_FALSE(MS::findDelimiter(u"foo").has_value());
    EXPECT_TRUE(MS::isIgnored(u"Biggr"));
}

TEST(MathSymbols, DoubleStruck)
{
    // R and Z map to single BMP characters, while A, E and Y map to characters beyond the BMP,
    // held as surrogate pairs; n stays as it is.
    EXPECT_EQ(MS::doubleStruck(u"RZn"), u"\u211D\u2124n");
    EXPECT_EQ(MS::doubleStruck(u"A"), u"\U0001D538");
    EXPECT_EQ(MS::doubleStruck(u"E"), u"\U0001D53C");
    EXPECT_EQ(MS::doubleStruck(u"Y"), u"\U0001D550");
    // Digits, lowercase letters and non-ASCII letters pass through unchanged.
    EXPECT_EQ(MS::doubleStruck(u"x2\u00C4"), u"x2\u00C4");
}

} // namespace
} // namespace quillon::math
