#include "layout/LayoutMeasures.h"

#include "layout/TextStructure.h"

#include <algorithm>
#include <cmath>

namespace quillon::layout {

namespace {

// Guards against pathological pages; far beyond any real page.
constexpr std::size_t kMaxWords = 100000;

// What a recognizer reads into ruling lines and box edges: bars and underscores alone, or a
// doubtful reading without a letter or digit. A text layer's words are the document's own
// characters, so its "|" of a shell pipe and "_" of a loop are kept.
bool isRulingDebris(const Word& word)
{
    if (word.text.empty()) return true;
    // A text layer tells every word's weight and slant; the recognizer tells neither.
    const bool fromTextLayer = word.bold.has_value() && word.italic.has_value();
    if (fromTextLayer) return false;
    const bool onlyRules = std::all_of(word.text.begin(), word.text.end(),
                                       [](char16_t c) { return c == u'|' || c == u'_' || c == u'\u00A6'; });
    if (onlyRules) return true;
    const bool hasAlphanumeric = std::any_of(word.text.begin(), word.text.end(), isAlphanumeric);
    // Braces alone close blocks of code; rules are not read as them.
    const bool braces = std::all_of(word.text.begin(), word.text.end(), [](char16_t c) { return c == u'{' || c == u'}' || c == u';'; });
    return !hasAlphanumeric && !braces && word.confidence < 20 && !isListMarker(word.text);
}

bool isValidBox(const Rect& r)
{
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom)
        && r.right > r.left && r.bottom > r.top;
}

} // namespace

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

bool isLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x2000);
}

bool isLower(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7);
}

bool isUpper(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isAlphanumeric(char16_t c)
{
    return isLetter(c) || isDigit(c);
}

std::vector<Word> usableWords(const std::vector<Word>& words)
{
    std::vector<Word> kept;
    kept.reserve(std::min(words.size(), kMaxWords));
    for (const Word& word : words) {
        if (kept.size() == kMaxWords) break;
        if (isValidBox(word.box) && !isRulingDebris(word)) kept.push_back(word);
    }
    return kept;
}

double typicalWordHeight(const std::vector<Word>& words)
{
    std::vector<double> heights;
    heights.reserve(words.size());
    for (const Word& word : words) heights.push_back(word.box.height());
    const double h = median(std::move(heights));
    return h > 0 ? h : 1;
}

double typeSize(const Word& word)
{
    return word.size > 0 && std::isfinite(word.size) ? word.size : word.box.height();
}

namespace {

// Whether the paragraph already spells the word broken at its end with this hyphen:
// "community-supported" earlier makes "community-" + "supported" a compound, not a word
// the typesetter hyphenated.
bool spellsWithHyphen(std::u16string_view text, std::u16string_view next)
{
    std::size_t start = text.size() - 1;
    while (start > 0 && isAlphanumeric(text[start - 1])) --start;
    std::size_t end = 0;
    while (end < next.size() && isAlphanumeric(next[end])) ++end;
    if (start + 1 >= text.size() || end == 0) return false;
    std::u16string compound(text.substr(start));
    compound += next.substr(0, end);
    const std::u16string_view before = text.substr(0, start);
    for (std::size_t at = before.find(compound); at != std::u16string_view::npos; at = before.find(compound, at + 1)) {
        const bool wordStart = at == 0 || !isAlphanumeric(before[at - 1]);
        const std::size_t after = at + compound.size();
        const bool wordEnd = after >= before.size() || !isAlphanumeric(before[after]);
        if (wordStart && wordEnd) return true;
    }
    return false;
}

} // namespace

void appendFlowing(std::u16string& text, std::u16string_view next)
{
    if (next.empty()) return;
    if (text.empty()) {
        text = next;
        return;
    }
    const char16_t last = text.back();
    const bool broken = (last == u'-' || last == u'\u00AD') && text.size() >= 2 && isAlphanumeric(text[text.size() - 2]);
    if (broken) {
        // A soft hyphen only ever marks where a word was broken.
        if (last == u'\u00AD') {
            text.pop_back();
            text += next;
            return;
        }
        // A hyphen between a word and the rest of it in the same case ("con-" "tinued", "AU-"
        // "THORS") was the typesetter's, unless the paragraph spells the compound with it.
        // After a number ("ISO 639-" "2"), before a digit or a change of case ("Hamburg-"
        // "Altona", "ISO-" "based") it belongs to the text.
        const char16_t first = next.front();
        const char16_t before = text[text.size() - 2];
        const bool lowerRest = isLower(first) && isLower(before);
        const bool capitalRest = isUpper(first) && isUpper(before) && (next.size() < 2 || !isLower(next[1]));
        if ((lowerRest || capitalRest) && !spellsWithHyphen(text, next)) {
            text.pop_back();
            text += next;
            return;
        }
        if (isLetter(first) || isDigit(first)) {
            text += next;
            return;
        }
    }
    text += u' ';
    text += next;
}

} // namespace quillon::layout
