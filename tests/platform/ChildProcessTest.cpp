// Real child processes through the POSIX layer: arguments, environment, pipes, termination,
// reaping, close-on-exec and SIGPIPE.
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quillon::platform;

namespace {

std::shared_ptr<ChildProcess> launchOrFail(const LaunchSpec& spec)
{
    auto launched = ChildProcess::launch(spec);
    if (auto* error = std::get_if<ProcessError>(&launched)) {
        ADD_FAILURE() << error->message.toStdString();
        return nullptr;
    }
    return std::get<std::shared_ptr<ChildProcess>>(launched);
}

std::shared_ptr<ChildProcess> shell(const QString& script, const QStringList& extra = {})
{
    return launchOrFail({QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + extra});
}

QByteArray readChunk(const std::shared_ptr<PipeHandle>& pipe)
{
    auto result = pipe->readAvailable();
    if (auto* error = std::get_if<ProcessError>(&result)) {
        ADD_FAILURE() << error->message.toStdString();
        return {};
    }
    return std::get<QByteArray>(result);
}

QByteArray readToEnd(const std::shared_ptr<PipeHandle>& pipe)
{
    QByteArray all;
    for (QByteArray chunk = readChunk(pipe); !chunk.isEmpty(); chunk = readChunk(pipe)) all += chunk;
    return all;
}

// No process has the id, or only the remains of one that ended (which its reaper collects).
bool gone(pid_t pid)
{
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// Waits until the process is gone; the bound only keeps a failure from hanging the test.
bool waitUntilGone(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!gone(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

TEST(ChildProcess, ArgumentsReachTheChildVerbatimWithoutAShell)
{
    const QStringList awkward = {QStringLiteral("two words"), QStringLiteral("it's \"quoted\""),
                                 QStringLiteral("line\nbreak"), QStringLiteral("-n"), QStringLiteral("$HOME;*"),
                                 QString(), QStringLiteral("Grüße")};
    auto child = shell(QStringLiteral("for a; do printf '[%s]' \"$a\"; done"), awkward);
    ASSERT_TRUE(child);
    QByteArray expected;
    for (const QString& a : awkward) expected += '[' + a.toUtf8() + ']';
    EXPECT_EQ(readToEnd(child->standardOutput()), expected);
    child->waitForExit();
    ASSERT_TRUE(child->waitStatus());
    EXPECT_TRUE(WIFEXITED(*child->waitStatus()));
    EXPECT_EQ(WEXITSTATUS(*child->waitStatus()), 0);
}

TEST(ChildProcess, EnvironmentIsExactlyTheOneGiven)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("ONLY_THIS"), QStringLiteral("a b=c"));
    auto child = launchOrFail({QStringLiteral("/usr/bin/env"), {}, env});
    ASSERT_TRUE(child);
    EXPECT_EQ(readToEnd(child->standardOutput()), QByteArray("ONLY_THIS=a b=c\n"));
}

TEST(ChildProcess, LaunchFailuresCarryTheSystemText)
{
    QTemporaryDir dir;
    const QString notExecutable = dir.filePath(QStringLiteral("plain.txt"));
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    struct Case {
        QString path;
        QString text;
    };
    const Case cases[] = {{dir.filePath(QStringLiteral("missing")), QStringLiteral("No such file or directory")},
                          {notExecutable, QStringLiteral("Permission denied")}};
    for (const Case& c : cases) {
        auto launched = ChildProcess::launch({c.path, {}});
        ASSERT_TRUE(std::holds_alternative<ProcessError>(launched)) << c.path.toStdString();
        const QString message = std::get<ProcessError>(launched).message;
        EXPECT_TRUE(message.contains(c.text)) << message.toStdString();
        EXPECT_TRUE(message.contains(c.path)) << message.toStdString();
    }
}

TEST(ChildProcess, ReadReturnsWhatIsAvailableAndSeesTheEnd)
{
    // The child prints "a" and then waits for us, so a read that insisted on more would hang.
    auto child = shell(QStringLiteral("printf a; read line; printf '%s' \"$line\"; exec 1>&-; read more"));
    ASSERT_TRUE(child);
    EXPECT_EQ(readChunk(child->standardOutput()), QByteArray("a"));
    EXPECT_FALSE(child->standardInput()->write("back\n"));
    EXPECT_EQ(readChunk(child->standardOutput()), QByteArray("back"));
    EXPECT_EQ(readChunk(child->standardOutput()), QByteArray()); // output closed, child still alive
    EXPECT_TRUE(child->isRunning());
    child->terminate();
    child->waitForExit();
}

TEST(ChildProcess, TerminateEndsTheChildAndTheHelpersItStarted)
{
    // The shell forks sleep, which holds the output pipe open: only a group-wide terminate
    // lets the reader see the end.
    auto child = shell(QStringLiteral("echo started; sleep 1000; echo never"));
    ASSERT_TRUE(child);
    EXPECT_EQ(readChunk(child->standardOutput()), QByteArray("started\n"));
    EXPECT_TRUE(child->isRunning());
    child->terminate();
    EXPECT_EQ(readToEnd(child->standardOutput()), QByteArray());
    child->waitForExit();
    EXPECT_FALSE(child->isRunning());
    ASSERT_TRUE(child->waitStatus());
    EXPECT_TRUE(WIFSIGNALED(*child->waitStatus()));
    EXPECT_EQ(WTERMSIG(*child->waitStatus()), SIGTERM);
    child->terminate(); // after the end: harmless
}

TEST(ChildProcess, NothingItStartedOutlivesTheChildEvenWhenItIgnoresTheRequest)
{
    // The shell and its helper ignore the termination request. Both print their process ids.
    struct Case {
        const char* name;
        const char* script;
        bool terminate; // asked to end; otherwise the shell ends by itself and leaves its helper
    };
    const Case cases[] = {
        {"askedToEnd", "trap '' TERM; sleep 1000 & echo $!; echo $$; wait", true},
        {"endsLeavingAHelper", "trap '' TERM; sleep 1000 & echo $!; echo $$", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = launchOrFail({QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(c.script)}});
        ASSERT_TRUE(child);
        QByteArray printed;
        while (printed.count('\n') < 2) {
            const QByteArray chunk = readChunk(child->standardOutput());
            if (chunk.isEmpty()) break;
            printed += chunk;
        }
        const QList<QByteArray> ids = printed.trimmed().split('\n');
        ASSERT_EQ(ids.size(), 2) << printed.toStdString();
        const pid_t helper = ids[0].toInt();
        const pid_t shell = ids[1].toInt();
        ASSERT_GT(helper, 0);
        ASSERT_GT(shell, 0);
        if (c.terminate) child->terminate();
        EXPECT_TRUE(waitUntilGone(shell));
        EXPECT_TRUE(waitUntilGone(helper)) << "the helper outlived the child";
        // The helper held the output open; with it gone the reader sees the end.
        EXPECT_EQ(readToEnd(child->standardOutput()), QByteArray());
        child->waitForExit();
        for (pid_t survivor : {helper, shell})
            if (!gone(survivor)) ::kill(survivor, SIGKILL);
    }
}

TEST(ChildProcess, AnEndedChildIsReapedWithoutTheCallerWaiting)
{
    auto child = shell(QStringLiteral("exit 3"));
    ASSERT_TRUE(child);
    const pid_t pid = child->pid();
    EXPECT_EQ(readToEnd(child->standardOutput()), QByteArray());
    child->waitForExit(); // only to know the reaper has run; the reaping itself is not ours
    EXPECT_EQ(WEXITSTATUS(*child->waitStatus()), 3);
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "the child is still a zombie";
}

TEST(ChildProcess, DescriptorsOfOneChildDoNotLeakIntoAnother)
{
    auto first = shell(QStringLiteral("read line"));
    ASSERT_TRUE(first);
    auto second = shell(QStringLiteral("ls /proc/$$/fd"));
    ASSERT_TRUE(second);
    const QList<QByteArray> open = readToEnd(second->standardOutput()).split('\n');
    for (const auto& pipe : {first->standardInput(), first->standardOutput(), first->standardError()})
        EXPECT_FALSE(open.contains(QByteArray::number(pipe->descriptor())))
            << "descriptor " << pipe->descriptor() << " leaked";
    first->terminate();
    first->waitForExit();
}

TEST(ChildProcess, WritingToADeadChildIsAnErrorNotADeadApplication)
{
    auto child = shell(QStringLiteral("exit 0"));
    ASSERT_TRUE(child);
    child->waitForExit();
    const auto failure = child->standardInput()->write(QByteArray(256 * 1024, 'x'));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, qt_error_string(EPIPE));
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "a stray SIGPIPE stays pending";
}

TEST(ChildProcess, ChildStartsWithDefaultSignalsEvenWhenTheHostIgnoresSIGPIPE)
{
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    // grep itself is the child: a shell in between would report its own mask while it waits.
    auto child = launchOrFail({QStringLiteral("/bin/grep"),
                               {QStringLiteral("-E"), QStringLiteral("^Sig(Ign|Blk)"), QStringLiteral("/proc/self/status")}});
    std::signal(SIGPIPE, previous);
    ASSERT_TRUE(child);
    const QByteArray status = readToEnd(child->standardOutput());
    auto mask = [&](const char* name) {
        for (const QByteArray& line : status.split('\n'))
            if (line.startsWith(name)) return line.mid(line.indexOf(':') + 1).trimmed().toULongLong(nullptr, 16);
        ADD_FAILURE() << name << " missing in " << status.toStdString();
        return ~0ull;
    };
    EXPECT_EQ(mask("SigBlk"), 0u);
    EXPECT_EQ(mask("SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE is ignored in the child";
}

TEST(ChildProcess, DrainedErrorOutputNeverBlocksTheChild)
{
    // A megabyte on standard error fills the pipe many times over before "done" comes.
    auto child = shell(QStringLiteral("head -c 1048576 /dev/zero >&2; echo done"));
    ASSERT_TRUE(child);
    discardUntilEnd(child->standardError());
    EXPECT_EQ(readToEnd(child->standardOutput()), QByteArray("done\n"));
    child->waitForExit();
}

TEST(ChildProcess, DrainedErrorOutputIsReportedAsItComes)
{
    constexpr qint64 kWritten = 1048576;
    auto child = shell(QStringLiteral("head -c %1 /dev/zero >&2; echo done").arg(kWritten));
    ASSERT_TRUE(child);
    // Shared with the draining thread, which may outlive this test by a moment.
    auto drained = std::make_shared<std::atomic<qint64>>(0);
    discardUntilEnd(child->standardError(), [drained](qsizetype bytes) { *drained += bytes; });
    EXPECT_EQ(readToEnd(child->standardOutput()), QByteArray("done\n"));
    child->waitForExit();
    // Everything was written before "done"; the thread may still be at its last reads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (drained->load() < kWritten && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(drained->load(), kWritten);
}
