#pragma once
// A regular expression in ICU syntax, compiled once and shared by every caller and thread,
// with a per-thread pool of matchers so that matching allocates nothing in the steady state.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <unicode/unistr.h>

U_NAMESPACE_BEGIN
class RegexPattern;
class RegexMatcher;
U_NAMESPACE_END

namespace quillon::output {

class Pattern {
public:
    enum class Option { none, caseInsensitive };

    explicit Pattern(std::u16string_view source, Option option = Option::none);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // False when the source failed to compile; callers then leave their input unchanged.
    bool isValid() const { return m_pattern != nullptr; }

    // Replaces every match (left to right, non-overlapping) by the template, where "$n"
    // stands for group n and a backslash takes the next character literally.
    std::u16string replaceAll(std::u16string_view text, std::u16string_view replacement) const;
    // Like replaceAll, but only matches ending at or before `searchEnd` are looked for:
    // callers pass the end of the last possible closing delimiter to keep the scan linear.
    std::u16string replaceAll(std::u16string_view text, std::u16string_view replacement, std::size_t searchEnd) const;

    bool isFoundIn(std::u16string_view text) const;

    // Walks the matches of one text. Borrowed from a per-thread pool and returned on destruction.
    class Matcher {
    public:
        Matcher(const Pattern& pattern, std::u16string_view text, std::size_t searchEnd = SIZE_MAX);
        ~Matcher();
        Matcher(const Matcher&) = delete;
        Matcher& operator=(const Matcher&) = delete;

        bool find();
        // Whether a match starts exactly at `start` and ends by `end`. The text outside stays
        // visible to look-behind and look-ahead; callers bound each attempt to keep scans linear.
        bool matchesAt(std::size_t start, std::size_t end);
        std::size_t start(int group = 0) const;
        std::size_t end(int group = 0) const;
        // Whether the group took part in the last match.
        bool hasGroup(int group) const;
        std::u16string_view group(int group) const;

    private:
        const Pattern& m_owner;
        std::u16string_view m_text;
        icu::UnicodeString m_alias; // read-only view of m_text
        icu::RegexMatcher* m_matcher = nullptr;
    };

private:
    icu::RegexMatcher* borrowMatcher() const;
    void returnMatcher(icu::RegexMatcher* matcher) const;

    std::unique_ptr<icu::RegexPattern> m_pattern;
};

} // namespace quillon::output
