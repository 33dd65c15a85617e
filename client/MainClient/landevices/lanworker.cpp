#include "lanworker.h"

#include "guithreadcheck.h"

#include <QEventLoop>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

QThreadPool& pool()
{
    static QThreadPool threads;
    static const bool sized = [] {
        // Every card and the dialog may wait on a device at once.
        threads.setMaxThreadCount(16);
        return true;
    }();
    (void)sized;
    return threads;
}

struct Outcome
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int result = -1;
};

} // namespace

int CLanWorker::Await(QWidget* disable, std::function<int()> call)
{
    QPointer<QWidget> widget(disable);
    const bool wasDisabled = widget && widget->testAttribute(Qt::WA_ForceDisabled);
    if (widget)
        widget->setEnabled(false);

    QEventLoop loop;
    auto outcome = std::make_shared<Outcome>();
    QEventLoop* waiting = &loop;
    pool().start([outcome, waiting, call = std::move(call)] {
        const int result = call();
        std::lock_guard<std::mutex> lock(outcome->mutex);
        outcome->result = result;
        outcome->done = true;
        // Posted under the lock: once the GUI thread has seen done, the loop
        // is no longer touched from here.
        QMetaObject::invokeMethod(waiting, [waiting] { waiting->quit(); }, Qt::QueuedConnection);
        outcome->ended.notify_all();
    });
    loop.exec(QEventLoop::AllEvents);

    int result;
    {
        std::unique_lock<std::mutex> lock(outcome->mutex);
        // The loop ends early only when the application quits: then wait here.
        // The call uses the caller's frame, so this wait stays until the
        // callers hand their outputs over instead; stated, so that a test
        // that gets here fails.
        if (!outcome->done)
            TavloAssertNoGuiWait("a device call");
        outcome->ended.wait(lock, [&outcome] { return outcome->done; });
        result = outcome->result;
    }
    if (widget && !wasDisabled)
        widget->setEnabled(true);
    return result;
}
