// The worker client against real processes: the stand-in uv and a stand-in worker script that
// misbehaves on cue.
#include "engine/SelfContainedOCRWorker.h"

#include "ErrorWords.h"
#include "StandInWorld.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonDocument>

using namespace quillon::engine;

namespace {

// Two dependency specs passed to every start. The first contains a comma, so the argument tests
// also show that each spec reaches uv as one whole value after its own --with.
const QStringList kDeps{QStringLiteral("torch>=2.5,<3"), QStringLiteral("pillow")};

// Builds a model ID whose text after the slash names the scenario the worker script acts out.
// Tests add '#' and more text to get a distinct model ID that still behaves like the base
// scenario; for example, "echo#other" answers like "echo".
QString id(const char* scenario)
{
    return QStringLiteral("standin/") + QString::fromUtf8(scenario);
}

// Error text of a start, or "" on success.
QString startText(SelfContainedOCRWorker& worker, const QString& modelID, bool preferOffline = false)
{
    // Blocks until the start's future is done. preferOffline defaults to false, so plain calls
    // make a single online launch, and every start gets the same script and kDeps.
    const WorkerStart result =
        worker.ensureRunning(modelID, StandInWorld::workerScript(), kDeps, preferOffline).result();
    return quillon::testsupport::words(result);
}

// Sends one request with a fixed 2048-token cap and blocks on its future. The task string is also
// the cue the worker script reacts to ("exit", "hang", "split" and others), so each request can
// pick its own misbehaviour.
WorkerReplyOutcome ask(SelfContainedOCRWorker& worker, const QString& task,
                       const QString& imagePath = QStringLiteral("/tmp/page.png"))
{
    return worker.recognize(imagePath, task, 2048).result();
}

// A reply yields a marker rather than an empty string, so an expected error text can never match a
// successful outcome by accident.
QString errorText(const WorkerReplyOutcome& outcome)
{
    const auto* failure = std::get_if<EngineError>(&outcome);
    return failure ? quillon::testsupport::words(*failure) : QStringLiteral("<no error>");
}

// On failure the error is wrapped in "<error: ...>". This keeps it visible in a failed comparison,
// and it is not valid JSON, so echoed() then returns an empty object.
QString replyText(const WorkerReplyOutcome& outcome)
{
    const auto* reply = std::get_if<WorkerReply>(&outcome);
    return reply ? reply->text : QStringLiteral("<error: ") + errorText(outcome) + QLatin1Char('>');
}

// With the echo scenario the reply text is itself a JSON object describing what the worker saw.
// Tests read its fields "raw", "request", "types", "model", "pid" and "offline". A reply that is
// not a JSON object gives an empty one.
QJsonObject echoed(const WorkerReplyOutcome& outcome)
{
    return QJsonDocument::fromJson(replyText(outcome).toUtf8()).object();
}

// Each test gets a fresh temporary home with uv at ~/.local/bin. Workers built with std::nullopt
// have no resources folder, so that home place is the first one findUV can use.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override { world.installUV(); }
    StandInWorld world;
};

} // namespace

// The search order shown here is resources/bin, then ~/.local/bin, then ~/.cargo/bin, then each
// PATH entry from left to right. The first candidate that is an executable file wins.
TEST(WorkerSearch, FindUVTriesTheFixedPlacesInOrderThenPATH)
{
    QTemporaryDir root;
    const QString resources = root.filePath(QStringLiteral("res"));
    const QString home = root.filePath(QStringLiteral("home"));
    const QString pathA = root.filePath(QStringLiteral("a"));
    const QString pathB = root.filePath(QStringLiteral("b"));
    StandInWorld world;
    // The leading "::", the doubled separator and the trailing ':' add empty entries. They must
    // not disturb the search, which can only find pathA and pathB.
    const QString pathVariable = QStringLiteral("::") + pathA + QStringLiteral("::") + pathB + QLatin1Char(':');

    // No uv exists anywhere yet, so there is no candidate at all.
    EXPECT_EQ(SelfContainedOCRWorker::findUV(resources, home, pathVariable), std::nullopt);

    // Added from the last place to the first: each new one must win.
    world.installUV(pathB);
    EXPECT_EQ(SelfContainedOCRWorker::findUV(resources, home, pathVariable), pathB + QStringLiteral("/uv"));
    world.installUV(pathA);
    EXPECT_EQ(SelfContainedOCRWorker::findUV(resources, home, pathVariable), pathA + QStringLiteral("/uv"));
    world.installUV(home + QStringLiteral("/.cargo/bin"));
    EXPECT_EQ(SelfContainedOCRWorker::findUV(resources, home, pathVariable), home + QStringLiteral("/.cargo/bin/uv"));
    world.installUV(home + QStringLiteral("/.local/bin"));
    EXPECT_EQ(SelfContainedOCRWorker::findUV(resources, home, pathVariable), home + QStringLiteral("/.local/bin/uv"));
    world.installUV(resources + QStringLiteral("/bin"));
    // resources/bin is checked before every other place.
    EXPECT_EQ(SelfContainedOCRWorker::findUV(resources, home, pathVariable), resources + QStringLiteral("/bin/uv"));
    // Without a resources folder the bundled one is not looked at.
    EXPECT_EQ(SelfContainedOCRWorker::findUV(std::nullopt, home, pathVariable), home + QStringLiteral("/.local/bin/uv"));

    // A file that is not executable, or a folder named uv, does not count.
    QFile(home + QStringLiteral("/.local/bin/uv")).setPermissions(QFileDevice::ReadOwner);
    // Only the owner-read bit is left, so ~/.local/bin/uv is passed over and ~/.cargo/bin is next
    // in line.
    EXPECT_EQ(SelfContainedOCRWorker::findUV(std::nullopt, home, pathVariable), home + QStringLiteral("/.cargo/bin/uv"));
    QFile::remove(home + QStringLiteral("/.cargo/bin/uv"));
    QDir().mkpath(home + QStringLiteral("/.cargo/bin/uv"));
    // ~/.cargo/bin/uv is now a directory. With both home places ruled out, the search falls
    // through to the first PATH entry holding uv, which is pathA.
    EXPECT_EQ(SelfContainedOCRWorker::findUV(std::nullopt, home, pathVariable), pathA + QStringLiteral("/uv"));
}

TEST(WorkerSearch, ArgumentsAndEnvironmentFollowTheLaunchContract)
{
    // The order is fixed: run, --offline only when offline, --no-project, one --with per
    // dependency in the given order, python3, the script, then --model and the ID.
    EXPECT_EQ(SelfContainedOCRWorker::workerArguments(QStringLiteral("org/model"), QStringLiteral("/r/w.py"), kDeps, true),
              (QStringList{"run", "--offline", "--no-project", "--with", "torch>=2.5,<3", "--with", "pillow", "python3",
                           "/r/w.py", "--model", "org/model"}));
    // A model ID starting with '-' still appears only as the value after --model. An empty
    // dependency list adds no --with at all.
    EXPECT_EQ(SelfContainedOCRWorker::workerArguments(QStringLiteral("-m"), QStringLiteral("/w.py"), {}, false),
              (QStringList{"run", "--no-project", "python3", "/w.py", "--model", "-m"}));

    QProcessEnvironment base;
    base.insert(QStringLiteral("PATH"), QStringLiteral("/somewhere"));
    base.insert(QStringLiteral("KEEP"), QStringLiteral("me"));
    const auto online = SelfContainedOCRWorker::workerEnvironment(base, std::nullopt, QStringLiteral("/h"), false);
    // PATH is replaced, not extended. The inherited /somewhere is dropped for a fixed list headed
    // by the home's .local/bin.
    EXPECT_EQ(online.value(QStringLiteral("PATH")),
              QStringLiteral("/h/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"));
    // Variables other than the ones the worker sets pass through unchanged.
    EXPECT_EQ(online.value(QStringLiteral("KEEP")), QStringLiteral("me"));
    // Setting PYTHONUNBUFFERED to 1 makes Python write its output without holding it in a buffer.
    EXPECT_EQ(online.value(QStringLiteral("PYTHONUNBUFFERED")), QStringLiteral("1"));
    // Online starts must not carry the offline switches.
    EXPECT_FALSE(online.contains(QStringLiteral("HF_HUB_OFFLINE")));

    // With a resources folder, its bin comes first in PATH. Offline mode sets all three offline
    // variables to "1".
    const auto offline = SelfContainedOCRWorker::workerEnvironment(base, QStringLiteral("/res"), QStringLiteral("/h"), true);
    EXPECT_EQ(offline.value(QStringLiteral("PATH")),
              QStringLiteral("/res/bin:/h/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"));
    for (const char* name : {"UV_OFFLINE", "HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE"})
        EXPECT_EQ(offline.value(QString::fromLatin1(name)), QStringLiteral("1")) << name;
}

TEST(WorkerSearch, TheModelSourceIsSetOrRemovedNeverInherited)
{
    const QString revision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    const QString revisionName = QStringLiteral("QUILLON_MODEL_REVISION");
    const QString remoteCodeName = QStringLiteral("QUILLON_TRUST_REMOTE_CODE");
    struct Case {
        const char* name;
        ModelSource source;
        std::optional<QString> revision, remoteCode; // what the worker sees; nothing: unset
    };
    // A default ModelSource has no revision and no remote code. Its second field decides remote
    // code, which the worker sees as "1" when true and as an unset variable when false.
    const Case cases[] = {
        {"newest files, no remote code", {}, std::nullopt, std::nullopt},
        {"pinned", {revision, false}, revision, std::nullopt},
        {"pinned with remote code", {revision, true}, revision, QStringLiteral("1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs with and without conflicting values already in the base. The expected
        // result is the same either way, so inherited values are always overwritten or removed.
        for (bool inherited : {false, true}) {
            QProcessEnvironment base;
            if (inherited) {
                base.insert(revisionName, QStringLiteral("fedcba9876543210fedcba9876543210fedcba98"));
                base.insert(remoteCodeName, QStringLiteral("1"));
            }
            const auto env = SelfContainedOCRWorker::workerEnvironment(base, std::nullopt, QStringLiteral("/h"), false,
                                                                       c.source);
            // Maps a missing variable to nullopt, so "unset" stays distinct from "set to an empty
            // string".
            const auto value = [&](const QString& name) {
                return env.contains(name) ? std::optional<QString>(env.value(name)) : std::nullopt;
            };
            EXPECT_EQ(value(revisionName), c.revision);
            EXPECT_EQ(value(remoteCodeName), c.remoteCode);
        }
    }
}

TEST_F(WorkerTest, StartsThroughUVWithTheContractsArgumentsAndServesRequests)
{
    SelfContainedOCRWorker worker(std::nullopt);
    // ASSERT, because every later check needs a running worker.
    ASSERT_EQ(startText(worker, id("echo")), QString());

    const auto calls = world.uvCalls();
    ASSERT_EQ(calls.size(), 1);
    // argv0 logged by the installed uv shows which path was launched. Here it is the ~/.local/bin
    // one, because no resources folder was given.
    EXPECT_EQ(calls[0].value(QStringLiteral("argv0")).toString(), world.home() + QStringLiteral("/.local/bin/uv"));
    EXPECT_EQ(StandInWorld::arguments(calls[0]),
              SelfContainedOCRWorker::workerArguments(id("echo"), StandInWorld::workerScript(), kDeps, false));
    const QJsonObject env = calls[0].value(QStringLiteral("env")).toObject();
    // The process environment is the one workerEnvironment builds, with no resources entry in
    // PATH.
    EXPECT_EQ(env.value(QStringLiteral("PATH")).toString(),
              world.home() + QStringLiteral("/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"));
    EXPECT_FALSE(env.contains(QStringLiteral("UV_OFFLINE")));
    // No working directory is set: the worker runs where the application runs.
    EXPECT_EQ(calls[0].value(QStringLiteral("cwd")).toString(), QDir::currentPath());

    const auto outcome = ask(worker, QStringLiteral("ocr"));
    const QJsonObject echo = echoed(outcome);
    // The request goes out as one compact JSON line with keys in alphabetical order. The worker
    // reports max_new_tokens as an int, not a float.
    EXPECT_EQ(echo.value(QStringLiteral("raw")).toString(),
              QStringLiteral(R"({"image_path":"/tmp/page.png","max_new_tokens":2048,"task":"ocr"})"));
    EXPECT_EQ(echo.value(QStringLiteral("types")).toObject().value(QStringLiteral("max_new_tokens")).toString(),
              QStringLiteral("int"));
    // 12.5 is the elapsed figure the echo scenario puts in its reply, passed through unchanged as
    // elapsedMs.
    EXPECT_EQ(std::get<WorkerReply>(outcome).elapsedMs, 12.5);
}

TEST_F(WorkerTest, AwkwardImagePathsAndModelIDsArriveIntact)
{
    // The ID holds '#', spaces, both kinds of quote and a word starting with '-'. Any shell-style
    // splitting or option parsing between client and worker would change it.
    const QString model = id("echo#two words 'single' \"double\" -dash");
    SelfContainedOCRWorker worker(std::nullopt);
    ASSERT_EQ(startText(worker, model), QString());
    // These paths include a space, quotes, a raw newline, a leading dash, a backslash, a tab and
    // non-ASCII text. The newline in particular must be escaped inside the one-line request, or it
    // would split the frame.
    const QStringList paths = {QStringLiteral("/tmp/with space/page 1.png"), QStringLiteral("/tmp/it's \"quoted\".png"),
                               QStringLiteral("/tmp/line\nbreak.png"), QStringLiteral("-leading-dash.png"),
                               QStringLiteral("/tmp/back\\slash\ttab/Grüße ∑.png")};
    for (const QString& path : paths) {
        const QJsonObject echo = echoed(ask(worker, QStringLiteral("ocr"), path));
        EXPECT_EQ(echo.value(QStringLiteral("request")).toObject().value(QStringLiteral("image_path")).toString(), path);
        EXPECT_EQ(echo.value(QStringLiteral("model")).toString(), model);
    }
}

TEST_F(WorkerTest, RepliesAreFramedAcrossReadsAndFailuresKeepTheWorkerServing)
{
    SelfContainedOCRWorker worker(std::nullopt);
    ASSERT_EQ(startText(worker, id("echo")), QString());

    struct Case {
        const char* cue;
        const char* text;  // expected reply text, or nullptr
        const char* error; // expected error text, or nullptr
        double elapsed = 0;
    };
    // split: the reply arrives over several reads. crlf: the line ends in CR LF. garbage and huge:
    // junk output comes before the reply and is skipped. elapsed-string: a non-numeric elapsed
    // value becomes 0. The fail cases use the worker's error text, or "Recognition failed" when
    // there is none. double: two replies arrive in one read, and the second is kept for the next
    // request.
    const Case cases[] = {
        {"split", "split reply", nullptr, 7.5},
        {"crlf", "crlf reply", nullptr, 1},
        {"garbage", "after garbage", nullptr, 0},
        {"huge", "after huge", nullptr, 0},
        {"elapsed-string", "t", nullptr, 0},
        {"fail", nullptr, "model exploded"},
        {"fail-bare", nullptr, "Recognition failed"},
        {"ok-no-text", nullptr, "Recognition failed"},
        {"ok-no-text-error", nullptr, "no text produced"},
        {"text-not-string", nullptr, "Recognition failed"},
        {"double", "first", nullptr, 0},
        {"ignored by the worker", "second", nullptr, 0}, // came in the same read as "first"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cue);
        const auto outcome = ask(worker, QString::fromUtf8(c.cue));
        if (c.text) {
            EXPECT_EQ(replyText(outcome), QString::fromUtf8(c.text));
            if (const auto* reply = std::get_if<WorkerReply>(&outcome)) {
                EXPECT_EQ(reply->elapsedMs, c.elapsed);
            }
        } else {
            EXPECT_EQ(errorText(outcome), QString::fromUtf8(c.error));
        }
    }
    // Still the same process, still answering.
    EXPECT_EQ(echoed(ask(worker, QStringLiteral("table"))).value(QStringLiteral("request")).toObject().value(QStringLiteral("task")),
              QStringLiteral("table"));
    // Only one uv call in all: none of the failures above restarted the process.
    EXPECT_EQ(world.uvCalls().size(), 1);
}

TEST_F(WorkerTest, ReadinessIsDecidedByTheFirstObject)
{
    struct Case {
        const char* scenario;
        const char* error; // "" for a successful start
    };
    // The first object on standard output decides the start. A ready line, even with CR LF or
    // split across reads, succeeds. An error object fails with its text, or with a default text
    // when it has none. Exiting before any object also fails.
    const Case cases[] = {
        {"ready-crlf", ""},
        {"ready-split", ""},
        {"fail-start-error", "CUDA out of memory"},
        {"fail-start-bare", "Worker failed to initialize"},
        {"exit-before-ready", "Worker exited unexpectedly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        SelfContainedOCRWorker worker(std::nullopt);
        EXPECT_EQ(startText(worker, id(c.scenario)), QString::fromUtf8(c.error));
        const auto outcome = ask(worker, QStringLiteral("ocr"));
        // *c.error is nonzero only for a non-empty expected error. After a failed start, the
        // request fails with "Worker process not running" instead of launching a process.
        if (*c.error) {
            EXPECT_EQ(errorText(outcome), QStringLiteral("Worker process not running"));
        } else {
            EXPECT_EQ(echoed(outcome).value(QStringLiteral("request")).toObject().value(QStringLiteral("task")), QStringLiteral("ocr"));
        }
    }
}

TEST_F(WorkerTest, AFailedStartLeavesNoWorkerRunning)
{
    SelfContainedOCRWorker worker(std::nullopt);
    // The start returns the error from the worker's first object even though the process is still
    // alive behind it.
    EXPECT_EQ(startText(worker, id("fail-start-error")), QStringLiteral("CUDA out of memory"));
    // The stand-in would sleep for ten minutes: only a terminate ends its output.
    EXPECT_EQ(errorText(ask(worker, QStringLiteral("ocr"))), QStringLiteral("Worker process not running"));
}

TEST_F(WorkerTest, WithoutUVNothingStarts)
{
    QFile::remove(world.home() + QStringLiteral("/.local/bin/uv"));
    SelfContainedOCRWorker worker(std::nullopt);
    // With no uv, the start fails before any process is launched.
    EXPECT_EQ(startText(worker, id("echo")), QStringLiteral("Local model runtime unavailable"));
    // Asking offline-first changes nothing: there is no program to try either way.
    EXPECT_EQ(startText(worker, id("echo"), true), QStringLiteral("Local model runtime unavailable"));
    EXPECT_EQ(errorText(ask(worker, QStringLiteral("ocr"))), QStringLiteral("Worker process not running"));
}

TEST_F(WorkerTest, ALaunchFailurePassesThroughWithTheSystemText)
{
    const QString uv = world.home() + QStringLiteral("/.local/bin/uv");
    QFile::remove(uv);
    QFile file(uv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script names an interpreter that does not exist, so launching it fails. The system's own
    // message must appear in the start's error.
    file.write("#!/nonexistent/interpreter\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    SelfContainedOCRWorker worker(std::nullopt);
    const QString text = startText(worker, id("echo"));
    EXPECT_TRUE(text.contains(QStringLiteral("No such file or directory"))) << text.toStdString();
}

TEST_F(WorkerTest, OneProcessPerModelUntilItDiesOrTheModelChanges)
{
    SelfContainedOCRWorker worker(std::nullopt);
    ASSERT_EQ(startText(worker, id("echo")), QString());
    ASSERT_EQ(startText(worker, id("echo")), QString());
    // The second start for the same model reuses the running process.
    EXPECT_EQ(world.uvCalls().size(), 1);

    // The worker dies in the middle of a request.
    EXPECT_EQ(errorText(ask(worker, QStringLiteral("exit"))), QStringLiteral("Worker exited unexpectedly"));
    // Once the process has died, the same model launches a fresh one.
    ASSERT_EQ(startText(worker, id("echo")), QString());
    EXPECT_EQ(world.uvCalls().size(), 2);
    EXPECT_EQ(replyText(ask(worker, QStringLiteral("crlf"))), QStringLiteral("crlf reply"));

    // A different model ID replaces the running worker with a new launch.
    ASSERT_EQ(startText(worker, id("echo#other")), QString());
    EXPECT_EQ(world.uvCalls().size(), 3);
    EXPECT_EQ(echoed(ask(worker, QStringLiteral("ocr"))).value(QStringLiteral("model")).toString(), id("echo#other"));

    // The same model at another commit is another worker; the source reaches it through uv.
    const ModelSource pinned{QStringLiteral("0123456789abcdef0123456789abcdef01234567"), true};
    for (int i = 0; i < 2; ++i)
        ASSERT_FALSE(worker.ensureRunning(id("echo#other"), StandInWorld::workerScript(), kDeps, false, pinned).result());
    const auto calls = world.uvCalls();
    ASSERT_EQ(calls.size(), 4);
    const QJsonObject env = calls[3].value(QStringLiteral("env")).toObject();
    EXPECT_EQ(env.value(QStringLiteral("QUILLON_MODEL_REVISION")).toString(), pinned.revision);
    EXPECT_EQ(env.value(QStringLiteral("QUILLON_TRUST_REMOTE_CODE")).toString(), QStringLiteral("1"));
    // The unpinned start just before it carried no revision variable at all.
    EXPECT_FALSE(calls[2].value(QStringLiteral("env")).toObject().contains(QStringLiteral("QUILLON_MODEL_REVISION")));

    worker.stop().waitForFinished();
    // After stop, nothing is left running to answer the request.
    EXPECT_EQ(errorText(ask(worker, QStringLiteral("ocr"))), QStringLiteral("Worker process not running"));
}

TEST_F(WorkerTest, WritingToAWorkerThatClosedItsInputFailsWithTheSystemText)
{
    SelfContainedOCRWorker worker(std::nullopt);
    ASSERT_EQ(startText(worker, id("close-stdin")), QString());
    // The worker has closed its input, so the write fails with a broken pipe. The error is the
    // system's text for EPIPE.
    EXPECT_EQ(errorText(ask(worker, QStringLiteral("ocr"))), qt_error_string(EPIPE));
}

TEST_F(WorkerTest, OfflineFirstRetriesOnceOnlineWithoutTheOfflineArgumentsAndVariables)
{
    // The offline attempt either reports a start error or exits. Either way, exactly one online
    // retry follows.
    for (const char* scenario : {"offline-fails", "offline-exits"}) {
        SCOPED_TRACE(scenario);
        // Clearing the log makes the uv call count apply to this scenario only.
        QFile::remove(world.uvLogPath());
        SelfContainedOCRWorker worker(std::nullopt);
        ASSERT_EQ(startText(worker, id(scenario), true), QString());
        const auto calls = world.uvCalls();
        ASSERT_EQ(calls.size(), 2);
        EXPECT_EQ(StandInWorld::arguments(calls[0]),
                  SelfContainedOCRWorker::workerArguments(id(scenario), StandInWorld::workerScript(), kDeps, true));
        EXPECT_EQ(StandInWorld::arguments(calls[1]),
                  SelfContainedOCRWorker::workerArguments(id(scenario), StandInWorld::workerScript(), kDeps, false));
        for (const char* name : {"UV_OFFLINE", "HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE"}) {
            EXPECT_EQ(calls[0].value(QStringLiteral("env")).toObject().value(QString::fromLatin1(name)).toString(), QStringLiteral("1"));
            EXPECT_FALSE(calls[1].value(QStringLiteral("env")).toObject().contains(QString::fromLatin1(name)));
        }
        // The worker that ended up serving requests is the online one.
        EXPECT_EQ(echoed(ask(worker, QStringLiteral("ocr"))).value(QStringLiteral("offline")), QJsonValue(false));
    }
}

TEST_F(WorkerTest, ACachedModelThatStartsOfflineIsNotStartedTwice)
{
    SelfContainedOCRWorker worker(std::nullopt);
    ASSERT_EQ(startText(worker, id("echo"), true), QString());
    EXPECT_EQ(world.uvCalls().size(), 1);
    // One launch, and the worker reports it is running offline.
    EXPECT_EQ(echoed(ask(worker, QStringLiteral("ocr"))).value(QStringLiteral("offline")), QJsonValue(true));
}

TEST_F(WorkerTest, CancelStartupEndsAWaitThatWouldNeverEnd)
{
    // Offline attempt: cancelled, and no online retry.
    {
        SelfContainedOCRWorker worker(std::nullopt);
        auto start = worker.ensureRunning(id("never-ready"), StandInWorld::workerScript(), kDeps, true);
        // Waiting for the launch means the cancel hits a start that is waiting on a live process.
        ASSERT_TRUE(world.waitForUVCalls(1));
        worker.cancelStartup();
        ASSERT_TRUE(start.result());
        EXPECT_EQ(quillon::testsupport::words(start.result()), QStringLiteral("Startup cancelled"));
        // A cancelled offline attempt is not followed by the online retry.
        EXPECT_EQ(world.uvCalls().size(), 1);
    }
    // Online attempt: the attempt's own error, the end of the worker's output. Should the
    // cancel land before the new process is recorded, the start sees the flag instead.
    {
        SelfContainedOCRWorker worker(std::nullopt);
        auto start = worker.ensureRunning(id("never-ready"), StandInWorld::workerScript(), kDeps, false);
        // The log still holds the first block's call, so a count of two means this block's process
        // has been launched.
        ASSERT_TRUE(world.waitForUVCalls(2));
        worker.cancelStartup();
        ASSERT_TRUE(start.result());
        const QString words = quillon::testsupport::words(start.result());
        EXPECT_TRUE(words == QStringLiteral("Worker exited unexpectedly") || words == QStringLiteral("Startup cancelled"))
            << words.toStdString();
        // A later start is not affected by the old cancel.
        EXPECT_EQ(startText(worker, id("echo")), QString());
    }
}

TEST_F(WorkerTest, WaitingOnALaterRequestNeverRunsItBesideTheCurrentOne)
{
    SelfContainedOCRWorker worker(std::nullopt);
    ASSERT_EQ(startText(worker, id("echo")), QString());
    // "slow" holds its reply back, so the second request is queued behind an exchange that is
    // still in progress.
    auto first = worker.recognize(QStringLiteral("/first.png"), QStringLiteral("slow"), 2048);
    auto second = worker.recognize(QStringLiteral("/second.png"), QStringLiteral("ocr"), 2048);
    // Waiting on the queued one first: it must wait its turn, not run on this thread while
    // the slow exchange is still reading its reply.
    EXPECT_EQ(echoed(second.result()).value(QStringLiteral("request")).toObject().value(QStringLiteral("image_path")),
              QStringLiteral("/second.png"));
    // The first request still gets its own reply, so the two exchanges never mixed up their
    // replies.
    EXPECT_EQ(echoed(first.result()).value(QStringLiteral("request")).toObject().value(QStringLiteral("image_path")),
              QStringLiteral("/first.png"));
}

TEST_F(WorkerTest, DestroyingTheWorkerDuringAStartReturnsPromptly)
{
    // Declared outside the scope so the future can be checked after the worker is destroyed.
    QFuture<WorkerStart> start;
    {
        SelfContainedOCRWorker worker(std::nullopt);
        start = worker.ensureRunning(id("never-ready"), StandInWorld::workerScript(), kDeps, false);
        ASSERT_TRUE(world.waitForUVCalls(1));
        // A second start is queued behind the one still waiting for readiness.
        worker.ensureRunning(id("never-ready#queued"), StandInWorld::workerScript(), kDeps, false);
    }
    // Destroying the worker must end the pending start with an error rather than wait for a
    // process that never becomes ready.
    ASSERT_TRUE(start.isFinished());
    EXPECT_TRUE(start.result());
    EXPECT_EQ(world.uvCalls().size(), 1); // the queued start never launched
}

// Short limits, set the way a user would, for the workers made while it lives.
class ShortLimits {
public:
    // Both limits are set to one second through the environment, so a ShortLimits object must
    // exist before the worker it is meant to affect.
    ShortLimits()
    {
        qputenv("QUILLON_STARTUP_SILENCE_TIMEOUT", "1");
        qputenv("QUILLON_REQUEST_TIMEOUT", "1");
    }
    // Unsetting the variables keeps later tests in the same process from seeing the short limits.
    ~ShortLimits()
    {
        qunsetenv("QUILLON_STARTUP_SILENCE_TIMEOUT");
        qunsetenv("QUILLON_REQUEST_TIMEOUT");
    }
};

TEST_F(WorkerTest, AHungWorkerIsTerminatedAndTheNextCallStartsAfresh)
{
    ShortLimits limits;
    struct Case {
        const char* scenario;
        const char* task;  // the request after a successful start; none when the start fails
        const char* error;
    };
    // A start that stays silent, or only writes noise and never becomes ready, fails with the
    // startup limit. A request that never gets an answer fails with the request limit.
    const Case cases[] = {
        {"silent-start", nullptr, "Worker showed no sign of life for 1 seconds"},
        // Noise on standard output, then nothing at all.
        {"never-ready", nullptr, "Worker showed no sign of life for 1 seconds"},
        {"echo", "hang", "Worker did not answer within 1 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        QFile::remove(world.uvLogPath());
        SelfContainedOCRWorker worker(std::nullopt);
        if (!c.task) {
            EXPECT_EQ(startText(worker, id(c.scenario)), QString::fromUtf8(c.error));
            EXPECT_EQ(errorText(ask(worker, QStringLiteral("ocr"))), QStringLiteral("Worker process not running"));
        } else {
            ASSERT_EQ(startText(worker, id(c.scenario)), QString());
            // The echo reply reports the worker's process id, so the test can later check that the
            // process ended.
            const qint64 pid = echoed(ask(worker, QStringLiteral("ocr"))).value(QStringLiteral("pid")).toInteger();
            EXPECT_EQ(errorText(ask(worker, QString::fromUtf8(c.task))), QString::fromUtf8(c.error));
            // Timing out must also end the hung process, not just fail the request.
            EXPECT_TRUE(StandInWorld::waitUntilGone(pid));
        }
        // The hung worker is gone; the next start launches a new one.
        EXPECT_EQ(startText(worker, id("echo")), QString());
        // Two calls: the hung worker and the fresh one. The log was cleared at the start of the
        // loop.
        EXPECT_EQ(world.uvCalls().size(), 2);
    }
}

TEST_F(WorkerTest, AStartThatStallsIsGivenUpAfterTwoTriesForTheWholeRun)
{
    ShortLimits limits;
    const QString stalled = QStringLiteral("Worker showed no sign of life for 1 seconds");
    // Cached: the offline try and the online one are the two; otherwise two online tries.
    for (bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached" : "not cached");
        QFile::remove(world.uvLogPath());
        SelfContainedOCRWorker worker(std::nullopt);
        // Every page of a batch asks for the worker before its request, as the engine does.
        QList<QFuture<WorkerStart>> starts;
        // Four starts are queued for the same model. They share the tries instead of each getting
        // two of its own.
        for (int page = 0; page < 4; ++page)
            starts << worker.ensureRunning(id("silent-start"), StandInWorld::workerScript(), kDeps, cached);
        for (auto& start : starts) EXPECT_EQ(quillon::testsupport::words(start.result()), stalled);
        // Every queued start gets the stall error, but only two launches happen.
        EXPECT_EQ(world.uvCalls().size(), 2);
        // A restart for a request waiting behind them gives up the same way.
        EXPECT_EQ(errorText(ask(worker, QStringLiteral("ocr"))), QStringLiteral("Worker process not running"));
        // The request does not launch a third process for the given-up model.
        EXPECT_EQ(world.uvCalls().size(), 2);

        // Another model is another program, with tries of its own; so is the same model after a stop.
        EXPECT_EQ(startText(worker, id("echo")), QString());
        EXPECT_EQ(world.uvCalls().size(), 3);
        worker.stop().waitForFinished();
        EXPECT_EQ(startText(worker, id("silent-start"), cached), stalled);
        // Three calls were made before this point. After the stop, the cached run adds two
        // launches (offline, then online), making five, while the uncached run adds one, making
        // four.
        EXPECT_EQ(world.uvCalls().size(), cached ? 5 : 4);
    }
}

TEST_F(WorkerTest, AStartThatKeepsLoggingIsNeverCutShort)
{
    // Three seconds of download messages on standard error, each well within a one-second limit.
    ShortLimits limits;
    SelfContainedOCRWorker worker(std::nullopt);
    // Steady output on standard error keeps resetting the one-second startup limit, so the start
    // succeeds.
    EXPECT_EQ(startText(worker, id("chatty-start")), QString());
    EXPECT_EQ(echoed(ask(worker, QStringLiteral("ocr"))).value(QStringLiteral("model")).toString(), id("chatty-start"));
}

TEST_F(WorkerTest, AWorkerThatDiesIsRestartedOnceForTheRequestsStillWaiting)
{
    struct Case {
        const char* scenario;
        QStringList expected; // per queued request: "ok" or the error
        int starts;
    };
    // In echo only the first request's "exit" kills the worker, so the restarted worker answers
    // the rest. In dies-on-request every request kills it: after one restart, the third request is
    // refused without another launch.
    const Case cases[] = {
        // One bad page: the pages after it are answered by a restarted worker.
        {"echo", {"Worker exited unexpectedly", "ok", "ok"}, 2},
        // A worker that dies on every page is restarted once, then given up.
        {"dies-on-request", {"Worker exited unexpectedly", "Worker exited unexpectedly", "Worker process not running"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        QFile::remove(world.uvLogPath());
        SelfContainedOCRWorker worker(std::nullopt);
        ASSERT_EQ(startText(worker, id(c.scenario)), QString());
        // Queued together, as a batch of pages is.
        QList<QFuture<WorkerReplyOutcome>> pending;
        // All three requests are queued before any reply arrives. The first one's task makes the
        // worker exit.
        pending << worker.recognize(QStringLiteral("/tmp/1.png"), QStringLiteral("exit"), 2048)
                << worker.recognize(QStringLiteral("/tmp/2.png"), QStringLiteral("ocr"), 2048)
                << worker.recognize(QStringLiteral("/tmp/3.png"), QStringLiteral("ocr"), 2048);
        QStringList results;
        for (auto& future : pending) {
            const WorkerReplyOutcome outcome = future.result();
            results << (std::holds_alternative<WorkerReply>(outcome) ? QStringLiteral("ok") : errorText(outcome));
        }
        EXPECT_EQ(results, c.expected);
        // Two launches in both cases: the first start plus a single restart.
        EXPECT_EQ(world.uvCalls().size(), c.starts);
    }
}
