// Runs the pages of tests/data/layout/*.txt through the layout chain. A page is drawn as text:
// every input line is one row of words 10 pixels per character and 20 pixels high, rows 24
// pixels apart. A tag in braces in front sets the row's type: a scale such as "{2x}" or
// "{1.4x}", and "b" bold, "i" italic, "m" monospaced, as in "{1.4x b}"; "b:3" sets only the
// row's first three words bold; "low" gives its words the box of letters without ascenders or
// descenders, the lower middle of the row. Runs of "-", "=" and
// "+" are horizontal rules and a lone "|" is a piece of a vertical rule, so grids can be drawn
// as they look. A line "{page}" starts the document's next page; the pages' Markdown is joined
// with the same line between blank lines.
//
// The example's argument is the task's raw value, then optionally "fonts": the words come from a
// text layer that knows every word's size and font (untagged rows regular); without it only
// tagged rows know their font, as a recognizer that measured them would. "stems" instead: the
// weight is measured from the letters' stems as on a picture, none of the words tells it (rows
// tagged "b" have thick stems, every other row thin ones).
#include "../output/ExampleFile.h"

#include "layout/PageLayout.h"
#include "output/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace quillon::layout {
namespace {

using output::testing::Example;

constexpr double kCharWidth = 10;
constexpr double kRowHeight = 20;
constexpr double kRowPitch = 24;

Word wordAt(std::u16string text, Rect box, double confidence, int block = -1)
{
    Word word;
    word.text = std::move(text);
    word.box = box;
    word.confidence = confidence;
    word.block = block;
    return word;
}

bool isRuleToken(std::u16string_view token)
{
    return token.size() >= 3 && token.find_first_not_of(u"-=+") == std::u16string_view::npos;
}

struct RowType {
    double scale = 1;
    std::optional<bool> bold, italic, monospace;
    std::size_t boldWords = 0; // "b:3": only the first three words are bold
    bool low = false;          // "low": letters without ascenders or descenders, as "<" or "ok"
};

// The tag in front of a row, taken off the row.
RowType rowType(std::u16string_view& line, bool fontsKnown)
{
    RowType type;
    if (fontsKnown) type.bold = type.italic = type.monospace = false;
    if (!line.starts_with(u'{')) return type;
    const auto end = line.find(u'}');
    if (end == std::u16string_view::npos) return type;
    const std::string tag = output::toUtf8(line.substr(1, end - 1));
    line.remove_prefix(end + 1);
    std::size_t at = 0;
    while (at < tag.size()) {
        std::size_t next = tag.find(' ', at);
        if (next == std::string::npos) next = tag.size();
        const std::string part = tag.substr(at, next - at);
        if (part.ends_with('x')) type.scale = std::stod(part.substr(0, part.size() - 1));
        else if (part == "b") type.bold = true;
        else if (part.starts_with("b:")) type.boldWords = std::stoul(part.substr(2));
        else if (part == "i") type.italic = true;
        else if (part == "m") type.monospace = true;
        else if (part == "low") type.low = true;
        if (!part.empty() && !part.ends_with('x') && part != "low") {
            type.bold = type.bold.value_or(false);
            type.italic = type.italic.value_or(false);
            type.monospace = type.monospace.value_or(false);
        }
        at = next + 1;
    }
    return type;
}

enum class Fonts { measured, known, stems };

PageWords drawnPage(const std::vector<std::u16string_view>& rows, Fonts fonts)
{
    const bool fontsKnown = fonts == Fonts::known;
    PageWords page;
    double y = 0;
    // Vertical rule pieces by their x, merged while rows follow each other.
    std::map<double, std::vector<Rect>> verticals;
    auto addVertical = [&](double x, double top, double bottom) {
        auto& pieces = verticals[x];
        if (!pieces.empty() && top - pieces.back().bottom <= 1) pieces.back().bottom = bottom;
        else pieces.push_back({x - 1, top, x + 1, bottom});
    };
    for (std::u16string_view line : rows) {
        const RowType type = rowType(line, fontsKnown);
        const double scale = type.scale;
        const double width = kCharWidth * scale;
        const double height = kRowHeight * scale;
        std::size_t i = 0;
        std::size_t wordsInRow = 0;
        while (i < line.size()) {
            if (line[i] == u' ') {
                ++i;
                continue;
            }
            std::size_t end = line.find(u' ', i);
            if (end == std::u16string_view::npos) end = line.size();
            const std::u16string_view token = line.substr(i, end - i);
            const double left = double(i) * width;
            const double right = double(end) * width;
            if (isRuleToken(token)) {
                page.rulings.push_back({left, y + height / 2 - 1, right, y + height / 2 + 1});
                for (std::size_t k = 0; k < token.size(); ++k)
                    if (token[k] == u'+') addVertical(double(i + k) * width + width / 2, y, y + kRowPitch * scale);
            } else if (token == u"|") {
                addVertical(left + width / 2, y, y + kRowPitch * scale);
            } else {
                // A low row's box is the lower middle of the row, as a recognizer boxes "<" or "ok".
                const double above = type.low ? 0.45 * height : 0, below = type.low ? 0.1 * height : 0;
                Word word = wordAt(std::u16string(token), {left, y + above, right, y + height - below}, 95);
                if (fontsKnown) word.size = height;
                word.bold = type.bold;
                if (type.boldWords > 0) word.bold = wordsInRow < type.boldWords;
                ++wordsInRow;
                word.italic = type.italic;
                word.monospace = type.monospace;
                if (fonts == Fonts::stems) {
                    constexpr double kRegularStem = 0.1, kBoldStem = 0.15; // of the type's height
                    word.stroke = (word.bold.value_or(false) ? kBoldStem : kRegularStem) * height;
                    word.bold.reset();
                }
                page.words.push_back(std::move(word));
            }
            i = end;
        }
        y += kRowPitch * scale;
    }
    for (const auto& [x, pieces] : verticals)
        for (const Rect& piece : pieces) page.rulings.push_back(piece);
    page.width = 1000;
    page.height = y;
    return page;
}

class LayoutExamples : public ::testing::TestWithParam<Example> {};

// The pages of a drawn document, split at "{page}" lines.
std::vector<PageWords> drawnDocument(const std::u16string& input, Fonts fonts)
{
    std::vector<PageWords> pages;
    std::vector<std::u16string_view> rows;
    for (std::u16string_view line : output::splitLines(input)) {
        if (line == u"{page}") {
            pages.push_back(drawnPage(rows, fonts));
            rows.clear();
        } else {
            rows.push_back(line);
        }
    }
    pages.push_back(drawnPage(rows, fonts));
    return pages;
}

TEST_P(LayoutExamples, MatchesExpected)
{
    const Example& example = GetParam();
    const auto task = taskFromRawValue(example.arguments.substr(0, example.arguments.find(' ')));
    ASSERT_TRUE(task) << "unknown task in " << example.file << ".txt:" << example.line;
    const Fonts fonts = example.arguments.find(" fonts") != std::string::npos ? Fonts::known
        : example.arguments.find(" stems") != std::string::npos                ? Fonts::stems
                                                                               : Fonts::measured;
    const std::u16string actual = output::joinLines(documentMarkdown(drawnDocument(example.input, fonts), *task), u"\n\n{page}\n\n");
    EXPECT_EQ(actual, example.expected) << example.file << ".txt:" << example.line << ": " << example.title << "\n"
                                        << output::testing::lineDiff(example.expected, actual);
}

std::string exampleName(const ::testing::TestParamInfo<Example>& info)
{
    return info.param.file + "_line" + std::to_string(info.param.line);
}

INSTANTIATE_TEST_SUITE_P(Data, LayoutExamples,
                         ::testing::ValuesIn(output::testing::readAllExamples(QUILLON_TEST_DATA "/layout")), exampleName);

// Pages no one draws on purpose finish quickly and whole: nothing, one word, a dust of tiny
// words, a huge table.
TEST(PageLayoutBounds, PathologicalPagesFinish)
{
    EXPECT_EQ(layoutMarkdown({}, OCRTask::document), u"");
    PageWords single;
    single.words.push_back(wordAt(u"Alone", {10, 10, 60, 30}, 90, 0));
    EXPECT_EQ(layoutMarkdown(single, OCRTask::table), u""); // a word is no table

    PageWords dust;
    for (int k = 0; k < 20000; ++k) {
        const double x = (k * 37) % 2000, y = (k * 53) % 3000;
        dust.words.push_back(wordAt(u"x", {x, y, x + 2, y + 2}, 10, k % 7));
    }
    EXPECT_FALSE(layoutMarkdown(dust, OCRTask::document).empty());

    PageWords big;
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 50; ++c) {
            const double x = c * 80.0, y = r * 24.0;
            big.words.push_back(wordAt(u"v" + output::fromUtf8(std::to_string(r * 50 + c)), {x, y, x + 50, y + 20}, 90));
        }
    const auto tables = findTables(big);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables.front().rows.size(), 200u);
    EXPECT_EQ(tables.front().rows.front().size(), 50u);
}

// Pages whose structure is doubtful or absurd come back whole, bounded, and as plain text where
// a structure would be a guess.
struct BadPage {
    const char* name;
    PageWords (*make)();
    bool (*check)(const std::u16string& markdown);
};

void PrintTo(const BadPage& page, std::ostream* out)
{
    *out << page.name;
}

PageWords pageOfLines(int lines, const std::u16string& first, const std::u16string& rest, bool monospace)
{
    PageWords page{1000, 24.0 * lines + 100, {}, {}};
    for (int k = 0; k < lines; ++k) {
        const double y = 24.0 * k;
        Word marker = wordAt(first, {40, y, 50, y + 20}, 90);
        Word text = wordAt(rest + output::fromUtf8(std::to_string(k)), {70, y, 300, y + 20}, 90);
        if (monospace) marker.monospace = text.monospace = true;
        if (!first.empty()) page.words.push_back(marker);
        page.words.push_back(text);
    }
    return page;
}

std::size_t count(const std::u16string& text, std::u16string_view part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::u16string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

const BadPage kBadPages[] = {
    {"AllBullets", [] { return pageOfLines(3000, u"\u2022", u"item", false); },
     [](const std::u16string& md) { return count(md, u"- item") == 3000; }},
    {"AllCode", [] { return pageOfLines(3000, u"", u"x=", true); },
     [](const std::u16string& md) { return md.starts_with(u"```\n") && md.ends_with(u"\n```") && count(md, u"```") == 2; }},
    {"OneHugeHeading", [] {
         PageWords page{4000, 2000, {}, {}};
         for (int k = 0; k < 30; ++k) page.words.push_back(wordAt(u"Huge", {100.0 + 120 * k, 500, 200.0 + 120 * k, 900}, 90));
         return page;
     },
     [](const std::u16string& md) { return !md.starts_with(u"#") && count(md, u"Huge") == 30; }},
    {"FiveThousandTinyWords", [] {
         PageWords page{2000, 3000, {}, {}};
         for (int k = 0; k < 5000; ++k) {
             const double x = (k * 37) % 2000, y = (k * 53) % 3000;
             page.words.push_back(wordAt(u"w", {x, y, x + 2, y + 2}, 80));
         }
         return page;
     },
     [](const std::u16string& md) { return count(md, u"w") == 5000; }},
    {"RotatedPage", [] {
         // Text set sideways: every word a tall, narrow box, the lines side by side.
         PageWords page{1000, 1400, {}, {}};
         for (int column = 0; column < 40; ++column)
             for (int k = 0; k < 12; ++k) {
                 const double x = 40.0 + 24 * column, y = 1300.0 - 100 * k;
                 page.words.push_back(wordAt(u"side", {x, y - 80, x + 20, y}, 90));
             }
         return page;
     },
     [](const std::u16string& md) { return count(md, u"side") == 480 && !md.starts_with(u"#"); }},
    {"UnmappedGlyphsAndZeroSizeFonts", [] {
         PageWords page = pageOfLines(50, u"", u"\uFFFD\uE001", false);
         for (Word& word : page.words) {
             word.size = 0;
             word.bold = word.italic = word.monospace = false;
         }
         page.words.front().size = std::nan("");
         return page;
     },
     [](const std::u16string& md) { return count(md, u"\uFFFD\uE001") == 50 && !md.starts_with(u"#"); }},
};

class BadPages : public ::testing::TestWithParam<BadPage> {};

TEST_P(BadPages, ComeBackWholeAndPlain)
{
    const BadPage& bad = GetParam();
    const PageWords page = bad.make();
    const std::u16string markdown = layoutMarkdown(page, OCRTask::document);
    EXPECT_TRUE(bad.check(markdown)) << output::toUtf8(markdown.substr(0, 400));
    // Every task finishes on it; the table task gives tables alone, when it finds any.
    for (OCRTask task : {OCRTask::chart, OCRTask::formula, OCRTask::spotting})
        EXPECT_FALSE(layoutMarkdown(page, task).empty());
    const std::u16string tables = layoutMarkdown(page, OCRTask::table);
    EXPECT_TRUE(tables.empty() || tables.starts_with(u"| ")) << output::toUtf8(tables.substr(0, 400));
}

INSTANTIATE_TEST_SUITE_P(Pages, BadPages, ::testing::ValuesIn(kBadPages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillon::layout
