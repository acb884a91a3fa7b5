/*
 * Decides who answers each recognition request: a local model run by a worker process, a model
 * server, or the platform recognizer. It also keeps observable state that the interface watches:
 * phase, in-flight count, fallback flag and reason, and cold-download progress. On each call,
 * recognize reads the registry's active OCR candidate and sends the page to recognizeOnServer, to
 * the worker, or straight to the platform recognizer. Any model or server failure switches to the
 * fallback, records the reason, and lets the platform recognizer answer that page. updateAnswerer
 * derives a summary of who would answer from the same state, and every setter that changes that
 * state runs it again. Server reachability checks carry a generation number, so only the latest
 * refresh's results are kept.
 */
#include "engine/OCREngine.h"

#include "engine/ServerKey.h"
#include "engine/ServerProtocol.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "platform/SecretStore.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

namespace quillon::engine {

namespace {

using Tarnwick::ModelCandidate;
using Tarnwick::ModelRegistry;
using Tarnwick::ModelSlot;

// Package lists for the worker, chosen by uvDependencies: the first for candidates whose runtime
// or id mentions mlx, the second for every other candidate.
const QStringList kMLXRequirements{QStringLiteral("mlx-vlm>=0.4.3"), QStringLiteral("pillow")};
const QStringList kTransformersRequirements{QStringLiteral("torch>=2.5,<3"), QStringLiteral("transformers>=5.0,<6"),
                                            QStringLiteral("accelerate>=1.0,<2"), QStringLiteral("pillow"),
                                            QStringLiteral("einops>=0.8,<1")};

// The platform recognizer as a background task at the priority of work the user waits for.
QFuture<VisionOutcome> visionInBackground(const QString& imagePath, OCRTask task)
{
    // The lambda takes its arguments by value, so the background call does not depend on the
    // caller's frame.
    return QtConcurrent::task([](QString path, OCRTask t) { return OCREngine::recognizeWithVision(path, t); })
        .withArguments(imagePath, task)
        .withPriority(QThread::HighPriority)
        .spawn();
}

RecognitionResult platformResult(const VisionOutcome& outcome)
{
    // An error passes through unchanged; recognized text becomes an outcome whose second field is
    // true, where the model and server paths set it to false.
    if (const auto* failure = std::get_if<EngineError>(&outcome)) return *failure;
    const auto& recognized = std::get<VisionRecognition>(outcome);
    return RecognitionOutcome{recognized.text, true, recognized.elapsedMs, recognized.producer};
}

} // namespace

// The default engine uses the shared registry and the worker script from the resources folder; the
// second constructor lets tests or callers supply both.
OCREngine::OCREngine(QObject* parent) : OCREngine(ModelRegistry::shared(), &OCREngine::ocrWorkerScriptURL, parent) {}

OCREngine::OCREngine(ModelRegistry& registry, ScriptLocator workerScript, QObject* parent)
    : QObject(parent), m_registry(registry), m_workerScript(std::move(workerScript)),
      m_worker(std::make_unique<SelfContainedOCRWorker>()), m_server(std::make_unique<OCRServerClient>())
{
    selectDefaultModelUnlessChosen();
    // Server statuses are refreshed only after refreshServerStatus has run once, and
    // updateAnswerer returns at once until checkAnswerer has created the answerer.
    connect(&m_registry, &ModelRegistry::manifestChanged, this, [this] {
        if (m_watchingServers) refreshServerStatus();
        updateAnswerer();
    });
}

OCREngine::~OCREngine() = default;

void OCREngine::selectDefaultModelUnlessChosen()
{
    // After selectModel the preference is set and the registry's choice stands; otherwise the
    // default is selected only if it is among the OCR slot's candidates.
    if (platform::boolPreference(kUserSelectedModelKey).value_or(false)) return;
    const auto slot = m_registry.config(ModelSlot::ocr);
    if (!slot) return;
    for (const ModelCandidate& candidate : slot->candidates) {
        if (candidate.id == kDefaultModelID) {
            m_registry.selectModel(kDefaultModelID, ModelSlot::ocr);
            return;
        }
    }
}

// --- Class-level operations

QString OCREngine::resolvedModelID(const ModelCandidate& candidate)
{
    // Ids containing this substring, in any letter case, are loaded as kUpgradedModelID instead;
    // every other id is used unchanged.
    if (candidate.id.toLower().contains(QLatin1String("qwen2.5-vl-7b"))) return kUpgradedModelID;
    return candidate.id;
}

double OCREngine::coldDownloadSizeGB(const ModelCandidate& candidate)
{
    // Matched on the resolved id. Two id patterns have fixed sizes; any other id uses the
    // candidate's own sizeGB, or 1.9 when that is zero or negative. For example, a candidate with
    // sizeGB 0 and no matching id reports 1.9.
    const QString id = resolvedModelID(candidate).toLower();
    if (id.contains(QLatin1String("qwen3-vl-8b"))) return 5.8;
    if (id.contains(QLatin1String("paddleocr"))) return 1.9;
    return candidate.sizeGB > 0 ? candidate.sizeGB : 1.9;
}

QStringList OCREngine::uvDependencies(const ModelCandidate& candidate)
{
    // Uses the candidate's own id, not the resolved one, together with its runtime name.
    const QString id = candidate.id.toLower();
    const bool mlx = candidate.runtime.toLower().contains(QLatin1String("mlx"))
                     || id.startsWith(QLatin1String("mlx-community/")) || id.contains(QLatin1String("-mlx"));
    return mlx ? kMLXRequirements : kTransformersRequirements;
}

ModelSource OCREngine::modelSource(const ModelCandidate& candidate)
{
    // A substituted model gets a default source instead of the candidate's revision and
    // remote-code flag, because those describe the candidate's own id.
    if (resolvedModelID(candidate) != candidate.id) return {};
    return {candidate.revision, candidate.trustRemoteCode};
}

bool OCREngine::needsUnpinnedCode(const ModelCandidate& candidate)
{
    const ModelSource source = modelSource(candidate);
    // Remote code without a pinned revision is refused, so both cannotStart and recognize keep
    // such candidates away from the worker.
    return source.trustRemoteCode && source.revision.isEmpty();
}

bool OCREngine::isCached(const ModelCandidate& candidate)
{
    // Checked under the id and revision the worker will actually load.
    return ModelRegistry::cacheStatus(resolvedModelID(candidate), modelSource(candidate).revision).isCached();
}

std::optional<EngineError> OCREngine::cannotStart(const ModelCandidate& candidate) const
{
    using Code = EngineError::Code;
    // The order decides which reason is reported: servers never fail here, then unpinned code,
    // then a missing worker script, then uv not found when checkAnswerer last looked.
    if (candidate.server) return std::nullopt;
    if (needsUnpinnedCode(candidate)) return EngineError{Code::unpinnedCode, {candidate.id}};
    if (!m_workerScript || !m_workerScript()) return EngineError{Code::workerScriptMissing};
    if (!m_uvFound) return EngineError{Code::runtimeUnavailable};
    return std::nullopt;
}

void OCREngine::checkAnswerer()
{
    // Searches the resources folder, the home folder and PATH; only whether uv was found is kept.
    m_uvFound = SelfContainedOCRWorker::findUV(SelfContainedOCRWorker::applicationResourcesFolder(),
                                               platform::homeFolder(), qEnvironmentVariable("PATH"))
                    .has_value();
    // Creating the answerer here is what turns updateAnswerer on; the existing answerer is kept on
    // later calls.
    if (!m_answerer) m_answerer = Answerer{};
    updateAnswerer();
}

void OCREngine::updateAnswerer()
{
    if (!m_answerer) return; // not looked at yet
    using Code = EngineError::Code;
    Answerer next;
    next.chosen = m_registry.activeCandidate(ModelSlot::ocr);
    // Reasons are checked in priority order: the session's choice of the platform recognizer, no
    // model chosen, the recorded reason of an earlier fallback, then whether a local model could
    // start.
    if (m_preferVisionForSession) next.reason = EngineError{Code::visionChosen};
    else if (!next.chosen) next.reason = EngineError{Code::noModelChosen};
    else if (m_usingVisionFallback && m_fallbackReason) next.reason = m_fallbackReason;
    else if (!next.chosen->server) next.reason = cannotStart(*next.chosen);
    // Only when no reason was found does the kind become server or model; otherwise it keeps
    // Answerer's default.
    if (!next.reason) next.kind = next.chosen && next.chosen->server ? Answerer::Kind::server : Answerer::Kind::model;
    // The signal fires only when the summary actually differs, so setters can call this as often
    // as they like.
    if (next == *m_answerer) return;
    *m_answerer = std::move(next);
    Q_EMIT answererChanged();
}

std::optional<QString> OCREngine::ocrWorkerScriptURL()
{
    // There is no application bundle here; the resources folder is the one place.
    const QString script = platform::resourcesFolder() + QStringLiteral("/workers/ocr_worker.py");
    // A missing file is reported as nullopt, which cannotStart and recognize treat as
    // workerScriptMissing.
    if (QFileInfo(script).isFile()) return script;
    return std::nullopt;
}

std::variant<ModelCandidate, EngineError> OCREngine::serverCandidate(const QString& baseURL, const QString& model,
                                                                     const QString& apiKeyEnv, int concurrency)
{
    // Checked in order: the address, then a non-empty model name, then concurrency from 1 to the
    // maximum; the first failure is returned.
    const auto url = checkedServerURL(baseURL);
    if (const auto* refused = std::get_if<EngineError>(&url)) return *refused;
    if (model.trimmed().isEmpty()) return EngineError{EngineError::Code::serverNeedsModel};
    if (concurrency < 1 || concurrency > Tarnwick::ServerEndpoint::kMaxConcurrency)
        return EngineError{EngineError::Code::concurrencyOutOfRange,
                           {QString::number(Tarnwick::ServerEndpoint::kMaxConcurrency)}};
    // The trailing slash is stripped, so the same server typed with or without it hashes to the
    // same id.
    const QString address = std::get<QUrl>(url).toString(QUrl::StripTrailingSlash);
    const QString name = model.trimmed();
    // The id names the pair without spelling out the model: lists label candidates by words in
    // their ids ("qwen"), which must not turn a server into a local model.
    const QByteArray pair = (address + QLatin1Char('\n') + name).toUtf8();
    // The first 16 hex digits of the SHA-256 of address, newline and model name: adding the same
    // server twice gives the same id.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(pair, QCryptographicHash::Sha256).toHex().left(16));
    // The key comes from the named environment variable, if any; the secret-store flag starts
    // false until setServerAPIKey stores a key.
    ModelCandidate candidate{QStringLiteral("server-") + digest,
                             kServerTitle,
                             QString(),
                             0,
                             kServerRuntime,
                             QStringLiteral("Recognition on a model server"),
                             {},
                             false,
                             Tarnwick::ServerEndpoint{address, name, apiKeyEnv.trimmed(), false, concurrency}};
    return candidate;
}

QString OCREngine::serverDescription(const ModelCandidate& candidate)
{
    if (!candidate.server) return {};
    // Host label and model name joined by a middle dot; empty for local candidates.
    return serverHostLabel(candidate.server->baseURL) + QStringLiteral(" · ") + candidate.server->model;
}

VisionOutcome OCREngine::recognizeWithVision(const QString& imagePath, OCRTask task)
{
    return engine::recognizeWithVision(imagePath, task);
}

QCoro::Task<RecognitionResult> OCREngine::spot(QString imagePath)
{
    // Spotting always uses the platform recognizer, whatever model is chosen, and leaves the
    // engine's state untouched.
    co_return platformResult(co_await visionInBackground(imagePath, OCRTask::spotting));
}

// --- Recognition

QCoro::Task<RecognitionResult> OCREngine::recognize(QString imagePath, OCRTask task)
{
    // Checked after each await before any engine state is touched, because this coroutine can
    // outlive the engine.
    QPointer<OCREngine> self(this);
    const auto candidate = m_registry.activeCandidate(ModelSlot::ocr);
    const auto script = m_workerScript ? m_workerScript() : std::nullopt;
    // Servers are routed first because they need no worker script.
    if (!m_preferVisionForSession && candidate && candidate->server)
        co_return co_await recognizeOnServer(*candidate, imagePath, task);
    // The platform recognizer answers without the worker. The reason follows the same order as
    // this condition: the session's choice outranks a missing model, which outranks a missing
    // script, which outranks unpinned code. This path does not count the page as in flight.
    if (m_preferVisionForSession || !candidate || !script || needsUnpinnedCode(*candidate)) {
        setUsingVisionFallback(true);
        setPhase(Phase::fallback);
        using Code = EngineError::Code;
        noteFallback(m_preferVisionForSession ? EngineError{Code::visionChosen}
                     : !candidate           ? EngineError{Code::noModelChosen}
                     : !script              ? EngineError{Code::workerScriptMissing}
                                            : EngineError{Code::unpinnedCode, {candidate->id}});
        co_return platformResult(co_await visionInBackground(imagePath, task));
    }

    // Loading and the cache check use the resolved id, so a substituted candidate downloads and
    // loads the substitute.
    const QString modelID = resolvedModelID(*candidate);
    const ModelSource source = modelSource(*candidate);
    const bool cached = isCached(*candidate);
    // Counted from here; every later return made while the engine still exists decrements the
    // count exactly once.
    setInFlight(m_inFlight + 1);
    // The loading phase and the download counter appear only when a different model must be
    // loaded; pages for the model already loaded skip them.
    if (m_loadedModelID != modelID) {
        setPhase(Phase::loading);
        // Only an uncached model counts as a cold download; its expected size and the seconds
        // counter last until stopDownloadTimer.
        if (!cached) {
            setIsDownloadingColdModel(true);
            setDownloadingModelSizeGB(coldDownloadSizeGB(*candidate));
            startDownloadTimer();
        }
    }

    // Filled by whichever step fails: the worker's start or its reply.
    EngineError modelFailure;
    const WorkerStart startFailure =
        co_await m_worker->ensureRunning(modelID, *script, uvDependencies(*candidate), cached, source);
    // The engine may have been discarded while the worker started: answer without its state.
    if (!self) co_return platformResult(co_await visionInBackground(imagePath, task));
    if (!startFailure) {
        stopDownloadTimer();
        m_loadedModelID = modelID;
        setUsingVisionFallback(false);
        setPhase(Phase::ready);
        const WorkerReplyOutcome reply =
            co_await m_worker->recognize(imagePath, QString::fromUtf8(rawValue(task).data(), rawValue(task).size()), kMaxNewTokens);
        if (!self) co_return platformResult(co_await visionInBackground(imagePath, task));
        if (const auto* answer = std::get_if<WorkerReply>(&reply)) {
            setInFlight(m_inFlight - 1);
            stopDownloadTimer();
            // Another page's failure may have switched to the fallback meanwhile; the worker
            // answered after all (restarted), so it is the model that is in use. A choice of
            // the user's made meanwhile stands.
            if (m_usingVisionFallback && !m_preferVisionForSession) {
                m_loadedModelID = modelID;
                setUsingVisionFallback(false);
                setPhase(Phase::ready);
            }
            // The fallback reason is cleared only when the model is in use; if the user chose the
            // platform recognizer meanwhile, the reason stays.
            if (!m_usingVisionFallback) setFallbackReason(std::nullopt);
            ResultProducer producer{ResultProducer::Kind::model};
            producer.model = modelID;
            producer.revision = source.revision;
            // false marks a model answer, as opposed to the platform recognizer's true.
            co_return RecognitionOutcome{answer->text, false, answer->elapsedMs, producer};
        }
        modelFailure = std::get<EngineError>(reply);
    } else {
        modelFailure = *startFailure;
    }

    // Any model failure: the model is tried again next time, the platform answers now.
    switchToFallback();
    // Recorded after switchToFallback, so listeners to fellBack already see the fallback phase.
    noteFallback(modelFailure);
    const VisionOutcome vision = co_await visionInBackground(imagePath, task);
    // Decremented only while the engine exists; a discarded engine's counters no longer matter.
    if (self) {
        setInFlight(m_inFlight - 1);
        stopDownloadTimer();
    }
    co_return platformResult(vision);
}

QCoro::Task<RecognitionResult> OCREngine::recognizeOnServer(ModelCandidate candidate, QString imagePath, OCRTask task)
{
    QPointer<OCREngine> self(this);
    // Counted the same way as in recognize: decremented on the answer or after the fallback, and
    // skipped once the engine is gone.
    setInFlight(m_inFlight + 1);
    // Servers get no download counter, only the loading phase until the first answer arrives.
    if (m_loadedModelID != candidate.id) setPhase(Phase::loading);

    std::optional<EngineError> modelFailure;
    const std::variant<QString, EngineError> key = co_await serverKey(candidate);
    if (!self) co_return platformResult(co_await visionInBackground(imagePath, task));
    // Prompts are loaded once and kept; a failed load leaves them empty, so the next page tries
    // again.
    if (!m_prompts) {
        auto loaded = TaskPrompts::load(TaskPrompts::defaultPath());
        if (auto* prompts = std::get_if<TaskPrompts>(&loaded)) m_prompts = std::move(*prompts);
        else modelFailure = std::get<EngineError>(loaded);
    }
    // Assigned after the prompt check, so a key failure takes the place of a prompt failure as the
    // reported reason.
    if (const auto* failure = std::get_if<EngineError>(&key)) modelFailure = *failure;

    if (!modelFailure) {
        // Reached only when both the prompts and the key are present, so both dereferences hold.
        ServerPage page{*candidate.server, std::get<QString>(key), imagePath,
                        m_prompts->promptFor(candidate.server->model, task)};
        QFuture<WorkerReplyOutcome> asking = m_server->recognize(std::move(page));
        const WorkerReplyOutcome reply = co_await asking;
        if (!self) co_return platformResult(co_await visionInBackground(imagePath, task));
        if (const auto* answer = std::get_if<WorkerReply>(&reply)) {
            setInFlight(m_inFlight - 1);
            // The server answered: it is the model in use, also after another page's failure,
            // unless the user chose the platform recognizer meanwhile.
            if (!m_preferVisionForSession) {
                m_loadedModelID = candidate.id;
                setUsingVisionFallback(false);
                setPhase(Phase::ready);
                setFallbackReason(std::nullopt);
            }
            ResultProducer producer{ResultProducer::Kind::server};
            producer.address = candidate.server->baseURL;
            producer.model = candidate.server->model;
            co_return RecognitionOutcome{answer->text, false, answer->elapsedMs, producer};
        }
        modelFailure = std::get<EngineError>(reply);
    }

    switchToFallback();
    noteFallback(*modelFailure);
    const VisionOutcome vision = co_await visionInBackground(imagePath, task);
    if (self) setInFlight(m_inFlight - 1);
    co_return platformResult(vision);
}

QCoro::Task<std::variant<QString, EngineError>> OCREngine::serverKey(ModelCandidate candidate)
{
    QPointer<OCREngine> self(this);
    // Only keys held in the secret store are cached in memory; a key named by an environment
    // variable is looked up on every call.
    const bool stored = candidate.server && candidate.server->apiKeyEnv.isEmpty() && candidate.server->apiKeyInSecretStore;
    if (stored && m_storedKeys.contains(candidate.id)) co_return m_storedKeys.value(candidate.id);
    std::variant<QString, EngineError> key = co_await serverAPIKey(candidate);
    // Failures are not cached, so the next call asks again.
    if (self && stored && std::holds_alternative<QString>(key)) m_storedKeys.insert(candidate.id, std::get<QString>(key));
    co_return key;
}

// --- Server candidates for the engine sheet

void OCREngine::refreshServerStatus()
{
    // From now on, registry changes also refresh these statuses.
    m_watchingServers = true;
    // Raising the generation makes every check still running from an earlier refresh drop its
    // result.
    const quint64 generation = ++m_statusGeneration;
    QList<ServerStatus> statuses;
    if (const auto slot = m_registry.config(ModelSlot::ocr)) {
        for (const ModelCandidate& candidate : slot->candidates)
            if (candidate.server) statuses.append(ServerStatus{candidate, ServerStatus::Reachability::checking, std::nullopt});
    }
    // Each server is listed as checking before any check has run.
    m_serverStatuses = statuses;
    Q_EMIT serverStatusesChanged();
    // One check per server, all running at once; each updates its own entry when it finishes.
    for (const ServerStatus& status : statuses) checkServer(status.candidate, generation);
}

QCoro::Task<> OCREngine::checkServer(ModelCandidate candidate, quint64 generation)
{
    QPointer<OCREngine> self(this);
    const std::variant<QString, EngineError> key = co_await serverKey(candidate);
    // Results from an older refresh are dropped, so a slow check cannot overwrite a newer one.
    if (!self || generation != m_statusGeneration) co_return;
    // A key that cannot be found marks the server unreachable without probing it.
    if (const auto* failure = std::get_if<EngineError>(&key)) {
        updateServerStatus(candidate.id, ServerStatus::Reachability::unreachable, *failure);
        co_return;
    }
    QFuture<std::optional<EngineError>> probing = m_server->probe(*candidate.server, std::get<QString>(key));
    const std::optional<EngineError> failure = co_await probing;
    if (!self || generation != m_statusGeneration) co_return;
    updateServerStatus(candidate.id,
                       failure ? ServerStatus::Reachability::unreachable : ServerStatus::Reachability::reachable, failure);
}

void OCREngine::updateServerStatus(const QString& candidateID, ServerStatus::Reachability reachability,
                                   const std::optional<EngineError>& reason)
{
    // Only the first entry with this id changes, and the signal fires only on a real change; an id
    // no longer listed is ignored.
    for (ServerStatus& status : m_serverStatuses) {
        if (status.candidate.id != candidateID) continue;
        if (status.reachability == reachability && status.reason == reason) return;
        status.reachability = reachability;
        status.reason = reason;
        Q_EMIT serverStatusesChanged();
        return;
    }
}

QCoro::Task<std::optional<EngineError>> OCREngine::setServerAPIKey(QString candidateID, QString key)
{
    QPointer<OCREngine> self(this);
    // Stored trimmed, the same form that is cached below and later returned by serverKey.
    const std::optional<QString> failure = co_await platform::writeSecret(candidateID, key.trimmed());
    // A storage failure is returned even if the engine is gone, since reporting it touches no
    // engine state.
    if (failure) co_return EngineError{EngineError::Code::keyNotKept, {*failure}};
    if (!self) co_return std::nullopt;
    m_storedKeys.insert(candidateID, key.trimmed());
    const auto slot = m_registry.config(ModelSlot::ocr);
    if (!slot) co_return std::nullopt;
    // Each matching server candidate is copied, changed and put back into the OCR slot.
    for (ModelCandidate candidate : slot->candidates) {
        if (candidate.id != candidateID || !candidate.server) continue;
        // The stored key is the one the user just gave; a variable named earlier no longer applies.
        candidate.server->apiKeyEnv.clear();
        candidate.server->apiKeyInSecretStore = true;
        m_registry.putCandidate(candidate, ModelSlot::ocr, false);
    }
    co_return std::nullopt;
}

void OCREngine::switchToFallback()
{
    stopDownloadTimer();
    // Forgetting the loaded id makes the next recognize treat the model as not loaded and show the
    // loading phase again.
    m_loadedModelID.reset();
    setUsingVisionFallback(true);
    setPhase(Phase::fallback);
}

void OCREngine::noteFallback(const EngineError& reason)
{
    // Two channels: the stored reason, for anyone reading state later, and fellBack, for listeners
    // to this event.
    setFallbackReason(reason);
    Q_EMIT fellBack(reason);
}

void OCREngine::useVisionNow()
{
    // Lasts only for the session; it is not saved as a preference, and selectModel clears it.
    m_preferVisionForSession = true;
    switchToFallback();
    // Cancelling the worker's startup also ends any model load that is in progress.
    m_worker->cancelStartup();
    updateAnswerer();
}

void OCREngine::selectModel(const QString& id)
{
    // Marks the choice as the user's, so selectDefaultModelUnlessChosen no longer overrides it.
    platform::setBoolPreference(kUserSelectedModelKey, true);
    m_registry.selectModel(id, ModelSlot::ocr);
    m_preferVisionForSession = false;
    stopDownloadTimer();
    // Back to idle with nothing loaded, so the next page loads the new model through
    // ensureRunning.
    m_loadedModelID.reset();
    setUsingVisionFallback(false);
    setPhase(Phase::idle);
    stopWorkerInBackground();
    updateAnswerer();
}

void OCREngine::shutdown()
{
    stopDownloadTimer();
    m_loadedModelID.reset();
    setPhase(Phase::idle);
    // The program is ending: the worker may be busy with a long request, and a stop queued
    // behind it would never run. Ending the process ends that request's read at once.
    m_worker->terminateNow();
    // Server requests in flight are cancelled as well.
    m_server->cancelAll();
    stopWorkerInBackground();
}

void OCREngine::stopWorkerInBackground()
{
    // Queued behind whatever the worker is doing; nobody needs to wait for it.
    m_worker->stop();
}

// --- Download counter

void OCREngine::startDownloadTimer()
{
    // The counter restarts at zero for each cold download.
    setDownloadElapsedSeconds(0);
    // The engine owns the timer and its connection, so it never outlives a discarded engine.
    m_downloadTimer = std::make_unique<QTimer>();
    m_downloadTimer->setTimerType(Qt::PreciseTimer);
    // Ticks once per second, and each tick adds one to the elapsed count.
    m_downloadTimer->setInterval(1000);
    connect(m_downloadTimer.get(), &QTimer::timeout, this,
            [this] { setDownloadElapsedSeconds(m_downloadElapsedSeconds + 1); });
    m_downloadTimer->start();
}

void OCREngine::stopDownloadTimer()
{
    // Destroying the timer also ends its connection, so no tick arrives after a stop.
    m_downloadTimer.reset();
    setIsDownloadingColdModel(false);
}

// --- Observable fields

void OCREngine::setFallbackReason(const std::optional<EngineError>& reason)
{
    // A changed reason re-derives the answerer, which reads it while the fallback is in use.
    if (m_fallbackReason == reason) return;
    m_fallbackReason = reason;
    Q_EMIT fallbackReasonChanged();
    updateAnswerer();
}

void OCREngine::setPhase(Phase phase)
{
    if (m_phase == phase) return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void OCREngine::setInFlight(qint64 inFlight)
{
    if (m_inFlight == inFlight) return;
    m_inFlight = inFlight;
    Q_EMIT inFlightChanged();
}

void OCREngine::setUsingVisionFallback(bool using_)
{
    // The fallback flag also feeds updateAnswerer, so each change re-derives the answerer.
    if (m_usingVisionFallback == using_) return;
    m_usingVisionFallback = using_;
    Q_EMIT usingVisionFallbackChanged();
    updateAnswerer();
}

void OCREngine::setIsDownloadingColdModel(bool downloading)
{
    if (m_isDownloadingColdModel == downloading) return;
    m_isDownloadingColdModel = downloading;
    Q_EMIT isDownloadingColdModelChanged();
}

void OCREngine::setDownloadingModelSizeGB(double size)
{
    if (m_downloadingModelSizeGB == size) return;
    m_downloadingModelSizeGB = size;
    Q_EMIT downloadingModelSizeGBChanged();
}

void OCREngine::setDownloadElapsedSeconds(qint64 seconds)
{
    if (m_downloadElapsedSeconds == seconds) return;
    m_downloadElapsedSeconds = seconds;
    Q_EMIT downloadElapsedSecondsChanged();
}

} // namespace quillon::engine
