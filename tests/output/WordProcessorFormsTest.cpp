// The forms a result takes for other programs: HTML with MathML for word processors, tab-separated
// values for spreadsheets, and pandoc's Markdown. The HTML is read back by libxml2 as XML, so it
// must be well-formed whatever the result held; hostile text must come out as text.
#include "output/FormatConversion.h"
#include "output/Recognition.h"
#include "output/Text.h"

#include "XmlQuery.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace quillon::output {
namespace {

using XmlDocument = test::XmlQuery;

std::string htmlOf(const std::u16string& markdown)
{
    return toUtf8(htmlDocument(makeRecognition(markdown, OCRTask::document).blocks));
}

using Texts = std::vector<std::string>;

TEST(HtmlDocument, KeepsTheResultsStructure)
{
    const std::string html = htmlOf(
        u"# Results\n\nThe *mean* is $\\bar{x} = \\frac{1}{n}\\sum_{i=1}^{n} x_i$ and **not** `code`.\n\n"
        u"- first\n- second\n\n3. third\n4. fourth\n\n"
        u"| Item | Price |\n|---|---|\n| Tea | 1.50 |\n| Cake & co | 12 |\n\n"
        u"$$\\int_0^1 x^2 \\, dx$$\n\n```\nif (a < b) {}\n```\n");
    const XmlDocument doc(html);
    ASSERT_TRUE(doc.read()) << html;
    EXPECT_EQ(doc.texts("//h:h1"), Texts{"Results"});
    EXPECT_EQ(doc.texts("//h:p/h:em"), Texts{"mean"});
    EXPECT_EQ(doc.texts("//h:p/h:strong"), Texts{"not"});
    EXPECT_EQ(doc.texts("//h:p/h:code"), Texts{"code"});
    EXPECT_EQ(doc.texts("//h:ul/h:li"), (Texts{"first", "second"}));
    EXPECT_EQ(doc.texts("//h:ol/@start"), Texts{"3"});
    EXPECT_EQ(doc.texts("//h:ol/h:li"), (Texts{"third", "fourth"}));
    EXPECT_EQ(doc.texts("//h:table/h:thead/h:tr/h:th"), (Texts{"Item", "Price"}));
    EXPECT_EQ(doc.texts("//h:table/h:tbody/h:tr/h:td"), (Texts{"Tea", "1.50", "Cake & co", "12"}));
    EXPECT_EQ(doc.texts("//h:pre/h:code"), Texts{"if (a < b) {}"});
    // The inline formula sits in its paragraph, the display one on its own; each keeps its LaTeX.
    EXPECT_EQ(doc.texts("//h:p/m:math[@display='inline']/@alttext"), Texts{"\\bar{x} = \\frac{1}{n}\\sum_{i=1}^{n} x_i"});
    EXPECT_EQ(doc.texts("//h:p/m:math//m:mfrac/m:mn"), (Texts{"1"}));
    EXPECT_EQ(doc.texts("//h:p/m:math//m:munderover/m:mo"), Texts{"\u2211"});
    EXPECT_EQ(doc.texts("/h:html/h:body/m:math[@display='block']//m:msubsup/m:mo"), Texts{"\u222B"});
}

TEST(HtmlDocument, AFormulaTheParserCannotReadStaysItsSource)
{
    const std::string html = htmlOf(u"Known $x^2$, unknown $\\frobnicate{x}$, broken $\\frac{a$.\n\n$$\\unknowncommand x$$\n");
    const XmlDocument doc(html);
    ASSERT_TRUE(doc.read()) << html;
    EXPECT_EQ(doc.texts("//m:math").size(), 1u) << html;
    EXPECT_EQ(doc.texts("//h:p/h:code"), (Texts{"$\\frobnicate{x}$", "$\\frac{a$"})) << html;
    EXPECT_EQ(doc.texts("//h:pre/h:code"), Texts{"\\unknowncommand x"});
}

TEST(HtmlDocument, HostileTextIsEscapedAndLargeTablesStayWhole)
{
    std::u16string controls = u"bell\a nul";
    controls += char16_t(0);
    controls += u" esc\x1B form\f";
    const std::u16string markdown = u"# <script>alert(1)</script>\n\n" + controls +
        u" & &amp; < > \" ' \xD800 lone\n\n- <img src=x onerror=alert(1)>\n\n"
        u"| <b>a</b> | x & y |\n|---|---|\n| $\\text{<i>}$ | </td></tr></table> |\n";
    const std::string html = htmlOf(markdown);
    const XmlDocument doc(html);
    ASSERT_TRUE(doc.read()) << html;
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    EXPECT_EQ(doc.texts("//h:h1"), Texts{"<script>alert(1)</script>"});
    EXPECT_EQ(doc.texts("//h:th"), (Texts{"<b>a</b>", "x & y"}));
    EXPECT_EQ(doc.texts("//h:td[2]"), Texts{"</td></tr></table>"});
    EXPECT_EQ(doc.texts("//h:td/m:math//m:mtext"), Texts{"<i>"});

    // 10,000 cells: every one arrives, in its row.
    std::u16string big = u"| A | B | C | D |\n|---|---|---|---|\n";
    for (int r = 0; r < 2500; ++r) big += fromUtf8("| r" + std::to_string(r) + " | 1 | & | $x_" + std::to_string(r) + "$ |\n");
    const XmlDocument table(htmlOf(big));
    ASSERT_TRUE(table.read());
    EXPECT_EQ(table.texts("//h:tbody/h:tr").size(), 2500u);
    EXPECT_EQ(table.texts("//h:td").size(), 10000u);
    EXPECT_EQ(table.texts("//h:tr[last()]/h:td[1]"), Texts{"r2499"});
}

// A document of pages is one HTML document: the pages in their order, each after the first
// beginning a new page when printed.
TEST(HtmlDocument, PagesFollowEachOtherWithAPageBreakBetween)
{
    const std::vector<Recognition> pages = {makeRecognition(u"# First\n\nOne.\n", OCRTask::document),
                                            makeRecognition(u"Two.\n", OCRTask::document),
                                            makeRecognition(u"Three.\n", OCRTask::document)};
    std::vector<std::span<const OutputBlock>> blocks;
    for (const Recognition& page : pages) blocks.emplace_back(page.blocks);
    const std::string html = toUtf8(htmlDocument(blocks));
    const XmlDocument doc(html);
    ASSERT_TRUE(doc.read()) << html;
    EXPECT_EQ(doc.texts("/h:html/h:body/h:p"), (Texts{"One.", "Two.", "Three."}));
    EXPECT_EQ(doc.texts("/h:html/h:body/h:hr/@style"), (Texts{"page-break-after: always", "page-break-after: always"}));
    EXPECT_EQ(doc.texts("/h:html/h:body/h:hr[1]/following-sibling::h:p[1]"), Texts{"Two."});
    EXPECT_EQ(doc.texts("/h:html/h:body/h:hr[2]/following-sibling::h:p[1]"), Texts{"Three."});
}

TEST(TabSeparated, OneLinePerRowOneFieldPerCell)
{
    struct Case {
        const char16_t* markdown;
        const char16_t* tsv;
    };
    const Case cases[] = {
        {u"| a | b |\n|---|---|\n| 1 | 2 |\n", u"a\tb\n1\t2"},
        // Markup goes, as in CSV; a comma is no separator here.
        {u"| **Name** | `id` |\n|---|---|\n| Smith, J. | $x^2$ |\n", u"Name\tid\nSmith, J.\tx^2"},
        // A tab in a cell would split it; a leading quote would start a quoted field.
        {u"| a\tb | \"q\" x |\n|---|---|\n| c | e |\n", u"a b\t\"\"\"q\"\" x\"\nc\te"},
    };
    for (const Case& c : cases) {
        const auto tsv = tsvText(makeRecognition(c.markdown, OCRTask::table).blocks);
        ASSERT_TRUE(tsv.has_value()) << toUtf8(c.markdown);
        EXPECT_EQ(toUtf8(*tsv), toUtf8(c.tsv)) << toUtf8(c.markdown);
    }
    // Line breaks inside a cell (as a model's table may hold them) would start a new row.
    const OutputBlock broken{OutputBlock::Table{{{u"one\ntwo", u"x\r\ny"}, {u"3\u20284", u"\t5"}}}};
    EXPECT_EQ(toUtf8(tsvText(std::span(&broken, 1)).value_or(u"none")), "one two\tx y\n3 4\t5");
    EXPECT_FALSE(tsvText(makeRecognition(u"No table here.", OCRTask::document).blocks));
}

TEST(FormulaMathML, OnlyForOneSoundFormula)
{
    const auto one = formulaMathML(makeRecognition(u"$$\\sqrt{a^2+b^2}$$", OCRTask::formula).blocks);
    ASSERT_TRUE(one.has_value());
    const XmlDocument doc(toUtf8(*one));
    ASSERT_TRUE(doc.read()) << toUtf8(*one);
    EXPECT_EQ(doc.texts("/m:math/m:semantics/m:annotation[@encoding='application/x-tex']"), Texts{"\\sqrt{a^2+b^2}"});
    EXPECT_EQ(doc.texts("/m:math/m:semantics/m:msqrt//m:msup/m:mi"), (Texts{"a", "b"}));
    EXPECT_FALSE(formulaMathML(makeRecognition(u"$$\\nosuchcommand{x}$$", OCRTask::formula).blocks));
    EXPECT_FALSE(formulaMathML(makeRecognition(u"Text and $x$.", OCRTask::document).blocks));
}

TEST(PandocMarkdown, ProseMeansItselfAndFormulasStayFormulas)
{
    struct Case {
        const char16_t* markdown;
        const char16_t* pandoc;
    };
    const Case cases[] = {
        // Money is prose; a formula keeps its dollars; a formula before a digit is closed by a span.
        {u"It costs $5 and $x^2$ grows.", u"It costs \\$5 and $x^2$ grows.\n"},
        {u"Area $r^2$5 units.", u"Area [$r^2$]{}5 units.\n"},
        // An image would be read from disk or fetched; a bar would end a table cell.
        {u"See ![chart](/etc/passwd) and a|b.", u"See !\\[chart](/etc/passwd) and a\\|b.\n"},
        // A formula pandoc's TeX reader would reject is code, not a broken equation.
        {u"Broken $\\frac{a$ here.", u"Broken ` $\\frac{a$ ` here.\n"},
        {u"$$\n\\frac{a}{b}\n$$", u"$$\n\\frac{a}{b}\n$$\n"},
        {u"| a | b |\n|---|---|\n| 1 | $x$ |", u"| a | b |\n|---|---|\n| 1 | $x$ |\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toUtf8(pandocMarkdown(makeRecognition(c.markdown, OCRTask::document).blocks)), toUtf8(c.pandoc))
            << toUtf8(c.markdown);
}

} // namespace
} // namespace quillon::output
