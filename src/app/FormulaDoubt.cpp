/*
 * Checks a formula answer: an answer of exactly one math block is checked by that block's source,
 * and any other answer by its whole markdown text.
 */
#include "app/FormulaDoubt.h"

#include "math/FormulaCheck.h"

namespace quillon::app {

std::optional<std::u16string> formulaProblem(const output::Recognition& recognition)
{
    const auto& blocks = recognition.blocks;
    if (blocks.size() == 1)
        if (const auto* formula = blocks.front().as<output::OutputBlock::Math>()) return math::checkFormula(formula->source);
    return math::checkFormula(recognition.markdown);
}

} // namespace quillon::app
