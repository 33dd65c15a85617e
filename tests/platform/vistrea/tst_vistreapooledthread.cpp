// The SDK's reused threads (stream readers, callback threads): a job runs on
// a thread an ended job gave back, join waits for the job and what it held,
// a job may let go of its own thread, jobs that block do not hold up
// others, and the process's exit ends the pool's threads before its statics.

#include "pooledthread.h"

#include <QProcess>
#include <QTest>

#include <chrono>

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
    void exitWaitsForRunningJobs();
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

namespace {

// The child's life: a thread parked, a job still running as main returns.
// The job marks its end in the file after main has returned; a static whose
// destructor notes the file's state shows the job ended before statics went.
struct ExitWitness {
    QString path;
    ~ExitWitness()
    {
        if (path.isEmpty())
            return;
        QFile file(path);
        const bool jobEnded = file.open(QIODevice::ReadOnly) && file.readAll() == "job ended";
        file.close();
        QFile out(path + ".statics");
        if (out.open(QIODevice::WriteOnly))
            out.write(jobEnded ? "after the job" : "before the job");
    }
};
ExitWitness g_witness;

int runExitChild(const QString& path)
{
    g_witness.path = path;
    PooledThread parked;
    parked.start([] {});
    parked.join();
    PooledThread running;
    running.start([path] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("job ended");
    });
    running.detach();
    return 0;
}

} // namespace

void TstVistreaPooledThread::exitWaitsForRunningJobs()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mark = dir.filePath("mark");
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--exit-child"), mark});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QFile statics(mark + ".statics");
    QVERIFY(statics.open(QIODevice::ReadOnly));
    QCOMPARE(statics.readAll(), QByteArray("after the job"));
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--exit-child") == 0)
        return runExitChild(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TstVistreaPooledThread test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_vistreapooledthread.moc"
