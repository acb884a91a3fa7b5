// Bad and very large input: nothing fails, nothing throws, and cost stays linear in the size
// of the input (these tests would run for hours if a step went quadratic).
#include "output/FormatConversion.h"
#include "output/Normalization.h"
#include "output/OutputBlock.h"
#include "output/Recognition.h"
#include "output/SpottedRegion.h"
#include "output/Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <unordered_set>

namespace quillon::output {
namespace {

// Runs every entry point on the text, for every task, flag and format.
void runEverything(const std::u16string& text)
{
    for (OCRTask task : kAllTasks) {
        for (bool platform : {false, true}) {
            std::u16string markdown = normalizeOutput(text, task, platform);
            Recognition recognition = makeRecognition(markdown, task);
            for (OutputFormat format : kAllFormats) (void)outputText(recognition, format);
        }
    }
    (void)parseSpottedRegions(text);
}

// For large inputs: each entry point once per shape of work, rather than every combination.
void runEachEntryPoint(const std::u16string& text)
{
    for (OCRTask task : kAllTasks) (void)normalizeOutput(text, task, false);
    (void)normalizeOutput(text, OCRTask::spotting, true);
    for (const std::u16string& markdown : {text, normalizeOutput(text, OCRTask::document, false)}) {
        Recognition recognition = makeRecognition(markdown, OCRTask::document);
        (void)outputText(recognition, OutputFormat::latex);
        (void)outputText(recognition, OutputFormat::csv);
    }
    (void)parseSpottedRegions(text);
}

TEST(OutputUtf8, InvalidBytesBecomeReplacementCharacters)
{
    EXPECT_EQ(fromUtf8("a\xff" "b"), u"a\uFFFDb");
    EXPECT_EQ(fromUtf8("\xe2\x82"), u"\uFFFD");               // cut in half
    EXPECT_EQ(fromUtf8("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD"); // encoded surrogate
    EXPECT_EQ(fromUtf8(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80"), u"café 😀");
    EXPECT_EQ(toUtf8(u"x\xD800y"), "x\xef\xbf\xbdy");
}

// A literal with embedded NULs, kept whole.
template <std::size_t N>
std::u16string literal(const char16_t (&text)[N])
{
    return std::u16string(text, N - 1);
}

TEST(OutputBadInput, NothingFailsOnBrokenText)
{
    const std::u16string cases[] = {
        fromUtf8("\xff\xfe<fcel>\xc3<nl>| a | \xe2\x82 |\n|---|---|"),
        literal(u"<fcel>\xD800<ecel>\xDC00<nl>\xD83D"),
        literal(u"\0\0$$\0\\[\0| \0 |\n|-|\0\n<|LOC_1|>\0"),
        u"```\nunclosed fence\n$$ unclosed math\n\\begin{cases} unclosed",
        u"<fce", u"<fcel", u"<|LOC_12|><|LOC_", u"\\(", u"$", u"$$", u"|", u"\\", u"<tr><t", u"<sup>", u"**", u"`",
        u"\r\n\r\n\u2028\u2029\u0085", u"\\begin{}", u"# ", u"1.", u"•", u"\u0301\u0301|\u0301",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(toUtf8(text));
        runEverything(text);
    }
}

TEST(OutputBadInput, LoneSurrogatesPassThroughUnchanged)
{
    std::u16string text = u"a\xD800" u"b";
    EXPECT_EQ(normalizeOutput(text, OCRTask::document, false), text);
    EXPECT_EQ(parseBlocks(text), std::vector<OutputBlock>{OutputBlock{OutputBlock::Paragraph{text}}});
}

// What a hostile answer may hold for the terminal that shows it: each sequence loses its control
// characters, and the line breaks among them stay line breaks.
TEST(OutputBadInput, ControlCharactersLeaveTheTextButItsLinesStay)
{
    struct Case {
        const char* name;
        std::u16string raw;
        std::u16string kept;
    };
    const Case cases[] = {
        {"windowTitle", u"a\x1B]0;owned\x07z", u"a]0;ownedz"},
        {"clearScreen", u"a\x1B[2J\x1B[Hz", u"a[2J[Hz"},
        {"clipboardWrite", u"a\x1B]52;c;cm0gLXJmIH4=\x1B\\z", u"a]52;c;cm0gLXJmIH4=\\z"},
        {"nulAndBell", literal(u"a\0b\x07" u"c"), u"abc"},
        {"eightBitControls", u"a\x9B" u"2J\x9D" u"0;t\x9C" u"z\x7F", u"a2J0;tz"},
        {"tabsAndLineFeedsStay", u"a\tb\nc", u"a\tb\nc"},
        {"otherLineBreaksBecomeLineFeeds", u"a\r\nb\rc\x0B" u"d\x0C" u"e\x85" u"f", u"a\n\nb\nc\nd\ne\nf"},
        {"textBeyondTheControlsStays", u"é \u2028 😀 \u200B", u"é \u2028 😀 \u200B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutControlCharacters(c.raw), c.kept);
    }
}

std::u16string repeat(std::u16string_view piece, std::size_t times)
{
    std::u16string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(OutputLargeInput, TenMegabyteSingleLine)
{
    std::u16string line = repeat(u"Word $x^2$ and \\(y\\) with H_{2}O, <b>bold</b>   gap | bar ", 10'000'000 / 58);
    runEachEntryPoint(line);
    std::vector<OutputBlock> blocks = parseBlocks(normalizeOutput(line, OCRTask::document, false));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].kind(), OutputBlock::Kind::paragraph);
}

TEST(OutputLargeInput, LongAnswersOfUnclosedOpeners)
{
    // Openers whose closer never comes must not make each scan run to the end of the line.
    for (std::u16string_view opener :
         {u"\\(", u"\\[", u"<sup>", u"**", u"`", u"$", u"<tr", u"<fcel>", u"<", u"a^{", u"x_{\\(", u"\\($"}) {
        SCOPED_TRACE(toUtf8(opener));
        std::u16string text = repeat(opener, 2'000'000 / opener.size()) + u"\\) \\] </sup> $";
        runEachEntryPoint(text);
    }
}

TEST(OutputLargeInput, HundredThousandShortLines)
{
    std::u16string text = repeat(u"# Head\nSome text with $x$\n- item\n1. one\n\n$$\ny\n$$\n", 100'000 / 8);
    runEverything(text);
    // Heading, paragraph, one list of both item kinds, display math.
    EXPECT_EQ(parseBlocks(text).size(), 100'000u / 8 * 4);
}

TEST(OutputLargeInput, FiftyThousandTableRows)
{
    std::u16string text = u"| Item | Price | Note |\n|---|---|---|\n" + repeat(u"| Tea | 3.50 | **hot** $x$ |\n", 50'000);
    runEachEntryPoint(text);
    Recognition recognition = makeRecognition(normalizeOutput(text, OCRTask::table, false), OCRTask::table);
    ASSERT_EQ(recognition.blocks.size(), 1u);
    EXPECT_EQ(recognition.blocks[0].as<OutputBlock::Table>()->rows.size(), 50'001u);
    std::u16string csv = outputText(recognition, OutputFormat::csv);
    EXPECT_TRUE(csv.ends_with(u"\nTea,3.50,hot $x$"));
    EXPECT_TRUE(outputText(recognition, OutputFormat::latex).starts_with(u"\\begin{tabular}{lrl}"));

    std::u16string columns = repeat(u"Tea   3.50   hot\n", 50'000);
    EXPECT_EQ(parseBlocks(normalizeOutput(columns, OCRTask::document, false)).size(), 1u);
}

TEST(OutputText, MarkdownAndFormattedAreTheStoredTextByteForByte)
{
    std::u16string markdown = u"# T\r\n\n| a |\n|---|\n  trailing  \n\xD800";
    Recognition recognition = makeRecognition(markdown, OCRTask::document);
    EXPECT_EQ(outputText(recognition, OutputFormat::markdown), markdown);
    EXPECT_EQ(outputText(recognition, OutputFormat::formatted), markdown);
    EXPECT_EQ(outputText(makeRecognition(u"no table", OCRTask::table), OutputFormat::csv), u"");
}

TEST(OutputBlocks, EqualAndHashedOnCaseAndPayload)
{
    OutputBlock paragraph{OutputBlock::Paragraph{u"x"}};
    OutputBlock math{OutputBlock::Math{u"x"}};
    OutputBlock code{OutputBlock::Code{u"x"}};
    EXPECT_NE(paragraph, math);
    EXPECT_EQ(paragraph, OutputBlock{OutputBlock::Paragraph{u"x"}});
    std::unordered_set<OutputBlock> set{paragraph, math, code, OutputBlock{OutputBlock::Paragraph{u"x"}}};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_NE(OutputBlock{(OutputBlock::List{{u"a"}, true})}, OutputBlock{(OutputBlock::List{{u"a"}, false})});

    SpottedRegion a{0, u"t", 0.1, 0.2, 0.3, 0.4};
    SpottedRegion b = a;
    b.height = 0.5;
    EXPECT_EQ((std::unordered_set<SpottedRegion>{a, b, a}.size()), 2u);
}

// Qt switches the process locale; a German user must get the same column letters.
TEST(OutputLocale, NumberTestIgnoresTheProcessLocale)
{
    const char* german = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if (std::setlocale(LC_ALL, name)) {
            german = name;
            break;
        }
    if (!german) GTEST_SKIP() << "no German locale installed";
    EXPECT_TRUE(isNumberCell(u"3.50"));
    EXPECT_FALSE(isNumberCell(u"3.5.0"));
    EXPECT_EQ(latexColumnSpec({{u"A", u"B"}, {u"x", u"1.5"}}), u"lr");
    std::setlocale(LC_ALL, "C");
}

TEST(OutputText, CharacterCountsAreUserPerceived)
{
    EXPECT_EQ(characterCount(u"e\u0301"), 1u);
    EXPECT_EQ(characterCount(u"\r\n"), 1u);
    EXPECT_EQ(characterCount(u"😀a"), 2u);
    // "\(" + one accented letter + "\)" is five user-perceived characters: a display block.
    EXPECT_EQ(convertBackslashMath(u"\\(e\u0301\\)"), u"$$\ne\u0301\n$$");
    // A combining mark on the opening dollar makes the text too short for a pair.
    EXPECT_EQ(stripMathDelimiters(u"$\u0301"), u"$\u0301");
}

} // namespace
} // namespace quillon::output
