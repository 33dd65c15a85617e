#include "framebufferpool.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

// Above any alignment libavcodec asks for; the decoders may also read a
// little past a plane's end.
constexpr size_t kPlaneAlign = 64;
constexpr size_t kPlanePadding = 16 + kPlaneAlign;
constexpr int64_t kMaxPreparedPixels = 4096 * 2160; // 4K

size_t alignUp(size_t value, size_t align)
{
    return (value + align - 1) / align * align;
}

void unmapBuffer(void* opaque, uint8_t* data)
{
    munmap(data, reinterpret_cast<uintptr_t>(opaque));
}

AVBufferRef* mapBuffer(void* opaque, size_t size)
{
    const size_t length = alignUp(size, size_t(sysconf(_SC_PAGESIZE)));
    void* data = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return nullptr;
#ifdef MADV_POPULATE_WRITE
    // Older kernels refuse it: the pages are then mapped as they are written.
    madvise(data, length, MADV_POPULATE_WRITE);
#endif
    AVBufferRef* buffer = av_buffer_create(static_cast<uint8_t*>(data), size, unmapBuffer,
        reinterpret_cast<void*>(uintptr_t(length)), 0);
    if (!buffer) {
        munmap(data, length);
        return nullptr;
    }
    if (opaque)
        ++*static_cast<int*>(opaque);
    return buffer;
}

} // namespace

FrameBufferPool::~FrameBufferPool()
{
    release();
}

void FrameBufferPool::release()
{
    // Buffers still held by pictures stay until those let go of them.
    av_buffer_pool_uninit(&m_pool);
    m_layout = Layout();
}

void FrameBufferPool::attach(AVCodecContext* codec)
{
    codec->opaque = this;
    codec->get_buffer2 = &FrameBufferPool::getBuffer;
    // Only one thread calls it: no frame threads.
    codec->thread_type &= ~FF_THREAD_FRAME;
}

bool FrameBufferPool::supported(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && !(d->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM));
}

bool FrameBufferPool::layoutFor(AVCodecContext* codec, AVPixelFormat format, int width, int height, Layout* out)
{
    if (!supported(format) || width <= 0 || height <= 0)
        return false;
    // The codec's own rounding of the size, for its format.
    const AVPixelFormat codecFormat = codec->pix_fmt;
    codec->pix_fmt = format;
    int w = width, h = height;
    int strideAlign[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(codec, &w, &h, strideAlign);
    codec->pix_fmt = codecFormat;

    Layout l;
    l.format = format;
    l.width = width;
    l.height = height;
    // Widen until every line length is a multiple of its plane's alignment.
    for (bool aligned = false; !aligned;) {
        if (av_image_fill_linesizes(l.linesize, format, w) < 0)
            return false;
        aligned = true;
        for (int i = 0; i < 4; ++i) {
            if (strideAlign[i] > 0 && l.linesize[i] % strideAlign[i] != 0)
                aligned = false;
        }
        if (!aligned)
            w += w & ~(w - 1);
    }
    size_t sizes[4] = {};
    const ptrdiff_t linesizes[4] = {l.linesize[0], l.linesize[1], l.linesize[2], l.linesize[3]};
    if (av_image_fill_plane_sizes(sizes, format, h, linesizes) < 0)
        return false;
    size_t at = 0;
    for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
        l.offset[i] = at;
        at = alignUp(at + sizes[i] + kPlanePadding, kPlaneAlign);
        l.planes = i + 1;
    }
    l.size = at;
    *out = l;
    return l.planes > 0;
}

bool FrameBufferPool::use(const Layout& layout)
{
    if (m_pool && layout.format == m_layout.format && layout.width == m_layout.width
        && layout.height == m_layout.height)
        return true;
    release();
    m_pool = av_buffer_pool_init2(layout.size, &m_made, mapBuffer, nullptr);
    if (!m_pool)
        return false;
    m_layout = layout;
    m_madeBeforeLayout = m_made;
    return true;
}

void FrameBufferPool::prepare(AVCodecContext* codec, AVPixelFormat format, int width, int height, int count)
{
    // The size comes from the stream's header, which the peer writes: what
    // is made ahead stays within pictures a camera sends (the decoder makes
    // the buffers of larger pictures itself, if it takes them at all).
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPreparedPixels)
        return;
    // Decoders ask for whole macroblocks.
    Layout layout;
    if (!layoutFor(codec, format, (width + 15) & ~15, (height + 15) & ~15, &layout) || !use(layout))
        return;
    // Taken until enough are made, then given back: the pool keeps them.
    // The pool hands out those it holds first, so the ones the decoder has
    // given back are taken again and only the missing ones are made.
    AVBufferRef* taken[kMaxPrepared * 2] = {};
    const int wanted = count < kMaxPrepared ? count : kMaxPrepared;
    int n = 0;
    while (m_made - m_madeBeforeLayout < wanted && n < kMaxPrepared * 2) {
        taken[n] = av_buffer_pool_get(m_pool);
        if (!taken[n])
            break;
        ++n;
    }
    for (int i = 0; i < n; ++i)
        av_buffer_unref(&taken[i]);
}

int FrameBufferPool::getBuffer(AVCodecContext* codec, AVFrame* frame, int flags)
{
    auto* self = static_cast<FrameBufferPool*>(codec->opaque);
    Layout layout;
    if (!self || codec->codec_type != AVMEDIA_TYPE_VIDEO || codec->hw_frames_ctx
        || !layoutFor(codec, AVPixelFormat(frame->format), frame->width, frame->height, &layout))
        return avcodec_default_get_buffer2(codec, frame, flags);
    if (!self->use(layout))
        return AVERROR(ENOMEM);
    frame->buf[0] = av_buffer_pool_get(self->m_pool);
    if (!frame->buf[0])
        return AVERROR(ENOMEM);
    for (int i = 0; i < layout.planes; ++i) {
        frame->data[i] = frame->buf[0]->data + layout.offset[i];
        frame->linesize[i] = layout.linesize[i];
    }
    frame->extended_data = frame->data;
    return 0;
}
