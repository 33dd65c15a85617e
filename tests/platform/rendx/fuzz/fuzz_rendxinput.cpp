// libFuzzer target: a decoder port fed a hostile stream, as Rendx_InputData
// takes it from the SDK: block sizes, record lengths and stream times as the
// input says. The port must not crash, hang, read out of bounds or overflow,
// and the pacing of file mode must neither hold a picture back longer than
// the stream's own steps allow nor show pictures faster than their frame rate
// when their times are unusable.
//
// Input: flags (1 byte), speed (1 byte), the stream header (48 bytes), then
// blocks of a 16-bit little-endian size and that many bytes (the last block
// gets what is left).

#include "rendx.h"
#include "rendxport.h"
#include "streampacer.h"
#include "tvsstream.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum Flags : uint8_t {
    FileMode = 0x01,
    SmallBuffer = 0x02,
    SetKey = 0x04,
    ResetHalfway = 0x08,
    PauseHalfway = 0x10,
    RawHeader = 0x80, // the header as given; else it is made one the port opens
};

std::atomic<uint64_t> g_sink{0};

void onDisplay(RENDX_DISPLAY_INFO* info)
{
    // Touch the first and last byte of each plane the callback hands out.
    uint64_t sum = uint8_t(info->pBuf[0]) + uint8_t(info->pBuf[info->nBufLen - 1]);
    const int chromaBytes = info->nStrideUV * ((info->nHeight + 1) / 2);
    sum += uint8_t(info->pU[0]) + uint8_t(info->pU[chromaBytes - 1]);
    sum += uint8_t(info->pV[0]) + uint8_t(info->pV[chromaBytes - 1]);
    g_sink += sum;
}

void onDecode(int, char* buf, int size, RENDX_FRAME_INFO*, void*, void*)
{
    if (size > 0)
        g_sink += uint8_t(buf[0]) + uint8_t(buf[size - 1]);
}

void onEncChange(int, void*) {}

struct Block {
    const uint8_t* data;
    size_t size;
};

std::vector<Block> splitBlocks(const uint8_t* data, size_t size)
{
    std::vector<Block> blocks;
    while (size >= 2) {
        size_t length = size_t(data[0]) | size_t(data[1]) << 8;
        data += 2;
        size -= 2;
        if (length > size)
            length = size;
        blocks.push_back({data, length});
        data += length;
        size -= length;
    }
    return blocks;
}

// The pacing of the video records' times, on a clock of our own: no picture
// is due later than its step of stream time (at most the jump limit) or one
// frame interval allows, none whose time does not move on is due sooner than
// a frame interval after the one before, and asking again while waiting
// gives the same time.
void checkPacing(const std::vector<uint8_t>& stream, int fpsTimes100, int speedLog2)
{
    using Clock = StreamPacer::Clock;
    StreamPacer pacer;
    pacer.setFrameRate(fpsTimes100);
    const auto interval = pacer.frameInterval(speedLog2);
    const int64_t jumpUs = StreamPacer::kStampJumpMs * 1000;
    const Clock::duration longestStep =
        std::chrono::microseconds(speedLog2 >= 0 ? jumpUs >> speedLog2 : jumpUs << -speedLog2);
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
    bool hasLast = false;
    int64_t lastStamp = 0;
    Clock::time_point lastShown;
    size_t offset = 0;
    tvs::TvsRecord head;
    while (tvs::parseRecordHead(stream.data() + offset, stream.size() - offset, &head)) {
        offset += sizeof head + head.length;
        if (offset > stream.size())
            break;
        if (head.type != tvs::RecordVideo)
            continue;
        const int64_t stamp = int64_t(head.timestampMs);
        const Clock::time_point due = pacer.due(stamp, speedLog2, now);
        if (due - now > std::max(longestStep, interval))
            abort(); // held back
        if (hasLast && stamp <= lastStamp && due < lastShown + interval)
            abort(); // raced
        // The port asks again while it waits: the answer must stay.
        if (due > now && pacer.due(stamp, speedLog2, now + (due - now) / 2) != due)
            abort();
        // Shown when due, or a little later (a busy port).
        now = std::max(now, due) + std::chrono::milliseconds(head.sequence % 7);
        pacer.shown(stamp, now);
        hasLast = true;
        lastStamp = stamp;
        lastShown = now;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET); // damaged streams are the point
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kHead = 2 + sizeof(tvs::TvsHeader);
    if (size < kHead)
        return 0;
    const uint8_t flags = data[0];
    const int speedLog2 = int(int8_t(data[1])) % (StreamPacer::kMaxSpeedLog2 + 1);
    tvs::TvsHeader header;
    memcpy(&header, data + 2, sizeof header);
    if (!(flags & RawHeader)) {
        header.magic = tvs::kHeaderMagic;
        header.version = tvs::kVersion;
        header.codec = tvs::kCodecH264;
        header.width = header.width ? header.width : 64;
        header.height = header.height ? header.height : 64;
    }
    const std::vector<Block> blocks = splitBlocks(data + kHead, size - kHead);
    std::vector<uint8_t> stream;
    for (const Block& b : blocks)
        stream.insert(stream.end(), b.data, b.data + b.size);
    checkPacing(stream, header.fpsTimes100, speedLog2);

    int port = -1;
    if (!Rendx_GetPort(&port))
        abort(); // ports leak
    Rendx_SetStreamOpenMode(port, (flags & FileMode) ? RENDX_STREAM_FILE : RENDX_STREAM_REALTIME);
    if (!Rendx_OpenStream(port, reinterpret_cast<const char*>(&header), sizeof header,
            (flags & SmallBuffer) ? 64 * 1024 : 1024 * 1024)) {
        Rendx_FreePort(port);
        return 0;
    }
    if (flags & SetKey) {
        char key[128] = "ABCDEF";
        Rendx_SetSecretKey(port, 1, key, 128);
    }
    Rendx_SetDisplayCallBackEx(port, onDisplay, nullptr);
    Rendx_SetDecCallBackExMend(port, onDecode, nullptr, 0, nullptr);
    Rendx_SetEncTypeChangeCallBack(port, onEncChange, nullptr);
    Rendx_RenderPrivateData(port, RENDX_PRIVATE_BOXES, 1);
    // File mode at its fastest, so that the pictures' waits stay short.
    for (int i = 0; i < StreamPacer::kMaxSpeedLog2; ++i)
        Rendx_Fast(port);
    Rendx_Play(port, 0);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i == blocks.size() / 2 && (flags & ResetHalfway))
            Rendx_ResetSourceBuffer(port);
        if (i == blocks.size() / 2 && (flags & PauseHalfway)) {
            Rendx_Pause(port, 1);
            Rendx_Pause(port, 0);
        }
        const char* bytes = reinterpret_cast<const char*>(blocks[i].data);
        if (!Rendx_InputData(port, bytes, unsigned(blocks[i].size))
            && Rendx_GetLastError(port) == RENDX_ERR_BUFFER_FULL) {
            rendxWaitIdle(port, 200);
            Rendx_InputData(port, bytes, unsigned(blocks[i].size));
        }
    }
    // Pictures that wait for their time in file mode are dropped by the free:
    // their pacing is checked above, on a clock that does not wait.
    rendxWaitIdle(port, (flags & FileMode) ? 200 : 2000);

    int width = 0, height = 0;
    Rendx_GetPictureSize(port, &width, &height);
    RENDX_SYSTEM_TIME time;
    Rendx_GetSystemTime(port, &time);
    Rendx_GetSpecialData(port);
    static std::vector<unsigned char> jpeg(4 * 1024 * 1024);
    unsigned written = 0;
    Rendx_GetJPEG(port, jpeg.data(), unsigned(jpeg.size()), &written);
    if (!Rendx_FreePort(port))
        abort();
    return 0;
}
