#include "mp4remuxer.h"

#include "startcode.h"
#include "tvscrypto.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace vistrea {

namespace {

const int kIoBufferSize = 4 * 1024;
// Room in front of a fragment's data for its moof and the mdat's head: 64
// pictures' worth; a larger fragment (or the first, with the
// initialisation segment before it) makes room once and keeps it.
const size_t kBoxesRoom = 8 + 16 + 8 + 16 + 20 + 20 + 12 * 64 + 8;
const size_t kBufferStep = 32 * 1024;
const uint64_t kMaxTimeMs = uint64_t(1) << 40; // about 35 years

// Sample flags of a movie fragment's run: a key frame depends on no other
// picture; any other depends on earlier ones and is no sync sample.
const uint32_t kKeySampleFlags = 0x02000000;
const uint32_t kOtherSampleFlags = 0x01010000;

void put32(std::string* out, uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out->append(b, 4);
}

void put64(std::string* out, uint64_t v)
{
    put32(out, uint32_t(v >> 32));
    put32(out, uint32_t(v));
}

void putBox(std::string* out, uint32_t size, const char* type)
{
    put32(out, size);
    out->append(type, 4);
}

// Calls fn(nal, length) for each NAL unit of an Annex B access unit.
template <typename Fn>
void forEachNal(const uint8_t* data, size_t length, Fn fn)
{
    size_t codeLen = 0;
    size_t i = Mp4Remuxer::nextStartCode(data, length, 0, &codeLen);
    while (i < length) {
        const size_t nalStart = i + codeLen;
        size_t nextLen = 0;
        const size_t j = Mp4Remuxer::nextStartCode(data, length, nalStart, &nextLen);
        if (nalStart < j)
            fn(data + nalStart, j - nalStart);
        i = j;
        codeLen = nextLen;
    }
}

// The decoder configuration record (avcC) of the first SPS and PPS of an
// access unit; empty when it holds none.
std::vector<uint8_t> decoderConfig(const uint8_t* data, size_t length)
{
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    forEachNal(data, length, [&](const uint8_t* nal, size_t n) {
        const int type = nal[0] & 0x1f;
        if (type == 7 && sps.empty() && n >= 4)
            sps.assign(nal, nal + n);
        else if (type == 8 && pps.empty())
            pps.assign(nal, nal + n);
    });
    std::vector<uint8_t> avcc;
    if (sps.empty() || pps.empty() || sps.size() > 0xffff || pps.size() > 0xffff)
        return avcc;
    avcc = {1, sps[1], sps[2], sps[3], 0xff, 0xe1, uint8_t(sps.size() >> 8), uint8_t(sps.size())};
    avcc.insert(avcc.end(), sps.begin(), sps.end());
    avcc.push_back(1);
    avcc.push_back(uint8_t(pps.size() >> 8));
    avcc.push_back(uint8_t(pps.size()));
    avcc.insert(avcc.end(), pps.begin(), pps.end());
    return avcc;
}

} // namespace

size_t Mp4Remuxer::nextStartCode(const uint8_t* data, size_t length, size_t from, size_t* codeLen)
{
    const size_t p = tvs::nextStartCode(data, length, from);
    if (p == length) {
        *codeLen = 0;
        return length;
    }
    if (p > from && data[p - 1] == 0) {
        *codeLen = 4;
        return p - 1;
    }
    *codeLen = 3;
    return p;
}

Mp4Remuxer::Mp4Remuxer(const tvs::TvsHeader& header, const std::string& verifyCode)
    : m_header(header)
{
    if (header.encrypted)
        tvs::streamKey(verifyCode, m_key);
    if (header.fpsTimes100 > 0)
        m_frameMs = std::max(1, 100000 / int(header.fpsTimes100));
}

Mp4Remuxer::~Mp4Remuxer() = default;

int Mp4Remuxer::writeOut(void* opaque, uint8_t* buffer, int size)
{
    static_cast<Mp4Remuxer*>(opaque)->m_init.append(reinterpret_cast<const char*>(buffer), size_t(size));
    return size;
}

bool Mp4Remuxer::open(const uint8_t* keyFrame, size_t length, std::string* out, size_t* start)
{
    // The track's configuration as avcC; libavformat writes the file's
    // header with it and the moov that announces fragments.
    const std::vector<uint8_t> sets = decoderConfig(keyFrame, length);
    if (sets.empty())
        return false;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr) < 0 || !format)
        return false;
    AVIOContext* io = nullptr;
    bool ok = false;
    do {
        AVStream* stream = avformat_new_stream(format, nullptr);
        if (!stream)
            break;
        stream->time_base = AVRational{1, 1000};
        AVCodecParameters* par = stream->codecpar;
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_H264;
        par->width = m_header.width;
        par->height = m_header.height;
        par->extradata = static_cast<uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata)
            break;
        std::memcpy(par->extradata, sets.data(), sets.size());
        par->extradata_size = int(sets.size());

        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        if (!buffer)
            break;
        io = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &Mp4Remuxer::writeOut, nullptr);
        if (!io) {
            av_free(buffer);
            break;
        }
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        const int rc = avformat_write_header(format, &options);
        av_dict_free(&options);
        if (rc < 0)
            break;
        avio_flush(io);
        // The track's time scale as the moov gives it.
        const AVRational base = stream->time_base;
        if (base.num != 1 || base.den <= 0)
            break;
        m_timescale = base.den;
        ok = !m_init.empty();
    } while (false);
    avformat_free_context(format);
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    if (!ok)
        return false;
    if (out->size() <= *start) {
        out->clear();
        *start = 0;
    }
    out->append(m_init);
    m_init = std::string();
    m_open = true;
    return true;
}

int64_t Mp4Remuxer::toTrackTime(int64_t ms) const
{
    return av_rescale(ms, m_timescale, 1000);
}

void Mp4Remuxer::beginFragment()
{
    if (m_room < kBoxesRoom)
        m_room = kBoxesRoom;
    m_fragment.clear();
    // A buffer too small gets its size at once rather than in doublings, in
    // steps of 32 KB: buffers handed round between downloads then fit most.
    const size_t wanted = m_room + m_lastData + m_lastData / 4;
    if (m_fragment.capacity() < wanted)
        m_fragment.reserve((wanted + kBufferStep - 1) / kBufferStep * kBufferStep);
    m_fragment.resize(m_room);
}

void Mp4Remuxer::flushFragment(int64_t nextPts, std::string* out, size_t* start)
{
    if (m_samples.empty())
        return;
    const uint32_t count = uint32_t(m_samples.size());
    const uint32_t trunSize = 20 + 12 * count;
    const uint32_t trafSize = 8 + 16 + 20 + trunSize;
    const uint32_t moofSize = 8 + 16 + trafSize;
    const size_t dataSize = m_fragment.size() - m_room;
    m_moof.clear();
    putBox(&m_moof, moofSize, "moof");
    putBox(&m_moof, 16, "mfhd");
    put32(&m_moof, 0);
    put32(&m_moof, ++m_sequence);
    putBox(&m_moof, trafSize, "traf");
    putBox(&m_moof, 16, "tfhd");
    put32(&m_moof, 0x020000); // the data's offsets count from the moof
    put32(&m_moof, 1);        // track
    putBox(&m_moof, 20, "tfdt");
    put32(&m_moof, 0x01000000);
    put64(&m_moof, uint64_t(toTrackTime(m_samples.front().pts)));
    putBox(&m_moof, trunSize, "trun");
    put32(&m_moof, 0x000701); // data offset; each sample's duration, size and flags
    put32(&m_moof, count);
    put32(&m_moof, moofSize + 8);
    for (size_t i = 0; i < m_samples.size(); ++i) {
        const Sample& sample = m_samples[i];
        const int64_t end = i + 1 < m_samples.size() ? m_samples[i + 1].pts
            : nextPts > sample.pts                   ? nextPts
                                                     : sample.pts + m_frameMs;
        const int64_t duration = toTrackTime(end) - toTrackTime(sample.pts);
        put32(&m_moof, uint32_t(std::min<int64_t>(duration, 0xffffffff)));
        put32(&m_moof, sample.size);
        put32(&m_moof, sample.key ? kKeySampleFlags : kOtherSampleFlags);
    }
    put32(&m_moof, uint32_t(8 + dataSize));
    m_moof.append("mdat", 4);
    m_samples.clear();
    m_lastData = dataSize;

    if (m_moof.size() > m_room) {
        // More pictures than the room holds boxes for: room made once.
        const size_t more = m_moof.size() - m_room;
        m_fragment.insert(0, more, '\0');
        m_room += more;
    }
    const size_t at = m_room - m_moof.size();
    std::memcpy(&m_fragment[at], m_moof.data(), m_moof.size());
    if (out->size() <= *start) {
        // The fragment's own buffer leaves; out's takes the next one.
        out->swap(m_fragment);
        *start = at;
    } else {
        out->append(m_fragment, at, std::string::npos);
    }
    beginFragment();
}

bool Mp4Remuxer::writeVideo(const uint8_t* payload, size_t length, uint64_t timestampMs, bool key, std::string* out,
                            size_t* start)
{
    if (!m_open) {
        // The file starts with a key frame: earlier pictures cannot be decoded.
        if (!key)
            return true;
        if (!open(payload, length, out, start))
            return false;
        m_firstMs = timestampMs;
        beginFragment();
    }
    // Record times decades past the first picture are no recording's.
    if (timestampMs >= m_firstMs && timestampMs - m_firstMs > kMaxTimeMs)
        return false;
    int64_t pts = timestampMs >= m_firstMs ? int64_t(timestampMs - m_firstMs) : 0;
    if (pts <= m_lastPts)
        pts = m_lastPts + 1;
    m_lastPts = pts;
    // A key frame begins a fragment: the pictures before it leave now.
    if (key)
        flushFragment(pts, out, start);
    // Annex B to four-byte lengths, straight into the fragment's data.
    const size_t before = m_fragment.size();
    forEachNal(payload, length, [this](const uint8_t* nal, size_t n) {
        const char size[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        m_fragment.append(size, 4);
        m_fragment.append(reinterpret_cast<const char*>(nal), n);
    });
    const size_t size = m_fragment.size() - before;
    if (size == 0)
        return true;
    // A fragment's data must fit the mdat's 32-bit size.
    if (m_fragment.size() - m_room > 0xffff0000u)
        return false;
    m_samples.push_back(Sample{pts, uint32_t(size), key});
    ++m_pictures;
    return true;
}

bool Mp4Remuxer::feed(const char* data, size_t length, std::string* out, size_t* start)
{
    if (m_failed || m_finished)
        return false;
    size_t offset = 0;
    while (offset < length) {
        tvs::TvsRecord head;
        if (!tvs::parseRecordHead(data + offset, length - offset, &head)
            || length - offset - sizeof head < head.length) {
            m_failed = true;
            return false;
        }
        const auto* payload = reinterpret_cast<const uint8_t*>(data + offset + sizeof head);
        offset += sizeof head + head.length;
        if (head.type != tvs::RecordVideo || head.length == 0)
            continue;
        const uint8_t* video = payload;
        if (m_header.encrypted) {
            m_clear.assign(payload, payload + head.length);
            tvs::cryptPayload(m_key, head.timestampMs, head.sequence, m_clear.data(), m_clear.size());
            video = m_clear.data();
        }
        if (!writeVideo(video, head.length, head.timestampMs, (head.flags & tvs::FlagKeyFrame) != 0, out, start)) {
            m_failed = true;
            return false;
        }
    }
    return true;
}

bool Mp4Remuxer::finish(std::string* out, size_t* start)
{
    if (m_failed || m_finished)
        return !m_failed;
    m_finished = true;
    flushFragment(-1, out, start);
    return true;
}

} // namespace vistrea
