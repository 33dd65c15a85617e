// The heap warmed for a decoder's set-up: what the decoder then allocates and
// zeroes is mapped already, and blocks of megabytes still go back to the
// system when freed.

#include "heapwarmer.h"

#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) : -1;
}

// What a 640x360 decoder takes and zeroes as it sets up: its context, its
// tables, a first picture's pools.
const std::vector<size_t> kDecoderBlocks = {765352, 284000, 170000, 84000, 60000, 60000};

// Faults taken while allocating and zeroing the decoder's blocks, on a
// thread that first warms its heap with warmBytes (0: not at all).
long decoderSetUpFaults(size_t warmBytes, std::vector<void*>* blocks)
{
    if (warmBytes)
        HeapWarmer::warm(warmBytes);
    const long before = threadFaults();
    for (size_t size : kDecoderBlocks) {
        void* block = nullptr;
        if (posix_memalign(&block, 64, size) != 0)
            return -1;
        memset(block, 0, size);
        // Kept from being optimised away: the blocks are freed unread.
        asm volatile("" : : "r"(block) : "memory");
        blocks->push_back(block);
    }
    return threadFaults() - before;
}

} // namespace

class TestHeapWarmer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { HeapWarmer::fixAllocator(); }

    void warmedDecoderSetUpTakesFewFaults()
    {
        // Two threads alive at once, so that each allocates from a fresh heap
        // of its own: one warmed first, one not.
        std::mutex mutex;
        std::condition_variable bothBound;
        int bound = 0;
        long faults[2] = {-1, -1};
        std::vector<void*> blocks[2];
        const auto run = [&](int i) {
            // Binds the thread to a heap while both threads live: a thread
            // that first allocates after the other has ended takes over the
            // ended one's heap, warmed pages and all. The block is kept from
            // being optimised away, and with it the binding.
            void* first = malloc(64);
            asm volatile("" : : "r"(first) : "memory");
            free(first);
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++bound;
                bothBound.notify_all();
                bothBound.wait(lock, [&] { return bound == 2; });
            }
            faults[i] = decoderSetUpFaults(i == 0 ? HeapWarmer::decoderBytes(640, 360) : 0, &blocks[i]);
            for (void* block : blocks[i])
                free(block);
        };
        std::thread warmed(run, 0);
        std::thread cold(run, 1);
        warmed.join();
        cold.join();

        size_t total = 0;
        for (size_t size : kDecoderBlocks)
            total += size;
        const long pages = long(total / size_t(sysconf(_SC_PAGESIZE)));
        QVERIFY2(faults[1] > pages / 2, qPrintable(QStringLiteral("cold: %1 faults").arg(faults[1])));
        QVERIFY2(faults[0] >= 0 && faults[0] < pages / 20, qPrintable(QStringLiteral("warmed: %1 faults").arg(faults[0])));
    }

    void decoderBytesGrowWithThePictureUpToTheCap()
    {
        const size_t none = HeapWarmer::decoderBytes(0, 0);
        const size_t small = HeapWarmer::decoderBytes(640, 360);
        const size_t large = HeapWarmer::decoderBytes(1920, 1080);
        QVERIFY(none > 0);
        QVERIFY(small > none);
        QVERIFY(large >= small);
        QVERIFY(large <= HeapWarmer::kMaxWarm);
        QCOMPARE(HeapWarmer::decoderBytes(-1, 360), none);
        QCOMPARE(HeapWarmer::decoderBytes(1 << 30, 1 << 30), HeapWarmer::kMaxWarm);
    }

    void megabyteBlocksGoBackWhenFreed()
    {
        // A port's source buffer: mapped on its own, not kept by the heap.
        const size_t size = 4 * HeapWarmer::kMappedFrom;
        const long before = residentBytes();
        char* block = static_cast<char*>(malloc(size));
        QVERIFY(block);
        // Written page by page through a volatile pointer: the compiler may
        // not drop writes to a block that is freed unread.
        volatile char* pages = block;
        for (size_t at = 0; at < size; at += size_t(sysconf(_SC_PAGESIZE)))
            pages[at] = 1;
        const long held = residentBytes();
        free(block);
        const long after = residentBytes();
        QVERIFY2(held - before >= long(size) * 9 / 10, qPrintable(QStringLiteral("%1 %2").arg(before).arg(held)));
        QVERIFY2(held - after >= long(size) * 9 / 10,
            qPrintable(QStringLiteral("%1 bytes kept of %2").arg(size - (held - after)).arg(size)));
    }
};

QTEST_GUILESS_MAIN(TestHeapWarmer)
#include "tst_heapwarmer.moc"
