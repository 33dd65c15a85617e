#include "mp4remuxer.h"

#include "tvscrypto.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace vistrea {

namespace {

const int kIoBufferSize = 64 * 1024;

// The offset of the first start code (00 00 01 or 00 00 00 01) at or after
// from, its length in *codeLen; length (and 0) when there is none. memchr
// finds the 01 bytes: a picture holds few of them, and they are found many
// bytes at a time.
size_t nextStartCode(const uint8_t* data, size_t length, size_t from, size_t* codeLen)
{
    size_t at = from + 2;
    while (at < length) {
        const auto* one = static_cast<const uint8_t*>(std::memchr(data + at, 1, length - at));
        if (!one)
            break;
        const size_t p = size_t(one - data);
        if (data[p - 1] == 0 && data[p - 2] == 0) {
            if (p >= from + 3 && data[p - 3] == 0) {
                *codeLen = 4;
                return p - 3;
            }
            *codeLen = 3;
            return p - 2;
        }
        at = p + 1;
    }
    *codeLen = 0;
    return length;
}

// Calls fn(nal, length) for each NAL unit of an Annex B access unit.
template <typename Fn>
void forEachNal(const uint8_t* data, size_t length, Fn fn)
{
    size_t codeLen = 0;
    size_t i = nextStartCode(data, length, 0, &codeLen);
    while (i < length) {
        const size_t nalStart = i + codeLen;
        size_t nextLen = 0;
        const size_t j = nextStartCode(data, length, nalStart, &nextLen);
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

Mp4Remuxer::Mp4Remuxer(const tvs::TvsHeader& header, const std::string& verifyCode)
    : m_header(header)
{
    if (header.encrypted)
        tvs::streamKey(verifyCode, m_key);
    if (header.fpsTimes100 > 0)
        m_frameMs = std::max(1, 100000 / int(header.fpsTimes100));
    m_packet = av_packet_alloc();
}

Mp4Remuxer::~Mp4Remuxer()
{
    if (m_format) {
        avformat_free_context(m_format);
        m_format = nullptr;
    }
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    av_packet_free(&m_packet);
}

int Mp4Remuxer::writeOut(void* opaque, uint8_t* buffer, int size)
{
    static_cast<Mp4Remuxer*>(opaque)->m_pending.append(reinterpret_cast<const char*>(buffer), size_t(size));
    return size;
}

void Mp4Remuxer::drain(std::string* out)
{
    if (m_io)
        avio_flush(m_io);
    if (!m_pending.empty()) {
        const size_t size = m_pending.size();
        if (out->empty())
            out->swap(m_pending);
        else
            out->append(m_pending);
        m_pending.clear();
        // The next fragment is about as large: room for it at once, not by
        // doubling (each doubling copies what came so far).
        m_pending.reserve(size + size / 4);
    }
}

bool Mp4Remuxer::open(const uint8_t* keyFrame, size_t length)
{
    // The track's configuration as avcC, and the pictures length-prefixed:
    // the muxer takes both as they are.
    const std::vector<uint8_t> sets = decoderConfig(keyFrame, length);
    if (sets.empty())
        return false;
    if (avformat_alloc_output_context2(&m_format, nullptr, "mp4", nullptr) < 0 || !m_format)
        return false;
    AVStream* stream = avformat_new_stream(m_format, nullptr);
    if (!stream)
        return false;
    stream->time_base = AVRational{1, 1000};
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = m_header.width;
    par->height = m_header.height;
    par->extradata = static_cast<uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        return false;
    std::memcpy(par->extradata, sets.data(), sets.size());
    par->extradata_size = int(sets.size());

    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer)
        return false;
    m_io = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &Mp4Remuxer::writeOut, nullptr);
    if (!m_io) {
        av_free(buffer);
        return false;
    }
    m_format->pb = m_io;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    const int rc = avformat_write_header(m_format, &options);
    av_dict_free(&options);
    return rc >= 0;
}

bool Mp4Remuxer::writeVideo(const uint8_t* payload, size_t length, uint64_t timestampMs, bool key, std::string* out)
{
    if (!m_format) {
        // The file starts with a key frame: earlier pictures cannot be decoded.
        if (!key)
            return true;
        if (!open(payload, length))
            return false;
        m_firstMs = timestampMs;
    }
    int64_t pts = timestampMs >= m_firstMs ? int64_t(timestampMs - m_firstMs) : 0;
    if (pts <= m_lastPts)
        pts = m_lastPts + 1;
    m_lastPts = pts;
    // Annex B to four-byte lengths, in a buffer that keeps its capacity.
    m_sample.clear();
    forEachNal(payload, length, [this](const uint8_t* nal, size_t n) {
        const uint8_t size[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        m_sample.insert(m_sample.end(), size, size + 4);
        m_sample.insert(m_sample.end(), nal, nal + n);
    });
    if (m_sample.empty())
        return true;
    av_packet_unref(m_packet);
    m_packet->data = m_sample.data();
    m_packet->size = int(m_sample.size());
    m_packet->pts = pts;
    m_packet->dts = pts;
    m_packet->duration = m_frameMs;
    m_packet->stream_index = 0;
    if (key)
        m_packet->flags |= AV_PKT_FLAG_KEY;
    if (av_write_frame(m_format, m_packet) < 0)
        return false;
    ++m_pictures;
    drain(out);
    return true;
}

bool Mp4Remuxer::feed(const char* data, size_t length, std::string* out)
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
        if (!writeVideo(video, head.length, head.timestampMs, (head.flags & tvs::FlagKeyFrame) != 0, out)) {
            m_failed = true;
            return false;
        }
    }
    return true;
}

bool Mp4Remuxer::finish(std::string* out)
{
    if (m_failed || m_finished)
        return !m_failed;
    m_finished = true;
    if (!m_format)
        return true;
    const bool ok = av_write_trailer(m_format) >= 0;
    drain(out);
    return ok;
}

} // namespace vistrea
