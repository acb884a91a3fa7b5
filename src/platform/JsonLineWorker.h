#pragma once
// The client side shared by the model workers: one child process spoken to in lines of JSON,
// with the framing, the line-length bound and the time limits that keep a hung worker from
// holding recognition forever.

#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace quillon::platform {

// How long a worker may keep the client waiting.
struct WorkerLimits {
    // Start-up: no output at all, on either stream, for this long. A first start may download
    // gigabytes for many minutes, so only silence counts, never the time taken.
    std::chrono::milliseconds startupSilence{std::chrono::seconds(300)};
    // One request: no answer for this long.
    std::chrono::milliseconds request{std::chrono::seconds(120)};

    // The defaults, overridden by QUILLON_STARTUP_SILENCE_TIMEOUT and QUILLON_REQUEST_TIMEOUT
    // (seconds, fractions allowed; anything not a positive number is ignored).
    static WorkerLimits fromEnvironment();
};

// Why no line came.
struct LineError {
    enum class Kind {
        platform,   // a read or poll failed; message is the system's text
        ended,      // the output ended: the worker exited or was terminated
        silent,     // start-up showed no sign of life for startupSilence
        unanswered, // a request went unanswered for the request limit
    };
    Kind kind;
    QString message;
};

// The first path among the candidates that is an executable file.
std::optional<QString> firstExecutable(const QStringList& candidates);

// Owns at most one worker process. Everything but terminate() and isRunning() belongs to one
// thread at a time (the owner's serial queue); reads block that thread.
class JsonLineWorker final {
public:
    enum class Wait { startup, request };
    // Decides whether a complete line (without its line feed) is a message or noise to skip.
    using LineFilter = std::function<bool(const QByteArray&)>;

    explicit JsonLineWorker(WorkerLimits limits = WorkerLimits::fromEnvironment());
    // Terminates a worker still running.
    ~JsonLineWorker();
    JsonLineWorker(const JsonLineWorker&) = delete;
    JsonLineWorker& operator=(const JsonLineWorker&) = delete;

    // Ends the current worker and launches a new one; its standard error is read and
    // discarded, and counts as a sign of life while it starts.
    std::optional<ProcessError> launch(const LaunchSpec& spec);
    // The process launched last, until reset(); also while it is ending.
    std::shared_ptr<ChildProcess> process() const;
    // Launched, not ended, and its output not at its end (a dying worker may be unreaped yet).
    bool isRunning() const;
    bool hasOutput() const { return m_stdout != nullptr; }
    bool hasInput() const { return m_stdin != nullptr; }
    // Any thread: the termination request to the worker's process group; does not wait.
    void terminate();
    // Terminates the worker if it runs and forgets it and everything read from it.
    void reset();

    // Writes the bytes and one line feed.
    std::optional<ProcessError> writeLine(const QByteArray& bytes);
    // The next line the filter accepts. Overlong lines are dropped, never held. A worker that
    // outlasts the limit of the wait is terminated.
    std::variant<QByteArray, LineError> readLine(Wait wait, const LineFilter& accept);

private:
    struct Liveness;
    std::optional<QByteArray> takeLine(const LineFilter& accept);
    void forgetOutput();

    const WorkerLimits m_limits;
    mutable std::mutex m_mutex; // guards m_process for terminate() and isRunning()
    std::shared_ptr<ChildProcess> m_process;
    std::atomic<bool> m_outputEnded = false;
    std::shared_ptr<Liveness> m_liveness;
    std::shared_ptr<PipeHandle> m_stdin;
    std::shared_ptr<PipeHandle> m_stdout;
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // bytes of m_buffer known to hold no line feed
    bool m_skippingLongLine = false;
};

} // namespace quillon::platform
