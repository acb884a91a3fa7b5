#pragma once
// A thread of one's own on which jobs run one at a time, strictly in the order they were queued.

#include <QFuture>
#include <QPromise>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace quillon::platform {

// The futures come from promises, not from a pool's own tasks: a caller that waits on one never
// runs the job itself on its own thread, beside the job already running, as a waited-for
// QtConcurrent task may be.
class SerialQueue final {
public:
    SerialQueue();
    // Runs the queued jobs to their end, then stops the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    template <class Function>
    auto run(Function function) -> QFuture<std::invoke_result_t<Function>>
    {
        using Result = std::invoke_result_t<Function>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        enqueue([promise, function = std::move(function)]() mutable {
            if constexpr (std::is_void_v<Result>) function();
            else promise->addResult(function());
            promise->finish();
        });
        return future;
    }

private:
    void enqueue(std::function<void()> job);
    void runJobs();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the rest is ready
};

} // namespace quillon::platform
