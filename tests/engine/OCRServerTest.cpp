// The engine against a stand-in model server on a loopback port: what a page request carries,
// how many run at once, and every way a server fails ending in the platform recognizer's answer
// with a clear reason, in bounded time, without the key in any text.
#include "engine/OCREngine.h"

#include "StandInWorld.h"
#include "engine/OCRServerClient.h"
#include "engine/ServerProtocol.h"
#include "engine/TaskPrompts.h"
#include "platform/Preferences.h"

#include "ExifJpeg.h"
#include "StandInProcess.h"
#include "ErrorWords.h"
#include "TestManifest.h"
#include "TextPage.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

using namespace quillon;
using namespace quillon::engine;
using Tarnwick::ModelCandidate;
using Tarnwick::ModelRegistry;

namespace {

const QString kKeyVariable = QStringLiteral("QUILLON_TEST_SERVER_KEY");
const QString kKey = QStringLiteral("sk-test-7f3c9a-DO-NOT-PRINT");
const QString kServerAnswer = QStringLiteral("# Server page\n\nRecognized on the server.");

// The deadline only guards against a hang.
bool spinUntil(const std::function<bool()>& condition)
{
    return waitUntil(condition, 120000);
}

// The stand-in server script, started for one test and killed at its end.
class StandInServer {
public:
    explicit StandInServer(const QString& mode, const QStringList& extra = {})
    {
        m_log = m_folder.filePath(QStringLiteral("requests.jsonl"));
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments(QStringList{StandInWorld::dataPath(QStringLiteral("standin_server.py")),
                                           QStringLiteral("--mode"), mode, QStringLiteral("--log"), m_log}
                               + extra);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) {}
        m_port = QJsonDocument::fromJson(m_process.readLine()).object().value(QStringLiteral("port")).toInt();
    }
    ~StandInServer()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }

    int port() const { return m_port; }
    QString url(const QString& scheme = QStringLiteral("http")) const
    {
        return scheme + QStringLiteral("://127.0.0.1:") + QString::number(m_port);
    }
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> list;
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly)) return list;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) list << QJsonDocument::fromJson(line).object();
        return list;
    }

private:
    QTemporaryDir m_folder;
    QString m_log;
    QProcess m_process;
    int m_port = 0;
};

// A loopback port nobody listens on.
int closedPort()
{
    QTcpServer listener;
    listener.listen(QHostAddress::LocalHost);
    return listener.serverPort();
}

class ServerEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        qputenv("QUILLON_SERVER_CONNECT_TIMEOUT_MS", "2000");
        qputenv("QUILLON_SERVER_READ_TIMEOUT_MS", "1500");
        qputenv("QUILLON_SERVER_MAX_RETRY_AFTER_MS", "3000");
        qputenv("QUILLON_SERVER_TOTAL_TIMEOUT_MS", "4000");
        qputenv(kKeyVariable.toLatin1().constData(), kKey.toUtf8());
        platform::removePreference(OCREngine::kUserSelectedModelKey);
        image = renderPage(QStringLiteral("page.png"), 900);
    }
    void TearDown() override
    {
        for (const char* name : {"XDG_DATA_HOME", "QUILLON_SERVER_CONNECT_TIMEOUT_MS", "QUILLON_SERVER_READ_TIMEOUT_MS",
                                 "QUILLON_SERVER_MAX_RETRY_AFTER_MS", "QUILLON_SERVER_TOTAL_TIMEOUT_MS",
                                 "QUILLON_TEST_SERVER_KEY"})
            qunsetenv(name);
    }

    // A page with two words the platform recognizer reads; width makes pages tell apart.
    QString renderPage(const QString& name, int width) const
    {
        const QString path = files.filePath(name);
        writeTextPage(path, QSize(width, 300), QPoint(60, 180), QStringLiteral("INVOICE 2024"));
        return path;
    }

    static ModelCandidate server(const QString& url, const QString& model = QStringLiteral("qwen3-vl"),
                                 int concurrency = Tarnwick::ServerEndpoint::kDefaultConcurrency)
    {
        auto made = OCREngine::serverCandidate(url, model, kKeyVariable, concurrency);
        EXPECT_TRUE(std::holds_alternative<ModelCandidate>(made)) << testsupport::words(std::get<EngineError>(made)).toStdString();
        return std::get<ModelCandidate>(made);
    }

    std::unique_ptr<ModelRegistry> registry(const QList<ModelCandidate>& candidates)
    {
        return testmodels::manifestRegistry(files.filePath(QStringLiteral("models.json")),
                                            testmodels::ocrManifest(candidates, candidates.first().id));
    }

    static std::unique_ptr<OCREngine> engine(ModelRegistry& models)
    {
        // No worker script: a server needs none.
        return std::make_unique<OCREngine>(models, [] { return std::optional<QString>(); });
    }

    RecognitionOutcome run(OCREngine& e, OCRTask task = OCRTask::document)
    {
        const RecognitionResult result = QCoro::waitFor(e.recognize(image, task));
        if (const auto* failure = std::get_if<EngineError>(&result)) {
            ADD_FAILURE() << testsupport::words(*failure).toStdString();
            return {};
        }
        return std::get<RecognitionOutcome>(result);
    }

    static QJsonArray content(const QJsonObject& request)
    {
        return request.value(QStringLiteral("body"))
            .toObject()
            .value(QStringLiteral("messages"))
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("content"))
            .toArray();
    }

    QTemporaryDir dataHome;
    QTemporaryDir files;
    QString image;
};

} // namespace

TEST_F(ServerEngineTest, APageGoesOutWithTheWorkersPromptTheImageAndTheKey)
{
    StandInServer standIn(QStringLiteral("ok"));
    ASSERT_GT(standIn.port(), 0);
    auto models = registry({server(standIn.url() + QStringLiteral("/v1/"))});
    auto e = engine(*models);

    const auto loaded = TaskPrompts::load(TaskPrompts::defaultPath());
    ASSERT_TRUE(std::holds_alternative<TaskPrompts>(loaded));
    const TaskPrompts& prompts = std::get<TaskPrompts>(loaded);

    for (OCRTask task : {OCRTask::document, OCRTask::formula}) {
        const RecognitionOutcome outcome = run(*e, task);
        EXPECT_EQ(outcome.text, kServerAnswer);
        EXPECT_FALSE(outcome.usedPlatformRecognition);
        // The answer names the server and its model; the key stays out of it.
        const auto chosen = models->activeCandidate(Tarnwick::ModelSlot::ocr);
        ASSERT_TRUE(chosen && chosen->server);
        EXPECT_EQ(outcome.producer, (ResultProducer{ResultProducer::Kind::server, QStringLiteral("qwen3-vl"), {}, chosen->server->baseURL}));
        EXPECT_EQ(e->phase(), Phase::ready);
        EXPECT_FALSE(e->usingVisionFallback());
        EXPECT_EQ(e->inFlight(), 0);
    }
    const QList<QJsonObject> requests = standIn.requests();
    ASSERT_EQ(requests.size(), 2);
    const QString expectedPrompts[] = {prompts.promptFor(QStringLiteral("qwen3-vl"), OCRTask::document),
                                       prompts.promptFor(QStringLiteral("qwen3-vl"), OCRTask::formula)};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject& request = requests[i];
        EXPECT_EQ(request.value(QStringLiteral("path")).toString(), QStringLiteral("/v1/chat/completions"));
        EXPECT_EQ(request.value(QStringLiteral("authorization")).toString(), QStringLiteral("Bearer ") + kKey);
        const QJsonObject body = request.value(QStringLiteral("body")).toObject();
        EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("qwen3-vl"));
        EXPECT_EQ(body.value(QStringLiteral("max_tokens")).toInt(), 2048);
        EXPECT_EQ(body.value(QStringLiteral("temperature")).toDouble(-1), 0.0);
        const QJsonArray parts = content(request);
        ASSERT_EQ(parts.size(), 2);
        const QJsonObject imageURL = parts[0].toObject().value(QStringLiteral("image_url")).toObject();
        EXPECT_TRUE(imageURL.value(QStringLiteral("url")).toString().startsWith(QStringLiteral("data:image/png;base64,iVBOR")));
        QFile page(image);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        EXPECT_EQ(imageURL.value(QStringLiteral("length")).toInt(),
                  QStringLiteral("data:image/png;base64,").size() + page.readAll().toBase64().size());
        EXPECT_EQ(parts[1].toObject().value(QStringLiteral("text")).toString(), expectedPrompts[i]);
    }
    // The worker's own rule for which prompts a model gets holds for servers too.
    EXPECT_EQ(prompts.promptFor(QStringLiteral("PaddleOCR-VL-0.9B"), OCRTask::table), QStringLiteral("Table Recognition:"));
}

// Formats a server reads go out byte for byte; any other page is decoded and sent as PNG, and
// so is a photo whose file turns it (servers read the stored pixels, not the tag).
TEST_F(ServerEngineTest, PagesInFormatsServersReadGoAsTheyAreOthersAsPNG)
{
    StandInServer standIn(QStringLiteral("ok"));
    auto models = registry({server(standIn.url())});
    auto e = engine(*models);
    struct Case {
        const char* format;
        QString mimeType;
        bool asItIs;
        int exifOrientation = 0;
    };
    const Case cases[] = {{"png", QStringLiteral("image/png"), true},
                          {"jpeg", QStringLiteral("image/jpeg"), true},
                          {"webp", QStringLiteral("image/webp"), true},
                          {"bmp", QStringLiteral("image/png"), false},
                          {"tiff", QStringLiteral("image/png"), false},
                          {"jpeg", QStringLiteral("image/jpeg"), true, 1},
                          {"jpeg", QStringLiteral("image/png"), false, 6}};
    const QImage page(image);
    QStringList paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        paths << files.filePath(QStringLiteral("page-%1.").arg(paths.size()) + QLatin1String(c.format));
        if (c.exifOrientation) {
            QFile file(paths.last());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(exifjpeg::phoneJpeg(page, c.exifOrientation));
        } else {
            ASSERT_TRUE(page.save(paths.last(), c.format));
        }
        image = paths.last();
        EXPECT_EQ(run(*e).text, kServerAnswer);
    }
    const QList<QJsonObject> requests = standIn.requests();
    ASSERT_EQ(requests.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.format);
        const QJsonObject imageURL = content(requests[i]).first().toObject().value(QStringLiteral("image_url")).toObject();
        // The stand-in logs the URL's first 40 characters and its length.
        const QString url = imageURL.value(QStringLiteral("url")).toString();
        const QString prefix = QStringLiteral("data:") + c.mimeType + QStringLiteral(";base64,");
        if (c.asItIs) {
            QFile file(paths[i]);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString whole = prefix + QString::fromLatin1(file.readAll().toBase64());
            EXPECT_EQ(url, whole.left(40));
            EXPECT_EQ(imageURL.value(QStringLiteral("length")).toInt(), whole.size());
        } else {
            EXPECT_TRUE(url.startsWith(prefix + QStringLiteral("iVBOR"))) << url.toStdString();
        }
    }
}

struct ServerFault {
    const char* name;
    const char* mode;  // of the stand-in server; "" for none
    const char* reason; // part of the reason the engine gives
    int pageRequests;   // what the server saw: the one retry shows as two
    bool serverAnswers = false; // the retry succeeded
};

void PrintTo(const ServerFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class ServerFaults : public ServerEngineTest, public ::testing::WithParamInterface<ServerFault> {};

TEST_P(ServerFaults, EndInTheFallbackWithAReasonAndWithoutTheKey)
{
    const ServerFault& fault = GetParam();
    const QString mode = QString::fromLatin1(fault.mode);
    std::unique_ptr<StandInServer> other; // where a redirect points
    QStringList extra;
    QString scheme = QStringLiteral("http");
    QTemporaryDir certificates;
    if (mode == QLatin1String("redirect")) {
        other = std::make_unique<StandInServer>(QStringLiteral("ok"));
        extra << QStringLiteral("--redirect-to") << other->url() + QStringLiteral("/v1/chat/completions");
    }
    if (mode == QLatin1String("tls")) {
        // A self-signed certificate for another name: refused on both counts.
        const QString cert = certificates.filePath(QStringLiteral("cert.pem"));
        const QString key = certificates.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=wrong.example")});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) GTEST_SKIP() << "openssl could not make a certificate";
        extra << QStringLiteral("--cert") << cert << QStringLiteral("--key") << key;
        scheme = QStringLiteral("https");
    }
    std::unique_ptr<StandInServer> standIn;
    QString url;
    if (mode == QLatin1String("refused")) {
        url = QStringLiteral("http://127.0.0.1:") + QString::number(closedPort());
    } else if (mode == QLatin1String("public-http")) {
        url = QStringLiteral("http://203.0.113.7:8000"); // refused before any connection is tried
    } else {
        standIn = std::make_unique<StandInServer>(mode == QLatin1String("tls") ? QStringLiteral("ok") : mode, extra);
        ASSERT_GT(standIn->port(), 0);
        url = standIn->url(scheme);
    }
    ModelCandidate candidate = server(mode == QLatin1String("public-http") ? QStringLiteral("http://127.0.0.1") : url);
    candidate.server->baseURL = url; // as a hand-edited manifest may have it
    if (mode == QLatin1String("no-key")) candidate.server->apiKeyEnv = QStringLiteral("QUILLON_TEST_UNSET_KEY");
    auto models = registry({candidate});
    auto e = engine(*models);
    QStringList reasons;
    QObject::connect(e.get(), &OCREngine::fellBack, [&](const EngineError& reason) { reasons << testsupport::words(reason); });

    const RecognitionOutcome outcome = run(*e);

    EXPECT_EQ(e->inFlight(), 0);
    if (fault.serverAnswers) {
        EXPECT_EQ(outcome.text, kServerAnswer);
        EXPECT_FALSE(outcome.usedPlatformRecognition);
        EXPECT_TRUE(reasons.isEmpty()) << reasons.join(QLatin1Char('\n')).toStdString();
    } else {
        EXPECT_TRUE(outcome.usedPlatformRecognition);
        EXPECT_TRUE(outcome.text.contains(QStringLiteral("INVOICE"))) << outcome.text.toStdString();
        // Tesseract is named as what answered, with the languages it read in, not the server.
        EXPECT_EQ(outcome.producer.kind, ResultProducer::Kind::textRecognizer);
        EXPECT_FALSE(outcome.producer.languages.isEmpty());
        EXPECT_EQ(e->phase(), Phase::fallback);
        ASSERT_EQ(reasons.size(), 1);
        EXPECT_TRUE(reasons[0].contains(QString::fromUtf8(fault.reason))) << reasons[0].toStdString();
        EXPECT_EQ(testsupport::words(e->fallbackReason()), reasons[0]);
    }
    for (const QString& text : reasons + QStringList{outcome.text})
        EXPECT_FALSE(text.contains(kKey)) << text.toStdString();
    if (standIn) {
        int pages = 0;
        for (const QJsonObject& request : standIn->requests())
            pages += request.value(QStringLiteral("method")).toString() == QLatin1String("POST");
        EXPECT_EQ(pages, fault.pageRequests);
    }
    if (other) {
        EXPECT_TRUE(other->requests().isEmpty()) << "the redirect was followed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerFaults,
    ::testing::Values(
        ServerFault{"refused", "refused", "refused the connection", 0},
        ServerFault{"stallsMidBody", "stall", "sent nothing for 1.5 s", 1},
        // A byte now and then keeps the silence limit at bay; the limit on the whole answer does not wait.
        ServerFault{"tricklesForever", "trickle", "did not send its whole answer within 4 s", 1},
        ServerFault{"error500", "error500", "answered HTTP 500: model crashed", 1},
        ServerFault{"busyOnce", "busy", "", 2, true},
        ServerFault{"busyAlways", "busy-always", "still busy (HTTP 429)", 2},
        ServerFault{"busyTooLong", "busy-long", "asks to wait 120 s", 1},
        ServerFault{"droppedOnce", "drop-once", "", 2, true},
        ServerFault{"invalidJSON", "invalid-json", "not valid JSON", 1},
        // A reset in the middle of an answer: sized or chunked the network says so, unsized the
        // answer's cut end does.
        ServerFault{"resetMidAnswer", "reset", "closed the connection twice", 2},
        ServerFault{"resetMidChunkedAnswer", "reset-chunked", "closed the connection twice", 2},
        ServerFault{"resetMidUnsizedAnswer", "reset-unsized", "closed the connection in the middle of its answer", 2},
        // Closed in order before the stated length or the last chunk: the same fault, however the
        // network library happens to report it.
        ServerFault{"closedMidSizedAnswer", "close-sized", "closed the connection twice", 2},
        ServerFault{"closedMidChunkedAnswer", "close-chunked", "closed the connection twice", 2},
        ServerFault{"noChoices", "no-choices", "has no choices", 1},
        ServerFault{"hugeAnnounced", "huge", "larger than 8 MB", 1},
        ServerFault{"hugeUnannounced", "huge-unsized", "larger than 8 MB", 1},
        ServerFault{"redirectElsewhere", "redirect", "redirected to 127.0.0.1; the redirect is not followed", 1},
        ServerFault{"keyEchoedInError", "key-echo", "bad header Bearer [key]", 1},
        ServerFault{"certificateMismatch", "tls", "certificate of the server at 127.0.0.1", 0},
        ServerFault{"plainHttpElsewhere", "public-http", "Plain http is allowed only", 0},
        ServerFault{"keyVariableUnset", "no-key", "QUILLON_TEST_UNSET_KEY that holds the server's key is not set", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer too large for the limit is refused, and its server gets to send little more than the
// client takes before it stops: what a socket holds on each end, not the rest of the answer.
TEST_F(ServerEngineTest, AnAnswerIsReadNoFurtherThanItsLimit)
{
    struct Case {
        const char* mode;
        qint64 maxSentBytes;
    };
    const Case cases[] = {
        // A gigabyte streamed as fast as the client reads: refused at 8 MB, so what goes out is the
        // limit and what the sockets hold.
        {"endless", qint64(64) * 1024 * 1024},
        // 50 MB announced by its length: refused from its header, so less than the limit goes out.
        {"huge", qint64(8) * 1024 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        StandInServer standIn(QString::fromLatin1(c.mode));
        ASSERT_GT(standIn.port(), 0);
        auto models = registry({server(standIn.url())});
        auto e = engine(*models);
        QStringList reasons;
        QObject::connect(e.get(), &OCREngine::fellBack, [&](const EngineError& reason) { reasons << testsupport::words(reason); });

        EXPECT_TRUE(run(*e).usedPlatformRecognition);
        ASSERT_EQ(reasons.size(), 1);
        EXPECT_TRUE(reasons[0].contains(QStringLiteral("larger than 8 MB"))) << reasons[0].toStdString();
        qint64 sent = -1;
        ASSERT_TRUE(spinUntil([&] {
            for (const QJsonObject& entry : standIn.requests())
                if (entry.contains(QStringLiteral("sent"))) sent = entry.value(QStringLiteral("sent")).toInteger();
            return sent >= 0;
        }));
        EXPECT_LT(sent, c.maxSentBytes) << sent << " bytes went out";
    }
}

TEST_F(ServerEngineTest, PagesWaitInOrderAndRunUpToTheConcurrency)
{
    StandInServer standIn(QStringLiteral("slow"));
    ASSERT_GT(standIn.port(), 0);
    for (int concurrency : {1, 3}) {
        SCOPED_TRACE(concurrency);
        auto models = registry({server(standIn.url(), QStringLiteral("qwen3-vl"), concurrency)});
        auto e = engine(*models);
        const int before = static_cast<int>(standIn.requests().size());
        QStringList pages;
        for (int i = 0; i < 7; ++i) pages << renderPage(QStringLiteral("page-%1-%2.png").arg(concurrency).arg(i), 600 + 40 * i);
        std::vector<QCoro::Task<RecognitionResult>> running;
        for (const QString& page : pages) running.push_back(e->recognize(page, OCRTask::document));
        EXPECT_EQ(e->inFlight(), 7);
        int answered = 0;
        for (auto& task : running) {
            const RecognitionResult result = QCoro::waitFor(std::move(task));
            answered += std::holds_alternative<RecognitionOutcome>(result)
                        && !std::get<RecognitionOutcome>(result).usedPlatformRecognition;
        }
        EXPECT_EQ(answered, 7);
        const QList<QJsonObject> requests = standIn.requests().mid(before);
        ASSERT_EQ(requests.size(), 7);
        QList<int> lengths;
        for (const QJsonObject& request : requests) {
            EXPECT_LE(request.value(QStringLiteral("active")).toInt(), concurrency);
            lengths << content(request)[0].toObject().value(QStringLiteral("image_url")).toObject().value(QStringLiteral("length")).toInt();
        }
        // One at a time, the pages reach the server exactly in page order.
        if (concurrency == 1) {
            EXPECT_TRUE(std::is_sorted(lengths.begin(), lengths.end()));
        }
    }
}

TEST_F(ServerEngineTest, ServerCandidatesAreListedWithWhetherTheyAnswer)
{
    StandInServer standIn(QStringLiteral("ok"));
    ASSERT_GT(standIn.port(), 0);
    const ModelCandidate reachable = server(standIn.url());
    const ModelCandidate unreachable = server(QStringLiteral("http://127.0.0.1:") + QString::number(closedPort()));
    const ModelCandidate local{QStringLiteral("org/local"), QStringLiteral("Local"), QStringLiteral("MIT"), 1,
                               QStringLiteral("transformers"), QString()};
    auto models = registry({local, reachable, unreachable});
    auto e = engine(*models);
    int changes = 0;
    QObject::connect(e.get(), &OCREngine::serverStatusesChanged, [&] { ++changes; });

    EXPECT_TRUE(e->serverStatuses().isEmpty());
    e->refreshServerStatus();
    ASSERT_EQ(e->serverStatuses().size(), 2);
    ASSERT_TRUE(spinUntil([&] {
        const auto statuses = e->serverStatuses();
        return std::none_of(statuses.begin(), statuses.end(), [](const ServerStatus& s) {
            return s.reachability == ServerStatus::Reachability::checking;
        });
    }));
    const QList<ServerStatus> statuses = e->serverStatuses();
    EXPECT_EQ(statuses[0].candidate, reachable);
    EXPECT_EQ(statuses[0].reachability, ServerStatus::Reachability::reachable);
    EXPECT_EQ(statuses[1].reachability, ServerStatus::Reachability::unreachable);
    EXPECT_TRUE(testsupport::words(statuses[1].reason).contains(QStringLiteral("refused the connection")))
        << testsupport::words(statuses[1].reason).toStdString();
    EXPECT_GE(changes, 3);
    EXPECT_EQ(standIn.requests().value(0).value(QStringLiteral("path")).toString(), QStringLiteral("/v1/models"));
    EXPECT_EQ(OCREngine::serverDescription(reachable), QStringLiteral("127.0.0.1:%1 · qwen3-vl").arg(standIn.port()));
    EXPECT_EQ(reachable.displayName, QStringLiteral("Server"));
    // The same address and model make the same candidate; the id never spells out the model,
    // whose words ("qwen") would make lists label it as a local model.
    EXPECT_EQ(server(standIn.url() + QStringLiteral("/v1/")).id, reachable.id);
    EXPECT_NE(server(standIn.url(), QStringLiteral("other")).id, reachable.id);
    EXPECT_TRUE(reachable.id.startsWith(QStringLiteral("server-")));
    EXPECT_FALSE(reachable.id.contains(QStringLiteral("qwen"), Qt::CaseInsensitive));
}

TEST(ServerAddresses, PlainHttpOnlyForThisComputerAndTheLocalNetwork)
{
    struct Case {
        const char* url;
        const char* base; // nothing: refused
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080"},
        {"http://localhost:11434/v1/", "http://localhost:11434"},
        {"http://[::1]:8000", "http://[::1]:8000"},
        {"http://10.1.2.3:8000", "http://10.1.2.3:8000"},
        {"http://172.16.0.9", "http://172.16.0.9"},
        {"http://172.31.255.1", "http://172.31.255.1"},
        {"http://192.168.1.20:8000/v1", "http://192.168.1.20:8000"},
        {"http://169.254.3.4", "http://169.254.3.4"},
        {"http://[fd12::1]:8000", "http://[fd12::1]:8000"},
        {"HTTPS://api.example.com/openai/v1", "https://api.example.com/openai"},
        {"http://172.32.0.1", nullptr},
        {"http://192.169.0.1", nullptr},
        {"http://gpu-box.lan:8000", nullptr},
        {"http://8.8.8.8", nullptr},
        {"ftp://127.0.0.1", nullptr},
        {"https://user:secret@api.example.com", nullptr},
        {"https://api.example.com/v1?key=secret", nullptr},
        {"not a url", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto checked = checkedServerURL(QString::fromLatin1(c.url));
        if (!c.base) {
            EXPECT_TRUE(std::holds_alternative<EngineError>(checked));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<QUrl>(checked)) << testsupport::words(std::get<EngineError>(checked)).toStdString();
        EXPECT_EQ(std::get<QUrl>(checked).toString(), QString::fromLatin1(c.base));
    }
}

TEST(ServerMessages, RepliesRetryAfterAndRedaction)
{
    EXPECT_EQ(std::get<QString>(chatReplyText(R"({"choices":[{"message":{"content":"x $y$"}}]})")), QStringLiteral("x $y$"));
    EXPECT_EQ(std::get<QString>(chatReplyText(
                  R"({"choices":[{"message":{"content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}]}}]})")),
              QStringLiteral("ab"));
    for (const char* broken : {"", "[]", "{\"choices\":{}}", "{\"choices\":[{\"message\":{}}]}",
                               "{\"choices\":[{\"message\":{\"content\":null}}]}", "{\"choices\":[1]}"})
        EXPECT_TRUE(std::holds_alternative<EngineError>(chatReplyText(broken))) << broken;

    // An answer cut short reads as one, wherever the cut falls; one that is wrong before its end does not.
    for (const char* cut : {R"({"choices":[{"message":{"content":"x)", R"({"choices":[{"message":{"content":"\u00)",
                            R"({"choices":[{"index":12.)", R"({"choices":[)", "{"})
        EXPECT_TRUE(answerBreaksOff(cut)) << cut;
    for (const char* whole : {R"({"choices":[]})", "{\"choices\": [ not json", "", "[1]x", "<html>"})
        EXPECT_FALSE(answerBreaksOff(whole)) << whole;

    const QDateTime now(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(retryAfterMs("3", now), 3000);
    EXPECT_EQ(retryAfterMs(" 0 ", now), 0);
    EXPECT_EQ(retryAfterMs("Wed, 16 Dec 2026 12:00:05 GMT", now), 5000);
    EXPECT_EQ(retryAfterMs("Wed, 16 Dec 2026 11:00:00 GMT", now), 0);
    EXPECT_EQ(retryAfterMs("-4", now), std::nullopt);
    EXPECT_EQ(retryAfterMs("soon", now), std::nullopt);
    EXPECT_EQ(retryAfterMs("", now), std::nullopt);

    EXPECT_EQ(redacted(QStringLiteral("Bearer abc and abc"), QStringLiteral("abc")), QStringLiteral("Bearer [key] and [key]"));
    EXPECT_EQ(redacted(QStringLiteral("nothing"), QString()), QStringLiteral("nothing"));
}

#ifdef QUILLON_EXECUTABLE
struct CommandRun {
    int status = -1;
    QString out;
    QString err;
};

// The built program with its own home and data folders, as a user in a terminal runs it; nothing
// it prints may hold the key.
CommandRun runQuillon(const QTemporaryDir& home, const QStringList& args)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUILLON_EXECUTABLE), args);
    CommandRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "quillon did not finish";
    }
    run.status = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_FALSE(run.out.contains(kKey) || run.err.contains(kKey)) << run.out.toStdString() << run.err.toStdString();
    return run;
}

TEST_F(ServerEngineTest, TheCommandLineSetsTheServerAndRecognizeSaysWhyTesseractAnswered)
{
    StandInServer failing(QStringLiteral("error500"));
    ASSERT_GT(failing.port(), 0);
    QTemporaryDir home;
    using Run = CommandRun;
    auto quillon = [&](const QStringList& args) { return runQuillon(home, args); };
    const QString url = failing.url() + QStringLiteral("/v1");

    const Run keyGiven = quillon({QStringLiteral("engine"), QStringLiteral("--server"), url, QStringLiteral("--model"),
                                  QStringLiteral("m"), QStringLiteral("--api-key"), kKey});
    EXPECT_EQ(keyGiven.status, 2);
    EXPECT_TRUE(keyGiven.err.contains(QStringLiteral("--api-key-env"))) << keyGiven.err.toStdString();
    const Run elsewhere = quillon({QStringLiteral("engine"), QStringLiteral("--server"), QStringLiteral("http://203.0.113.7"),
                                   QStringLiteral("--model"), QStringLiteral("m")});
    EXPECT_EQ(elsewhere.status, 2);
    EXPECT_TRUE(elsewhere.err.contains(QStringLiteral("Plain http is allowed only"))) << elsewhere.err.toStdString();

    const Run set = quillon({QStringLiteral("engine"), QStringLiteral("--server"), url, QStringLiteral("--model"),
                             QStringLiteral("qwen3-vl"), QStringLiteral("--api-key-env"), kKeyVariable});
    EXPECT_EQ(set.status, 0) << set.err.toStdString();
    const QString label = QStringLiteral("127.0.0.1:%1 · qwen3-vl").arg(failing.port());
    EXPECT_TRUE(set.out.contains(QRegularExpression(QStringLiteral("\\* Server +") + QRegularExpression::escape(label)
                                                    + QStringLiteral(" +Reachable"))))
        << set.out.toStdString();
    EXPECT_TRUE(set.out.contains(QStringLiteral("Key: from the environment variable QUILLON_TEST_SERVER_KEY (set)")));
    // Naming the same server again updates its candidate rather than adding one.
    const Run again = quillon({QStringLiteral("engine"), QStringLiteral("--server"), url, QStringLiteral("--model"),
                               QStringLiteral("qwen3-vl"), QStringLiteral("--concurrency"), QStringLiteral("2")});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out.count(label), 1) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("up to 2 pages at once")));
    QFile manifest(home.filePath(QStringLiteral("data/FarhollowLocal/models_override.json")));
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    EXPECT_FALSE(manifest.readAll().contains(kKey.toUtf8()));

    quillon({QStringLiteral("engine"), QStringLiteral("--server"), url, QStringLiteral("--model"), QStringLiteral("qwen3-vl"),
             QStringLiteral("--api-key-env"), kKeyVariable});
    const Run recognized = quillon({QStringLiteral("recognize"), image});
    EXPECT_EQ(recognized.status, 0) << recognized.err.toStdString();
    EXPECT_TRUE(recognized.out.contains(QStringLiteral("INVOICE"))) << recognized.out.toStdString();
    EXPECT_TRUE(recognized.err.contains(
        QStringLiteral("answered instead of the model: The server at 127.0.0.1:%1 answered HTTP 500: model crashed").arg(failing.port())))
        << recognized.err.toStdString();
    // The server did get the key; nothing printed it.
    EXPECT_EQ(failing.requests().last().value(QStringLiteral("authorization")).toString(), QStringLiteral("Bearer ") + kKey);
}

// A model's answer to the table task keeps its tables alone, as the page layout gives them, and
// an answer without a table is said to have none. The stored result names the server that made it.
TEST_F(ServerEngineTest, TheTableTaskKeepsAModelsTablesAloneAndTheResultNamesTheServer)
{
    StandInServer tables(QStringLiteral("tables"));
    StandInServer prose(QStringLiteral("ok"));
    ASSERT_GT(tables.port(), 0);
    ASSERT_GT(prose.port(), 0);
    QTemporaryDir home;
    const auto useServer = [&](const StandInServer& server) {
        const CommandRun set = runQuillon(home, {QStringLiteral("engine"), QStringLiteral("--server"), server.url() + QStringLiteral("/v1"),
                                                 QStringLiteral("--model"), QStringLiteral("qwen3-vl"), QStringLiteral("--api-key-env"),
                                                 kKeyVariable});
        EXPECT_EQ(set.status, 0) << set.err.toStdString();
    };

    useServer(tables);
    const CommandRun table = runQuillon(home, {QStringLiteral("recognize"), QStringLiteral("--task"), QStringLiteral("table"),
                                               QStringLiteral("--save"), image});
    EXPECT_EQ(table.status, 0) << table.err.toStdString();
    EXPECT_EQ(table.out, QStringLiteral("| Item | Price |\n| --- | --- |\n| Tea | 3.50 |\n\n| Site | Rooms |\n| --- | --- |\n| Oslo | 12 |\n"));
    EXPECT_FALSE(table.err.contains(QStringLiteral("No table found"))) << table.err.toStdString();
    // The document task keeps the whole answer.
    const CommandRun document = runQuillon(home, {QStringLiteral("recognize"), image});
    EXPECT_TRUE(document.out.contains(QStringLiteral("All prices include tax."))) << document.out.toStdString();

    QFile library(home.filePath(QStringLiteral("data/Quillon/library.json")));
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(library.readAll()).object();
    const QJsonArray captures = saved.value(QStringLiteral("captures")).toArray();
    ASSERT_FALSE(captures.isEmpty());
    const QJsonObject producer =
        captures.first().toObject().value(QStringLiteral("producers")).toObject().value(QStringLiteral("table")).toObject();
    EXPECT_EQ(producer.value(QStringLiteral("kind")).toString(), QStringLiteral("server"));
    EXPECT_EQ(producer.value(QStringLiteral("model")).toString(), QStringLiteral("qwen3-vl"));
    EXPECT_TRUE(producer.value(QStringLiteral("address")).toString().contains(QStringLiteral("127.0.0.1:%1").arg(tables.port())))
        << QJsonDocument(producer).toJson().toStdString();

    useServer(prose);
    const CommandRun none = runQuillon(home, {QStringLiteral("recognize"), QStringLiteral("--task"), QStringLiteral("table"), image});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.out.isEmpty()) << none.out.toStdString();
    EXPECT_TRUE(none.err.contains(QStringLiteral(": No table found on this page"))) << none.err.toStdString();
}

// The first control character other than tab and line feed in UTF-8 bytes, described; empty
// when there is none.
std::string controlCharacterIn(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c < 0x20 && c != u'\t' && c != u'\n') || (c >= 0x7F && c <= 0x9F))
            return QStringLiteral("U+%1 at %2 in: %3").arg(int(c), 4, 16, QLatin1Char('0')).arg(i).arg(text.mid(i - 20, 40)).toStdString();
    }
    return {};
}

TEST_F(ServerEngineTest, ControlSequencesInAnAnswerReachNeitherStandardOutputNorTheLibrary)
{
    StandInServer hostile(QStringLiteral("controls"));
    ASSERT_GT(hostile.port(), 0);
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto quillon = [&](const QStringList& args) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLON_EXECUTABLE), args);
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "quillon did not finish";
        }
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    quillon({QStringLiteral("engine"), QStringLiteral("--server"), hostile.url(), QStringLiteral("--model"),
             QStringLiteral("qwen3-vl"), QStringLiteral("--api-key-env"), kKeyVariable});

    for (const char* format : {"markdown", "latex", "csv", "html", "tsv"}) {
        SCOPED_TRACE(format);
        const QByteArray out = quillon({QStringLiteral("recognize"), QStringLiteral("--format"), QLatin1String(format), image});
        EXPECT_EQ(controlCharacterIn(out), "");
        EXPECT_TRUE(out.contains("Tea")) << out.toStdString();
    }
    EXPECT_TRUE(quillon({QStringLiteral("recognize"), QStringLiteral("--save"), image}).contains("Total due now"));
    QFile library(home.filePath(QStringLiteral("data/Quillon/library.json")));
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    QByteArray results;
    for (const QJsonValue capture : QJsonDocument::fromJson(library.readAll()).object().value(QStringLiteral("captures")).toArray())
        results += capture.toObject().value(QStringLiteral("results")).toObject().value(QStringLiteral("ocr")).toString().toUtf8();
    EXPECT_TRUE(results.contains("Total due now")) << results.toStdString();
    EXPECT_EQ(controlCharacterIn(results), "");
}
#endif

TEST_F(ServerEngineTest, WithoutASecretStoreTheKeyIsNeitherKeptNorWrittenAnywhere)
{
    // The test machine has no Secret Service: storing fails with the store's reason, and the
    // manifest neither gains the key nor starts pointing at a store that does not hold it.
    StandInServer standIn(QStringLiteral("ok"));
    ModelCandidate candidate = server(standIn.url());
    auto models = registry({candidate});
    auto e = engine(*models);
    const std::optional<EngineError> failure = QCoro::waitFor(e->setServerAPIKey(candidate.id, kKey));
    if (!failure) GTEST_SKIP() << "this machine has a secret store";
    EXPECT_TRUE(testsupport::words(failure).startsWith(QStringLiteral("The key could not be kept in the secret store: ")))
        << testsupport::words(failure).toStdString();
    EXPECT_FALSE(testsupport::words(failure).contains(kKey));
    EXPECT_EQ(models->activeCandidate(Tarnwick::ModelSlot::ocr), candidate);
    QFile manifest(models->overrideURL());
    if (manifest.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(manifest.readAll().contains(kKey.toUtf8()));
    }

    // A candidate that says its key is in the store, without a store: the fallback answers and says why.
    candidate.server->apiKeyEnv.clear();
    candidate.server->apiKeyInSecretStore = true;
    auto stored = registry({candidate});
    auto withStore = engine(*stored);
    QStringList reasons;
    QObject::connect(withStore.get(), &OCREngine::fellBack, [&](const EngineError& reason) { reasons << testsupport::words(reason); });
    EXPECT_TRUE(run(*withStore).usedPlatformRecognition);
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons[0].startsWith(QStringLiteral("The server's key is not in the secret store"))) << reasons[0].toStdString();
    EXPECT_TRUE(standIn.requests().isEmpty());
}

TEST(TaskPromptSets, OnlyCompleteSetsWithADefaultAreRead)
{
    const QByteArray complete = R"({"ocr":"o","table":"t","formula":"f","chart":"c","spotting":"s"})";
    const QByteArray short_ = R"({"ocr":"o","table":"t","formula":"f","chart":"c"})";
    struct Case {
        const char* name;
        QByteArray json;
        bool readable;
    };
    const Case cases[] = {
        {"defaultOnly", "{\"default\":" + complete + "}", true},
        {"remarksAreSkipped", "{\"_comment\":\"why\",\"default\":" + complete + "}", true},
        {"noDefault", "{\"paddleocr\":" + complete + "}", false},
        {"setMissingATask", "{\"default\":" + complete + ",\"paddleocr\":" + short_ + "}", false},
        {"promptNotText", R"({"default":{"ocr":1,"table":"t","formula":"f","chart":"c","spotting":"s"}})", false},
        {"notJSON", "default: ocr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::holds_alternative<TaskPrompts>(TaskPrompts::decode(c.json)), c.readable);
    }
    const auto sets = TaskPrompts::decode("{\"default\":" + complete + ",\"paddleocr\":"
                                          + QByteArray(complete).replace("\"o\"", "\"OCR:\"") + "}");
    ASSERT_TRUE(std::holds_alternative<TaskPrompts>(sets));
    EXPECT_EQ(std::get<TaskPrompts>(sets).promptFor(QStringLiteral("PaddlePaddle/PaddleOCR-VL"), OCRTask::document),
              QStringLiteral("OCR:"));
    EXPECT_EQ(std::get<TaskPrompts>(sets).promptFor(QStringLiteral("qwen3-vl"), OCRTask::document), QStringLiteral("o"));
    EXPECT_TRUE(std::holds_alternative<EngineError>(TaskPrompts::load(QStringLiteral("/nonexistent/ocr_prompts.json"))));
}

TEST_F(ServerEngineTest, PagesWaitingForAServerThatCannotBeReachedAllFallBackWithItsReason)
{
    auto models = registry({server(QStringLiteral("http://127.0.0.1:") + QString::number(closedPort()),
                                   QStringLiteral("qwen3-vl"), 1)});
    auto e = engine(*models);
    QStringList reasons;
    QObject::connect(e.get(), &OCREngine::fellBack, [&](const EngineError& reason) { reasons << testsupport::words(reason); });
    std::vector<QCoro::Task<RecognitionResult>> running;
    for (int i = 0; i < 5; ++i) running.push_back(e->recognize(image, OCRTask::document));
    for (auto& task : running) {
        const RecognitionResult result = QCoro::waitFor(std::move(task));
        ASSERT_TRUE(std::holds_alternative<RecognitionOutcome>(result));
        EXPECT_TRUE(std::get<RecognitionOutcome>(result).usedPlatformRecognition);
    }
    EXPECT_EQ(e->inFlight(), 0);
    ASSERT_EQ(reasons.size(), 5);
    for (const QString& reason : reasons) EXPECT_TRUE(reason.contains(QStringLiteral("refused the connection"))) << reason.toStdString();
}

// One page that fails for the server's own reason tells what the pages queued behind it would
// meet: they fall back at once with that reason instead of each spending the limits in turn.
TEST_F(ServerEngineTest, PagesWaitingForAServerThatFailedOneFallBackAtOnceWithItsReason)
{
    struct Case {
        const char* mode;
        const char* reason;
        int pageRequests; // a dropped connection is tried once more
    };
    const Case cases[] = {
        {"trickle", "did not send its whole answer within 4 s", 1},
        {"stall", "sent nothing for 1.5 s", 1},
        {"reset", "closed the connection", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        StandInServer standIn(QString::fromLatin1(c.mode));
        ASSERT_GT(standIn.port(), 0);
        auto models = registry({server(standIn.url(), QStringLiteral("qwen3-vl"), 1)});
        auto e = engine(*models);
        QStringList reasons;
        QObject::connect(e.get(), &OCREngine::fellBack, [&](const EngineError& reason) { reasons << testsupport::words(reason); });
        std::vector<QCoro::Task<RecognitionResult>> running;
        for (int i = 0; i < 4; ++i) running.push_back(e->recognize(image, OCRTask::document));
        for (auto& task : running) {
            const RecognitionResult result = QCoro::waitFor(std::move(task));
            ASSERT_TRUE(std::holds_alternative<RecognitionOutcome>(result));
            EXPECT_TRUE(std::get<RecognitionOutcome>(result).usedPlatformRecognition);
            EXPECT_TRUE(std::get<RecognitionOutcome>(result).text.contains(QStringLiteral("INVOICE")));
        }
        EXPECT_EQ(e->inFlight(), 0);
        ASSERT_EQ(reasons.size(), 4);
        for (const QString& reason : reasons) EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
        EXPECT_EQ(standIn.requests().size(), c.pageRequests);
    }
}

// The limit on a whole answer counts from the page's first sending: a retry the server asks
// for does not start it again.
TEST_F(ServerEngineTest, TheTotalLimitHoldsFromTheFirstSendingWithTheRetryInside)
{
    qputenv("QUILLON_SERVER_TOTAL_TIMEOUT_MS", "800");
    StandInServer standIn(QStringLiteral("busy")); // asks the first page to come back in 1 s
    ASSERT_GT(standIn.port(), 0);
    auto models = registry({server(standIn.url())});
    auto e = engine(*models);
    QStringList reasons;
    QObject::connect(e.get(), &OCREngine::fellBack, [&](const EngineError& reason) { reasons << testsupport::words(reason); });

    EXPECT_TRUE(run(*e).usedPlatformRecognition);
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons[0].contains(QStringLiteral("did not send its whole answer within 0.8 s"))) << reasons[0].toStdString();
    EXPECT_EQ(standIn.requests().size(), 1);
}
