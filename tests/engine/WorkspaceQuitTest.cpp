// Quitting the application, or discarding its workspace, ends the recognition worker: a real
// stand-in worker is started through the engine and must be gone afterwards.
#include "app/Workspace.h"
#include "engine/OCREngine.h"

#include "StandInWorld.h"
#include "TestManifest.h"
#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quillon;

namespace {

class WorkspaceQuitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.installUV();
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        qputenv("HF_HUB_CACHE", hubCache.path().toUtf8());
        platform::removePreference(engine::OCREngine::kUserSelectedModelKey);
        const QString id = QStringLiteral("standin/echo");
        models = testmodels::manifestRegistry(dataHome.filePath(QStringLiteral("models.json")),
                                              testmodels::ocrManifest({testmodels::localCandidate(id)}, id));
    }
    void TearDown() override
    {
        qunsetenv("HF_HUB_CACHE");
        qunsetenv("XDG_DATA_HOME");
    }

    std::unique_ptr<app::Workspace> workspace()
    {
        auto e = std::make_unique<engine::OCREngine>(*models, [] { return std::optional(StandInWorld::workerScript()); });
        return std::make_unique<app::Workspace>(false, std::move(e));
    }

    // Recognizes once through the model and returns the worker's process id, which the
    // stand-in reports in its reply.
    static qint64 workerPid(app::Workspace& workspace)
    {
        const auto result = QCoro::waitFor(workspace.engine().recognize(QStringLiteral("/nonexistent.png"), OCRTask::document));
        const auto* outcome = std::get_if<engine::RecognitionOutcome>(&result);
        if (!outcome || outcome->usedPlatformRecognition) return 0;
        return QJsonDocument::fromJson(outcome->text.toUtf8()).object().value(QStringLiteral("pid")).toInteger();
    }

    StandInWorld world;
    QTemporaryDir dataHome;
    QTemporaryDir hubCache;
    std::unique_ptr<Tarnwick::ModelRegistry> models;
};

} // namespace

TEST_F(WorkspaceQuitTest, QuittingTheApplicationEndsTheWorker)
{
    auto space = workspace();
    const qint64 pid = workerPid(*space);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(StandInWorld::processGone(pid));
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_TRUE(StandInWorld::waitUntilGone(pid));
}

TEST_F(WorkspaceQuitTest, DiscardingTheWorkspaceEndsTheWorker)
{
    auto space = workspace();
    const qint64 pid = workerPid(*space);
    ASSERT_GT(pid, 0);
    space.reset();
    EXPECT_TRUE(StandInWorld::waitUntilGone(pid));
}
