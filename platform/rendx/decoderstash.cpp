#include "decoderstash.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Nothing here is destroyed at exit: a decoder may still be being opened
// for the stash while the process ends.
std::mutex g_mutex;
AVCodecContext* g_ready[DecoderStash::kSpares] = {}; // guarded by g_mutex
int g_readyCount = 0;                                // guarded by g_mutex
int g_opening = 0; // being opened by topUp, guarded by g_mutex

// Told when g_opening goes down.
std::condition_variable& openedSignal()
{
    static auto* signal = new std::condition_variable;
    return *signal;
}

// The process's first stream would open the first decoder on its way to its
// first picture (mostly fresh memory, whose pages are slow to map): one is
// opened for it when the library loads, well before a user starts a stream.
const bool g_warmUp = [] {
    std::thread([] { DecoderStash::topUp(); }).detach();
    return true;
}();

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
        if (g_readyCount > 0)
            return g_ready[--g_readyCount];
    }
    return open();
}

void DecoderStash::topUp()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_readyCount + g_opening >= kSpares)
            return;
        ++g_opening;
    }
    AVCodecContext* codec = open();
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_opening;
    if (codec)
        g_ready[g_readyCount++] = codec;
    openedSignal().notify_all();
}

void DecoderStash::clear()
{
    AVCodecContext* ready[kSpares] = {};
    {
        // One being opened meanwhile would stay: it is waited for.
        std::unique_lock<std::mutex> lock(g_mutex);
        openedSignal().wait(lock, [] { return g_opening == 0; });
        std::copy(g_ready, g_ready + g_readyCount, ready);
        g_readyCount = 0;
    }
    for (AVCodecContext*& codec : ready)
        avcodec_free_context(&codec);
}

int DecoderStash::ready()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_readyCount;
}
