#pragma once

// A thread for one job, taken from threads of the process that ended their
// last job and wait for the next (a new one is made when none waits). A
// stream reader and a session's callback thread each run on one: eight
// downloads at once, one after the other, no longer make and end two
// threads each (a thread's start and end, its stack's memory given back and
// touched again, cost more than a small download's reading).
//
// Used like std::thread: start, then join (or detach) before it goes; the
// destructor joins. A job must not count on what an earlier job left in
// the thread (thread-locals); waiting threads end after a minute unused.
// At the process's exit the waiting threads end, and the exit waits up to
// 2 s for jobs still running, before any static is destroyed.

#include <functional>
#include <memory>
#include <thread>

namespace vistrea {

class PooledThread
{
public:
    PooledThread() = default;
    ~PooledThread();

    PooledThread(const PooledThread&) = delete;
    PooledThread& operator=(const PooledThread&) = delete;
    PooledThread(PooledThread&& other) noexcept;
    PooledThread& operator=(PooledThread&& other) noexcept;

    // Runs job on a waiting thread, or on a new one.
    void start(std::function<void()> job);
    bool joinable() const { return bool(m_done); }
    // Waits for the job's end (not from inside the job itself).
    void join();
    void detach() { m_done.reset(); }
    // The thread running the job; also once it ended (until join or detach).
    std::thread::id id() const { return m_id; }
    // True on the thread of this object's job while the job runs.
    bool runsHere() const;

    // Threads that wait for a job now (tests).
    static int waitingThreads();

private:
    struct Done;
    std::shared_ptr<Done> m_done;
    std::thread::id m_id;
};

} // namespace vistrea
