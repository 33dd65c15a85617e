#include "picturescaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <cstring>

namespace {

enum class Layout { None, I420, I422, I444 };

struct Source {
    Layout layout = Layout::None;
    bool fullRange = false;
};

// The formats libyuv takes. The range comes from the format alone, as
// libswscale reads it.
Source sourceOf(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P: return {Layout::I420, false};
    case AV_PIX_FMT_YUVJ420P: return {Layout::I420, true};
    case AV_PIX_FMT_YUV422P: return {Layout::I422, false};
    case AV_PIX_FMT_YUVJ422P: return {Layout::I422, true};
    case AV_PIX_FMT_YUV444P: return {Layout::I444, false};
    case AV_PIX_FMT_YUVJ444P: return {Layout::I444, true};
    default: return {};
    }
}

int chromaShiftX(Layout l) { return l == Layout::I444 ? 0 : 1; }
int chromaShiftY(Layout l) { return l == Layout::I420 ? 1 : 0; }

} // namespace

PictureScaler::~PictureScaler()
{
    if (m_sws)
        sws_freeContext(m_sws);
}

bool PictureScaler::supportsDestination(int dstFormat)
{
    return dstFormat == AV_PIX_FMT_BGRA || dstFormat == AV_PIX_FMT_BGR0 || dstFormat == AV_PIX_FMT_RGB565LE;
}

bool PictureScaler::convert(const AVFrame* picture, CropRect crop, uint8_t* dst, int dstStride, int width,
    int height, int dstFormat)
{
    if (!picture || !dst || width <= 0 || height <= 0 || !supportsDestination(dstFormat))
        return false;
    if (crop.isEmpty())
        crop = CropRect{0, 0, picture->width, picture->height};
    if (crop.x < 0 || crop.y < 0 || (crop.x & 1) || (crop.y & 1) || crop.x + crop.w > picture->width
        || crop.y + crop.h > picture->height)
        return false;
    const int bytesPerPixel = dstFormat == AV_PIX_FMT_RGB565LE ? 2 : 4;
    if (dstStride < width * bytesPerPixel)
        return false;
    m_lastLibyuv = convertLibyuv(picture, crop, dst, dstStride, width, height, dstFormat);
    return m_lastLibyuv || convertSwscale(picture, crop, dst, dstStride, width, height, dstFormat);
}

bool PictureScaler::convertLibyuv(const AVFrame* picture, const CropRect& crop, uint8_t* dst, int dstStride,
    int width, int height, int dstFormat)
{
    const Source source = sourceOf(picture->format);
    if (source.layout == Layout::None || !picture->data[0] || !picture->data[1] || !picture->data[2])
        return false;
    const bool rgb565 = dstFormat == AV_PIX_FMT_RGB565LE;
    if (rgb565 && source.layout == Layout::I444)
        return false; // no such conversion in libyuv

    const int sx = chromaShiftX(source.layout), sy = chromaShiftY(source.layout);
    const uint8_t* y = picture->data[0] + ptrdiff_t(crop.y) * picture->linesize[0] + crop.x;
    const uint8_t* u = picture->data[1] + ptrdiff_t(crop.y >> sy) * picture->linesize[1] + (crop.x >> sx);
    const uint8_t* v = picture->data[2] + ptrdiff_t(crop.y >> sy) * picture->linesize[2] + (crop.x >> sx);
    int strideY = picture->linesize[0], strideU = picture->linesize[1], strideV = picture->linesize[2];

    if (crop.w != width || crop.h != height) {
        // Scale the planes first: at the usual shrink there are far fewer
        // destination pixels to convert than source ones.
        const int chromaW = (width + (1 << sx) - 1) >> sx;
        const int chromaH = (height + (1 << sy) - 1) >> sy;
        const size_t lumaSize = size_t(width) * size_t(height);
        const size_t chromaSize = size_t(chromaW) * size_t(chromaH);
        if (m_planes.size() < lumaSize + 2 * chromaSize)
            m_planes.resize(lumaSize + 2 * chromaSize);
        uint8_t* dy = m_planes.data();
        uint8_t* du = dy + lumaSize;
        uint8_t* dv = du + chromaSize;
        // Averaging boxes when shrinking by a whole factor (1920x1080 into
        // 480x270) keeps fine detail from aliasing; at other factors libyuv's
        // boxes sit off the pixel centres, its bilinear filter does not.
        const bool wholeFactor = crop.w % width == 0 && crop.h % height == 0 && crop.w / width >= 2
            && crop.h / height >= 2;
        const libyuv::FilterMode filter = wholeFactor ? libyuv::kFilterBox : libyuv::kFilterBilinear;
        int result = -1;
        switch (source.layout) {
        case Layout::I420:
            result = libyuv::I420Scale(y, strideY, u, strideU, v, strideV, crop.w, crop.h, dy, width, du, chromaW,
                dv, chromaW, width, height, filter);
            break;
        case Layout::I422:
            result = libyuv::I422Scale(y, strideY, u, strideU, v, strideV, crop.w, crop.h, dy, width, du, chromaW,
                dv, chromaW, width, height, filter);
            break;
        case Layout::I444:
            result = libyuv::I444Scale(y, strideY, u, strideU, v, strideV, crop.w, crop.h, dy, width, du, chromaW,
                dv, chromaW, width, height, filter);
            break;
        case Layout::None:
            break;
        }
        if (result != 0)
            return false;
        y = dy, u = du, v = dv;
        strideY = width, strideU = strideV = chromaW;
    }

    const libyuv::YuvConstants* matrix = source.fullRange ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    int result = -1;
    switch (source.layout) {
    case Layout::I420:
        result = rgb565
            ? libyuv::I420ToRGB565Matrix(y, strideY, u, strideU, v, strideV, dst, dstStride, matrix, width, height)
            : libyuv::I420ToARGBMatrix(y, strideY, u, strideU, v, strideV, dst, dstStride, matrix, width, height);
        break;
    case Layout::I422:
        result = rgb565
            ? libyuv::I422ToRGB565Matrix(y, strideY, u, strideU, v, strideV, dst, dstStride, matrix, width, height)
            : libyuv::I422ToARGBMatrix(y, strideY, u, strideU, v, strideV, dst, dstStride, matrix, width, height);
        break;
    case Layout::I444:
        result = libyuv::I444ToARGBMatrix(y, strideY, u, strideU, v, strideV, dst, dstStride, matrix, width, height);
        break;
    case Layout::None:
        break;
    }
    return result == 0;
}

bool PictureScaler::convertSwscale(const AVFrame* picture, const CropRect& crop, uint8_t* dst, int dstStride,
    int width, int height, int dstFormat)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || desc->comp[0].depth != 8)
        return false;
    const uint8_t* src[4] = {nullptr, nullptr, nullptr, nullptr};
    int srcStride[4] = {0, 0, 0, 0};
    for (int plane = 0; plane < 4 && picture->data[plane]; ++plane) {
        // Bytes per sample from the plane's components: two where chroma
        // samples are interleaved (NV12).
        int step = 1;
        bool chroma = false;
        for (int c = 0; c < desc->nb_components; ++c) {
            if (desc->comp[c].plane == plane) {
                step = desc->comp[c].step;
                chroma = chroma || ((c == 1 || c == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB));
            }
        }
        const int x = chroma ? crop.x >> desc->log2_chroma_w : crop.x;
        const int y = chroma ? crop.y >> desc->log2_chroma_h : crop.y;
        src[plane] = picture->data[plane] + ptrdiff_t(y) * picture->linesize[plane] + ptrdiff_t(x) * step;
        srcStride[plane] = picture->linesize[plane];
    }
    // sws_getCachedContext rebuilds the scaler on every call for some formats
    // (it normalises yuvj* before comparing), so keep our own key.
    const ScalerKey key{crop.w, crop.h, picture->format, width, height, dstFormat};
    if (!m_sws || !(key == m_swsKey)) {
        if (m_sws)
            sws_freeContext(m_sws);
        m_sws = sws_getContext(crop.w, crop.h, AVPixelFormat(picture->format), width, height,
            AVPixelFormat(dstFormat), SWS_BILINEAR, nullptr, nullptr, nullptr);
        m_swsKey = key;
    }
    if (!m_sws)
        return false;
    // libswscale may write past the end of a row: into rows of our own, then
    // copied, so that the destination's last row cannot overflow.
    const int bytesPerPixel = dstFormat == AV_PIX_FMT_RGB565LE ? 2 : 4;
    const int rowBytes = width * bytesPerPixel;
    const int scratchStride = (rowBytes + 63) / 64 * 64 + 64;
    const size_t scratchSize = size_t(scratchStride) * size_t(height);
    if (m_rows.size() < scratchSize)
        m_rows.resize(scratchSize);
    uint8_t* dstPlanes[4] = {m_rows.data(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {scratchStride, 0, 0, 0};
    if (sws_scale(m_sws, src, srcStride, 0, crop.h, dstPlanes, dstStrides) <= 0)
        return false;
    for (int row = 0; row < height; ++row)
        memcpy(dst + ptrdiff_t(row) * dstStride, m_rows.data() + ptrdiff_t(row) * scratchStride, size_t(rowBytes));
    return true;
}
