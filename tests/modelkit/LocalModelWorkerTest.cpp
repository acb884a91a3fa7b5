/*
 * Runs LocalModelWorker end to end inside a temporary home where fake_uv.py is installed as
 * ~/.local/bin/uv and generic_worker.py sits in a folder with an awkward name. SetUp points HOME
 * at that folder and TearDown puts the saved value back, so the worker looks up uv only under the
 * test home. The start and send helpers call ensureRunning and request and block on their futures,
 * which keeps each test sequential. The request's "cue" member selects how the worker script
 * behaves, and the tests check what LocalModelWorker makes of each behaviour. Two plain tests at
 * the end cover the WorkerResponse accessors and WorkerState equality.
 */
#include "modelkit/LocalModelWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace Tarnwick;
using namespace std::chrono_literals;

namespace {

// QUILLON_TEST_DATA is a string literal joined to "/modelkit" at compile time; this folder holds
// the scripts that SetUp copies.
const QString kData = QStringLiteral(QUILLON_TEST_DATA "/modelkit");

// A home with the stand-in uv in ~/.local/bin and the stand-in worker in an awkwardly named folder.
class LocalModelWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // HOME is read before it is overridden so that TearDown can restore it for tests that run
        // later in the same process.
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", home().toUtf8());
        installFile(kData + "/fake_uv.py", home() + "/.local/bin/uv");
        // The leading dash, the quotes and the embedded newline make any splitting or misquoting
        // of the script path show up as a failed start.
        m_script = m_root.path() + "/-odd \"dir\" with\nnewline/generic_worker.py";
        installFile(kData + "/generic_worker.py", m_script);
    }

    void TearDown() override { qputenv("HOME", m_savedHome); }

    // Each copy lands in a fresh QTemporaryDir, so QFile::copy never finds an existing target. The
    // owner-execute bit lets the copied uv run as a program.
    static void installFile(const QString& from, const QString& to)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).path()));
        ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString home() const { return m_root.path() + "/home"; }

    // nullopt means the worker reached its ready state. The default requirement list passes a
    // single package.
    std::optional<WorkerError> start(LocalModelWorker& worker, const QString& model,
                                     const QStringList& requirements = {"pillow"})
    {
        return worker.ensureRunning(model, m_script, requirements).result();
    }

    // A WorkerError fails the test with its domain, code and description. The helper still returns
    // an empty WorkerResponse so the caller's checks can run and report too.
    static WorkerResponse send(LocalModelWorker& worker, const QJsonObject& request)
    {
        const WorkerReply reply = worker.request(request).result();
        if (const auto* error = std::get_if<WorkerError>(&reply))
            ADD_FAILURE() << error->domain.toStdString() << " " << error->code << " "
                          << error->description.toStdString();
        return std::holds_alternative<WorkerResponse>(reply) ? std::get<WorkerResponse>(reply)
                                                             : WorkerResponse{};
    }

    // Records a failed expectation when the reply is not an error, and returns a default
    // WorkerError so the comparison that follows also fails.
    static WorkerError failure(const WorkerReply& reply)
    {
        EXPECT_TRUE(std::holds_alternative<WorkerError>(reply));
        return std::holds_alternative<WorkerError>(reply) ? std::get<WorkerError>(reply) : WorkerError{};
    }

    QTemporaryDir m_root;
    QByteArray m_savedHome;
    QString m_script;
};

TEST_F(LocalModelWorkerTest, StartsThroughUvAndCarriesAwkwardTextIntact)
{
    LocalModelWorker worker(ModelSlot::translate);
    // The commas and comparison operators in these requirements must reach the worker unsplit; the
    // echo reply lists them back in order.
    const QStringList requirements = {"torch>=2.5,<3", "transformers>=5.0,<6", "pillow"};
    ASSERT_EQ(start(worker, "org/model-1", requirements), std::nullopt);

    // Spaces, quotes, a newline, a leading dash, a backslash and a non-ASCII mark must all survive
    // the trip to the worker and back byte for byte.
    const QString awkward = "/tmp/a b/\"quoted\"\n-leading dash 'x' \\ ✓";
    const WorkerResponse response = send(worker, {{"cue", "echo"}, {"image_path", awkward}});
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.error, std::nullopt);
    // elapsedMs is measured on this side and can be 0 for a fast echo, so only a negative value
    // fails.
    EXPECT_GE(response.elapsedMs, 0);
    EXPECT_EQ(response.stringValue("model"), "org/model-1");
    const auto object = QJsonDocument::fromJson(response.rawJSON).object();
    EXPECT_EQ(object["echo"].toObject()["image_path"].toString(), awkward);
    QStringList passed;
    for (const QJsonValue& v : object["requirements"].toArray()) passed.append(v.toString());
    EXPECT_EQ(passed, requirements);
}

TEST_F(LocalModelWorkerTest, KeepsTheProcessForTheSameModelAndRestartsOtherwise)
{
    LocalModelWorker worker(ModelSlot::ocr);
    ASSERT_EQ(start(worker, "org/a"), std::nullopt);
    // The pid in the echo reply identifies the worker process, so an equal pid after a second
    // start for "org/a" shows the process was reused.
    const auto first = send(worker, {{"cue", "echo"}}).intValue("pid");
    ASSERT_EQ(start(worker, "org/a"), std::nullopt);
    EXPECT_EQ(send(worker, {{"cue", "echo"}}).intValue("pid"), first);

    // A different model id replaces the process, and the reply names the new model.
    ASSERT_EQ(start(worker, "org/b"), std::nullopt);
    const auto second = send(worker, {{"cue", "echo"}});
    EXPECT_NE(second.intValue("pid"), first);
    EXPECT_EQ(second.stringValue("model"), "org/b");

    // A worker that dies mid-request is restarted by the next start for the same model.
    EXPECT_EQ(failure(worker.request({{"cue", "die"}}).result()),
              (WorkerError{kErrorDomain, 4, "Worker process exited unexpectedly"}));
    // code 4 is the domain's "exited unexpectedly" error. After it, starting the same model spawns
    // a fresh process, as the new pid shows.
    ASSERT_EQ(start(worker, "org/b"), std::nullopt);
    const auto third = send(worker, {{"cue", "echo"}});
    EXPECT_TRUE(third.ok);
    EXPECT_NE(third.intValue("pid"), second.intValue("pid"));
}

// Each model name makes the worker fail its startup differently. Code 4 means it exited, and code
// 1 means it refused, reporting either its own message or a generic text that names the model.
TEST_F(LocalModelWorkerTest, FailedStartsReportTheirReasonAndLeaveNothingRunning)
{
    struct Case {
        QString model;
        WorkerError expected;
    };
    const QList<Case> cases = {
        {"exit-before-ready", {kErrorDomain, 4, "Worker process exited unexpectedly"}},
        {"refuse-with-error", {kErrorDomain, 1, "weights missing for refuse-with-error"}},
        {"refuse-silently", {kErrorDomain, 1, "Worker failed to initialize refuse-silently"}},
    };
    for (const Case& c : cases) {
        LocalModelWorker worker(ModelSlot::ocr);
        EXPECT_EQ(start(worker, c.model), c.expected) << c.model.toStdString();
        // For the refusals, a later request must fail with code 2 "not started", which shows the
        // refused process was not kept as the running worker.
        if (c.expected.code == 1) {
            EXPECT_EQ(failure(worker.request({{"cue", "echo"}}).result()),
                      (WorkerError{kErrorDomain, 2, "Model engine not started"}));
        }
    }
}

TEST_F(LocalModelWorkerTest, FindsOnlyWellFormedReplyLines)
{
    LocalModelWorker worker(ModelSlot::ocr);
    ASSERT_EQ(start(worker, "org/framing"), std::nullopt);
    // Every cue describes one way the reply line reaches the pipe. In each case the reply must
    // parse, echo its own cue, and have its line terminator removed from rawJSON.
    for (const char* cue : {"echo", "split", "garbage-first", "huge-garbage", "big-reply"}) {
        const WorkerResponse response = send(worker, {{"cue", cue}});
        EXPECT_TRUE(response.ok) << cue;
        EXPECT_EQ(QJsonDocument::fromJson(response.rawJSON)["echo"]["cue"].toString(), cue);
        EXPECT_FALSE(response.rawJSON.endsWith('\n'));
    }
    // Two replies in one read: the second stays buffered and answers the next request.
    EXPECT_TRUE(send(worker, {{"cue", "two"}}).intValue("pid").has_value());
    // rawJSON is the buffered second line exactly as the worker wrote it, spacing included, not a
    // re-serialised object.
    EXPECT_EQ(send(worker, {{"cue", "echo"}}).rawJSON, R"({"ok": true, "second": true})");
}

TEST_F(LocalModelWorkerTest, ReportsWorkerSideFailuresInTheReply)
{
    LocalModelWorker worker(ModelSlot::ocr);
    ASSERT_EQ(start(worker, "org/m"), std::nullopt);
    // A reply with ok false carries its error text in error, and the worker keeps serving the echo
    // afterwards.
    const WorkerResponse failed = send(worker, {{"cue", "fail"}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "request failed: bad image");
    // A reply without an ok member counts as not ok with no error, yet its other members can still
    // be read.
    const WorkerResponse noOk = send(worker, {{"cue", "no-ok"}});
    EXPECT_FALSE(noOk.ok);
    EXPECT_EQ(noOk.error, std::nullopt);
    EXPECT_EQ(noOk.stringValue("text"), "something");
    EXPECT_TRUE(send(worker, {{"cue", "echo"}}).ok);
}

TEST_F(LocalModelWorkerTest, RequestsWithoutAWorkerFail)
{
    LocalModelWorker worker(ModelSlot::music);
    const WorkerError notStarted{kErrorDomain, 2, "Model engine not started"};
    // sendRawJSON and request both fail with code 2 before any start, and again after stop has
    // finished.
    EXPECT_EQ(failure(worker.sendRawJSON(R"({"cue":"echo"})").result()), notStarted);
    ASSERT_EQ(start(worker, "org/m"), std::nullopt);
    worker.stop().waitForFinished();
    EXPECT_EQ(failure(worker.request({{"cue", "echo"}}).result()), notStarted);
}

TEST_F(LocalModelWorkerTest, WriteToAWorkerThatStoppedReadingFailsWithoutEndingUs)
{
    LocalModelWorker worker(ModelSlot::ocr);
    ASSERT_EQ(start(worker, "org/m"), std::nullopt);
    // After the worker closes its input, the next write fails. The test process must survive it
    // and get a kPlatformErrorDomain error with a description.
    EXPECT_TRUE(send(worker, {{"cue", "close-stdin"}}).ok);
    const WorkerError error = failure(worker.request({{"cue", "echo"}}).result());
    EXPECT_EQ(error.domain, kPlatformErrorDomain);
    EXPECT_FALSE(error.description.isEmpty());
}

TEST_F(LocalModelWorkerTest, OperationsRunInCallOrder)
{
    LocalModelWorker worker(ModelSlot::ocr);
    // The start is not awaited, so all twelve requests queue behind it. With i % 3 == 0, requests
    // 0, 3, 6 and 9 use the split cue and the rest use echo.
    auto started = worker.ensureRunning("org/m", m_script, {});
    QList<QFuture<WorkerReply>> replies;
    for (int i = 0; i < 12; ++i) replies.append(worker.request({{"cue", i % 3 ? "echo" : "split"}, {"n", i}}));
    EXPECT_EQ(started.result(), std::nullopt);
    for (int i = 0; i < 12; ++i) {
        const auto& reply = std::get<WorkerResponse>(replies[i].result());
        // Each reply must echo its own n, which proves replies are matched to requests in call
        // order even across mixed framings.
        EXPECT_EQ(QJsonDocument::fromJson(reply.rawJSON)["echo"]["n"].toInt(), i);
    }
}

TEST_F(LocalModelWorkerTest, StopEndsAStartThatNeverBecomesReady)
{
    LocalModelWorker worker(ModelSlot::ocr);
    // "hang" never reports ready; the 300 ms wait lets the start get under way before stop ends it
    // with code 4.
    auto started = worker.ensureRunning("hang", m_script, {});
    std::this_thread::sleep_for(300ms);
    worker.stop();
    EXPECT_EQ(started.result(), (WorkerError{kErrorDomain, 4, "Worker process exited unexpectedly"}));

    // Destroying a worker blocked in a start does not wait for the worker either.
    auto other = std::make_unique<LocalModelWorker>(ModelSlot::ocr);
    auto pending = other->ensureRunning("hang", m_script, {});
    std::this_thread::sleep_for(300ms);
    // reset destroys the worker while its start is still pending, and the future must already be
    // finished when reset returns.
    other.reset();
    EXPECT_TRUE(pending.isFinished());
}

TEST_F(LocalModelWorkerTest, ChattyErrorStreamDoesNotStallTheWorker)
{
    LocalModelWorker worker(ModelSlot::ocr);
    // This worker writes heavily to its error stream, and the start and a following echo must both
    // still succeed.
    ASSERT_EQ(start(worker, "stderr-flood"), std::nullopt);
    EXPECT_TRUE(send(worker, {{"cue", "echo"}}).ok);
}

TEST_F(LocalModelWorkerTest, MissingUvPassesThePlatformErrorThrough)
{
    // The test is skipped when uv exists at kFallbackUV, because removing the home copy would then
    // leave a working uv.
    if (QFileInfo::exists(LocalModelWorker::kFallbackUV)) GTEST_SKIP() << "uv is installed system-wide";
    QFile::remove(home() + "/.local/bin/uv");
    // With no uv under the test home, uvPath falls back to kFallbackUV, which does not exist here,
    // so the launch fails with a platform error.
    EXPECT_EQ(LocalModelWorker::uvPath(), LocalModelWorker::kFallbackUV);
    LocalModelWorker worker(ModelSlot::ocr);
    const auto error = start(worker, "org/m");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, kPlatformErrorDomain);
    EXPECT_FALSE(error->description.isEmpty());
}

// Target type for WorkerResponse::decode. fromJson yields nullopt unless x and y are both JSON
// numbers.
struct Point {
    double x = 0;
    double y = 0;
    static std::optional<Point> fromJson(const QJsonObject& o)
    {
        if (!o["x"].isDouble() || !o["y"].isDouble()) return std::nullopt;
        return Point{o["x"].toDouble(), o["y"].toDouble()};
    }
};

TEST(WorkerResponseMembers, ReadOnlyTheRightTypes)
{
    WorkerResponse response;
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so intValue must read it without
    // going through a double.
    response.rawJSON = R"({"s":"text","i":42,"big":9007199254740993,"f":2.5,"b":true,"n":null,"x":1,"y":-0.5})";
    EXPECT_EQ(response.stringValue("s"), "text");
    EXPECT_EQ(response.stringValue("i"), std::nullopt);
    EXPECT_EQ(response.stringValue("missing"), std::nullopt);
    EXPECT_EQ(response.intValue("i"), 42);
    EXPECT_EQ(response.intValue("big"), 9007199254740993LL);
    // intValue rejects 2.5 and true, and doubleValue accepts the integer 42 as 42.0 but rejects
    // null and text.
    EXPECT_EQ(response.intValue("f"), std::nullopt);
    EXPECT_EQ(response.intValue("b"), std::nullopt);
    EXPECT_EQ(response.doubleValue("f"), 2.5);
    EXPECT_EQ(response.doubleValue("i"), 42.0);
    EXPECT_EQ(response.doubleValue("s"), std::nullopt);
    EXPECT_EQ(response.doubleValue("n"), std::nullopt);
    const auto point = response.decode<Point>();
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(point->y, -0.5);

    // Text that is not JSON, a top-level array, and an object whose x is a string all give
    // nullopt, from both the accessors and decode.
    for (const QByteArray& raw : {QByteArray("not json"), QByteArray("[1]"), QByteArray(R"({"x":"1","y":2})")}) {
        response.rawJSON = raw;
        EXPECT_EQ(response.stringValue("s"), std::nullopt);
        EXPECT_FALSE(response.decode<Point>().has_value()) << raw.constData();
    }
}

TEST(WorkerStateValues, EqualWhenCaseAndTextAreEqual)
{
    // Two states are equal only when both the state kind and the model text match; a
    // default-constructed state equals idle().
    EXPECT_EQ(WorkerState::ready("m"), WorkerState::ready("m"));
    EXPECT_NE(WorkerState::ready("m"), WorkerState::starting("m"));
    EXPECT_NE(WorkerState::busy("a"), WorkerState::busy("b"));
    EXPECT_EQ(WorkerState::idle(), WorkerState{});
}

} // namespace
