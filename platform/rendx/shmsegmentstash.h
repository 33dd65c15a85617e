#pragma once

// Shared-memory segments for the windows' images, kept ready with their
// pages already written. A segment's pages cost about as much to write the
// first time as converting a whole picture into it, and a window's first
// picture is the first thing written into its first image: a window that
// has shown its first picture readies one of its size for the next window
// instead, off both windows' way to their pictures. A few of at most
// kMaxBytes are kept, and none once the last port is gone.
//
// The segments are marked for removal when made: they go once the process
// and the X server have both let go of them.
//
// Any thread.

#include <cstddef>

class ShmSegmentStash
{
public:
    struct Segment {
        int id = -1;
        char* address = nullptr;
        size_t size = 0;
        bool valid() const { return address != nullptr; }
    };

    // A segment of at least size bytes: a ready one of no more than twice
    // that, else a fresh one. Not valid when none can be made.
    static Segment take(size_t size);
    // One made now, its pages mapped but never written.
    static Segment fresh(size_t size);
    // Makes one of size bytes, its pages written, while fewer than kSpares
    // that size would take are ready; one of another size makes room for it.
    static void topUp(size_t size);
    // Detaches the ready ones; one being readied meanwhile is not kept.
    static void clear();
    static int ready();
    // Detaches one of ours.
    static void release(Segment* segment);

    static constexpr int kSpares = 2;
    static constexpr size_t kMaxBytes = 4 << 20; // a 1280x720 window at 32 bits

private:
    static Segment make(size_t size);
};
