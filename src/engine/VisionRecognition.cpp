#include "engine/VisionRecognition.h"

#include "platform/ImageDecoder.h"
#include "platform/TextRecognizer.h"

#include <QElapsedTimer>
#include <QStringList>

#include <cmath>

namespace quillon::engine {

namespace {

// A 1000 by 1000 grid with its origin at the top-left, as the model's spotting output uses.
QString locationToken(double fraction)
{
    return QStringLiteral("<|LOC_%1|>").arg(std::llround(fraction * 1000));
}

QString spottingLine(const platform::TextLine& line)
{
    const platform::NormalizedBox& box = line.box;
    return locationToken(box.minX) + locationToken(1 - box.maxY) + locationToken(box.maxX)
        + locationToken(1 - box.minY) + *line.bestText;
}

} // namespace

QString textFromLines(const QList<platform::TextLine>& lines, OCRTask task)
{
    QStringList out;
    for (const platform::TextLine& line : lines) {
        if (!line.bestText) continue;
        if (task == OCRTask::spotting) {
            if (!line.bestText->isEmpty()) out.append(spottingLine(line));
        } else {
            out.append(*line.bestText);
        }
    }
    return out.join(QLatin1Char('\n'));
}

double elapsedMilliseconds(double seconds)
{
    return double(std::llround(seconds * 10000)) / 10;
}

VisionOutcome recognizeWithVision(const QString& imagePath, OCRTask task)
{
    QElapsedTimer clock;
    clock.start();
    const auto decoded = platform::decodeImageFile(imagePath);
    if (!decoded) return EngineError{QStringLiteral("Could not read image")};

    const auto recognizer = platform::loadTextRecognizer();
    auto result = recognizer->recognize(decoded->image, decoded->dotsPerInch);
    if (auto* error = std::get_if<platform::TextRecognitionError>(&result))
        return EngineError{std::move(error->message)};
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    return VisionRecognition{textFromLines(std::get<QList<platform::TextLine>>(result), task),
                             elapsedMilliseconds(seconds)};
}

} // namespace quillon::engine
