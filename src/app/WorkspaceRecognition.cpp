// The Workspace's recognition flow: the duplicate guard, normalization and storage, with the
// bookkeeping of runs kept in its RecognitionActivity.

#include "app/Workspace.h"

#include "app/EngineErrorText.h"
#include "app/Localization.h"
#include "engine/OCREngine.h"
#include "output/Normalization.h"
#include "output/OutputBlock.h"
#include "output/Recognition.h"
#include "output/SpottedRegion.h"
#include "output/Text.h"
#include "platform/FileName.h"

#include <QFileInfo>
#include <QPointer>

namespace quillon::app {

bool Workspace::selectedReadByPlatform() const
{
    const std::optional<QString> key = selectedRunKey();
    return key && m_activity->readByPlatform(*key);
}

QCoro::Task<std::optional<output::Recognition>> Workspace::recognize(QUuid id, OCRTask task)
{
    const Capture* found = capture(id);
    if (!found) co_return std::nullopt;
    const QString key = RecognitionActivity::runKey(id, task);
    // The test and the insertion happen in one step on this thread: a second request returns at once.
    if (m_activity->isRunning(key)) co_return std::nullopt;
    const QString imagePath = found->imagePath;
    // The recognizer reads the file: a sample page still held in memory is written first.
    if (heldImage(imagePath)) writeHeldSamplePage();
    // A picture deleted or moved away since the capture was made: say so, rather than how the
    // recognizer fails on a path that leads nowhere.
    if (!QFileInfo::exists(imagePath)) {
        m_activity->fail(key, localized(QStringLiteral("The image file of this capture is missing: %1")).arg(imagePath));
        co_return std::nullopt;
    }
    // A FIFO or a device would keep the recognizer waiting, or reading, for ever.
    if (!platform::isRegularFile(imagePath)) {
        m_activity->fail(key, localized(QStringLiteral("The image of this capture cannot be opened")));
        co_return std::nullopt;
    }
    m_activity->start(key);

    // The workspace may be gone when the recognizer comes back; nothing is touched then.
    QPointer<Workspace> self(this);
    // Spotting goes to the platform recognizer alone, every other task through the engine; both
    // answer with the same outcome.
    QCoro::Task<engine::RecognitionResult> recognizing =
        task == OCRTask::spotting ? engine::OCREngine::spot(imagePath) : m_engine->recognize(imagePath, task);
    const engine::RecognitionResult result = co_await std::move(recognizing);
    if (!self) co_return std::nullopt;
    if (const auto* error = std::get_if<engine::EngineError>(&result)) {
        m_activity->fail(key, errorText(*error));
        co_return std::nullopt;
    }

    const auto& outcome = std::get<engine::RecognitionOutcome>(result);
    // A model's answer may hold terminal escape sequences or a NUL: none of it is text, and none
    // of it reaches the library, a terminal or the spotted regions.
    const std::u16string raw = output::withoutControlCharacters(outcome.text.toStdU16String());
    std::u16string markdown = output::normalizeOutput(raw, task, outcome.usedPlatformRecognition);
    // A model may answer a table request with the page's text around its tables; the table task
    // keeps the tables alone, as the page layout gives them.
    if (task == OCRTask::table && !outcome.usedPlatformRecognition) markdown = output::tablesAlone(markdown);
    output::Recognition recognition = output::makeRecognition(std::move(markdown), task);
    // The regions come from the recognizer's lines, before normalization.
    std::optional<std::vector<output::SpottedRegion>> regions;
    if (task == OCRTask::spotting) regions = output::parseSpottedRegions(raw);
    m_activity->setTiming(key, outcome.elapsedMs, outcome.usedPlatformRecognition);

    // The user may have removed the capture meanwhile: then the result is dropped.
    Capture* current = mutableCapture(id);
    if (!current) {
        m_activity->finish(key);
        co_return std::nullopt;
    }
    current->producers.insert_or_assign(QString::fromLatin1(rawValue(task)), outcome.producer);
    storeResult(*current, task, recognition, std::move(regions));
    m_activity->finish(key);
    co_return recognition;
}

void Workspace::storeResult(Capture& capture, OCRTask task, const output::Recognition& recognition,
                            std::optional<std::vector<output::SpottedRegion>> regions)
{
    capture.results[QString::fromLatin1(rawValue(task))] = QString::fromStdU16String(recognition.markdown);
    if (regions) capture.spottedRegions = std::move(regions);
    // The result parsed here is the one the views show, when it is the selection's.
    if (m_selectedID == capture.id && m_task == task) setCurrentRecognition(recognition);
    emit capturesChanged();
    save();
}

QCoro::Task<> Workspace::recognizeSelectedIfNeeded()
{
    const Capture* selected = selectedCapture();
    if (!selected) co_return;
    if (selected->results.count(QString::fromLatin1(rawValue(m_task)))) co_return;
    if (m_activity->error(RecognitionActivity::runKey(selected->id, m_task))) co_return;
    // Only what the user stored here is read on sight; an image from elsewhere waits to be asked for.
    if (isOutsideImage(*selected)) co_return;
    co_await recognize(selected->id, m_task);
}

QCoro::Task<> Workspace::recognizeSelected()
{
    if (!m_selectedID) co_return;
    const QUuid id = *m_selectedID;
    m_activity->clearError(RecognitionActivity::runKey(id, m_task));
    co_await recognize(id, m_task);
}

} // namespace quillon::app
