#pragma once
// Recognition through the platform's own text recognizer, used whenever no model can answer.

#include "engine/EngineError.h"
#include "engine/ResultProducer.h"
#include "layout/PageLayout.h"
#include "output/OCRTask.h"
#include "platform/PageWordsFile.h"
#include "platform/TextRecognizer.h"

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace quillon::engine {

// The recognized text, the time taken for decoding and recognition, and what gave the words:
// the recognizer with its languages, or a PDF page's text layer.
struct VisionRecognition {
    QString text;
    double elapsedMs = 0;
    ResultProducer producer{};

    friend bool operator==(const VisionRecognition&, const VisionRecognition&) = default;
};

using VisionOutcome = std::variant<VisionRecognition, EngineError>;

// Blocks until done; safe on any thread, several at once. Spotting writes each line's
// position as location tokens in front of it and a formula gives the lines' text; document,
// table and chart give the page's layout as Markdown (paragraphs, headings, pipe tables).
// A PDF page stored with its text layer is laid out from those words instead of being read.
// Fails with "Could not read image" or the recognizer's own error.
VisionOutcome recognizeWithVision(const QString& imagePath, OCRTask task);

// The pages of one document recognized together: each page is read as recognizeWithVision reads
// it, then all are laid out with the style of the whole document, so that heading levels agree
// from page to page and running heads, feet and page numbers go. One outcome per page, in order;
// each page's time is its own reading's.
std::vector<VisionOutcome> recognizeDocumentWithVision(const QStringList& imagePaths, OCRTask task);

// The text of recognized lines for a task: for spotting, each line with a non-empty reading
// behind its "<|LOC_x1|><|LOC_y1|><|LOC_x2|><|LOC_y2|>" corners on a 1000 grid from the top-left;
// otherwise every reading, empty ones too. Lines without a reading give nothing.
QString textFromLines(const QList<platform::TextLine>& lines, OCRTask task);

// What the layout step is given for a page read from its picture.
layout::PageWords layoutPage(const platform::PageReading& reading);

// Seconds to milliseconds with one decimal, halves away from zero.
double elapsedMilliseconds(double seconds);

} // namespace quillon::engine
