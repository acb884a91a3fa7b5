#include "layout/ReadingOrder.h"

#include "layout/LayoutMeasures.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace quillon::layout {

namespace {

// Lines looked back at when placing a word, enough for interleaved columns.
constexpr std::size_t kLineLookBack = 8;
// Marks less than this share of a line's height tall are small: bullets, dashes, stops.
constexpr double kSmallMark = 0.5;
// Words up to this much taller than a line's band widen it when they join.
constexpr double kMaxBandGrowth = 1.6;

// Two columns: the gutter between them is at least this wide (in word heights), lies in the
// middle of the text's width, and at most this share of the lines crosses it (a title, a
// heading set across both columns).
constexpr double kMinGutter = 0.8;
constexpr double kGutterZone = 0.3; // from each side of the text's width
constexpr double kMaxSpanningShare = 0.25;
// Each column holds this many lines of this share of its width at least, so a column of page
// numbers in a table of contents or the short items of a list make no second column.
constexpr std::size_t kMinColumnLines = 5;
constexpr double kMinColumnLineWidth = 0.5;
// The columns stand beside each other over this share of the shorter one's height.
constexpr double kMinColumnOverlap = 0.5;
// A recognizer's split inside a word ("package. json") is narrower than this share of the
// word's height, and than this share of the line's usual space.
constexpr double kSplitGap = 0.6;
constexpr double kSplitShare = 0.7;
// Guards the coverage count against absurd coordinates.
constexpr double kMaxPageExtent = 100000;

double verticalOverlap(const Rect& a, const Rect& b)
{
    return std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
}

struct Gutter {
    double left = 0;
    double right = 0;
};

// The x range no word covers between two columns of text, if the page has two.
std::optional<Gutter> findGutter(const std::vector<Word>& words, const std::vector<Line>& lines, double h)
{
    if (lines.size() < kMinColumnLines) return std::nullopt;
    double minX = INFINITY, maxX = -INFINITY;
    for (const Word& word : words) {
        minX = std::min(minX, word.box.left);
        maxX = std::max(maxX, word.box.right);
    }
    const double extent = maxX - minX;
    if (!(extent > 4 * h) || extent > kMaxPageExtent) return std::nullopt;
    // Lines crossing each pixel column of the text's width.
    const auto bins = static_cast<std::size_t>(std::ceil(extent)) + 1;
    std::vector<int> crossing(bins + 1, 0);
    for (const Line& line : lines) {
        for (const Word& word : line.words) {
            const auto from = static_cast<std::size_t>(std::max(0.0, word.box.left - minX));
            const auto to = static_cast<std::size_t>(std::min(double(bins), std::max(0.0, word.box.right - minX)));
            if (from < to) {
                ++crossing[from];
                --crossing[to];
            }
        }
    }
    std::partial_sum(crossing.begin(), crossing.end(), crossing.begin());
    const auto zoneFrom = static_cast<std::size_t>(kGutterZone * extent);
    const auto zoneTo = static_cast<std::size_t>((1 - kGutterZone) * extent);
    if (zoneFrom >= zoneTo) return std::nullopt;
    // The widest run of the least crossed pixel columns in the middle zone: only the lines set
    // across both columns cross the gutter.
    const int least = *std::min_element(crossing.begin() + std::ptrdiff_t(zoneFrom), crossing.begin() + std::ptrdiff_t(zoneTo));
    if (double(least) > kMaxSpanningShare * double(lines.size())) return std::nullopt;
    std::size_t bestFrom = 0, bestTo = 0;
    for (std::size_t x = zoneFrom; x < zoneTo;) {
        if (crossing[x] > least) {
            ++x;
            continue;
        }
        std::size_t end = x;
        while (end < zoneTo && crossing[end] <= least) ++end;
        if (end - x > bestTo - bestFrom) {
            bestFrom = x;
            bestTo = end;
        }
        x = end;
    }
    if (double(bestTo - bestFrom) < kMinGutter * h) return std::nullopt;
    return Gutter{minX + double(bestFrom), minX + double(bestTo)};
}

bool crosses(const Line& line, const Gutter& gutter)
{
    return std::any_of(line.words.begin(), line.words.end(), [&](const Word& w) {
        return w.box.left < gutter.right && w.box.right > gutter.left;
    });
}

// Whether both sides of the gutter hold a column of real lines beside each other.
bool isTwoColumns(const std::vector<Line>& lines, const Gutter& gutter)
{
    std::vector<Line> left, right;
    std::size_t spanning = 0;
    for (const Line& line : lines) {
        if (crosses(line, gutter)) {
            ++spanning;
            continue;
        }
        std::vector<Word> l, r;
        for (const Word& word : line.words) (word.box.centerX() < gutter.left ? l : r).push_back(word);
        if (!l.empty()) left.push_back({l, boxAround(l)});
        if (!r.empty()) right.push_back({r, boxAround(r)});
    }
    if (double(spanning) > kMaxSpanningShare * double(lines.size())) return false;
    const auto fullLines = [](const std::vector<Line>& side, double from, double to) {
        return std::count_if(side.begin(), side.end(), [&](const Line& line) {
            return line.box.width() >= kMinColumnLineWidth * (to - from);
        });
    };
    if (left.empty() || right.empty()) return false;
    double leftFrom = INFINITY, rightTo = -INFINITY;
    Rect leftBox = left.front().box, rightBox = right.front().box;
    for (const Line& line : left) {
        leftFrom = std::min(leftFrom, line.box.left);
        leftBox = unite(leftBox, line.box);
    }
    for (const Line& line : right) {
        rightTo = std::max(rightTo, line.box.right);
        rightBox = unite(rightBox, line.box);
    }
    if (std::size_t(fullLines(left, leftFrom, gutter.left)) < kMinColumnLines
        || std::size_t(fullLines(right, gutter.right, rightTo)) < kMinColumnLines)
        return false;
    return verticalOverlap(leftBox, rightBox) >= kMinColumnOverlap * std::min(leftBox.height(), rightBox.height());
}

} // namespace

Rect unite(const Rect& a, const Rect& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

Rect boxAround(const std::vector<Word>& words)
{
    if (words.empty()) return {};
    Rect box = words.front().box;
    for (const Word& word : words) box = unite(box, word.box);
    return box;
}

std::u16string lineText(const Line& line)
{
    std::u16string text;
    for (const Word& word : line.words) {
        if (!text.empty()) text += u' ';
        text += word.text;
    }
    return text;
}

namespace {

// "https:" as a word of its own, the scheme of a web address.
bool isAddressScheme(std::u16string_view text)
{
    for (std::u16string_view scheme : {u"http:", u"https:", u"ftp:", u"file:"})
        if (text.size() == scheme.size()
            && std::equal(text.begin(), text.end(), scheme.begin(), [](char16_t a, char16_t b) { return (a | 0x20) == b; }))
            return true;
    return false;
}

} // namespace

void joinSplitWords(Line& line)
{
    std::vector<Word>& words = line.words;
    if (words.size() < 2) return;
    // The line's usual space, against which a recognizer's split inside a word shows as narrow.
    // Justified type stretches the spaces of a line alike, so the line's own measure is the one.
    std::vector<double> gaps;
    for (std::size_t k = 1; k < words.size(); ++k) gaps.push_back(words[k].box.left - words[k - 1].box.right);
    const double usualGap = gaps.size() >= 3 ? median(std::move(gaps)) : INFINITY;
    for (std::size_t k = 1; k < words.size();) {
        const Word& before = words[k - 1];
        const Word& word = words[k];
        const std::u16string_view a = before.text, b = word.text;
        const double gap = word.box.left - before.box.right;
        const double height = std::max(before.box.height(), word.box.height());
        const bool narrow = gap <= kSplitGap * height && gap <= kSplitShare * usualGap;
        const bool schemeSplit = isAddressScheme(a) && b.starts_with(u"//");
        const bool pathSplit = a.find(u"://") != std::u16string_view::npos && b.starts_with(u'/') && gap <= kSplitGap * height;
        // "iso_ 639-2", "BUILD _TYPE": no word of prose ends or starts with an underscore.
        const bool underscoreSplit = narrow && a.size() > 1 && b.size() > 1 && (a.ends_with(u'_') || b.starts_with(u'_'));
        // "benchmark: :State": a name's scope.
        const bool scopeSplit = a.size() > 1 && b.size() > 1 && a.ends_with(u':') && b.starts_with(u':')
            && gap <= kSplitGap * height && gap <= usualGap;
        // "package. json", "benchmark. git": a name's extension after a stop, where a sentence
        // would go on after a full space; "e.g. the" keeps its space (a stop inside it).
        const bool extensionSplit = narrow && a.size() > 2 && a.ends_with(u'.') && isLower(b.front())
            && (a.substr(0, a.size() - 1).find(u'.') == std::u16string_view::npos || a.find(u'/') != std::u16string_view::npos);
        if (!schemeSplit && !pathSplit && !underscoreSplit && !scopeSplit && !extensionSplit) {
            ++k;
            continue;
        }
        words[k - 1].text += word.text;
        words[k - 1].box = unite(before.box, word.box);
        words.erase(words.begin() + std::ptrdiff_t(k));
    }
}

std::vector<Line> groupLines(std::vector<Word> words)
{
    // Small marks (bullets, dashes, stops) find their line after the words have made the lines:
    // a bullet read first would otherwise set a band too narrow for the letters beside it, and a
    // word with a descender ("quay") would start a line of its own under its item's text.
    const double typical = typicalWordHeight(words);
    const auto isMark = [&](const Word& word) { return word.box.height() < kSmallMark * typical; };
    const auto marks = std::stable_partition(words.begin(), words.end(), [&](const Word& word) { return !isMark(word); });
    const auto byCenter = [](const Word& a, const Word& b) { return a.box.centerY() < b.box.centerY(); };
    std::stable_sort(words.begin(), marks, byCenter);
    std::stable_sort(marks, words.end(), byCenter);
    const std::size_t letterWords = std::size_t(marks - words.begin());
    std::vector<Line> lines;
    // The band each line's words are matched against. A word much taller than the band (a blot
    // read as letters, a bracket over two lines) joins without widening it, so that one such word
    // does not pull the lines above and below into one.
    std::vector<Rect> bands;
    for (std::size_t index = 0; index < words.size(); ++index) {
        Word& word = words[index];
        const bool mark = index >= letterWords;
        std::size_t home = lines.size();
        // Words come in order down the page, so their line is among the last few; a mark may
        // belong to any line.
        const std::size_t stop = !mark && lines.size() > kLineLookBack ? lines.size() - kLineLookBack : 0;
        for (std::size_t k = lines.size(); k-- > stop;) {
            const Rect& band = bands[k];
            // A small mark (a dash, a bullet, a stop) sits within the line's band without
            // reaching its middle.
            const bool small = word.box.height() < kSmallMark * band.height();
            const bool sameLine = word.box.centerY() >= band.top && word.box.centerY() <= band.bottom
                && (small || (band.centerY() >= word.box.top && band.centerY() <= word.box.bottom));
            if (sameLine) {
                home = k;
                break;
            }
        }
        if (home < lines.size()) {
            if (word.box.height() <= kMaxBandGrowth * bands[home].height()) bands[home] = unite(bands[home], word.box);
            lines[home].box = unite(lines[home].box, word.box);
            lines[home].words.push_back(std::move(word));
        } else {
            bands.push_back(word.box);
            lines.push_back({{}, word.box});
            lines.back().words.push_back(std::move(word));
        }
    }
    for (Line& line : lines)
        std::stable_sort(line.words.begin(), line.words.end(), [](const Word& a, const Word& b) { return a.box.left < b.box.left; });
    for (Line& line : lines) joinSplitWords(line);
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.box.top < b.box.top; });
    return lines;
}

std::vector<Line> joinSideBySide(std::vector<AreaLine> lines, double textHeight)
{
    std::vector<std::size_t> group(lines.size());
    std::iota(group.begin(), group.end(), std::size_t(0));
    const auto root = [&](std::size_t i) {
        while (group[i] != i) i = group[i] = group[group[i]];
        return i;
    };
    const double maxGap = 10 * std::max(textHeight, 4.0);
    for (AreaLine& l : lines) l.line.box = boxAround(l.line.words);
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            if (lines[i].area == lines[j].area) continue;
            const Rect& a = lines[i].line.box;
            const Rect& b = lines[j].line.box;
            const double gap = std::max(a.left, b.left) - std::min(a.right, b.right);
            if (2 * verticalOverlap(a, b) >= std::min(a.height(), b.height()) && gap <= maxGap)
                group[root(i)] = root(j);
        }
    std::vector<Line> joined;
    std::vector<std::ptrdiff_t> slot(lines.size(), -1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::ptrdiff_t& s = slot[root(i)];
        if (s < 0) {
            s = std::ptrdiff_t(joined.size());
            joined.emplace_back();
        }
        auto& words = joined[std::size_t(s)].words;
        words.insert(words.end(), lines[i].line.words.begin(), lines[i].line.words.end());
    }
    for (Line& line : joined) {
        std::stable_sort(line.words.begin(), line.words.end(), [](const Word& a, const Word& b) { return a.box.left < b.box.left; });
        line.box = boxAround(line.words);
    }
    return joined;
}

void sortInReadingOrder(std::vector<Line>& lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.box.centerY() < b.box.centerY(); });
    for (std::size_t start = 0; start < lines.size();) {
        std::size_t end = start + 1;
        const Rect& first = lines[start].box;
        while (end < lines.size() && lines[end].box.centerY() < first.bottom) ++end;
        std::stable_sort(lines.begin() + std::ptrdiff_t(start), lines.begin() + std::ptrdiff_t(end),
                         [](const Line& a, const Line& b) { return a.box.left < b.box.left; });
        start = end;
    }
}

std::vector<Line> readingOrderLines(const std::vector<Word>& words, double h)
{
    std::vector<Line> lines = groupLines(words);
    const auto gutter = findGutter(words, lines, h);
    if (!gutter || !isTwoColumns(lines, *gutter)) return lines;
    // Band by band between the lines that cross the gutter: the left column, then the right.
    std::vector<Line> ordered;
    std::vector<Word> left, right;
    const auto flush = [&] {
        for (std::vector<Word>* side : {&left, &right}) {
            for (Line& line : groupLines(std::move(*side))) ordered.push_back(std::move(line));
            side->clear();
        }
    };
    for (Line& line : lines) {
        if (crosses(line, *gutter)) {
            flush();
            ordered.push_back(std::move(line));
            continue;
        }
        for (Word& word : line.words) (word.box.centerX() < gutter->left ? left : right).push_back(std::move(word));
    }
    flush();
    return ordered;
}

} // namespace quillon::layout
