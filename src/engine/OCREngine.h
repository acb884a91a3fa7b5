#pragma once
// The recognition facade: runs the OCR slot's model through the worker, and answers through
// the platform recognizer whenever the model cannot be used.

#include "engine/EngineError.h"
#include "engine/OCRServerClient.h"
#include "engine/ResultProducer.h"
#include "engine/SelfContainedOCRWorker.h"
#include "engine/TaskPrompts.h"
#include "engine/VisionRecognition.h"
#include "modelkit/ModelRegistry.h"
#include "output/OCRTask.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quillon::engine {

// What the engine is doing, for the model pill and the engine sheet.
enum class Phase { idle, loading, ready, fallback };

// One recognition's raw text, before normalization, and which recognizer answered.
struct RecognitionOutcome {
    QString text;
    bool usedPlatformRecognition = false;
    double elapsedMs = 0;
    ResultProducer producer{};

    friend bool operator==(const RecognitionOutcome&, const RecognitionOutcome&) = default;
};

using RecognitionResult = std::variant<RecognitionOutcome, EngineError>;

// A server candidate of the OCR slot and what its last check found.
struct ServerStatus {
    enum class Reachability { checking, reachable, unreachable };

    Tarnwick::ModelCandidate candidate;
    Reachability reachability = Reachability::checking;
    std::optional<EngineError> reason; // why it is unreachable; none otherwise

    friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
};

// Which recognizer answers the next recognition, as far as can be told without starting a model.
struct Answerer {
    enum class Kind { model, server, platform };

    Kind kind = Kind::platform;
    // The model or server chosen for the OCR slot, whether or not it is the one answering.
    std::optional<Tarnwick::ModelCandidate> chosen;
    // For the platform recognizer: why it answers instead of the chosen model.
    std::optional<EngineError> reason;

    friend bool operator==(const Answerer&, const Answerer&) = default;
};

// The engine's state belongs to the user-interface thread; recognize() suspends while the
// worker or the platform recognizer works elsewhere.
class OCREngine final : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillon::engine::Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(qint64 inFlight READ inFlight NOTIFY inFlightChanged)
    Q_PROPERTY(bool usingVisionFallback READ usingVisionFallback NOTIFY usingVisionFallbackChanged)
    Q_PROPERTY(bool isDownloadingColdModel READ isDownloadingColdModel NOTIFY isDownloadingColdModelChanged)
    Q_PROPERTY(double downloadingModelSizeGB READ downloadingModelSizeGB NOTIFY downloadingModelSizeGBChanged)
    Q_PROPERTY(qint64 downloadElapsedSeconds READ downloadElapsedSeconds NOTIFY downloadElapsedSecondsChanged)

public:
    using ScriptLocator = std::function<std::optional<QString>()>;

    // The application's engine: the shared registry and the worker script among the resources.
    explicit OCREngine(QObject* parent = nullptr);
    // Hosts and tests that bring their own registry and worker script.
    OCREngine(Tarnwick::ModelRegistry& registry, ScriptLocator workerScript, QObject* parent = nullptr);
    ~OCREngine() override;

    Phase phase() const { return m_phase; }
    qint64 inFlight() const { return m_inFlight; }
    bool usingVisionFallback() const { return m_usingVisionFallback; }
    bool isDownloadingColdModel() const { return m_isDownloadingColdModel; }
    double downloadingModelSizeGB() const { return m_downloadingModelSizeGB; }
    qint64 downloadElapsedSeconds() const { return m_downloadElapsedSeconds; }
    std::optional<QString> loadedModelID() const { return m_loadedModelID; }
    // Why the platform recognizer answered last instead of the model; none once the model answers.
    std::optional<EngineError> fallbackReason() const { return m_fallbackReason; }
    // The registry whose OCR slot the engine runs; views observe its manifest.
    Tarnwick::ModelRegistry& registry() const { return m_registry; }

    // Who answers the next recognition; none until checkAnswerer() first ran (it looks at the
    // disk, so the window asks for it once it is on screen). Follows the engine's own changes.
    std::optional<Answerer> answerer() const { return m_answerer; }
    // Looks again at what decides who answers: the choice, the worker script, uv.
    void checkAnswerer();
    // Why the candidate cannot be started on this computer; none when it can be tried. A server
    // is always tried.
    std::optional<EngineError> cannotStart(const Tarnwick::ModelCandidate& candidate) const;
    // Whether the files the worker would load for the candidate are in the local model cache,
    // at its pinned commit when it has one.
    static bool isCached(const Tarnwick::ModelCandidate& candidate);

    // Fails only when the platform recognizer fails; model failures switch to it instead.
    QCoro::Task<RecognitionResult> recognize(QString imagePath, OCRTask task);
    // Spotting: the platform recognizer alone, whatever model is chosen, in the background at
    // the priority of work the user waits for. No engine state changes.
    static QCoro::Task<RecognitionResult> spot(QString imagePath);
    // The platform recognizer for the rest of this session; ends a model start in progress.
    void useVisionNow();
    // The user's choice of model; the worker is stopped in the background.
    void selectModel(const QString& id);
    // At termination: the worker is stopped in the background, server requests end.
    void shutdown();

    // The OCR slot's server candidates in manifest order, with their last check; filled and kept
    // up to date (also when the manifest changes) once refreshServerStatus was called.
    QList<ServerStatus> serverStatuses() const { return m_serverStatuses; }
    // Asks every server candidate, in the background, whether it answers.
    void refreshServerStatus();
    // Keeps the key in the desktop's secret store for the server candidate, which from then on
    // reads it from there. Fails with the store's reason; the key never reaches the manifest.
    QCoro::Task<std::optional<EngineError>> setServerAPIKey(QString candidateID, QString key);

    static QString resolvedModelID(const Tarnwick::ModelCandidate& candidate);
    static double coldDownloadSizeGB(const Tarnwick::ModelCandidate& candidate);
    static QStringList uvDependencies(const Tarnwick::ModelCandidate& candidate);
    // The candidate's pinned commit and remote-code need; they belong to its own repository and
    // do not carry over to the model resolvedModelID runs in its place.
    static ModelSource modelSource(const Tarnwick::ModelCandidate& candidate);
    // The candidate needs its repository's code but pins no reviewed commit of it, so it is
    // never started and the platform recognizer answers.
    static bool needsUnpinnedCode(const Tarnwick::ModelCandidate& candidate);
    static std::optional<QString> ocrWorkerScriptURL();
    // A candidate for a model on a server, or why the address may not be used. Its id is made
    // from the address and the model ("server-" and a digest), so naming the same pair again
    // updates that candidate.
    static std::variant<Tarnwick::ModelCandidate, EngineError>
    serverCandidate(const QString& baseURL, const QString& model, const QString& apiKeyEnv = {},
                    int concurrency = Tarnwick::ServerEndpoint::kDefaultConcurrency);
    static bool isServer(const Tarnwick::ModelCandidate& candidate) { return candidate.server.has_value(); }
    // What a list shows under a server candidate's title ("Server"): its host and model.
    static QString serverDescription(const Tarnwick::ModelCandidate& candidate);
    // Blocks the calling thread; callers run it as a background task.
    static VisionOutcome recognizeWithVision(const QString& imagePath, OCRTask task);

    static inline const QString kUserSelectedModelKey = QStringLiteral("quillon.userSelectedModel");
    static inline const QString kDefaultModelID = QStringLiteral("mlx-community/Qwen2.5-VL-7B-Instruct-4bit");
    static inline const QString kServerTitle = QStringLiteral("Server");
    static inline const QString kServerRuntime = QStringLiteral("openai-server");
    static inline const QString kUpgradedModelID = QStringLiteral("mlx-community/Qwen3-VL-8B-Instruct-4bit");
    static constexpr int kMaxNewTokens = 2048;

Q_SIGNALS:
    void phaseChanged();
    void inFlightChanged();
    void usingVisionFallbackChanged();
    void isDownloadingColdModelChanged();
    void downloadingModelSizeGBChanged();
    void downloadElapsedSecondsChanged();
    void fallbackReasonChanged();
    void answererChanged();
    // The server candidates or their reachability changed.
    void serverStatusesChanged();
    // A recognition is being answered by the platform recognizer instead of the model.
    void fellBack(const quillon::engine::EngineError& reason);

private:
    QCoro::Task<RecognitionResult> recognizeOnServer(Tarnwick::ModelCandidate candidate, QString imagePath, OCRTask task);
    QCoro::Task<std::variant<QString, EngineError>> serverKey(Tarnwick::ModelCandidate candidate);
    QCoro::Task<> checkServer(Tarnwick::ModelCandidate candidate, quint64 generation);
    void updateServerStatus(const QString& candidateID, ServerStatus::Reachability reachability,
                            const std::optional<EngineError>& reason);
    void selectDefaultModelUnlessChosen();
    void switchToFallback();
    void noteFallback(const EngineError& reason);
    void startDownloadTimer();
    void stopDownloadTimer();
    void stopWorkerInBackground();

    void setPhase(Phase phase);
    void updateAnswerer();
    void setFallbackReason(const std::optional<EngineError>& reason);
    void setInFlight(qint64 inFlight);
    void setUsingVisionFallback(bool using_);
    void setIsDownloadingColdModel(bool downloading);
    void setDownloadingModelSizeGB(double size);
    void setDownloadElapsedSeconds(qint64 seconds);

    Tarnwick::ModelRegistry& m_registry;
    ScriptLocator m_workerScript;

    Phase m_phase = Phase::idle;
    qint64 m_inFlight = 0;
    bool m_usingVisionFallback = false;
    bool m_isDownloadingColdModel = false;
    double m_downloadingModelSizeGB = 0;
    qint64 m_downloadElapsedSeconds = 0;
    std::optional<EngineError> m_fallbackReason;
    std::optional<Answerer> m_answerer;
    bool m_uvFound = false; // as of the last checkAnswerer()

    std::optional<QString> m_loadedModelID;
    bool m_preferVisionForSession = false;
    std::unique_ptr<QTimer> m_downloadTimer;
    std::unique_ptr<SelfContainedOCRWorker> m_worker;

    std::unique_ptr<OCRServerClient> m_server;
    std::optional<TaskPrompts> m_prompts;
    QMap<QString, QString> m_storedKeys; // keys read from the secret store this session, by candidate id
    QList<ServerStatus> m_serverStatuses;
    bool m_watchingServers = false;
    quint64 m_statusGeneration = 0;
};

} // namespace quillon::engine

Q_DECLARE_METATYPE(quillon::engine::Phase)
Q_DECLARE_METATYPE(quillon::engine::ServerStatus)
