#include "engine/VisionRecognition.h"

#include "layout/PageLayout.h"
#include "platform/ImageDecoder.h"
#include "platform/PageWordsFile.h"
#include "platform/TextRecognizer.h"

#include <QElapsedTimer>
#include <QFileInfo>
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

layout::Rect layoutRect(const QRectF& r)
{
    return {r.left(), r.top(), r.right(), r.bottom()};
}

} // namespace

layout::PageWords layoutPage(const platform::PageReading& reading)
{
    layout::PageWords page{double(reading.size.width()), double(reading.size.height()), {}, {}};
    page.words.reserve(std::size_t(reading.words.size()));
    for (const platform::RecognizedWord& word : reading.words)
        page.words.push_back({word.text.toStdU16String(), layoutRect(word.box), word.confidence, word.block, word.lineSize});
    for (const QRectF& ruling : reading.rulings) page.rulings.push_back(layoutRect(ruling));
    return page;
}

layout::PageWords layoutPage(const platform::PageWords& stored)
{
    layout::PageWords page{stored.imageSize.width(), stored.imageSize.height(), {}, {}};
    page.words.reserve(std::size_t(stored.words.size()));
    for (const platform::PageWord& word : stored.words)
        page.words.push_back({word.text.toStdU16String(), layoutRect(word.box), 100, -1, 0});
    for (const QRectF& ruling : stored.rulings) page.rulings.push_back(layoutRect(ruling));
    return page;
}

namespace {

// Spotting keeps its one line per region with the region's corners, and a formula its lines
// as read; every other task gets the page's layout.
bool wantsLayout(OCRTask task)
{
    return task != OCRTask::spotting && task != OCRTask::formula;
}

QString layoutText(const layout::PageWords& page, OCRTask task)
{
    return QString::fromStdU16String(layout::layoutMarkdown(page, task));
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
    // A PDF page stored with its text layer has its exact words: no reading of the picture.
    if (task != OCRTask::spotting && QFileInfo(imagePath).isFile()) {
        if (const auto stored = platform::readPageWords(platform::pageWordsPath(imagePath))) {
            QString text = layoutText(layoutPage(*stored), task);
            return VisionRecognition{std::move(text), elapsedMilliseconds(double(clock.nsecsElapsed()) / 1e9)};
        }
    }
    const auto decoded = platform::decodeImageFile(imagePath);
    if (!decoded) return EngineError{EngineError::Code::unreadableImage};

    const auto recognizer = platform::loadTextRecognizer();
    const bool withLayout = wantsLayout(task);
    auto result = recognizer->readPage(decoded->image, decoded->dotsPerInch,
                                       withLayout ? platform::PageDetail::linesAndWords : platform::PageDetail::lines);
    if (auto* error = std::get_if<platform::TextRecognitionError>(&result))
        return EngineError{EngineError::Code::reported, {std::move(error->message)}};
    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    const platform::PageReading& reading = std::get<platform::PageReading>(result);
    QString text = withLayout ? layoutText(layoutPage(reading), task) : textFromLines(reading.lines, task);
    return VisionRecognition{std::move(text), elapsedMilliseconds(seconds)};
}

} // namespace quillon::engine
