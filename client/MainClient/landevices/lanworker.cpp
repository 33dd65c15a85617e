#include "lanworker.h"

#include "threadkeeper.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The calls inside the libraries and the teardowns waiting for them to end.
// Made once and never freed: a call left running at the program's end still
// reports its end here.
struct Calls
{
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;                               // guarded by mutex
    std::vector<std::function<void()>> teardowns; // guarded by mutex
    // Where the last call's end posts the teardowns (the GUI thread); gone
    // at the application's end. Guarded by mutex.
    QObject* gui = nullptr;
    QThreadPool* pool = nullptr; // GUI thread
};

Calls& calls()
{
    static Calls* const all = new Calls;
    return *all;
}

// The newest first: what was taken last is let go first (the discovery takes
// its sessions back in that order).
void tearDown(std::vector<std::function<void()>>& due)
{
    for (auto it = due.rbegin(); it != due.rend(); ++it)
        (*it)();
}

void runTeardowns()
{
    Calls& c = calls();
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.running > 0)
            return; // a call began meanwhile: its end posts again
        due.swap(c.teardowns);
    }
    tearDown(due);
}

// At the application's end: the calls within the end's limit, then what was
// to be torn down after them, then the pool. Calls still running after the
// limit keep all of it.
void endCalls()
{
    Calls& c = calls();
    std::vector<std::function<void()>> due;
    int left = 0;
    {
        std::unique_lock<std::mutex> lock(c.mutex);
        delete c.gui;
        c.gui = nullptr;
        const qint64 ms = qMax<qint64>(0, CThreadKeeper::endDeadline().remainingTime());
        if (c.idle.wait_for(lock, std::chrono::milliseconds(ms), [&c] { return c.running == 0; }))
            due.swap(c.teardowns);
        else
            left = c.running;
    }
    if (left > 0) {
        CThreadKeeper::leftRunning(left, "LAN device call(s)");
        return;
    }
    tearDown(due);
    QThreadPool* pool = c.pool;
    c.pool = nullptr;
    if (pool && CThreadKeeper::waitAtEnd(pool))
        delete pool;
}

Calls& setUp()
{
    Calls& c = calls();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.gui) {
        c.gui = new QObject;
        qAddPostRoutine(endCalls);
    }
    return c;
}

QThreadPool& pool()
{
    Calls& c = setUp();
    if (!c.pool) {
        c.pool = new QThreadPool;
        // Every card and the dialog may wait on a device at once.
        c.pool->setMaxThreadCount(16);
    }
    return *c.pool;
}

struct Outcome
{
    std::mutex mutex;
    bool done = false;      // guarded by mutex
    bool abandoned = false; // the GUI thread no longer waits; guarded by mutex
    int result = -1;        // guarded by mutex
};

} // namespace

int CLanWorker::Running()
{
    Calls& c = calls();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.running;
}

void CLanWorker::Begin()
{
    Calls& c = setUp();
    std::lock_guard<std::mutex> lock(c.mutex);
    ++c.running;
}

void CLanWorker::End()
{
    Calls& c = calls();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (--c.running > 0)
        return;
    c.idle.notify_all();
    // Posted under the lock: the application's end takes the poster away
    // under it too.
    if (!c.teardowns.empty() && c.gui)
        QMetaObject::invokeMethod(c.gui, &runTeardowns, Qt::QueuedConnection);
}

void CLanWorker::WhenIdle(std::function<void()> teardown)
{
    Calls& c = setUp();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // With those already waiting.
        if (c.running > 0 || !c.teardowns.empty()) {
            c.teardowns.push_back(std::move(teardown));
            return;
        }
    }
    teardown();
}

int CLanWorker::Await(QWidget* disable, std::function<int()> call)
{
    QPointer<QWidget> widget(disable);
    const bool wasDisabled = widget && widget->testAttribute(Qt::WA_ForceDisabled);
    if (widget)
        widget->setEnabled(false);

    QEventLoop loop;
    auto outcome = std::make_shared<Outcome>();
    QEventLoop* waiting = &loop;
    Begin();
    pool().start([outcome, waiting, call = std::move(call)] {
        const int result = call();
        {
            std::lock_guard<std::mutex> lock(outcome->mutex);
            outcome->result = result;
            outcome->done = true;
            // Posted under the lock: once the GUI thread has seen done or
            // given up, the loop is no longer touched from here.
            if (!outcome->abandoned)
                QMetaObject::invokeMethod(waiting, [waiting] { waiting->quit(); }, Qt::QueuedConnection);
        }
        End();
    });
    loop.exec(QEventLoop::AllEvents);

    int result;
    {
        std::lock_guard<std::mutex> lock(outcome->mutex);
        // The loop ends early only when the application quits: the call is
        // not waited for then.
        if (!outcome->done)
            outcome->abandoned = true;
        result = outcome->done ? outcome->result : kAbandoned;
    }
    if (widget && !wasDisabled)
        widget->setEnabled(true);
    return result;
}
