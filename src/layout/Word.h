#pragma once
// The words a page is laid out from, as the PDF text layer and the text recognizer give them.
// Pure C++: the recognizers and the PDF reader fill these, the layout reads them.

#include <optional>
#include <string>
#include <vector>

namespace quillon::layout {

// A rectangle in pixels, origin at the top-left corner.
struct Rect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    double centerX() const { return (left + right) / 2; }
    double centerY() const { return (top + bottom) / 2; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

Rect unite(const Rect& a, const Rect& b);

// One word and what its source knows of it. Counts of -1 and sizes of 0 mean unknown; the font
// flags are set only when the source can tell (a text layer's font, a recognizer's measure).
struct Word {
    std::u16string text;
    Rect box;
    double confidence = 100; // 0 to 100
    int block = -1;          // the recognizer's text block, counted in its reading order
    int paragraph = -1;      // the recognizer's paragraph, counted over the page
    int line = -1;           // the recognizer's line, counted over the page
    // The size of the word's type in pixels: the font size of a text layer, the line's height
    // from ascender to descender on a picture. The box's height stands in when it is 0.
    double size = 0;
    double xHeight = 0; // measured height of the lower-case letters (pictures)
    double stroke = 0;  // measured thickness of the letters' stems in pixels (pictures)
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> monospace;

    friend bool operator==(const Word&, const Word&) = default;
};

// The words of one page and the ruling lines drawn on it (thin rectangles).
struct PageWords {
    double width = 0;
    double height = 0;
    std::vector<Word> words;
    std::vector<Rect> rulings;

    friend bool operator==(const PageWords&, const PageWords&) = default;
};

// Words on one visual line, left to right, and the box around them.
struct Line {
    std::vector<Word> words;
    Rect box;
};

Rect boxAround(const std::vector<Word>& words);
// A word a recognizer read as two made one again: a web address ("https:" "//example.org",
// "https://a.org" "/docs"), a name split at an underscore, a scope ("::") or an extension's stop,
// where the space between the parts is narrow.
void joinSplitWords(Line& line);

// The words' texts joined with single spaces.
std::u16string lineText(const Line& line);

} // namespace quillon::layout
