// Windows started in one go start one per turn of the event loop, with what
// was posted meanwhile (first-picture reports) delivered in between; a start
// outside a go runs at once.

#include "windowstartqueue.h"

#include "firstpicturetrace.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

class TestWindowStartQueue : public QObject
{
    Q_OBJECT
private slots:
    void outsideAGoStartsAtOnce();
    void aGoStartsOnePerTurnWithPostedEventsBetween();
    void waitingStartsKeepTheirPlaceOrGo();
    void aGoCountsAsStartsOnTheirWay();
};

void TestWindowStartQueue::outsideAGoStartsAtOnce()
{
    CWindowStartQueue* q = CWindowStartQueue::instance();
    QObject a, b;
    QStringList ran;
    q->run(&a, [&] { ran << "a"; });
    q->run(&b, [&] { ran << "b"; });
    QCOMPARE(ran, (QStringList{"a", "b"}));
    QVERIFY(!q->isWaiting(&a) && !q->isWaiting(&b));
}

void TestWindowStartQueue::aGoStartsOnePerTurnWithPostedEventsBetween()
{
    CWindowStartQueue* q = CWindowStartQueue::instance();
    QObject w[4];
    QStringList ran;
    {
        const CWindowStartQueue::Batch go;
        for (int i = 0; i < 4; ++i) {
            q->run(&w[i], [&ran, i] {
                ran << QString::number(i);
                // A report the start causes, posted as the engine's are.
                QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran, i] { ran << QString("r%1").arg(i); },
                    Qt::QueuedConnection);
            });
        }
    }
    QCOMPARE(ran, QStringList{"0"});
    QVERIFY(q->isWaiting(&w[1]) && q->isWaiting(&w[3]));
    QTRY_COMPARE(ran.size(), 8);
    // Each report is taken before the next window starts.
    QCOMPARE(ran, (QStringList{"0", "r0", "1", "r1", "2", "r2", "3", "r3"}));
}

void TestWindowStartQueue::waitingStartsKeepTheirPlaceOrGo()
{
    CWindowStartQueue* q = CWindowStartQueue::instance();
    QObject first, second, stopped, again;
    auto gone = std::make_unique<QObject>();
    QStringList ran;
    {
        const CWindowStartQueue::Batch go;
        q->run(&first, [&] { ran << "first"; });
        q->run(&second, [&] { ran << "second"; });
        q->run(gone.get(), [&] { ran << "gone"; });
        q->run(&stopped, [&] { ran << "stopped"; });
        q->run(&again, [&] { ran << "again-1"; });
        // A restart while waiting keeps the place and runs the later start.
        q->run(&second, [&] { ran << "second-2"; });
    }
    gone.reset();          // a window deleted before its turn
    q->cancel(&stopped);   // a window stopped before its turn
    q->run(&again, [&] { ran << "again-now"; }); // started on its own, outside a go
    QCOMPARE(ran, (QStringList{"first", "again-now"}));
    QTRY_COMPARE(ran.size(), 3);
    QTest::qWait(50);
    QCOMPARE(ran, (QStringList{"first", "again-now", "second-2"}));
    QVERIFY(!q->isWaiting(&again));
}

// While a go is being made, work that waits for the other windows' first
// pictures waits also in the windows the go started first: the rest of the
// screen has not asked for its streams yet.
void TestWindowStartQueue::aGoCountsAsStartsOnTheirWay()
{
    QCOMPARE(FirstPictureTrace::awaiting(), 0);
    FirstPictureTrace own;
    own.begin();
    QVERIFY(!FirstPictureTrace::othersStarting(true)); // a screen of one
    QVERIFY(FirstPictureTrace::othersStarting(false));
    {
        const CWindowStartQueue::Batch go;
        QVERIFY(FirstPictureTrace::othersStarting(true));
        {
            const CWindowStartQueue::Batch nested;
        }
        QVERIFY(FirstPictureTrace::othersStarting(true));
    }
    QVERIFY(!FirstPictureTrace::othersStarting(true));
    own.end();
    QVERIFY(!FirstPictureTrace::othersStarting(false));
}

QTEST_GUILESS_MAIN(TestWindowStartQueue)
#include "tst_windowstartqueue.moc"
