#pragma once

// The buffers that the decode callback's pictures are packed into: a few, one
// per picture size used last. A picture goes into the buffer of its size (so
// its content changes with every picture of that size); a picture of a size
// not held takes the place of the buffer unused for longest once all are in
// use. A reader may thus keep the address of the newest picture until pictures
// of kBuffers - 1 other sizes have followed it, and what the port holds stays
// bounded whatever sizes the stream brings. Only the port's thread uses it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class PicturePool
{
public:
    static constexpr size_t kBuffers = 3;

    // A buffer of exactly size bytes, now the newest; null when out of memory.
    uint8_t* acquire(size_t size);

private:
    struct Buffer {
        std::unique_ptr<uint8_t[]> data;
        size_t size = 0;
    };
    std::vector<Buffer> m_buffers; // the newest first
};
