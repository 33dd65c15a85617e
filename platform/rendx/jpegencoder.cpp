/*
 * Converts the picture to full-range 4:2:0 at its own size with libswscale, then encodes that
 * frame with an MJPEG encoder opened for this one call. Each FFmpeg object sits in a unique_ptr
 * with a matching deleter, so every early return frees what was made so far. The output vector is
 * written only on success.
 */
#include "jpegencoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace {
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
} // namespace

bool JpegEncoder::encode(const AVFrame* picture, std::vector<uint8_t>* out)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec || !picture || picture->width < 1 || picture->height < 1)
        return false;

    // JPEG wants full-range samples; video pictures are usually limited range.
    std::unique_ptr<AVFrame, FrameFree> full(av_frame_alloc());
    if (!full)
        return false;
    full->format = AV_PIX_FMT_YUV420P;
    full->width = picture->width;
    full->height = picture->height;
    full->color_range = AVCOL_RANGE_JPEG;
    if (av_frame_get_buffer(full.get(), 0) < 0)
        return false;
    std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(picture->width, picture->height,
        AVPixelFormat(picture->format), picture->width, picture->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
        nullptr, nullptr));
    if (!sws)
        return false;
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // A limited-range source is stretched by the conversion: luma 16 becomes 0 and 235 becomes
    // 255.
    const bool srcFull = picture->color_range == AVCOL_RANGE_JPEG || picture->format == AV_PIX_FMT_YUVJ420P;
    // Both sides use the same BT.601 coefficients, so the range alone can change; the last three
    // values are neutral brightness, contrast and saturation.
    sws_setColorspaceDetails(sws.get(), coefficients, srcFull ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    sws_scale(sws.get(), picture->data, picture->linesize, 0, picture->height, full->data, full->linesize);

    std::unique_ptr<AVCodecContext, CodecContextFree> ctx(avcodec_alloc_context3(codec));
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!ctx || !packet)
        return false;
    ctx->width = picture->width;
    ctx->height = picture->height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->color_range = AVCOL_RANGE_JPEG;
    ctx->time_base = AVRational{1, 25};
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    // A fixed quantiser of 3 in lambda units (118 * 3 = 354), honoured because of the QSCALE flag;
    // the frame must carry it too.
    ctx->global_quality = FF_QP2LAMBDA * 3;
    ctx->thread_count = 1;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return false;
    full->quality = ctx->global_quality;
    full->pts = 0;
    // One frame on one thread gives its packet at once, so no flush is needed.
    if (avcodec_send_frame(ctx.get(), full.get()) < 0 || avcodec_receive_packet(ctx.get(), packet.get()) < 0)
        return false;
    out->assign(packet->data, packet->data + packet->size);
    return true;
}
