/*
 * Keeps jobs in a queue that one thread empties from the front, running each outside the mutex so
 * that a job may itself call post() or stop(). m_stopping is never cleared, so a stopped worker
 * takes no more jobs.
 */
#include "serialworker.h"

namespace vistrea {

SerialWorker::~SerialWorker()
{
    stop();
}

bool SerialWorker::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        if (m_stopping)
            return false;
        m_jobs.push_back(std::move(job));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
    return true;
}

void SerialWorker::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        m_stopping = true;
        m_jobs.clear();
        // Moved out under the lock, so that of several stop() calls only one gets the thread, and
        // joins it without holding the mutex run() needs to end.
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

void SerialWorker::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_jobsMutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace vistrea
