/*
 * Draws numbered test pictures, encodes them as H.264 and writes them to a device as one header
 * followed by pairs of overlay and video records. A spec is checked first, because the drawing and
 * timing divide by its fps and sizes. Picture and overlay box both take the moving square from
 * squareRect, which is what keeps the box on the square in each frame. The frame index serves as
 * the encoder's pts and comes back with the packet, giving the record its timestamp and box. The
 * cached variant runs the same path into a file that appears under its final name only when
 * complete.
 */
#include "clipmaker.h"

#include "clipfont.h"
#include "tvsstreamreader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace {

// These deleters let unique_ptr free libav objects on each early return. The free functions for
// contexts, frames and packets take a pointer to the pointer and null it, which here touches only
// the parameter's copy.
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

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Packs the first three digest bytes into 24 bits, lowest first. The slash keeps serial "A1"
// channel 2 apart from serial "A" channel 12, and the uchar casts stop bytes above 127 from
// sign-extending into the higher bits.
quint32 specHash(const ClipSpec& spec)
{
    const QByteArray digest = QCryptographicHash::hash(
        spec.serial.toUtf8() + '/' + QByteArray::number(spec.channel), QCryptographicHash::Sha256);
    return quint32(uchar(digest[0])) | quint32(uchar(digest[1])) << 8 | quint32(uchar(digest[2])) << 16;
}

// Square that crosses the lower third of the picture and back every 4 s.
QRect squareRect(const ClipSpec& spec, int index)
{
    // At 640x360 and 25 fps the side is 60, the travel 580 and the period 100 frames. Index 25
    // gives x = 290, index 50 the right edge at 580, and index 75 is back at 290. The lower bounds
    // keep tiny pictures from a vanishing square or a travel of zero.
    const int side = qMax(8, spec.height / 6);
    const int travel = qMax(1, spec.width - side);
    const int period = spec.fps * 4;
    const int phase = index % period;
    const int half = period / 2;
    const int x = phase < half ? travel * phase / half : travel * (period - phase) / half;
    return QRect(x, spec.height * 2 / 3, side, side);
}

QString clockText(const ClipSpec& spec, int index)
{
    // Multiplies before dividing, so rounding never adds up over frames: at 25 fps index 90 is
    // 3600 ms, shown as 00:00:03.600.
    const qint64 ms = qint64(index) * 1000 / spec.fps;
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
        ms % 1000);
}

void drawCentredText(QPainter* painter, const ClipSpec& spec, const QString& text, int top, int maxDot)
{
    // Takes the largest dot that fits the text into nine tenths of the width, up to maxDot. It
    // never goes below 1, so a long text on a narrow picture may run past both edges.
    const int dot = qMax(1, qMin(maxDot, spec.width * 9 / 10 / qMax(1, ClipFont::textWidth(text, 1))));
    const int width = ClipFont::textWidth(text, dot);
    const int height = ClipFont::kRows * dot;
    const int left = (spec.width - width) / 2;
    // A dark plate under the letters keeps them legible on any background.
    painter->fillRect(left - dot, top - dot, width + 2 * dot, height + 2 * dot, QColor(0, 0, 0, 150));
    ClipFont::draw(painter, QPoint(left, top), text, dot, Qt::white);
}

// Even sizes are needed because YUV 4:2:0 halves the colour planes in both directions. The upper
// bounds also keep the sizes and fps * 100 within the header's 16-bit fields.
bool specValid(const ClipSpec& spec, QString* error)
{
    if (spec.width < 16 || spec.width > 4096 || spec.height < 16 || spec.height > 4096 || spec.width % 2
        || spec.height % 2) {
        setError(error, QStringLiteral("picture size must be even and within 16..4096"));
        return false;
    }
    if (spec.fps < 1 || spec.fps > 60 || spec.seconds < 1 || spec.seconds > 3600) {
        setError(error, QStringLiteral("fps must be 1..60 and seconds 1..3600"));
        return false;
    }
    return true;
}

// Numbers the records of one stream from 0, so a stream needs a single writer for its whole
// length. The device is borrowed and must outlive it.
class RecordWriter
{
public:
    explicit RecordWriter(QIODevice* out) : m_out(out) {}

    bool write(uint8_t type, uint8_t flags, uint64_t timestampMs, const void* payload, uint32_t length)
    {
        tvs::TvsRecord head{};
        head.magic = tvs::kRecordMagic;
        head.type = type;
        head.flags = flags;
        head.sequence = m_sequence++;
        head.timestampMs = timestampMs;
        // The payload is wrapped without a copy, so it must stay valid during the call. A short
        // write counts as failure, though the sequence number is used up by then.
        head.length = length;
        const QByteArray bytes = TvsStreamReader::recordBytes(
            head, QByteArray::fromRawData(static_cast<const char*>(payload), int(length)));
        return m_out->write(bytes) == bytes.size();
    }

private:
    QIODevice* m_out;
    uint32_t m_sequence = 0;
};

} // namespace

QRgb ClipMaker::backgroundColor(const ClipSpec& spec)
{
    // Hues away from magenta, which belongs to the overlay boxes.
    const quint32 h = specHash(spec);
    // Hue stays within 0..239, saturation within 150..229 and value within 110..169. Digest bytes
    // 1, 2, 3 give h = 197121, hence hue 81, saturation 200 and value 113.
    const int hue = int(h % 240);
    const int saturation = 150 + int((h >> 8) % 80);
    const int value = 110 + int((h >> 16) % 60);
    return QColor::fromHsv(hue, saturation, value).rgb();
}

tvs::TvsOverlayBox ClipMaker::overlayBox(const ClipSpec& spec, int index)
{
    const QRect square = squareRect(spec, index);
    const int margin = qMax(2, square.width() / 8);
    // The margin leaves the box's outline outside the square, and the clipping keeps the
    // coordinates from going negative before the unsigned casts.
    const QRect box = square.adjusted(-margin, -margin, margin, margin)
                          .intersected(QRect(0, 0, spec.width, spec.height));
    tvs::TvsOverlayBox b{};
    // Coordinates are thousandths of the picture, rounded down. At 640x360, 25 fps and index 25
    // the box (283, 233, 74, 74) becomes x 442, y 647, w 115, h 205.
    b.x = uint16_t(box.x() * 1000 / spec.width);
    b.y = uint16_t(box.y() * 1000 / spec.height);
    b.w = uint16_t(box.width() * 1000 / spec.width);
    b.h = uint16_t(box.height() * 1000 / spec.height);
    b.colorRgb = kOverlayColor;
    return b;
}

QImage ClipMaker::framePicture(const ClipSpec& spec, int index)
{
    QImage image(spec.width, spec.height, QImage::Format_RGB32);
    image.fill(backgroundColor(spec));
    QPainter painter(&image);
    const int lineDot = qMax(1, spec.height / 40);
    drawCentredText(&painter, spec, QStringLiteral("%1  CH%2").arg(spec.serial).arg(spec.channel),
        spec.height / 10, lineDot);
    // At height 360 the clock starts at row 144 with dots of at most 12, so its plate ends by row
    // 240, where the square's path begins.
    drawCentredText(&painter, spec, clockText(spec, index), spec.height * 2 / 5, qMax(1, spec.height / 30));
    painter.fillRect(squareRect(spec, index), QColor(255, 220, 0));
    return image;
}

bool ClipMaker::make(const ClipSpec& spec, QIODevice* out, QString* error)
{
    if (!specValid(spec, error))
        return false;
    if (!out || !out->isWritable()) {
        setError(error, QStringLiteral("output is not open for writing"));
        return false;
    }

    // Prefers x264, whose private options are set below. Their results are not checked, so an
    // encoder that does not know them keeps its own settings.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        setError(error, QStringLiteral("no H.264 encoder in libavcodec"));
        return false;
    }
    std::unique_ptr<AVCodecContext, CodecContextFree> ctx(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!ctx || !frame || !packet) {
        setError(error, QStringLiteral("out of memory"));
        return false;
    }
    ctx->width = spec.width;
    ctx->height = spec.height;
    // One tick is one frame, which lets pts carry the plain frame index.
    ctx->time_base = AVRational{1, spec.fps};
    ctx->framerate = AVRational{spec.fps, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // At least one key frame per second, and no B-frames, so packets leave in picture order and
    // the record timestamps rise steadily.
    ctx->gop_size = spec.fps;
    ctx->max_b_frames = 0;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "crf", "26", 0);
    av_opt_set(ctx->priv_data, "x264-params", "log=0", 0);
    int rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) {
        setError(error, QStringLiteral("cannot open the H.264 encoder: %1").arg(avError(rc)));
        return false;
    }

    // Format and size must be set before av_frame_get_buffer, which derives the planes from them.
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = spec.width;
    frame->height = spec.height;
    if ((rc = av_frame_get_buffer(frame.get(), 0)) < 0) {
        setError(error, QStringLiteral("cannot allocate a picture: %1").arg(avError(rc)));
        return false;
    }
    // Format_RGB32 lies in memory as B, G, R, A on a little-endian machine. Both sizes are equal,
    // so only the colours are converted.
    std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(spec.width, spec.height, AV_PIX_FMT_BGRA,
        spec.width, spec.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws) {
        setError(error, QStringLiteral("cannot set up the colour conversion"));
        return false;
    }

    // Nothing is written before this point, so a failed encoder setup leaves the output untouched.
    tvs::TvsHeader header{};
    header.magic = tvs::kHeaderMagic;
    header.version = tvs::kVersion;
    header.codec = tvs::kCodecH264;
    header.width = uint16_t(spec.width);
    header.height = uint16_t(spec.height);
    header.fpsTimes100 = uint16_t(spec.fps * 100);
    header.startTimeMs = uint64_t(spec.startTimeMs);
    const QByteArray headerBytes = TvsStreamReader::headerBytes(header);
    if (out->write(headerBytes) != headerBytes.size()) {
        setError(error, QStringLiteral("cannot write: %1").arg(out->errorString()));
        return false;
    }

    RecordWriter writer(out);
    // Computed from the index rather than summed: 30 fps gives offsets 0, 33, 66, 100 ms.
    auto timestampOf = [&](int64_t index) { return uint64_t(spec.startTimeMs + index * 1000 / spec.fps); };
    // Writes out every packet the encoder has ready. EAGAIN means it wants another picture and EOF
    // that it is fully flushed, and both end the loop as success.
    auto drain = [&]() -> bool {
        for (;;) {
            const int r = avcodec_receive_packet(ctx.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                setError(error, QStringLiteral("encoding failed: %1").arg(avError(r)));
                return false;
            }
            const int index = int(packet->pts);
            const uint64_t ts = timestampOf(index);
            uint8_t overlay[4 + sizeof(tvs::TvsOverlayBox)] = {1, 0, 0, 0};
            const tvs::TvsOverlayBox box = overlayBox(spec, index);
            memcpy(overlay + 4, &box, sizeof box);
            // The overlay goes first with the same timestamp, so a reader has the box before its
            // picture. If that write fails, the video record is not tried.
            const bool ok = writer.write(tvs::RecordOverlay, 0, ts, overlay, sizeof overlay)
                && writer.write(tvs::RecordVideo, (packet->flags & AV_PKT_FLAG_KEY) ? tvs::FlagKeyFrame : 0, ts,
                    packet->data, uint32_t(packet->size));
            // Released before the result is checked, so the failure path drops the packet's data
            // too.
            av_packet_unref(packet.get());
            if (!ok) {
                setError(error, QStringLiteral("cannot write: %1").arg(out->errorString()));
                return false;
            }
        }
    };

    const int frames = spec.fps * spec.seconds;
    for (int i = 0; i < frames; ++i) {
        const QImage picture = framePicture(spec, i);
        // The encoder may still hold the previous picture's buffer. This call gives the frame a
        // new one in that case, so the conversion below cannot overwrite a picture in use.
        if ((rc = av_frame_make_writable(frame.get())) < 0) {
            setError(error, QStringLiteral("cannot write a picture: %1").arg(avError(rc)));
            return false;
        }
        const uint8_t* src[1] = {picture.constBits()};
        const int srcStride[1] = {int(picture.bytesPerLine())};
        sws_scale(sws.get(), src, srcStride, 0, spec.height, frame->data, frame->linesize);
        frame->pts = i;
        if ((rc = avcodec_send_frame(ctx.get(), frame.get())) < 0) {
            setError(error, QStringLiteral("encoding failed: %1").arg(avError(rc)));
            return false;
        }
        if (!drain())
            return false;
    }
    // A null picture starts the flush. Without it, packets the encoder still holds back would be
    // missing from the end of the clip.
    avcodec_send_frame(ctx.get(), nullptr);
    return drain();
}

QString ClipMaker::cachedClip(const ClipSpec& spec, const QString& folder, QString* error)
{
    if (!specValid(spec, error))
        return QString();
    // Replacing other characters keeps path separators out of the file name and percent signs out
    // of the arg() chain: "CAM-01/2" becomes "CAM_01_2".
    QString safeSerial = spec.serial;
    for (QChar& c : safeSerial) {
        if (!c.isLetterOrNumber())
            c = QLatin1Char('_');
    }
    // The name carries everything that changes the bytes, so a changed spec
    // never picks up a stale clip.
    const QString name = QStringLiteral("%1_ch%2_%3x%4_%5fps_%6s_%7_v1.tvs")
                             .arg(safeSerial)
                             .arg(spec.channel)
                             .arg(spec.width)
                             .arg(spec.height)
                             .arg(spec.fps)
                             .arg(spec.seconds)
                             .arg(spec.startTimeMs);
    // The "v1" in the name does not come from the spec. A change to the drawing or encoding needs
    // a new value there, or clips made earlier are still returned.
    const QString path = QDir(folder).filePath(name);
    // A file no larger than the header holds no records and is made anew. Beyond its size the
    // content is not checked.
    if (QFileInfo(path).isFile() && QFileInfo(path).size() > qint64(sizeof(tvs::TvsHeader)))
        return path;
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("cannot create %1").arg(folder));
        return QString();
    }
    // QSaveFile writes to a temporary file and renames it in commit(). When make fails, the early
    // return discards it, so no partial clip is found by a later call.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return QString();
    }
    if (!make(spec, &file, error))
        return QString();
    if (!file.commit()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return QString();
    }
    return path;
}
