/*
 * Turns the values the output pane reads into its decisions, as free functions with no state of
 * their own: which page the content area shows, the status text's forms from longest to shortest,
 * the progress view's labels, the CSV fallback of the format and the numeric columns of a table.
 */
#include "ui/OutputPaneRules.h"

#include "app/Localization.h"
#include "output/FormatConversion.h"

#include <algorithm>

namespace quillon::ui {

using app::localized;

OutputContent outputContent(const OutputContentInputs& inputs)
{
    // A recognition is checked first, so a result stays on screen even while a new run is going or
    // an error is set.
    if (inputs.hasRecognition) return OutputContent::result;
    if (inputs.running) return OutputContent::progress;
    if (inputs.hasError) return OutputContent::error;
    if (!inputs.hasSelection) return OutputContent::empty;
    return OutputContent::recognize;
}

std::vector<QString> statusTextForms(std::optional<double> timingMs, bool running, bool hasRecognition,
                                     const QString& producer, const QString& detail)
{
    if (running || !hasRecognition) return {};
    std::vector<QString> forms;
    // With timing 1500 ms, producer P and detail D the forms are "1.5 s · P · D", "1.5 s · P" and
    // "1.5 s". Without timing they are "P · D" and "P".
    const QString named = detail.isEmpty() ? producer : QStringLiteral("%1 · %2").arg(producer, detail);
    if (!timingMs) {
        if (!detail.isEmpty()) forms.push_back(named);
        forms.push_back(producer);
        return forms;
    }
    const QString seconds = app::localizedNumber(*timingMs / 1000.0, 1) + QStringLiteral(" s");
    if (!detail.isEmpty()) forms.push_back(QStringLiteral("%1 · %2").arg(seconds, named));
    forms.push_back(QStringLiteral("%1 · %2").arg(seconds, producer));
    forms.push_back(seconds);
    return forms;
}

std::optional<QString> noTableNotice(OCRTask task, const std::vector<output::OutputBlock>& blocks)
{
    if (task != OCRTask::table || output::hasTable(blocks)) return std::nullopt;
    return localized(QStringLiteral("No table found on this page"));
}

std::optional<QString> firstFitting(const std::vector<QString>& forms, const std::function<bool(const QString&)>& fits)
{
    if (forms.empty()) return std::nullopt;
    for (const QString& form : forms) {
        if (fits(form)) return form;
    }
    // When nothing fits, the last form is returned, which is the shortest in the lists
    // statusTextForms builds.
    return forms.back();
}

QString downloadHeadline(double sizeGB)
{
    return QStringLiteral("%1 (%2 GB + %3)")
        .arg(localized(QStringLiteral("Setting up offline engine")), app::localizedNumber(sizeGB, 1),
             localized(QStringLiteral("runtime")));
}

QString downloadDetail(qint64 elapsedSeconds)
{
    return localized(QStringLiteral("One-time download · Runs locally thereafter")) + QStringLiteral(" · ") +
           QString::number(elapsedSeconds) + QStringLiteral("s");
}

QString progressText(bool engineLoading)
{
    return engineLoading ? localized(QStringLiteral("Loading Model")) : localized(QStringLiteral("Recognizing"));
}

bool csvUnavailable(const std::optional<std::span<const output::OutputBlock>>& blocks)
{
    return !blocks || !output::csvText(*blocks).has_value();
}

bool recognizeAgainEnabled(bool hasSelection, bool running)
{
    return hasSelection && !running;
}

OutputFormat formatAfterCsvChange(bool wasUnavailable, bool isUnavailable, OutputFormat format)
{
    // Only a change from available to unavailable moves csv back to formatted.
    if (!wasUnavailable && isUnavailable && format == OutputFormat::csv) return OutputFormat::formatted;
    return format;
}

std::vector<bool> numericColumns(const output::RowList& rows)
{
    // The column count is that of the widest row, so ragged rows still get a flag for every
    // column. Column 0 starts false and stays so because the loops begin at k = 1.
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    std::vector<bool> numeric(columns, true);
    if (columns > 0) numeric[0] = false;
    // Row 0 is skipped as the header. Rows [[Item, Qty], [A, 3], [B, ""], [C]] give [false, true]
    // when isNumberCell accepts "3", since empty and missing cells never clear a flag.
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        for (std::size_t k = 1; k < row.size(); ++k) {
            if (!row[k].empty() && !output::isNumberCell(row[k])) numeric[k] = false;
        }
    }
    return numeric;
}

} // namespace quillon::ui
