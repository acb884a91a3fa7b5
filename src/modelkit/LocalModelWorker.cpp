/*
 * Runs a model's worker script as a child process and talks to it one JSON line at a time. Each
 * public call queues a job on the serial queue, and the matching *Now method does the work on that
 * queue's thread. ensureRunningNow launches `uv run … python` and waits for a ready line, sendNow
 * writes one request and reads one reply, and readLine turns channel failures into WorkerErrors.
 * When a read times out or output ends, readLine forgets the process, so the next ensureRunning
 * starts a fresh one. Off the queue's thread, only m_closing and the channel's terminate() are
 * touched.
 */
#include "modelkit/LocalModelWorker.h"

#include "platform/ChildProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>

namespace Tarnwick {

namespace {

using quillon::platform::LaunchSpec;
using quillon::platform::JsonLineWorker;
using quillon::platform::LineError;
using quillon::platform::ProcessError;

// Fixed system folders placed after the user's bin folder; the child's PATH is replaced, not
// extended.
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
    // The user's bin folder comes first, so tools installed there win over the system ones.
    environment.insert(QStringLiteral("PATH"), userBinFolder() + QLatin1Char(':') + kSystemPath);
    environment.insert(QStringLiteral("PYTORCH_MPS_HIGH_WATERMARK_RATIO"), QStringLiteral("0.0"));
    environment.insert(QStringLiteral("TOKENIZERS_PARALLELISM"), QStringLiteral("false"));
    return environment;
}

std::optional<QJsonObject> parseObject(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Valid JSON whose top level is an array or a scalar is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

} // namespace

// ---- WorkerResponse

std::optional<QJsonObject> WorkerResponse::jsonObject() const
{
    // Every accessor parses rawJSON again; nothing decoded is kept between calls.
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
    // An integral 42 passes both toInteger calls unchanged, while 2.5 gives 0 and 1 and is
    // refused.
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
    : m_slot(slot), m_context(std::make_unique<quillon::platform::SerialQueue>())
{
}

// m_closing is set first so queued jobs refuse work, and terminate() ends any read that is
// blocking the job in progress.
LocalModelWorker::~LocalModelWorker()
{
    m_closing = true;
    m_channel.terminate();
    // Jobs still queued see m_closing and return at once.
    m_context.reset();
    // The process is forgotten only after the queue has been released.
    stopNow();
}

QString LocalModelWorker::uvPath()
{
    const QString inHome = userBinFolder() + QStringLiteral("/uv");
    // The fallback path is returned even when nothing exists there.
    return QFileInfo::exists(inHome) ? inHome : kFallbackUV;
}

QFuture<std::optional<WorkerError>> LocalModelWorker::ensureRunning(QString modelID, QString scriptURL,
                                                                   QStringList uvDependencies)
{
    // Arguments are captured by value because the job runs later on the queue's thread.
    return m_context->run([this, modelID, scriptURL, uvDependencies] {
        return ensureRunningNow(modelID, scriptURL, uvDependencies);
    });
}

QFuture<WorkerReply> LocalModelWorker::request(QJsonObject value)
{
    // Compact output holds no line feeds, so the object goes out as exactly one line.
    return sendRawJSON(QJsonDocument(value).toJson(QJsonDocument::Compact));
}

QFuture<WorkerReply> LocalModelWorker::sendRawJSON(QByteArray bytes)
{
    return m_context->run([this, bytes] { return sendNow(bytes); });
}

QFuture<void> LocalModelWorker::stop()
{
    // Terminating here, on the caller's thread, ends a blocked read at once; the forgetting then
    // waits its turn behind earlier jobs.
    m_channel.terminate();
    return m_context->run([this] { stopNow(); });
}

void LocalModelWorker::stopNow()
{
    m_channel.reset();
    m_activeModelID.reset();
}

std::optional<WorkerError> LocalModelWorker::ensureRunningNow(const QString& modelID,
                                                              const QString& scriptURL,
                                                              const QStringList& uvDependencies)
{
    if (m_closing) return kitError(kEngineNotStarted, QStringLiteral("Model engine not started"));
    // The same model with a live process is a no-op; a different model id stops the old process
    // and launches again.
    if (m_channel.isRunning() && m_activeModelID == modelID) return std::nullopt;
    stopNow();

    const LaunchSpec spec{uvPath(), uvArguments(modelID, scriptURL, uvDependencies),
                          workerEnvironment()};
    if (auto error = m_channel.launch(spec)) return platformError(*error);
    // Set only after a successful launch, so a launch failure leaves no model recorded.
    m_activeModelID = modelID;

    auto line = readLine(JsonLineWorker::Wait::startup);
    if (auto* error = std::get_if<WorkerError>(&line)) return std::move(*error);
    const QJsonObject& ready = std::get<ReplyLine>(line).object;
    // Only the JSON boolean true counts: "ready": 1 or "ready": "true" falls through to the
    // failure path.
    if (ready.value(QLatin1String("ready")) == QJsonValue(true)) return std::nullopt;
    const QJsonValue message = ready.value(QLatin1String("error"));
    QString description = message.isString()
        ? message.toString()
        : QStringLiteral("Worker failed to initialize ") + modelID;
    // The process is forgotten so the next ensureRunning launches again instead of reusing a
    // worker that did not start.
    stopNow();
    return kitError(kWorkerFailedToInitialize, std::move(description));
}

WorkerReply LocalModelWorker::sendNow(const QByteArray& bytes)
{
    if (m_closing || !m_channel.hasInput() || !m_channel.isRunning())
        return kitError(kEngineNotStarted, QStringLiteral("Model engine not started"));
    QElapsedTimer timer;
    // The measured time covers both the write and the wait for the reply.
    timer.start();
    // A worker that died after the check above shows up here as a broken pipe, never a signal.
    if (auto error = m_channel.writeLine(bytes)) return platformError(*error);
    auto line = readLine(JsonLineWorker::Wait::request);
    if (auto* error = std::get_if<WorkerError>(&line)) return std::move(*error);

    auto& [bytesRead, reply] = std::get<ReplyLine>(line);
    WorkerResponse response;
    response.rawJSON = std::move(bytesRead);
    const QJsonValue ok = reply.value(QLatin1String("ok"));
    // A missing or non-boolean "ok" counts as false.
    response.ok = ok.isBool() && ok.toBool();
    const QJsonValue error = reply.value(QLatin1String("error"));
    if (error.isString()) response.error = error.toString();
    // Nanoseconds to milliseconds: 1,500,000 ns gives 1.5.
    response.elapsedMs = double(timer.nsecsElapsed()) / 1e6;
    return response;
}

std::variant<LocalModelWorker::ReplyLine, WorkerError> LocalModelWorker::readLine(JsonLineWorker::Wait wait)
{
    if (!m_channel.hasOutput()) return kitError(kMissingWorkerStdout, QStringLiteral("Missing worker stdout"));
    // The line accepted last is the one returned; its object is kept rather than parsed again.
    std::optional<QJsonObject> object;
    // The callback accepts only lines that hold a JSON object, so empty lines and other text are
    // never returned as replies.
    auto line = m_channel.readLine(wait, [&object](const QByteArray& bytes) {
        object = bytes.isEmpty() ? std::nullopt : parseObject(bytes);
        return object.has_value();
    });
    if (const auto* failure = std::get_if<LineError>(&line)) {
        switch (failure->kind) {
        case LineError::Kind::platform: return platformError(ProcessError{failure->message});
        case LineError::Kind::silent:
        // Timeouts forget the process, so a later ensureRunning starts a new one.
        case LineError::Kind::unanswered: stopNow(); return kitError(kWorkerTimedOut, failure->message);
        case LineError::Kind::ended: break;
        }
        // The output's end is the worker's end, even before the system reports its exit:
        // forgetting it now makes the next start launch a fresh process.
        stopNow();
        return kitError(kWorkerExitedUnexpectedly, QStringLiteral("Worker process exited unexpectedly"));
    }
    // object is set here because the returned line was the one the callback last accepted.
    return ReplyLine{std::get<QByteArray>(std::move(line)), std::move(*object)};
}

} // namespace Tarnwick
