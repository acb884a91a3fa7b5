#include "layout/DocumentStyle.h"

#include "layout/LayoutMeasures.h"
#include "layout/ReadingOrder.h"
#include "layout/TextStructure.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace quillon::layout {

namespace {

// A line repeats as a running head or foot when it stands at the edge of this share of the
// pages, and of two at least.
constexpr double kRunningShare = 0.3;
constexpr std::size_t kMaxRunningWords = 14;
// Heading sizes within this share of each other are one heading style.
constexpr double kSameHeadingSize = 0.08;

struct Candidate {
    double size;
    bool bold;
};

// Heading types found on the pages, largest first, bold before regular at one size.
std::vector<HeadingStyle> rankHeadings(std::vector<Candidate> candidates)
{
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.size > b.size; });
    std::vector<HeadingStyle> ranked;
    for (std::size_t i = 0; i < candidates.size();) {
        std::size_t j = i;
        std::vector<double> bold, regular;
        while (j < candidates.size() && candidates[j].size >= candidates[i].size * (1 - kSameHeadingSize)) {
            (candidates[j].bold ? bold : regular).push_back(candidates[j].size);
            ++j;
        }
        if (!bold.empty()) ranked.push_back({median(bold), true});
        if (!regular.empty()) ranked.push_back({median(regular), false});
        i = j;
    }
    return ranked;
}

} // namespace

std::u16string runningLineKey(std::u16string_view text)
{
    std::u16string key;
    bool space = false;
    for (char16_t c : text) {
        if (c == u' ' || c == u'\t') {
            space = !key.empty();
            continue;
        }
        if (space) key += u' ';
        space = false;
        if (isDigit(c)) {
            if (key.empty() || key.back() != u'#') key += u'#';
            continue;
        }
        key += (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
    }
    return key;
}

DocumentStyle documentStyle(const std::vector<PageWords>& pages)
{
    DocumentStyle style;
    std::vector<std::vector<Word>> pageWords;
    std::vector<Word> all;
    for (const PageWords& page : pages) {
        pageWords.push_back(usableWords(page.words));
        all.insert(all.end(), pageWords.back().begin(), pageWords.back().end());
    }
    if (all.empty()) return style;
    const PageMeasures measures = measureWords(all);
    style.bodySize = measures.bodySize;

    std::map<std::u16string, std::size_t> edgeCount;
    std::vector<Candidate> headings;
    std::vector<double> gaps;
    std::size_t pagesWithText = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        if (pageWords[p].empty()) continue;
        ++pagesWithText;
        std::vector<Line> lines = groupLines(pageWords[p]);
        std::set<std::u16string> keys;
        for (std::size_t index : edgeLines(lines, pages[p].height, measures.wordHeight)) {
            if (lines[index].words.size() <= kMaxRunningWords) keys.insert(runningLineKey(lineText(lines[index])));
        }
        for (const std::u16string& key : keys) ++edgeCount[key];
        collectLineGaps(lines, measures.wordHeight, gaps);
        // Each page's own word height keeps the rules' distances right; sizes are the document's.
        PageMeasures pageMeasures = measures;
        pageMeasures.wordHeight = typicalWordHeight(pageWords[p]);
        for (const TextLine& line : textLines(std::move(lines), pageMeasures))
            if (looksLikeHeading(line, pageMeasures)) headings.push_back({line.size, line.bold});
    }
    const double needed = std::max(2.0, std::ceil(kRunningShare * double(pagesWithText)));
    for (const auto& [key, count] : edgeCount)
        if (!key.empty() && double(count) >= needed) style.runningLines.push_back(key);
    style.headings = rankHeadings(std::move(headings));
    style.lineGap = usualLineGap(std::move(gaps), measures.wordHeight);
    return style;
}

} // namespace quillon::layout
