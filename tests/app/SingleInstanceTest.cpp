// One Quillon per session, with the built program on a private session bus: later starts hand
// their files and snips to the running one and exit; a running one that no longer answers does
// not stop a new start; `quillon snip` without a bus says so and fails.
#include "platform/ApplicationId.h"

#include "PrivateBus.h"
#include "StandInProcess.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_bus.isUp()) << "dbus-daemon did not start";
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QUILLON_HOTKEY_BACKEND"), QStringLiteral("null"));
        environment.insert(QStringLiteral("QUILLON_SCREEN_GRABBER"), QStringLiteral("null"));
        return environment;
    }

    // Starts `quillon` with the arguments and waits until some instance owns the application's name.
    void startInstance(QProcess& process, const QStringList& arguments = {})
    {
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(QUILLON_BINARY), arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    QString nameOwner() const
    {
        const QDBusReply<QString> owner = m_bus.connection().interface()->serviceOwner(quillon::platform::applicationId());
        return owner.isValid() ? owner.value() : QString();
    }

    // Runs a second `quillon` to its end; its exit code, -1 when it did not end.
    int runToEnd(const QStringList& arguments, QProcessEnvironment env, QByteArray* errors = nullptr)
    {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(QUILLON_BINARY), arguments);
        if (!second.waitForFinished(30000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        if (errors) *errors = second.readAllStandardError();
        return second.exitCode();
    }

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning) return;
        ::kill(pid_t(process.processId()), SIGCONT);
        process.kill();
        process.waitForFinished();
    }

    QTemporaryDir m_home;
    PrivateBus m_bus;
};

TEST_F(SingleInstanceTest, LaterStartsHandTheirRequestsToTheRunningInstance)
{
    QProcess first;
    startInstance(first);
    ASSERT_TRUE(waitUntil([&] { return !nameOwner().isEmpty(); }, 30000)) << first.readAllStandardError().toStdString();
    const QString owner = nameOwner();

    const QString image = m_home.filePath(QStringLiteral("handed over.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(image));
    EXPECT_EQ(runToEnd({image}, environment()), 0);
    EXPECT_EQ(runToEnd({QStringLiteral("snip")}, environment()), 0);
    EXPECT_EQ(runToEnd({}, environment()), 0);

    // The running instance imported the file into its library.
    const QString library = m_home.filePath(QStringLiteral("data/Quillon/library.json"));
    EXPECT_TRUE(waitUntil([&] {
        QFile file(library);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("handed over");
    }, 30000));
    EXPECT_EQ(nameOwner(), owner);
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
}

// `quillon good.png missing.png notes.txt`: the good file is handed over and imported, each other
// one is named with the reason, and the run ends with 1; with nothing to open it ends with 2.
TEST_F(SingleInstanceTest, FilesThatCannotBeOpenedAreNamedAndTheOthersHandedOver)
{
    QProcess first;
    startInstance(first);
    ASSERT_TRUE(waitUntil([&] { return !nameOwner().isEmpty(); }, 30000)) << first.readAllStandardError().toStdString();

    const QString good = m_home.filePath(QStringLiteral("good.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(good));
    const QString notes = m_home.filePath(QStringLiteral("notes.txt"));
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("plain text");
    text.close();
    const QString missing = m_home.filePath(QStringLiteral("missing.png"));

    QByteArray errors;
    EXPECT_EQ(runToEnd({good, missing, notes}, environment(), &errors), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("quillon: %1: no such file\n").arg(missing).toUtf8())) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("quillon: %1: not an image or PDF\n").arg(notes).toUtf8())) << errors.toStdString();
    EXPECT_FALSE(errors.contains("good.png")) << errors.toStdString();
    const QString library = m_home.filePath(QStringLiteral("data/Quillon/library.json"));
    EXPECT_TRUE(waitUntil([&] {
        QFile file(library);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"title\":\"good\"");
    }, 30000));

    EXPECT_EQ(runToEnd({missing, notes}, environment(), &errors), 2);
    EXPECT_TRUE(errors.contains("no such file")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("not an image or PDF")) << errors.toStdString();
    stop(first);
}

// The window shows the sample page before its file is written; the file follows while the
// program runs, not only when it ends.
TEST_F(SingleInstanceTest, AFirstStartWritesTheSamplePageWhileItRuns)
{
    QProcess first;
    startInstance(first);
    const QString sample = m_home.filePath(QStringLiteral("data/Quillon/sample.png"));
    EXPECT_TRUE(waitUntil([&] { return QImage(sample).size() == QSize(1640, 1024); }, 30000));
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
}

TEST_F(SingleInstanceTest, InstanceThatNoLongerAnswersDoesNotStopANewStart)
{
    QProcess stale;
    startInstance(stale);
    ASSERT_TRUE(waitUntil([&] { return !nameOwner().isEmpty(); }, 30000));
    const QString staleOwner = nameOwner();
    ::kill(pid_t(stale.processId()), SIGSTOP);

    QProcess fresh;
    startInstance(fresh);
    EXPECT_TRUE(waitUntil([&] { return !nameOwner().isEmpty() && nameOwner() != staleOwner; }, 30000));
    EXPECT_EQ(fresh.state(), QProcess::Running);
    stop(fresh);
    stop(stale);
}

TEST_F(SingleInstanceTest, StartWhileTheRunningInstanceQuitsOpensAnInstanceOfItsOwn)
{
    // The later start comes at once, while the first one is saving and stopping, and after it.
    for (int gapMs : {0, 30, 150}) {
        SCOPED_TRACE(gapMs);
        QProcess quitting;
        startInstance(quitting);
        ASSERT_TRUE(waitUntil([&] { return !nameOwner().isEmpty(); }, 30000));
        const QString quittingOwner = nameOwner();
        ::kill(pid_t(quitting.processId()), SIGTERM);
        QThread::msleep(gapMs);

        QProcess fresh;
        startInstance(fresh);
        EXPECT_TRUE(waitUntil([&] { return !nameOwner().isEmpty() && nameOwner() != quittingOwner; }, 30000));
        quitting.waitForFinished(30000);
        EXPECT_EQ(quitting.state(), QProcess::NotRunning);
        // The new one stays, rather than handing its start to the one that went.
        EXPECT_FALSE(fresh.waitForFinished(1000));
        EXPECT_EQ(fresh.state(), QProcess::Running) << fresh.readAllStandardError().toStdString();
        stop(fresh);
        stop(quitting);
    }
}

TEST_F(SingleInstanceTest, SnipWithoutASessionBusFailsAndSaysWhy)
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_home.filePath(QStringLiteral("no-bus")));
    QByteArray errors;
    EXPECT_EQ(runToEnd({QStringLiteral("snip")}, env, &errors), 1);
    EXPECT_TRUE(errors.contains("no session bus")) << errors.toStdString();
    EXPECT_EQ(runToEnd({QStringLiteral("snip"), QStringLiteral("--to"), QStringLiteral("html")}, environment(), &errors), 2);
}

} // namespace
