#include "layout/DocumentStyle.h"

#include "layout/LayoutMeasures.h"
#include "layout/PageLayout.h"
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

// Heading types found on the pages, largest first; at one size those on a line of their own
// before those run in, bold before regular. Where the weights of one size were all measured from
// pictures, the weight does not tell headings of that size apart: they take the weight most of
// them show.
std::vector<HeadingStyle> rankHeadings(std::vector<HeadingStyle> candidates)
{
    std::sort(candidates.begin(), candidates.end(), [](const HeadingStyle& a, const HeadingStyle& b) { return a.size > b.size; });
    std::vector<HeadingStyle> ranked;
    for (std::size_t i = 0; i < candidates.size();) {
        std::size_t j = i;
        bool measured = true;
        while (j < candidates.size() && candidates[j].size >= candidates[i].size * (1 - kSameHeadingSize)) {
            measured = measured && candidates[j].weightMeasured;
            ++j;
        }
        for (const bool runIn : {false, true}) {
            std::vector<double> bold, regular;
            for (std::size_t k = i; k < j; ++k)
                if (candidates[k].runIn == runIn) (candidates[k].bold ? bold : regular).push_back(candidates[k].size);
            if (measured) {
                if (bold.empty() && regular.empty()) continue;
                const bool mostlyBold = bold.size() >= regular.size();
                bold.insert(bold.end(), regular.begin(), regular.end());
                ranked.push_back({median(std::move(bold)), mostlyBold, true, runIn});
            } else {
                if (!bold.empty()) ranked.push_back({median(bold), true, false, runIn});
                if (!regular.empty()) ranked.push_back({median(regular), false, false, runIn});
            }
        }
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
    style.strokeRatio = measures.strokeRatio;

    std::map<std::u16string, std::size_t> edgeCount;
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
    }
    const double needed = std::max(2.0, std::ceil(kRunningShare * double(pagesWithText)));
    for (const auto& [key, count] : edgeCount)
        if (!key.empty() && double(count) >= needed) style.runningLines.push_back(key);
    style.lineGap = usualLineGap(std::move(gaps), measures.wordHeight);
    // Levels go by the headings the layout makes, not by every line whose type looks like a
    // heading's: a line of code read larger than it is, or a bold word opening a paragraph, would
    // otherwise take a level and push the real headings below it one level down. Which lines are
    // headings does not depend on their levels, so the pages are laid out once for this.
    std::vector<HeadingStyle> made;
    for (const PageWords& page : pages) {
        const std::vector<HeadingStyle> onPage = headingsLaidOut(page, style);
        made.insert(made.end(), onPage.begin(), onPage.end());
    }
    style.headings = rankHeadings(std::move(made));
    return style;
}

} // namespace quillon::layout
