#pragma once

// Heap memory for a stream's decoder, its pages mapped in one go.
//
// Setting a decoder up takes a megabyte or more that libavcodec zeroes as it
// allocates it. Fresh from the system, each page of that is mapped at its
// first write, one fault at a time, which costs many times what mapping the
// same pages in one call does (in a virtual machine about 11 us a page
// against 0.6), and a screen of windows sets up all its decoders at once.
// Before a port sets its decoder up, the heap it allocates from grows by
// what the decoder will take, with its pages mapped in one call, and the
// memory goes back to the heap's free top, where the decoder's allocations
// then find it.
//
// For that the process's allocator keeps blocks under kMappedFrom in its
// heaps (larger ones, the ports' source buffers among them, are mapped on
// their own and given back at free) and up to kKeptOnTop of free memory at
// a heap's top; fixAllocator sets both, once.
//
// Any thread.

#include <cstddef>

class HeapWarmer
{
public:
    static constexpr size_t kMappedFrom = size_t(1) << 20;
    static constexpr size_t kKeptOnTop = size_t(4) << 20;
    // At most this much is mapped for one decoder.
    static constexpr size_t kMaxWarm = size_t(3) << 20;

    static void fixAllocator();
    // What a decoder of width x height pictures takes from the heap, about.
    static size_t decoderBytes(int width, int height);
    // Maps bytes (up to kMaxWarm) of the calling thread's heap in one go and
    // leaves them free for the next allocations.
    static void warm(size_t bytes);
};
