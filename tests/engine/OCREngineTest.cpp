// The engine against real processes: the stand-in uv, stand-in workers and the real worker
// script with stand-in backends; fallbacks answer through the platform recognizer for real.
#include "engine/OCREngine.h"

#include "StandInWorld.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"

#include "TestManifest.h"
#include "ErrorWords.h"
#include "TextPage.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QThread>

#include <csignal>

using namespace quillon;
using namespace quillon::engine;
using Tarnwick::ModelCandidate;
using Tarnwick::ModelRegistry;
using Tarnwick::ModelSlot;

namespace {

// The pinned revision is written in full, because the worker's echoed kwargs and the producer are
// compared with it literally.
const QString kRevision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

using testmodels::localCandidate;

// Runs the event loop until the condition holds; the deadline only guards against a hang.
bool spinUntil(const std::function<bool()>& condition)
{
    // The event loop has to run so process output, timers and engine signals are delivered. The
    // two-minute limit only stops a hung test, and the 1 ms sleep keeps the loop from spinning the
    // CPU.
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 120000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

RecognitionOutcome outcomeOf(const RecognitionResult& result)
{
    // An engine error is recorded as a non-fatal failure in the user's words, and a default
    // outcome is returned so the remaining expectations still run and report.
    if (const auto* failure = std::get_if<EngineError>(&result)) {
        ADD_FAILURE() << "recognition failed: " << testsupport::words(*failure).toStdString();
        return {};
    }
    return std::get<RecognitionOutcome>(result);
}

// Every observable change, in order, as "name=value".
class Recorder {
public:
    // Each notify signal re-reads the engine's current value, so an event holds the state after
    // the change. For example, a recognition that starts and ends gives "inFlight=1",
    // "inFlight=0".
    explicit Recorder(OCREngine& engine) : m_engine(engine)
    {
        QObject::connect(&engine, &OCREngine::phaseChanged, [this] { add("phase", phaseName(m_engine.phase())); });
        QObject::connect(&engine, &OCREngine::inFlightChanged, [this] { add("inFlight", QString::number(m_engine.inFlight())); });
        QObject::connect(&engine, &OCREngine::usingVisionFallbackChanged,
                         [this] { add("fallback", m_engine.usingVisionFallback() ? "true" : "false"); });
        QObject::connect(&engine, &OCREngine::isDownloadingColdModelChanged,
                         [this] { add("downloading", m_engine.isDownloadingColdModel() ? "true" : "false"); });
        QObject::connect(&engine, &OCREngine::downloadingModelSizeGBChanged,
                         [this] { add("sizeGB", QString::number(m_engine.downloadingModelSizeGB())); });
        QObject::connect(&engine, &OCREngine::downloadElapsedSecondsChanged,
                         [this] { add("elapsed", QString::number(m_engine.downloadElapsedSeconds())); });
    }

    static QString phaseName(Phase phase)
    {
        switch (phase) {
        case Phase::idle: return QStringLiteral("idle");
        case Phase::loading: return QStringLiteral("loading");
        case Phase::ready: return QStringLiteral("ready");
        case Phase::fallback: return QStringLiteral("fallback");
        }
        // This return is reached only for a value outside the four listed phases.
        return {};
    }

    // Only the events of one kind, e.g. "phase".
    QStringList of(const QString& name) const
    {
        // Matches on "name=" rather than the name alone, so of("phase") returns ["loading",
        // "ready"] from "phase=loading", "inFlight=0", "phase=ready".
        QStringList values;
        for (const QString& event : events)
            if (event.startsWith(name + QLatin1Char('='))) values << event.mid(name.size() + 1);
        return values;
    }
    void clear() { events.clear(); }

    QStringList events;

private:
    void add(const char* name, const QString& value) { events << QString::fromLatin1(name) + QLatin1Char('=') + value; }
    OCREngine& m_engine;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // uv is reinstalled for each test, because some tests delete it. The environment points
        // the engine at fresh data and cache folders.
        world.installUV();
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        qputenv("HF_HUB_CACHE", hubCache.path().toUtf8());
        // Clearing the user-selected preference lets each test start with the engine free to
        // switch to the default model.
        platform::removePreference(OCREngine::kUserSelectedModelKey);
        // The file name holds spaces and both kinds of quote, so a test that checks the image path
        // sees whether it passed through unchanged.
        image = renderPage(QStringLiteral("page with spaces 'and' \"quotes\".png"));
    }
    void TearDown() override
    {
        qunsetenv("HF_HUB_CACHE");
        qunsetenv("XDG_DATA_HOME");
    }

    // A page with two words at known places, for the real platform recognizer.
    QString renderPage(const QString& name) const
    {
        const QString path = files.filePath(name);
        // Draws "INVOICE 2024" at (60, 180) on a 900 by 300 page, large enough for the real
        // platform recognizer to read.
        writeTextPage(path, QSize(900, 300), QPoint(60, 180), QStringLiteral("INVOICE 2024"));
        return path;
    }

    std::unique_ptr<ModelRegistry> registry(const QList<ModelCandidate>& candidates, const QString& activeID,
                                            bool withOCRSlot = true)
    {
        // Without the OCR slot the manifest is empty, which gives the case where the registry has
        // no OCR slot at all.
        return testmodels::manifestRegistry(files.filePath(QStringLiteral("models.json")),
                                            withOCRSlot ? testmodels::ocrManifest(candidates, activeID)
                                                        : Tarnwick::RegistryManifest{});
    }

    // A registry whose only OCR candidate is the given model, also marked active.
    std::unique_ptr<ModelRegistry> registryFor(const QString& modelID) { return registry({localCandidate(modelID)}, modelID); }

    std::unique_ptr<OCREngine> engine(ModelRegistry& models, std::optional<QString> script = StandInWorld::workerScript())
    {
        // The script provider returns a fixed value; std::nullopt gives the case where the worker
        // script is missing.
        return std::make_unique<OCREngine>(models, [script] { return script; });
    }

    void cache(const QString& modelID) const
    {
        // Mirrors the hub cache layout. For example, "standin/offline-fails" becomes
        // models--standin--offline-fails/snapshots/0123abcd. That snapshot name is no pinned
        // revision, so it counts as cached only for unpinned models.
        QString folder = modelID;
        folder.replace(QLatin1Char('/'), QStringLiteral("--"));
        QDir().mkpath(hubCache.path() + QStringLiteral("/models--") + folder + QStringLiteral("/snapshots/0123abcd"));
    }

    RecognitionResult run(OCREngine& e, OCRTask task = OCRTask::document, QString path = {})
    {
        // Blocks until the coroutine finishes; an empty path means the rendered page from SetUp.
        return QCoro::waitFor(e.recognize(path.isEmpty() ? image : path, task));
    }

    static QJsonObject echoed(const RecognitionOutcome& outcome)
    {
        return QJsonDocument::fromJson(outcome.text.toUtf8()).object();
    }

    static void expectPlatformAnswer(const RecognitionResult& result)
    {
        const RecognitionOutcome outcome = outcomeOf(result);
        EXPECT_TRUE(outcome.usedPlatformRecognition);
        EXPECT_TRUE(outcome.text.contains(QStringLiteral("INVOICE"))) << outcome.text.toStdString();
        // A positive elapsed time shows the platform recognizer timed its own run.
        EXPECT_GT(outcome.elapsedMs, 0);
    }

    StandInWorld world;
    QTemporaryDir dataHome;
    QTemporaryDir hubCache;
    QTemporaryDir files;
    QString image;
};

} // namespace

TEST(EngineModels, ClassLevelOperations)
{
    // Each row gives a candidate, the model that actually runs, its cold download size, and
    // whether the MLX dependency set is used.
    struct Case {
        const char* id;
        double sizeGB;
        const char* runtime;
        const char* resolved;
        double coldGB;
        bool mlx;
    };
    // The two Qwen2.5 rows, whatever their case or runtime, resolve to the Qwen3 8B MLX model at
    // 5.8 GB. The MLX set follows the runtime "mlx-lm" in either case, or an id naming MLX; for
    // example, "org/model-MLX-8bit" with runtime torch still gets the MLX set. The rows with
    // declared sizes 0 and -1 expect 1.9 GB.
    const Case cases[] = {
        {"mlx-community/Qwen2.5-VL-7B-Instruct-4bit", 4.5, "mlx-lm", "mlx-community/Qwen3-VL-8B-Instruct-4bit", 5.8, true},
        {"someone/QWEN2.5-VL-7B-custom", 3, "transformers", "mlx-community/Qwen3-VL-8B-Instruct-4bit", 5.8, false},
        {"mlx-community/Qwen3-VL-8B-Instruct-4bit", 2, "", "mlx-community/Qwen3-VL-8B-Instruct-4bit", 5.8, true},
        {"PaddlePaddle/PaddleOCR-VL", 3.3, "transformers", "PaddlePaddle/PaddleOCR-VL", 1.9, false},
        {"Qwen/Qwen3-VL-2B-Instruct", 4.3, "transformers", "Qwen/Qwen3-VL-2B-Instruct", 4.3, false},
        {"org/custom", 0, "MLX-LM", "org/custom", 1.9, true},
        {"org/model-MLX-8bit", -1, "torch", "org/model-MLX-8bit", 1.9, true},
    };
    const QStringList mlx{"mlx-vlm>=0.4.3", "pillow"};
    const QStringList other{"torch>=2.5,<3", "transformers>=5.0,<6", "accelerate>=1.0,<2", "pillow", "einops>=0.8,<1"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ModelCandidate model = localCandidate(QString::fromUtf8(c.id), c.sizeGB, QString::fromUtf8(c.runtime));
        EXPECT_EQ(OCREngine::resolvedModelID(model), QString::fromUtf8(c.resolved));
        EXPECT_EQ(OCREngine::coldDownloadSizeGB(model), c.coldGB);
        EXPECT_EQ(OCREngine::uvDependencies(model), c.mlx ? mlx : other);
    }
    EXPECT_EQ(OCREngine::ocrWorkerScriptURL(), platform::resourcesFolder() + QStringLiteral("/workers/ocr_worker.py"));
}

TEST(EngineModels, TheSourceBelongsToTheCandidatesOwnRepository)
{
    struct Case {
        const char* id;
        QString revision;
        bool trustRemoteCode;
        ModelSource source;
        bool neverStarted;
    };
    // modelSource keeps the revision and the remote-code flag only when the candidate runs as
    // itself. needsUnpinnedCode is true only for repository code with no pinned revision.
    const Case cases[] = {
        {"Qwen/Qwen3-VL-2B-Instruct", {}, false, {}, false},
        {"Qwen/Qwen3-VL-2B-Instruct", kRevision, false, {kRevision, false}, false},
        {"PaddlePaddle/PaddleOCR-VL", kRevision, true, {kRevision, true}, false},
        {"PaddlePaddle/PaddleOCR-VL", {}, true, {{}, true}, true},
        // Another model runs in its place: the pin and the need for code were for this one.
        {"mlx-community/Qwen2.5-VL-7B-Instruct-4bit", kRevision, false, {}, false},
        {"someone/qwen2.5-vl-7b-remote", {}, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ModelCandidate model = localCandidate(QString::fromUtf8(c.id));
        model.revision = c.revision;
        model.trustRemoteCode = c.trustRemoteCode;
        EXPECT_EQ(OCREngine::modelSource(model), c.source);
        EXPECT_EQ(OCREngine::needsUnpinnedCode(model), c.neverStarted);
    }
}

TEST_F(EngineTest, ConstructionPrefersTheDefaultModelUntilTheUserChooses)
{
    // The second candidate is the default model; whether it becomes active depends on the
    // user-selected preference.
    const QList<ModelCandidate> models{localCandidate(QStringLiteral("Qwen/Qwen3-VL-2B-Instruct")),
                                       localCandidate(OCREngine::kDefaultModelID, 4.5, QStringLiteral("mlx-lm"))};
    {
        // Created with the other model active and no user preference, the engine switches the
        // registry to the default and writes the override file.
        auto models1 = registry(models, QStringLiteral("Qwen/Qwen3-VL-2B-Instruct"));
        auto e = engine(*models1);
        EXPECT_EQ(e->phase(), Phase::idle);
        EXPECT_EQ(models1->activeCandidate(ModelSlot::ocr)->id, OCREngine::kDefaultModelID);
        EXPECT_TRUE(QFileInfo::exists(models1->overrideURL()));
    }
    // The override written by the first block is removed so the next registry starts from its own
    // manifest.
    QFile::remove(dataHome.filePath(QStringLiteral("FarhollowLocal/models_override.json")));
    {
        // Without the default among the candidates nothing is chosen for the user.
        auto models2 = registry({models[0]}, models[0].id);
        auto e = engine(*models2);
        EXPECT_EQ(models2->activeCandidate(ModelSlot::ocr)->id, models[0].id);
    }
    // Once the user has chosen, the manifest's active model is kept even when the default is among
    // the candidates.
    platform::setBoolPreference(OCREngine::kUserSelectedModelKey, true);
    {
        auto models3 = registry(models, QStringLiteral("Qwen/Qwen3-VL-2B-Instruct"));
        auto e = engine(*models3);
        EXPECT_EQ(models3->activeCandidate(ModelSlot::ocr)->id, QStringLiteral("Qwen/Qwen3-VL-2B-Instruct"));
    }
}

TEST_F(EngineTest, FirstStartRunsTheUpgradedDefaultThroughTheMLXSetAndShowsTheDownload)
{
    // The active id "none" names no candidate, yet the default candidate is what runs.
    auto models = registry({localCandidate(OCREngine::kDefaultModelID, 4.5, QStringLiteral("mlx-lm"))}, QStringLiteral("none"));
    auto e = engine(*models);
    Recorder recorder(*e);
    const RecognitionOutcome outcome = outcomeOf(run(*e, OCRTask::table));

    EXPECT_FALSE(outcome.usedPlatformRecognition);
    EXPECT_EQ(outcome.elapsedMs, 12.5);
    // The answer names the model that ran, not the one chosen: the upgrade, without a pin.
    EXPECT_EQ(outcome.producer, (ResultProducer{ResultProducer::Kind::model, QStringLiteral("mlx-community/Qwen3-VL-8B-Instruct-4bit")}));
    const QJsonObject request = echoed(outcome).value(QStringLiteral("request")).toObject();
    EXPECT_EQ(request.value(QStringLiteral("task")).toString(), QStringLiteral("table"));
    EXPECT_EQ(request.value(QStringLiteral("image_path")).toString(), image);
    // The table task is sent with a 2048-token limit and the exact image path, quotes and spaces
    // included.
    EXPECT_EQ(request.value(QStringLiteral("max_new_tokens")).toInt(), 2048);

    const auto calls = world.uvCalls();
    ASSERT_EQ(calls.size(), 1);
    // One uv start with the MLX dependency set and the resolved model id, and no --offline flag,
    // since nothing is cached.
    EXPECT_EQ(StandInWorld::arguments(calls[0]),
              (QStringList{"run", "--no-project", "--with", "mlx-vlm>=0.4.3", "--with", "pillow", "python3",
                           StandInWorld::workerScript(), "--model", "mlx-community/Qwen3-VL-8B-Instruct-4bit"}));
    // The download flags are raised and cleared inside the loading phase. 5.8 GB is the cold size
    // of the resolved model, not the declared 4.5.
    EXPECT_EQ(recorder.events, (QStringList{"inFlight=1", "phase=loading", "downloading=true", "sizeGB=5.8",
                                            "downloading=false",
                                            "phase=ready", "inFlight=0"}));
    EXPECT_EQ(e->loadedModelID(), QStringLiteral("mlx-community/Qwen3-VL-8B-Instruct-4bit"));

    // The loaded model answers without another start and without a phase change.
    recorder.clear();
    // A second recognition reuses the running worker, so only the in-flight count changes and uv
    // is not called again.
    EXPECT_FALSE(outcomeOf(run(*e)).usedPlatformRecognition);
    EXPECT_EQ(recorder.events, (QStringList{"inFlight=1", "inFlight=0"}));
    EXPECT_EQ(world.uvCalls().size(), 1);
}

TEST_F(EngineTest, ACachedModelStartsOfflineThenOnlineAndStaysLoadingThroughout)
{
    const QString id = QStringLiteral("standin/offline-fails");
    cache(id);
    auto models = registryFor(id);
    auto e = engine(*models);
    Recorder recorder(*e);
    // The echoed "offline" false shows the answer came from the online retry.
    const RecognitionOutcome outcome = outcomeOf(run(*e));
    EXPECT_FALSE(outcome.usedPlatformRecognition);
    EXPECT_EQ(echoed(outcome).value(QStringLiteral("offline")), QJsonValue(false));
    const auto calls = world.uvCalls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(StandInWorld::arguments(calls[0]).contains(QStringLiteral("--offline")));
    EXPECT_FALSE(StandInWorld::arguments(calls[1]).contains(QStringLiteral("--offline")));
    // The phase stays "loading" across both starts, with no fallback in between. Because the model
    // was cached, no download is shown.
    EXPECT_EQ(recorder.of(QStringLiteral("phase")), (QStringList{"loading", "ready"}));
    EXPECT_TRUE(recorder.of(QStringLiteral("downloading")).isEmpty());
}

TEST_F(EngineTest, EveryModelFailureIsAnsweredByThePlatformAndTheModelIsTriedAgain)
{
    struct Case {
        const char* model;
        bool removeUV;
        QStringList phases; // of the first recognition
        int starts;         // uv calls after two recognitions
    };
    // A worker that answered a request with a failure keeps running and is used again.
    const Case cases[] = {
        {"standin/fail-start-error", false, {"loading", "fallback"}, 2},
        {"standin/fail-start-bare", false, {"loading", "fallback"}, 2},
        {"standin/exit-before-ready", false, {"loading", "fallback"}, 2},
        {"standin/echo", true, {"loading", "fallback"}, 0},
        {"standin/requests-fail", false, {"loading", "ready", "fallback"}, 1},
        {"standin/dies-on-request", false, {"loading", "ready", "fallback"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // The log is cleared so each case counts only its own uv calls.
        QFile::remove(world.uvLogPath());
        if (c.removeUV) QFile::remove(world.home() + QStringLiteral("/.local/bin/uv"));
        auto models = registryFor(QString::fromUtf8(c.model));
        auto e = engine(*models);
        Recorder recorder(*e);
        expectPlatformAnswer(run(*e));
        EXPECT_EQ(recorder.of(QStringLiteral("phase")), c.phases);
        EXPECT_EQ(e->phase(), Phase::fallback);
        EXPECT_TRUE(e->usingVisionFallback());
        EXPECT_EQ(e->inFlight(), 0);
        EXPECT_FALSE(e->isDownloadingColdModel());
        // After any failure the engine reports no loaded model, even when a worker is still
        // running.
        EXPECT_EQ(e->loadedModelID(), std::nullopt);

        recorder.clear();
        expectPlatformAnswer(run(*e));
        // Fallback is not permanent: the next recognition tries the model again and passes through
        // loading first.
        EXPECT_EQ(recorder.of(QStringLiteral("phase")).value(0), QStringLiteral("loading"));
        EXPECT_EQ(world.uvCalls().size(), c.starts);
        // uv is restored for the cases that follow.
        if (c.removeUV) world.installUV();
    }
}

TEST_F(EngineTest, WithoutACandidateOrAScriptThePlatformAnswersAndNothingCounts)
{
    auto empty = registry({}, QStringLiteral("x"));
    auto noSlot = registry({}, QStringLiteral("x"), false);
    auto normal = registryFor(QStringLiteral("standin/echo"));
    struct Case {
        const char* name;
        ModelRegistry& models;
        std::optional<QString> script;
        QString reason;
    };
    // Both the empty slot and the missing slot read as no model chosen.
    const QString noModel = QStringLiteral("No model is chosen for recognition");
    const Case cases[] = {{"no candidates", *empty, StandInWorld::workerScript(), noModel},
                          {"no ocr slot", *noSlot, StandInWorld::workerScript(), noModel},
                          {"no worker script", *normal, std::nullopt, QStringLiteral("The worker script is missing")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = engine(c.models, c.script);
        Recorder recorder(*e);
        for (OCRTask task : {OCRTask::document, OCRTask::spotting}) expectPlatformAnswer(run(*e, task));
        // Across two recognitions the fallback is announced once. In-flight changes are never
        // emitted on this path.
        EXPECT_EQ(recorder.events, (QStringList{"fallback=true", "phase=fallback"}));
        EXPECT_EQ(testsupport::words(e->fallbackReason()), c.reason);
        EXPECT_EQ(e->inFlight(), 0);
    }
    // No case starts a worker, because there is nothing runnable to start.
    EXPECT_TRUE(world.uvCalls().isEmpty());
}

TEST_F(EngineTest, RepositoryCodeWithoutAPinnedCommitIsNeverStarted)
{
    // Repository code with no revision: the model is cached, yet it must still not be started.
    ModelCandidate paddle = localCandidate(QStringLiteral("PaddlePaddle/PaddleOCR-VL"));
    paddle.trustRemoteCode = true;
    cache(paddle.id);
    auto models = registry({paddle}, paddle.id);
    auto e = engine(*models);
    Recorder recorder(*e);
    for (int i = 0; i < 2; ++i) expectPlatformAnswer(run(*e));
    // Both recognitions answer from the platform, and the fallback is announced only once.
    EXPECT_EQ(recorder.events, (QStringList{"fallback=true", "phase=fallback"}));
    EXPECT_EQ(testsupport::words(e->fallbackReason()), QStringLiteral("PaddlePaddle/PaddleOCR-VL runs code from its repository and the "
                                                  "manifest pins no reviewed commit of it"));
    EXPECT_EQ(e->inFlight(), 0);
    EXPECT_TRUE(world.uvCalls().isEmpty());
}

TEST_F(EngineTest, SpottingOnThePlatformPathGivesLocationTokens)
{
    auto models = registry({}, QStringLiteral("x"));
    auto e = engine(*models);
    const RecognitionOutcome outcome = outcomeOf(run(*e, OCRTask::spotting));
    // Spotting on the platform path gives location tokens of the form "<|LOC_" ahead of the
    // recognized words.
    EXPECT_TRUE(outcome.text.startsWith(QStringLiteral("<|LOC_"))) << outcome.text.toStdString();
    EXPECT_TRUE(outcome.text.contains(QStringLiteral("INVOICE")));
}

TEST_F(EngineTest, PlatformFailuresReachTheCallerAndInFlightStillReturns)
{
    const QString missing = files.filePath(QStringLiteral("missing.png"));
    auto none = registry({}, QStringLiteral("x"));
    // With no candidates the platform recognizer is used at once, and its read error reaches the
    // caller as an engine error.
    auto platformOnly = engine(*none);
    auto result = run(*platformOnly, OCRTask::document, missing);
    ASSERT_TRUE(std::holds_alternative<EngineError>(result));
    EXPECT_EQ(testsupport::words(std::get<EngineError>(result)), QStringLiteral("Could not read image"));

    auto failing = registryFor(QStringLiteral("standin/fail-start-error"));
    auto e = engine(*failing);
    // The model's start fails first, then the platform fallback fails on the missing image. The
    // caller gets the platform's error and the count still returns to zero.
    result = run(*e, OCRTask::document, missing);
    ASSERT_TRUE(std::holds_alternative<EngineError>(result));
    EXPECT_EQ(testsupport::words(std::get<EngineError>(result)), QStringLiteral("Could not read image"));
    EXPECT_EQ(e->inFlight(), 0);
    EXPECT_EQ(e->phase(), Phase::fallback);
}

TEST_F(EngineTest, UseVisionNowDuringALongFirstDownload)
{
    auto models = registryFor(QStringLiteral("standin/never-ready"));
    auto e = engine(*models);
    Recorder recorder(*e);
    std::optional<RecognitionResult> result;
    auto task = e->recognize(image, OCRTask::document).then([&](RecognitionResult r) { result = std::move(r); });

    // The elapsed counter counts whole seconds: the first two changes are 1 and 2.
    ASSERT_TRUE(spinUntil([&] { return e->downloadElapsedSeconds() >= 2; }));
    EXPECT_TRUE(e->isDownloadingColdModel());
    EXPECT_EQ(e->downloadingModelSizeGB(), 1.0);
    EXPECT_EQ(e->phase(), Phase::loading);
    EXPECT_EQ(e->inFlight(), 1);
    EXPECT_EQ(recorder.of(QStringLiteral("elapsed")).mid(0, 2), (QStringList{"1", "2"}));

    // The user stops waiting. The download state ends at once, and the pending recognition is
    // answered by the platform recognizer.
    e->useVisionNow();
    const qint64 stoppedAt = e->downloadElapsedSeconds();
    EXPECT_FALSE(e->isDownloadingColdModel());
    EXPECT_EQ(e->phase(), Phase::fallback);
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    expectPlatformAnswer(*result);
    EXPECT_EQ(e->inFlight(), 0);
    // The elapsed counter stays where it stopped after the download ended.
    EXPECT_EQ(e->downloadElapsedSeconds(), stoppedAt);

    // For the rest of the session the worker is never started again...
    expectPlatformAnswer(run(*e));
    // The only uv call is still the one from the abandoned start.
    EXPECT_EQ(world.uvCalls().size(), 1);

    // ...until the user chooses a model.
    e->selectModel(QStringLiteral("standin/echo"));
    EXPECT_EQ(e->phase(), Phase::idle);
    EXPECT_FALSE(e->usingVisionFallback());
    EXPECT_EQ(platform::boolPreference(OCREngine::kUserSelectedModelKey), true);
    recorder.clear();
    EXPECT_FALSE(outcomeOf(run(*e)).usedPlatformRecognition);
    // The chosen model is then started normally.
    EXPECT_EQ(recorder.of(QStringLiteral("phase")), (QStringList{"loading", "ready"}));
}

TEST_F(EngineTest, SelectingTheRunningModelRestartsIt)
{
    auto models = registryFor(QStringLiteral("standin/echo"));
    auto e = engine(*models);
    ASSERT_FALSE(outcomeOf(run(*e)).usedPlatformRecognition);
    Recorder recorder(*e);
    // Selecting the model that is already loaded drops it and returns to idle without a new start.
    e->selectModel(QStringLiteral("standin/echo"));
    EXPECT_EQ(recorder.events, (QStringList{"phase=idle"}));
    EXPECT_EQ(e->loadedModelID(), std::nullopt);
    EXPECT_FALSE(outcomeOf(run(*e)).usedPlatformRecognition);
    // The recorder still holds the earlier "idle", followed by a fresh load of the same model.
    EXPECT_EQ(recorder.of(QStringLiteral("phase")), (QStringList{"idle", "loading", "ready"}));
    EXPECT_EQ(world.uvCalls().size(), 2);
}

TEST_F(EngineTest, AWorkerThatDiedIsRestartedWithoutPassingThroughLoading)
{
    auto models = registryFor(QStringLiteral("standin/echo"));
    auto e = engine(*models);
    const qint64 pid = echoed(outcomeOf(run(*e))).value(QStringLiteral("pid")).toInteger();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // Until the background reaper has collected it the process still answers kill(pid, 0).
    ASSERT_TRUE(spinUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));

    Recorder recorder(*e);
    const RecognitionOutcome outcome = outcomeOf(run(*e));
    EXPECT_FALSE(outcome.usedPlatformRecognition);
    EXPECT_NE(echoed(outcome).value(QStringLiteral("pid")).toInteger(), pid);
    // A restart after a death produces no phase change; the engine stays ready while uv starts the
    // worker again.
    EXPECT_TRUE(recorder.of(QStringLiteral("phase")).isEmpty());
    EXPECT_EQ(e->phase(), Phase::ready);
    EXPECT_EQ(world.uvCalls().size(), 2);
}

TEST_F(EngineTest, TwoRecognitionsShareOneWorkerStart)
{
    auto models = registryFor(QStringLiteral("standin/echo"));
    auto e = engine(*models);
    Recorder recorder(*e);
    std::optional<RecognitionResult> first, second;
    // Both recognitions are issued before either is answered; the count reaches 2 at once.
    auto a = e->recognize(image, OCRTask::document).then([&](RecognitionResult r) { first = std::move(r); });
    auto b = e->recognize(image, OCRTask::formula).then([&](RecognitionResult r) { second = std::move(r); });
    EXPECT_EQ(e->inFlight(), 2);
    ASSERT_TRUE(spinUntil([&] { return first && second; }));
    EXPECT_EQ(echoed(outcomeOf(*first)).value(QStringLiteral("request")).toObject().value(QStringLiteral("task")),
              QStringLiteral("ocr"));
    EXPECT_EQ(echoed(outcomeOf(*second)).value(QStringLiteral("request")).toObject().value(QStringLiteral("task")),
              QStringLiteral("formula"));
    EXPECT_EQ(e->inFlight(), 0);
    // The second recognition waits for the same start instead of calling uv again.
    EXPECT_EQ(world.uvCalls().size(), 1);
    EXPECT_EQ(recorder.of(QStringLiteral("inFlight")), (QStringList{"1", "2", "1", "0"}));
}

TEST_F(EngineTest, ShutdownReturnsToIdleAndEndsTheWorker)
{
    auto models = registryFor(QStringLiteral("standin/echo"));
    auto e = engine(*models);
    const qint64 pid = echoed(outcomeOf(run(*e))).value(QStringLiteral("pid")).toInteger();
    // shutdown clears the loaded model and returns to idle; the worker process then ends.
    e->shutdown();
    EXPECT_EQ(e->phase(), Phase::idle);
    EXPECT_EQ(e->loadedModelID(), std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));
}

TEST_F(EngineTest, DiscardingTheEngineDuringAStartStillAnswersTheCaller)
{
    auto models = registryFor(QStringLiteral("standin/never-ready"));
    auto e = engine(*models);
    std::optional<RecognitionResult> result;
    auto task = e->recognize(image, OCRTask::document).then([&](RecognitionResult r) { result = std::move(r); });
    // The engine is destroyed only once uv has been called, so the start is under way when it
    // goes.
    ASSERT_TRUE(world.waitForUVCalls(1));
    e.reset();
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    // The caller's continuation still gets a platform answer after the engine is gone.
    expectPlatformAnswer(*result);
}

TEST_F(EngineTest, TheRealWorkerScriptAnswersThroughUV)
{
    // The shipped script, run by the stand-in uv, with stand-in backend packages.
    const QByteArray savedPythonPath = qgetenv("PYTHONPATH");
    qputenv("PYTHONPATH", StandInWorld::dataPath(QStringLiteral("fakebackend")).toUtf8());
    auto models = registryFor(QStringLiteral("Qwen/Qwen3-VL-2B-Instruct"));
    // The script location is optional; when it is absent the engine stays null and the assertion
    // stops the test.
    auto e = OCREngine::ocrWorkerScriptURL() ? engine(*models, OCREngine::ocrWorkerScriptURL()) : nullptr;
    ASSERT_TRUE(e);
    const RecognitionOutcome outcome = outcomeOf(run(*e, OCRTask::chart));
    qputenv("PYTHONPATH", savedPythonPath);
    EXPECT_FALSE(outcome.usedPlatformRecognition);
    const QJsonObject answer = echoed(outcome);
    EXPECT_EQ(answer.value(QStringLiteral("image")).toString(), image);
    // For the chart task the real script's prompt mentions "chart" and keeps the 2048-token limit.
    EXPECT_TRUE(answer.value(QStringLiteral("prompt")).toString().contains(QStringLiteral("chart")));
    EXPECT_EQ(answer.value(QStringLiteral("max_new_tokens")).toInt(), 2048);
    EXPECT_EQ(e->phase(), Phase::ready);
    const auto calls = world.uvCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(StandInWorld::arguments(calls[0]).contains(QStringLiteral("transformers>=5.0,<6")));
    // A model without remote code is loaded with trust_remote_code false.
    EXPECT_EQ(answer.value(QStringLiteral("load_kwargs")).toObject().value(QStringLiteral("trust_remote_code")),
              QJsonValue(false));
}

TEST_F(EngineTest, APinnedModelLoadsItsCommitAndStartsOfflineOnlyWhenThatCommitIsCached)
{
    const QByteArray savedPythonPath = qgetenv("PYTHONPATH");
    qputenv("PYTHONPATH", StandInWorld::dataPath(QStringLiteral("fakebackend")).toUtf8());
    ModelCandidate paddle = localCandidate(QStringLiteral("PaddlePaddle/PaddleOCR-VL"));
    paddle.revision = kRevision;
    paddle.trustRemoteCode = true;
    auto models = registry({paddle}, paddle.id);
    const auto script = OCREngine::ocrWorkerScriptURL();
    ASSERT_TRUE(script);
    // Snapshot folders from the first case are left in place, so the second case has both commits
    // cached.
    const QString snapshots = hubCache.path() + QStringLiteral("/models--PaddlePaddle--PaddleOCR-VL/snapshots/");
    struct Case {
        const char* name;
        QString snapshot;
        bool offline;
    };
    // A snapshot of another commit does not count for a pinned model. Only a snapshot named after
    // the pinned revision allows an offline start.
    const Case cases[] = {{"another commit cached", QStringLiteral("fedcba9876543210fedcba9876543210fedcba98"), false},
                          {"the pinned commit cached", kRevision, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(world.uvLogPath());
        QDir().mkpath(snapshots + c.snapshot);
        auto e = engine(*models, script);
        const RecognitionOutcome outcome = outcomeOf(run(*e));
        EXPECT_FALSE(outcome.usedPlatformRecognition);
        // The producer carries the pinned revision as well as the model id.
        EXPECT_EQ(outcome.producer, (ResultProducer{ResultProducer::Kind::model, paddle.id, kRevision}));
        const QJsonObject answer = echoed(outcome);
        // For this model the script sends the plain prompt "OCR:".
        EXPECT_EQ(answer.value(QStringLiteral("prompt")).toString(), QStringLiteral("OCR:"));
        // Both the model and its processor are loaded at the pinned commit with repository code
        // allowed.
        for (const char* loaded : {"load_kwargs", "processor_kwargs"}) {
            const QJsonObject kwargs = answer.value(QLatin1String(loaded)).toObject();
            EXPECT_EQ(kwargs.value(QStringLiteral("revision")).toString(), kRevision) << loaded;
            EXPECT_EQ(kwargs.value(QStringLiteral("trust_remote_code")), QJsonValue(true)) << loaded;
        }
        const auto calls = world.uvCalls();
        ASSERT_EQ(calls.size(), 1);
        // --offline appears only in the case where the pinned commit's own snapshot is cached.
        EXPECT_EQ(StandInWorld::arguments(calls[0]).contains(QStringLiteral("--offline")), c.offline);
    }
    qputenv("PYTHONPATH", savedPythonPath);
}
