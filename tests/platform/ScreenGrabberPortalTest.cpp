// Portal snips against a stand-in portal on a private session bus: a file, a cancellation,
// a refusal, an error reply and a portal that leaves without answering; and the choice of
// grabber by what the bus offers.
#include "platform/ScreenGrabberLoader.h"
#include "platform/ScreenGrabberNull.h"
#include "platform/ScreenGrabberPortal.h"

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
    static int argc = 1;
    static char name[] = "ScreenGrabberPortalTest";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A session bus of the test's own, with no services but those the test starts.
class PrivateBus {
public:
    PrivateBus()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:dir="
                    + m_dir.path().toUtf8()
                    + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                      "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                      "</policy></busconfig>\n"));
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(10000)) return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        m_name = QStringLiteral("private-bus-") + QString::number(++s_count);
        m_connection = QDBusConnection::connectToBus(m_address, m_name);
    }

    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(m_name);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    bool isUp() const { return m_connection.isConnected(); }
    const QString& address() const { return m_address; }
    const QDBusConnection& connection() const { return m_connection; }

private:
    static inline int s_count = 0;
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_name;
    QDBusConnection m_connection{QString()};
};

class ScreenGrabberPortalTest : public ::testing::Test {
protected:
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

TEST_F(ScreenGrabberPortalTest, PortalAnswersOtherThanAFileMakeNoSnip)
{
    const std::vector<std::pair<QString, SnipOutcome>> cases = {
        {QStringLiteral("cancel"), SnipOutcome::cancelled},
        {QStringLiteral("refuse"), SnipOutcome::denied},
        {QStringLiteral("error"), SnipOutcome::denied},
        {QStringLiteral("vanish"), SnipOutcome::cancelled},
    };
    for (const auto& [answer, outcome] : cases) {
        SCOPED_TRACE(answer.toStdString());
        startPortal(answer);
        ScreenGrabberPortal grabber(m_bus.connection());

        const SnipResult result = QCoro::waitFor(grabber.snip());

        EXPECT_EQ(result.outcome, outcome);
        EXPECT_TRUE(result.path.isEmpty());
        m_portal.kill();
        m_portal.waitForFinished();
    }
}

TEST_F(ScreenGrabberPortalTest, PortalIsChosenOnlyWhenTheBusOffersScreenshots)
{
    qunsetenv("QUILLON_SCREEN_GRABBER");
    const QByteArray path = qgetenv("PATH");
    // No screenshot tools to fall back on.
    qputenv("PATH", QFile::encodeName(m_files.path()));

    EXPECT_FALSE(ScreenGrabberPortal::isAvailable(m_bus.connection()));
    auto without = loadScreenGrabber(m_bus.connection());
    EXPECT_NE(dynamic_cast<ScreenGrabberNull*>(without.get()), nullptr);
    EXPECT_EQ(QCoro::waitFor(without->snip()).outcome, SnipOutcome::denied);

    startPortal(QStringLiteral("cancel"));
    EXPECT_TRUE(ScreenGrabberPortal::isAvailable(m_bus.connection()));
    auto with = loadScreenGrabber(m_bus.connection());
    EXPECT_NE(dynamic_cast<ScreenGrabberPortal*>(with.get()), nullptr);

    qputenv("QUILLON_SCREEN_GRABBER", "null");
    EXPECT_NE(dynamic_cast<ScreenGrabberNull*>(loadScreenGrabber(m_bus.connection()).get()), nullptr);
    qunsetenv("QUILLON_SCREEN_GRABBER");
    qputenv("PATH", path);
}

} // namespace
