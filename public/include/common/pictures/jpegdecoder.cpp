#include "jpegdecoder.h"

#include "decodeaccount.h"
#include "decodebudget.h"
#include "decodeclock.h"
#include "decodecost.h"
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

    DecodeAccount* account = nullptr;
    // The scans libjpeg has started, and the blocks they walk: the
    // picture's blocks kMostPasses times at most.
    int scan = 0;
    qint64 visits = 0;
    qint64 coefficients = 0; // the blocks walked, each by its scan's band
    qint64 mostVisits = 0;
    // What the decode has paid besides: its coding's price, the pixels
    // decoded so far and the memory it holds.
    DecodeCost::Coding coding = DecodeCost::Huffman;
    qint64 pixels = 0;
    qint64 held = 0;
    // The components a sequential picture's scans have walked, and whether one came again.
    unsigned scanned = 0;
    bool walkedAgain = false;
    QSize target;     // what the caller gets
    int quality = -1;
    bool cmyk = false;
    int channels = 4; // of the rows the library writes
    bool scaleRows = false;
    qint64 library = 0;  // what libjpeg may allocate
    qint64 rowBytes = 0; // rows read a call
    std::unique_ptr<DecodeBudget> budget;
    QImage whole;                   // decoded at the library's size
    std::vector<uchar> rows;        // rows before conversion or scaling
    RowScaler scaler;
};

void ErrorExit(j_common_ptr c)
{
    auto* job = static_cast<Job*>(c->client_data);
    // Past the memory limit the library asks for a backing store; there is
    // none. Before a frame header there is no size.
    job->failure = c->err->msg_code == JERR_NO_BACKING_STORE ? SafeImageReader::TooLarge
        : reinterpret_cast<j_decompress_ptr>(c)->image_width == 0 ? SafeImageReader::UnknownSize
                                                                    : SafeImageReader::Broken;
    std::longjmp(job->jump, 1);
}

void Silent(j_common_ptr)
{
}

// What the decode has paid so far: the scans' walks as each starts, the
// bytes handed to the library as it reads them, the pixels of the rows
// written, the memory held.
qint64 Paid(const Job& job)
{
    const qint64 read = qint64(job.at) - qint64(job.cinfo.src ? job.cinfo.src->bytes_in_buffer : 0);
    return DecodeCost::Jpeg(job.coding, job.visits, job.coefficients, read, job.pixels, job.held);
}

// Settles the account: the decode stops unless it goes on within its terms.
void Settle(Job& job)
{
    const SafeImageReader::Result r = job.walkedAgain ? job.account->pastPlan(Paid(job)) : job.account->paid(Paid(job));
    if (r != SafeImageReader::Decoded) {
        job.failure = r;
        std::longjmp(job.jump, 1);
    }
}

void StartSource(j_decompress_ptr)
{
}

boolean FillSource(j_decompress_ptr c)
{
    static const JOCTET kEnd[2] = {0xff, JPEG_EOI};
    auto* job = static_cast<Job*>(c->client_data);
    Settle(*job);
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

// The MCUs of an interleaved scan: the picture in whole MCUs.
qint64 Mcus(const jpeg_decompress_struct& c)
{
    const qint64 across = (qint64(c.image_width) + 8 * c.max_h_samp_factor - 1) / (8 * c.max_h_samp_factor);
    const qint64 down = (qint64(c.image_height) + 8 * c.max_v_samp_factor - 1) / (8 * c.max_v_samp_factor);
    return across * down;
}

// The blocks of the picture, as an interleaved scan walks them.
qint64 PictureBlocks(const jpeg_decompress_struct& c)
{
    if (c.num_components == 1)
        return qint64(c.comp_info[0].width_in_blocks) * c.comp_info[0].height_in_blocks;
    qint64 perMcu = 0;
    for (int i = 0; i < c.num_components; ++i)
        perMcu += c.comp_info[i].h_samp_factor * c.comp_info[i].v_samp_factor;
    return Mcus(c) * perMcu;
}

// The blocks the scan whose header libjpeg has just read walks: one
// component's own, or whole MCUs of several.
qint64 ScanBlocks(const jpeg_decompress_struct& c)
{
    if (c.comps_in_scan == 1 && c.cur_comp_info[0])
        return qint64(c.cur_comp_info[0]->width_in_blocks) * c.cur_comp_info[0]->height_in_blocks;
    qint64 perMcu = 0;
    for (int i = 0; i < c.comps_in_scan; ++i)
        if (c.cur_comp_info[i])
            perMcu += c.cur_comp_info[i]->h_samp_factor * c.cur_comp_info[i]->v_samp_factor;
    return Mcus(c) * perMcu;
}

// A scan libjpeg has started and not yet decoded is counted: false when
// its walk takes the scans past what any encoder writes.
bool CountScan(Job& job)
{
    const jpeg_decompress_struct& c = job.cinfo;
    if (c.input_scan_number == job.scan)
        return true;
    job.scan = c.input_scan_number;
    const qint64 blocks = ScanBlocks(c);
    job.visits += blocks;
    // A sequential scan's decoder works the whole block, whatever its header's band.
    job.coefficients += blocks * (c.progressive_mode ? qBound(1, c.Se - c.Ss + 1, 64) : 64);
    // A sequential picture's plan walks each component once, as encoders
    // write it (the standard's rule): a component's second scan is past it.
    if (!c.progressive_mode) {
        for (int i = 0; i < c.comps_in_scan; ++i) {
            if (!c.cur_comp_info[i])
                continue;
            const unsigned bit = 1u << (unsigned(c.cur_comp_info[i]->component_index) & 31u);
            if (job.scanned & bit)
                job.walkedAgain = true;
            job.scanned |= bit;
        }
    }
    return job.visits <= job.mostVisits;
}

// Called by libjpeg between rows of every scan it reads and every row it
// writes, and before the data of each new scan.
void Progress(j_common_ptr c)
{
    auto* job = static_cast<Job*>(c->client_data);
    if (!CountScan(*job)) {
        job->failure = SafeImageReader::TooLarge;
        std::longjmp(job->jump, 1);
    }
    Settle(*job);
}

// The output's kind and size, the memory it takes and what it costs, from
// the frame header and first scan libjpeg has read; the library's output
// size is set. Called between library calls.
Result Prepare(Job& job, const QSize& scaledSize, qint64 fileBytes, DecodeCost::Plan* plan)
{
    jpeg_decompress_struct& c = job.cinfo;
    const QSize source(int(c.image_width), int(c.image_height));
    plan->size = source;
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
    plan->target = job.target;
    if (job.quality >= 0 && job.quality < 50) {
        c.dct_method = JDCT_IFAST;
        c.do_fancy_upsampling = FALSE;
    }
    c.scale_num = unsigned(DecodeCost::DctScale(source, scaling ? scaledSize : QSize()));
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
    job.library = coefficients + LibraryWorkingBytes(c);
    job.rowBytes = qint64(decoded.width()) * 4 * kRowsACall;
    const qint64 outBytes = job.scaleRows
        ? RowScaler::BytesFor(decoded, job.target, job.channels, false)
        : decodedPixels * (job.channels == 1 ? 1 : 4) + (decoded != job.target ? qint64(job.target.width()) * job.target.height() * 8 : 0);
    plan->bytes = job.library + job.rowBytes + outBytes;

    const qint64 blocks = PictureBlocks(c);
    job.mostVisits = DecodeCost::kMostPasses * blocks;
    job.coding = c.arith_code
        ? (c.progressive_mode ? DecodeCost::ProgressiveArithmetic : DecodeCost::Arithmetic)
        : (c.progressive_mode ? DecodeCost::ProgressiveHuffman : DecodeCost::Huffman);
    // Encoders walk the blocks once in sequential scans (a component in
    // each, or all in one), a few times in progressive ones.
    plan->work = DecodeCost::Jpeg(job.coding, c.progressive_mode ? DecodeCost::kUsualPasses * blocks : blocks,
                                  (c.progressive_mode ? DecodeCost::kUsualProgressiveCoefficients : 64) * blocks,
                                  fileBytes, decodedPixels, plan->bytes);
    plan->large = DecodeCost::Large(plan->work, job.target);
    const Result lane = job.account->planned(plan);
    if (lane != SafeImageReader::Decoded)
        return lane;
    // The first scan, read with the header, is counted before it is decoded.
    if (!CountScan(job))
        return SafeImageReader::TooLarge;
    return job.account->paid(Paid(job));
}

// The budget is held, the library's limit set and the output made ready.
Result Allocate(Job& job, const DecodeCost::Plan& plan)
{
    jpeg_decompress_struct& c = job.cinfo;
    const SafeImageReader::Result held = DecodeBudget::Take(job.budget, plan.bytes,
                                                            qint64(plan.size.width()) * plan.size.height(),
                                                            plan.large, job.account->clock().wallDeadline());
    if (held != SafeImageReader::Decoded)
        return held;
    // Mapped and cleared as the library and the rows first write it.
    job.held = plan.bytes;
    c.mem->max_memory_to_use = long(job.library);
    const QSize decoded(int(c.output_width), int(c.output_height));
    try {
        if (job.scaleRows || job.cmyk)
            job.rows.resize(size_t(job.rowBytes));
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
// the library leaves it by longjmp on an error. With decode false, only
// the header is read and the plan made.
Result Run(Job& job, const QByteArray& data, const QSize& scaledSize, bool decode, DecodeCost::Plan* plan)
{
    jpeg_decompress_struct& c = job.cinfo;
    c.err = jpeg_std_error(&job.err);
    job.err.error_exit = ErrorExit;
    job.err.output_message = Silent;
    job.progress.progress_monitor = Progress;
    if (setjmp(job.jump)) {
        // The frame header read, the size is known (a file's first part has no scan).
        if (c.image_width != 0 && c.image_height != 0)
            plan->size = QSize(int(c.image_width), int(c.image_height));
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
    Result planned = Prepare(job, scaledSize, qint64(data.size()), plan);
    if (planned == SafeImageReader::Decoded && decode)
        planned = Allocate(job, *plan);
    if (planned == SafeImageReader::Decoded && decode)
        planned = job.account->paid(Paid(job));
    if (planned != SafeImageReader::Decoded || !decode) {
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
        job.pixels += qint64(got) * c.output_width;
        TakeRows(job, y, got);
    }
    // What follows the last row is not needed: no finish.
    jpeg_destroy_decompress(&c);
    return SafeImageReader::Decoded;
}

} // namespace jpegdecoding

SafeImageReader::Result JpegDecoder::Decode(const QByteArray& data, const QSize& scaledSize, int quality,
                                            DecodeAccount& account, QImage* image)
{
    using namespace jpegdecoding;
    Job job;
    job.account = &account;
    job.quality = quality;
    DecodeCost::Plan plan;
    const Result result = Run(job, data, scaledSize, true, &plan);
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

SafeImageReader::Result JpegDecoder::Plan(const QByteArray& data, const QSize& scaledSize, DecodeAccount& account,
                                          DecodeCost::Plan* plan)
{
    using namespace jpegdecoding;
    Job job;
    job.account = &account;
    return Run(job, data, scaledSize, false, plan);
}
