#pragma once
// The recognition tasks and output formats shared by every subsystem.

#include <array>
#include <optional>
#include <string_view>

namespace quillon {

// The recognition task, in the order of the task picker.
enum class OCRTask { document, table, formula, chart, spotting };

inline constexpr std::array<OCRTask, 5> kAllTasks = {
    OCRTask::document, OCRTask::table, OCRTask::formula, OCRTask::chart, OCRTask::spotting};

// Raw value: key of a capture's results, part of run keys and worker requests.
constexpr std::string_view rawValue(OCRTask task)
{
    switch (task) {
    case OCRTask::document: return "ocr";
    case OCRTask::table: return "table";
    case OCRTask::formula: return "formula";
    case OCRTask::chart: return "chart";
    case OCRTask::spotting: return "spotting";
    }
    return "ocr";
}

// English title shown for a task (passed through localization by the caller).
constexpr std::string_view title(OCRTask task)
{
    switch (task) {
    case OCRTask::document: return "Document";
    case OCRTask::table: return "Table";
    case OCRTask::formula: return "Formula";
    case OCRTask::chart: return "Chart";
    case OCRTask::spotting: return "Spotting";
    }
    return "Document";
}

constexpr std::optional<OCRTask> taskFromRawValue(std::string_view raw)
{
    for (OCRTask t : kAllTasks)
        if (rawValue(t) == raw) return t;
    return std::nullopt;
}

// How a result is shown, copied or exported.
enum class OutputFormat { formatted, markdown, latex, csv };

inline constexpr std::array<OutputFormat, 4> kAllFormats = {
    OutputFormat::formatted, OutputFormat::markdown, OutputFormat::latex, OutputFormat::csv};

// Raw value, also the title shown and the format text of a recent copy.
constexpr std::string_view rawValue(OutputFormat format)
{
    switch (format) {
    case OutputFormat::formatted: return "Formatted";
    case OutputFormat::markdown: return "Markdown";
    case OutputFormat::latex: return "LaTeX";
    case OutputFormat::csv: return "CSV";
    }
    return "Formatted";
}

constexpr std::optional<OutputFormat> formatFromRawValue(std::string_view raw)
{
    for (OutputFormat f : kAllFormats)
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

} // namespace quillon
