#pragma once
// The structure of a page's running text, found by one ordered chain of small rules over its
// lines in reading order: entries of a table of contents, code blocks, headings, lists and
// paragraphs. The same rules read text layers, scans and screen snips alike; what they know of
// a word's type (size, weight, a fixed pitch) is what its source could tell.

#include "layout/DocumentStyle.h"
#include "layout/Word.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::layout {

// What a page's lines are measured against.
struct PageMeasures {
    double wordHeight = 1;  // the typical height of a word's box
    double bodySize = 1;    // the type size most of the text is set in
    double strokeRatio = 0; // the body text's stem thickness per type size; 0 when not measured
};

// The measures of a page (or of a whole document) from its words; `bodySize` over 0 is taken
// as it is instead of being measured.
PageMeasures measureWords(const std::vector<Word>& words, double bodySize = 0);

// One line as the rules read it.
struct TextLine {
    Line line;
    std::u16string text;
    double size = 0;        // the type size of most of its words
    bool bold = false;      // every word set bold
    bool weightMeasured = false; // `bold` measured from the stems; no word's font told it
    bool monospace = false; // nearly all its letters monospaced
    bool pitchUnknown = false; // no word's source could tell whether it is monospaced
    bool afterBreak = false; // the reading order jumped up to it: another column or band
};

std::vector<TextLine> textLines(std::vector<Line> lines, const PageMeasures& measures);

// Whether a line stands out from the body text as headings do, leaving aside what surrounds it.
bool looksLikeHeading(const TextLine& line, const PageMeasures& measures);

// The type of a heading line, as the document's heading styles rank it.
HeadingStyle headingStyleOf(const TextLine& line);

// A token that marks a list item on its own: a bullet (or what a recognizer reads a bullet as)
// or an item number such as "1.", "b)" or "(iv)".
bool isListMarker(std::u16string_view token);

// A number alone that marks a page: "12", "- 12 -", "Page 12", "12 of 40", "xiv".
bool isPageNumber(std::u16string_view text);

// The lines, top to bottom, that stand at a page's top or bottom edge, where running heads, feet
// and page numbers are set: up to two from each edge, near it. A `pageHeight` of 0 (unknown)
// leaves only the nearness to the other lines to go by.
std::vector<std::size_t> edgeLines(const std::vector<Line>& lines, double pageHeight, double wordHeight);

// The gaps between lines that follow each other closely, added to `gaps`.
void collectLineGaps(const std::vector<Line>& lines, double wordHeight, std::vector<double>& gaps);
// The usual gap between the lines of a paragraph among such gaps.
double usualLineGap(std::vector<double> gaps, double wordHeight);

// A piece of the page's Markdown and where it stands on the page.
struct PlacedBlock {
    Rect box;
    std::u16string markdown;
    std::optional<HeadingStyle> heading; // set on a heading: its type
};

// The lines' blocks as Markdown, in reading order. Heading levels come from `style`.
std::vector<PlacedBlock> structureBlocks(const std::vector<TextLine>& lines, const PageMeasures& measures,
                                         const DocumentStyle& style);

} // namespace quillon::layout
