#pragma once
// What a whole document shows that one of its pages alone cannot: how large its body text is,
// which type its headings are set in (ranked, so that every page gives the same levels), and
// which lines repeat at the pages' top and bottom edges as running heads and feet.

#include "layout/Word.h"

#include <string>
#include <vector>

namespace quillon::layout {

// The type of a heading as far as headings tell each other apart: its size and weight.
struct HeadingStyle {
    double size = 0; // pixels
    bool bold = false;
    // The weight was measured from the letters' stems (a picture), not told by a font. Such a
    // measure tells bold from regular type well enough to find a heading, but not steadily
    // enough to rank two headings of one size apart.
    bool weightMeasured = false;
    // Set at the start of its paragraph's first line, the text running on after it. Such a
    // heading ranks below one of the same type standing on its own line.
    bool runIn = false;

    friend bool operator==(const HeadingStyle&, const HeadingStyle&) = default;
};

struct DocumentStyle {
    double bodySize = 0; // pixels; 0 when the pages have no text
    // The usual gap between two lines of one paragraph, in pixels; 0 when unknown. Taken over
    // the whole document, since a page of short paragraphs shows few such gaps.
    double lineGap = 0;
    // The headings' types, largest first: the first is level 1, the second level 2, and so on.
    std::vector<HeadingStyle> headings;
    // Running heads and feet, in the form `runningLineKey` gives them.
    std::vector<std::u16string> runningLines;
    // The body text's stem thickness per type size (see PageMeasures); 0 when not measured. A
    // page of code or of headings alone would set its own measure off and its bold go unseen.
    double strokeRatio = 0;

    friend bool operator==(const DocumentStyle&, const DocumentStyle&) = default;
};

// The style of the document made of these pages, in their order.
DocumentStyle documentStyle(const std::vector<PageWords>& pages);

// A line's text as running heads and feet are compared: page numbers and other digits do not
// count, nor do case and spacing.
std::u16string runningLineKey(std::u16string_view text);

} // namespace quillon::layout
