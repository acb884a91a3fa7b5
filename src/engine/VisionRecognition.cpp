/*
 * Turns page images into text with the platform recognizer, or with a PDF page's stored text layer
 * when one exists. readPageWords gathers a page's words and timing. Spotting and formula tasks
 * format the recognized lines directly, and every other task goes through the layout step.
 * recognizeDocumentWithVision reads all pages first, derives one document style from them, and
 * only then lays each page out with it.
 */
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
    // A fraction of 0.4567 rounds to 457 and gives "<|LOC_457|>".
    return QStringLiteral("<|LOC_%1|>").arg(std::llround(fraction * 1000));
}

QString spottingLine(const platform::TextLine& line)
{
    const platform::NormalizedBox& box = line.box;
    // Box y values are flipped with 1 - y, giving a top-left origin. A box from minY 0.1 to maxY
    // 0.2 becomes y1 800 and y2 900.
    return locationToken(box.minX) + locationToken(1 - box.maxY) + locationToken(box.maxX)
        + locationToken(1 - box.minY) + *line.bestText;
}

} // namespace

layout::PageWords layoutPage(const platform::PageReading& reading)
{
    return {double(reading.size.width()), double(reading.size.height()), reading.words, reading.rulings};
}

namespace {

// Spotting keeps its one line per region with the region's corners, and a formula its lines
// as read; every other task gets the page's layout.
bool wantsLayout(OCRTask task)
{
    return task != OCRTask::spotting && task != OCRTask::formula;
}

QString layoutText(const layout::PageWords& page, OCRTask task, const layout::DocumentStyle* style = nullptr)
{
    return QString::fromStdU16String(layout::layoutMarkdown(page, task, style));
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
    // This rounds to tenths of a millisecond. 0.01234 s becomes 123.4, which rounds to 123 and
    // gives 12.3 ms.
    return double(std::llround(seconds * 10000)) / 10;
}

namespace {

// One page's words, from its stored text layer or read from its picture, and the time it took.
struct PageRead {
    std::optional<platform::StoredPage> stored;
    platform::PageReading reading;
    double elapsedMs = 0;

    // Whose words these are: the text layer's, or the recognizer's in the languages it read.
    ResultProducer producer() const
    {
        if (stored) return {ResultProducer::Kind::textLayer};
        ResultProducer made{ResultProducer::Kind::textRecognizer};
        made.languages = reading.languages;
        return made;
    }
};

std::variant<PageRead, EngineError> readPageWords(const QString& imagePath, OCRTask task)
{
    QElapsedTimer clock;
    clock.start();
    PageRead page;
    // A PDF page stored with its text layer has its exact words: no reading of the picture.
    if (task != OCRTask::spotting && QFileInfo(imagePath).isFile()) {
        page.stored = platform::readPageWords(platform::pageWordsPath(imagePath));
        // When no stored words are found, the page falls through to the picture. Stored pages keep
        // elapsedMs at 0 here.
        if (page.stored) return page;
    }
    const auto decoded = platform::decodeImageFile(imagePath);
    if (!decoded) return EngineError{EngineError::Code::unreadableImage};
    const auto recognizer = platform::loadTextRecognizer();
    // Word-level detail is asked for only when the layout step will use it.
    auto result = recognizer->readPage(decoded->image, decoded->dotsPerInch,
                                       wantsLayout(task) ? platform::PageDetail::linesAndWords : platform::PageDetail::lines);
    if (auto* error = std::get_if<platform::TextRecognitionError>(&result))
        return EngineError{EngineError::Code::reported, {std::move(error->message)}};
    page.reading = std::move(std::get<platform::PageReading>(result));
    page.elapsedMs = elapsedMilliseconds(double(clock.nsecsElapsed()) / 1e9);
    return page;
}

} // namespace

VisionOutcome recognizeWithVision(const QString& imagePath, OCRTask task)
{
    QElapsedTimer clock;
    clock.start();
    auto read = readPageWords(imagePath, task);
    if (auto* error = std::get_if<EngineError>(&read)) return std::move(*error);
    const PageRead& page = std::get<PageRead>(read);
    if (page.stored) {
        const layout::DocumentStyle* style = page.stored->document ? &*page.stored->document : nullptr;
        QString text = layoutText(page.stored->page, task, style);
        // A stored page's time is measured here and covers both reading the words and laying them
        // out.
        return VisionRecognition{std::move(text), elapsedMilliseconds(double(clock.nsecsElapsed()) / 1e9), page.producer()};
    }
    QString text = wantsLayout(task) ? layoutText(layoutPage(page.reading), task) : textFromLines(page.reading.lines, task);
    // A read page reports only the reading time; the layout that follows is not counted.
    return VisionRecognition{std::move(text), page.elapsedMs, page.producer()};
}

std::vector<VisionOutcome> recognizeDocumentWithVision(const QStringList& imagePaths, OCRTask task)
{
    std::vector<VisionOutcome> outcomes;
    // Spotting and formula use no layout, so a shared style would change nothing and pages go one
    // by one.
    if (!wantsLayout(task)) {
        for (const QString& path : imagePaths) outcomes.push_back(recognizeWithVision(path, task));
        return outcomes;
    }
    std::vector<std::variant<PageRead, EngineError>> reads;
    std::vector<layout::PageWords> pages;
    for (const QString& path : imagePaths) {
        // Pages that fail add nothing to `pages`, so `next` below advances only on successes to
        // stay aligned with them.
        reads.push_back(readPageWords(path, task));
        if (auto* page = std::get_if<PageRead>(&reads.back()))
            pages.push_back(page->stored ? page->stored->page : layoutPage(page->reading));
    }
    // The style comes from every page read successfully, stored or recognized alike.
    const layout::DocumentStyle style = layout::documentStyle(pages);
    std::size_t next = 0;
    for (auto& read : reads) {
        if (auto* error = std::get_if<EngineError>(&read)) {
            outcomes.push_back(std::move(*error));
            continue;
        }
        QString text = layoutText(pages[next++], task, &style);
        const PageRead& page = std::get<PageRead>(read);
        outcomes.push_back(VisionRecognition{std::move(text), page.elapsedMs, page.producer()});
    }
    return outcomes;
}

} // namespace quillon::engine
