#include "decoderstash.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <mutex>
#include <vector>

namespace {

std::mutex g_mutex;
std::vector<AVCodecContext*> g_ready; // guarded by g_mutex
int g_opening = 0;                    // being opened by topUp, guarded by g_mutex

} // namespace

AVCodecContext* DecoderStash::open()
{
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!decoder)
        return nullptr;
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    if (!codec)
        return nullptr;
    // One thread per port: ports already spread over the cores, and frame
    // threads would hold pictures back.
    codec->thread_count = 1;
    codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(codec, decoder, nullptr) < 0)
        avcodec_free_context(&codec);
    return codec;
}

AVCodecContext* DecoderStash::take()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_ready.empty()) {
            AVCodecContext* codec = g_ready.back();
            g_ready.pop_back();
            return codec;
        }
    }
    return open();
}

void DecoderStash::topUp()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (int(g_ready.size()) + g_opening >= kSpares)
            return;
        ++g_opening;
    }
    AVCodecContext* codec = open();
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_opening;
    if (codec)
        g_ready.push_back(codec);
}

void DecoderStash::clear()
{
    std::vector<AVCodecContext*> ready;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ready.swap(g_ready);
    }
    for (AVCodecContext*& codec : ready)
        avcodec_free_context(&codec);
}

int DecoderStash::ready()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return int(g_ready.size());
}
