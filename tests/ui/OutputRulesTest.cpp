// The output pane's rules, inline math as text and inline Markdown, as tables of examples.

#include "app/Localization.h"
#include "output/OutputBlock.h"
#include "ui/InlineText.h"
#include "ui/OutputPaneRules.h"
#include "ui/UnicodeMath.h"

#include <gtest/gtest.h>

namespace quillon::ui {
namespace {

TEST(UnicodeMath, Examples)
{
    // Each pair is LaTeX input and the text unicodeMath must return for it. The cases cover
    // scripts with and without a Unicode form, unknown commands, spacing, an unclosed brace and a
    // lone backslash.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"E=mc^2", u"E=mc²"},
        {u"\\alpha_{i}", u"αᵢ"},
        {u"x_{ab}", u"x_ab"},                  // a and b have no subscript form
        {u"x^{-1}", u"x⁻¹"},                   // the hyphen is a minus before the lookup
        {u"a-b", u"a−b"},
        {u"\\sin x", u"sin x"},                 // operator names stay, the space is ordinary text
        {u"a\\,b", u"a b"},                     // spaces become one space
        {u"\\frac{1}{2}", u"12"},               // unknown commands go, their arguments stay
        {u"\\sum_{i=1}^{n} x_i", u"∑ᵢ₌₁ⁿ xᵢ"},
        {u"x^", u"x"},                          // an empty script maps to nothing
        {u"H_2O", u"H₂O"},
        {u"x^{ab", u"x^ab"},                    // no closing brace: the rest is the argument
        {u"\\", u""},
    };
    for (const auto& [latex, expected] : cases) {
        // The streamed message names the failing input. Each UTF-16 unit is narrowed to a char, so
        // ASCII cases read as written and the others come out garbled.
        EXPECT_EQ(unicodeMath(latex), expected) << std::string(latex.begin(), latex.end());
    }
}

// Nests 20000 unclosed "^{" groups around a single "2". The test only asks that the call returns
// with some text; the exact output is left open.
TEST(UnicodeMath, DeeplyNestedScriptsStayWithinBounds)
{
    std::u16string nested;
    for (int i = 0; i < 20000; ++i) nested += u"^{";
    nested += u"2";
    const std::u16string converted = unicodeMath(nested);
    EXPECT_FALSE(converted.empty());
}

// Builds an expected InlineRun. The flags are positional (strong, emphasis, code, math) and
// default to off, so run(u"x") is plain prose.
InlineRun run(const char16_t* text, bool strong = false, bool emphasis = false, bool code = false, bool math = false)
{
    return InlineRun{QString::fromUtf16(text), strong, emphasis, code, math};
}

TEST(StyledInline, DollarsSplitProseFromMath)
{
    // "Cost: $5" has no closing dollar, so the math run lasts to the end. A newline becomes U+2028
    // inside the run. HTML tags stay literal while "&amp;" decodes to "&". An empty QString gives
    // no runs at all. In the first case the middle run goes through unicodeMath, so "E=mc^2"
    // becomes "E=mc²".
    const std::pair<QString, std::vector<InlineRun>> cases[] = {
        {QStringLiteral("Energy is $E=mc^2$ here"), {run(u"Energy is "), run(u"E=mc²", false, false, false, true), run(u" here")}},
        {QStringLiteral("Cost: $5"), {run(u"Cost: "), run(u"5", false, false, false, true)}},
        {QStringLiteral("**bold** and *it* and `c*d`"),
         {run(u"bold", true), run(u" and "), run(u"it", false, true), run(u" and "), run(u"c*d", false, false, true)}},
        {QStringLiteral("_a_ b"), {run(u"a", false, true), run(u" b")}},
        // Block syntax is text; whitespace stays as written.
        {QStringLiteral("# not a heading"), {run(u"# not a heading")}},
        {QStringLiteral("- not a list"), {run(u"- not a list")}},
        {QStringLiteral("1. not a list"), {run(u"1. not a list")}},
        {QStringLiteral("> not a quote"), {run(u"> not a quote")}},
        {QStringLiteral("  two  spaces  "), {run(u"  two  spaces  ")}},
        {QStringLiteral("---"), {run(u"---")}},
        {QStringLiteral("a\nb"), {run(u"a\u2028b")}},
        {QStringLiteral("$x$ - y"), {run(u"x", false, false, false, true), run(u" - y")}},
        {QStringLiteral("<b>tag</b> &amp;"), {run(u"<b>tag</b> &")}},
        {QString(), {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(styledInline(text), expected) << text.toStdString();
    }
}

TEST(NumericColumns, Examples)
{
    using output::RowList;
    // The first row is the header. A later column is flagged when every body cell that reaches it
    // reads as a number, where empty cells, U+2212 minus, thousands commas and currency signs
    // pass. Traces: "n/a" clears Value. A header-only table flags every column but the first. Row
    // {"x","y"} clears B with "y" but never reaches C, so C stays true. No rows gives an empty
    // vector.
    const std::pair<RowList, std::vector<bool>> cases[] = {
        {{{u"Item", u"Value"}, {u"a", u"12.5"}, {u"b", u"−3"}, {u"c", u""}, {u"d", u"1,200"}}, {false, true}},
        {{{u"Item", u"Value"}, {u"a", u"12.5"}, {u"b", u"n/a"}}, {false, false}},
        {{{u"1", u"2"}, {u"3", u"4"}}, {false, true}},                 // the first column never
        {{{u"A", u"B", u"C"}}, {false, true, true}},                     // header only
        {{{u"A", u"B", u"C"}, {u"x", u"y"}}, {false, false, true}},      // a column no body row reaches
        {{{u"A", u"Price"}, {u"Tea", u"$3.50"}, {u"Cake", u"4,20 €"}}, {false, true}},
        {{}, {}},
    };
    for (const auto& [rows, expected] : cases) EXPECT_EQ(numericColumns(rows), expected);
}

TEST(StatusText, FormsAndTheFirstThatFits)
{
    const QString tesseract = QStringLiteral("Tesseract");
    const QString languages = QStringLiteral("eng+deu");
    // 2345 ms shows as "2.3 s". The forms run longest first, and each drops the last "·" part of
    // the one before.
    EXPECT_EQ(statusTextForms(2345, false, true, tesseract, languages),
              (std::vector<QString>{QStringLiteral("2.3 s · Tesseract · eng+deu"), QStringLiteral("2.3 s · Tesseract"),
                                    QStringLiteral("2.3 s")}));
    EXPECT_EQ(statusTextForms(2345, false, true, tesseract, {}),
              (std::vector<QString>{QStringLiteral("2.3 s · Tesseract"), QStringLiteral("2.3 s")}));
    // While running there is nothing to show, even with a timing.
    EXPECT_EQ(statusTextForms(2345, true, true, tesseract, languages), std::vector<QString>{}); // running: none
    // A result from an earlier session has no timing: who made it, with and without particulars.
    EXPECT_EQ(statusTextForms(std::nullopt, false, true, tesseract, languages),
              (std::vector<QString>{QStringLiteral("Tesseract · eng+deu"), tesseract}));
    EXPECT_EQ(statusTextForms(std::nullopt, false, true, tesseract, {}), std::vector<QString>{tesseract});
    // With no timing and the third argument false, there is no form either.
    EXPECT_EQ(statusTextForms(std::nullopt, false, false, tesseract, languages), std::vector<QString>{});

    const std::vector<QString> forms = statusTextForms(2345, false, true, tesseract, languages);
    // Fits by character count, not by pixels. "2.3 s · Tesseract" is 17 characters, so it fits
    // within 20 but not within 10.
    const auto within = [](int width) { return [width](const QString& s) { return s.size() <= width; }; };
    EXPECT_EQ(firstFitting(forms, within(100)), QStringLiteral("2.3 s · Tesseract · eng+deu"));
    EXPECT_EQ(firstFitting(forms, within(20)), QStringLiteral("2.3 s · Tesseract"));
    EXPECT_EQ(firstFitting(forms, within(10)), QStringLiteral("2.3 s"));
    // When no form fits, the last one is returned, which here is the shortest.
    EXPECT_EQ(firstFitting(forms, within(1)), QStringLiteral("2.3 s")); // nothing fits: the shortest
    EXPECT_EQ(firstFitting({}, within(100)), std::nullopt);
}

// The table task's result says so when it holds no table, whichever recognizer made it; the
// other tasks' results need none.
TEST(NoTableNotice, OnlyForATableResultWithoutATable)
{
    // Parses the given Markdown into blocks, the same way the pane gets them from a result.
    const auto blocks = [](const char16_t* markdown) { return output::parseBlocks(markdown); };
    EXPECT_EQ(noTableNotice(OCRTask::table, blocks(u"")), QStringLiteral("No table found on this page"));
    EXPECT_EQ(noTableNotice(OCRTask::table, blocks(u"Dear customer,\n\nthank you.")),
              QStringLiteral("No table found on this page"));
    // A pipe table with a separator row counts as a table, so no notice is given.
    EXPECT_EQ(noTableNotice(OCRTask::table, blocks(u"| a | b |\n| --- | --- |\n| 1 | 2 |")), std::nullopt);
    EXPECT_EQ(noTableNotice(OCRTask::document, blocks(u"Dear customer,")), std::nullopt);
    // The override switches the notice to German for one check. Resetting it afterwards keeps the
    // following tests in the default language.
    app::setOverrideLanguage(QStringLiteral("de"));
    EXPECT_EQ(noTableNotice(OCRTask::table, blocks(u"")), QStringLiteral("Keine Tabelle auf dieser Seite gefunden"));
    app::setOverrideLanguage(std::nullopt);
}

TEST(StatusText, NamesWhoMadeTheResultInTheInterfaceLanguage)
{
    using Kind = engine::ResultProducer::Kind;
    struct Case {
        std::optional<engine::ResultProducer> producer;
        const char* language;
        std::vector<QString> expected;
    };
    // German formats "2,3 s" with a decimal comma. No producer reads "Unknown". A model producer
    // adds its model name as detail, which gives three forms instead of two.
    const Case cases[] = {
        {engine::ResultProducer{Kind::sample}, "en", {QStringLiteral("2.3 s · Example Result"), QStringLiteral("2.3 s")}},
        {engine::ResultProducer{Kind::sample}, "de", {QStringLiteral("2,3 s · Beispielergebnis"), QStringLiteral("2,3 s")}},
        {std::nullopt, "en", {QStringLiteral("2.3 s · Unknown"), QStringLiteral("2.3 s")}},
        {std::nullopt, "de", {QStringLiteral("2,3 s · Unbekannt"), QStringLiteral("2,3 s")}},
        {engine::ResultProducer{Kind::textLayer}, "de", {QStringLiteral("2,3 s · PDF-Textebene"), QStringLiteral("2,3 s")}},
        {engine::ResultProducer{Kind::model, QStringLiteral("PaddlePaddle/PaddleOCR-VL")}, "de",
         {QStringLiteral("2,3 s · Kompakt · PaddlePaddle/PaddleOCR-VL"), QStringLiteral("2,3 s · Kompakt"), QStringLiteral("2,3 s")}},
    };
    for (const Case& c : cases) {
        // Labels any failure in this loop with the language being tested.
        SCOPED_TRACE(c.language);
        app::setOverrideLanguage(QString::fromLatin1(c.language));
        // The label and detail come from the producer, so each case checks both the naming and the
        // localized time.
        EXPECT_EQ(statusTextForms(2345, false, true, producerLabel(c.producer), producerDetail(c.producer)), c.expected);
    }
    // Checked while the override is still "de". It is reset only on the next line.
    EXPECT_EQ(downloadHeadline(4.3), QStringLiteral("Offline-Engine wird eingerichtet (4,3 GB + Laufzeit)"));
    app::setOverrideLanguage(std::nullopt);
}

// Runs in the default language, which holds only because the earlier tests reset their override.
TEST(ProgressTexts, DownloadLinesAndPhase)
{
    EXPECT_EQ(downloadHeadline(5.8), QStringLiteral("Setting up offline engine (5.8 GB + runtime)"));
    EXPECT_EQ(downloadHeadline(1.9), QStringLiteral("Setting up offline engine (1.9 GB + runtime)"));
    // The seconds are appended as "12s", with no space, unlike the status time.
    EXPECT_EQ(downloadDetail(12), QStringLiteral("One-time download · Runs locally thereafter · 12s"));
    EXPECT_EQ(progressText(true), QStringLiteral("Loading Model"));
    EXPECT_EQ(progressText(false), QStringLiteral("Recognizing"));
}

TEST(OutputPaneRules, ContentCasesInOrder)
{
    struct Case {
        OutputContentInputs inputs;
        OutputContent expected;
    };
    // The four inputs are positional, and the expected content follows a fixed priority: result,
    // then progress, then error. Only the last input separates recognize (true) from empty (all
    // false).
    const Case cases[] = {
        {{true, true, true, true}, OutputContent::result},  // a result wins, even while running again
        {{false, true, true, true}, OutputContent::progress},
        {{false, false, true, true}, OutputContent::error},
        {{false, false, false, false}, OutputContent::empty},
        {{false, false, false, true}, OutputContent::recognize},
    };
    for (const Case& c : cases) EXPECT_EQ(outputContent(c.inputs), c.expected);
}

TEST(OutputPaneRules, ButtonsAndCsvFallback)
{
    // Of the three combinations shown, only (true, false) enables the button.
    EXPECT_FALSE(recognizeAgainEnabled(false, false));
    EXPECT_FALSE(recognizeAgainEnabled(true, true));
    EXPECT_TRUE(recognizeAgainEnabled(true, false));

    // A pipe table without outer pipes still parses as a table.
    const std::vector<output::OutputBlock> withTable = output::parseBlocks(u"a | b\n---|---\n1 | 2");
    const std::vector<output::OutputBlock> withoutTable = output::parseBlocks(u"just text");
    EXPECT_FALSE(csvUnavailable(std::span<const output::OutputBlock>(withTable)));
    EXPECT_TRUE(csvUnavailable(std::span<const output::OutputBlock>(withoutTable)));
    // No blocks at all counts as CSV being unavailable.
    EXPECT_TRUE(csvUnavailable(std::nullopt));

    // Among these cases the format moves to formatted only when the first flag is false, the
    // second is true and the format is CSV. Otherwise the current format is kept.
    EXPECT_EQ(formatAfterCsvChange(false, true, OutputFormat::csv), OutputFormat::formatted);
    EXPECT_EQ(formatAfterCsvChange(true, true, OutputFormat::csv), OutputFormat::csv);   // no change: nothing
    EXPECT_EQ(formatAfterCsvChange(false, true, OutputFormat::latex), OutputFormat::latex);
    EXPECT_EQ(formatAfterCsvChange(true, false, OutputFormat::csv), OutputFormat::csv);
}

} // namespace
} // namespace quillon::ui
