#include "WindowTestSupport.h"
#include "app/Localization.h"
#include "engine/ServerProtocol.h"
#include "platform/Preferences.h"
#include "ui/EngineLabels.h"
#include "ui/EngineSheet.h"
#include "ui/ModelPill.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

using namespace quillon;
using namespace quillon::ui;

namespace {

Tarnwick::RegistryManifest manifest(const QString& activeID, const QStringList& ids)
{
    QList<Tarnwick::ModelCandidate> candidates;
    for (const QString& id : ids)
        candidates.append({id, QStringLiteral("Name of %1").arg(id), QStringLiteral("MIT"), 3.4, QStringLiteral("transformers"), {}});
    return quillon::testmodels::ocrManifest(candidates, activeID);
}

class EngineViewsTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The user's own choice stands, so the engine does not pick its default model.
        platform::setBoolPreference(engine::OCREngine::kUserSelectedModelKey, true);
        // Models can be started here unless a test says otherwise.
        provideModelRuntime();
    }

    void markCached(const QString& id)
    {
        QString folder = QStringLiteral("models--") + id;
        folder.replace(QLatin1Char('/'), QStringLiteral("--"));
        ASSERT_TRUE(QDir().mkpath(filePath(QStringLiteral("hub/") + folder + QStringLiteral("/snapshots/abc123"))));
    }

    static QString text(const char* english) { return app::localized(QString::fromUtf8(english)); }

    // A loopback port nobody listens on: the server's check fails at once, without a network.
    static int closedPort()
    {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost);
        return listener.serverPort();
    }

    static Tarnwick::ModelCandidate serverCandidate(int port, const QString& model = QStringLiteral("qwen3-vl"))
    {
        auto made = engine::OCREngine::serverCandidate(QStringLiteral("http://127.0.0.1:%1").arg(port), model);
        EXPECT_TRUE(std::holds_alternative<Tarnwick::ModelCandidate>(made));
        return std::get<Tarnwick::ModelCandidate>(made);
    }

    // A local candidate from the manifest, and a server one made active through the override file.
    app::Workspace& workspaceWithServer(const Tarnwick::ModelCandidate& server)
    {
        app::Workspace& w = workspace(manifest(QStringLiteral("Qwen/Qwen3-VL-2B-Instruct"),
                                               {QStringLiteral("Qwen/Qwen3-VL-2B-Instruct")}));
        EXPECT_TRUE(w.engine().registry().putCandidate(server, Tarnwick::ModelSlot::ocr));
        return w;
    }
};

} // namespace

TEST_F(EngineViewsTest, CandidateTextsFollowTheModelFamily)
{
    struct Case {
        const char* id;
        const char* title;       // English, localized; empty: the display name
        const char* description; // English, localized
        const char* pill;        // English, localized
    };
    const Case cases[] = {
        {"Qwen/Qwen3-VL-2B-Instruct", "High Detail", "Best for equations, tables, and PDFs", "High Detail"},
        {"PaddlePaddle/PaddleOCR-VL", "Compact", "Smaller download for math and tables", "Compact"},
        {"acme/qwen-paddle-blend", "High Detail", "Best for equations, tables, and PDFs", "High Detail"},
        {"acme/reader", "", "Custom local recognition model", "Custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Tarnwick::ModelCandidate candidate{QString::fromUtf8(c.id), QStringLiteral("Display"), {}, 3.25, {}, {}};
        EXPECT_EQ(candidateTitle(candidate), *c.title ? text(c.title) : QStringLiteral("Display"));
        EXPECT_EQ(candidateDescription(candidate), text(c.description));
        EXPECT_EQ(pillLabel(false, candidate), text(c.pill));
        EXPECT_EQ(pillLabel(true, candidate), text("Apple Vision"));
    }
    EXPECT_EQ(pillLabel(false, std::nullopt), text("Custom"));
    const Tarnwick::ModelCandidate paddle{QStringLiteral("PaddlePaddle/PaddleOCR-VL"), {}, {}, 0.9, {}, {}};
    EXPECT_EQ(candidateSizeLine(paddle), QStringLiteral("1.9 GB · ") + text("On-Device"));
}

TEST_F(EngineViewsTest, PillNamesTheEngineAndSpinsWhileBusy)
{
    {
        app::Workspace& w = workspace(); // no OCR slot, no fallback yet
        w.setSelectedID(std::nullopt);   // no result on screen: the pill names the engine
        ModelPill pill(w);
        EXPECT_EQ(pill.label(), text("Custom"));
        EXPECT_FALSE(pill.isBusy());
        EXPECT_EQ(pill.toolTip(), text("Switch Recognition Engine"));
        EXPECT_EQ(pill.focusPolicy(), Qt::StrongFocus);
    }

    app::Workspace& w = workspace(manifest(QStringLiteral("PaddlePaddle/PaddleOCR-VL"),
                                           {QStringLiteral("Qwen/Qwen3-VL-2B-Instruct"), QStringLiteral("PaddlePaddle/PaddleOCR-VL")}));
    w.setSelectedID(std::nullopt);
    ModelPill pill(w);
    EXPECT_EQ(pill.label(), text("Compact"));
    EXPECT_EQ(pill.accessibleName(), pill.label());

    // The platform recognizer, until a candidate is chosen again.
    w.engine().useVisionNow();
    EXPECT_EQ(pill.label(), text("Apple Vision"));
    EXPECT_EQ(pill.label(), QStringLiteral("Tesseract"));
    w.engine().selectModel(QStringLiteral("Qwen/Qwen3-VL-2B-Instruct"));
    EXPECT_EQ(pill.label(), text("High Detail"));

    QTest::mouseClick(&pill, Qt::LeftButton);
    EXPECT_TRUE(w.showEngine());
}

// A result on screen names who made it, whatever engine is chosen now: the sample page's prepared
// result is an example, a result from before producers were kept is unknown, and each recognizer
// is named with its particulars where the status bar has room for them.
TEST_F(EngineViewsTest, PillNamesWhoMadeTheResultOnScreen)
{
    app::Workspace& w = workspace(manifest(QStringLiteral("PaddlePaddle/PaddleOCR-VL"), {QStringLiteral("PaddlePaddle/PaddleOCR-VL")}));
    ModelPill pill(w);
    ASSERT_TRUE(w.selectedCapture()); // the sample page, with its prepared document result
    EXPECT_EQ(pill.label(), text("Example Result"));
    w.setTask(OCRTask::chart); // the sample has no chart result: the engine that would read it
    EXPECT_EQ(pill.label(), text("Compact"));
    w.setTask(OCRTask::document);
    EXPECT_EQ(pill.label(), text("Example Result"));

    using Kind = engine::ResultProducer::Kind;
    struct Case {
        std::optional<engine::ResultProducer> producer;
        QString label;
        QString detail;
    };
    engine::ResultProducer local{Kind::model, QStringLiteral("mlx-community/Qwen3-VL-8B-Instruct-4bit"),
                                 QStringLiteral("0123456789abcdef0123")};
    engine::ResultProducer server{Kind::server, QStringLiteral("qwen3-vl"), {}, QStringLiteral("http://10.0.0.7:8000")};
    engine::ResultProducer tesseract{Kind::textRecognizer, {}, {}, {}, QStringLiteral("eng+deu")};
    const Case cases[] = {
        {local, text("High Detail"), QStringLiteral("mlx-community/Qwen3-VL-8B-Instruct-4bit@0123456789")},
        {server, text("Server"), QStringLiteral("10.0.0.7:8000 · qwen3-vl")},
        {tesseract, QStringLiteral("Tesseract"), QStringLiteral("eng+deu")},
        {engine::ResultProducer{Kind::textLayer}, text("PDF Text Layer"), {}},
        {std::nullopt, text("Unknown"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        app::Capture capture = app::makeCapture(QStringLiteral("Page"), {}, filePath(QStringLiteral("page.png")));
        capture.results[QStringLiteral("ocr")] = QStringLiteral("Text");
        if (c.producer) capture.producers[QStringLiteral("ocr")] = *c.producer;
        w.addCaptures({capture});
        w.setSelectedID(capture.id);
        EXPECT_EQ(pill.label(), c.label);
        EXPECT_EQ(producerLabel(c.producer), c.label);
        EXPECT_EQ(producerDetail(c.producer), c.detail);
    }
    w.setSelectedID(std::nullopt);
    EXPECT_EQ(pill.label(), text("Compact"));
}

TEST_F(EngineViewsTest, SheetListsCandidatesMarksTheActiveOneAndSelectsOnClick)
{
    markCached(QStringLiteral("Qwen/Qwen3-VL-2B-Instruct"));
    app::Workspace& w = workspace(manifest(QStringLiteral("Qwen/Qwen3-VL-2B-Instruct"),
                                           {QStringLiteral("Qwen/Qwen3-VL-2B-Instruct"), QStringLiteral("PaddlePaddle/PaddleOCR-VL"),
                                            QStringLiteral("acme/reader")}));
    EngineSheet sheet(w);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.width(), 500);
    const auto rows = sheet.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(sheet.separatorCount(), 2);

    struct Expected {
        QString title, status, size;
        bool active;
    };
    const Expected expected[] = {
        {text("High Detail"), text("Ready Offline"), QStringLiteral("3.4 GB · ") + text("On-Device"), true},
        {text("Compact"), text("Download on Use"), QStringLiteral("1.9 GB · ") + text("On-Device"), false},
        {QStringLiteral("Name of acme/reader"), text("Download on Use"), QStringLiteral("3.4 GB · ") + text("On-Device"), false},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->title(), expected[i].title);
        EXPECT_EQ(rows[i]->statusText(), expected[i].status);
        EXPECT_EQ(rows[i]->sizeLine(), expected[i].size);
        EXPECT_EQ(rows[i]->isActive(), expected[i].active);
        EXPECT_EQ(rows[i]->accessibleName(), expected[i].title);
    }

    // A click makes the candidate active at once; the sheet stays open.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(w.engine().registry().activeCandidate(Tarnwick::ModelSlot::ocr)->id, QStringLiteral("PaddlePaddle/PaddleOCR-VL"));
    ASSERT_EQ(sheet.rows().size(), 3u);
    EXPECT_FALSE(sheet.rows()[0]->isActive());
    EXPECT_TRUE(sheet.rows()[1]->isActive());
    EXPECT_TRUE(sheet.isVisible());

    // The keyboard reaches the rows too.
    sheet.rows()[2]->setFocus();
    QTest::keyClick(sheet.rows()[2], Qt::Key_Space);
    EXPECT_TRUE(sheet.rows()[2]->isActive());

    // A model the slot did not list joins the list with the custom texts.
    w.engine().selectModel(QStringLiteral("someone/own-model"));
    ASSERT_EQ(sheet.rows().size(), 4u);
    const CandidateRow* added = sheet.rows().back();
    EXPECT_TRUE(added->isActive());
    EXPECT_EQ(added->description(), text("Custom local recognition model"));
    EXPECT_EQ(added->sizeLine(), QStringLiteral("1.9 GB · ") + text("On-Device"));
    EXPECT_EQ(sheet.separatorCount(), 3);
}

TEST_F(EngineViewsTest, SheetWithOneCandidateHasNoIndentedSeparator)
{
    app::Workspace& w = workspace(manifest(QStringLiteral("acme/reader"), {QStringLiteral("acme/reader")}));
    EngineSheet sheet(w);
    EXPECT_EQ(sheet.rows().size(), 1u);
    EXPECT_EQ(sheet.separatorCount(), 0);
    EXPECT_FALSE(sheet.isShowingProgress());
}

TEST_F(EngineViewsTest, ServerRowNamesItsAddressAndWhetherItAnswers)
{
    using Reachability = engine::ServerStatus::Reachability;
    // A model name of a local family still reads as a server.
    const Tarnwick::ModelCandidate server = serverCandidate(8080, QStringLiteral("PaddleOCR-VL"));
    struct Case {
        const char* name;
        std::optional<engine::ServerStatus> status;
        const char* statusText; // English, localized
        QString toolTip;
    };
    const engine::EngineError refusal{engine::EngineError::Code::connectionRefused, {QStringLiteral("127.0.0.1:8080")}};
    const QString refused = QStringLiteral("The server at 127.0.0.1:8080 refused the connection");
    const Case cases[] = {
        {"notAskedYet", std::nullopt, "Checking…", {}},
        {"checking", engine::ServerStatus{server, Reachability::checking, {}}, "Checking…", {}},
        {"reachable", engine::ServerStatus{server, Reachability::reachable, {}}, "Reachable", {}},
        {"unreachable", engine::ServerStatus{server, Reachability::unreachable, refusal}, "Unreachable", refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CandidateRow row(server, true, c.status);
        EXPECT_EQ(row.title(), text("Server"));
        EXPECT_EQ(row.description(), QStringLiteral("127.0.0.1:8080 · PaddleOCR-VL"));
        EXPECT_EQ(row.statusText(), text(c.statusText));
        EXPECT_EQ(row.toolTip(), c.toolTip);
        EXPECT_TRUE(row.sizeLine().isEmpty());
        EXPECT_FALSE(row.accessibleDescription().contains(text("On-Device")));
    }
    EXPECT_EQ(pillLabel(false, server), text("Server"));
    EXPECT_EQ(pillLabel(true, server), text("Apple Vision"));
}

TEST_F(EngineViewsTest, WhileAServerIsActiveThePillAndTheHeaderSaySo)
{
    const int port = closedPort();
    app::Workspace& w = workspaceWithServer(serverCandidate(port));
    w.setSelectedID(std::nullopt); // no result on screen: the pill names the engine
    ModelPill pill(w);
    EXPECT_EQ(pill.label(), text("Server"));

    EngineSheet sheet(w);
    const QString host = QStringLiteral("127.0.0.1:") + QString::number(port);
    EXPECT_EQ(sheet.privacyText(), text("Pages are sent to %1 for recognition.").arg(host));
    EXPECT_FALSE(sheet.privacyText().contains(QStringLiteral("%1")));
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_TRUE(sheet.keyPanel()->isVisible());

    // Opening the sheet asks the server; the row follows its answer.
    ASSERT_EQ(sheet.rows().size(), 2u);
    const CandidateRow* serverRow = sheet.rows()[1];
    EXPECT_TRUE(serverRow->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return serverRow->statusText() == text("Unreachable"); }, 60000));
    EXPECT_TRUE(serverRow->toolTip().contains(host)) << serverRow->toolTip().toStdString();

    // Back on the computer, the on-device line returns and the key field goes.
    QTest::mouseClick(sheet.rows()[0], Qt::LeftButton);
    EXPECT_EQ(pill.label(), text("High Detail"));
    EXPECT_EQ(sheet.privacyText(), text("Runs 100% on this Mac · Unlimited snips · Zero uploads"));
    EXPECT_FALSE(sheet.keyPanel()->isVisible());
    // A changed manifest has the servers asked again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return serverRow->statusText() == text("Unreachable"); }, 60000));

    // In German, the host still fills the line.
    app::setOverrideLanguage(QStringLiteral("de"));
    w.engine().selectModel(serverCandidate(port).id);
    EXPECT_EQ(sheet.privacyText(), QStringLiteral("Seiten werden zur Erkennung an %1 gesendet.").arg(host));
    EXPECT_EQ(pill.label(), QStringLiteral("Server"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return serverRow->statusText() == QStringLiteral("Nicht erreichbar"); }, 60000));
    // So does the reason under the pointer, in the same language as the row.
    const QString germanReason = QStringLiteral("Der Server unter %1 hat die Verbindung abgelehnt").arg(host);
    EXPECT_TRUE(QTest::qWaitFor([&] { return serverRow->toolTip() == germanReason; }, 60000))
        << serverRow->toolTip().toStdString();
    app::setOverrideLanguage(std::nullopt);
}

TEST_F(EngineViewsTest, KeyFieldHandsTheKeyToTheSecretStoreAndForgetsIt)
{
    const QString key = QStringLiteral("sk-sheet-4d1e-DO-NOT-SHOW");
    // No session bus: the key cannot reach the user's own secret store from a test.
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillon-test-bus");
    const Tarnwick::ModelCandidate server = serverCandidate(closedPort());
    app::Workspace& w = workspaceWithServer(server);
    EngineSheet sheet(w);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QLineEdit* field = sheet.keyField();
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->placeholderText(), text("API key for %1").arg(engine::serverHostLabel(server.server->baseURL)));
    EXPECT_FALSE(sheet.saveKeyButton()->isEnabled());

    QTest::keyClicks(field, key);
    EXPECT_TRUE(sheet.saveKeyButton()->isEnabled());
    QTest::mouseClick(sheet.saveKeyButton(), Qt::LeftButton);
    // Gone from the field at once, undo included.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(field->isUndoAvailable());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.keyMessage().isEmpty(); }, 60000));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(sheet.keyMessage().contains(key));

    const auto active = w.engine().registry().activeCandidate(Tarnwick::ModelSlot::ocr);
    ASSERT_TRUE(active && active->server);
    if (sheet.keyMessage().startsWith(QStringLiteral("The key could not be kept in the secret store: "))) {
        // The store's failure is shown; the candidate does not start pointing at an empty store.
        EXPECT_FALSE(active->server->apiKeyInSecretStore);
    } else {
        EXPECT_EQ(sheet.keyMessage(), text("Key saved in the secret store"));
        EXPECT_TRUE(active->server->apiKeyInSecretStore);
        EXPECT_EQ(field->placeholderText(), text("Key saved in the secret store"));
    }
    QFile overrideFile(w.engine().registry().overrideURL());
    ASSERT_TRUE(overrideFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(overrideFile.readAll().contains(key.toUtf8()));

    // Another server drops what was said about the last one.
    w.engine().registry().putCandidate(serverCandidate(closedPort(), QStringLiteral("other")), Tarnwick::ModelSlot::ocr);
    EXPECT_TRUE(sheet.keyMessage().isEmpty());
    if (savedBus.isEmpty()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
}

// Rows that share a title are told apart by the model's name; a candidate that can never start
// is shown so, with the reason, and cannot be chosen; Tesseract is the row that answers when no
// model can. Which models can start is looked at when the sheet opens.
TEST_F(EngineViewsTest, SheetTellsSameTitledRowsApartAndShowsWhatCannotStart)
{
    withoutWorkerScript();
    const QString small = QStringLiteral("Qwen/Qwen3-VL-2B-Instruct");
    const QString large = QStringLiteral("Qwen/Qwen3-VL-8B-Instruct");
    const QString paddle = QStringLiteral("PaddlePaddle/PaddleOCR-VL");
    // Pinned to a commit whose files are not in the cache, though another commit's are.
    const QString pinned = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    markCached(large);
    Tarnwick::ModelCandidate smallCandidate{small, QStringLiteral("Qwen3-VL 2B"), {}, 4.3, {}, {}};
    Tarnwick::ModelCandidate largeCandidate{large, QStringLiteral("Qwen3-VL 8B"), {}, 17.5, {}, {}};
    largeCandidate.revision = pinned;
    Tarnwick::ModelCandidate paddleCandidate{paddle, QStringLiteral("PaddleOCR-VL"), {}, 0.9, {}, {}};
    paddleCandidate.trustRemoteCode = true; // and no revision: its code is never run
    app::Workspace& w =
        workspace(quillon::testmodels::ocrManifest({smallCandidate, largeCandidate, paddleCandidate}, small));

    EngineSheet sheet(w);
    auto rows = sheet.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->title(), text("High Detail"));
    EXPECT_EQ(rows[1]->title(), text("High Detail"));
    EXPECT_TRUE(rows[0]->description().contains(QStringLiteral("Qwen3-VL 2B"))) << rows[0]->description().toStdString();
    EXPECT_TRUE(rows[1]->description().contains(QStringLiteral("Qwen3-VL 8B"))) << rows[1]->description().toStdString();
    EXPECT_TRUE(rows[0]->description().contains(text("Best for equations, tables, and PDFs")));
    // A title no other row has keeps its plain description.
    EXPECT_EQ(rows[2]->description(), candidateDescription(paddleCandidate));

    // The cache check honours the pinned commit: another commit's snapshot is no use.
    EXPECT_EQ(rows[1]->statusText(), text("Download on Use"));
    EXPECT_FALSE(engine::OCREngine::isCached(largeCandidate));
    largeCandidate.revision.clear();
    EXPECT_TRUE(engine::OCREngine::isCached(largeCandidate));

    // Known before anything is looked at: the unpinned code keeps the candidate from starting.
    EXPECT_EQ(rows[2]->statusText(), text("Unavailable"));
    EXPECT_EQ(rows[2]->unavailableReason(),
              reasonText(engine::EngineError{engine::EngineError::Code::unpinnedCode, {paddle}}));
    EXPECT_FALSE(rows[2]->unavailableReason().isEmpty());
    EXPECT_FALSE(rows[2]->isEnabled());
    EXPECT_TRUE(rows[2]->accessibleDescription().contains(text("Unavailable")));
    QTest::mouseClick(rows[2], Qt::LeftButton);
    EXPECT_EQ(w.engine().registry().activeCandidate(Tarnwick::ModelSlot::ocr)->id, small);

    ASSERT_NE(sheet.platformRow(), nullptr);
    EXPECT_EQ(sheet.platformRow()->title(), QStringLiteral("Tesseract"));
    EXPECT_EQ(sheet.platformRow()->statusText(), text("Stand-In"));

    // Opening looks: this computer has no worker script, so no local model can start, and the
    // sheet and the pill say Tesseract answers (the pill, with no result on screen to name).
    w.setSelectedID(std::nullopt);
    ModelPill pill(w);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    rows = sheet.rows();
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[size_t(i)]->statusText(), text("Unavailable"));
        EXPECT_EQ(rows[size_t(i)]->unavailableReason(),
                  reasonText(engine::EngineError{engine::EngineError::Code::workerScriptMissing}));
        EXPECT_TRUE(rows[size_t(i)]->isEnabled()); // a setup matter, not the manifest's: it may be chosen
    }
    EXPECT_EQ(sheet.platformRow()->statusText(), text("Answering Now"));
    EXPECT_EQ(pill.label(), QStringLiteral("Tesseract"));

    // Choosing Tesseract for the session marks its row.
    QTest::mouseClick(sheet.platformRow(), Qt::LeftButton);
    EXPECT_TRUE(sheet.platformRow()->isActive());
}
