#pragma once

// The decoder's picture buffers, handed to libavcodec through get_buffer2.
// Each buffer's pages are mapped in one call when it is made, and a stream's
// first buffers can be made before its first picture comes: the decoder's
// default buffers are mapped page by page as the first pictures are written
// into them, which costs several times more and holds up every other thread
// starting a stream at the same time. Buffers come back to the pool and are
// used again; pictures still held when the pool goes (or its layout changes)
// keep their buffers until they are let go.
//
// One pool per decoder, used on the decoder's thread only.

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstddef>

struct AVBufferPool;
struct AVCodecContext;
struct AVFrame;

class FrameBufferPool
{
public:
    FrameBufferPool() = default;
    ~FrameBufferPool();
    FrameBufferPool(const FrameBufferPool&) = delete;
    FrameBufferPool& operator=(const FrameBufferPool&) = delete;

    // The codec takes its pictures from this pool (formats it does not know
    // from the decoder's default buffers). Before its first packet.
    void attach(AVCodecContext* codec);

    // Makes buffers for pictures of width x height in format now, as the
    // codec would ask for them (sizes rounded up to whole macroblocks), until
    // the pool has made count of that size (at most kMaxPrepared), counting
    // those the decoder already took; none for a size beyond 4K.
    void prepare(AVCodecContext* codec, AVPixelFormat format, int width, int height, int count);
    static constexpr int kMaxPrepared = 8;

    // Buffers made since the pool was made (for tests).
    int made() const { return m_made; }

private:
    struct Layout {
        AVPixelFormat format = AV_PIX_FMT_NONE;
        int width = 0;
        int height = 0;
        int linesize[4] = {};
        size_t offset[4] = {};
        size_t size = 0;
        int planes = 0;
    };
    static int getBuffer(AVCodecContext* codec, AVFrame* frame, int flags);
    static bool supported(AVPixelFormat format);
    // The layout of a picture of width x height the codec asks for; false
    // when it has none here.
    static bool layoutFor(AVCodecContext* codec, AVPixelFormat format, int width, int height, Layout* out);
    bool use(const Layout& layout);
    void release();

    AVBufferPool* m_pool = nullptr;
    Layout m_layout;
    int m_made = 0;
    int m_madeBeforeLayout = 0; // m_made when the pool of m_layout was made
};
