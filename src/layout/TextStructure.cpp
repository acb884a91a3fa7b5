#include "layout/TextStructure.h"

#include "layout/LayoutMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace quillon::layout {

namespace {

// Distances are measured in the page's typical word height (h), so the same rules hold at any
// resolution and type size.

// Headings: type at least this much larger than the body text; or bold type of the body's size
// standing alone. Headings are short and do not run on like sentences.
constexpr double kHeadingRatio = 1.12;
constexpr double kClearHeadingRatio = 1.3;
constexpr double kBoldHeadingRatio = 0.92;
constexpr std::size_t kMaxHeadingWords = 16;
constexpr std::size_t kMaxHeadingLines = 3;
// Bold type has stems this much thicker for its size than the body's regular type.
constexpr double kBoldStroke = 1.3;
// Stems within this much of the body's are plainly regular type.
constexpr double kRegularStroke = 1.15;
// Two type sizes within this share of each other are one size.
constexpr double kSameSize = 0.1;
// A line is code when this share of its letters is monospaced.
constexpr double kMonospaceShare = 0.8;
// A paragraph goes on while the gap to the next line stays within the page's usual gap between
// lines plus this much; a larger gap ends it.
constexpr double kParagraphGapExtra = 0.35;
constexpr double kMaxLineGap = 0.5;
// A gap this many line pitches tall inside a code block is an empty line of the code.
constexpr double kCodeBlankLine = 1.5;
// Words of code this many cells short of a whole cell apart still have a space between them:
// the recognizer's boxes are rougher than the face's pitch.
constexpr double kSpaceRounding = 0.65;
// The gap between two words' ink is short of their cells' by the letters' side bearings.
constexpr double kGapRounding = 0.25;
// Code lines further apart than this many pitches belong to different blocks.
constexpr double kMaxCodeGap = 3.2;
// First-line indents and a list item's hanging indent are recognized within this much.
constexpr double kIndentTolerance = 0.6;
constexpr double kFirstLineIndent = 1.0;
// Items of one list at most this far apart (in paragraph gaps); further is another list.
constexpr double kMaxItemGap = 3.0;
// A bold run-in heading is a few words, set off from its paragraph by a space wider than a
// word space (an em, where a word space is a third of one).
constexpr std::size_t kMaxRunInWords = 8;
constexpr double kRunInGap = 0.55;
constexpr double kRunInSpaces = 2.0;
// Line sizes differing by this factor belong to different paragraphs.
constexpr double kSizeChange = 1.2;

bool sameSize(double a, double b)
{
    return std::abs(a - b) <= kSameSize * std::max(a, b);
}

std::size_t letterCount(std::u16string_view text)
{
    return std::size_t(std::count_if(text.begin(), text.end(), isAlphanumeric));
}

// ---- Markers ----------------------------------------------------------------------------------

// Bullets as type sets them, and the shapes a recognizer reads them as.
constexpr std::u16string_view kBullets = u"\u2022\u25E6\u25AA\u25AB\u2023\u2219\u00B7\u2013\u2014\u2217\u25CF\u25CB\u25A0\u25A1\u25BA\u25B8\u2043\u27A2\u2713\u2714";
constexpr std::u16string_view kPlainBullets = u"-*+";
constexpr std::u16string_view kMisreadBullets = u"\u00AB\u00A9\u00AE\u00A2\u00B0eo";

bool isBulletGlyph(char16_t c)
{
    return kBullets.find(c) != std::u16string_view::npos;
}

// A bullet as type sets it or as a recognizer reads it; one bullet may come back as two such
// shapes ("e¢").
bool isBulletShape(std::u16string_view token)
{
    return !token.empty() && token.size() <= 2 && std::all_of(token.begin(), token.end(), [](char16_t c) {
        return kMisreadBullets.find(c) != std::u16string_view::npos || isBulletGlyph(c);
    });
}

bool isRoman(std::u16string_view s)
{
    return !s.empty() && s.size() <= 5
        && std::all_of(s.begin(), s.end(), [](char16_t c) { return std::u16string_view(u"ivxlcIVXLC").find(c) != std::u16string_view::npos; });
}

// "1." "12)" "a)" "b." "(iv)" "iv." "A.": the token that numbers a list item.
bool isEnumerator(std::u16string_view t)
{
    if (t.size() < 2) return false;
    std::u16string_view body = t;
    if (body.front() == u'(' && body.back() == u')') {
        body = body.substr(1, body.size() - 2);
    } else if (body.back() == u'.' || body.back() == u')') {
        body.remove_suffix(1);
    } else {
        return false;
    }
    if (body.empty()) return false;
    if (body.size() <= 3 && std::all_of(body.begin(), body.end(), isDigit)) return true;
    if (body.size() == 1 && isLetter(body.front())) return true;
    return isRoman(body);
}

struct Marker {
    bool ordered = false;
    std::u16string number; // the digits of a numbered item
    std::u16string shape;  // "•" for every bullet; an enumerator with its digits as 1, letters as a
    double left = 0;       // where the marker stands
    double textLeft = 0;   // where the item's text begins
    std::size_t firstWord = 1;
};

// The list marker a line starts with: a bullet, or an enumerator followed by text. Dashes and
// letters that are also words count only where a bullet would stand apart from the text.
std::optional<Marker> listMarker(const TextLine& line, double h)
{
    const std::vector<Word>& words = line.line.words;
    if (words.size() < 2) {
        // A bullet glued to its word, as some text layers have it.
        if (words.size() == 1 && words[0].text.size() > 1 && isBulletGlyph(words[0].text[0]) && words[0].text[0] != u'\u2013'
            && words[0].text[0] != u'\u2014' && isLetter(words[0].text[1]))
            return Marker{false, {}, u"\u2022", words[0].box.left, words[0].box.left, 0};
        return std::nullopt;
    }
    const std::u16string_view first = words[0].text;
    const double gap = words[1].box.left - words[0].box.right;
    Marker marker{false, {}, u"\u2022", words[0].box.left, words[1].box.left, 1};
    if (first.size() == 1 && isBulletGlyph(first[0])) return marker;
    if (first.size() == 1 && kPlainBullets.find(first[0]) != std::u16string_view::npos && gap >= 0.25 * h) return marker;
    // A recognizer reads a small round bullet as a letter; the letter then stands smaller than
    // the words and apart from them.
    const bool misread = isBulletShape(first);
    const bool letter = std::any_of(first.begin(), first.end(), isLetter);
    if (misread && gap >= 0.45 * h && (!letter || words[0].box.height() < 0.8 * words[1].box.height()))
        return marker;
    if (isEnumerator(first)) {
        marker.ordered = true;
        for (char16_t c : first) marker.shape += isDigit(c) ? u'1' : isLetter(c) ? u'a' : c;
        std::u16string_view digits = first;
        while (!digits.empty() && !isDigit(digits.front())) digits.remove_prefix(1);
        while (!digits.empty() && !isDigit(digits.back())) digits.remove_suffix(1);
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), isDigit)) marker.number = digits;
        return marker;
    }
    return std::nullopt;
}

// "Introduction . . . . . 4" or "Scope ........ 12": an entry of a table of contents, with the
// text before the dot leader and the page number.
std::optional<std::u16string> tocEntry(const TextLine& line)
{
    const std::u16string& t = line.text;
    std::size_t end = t.size();
    while (end > 0 && t[end - 1] == u' ') --end;
    std::size_t numberStart = end;
    while (numberStart > 0 && (isDigit(t[numberStart - 1]) || std::u16string_view(u"ivxlcIVXLC").find(t[numberStart - 1]) != std::u16string_view::npos))
        --numberStart;
    if (numberStart == end || end - numberStart > 5) return std::nullopt;
    std::size_t leader = numberStart;
    std::size_t dots = 0;
    while (leader > 0 && (t[leader - 1] == u'.' || t[leader - 1] == u' ' || t[leader - 1] == u'\u2026')) {
        if (t[leader - 1] != u' ') ++dots;
        --leader;
    }
    if (dots < 4) return std::nullopt;
    const std::u16string_view title(t.data(), leader);
    if (letterCount(title) == 0) return std::nullopt;
    return std::u16string(title) + u" " + t.substr(numberStart, end - numberStart);
}

// ---- Escapes ----------------------------------------------------------------------------------

// Text that would read as another kind of block where a paragraph or heading starts gets a
// backslash in front, as Markdown writes a literal character.
std::u16string escapedStart(std::u16string text)
{
    if (text.empty()) return text;
    const char16_t c = text.front();
    const bool blockChar = c == u'#' || c == u'|' || c == u'>' || c == u'`' || c == u'$' || c == u'\\'
        || ((c == u'-' || c == u'*' || c == u'+' || c == u'\u2022') && text.size() > 1 && text[1] == u' ');
    std::size_t digits = 0;
    while (digits < text.size() && isDigit(text[digits])) ++digits;
    const bool numbered = digits >= 1 && digits <= 3 && digits + 1 < text.size()
        && (text[digits] == u'.' || text[digits] == u')') && text[digits + 1] == u' ';
    if (blockChar) return u"\\" + text;
    if (numbered) return text.substr(0, digits) + u"\\" + text.substr(digits);
    return text;
}

// ---- The walk ---------------------------------------------------------------------------------

struct Walk {
    const std::vector<TextLine>& lines;
    const PageMeasures& m;
    const DocumentStyle& style;
    double h = 1;
    double lineGap = 0;      // the usual gap between lines of one paragraph
    double paragraphGap = 0; // a larger gap ends a paragraph
    std::vector<PlacedBlock> out;

    // The gap above line i; infinite where the reading order jumped.
    double gapAbove(std::size_t i) const
    {
        if (i == 0 || lines[i].afterBreak) return INFINITY;
        return lines[i].line.box.top - lines[i - 1].line.box.bottom;
    }
    // Whether line i starts a block of its own by where it stands.
    bool separated(std::size_t i) const { return gapAbove(i) > paragraphGap; }
    void emit(std::size_t from, std::size_t to, std::u16string markdown, std::optional<HeadingStyle> heading = {})
    {
        Rect box = lines[from].line.box;
        for (std::size_t k = from; k < to; ++k) box = unite(box, lines[k].line.box);
        out.push_back({box, std::move(markdown), heading});
    }
};

int headingLevel(const HeadingStyle& mine, const DocumentStyle& style)
{
    int above = 0;
    for (std::size_t k = 0; k < style.headings.size(); ++k) {
        const HeadingStyle& s = style.headings[k];
        const bool weightCounts = !s.weightMeasured && !mine.weightMeasured;
        const bool same = sameSize(s.size, mine.size);
        if (same && s.runIn == mine.runIn && (s.bold == mine.bold || !weightCounts)) return int(std::min<std::size_t>(k + 1, 6));
        const bool larger = s.size > mine.size && !same;
        const bool standsAlone = same && !s.runIn && mine.runIn;
        const bool heavier = same && s.runIn == mine.runIn && weightCounts && s.bold && !mine.bold;
        if (larger || standsAlone || heavier) ++above;
    }
    return std::min(above + 1, 6);
}

// Rule: an entry of a table of contents stays one line, without its dot leader.
std::size_t tableOfContentsEntry(Walk& walk, std::size_t i)
{
    auto entry = tocEntry(walk.lines[i]);
    if (!entry) return 0;
    walk.emit(i, i + 1, escapedStart(std::move(*entry)));
    return 1;
}

// The width of one character of the monospaced words on these lines: how much longer a word
// is for each character more. A picture's ink is short of a word's cells by the letters' side
// bearings, which a text layer's boxes include; the growth per character is the same in both.
// The median over pairs of words, so that a few words read with a letter too many do not count.
double characterWidth(const std::vector<TextLine>& lines, std::size_t from, std::size_t to, double h)
{
    constexpr std::size_t kMaxWords = 200;
    // The monospaced lines' words where there are a few: a line that joined the code by where it
    // stands may be measured in another pitch.
    std::vector<const Word*> words;
    for (const bool monospacedOnly : {true, false}) {
        words.clear();
        for (std::size_t k = from; k < to && words.size() < kMaxWords; ++k) {
            if (monospacedOnly && !lines[k].monospace) continue;
            for (const Word& word : lines[k].line.words)
                if (!word.text.empty() && words.size() < kMaxWords) words.push_back(&word);
        }
        if (words.size() >= 3) break;
    }
    std::vector<double> slopes, widths;
    for (std::size_t a = 0; a < words.size(); ++a) {
        widths.push_back(words[a]->box.width() / double(words[a]->text.size()));
        for (std::size_t b = a + 1; b < words.size(); ++b) {
            const double letters = double(words[a]->text.size()) - double(words[b]->text.size());
            if (std::abs(letters) >= 2) slopes.push_back((words[a]->box.width() - words[b]->box.width()) / letters);
        }
    }
    double width = median(std::move(slopes));
    if (!(width > 0)) width = median(std::move(widths));
    return width > 0 ? width : 0.5 * h;
}

// One code line with its spaces: the gaps between words, and its indent from `left`, counted
// in characters.
std::u16string codeLine(const TextLine& line, double left, double charWidth)
{
    const auto spaces = [&](double distance) { return std::size_t(std::max(0.0, std::round(distance / charWidth))); };
    std::u16string text(std::min<std::size_t>(spaces(line.line.box.left - left), 200), u' ');
    for (std::size_t k = 0; k < line.line.words.size(); ++k) {
        const Word& word = line.line.words[k];
        // On a fixed pitch every character fills one cell; the cells a word starts and ends
        // in follow from its ink's centre, which side bearings do not shift as they shift its
        // edges. Cells between two words are spaces; words in touching cells were one word
        // to the typesetter, split by the recognizer ("SomeFunction()" ";"). A word boxed
        // wider than its letters moves its centre, never the gap to its neighbour: the fewer
        // spaces of the two measures hold.
        if (k > 0) {
            const Word& before = line.line.words[k - 1];
            const double end = before.box.centerX() / charWidth + double(before.text.size()) / 2;
            const double start = word.box.centerX() / charWidth - double(word.text.size()) / 2;
            const double cells = std::floor(start - end + kSpaceRounding);
            const double gap = std::floor((word.box.left - before.box.right) / charWidth + kGapRounding);
            text.append(std::size_t(std::clamp(std::min(cells, gap), 0.0, 200.0)), u' ');
        }
        text += word.text;
    }
    return text;
}

// Rule: lines in a monospaced face, at the start of a block, are code, kept line by line with
// their indentation and the empty lines between them.
std::size_t codeBlock(Walk& walk, std::size_t i)
{
    const auto& lines = walk.lines;
    // Type well above the body's size is a heading, whatever its pitch.
    const auto isCode = [&](const TextLine& line) { return line.monospace && line.size < kHeadingRatio * walk.m.bodySize; };
    if (!isCode(lines[i])) return 0;
    std::size_t j = i + 1;
    std::vector<double> pitches;
    // Whether line k stands apart from the line above. Beside a short line whose pitch could not
    // be told, measured between the lines' middles in line pitches: the box of a lone "<" or "ok"
    // is far shorter than its neighbours', and the gaps around it look like a paragraph's.
    const double linePitch = walk.h + walk.lineGap;
    const auto apart = [&](std::size_t k) {
        if (!lines[k].pitchUnknown && !lines[k - 1].pitchUnknown) return walk.separated(k);
        return lines[k].afterBreak || lines[k].line.box.centerY() - lines[k - 1].line.box.centerY() > kCodeBlankLine * linePitch;
    };
    // Line n is code, or may be, and follows the line above it closely.
    const auto codeAt = [&](std::size_t n) { return n < lines.size() && (isCode(lines[n]) || lines[n].pitchUnknown) && !apart(n); };
    // A short line whose pitch could not be told ("}", "cd src") goes on with the code around it.
    // So does a line whose pitch the recognizer's letter boxes hid, set tight above more code:
    // documents set code apart from their prose. After an empty line of the code it needs two
    // lines of code under it.
    const auto continuesCode = [&](std::size_t k) {
        if (isCode(lines[k])) return true;
        // Set tight between lines of code, with more code close below, a line is code too, even
        // where its pitch could not be told or the recognizer's boxes made its letters look
        // larger (overlapping words, a line of capitals and underscores): a heading would stand
        // apart from the code, and a code span ends in prose.
        const double size = lines[k].size;
        const bool measuredLarge = size >= kHeadingRatio * walk.m.bodySize;
        const bool between = !apart(k) && codeAt(k + 1) && size < kClearHeadingRatio * walk.m.bodySize
            && (measuredLarge || codeAt(k + 2));
        if (between) return true;
        if (measuredLarge) return false;
        if (lines[k].pitchUnknown) return !apart(k);
        // Below it, code that goes on as a block, not a code span ending in prose.
        const bool blockEndsAfter = k + 2 >= lines.size() || walk.separated(k + 2) || lines[k + 2].afterBreak;
        if (apart(k)) return codeAt(k + 1) && codeAt(k + 2);
        return codeAt(k + 1) && (codeAt(k + 2) || blockEndsAfter);
    };
    const auto tight = [&](std::size_t k) {
        return !lines[k].afterBreak
            && lines[k].line.box.top - lines[k - 1].line.box.top <= kMaxCodeGap * std::max(walk.h, lines[k - 1].line.box.height()) + walk.lineGap;
    };
    for (; j < lines.size() && continuesCode(j) && tight(j); ++j)
        pitches.push_back(lines[j].line.box.centerY() - lines[j - 1].line.box.centerY());
    // Lines set close together and set apart from what follows, most of them code, are one
    // block of code, the lines between included.
    std::size_t start = j - 1;
    while (start > i && !walk.separated(start)) --start;
    std::size_t end = j, codeLines = j - start;
    for (; end < lines.size() && !walk.separated(end) && tight(end) && lines[end].size < kHeadingRatio * walk.m.bodySize; ++end)
        codeLines += isCode(lines[end]) || lines[end].pitchUnknown ? 1 : 0;
    if (end > j && 3 * codeLines >= 2 * (end - start)) {
        for (; j < end; ++j) pitches.push_back(lines[j].line.box.centerY() - lines[j - 1].line.box.centerY());
    }
    // A lone monospaced line that runs on from a line of prose is a code span of the paragraph.
    if (j == i + 1 && i > 0 && !walk.separated(i) && !lines[i - 1].monospace) return 0;
    // The code's own line pitch: the closest two lines, since empty lines only widen it; lines
    // a recognizer read as two at one height (a mark beside a line) do not count.
    double pitch = INFINITY;
    for (double p : pitches)
        if (p >= 0.5 * linePitch) pitch = std::min(pitch, p);
    if (!std::isfinite(pitch)) pitch = linePitch;
    double left = INFINITY;
    for (std::size_t k = i; k < j; ++k) left = std::min(left, lines[k].line.box.left);
    const double charWidth = characterWidth(lines, i, j, walk.h);
    std::u16string markdown = u"```";
    for (std::size_t k = i; k < j; ++k) {
        if (k > i) {
            const double steps = (lines[k].line.box.centerY() - lines[k - 1].line.box.centerY()) / std::max(pitch, 1e-9);
            if (steps >= kCodeBlankLine) markdown.append(std::min<std::size_t>(std::size_t(std::round(steps)) - 1, 3), u'\n');
        }
        markdown += u'\n';
        markdown += codeLine(lines[k], left, charWidth);
    }
    markdown += u"\n```";
    walk.emit(i, j, std::move(markdown));
    return j - i;
}

// Whether line i is a heading where it stands: it looks like one, and if only its weight sets
// it apart it stands alone instead of opening a paragraph in bold.
bool isHeadingAt(const Walk& walk, std::size_t i)
{
    const TextLine& line = walk.lines[i];
    if (!looksLikeHeading(line, walk.m)) return false;
    // A bullet starts a list item, whatever its type (a measure taken from capitals and digits
    // alone reads large); a number may start a heading ("2. Scope").
    if (auto marker = listMarker(line, walk.h); marker && !marker->ordered) return false;
    if (line.size >= kClearHeadingRatio * walk.m.bodySize) return true;
    // Type a little larger than the body's is a heading where it is bold or stands apart from
    // the text above; regular and run on from a paragraph's line it is that paragraph's line,
    // measured large.
    if (line.size >= kHeadingRatio * walk.m.bodySize)
        return line.bold || i == 0 || walk.separated(i) || walk.lines[i - 1].bold;
    const std::size_t next = i + 1;
    const bool aloneBelow = next >= walk.lines.size() || walk.separated(next) || walk.lines[next].bold
        || walk.lines[next].monospace || listMarker(walk.lines[next], walk.h);
    const bool aloneAbove = i == 0 || walk.separated(i) || walk.lines[i - 1].bold;
    return aloneBelow && aloneAbove;
}

// Rule: a heading, over up to three lines of the same type.
std::size_t heading(Walk& walk, std::size_t i)
{
    if (!isHeadingAt(walk, i)) return 0;
    const auto& lines = walk.lines;
    std::u16string text = lines[i].text;
    std::size_t j = i + 1;
    while (j < lines.size() && j - i < kMaxHeadingLines && !walk.separated(j) && lines[j].bold == lines[i].bold
           && sameSize(lines[j].size, lines[i].size) && looksLikeHeading(lines[j], walk.m)) {
        appendFlowing(text, lines[j].text);
        ++j;
    }
    if (letterCount(text) == 0) return 0;
    const HeadingStyle style = headingStyleOf(lines[i]);
    walk.emit(i, j, std::u16string(std::size_t(headingLevel(style, walk.style)), u'#') + u" " + text, style);
    return j - i;
}

// The marker of a list that starts at line i. An enumerator that opens an ordinary line of a
// paragraph ("2. The cause ...") needs a block of its own; a bullet is a list wherever it stands.
std::optional<Marker> listStartsAt(const Walk& walk, std::size_t i)
{
    auto marker = listMarker(walk.lines[i], walk.h);
    if (!marker || !marker->ordered || i == 0 || walk.separated(i)) return marker;
    const TextLine& previous = walk.lines[i - 1];
    if (previous.monospace || listMarker(previous, walk.h)) return marker;
    const bool indented = marker->left > previous.line.box.left + kIndentTolerance * walk.h;
    return indented ? marker : std::nullopt;
}

// Rule: a list, its items found by their markers, nested by how far their markers stand in,
// each item's wrapped lines kept in it.
std::size_t list(Walk& walk, std::size_t i)
{
    const auto& lines = walk.lines;
    auto first = listStartsAt(walk, i);
    if (!first) return 0;

    struct Item {
        std::size_t depth;
        bool ordered;
        std::u16string number;
        std::u16string text;
    };
    std::vector<Item> items;
    std::vector<double> depths = {first->left}; // marker positions of the open levels, outermost first
    std::vector<std::u16string> shapes;         // the markers' shape at each open level
    const double tolerance = kIndentTolerance * walk.h;
    double textLeft = first->textLeft;
    std::size_t j = i;
    for (; j < lines.size(); ++j) {
        const TextLine& line = lines[j];
        if (j > i && (line.afterBreak || walk.gapAbove(j) > kMaxItemGap * walk.paragraphGap + walk.h)) break;
        const auto marker = j == i ? first : listMarker(line, walk.h);
        if (marker && marker->left >= depths.front() - tolerance) {
            while (!depths.empty() && marker->left < depths.back() - tolerance) depths.pop_back();
            if (depths.empty() || marker->left > depths.back() + tolerance) depths.push_back(marker->left);
            // Another kind of marker at the same level ("1." after "(a)") starts another list.
            shapes.resize(depths.size());
            if (!shapes.back().empty() && shapes.back() != marker->shape) break;
            shapes.back() = marker->shape;
            std::u16string text;
            for (std::size_t k = marker->firstWord; k < line.line.words.size(); ++k) {
                if (!text.empty()) text += u' ';
                text += line.line.words[k].text;
            }
            if (marker->firstWord == 0) text = line.text.substr(1);
            items.push_back({depths.size() - 1, marker->ordered, marker->number, std::move(text)});
            textLeft = marker->textLeft;
            continue;
        }
        if (marker) break; // a marker left of the list's own
        // A wrapped line stands under the item's text, not under its marker.
        const bool underText = line.line.box.left >= textLeft - tolerance;
        // Code set apart under an item ends the list; a wrapped line of code spans does not.
        const bool code = line.monospace && (walk.separated(j) || (j + 1 < lines.size() && lines[j + 1].monospace));
        // A heading starts at the text's margin; under an item's text only a clearly larger line
        // ends the list.
        const bool heading = isHeadingAt(walk, j) && (walk.separated(j) || line.size >= kClearHeadingRatio * walk.m.bodySize);
        if (!underText || code || heading || tocEntry(line)) break;
        appendFlowing(items.back().text, line.text);
    }
    // Markdown nests an item under the text of the item above it.
    std::u16string markdown;
    std::vector<std::size_t> contentColumns;
    std::vector<std::size_t> counters;
    for (const Item& item : items) {
        contentColumns.resize(std::min(contentColumns.size(), item.depth));
        counters.resize(item.depth + 1, 0);
        const std::size_t indent = contentColumns.empty() ? 0 : contentColumns.back();
        std::u16string marker = u"-";
        if (item.ordered) {
            ++counters[item.depth];
            marker = (item.number.empty() ? std::u16string(u"") : item.number) + u".";
            if (item.number.empty()) {
                const std::string n = std::to_string(counters[item.depth]);
                marker = std::u16string(n.begin(), n.end()) + u".";
            }
        }
        if (!markdown.empty()) markdown += u'\n';
        markdown += std::u16string(indent, u' ') + marker + u" " + item.text;
        contentColumns.push_back(indent + marker.size() + 1);
    }
    walk.emit(i, j, std::move(markdown));
    return j - i;
}

bool startsOtherBlock(const Walk& walk, std::size_t j)
{
    const TextLine& line = walk.lines[j];
    // A lone monospaced line under prose is a code span of the sentence; see codeBlock.
    if (line.monospace) return j + 1 < walk.lines.size() && walk.lines[j + 1].monospace && !walk.lines[j + 1].afterBreak;
    return isHeadingAt(walk, j) || tocEntry(line) || listStartsAt(walk, j).has_value();
}

bool isBoldWord(const Word& word, const PageMeasures& m)
{
    if (word.bold) return *word.bold;
    return word.stroke > 0 && m.strokeRatio > 0 && word.stroke / std::max(typeSize(word), 1e-9) >= kBoldStroke * m.strokeRatio;
}

// A heading set in bold at the start of a paragraph's first line and followed by a wide space,
// as "Live at Head   GoogleTest now follows ...".
struct RunIn {
    std::u16string heading; // Markdown
    std::u16string rest;
    HeadingStyle style;
};

std::optional<RunIn> runInHeading(const Walk& walk, std::size_t i)
{
    const TextLine& line = walk.lines[i];
    const std::vector<Word>& words = line.line.words;
    if (line.bold || line.monospace || (i > 0 && !walk.separated(i))) return std::nullopt;
    std::size_t k = 0;
    while (k < words.size() && k < kMaxRunInWords && isBoldWord(words[k], walk.m)) ++k;
    if (k == 0 || k >= words.size() || isBoldWord(words[k], walk.m)) return std::nullopt;
    // Wider than a word space, and wider than this line's other spaces: a justified line
    // stretches all of them alike, so a bold lead word there stands no further off than the rest.
    const double gap = words[k].box.left - words[k - 1].box.right;
    if (gap < kRunInGap * walk.h) return std::nullopt;
    std::vector<double> others;
    for (std::size_t n = 1; n < words.size(); ++n)
        if (n != k) others.push_back(words[n].box.left - words[n - 1].box.right);
    if (others.size() >= 2 && gap < kRunInSpaces * median(std::move(others))) return std::nullopt;
    std::u16string heading, rest;
    for (std::size_t n = 0; n < words.size(); ++n) {
        std::u16string& part = n < k ? heading : rest;
        if (!part.empty()) part += u' ';
        part += words[n].text;
    }
    if (letterCount(heading) == 0) return std::nullopt;
    // The heading's own type: its first word's size, bold as found, weight measured where no
    // font told it.
    const HeadingStyle style{typeSize(words[0]), true, !words[0].bold.has_value(), true};
    const int level = headingLevel(style, walk.style);
    return RunIn{std::u16string(std::size_t(level), u'#') + u" " + heading, std::move(rest), style};
}

// Rule: everything else is running text; a paragraph ends at a larger gap, a first-line indent,
// a change of type size, or a line that starts another kind of block.
std::size_t paragraph(Walk& walk, std::size_t i)
{
    const auto& lines = walk.lines;
    std::u16string text = lines[i].text;
    if (auto runIn = runInHeading(walk, i)) {
        walk.emit(i, i + 1, std::move(runIn->heading), runIn->style);
        text = std::move(runIn->rest);
    }
    // Where the paragraph's lines begin; its first line may stand in from there.
    double left = lines[i].line.box.left;
    std::size_t j = i + 1;
    for (; j < lines.size(); ++j) {
        const TextLine& line = lines[j];
        const TextLine& previous = lines[j - 1];
        if (walk.separated(j)) break;
        const double ratio = line.size / std::max(previous.size, 1e-9);
        if (ratio > kSizeChange || ratio < 1 / kSizeChange) break;
        // A first-line indent under a line that began at the paragraph's edge.
        const bool indented = line.line.box.left > left + kFirstLineIndent * walk.h
            && previous.line.box.left <= left + 0.5 * walk.h;
        if (indented || startsOtherBlock(walk, j)) break;
        left = std::min(left, line.line.box.left);
        appendFlowing(text, line.text);
    }
    walk.emit(i, j, escapedStart(std::move(text)));
    return j - i;
}

using Rule = std::size_t (*)(Walk&, std::size_t);

// Order matters: a table of contents entry may look like an enumerated line, a code line like
// anything, and a bold numbered heading ("2. Scope") like a list item; paragraph takes the rest.
constexpr std::array<Rule, 5> kRules = {tableOfContentsEntry, codeBlock, heading, list, paragraph};

} // namespace

PageMeasures measureWords(const std::vector<Word>& words, double bodySize)
{
    PageMeasures m;
    m.wordHeight = typicalWordHeight(words);
    // Each letter votes, so the body text, not the count of short lines, sets the body's size.
    std::vector<double> sizes, strokes;
    std::size_t stroked = 0;
    for (const Word& word : words) {
        const std::size_t letters = std::clamp<std::size_t>(letterCount(word.text), 1, 40);
        sizes.insert(sizes.end(), letters, typeSize(word));
        if (word.stroke > 0) {
            ++stroked;
            strokes.insert(strokes.end(), letters, word.stroke / std::max(typeSize(word), 1e-9));
        }
    }
    m.bodySize = bodySize > 0 ? bodySize : median(std::move(sizes));
    if (!(m.bodySize > 0)) m.bodySize = m.wordHeight;
    // Stems tell weight only where most words were measured.
    if (stroked * 2 > words.size()) m.strokeRatio = median(std::move(strokes));
    return m;
}

std::vector<TextLine> textLines(std::vector<Line> lines, const PageMeasures& measures)
{
    std::vector<TextLine> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        TextLine t;
        t.text = lineText(line);
        std::vector<double> sizes, strokes;
        std::size_t letters = 0, mono = 0;
        bool allBold = !line.words.empty();
        t.pitchUnknown = true;
        for (const Word& word : line.words) {
            const std::size_t n = std::max<std::size_t>(letterCount(word.text), 1);
            sizes.insert(sizes.end(), std::min<std::size_t>(n, 40), typeSize(word));
            letters += n;
            if (word.monospace.value_or(false)) mono += n;
            if (word.monospace) t.pitchUnknown = false;
            // A lone mark (a bullet read as a letter, a dash) is no stem to weigh the type by.
            if (word.stroke > 0 && letterCount(word.text) >= 2) strokes.push_back(word.stroke / std::max(typeSize(word), 1e-9));
            allBold = allBold && word.bold.value_or(false);
        }
        t.size = median(std::move(sizes));
        t.monospace = double(mono) >= kMonospaceShare * double(letters);
        t.bold = allBold;
        const bool weightTold = std::any_of(line.words.begin(), line.words.end(), [](const Word& w) { return w.bold.has_value(); });
        if (!allBold && !weightTold && measures.strokeRatio > 0 && !strokes.empty() && strokes.size() * 2 >= line.words.size()) {
            // Bold where most words are and none is plainly regular: "Basic **command line
            // usage**:" is a line of text with words in bold.
            const bool someRegular = *std::min_element(strokes.begin(), strokes.end()) < kRegularStroke * measures.strokeRatio;
            t.bold = !someRegular && median(std::move(strokes)) >= kBoldStroke * measures.strokeRatio;
            t.weightMeasured = true;
        }
        t.afterBreak = i > 0 && line.box.top < lines[i - 1].box.top - 0.5 * measures.wordHeight;
        t.line = std::move(line);
        out.push_back(std::move(t));
    }
    return out;
}

bool looksLikeHeading(const TextLine& line, const PageMeasures& measures)
{
    const std::size_t words = line.line.words.size();
    if (words == 0 || words > kMaxHeadingWords || letterCount(line.text) == 0) return false;
    // Sentences end with a stop; headings seldom do.
    const char16_t last = line.text.back();
    const bool sentence = (last == u'.' || last == u',' || last == u';') && words > 3;
    if (line.size >= kHeadingRatio * measures.bodySize) return !sentence || words <= 8;
    // At the body's size a monospaced line is code, bold or not.
    return line.bold && !line.monospace && line.size >= kBoldHeadingRatio * measures.bodySize && !sentence
        && !isPageNumber(line.text);
}

HeadingStyle headingStyleOf(const TextLine& line)
{
    return {line.size, line.bold, line.weightMeasured};
}

bool isListMarker(std::u16string_view token)
{
    if (token.size() == 1 && kPlainBullets.find(token[0]) != std::u16string_view::npos) return true;
    if (isBulletShape(token)) return true;
    return isEnumerator(token);
}

bool isPageNumber(std::u16string_view text)
{
    std::u16string_view t = text;
    const auto trim = [&] {
        while (!t.empty() && (t.front() == u' ' || t.front() == u'-' || t.front() == u'\u2013' || t.front() == u'\u2014'))
            t.remove_prefix(1);
        while (!t.empty() && (t.back() == u' ' || t.back() == u'-' || t.back() == u'\u2013' || t.back() == u'\u2014'))
            t.remove_suffix(1);
    };
    trim();
    for (std::u16string_view prefix : {u"Page ", u"page ", u"PAGE ", u"Seite ", u"p. "}) {
        if (t.starts_with(prefix)) {
            t.remove_prefix(prefix.size());
            break;
        }
    }
    // "12 of 40", "12 / 40"
    for (std::u16string_view separator : {u" of ", u" / ", u"/", u" von "}) {
        const auto at = t.find(separator);
        if (at != std::u16string_view::npos) {
            const std::u16string_view total = t.substr(at + separator.size());
            if (total.empty() || !std::all_of(total.begin(), total.end(), isDigit)) return false;
            t = t.substr(0, at);
            break;
        }
    }
    trim();
    if (t.empty() || t.size() > 5) return false;
    return std::all_of(t.begin(), t.end(), isDigit) || isRoman(t);
}

void collectLineGaps(const std::vector<Line>& lines, double wordHeight, std::vector<double>& gaps)
{
    // Code is left out: its brackets and braces reach above and below the letters, so the gaps
    // between a picture's lines of code run narrower than between lines of prose.
    const auto isCode = [](const Line& line) {
        std::size_t letters = 0, mono = 0;
        for (const Word& word : line.words) {
            letters += word.text.size();
            if (word.monospace.value_or(false)) mono += word.text.size();
        }
        return 2 * mono > letters;
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (isCode(lines[i]) || isCode(lines[i - 1])) continue;
        const double gap = lines[i].box.top - lines[i - 1].box.bottom;
        if (gap > -0.5 * wordHeight && gap < 1.5 * wordHeight) gaps.push_back(std::max(0.0, gap));
    }
}

double usualLineGap(std::vector<double> gaps, double wordHeight)
{
    if (gaps.empty()) return kMaxLineGap * wordHeight;
    // Low in the order: where paragraphs are short, a paragraph break may be every other gap,
    // and in a document of one-line paragraphs and loose lists four gaps in five. Lines set wider
    // than half a line apart are rare; with few gaps to go by, a paragraph break may otherwise
    // pass for the usual gap.
    std::sort(gaps.begin(), gaps.end());
    return std::min(gaps[gaps.size() / 10], kMaxLineGap * wordHeight);
}

std::vector<std::size_t> edgeLines(const std::vector<Line>& lines, double pageHeight, double wordHeight)
{
    // Running heads and feet stand apart from the text by more than a line's gap, in the page's
    // outer margins; a running foot and a page number below it stand apart together.
    constexpr double kApart = 1.2;
    constexpr double kMargin = 0.2;
    constexpr std::size_t kMaxEdgeLines = 2;
    std::vector<std::size_t> found;
    if (lines.size() < 2) return found;
    const auto gapBetween = [&](std::size_t upper) { return lines[upper + 1].box.top - lines[upper].box.bottom; };
    for (std::size_t n = 1; n <= kMaxEdgeLines && n < lines.size(); ++n) {
        const bool nearTop = pageHeight <= 0 || lines[n - 1].box.bottom <= kMargin * pageHeight;
        if (nearTop && gapBetween(n - 1) >= kApart * wordHeight)
            for (std::size_t k = 0; k < n; ++k) found.push_back(k);
        const std::size_t first = lines.size() - n;
        const bool nearBottom = pageHeight <= 0 || lines[first].box.top >= (1 - kMargin) * pageHeight;
        if (nearBottom && gapBetween(first - 1) >= kApart * wordHeight)
            for (std::size_t k = first; k < lines.size(); ++k) found.push_back(k);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::vector<PlacedBlock> structureBlocks(const std::vector<TextLine>& lines, const PageMeasures& measures,
                                         const DocumentStyle& style)
{
    Walk walk{lines, measures, style, measures.wordHeight, 0, 0, {}};
    walk.h = measures.wordHeight;
    if (style.lineGap > 0) {
        walk.lineGap = style.lineGap;
    } else {
        std::vector<Line> plain;
        std::vector<double> gaps;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0 && lines[i].afterBreak) {
                collectLineGaps(plain, walk.h, gaps);
                plain.clear();
            }
            plain.push_back({{}, lines[i].line.box});
        }
        collectLineGaps(plain, walk.h, gaps);
        walk.lineGap = usualLineGap(std::move(gaps), walk.h);
    }
    walk.paragraphGap = walk.lineGap + kParagraphGapExtra * walk.h;
    for (std::size_t i = 0; i < lines.size();) {
        for (Rule rule : kRules) {
            if (const std::size_t taken = rule(walk, i)) {
                i += taken;
                break;
            }
        }
    }
    return std::move(walk.out);
}

} // namespace quillon::layout
