#pragma once

// Turns the records of a download stream (tvsstream.h) into a fragmented MP4
// (ISO BMFF: an initialisation segment, then one movie fragment per key
// frame), so that what the data callback delivers of a download, written
// one block after the other into a file, is a file that plays. Video only;
// encrypted video is decrypted with the verification code on the way.
//
// One object per download, fed on one thread.

#include "tvsstream.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace vistrea {

class Mp4Remuxer
{
public:
    Mp4Remuxer(const tvs::TvsHeader& header, const std::string& verifyCode);
    ~Mp4Remuxer();

    Mp4Remuxer(const Mp4Remuxer&) = delete;
    Mp4Remuxer& operator=(const Mp4Remuxer&) = delete;

    // One block of whole records: the bytes of MP4 it completes are appended
    // to *out (the initialisation segment comes with the first key frame).
    // False when the block cannot be read or muxed.
    bool feed(const char* data, size_t length, std::string* out);
    // The end of the stream: the last fragment and nothing after it.
    bool finish(std::string* out);

    int pictures() const { return m_pictures; }

private:
    bool open(const uint8_t* keyFrame, size_t length);
    bool writeVideo(const uint8_t* payload, size_t length, uint64_t timestampMs, bool key, std::string* out);
    void drain(std::string* out);
    static int writeOut(void* opaque, uint8_t* buffer, int size);

    tvs::TvsHeader m_header;
    uint8_t m_key[16] = {};
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;
    AVPacket* m_packet = nullptr;
    std::string m_pending;        // what the muxer wrote since the last drain
    std::vector<uint8_t> m_clear;  // a decrypted picture (its capacity kept)
    std::vector<uint8_t> m_sample; // the picture length-prefixed (its capacity kept)
    bool m_failed = false;
    bool m_finished = false;
    uint64_t m_firstMs = 0;
    int64_t m_lastPts = -1;
    int64_t m_frameMs = 66;
    int m_pictures = 0;
};

} // namespace vistrea
