#pragma once

// The stream format that the cloud service's stream server sends, that the
// cloud-video SDK hands to its data callback and that the decoder reads.
//
//   header block (data kind 1): one TvsHeader, 48 bytes
//   data blocks  (data kind 2): a byte stream of records, each a TvsRecord
//                               head (24 bytes) followed by its payload; a
//                               block may end inside a record (readers buffer)
//   end of stream (data kind 3): no bytes
//
// All integers are little-endian. Video payloads are H.264 access units in
// Annex B form. When the header says the stream is encrypted, every video
// payload is AES-128-CTR encrypted with streamKey(verification code) and the
// counter block record.timestampMs (8 bytes LE) + record.sequence (4 bytes LE)
// + 4 zero bytes. The header carries a check value of the key so that a reader
// with the wrong key can tell at once instead of decoding garbage.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tvs {

constexpr uint32_t kHeaderMagic = 0x48535654; // "TVSH"
constexpr uint32_t kRecordMagic = 0x46535654; // "TVSF"
constexpr uint16_t kVersion = 1;
constexpr uint16_t kCodecH264 = 1;

enum DataKind : int { DataHeader = 1, DataStream = 2, DataEnd = 3 };

enum RecordType : uint8_t {
    RecordVideo = 1,
    RecordAudio = 2,   // 8 kHz 16-bit mono PCM
    RecordOverlay = 3, // intelligent-analysis boxes, see TvsOverlayBox
};

enum RecordFlags : uint8_t { FlagKeyFrame = 0x01 };

#pragma pack(push, 1)
struct TvsHeader {
    uint32_t magic;        // kHeaderMagic
    uint16_t version;      // kVersion
    uint16_t codec;        // kCodecH264
    uint16_t width;
    uint16_t height;
    uint16_t fpsTimes100;  // frame rate * 100
    uint8_t encrypted;     // 1: video payloads are encrypted
    uint8_t reserved;
    uint8_t keyCheck[16];  // keyCheckValue(code) when encrypted, else zeros
    uint64_t startTimeMs;  // wall time of the first record, ms since 1970 UTC
    uint64_t reserved2;
};

struct TvsRecord {
    uint32_t magic;        // kRecordMagic
    uint8_t type;          // RecordType
    uint8_t flags;         // RecordFlags
    uint16_t reserved;
    uint32_t sequence;     // record counter of the stream
    uint64_t timestampMs;  // wall time of the picture, ms since 1970 UTC (the OSD time)
    uint32_t length;       // payload bytes that follow
};

// Payload of a RecordOverlay: a count then the boxes, coordinates in
// thousandths of the picture's width and height.
struct TvsOverlayBox {
    uint16_t x, y, w, h;
    uint32_t colorRgb;
};
#pragma pack(pop)

static_assert(sizeof(TvsHeader) == 48, "stream header layout");
static_assert(sizeof(TvsRecord) == 24, "record head layout");
static_assert(sizeof(TvsOverlayBox) == 12, "overlay box layout");

constexpr uint32_t kMaxRecordPayload = 4 * 1024 * 1024;

inline bool parseHeader(const void* data, size_t len, TvsHeader* out)
{
    if (!data || len < sizeof(TvsHeader))
        return false;
    TvsHeader h;
    std::memcpy(&h, data, sizeof h);
    if (h.magic != kHeaderMagic || h.version != kVersion || h.codec != kCodecH264 || h.width == 0
        || h.height == 0)
        return false;
    if (out)
        *out = h;
    return true;
}

inline bool parseRecordHead(const void* data, size_t len, TvsRecord* out)
{
    if (!data || len < sizeof(TvsRecord))
        return false;
    TvsRecord r;
    std::memcpy(&r, data, sizeof r);
    if (r.magic != kRecordMagic || r.length > kMaxRecordPayload)
        return false;
    if (out)
        *out = r;
    return true;
}

} // namespace tvs
