#include "platform/ChildProcess.h"

#include <QFile>

#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillon::platform {

namespace {

ProcessError systemError(const QString& what, int code)
{
    return {what.isEmpty() ? qt_error_string(code) : what + QStringLiteral(": ") + qt_error_string(code)};
}

void closeQuietly(int descriptor)
{
    if (descriptor >= 0) ::close(descriptor);
}

// argv and envp for the child: owned byte arrays plus the pointer vector exec wants.
struct CStringList {
    std::vector<QByteArray> storage;
    std::vector<char*> pointers;

    explicit CStringList(const QStringList& items)
    {
        storage.reserve(items.size());
        for (const QString& item : items) storage.push_back(QFile::encodeName(item));
        for (QByteArray& item : storage) pointers.push_back(item.data());
        pointers.push_back(nullptr);
    }
};

struct PipePair {
    int readEnd = -1;
    int writeEnd = -1;
};

std::optional<ProcessError> openPipe(PipePair& pair)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return systemError(QStringLiteral("pipe"), errno);
    pair = {fds[0], fds[1]};
    return std::nullopt;
}

void closePipes(std::initializer_list<PipePair*> pairs)
{
    for (PipePair* pair : pairs) {
        closeQuietly(pair->readEnd);
        closeQuietly(pair->writeEnd);
        *pair = {};
    }
}

// The child starts with no blocked signals and default dispositions: an ignored SIGPIPE in
// this process would otherwise be inherited across exec.
struct SpawnAttributes {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;

    SpawnAttributes(const PipePair& in, const PipePair& out, const PipePair& err)
    {
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in.readEnd, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out.writeEnd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err.writeEnd, STDERR_FILENO);
    }
    ~SpawnAttributes()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// Every child group launched and not yet reaped, for ending them all when the program ends.
struct LiveChildren {
    std::mutex mutex;
    std::set<pid_t> groups;
};

LiveChildren& liveChildren()
{
    // Never destroyed: the reaper threads and exit handlers may use it during static destruction.
    static auto* children = new LiveChildren;
    return *children;
}

} // namespace

// --- PipeHandle

PipeHandle::PipeHandle(int descriptor) : m_descriptor(descriptor) {}

PipeHandle::~PipeHandle()
{
    closeQuietly(m_descriptor);
}

std::variant<QByteArray, ProcessError> PipeHandle::readAvailable() const
{
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(m_descriptor, buffer.data(), static_cast<size_t>(buffer.size()));
        if (n >= 0) {
            buffer.truncate(static_cast<qsizetype>(n));
            return buffer;
        }
        if (errno != EINTR) return systemError(QString(), errno);
    }
}

std::optional<ProcessError> PipeHandle::write(const QByteArray& bytes) const
{
    // Block SIGPIPE on this thread only for the write, and swallow the one a dead reader
    // raises, so the process-wide disposition stays the host's business.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    std::optional<ProcessError> failure;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_descriptor, bytes.constData() + written,
                                  static_cast<size_t>(bytes.size() - written));
        if (n >= 0) {
            written += n;
            continue;
        }
        if (errno == EINTR) continue;
        const int code = errno;
        if (code == EPIPE && !alreadyPending) {
            const timespec noWait{};
            while (sigtimedwait(&pipeSignal, nullptr, &noWait) == -1 && errno == EINTR) {}
        }
        failure = systemError(QString(), code);
        break;
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return failure;
}

// --- ChildProcess

struct ChildProcess::ReapState {
    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    bool hasEnded = false;
    bool killScheduled = false; // terminate() has a SIGKILL waiting for the grace period
    int status = 0;
};

ChildProcess::ChildProcess(pid_t pid, std::shared_ptr<ReapState> state, std::shared_ptr<PipeHandle> in,
                           std::shared_ptr<PipeHandle> out, std::shared_ptr<PipeHandle> err)
    : m_pid(pid), m_state(std::move(state)), m_stdin(std::move(in)), m_stdout(std::move(out)),
      m_stderr(std::move(err))
{
}

ChildProcess::~ChildProcess() = default;

// Waits for the child without reaping it first, so that a terminate() racing with the exit
// never signals a process id the system has already handed to someone else.
void ChildProcess::reap(pid_t pid, const std::shared_ptr<ReapState>& state)
{
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
    // The unreaped leader still holds its group's id: what it started and left behind goes with it.
    ::kill(-pid, SIGKILL);
    // Out of the list before the id is given back to the system, so no late signal reaches a stranger.
    std::lock_guard children(liveChildren().mutex);
    liveChildren().groups.erase(pid);
    std::lock_guard lock(state->mutex);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    state->status = status;
    state->hasEnded = true;
    state->ended.notify_all();
}

std::variant<std::shared_ptr<ChildProcess>, ProcessError> ChildProcess::launch(const LaunchSpec& spec)
{
    PipePair in, out, err;
    for (PipePair* pair : {&in, &out, &err}) {
        if (auto failure = openPipe(*pair)) {
            closePipes({&in, &out, &err});
            return *failure;
        }
    }

    QStringList arguments = spec.arguments;
    arguments.prepend(spec.executable);
    CStringList argv(arguments);
    CStringList envp(spec.environment.toStringList());
    const QByteArray path = QFile::encodeName(spec.executable);

    pid_t pid = -1;
    int code = 0;
    {
        SpawnAttributes attributes(in, out, err);
        code = ::posix_spawn(&pid, path.constData(), &attributes.actions, &attributes.attr,
                             argv.pointers.data(), envp.pointers.data());
    }
    // The child's ends belong to the child now (or to nobody, when it did not start).
    closeQuietly(in.readEnd);
    closeQuietly(out.writeEnd);
    closeQuietly(err.writeEnd);
    if (code != 0) {
        closeQuietly(in.writeEnd);
        closeQuietly(out.readEnd);
        closeQuietly(err.readEnd);
        return systemError(spec.executable, code);
    }

    auto state = std::make_shared<ReapState>();
    {
        std::lock_guard children(liveChildren().mutex);
        liveChildren().groups.insert(pid);
    }
    try {
        std::thread(reap, pid, state).detach();
    } catch (const std::system_error& error) {
        // Without a reaper nobody would ever collect the child: end it now instead.
        ::kill(-pid, SIGKILL);
        std::lock_guard children(liveChildren().mutex);
        liveChildren().groups.erase(pid);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        closeQuietly(in.writeEnd);
        closeQuietly(out.readEnd);
        closeQuietly(err.readEnd);
        return ProcessError{QString::fromLocal8Bit(error.what())};
    }
    return std::shared_ptr<ChildProcess>(new ChildProcess(pid, std::move(state),
                                                          std::make_shared<PipeHandle>(in.writeEnd),
                                                          std::make_shared<PipeHandle>(out.readEnd),
                                                          std::make_shared<PipeHandle>(err.readEnd)));
}

bool ChildProcess::isRunning() const
{
    std::lock_guard lock(m_state->mutex);
    return !m_state->hasEnded;
}

void ChildProcess::terminate()
{
    {
        std::lock_guard lock(m_state->mutex);
        // While the leader is unreaped its id still names this group.
        if (m_state->hasEnded) return;
        ::kill(-m_pid, SIGTERM);
        if (m_state->killScheduled) return;
        m_state->killScheduled = true;
    }
    // A child that ignores the request is killed once the grace period is over.
    auto killLater = [pid = m_pid, state = m_state, grace = terminationGrace()] {
        std::unique_lock lock(state->mutex);
        if (!state->ended.wait_for(lock, grace, [&] { return state->hasEnded; })) ::kill(-pid, SIGKILL);
    };
    try {
        std::thread(killLater).detach();
    } catch (const std::system_error&) {
        // No thread to wait with: no grace either.
        std::lock_guard lock(m_state->mutex);
        if (!m_state->hasEnded) ::kill(-m_pid, SIGKILL);
    }
}

std::chrono::milliseconds ChildProcess::terminationGrace()
{
    bool ok = false;
    const double seconds = qEnvironmentVariable("QUILLON_STOP_GRACE_TIMEOUT").toDouble(&ok);
    if (ok && seconds > 0 && seconds < 24 * 3600) return std::chrono::milliseconds(qint64(seconds * 1000));
    return std::chrono::seconds(5);
}

std::optional<int> ChildProcess::waitStatus() const
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->hasEnded) return std::nullopt;
    return m_state->status;
}

void ChildProcess::waitForExit() const
{
    std::unique_lock lock(m_state->mutex);
    m_state->ended.wait(lock, [this] { return m_state->hasEnded; });
}

void terminateAllChildren()
{
    std::lock_guard lock(liveChildren().mutex);
    for (pid_t group : liveChildren().groups) ::kill(-group, SIGTERM);
}

void discardUntilEnd(std::shared_ptr<PipeHandle> pipe, std::function<void(qsizetype bytes)> onData)
{
    if (!pipe) return;
    auto drain = [pipe, onData = std::move(onData)] {
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t n = ::read(pipe->descriptor(), buffer, sizeof buffer);
            if (n > 0) {
                if (onData) onData(qsizetype(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return;
        }
    };
    try {
        std::thread(drain).detach();
    } catch (const std::system_error&) {
        // No thread to drain with: the child may block on a full error pipe, never this process.
    }
}

} // namespace quillon::platform
