/*
 * Launches one worker through ChildProcess and keeps its input and output pipes, while a separate
 * reader drains standard error and stamps the shared Liveness time. readLine fills m_buffer from
 * standard output, and takeLine cuts complete lines out of it and passes them through the caller's
 * filter. Deadlines are measured from the last sign of life during start-up and from the call's
 * start for a request. m_mutex guards only m_process, so terminate() and isRunning() can run from
 * another thread while launch, writeLine and readLine stay on the owner's thread.
 */
#include "platform/JsonLineWorker.h"

#include <QFileInfo>

#include <cerrno>
#include <poll.h>

namespace quillon::platform {

namespace {

// A reply is a few kilobytes; a worker that streams megabytes without a line feed is broken,
// and its line is dropped rather than held in memory without bound.
constexpr qsizetype kMaxLineBytes = 64 * 1024 * 1024;

using Clock = std::chrono::steady_clock;

// Raw steady-clock ticks fit in a std::atomic<qint64>; readLine turns them back into a time point
// through Clock::duration.
qint64 nowTicks()
{
    return Clock::now().time_since_epoch().count();
}

std::optional<std::chrono::milliseconds> secondsVariable(const char* name)
{
    bool ok = false;
    const double seconds = qEnvironmentVariable(name).toDouble(&ok);
    // The negated comparison also rejects NaN, and the upper cap keeps the product with 1000
    // inside qint64: "2.5" gives 2500 ms, while "0", "-3" or "abc" give nothing.
    if (!ok || !(seconds > 0) || seconds > 1e9) return std::nullopt;
    return std::chrono::milliseconds(static_cast<qint64>(seconds * 1000));
}

QString secondsText(std::chrono::milliseconds limit)
{
    // 2500 ms prints as "2.5", the form the environment variables take.
    return QString::number(double(limit.count()) / 1000.0);
}

} // namespace

WorkerLimits WorkerLimits::fromEnvironment()
{
    WorkerLimits limits;
    if (auto silence = secondsVariable("QUILLON_STARTUP_SILENCE_TIMEOUT")) limits.startupSilence = *silence;
    if (auto request = secondsVariable("QUILLON_REQUEST_TIMEOUT")) limits.request = *request;
    return limits;
}

std::optional<QString> firstExecutable(const QStringList& candidates)
{
    // The order of the candidates decides the result: the first match wins, and an empty list
    // gives nothing.
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) return candidate;
    }
    return std::nullopt;
}

// When the worker last showed it was alive; also written by the thread reading its errors.
struct JsonLineWorker::Liveness {
    std::atomic<qint64> lastOutput{nowTicks()};
};

JsonLineWorker::JsonLineWorker(WorkerLimits limits) : m_limits(limits) {}

JsonLineWorker::~JsonLineWorker()
{
    terminate();
}

std::optional<ProcessError> JsonLineWorker::launch(const LaunchSpec& spec)
{
    // Resetting first ends the old worker and drops any half-read line before the new pipes take
    // its place.
    reset();
    auto launched = ChildProcess::launch(spec);
    if (auto* failure = std::get_if<ProcessError>(&launched)) return *failure;
    auto process = std::get<std::shared_ptr<ChildProcess>>(std::move(launched));

    auto liveness = std::make_shared<Liveness>();
    // The worker may print freely on standard error; nobody keeps it, but it proves the worker
    // is still at work during a long start.
    discardUntilEnd(process->standardError(), [liveness](qsizetype) { liveness->lastOutput = nowTicks(); });

    m_liveness = std::move(liveness);
    m_stdin = process->standardInput();
    m_stdout = process->standardOutput();
    m_outputEnded = false;
    // m_process is set last and under the lock, so a terminate() from another thread sees either
    // no process or one whose pipes are already in place.
    std::lock_guard lock(m_mutex);
    m_process = std::move(process);
    return std::nullopt;
}

std::shared_ptr<ChildProcess> JsonLineWorker::process() const
{
    std::lock_guard lock(m_mutex);
    return m_process;
}

bool JsonLineWorker::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_process && m_process->isRunning() && !m_outputEnded;
}

void JsonLineWorker::terminate()
{
    std::lock_guard lock(m_mutex);
    // This only asks the process to end; it stays in m_process until reset(), so process() still
    // returns it while it exits.
    if (m_process && m_process->isRunning()) m_process->terminate();
}

void JsonLineWorker::reset()
{
    terminate();
    {
        std::lock_guard lock(m_mutex);
        m_process.reset();
    }
    m_stdin.reset();
    m_stdout.reset();
    m_liveness.reset();
    m_outputEnded = false;
    forgetOutput();
}

void JsonLineWorker::forgetOutput()
{
    m_buffer.clear();
    m_scanned = 0;
    m_skippingLongLine = false;
}

std::optional<ProcessError> JsonLineWorker::writeLine(const QByteArray& bytes)
{
    // With no worker launched, the error carries the system's broken-pipe text.
    if (!m_stdin) return ProcessError{qt_error_string(EPIPE)};
    return m_stdin->write(bytes + '\n');
}

std::variant<QByteArray, LineError> JsonLineWorker::readLine(Wait wait, const LineFilter& accept)
{
    if (!m_stdout) return LineError{LineError::Kind::ended, QString()};
    const qint64 requestStart = nowTicks();
    for (;;) {
        if (auto line = takeLine(accept)) return *line;
        if (m_buffer.indexOf('\n', m_scanned) >= 0) continue; // a skipped line; look again
        // Every buffered byte is now known to hold no line feed, so the next search starts at the
        // newly read bytes.
        m_scanned = m_buffer.size();

        // Wait for output until the wait's deadline; sign-of-life from standard error moves a
        // start-up deadline on.
        const qint64 since = wait == Wait::startup && m_liveness ? m_liveness->lastOutput.load() : requestStart;
        const auto limit = wait == Wait::startup ? m_limits.startupSilence : m_limits.request;
        const auto deadline = Clock::time_point(Clock::duration(since)) + limit;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Marking the output as ended makes isRunning() false at once, before the terminated
        // process is reaped.
        if (left.count() <= 0) {
            terminate();
            m_outputEnded = true;
            if (wait == Wait::startup)
                return LineError{LineError::Kind::silent,
                                 QStringLiteral("Worker showed no sign of life for %1 seconds").arg(secondsText(limit))};
            return LineError{LineError::Kind::unanswered,
                             QStringLiteral("Worker did not answer within %1 seconds").arg(secondsText(limit))};
        }
        pollfd watched{m_stdout->descriptor(), POLLIN, 0};
        // The extra millisecond keeps poll from waking just short of the deadline. The one-hour
        // cap keeps the value within int, and each pass recomputes the time left.
        const int ready = ::poll(&watched, 1, static_cast<int>(std::min<qint64>(left.count() + 1, 60 * 60 * 1000)));
        if (ready < 0 && errno != EINTR) return LineError{LineError::Kind::platform, qt_error_string(errno)};
        if (ready <= 0) continue;

        auto read = m_stdout->readAvailable();
        if (auto* failure = std::get_if<ProcessError>(&read)) return LineError{LineError::Kind::platform, failure->message};
        const QByteArray& bytes = std::get<QByteArray>(read);
        // A readable descriptor that yields no bytes is the end of the worker's output.
        if (bytes.isEmpty()) {
            m_outputEnded = true;
            return LineError{LineError::Kind::ended, QString()};
        }
        if (m_liveness) m_liveness->lastOutput = nowTicks();
        m_buffer += bytes;
        // Past 64 MiB with no line feed, the buffer is dropped and the flag makes takeLine discard
        // the rest of that line up to its line feed.
        if (m_buffer.size() > kMaxLineBytes && m_buffer.indexOf('\n', m_scanned) < 0) {
            m_buffer.clear();
            m_scanned = 0;
            m_skippingLongLine = true;
        }
    }
}

// Consumes complete lines until one is accepted; nothing when no complete line is left.
std::optional<QByteArray> JsonLineWorker::takeLine(const LineFilter& accept)
{
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', m_scanned);
        if (end < 0) return std::nullopt;
        QByteArray line = m_buffer.left(end);
        // The buffer has shifted, so nothing in it is known to be scanned any more.
        m_buffer.remove(0, end + 1);
        m_scanned = 0;
        // The first complete line after an overlong one is only that line's tail, and it is
        // discarded.
        if (std::exchange(m_skippingLongLine, false)) continue;
        if (accept(line)) return line;
    }
}

} // namespace quillon::platform
