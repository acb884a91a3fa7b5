/*
 * Compiles an ICU regular expression once and runs it through matchers kept in a thread-local pool
 * keyed by the Pattern's address. A Pattern::Matcher borrows an idle matcher, or creates one, in
 * its constructor. It aliases the caller's UTF-16 text without copying, so that text must outlive
 * the Matcher, and it hands the matcher back in its destructor. replaceAll and isFoundIn each
 * build a Matcher on the stack and walk its matches.
 */
#include "output/Pattern.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <vector>

namespace quillon::output {

namespace {

// Matchers are cheap to reuse but costly to create; each thread keeps the idle ones.
using MatcherPool = std::unordered_map<const Pattern*, std::vector<std::unique_ptr<icu::RegexMatcher>>>;

// Being thread-local, the pool needs no locking, and a matcher is only reused on the thread that
// returned it.
MatcherPool& matcherPool()
{
    thread_local MatcherPool pool;
    return pool;
}

int32_t clampedLength(std::size_t size)
{
    return static_cast<int32_t>(std::min<std::size_t>(size, INT32_MAX));
}

// Expands the template one character at a time: "\x" emits x, "$d" emits group d for a single
// digit, and anything else is copied. So "$12" yields group 1 followed by "2", and a lone trailing
// "\" or "$" is kept as written.
void appendReplacement(std::u16string& out, std::u16string_view replacement, const Pattern::Matcher& matcher)
{
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        char16_t c = replacement[i];
        if (c == u'\\' && i + 1 < replacement.size()) {
            out += replacement[++i];
        } else if (c == u'$' && i + 1 < replacement.size() && replacement[i + 1] >= u'0' && replacement[i + 1] <= u'9') {
            out += matcher.group(replacement[++i] - u'0');
        } else {
            out += c;
        }
    }
}

} // namespace

Pattern::Pattern(std::u16string_view source, Option option)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    icu::UnicodeString text(false, source.data(), clampedLength(source.size()));
    uint32_t flags = option == Option::caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(text, flags, parseError, status));
    // On a compile error m_pattern stays null, which isValid reports and which makes every later
    // borrow return null.
    if (U_SUCCESS(status)) m_pattern = std::move(compiled);
}

Pattern::~Pattern() = default;

icu::RegexMatcher* Pattern::borrowMatcher() const
{
    if (!m_pattern) return nullptr;
    // Reuses the most recently returned matcher; ownership passes to the caller as a raw pointer
    // until returnMatcher puts it back.
    auto& idle = matcherPool()[this];
    if (!idle.empty()) {
        icu::RegexMatcher* matcher = idle.back().release();
        idle.pop_back();
        return matcher;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(status));
    return U_SUCCESS(status) ? matcher.release() : nullptr;
}

void Pattern::returnMatcher(icu::RegexMatcher* matcher) const
{
    if (!matcher) return;
    icu::UnicodeString empty;
    // Drops the reference to the borrower's text, so a pooled matcher never points at a string
    // that may since have been freed.
    matcher->reset(empty);
    matcherPool()[this].emplace_back(matcher);
}

std::u16string Pattern::replaceAll(std::u16string_view text, std::u16string_view replacement) const
{
    return replaceAll(text, replacement, SIZE_MAX);
}

std::u16string Pattern::replaceAll(std::u16string_view text, std::u16string_view replacement, std::size_t searchEnd) const
{
    Matcher matcher(*this, text, searchEnd);
    std::u16string out;
    std::size_t copied = 0;
    while (matcher.find()) {
        if (out.empty()) out.reserve(text.size());
        out.append(text.substr(copied, matcher.start() - copied));
        appendReplacement(out, replacement, matcher);
        copied = matcher.end();
    }
    // copied is still 0 when nothing matched, and the input is then returned unchanged.
    if (copied == 0) return std::u16string(text);
    out.append(text.substr(copied));
    return out;
}

bool Pattern::isFoundIn(std::u16string_view text) const
{
    Matcher matcher(*this, text);
    return matcher.find();
}

Pattern::Matcher::Matcher(const Pattern& pattern, std::u16string_view text, std::size_t searchEnd)
    : m_owner(pattern), m_text(text.substr(0, std::min<std::size_t>(text.size(), INT32_MAX)))
{
    m_matcher = m_owner.borrowMatcher();
    if (!m_matcher) return;
    // m_text was already cut to INT32_MAX characters, so this cast cannot overflow.
    m_alias.setTo(false, m_text.data(), static_cast<int32_t>(m_text.size()));
    m_matcher->reset(m_alias);
    if (searchEnd < m_text.size()) {
        UErrorCode status = U_ZERO_ERROR;
        // Confines matches to [0, searchEnd). Transparent bounds keep the text past searchEnd
        // visible to look-ahead, and non-anchoring bounds stop ^ and $ from matching at the region
        // edge.
        m_matcher->region(0, static_cast<int64_t>(searchEnd), status);
        m_matcher->useTransparentBounds(true);
        m_matcher->useAnchoringBounds(false);
    }
}

Pattern::Matcher::~Matcher()
{
    if (!m_matcher) return;
    // Restores ICU's default bounds so that the next borrower does not inherit this Matcher's
    // region settings.
    m_matcher->useTransparentBounds(false);
    m_matcher->useAnchoringBounds(true);
    m_owner.returnMatcher(m_matcher);
}

bool Pattern::Matcher::find()
{
    if (!m_matcher) return false;
    UErrorCode status = U_ZERO_ERROR;
    bool found = m_matcher->find(status);
    return U_SUCCESS(status) && found;
}

bool Pattern::Matcher::matchesAt(std::size_t start, std::size_t end)
{
    if (!m_matcher || start > end || end > m_text.size()) return false;
    UErrorCode status = U_ZERO_ERROR;
    // lookingAt requires the match to begin at start but not to reach end. For example, with
    // pattern "ab" on "xabc", matchesAt(1, 4) is true and matchesAt(0, 4) is false.
    m_matcher->region(static_cast<int64_t>(start), static_cast<int64_t>(end), status);
    m_matcher->useTransparentBounds(true);
    m_matcher->useAnchoringBounds(false);
    bool matched = U_SUCCESS(status) && m_matcher->lookingAt(status);
    return U_SUCCESS(status) && matched;
}

std::size_t Pattern::Matcher::start(int group) const
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t position = m_matcher ? m_matcher->start(group, status) : -1;
    // Returns 0 both with no match and for an unmatched group, so 0 is ambiguous; hasGroup tells
    // the cases apart.
    return U_SUCCESS(status) && position >= 0 ? static_cast<std::size_t>(position) : 0;
}

std::size_t Pattern::Matcher::end(int group) const
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t position = m_matcher ? m_matcher->end(group, status) : -1;
    return U_SUCCESS(status) && position >= 0 ? static_cast<std::size_t>(position) : 0;
}

bool Pattern::Matcher::hasGroup(int group) const
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t position = m_matcher ? m_matcher->start(group, status) : -1;
    return U_SUCCESS(status) && position >= 0;
}

std::u16string_view Pattern::Matcher::group(int group) const
{
    if (!hasGroup(group)) return {};
    std::size_t from = start(group);
    return m_text.substr(from, end(group) - from);
}

} // namespace quillon::output
