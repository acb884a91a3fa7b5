#pragma once
// Inline Markdown of prose as styled spans: emphasis, strong emphasis and code spans take
// effect; whitespace and line breaks survive; block syntax (headings, lists, quotes) is text.

#include <string>
#include <string_view>
#include <vector>

namespace quillon::output {

// One stretch of prose with one style.
struct InlineSpan {
    std::u16string text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;

    friend bool operator==(const InlineSpan&, const InlineSpan&) = default;
};

// Line breaks come out as U+2028. Prose the Markdown parser cannot take is one plain span.
std::vector<InlineSpan> inlineSpans(std::u16string_view prose);

} // namespace quillon::output
