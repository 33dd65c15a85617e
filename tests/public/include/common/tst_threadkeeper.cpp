// The keeper of threads whose owners have gone: a busy thread handed over
// costs the GUI thread nothing and is deleted once it has ended, also when it
// ends before the hand-over or never started; at the program's end the
// threads and pools still busy are waited for together within one limit,
// not one limit each (a child process of this program ends that way).

#include "threadkeeper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <cstdlib>
#include <cstring>

namespace {

// A thread that stays inside its "call" until the semaphore lets it go.
QThread* busyThread(QSemaphore* release)
{
    QThread* thread = QThread::create([release] { release->acquire(); });
    thread->start();
    return thread;
}

// The child: three threads and two pools that never end, then the end.
int childMain(int argc, char** argv)
{
    QSemaphore never;
    {
        QCoreApplication app(argc, argv);
        for (int i = 0; i < 3; ++i)
            CThreadKeeper::adopt(busyThread(&never));
        static QThreadPool* pools[2];
        for (QThreadPool*& pool : pools) {
            pool = new QThreadPool;
            pool->start([&never] { never.acquire(); });
        }
        // Ended as the decode pools end theirs: within what is left.
        qAddPostRoutine([] {
            for (QThreadPool* pool : pools)
                CThreadKeeper::waitAtEnd(pool);
        });
    }
    std::_Exit(0); // the busy threads are left to the exit
}

} // namespace

class TestThreadKeeper : public QObject
{
    Q_OBJECT

private slots:
    void busyThreadIsNotWaitedFor();
    void endedOrNeverStarted();
    void programEndWaitsOnceForAll();
};

void TestThreadKeeper::busyThreadIsNotWaitedFor()
{
    QSemaphore release;
    QPointer<QThread> thread = busyThread(&release);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater); // the keeper takes this over
    QElapsedTimer clock;
    clock.start();
    CThreadKeeper::adopt(thread);
    // Waiting for the thread would last until it is released below.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(CThreadKeeper::count(), 1);
    QTest::qWait(200);
    QVERIFY(thread);
    QCOMPARE(CThreadKeeper::count(), 1);
    release.release();
    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, 10000);
    QVERIFY(!thread);
}

void TestThreadKeeper::endedOrNeverStarted()
{
    QPointer<QThread> ended = QThread::create([] {});
    ended->start();
    QVERIFY(ended->wait(10000));
    QPointer<QThread> idle = new QThread;
    CThreadKeeper::adopt(ended);
    CThreadKeeper::adopt(idle);
    CThreadKeeper::adopt(idle); // once is enough
    CThreadKeeper::adopt(nullptr);
    QCOMPARE(CThreadKeeper::count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, 10000);
    QVERIFY(!ended);
    QVERIFY(!idle);
}

void TestThreadKeeper::programEndWaitsOnceForAll()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
    QVERIFY(child.waitForStarted(10000));
    QVERIFY(child.waitForFinished(60000));
    const qint64 ms = clock.elapsed();
    qInfo("the child ended after %lld ms", ms);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // One limit for three threads and two pools, not five; start-up counts too.
    QVERIFY2(ms >= CThreadKeeper::kEndLimitMs, qPrintable(QString::number(ms)));
    QVERIFY2(ms < 3 * CThreadKeeper::kEndLimitMs, qPrintable(QString::number(ms)));
}

int main(int argc, char** argv)
{
    if (argc == 2 && !std::strcmp(argv[1], "--child"))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestThreadKeeper test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_threadkeeper.moc"
