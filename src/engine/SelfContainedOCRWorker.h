#pragma once
// The client side of the recognition worker: finds uv, starts the worker script for a model,
// waits for readiness and exchanges one JSON line per request.

#include "engine/EngineError.h"
#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QPromise>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace quillon::engine {

// One successful reply: the model's raw text and the worker's own timing.
struct WorkerReply {
    QString text;
    double elapsedMs = 0;

    friend bool operator==(const WorkerReply&, const WorkerReply&) = default;
};

// What of the model's repository the worker loads: the commit (empty: its newest files) and
// whether the repository's own code may run, which the worker allows only at a commit.
struct ModelSource {
    QString revision;
    bool trustRemoteCode = false;

    friend bool operator==(const ModelSource&, const ModelSource&) = default;
};

using WorkerStart = std::optional<EngineError>; // nothing on success
using WorkerReplyOutcome = std::variant<WorkerReply, EngineError>;
using WorkerMessage = std::variant<QJsonObject, EngineError>;

// Owns at most one worker process. Every operation but cancelStartup() runs on the object's
// own thread, one at a time and in call order, and may block there on the worker's output;
// callers get a future and never block.
class SelfContainedOCRWorker final {
public:
    // resourcesFolder: the application's resources, nothing when it has none (then no bundled
    // uv is looked for and PATH starts with ~/.local/bin).
    explicit SelfContainedOCRWorker(std::optional<QString> resourcesFolder = applicationResourcesFolder());
    // Ends a start or exchange in progress and terminates the worker.
    ~SelfContainedOCRWorker();
    SelfContainedOCRWorker(const SelfContainedOCRWorker&) = delete;
    SelfContainedOCRWorker& operator=(const SelfContainedOCRWorker&) = delete;

    QFuture<WorkerStart> ensureRunning(QString modelID, QString scriptPath, QStringList uvDependencies,
                                       bool preferOffline, ModelSource source = {});
    QFuture<WorkerReplyOutcome> recognize(QString imagePath, QString task, int maxNewTokens);
    // Any thread, any moment, also while another operation blocks in a read.
    void cancelStartup();
    QFuture<void> stop();

    // The resources folder when it exists on disk.
    static std::optional<QString> applicationResourcesFolder();
    // The first executable uv among the bundled one, ~/.local/bin, ~/.cargo/bin, the two usual
    // prefixes and then the entries of pathVariable.
    static std::optional<QString> findUV(const std::optional<QString>& resourcesFolder, const QString& home,
                                         const QString& pathVariable);
    static QStringList workerArguments(const QString& modelID, const QString& scriptPath,
                                       const QStringList& uvDependencies, bool offline);
    // The source reaches the worker as QUILLON_MODEL_REVISION and QUILLON_TRUST_REMOTE_CODE,
    // set or removed, never inherited.
    static QProcessEnvironment workerEnvironment(QProcessEnvironment base, const std::optional<QString>& resourcesFolder,
                                                 const QString& home, bool offline, const ModelSource& source = {});

private:
    // Queues work on the object's thread. The future is a promise's, not the pool's own: a
    // caller that waits on it must never run the work itself on its own thread, beside the
    // operation already running, as a waited-for QtConcurrent task may be.
    template <typename T, typename Work>
    QFuture<T> enqueue(Work work);

    // These run on the worker thread only.
    WorkerStart ensureRunningNow(const QString& modelID, const QString& scriptPath,
                                 const QStringList& uvDependencies, bool preferOffline, const ModelSource& source);
    WorkerStart startWorker(const QString& modelID, const QString& scriptPath, const QStringList& uvDependencies,
                            bool offline, const ModelSource& source);
    WorkerReplyOutcome recognizeNow(const QString& imagePath, const QString& task, int maxNewTokens);
    WorkerMessage readMessage();
    std::optional<QJsonObject> takeLine();
    void stopNow();
    bool cancelled() const;
    bool workerAlive() const;

    const std::optional<QString> m_resourcesFolder;

    std::shared_ptr<platform::ChildProcess> m_process;
    // activeState: the process being started and whether start-up was cancelled.
    mutable std::mutex m_activeMutex;
    std::shared_ptr<platform::ChildProcess> m_activeProcess;
    bool m_cancelled = false;
    bool m_closing = false; // set by the destructor: no new start may begin

    std::shared_ptr<platform::PipeHandle> m_stdinHandle;
    QByteArray m_stdoutBuffer;
    qsizetype m_scannedBytes = 0; // bytes of m_stdoutBuffer known to hold no line feed
    bool m_skippingLongLine = false;
    // The worker's output has ended: it is dying or useless even if not yet reaped.
    bool m_outputEnded = false;
    std::shared_ptr<platform::PipeHandle> m_stdoutHandle;
    std::shared_ptr<platform::PipeHandle> m_stderrHandle;
    std::optional<QString> m_currentModelID;
    ModelSource m_currentSource; // of the worker that reported ready

    QThreadPool m_thread; // one thread: the object's serial execution context
};

} // namespace quillon::engine
