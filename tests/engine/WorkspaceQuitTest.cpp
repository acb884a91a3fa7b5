// Quitting the application, discarding its workspace, or ending the program from outside ends
// the recognition worker: a real stand-in worker is started through the engine (or the command
// line) and must be gone afterwards, with everything it started.
#include "app/Workspace.h"
#include "engine/OCREngine.h"

#include "StandInWorld.h"
#include "TestManifest.h"
#include "TextPage.h"
#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillon;

namespace {

class WorkspaceQuitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.installUV();
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        qputenv("HF_HUB_CACHE", hubCache.path().toUtf8());
        // Clears any user-selected model left from earlier, so the choice comes from the manifest
        // built below.
        platform::removePreference(engine::OCREngine::kUserSelectedModelKey);
        const QString id = QStringLiteral("standin/echo");
        // The manifest is written under dataHome and lists one local candidate, with the same id
        // passed again as the manifest's choice.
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
        // The page path does not exist; only the reply matters here, whose text is JSON carrying
        // the worker's pid.
        const auto result = QCoro::waitFor(workspace.engine().recognize(QStringLiteral("/nonexistent.png"), OCRTask::document));
        const auto* outcome = std::get_if<engine::RecognitionOutcome>(&result);
        // A failed recognition, or one answered by platform recognition, never reached the worker;
        // returning 0 makes the callers' ASSERT_GT fail.
        if (!outcome || outcome->usedPlatformRecognition) return 0;
        // A reply without a "pid" key yields 0 as well, since an undefined JSON value converts to
        // 0.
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
    // Confirms the worker is alive now, so the later check that it is gone means something.
    ASSERT_FALSE(StandInWorld::processGone(pid));
    // The quit is queued to run once the loop starts, so exec returns after one turn while space
    // still exists; the worker must end anyway.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_TRUE(StandInWorld::waitUntilGone(pid));
}

TEST_F(WorkspaceQuitTest, DiscardingTheWorkspaceEndsTheWorker)
{
    auto space = workspace();
    const qint64 pid = workerPid(*space);
    ASSERT_GT(pid, 0);
    // Destroys the Workspace and with it the engine it owns.
    space.reset();
    EXPECT_TRUE(StandInWorld::waitUntilGone(pid));
}

#ifdef QUILLON_EXECUTABLE
namespace {

// Every process that carries the marker in its environment, by id.
QList<qint64> processesMarked(const QByteArray& marker)
{
    QList<qint64> found;
    QDirIterator entries(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        bool isProcess = false;
        // The last path component is the pid; non-numeric entries under /proc fail the conversion
        // and are skipped.
        const qint64 pid = entries.next().section(QLatin1Char('/'), -1).toLongLong(&isProcess);
        if (!isProcess || StandInWorld::processGone(pid)) continue;
        QFile environment(entries.filePath() + QStringLiteral("/environ"));
        // environ holds NUL-separated KEY=VALUE entries, so only an exact match of the whole
        // marker counts; an unreadable environ is skipped.
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(marker)) found << pid;
    }
    return found;
}

bool waitUntilNoneMarked(const QByteArray& marker)
{
    // Polls every 20 ms for up to 60 seconds and returns false if a marked process is still there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!processesMarked(marker).isEmpty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

// The worker is busy with a page, ignores the termination request, and has started a helper that
// ignores it too. However Quillon ends, by a signal it can answer or by one it cannot, none of
// them may outlive it.
TEST(WorkerLifetime, NothingTheWorkerStartedOutlivesQuillonEndedFromOutside)
{
    // SIGTERM can be caught and answered, SIGKILL cannot; both must leave no process behind.
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        StandInWorld world; // HOME with the stand-in uv, which runs the real worker script
        world.installUV();
        const QString home = world.home();
        const QString id = QStringLiteral("fake/stubborn");
        QFile builtIn(Tarnwick::ModelRegistry::builtInManifestPath());
        ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
        Tarnwick::RegistryManifest manifest = testmodels::ocrManifest({testmodels::localCandidate(id)}, id);
        // Gives the override the same schema version as the built-in manifest.
        manifest.schemaVersion = Tarnwick::decodeManifest(builtIn.readAll()).value().schemaVersion;
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/data/FarhollowLocal")));
        testmodels::manifestRegistry(home + QStringLiteral("/data/FarhollowLocal/models_override.json"), manifest);
        const QString page = home + QStringLiteral("/page.png");
        ASSERT_TRUE(writeTextPage(page, QSize(600, 200), QPoint(40, 120), QStringLiteral("PAGE")));
        const QString pidsFile = home + QStringLiteral("/pids.json");
        // A fresh UUID per run, inherited by every descendant that keeps the environment, lets
        // processesMarked find them all.
        const QByteArray marker = "QUILLON_TEST_MARKER=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("HF_HUB_CACHE"), home + QStringLiteral("/hub"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("PYTHONPATH"), StandInWorld::dataPath(QStringLiteral("fakebackend")));
        environment.insert(QStringLiteral("STANDIN_PIDS_FILE"), pidsFile);
        environment.insert(QStringLiteral("QUILLON_STOP_GRACE_TIMEOUT"), QStringLiteral("1"));
        // The UUID contains no '=', so splitting at '=' yields exactly the key and the value.
        environment.insert(QString::fromLatin1(marker.split('=').first()), QString::fromLatin1(marker.split('=').last()));
        QProcess quillon;
        quillon.setProcessEnvironment(environment);
        quillon.start(QStringLiteral(QUILLON_EXECUTABLE), {QStringLiteral("recognize"), page});
        ASSERT_TRUE(quillon.waitForStarted());

        // Once the worker is busy with the page, Quillon is ended.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!QFile::exists(pidsFile) && quillon.state() == QProcess::Running
               && std::chrono::steady_clock::now() < deadline)
            QThread::msleep(20);
        QFile pids(pidsFile);
        const bool busy = pids.open(QIODevice::ReadOnly);
        const QJsonObject started = QJsonDocument::fromJson(pids.readAll()).object();
        const qint64 worker = started.value(QStringLiteral("worker")).toInteger();
        const qint64 helper = started.value(QStringLiteral("helper")).toInteger();
        // If the file never appeared, busy is false and both ids are 0, so this fails and prints
        // Quillon's stderr.
        EXPECT_TRUE(busy && worker > 0 && helper > 0) << quillon.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(quillon.processId()), signal);
        EXPECT_TRUE(quillon.waitForFinished(60000));
        if (signal == SIGTERM) {
            EXPECT_EQ(quillon.exitStatus(), QProcess::NormalExit);
            // 128 plus the signal number, 143 on Linux, shows Quillon caught SIGTERM and exited
            // normally.
            EXPECT_EQ(quillon.exitCode(), 128 + SIGTERM);
        }

        EXPECT_TRUE(StandInWorld::waitUntilGone(worker)) << "the worker outlived Quillon";
        EXPECT_TRUE(StandInWorld::waitUntilGone(helper)) << "the worker's helper outlived Quillon";
        EXPECT_TRUE(waitUntilNoneMarked(marker)) << "a process Quillon started is still there";
        // Whatever a failure left behind goes now, by its id.
        QList<qint64> survivors = processesMarked(marker);
        survivors << worker << helper;
        for (qint64 survivor : survivors)
            if (survivor > 0 && !StandInWorld::processGone(survivor)) ::kill(static_cast<pid_t>(survivor), SIGKILL);
        // After SIGKILL or a timeout Quillon may still be running; killing and waiting reaps it
        // before the next signal's round.
        if (quillon.state() != QProcess::NotRunning) {
            quillon.kill();
            quillon.waitForFinished();
        }
    }
}
#endif
