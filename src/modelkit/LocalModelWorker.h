#pragma once
// The kit's general-purpose client for a slot's worker script: started through uv, spoken to in
// JSON lines, one request at a time.

#include "modelkit/ModelRegistry.h"
#include "platform/JsonLineWorker.h"
#include "platform/SerialQueue.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>


namespace Tarnwick {

// A worker failure: the kit's own errors carry kErrorDomain and a code below; a failure of the
// platform (launching, pipes) carries kPlatformErrorDomain and the system's text.
struct WorkerError {
    QString domain;
    int code = 0;
    QString description;

    friend bool operator==(const WorkerError&, const WorkerError&) = default;
};

inline const QString kErrorDomain = QStringLiteral("Tarnwick");
inline const QString kPlatformErrorDomain = QStringLiteral("Process");

enum WorkerErrorCode : int {
    kWorkerFailedToInitialize = 1,
    kEngineNotStarted = 2,
    kMissingWorkerStdout = 3,
    kWorkerExitedUnexpectedly = 4,
    // Start-up without any output for the silence limit, or a request unanswered for the
    // request limit; the worker has been terminated.
    kWorkerTimedOut = 5,
};

// One reply line of a worker, read by key or decoded into the caller's own record.
struct WorkerResponse {
    bool ok = false;
    QByteArray rawJSON; // the reply line without its line feed
    std::optional<QString> error;
    double elapsedMs = 0;

    std::optional<QString> stringValue(const QString& key) const;
    std::optional<qint64> intValue(const QString& key) const; // integral numbers only
    std::optional<double> doubleValue(const QString& key) const;
    // T provides `static std::optional<T> fromJson(const QJsonObject&)`.
    template <class T>
    std::optional<T> decode() const
    {
        const auto object = jsonObject();
        if (!object) return std::nullopt;
        return T::fromJson(*object);
    }

private:
    std::optional<QJsonObject> jsonObject() const;
};

using WorkerReply = std::variant<WorkerResponse, WorkerError>;

// A worker's state as the kit's users show it; the worker itself does not produce it.
struct WorkerState {
    enum class Kind { starting, ready, busy, error, idle };
    Kind kind = Kind::idle;
    QString text; // model id for starting and ready, status for busy, message for error

    static WorkerState starting(QString modelID) { return {Kind::starting, std::move(modelID)}; }
    static WorkerState ready(QString modelID) { return {Kind::ready, std::move(modelID)}; }
    static WorkerState busy(QString status) { return {Kind::busy, std::move(status)}; }
    static WorkerState failed(QString message) { return {Kind::error, std::move(message)}; }
    static WorkerState idle() { return {}; }

    friend bool operator==(const WorkerState&, const WorkerState&) = default;
};

// Operations run one after another on the worker's own thread, in the order they were called;
// the returned futures finish there. Destroying the worker terminates its process.
class LocalModelWorker final {
public:
    explicit LocalModelWorker(ModelSlot slot);
    ~LocalModelWorker();
    LocalModelWorker(const LocalModelWorker&) = delete;
    LocalModelWorker& operator=(const LocalModelWorker&) = delete;

    ModelSlot slot() const { return m_slot; }

    // Starts the script for the model unless it already runs for it, and waits for its ready line.
    QFuture<std::optional<WorkerError>> ensureRunning(QString modelID, QString scriptURL,
                                                      QStringList uvDependencies);
    // Sends one JSON object and waits for the next reply line.
    QFuture<WorkerReply> request(QJsonObject value);
    QFuture<WorkerReply> sendRawJSON(QByteArray bytes);
    // Terminates the process at once (a read waiting on it ends) and then forgets it, after
    // the operations called before.
    QFuture<void> stop();

    // The uv executable: ~/.local/bin/uv when it exists, else kFallbackUV unchecked.
    static QString uvPath();
    static inline const QString kFallbackUV = QStringLiteral("/usr/local/bin/uv");

private:
    std::optional<WorkerError> ensureRunningNow(const QString& modelID, const QString& scriptURL,
                                                const QStringList& uvDependencies);
    WorkerReply sendNow(const QByteArray& bytes);
    // A line of the worker's and the JSON object it holds.
    struct ReplyLine {
        QByteArray bytes;
        QJsonObject object;
    };
    std::variant<ReplyLine, WorkerError> readLine(quillon::platform::JsonLineWorker::Wait wait);
    void stopNow();

    const ModelSlot m_slot;
    // Touched only on the worker's thread, except the channel's terminate().
    quillon::platform::JsonLineWorker m_channel;
    std::optional<QString> m_activeModelID;
    std::atomic<bool> m_closing = false;
    std::unique_ptr<quillon::platform::SerialQueue> m_context;
};

} // namespace Tarnwick
