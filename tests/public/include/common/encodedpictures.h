#pragma once

// Pictures written as common encoders write them, for the reader's tests: a
// photo-like picture (smooth colours with grain, so that its coded data is
// as dense as a camera's), and libjpeg and libpng writers with the settings
// those encoders use (sampling, quality, progressive scans, arithmetic
// coding, Huffman tables; PNG depth, colours, filters and the size of the
// data chunks). Header only; link libjpeg and libpng.

#include <QByteArray>
#include <QByteArrayList>
#include <QImage>
#include <QSize>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace encodedpictures {

// Smooth colours that change across and down with a grain of a few levels:
// a photograph's detail, made the same every time.
inline QImage Photo(const QSize& size, bool alpha = false)
{
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::vector<int> across(size_t(size.width())), down(size_t(size.height()));
    for (int x = 0; x < size.width(); ++x)
        across[size_t(x)] = int(60 * std::sin(x / 97.0) + 40 * std::sin(x / 13.0));
    for (int y = 0; y < size.height(); ++y)
        down[size_t(y)] = int(60 * std::cos(y / 83.0) + 40 * std::cos(y / 11.0));
    quint32 seed = 2463534242u;
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int dy = down[size_t(y)];
        for (int x = 0; x < size.width(); ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const int grain = int(seed & 15) - 8;
            const int dx = across[size_t(x)];
            line[x] = qRgba(qBound(0, 128 + dx + grain, 255), qBound(0, 128 + dy + grain, 255),
                            qBound(0, 128 + (dx - dy) / 2 + grain, 255),
                            alpha ? qBound(0, 192 + dx / 2 + grain, 255) : 255);
        }
    }
    return image;
}

struct JpegSettings
{
    int quality = 75;
    // The luminance's sampling factors: 2x2 is 4:2:0, 2x1 4:2:2, 1x1 4:4:4.
    int h = 2;
    int v = 2;
    bool grey = false;
    bool progressive = false; // the library's own scan script
    bool arithmetic = false;
    bool optimize = false; // Huffman tables of the picture's own
    int restartRows = 0;   // a restart marker every so many rows of blocks
};

// The settings of the common writers.
inline JpegSettings CjpegDefault()
{
    return {};
}
inline JpegSettings ImageMagickDefault()
{
    JpegSettings s;
    s.quality = 92;
    s.h = s.v = 1;
    s.optimize = true;
    return s;
}
inline JpegSettings CameraDefault()
{
    JpegSettings s;
    s.quality = 90;
    s.v = 1;
    s.restartRows = 1;
    return s;
}

// Where a writer's libjpeg errors go: back to its setjmp.
struct JpegFailure
{
    jpeg_error_mgr err;
    std::jmp_buf jump;
};

inline void CatchJpegErrors(jpeg_compress_struct& c, JpegFailure& failed)
{
    c.err = jpeg_std_error(&failed.err);
    failed.err.error_exit = [](j_common_ptr p) { std::longjmp(reinterpret_cast<JpegFailure*>(p->err)->jump, 1); };
}

// libpng's output appended to out.
inline void PngWriteTo(png_structp png, QByteArray* out)
{
    png_set_write_fn(
        png, out,
        [](png_structp p, png_bytep data, size_t n) {
            static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), int(n));
        },
        [](png_structp) {});
}

inline QByteArray WriteJpeg(const QImage& picture, const JpegSettings& s)
{
    JpegFailure failed;
    jpeg_compress_struct c{};
    CatchJpegErrors(c, failed);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    const QImage image = picture.convertToFormat(s.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (setjmp(failed.jump)) {
        jpeg_destroy_compress(&c);
        free(out);
        return QByteArray();
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &out, &length);
    c.image_width = JDIMENSION(image.width());
    c.image_height = JDIMENSION(image.height());
    c.input_components = s.grey ? 1 : 3;
    c.in_color_space = s.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, s.quality, TRUE);
    if (!s.grey) {
        c.comp_info[0].h_samp_factor = s.h;
        c.comp_info[0].v_samp_factor = s.v;
    }
    c.arith_code = s.arithmetic ? TRUE : FALSE;
    c.optimize_coding = s.optimize && !s.arithmetic ? TRUE : FALSE;
    c.restart_in_rows = s.restartRows;
    if (s.progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    const QByteArray data(reinterpret_cast<const char*>(out), int(length));
    free(out);
    return data;
}

struct PngSettings
{
    int depth = 8; // 8 or 16 bits a sample
    bool alpha = false;
    int chunkBytes = 8192;  // the most data a chunk holds (libpng's default; pngcrush -max 512: 512)
    bool chunkPerRow = false; // the compressor flushed after every row, each row in a chunk of its own
    int filters = PNG_ALL_FILTERS;
    int level = 1; // compression; the decoder's work hardly changes with it
    bool interlaced = false;
};

inline QByteArray WritePng(const QImage& picture, const PngSettings& s)
{
    const QImage image = picture.convertToFormat(s.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int channels = s.alpha ? 4 : 3;
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> wide;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return QByteArray();
    }
    PngWriteTo(png, &out);
    png_set_compression_buffer_size(png, size_t(s.chunkBytes));
    png_set_compression_level(png, s.level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, s.filters);
    if (s.chunkPerRow)
        png_set_flush(png, 1);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), s.depth,
                 s.alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = s.interlaced ? png_set_interlace_handling(png) : 1;
    const size_t samples = size_t(image.width()) * size_t(channels);
    if (s.depth == 16)
        wide.resize(samples * 2);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < image.height(); ++y) {
            const uchar* row = image.constScanLine(y);
            if (s.depth == 16) {
                // The low byte carries detail of its own, as a 16-bit scan does.
                for (size_t i = 0; i < samples; ++i) {
                    wide[2 * i] = row[i];
                    wide[2 * i + 1] = png_byte((row[i] * 7 + i) & 0xff);
                }
                png_write_row(png, wide.data());
            } else {
                png_write_row(png, const_cast<png_bytep>(row));
            }
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A sequential, arithmetic-coded JPEG of side x side in components at full
// resolution (grey or YCbCr), written from coefficients: script, when
// given, is the scans' script; fill sets each component's blocks. Empty
// when the library cannot write it.
template <typename Fill>
inline QByteArray ArithmeticCoefficientsJpeg(int side, int components, jpeg_scan_info* script, int scans, Fill fill)
{
    JpegFailure failed;
    jpeg_compress_struct c{};
    CatchJpegErrors(c, failed);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    if (setjmp(failed.jump)) {
        jpeg_destroy_compress(&c);
        free(out);
        return QByteArray();
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &out, &length);
    c.image_width = JDIMENSION(side);
    c.image_height = JDIMENSION(side);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    for (int i = 0; i < components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.arith_code = TRUE;
    if (script) {
        c.scan_info = script;
        c.num_scans = scans;
    }
    const JDIMENSION blocks = JDIMENSION((side + 7) / 8);
    jvirt_barray_ptr arrays[MAX_COMPONENTS];
    for (int i = 0; i < components; ++i)
        arrays[i] = c.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, TRUE, blocks, blocks, 1);
    jpeg_write_coefficients(&c, arrays);
    for (int i = 0; i < components; ++i) {
        for (JDIMENSION row = 0; row < blocks; ++row) {
            JBLOCKARRAY line = c.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&c), arrays[i], row, 1, TRUE);
            for (JDIMENSION b = 0; b < blocks; ++b)
                fill(line[0][b]);
        }
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    const QByteArray written(reinterpret_cast<const char*>(out), int(length));
    free(out);
    return written;
}

// A sequential, arithmetic-coded JPEG of side x side in three components at
// full resolution, each component's scan repeated (repeats times each, so
// that the scans walk the picture's blocks repeats times in all; each
// component's in a row, or the components in turn), and the
// last coefficient set in every block: the decoder works out every
// coefficient of every block in every scan from a few bytes. Empty when
// the library cannot write it.
inline QByteArray RepeatedArithmeticScansJpeg(int side, int repeats, bool inTurn = false)
{
    static jpeg_scan_info script[3];
    for (int i = 0; i < 3; ++i) {
        script[i].comps_in_scan = 1;
        script[i].component_index[0] = i;
        script[i].Ss = 0;
        script[i].Se = 63;
        script[i].Ah = script[i].Al = 0;
    }
    // The last in zig-zag order.
    const QByteArray written = ArithmeticCoefficientsJpeg(side, 3, script, 3, [](JBLOCK& block) { block[63] = 1; });
    if (written.isEmpty())
        return QByteArray();
    // Each scan (its header and data, up to the next marker) written
    // repeats times over: each component's scans in a row, or the
    // components in turn.
    QByteArray jpeg;
    int at = 0;
    QByteArrayList scans;
    while (at + 1 < written.size()) {
        const int sos = written.indexOf(QByteArray::fromRawData("\xff\xda", 2), at);
        if (sos < 0)
            break;
        if (sos + 4 > written.size())
            return QByteArray();
        // The data after the scan's header, up to a marker other than a
        // stuffed byte or a restart.
        int end = sos + 2 + (uchar(written.at(sos + 2)) << 8 | uchar(written.at(sos + 3)));
        for (;;) {
            end = written.indexOf('\xff', end);
            if (end < 0 || end + 1 >= written.size())
                return QByteArray();
            const uchar next = uchar(written.at(end + 1));
            if (next != 0x00 && !(next >= 0xd0 && next <= 0xd7))
                break;
            end += 2;
        }
        // What comes between the scans (tables) goes with the scan after it.
        scans << written.mid(at, sos - at) + written.mid(sos, end - sos);
        at = end;
    }
    if (scans.isEmpty())
        return QByteArray();
    for (int r = 0; r < (inTurn ? repeats : 1); ++r)
        for (const QByteArray& scan : scans)
            for (int k = 0; k < (inTurn ? 1 : repeats); ++k)
                jpeg += r == 0 && k == 0 ? scan : scan.mid(scan.indexOf(QByteArray::fromRawData("\xff\xda", 2)));
    jpeg += written.mid(at);
    return jpeg;
}

// A sequential, arithmetic-coded grey JPEG of side x side whose every
// block sets its last coefficient (to a value of 7 bits and a sign, so that
// its data is about a byte a block): its decoder works out every
// coefficient of every block, in one scan as any encoder's picture. Empty
// when the library cannot write it.
inline QByteArray FullBandArithmeticJpeg(int side)
{
    quint32 random = 12345;
    return ArithmeticCoefficientsJpeg(side, 1, nullptr, 0, [&random](JBLOCK& block) {
        random = random * 1103515245u + 12345u;
        const int value = 1 + int((random >> 16) % 127);
        block[63] = JCOEF((random >> 31) ? -value : value); // the last in zig-zag order
    });
}

// A black side x side PNG of one bit a pixel, a palette of two colours with
// a transparency chunk, Adam7-interlaced: a few KB that libpng expands to
// four bytes a pixel, pass by pass.
inline QByteArray InterlacedPalettePng(quint32 side)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return QByteArray();
    }
    PngWriteTo(png, &out);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, side, side, 1, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
    png_set_PLTE(png, info, palette, 2);
    png_byte alpha[1] = {128};
    png_set_tRNS(png, info, alpha, 1, nullptr);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<png_byte> row((side + 7) / 8, 0);
    for (int pass = 0; pass < passes; ++pass)
        for (quint32 y = 0; y < side; ++y)
            png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace encodedpictures
