#pragma once

// Scales a region of a decoded picture to a destination size and converts it
// to the window's pixels in one pass over the destination: the planes are
// scaled in YUV and then converted once into the destination rows, a strip
// of rows at a time where this scaler's own shrink rows take all three planes;
// when enlarging, the region is converted at its own size and the ARGB
// pixels scaled into the destination.
// Pictures in 8-bit planar YUV 4:2:0, 4:2:2 and 4:4:4 (limited range, or full
// range for the yuvj formats) take that route; anything else goes through
// libswscale. Colours follow BT.601 as the pixel format says, as libswscale's
// defaults do, so the route taken does not change what the user sees.
//
// On processors with 512-bit vectors and byte shuffles across them, the strip
// route's rows use them; the pixels are the same either way.
//
// One scaler per port thread: it keeps its fallback context from one picture
// to the next. The scratch planes of a shrink by libyuv are shared by all
// scalers.

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

struct CropRect {
    int x = 0, y = 0, w = 0, h = 0; // picture pixels; empty = the whole picture
    bool isEmpty() const { return w <= 0 || h <= 0; }
};

class PictureScaler
{
public:
    PictureScaler() = default;
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // Destination pixels: 32-bit little-endian 0xAARRGGBB (AV_PIX_FMT_BGRA or
    // AV_PIX_FMT_BGR0), or 16-bit little-endian RGB 5:6:5 (AV_PIX_FMT_RGB565LE).
    static bool supportsDestination(int dstFormat);

    // Scales crop (a region inside the picture, on even x and y; empty for the
    // whole picture) to width x height pixels of dstFormat at dst, rows
    // dstStride bytes apart. False when the picture or destination cannot be
    // converted; dst is then left as it was.
    bool convert(const AVFrame* picture, CropRect crop, uint8_t* dst, int dstStride, int width, int height,
        int dstFormat);

    // The same conversion made while the picture is still being decoded: the
    // destination rows from fromRow on (a multiple of stripRows(), or height
    // once all are made) that the picture's rows above sourceRows already
    // give, a strip at a time; the picture's height or more gives all of
    // them. Returns the row to go on from (height once all are made), or -1
    // when this picture and destination take another route (convert() then
    // does it whole) or cannot be converted.
    int convertReady(const AVFrame* picture, CropRect crop, uint8_t* dst, int dstStride, int width, int height,
        int dstFormat, int fromRow, int sourceRows);
    static constexpr int stripRows() { return kStripRows; }

    // Frees the scratch planes kept for the next conversions (the scalers
    // share them).
    static void freeSpareScratch();

    // Whether this processor has the scaler's 512-bit rows, and whether the
    // scalers may use them (for tests and benches: their pixels are the same).
    static bool hasWideRows();
    static void allowWideRows(bool allowed);

    // Which route the last successful convert took (for tests and benches).
    bool lastUsedLibyuv() const { return m_lastLibyuv; }

private:
    bool convertLibyuv(const AVFrame* picture, const CropRect& crop, uint8_t* dst, int dstStride, int width,
        int height, int dstFormat);
    bool convertSwscale(const AVFrame* picture, const CropRect& crop, uint8_t* dst, int dstStride, int width,
        int height, int dstFormat);
    // The route in strips: a shrink by this scaler's own rows of all three
    // planes, then converted a strip of destination rows at a time.
    struct Strips {
        int layout = 0;
        const void* matrix = nullptr; // libyuv::YuvConstants
        bool rgb565 = false;
        int shiftY = 0;
        int top = 0, pictureHeight = 0; // the crop's first row; the picture's rows
        const uint8_t *y = nullptr, *u = nullptr, *v = nullptr;
        int strideY = 0, strideU = 0, strideV = 0;
        int srcW = 0, srcH = 0, srcChromaW = 0, srcChromaH = 0;
        int width = 0, height = 0, chromaW = 0, chromaH = 0;
        uint8_t* dst = nullptr;
        int dstStride = 0;
    };
    // False when the picture and destination take another route.
    bool planStrips(const AVFrame* picture, const CropRect& crop, uint8_t* dst, int dstStride, int width, int height,
        int dstFormat, Strips* plan);
    // Rows from fromRow on as far as the picture's rows above sourceRows give
    // them; the next row, or -1 when a conversion failed.
    int convertStrips(const Strips& plan, int fromRow, int sourceRows);
    // Bilinear shrink of one plane by less than about 4.6 in width (and any
    // shrink in height); false when the plane does not fit it and libyuv
    // must do it.
    bool shrinkPlane(const uint8_t* src, int srcStride, int srcW, int srcH, uint8_t* dst, int dstW, int dstH);
    // Whether shrinkPlane takes a plane of that size (its column table made).
    bool shrinkable(int srcW, int srcH, int dstW, int dstH);
    // Rows firstRow.. of the shrunk plane into dst (rows dstW bytes apart,
    // dst holding the first of them); shrinkable() said yes for the sizes.
    void shrinkRows(const uint8_t* src, int srcStride, int srcW, int srcH, uint8_t* dst, int dstW, int dstH,
        int firstRow, int rows);
    static constexpr int kStripRows = 16; // destination rows scaled, then converted, in turn

    // Where each group of destination pixels of a row takes its two source
    // pixels and their weights, for one source and destination width.
    static constexpr int kGroup = 8; // destination pixels per group
    static constexpr int kWideGroup = 32; // likewise in the wide rows
    struct ColumnTable {
        int srcW = 0, dstW = 0;
        int group = 0;              // kGroup once made; 0: the width is left to libyuv
        std::vector<int> start;     // per group: its first source pixel
        std::vector<uint8_t> pick;  // per group: 16 shuffle indices, pairs of source pixels
        std::vector<int> startB;    // steps over 2: per group, the window of its last four pixels
        std::vector<uint8_t> pickB; // likewise their shuffle indices (the others' zeroed)
        std::vector<uint8_t> mix;   // per group: 16 weights, (128 - f, f) per pixel
        // Likewise for groups of kWideGroup pixels (empty: none at this width).
        std::vector<int> wideStart;
        std::vector<uint8_t> widePick;
        std::vector<uint8_t> wideMix;
    };
    const ColumnTable* columnTable(int srcW, int dstW);

    std::vector<uint8_t> m_argb;   // the region converted at its own size, to be enlarged
    std::vector<uint8_t> m_rows;   // libswscale's output rows
    std::vector<uint8_t> m_row;    // one source row blended between two, for shrinkPlane
    std::vector<uint8_t> m_strip;  // a strip of scaled planes, converted before the next
    ColumnTable m_columns[2];      // luma and chroma widths in use
    int m_nextColumns = 0;

    struct ScalerKey {
        int srcW = 0, srcH = 0, srcFormat = -1, dstW = 0, dstH = 0, dstFormat = -1;
        bool operator==(const ScalerKey& o) const
        {
            return srcW == o.srcW && srcH == o.srcH && srcFormat == o.srcFormat && dstW == o.dstW
                && dstH == o.dstH && dstFormat == o.dstFormat;
        }
    };
    SwsContext* m_sws = nullptr;
    ScalerKey m_swsKey; // what m_sws was built for
    bool m_lastLibyuv = false;
};
