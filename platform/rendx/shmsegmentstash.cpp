#include "shmsegmentstash.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// Nothing here is destroyed at exit: a port may still be readying a segment
// while the process ends.
std::mutex g_segmentsMutex;
ShmSegmentStash::Segment g_readySegments[ShmSegmentStash::kSpares]; // guarded by g_segmentsMutex
int g_readySegmentCount = 0;                                      // guarded by g_segmentsMutex
int g_segmentsMaking = 0; // being readied by topUp, guarded by g_segmentsMutex
uint64_t g_segmentClears = 0; // clears so far, guarded by g_segmentsMutex: one readied meanwhile is not kept

// Whether a request of size bytes takes s.
bool fits(const ShmSegmentStash::Segment& s, size_t size)
{
    return s.size >= size && s.size / 2 <= size;
}

// Out of the ready ones; under g_segmentsMutex.
ShmSegmentStash::Segment takeReady(int i)
{
    const ShmSegmentStash::Segment s = g_readySegments[i];
    g_readySegments[i] = g_readySegments[--g_readySegmentCount];
    g_readySegments[g_readySegmentCount] = ShmSegmentStash::Segment();
    return s;
}

} // namespace

ShmSegmentStash::Segment ShmSegmentStash::make(size_t size)
{
    Segment s;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return s;
    void* address = shmat(id, nullptr, 0);
    // Marked now: freed once every side has detached, also if we crash.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1))
        return s;
    s.id = id;
    s.address = static_cast<char*>(address);
    s.size = size;
    return s;
}

ShmSegmentStash::Segment ShmSegmentStash::take(size_t size)
{
    {
        std::lock_guard<std::mutex> lock(g_segmentsMutex);
        for (int i = 0; i < g_readySegmentCount; ++i) {
            if (fits(g_readySegments[i], size))
                return takeReady(i);
        }
    }
    return fresh(size);
}

ShmSegmentStash::Segment ShmSegmentStash::fresh(size_t size)
{
    Segment s = make(size);
#ifdef MADV_POPULATE_WRITE
    // Its pages mapped in one go: page by page, as the first picture is
    // written, they cost more (and wait on every other thread's mappings).
    if (s.valid())
        madvise(s.address, size, MADV_POPULATE_WRITE);
#endif
    return s;
}

void ShmSegmentStash::topUp(size_t size)
{
    if (size == 0 || size > kMaxBytes)
        return;
    uint64_t cleared = 0;
    Segment unfit; // of a size no window asks for any more
    {
        std::lock_guard<std::mutex> lock(g_segmentsMutex);
        int fitting = 0;
        for (int i = 0; i < g_readySegmentCount; ++i)
            fitting += fits(g_readySegments[i], size);
        if (fitting + g_segmentsMaking >= kSpares)
            return;
        if (g_readySegmentCount + g_segmentsMaking >= kSpares) {
            for (int i = 0; i < g_readySegmentCount; ++i) {
                if (!fits(g_readySegments[i], size)) {
                    unfit = takeReady(i);
                    break;
                }
            }
            if (!unfit.valid())
                return; // the others are being made
        }
        ++g_segmentsMaking;
        cleared = g_segmentClears;
    }
    release(&unfit);
    Segment s = make(size);
    if (s.valid())
        memset(s.address, 0, size);
    {
        std::lock_guard<std::mutex> lock(g_segmentsMutex);
        --g_segmentsMaking;
        if (s.valid() && cleared == g_segmentClears) {
            g_readySegments[g_readySegmentCount++] = s;
            return;
        }
    }
    release(&s);
}

void ShmSegmentStash::clear()
{
    Segment ready[kSpares];
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(g_segmentsMutex);
        for (int i = 0; i < g_readySegmentCount; ++i) {
            ready[count++] = g_readySegments[i];
            g_readySegments[i] = Segment();
        }
        g_readySegmentCount = 0;
        ++g_segmentClears;
    }
    for (int i = 0; i < count; ++i)
        release(&ready[i]);
}

int ShmSegmentStash::ready()
{
    std::lock_guard<std::mutex> lock(g_segmentsMutex);
    return g_readySegmentCount;
}

void ShmSegmentStash::release(Segment* segment)
{
    if (segment->valid())
        shmdt(segment->address);
    *segment = Segment();
}
