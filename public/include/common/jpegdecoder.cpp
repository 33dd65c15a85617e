#include "jpegdecoder.h"

#include "decodebudget.h"
#include "decodeclock.h"
#include "rowscaler.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace jpegdecoding {

using Result = SafeImageReader::Result;

// More scans than any encoder writes: each one walks the picture again.
constexpr int kMaxScans = 128;
// At most this many pixels are decoded whole before they are scaled: above
// it, the rows go to a RowScaler as they come.
constexpr qint64 kWholeThenScale = 1024 * 1024;
// Rows read from the library a call.
constexpr int kRowsACall = 8;
// The file is handed to the library this much at a time, the clock asked
// before each: markers are read without the progress monitor.
constexpr size_t kBytesARead = 64 * 1024;

// What the library allocates besides the coefficients: tables and a few
// rows of each component (up to 16 of a component with subsampling, twice
// for the context rows of fancy upsampling).
qint64 LibraryWorkingBytes(const jpeg_decompress_struct& c)
{
    return 2 * DecodeBudget::kMiB + qint64(96) * c.image_width * c.num_components;
}

// A decode. The library's structures come first; everything that is not
// plain data lives here too, not in the frame that calls setjmp.
struct Job
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    jpeg_progress_mgr progress{};
    jpeg_source_mgr source{};
    const JOCTET* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    std::jmp_buf jump;
    volatile int failure = SafeImageReader::Broken;

    const DecodeClock* clock = nullptr;
    QSize target;     // what the caller gets
    int quality = -1;
    bool cmyk = false;
    int channels = 4; // of the rows the library writes
    bool scaleRows = false;
    std::unique_ptr<DecodeBudget> budget;
    QImage whole;                   // decoded at the library's size
    std::vector<uchar> rows;        // rows before conversion or scaling
    RowScaler scaler;
};

void ErrorExit(j_common_ptr c)
{
    auto* job = static_cast<Job*>(c->client_data);
    // Past the memory limit the library asks for a backing store; there is none.
    job->failure = c->err->msg_code == JERR_NO_BACKING_STORE ? SafeImageReader::TooLarge : SafeImageReader::Broken;
    std::longjmp(job->jump, 1);
}

void Silent(j_common_ptr)
{
}

void StartSource(j_decompress_ptr)
{
}

boolean FillSource(j_decompress_ptr c)
{
    static const JOCTET kEnd[2] = {0xff, JPEG_EOI};
    auto* job = static_cast<Job*>(c->client_data);
    if (job->clock->expired()) {
        job->failure = SafeImageReader::TimedOut;
        std::longjmp(job->jump, 1);
    }
    if (job->at >= job->size) {
        // Cut short: the library ends the picture as it would at its end.
        WARNMS(c, JWRN_JPEG_EOF);
        c->src->next_input_byte = kEnd;
        c->src->bytes_in_buffer = 2;
        return TRUE;
    }
    const size_t n = qMin(kBytesARead, job->size - job->at);
    c->src->next_input_byte = job->data + job->at;
    c->src->bytes_in_buffer = n;
    job->at += n;
    return TRUE;
}

void SkipSource(j_decompress_ptr c, long count)
{
    if (count <= 0)
        return;
    size_t left = size_t(count);
    while (left > c->src->bytes_in_buffer) {
        left -= c->src->bytes_in_buffer;
        c->src->bytes_in_buffer = 0;
        FillSource(c);
    }
    c->src->next_input_byte += left;
    c->src->bytes_in_buffer -= left;
}

void EndSource(j_decompress_ptr)
{
}

void Progress(j_common_ptr c)
{
    auto* job = static_cast<Job*>(c->client_data);
    if (job->clock->expired()) {
        job->failure = SafeImageReader::TimedOut;
        std::longjmp(job->jump, 1);
    }
    if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) {
        job->failure = SafeImageReader::Broken;
        std::longjmp(job->jump, 1);
    }
}

// The output's kind and size and the memory it takes; the budget is held
// and the library's limit set. Called between library calls.
Result Plan(Job& job, const QSize& scaledSize)
{
    jpeg_decompress_struct& c = job.cinfo;
    const QSize source(int(c.image_width), int(c.image_height));
    if (source.width() > SafeImageReader::kMaxSide || source.height() > SafeImageReader::kMaxSide)
        return SafeImageReader::TooLarge;
    if (source.isEmpty())
        return SafeImageReader::UnknownSize;
    switch (c.jpeg_color_space) {
    case JCS_GRAYSCALE:
        c.out_color_space = JCS_GRAYSCALE;
        job.channels = 1;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        c.out_color_space = JCS_EXT_BGRA;
#else
        c.out_color_space = JCS_EXT_ARGB;
#endif
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        c.out_color_space = JCS_CMYK;
        job.cmyk = true;
        break;
    default:
        return SafeImageReader::Broken;
    }
    const bool scaling = scaledSize.isValid() && !scaledSize.isEmpty() && scaledSize != source;
    job.target = scaling ? scaledSize : source;
    if (job.quality >= 0 && job.quality < 50) {
        c.dct_method = JDCT_IFAST;
        c.do_fancy_upsampling = FALSE;
    }
    // The smallest of the DCT's sizes (n/8) that is no smaller than the target.
    int num = 8;
    if (scaling) {
        for (num = 1; num < 8; ++num) {
            if ((qint64(source.width()) * num + 7) / 8 >= scaledSize.width()
                && (qint64(source.height()) * num + 7) / 8 >= scaledSize.height())
                break;
        }
    }
    c.scale_num = unsigned(num);
    c.scale_denom = 8;
    jpeg_calc_output_dimensions(&c);
    const QSize decoded(int(c.output_width), int(c.output_height));
    const qint64 decodedPixels = qint64(decoded.width()) * decoded.height();
    job.scaleRows = decoded != job.target && decodedPixels > kWholeThenScale;

    // Every coefficient of the picture is kept when its scans each bring a part.
    qint64 coefficients = 0;
    if (jpeg_has_multiple_scans(&c)) {
        for (int i = 0; i < c.num_components; ++i) {
            const jpeg_component_info& comp = c.comp_info[i];
            const qint64 across = (qint64(comp.width_in_blocks) + comp.h_samp_factor - 1) / comp.h_samp_factor
                * comp.h_samp_factor;
            const qint64 down = (qint64(comp.height_in_blocks) + comp.v_samp_factor - 1) / comp.v_samp_factor
                * comp.v_samp_factor;
            coefficients += across * down * qint64(sizeof(JBLOCK));
        }
    }
    const qint64 library = coefficients + LibraryWorkingBytes(c);
    const qint64 rowBytes = qint64(decoded.width()) * 4 * kRowsACall;
    const qint64 outBytes = job.scaleRows
        ? RowScaler::BytesFor(decoded, job.target, job.channels, false)
        : decodedPixels * (job.channels == 1 ? 1 : 4) + (decoded != job.target ? qint64(job.target.width()) * job.target.height() * 8 : 0);
    const SafeImageReader::Result held = DecodeBudget::Take(job.budget, library + rowBytes + outBytes,
                                                            qint64(source.width()) * source.height(),
                                                            job.clock->wallDeadline());
    if (held != SafeImageReader::Decoded)
        return held;
    c.mem->max_memory_to_use = long(library);
    try {
        if (job.scaleRows || job.cmyk)
            job.rows.resize(size_t(rowBytes));
        if (job.scaleRows) {
            const int samples = job.quality >= 0 && job.quality < 50 ? 1 : 4;
            if (!job.scaler.start(decoded, job.target, job.channels, false, samples, false))
                return SafeImageReader::Broken;
        } else {
            job.whole = QImage(decoded, job.channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
            if (job.whole.isNull())
                return SafeImageReader::Broken;
        }
    } catch (const std::bad_alloc&) {
        return SafeImageReader::Broken;
    }
    return SafeImageReader::Decoded;
}

// Where the next rows go: into the picture, or the row buffer.
int RowPointers(Job& job, JSAMPROW* rows)
{
    const int y = int(job.cinfo.output_scanline);
    const int n = qMin(kRowsACall, int(job.cinfo.output_height) - y);
    const size_t stride = size_t(job.cinfo.output_width) * size_t(job.channels == 1 ? 1 : 4);
    for (int i = 0; i < n; ++i)
        rows[i] = job.rows.empty() ? job.whole.scanLine(y + i) : job.rows.data() + stride * size_t(i);
    return n;
}

// Rows y.. that the library wrote: converted from CMYK as Qt's own reader
// does (inverted, as Adobe's encoders write it) and passed on.
void TakeRows(Job& job, int y, int n)
{
    const int width = int(job.cinfo.output_width);
    const size_t stride = size_t(width) * size_t(job.channels == 1 ? 1 : 4);
    for (int i = 0; i < n; ++i) {
        uchar* row = job.rows.empty() ? nullptr : job.rows.data() + stride * size_t(i);
        if (job.cmyk) {
            auto* out = reinterpret_cast<QRgb*>(job.scaleRows ? row : job.whole.scanLine(y + i));
            for (int x = 0; x < width; ++x) {
                const uchar* p = row + 4 * x;
                const int k = p[3];
                out[x] = qRgb(k * p[0] / 255, k * p[1] / 255, k * p[2] / 255);
            }
        }
        if (job.scaleRows)
            job.scaler.addRow(y + i, row);
    }
}

// The library's calls: no object with a destructor lives in this frame, for
// the library leaves it by longjmp on an error.
Result Run(Job& job, const QByteArray& data, const QSize& scaledSize)
{
    jpeg_decompress_struct& c = job.cinfo;
    c.err = jpeg_std_error(&job.err);
    job.err.error_exit = ErrorExit;
    job.err.output_message = Silent;
    job.progress.progress_monitor = Progress;
    if (setjmp(job.jump)) {
        jpeg_destroy_decompress(&c);
        return Result(int(job.failure));
    }
    jpeg_create_decompress(&c);
    c.client_data = &job;
    c.progress = &job.progress;
    job.data = reinterpret_cast<const JOCTET*>(data.constData());
    job.size = size_t(data.size());
    job.source.init_source = StartSource;
    job.source.fill_input_buffer = FillSource;
    job.source.skip_input_data = SkipSource;
    job.source.resync_to_restart = jpeg_resync_to_restart;
    job.source.term_source = EndSource;
    c.src = &job.source;
    if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&c);
        return SafeImageReader::Broken;
    }
    const Result planned = Plan(job, scaledSize);
    if (planned != SafeImageReader::Decoded) {
        jpeg_destroy_decompress(&c);
        return planned;
    }
    jpeg_start_decompress(&c);
    JSAMPROW rows[kRowsACall];
    while (c.output_scanline < c.output_height) {
        const int y = int(c.output_scanline);
        const int n = RowPointers(job, rows);
        const int got = int(jpeg_read_scanlines(&c, rows, JDIMENSION(n)));
        if (got <= 0)
            break;
        TakeRows(job, y, got);
    }
    // What follows the last row is not needed: no finish.
    jpeg_destroy_decompress(&c);
    return SafeImageReader::Decoded;
}

} // namespace jpegdecoding

SafeImageReader::Result JpegDecoder::Decode(const QByteArray& data, const QSize& scaledSize, int quality,
                                            const DecodeClock& clock, QImage* image)
{
    using namespace jpegdecoding;
    Job job;
    job.clock = &clock;
    job.quality = quality;
    const Result result = Run(job, data, scaledSize);
    if (result != SafeImageReader::Decoded)
        return result;
    const Qt::TransformationMode mode =
        quality >= 0 && quality < 50 ? Qt::FastTransformation : Qt::SmoothTransformation;
    QImage out = RowScaler::Output(job.scaler, job.scaleRows, job.whole, job.target, mode);
    if (out.isNull())
        return SafeImageReader::Broken;
    *image = std::move(out);
    return SafeImageReader::Decoded;
}
