/*
 * Gathers a body's first bytes in m_first until a whole head's worth is there or finish() is
 * called; only then does decide() choose: a matching magic sends them to m_head, otherwise they
 * open the block. Later writes go straight to append(), which grows the block through reserve(). A
 * failed allocation sets m_outOfMemory, which stays until reset() and makes finish() and take()
 * fail.
 */
#include "picturebody.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vistrea {

namespace {
// First size of a block whose length nobody announced.
constexpr size_t kFirstGrowth = 64 * 1024;
} // namespace

PictureBody::~PictureBody()
{
    std::free(m_block);
}

bool PictureBody::start(long long announcedLength)
{
    // Nothing is reserved yet: whether a head must be taken off this length is known only in
    // decide().
    m_announced = announcedLength;
    return true;
}

bool PictureBody::write(const char* data, size_t length)
{
    if (!m_decided) {
        const size_t n = std::min(length, sizeof m_first - m_firstLength);
        std::memcpy(m_first + m_firstLength, data, n);
        m_firstLength += n;
        data += n;
        length -= n;
        if (m_firstLength < sizeof m_first)
            return true;
        if (!decide())
            return false;
    }
    return append(data, length);
}

void PictureBody::reset()
{
    std::free(m_block);
    m_block = nullptr;
    m_length = 0;
    m_capacity = 0;
    m_announced = -1;
    m_firstLength = 0;
    m_decided = false;
    m_encrypted = false;
    m_head = vistreawire::PictureHead{};
    m_outOfMemory = false;
}

bool PictureBody::finish()
{
    return m_decided ? !m_outOfMemory : decide();
}

char* PictureBody::data()
{
    return m_block;
}

char* PictureBody::take(size_t* length)
{
    if (!m_block && !m_outOfMemory)
        reserve(0);
    if (m_outOfMemory)
        return nullptr;
    char* block = m_block;
    // Within the allocation even when the block is full, as reserve() asks for capacity + 1.
    block[m_length] = '\0';
    if (length)
        *length = m_length;
    m_block = nullptr;
    m_length = 0;
    m_capacity = 0;
    return block;
}

bool PictureBody::decide()
{
    m_decided = true;
    const size_t headLength = sizeof m_head;
    uint32_t magic = 0;
    // After a body that ended early the rest of m_first holds nothing of it, so a magic is read
    // only from a full head.
    if (m_firstLength == headLength)
        std::memcpy(&magic, m_first, sizeof magic);
    m_encrypted = magic == vistreawire::kPictureMagic;
    // What the whole body is to be, as far as announced.
    size_t announced = 0;
    if (m_announced > 0 && static_cast<unsigned long long>(m_announced) <= kMaxReserve)
        announced = size_t(m_announced);
    if (m_encrypted) {
        std::memcpy(&m_head, m_first, headLength);
        return reserve(announced > headLength ? announced - headLength : 0);
    }
    return reserve(std::max(announced, m_firstLength))
        && append(reinterpret_cast<const char*>(m_first), m_firstLength);
}

bool PictureBody::reserve(size_t capacity)
{
    // The m_block test lets reserve(0) allocate, so an empty body still gets its one byte.
    if (m_block && capacity <= m_capacity)
        return true;
    char* grown = static_cast<char*>(std::realloc(m_block, capacity + 1));
    if (!grown) {
        m_outOfMemory = true;
        return false;
    }
    m_block = grown;
    m_capacity = capacity;
    return true;
}

bool PictureBody::append(const char* data, size_t length)
{
    if (length == 0)
        return true;
    if (length > m_capacity - m_length) {
        // Compared by subtraction, so that m_length + length cannot overflow.
        if (length > kMaxGrowth - m_length) {
            m_outOfMemory = true;
            return false;
        }
        const size_t wanted = m_length + length;
        // Small writes with no announced length take the block to 64 KiB, then 128, then 256;
        // doubling keeps the reallocations few.
        if (!reserve(std::min(kMaxGrowth, std::max({wanted, m_capacity * 2, kFirstGrowth}))))
            return false;
    }
    std::memcpy(m_block + m_length, data, length);
    m_length += length;
    return true;
}

} // namespace vistrea
