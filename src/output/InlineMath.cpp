#include "output/InlineMath.h"

#include "output/Pattern.h"
#include "output/Text.h"

namespace quillon::output {

namespace {

bool hasOperatorCharacter(std::u16string_view content)
{
    return content.find_first_of(u"^_=+*/<>·×{}()\\") != std::u16string_view::npos;
}

// Dollar text that reads as money or words ("$5-$", "$3 apples$") rather than a formula.
bool isDollarProse(std::u16string_view content)
{
    static const Pattern priceRange(u"^\\d[\\d,\\.]*\\s*[-–—/]\\s*$");
    static const Pattern functionWord(u"\\b(?:and|or|to|for|of|in|per|plus|from|with|than|less|more|the|a|an|is|are)\\b",
                                      Pattern::Option::caseInsensitive);
    if (!isNumeric(firstCodePoint(content))) return false;
    if (priceRange.isFoundIn(content)) return true;
    if (hasOperatorCharacter(content)) return false;
    return contains(content, u' ') || functionWord.isFoundIn(content);
}

// Walks the inline math of a text. A match can only begin at "\(", "\[" or "$" and ends at the
// first closing delimiter after it on the same line, so each attempt is bounded by that delimiter.
class MathMatches {
public:
    MathMatches(const Pattern& pattern, std::u16string_view text)
        : m_text(text), m_matcher(pattern, text), m_parenClose(text, u"\\)"), m_bracketClose(text, u"\\]"),
          m_dollar(text, u"$"), m_newline(text, u"\n")
    {
    }

    const Pattern::Matcher* next()
    {
        for (std::size_t p = m_text.find_first_of(u"\\$", m_from); p != std::u16string_view::npos;
             p = m_text.find_first_of(u"\\$", p + 1)) {
            std::size_t end = attemptEnd(p);
            if (end != std::u16string_view::npos && m_matcher.matchesAt(p, end)) {
                m_from = m_matcher.end();
                return &m_matcher;
            }
        }
        m_from = m_text.size();
        return nullptr;
    }

private:
    std::size_t closedBefore(std::size_t close, std::size_t length, std::size_t contentStart)
    {
        if (close == std::u16string_view::npos || m_newline.at(contentStart) < close) return std::u16string_view::npos;
        return close + length;
    }

    std::size_t attemptEnd(std::size_t p)
    {
        if (m_text[p] == u'$') return closedBefore(m_dollar.at(p + 1), 1, p + 1);
        if (p + 1 >= m_text.size()) return std::u16string_view::npos;
        if (m_text[p + 1] == u'(') return closedBefore(m_parenClose.at(p + 3), 2, p + 2);
        if (m_text[p + 1] == u'[') return closedBefore(m_bracketClose.at(p + 3), 2, p + 2);
        return std::u16string_view::npos;
    }

    std::u16string_view m_text;
    Pattern::Matcher m_matcher;
    NextOccurrence m_parenClose;
    NextOccurrence m_bracketClose;
    NextOccurrence m_dollar;
    NextOccurrence m_newline;
    std::size_t m_from = 0;
};

// The formula of an inline math match, without its delimiters.
std::u16string_view mathContent(const Pattern::Matcher& match)
{
    for (int group = 1; group <= 3; ++group)
        if (match.hasGroup(group)) return match.group(group);
    std::u16string_view whole = match.group(0);
    return whole.size() >= 4 ? whole.substr(2, whole.size() - 4) : std::u16string_view();
}

} // namespace

std::vector<InlineFormula> inlineFormulas(std::u16string_view text)
{
    // Dollar formulas: plain ones (group 1), a script glued to the word before it as in
    // "discovery$^2$" (group 2), and commands padded with blanks as in "$ \uparrow $" (group 3).
    static const Pattern math(
        uR"re(\\\([^\n]+?\\\)|\\\[[^\n]+?\\\]|(?<![\\A-Za-z0-9])\$(?!\s)([^$\n]+?)(?<!\s)\$|(?<=[A-Za-z0-9])\$([\^_][^$\n]*?)(?<!\s)\$|(?<![\\A-Za-z0-9])\$[ \t]+([^$\n]*?\\[^$\n]*?)[ \t]+\$)re");
    std::vector<InlineFormula> found;
    if (!math.isValid() || text.find_first_of(u"\\$") == std::u16string_view::npos) return found;
    MathMatches matches(math, text);
    while (const Pattern::Matcher* match = matches.next()) {
        if (match->hasGroup(1) && isDollarProse(match->group(1))) continue;
        std::u16string_view written = text.substr(match->start(), match->end() - match->start());
        found.push_back({match->start(), match->end(), mathContent(*match), written.starts_with(u"\\[")});
    }
    return found;
}

} // namespace quillon::output
