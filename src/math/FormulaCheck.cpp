/*
 * Parses a formula and reports the first problem the parser recorded. Parse errors come first;
 * only the full check goes on to the first unknown command and then the first unknown environment.
 * Both public checks share firstProblem.
 */
#include "math/FormulaCheck.h"

#include "math/MathParser.h"

namespace quillon::math {

namespace {

std::optional<std::u16string> firstProblem(std::u16string_view latex, bool withUnknownCommands)
{
    MathParser parser(latex);
    (void)parser.parse();
    if (!parser.errors().empty())
        return parser.errors().front();
    if (withUnknownCommands && !parser.unknownCommands().empty())
        return u"unknown command \\" + parser.unknownCommands().front();
    if (withUnknownCommands && !parser.unknownEnvironments().empty())
        return u"unknown environment " + parser.unknownEnvironments().front();
    return std::nullopt;
}

} // namespace

std::optional<std::u16string> checkFormulaStructure(std::u16string_view latex)
{
    return firstProblem(latex, false);
}

std::optional<std::u16string> checkFormula(std::u16string_view latex)
{
    return firstProblem(latex, true);
}

} // namespace quillon::math
