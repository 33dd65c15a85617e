#pragma once

// What the SDK and the service's stream server exchange over HTTP, besides
// JSON: the framing of a stream response and the encrypted picture container.
// Shared with the service simulator. Little-endian throughout.
//
// Stream response (GET /vistrea/v1/stream/<id>, chunked): a sequence of frames,
// each a WireFrame head and `length` payload bytes:
//   FrameHeader  the stream's TvsHeader (48 bytes)
//   FrameData    whole records of the stream (tvsstream.h)
//   FrameEnd     the range is complete (no payload); the response ends
//   FrameEvent   a failure, JSON {"code": n, "info": "text" (optional),
//                "type": message type (optional)}; the response ends
//   FrameIdle    nothing (keeps a paused stream's connection alive)
// A response that ends without FrameEnd or FrameEvent broke off.
//
// Encrypted picture: PictureHead, then `length` bytes of the picture
// encrypted like a stream payload (tvs::cryptPayload) with the key of the
// camera's verification code, the nonce as timestamp and sequence 0. A
// picture without the head is plain.

#include <cstdint>
#include <cstring>

namespace vistreawire {

constexpr uint32_t kFrameMagic = 0x46575356;   // "VSWF"
constexpr uint32_t kPictureMagic = 0x45505356; // "VSPE"
constexpr uint32_t kMaxFramePayload = 8 * 1024 * 1024;

enum FrameKind : uint8_t { FrameHeader = 1, FrameData = 2, FrameEnd = 3, FrameEvent = 4, FrameIdle = 5 };

#pragma pack(push, 1)
struct WireFrame {
    uint32_t magic; // kFrameMagic
    uint8_t kind;   // FrameKind
    uint8_t reserved[3];
    uint32_t length;
};

struct PictureHead {
    uint32_t magic; // kPictureMagic
    uint16_t version; // 1
    uint16_t reserved;
    uint8_t keyCheck[16]; // tvs::keyCheckValue of the verification code
    uint64_t nonce;
    uint32_t length;
};
#pragma pack(pop)

static_assert(sizeof(WireFrame) == 12, "wire frame layout");
static_assert(sizeof(PictureHead) == 36, "picture head layout");

inline WireFrame makeFrame(FrameKind kind, uint32_t length)
{
    WireFrame f{};
    f.magic = kFrameMagic;
    f.kind = kind;
    f.length = length;
    return f;
}

inline bool parseFrame(const void* data, size_t len, WireFrame* out)
{
    if (len < sizeof(WireFrame))
        return false;
    WireFrame f;
    std::memcpy(&f, data, sizeof f);
    if (f.magic != kFrameMagic || f.kind < FrameHeader || f.kind > FrameIdle || f.length > kMaxFramePayload)
        return false;
    *out = f;
    return true;
}

} // namespace vistreawire
