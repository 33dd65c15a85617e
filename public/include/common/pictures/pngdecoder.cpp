#include "pngdecoder.h"

#include "decodeaccount.h"
#include "decodebudget.h"
#include "decodeclock.h"
#include "decodecost.h"
#include "rowscaler.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <png.h>

namespace pngdecoding {

using Result = SafeImageReader::Result;

// At most this many pixels are decoded whole before they are scaled: above
// it, the rows go to a RowScaler as they come.
constexpr qint64 kWholeThenScale = 1024 * 1024;
// Reads go on this many bytes between asks of the clock; a read counts as
// a few hundred bytes besides its own.
constexpr qint64 kBytesBetweenAsks = 64 * 1024;
constexpr qint64 kReadBytesOfACall = 256;
// The pixel data chunk's name, as libpng reports the chunk it reads.
constexpr png_uint_32 kIdat = 0x49444154u;
// No chunk of a picture's own needs more (a palette is 768 bytes).
constexpr png_alloc_size_t kMaxChunkBytes = 1024 * 1024;

// Ancillary chunks that are read, checked and dropped: text and profiles
// would be inflated whole however long, and nothing here uses the rest.
const png_byte kSkipped[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0"
                            "sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";

struct Job
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    volatile int failure = SafeImageReader::Broken;

    DecodeAccount* account = nullptr;
    const QByteArray* data = nullptr;
    // What the decode has paid: the bytes its rows inflated to and the
    // pixels they expanded to, pass by pass; the library's calls; the
    // memory it holds.
    qint64 inflated = 0;
    qint64 pixels = 0;
    qint64 rows = 0;
    qint64 read = 0;
    qint64 held = 0;
    int depth = 8;
    int colour = 0;
    qint64 at = 0;
    // The compressed pixel data libpng has read, and the most the rows can
    // need (deflate at its worst, an eighth more than the rows themselves).
    qint64 idat = 0;
    qint64 mostIdat = 0;
    qint64 unclocked = kBytesBetweenAsks; // read since the clock was last asked: the first read asks
    QSize source;
    QSize target;
    int channels = 4;
    bool alpha = false;
    bool interlaced = false;
    bool scaleRows = false;
    std::unique_ptr<DecodeBudget> budget;
    QImage whole;
    std::vector<uchar> row;
    RowScaler scaler;
};

void Error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void Warning(png_structp, png_const_charp)
{
}

qint64 Paid(const Job& job)
{
    return DecodeCost::Png(job.inflated, job.pixels, job.interlaced, job.held) + DecodeCost::PngCalls(job.rows, job.read);
}

// Settles the account between library calls: Decoded, or why the decode stops.
Result Settle(Job& job)
{
    return job.account->paid(Paid(job));
}

void Read(png_structp png, png_bytep out, size_t length)
{
    auto* job = static_cast<Job*>(png_get_io_ptr(png));
    job->read += qint64(length);
    // The clock is a call to the system: asked once for a run of reads of
    // chunks (a few bytes each) or a read of many bytes.
    job->unclocked += qint64(length) + kReadBytesOfACall;
    if (job->unclocked >= kBytesBetweenAsks) {
        job->unclocked = 0;
        const Result r = Settle(*job);
        if (r != SafeImageReader::Decoded) {
            job->failure = r;
            png_error(png, "stopped");
        }
    }
    if (length > size_t(job->data->size() - job->at))
        png_error(png, "end of data");
    if ((png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_DATA && png_get_io_chunk_type(png) == kIdat) {
        job->idat += qint64(length);
        if (job->idat > job->mostIdat)
            png_error(png, "more pixel data than the rows need");
    }
    std::memcpy(out, job->data->constData() + job->at, length);
    job->at += qint64(length);
}

// The bytes one row of width pixels of that header inflates to, its filter byte included.
qint64 RowBytes(qint64 width, int depth, int colour)
{
    const int channels = colour == PNG_COLOR_TYPE_RGB ? 3
        : colour == PNG_COLOR_TYPE_GRAY_ALPHA         ? 2
        : colour == PNG_COLOR_TYPE_RGB_ALPHA          ? 4
                                                      : 1;
    return width > 0 ? 1 + (width * channels * depth + 7) / 8 : 0;
}

// The bytes the rows of a picture of that header inflate to, filter bytes
// and every interlaced pass included.
qint64 InflatedBytes(const QSize& size, int depth, int colour, bool interlaced)
{
    const auto rows = [&](qint64 width, qint64 height) {
        return width > 0 && height > 0 ? height * RowBytes(width, depth, colour) : 0;
    };
    if (!interlaced)
        return rows(size.width(), size.height());
    qint64 all = 0;
    for (int pass = 0; pass < 7; ++pass)
        all += rows(PNG_PASS_COLS(png_uint_32(size.width()), pass), PNG_PASS_ROWS(png_uint_32(size.height()), pass));
    return all;
}


// The output's kind, the memory it takes and what it costs. Called
// between library calls.
Result Prepare(Job& job, const QSize& scaledSize, size_t rowBytes, qint64 inflated, DecodeCost::Plan* plan)
{
    const QSize source = job.source;
    if (rowBytes != size_t(source.width()) * size_t(job.channels))
        return SafeImageReader::Broken;
    const bool scaling = scaledSize.isValid() && !scaledSize.isEmpty() && scaledSize != source;
    job.target = scaling ? scaledSize : source;
    plan->target = job.target;
    const qint64 pixels = qint64(source.width()) * source.height();
    // An interlaced picture scaled as it comes sums the whole target until
    // its last pass: enlarged on both axes, the picture whole is smaller.
    const bool enlarged = job.target.width() >= source.width() && job.target.height() >= source.height();
    job.scaleRows = scaling && pixels > kWholeThenScale && !(job.interlaced && enlarged);
    // The library's rows (two, of up to 8 bytes a pixel) and its inflater.
    const qint64 library = 3 * (qint64(source.width()) * 8 + 1) + 64 * 1024;
    const qint64 out = job.scaleRows
        ? qint64(rowBytes) + RowScaler::BytesFor(source, job.target, job.channels, job.interlaced)
        : pixels * (job.channels == 1 ? 1 : 4) + (scaling ? qint64(job.target.width()) * job.target.height() * 8 : 0);
    plan->bytes = library + out;
    const qint64 rowCalls = qint64(job.interlaced ? 7 : 1) * source.height();
    plan->work = DecodeCost::Png(inflated, pixels, job.interlaced, plan->bytes)
        + DecodeCost::PngCalls(rowCalls, job.data->size());
    plan->large = DecodeCost::Large(plan->work, job.target);
    return job.account->planned(plan);
}

// The budget is held and the output made ready.
Result Allocate(Job& job, const DecodeCost::Plan& plan, size_t rowBytes)
{
    const QSize source = job.source;
    const SafeImageReader::Result held = DecodeBudget::Take(job.budget, plan.bytes, qint64(source.width()) * source.height(),
                                                            plan.large, job.account->clock().wallDeadline());
    if (held != SafeImageReader::Decoded)
        return held;
    job.held = plan.bytes;
    try {
        if (job.scaleRows) {
            job.row.resize(rowBytes);
            if (!job.scaler.start(source, job.target, job.channels, job.alpha, 4, job.interlaced))
                return SafeImageReader::Broken;
        } else {
            const QImage::Format format = job.channels == 1 ? QImage::Format_Grayscale8
                : job.alpha                                 ? QImage::Format_ARGB32
                                                            : QImage::Format_RGB32;
            job.whole = QImage(source, format);
            if (job.whole.isNull())
                return SafeImageReader::Broken;
        }
    } catch (const std::bad_alloc&) {
        return SafeImageReader::Broken;
    }
    return SafeImageReader::Decoded;
}

void TakeRow(Job& job, int y, int pass)
{
    if (!job.interlaced) {
        job.scaler.addRow(y, job.row.data());
        return;
    }
    // A pass fills in its own pixels of the row only.
    if (PNG_ROW_IN_INTERLACE_PASS(y, pass))
        job.scaler.addRow(y, job.row.data(), int(PNG_PASS_START_COL(pass)), 1 << PNG_PASS_COL_SHIFT(pass));
}

// The library's calls: no object with a destructor lives in this frame, for
// the library leaves it by longjmp on an error.
Result Run(Job& job, const QSize& scaledSize, bool decode, DecodeCost::Plan* plan)
{
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, Error, Warning);
    if (!job.png)
        return SafeImageReader::Broken;
    job.info = png_create_info_struct(job.png);
    if (!job.info) {
        png_destroy_read_struct(&job.png, nullptr, nullptr);
        return SafeImageReader::Broken;
    }
    if (setjmp(png_jmpbuf(job.png))) {
        // The header read, the size is known (a file's first part has no pixel data).
        if (png_get_image_width(job.png, job.info) != 0)
            plan->size = QSize(int(png_get_image_width(job.png, job.info)), int(png_get_image_height(job.png, job.info)));
        png_destroy_read_struct(&job.png, &job.info, nullptr);
        return Result(int(job.failure));
    }
    png_set_read_fn(job.png, &job, Read);
    // The size is checked here, once libpng has read it: past the bound is
    // too large, not broken.
    png_set_user_limits(job.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(job.png, kMaxChunkBytes);
    png_set_chunk_cache_max(job.png, 16);
    png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(job.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
    png_read_info(job.png, job.info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(job.png, job.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    job.depth = depth;
    job.colour = colour;
    plan->size = QSize(int(width), int(height));
    if (width > png_uint_32(SafeImageReader::kMaxSide) || height > png_uint_32(SafeImageReader::kMaxSide)) {
        png_destroy_read_struct(&job.png, &job.info, nullptr);
        return SafeImageReader::TooLarge;
    }
    job.source = plan->size;
    const qint64 inflated = InflatedBytes(job.source, depth, colour, interlace != PNG_INTERLACE_NONE);
    job.mostIdat = inflated + inflated / 8 + 8 * qint64(height) + 1024;
    job.alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(job.png, job.info, PNG_INFO_tRNS) != 0;
    const bool grey = (colour & PNG_COLOR_MASK_COLOR) == 0;
    job.channels = grey && !job.alpha ? 1 : 4;
    // Eight bits a sample, and four samples a pixel in QImage's order
    // unless grey without transparency.
    png_set_expand(job.png);
    if (depth == 16)
        png_set_strip_16(job.png);
    if (job.channels == 4) {
        if (grey)
            png_set_gray_to_rgb(job.png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        if (!job.alpha)
            png_set_filler(job.png, 0xff, PNG_FILLER_AFTER);
        png_set_bgr(job.png);
#else
        if (!job.alpha)
            png_set_filler(job.png, 0xff, PNG_FILLER_BEFORE);
        else
            png_set_swap_alpha(job.png);
#endif
    }
    const int passes = png_set_interlace_handling(job.png);
    job.interlaced = passes > 1;
    png_read_update_info(job.png, job.info);

    const size_t rowBytes = png_get_rowbytes(job.png, job.info);
    Result planned = Prepare(job, scaledSize, rowBytes, inflated, plan);
    if (planned == SafeImageReader::Decoded && decode)
        planned = Allocate(job, *plan, rowBytes);
    if (planned == SafeImageReader::Decoded && decode)
        planned = Settle(job);
    if (planned != SafeImageReader::Decoded || !decode) {
        png_destroy_read_struct(&job.png, &job.info, nullptr);
        return planned;
    }
    for (int pass = 0; pass < passes; ++pass) {
        // A row of the pass costs its own pixels, inflated and expanded.
        const qint64 passWidth = job.interlaced ? qint64(PNG_PASS_COLS(width, pass)) : qint64(width);
        for (int y = 0; y < job.source.height(); ++y) {
            const bool inPass = !job.interlaced || PNG_ROW_IN_INTERLACE_PASS(y, pass);
            ++job.rows;
            if (inPass && passWidth > 0) {
                job.inflated += RowBytes(passWidth, job.depth, job.colour);
                job.pixels += passWidth;
            }
            const Result r = job.account->paidRow(Paid(job));
            if (r != SafeImageReader::Decoded) {
                png_destroy_read_struct(&job.png, &job.info, nullptr);
                return r;
            }
            png_read_row(job.png, job.scaleRows ? job.row.data() : job.whole.scanLine(y), nullptr);
            if (job.scaleRows)
                TakeRow(job, y, pass);
        }
    }
    // The end is read for its checks (a cut file is a broken one).
    png_read_end(job.png, nullptr);
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    return SafeImageReader::Decoded;
}

} // namespace pngdecoding

SafeImageReader::Result PngDecoder::Decode(const QByteArray& data, const QSize& scaledSize, DecodeAccount& account,
                                           QImage* image)
{
    using namespace pngdecoding;
    Job job;
    job.account = &account;
    job.data = &data;
    DecodeCost::Plan plan;
    const Result result = Run(job, scaledSize, true, &plan);
    if (result != SafeImageReader::Decoded)
        return result;
    QImage out = RowScaler::Output(job.scaler, job.scaleRows, job.whole, job.target, Qt::SmoothTransformation);
    if (out.isNull())
        return SafeImageReader::Broken;
    *image = std::move(out);
    return SafeImageReader::Decoded;
}

SafeImageReader::Result PngDecoder::Plan(const QByteArray& data, const QSize& scaledSize, DecodeAccount& account,
                                         DecodeCost::Plan* plan)
{
    using namespace pngdecoding;
    Job job;
    job.account = &account;
    job.data = &data;
    return Run(job, scaledSize, false, plan);
}
