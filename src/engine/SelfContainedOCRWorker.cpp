#include "engine/SelfContainedOCRWorker.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringDecoder>

namespace quillon::engine {

namespace {

// A reply is a few kilobytes; a worker that streams megabytes without a line feed is broken,
// and its line is dropped rather than held in memory without bound.
constexpr qsizetype kMaxLineBytes = 64 * 1024 * 1024;

EngineError error(const char* text)
{
    return {QString::fromUtf8(text)};
}

EngineError fromPlatform(const platform::ProcessError& failure)
{
    return {failure.message};
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

SelfContainedOCRWorker::SelfContainedOCRWorker(std::optional<QString> resourcesFolder)
    : m_resourcesFolder(std::move(resourcesFolder))
{
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(-1);
}

SelfContainedOCRWorker::~SelfContainedOCRWorker()
{
    {
        std::lock_guard lock(m_activeMutex);
        m_closing = true;
    }
    // Killing the worker ends any read in progress; queued starts then refuse to begin.
    cancelStartup();
    m_thread.waitForDone();
    stopNow();
}

std::optional<QString> SelfContainedOCRWorker::applicationResourcesFolder()
{
    const QString folder = platform::resourcesFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
    return folder;
}

std::optional<QString> SelfContainedOCRWorker::findUV(const std::optional<QString>& resourcesFolder,
                                                       const QString& home, const QString& pathVariable)
{
    QStringList candidates;
    if (resourcesFolder) candidates << *resourcesFolder + QStringLiteral("/bin/uv");
    candidates << home + QStringLiteral("/.local/bin/uv") << home + QStringLiteral("/.cargo/bin/uv")
               << QStringLiteral("/opt/homebrew/bin/uv") << QStringLiteral("/usr/local/bin/uv");
    for (const QString& entry : pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        candidates << entry + QStringLiteral("/uv");
    for (const QString& candidate : candidates)
        if (isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

QStringList SelfContainedOCRWorker::workerArguments(const QString& modelID, const QString& scriptPath,
                                                    const QStringList& uvDependencies, bool offline)
{
    QStringList arguments{QStringLiteral("run")};
    if (offline) arguments << QStringLiteral("--offline");
    arguments << QStringLiteral("--no-project");
    for (const QString& requirement : uvDependencies) arguments << QStringLiteral("--with") << requirement;
    arguments << QStringLiteral("python3") << QFileInfo(scriptPath).absoluteFilePath() << QStringLiteral("--model")
              << modelID;
    return arguments;
}

QProcessEnvironment SelfContainedOCRWorker::workerEnvironment(QProcessEnvironment base,
                                                              const std::optional<QString>& resourcesFolder,
                                                              const QString& home, bool offline,
                                                              const ModelSource& source)
{
    const QStringList entries{resourcesFolder ? *resourcesFolder + QStringLiteral("/bin") : QString(),
                              home + QStringLiteral("/.local/bin"),
                              QStringLiteral("/opt/homebrew/bin"),
                              QStringLiteral("/usr/local/bin"),
                              QStringLiteral("/usr/bin"),
                              QStringLiteral("/bin")};
    QStringList path;
    for (const QString& entry : entries)
        if (!entry.isEmpty()) path << entry;
    base.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
    base.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    if (offline) {
        for (const char* name : {"UV_OFFLINE", "HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE"})
            base.insert(QString::fromLatin1(name), QStringLiteral("1"));
    }
    // An inherited value must never turn on remote code or pin another commit.
    const QString revisionName = QStringLiteral("QUILLON_MODEL_REVISION");
    const QString remoteCodeName = QStringLiteral("QUILLON_TRUST_REMOTE_CODE");
    base.remove(revisionName);
    base.remove(remoteCodeName);
    if (!source.revision.isEmpty()) base.insert(revisionName, source.revision);
    if (source.trustRemoteCode) base.insert(remoteCodeName, QStringLiteral("1"));
    return base;
}

// --- The asynchronous face: every call is queued on the object's one thread.

template <typename T, typename Work>
QFuture<T> SelfContainedOCRWorker::enqueue(Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    m_thread.start([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<T>) work();
        else promise->addResult(work());
        promise->finish();
    });
    return future;
}

QFuture<WorkerStart> SelfContainedOCRWorker::ensureRunning(QString modelID, QString scriptPath,
                                                           QStringList uvDependencies, bool preferOffline,
                                                           ModelSource source)
{
    return enqueue<WorkerStart>([this, modelID, scriptPath, uvDependencies, preferOffline, source] {
        return ensureRunningNow(modelID, scriptPath, uvDependencies, preferOffline, source);
    });
}

QFuture<WorkerReplyOutcome> SelfContainedOCRWorker::recognize(QString imagePath, QString task, int maxNewTokens)
{
    return enqueue<WorkerReplyOutcome>(
        [this, imagePath, task, maxNewTokens] { return recognizeNow(imagePath, task, maxNewTokens); });
}

QFuture<void> SelfContainedOCRWorker::stop()
{
    return enqueue<void>([this] { stopNow(); });
}

void SelfContainedOCRWorker::cancelStartup()
{
    std::lock_guard lock(m_activeMutex);
    m_cancelled = true;
    if (m_activeProcess) {
        if (m_activeProcess->isRunning()) m_activeProcess->terminate();
        m_activeProcess.reset();
    }
}

// A worker whose output has ended counts as gone although the system may not have reaped it
// yet; otherwise a restart right after a crash would find the dying process "running".
bool SelfContainedOCRWorker::workerAlive() const
{
    return m_process && m_process->isRunning() && !m_outputEnded;
}

bool SelfContainedOCRWorker::cancelled() const
{
    std::lock_guard lock(m_activeMutex);
    return m_cancelled;
}

// --- The worker thread's side.

WorkerStart SelfContainedOCRWorker::ensureRunningNow(const QString& modelID, const QString& scriptPath,
                                                     const QStringList& uvDependencies, bool preferOffline,
                                                     const ModelSource& source)
{
    if (workerAlive() && m_currentModelID == modelID && m_currentSource == source) return std::nullopt;
    {
        std::lock_guard lock(m_activeMutex);
        if (m_closing) return error("Startup cancelled");
        m_cancelled = false;
    }
    if (preferOffline) {
        if (!startWorker(modelID, scriptPath, uvDependencies, true, source)) return std::nullopt;
        stopNow();
        if (cancelled()) return error("Startup cancelled");
        // Anything else (not cached after all, a broken offline environment) gets one online try.
    }
    if (cancelled()) return error("Startup cancelled");
    return startWorker(modelID, scriptPath, uvDependencies, false, source);
}

WorkerStart SelfContainedOCRWorker::startWorker(const QString& modelID, const QString& scriptPath,
                                                const QStringList& uvDependencies, bool offline,
                                                const ModelSource& source)
{
    stopNow();
    const QString home = platform::homeFolder();
    const auto uv = findUV(m_resourcesFolder, home, qEnvironmentVariable("PATH"));
    if (!uv) return error("Local model runtime unavailable");

    platform::LaunchSpec spec;
    spec.executable = *uv;
    spec.arguments = workerArguments(modelID, scriptPath, uvDependencies, offline);
    spec.environment =
        workerEnvironment(QProcessEnvironment::systemEnvironment(), m_resourcesFolder, home, offline, source);
    auto launched = platform::ChildProcess::launch(spec);
    if (auto* failure = std::get_if<platform::ProcessError>(&launched)) return fromPlatform(*failure);
    auto process = std::get<std::shared_ptr<platform::ChildProcess>>(std::move(launched));
    // The worker may print freely on standard error; nobody reads it.
    platform::discardUntilEnd(process->standardError());

    m_process = process;
    {
        std::lock_guard lock(m_activeMutex);
        m_activeProcess = process;
        if (m_cancelled) {
            process->terminate();
            return error("Startup cancelled");
        }
    }
    m_stdinHandle = process->standardInput();
    m_stdoutHandle = process->standardOutput();
    m_stderrHandle = process->standardError();
    m_stdoutBuffer.clear();
    m_scannedBytes = 0;
    m_skippingLongLine = false;
    m_outputEnded = false;

    auto message = readMessage();
    if (auto* failure = std::get_if<EngineError>(&message)) return *failure;
    const QJsonObject& object = std::get<QJsonObject>(message);
    if (object.value(QLatin1String("ready")) == QJsonValue(true)) {
        m_currentModelID = modelID;
        m_currentSource = source;
        return std::nullopt;
    }
    const QJsonValue reported = object.value(QLatin1String("error"));
    EngineError failure = reported.isString() ? EngineError{reported.toString()} : error("Worker failed to initialize");
    stopNow();
    return failure;
}

WorkerReplyOutcome SelfContainedOCRWorker::recognizeNow(const QString& imagePath, const QString& task, int maxNewTokens)
{
    if (!workerAlive() || !m_stdinHandle) return error("Worker process not running");

    const QJsonObject request{{QStringLiteral("image_path"), imagePath},
                              {QStringLiteral("task"), task},
                              {QStringLiteral("max_new_tokens"), maxNewTokens}};
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    if (auto failure = m_stdinHandle->write(line)) return fromPlatform(*failure);

    auto message = readMessage();
    if (auto* failure = std::get_if<EngineError>(&message)) return *failure;
    const QJsonObject& reply = std::get<QJsonObject>(message);
    const QJsonValue text = reply.value(QLatin1String("text"));
    if (reply.value(QLatin1String("ok")) == QJsonValue(true) && text.isString()) {
        const QJsonValue elapsed = reply.value(QLatin1String("elapsed_ms"));
        return WorkerReply{text.toString(), elapsed.isDouble() ? elapsed.toDouble() : 0.0};
    }
    const QJsonValue reported = reply.value(QLatin1String("error"));
    return reported.isString() ? EngineError{reported.toString()} : error("Recognition failed");
}

WorkerMessage SelfContainedOCRWorker::readMessage()
{
    if (!m_stdoutHandle) return error("Worker stdout closed");
    for (;;) {
        if (auto object = takeLine()) return *object;
        if (m_stdoutBuffer.indexOf('\n', m_scannedBytes) >= 0) continue; // a skipped line; look again
        m_scannedBytes = m_stdoutBuffer.size();
        auto read = m_stdoutHandle->readAvailable();
        if (auto* failure = std::get_if<platform::ProcessError>(&read)) return fromPlatform(*failure);
        const QByteArray& bytes = std::get<QByteArray>(read);
        if (bytes.isEmpty()) {
            m_outputEnded = true;
            return error("Worker exited unexpectedly");
        }
        m_stdoutBuffer += bytes;
        if (m_stdoutBuffer.size() > kMaxLineBytes && m_stdoutBuffer.indexOf('\n', m_scannedBytes) < 0) {
            m_stdoutBuffer.clear();
            m_scannedBytes = 0;
            m_skippingLongLine = true;
        }
    }
}

// Consumes complete lines from the buffer until one holds a JSON object; nothing when the
// buffer has no complete line left.
std::optional<QJsonObject> SelfContainedOCRWorker::takeLine()
{
    for (;;) {
        const qsizetype end = m_stdoutBuffer.indexOf('\n', m_scannedBytes);
        if (end < 0) return std::nullopt;
        const QByteArray line = m_stdoutBuffer.left(end);
        m_stdoutBuffer.remove(0, end + 1);
        m_scannedBytes = 0;
        if (m_skippingLongLine) {
            m_skippingLongLine = false;
            continue;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = QString(decoder.decode(line)).trimmed();
        if (decoder.hasError() || !text.startsWith(QLatin1Char('{'))) continue;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) continue;
        return document.object();
    }
}

void SelfContainedOCRWorker::stopNow()
{
    std::shared_ptr<platform::ChildProcess> active;
    {
        std::lock_guard lock(m_activeMutex);
        active = std::move(m_activeProcess);
        m_activeProcess.reset();
    }
    const auto& ending = active ? active : m_process;
    if (ending && ending->isRunning()) ending->terminate();
    m_process.reset();
    m_stdinHandle.reset();
    m_stdoutHandle.reset();
    m_stderrHandle.reset();
    m_currentModelID.reset();
    m_currentSource = {};
    m_stdoutBuffer.clear();
    m_scannedBytes = 0;
    m_skippingLongLine = false;
    m_outputEnded = false;
}

} // namespace quillon::engine
