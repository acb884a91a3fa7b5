// Runs the pages of tests/data/layout/*.txt through the layout chain. A page is drawn as text:
// every input line is one row of words 10 pixels per character and 20 pixels high, rows 24
// pixels apart; "{2x}" in front draws the row twice as large. Runs of "-", "=" and "+" are
// horizontal rules and a lone "|" is a piece of a vertical rule, so grids can be drawn as they
// look. The example's argument is the task's raw value.
#include "../output/ExampleFile.h"

#include "layout/PageLayout.h"
#include "output/Text.h"

#include <gtest/gtest.h>

#include <map>

namespace quillon::layout {
namespace {

using output::testing::Example;

constexpr double kCharWidth = 10;
constexpr double kRowHeight = 20;
constexpr double kRowPitch = 24;

bool isRuleToken(std::u16string_view token)
{
    return token.size() >= 3 && token.find_first_not_of(u"-=+") == std::u16string_view::npos;
}

PageWords drawnPage(const std::u16string& input)
{
    PageWords page;
    double y = 0;
    // Vertical rule pieces by their x, merged while rows follow each other.
    std::map<double, std::vector<Rect>> verticals;
    auto addVertical = [&](double x, double top, double bottom) {
        auto& pieces = verticals[x];
        if (!pieces.empty() && top - pieces.back().bottom <= 1) pieces.back().bottom = bottom;
        else pieces.push_back({x - 1, top, x + 1, bottom});
    };
    for (std::u16string_view line : output::splitLines(input)) {
        double scale = 1;
        if (line.starts_with(u"{2x}")) {
            scale = 2;
            line.remove_prefix(4);
        }
        const double width = kCharWidth * scale;
        const double height = kRowHeight * scale;
        std::size_t i = 0;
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
                page.words.push_back({std::u16string(token), {left, y, right, y + height}, 95, -1, 0});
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

TEST_P(LayoutExamples, MatchesExpected)
{
    const Example& example = GetParam();
    const auto task = taskFromRawValue(example.arguments.substr(0, example.arguments.find(' ')));
    ASSERT_TRUE(task) << "unknown task in " << example.file << ".txt:" << example.line;
    const std::u16string actual = layoutMarkdown(drawnPage(example.input), *task);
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
    single.words.push_back({u"Alone", {10, 10, 60, 30}, 90, 0, 0});
    EXPECT_EQ(layoutMarkdown(single, OCRTask::table), u"Alone");

    PageWords dust;
    for (int k = 0; k < 20000; ++k) {
        const double x = (k * 37) % 2000, y = (k * 53) % 3000;
        dust.words.push_back({u"x", {x, y, x + 2, y + 2}, 10, k % 7, 0});
    }
    EXPECT_FALSE(layoutMarkdown(dust, OCRTask::document).empty());

    PageWords big;
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 50; ++c) {
            const double x = c * 80.0, y = r * 24.0;
            big.words.push_back({u"v" + output::fromUtf8(std::to_string(r * 50 + c)), {x, y, x + 50, y + 20}, 90, -1, 0});
        }
    const auto tables = findTables(big);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables.front().rows.size(), 200u);
    EXPECT_EQ(tables.front().rows.front().size(), 50u);
}

} // namespace
} // namespace quillon::layout
