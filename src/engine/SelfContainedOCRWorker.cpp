/*
 * Drives the recognition worker process from the client side: each public call wraps its work in a
 * closure on the serial queue, so ensureRunningNow, recognizeNow and stop run one at a time on the
 * queue's thread. A start finds uv, launches it with the built arguments and environment, and
 * waits for one JSON line reporting ready. A recognition writes one JSON request line and reads
 * one reply line. The mutex guards the process being started and the cancelled and closing flags,
 * which cancelStartup and the destructor may change from other threads while a read blocks; stalls
 * at start-up are counted per model, and a worker that died is started again from the remembered
 * request.
 */
#include "engine/SelfContainedOCRWorker.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringDecoder>

namespace quillon::engine {

namespace {

using platform::JsonLineWorker;
using platform::LineError;

using Code = EngineError::Code;

// Stalled starts of one model after which it is no longer started in this run.
constexpr int kStalledStartTries = 2;

// An error that carries only its code, with no passed-on text.
EngineError error(Code code)
{
    return {code};
}

// A text of another program's (the worker's, the process layer's), passed on as it is.
EngineError passedOn(QString text)
{
    return {Code::reported, {std::move(text)}};
}

// The process layer's message becomes the error's text unchanged, so these failures always have
// the reported code.
EngineError fromPlatform(const platform::ProcessError& failure)
{
    return passedOn(failure.message);
}

// A message line: valid UTF-8 that, trimmed, is a JSON object.
std::optional<QJsonObject> messageObject(const QByteArray& line)
{
    // Stateless: each line is decoded on its own, with no partial sequence carried over from an
    // earlier line, so hasError speaks of this line only.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = QString(decoder.decode(line)).trimmed();
    // A line that does not open an object, such as a blank one, is rejected without a JSON parse.
    if (decoder.hasError() || !text.startsWith(QLatin1Char('{'))) return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // Valid JSON that is an array or a scalar is not a message either.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

} // namespace

SelfContainedOCRWorker::SelfContainedOCRWorker(std::optional<QString> resourcesFolder)
    : m_resourcesFolder(std::move(resourcesFolder)), m_queue(std::make_unique<platform::SerialQueue>())
{
}

SelfContainedOCRWorker::~SelfContainedOCRWorker()
{
    {
        std::lock_guard lock(m_activeMutex);
        // Set under the lock, so a start on the queue's thread sees it before it launches and
        // ensureRunningNow returns startupCancelled instead.
        m_closing = true;
    }
    // Killing the worker ends any read in progress; queued starts then refuse to begin.
    cancelStartup();
    m_channel.terminate();
    m_queue.reset();
    stopNow();
}

std::optional<QString> SelfContainedOCRWorker::applicationResourcesFolder()
{
    const QString folder = platform::resourcesFolder();
    // An empty path or one that is not a directory gives nothing, so no bundled uv is looked for
    // in a missing folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
    return folder;
}

std::optional<QString> SelfContainedOCRWorker::findUV(const std::optional<QString>& resourcesFolder,
                                                       const QString& home, const QString& pathVariable)
{
    QStringList candidates;
    // The bundled uv is listed first, so it wins over any installed one.
    if (resourcesFolder) candidates << *resourcesFolder + QStringLiteral("/bin/uv");
    candidates << home + QStringLiteral("/.local/bin/uv") << home + QStringLiteral("/.cargo/bin/uv")
               << QStringLiteral("/opt/homebrew/bin/uv") << QStringLiteral("/usr/local/bin/uv");
    // SkipEmptyParts drops the empty entries of "a::b" or a trailing colon, which would otherwise
    // add the candidate "/uv".
    for (const QString& entry : pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        candidates << entry + QStringLiteral("/uv");
    return platform::firstExecutable(candidates);
}

QStringList SelfContainedOCRWorker::workerArguments(const QString& modelID, const QString& scriptPath,
                                                    const QStringList& uvDependencies, bool offline)
{
    // Example: model "m", script "w.py", dependencies {"pillow"}, offline gives: run --offline
    // --no-project --with pillow python3 /absolute/w.py --model m.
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
    // With no resources folder the first entry is empty and is dropped by the loop below, so PATH
    // never starts with a colon.
    const QStringList entries{resourcesFolder ? *resourcesFolder + QStringLiteral("/bin") : QString(),
                              home + QStringLiteral("/.local/bin"),
                              QStringLiteral("/opt/homebrew/bin"),
                              QStringLiteral("/usr/local/bin"),
                              QStringLiteral("/usr/bin"),
                              QStringLiteral("/bin")};
    QStringList path;
    for (const QString& entry : entries)
        if (!entry.isEmpty()) path << entry;
    // The inherited PATH is replaced, not extended.
    base.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
    // Without it Python buffers output to a pipe, and the ready or reply line could sit unsent
    // while readLine waits for it.
    base.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    if (offline) {
        // Offline is announced to uv, the Hugging Face hub and transformers alike.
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

QFuture<WorkerStart> SelfContainedOCRWorker::ensureRunning(QString modelID, QString scriptPath,
                                                           QStringList uvDependencies, bool preferOffline,
                                                           ModelSource source)
{
    // Arguments are captured by value, so the queued closure does not depend on the caller's
    // objects once the call returns.
    return m_queue->run([this, modelID, scriptPath, uvDependencies, preferOffline, source] {
        return ensureRunningNow(modelID, scriptPath, uvDependencies, preferOffline, source);
    });
}

QFuture<WorkerReplyOutcome> SelfContainedOCRWorker::recognize(QString imagePath, QString task, int maxNewTokens)
{
    return m_queue->run([this, imagePath, task, maxNewTokens] { return recognizeNow(imagePath, task, maxNewTokens); });
}

QFuture<void> SelfContainedOCRWorker::stop()
{
    // Besides stopping, forgets the last start and the stall counts: no restart follows a stop,
    // and a model that stalled may be tried again.
    return m_queue->run([this] {
        stopNow();
        m_lastStart.reset();
        m_stalledStarts.clear();
    });
}

void SelfContainedOCRWorker::cancelStartup()
{
    std::lock_guard lock(m_activeMutex);
    // Set even when nothing is starting yet, so a launch that completes afterwards is terminated
    // by startWorker's check under this lock.
    m_cancelled = true;
    if (m_activeProcess) {
        if (m_activeProcess->isRunning()) m_activeProcess->terminate();
        m_activeProcess.reset();
    }
}

void SelfContainedOCRWorker::terminateNow()
{
    // The flag stays set until the next ensureRunningNow clears it, so restartAfterCrash refuses
    // to bring the worker back meanwhile.
    cancelStartup();
    m_channel.terminate();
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
    // The same model from the same source is already running: nothing to do. A different revision
    // or remote-code setting restarts it.
    if (m_channel.isRunning() && m_currentModelID == modelID && m_currentSource == source) return std::nullopt;
    {
        std::lock_guard lock(m_activeMutex);
        if (m_closing) return error(Code::startupCancelled);
        // Cleared per start, so a cancellation of an earlier start does not block this one.
        m_cancelled = false;
    }
    // Example: after two stalled starts of a model, the third ask returns the second stall's error
    // at once, without launching anything.
    if (auto stalled = stalledTooOften(modelID)) return stalled;
    WorkerStart failure;
    if (preferOffline) {
        failure = startWorker(modelID, scriptPath, uvDependencies, true, source);
        if (failure) {
            stopNow();
            // Anything but a cancellation (not cached after all, a broken offline environment)
            // gets one online try, unless that would be a stalled start too many.
            if (cancelled()) failure = error(Code::startupCancelled);
            else if (auto stalled = stalledTooOften(modelID)) failure = stalled;
            else failure = startWorker(modelID, scriptPath, uvDependencies, false, source);
        }
    } else if (cancelled()) {
        failure = error(Code::startupCancelled);
    } else {
        failure = startWorker(modelID, scriptPath, uvDependencies, false, source);
    }
    // Only a ready worker is remembered for restarts, and its model's stall count starts over.
    if (!failure) {
        m_lastStart = StartRequest{modelID, scriptPath, uvDependencies, preferOffline, source};
        m_stalledStarts.erase(modelID);
    }
    return failure;
}

WorkerStart SelfContainedOCRWorker::stalledTooOften(const QString& modelID) const
{
    const auto found = m_stalledStarts.find(modelID);
    // A count of 1 gives nothing; at kStalledStartTries the last stall's error is returned.
    if (found == m_stalledStarts.end() || found->second.count < kStalledStartTries) return std::nullopt;
    return found->second.last;
}

WorkerStart SelfContainedOCRWorker::startWorker(const QString& modelID, const QString& scriptPath,
                                                const QStringList& uvDependencies, bool offline,
                                                const ModelSource& source)
{
    // Any earlier worker is ended first, so at most one process runs.
    stopNow();
    const QString home = platform::homeFolder();
    const auto uv = findUV(m_resourcesFolder, home, qEnvironmentVariable("PATH"));
    if (!uv) return error(Code::runtimeUnavailable);

    platform::LaunchSpec spec;
    spec.executable = *uv;
    spec.arguments = workerArguments(modelID, scriptPath, uvDependencies, offline);
    spec.environment = workerEnvironment(QProcessEnvironment::systemEnvironment(), m_resourcesFolder, home, offline, source);
    if (auto failure = m_channel.launch(spec)) return fromPlatform(*failure);
    {
        std::lock_guard lock(m_activeMutex);
        // A cancel that came before this point found no process to kill, so the flag is checked
        // again once the process is registered.
        m_activeProcess = m_channel.process();
        if (m_cancelled) {
            m_channel.terminate();
            return error(Code::startupCancelled);
        }
    }

    bool stalled = false;
    // Only silence at start-up counts as a stall; an exit or other read failure is returned
    // without being counted.
    auto message = readMessage(JsonLineWorker::Wait::startup, &stalled);
    if (auto* failure = std::get_if<EngineError>(&message)) {
        if (stalled) {
            StalledStarts& stalls = m_stalledStarts[modelID];
            ++stalls.count;
            stalls.last = *failure;
        }
        return *failure;
    }
    const QJsonObject& object = std::get<QJsonObject>(message);
    // Ready must be exactly JSON true; "ready": 1 or "yes" falls through to the error path.
    if (object.value(QLatin1String("ready")) == QJsonValue(true)) {
        m_currentModelID = modelID;
        m_currentSource = source;
        return std::nullopt;
    }
    const QJsonValue reported = object.value(QLatin1String("error"));
    // The worker's own error text is passed on when it sent one; the half-started process is ended
    // either way.
    EngineError failure = reported.isString() ? passedOn(reported.toString()) : error(Code::workerFailedToInitialize);
    stopNow();
    return failure;
}

// The ready worker died (a crash or a hang under an earlier request): start it once more the
// way it was started, so the pages still waiting are not all sent to the fallback.
std::optional<EngineError> SelfContainedOCRWorker::restartAfterCrash()
{
    // A cancelled start or a termination asked for (the user chose the fallback, the program
    // ends) is not undone behind the caller's back.
    if (!m_lastStart || m_restartsLeft <= 0 || cancelled()) return error(Code::workerNotRunning);
    // Example: the first crash uses the one restart (1 to 0); if the worker dies again before any
    // reply, the next page gets workerNotRunning.
    --m_restartsLeft;
    const StartRequest start = *m_lastStart;
    return ensureRunningNow(start.modelID, start.scriptPath, start.uvDependencies, start.preferOffline, start.source);
}

WorkerReplyOutcome SelfContainedOCRWorker::recognizeNow(const QString& imagePath, const QString& task, int maxNewTokens)
{
    // No process, or its input closed: a worker that died under an earlier request is started
    // again before this request is written.
    if (!m_channel.isRunning() || !m_channel.hasInput()) {
        if (auto failure = restartAfterCrash()) return *failure;
    }

    const QJsonObject request{{QStringLiteral("image_path"), imagePath},
                              {QStringLiteral("task"), task},
                              {QStringLiteral("max_new_tokens"), maxNewTokens}};
    if (auto failure = m_channel.writeLine(QJsonDocument(request).toJson(QJsonDocument::Compact)))
        return fromPlatform(*failure);

    auto message = readMessage(JsonLineWorker::Wait::request);
    if (auto* failure = std::get_if<EngineError>(&message)) return *failure;
    // Any reply, failed or not, earns back the one restart, so a worker that answers between
    // crashes keeps being restarted.
    m_restartsLeft = 1;
    const QJsonObject& reply = std::get<QJsonObject>(message);
    const QJsonValue text = reply.value(QLatin1String("text"));
    if (reply.value(QLatin1String("ok")) == QJsonValue(true) && text.isString()) {
        const QJsonValue elapsed = reply.value(QLatin1String("elapsed_ms"));
        // A missing or non-numeric elapsed_ms becomes 0.
        return WorkerReply{text.toString(), elapsed.isDouble() ? elapsed.toDouble() : 0.0};
    }
    const QJsonValue reported = reply.value(QLatin1String("error"));
    // ok not true, or text not a string: the worker's error text when it gave one, else
    // recognitionFailed.
    return reported.isString() ? passedOn(reported.toString()) : error(Code::recognitionFailed);
}

WorkerMessage SelfContainedOCRWorker::readMessage(JsonLineWorker::Wait wait, bool* stalled)
{
    // With no output pipe there is nothing to wait on, so it fails at once.
    if (!m_channel.hasOutput()) return error(Code::workerOutputClosed);
    // The line accepted last is the one returned; its object is kept rather than parsed again.
    std::optional<QJsonObject> message;
    auto line = m_channel.readLine(wait, [&message](const QByteArray& bytes) {
        message = messageObject(bytes);
        return message.has_value();
    });
    if (auto* failure = std::get_if<LineError>(&line)) {
        // An ended stream leaves stalled untouched, which callers set to false beforehand.
        if (failure->kind == LineError::Kind::ended) return error(Code::workerExited);
        if (stalled) *stalled = failure->kind == LineError::Kind::silent;
        return passedOn(failure->message);
    }
    // No LineError means the predicate accepted a line, so message holds that line's object.
    return std::move(*message);
}

void SelfContainedOCRWorker::stopNow()
{
    std::shared_ptr<platform::ChildProcess> active;
    {
        std::lock_guard lock(m_activeMutex);
        // The process is taken out under the lock and terminated outside it, so cancelStartup on
        // another thread never waits on the termination.
        active = std::move(m_activeProcess);
        m_activeProcess.reset();
    }
    if (active && active->isRunning()) active->terminate();
    m_channel.reset();
    m_currentModelID.reset();
    // Clearing the model and source keeps ensureRunningNow's already-running shortcut from
    // matching a worker that is gone.
    m_currentSource = {};
}

} // namespace quillon::engine
