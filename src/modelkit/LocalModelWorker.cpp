#include "modelkit/LocalModelWorker.h"

#include "platform/ChildProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPromise>

#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

namespace Tarnwick {

namespace {

using quillon::platform::ChildProcess;
using quillon::platform::LaunchSpec;
using quillon::platform::ProcessError;

// Replies carry whole results (images as text among them), but a line this long is a worker
// gone wrong: it is dropped rather than held in memory.
constexpr qsizetype kMaxLineBytes = 64 * 1024 * 1024;

const QString kSystemPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin");

WorkerError kitError(int code, QString description)
{
    return {kErrorDomain, code, std::move(description)};
}

WorkerError platformError(const ProcessError& error)
{
    return {kPlatformErrorDomain, 0, error.message};
}

QString userBinFolder()
{
    return QDir::homePath() + QStringLiteral("/.local/bin");
}

QStringList uvArguments(const QString& modelID, const QString& scriptURL,
                        const QStringList& uvDependencies)
{
    QStringList arguments{QStringLiteral("run")};
    for (const QString& requirement : uvDependencies)
        arguments << QStringLiteral("--with") << requirement;
    arguments << QStringLiteral("python") << QStringLiteral("-u")
              << QFileInfo(scriptURL).absoluteFilePath() << QStringLiteral("--model") << modelID;
    return arguments;
}

QProcessEnvironment workerEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), userBinFolder() + QLatin1Char(':') + kSystemPath);
    environment.insert(QStringLiteral("PYTORCH_MPS_HIGH_WATERMARK_RATIO"), QStringLiteral("0.0"));
    environment.insert(QStringLiteral("TOKENIZERS_PARALLELISM"), QStringLiteral("false"));
    return environment;
}

std::optional<QJsonObject> parseObject(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

} // namespace

// The worker's own thread: jobs run one at a time, strictly in the order they were queued.
class SerialQueue final {
public:
    SerialQueue() : m_thread([this] { runJobs(); }) {}

    // Runs the queued jobs to their end, then stops the thread.
    ~SerialQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    template <class Function>
    auto run(Function function) -> QFuture<std::invoke_result_t<Function>>
    {
        using Result = std::invoke_result_t<Function>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        enqueue([promise, function = std::move(function)]() mutable {
            if constexpr (std::is_void_v<Result>) function();
            else promise->addResult(function());
            promise->finish();
        });
        return future;
    }

private:
    void enqueue(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    void runJobs()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty()) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the rest is ready
};

// ---- WorkerResponse

std::optional<QJsonObject> WorkerResponse::jsonObject() const
{
    return parseObject(rawJSON);
}

std::optional<QString> WorkerResponse::stringValue(const QString& key) const
{
    const auto object = jsonObject();
    if (!object || !object->value(key).isString()) return std::nullopt;
    return object->value(key).toString();
}

std::optional<qint64> WorkerResponse::intValue(const QString& key) const
{
    const auto object = jsonObject();
    if (!object || !object->value(key).isDouble()) return std::nullopt;
    const QJsonValue value = object->value(key);
    // Fractions and out-of-range numbers make toInteger fall back to its default.
    if (value.toInteger(0) != value.toInteger(1)) return std::nullopt;
    return value.toInteger();
}

std::optional<double> WorkerResponse::doubleValue(const QString& key) const
{
    const auto object = jsonObject();
    if (!object || !object->value(key).isDouble()) return std::nullopt;
    return object->value(key).toDouble();
}

// ---- LocalModelWorker

LocalModelWorker::LocalModelWorker(ModelSlot slot)
    : m_slot(slot), m_context(std::make_unique<SerialQueue>())
{
}

LocalModelWorker::~LocalModelWorker()
{
    m_closing = true;
    {
        std::lock_guard lock(m_processMutex);
        if (m_process) m_process->terminate();
    }
    // Jobs still queued see m_closing and return at once.
    m_context.reset();
    stopNow();
}

QString LocalModelWorker::uvPath()
{
    const QString inHome = userBinFolder() + QStringLiteral("/uv");
    return QFileInfo::exists(inHome) ? inHome : kFallbackUV;
}

QFuture<std::optional<WorkerError>> LocalModelWorker::ensureRunning(QString modelID, QString scriptURL,
                                                                   QStringList uvDependencies)
{
    return m_context->run([this, modelID, scriptURL, uvDependencies] {
        return ensureRunningNow(modelID, scriptURL, uvDependencies);
    });
}

QFuture<WorkerReply> LocalModelWorker::request(QJsonObject value)
{
    return sendRawJSON(QJsonDocument(value).toJson(QJsonDocument::Compact));
}

QFuture<WorkerReply> LocalModelWorker::sendRawJSON(QByteArray bytes)
{
    return m_context->run([this, bytes] { return sendNow(bytes); });
}

QFuture<void> LocalModelWorker::stop()
{
    {
        std::lock_guard lock(m_processMutex);
        if (m_process) m_process->terminate();
    }
    return m_context->run([this] { stopNow(); });
}

bool LocalModelWorker::processRuns() const
{
    std::lock_guard lock(m_processMutex);
    return m_process && m_process->isRunning();
}

void LocalModelWorker::stopNow()
{
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard lock(m_processMutex);
        process = std::exchange(m_process, nullptr);
    }
    if (process) process->terminate();
    m_stdinPipe.reset();
    m_stdoutHandle.reset();
    m_activeModelID.reset();
    m_lineBuffer.clear();
    m_skippingLongLine = false;
}

std::optional<WorkerError> LocalModelWorker::ensureRunningNow(const QString& modelID,
                                                              const QString& scriptURL,
                                                              const QStringList& uvDependencies)
{
    if (m_closing) return kitError(kEngineNotStarted, QStringLiteral("Model engine not started"));
    if (processRuns() && m_activeModelID == modelID) return std::nullopt;
    stopNow();

    const LaunchSpec spec{uvPath(), uvArguments(modelID, scriptURL, uvDependencies),
                          workerEnvironment()};
    auto launched = ChildProcess::launch(spec);
    if (const auto* error = std::get_if<ProcessError>(&launched)) return platformError(*error);
    auto process = std::get<std::shared_ptr<ChildProcess>>(std::move(launched));
    // The worker's log is not ours to keep; draining it keeps a chatty worker from stalling.
    quillon::platform::discardUntilEnd(process->standardError());
    m_stdinPipe = process->standardInput();
    m_stdoutHandle = process->standardOutput();
    {
        std::lock_guard lock(m_processMutex);
        m_process = std::move(process);
    }
    m_activeModelID = modelID;
    m_lineBuffer.clear();
    m_skippingLongLine = false;

    auto line = readLine();
    if (auto* error = std::get_if<WorkerError>(&line)) return std::move(*error);
    const QJsonObject ready = parseObject(std::get<QByteArray>(line)).value_or(QJsonObject{});
    if (ready.value(QLatin1String("ready")) == QJsonValue(true)) return std::nullopt;
    const QJsonValue message = ready.value(QLatin1String("error"));
    QString description = message.isString()
        ? message.toString()
        : QStringLiteral("Worker failed to initialize ") + modelID;
    stopNow();
    return kitError(kWorkerFailedToInitialize, std::move(description));
}

WorkerReply LocalModelWorker::sendNow(const QByteArray& bytes)
{
    if (m_closing || !m_stdinPipe || !processRuns())
        return kitError(kEngineNotStarted, QStringLiteral("Model engine not started"));
    QElapsedTimer timer;
    timer.start();
    // A worker that died after the check above shows up here as a broken pipe, never a signal.
    if (auto error = m_stdinPipe->write(bytes + '\n')) return platformError(*error);
    auto line = readLine();
    if (auto* error = std::get_if<WorkerError>(&line)) return std::move(*error);

    WorkerResponse response;
    response.rawJSON = std::get<QByteArray>(std::move(line));
    const QJsonObject reply = parseObject(response.rawJSON).value_or(QJsonObject{});
    const QJsonValue ok = reply.value(QLatin1String("ok"));
    response.ok = ok.isBool() && ok.toBool();
    const QJsonValue error = reply.value(QLatin1String("error"));
    if (error.isString()) response.error = error.toString();
    response.elapsedMs = double(timer.nsecsElapsed()) / 1e6;
    return response;
}

std::variant<QByteArray, WorkerError> LocalModelWorker::readLine()
{
    if (!m_stdoutHandle)
        return kitError(kMissingWorkerStdout, QStringLiteral("Missing worker stdout"));
    for (;;) {
        const qsizetype end = m_lineBuffer.indexOf('\n');
        if (end < 0) {
            if (m_lineBuffer.size() > kMaxLineBytes) {
                m_lineBuffer.clear();
                m_skippingLongLine = true;
            }
            auto chunk = m_stdoutHandle->readAvailable();
            if (const auto* error = std::get_if<ProcessError>(&chunk)) return platformError(*error);
            const QByteArray& bytes = std::get<QByteArray>(chunk);
            if (bytes.isEmpty()) {
                // The output's end is the worker's end, even before the system reports its exit:
                // forgetting it now makes the next start launch a fresh process.
                stopNow();
                return kitError(kWorkerExitedUnexpectedly,
                                QStringLiteral("Worker process exited unexpectedly"));
            }
            m_lineBuffer.append(bytes);
            continue;
        }
        QByteArray line = m_lineBuffer.left(end);
        m_lineBuffer.remove(0, end + 1);
        if (std::exchange(m_skippingLongLine, false)) continue;
        if (line.isEmpty() || !parseObject(line)) continue;
        return line;
    }
}

} // namespace Tarnwick
