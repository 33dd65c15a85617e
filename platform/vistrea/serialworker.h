#pragma once

// A thread that runs posted jobs one after another (a session's talk and PTZ
// requests, which must keep their order without blocking their callers).
// Started by the first job. Any thread may post; stop() drops waiting jobs
// and waits for the running one, unless called from inside a job.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vistrea {

class SerialWorker
{
public:
    SerialWorker() = default;
    ~SerialWorker();

    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // False once stopped.
    bool post(std::function<void()> job);
    void stop();

private:
    void run();

    std::mutex m_jobsMutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs; // guarded by m_jobsMutex
    bool m_stopping = false;                  // guarded by m_jobsMutex
    std::thread m_thread;                     // guarded by m_jobsMutex
};

} // namespace vistrea
