#pragma once
// Presentation MathML of a parsed formula: what word processors, equation editors and browsers
// take as an equation. Pure; the tree is written as the typesetter would set it.

#include "math/MathNode.h"

#include <string>
#include <string_view>

namespace quillon::math {

// How the formula sits in its text: in the line, or as a display of its own.
enum class MathMLDisplay { inlineMath, block };

// Where the formula's LaTeX source goes beside the tree.
enum class LatexKeeping {
    // Nowhere.
    none,
    // The alttext attribute: invisible to readers that show a <math> element's text as text.
    altText,
    // A <semantics> annotation of type application/x-tex, for equation editors and converters.
    annotation,
};

struct MathMLOptions {
    MathMLDisplay display = MathMLDisplay::block;
    LatexKeeping keeping = LatexKeeping::none;
    std::u16string_view latex;
};

// One <math> element in the MathML namespace. Every text is escaped, and characters XML cannot
// hold (most control characters, lone surrogates) become U+FFFD, so the result is well-formed
// whatever the formula held.
std::u16string mathML(const MathNode& tree, const MathMLOptions& options = {});

// Appends text escaped for XML and HTML, in element content and in double-quoted attribute
// values alike; characters XML cannot hold become U+FFFD.
void appendEscapedXML(std::u16string& out, std::u16string_view text);

} // namespace quillon::math
