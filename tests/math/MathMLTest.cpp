// Presentation MathML of parsed formulas: the elements each construct maps to (a table of
// cases), and for every formula of the parser's own cases and for hostile input, a document an
// XML reader takes whole whose tree has the shape MathML prescribes.
#include "math/MathML.h"
#include "math/MathParser.h"

#include "MathCaseFile.h"
#include "MathMLShape.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace quillon::math {
namespace {

using test::u16;

using Case = quillon::test::MathCase;
using quillon::test::loadMathCases;

// The elements inside <math>, as the table writes them.
std::string innerMathML(std::u16string_view latex)
{
    const std::string whole = toUtf8(mathML(parseMath(latex), {MathMLDisplay::inlineMath, LatexKeeping::none, {}}));
    const std::string open = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\" display=\"inline\">";
    EXPECT_EQ(whole.rfind(open, 0), 0u) << whole;
    EXPECT_TRUE(whole.ends_with("</math>")) << whole;
    if (whole.size() < open.size() + 7) return whole;
    return whole.substr(open.size(), whole.size() - open.size() - 7);
}

TEST(MathML, CaseTable)
{
    const auto cases = loadMathCases("mathml_cases.txt");
    ASSERT_FALSE(cases.empty()) << "mathml_cases.txt not found";
    for (const Case& c : cases)
        EXPECT_EQ(innerMathML(u16(c.input)), c.expected) << "mathml_cases.txt:" << c.line << " input: " << c.input;
}

// Every formula the parser's tests know, and every one of the table above, comes out whole.
TEST(MathML, EveryParsedFormulaIsWellFormedAndShapedAsMathML)
{
    std::vector<Case> cases = loadMathCases("parser_cases.txt");
    const std::vector<Case> own = loadMathCases("mathml_cases.txt");
    cases.insert(cases.end(), own.begin(), own.end());
    ASSERT_GT(cases.size(), 100u);
    for (const Case& c : cases) {
        for (MathMLDisplay display : {MathMLDisplay::inlineMath, MathMLDisplay::block}) {
            const std::u16string latex = u16(c.input);
            const std::string xml = toUtf8(mathML(parseMath(latex), {display, LatexKeeping::annotation, latex}));
            EXPECT_EQ(quillon::test::mathMLShapeProblem(xml), "") << "input: " << c.input << "\n" << xml;
        }
    }
}

TEST(MathML, HostileInputStaysWellFormedAndEscaped)
{
    std::u16string controls = u"x";
    for (char16_t c = 1; c < 0x20; ++c) controls += c;
    std::u16string nested;
    for (int i = 0; i < 200; ++i) nested += u"\\frac{\\sqrt{x^{";
    std::u16string huge;
    for (int i = 0; i < 20000; ++i) huge += u"\\alpha_{i}^{2} + \\left( \\frac{a}{b} \\right) ";
    const std::u16string hostile[] = {
        u"a < b & c > d \" ' </math><script>alert(1)</script>",
        u"\\text{<b>&amp;</b>} \\mathrm{<} \\operatorname{&}",
        controls,
        u"\\foo \\bar{\\baz{x}} \\unknown_{\\nothing}^{\\else}",
        u"\xD800 \xDC00 x\xFFFE\xFFFF",
        u"\\begin{pmatrix} < & & \\\\ \\end{bmatrix} \\end{x} } { \\right) \\left(",
        nested,
        huge,
    };
    for (const std::u16string& latex : hostile) {
        for (LatexKeeping keeping : {LatexKeeping::none, LatexKeeping::altText, LatexKeeping::annotation}) {
            const std::string xml = toUtf8(mathML(parseMath(latex), {MathMLDisplay::block, keeping, latex}));
            EXPECT_EQ(quillon::test::mathMLShapeProblem(xml), "") << toUtf8(latex).substr(0, 200);
            EXPECT_EQ(xml.find("<script"), std::string::npos);
            EXPECT_EQ(xml.find("<b>"), std::string::npos);
        }
    }
}

TEST(MathML, TheLatexSourceGoesWhereAsked)
{
    const std::u16string latex = u"a<b \\\\\n c & \"d\"";
    const MathNode tree = parseMath(latex);
    EXPECT_EQ(toUtf8(mathML(tree, {MathMLDisplay::block, LatexKeeping::none, latex})).find("a&lt;b"), std::string::npos);
    // In an attribute the line break is kept as a reference; a reader would turn it into a space.
    EXPECT_NE(toUtf8(mathML(tree, {MathMLDisplay::block, LatexKeeping::altText, latex}))
                  .find("alttext=\"a&lt;b \\\\&#10; c &amp; &quot;d&quot;\""),
              std::string::npos);
    const std::string annotated = toUtf8(mathML(tree, {MathMLDisplay::inlineMath, LatexKeeping::annotation, latex}));
    EXPECT_NE(annotated.find("<annotation encoding=\"application/x-tex\">a&lt;b \\\\\n c &amp; &quot;d&quot;</annotation>"),
              std::string::npos);
    EXPECT_NE(annotated.find("display=\"inline\"><semantics>"), std::string::npos);
}

} // namespace
} // namespace quillon::math
