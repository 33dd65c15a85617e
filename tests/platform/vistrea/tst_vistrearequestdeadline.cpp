// A request's deadline on its progress: a request whose answer keeps coming
// runs on until the ceiling, one that stalls or trickles is cut within a span
// of its last progress, and requests that end while the deadlines' thread
// waits for them leave it nothing freed to read.

#include "requestdeadline.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using vistrea::RequestDeadline;
using Ms = std::chrono::milliseconds;

namespace {

// When the first cut came, in ms since the clock started (-1: none yet).
struct Cuts {
    QElapsedTimer clock;
    std::atomic<qint64> firstAt{-1};

    std::function<void()> cut()
    {
        return [this] {
            qint64 none = -1;
            firstAt.compare_exchange_strong(none, clock.elapsed());
        };
    }
};

} // namespace

class TestVistreaRequestDeadline : public QObject
{
    Q_OBJECT

private slots:
    void aProgressingAnswerRunsToTheCeiling();
    void aStalledAnswerIsCutASpanAfterItsLastProgress_data();
    void aStalledAnswerIsCutASpanAfterItsLastProgress();
    void requestsEndWhileTheWatchWaitsForThem();
};

// 100 bytes every 50 ms against a floor of 100 bytes in 1 s: never a stall;
// the ceiling ends it.
void TestVistreaRequestDeadline::aProgressingAnswerRunsToTheCeiling()
{
    Cuts cuts;
    cuts.clock.start();
    RequestDeadline deadline(Ms(3000), RequestDeadline::Progress{Ms(1000), 100}, cuts.cut());
    while (!deadline.passed() && cuts.clock.elapsed() < 20000) {
        deadline.progressed(100);
        std::this_thread::sleep_for(Ms(50));
    }
    QTRY_VERIFY(cuts.firstAt >= 0);
    QVERIFY2(cuts.firstAt >= 2990 && cuts.firstAt < 6000, qPrintable(QString::number(cuts.firstAt)));
    QVERIFY(!deadline.stalled());
}

void TestVistreaRequestDeadline::aStalledAnswerIsCutASpanAfterItsLastProgress_data()
{
    QTest::addColumn<int>("bytesEvery100Ms"); // what comes every 100 ms while it comes
    QTest::addColumn<int>("comesForMs");      // then nothing more
    QTest::addColumn<int>("cutAtMs");         // a span after the last progress
    QTest::newRow("nothing at all") << 0 << 0 << 600;
    QTest::newRow("a trickle under the floor") << 10 << 100000 << 600;
    QTest::newRow("at a good pace, then nothing") << 200 << 900 << 1400;
}

// Floor: 100 bytes in a span of 600 ms; ceiling 30 s.
void TestVistreaRequestDeadline::aStalledAnswerIsCutASpanAfterItsLastProgress()
{
    QFETCH(int, bytesEvery100Ms);
    QFETCH(int, comesForMs);
    QFETCH(int, cutAtMs);
    Cuts cuts;
    cuts.clock.start();
    RequestDeadline deadline(Ms(30000), RequestDeadline::Progress{Ms(600), 100}, cuts.cut());
    qint64 lastProgress = 0;
    while (!deadline.passed() && cuts.clock.elapsed() < 20000) {
        if (bytesEvery100Ms > 0 && cuts.clock.elapsed() < comesForMs) {
            deadline.progressed(size_t(bytesEvery100Ms));
            if (bytesEvery100Ms >= 100)
                lastProgress = cuts.clock.elapsed();
        }
        std::this_thread::sleep_for(Ms(100));
    }
    QTRY_VERIFY(cuts.firstAt >= 0);
    // A span after the last progress, whenever the loop made it.
    QVERIFY2(cuts.firstAt >= lastProgress + 590, qPrintable(QStringLiteral("%1 %2").arg(cuts.firstAt).arg(lastProgress)));
    QVERIFY2(cuts.firstAt >= cutAtMs - 110 && cuts.firstAt < lastProgress + 600 + 1500,
             qPrintable(QStringLiteral("%1 %2").arg(cuts.firstAt).arg(lastProgress)));
    QVERIFY(deadline.stalled());
}

// The deadlines' thread waits for the first deadline due; requests end
// meanwhile, each taking its deadline out, and new ones wake the thread. It
// must not read what an ended request's deadline held (the address
// sanitizer reports it when it does).
void TestVistreaRequestDeadline::requestsEndWhileTheWatchWaitsForThem()
{
    std::atomic<int> cuts{0};
    for (int i = 0; i < 200; ++i) {
        auto first = std::make_unique<RequestDeadline>(Ms(60000), [&cuts] { ++cuts; });
        // Let the thread start waiting for it.
        std::this_thread::sleep_for(Ms(1));
        first.reset();
        // Wakes the thread, which looks at the first deadline due again.
        RequestDeadline next(Ms(60000), [&cuts] { ++cuts; });
    }
    QCOMPARE(cuts.load(), 0);
}

QTEST_GUILESS_MAIN(TestVistreaRequestDeadline)
#include "tst_vistrearequestdeadline.moc"
