/*
 * Keeps stream bytes in a ring of fixed capacity and cuts them into whole records. A good record
 * stays buffered when nextRecord reports it, so takePayload must follow with the same head to free
 * its space. Damaged bytes are dropped up to the next record magic. Nothing here locks, so callers
 * must serialise their calls.
 */
#include "sourcebuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

bool SourceBuffer::allocate(size_t capacity)
{
    m_data.reset(new (std::nothrow) uint8_t[capacity]);
    m_capacity = m_data ? capacity : 0;
    clear();
    return m_data != nullptr;
}

void SourceBuffer::release()
{
    m_data.reset();
    m_capacity = 0;
    clear();
}

void SourceBuffer::clear()
{
    m_read = 0;
    m_used = 0;
}

bool SourceBuffer::push(const uint8_t* data, size_t size)
{
    if (size == 0)
        return true;
    // All or nothing; with no buffer the capacity is 0, so this also returns before the modulo by
    // zero.
    if (size > m_capacity - m_used)
        return false;
    size_t write = (m_read + m_used) % m_capacity;
    // Split at the wrap: capacity 10, read 7, used 2 puts 4 bytes as 1 at index 9 and 3 at index
    // 0.
    const size_t first = std::min(size, m_capacity - write);
    memcpy(m_data.get() + write, data, first);
    memcpy(m_data.get(), data + first, size - first);
    m_used += size;
    return true;
}

void SourceBuffer::peek(size_t offset, uint8_t* into, size_t size) const
{
    const size_t start = (m_read + offset) % m_capacity;
    const size_t first = std::min(size, m_capacity - start);
    memcpy(into, m_data.get() + start, first);
    memcpy(into + first, m_data.get(), size - first);
}

void SourceBuffer::consume(size_t size)
{
    m_read = (m_read + size) % m_capacity;
    m_used -= size;
    if (m_used == 0)
        m_read = 0;
}

SourceBuffer::Take SourceBuffer::nextRecord(tvs::TvsRecord* head)
{
    constexpr size_t kHead = sizeof(tvs::TvsRecord);
    if (m_used < kHead)
        return Take::NeedMore;
    uint8_t bytes[kHead];
    peek(0, bytes, kHead);
    // A payload that could never fit counts as damage, else NeedMore would repeat forever.
    if (!tvs::parseRecordHead(bytes, kHead, head) || head->length > m_capacity - kHead) {
        // Resynchronise on the next record magic.
        size_t skip = 1;
        while (skip + 4 <= m_used) {
            uint8_t magic[4];
            peek(skip, magic, 4);
            uint32_t value;
            memcpy(&value, magic, 4);
            if (value == tvs::kRecordMagic)
                break;
            ++skip;
        }
        // Without a match the last 3 bytes stay, as they may begin a magic.
        consume(std::min(skip, m_used));
        return Take::Skipped;
    }
    if (m_used < kHead + head->length)
        return Take::NeedMore;
    return Take::Record;
}

void SourceBuffer::takePayload(const tvs::TvsRecord& head, uint8_t* into)
{
    constexpr size_t kHead = sizeof(tvs::TvsRecord);
    // A null target drops the record unread.
    if (into)
        peek(kHead, into, head.length);
    consume(kHead + head.length);
}

bool SourceBuffer::hasWork() const
{
    constexpr size_t kHead = sizeof(tvs::TvsRecord);
    if (m_used < kHead)
        return false;
    uint8_t bytes[kHead];
    peek(0, bytes, kHead);
    tvs::TvsRecord head;
    if (!tvs::parseRecordHead(bytes, kHead, &head) || head.length > m_capacity - kHead)
        return true; // bytes to skip
    return m_used >= kHead + head.length;
}
