/*
 * Checks the formula parser in three ways: against the shared case table of dumped trees, against
 * nesting below and far past MathParser::kMaxNesting, and against more than thirty inputs built
 * from thousands of repetitions. The trees of those inputs must stay shallow and their layout must
 * give finite sizes. treeDepth walks a tree with its own stack, so measuring a pathological result
 * cannot exhaust the call stack, and repeat builds the long inputs. The layout check uses a fake
 * text measurer, so no real fonts take part.
 */
#include "math/MathLayout.h"
#include "math/MathParser.h"

#include "FakeTextMeasurer.h"
#include "MathCaseFile.h"
#include "TestText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace quillon::math {
namespace {

using test::u16;

using ParserCase = quillon::test::MathCase;

// An empty result means the table file was not found; CaseTable turns that into a failure instead
// of a pass over zero cases.
std::vector<ParserCase> loadCases()
{
    return quillon::test::loadMathCases("parser_cases.txt");
}

TEST(MathParser, CaseTable)
{
    const auto cases = loadCases();
    ASSERT_FALSE(cases.empty()) << "parser_cases.txt not found";
    // The whole dumped tree is compared, so a change in any atom's kind or style fails with the
    // table's line number.
    for (const ParserCase& c : cases) {
        EXPECT_EQ(dumpTree(parseMath(u16(c.input))), c.expected)
            << "parser_cases.txt:" << c.line << " input: " << c.input;
    }
}

TEST(MathParser, CrLfEndsAComment)
{
    // The CR of a CRLF must end the comment together with the LF, so b comes out as its own italic
    // ordinary atom after a.
    EXPECT_EQ(dumpTree(parseMath(u"a % note\r\nb")), "[a/ord/italic b/ord/italic]");
}

// Depth of a tree, measured without recursion so the check itself cannot overflow.
std::size_t treeDepth(const MathNode& root)
{
    // Each entry pairs a node with its depth, the root counting as 1. Children get one more. The
    // order of visits does not matter, since only the maximum is kept.
    std::vector<std::pair<const MathNode*, std::size_t>> stack{{&root, 1}};
    std::size_t deepest = 0;
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        auto push = [&](const MathNode& child) { stack.push_back({&child, depth + 1}); };
        // Node kinds not listed below are treated as leaves and add nothing under them.
        if (const auto* g = n->as<node::Group>()) {
            for (const auto& c : g->children)
                push(c);
        } else if (const auto* f = n->as<node::Frac>()) {
            push(*f->numerator);
            push(*f->denominator);
        } else if (const auto* s = n->as<node::Sqrt>()) {
            push(*s->radicand);
            if (s->index)
                push(**s->index);
        } else if (const auto* sc = n->as<node::Scripts>()) {
            push(*sc->base);
            if (sc->sup)
                push(**sc->sup);
            if (sc->sub)
                push(**sc->sub);
        } else if (const auto* fe = n->as<node::Fenced>()) {
            push(*fe->body);
        } else if (const auto* ac = n->as<node::Accent>()) {
            push(*ac->body);
        } else if (const auto* arr = n->as<node::Array>()) {
            for (const auto& row : arr->rows)
                for (const auto& c : row)
                    push(c);
        }
    }
    return deepest;
}

std::u16string repeat(std::u16string_view piece, int times)
{
    std::u16string out;
    // Reserving the final size avoids repeated growth for the long inputs; times must not be
    // negative, since it is cast to size_t.
    out.reserve(piece.size() * std::size_t(times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(MathParser, NestingWithinTheBoundStaysStructured)
{
    // Twenty levels lie within the bound, so each brace must become a group: no text( fallback may
    // appear, and the depth reaches at least 20.
    const int levels = 20;
    const MathNode tree = parseMath(repeat(u"{", levels) + u"x" + repeat(u"}", levels));
    EXPECT_EQ(dumpTree(tree).find("text("), std::string::npos);
    EXPECT_GE(treeDepth(tree), std::size_t(levels));
}

TEST(MathParser, NestingPastTheBoundIsKeptAsPlainText)
{
    // Ten thousand levels exceed kMaxNesting, so the parser stops building groups and keeps the
    // rest as one verbatim text. The test allows up to four tree levels per nesting level.
    const MathNode tree = parseMath(repeat(u"{", 10000) + u"x" + repeat(u"}", 10000));
    const std::string dump = dumpTree(tree);
    // The innermost part is kept as its own source text, braces and all.
    EXPECT_NE(dump.find("text(\"{{{"), std::string::npos);
    EXPECT_NE(dump.find("x}}}"), std::string::npos);
    EXPECT_LE(treeDepth(tree), std::size_t(4 * MathParser::kMaxNesting));

    // Ten thousand \frac with nothing to take as arguments exceed the bound the same way, and the
    // leftover command shows as upright text.
    const MathNode fracs = parseMath(repeat(u"\\frac", 10000) + u"12");
    EXPECT_NE(dumpTree(fracs).find("text(\"\\frac\" upright)"), std::string::npos);
}

// Hostile inputs: each must parse and lay out with a bounded tree depth.
TEST(MathParser, HostileInputsParseAndLayOut)
{
    // Names only label failures, so the repeated "nested braces" is harmless. "repeated columns"
    // would ask for 99999 × 99999 columns if expanded literally. "huge space" holds 400-digit
    // numbers, beyond any double (about 1.8e308), which would read as infinity.
    const std::vector<std::pair<const char*, std::u16string>> inputs = {
        {"nested braces", repeat(u"{", 10000) + u"x" + repeat(u"}", 10000)},
        {"unclosed braces", repeat(u"{a", 10000)},
        {"stray closers", repeat(u"}", 10000)},
        {"nested fractions", repeat(u"\\frac{", 10000) + u"1" + repeat(u"}{2}", 10000)},
        {"bare fractions", repeat(u"\\frac", 10000)},
        {"nested roots", repeat(u"\\sqrt[", 5000) + repeat(u"]", 5000)},
        {"nested scripts", repeat(u"x^{", 10000) + repeat(u"}", 10000)},
        {"chained scripts", repeat(u"x^\\hat", 10000)},
        {"many scripts", repeat(u"x^2_3", 5000)},
        {"many primes", u"f" + repeat(u"'", 10000)},
        {"nested fences", repeat(u"\\left(", 10000) + repeat(u"\\right)", 10000)},
        {"nested environments", repeat(u"\\begin{pmatrix}", 5000) + repeat(u"\\end{pmatrix}", 5000)},
        {"stray ampersands", repeat(u"&", 10000)},
        {"row breaks", repeat(u"a\\\\", 10000)},
        {"ends", repeat(u"\\end{x}", 1000)},
        {"long formula", repeat(u"a+\\alpha_{i}^{2}-", 1250)},
        {"accents", repeat(u"\\hat{", 10000)},
        {"binomials", repeat(u"\\binom", 10000)},
        {"text groups", repeat(u"\\text{", 10000)},
        {"backslashes", repeat(u"\\", 20001)},
        {"lone surrogates", std::u16string(5000, u'\xD800') + u"x"},
        {"combining marks", u"x" + std::u16string(5000, u'\x0301')},
        {"infix fractions", repeat(u"{a \\over ", 5000) + repeat(u"b}", 5000)},
        {"font switches", repeat(u"{\\cal \\bf ", 5000) + repeat(u"}", 5000)},
        {"nested boxes", repeat(u"\\boxed{\\cancel{", 5000)},
        {"nested arrows", repeat(u"\\xrightarrow[", 5000) + repeat(u"]", 5000)},
        {"nested braces", repeat(u"\\underbrace{\\overbrace{", 5000)},
        {"many rules", u"\\begin{array}{" + repeat(u"|c", 5000) + u"}" + repeat(u"\\hline a & \\\\", 2000)},
        {"repeated columns", u"\\begin{array}{*{99999}{*{99999}{c}}} a \\end{array}"},
        {"huge space", u"\\kern" + std::u16string(400, u'9') + u"em x \\hspace{-" + std::u16string(400, u'9') + u"cm}"},
        {"text math", repeat(u"\\text{a $b \\text{c $", 3000)},
        {"sidesets", repeat(u"\\sideset{_a}{^b}", 5000)},
    };
    test::FakeTextMeasurer measurer;
    MathLayout layout(measurer);
    for (const auto& [name, latex] : inputs) {
        const MathNode tree = parseMath(latex);
        EXPECT_LE(treeDepth(tree), std::size_t(4 * MathParser::kMaxNesting)) << name;
        const MathBox box = layout.layout(tree, true, false, 16);
        // Finite width, ascent and descent show that no size blew up to infinity or NaN for any
        // input.
        EXPECT_TRUE(std::isfinite(box.width) && std::isfinite(box.ascent) && std::isfinite(box.descent)) << name;
    }
}

} // namespace
} // namespace quillon::math
