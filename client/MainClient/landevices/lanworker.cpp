#include "lanworker.h"

#include "threadkeeper.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

QThreadPool* g_pool = nullptr;
std::atomic<int> g_running {0};

// At the application's end: calls still waiting on a device are left to the
// process's exit, with their pool.
void endPool()
{
    QThreadPool* pool = g_pool;
    g_pool = nullptr;
    if (pool && CThreadKeeper::waitAtEnd(pool))
        delete pool;
}

QThreadPool& pool()
{
    if (!g_pool) {
        g_pool = new QThreadPool;
        // Every card and the dialog may wait on a device at once.
        g_pool->setMaxThreadCount(16);
        qAddPostRoutine(endPool);
    }
    return *g_pool;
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
    return g_running.load();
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
    ++g_running;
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
        --g_running;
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
