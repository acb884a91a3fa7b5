#include "WindowTestSupport.h"
#include "app/Localization.h"
#include "platform/Preferences.h"
#include "ui/EngineLabels.h"
#include "ui/EngineSheet.h"
#include "ui/ModelPill.h"

#include <QDir>
#include <QTest>

using namespace quillon;
using namespace quillon::ui;

namespace {

QByteArray manifest(const QString& activeID, const QStringList& ids)
{
    QByteArray candidates;
    for (const QString& id : ids) {
        if (!candidates.isEmpty()) candidates += ',';
        candidates += QStringLiteral(R"({"id":"%1","display_name":"Name of %1","license":"MIT","size_gb":3.4,)"
                                     R"("runtime":"transformers","notes":""})")
                          .arg(id)
                          .toUtf8();
    }
    return QStringLiteral(R"({"schema_version":1,"slots":{"ocr":{"active_id":"%1","worker_script":"ocr_worker.py",)"
                          R"("candidates":[)")
               .arg(activeID)
               .toUtf8()
        + candidates + "]}}}";
}

class EngineViewsTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The user's own choice stands, so the engine does not pick its default model.
        platform::setBoolPreference(engine::OCREngine::kUserSelectedModelKey, true);
    }

    void markCached(const QString& id)
    {
        QString folder = QStringLiteral("models--") + id;
        folder.replace(QLatin1Char('/'), QStringLiteral("--"));
        ASSERT_TRUE(QDir().mkpath(filePath(QStringLiteral("hub/") + folder + QStringLiteral("/snapshots/abc123"))));
    }

    static QString text(const char* english) { return app::localized(QString::fromUtf8(english)); }
};

} // namespace

TEST_F(EngineViewsTest, CandidateTextsFollowTheModelFamily)
{
    struct Case {
        const char* id;
        const char* title;       // English, localized; empty: the display name
        const char* description; // English, localized
    };
    const Case cases[] = {
        {"Qwen/Qwen3-VL-2B-Instruct", "High Detail", "Best for equations, tables, and PDFs"},
        {"PaddlePaddle/PaddleOCR-VL", "Compact", "Smaller download for math and tables"},
        {"acme/qwen-paddle-blend", "High Detail", "Best for equations, tables, and PDFs"},
        {"acme/reader", "", "Custom local recognition model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Tarnwick::ModelCandidate candidate{QString::fromUtf8(c.id), QStringLiteral("Display"), {}, 3.25, {}, {}};
        EXPECT_EQ(candidateTitle(candidate), *c.title ? text(c.title) : QStringLiteral("Display"));
        EXPECT_EQ(candidateDescription(candidate), text(c.description));
    }
    const Tarnwick::ModelCandidate paddle{QStringLiteral("PaddlePaddle/PaddleOCR-VL"), {}, {}, 0.9, {}, {}};
    EXPECT_EQ(candidateSizeLine(paddle), QStringLiteral("1.9 GB · ") + text("On-Device"));
}

TEST_F(EngineViewsTest, PillNamesTheEngineAndSpinsWhileBusy)
{
    {
        app::Workspace& w = workspace(); // no OCR slot, no fallback yet
        ModelPill pill(w);
        EXPECT_EQ(pill.label(), text("Custom"));
        EXPECT_FALSE(pill.isBusy());
        EXPECT_EQ(pill.toolTip(), text("Switch Recognition Engine"));
        EXPECT_EQ(pill.focusPolicy(), Qt::StrongFocus);
    }

    app::Workspace& w = workspace(manifest(QStringLiteral("PaddlePaddle/PaddleOCR-VL"),
                                           {QStringLiteral("Qwen/Qwen3-VL-2B-Instruct"), QStringLiteral("PaddlePaddle/PaddleOCR-VL")}));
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
