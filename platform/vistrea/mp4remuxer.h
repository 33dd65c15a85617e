#pragma once

// Turns the records of a download stream (tvsstream.h) into a fragmented MP4
// (ISO BMFF: an initialisation segment, then one movie fragment per key
// frame), so that what the data callback delivers of a download, written
// one block after the other into a file, is a file that plays. Video only;
// encrypted video is decrypted with the verification code on the way.
//
// libavformat writes the initialisation segment (ftyp and an empty moov);
// the fragments (moof and mdat) are written here: each picture is copied
// once, its start codes turned into lengths on the way, into the fragment's
// buffer behind room left for the boxes in front of it; once the fragment is
// complete its moof goes into that room and the buffer itself leaves as the
// block (the caller hands in the buffer for the next one).
//
// One object per download, fed on one thread.

#include "tvsstream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vistrea {

class Mp4Remuxer
{
public:
    Mp4Remuxer(const tvs::TvsHeader& header, const std::string& verifyCode);
    ~Mp4Remuxer();

    Mp4Remuxer(const Mp4Remuxer&) = delete;
    Mp4Remuxer& operator=(const Mp4Remuxer&) = delete;

    // One block of whole records: the bytes of MP4 it completes go to *out,
    // which then holds them from *start on (the initialisation segment comes
    // with the first key frame). While *out holds nothing, a completed
    // fragment is swapped in whole and *out's buffer (emptied) takes the next
    // one's data; otherwise the bytes are appended. False when the block
    // cannot be read or muxed.
    bool feed(const char* data, size_t length, std::string* out, size_t* start);
    // The end of the stream: the last fragment and nothing after it.
    bool finish(std::string* out, size_t* start);

    int pictures() const { return m_pictures; }
    // A buffer for the first fragment (before the first feed; its capacity
    // is what counts), and the fragment buffer back once nothing more is fed.
    void useBuffer(std::string&& buffer) { m_fragment = std::move(buffer); }
    std::string releaseBuffer() { return std::move(m_fragment); }

    // The offset of the first start code (00 00 01, or 00 00 00 01) of
    // data[from, length), its length in *codeLen; length (and 0) when none.
    static size_t nextStartCode(const uint8_t* data, size_t length, size_t from, size_t* codeLen);

private:
    struct Sample {
        int64_t pts;   // ms from the first picture
        uint32_t size; // bytes in the mdat
        bool key;
    };

    bool open(const uint8_t* keyFrame, size_t length, std::string* out, size_t* start);
    bool writeVideo(const uint8_t* payload, size_t length, uint64_t timestampMs, bool key, std::string* out,
                    size_t* start);
    // The pictures gathered so far as one fragment; nextPts ends the last
    // one's duration (-1: the frame period).
    void flushFragment(int64_t nextPts, std::string* out, size_t* start);
    // An empty fragment buffer: the room for the boxes, and capacity for
    // about as much data as the last fragment had.
    void beginFragment();
    int64_t toTrackTime(int64_t ms) const;
    static int writeOut(void* opaque, uint8_t* buffer, int size);

    tvs::TvsHeader m_header;
    uint8_t m_key[16] = {};
    bool m_open = false;
    std::string m_init;            // what libavformat wrote of the initialisation segment
    int64_t m_timescale = 1000;    // of the track, as libavformat chose it
    std::vector<uint8_t> m_clear;  // a decrypted picture (its capacity kept)
    // The fragment: m_room bytes kept free for the boxes in front of its
    // data, then its pictures, length-prefixed.
    std::string m_fragment;
    size_t m_room = 0;
    size_t m_lastData = 0;         // bytes of data of the last fragment
    std::vector<Sample> m_samples; // of the fragment
    std::string m_moof;            // (its capacity kept)
    uint32_t m_sequence = 0;       // of the last fragment
    bool m_failed = false;
    bool m_finished = false;
    uint64_t m_firstMs = 0;
    int64_t m_lastPts = -1;
    int64_t m_frameMs = 66;
    int m_pictures = 0;
};

} // namespace vistrea
