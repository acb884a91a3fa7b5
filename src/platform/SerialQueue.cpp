/*
 * Runs queued jobs one at a time on a worker thread started at construction; enqueue and the
 * worker share the deque under one mutex.
 */
#include "platform/SerialQueue.h"

namespace quillon::platform {

SerialQueue::SerialQueue() : m_thread([this] { runJobs(); }) {}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialQueue::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::runJobs()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Returns only when the deque is empty, so jobs queued before destruction still run
            // after stopping is set.
            if (m_jobs.empty()) return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs outside the lock, so a job may enqueue further jobs without deadlocking.
        job();
    }
}

} // namespace quillon::platform
