// The SDK's token gate: leases of one token together, another token after
// them, by turns in the order asked, each admitted lease setting its token,
// tokens set outside leases never changing it under them, and a lease whose
// call has read its token keeping no other token out.

#include "tokengate.h"
#include "vistreasdk.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using vistrea::TokenGate;

namespace {

const std::chrono::milliseconds kNoEnd(60000); // longer than any test waits

// What the gate handed to the SDK, in order.
struct Applied
{
    std::mutex mutex;
    std::vector<std::string> tokens;

    std::function<void(const std::string&)> sink()
    {
        return [this](const std::string& token) {
            std::lock_guard<std::mutex> lock(mutex);
            tokens.push_back(token);
        };
    }
    std::string last()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return tokens.empty() ? std::string() : tokens.back();
    }
};

} // namespace

class TestVistreaTokenGate : public QObject
{
    Q_OBJECT

private slots:
    void sameTokenSharesOtherWaitsInOrder();
    void aTurnTakesEveryWaiterOfItsToken();
    void everyLeaseSetsItsToken();
    void leasesOfOneThread();
    void aLeaseWaitsAtMostItsLimit();
    void aRefusedWaiterLetsTheRunningTokenIn_data();
    void aRefusedWaiterLetsTheRunningTokenIn();
    void aLeaseStepsAsideOnceItsTokenIsRead();
};

// Leases of one token run together; another token waits for all of them, and
// a lease of the first token asked after it waits behind it.
void TestVistreaTokenGate::sameTokenSharesOtherWaitsInOrder()
{
    Applied applied;
    TokenGate gate(applied.sink());
    QCOMPARE(gate.lease("A", kNoEnd), 0);
    std::atomic<int> step{0};
    std::atomic<bool> releaseSecondA{false};
    std::thread secondA([&] {
        gate.lease("A", kNoEnd);
        step = 1;
        while (!releaseSecondA)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gate.endLease();
    });
    QTRY_COMPARE(step.load(), 1);
    QCOMPARE(gate.holders(), 2);

    std::atomic<bool> bIn{false};
    std::atomic<bool> lateAIn{false};
    std::atomic<bool> shared{false}; // an A lease in while B held it
    std::atomic<int> entries{0};
    std::atomic<int> bEntry{0};
    std::atomic<int> lateAEntry{0};
    std::string tokenInB;
    std::thread b([&] {
        gate.lease("B", kNoEnd);
        bEntry = ++entries;
        bIn = true;
        tokenInB = applied.last();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        shared = shared || lateAIn;
        bIn = false;
        gate.endLease();
    });
    QTRY_COMPARE(gate.waiting(), 1);
    std::thread lateA([&] {
        gate.lease("A", kNoEnd);
        lateAEntry = ++entries;
        lateAIn = true;
        shared = shared || bIn;
        gate.endLease();
    });
    QTRY_COMPARE(gate.waiting(), 2);
    QTest::qWait(20);
    QVERIFY(!bIn);
    QVERIFY(!lateAIn); // behind B, though A is leased
    QCOMPARE(gate.endLease(), 0);
    QTest::qWait(20);
    QVERIFY(!bIn); // the second A still holds it
    releaseSecondA = true;
    QTRY_VERIFY(lateAIn.load());
    secondA.join();
    b.join();
    lateA.join();
    QVERIFY(!shared);
    QCOMPARE(bEntry.load(), 1);
    QCOMPARE(lateAEntry.load(), 2);
    QCOMPARE(tokenInB, std::string("B"));
    QCOMPARE(gate.waiting(), 0);
    QCOMPARE(gate.holders(), 0);
}

// A screen asking for cameras of both kinds by turns: when the running leases
// end, every lease waiting for the next token comes in together, not one by
// one in strict alternation; the other kind follows in the next turn.
void TestVistreaTokenGate::aTurnTakesEveryWaiterOfItsToken()
{
    Applied applied;
    TokenGate gate(applied.sink());
    QCOMPARE(gate.lease("A", kNoEnd), 0);
    std::atomic<bool> release{false};
    std::atomic<int> bInside{0};
    std::atomic<int> bInsideMax{0};
    std::atomic<bool> laterAIn{false};
    std::atomic<bool> overlapped{false};
    auto leaseB = [&] {
        gate.lease("B", kNoEnd);
        const int now = ++bInside;
        int seen = bInsideMax.load();
        while (now > seen && !bInsideMax.compare_exchange_weak(seen, now)) {
        }
        overlapped = overlapped || laterAIn;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --bInside;
        gate.endLease();
    };
    std::thread b1(leaseB);
    QTRY_COMPARE(gate.waiting(), 1);
    std::thread laterA([&] {
        gate.lease("A", kNoEnd);
        laterAIn = true;
        overlapped = overlapped || bInside > 0;
        gate.endLease();
    });
    QTRY_COMPARE(gate.waiting(), 2);
    std::thread b2(leaseB);
    QTRY_COMPARE(gate.waiting(), 3);

    QCOMPARE(gate.endLease(), 0);
    QTRY_COMPARE(bInside.load(), 2); // both B leases in one turn
    QCOMPARE(gate.holders(), 2);
    QCOMPARE(gate.waiting(), 1);
    QVERIFY(!laterAIn);
    release = true;
    QTRY_VERIFY(laterAIn.load());
    b1.join();
    b2.join();
    laterA.join();
    QVERIFY(!overlapped);
    QCOMPARE(bInsideMax.load(), 2);
    QCOMPARE(applied.last(), std::string("A"));
    QCOMPARE(gate.waiting(), 0);
    QCOMPARE(gate.holders(), 0);
}

// Each admitted lease sets its token, whatever was set before it; a token set
// outside leases waits for the running ones to end.
void TestVistreaTokenGate::everyLeaseSetsItsToken()
{
    Applied applied;
    TokenGate gate(applied.sink());
    gate.setOutsideLeases("outside-1");
    QCOMPARE(applied.last(), std::string("outside-1")); // nothing runs: at once

    QCOMPARE(gate.lease("A", kNoEnd), 0);
    QCOMPARE(applied.last(), std::string("A"));
    gate.setOutsideLeases("outside-2"); // as another module does while A's call runs
    QCOMPARE(applied.last(), std::string("A"));
    int shared = -1;
    std::thread([&] {
        shared = gate.lease("A", kNoEnd); // shares, and sets A again
        gate.endLease();
    }).join();
    QCOMPARE(shared, 0);
    QCOMPARE(applied.last(), std::string("A"));
    QCOMPARE(gate.endLease(), 0);
    QCOMPARE(applied.last(), std::string("outside-2"));

    // The same token as the last lease is set again all the same.
    QCOMPARE(gate.lease("A", kNoEnd), 0);
    QCOMPARE(applied.last(), std::string("A"));
    QCOMPARE(gate.endLease(), 0);
}

// A thread may take its token again; another token while it holds one would
// wait for itself and is refused at once, as is an end without a lease.
void TestVistreaTokenGate::leasesOfOneThread()
{
    Applied applied;
    TokenGate gate(applied.sink());
    QCOMPARE(gate.endLease(), VISTREA_E_STATE);
    QCOMPARE(gate.lease("A", kNoEnd), 0);
    // Another thread waiting for B does not hold up the holder's own second lease.
    std::atomic<bool> bIn{false};
    std::thread b([&] {
        gate.lease("B", kNoEnd);
        bIn = true;
        gate.endLease();
    });
    QTRY_COMPARE(gate.waiting(), 1);
    QCOMPARE(gate.lease("A", kNoEnd), 0);
    QCOMPARE(gate.lease("B", kNoEnd), VISTREA_E_STATE);
    QCOMPARE(gate.holders(), 1);
    QCOMPARE(gate.endLease(), 0);
    QTest::qWait(20);
    QVERIFY(!bIn);
    QCOMPARE(gate.endLease(), 0);
    b.join();
    QVERIFY(bIn);
    QCOMPARE(applied.last(), std::string("B"));
    QCOMPARE(gate.endLease(), VISTREA_E_STATE);
}

// A lease kept out past its limit is refused and leaves the queue: no token
// is set for it, the thread holds it as refused (counted and ended like a
// lease) and the next turn is not held up by it.
void TestVistreaTokenGate::aLeaseWaitsAtMostItsLimit()
{
    Applied applied;
    TokenGate gate(applied.sink());
    QCOMPARE(gate.lease("A", kNoEnd), 0);
    int first = -1, nested = -1, endNested = -1, endFirst = -1, after = -1;
    bool refusedInside = false, refusedAfter = true;
    qint64 waitedMs = -1;
    std::thread b([&] {
        QElapsedTimer waited;
        waited.start();
        first = gate.lease("B", std::chrono::milliseconds(300));
        waitedMs = waited.elapsed();
        refusedInside = gate.refusedHere();
        nested = gate.lease("B", kNoEnd); // counted, refused as well, at once
        endNested = gate.endLease();
        endFirst = gate.endLease();
        refusedAfter = gate.refusedHere();
        after = gate.endLease();
    });
    b.join();
    QCOMPARE(first, int(VISTREA_E_NETWORK));
    QVERIFY2(waitedMs >= 290 && waitedMs < 3000, qPrintable(QString::number(waitedMs)));
    QVERIFY(refusedInside);
    QCOMPARE(nested, int(VISTREA_E_NETWORK));
    QCOMPARE(endNested, 0);
    QCOMPARE(endFirst, 0);
    QVERIFY(!refusedAfter);
    QCOMPARE(after, int(VISTREA_E_STATE));
    QCOMPARE(gate.waiting(), 0);
    QCOMPARE(gate.holders(), 1);
    QCOMPARE(applied.last(), std::string("A")); // B was never set

    // A waiter within its limit still comes in when A ends.
    std::atomic<bool> cIn{false};
    std::thread c([&] {
        cIn = gate.lease("C", kNoEnd) == 0;
        gate.endLease();
    });
    QTRY_COMPARE(gate.waiting(), 1);
    QCOMPARE(gate.endLease(), 0);
    c.join();
    QVERIFY(cIn);
    QCOMPARE(applied.last(), std::string("C"));
    QVERIFY(!gate.refusedHere());
}

void TestVistreaTokenGate::aRefusedWaiterLetsTheRunningTokenIn_data()
{
    QTest::addColumn<QStringList>("queue"); // waiters, in the order they ask; the first gives up
    QTest::addColumn<QStringList>("joining"); // those that join the running A leases when it does
    QTest::newRow("A behind B") << QStringList{"B", "A"} << QStringList{"A"};
    QTest::newRow("both A behind B") << QStringList{"B", "A", "A"} << QStringList{"A", "A"};
    QTest::newRow("A behind B and C") << QStringList{"B", "C", "A"} << QStringList{};
}

// A waiter of another token that gives up while A's leases run leaves the
// queue; A leases that queued only behind it join the running ones at once,
// not when those end. One behind a waiter that stays keeps waiting.
void TestVistreaTokenGate::aRefusedWaiterLetsTheRunningTokenIn()
{
    QFETCH(QStringList, queue);
    QFETCH(QStringList, joining);
    Applied applied;
    TokenGate gate(applied.sink());
    QCOMPARE(gate.lease("A", kNoEnd), 0);
    std::atomic<bool> release{false};
    std::atomic<int> in{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < queue.size(); ++i) {
        const std::string token = queue.at(i).toStdString();
        // The first gives up after 1 s (the rest queue meanwhile); the others wait until the end.
        const std::chrono::milliseconds limit = i == 0 ? std::chrono::milliseconds(1000) : kNoEnd;
        waiters.emplace_back([&, token, limit] {
            if (gate.lease(token, limit) == 0)
                ++in;
            else
                ++refused;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gate.endLease();
        });
        QTRY_COMPARE(gate.waiting(), i + 1); // in the order of the queue
    }
    QTRY_COMPARE(refused.load(), 1);
    QTRY_COMPARE(in.load(), joining.size());
    QCOMPARE(gate.holders(), 1 + joining.size());
    QCOMPARE(gate.waiting(), queue.size() - 1 - joining.size());
    QCOMPARE(applied.last(), std::string("A"));
    // A's leases end: the rest come in by turns.
    release = true;
    QCOMPARE(gate.endLease(), 0);
    for (std::thread& t : waiters)
        t.join();
    QCOMPARE(in.load(), queue.size() - 1);
    QCOMPARE(gate.holders(), 0);
}

// A call reads its token under its lease, which then steps aside: a lease
// of the other token waiting meanwhile comes in at once and sets its token,
// while the thread still holds its own lease. A second read under that lease
// takes its token again in its turn; kept out past its limit (by a lease
// that has not read yet), the lease is refused, as is every later read, and
// is ended like any lease. Reads without a lease just read.
void TestVistreaTokenGate::aLeaseStepsAsideOnceItsTokenIsRead()
{
    Applied applied;
    TokenGate gate(applied.sink());
    std::string seen;
    const auto read = [&] { seen = applied.last(); };
    const auto until = [](const std::atomic<bool>& flag) {
        while (!flag)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    QCOMPARE(gate.readToken(kNoEnd, read), 0); // no lease
    QCOMPARE(gate.lease("A", kNoEnd), 0);
    std::atomic<int> bLeased{-1}, bRead{-1};
    std::atomic<bool> bReads{false}, bEnds{false};
    std::string bSeen;
    std::thread b([&] {
        bLeased = gate.lease("B", kNoEnd);
        until(bReads);
        bRead = gate.readToken(kNoEnd, [&] { bSeen = applied.last(); });
        until(bEnds);
        gate.endLease();
    });
    QTRY_COMPARE(gate.waiting(), 1);
    // A's call reads its token: B comes in at once, however long that call takes.
    QCOMPARE(gate.readToken(kNoEnd, read), 0);
    QCOMPARE(seen, std::string("A"));
    QTRY_COMPARE(bLeased.load(), 0);
    QCOMPARE(gate.holders(), 1);
    QCOMPARE(applied.last(), std::string("B"));

    // A's next call: A's token again, once B's call has read its own.
    bReads = true;
    QCOMPARE(gate.readToken(kNoEnd, read), 0);
    QCOMPARE(seen, std::string("A"));
    QTRY_COMPARE(bRead.load(), 0);
    QCOMPARE(bSeen, std::string("B"));
    QCOMPARE(gate.holders(), 0);

    // Kept out past its limit by a lease that does not read: refused.
    std::atomic<int> cLeased{-1};
    std::atomic<bool> cEnds{false};
    std::thread c([&] {
        cLeased = gate.lease("C", kNoEnd);
        until(cEnds);
        gate.endLease();
    });
    QTRY_COMPARE(cLeased.load(), 0);
    QElapsedTimer waited;
    waited.start();
    seen.clear();
    QCOMPARE(gate.readToken(std::chrono::milliseconds(300), read), int(VISTREA_E_NETWORK));
    QVERIFY2(waited.elapsed() >= 290 && waited.elapsed() < 3000, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(seen.empty());
    QVERIFY(gate.refusedHere());
    QCOMPARE(gate.readToken(kNoEnd, read), int(VISTREA_E_NETWORK));
    QVERIFY(seen.empty());
    QCOMPARE(gate.endLease(), 0);
    QVERIFY(!gate.refusedHere());
    QCOMPARE(gate.waiting(), 0);
    QCOMPARE(gate.holders(), 1);
    cEnds = true;
    bEnds = true;
    c.join();
    b.join();
    QCOMPARE(gate.holders(), 0);
    QCOMPARE(applied.last(), std::string("C"));
}

QTEST_GUILESS_MAIN(TestVistreaTokenGate)
#include "tst_vistreatokengate.moc"
