// The SDK's reused threads (stream readers, callback threads): a job runs on
// a thread an ended job gave back, join waits for the job and what it held,
// a job may let go of its own thread, and jobs that block do not hold up
// others.

#include "pooledthread.h"

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using vistrea::PooledThread;

namespace {

// A door jobs wait at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void openIt()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

} // namespace

class TstVistreaPooledThread : public QObject
{
    Q_OBJECT
private slots:
    void secondJobReusesTheThread();
    void joinWaitsForTheJobAndWhatItHeld();
    void jobLetsGoOfItsOwnThread();
    void blockedJobsDoNotHoldUpOthers();
};

void TstVistreaPooledThread::secondJobReusesTheThread()
{
    std::thread::id first;
    {
        PooledThread t;
        t.start([&first] { first = std::this_thread::get_id(); });
        t.join();
        QVERIFY(!t.joinable());
    }
    QVERIFY(first != std::this_thread::get_id());
    QVERIFY(PooledThread::waitingThreads() >= 1);

    // Thread-locals aside, the next job sees a thread like a new one; it runs
    // on a thread given back (the only one waiting, unless others are).
    std::thread::id second;
    int result = 0;
    PooledThread t;
    t.start([&] {
        second = std::this_thread::get_id();
        result = 42;
    });
    const std::thread::id runner = t.id();
    t.join();
    QCOMPARE(result, 42);
    QVERIFY(second == runner);
    if (PooledThread::waitingThreads() == 1)
        QVERIFY(second == first);
}

void TstVistreaPooledThread::joinWaitsForTheJobAndWhatItHeld()
{
    Gate gate;
    std::atomic<bool> ended{false};
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    PooledThread t;
    t.start([&gate, &ended, held] {
        gate.pass();
        ended = true;
    });
    held.reset();
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        t.join();
        joined = true;
    });
    QTest::qWait(50);
    QVERIFY(!joined);
    QVERIFY(t.runsHere() == false);
    gate.openIt();
    joiner.join();
    QVERIFY(ended);
    // The job's captures went before join returned.
    QVERIFY(watch.expired());
}

void TstVistreaPooledThread::jobLetsGoOfItsOwnThread()
{
    // As a reader's owner may be destroyed on the reader's own thread: join
    // from inside the job returns at once, and the object may go there.
    auto t = std::make_shared<std::unique_ptr<PooledThread>>(new PooledThread);
    std::mutex mutex;
    std::condition_variable cv;
    bool inside = false;
    bool ran = false;
    bool wasHere = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        (*t)->start([&, t] {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return inside; });
            wasHere = (*t)->runsHere();
            t->reset(); // joins from inside: no wait for itself
            ran = true;
            cv.notify_all();
        });
        inside = true;
    }
    cv.notify_all();
    std::unique_lock<std::mutex> lock(mutex);
    QVERIFY(cv.wait_for(lock, std::chrono::seconds(30), [&] { return ran; }));
    QVERIFY(wasHere);
}

void TstVistreaPooledThread::blockedJobsDoNotHoldUpOthers()
{
    // Readers block on their sockets for a whole stream: each job has a
    // thread, however many block at once.
    const int n = 80;
    Gate gate;
    std::atomic<int> arrived{0};
    std::vector<std::unique_ptr<PooledThread>> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back(new PooledThread);
        threads.back()->start([&] {
            ++arrived;
            gate.pass();
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(arrived.load(), n, 30000);
    gate.openIt();
    for (auto& t : threads)
        t->join();
    // Those kept for later are at most the cap.
    QVERIFY(PooledThread::waitingThreads() <= 64);
}

QTEST_GUILESS_MAIN(TstVistreaPooledThread)
#include "tst_vistreapooledthread.moc"
