#pragma once
// The output pane's decisions as plain functions of what it reads: which content it shows,
// the status text, button enabling and the CSV fallback.

#include "output/OCRTask.h"
#include "output/OutputBlock.h"
#include "output/PipeTable.h"
#include "ui/EngineLabels.h"

#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace quillon::ui {

// What the content area shows, in the order the cases are tried.
enum class OutputContent { result, progress, error, empty, recognize };

struct OutputContentInputs {
    bool hasRecognition = false;
    bool running = false;
    bool hasError = false;
    bool hasSelection = false;
};

OutputContent outputContent(const OutputContentInputs& inputs);

// The status text's forms, longest first; empty when the bar shows no status. `producer` names
// who made the result on screen and `detail` tells more of it (may be empty).
std::vector<QString> statusTextForms(std::optional<double> timingMs, bool running, bool hasRecognition,
                                     const QString& producer, const QString& detail);

// The notice over a table result without a table: the page has none.
std::optional<QString> noTableNotice(OCRTask task, const std::vector<output::OutputBlock>& blocks);

// The first form that fits, else the shortest.
std::optional<QString> firstFitting(const std::vector<QString>& forms, const std::function<bool(const QString&)>& fits);

// The progress view's download line: "… (5.8 GB + runtime)".
QString downloadHeadline(double sizeGB);
// "One-time download · Runs locally thereafter · 12s".
QString downloadDetail(qint64 elapsedSeconds);
// "Loading Model" while the engine loads a model, else "Recognizing".
QString progressText(bool engineLoading);

// Whether no CSV can be made: no result, or a result without a table.
bool csvUnavailable(const std::optional<std::span<const output::OutputBlock>>& blocks);

bool recognizeAgainEnabled(bool hasSelection, bool running);

// The format after the CSV availability changed: back to formatted when CSV just went away
// while it is shown.
OutputFormat formatAfterCsvChange(bool wasUnavailable, bool isUnavailable, OutputFormat format);

// Which table columns hold numbers and are set right-aligned: never the first; a column whose
// non-empty body cells are all numbers (empty and missing cells do not count against it).
std::vector<bool> numericColumns(const output::RowList& rows);

} // namespace quillon::ui
