#pragma once
// The client side of the recognition worker: finds uv, starts the worker script for a model,
// waits for readiness and exchanges one JSON line per request.

#include "engine/EngineError.h"
#include "platform/ChildProcess.h"
#include "platform/JsonLineWorker.h"
#include "platform/SerialQueue.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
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
    // Any thread: ends the worker process now, started or starting; an exchange in progress
    // fails as a worker exit does. Later operations may start a new worker.
    void terminateNow();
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
    // These run on the worker thread only.
    WorkerStart ensureRunningNow(const QString& modelID, const QString& scriptPath,
                                 const QStringList& uvDependencies, bool preferOffline, const ModelSource& source);
    WorkerStart startWorker(const QString& modelID, const QString& scriptPath, const QStringList& uvDependencies,
                            bool offline, const ModelSource& source);
    WorkerReplyOutcome recognizeNow(const QString& imagePath, const QString& task, int maxNewTokens);
    std::optional<EngineError> restartAfterCrash();
    WorkerStart stalledTooOften(const QString& modelID) const;
    // stalled, when given, says whether the worker was ended for showing no sign of life.
    WorkerMessage readMessage(platform::JsonLineWorker::Wait wait, bool* stalled = nullptr);
    void stopNow();
    bool cancelled() const;

    // How the ready worker was started, so one that died can be started again the same way.
    struct StartRequest {
        QString modelID;
        QString scriptPath;
        QStringList uvDependencies;
        bool preferOffline = false;
        ModelSource source;
    };

    const std::optional<QString> m_resourcesFolder;

    // activeState: the process being started and whether start-up was cancelled.
    mutable std::mutex m_activeMutex;
    std::shared_ptr<platform::ChildProcess> m_activeProcess;
    bool m_cancelled = false;
    bool m_closing = false; // set by the destructor: no new start may begin

    platform::JsonLineWorker m_channel;
    std::optional<QString> m_currentModelID;
    ModelSource m_currentSource; // of the worker that reported ready
    std::optional<StartRequest> m_lastStart;
    // A worker that died under a request is started again once for the requests still waiting;
    // an answered request earns the next restart.
    int m_restartsLeft = 1;
    // Starts that stalled, by model: a worker that hangs while starting is tried twice in all,
    // not twice for every page that asks for it, since each try waits the whole silence limit.
    // The last stall is what later asks are told. Forgotten by stop().
    struct StalledStarts {
        int count = 0;
        EngineError last;
    };
    std::map<QString, StalledStarts> m_stalledStarts;

    std::unique_ptr<platform::SerialQueue> m_queue; // last: the object's serial execution context
};

} // namespace quillon::engine
