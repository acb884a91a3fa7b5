// Portal snips against a stand-in portal on a private session bus: a file, a cancellation,
// a failure, an error reply, a portal that leaves or never answers, files that are no picture;
// and the choice of grabber by what the bus offers.
#include "platform/ScreenGrabberLoader.h"
#include "platform/ScreenGrabberNull.h"
#include "platform/ScreenGrabberPortal.h"

#include "PrivateBus.h"
#include "StandInProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

using namespace quillon::platform;

namespace {

void ensureApplication()
{
    // Static because QCoreApplication needs argc and argv to stay valid for its whole life; the
    // application is made once and shared by every test in the process.
    static int argc = 1;
    static char name[] = "ScreenGrabberPortalTest";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

class ScreenGrabberPortalTest : public ::testing::Test {
protected:
    // Once per suite, before any test makes a D-Bus grabber or runs QCoro::waitFor, both of which
    // need a running application object.
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_files.isValid());
        ASSERT_TRUE(m_bus.isUp()) << "dbus-daemon did not start";
    }

    void TearDown() override
    {
        m_portal.kill();
        m_portal.waitForFinished();
    }

    void startPortal(const QString& answer)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        environment.insert(QStringLiteral("STANDIN_ANSWER"), answer);
        environment.insert(QStringLiteral("STANDIN_DIR"), m_files.path());
        environment.insert(QStringLiteral("STANDIN_LOG"), logPath());
        m_portal.setProcessEnvironment(environment);
        m_portal.start(QStringLiteral(PORTAL_STANDIN), {});
        ASSERT_TRUE(m_portal.waitForStarted());
        ASSERT_TRUE(m_portal.waitForReadyRead(10000));
        ASSERT_EQ(m_portal.readLine().trimmed(), "ready");
    }

    QString logPath() const { return m_files.filePath(QStringLiteral("requests.log")); }

    QString requestLog() const
    {
        QFile file(logPath());
        // A log not yet written reads as empty.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_files;
    PrivateBus m_bus;
    QProcess m_portal;
};

TEST_F(ScreenGrabberPortalTest, SavedSnipIsThePortalsFileDecodedFromItsUri)
{
    startPortal(QStringLiteral("file"));
    ScreenGrabberPortal grabber(m_bus.connection());

    const SnipResult result = QCoro::waitFor(grabber.snip());

    EXPECT_EQ(result.outcome, SnipOutcome::saved);
    EXPECT_EQ(result.path, m_files.filePath(QStringLiteral("Screenshot from 2026 #1 \u00FC%.png")));
    EXPECT_EQ(QImage(result.path).size(), QSize(32, 24));
    const QString log = requestLog();
    EXPECT_TRUE(log.contains(QStringLiteral("interactive=true"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("handle_token=quillon"))) << log.toStdString();
}

TEST_F(ScreenGrabberPortalTest, PortalAnswersOtherThanAPictureMakeNoSnip)
{
    // Only a refused call is worth telling the user about. Code 2 is how back ends report a pick
    // the user backed out of (the wlroots one) or a screenshot program that failed.
    const std::vector<std::pair<QString, SnipOutcome>> cases = {
        {QStringLiteral("cancel"), SnipOutcome::cancelled},  {QStringLiteral("refuse"), SnipOutcome::cancelled},
        {QStringLiteral("error"), SnipOutcome::denied},      {QStringLiteral("vanish"), SnipOutcome::cancelled},
        {QStringLiteral("garbage"), SnipOutcome::cancelled}, {QStringLiteral("missing"), SnipOutcome::cancelled},
        {QStringLiteral("remote"), SnipOutcome::cancelled},
    };
    for (const auto& [answer, outcome] : cases) {
        SCOPED_TRACE(answer.toStdString());
        startPortal(answer);
        ScreenGrabberPortal grabber(m_bus.connection());

        const SnipResult result = QCoro::waitFor(grabber.snip());

        EXPECT_EQ(result.outcome, outcome);
        // No outcome other than saved carries a path.
        EXPECT_TRUE(result.path.isEmpty());
        m_portal.kill();
        m_portal.waitForFinished();
    }
}

TEST_F(ScreenGrabberPortalTest, PortalThatNeverAnswersIsGivenUpAndItsRequestClosed)
{
    startPortal(QStringLiteral("hang"));
    ScreenGrabberPortal grabber(m_bus.connection(), std::chrono::milliseconds(500));

    const SnipResult result = QCoro::waitFor(grabber.snip());

    // The limit running out ends the snip as cancelled, not as an error.
    EXPECT_EQ(result.outcome, SnipOutcome::cancelled);
    // Withdrawn, so the desktop takes its region picker away too.
    EXPECT_TRUE(waitUntil([&] { return requestLog().contains(QStringLiteral("Close")); })) << requestLog().toStdString();
}

TEST_F(ScreenGrabberPortalTest, PortalIsChosenOnlyWhenTheBusOffersScreenshots)
{
    qunsetenv("QUILLON_SCREEN_GRABBER");
    // Kept so PATH can be put back at the end.
    const QByteArray path = qgetenv("PATH");
    // No screenshot tools to fall back on.
    qputenv("PATH", QFile::encodeName(m_files.path()));

    // With nothing owning the portal name, the loader falls back to the null grabber, whose snip
    // reports unavailable.
    EXPECT_FALSE(ScreenGrabberPortal::isAvailable(m_bus.connection()));
    auto without = loadScreenGrabber(m_bus.connection());
    EXPECT_NE(dynamic_cast<ScreenGrabberNull*>(without.get()), nullptr);
    EXPECT_EQ(QCoro::waitFor(without->snip()).outcome, SnipOutcome::unavailable);

    startPortal(QStringLiteral("cancel"));
    EXPECT_TRUE(ScreenGrabberPortal::isAvailable(m_bus.connection()));
    auto with = loadScreenGrabber(m_bus.connection());
    EXPECT_NE(dynamic_cast<ScreenGrabberPortal*>(with.get()), nullptr);

    // The environment variable overrides what the bus offers: "null" forces the null grabber with
    // a portal present.
    qputenv("QUILLON_SCREEN_GRABBER", "null");
    EXPECT_NE(dynamic_cast<ScreenGrabberNull*>(loadScreenGrabber(m_bus.connection()).get()), nullptr);
    qunsetenv("QUILLON_SCREEN_GRABBER");
    qputenv("PATH", path);
}

} // namespace
