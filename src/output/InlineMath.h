#pragma once
// The inline formulas of running text: "\(...\)", "\[...\]" and "$...$" on one line. Dollar
// text that reads as money or words ("$5-$10", "$3 apples$") is prose, not a formula.

#include <cstddef>
#include <string_view>
#include <vector>

namespace quillon::output {

struct InlineFormula {
    std::size_t start = 0; // the whole match, delimiters included
    std::size_t end = 0;
    std::u16string_view formula; // without its delimiters
    bool display = false;        // written as "\[...\]"
};

// Left to right, not overlapping.
std::vector<InlineFormula> inlineFormulas(std::u16string_view text);

// The first occurrence of a needle at or after a position, for positions that only grow:
// each part of the text is searched once, so a walk over many candidates stays linear.
class NextOccurrence {
public:
    NextOccurrence(std::u16string_view text, std::u16string_view needle) : m_text(text), m_needle(needle) {}
    std::size_t at(std::size_t from)
    {
        if (!m_searched || (m_found != std::u16string_view::npos && m_found < from)) {
            m_found = m_text.find(m_needle, from);
            m_searched = true;
        }
        return m_found;
    }

private:
    std::u16string_view m_text;
    std::u16string_view m_needle;
    std::size_t m_found = std::u16string_view::npos;
    bool m_searched = false;
};

} // namespace quillon::output
