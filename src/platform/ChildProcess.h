#pragma once
// A child process started from an argument vector, with its standard streams on pipes.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quillon::platform {

// A failed process or pipe operation, with the system's own text.
struct ProcessError {
    QString message;

    friend bool operator==(const ProcessError&, const ProcessError&) = default;
};

// One end of a pipe owned by this process; closed when the last holder lets go.
// Share it (std::shared_ptr) rather than closing it under a thread that still reads it.
class PipeHandle final {
public:
    explicit PipeHandle(int descriptor);
    ~PipeHandle();
    PipeHandle(const PipeHandle&) = delete;
    PipeHandle& operator=(const PipeHandle&) = delete;

    int descriptor() const { return m_descriptor; }

    // Blocks until at least one byte is available or the stream has ended, then returns what
    // is there; an empty result is the end of the stream.
    std::variant<QByteArray, ProcessError> readAvailable() const;
    // Writes every byte. A reader that has gone away is an error ("Broken pipe"), never a
    // signal that ends this process.
    std::optional<ProcessError> write(const QByteArray& bytes) const;

private:
    int m_descriptor;
};

// What to start: the executable's path (no search), its arguments and its whole environment.
struct LaunchSpec {
    QString executable;
    QStringList arguments;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// A launched child. The child leads a process group of its own, so terminating it also
// reaches helpers it started (a launcher running an interpreter). A background thread reaps
// it once it ends, so no caller has to wait for it and no zombie is left behind; whatever of
// its group is still there when it ends is killed then, so no helper outlives it.
class ChildProcess final {
public:
    // Starts the child with fresh pipes for its standard input, output and error. Every
    // descriptor this layer opens is close-on-exec, so no other child inherits them.
    static std::variant<std::shared_ptr<ChildProcess>, ProcessError> launch(const LaunchSpec& spec);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // False once the child has exited or was killed. Safe from any thread.
    bool isRunning() const;
    // The ordinary termination request (SIGTERM) to the child's process group, when it still
    // runs, and SIGKILL to the group after the grace period should the child ignore it; does
    // not wait. Safe from any thread.
    void terminate();
    // How long a child may take to end once asked: QUILLON_STOP_GRACE_TIMEOUT (seconds,
    // fractions allowed), else five seconds.
    static std::chrono::milliseconds terminationGrace();
    // The wait status once the child has ended.
    std::optional<int> waitStatus() const;
    // Blocks until the child has ended (tests and tools; the application never waits).
    void waitForExit() const;

    // Parent ends of the three pipes.
    std::shared_ptr<PipeHandle> standardInput() const { return m_stdin; }
    std::shared_ptr<PipeHandle> standardOutput() const { return m_stdout; }
    std::shared_ptr<PipeHandle> standardError() const { return m_stderr; }

private:
    struct ReapState;
    static void reap(pid_t pid, const std::shared_ptr<ReapState>& state);
    ChildProcess(pid_t pid, std::shared_ptr<ReapState> state, std::shared_ptr<PipeHandle> in,
                 std::shared_ptr<PipeHandle> out, std::shared_ptr<PipeHandle> err);

    pid_t m_pid;
    std::shared_ptr<ReapState> m_state;
    std::shared_ptr<PipeHandle> m_stdin;
    std::shared_ptr<PipeHandle> m_stdout;
    std::shared_ptr<PipeHandle> m_stderr;
};

// The ordinary termination request to the process group of every child launched here that has
// not ended yet; for the program's end, so no worker outlives it. Safe from any thread.
void terminateAllChildren();

// Reads and throws away everything on the pipe until its end, on a thread of its own, so a
// chatty child never blocks on a full error pipe. The thread holds the handle until the end.
// `onData`, when given, is called on that thread with the size of every read that brought bytes.
void discardUntilEnd(std::shared_ptr<PipeHandle> pipe, std::function<void(qsizetype bytes)> onData = {});

} // namespace quillon::platform
