/*
 * Finds a buffer by exact size in a short list, allocating only on a miss.
 */
#include "picturepool.h"

#include <algorithm>
#include <new>

uint8_t* PicturePool::acquire(size_t size)
{
    auto it = std::find_if(m_buffers.begin(), m_buffers.end(), [size](const Buffer& b) { return b.size == size; });
    if (it == m_buffers.end()) {
        Buffer fresh;
        fresh.data.reset(new (std::nothrow) uint8_t[size]);
        if (!fresh.data)
            return nullptr;
        fresh.size = size;
        // Dropped only after the allocation succeeded, so a failure leaves the pool intact.
        if (m_buffers.size() >= kBuffers)
            m_buffers.pop_back();
        m_buffers.insert(m_buffers.begin(), std::move(fresh));
        return m_buffers.front().data.get();
    }
    // Sizes A, B, C become C, A, B when C matches.
    std::rotate(m_buffers.begin(), it, it + 1);
    return m_buffers.front().data.get();
}
