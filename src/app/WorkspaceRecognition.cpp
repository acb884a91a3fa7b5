// The Workspace's recognition flow: run keys, the duplicate guard, normalization and storage.

#include "app/Workspace.h"

#include "app/EngineErrorText.h"
#include "engine/OCREngine.h"
#include "engine/VisionRecognition.h"
#include "output/Normalization.h"
#include "output/SpottedRegion.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

namespace quillon::app {

void Workspace::insertRunning(const QString& key)
{
    if (m_running.insert(key).second) emit runningChanged();
}

void Workspace::removeRunning(const QString& key)
{
    if (m_running.erase(key)) emit runningChanged();
}

void Workspace::setError(const QString& key, std::optional<QString> message)
{
    if (message) {
        m_errors[key] = *message;
    } else if (!m_errors.erase(key)) {
        return;
    }
    emit errorsChanged();
}

void Workspace::setTiming(const QString& key, double elapsedMs)
{
    m_timings[key] = elapsedMs;
    emit timingsChanged();
}

QCoro::Task<std::optional<output::Recognition>> Workspace::recognize(QUuid id, OCRTask task)
{
    const Capture* found = capture(id);
    if (!found) co_return std::nullopt;
    const QString key = runKey(id, task);
    // The test and the insertion happen in one step on this thread: a second request returns at once.
    if (m_running.count(key)) co_return std::nullopt;
    insertRunning(key);
    setError(key, std::nullopt);
    const QString imagePath = found->imagePath;

    // The workspace may be gone when a background step comes back; nothing is touched then.
    QPointer<Workspace> self(this);
    std::u16string markdown;
    std::optional<std::vector<output::SpottedRegion>> regions;

    if (task == OCRTask::spotting) {
        // A named future: GCC 12 destroys lambda temporaries inside a co_await expression twice.
        QFuture<engine::VisionOutcome> spotting =
            QtConcurrent::run([imagePath] { return engine::recognizeWithVision(imagePath, OCRTask::spotting); });
        const engine::VisionOutcome outcome = co_await spotting;
        if (!self) co_return std::nullopt;
        if (const auto* error = std::get_if<engine::EngineError>(&outcome)) {
            setError(key, errorText(*error));
            removeRunning(key);
            co_return std::nullopt;
        }
        const auto& result = std::get<engine::VisionRecognition>(outcome);
        const std::u16string raw = result.text.toStdU16String();
        markdown = output::normalizeOutput(raw, OCRTask::spotting, true);
        regions = output::parseSpottedRegions(raw);
        setTiming(key, result.elapsedMs);
    } else {
        QCoro::Task<engine::RecognitionResult> recognizing = m_engine->recognize(imagePath, task);
        const engine::RecognitionResult outcome = co_await std::move(recognizing);
        if (!self) co_return std::nullopt;
        if (const auto* error = std::get_if<engine::EngineError>(&outcome)) {
            setError(key, errorText(*error));
            removeRunning(key);
            co_return std::nullopt;
        }
        const auto& result = std::get<engine::RecognitionOutcome>(outcome);
        markdown = output::normalizeOutput(result.text.toStdU16String(), task, result.usedPlatformRecognition);
        setTiming(key, result.elapsedMs);
    }

    // The user may have removed the capture meanwhile: then the result is dropped.
    Capture* current = mutableCapture(id);
    if (!current) {
        removeRunning(key);
        co_return std::nullopt;
    }
    current->results[QString::fromLatin1(rawValue(task))] = QString::fromStdU16String(markdown);
    if (regions) current->spottedRegions = std::move(regions);
    emit capturesChanged();
    save();
    removeRunning(key);
    co_return output::makeRecognition(std::move(markdown), task);
}

QCoro::Task<> Workspace::recognizeSelectedIfNeeded()
{
    const Capture* selected = selectedCapture();
    if (!selected) co_return;
    if (selected->results.count(QString::fromLatin1(rawValue(m_task)))) co_return;
    if (m_errors.count(runKey(selected->id, m_task))) co_return;
    co_await recognize(selected->id, m_task);
}

QCoro::Task<> Workspace::recognizeSelected()
{
    if (!m_selectedID) co_return;
    const QUuid id = *m_selectedID;
    setError(runKey(id, m_task), std::nullopt);
    co_await recognize(id, m_task);
}

} // namespace quillon::app
