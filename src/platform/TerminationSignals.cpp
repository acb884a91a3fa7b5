#include "platform/TerminationSignals.h"

#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quillon::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_wakeWrite = -1;
std::atomic<int> g_received = 0;

// Only what is safe in a signal handler: note the signal and wake the watcher.
void onSignal(int signal)
{
    const int saved = errno;
    int expected = 0;
    g_received.compare_exchange_strong(expected, signal);
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &byte, 1);
    errno = saved;
}

void endChildrenAtExit()
{
    terminateAllChildren();
}

// Runs outside the handler, where locks and Qt calls are allowed.
void watch(int wakeRead)
{
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(wakeRead, &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
    }
    const int signal = byte;
    // A second signal ends the program the ordinary way, should the clean path hang.
    for (int each : kSignals) std::signal(each, SIG_DFL);
    terminateAllChildren();
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [signal] { QCoreApplication::exit(128 + signal); }, Qt::QueuedConnection);
        return;
    }
    ::_exit(128 + signal);
}

} // namespace

void handleTerminationSignals()
{
    static bool installed = false;
    if (installed) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    try {
        std::thread(watch, fds[0]).detach();
    } catch (const std::system_error&) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    installed = true;
    g_wakeWrite = fds[1];
    std::atexit(endChildrenAtExit);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

int terminationSignal()
{
    return g_received.load();
}

} // namespace quillon::platform
