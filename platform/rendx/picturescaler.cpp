#include "picturescaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/row.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <immintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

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

// One conversion of planes to the destination's pixels, all at one size.
// With smoothChroma (ARGB only) the chroma is interpolated to every pixel
// instead of repeated.
bool toRgb(Layout layout, const libyuv::YuvConstants* matrix, const uint8_t* y, int strideY, const uint8_t* u,
    int strideU, const uint8_t* v, int strideV, uint8_t* dst, int dstStride, int width, int height, bool rgb565,
    bool smoothChroma = false)
{
    const libyuv::FilterMode chroma = smoothChroma ? libyuv::kFilterBilinear : libyuv::kFilterNone;
    int result = -1;
    switch (layout) {
    case Layout::I420:
        result = rgb565
            ? libyuv::I420ToRGB565Matrix(y, strideY, u, strideU, v, strideV, dst, dstStride, matrix, width, height)
            : libyuv::I420ToARGBMatrixFilter(y, strideY, u, strideU, v, strideV, dst, dstStride, matrix, width,
                height, chroma);
        break;
    case Layout::I422:
        result = rgb565
            ? libyuv::I422ToRGB565Matrix(y, strideY, u, strideU, v, strideV, dst, dstStride, matrix, width, height)
            : libyuv::I422ToARGBMatrixFilter(y, strideY, u, strideU, v, strideV, dst, dstStride, matrix, width,
                height, chroma);
        break;
    case Layout::I444:
        if (!rgb565)
            result = libyuv::I444ToARGBMatrix(y, strideY, u, strideU, v, strideV, dst, dstStride, matrix, width,
                height);
        break;
    case Layout::None:
        break;
    }
    return result == 0;
}

// Positions in 16.16 fixed point as libyuv's bilinear shrink takes them:
// pixel centres lined up, a step of src / dst.
int64_t stepOf(int src, int dst) { return (int64_t(src) << 16) / dst; }
int64_t firstOf(int64_t step) { return (step >> 1) - 32768; }

// A destination pixel at source position x (16.16) as the shrink rows take
// it from a window of `window` bytes starting at base: the shuffle indices of
// its two source pixels and their 7-bit weights. False where the pair does
// not lie within the window.
bool pairAt(int64_t x, int base, int window, uint8_t* pick, uint8_t* mix)
{
    const int offset = int(x >> 16) - base;
    if (offset < 0 || offset + 1 > window - 1)
        return false;
    const int f = int((x >> 9) & 127);
    pick[0] = uint8_t(offset);
    pick[1] = uint8_t(offset + 1);
    mix[0] = uint8_t(128 - f);
    mix[1] = uint8_t(f);
    return true;
}

bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Rows of 512-bit vectors, where the processor has them with byte shuffles
// across the whole vector; their pixels are those of the narrower rows.
const bool g_hasWideRows = [] {
    __builtin_cpu_init(); // this may run before the library's other constructors
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")
        && __builtin_cpu_supports("avx512vl");
}();
std::atomic<bool> g_wideRowsAllowed{true};

bool wideRows()
{
    return g_hasWideRows && g_wideRowsAllowed.load(std::memory_order_relaxed);
}

#define WIDE_ROWS __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vl")))

// GCC 12's 512-bit intrinsics start some results from an undefined vector,
// which its flow analysis reports as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__) // clang has no such warning and warns of the name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// One destination row from its luma row and the chroma rows that cover it
// (a chroma sample for two pixels), to 0xAARRGGBB pixels 32 at a time, in
// libyuv's arithmetic (its YuvConstants): the luma scaled by
// the high half of a multiply, the chroma weighed in signed bytes, sums
// saturated and shifted by 6. Its pixels are libyuv's, bit for bit.
//
// The 32 pixels' words are laid out so that the closing steps stay within
// each 128-bit lane: word k of lane L holds pixel 4L + k (k < 4) or
// 16 + 4L + k - 4, so that interleaving the low and the high words of each
// lane gives pixels 0-15 and 16-31 in order.
WIDE_ROWS void yuvToArgbRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* dst,
    const libyuv::YuvConstants* c, int width)
{
#define WIDE_CONSTANT(field) _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c->field)))
    const __m512i uvToB = WIDE_CONSTANT(kUVToB), uvToG = WIDE_CONSTANT(kUVToG), uvToR = WIDE_CONSTANT(kUVToR);
    const __m512i yToRgb = WIDE_CONSTANT(kYToRgb), yBias = WIDE_CONSTANT(kYBiasToRgb);
#undef WIDE_CONSTANT
    const __m512i bias = _mm512_set1_epi8(char(0x80));
    const __m512i alpha = _mm512_set1_epi16(255);
    // Each word's pixel in the layout above, its luma byte twice (the luma
    // times 0x0101), and its (u, v) from u in bytes 0-15 and v in 16-31.
    alignas(64) static const uint8_t lumaIndex[64] = {0, 0, 1, 1, 2, 2, 3, 3, 16, 16, 17, 17, 18, 18, 19, 19, 4, 4,
        5, 5, 6, 6, 7, 7, 20, 20, 21, 21, 22, 22, 23, 23, 8, 8, 9, 9, 10, 10, 11, 11, 24, 24, 25, 25, 26, 26, 27, 27,
        12, 12, 13, 13, 14, 14, 15, 15, 28, 28, 29, 29, 30, 30, 31, 31};
    alignas(64) static const uint8_t uvIndex[64] = {0, 16, 0, 16, 1, 17, 1, 17, 8, 24, 8, 24, 9, 25, 9, 25, 2, 18,
        2, 18, 3, 19, 3, 19, 10, 26, 10, 26, 11, 27, 11, 27, 4, 20, 4, 20, 5, 21, 5, 21, 12, 28, 12, 28, 13, 29, 13,
        29, 6, 22, 6, 22, 7, 23, 7, 23, 14, 30, 14, 30, 15, 31, 15, 31};
    // Within each lane, bytes (first, second) of a pair of saturated halves
    // side by side: the (b, g) and the (r, a) bytes of each pixel.
    const __m512i pairs = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
    const __m512i lumaIdx = _mm512_load_si512(lumaIndex);
    const __m512i uvIdx = _mm512_load_si512(uvIndex);
    for (int x = 0; x < width; x += 32) {
        // The row's last pixels through masks: nothing read or written past it.
        const int n = std::min(32, width - x);
        const int chroma = (n + 1) >> 1;
        const __mmask32 lumaMask = n == 32 ? ~0u : (1u << n) - 1;
        const __mmask16 chromaMask = chroma == 16 ? 0xffff : __mmask16((1u << chroma) - 1);
        const __m128i u8 = _mm_maskz_loadu_epi8(chromaMask, u + (x >> 1));
        const __m128i v8 = _mm_maskz_loadu_epi8(chromaMask, v + (x >> 1));
        const __m512i uvSrc = _mm512_castsi256_si512(_mm256_inserti128_si256(_mm256_castsi128_si256(u8), v8, 1));
        const __m512i uv = _mm512_sub_epi8(_mm512_permutexvar_epi8(uvIdx, uvSrc), bias);
        const __m512i ySrc = _mm512_castsi256_si512(_mm256_maskz_loadu_epi8(lumaMask, y + x));
        const __m512i luma = _mm512_add_epi16(_mm512_mulhi_epu16(_mm512_permutexvar_epi8(lumaIdx, ySrc), yToRgb), yBias);
        const __m512i b = _mm512_srai_epi16(_mm512_adds_epi16(_mm512_maddubs_epi16(uvToB, uv), luma), 6);
        const __m512i g = _mm512_srai_epi16(_mm512_subs_epi16(luma, _mm512_maddubs_epi16(uvToG, uv)), 6);
        const __m512i r = _mm512_srai_epi16(_mm512_adds_epi16(_mm512_maddubs_epi16(uvToR, uv), luma), 6);
        // Saturated to bytes: each lane's 8 b then 8 g, and 8 r then 8 alpha.
        const __m512i bg = _mm512_shuffle_epi8(_mm512_packus_epi16(b, g), pairs);
        const __m512i ra = _mm512_shuffle_epi8(_mm512_packus_epi16(r, alpha), pairs);
        const __m512i first = _mm512_unpacklo_epi16(bg, ra);
        const __m512i second = _mm512_unpackhi_epi16(bg, ra);
        if (n == 32) {
            _mm512_storeu_si512(dst + 4 * x, first);
            _mm512_storeu_si512(dst + 4 * x + 64, second);
        } else {
            _mm512_mask_storeu_epi32(dst + 4 * x, n >= 16 ? 0xffff : __mmask16((1u << n) - 1), first);
            _mm512_mask_storeu_epi32(dst + 4 * x + 64, n > 16 ? __mmask16((1u << (n - 16)) - 1) : 0, second);
        }
    }
}

// One row: each group of 8 destination pixels from 16 source bytes, picked
// into (left, right) pairs and weighed in 7 bits. Pixels are biased to signed
// bytes for the multiply (weights sum to 128) and the bias added back. Where
// the 8 pixels' sources span more than 16 bytes (a shrink by more than 2),
// the first four take their pairs from one 16-byte window and the last four
// from a second one (startB, pickB), so that a group still gives 8 pixels.
template <bool kTwoWindows>
__attribute__((target("ssse3"))) void shrinkRow(const uint8_t* row, uint8_t* dst, int groups, const int* start,
    const uint8_t* pick, const int* startB, const uint8_t* pickB, const uint8_t* mix)
{
    const __m128i bias = _mm_set1_epi8(char(0x80));
    const __m128i round = _mm_set1_epi16(128 * 128 + 64);
    for (int g = 0; g < groups; ++g) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + start[g]));
        __m128i pairs = _mm_shuffle_epi8(src, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pick + 16 * g)));
        if (kTwoWindows) {
            const __m128i srcB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + startB[g]));
            pairs = _mm_or_si128(pairs,
                _mm_shuffle_epi8(srcB, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pickB + 16 * g))));
        }
        const __m128i sum = _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + 16 * g)),
            _mm_xor_si128(pairs, bias));
        const __m128i out = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(sum, round), 7), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8 * g), out);
    }
}

// The same as shrinkRow, 32 destination pixels a group whose pairs lie in one
// 64-byte window of the row; the last group may end where the row ends and
// overlap the one before.
WIDE_ROWS void shrinkRowWide(const uint8_t* row, uint8_t* dst, int dstW, int groups, const int* start,
    const uint8_t* pick, const uint8_t* mix)
{
    const __m512i bias = _mm512_set1_epi8(char(0x80));
    const __m512i round = _mm512_set1_epi16(128 * 128 + 64);
    for (int g = 0; g < groups; ++g) {
        const __m512i src = _mm512_loadu_si512(row + start[g]);
        const __m512i pairs = _mm512_permutexvar_epi8(_mm512_loadu_si512(pick + 64 * g), src);
        const __m512i sum = _mm512_maddubs_epi16(_mm512_loadu_si512(mix + 64 * g), _mm512_xor_si512(pairs, bias));
        const __m256i out = _mm512_cvtepi16_epi8(_mm512_srli_epi16(_mm512_add_epi16(sum, round), 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + std::min(32 * g, dstW - 32)), out);
    }
}

// A row blended between two, top * (256 - f) + bottom * f, rounded: what
// libyuv's row blend gives, bit for bit (a copy at 0, an average at 128).
WIDE_ROWS void blendRowWide(const uint8_t* top, const uint8_t* bottom, uint8_t* dst, int width, int f)
{
    const __m512i bias = _mm512_set1_epi8(char(0x80));
    const __m512i weights = _mm512_set1_epi16(short((f << 8) | (256 - f)));
    for (int x = 0; x < width; x += 64) {
        const int n = std::min(64, width - x);
        const __mmask64 mask = n == 64 ? ~__mmask64(0) : (__mmask64(1) << n) - 1;
        const __m512i a = _mm512_maskz_loadu_epi8(mask, top + x);
        const __m512i b = _mm512_maskz_loadu_epi8(mask, bottom + x);
        __m512i out;
        if (f == 0) {
            out = a;
        } else if (f == 128) {
            out = _mm512_avg_epu8(a, b);
        } else {
            const __m512i low = _mm512_maddubs_epi16(weights, _mm512_sub_epi8(_mm512_unpacklo_epi8(a, b), bias));
            const __m512i high = _mm512_maddubs_epi16(weights, _mm512_sub_epi8(_mm512_unpackhi_epi8(a, b), bias));
            const __m512i round = _mm512_set1_epi16(short(0x8080));
            out = _mm512_packus_epi16(_mm512_srli_epi16(_mm512_add_epi16(low, round), 8),
                _mm512_srli_epi16(_mm512_add_epi16(high, round), 8));
        }
        _mm512_mask_storeu_epi8(dst + x, mask, out);
    }
}

#pragma GCC diagnostic pop

// The scaled planes are scratch for one conversion, shared by the scalers of
// all ports: a new window's first picture then mostly takes planes another
// window has already written, instead of fresh memory (slow to map).
constexpr size_t kSparePlanes = 8;
std::mutex g_planesMutex;
std::vector<std::vector<uint8_t>>& sparePlanes() // guarded by g_planesMutex
{
    static auto* spare = new std::vector<std::vector<uint8_t>>; // not freed at exit
    return *spare;
}

// Scratch taken from the shared ones, given back when it goes.
class ScratchPlanes
{
public:
    ScratchPlanes() = default;
    ~ScratchPlanes()
    {
        if (!m_taken)
            return;
        std::lock_guard<std::mutex> lock(g_planesMutex);
        std::vector<std::vector<uint8_t>>& spare = sparePlanes();
        if (spare.size() < kSparePlanes)
            spare.push_back(std::move(m_planes));
        // else freed here: more scalers were at work at once than are kept
    }
    ScratchPlanes(const ScratchPlanes&) = delete;
    ScratchPlanes& operator=(const ScratchPlanes&) = delete;

    // At least size bytes, until this goes.
    uint8_t* take(size_t size)
    {
        if (!m_taken) {
            m_taken = true;
            std::lock_guard<std::mutex> lock(g_planesMutex);
            std::vector<std::vector<uint8_t>>& spare = sparePlanes();
            if (!spare.empty()) {
                // The largest, so that one size in use does not push out another.
                auto largest = std::max_element(spare.begin(), spare.end(),
                    [](const auto& a, const auto& b) { return a.size() < b.size(); });
                m_planes.swap(*largest);
                spare.erase(largest);
            }
        }
        if (m_planes.size() < size)
            m_planes.resize(size);
        return m_planes.data();
    }

private:
    bool m_taken = false;
    std::vector<uint8_t> m_planes;
};

} // namespace

void PictureScaler::allowWideRows(bool allowed)
{
    g_wideRowsAllowed = allowed;
}

bool PictureScaler::hasWideRows()
{
    return g_hasWideRows;
}

void PictureScaler::freeSpareScratch()
{
    std::vector<std::vector<uint8_t>> spare;
    {
        std::lock_guard<std::mutex> lock(g_planesMutex);
        spare.swap(sparePlanes());
    }
}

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

    const libyuv::YuvConstants* matrix = source.fullRange ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    const bool doubled = width == 2 * crop.w && height == 2 * crop.h;
    if (!rgb565 && int64_t(width) * height > int64_t(crop.w) * crop.h && !doubled) {
        // Enlarging: convert the picture's fewer pixels once, the chroma
        // interpolated to every pixel so that colours stay as smooth as the
        // light, and scale the ARGB result. Scaling three planes to the
        // window and converting every window pixel costs about twice as much
        // (a 640x360 picture in a 1920x1080 window). libyuv doubles planes
        // with rows of its own, faster than either.
        const size_t argbSize = size_t(crop.w) * size_t(crop.h) * 4;
        if (m_argb.size() < argbSize)
            m_argb.resize(argbSize);
        return toRgb(source.layout, matrix, y, strideY, u, strideU, v, strideV, m_argb.data(), crop.w * 4, crop.w,
                   crop.h, false, true)
            && libyuv::ARGBScale(m_argb.data(), crop.w * 4, crop.w, crop.h, dst, dstStride, width, height,
                   libyuv::kFilterBilinear)
            == 0;
    }

    ScratchPlanes planes; // what y, u and v point into once scaled
    if (crop.w != width || crop.h != height) {
        // Scale the planes first: at the usual shrink there are far fewer
        // destination pixels to convert than source ones.
        const int chromaW = (width + (1 << sx) - 1) >> sx;
        const int chromaH = (height + (1 << sy) - 1) >> sy;
        const int srcChromaW = (crop.w + (1 << sx) - 1) >> sx;
        const int srcChromaH = (crop.h + (1 << sy) - 1) >> sy;
        // Averaging boxes when shrinking by a whole factor (1920x1080 into
        // 480x270) keeps fine detail from aliasing; at other factors libyuv's
        // boxes sit off the pixel centres, its bilinear filter does not.
        const bool wholeFactor = crop.w % width == 0 && crop.h % height == 0 && crop.w / width >= 2
            && crop.h / height >= 2;
        const libyuv::FilterMode filter = wholeFactor ? libyuv::kFilterBox : libyuv::kFilterBilinear;
        Strips strips;
        if (planStrips(picture, crop, dst, dstStride, width, height, dstFormat, &strips))
            return convertStrips(strips, 0, picture->height) == height;
        const size_t lumaSize = size_t(width) * size_t(height);
        const size_t chromaSize = size_t(chromaW) * size_t(chromaH);
        uint8_t* dy = planes.take(lumaSize + 2 * chromaSize);
        uint8_t* du = dy + lumaSize;
        uint8_t* dv = du + chromaSize;
        const struct {
            const uint8_t* src;
            int stride, srcW, srcH;
            uint8_t* dst;
            int dstW, dstH;
        } scaled[3] = {{y, strideY, crop.w, crop.h, dy, width, height},
            {u, strideU, srcChromaW, srcChromaH, du, chromaW, chromaH},
            {v, strideV, srcChromaW, srcChromaH, dv, chromaW, chromaH}};
        for (const auto& p : scaled) {
            if (filter == libyuv::kFilterBox || !shrinkPlane(p.src, p.stride, p.srcW, p.srcH, p.dst, p.dstW, p.dstH))
                libyuv::ScalePlane(p.src, p.stride, p.srcW, p.srcH, p.dst, p.dstW, p.dstW, p.dstH, filter);
        }
        y = dy, u = du, v = dv;
        strideY = width, strideU = strideV = chromaW;
    }

    return toRgb(source.layout, matrix, y, strideY, u, strideU, v, strideV, dst, dstStride, width, height, rgb565);
}

bool PictureScaler::planStrips(const AVFrame* picture, const CropRect& crop, uint8_t* dst, int dstStride,
    int width, int height, int dstFormat, Strips* plan)
{
    const Source source = sourceOf(picture->format);
    if (source.layout == Layout::None || !picture->data[0] || !picture->data[1] || !picture->data[2])
        return false;
    const bool rgb565 = dstFormat == AV_PIX_FMT_RGB565LE;
    if (rgb565 && source.layout == Layout::I444)
        return false;
    if (crop.w == width && crop.h == height)
        return false;
    const bool doubled = width == 2 * crop.w && height == 2 * crop.h;
    if (!rgb565 && int64_t(width) * height > int64_t(crop.w) * crop.h && !doubled)
        return false; // enlarged as ARGB
    if (crop.w % width == 0 && crop.h % height == 0 && crop.w / width >= 2 && crop.h / height >= 2)
        return false; // averaged in boxes
    const int sx = chromaShiftX(source.layout), sy = chromaShiftY(source.layout);
    Strips& p = *plan;
    p.width = width;
    p.height = height;
    p.chromaW = (width + (1 << sx) - 1) >> sx;
    p.chromaH = (height + (1 << sy) - 1) >> sy;
    p.srcW = crop.w;
    p.srcH = crop.h;
    p.srcChromaW = (crop.w + (1 << sx) - 1) >> sx;
    p.srcChromaH = (crop.h + (1 << sy) - 1) >> sy;
    if (!shrinkable(p.srcW, p.srcH, width, height) || !shrinkable(p.srcChromaW, p.srcChromaH, p.chromaW, p.chromaH))
        return false;
    p.layout = int(source.layout);
    p.matrix = source.fullRange ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    p.rgb565 = rgb565;
    p.shiftY = sy;
    p.top = crop.y;
    p.pictureHeight = picture->height;
    p.y = picture->data[0] + ptrdiff_t(crop.y) * picture->linesize[0] + crop.x;
    p.u = picture->data[1] + ptrdiff_t(crop.y >> sy) * picture->linesize[1] + (crop.x >> sx);
    p.v = picture->data[2] + ptrdiff_t(crop.y >> sy) * picture->linesize[2] + (crop.x >> sx);
    p.strideY = picture->linesize[0];
    p.strideU = picture->linesize[1];
    p.strideV = picture->linesize[2];
    p.dst = dst;
    p.dstStride = dstStride;
    return true;
}

// Strips of destination rows, scaled and converted in turn: the scaled rows
// stay in this core's cache between the two, and no plane-sized scratch goes
// from core to core.
int PictureScaler::convertStrips(const Strips& p, int fromRow, int sourceRows)
{
    // The last source row a destination row blends, for a plane of srcH rows
    // shrunk to dstH.
    const auto lastSourceRow = [](int srcH, int dstH, int row) {
        const int64_t stepY = stepOf(srcH, dstH);
        const int yi = int(std::min(firstOf(stepY) + stepY * row, int64_t(srcH - 1) << 16) >> 16);
        return std::min(yi + 1, srcH - 1);
    };
    // Picture rows above sourceRows are final (all of them once it reaches
    // the bottom); chroma rows as far as their luma rows are.
    const bool whole = sourceRows >= p.pictureHeight;
    const int lumaReady = whole ? INT_MAX : sourceRows - p.top;
    const int chromaReady = whole ? INT_MAX : (sourceRows >> p.shiftY) - (p.top >> p.shiftY);

    const int strip = kStripRows;
    const size_t lumaStrip = size_t(p.width) * strip;
    const size_t chromaStrip = size_t(p.chromaW) * size_t(strip >> p.shiftY);
    if (m_strip.size() < lumaStrip + 2 * chromaStrip)
        m_strip.resize(lumaStrip + 2 * chromaStrip);
    const bool wideConversion = !p.rgb565 && Layout(p.layout) != Layout::I444 && wideRows();
    uint8_t* sy0 = m_strip.data();
    uint8_t* su0 = sy0 + lumaStrip;
    uint8_t* sv0 = su0 + chromaStrip;
    int row = fromRow;
    for (; row < p.height; row += strip) {
        const int rows = std::min(strip, p.height - row);
        const int chromaRow = row >> p.shiftY;
        const int chromaRows = std::min(p.chromaH, (row + rows + (1 << p.shiftY) - 1) >> p.shiftY) - chromaRow;
        if (!whole
            && (lastSourceRow(p.srcH, p.height, row + rows - 1) >= lumaReady
                || lastSourceRow(p.srcChromaH, p.chromaH, chromaRow + chromaRows - 1) >= chromaReady))
            break;
        shrinkRows(p.y, p.strideY, p.srcW, p.srcH, sy0, p.width, p.height, row, rows);
        shrinkRows(p.u, p.strideU, p.srcChromaW, p.srcChromaH, su0, p.chromaW, p.chromaH, chromaRow, chromaRows);
        shrinkRows(p.v, p.strideV, p.srcChromaW, p.srcChromaH, sv0, p.chromaW, p.chromaH, chromaRow, chromaRows);
        if (wideConversion) {
            for (int r = 0; r < rows; ++r) {
                const ptrdiff_t chromaAt = ptrdiff_t(r >> p.shiftY) * p.chromaW;
                yuvToArgbRow(sy0 + ptrdiff_t(r) * p.width, su0 + chromaAt, sv0 + chromaAt,
                    p.dst + ptrdiff_t(row + r) * p.dstStride, static_cast<const libyuv::YuvConstants*>(p.matrix),
                    p.width);
            }
        } else if (!toRgb(Layout(p.layout), static_cast<const libyuv::YuvConstants*>(p.matrix), sy0, p.width, su0,
                p.chromaW, sv0, p.chromaW, p.dst + ptrdiff_t(row) * p.dstStride, p.dstStride, p.width, rows,
                p.rgb565)) {
            return -1;
        }
    }
    return std::min(row, p.height);
}

int PictureScaler::convertReady(const AVFrame* picture, CropRect crop, uint8_t* dst, int dstStride, int width,
    int height, int dstFormat, int fromRow, int sourceRows)
{
    if (!picture || !dst || width <= 0 || height <= 0 || !supportsDestination(dstFormat) || fromRow < 0
        || (fromRow % kStripRows != 0 && fromRow != height) || fromRow > height)
        return -1;
    if (crop.isEmpty())
        crop = CropRect{0, 0, picture->width, picture->height};
    if (crop.x < 0 || crop.y < 0 || (crop.x & 1) || (crop.y & 1) || crop.x + crop.w > picture->width
        || crop.y + crop.h > picture->height)
        return -1;
    const int bytesPerPixel = dstFormat == AV_PIX_FMT_RGB565LE ? 2 : 4;
    if (dstStride < width * bytesPerPixel)
        return -1;
    Strips strips;
    if (!planStrips(picture, crop, dst, dstStride, width, height, dstFormat, &strips))
        return -1;
    return convertStrips(strips, fromRow, sourceRows);
}

const PictureScaler::ColumnTable* PictureScaler::columnTable(int srcW, int dstW)
{
    for (const ColumnTable& t : m_columns) {
        if (t.srcW == srcW && t.dstW == dstW)
            return t.group ? &t : nullptr;
    }
    ColumnTable& t = m_columns[m_nextColumns];
    m_nextColumns = (m_nextColumns + 1) % 2;
    t = ColumnTable();
    t.srcW = srcW;
    t.dstW = dstW;
    const int64_t step = stepOf(srcW, dstW);
    const int64_t first = firstOf(step);
    // The pairs of a group's pixels must lie within 16 source bytes, or
    // within two windows of 16 (four pixels each) for larger steps.
    const bool twoWindows = step > (2 << 16);
    const int groups = dstW / kGroup;
    // A width that is no multiple of the group ends with one more group,
    // over the last kGroup pixels (the ones before it written twice alike).
    const int made = groups + (dstW % kGroup != 0 && groups > 0 ? 1 : 0);
    t.start.resize(size_t(made));
    t.pick.resize(size_t(made) * 16);
    t.mix.resize(size_t(made) * 16);
    if (twoWindows) {
        t.startB.resize(size_t(made));
        t.pickB.resize(size_t(made) * 16);
    }
    for (int g = 0; g < made; ++g) {
        const int firstPixel = g < groups ? g * kGroup : dstW - kGroup;
        const int base = int((first + step * firstPixel) >> 16);
        const int baseB = twoWindows ? int((first + step * (firstPixel + kGroup / 2)) >> 16) : base;
        t.start[size_t(g)] = base;
        if (twoWindows)
            t.startB[size_t(g)] = baseB;
        for (int k = 0; k < kGroup; ++k) {
            const bool second = twoWindows && k >= kGroup / 2;
            uint8_t* pick = &t.pick[size_t(g) * 16 + 2 * size_t(k)];
            uint8_t* other = twoWindows ? &t.pickB[size_t(g) * 16 + 2 * size_t(k)] : nullptr;
            uint8_t* mix = &t.mix[size_t(g) * 16 + 2 * size_t(k)];
            if (second)
                std::swap(pick, other);
            if (other)
                other[0] = other[1] = 0x80; // zero: the other window gives this pixel
            if (!pairAt(first + step * (firstPixel + k), second ? baseB : base, 16, pick, mix))
                return nullptr; // t.group stays 0: libyuv for this width
        }
    }
    t.group = kGroup;
    // Groups of the wide rows: 32 pixels whose pairs lie in one 64-byte
    // window, for steps up to about 1.9 (none where a group spans more).
    if (g_hasWideRows && dstW >= kWideGroup) {
        const int wideGroups = dstW / kWideGroup;
        const int wideMade = wideGroups + (dstW % kWideGroup != 0 ? 1 : 0);
        t.wideStart.assign(size_t(wideMade), 0);
        t.widePick.assign(size_t(wideMade) * 2 * kWideGroup, 0);
        t.wideMix.assign(size_t(wideMade) * 2 * kWideGroup, 0);
        for (int g = 0; g < wideMade; ++g) {
            const int firstPixel = g < wideGroups ? g * kWideGroup : dstW - kWideGroup;
            const int base = int((first + step * firstPixel) >> 16);
            t.wideStart[size_t(g)] = base;
            for (int k = 0; k < kWideGroup; ++k) {
                const size_t at = size_t(g) * 2 * kWideGroup + 2 * size_t(k);
                if (!pairAt(first + step * (firstPixel + k), base, 2 * kWideGroup, &t.widePick[at],
                        &t.wideMix[at])) {
                    t.wideStart.clear(); // narrow rows for this width
                    return &t;
                }
            }
        }
    }
    return &t;
}

bool PictureScaler::shrinkable(int srcW, int srcH, int dstW, int dstH)
{
    // libyuv has fast rows of its own for halves, three quarters and three
    // eighths, and enlarges; the general shrink goes pixel by pixel.
    if (!hasSsse3() || dstW >= srcW || dstH > srcH || 2 * dstW == srcW || 4 * dstW == 3 * srcW
        || 8 * dstW == 3 * srcW || stepOf(srcW, dstW) > (4 << 16) + (1 << 15))
        return false;
    return columnTable(srcW, dstW) != nullptr;
}

bool PictureScaler::shrinkPlane(const uint8_t* src, int srcStride, int srcW, int srcH, uint8_t* dst, int dstW,
    int dstH)
{
    if (!shrinkable(srcW, srcH, dstW, dstH))
        return false;
    shrinkRows(src, srcStride, srcW, srcH, dst, dstW, dstH, 0, dstH);
    return true;
}

void PictureScaler::shrinkRows(const uint8_t* src, int srcStride, int srcW, int srcH, uint8_t* dst, int dstW,
    int dstH, int firstRow, int rows)
{
    const ColumnTable* columns = columnTable(srcW, dstW); // made by shrinkable()
    // Full groups, then the last one over the row's end (none when the row is
    // shorter than a group: pixel by pixel then).
    const int groups = dstW / kGroup;
    const bool tail = int(columns->start.size()) > groups;
    const int done = groups > 0 ? dstW : 0;
    const int64_t stepX = stepOf(srcW, dstW);
    const int64_t firstX = firstOf(stepX);
    // Rows blended in height, with room for the last group's read (16 bytes,
    // or 64 for the wide rows).
    if (m_row.size() < size_t(srcW) + 64)
        m_row.resize(size_t(srcW) + 64);
    const bool wideBlend = wideRows();
    const bool wide = wideBlend && !columns->wideStart.empty();
    const int64_t stepY = stepOf(srcH, dstH);
    const int64_t lastY = int64_t(srcH - 1) << 16;
    const bool two = !columns->startB.empty();
    const auto shrinkGroups = [&](uint8_t* out, int from, int count) {
        const int* startB = two ? columns->startB.data() + from : nullptr;
        const uint8_t* pickB = two ? columns->pickB.data() + 16 * size_t(from) : nullptr;
        if (two)
            shrinkRow<true>(m_row.data(), out, count, columns->start.data() + from,
                columns->pick.data() + 16 * size_t(from), startB, pickB, columns->mix.data() + 16 * size_t(from));
        else
            shrinkRow<false>(m_row.data(), out, count, columns->start.data() + from,
                columns->pick.data() + 16 * size_t(from), nullptr, nullptr, columns->mix.data() + 16 * size_t(from));
    };
    for (int row = firstRow; row < firstRow + rows; ++row) {
        const int64_t y = std::min(firstOf(stepY) + stepY * row, lastY);
        const int yi = int(y >> 16);
        const int yf = int((y >> 8) & 255);
        const uint8_t* top = src + ptrdiff_t(yi) * srcStride;
        const uint8_t* bottom = yi + 1 < srcH ? top + srcStride : top;
        if (wideBlend)
            blendRowWide(top, bottom, m_row.data(), srcW, yf);
        else
            libyuv::InterpolatePlane(top, srcStride, bottom, srcStride, m_row.data(), srcW, srcW, 1, yf);
        uint8_t* out = dst + ptrdiff_t(row - firstRow) * dstW;
        if (wide) {
            shrinkRowWide(m_row.data(), out, dstW, int(columns->wideStart.size()), columns->wideStart.data(),
                columns->widePick.data(), columns->wideMix.data());
            continue;
        }
        shrinkGroups(out, 0, groups);
        if (tail)
            shrinkGroups(out + dstW - kGroup, groups, 1);
        for (int x = done; x < dstW; ++x) {
            const int64_t at = firstX + stepX * x;
            const int xi = int(at >> 16);
            const int f = int((at >> 9) & 127);
            const int right = xi + 1 < srcW ? m_row[size_t(xi) + 1] : m_row[size_t(xi)];
            out[x] = uint8_t((m_row[size_t(xi)] * (128 - f) + right * f + 64) >> 7);
        }
    }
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
