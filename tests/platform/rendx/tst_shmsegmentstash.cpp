// Segments for the windows' images made ahead: how many are kept, which
// request takes one, and that none outlives its last user.

#include "shmsegmentstash.h"

#include <QTest>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

constexpr size_t kWindow = 480 * 270 * 4;

// Whether the system still has the segment.
bool exists(int id)
{
    shmid_ds info{};
    return shmctl(id, IPC_STAT, &info) == 0;
}

// Segments this process made that the system still has.
int segmentsOfOurs()
{
    QFile table(QStringLiteral("/proc/sysvipc/shm"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    int n = 0;
    table.readLine(); // the column names
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        n += columns.size() > 4 && columns[4] == pid; // cpid
    }
    return n;
}

bool markedForRemoval(int id)
{
    shmid_ds info{};
    return shmctl(id, IPC_STAT, &info) == 0 && (info.shm_perm.mode & SHM_DEST);
}

} // namespace

class TestShmSegmentStash : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keptReadyWithinBounds();
    void takesOnlyAFittingSize_data();
    void takesOnlyAFittingSize();
    void noSegmentOutlivesItsUsers();
};

void TestShmSegmentStash::init()
{
    ShmSegmentStash::clear();
}

void TestShmSegmentStash::cleanup()
{
    ShmSegmentStash::clear();
}

void TestShmSegmentStash::keptReadyWithinBounds()
{
    for (int i = 0; i < ShmSegmentStash::kSpares + 1; ++i)
        ShmSegmentStash::topUp(kWindow);
    QCOMPARE(ShmSegmentStash::ready(), ShmSegmentStash::kSpares);

    // A window of another size: one of the old size makes room.
    const size_t larger = 3 * kWindow;
    ShmSegmentStash::topUp(larger);
    QCOMPARE(ShmSegmentStash::ready(), ShmSegmentStash::kSpares);
    ShmSegmentStash::Segment big = ShmSegmentStash::take(larger);
    ShmSegmentStash::Segment small = ShmSegmentStash::take(kWindow);
    QCOMPARE(big.size, larger);
    QCOMPARE(small.size, kWindow);
    QCOMPARE(ShmSegmentStash::ready(), 0);
    ShmSegmentStash::release(&big);
    ShmSegmentStash::release(&small);

    // Larger than a window is worth keeping, or nothing at all: none made.
    ShmSegmentStash::topUp(ShmSegmentStash::kMaxBytes + 1);
    ShmSegmentStash::topUp(0);
    QCOMPARE(ShmSegmentStash::ready(), 0);

    // A ready one has its pages written; taking it makes no new one.
    ShmSegmentStash::topUp(kWindow);
    ShmSegmentStash::Segment s = ShmSegmentStash::take(kWindow);
    QVERIFY(s.valid());
    QCOMPARE(s.size, kWindow);
    QCOMPARE(ShmSegmentStash::ready(), 0);
    QCOMPARE(s.address[0], char(0));
    QCOMPARE(s.address[kWindow - 1], char(0));
    s.address[kWindow - 1] = 1; // ours to write
    ShmSegmentStash::release(&s);
    QVERIFY(!s.valid());

    // None ready: a fresh one, of the size asked for.
    ShmSegmentStash::Segment fresh = ShmSegmentStash::take(kWindow);
    QVERIFY(fresh.valid());
    QCOMPARE(fresh.size, kWindow);
    fresh.address[kWindow - 1] = 1;
    ShmSegmentStash::release(&fresh);
}

void TestShmSegmentStash::takesOnlyAFittingSize_data()
{
    QTest::addColumn<qulonglong>("asked");
    QTest::addColumn<bool>("taken");
    QTest::newRow("the same size") << qulonglong(kWindow) << true;
    QTest::newRow("half of it") << qulonglong(kWindow / 2) << true;
    QTest::newRow("less than half") << qulonglong(kWindow / 2 - 1) << false;
    QTest::newRow("one byte more") << qulonglong(kWindow + 1) << false;
}

void TestShmSegmentStash::takesOnlyAFittingSize()
{
    QFETCH(qulonglong, asked);
    QFETCH(bool, taken);
    ShmSegmentStash::topUp(kWindow);
    ShmSegmentStash::Segment s = ShmSegmentStash::take(size_t(asked));
    QVERIFY(s.valid());
    QVERIFY(s.size >= asked);
    QCOMPARE(ShmSegmentStash::ready(), taken ? 0 : 1);
    QCOMPARE(s.size == kWindow, taken || asked == kWindow);
    ShmSegmentStash::release(&s);
}

void TestShmSegmentStash::noSegmentOutlivesItsUsers()
{
    // Marked for removal from the start, ready or fresh: a crash leaves none
    // behind, and an X server attached to one keeps it only as long as it is.
    const int before = segmentsOfOurs();
    ShmSegmentStash::topUp(kWindow);
    ShmSegmentStash::Segment ready = ShmSegmentStash::take(kWindow);
    ShmSegmentStash::Segment fresh = ShmSegmentStash::take(kWindow);
    QVERIFY(ready.valid() && fresh.valid());
    QVERIFY(markedForRemoval(ready.id));
    QVERIFY(markedForRemoval(fresh.id));
    const int readyId = ready.id, freshId = fresh.id;
    ShmSegmentStash::release(&ready);
    ShmSegmentStash::release(&fresh);
    QVERIFY(!exists(readyId));
    QVERIFY(!exists(freshId));

    // The ready ones go with a clear.
    ShmSegmentStash::topUp(kWindow);
    ShmSegmentStash::topUp(kWindow);
    QCOMPARE(segmentsOfOurs(), before + 2);
    ShmSegmentStash::clear();
    QCOMPARE(ShmSegmentStash::ready(), 0);
    QCOMPARE(segmentsOfOurs(), before);
}

QTEST_GUILESS_MAIN(TestShmSegmentStash)
#include "tst_shmsegmentstash.moc"
