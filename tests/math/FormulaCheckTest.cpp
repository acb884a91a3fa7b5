/*
 * Table-driven tests for checkFormula and checkFormulaStructure. Each case pairs a LaTeX formula
 * with the exact problem text checkFormula must return, or with nothing when the formula is
 * accepted. Both sides are converted to UTF-16 with u16 and compared as whole optionals, so a
 * reworded message fails a case as surely as a missed problem does. The second test shows that the
 * structural check alone accepts unknown commands when braces balance, yet still rejects an
 * unbalanced brace.
 */
#include "math/FormulaCheck.h"

#include "TestText.h"

#include <gtest/gtest.h>

namespace quillon::math {
namespace {

using test::u16;

// One table row. problem is the expected message verbatim, so a row like "\\foo + 1" also pins
// down the command name quoted inside the text.
struct CheckCase {
    const char* formula;
    const char* problem; // nullptr: sound
};

TEST(FormulaCheck, NamesTheFirstProblem)
{
    // The last row nests an unknown command inside a superscript group, which shows that the
    // command check looks inside braced groups.
    const CheckCase cases[] = {
        {"", nullptr},
        {"x^2 + y_{i}", nullptr},
        {"\\frac{a}{b} \\cdot \\sqrt[3]{x}", nullptr},
        {"\\left( \\frac{1}{2} \\right)", nullptr},
        {"\\begin{cases} 1 & x > 0 \\\\ 0 & \\text{else} \\end{cases}", nullptr},
        {"\\begin{align*} a &= b \\end{align*}", nullptr},
        {"\\begin{pmatrix} a & b \\end{pmatrix}", nullptr},
        {"f'^2 \\{ 5\\% \\}", nullptr},
        {"a \\\\ b", nullptr},
        {"\\frac{a}{b", "unbalanced braces"},
        {"a}", "unbalanced braces"},
        {"\\text{abc", "unbalanced braces"},
        {"x = $5", "stray $"},
        {"a # b", "stray #"},
        {"a &= b", "& outside an alignment"},
        {"\\begin{gathered} a & b \\end{gathered}", "& outside an alignment"},
        {"\\begin{cases} x", "\\begin{cases} is not closed"},
        {"\\begin{cases} x \\end{aligned}", "\\begin{cases} ended by \\end{aligned}"},
        {"x \\end{cases}", "\\end{cases} without \\begin"},
        {"\\left( x", "\\left without \\right"},
        {"x \\right)", "\\right without \\left"},
        {"x^2^3", "double superscript"},
        {"x_1_2", "double subscript"},
        {"\\(x\\)", "math delimiter \\( inside the formula"},
        {"\\foo + 1", "unknown command \\foo"},
        // The commands recognized formulas were flagged for most often are typeset now.
        {"{\\cal L} + {a \\over b} + \\dagger + a \\bmod b + {\\bf x} + \\stackrel{?}{=} + \\pmod{n}"
         " + \\overset{a}{b} + \\hbox{h} + \\xrightarrow{f} + \\uparrow\\downarrow\\hookrightarrow"
         " + \\underbrace{a}_{n} + \\overbrace{b}^{m} + \\smash{x} + \\sharp\\flat + \\not= + {\\mit x}"
         " + \\lbrace + \\intop + \\hspace{1em} + \\hfill + \\diagdown + \\cancel{x} + \\bigwedge + {a \\atop b}",
         nullptr},
        {"\\text{for $x > 0$}", nullptr},
        {"\\begin{array}{c|c} a & b \\\\ \\hline c & d \\end{array}", nullptr},
        {"\\text{for $x}", "stray $"},
        {"{a \\over b \\over c}", "ambiguous fraction"},
        {"a \\kern b", "missing number or unit"},
        {"\\begin{foo} x \\end{foo}", "unknown environment foo"},
        {"x^{\\ref{note}}", "unknown command \\ref"},
    };
    for (const CheckCase& c : cases) {
        // SCOPED_TRACE tags any failure with its formula, because every row reports through the
        // same two expectation lines.
        SCOPED_TRACE(c.formula);
        std::optional<std::u16string> problem = checkFormula(u16(c.formula));
        // For a sound row only the absence of a problem is checked; otherwise comparing optionals
        // also fails when nothing comes back.
        if (!c.problem) EXPECT_FALSE(problem.has_value());
        else EXPECT_EQ(problem, std::optional<std::u16string>(u16(c.problem)));
    }
}

TEST(FormulaCheck, StructureIgnoresUnknownCommands)
{
    // The braces balance here, so the structural check passes even though checkFormula would
    // reject the command as unknown.
    EXPECT_FALSE(checkFormulaStructure(u"\\foo{x}").has_value());
    EXPECT_TRUE(checkFormulaStructure(u"\\foo{x").has_value());
}

} // namespace
} // namespace quillon::math
