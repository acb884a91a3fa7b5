/*
 * Implements the text helpers over UTF-16 views. The character-class tests drive trimming and line
 * splitting. Grapheme counts try a printable-ASCII shortcut before asking an ICU character break
 * iterator that each thread keeps. UTF-8 conversion goes through ICU with U+FFFD substitution.
 * Trimming and splitting return views into the caller's text, so that text must outlive them; the
 * other functions build new strings.
 */
#include "output/Text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>

namespace quillon::output {

bool isWhitespace(char16_t c)
{
    // In ASCII only space and tab count; line feed and the other C0 breaks are left to
    // isWhitespaceOrLineBreak.
    if (c < 0x80) return c == u' ' || c == u'\t';
    return u_charType(c) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrLineBreak(char16_t c)
{
    // Unlike isLineBreak, this set leaves out U+2028 and U+2029, so trimming keeps them.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || isWhitespace(c);
}

bool isLineBreak(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

namespace {

template <typename Predicate>
std::u16string_view trimBy(std::u16string_view text, Predicate inClass)
{
    // Both ends move inward and the second loop stops at begin, so all-whitespace text gives an
    // empty view instead of crossing indexes.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && inClass(text[begin])) ++begin;
    while (end > begin && inClass(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

} // namespace

std::u16string_view trimWhitespace(std::u16string_view text)
{
    return trimBy(text, isWhitespace);
}

std::u16string_view trimWhitespaceAndLineBreaks(std::u16string_view text)
{
    return trimBy(text, isWhitespaceOrLineBreak);
}

std::vector<std::u16string_view> splitLines(std::u16string_view text)
{
    std::vector<std::u16string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each break character ends a line on its own: u"a\r\nb" gives "a", "", "b".
        if (isLineBreak(text[i])) {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // Always pushed, so empty text gives one empty line, a trailing break gives a trailing empty
    // line, and the result is never empty.
    lines.push_back(text.substr(start));
    return lines;
}

bool contains(std::u16string_view text, std::u16string_view part)
{
    return text.find(part) != std::u16string_view::npos;
}

bool contains(std::u16string_view text, char16_t c)
{
    return text.find(c) != std::u16string_view::npos;
}

std::u16string withoutControlCharacters(std::u16string_view text)
{
    auto isControl = [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); };
    // When nothing would be dropped, the text is copied unchanged and the per-character rebuild is
    // skipped.
    if (std::none_of(text.begin(), text.end(), [&](char16_t c) { return isControl(c) && c != u'\t' && c != u'\n'; }))
        return std::u16string(text);
    std::u16string kept;
    kept.reserve(text.size());
    for (char16_t c : text) {
        // Tab and LF pass through. Control characters that are line breaks (CR, VT, FF, NEL)
        // become one LF each, and the rest are dropped.
        if (!isControl(c) || c == u'\t' || c == u'\n') kept += c;
        else if (isLineBreak(c)) kept += u'\n';
    }
    return kept;
}

std::u16string replaceLiteral(std::u16string_view text, std::u16string_view from, std::u16string_view to)
{
    std::u16string result;
    // An empty pattern would match at every position without advancing, so the text comes back
    // unchanged.
    if (from.empty()) return std::u16string(text);
    result.reserve(text.size());
    std::size_t start = 0;
    // Each search resumes after the previous hit, so matches never overlap: replacing "aa" in
    // "aaa" replaces once and keeps the last "a".
    for (std::size_t hit = text.find(from); hit != std::u16string_view::npos; hit = text.find(from, start)) {
        result.append(text.substr(start, hit - start));
        result.append(to);
        start = hit + from.size();
    }
    result.append(text.substr(start));
    return result;
}

namespace {

// Printable ASCII is one character per code unit; everything else asks ICU.
bool isSimpleText(std::u16string_view text)
{
    for (char16_t c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Counts grapheme clusters up to `limit` (counting everything when limit is 0).
std::size_t countGraphemes(std::u16string_view text, std::size_t limit)
{
    // Made once per thread. If ICU fails to create it, the pointer stays null and every count
    // falls back to code units.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    if (!iterator) return text.size();
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    utext_openUChars(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return text.size();
    iterator->setText(&utext, status);
    std::size_t count = 0;
    if (U_SUCCESS(status)) {
        iterator->first();
        // Each boundary after the start closes one cluster. With a limit, counting stops on
        // reaching it, so the result never exceeds the limit.
        while (iterator->next() != icu::BreakIterator::DONE) {
            ++count;
            if (limit != 0 && count >= limit) break;
        }
    } else {
        count = text.size();
    }
    // Detach from the stack UText before it goes away.
    icu::UnicodeString empty;
    iterator->setText(empty);
    utext_close(&utext);
    return count;
}

} // namespace

std::size_t characterCount(std::u16string_view text)
{
    if (isSimpleText(text)) return text.size();
    return countGraphemes(text, 0);
}

bool hasAtLeastCharacters(std::u16string_view text, std::size_t count)
{
    if (count == 0) return true;
    // Every cluster holds at least one code unit, so fewer units than count cannot reach it.
    if (text.size() < count) return false;
    // When the leading units are printable ASCII, each is its own cluster and ICU is not needed.
    if (isSimpleText(text.substr(0, count + 1))) return true;
    return countGraphemes(text, count) >= count;
}

char32_t firstCodePoint(std::u16string_view text)
{
    if (text.empty()) return 0xFFFF;
    char32_t c = text[0];
    // A lead surrogate followed by a trail becomes one supplementary code point; a lone surrogate
    // is returned as its own unit.
    if (U16_IS_LEAD(c) && text.size() > 1 && U16_IS_TRAIL(text[1])) return U16_GET_SUPPLEMENTARY(c, text[1]);
    return c;
}

bool isNumeric(char32_t c)
{
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::u16string fromUtf8(std::string_view utf8)
{
    // Each UTF-8 byte gives at most one UTF-16 unit, so the byte count is always room enough; the
    // string is then cut to the written length.
    std::u16string result(utf8.size(), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    int32_t substitutions = 0;
    u_strFromUTF8WithSub(result.data(), static_cast<int32_t>(result.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, &substitutions, &status);
    // On any ICU failure the result is empty.
    if (U_FAILURE(status)) return {};
    result.resize(static_cast<std::size_t>(length));
    return result;
}

std::string toUtf8(std::u16string_view text)
{
    // One UTF-16 unit encodes to at most three bytes, and a surrogate pair of two units to four,
    // so three bytes per unit suffices.
    std::string result(text.size() * 3, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    int32_t substitutions = 0;
    u_strToUTF8WithSub(result.data(), static_cast<int32_t>(result.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, &substitutions, &status);
    if (U_FAILURE(status)) return {};
    result.resize(static_cast<std::size_t>(length));
    return result;
}

} // namespace quillon::output
