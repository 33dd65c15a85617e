#pragma once

// The body of a picture answer, received as it comes straight into the block
// of memory the caller is handed (malloc'd; VistreaSDK_Data_Free frees it):
// no growing string, no copy. An encrypted picture's head (PictureHead) is
// kept apart, so that the block holds the picture alone and is decrypted in
// place; any other body (a plain picture, an envelope) goes to the block
// whole. The block is as long as the answer announces, or grows as the body
// comes when it announces nothing (or more than kMaxReserve).

#include "cloudclient.h"
#include "vistreawire.h"

#include <climits>
#include <cstddef>

namespace vistrea {

class PictureBody : public CloudClient::BodySink
{
public:
    // Reserved at once at most; the caller learns a length as an int.
    static constexpr size_t kMaxReserve = 64 * 1024 * 1024;
    static constexpr size_t kMaxGrowth = size_t(INT_MAX) - 1;

    PictureBody() = default;
    PictureBody(const PictureBody&) = delete;
    PictureBody& operator=(const PictureBody&) = delete;
    ~PictureBody() override;

    bool start(long long announcedLength) override;
    bool write(const char* data, size_t length) override;
    void reset() override;

    // The body has ended (a body shorter than a head goes to the block
    // whole); false when out of memory.
    bool finish();
    // After finish(): an encrypted picture's head came (the block holds what
    // follows it).
    bool encrypted() const { return m_encrypted; }
    const vistreawire::PictureHead& head() const { return m_head; }
    // After finish(): the body (an encrypted picture's without its head).
    char* data();
    size_t size() const { return m_length; }
    // A block could not be had.
    bool outOfMemory() const { return m_outOfMemory; }
    // Hands the block over, NUL after its end (a block of one NUL when the
    // body was empty), and its length; nullptr when out of memory. The
    // caller frees it.
    char* take(size_t* length);

private:
    // The first bytes, until a head's length decides what the body is.
    bool decide();
    bool reserve(size_t capacity);
    bool append(const char* data, size_t length);

    long long m_announced = -1;
    unsigned char m_first[sizeof(vistreawire::PictureHead)];
    size_t m_firstLength = 0;
    bool m_decided = false;
    bool m_encrypted = false;
    vistreawire::PictureHead m_head{};
    char* m_block = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0; // one byte more is always there for the NUL
    bool m_outOfMemory = false;
};

} // namespace vistrea
