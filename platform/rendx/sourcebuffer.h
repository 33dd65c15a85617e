#pragma once

// The bounded source buffer of a port: a ring of stream bytes that the
// caller's thread fills and the port's thread takes whole records from.
// Not locked: the port guards it with its state mutex.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tvsstream.h"

class SourceBuffer
{
public:
    // Capacity 0 until allocate.
    bool allocate(size_t capacity);
    void release();
    void clear();

    size_t capacity() const { return m_capacity; }
    size_t used() const { return m_used; }

    // Keeps all of data or, when it does not fit, none of it.
    bool push(const uint8_t* data, size_t size);

    enum class Take { Record, NeedMore, Skipped };
    // The head of the next whole record, which stays buffered until
    // takePayload. Bytes that cannot start a record, and records that could
    // never fit, are dropped (Skipped) so that damaged input cannot stall the
    // port.
    Take nextRecord(tvs::TvsRecord* head);
    // The payload of the record nextRecord found (head.length bytes) into
    // `into`, straight into the caller's buffer, and the record dropped; a
    // null `into` drops it unread.
    void takePayload(const tvs::TvsRecord& head, uint8_t* into);
    // Whether nextRecord would take or skip something now (not NeedMore).
    bool hasWork() const;

private:
    void peek(size_t offset, uint8_t* into, size_t size) const;
    void consume(size_t size);

    // Not zero-filled: pages become resident only as data passes through.
    std::unique_ptr<uint8_t[]> m_data;
    size_t m_capacity = 0;
    size_t m_read = 0;
    size_t m_used = 0;
};
