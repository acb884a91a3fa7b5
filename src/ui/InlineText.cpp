/*
 * Turns a block's inline text into styled runs. styledInline cuts the text at dollar signs and
 * alternates prose and math: prose goes to inlineMarkdown, which maps each parsed span to one run,
 * and math goes to unicodeMath. plainText joins the runs back.
 */
#include "ui/InlineText.h"

#include "output/InlineMarkdown.h"
#include "ui/UnicodeMath.h"

namespace quillon::ui {

std::vector<InlineRun> inlineMarkdown(QStringView prose)
{
    const std::vector<output::InlineSpan> spans =
        output::inlineSpans(std::u16string_view(reinterpret_cast<const char16_t*>(prose.utf16()), std::size_t(prose.size())));
    std::vector<InlineRun> runs;
    runs.reserve(spans.size());
    for (const output::InlineSpan& span : spans)
        runs.push_back(InlineRun{QString::fromStdU16String(span.text), span.strong, span.emphasis, span.code, false});
    return runs;
}

std::vector<InlineRun> styledInline(QStringView text)
{
    std::vector<InlineRun> runs;
    qsizetype index = 0;
    bool math = false;
    for (;;) {
        const qsizetype dollar = text.indexOf(QLatin1Char('$'), index);
        const QStringView part = text.mid(index, dollar < 0 ? text.size() - index : dollar - index);
        if (math) {
            const std::u16string converted =
                unicodeMath(std::u16string_view(reinterpret_cast<const char16_t*>(part.utf16()), std::size_t(part.size())));
            // A math part whose conversion is empty adds no run.
            if (!converted.empty()) runs.push_back(InlineRun{QString::fromStdU16String(converted), false, false, false, true});
        } else {
            for (InlineRun& run : inlineMarkdown(part)) runs.push_back(std::move(run));
        }
        if (dollar < 0) break;
        // Each dollar flips the mode. "a $x$ b" splits into "a ", "x" and " b", read as prose,
        // math, prose.
        index = dollar + 1;
        math = !math;
    }
    return runs;
}

QString plainText(const std::vector<InlineRun>& runs)
{
    QString text;
    for (const InlineRun& run : runs) text += run.text;
    return text;
}

} // namespace quillon::ui
