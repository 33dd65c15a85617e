#include "heapwarmer.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

// Blocks small enough to come from the heap, freed again in reverse order so
// that they join the heap's top.
constexpr size_t kPiece = 256 * 1024;
constexpr size_t kMaxPieces = HeapWarmer::kMaxWarm / kPiece;
static_assert(kPiece < HeapWarmer::kMappedFrom, "pieces must come from the heap");
static_assert(HeapWarmer::kMaxWarm < HeapWarmer::kKeptOnTop, "the heap would give warmed memory back at once");

// The decoder's context (about 750 KB, whatever the picture size) and its
// tables and picture pools, which grow with the picture.
constexpr size_t kDecoderBase = 1024 * 1024;
constexpr size_t kDecoderPerPixel = 3;

} // namespace

void HeapWarmer::fixAllocator()
{
    // Every port allocates buffers of megabytes (its source buffer, the
    // decoder's larger picture tables) and frees them at its close, on
    // threads that come and go with the ports: a tour does so for every
    // window at every page. glibc raises its mapping threshold past the
    // largest block freed, after which such buffers would come from its heaps
    // and stay with the process. Fixed thresholds keep them mapped and given
    // back at free, and let the heaps keep what a decoder's set-up was warmed
    // with, but no more.
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, int(kMappedFrom));
        mallopt(M_TRIM_THRESHOLD, int(kKeptOnTop));
    });
}

size_t HeapWarmer::decoderBytes(int width, int height)
{
    const size_t pixels = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    return std::min(kMaxWarm, kDecoderBase + std::min(pixels, kMaxWarm) * kDecoderPerPixel);
}

void HeapWarmer::warm(size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    const size_t pieces = std::min(kMaxPieces, (bytes + kPiece - 1) / kPiece);
    void* taken[kMaxPieces] = {};
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    size_t count = 0;
    for (; count < pieces; ++count) {
        taken[count] = malloc(kPiece);
        if (!taken[count])
            break;
        const uintptr_t at = reinterpret_cast<uintptr_t>(taken[count]);
        const uintptr_t begin = (at + page - 1) & ~(page - 1);
        const uintptr_t end = (at + kPiece) & ~(page - 1);
        // Older kernels refuse it: the pages are then mapped as they are written.
        if (end > begin)
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
    while (count > 0)
        free(taken[--count]);
#else
    (void)bytes;
#endif
}
