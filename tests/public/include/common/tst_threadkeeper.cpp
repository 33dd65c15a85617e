// The keeper of threads whose owners have gone: a busy thread handed over
// costs the GUI thread nothing and is deleted once it has ended, by the
// keeper alone, whatever state it was handed over in (never started,
// running, finishing with its deletion already posted, ended, with a parent);
// at the program's end the threads and pools still busy are waited for
// together within one limit, not one limit each, and a program that leaves
// some running ends without the static destructors that would free what they
// use (children of this program end that way), within a limit of its own for
// the log even when the log's writer is stuck.

#include "threadkeeper.h"

#include <xlogr.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A thread that stays inside its "call" until the semaphore lets it go.
QThread* busyThread(QSemaphore* release)
{
    QThread* thread = QThread::create([release] { release->acquire(); });
    thread->start();
    return thread;
}

// Lives on a thread and is deleted as the thread finishes; its destructor
// holds the thread in its finish until the gate opens.
class HeldWorker : public QObject
{
public:
    HeldWorker(QSemaphore* entered, QSemaphore* gate)
        : m_entered(entered)
        , m_gate(gate)
    {
    }
    ~HeldWorker() override
    {
        m_entered->release();
        m_gate->acquire();
    }

private:
    QSemaphore* m_entered;
    QSemaphore* m_gate;
};

// Tells on stdout whether the static destructors ran.
struct StaticData
{
    ~StaticData()
    {
        std::fputs("static data freed\n", stdout);
        std::fflush(stdout);
    }
};

qint64 monotonicMs()
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

// The child: three threads and two pools, that never end ("busy") or end
// at once ("idle"), then the end. Prints how long the end took, and the
// monotonic clock as the process is about to end. "busy-lines" also logs
// 256 KiB before its end.
int childMain(int argc, char** argv, bool busy, bool manyLines)
{
    static StaticData data;
    static QSemaphore never;
    QElapsedTimer clock;
    {
        QCoreApplication app(argc, argv);
        xlogr_SetLogDir(argv[3]);
        CThreadKeeper::watchEnd();
        if (manyLines)
            for (int i = 0; i < 1024; ++i)
                xlogr_Print(3, "test", "%0256d", i);
        for (int i = 0; i < 3; ++i)
            CThreadKeeper::adopt(busy ? busyThread(&never) : QThread::create([] {}));
        static QThreadPool* pools[2];
        for (QThreadPool*& pool : pools) {
            pool = new QThreadPool;
            if (busy)
                pool->start([] { never.acquire(); });
        }
        // Ended as the decode pools end theirs: within what is left.
        qAddPostRoutine([] {
            for (QThreadPool* pool : pools)
                CThreadKeeper::waitAtEnd(pool);
        });
        clock.start();
    }
    std::printf("end took %lld ms\n", clock.elapsed());
    std::printf("ending at %lld\n", monotonicMs());
    std::fflush(stdout);
    return CThreadKeeper::endProcess(3);
}

} // namespace

class TestThreadKeeper : public QObject
{
    Q_OBJECT

private slots:
    void busyThreadIsNotWaitedFor();
    void handedOverInAnyState_data();
    void handedOverInAnyState();
    void programEnd_data();
    void programEnd();
};

void TestThreadKeeper::busyThreadIsNotWaitedFor()
{
    QSemaphore release;
    QPointer<QThread> thread = busyThread(&release);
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

enum class HandOver { NeverStarted, Running, WithParent, Finishing, EndedDeleteLaterQueued, EndedDeleteLaterPosted, Ended };
Q_DECLARE_METATYPE(HandOver)

void TestThreadKeeper::handedOverInAnyState_data()
{
    QTest::addColumn<HandOver>("state");
    QTest::newRow("never started") << HandOver::NeverStarted;
    QTest::newRow("running") << HandOver::Running;
    QTest::newRow("running, with a parent that goes") << HandOver::WithParent;
    // Finished emitted (its deleteLater queued), its objects still being deleted.
    QTest::newRow("finishing, deletion queued") << HandOver::Finishing;
    QTest::newRow("ended, deletion queued") << HandOver::EndedDeleteLaterQueued;
    QTest::newRow("ended, deleteLater called") << HandOver::EndedDeleteLaterPosted;
    QTest::newRow("ended") << HandOver::Ended;
}

// Whatever was asked of the thread before, the keeper deletes it once, after
// it has ended, and only then.
void TestThreadKeeper::handedOverInAnyState()
{
    QFETCH(HandOver, state);
    QSemaphore gate;
    QSemaphore entered;
    QScopedPointer<QObject> parent(new QObject);
    QThread* thread = nullptr;
    switch (state) {
    case HandOver::NeverStarted:
        thread = new QThread;
        break;
    case HandOver::Running:
        thread = busyThread(&gate);
        break;
    case HandOver::WithParent:
        thread = busyThread(&gate);
        thread->setParent(parent.data());
        break;
    case HandOver::Finishing: {
        thread = new QThread;
        auto* worker = new HeldWorker(&entered, &gate);
        worker->moveToThread(thread);
        QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
        thread->quit();
        QVERIFY(entered.tryAcquire(1, 10000)); // finished has been emitted
        break;
    }
    case HandOver::EndedDeleteLaterQueued:
    case HandOver::EndedDeleteLaterPosted:
    case HandOver::Ended:
        thread = QThread::create([] {});
        if (state == HandOver::EndedDeleteLaterQueued)
            QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
        QVERIFY(thread->wait(10000));
        if (state == HandOver::EndedDeleteLaterPosted)
            thread->deleteLater();
        break;
    }
    int deletions = 0;
    QObject::connect(thread, &QObject::destroyed, [&deletions] { ++deletions; });
    QPointer<QThread> kept(thread);

    CThreadKeeper::adopt(thread);
    CThreadKeeper::adopt(thread); // once is enough
    CThreadKeeper::adopt(nullptr);
    // A deletion asked for before the hand-over (a deleteLater queued by
    // finished, or called), were it still posted, would come now, ahead of
    // the keeper's first look.
    QCoreApplication::sendPostedEvents(thread, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(kept);
    QCOMPARE(CThreadKeeper::count(), 1);
    parent.reset();
    const bool stillInside = state == HandOver::Running || state == HandOver::WithParent
        || state == HandOver::Finishing;
    if (stillInside) {
        QTest::qWait(100); // any deletion asked for before the hand-over would come now
        QVERIFY(kept);
        QCOMPARE(CThreadKeeper::count(), 1);
        gate.release();
    }
    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, 10000);
    QTest::qWait(20); // nor later
    QVERIFY(!kept);
    QCOMPARE(deletions, 1);
}

enum class LogFile { Plain, NoReader, FullPipe };
Q_DECLARE_METATYPE(LogFile)

void TestThreadKeeper::programEnd_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<LogFile>("logFile");
    QTest::newRow("threads and pools still busy") << true << LogFile::Plain;
    QTest::newRow("all ended") << false << LogFile::Plain;
    // The log's writer stuck: in opening its file (a pipe nobody reads), or
    // in writing to it (a pipe read by nobody, full).
    QTest::newRow("still busy, log writer stuck opening") << true << LogFile::NoReader;
    QTest::newRow("still busy, log writer stuck writing") << true << LogFile::FullPipe;
}

void TestThreadKeeper::programEnd()
{
    QFETCH(bool, busy);
    QFETCH(LogFile, logFile);
    QTemporaryDir logDir;
    QVERIFY(logDir.isValid());
    const QString logPath = logDir.path() + QStringLiteral("/")
        + QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QStringLiteral(".log");
    int pipeReader = -1; // open, never read
    if (logFile != LogFile::Plain)
        QCOMPARE(::mkfifo(QFile::encodeName(logPath).constData(), 0600), 0);
    if (logFile == LogFile::FullPipe) {
        pipeReader = ::open(QFile::encodeName(logPath).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(pipeReader >= 0);
    }
    const auto closeReader = qScopeGuard([pipeReader] {
        if (pipeReader >= 0)
            ::close(pipeReader);
    });
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setReadChannel(QProcess::StandardOutput);
    const QString mode = !busy ? QStringLiteral("idle")
                               : logFile == LogFile::FullPipe ? QStringLiteral("busy-lines") : QStringLiteral("busy");
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode, logDir.path()});
    QVERIFY(child.waitForStarted(10000));
    QVERIFY(child.waitForFinished(60000));
    const qint64 endedAt = monotonicMs();
    const QByteArray out = child.readAllStandardOutput();
    const QByteArray err = child.readAllStandardError();
    qInfo("the child: %s", out.trimmed().replace('\n', "; ").constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 3, err.constData());
    const QRegularExpressionMatch took = QRegularExpression(QStringLiteral("end took (\\d+) ms")).match(QString::fromLatin1(out));
    QVERIFY(took.hasMatch());
    const int ms = took.captured(1).toInt();
    if (logFile != LogFile::Plain) {
        // The log gets its limit, not more; the threads are left as they are.
        const QRegularExpressionMatch ending =
            QRegularExpression(QStringLiteral("ending at (\\d+)")).match(QString::fromLatin1(out));
        QVERIFY(ending.hasMatch());
        const qint64 endMs = endedAt - ending.captured(1).toLongLong();
        qInfo("ended %lld ms after the end's wait", endMs);
        QVERIFY2(endMs >= CThreadKeeper::kLogLimitMs - 50, qPrintable(QString::number(endMs)));
        QVERIFY2(endMs < CThreadKeeper::kLogLimitMs + 2000, qPrintable(QString::number(endMs)));
        QVERIFY(!out.contains("static data freed"));
        return;
    }
    QFile log(logPath);
    const QByteArray logText = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray(); // none when nothing was logged
    if (busy) {
        // One limit for three threads and two pools, not five.
        QVERIFY2(ms >= CThreadKeeper::kEndLimitMs, qPrintable(QString::number(ms)));
        QVERIFY2(ms < 2 * CThreadKeeper::kEndLimitMs, qPrintable(QString::number(ms)));
        // The threads still use the statics: the process ends without
        // freeing them, after writing out the log.
        QVERIFY(!out.contains("static data freed"));
        QVERIFY2(logText.contains("3 thread(s) still busy at the end"), logText.constData());
        QVERIFY2(logText.contains("pooled task(s) still busy at the end"), logText.constData());
        QVERIFY(logText.contains("the process ends with"));
    } else {
        QVERIFY(out.contains("static data freed"));
        QVERIFY(!logText.contains("still busy at the end"));
    }
}

int main(int argc, char** argv)
{
    if (argc == 4 && !std::strcmp(argv[1], "--child"))
        return childMain(argc, argv, std::strncmp(argv[2], "busy", 4) == 0, !std::strcmp(argv[2], "busy-lines"));
    QCoreApplication app(argc, argv);
    TestThreadKeeper test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_threadkeeper.moc"
