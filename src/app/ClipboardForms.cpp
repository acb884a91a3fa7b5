/*
 * Builds what a copy puts on the clipboard. The plain text is the chosen format's output, or
 * tab-separated values for a CSV copy when asked. When that text is not empty, it adds HTML of the
 * copied blocks, tab-separated cells when those blocks are all tables, and MathML when a formula
 * converts. A CSV copy narrows the blocks to its largest table first. A recent copy in Markdown or
 * formatted text is recognized again as a document.
 */
#include "app/ClipboardForms.h"

#include "output/FormatConversion.h"

#include <algorithm>

namespace quillon::app {

namespace {

QString qString(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

// A table result: nothing but tables, so a spreadsheet may take it as cells.
bool onlyTables(const std::vector<output::OutputBlock>& blocks)
{
    // An empty block list counts as not only tables, so an empty copy gets no tab-separated form.
    return !blocks.empty() && std::all_of(blocks.begin(), blocks.end(), [](const output::OutputBlock& block) {
        return block.kind() == output::OutputBlock::Kind::table;
    });
}

} // namespace

platform::ClipboardContent plainContent(const QString& text)
{
    platform::ClipboardContent content;
    content.plainText = text;
    return content;
}

platform::ClipboardContent clipboardContent(const output::Recognition& recognition, OutputFormat format, bool tablesAsTSV)
{
    platform::ClipboardContent content;
    const bool csv = format == OutputFormat::csv;
    // tsvText gives nothing for a result without a table, so the plain text is then empty.
    if (csv && tablesAsTSV) content.plainText = qString(output::tsvText(recognition.blocks).value_or(std::u16string()));
    else content.plainText = qString(output::outputText(recognition, format));
    // Empty plain text ends here with no HTML, tab-separated or MathML form beside it.
    if (content.plainText.isEmpty()) return content;

    // A CSV copy is one table; every other copy is the whole result.
    std::vector<output::OutputBlock> copied = recognition.blocks;
    if (csv) {
        const output::OutputBlock::Table* table = output::largestTable(recognition.blocks);
        // With no table, no blocks are copied into the structured forms.
        copied = table ? std::vector<output::OutputBlock>{output::OutputBlock{*table}} : std::vector<output::OutputBlock>{};
    }
    content.html = qString(output::htmlDocument(copied));
    if (onlyTables(copied)) content.tabSeparated = qString(output::tsvText(copied).value_or(std::u16string()));
    if (auto formula = output::formulaMathML(copied)) content.mathML = qString(*formula);
    return content;
}

platform::ClipboardContent recentCopyContent(const QString& text, const QString& format)
{
    const std::optional<OutputFormat> known = formatFromRawValue(format.toStdString());
    // An unknown raw value is nullopt, which matches neither format, so it goes back as plain
    // text.
    if (known != OutputFormat::markdown && known != OutputFormat::formatted) return plainContent(text);
    return clipboardContent(output::makeRecognition(text.toStdU16String(), OCRTask::document), OutputFormat::markdown, false);
}

platform::ClipboardContent formulaContent(const output::Recognition& recognition)
{
    const auto formula = output::formulaMathML(recognition.blocks);
    // No formula gives an empty content with no plain text either.
    if (!formula) return {};
    platform::ClipboardContent content = plainContent(qString(*formula));
    // The MathML form and the plain text hold the same document.
    content.mathML = content.plainText;
    return content;
}

} // namespace quillon::app
