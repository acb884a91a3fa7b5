#pragma once
// Recognition through the platform's own text recognizer, used whenever no model can answer.

#include "engine/EngineError.h"
#include "output/OCRTask.h"

#include <QString>

#include <variant>

namespace quillon::engine {

// The recognized text and the time taken for decoding and recognition.
struct VisionRecognition {
    QString text;
    double elapsedMs = 0;

    friend bool operator==(const VisionRecognition&, const VisionRecognition&) = default;
};

using VisionOutcome = std::variant<VisionRecognition, EngineError>;

// Blocks until done; safe on any thread, several at once. Spotting writes each line's
// position as location tokens in front of it; the other tasks give the lines' text.
// Fails with "Could not read image" or the recognizer's own error.
VisionOutcome recognizeWithVision(const QString& imagePath, OCRTask task);

// Seconds to milliseconds with one decimal, halves away from zero.
double elapsedMilliseconds(double seconds);

} // namespace quillon::engine
