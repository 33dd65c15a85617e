#include "pooledthread.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vistrea {

struct PooledThread::Done {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false; // guarded by mutex
};

namespace {

// Threads kept waiting at most, and how long one waits before it ends.
const size_t kMaxWaiting = 64;
const auto kMaxIdle = std::chrono::seconds(60);

// The longest the process's exit waits for jobs still running.
const auto kExitWait = std::chrono::seconds(2);

struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> job;            // guarded by mutex
    std::shared_ptr<void> done;           // the job's PooledThread::Done; guarded by mutex
    bool hasJob = false;                  // guarded by mutex
    bool quit = false;                    // guarded by mutex: the process ends
    std::thread::id id;
};

// The threads waiting for a job. Never destroyed: a thread still running a
// job past the exit's wait may come back to it.
struct Parking {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<Worker*> waiting; // guarded by mutex
    size_t live = 0;              // threads of the pool; guarded by mutex
    bool closing = false;         // the process ends; guarded by mutex
};

void endAtExit();

Parking& parking()
{
    static Parking* p = [] {
        auto* made = new Parking;
        // Registered before the pool's first thread exists, so it runs before
        // the static destructors of everything a job may have reached since
        // (the log writer, a module's singletons): pooled threads end first.
        std::atexit(endAtExit);
        return made;
    }();
    return *p;
}

// Ends the waiting threads and waits a while for those running a job.
void endAtExit()
{
    Parking& p = parking();
    std::unique_lock<std::mutex> lock(p.mutex);
    p.closing = true;
    for (Worker* w : p.waiting) {
        std::lock_guard<std::mutex> wl(w->mutex);
        w->quit = true;
        w->wake.notify_one();
    }
    p.waiting.clear();
    p.ended.wait_for(lock, kExitWait, [&p] { return p.live == 0; });
}

void threadEnded()
{
    Parking& p = parking();
    std::lock_guard<std::mutex> lock(p.mutex);
    --p.live;
    p.ended.notify_all();
}

// False when the worker is no longer waiting: a start took it, and a job comes.
bool leaveParking(Worker* worker)
{
    Parking& p = parking();
    std::lock_guard<std::mutex> lock(p.mutex);
    auto it = std::find(p.waiting.begin(), p.waiting.end(), worker);
    if (it == p.waiting.end())
        return false;
    p.waiting.erase(it);
    return true;
}

} // namespace

PooledThread::~PooledThread()
{
    join();
}

PooledThread::PooledThread(PooledThread&& other) noexcept
    : m_done(std::move(other.m_done))
    , m_id(other.m_id)
{
    other.m_id = std::thread::id();
}

PooledThread& PooledThread::operator=(PooledThread&& other) noexcept
{
    if (this != &other) {
        join();
        m_done = std::move(other.m_done);
        m_id = other.m_id;
        other.m_id = std::thread::id();
    }
    return *this;
}

void PooledThread::start(std::function<void()> job)
{
    join();
    auto done = std::make_shared<Done>();
    Worker* worker = nullptr;
    {
        Parking& p = parking();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (!p.waiting.empty()) {
            worker = p.waiting.back();
            p.waiting.pop_back();
        }
    }
    if (!worker) {
        {
            Parking& p = parking();
            std::lock_guard<std::mutex> lock(p.mutex);
            ++p.live;
        }
        worker = new Worker;
        worker->job = std::move(job);
        worker->done = done;
        worker->hasJob = true;
        // The new thread waits for its id to be written.
        std::unique_lock<std::mutex> idLock(worker->mutex);
        std::thread thread([worker] {
            for (;;) {
                std::function<void()> next;
                std::shared_ptr<void> ended;
                {
                    std::unique_lock<std::mutex> lock(worker->mutex);
                    while (!worker->hasJob) {
                        if (worker->quit) {
                            lock.unlock();
                            delete worker;
                            threadEnded();
                            return;
                        }
                        if (!worker->wake.wait_for(lock, kMaxIdle,
                                                   [worker] { return worker->hasJob || worker->quit; })) {
                            lock.unlock();
                            if (leaveParking(worker)) {
                                delete worker;
                                threadEnded();
                                return;
                            }
                            // Taken just now: its job comes.
                            lock.lock();
                        }
                    }
                    next = std::move(worker->job);
                    ended = std::move(worker->done);
                    worker->job = nullptr;
                    worker->hasJob = false;
                }
                next();
                // What the job holds goes before its end is told.
                next = nullptr;
                bool keep = false;
                {
                    Parking& p = parking();
                    std::lock_guard<std::mutex> lock(p.mutex);
                    if (!p.closing && p.waiting.size() < kMaxWaiting) {
                        p.waiting.push_back(worker);
                        keep = true;
                    }
                }
                auto* d = static_cast<Done*>(ended.get());
                {
                    std::lock_guard<std::mutex> lock(d->mutex);
                    d->done = true;
                }
                d->ended.notify_all();
                ended.reset();
                if (!keep) {
                    delete worker;
                    threadEnded();
                    return;
                }
            }
        });
        worker->id = thread.get_id();
        m_id = worker->id;
        idLock.unlock();
        thread.detach();
    } else {
        {
            std::lock_guard<std::mutex> lock(worker->mutex);
            worker->job = std::move(job);
            worker->done = done;
            worker->hasJob = true;
        }
        m_id = worker->id;
        worker->wake.notify_one();
    }
    m_done = std::move(done);
}

void PooledThread::join()
{
    if (!m_done)
        return;
    if (runsHere()) {
        // From inside the job: it ends after this returns.
        m_done.reset();
        return;
    }
    std::unique_lock<std::mutex> lock(m_done->mutex);
    m_done->ended.wait(lock, [this] { return m_done->done; });
    lock.unlock();
    m_done.reset();
}

bool PooledThread::runsHere() const
{
    if (!m_done || std::this_thread::get_id() != m_id)
        return false;
    std::lock_guard<std::mutex> lock(m_done->mutex);
    return !m_done->done;
}

int PooledThread::waitingThreads()
{
    Parking& p = parking();
    std::lock_guard<std::mutex> lock(p.mutex);
    return int(p.waiting.size());
}

} // namespace vistrea
