#include "math/FormulaCheck.h"

#include "math/MathParser.h"

namespace quillon::math {

std::optional<std::u16string> checkFormulaStructure(std::u16string_view latex)
{
    MathParser parser(latex);
    (void)parser.parse();
    if (!parser.errors().empty())
        return parser.errors().front();
    return std::nullopt;
}

std::optional<std::u16string> checkFormula(std::u16string_view latex)
{
    MathParser parser(latex);
    (void)parser.parse();
    if (!parser.errors().empty())
        return parser.errors().front();
    if (!parser.unknownCommands().empty())
        return u"unknown command \\" + parser.unknownCommands().front();
    return std::nullopt;
}

} // namespace quillon::math
