#pragma once
// A bound on a part of a test that, broken, would wait for ever (opening a FIFO for reading,
// reading a device to its end): past the bound the test program ends with a message naming
// what hung, instead of blocking until something outside kills it.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace quillon::testbound {

class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds bound) : m_what(std::move(what))
    {
        m_thread = std::thread([this, bound] {
            std::unique_lock lock(m_mutex);
            if (m_changed.wait_for(lock, bound, [this] { return m_done; })) return;
            std::fprintf(stderr, "FAILED: %s did not end within %lld s; it waits for ever\n", m_what.c_str(),
                         static_cast<long long>(bound.count()));
            std::fflush(stderr);
            // The thread that hangs cannot be woken: the whole program ends, failed.
            std::_Exit(1);
        });
    }

    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace quillon::testbound
