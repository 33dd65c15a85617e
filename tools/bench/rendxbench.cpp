// rendxbench: decodes N clip streams through decoder ports (no window, and
// with windows) and, in the same run, with plain libavcodec (one thread per
// stream), and prints decoded frames per second, CPU seconds per frame, the
// ratio of the two, the kernel's share of the CPU time, voluntary context
// switches (thread wake-ups) per frame and peak RSS. Window rows stand beside
// libavcodec with libswscale (as a client would scale by default) and with
// libyuv (scaling the planes, then converting once), both at the window size.
//
//   rendxbench [--ports N] [--seconds S] [--size 640x360|1280x720|1920x1080|all]
//              [--window] [--window-size WxH] [--encrypted] [--pace] [--clips DIR]
//
// Each measurement runs in a child process of its own, so CPU time and peak
// RSS belong to it alone. --window needs DISPLAY (e.g. under xvfb-run); the
// X server's own CPU time is not counted.

#include "benchchild.h"
#include "clipmaker.h"
#include "rendx.h"
#include "tvscrypto.h"
#include "tvsstreamreader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <X11/Xlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// 4194304 bytes is 4 MiB, or 64 of the 64 KiB blocks the unpaced feeder sends, so that feeder soon
// runs into a full buffer and has to retry.
constexpr unsigned kSourceBuffer = 4194304; // what the play engines give each port
constexpr auto kWarmUp = std::chrono::milliseconds(700);
// Shared by both sides of an encrypted run: loadClip derives the header's key check and the stream
// key from it, and runPorts hands the same text to each port. Change it in one place only, or the
// two no longer match.
const char kCode[] = "BENCHKEY";

// Filled once by loadClip, then read by all stream threads at the same time without a lock, so
// nothing may change it while a run is going.
struct Clip {
    QByteArray header;
    QByteArray body;
    // Kept in the clear even for an encrypted clip, so the libavcodec rows measure decoding
    // without decryption.
    std::vector<QByteArray> videoPayloads; // for plain libavcodec
    // Cuts body into one slice per picture for the paced feeder. Ends of 5000 and 9000 give the
    // slices 0 to 4999 and 5000 to 8999; records of other types travel with the next video record.
    std::vector<int> frameEnds;            // offset in body after each video record
    int fps = 25;
};

// With pacing, stream i sends picture n at start + n / fps, as a camera does.
struct Pacer {
    // The interval is whole microseconds: 25 fps gives 40000, 30 fps gives 33333. fps must not be
    // 0, which loadClip ensures by raising it to at least 1.
    explicit Pacer(int fps) : interval(std::chrono::microseconds(1000000 / fps)), next(std::chrono::steady_clock::now()) {}
    void wait()
    {
        // Counts on from the previous deadline, not from the present time. A picture that was late
        // is followed by a shorter wait, or none if the next deadline has passed too, so the
        // average rate holds.
        next += interval;
        std::this_thread::sleep_until(next);
    }
    std::chrono::microseconds interval;
    std::chrono::steady_clock::time_point next;
};

// Reads the clip once and builds two forms of it: the bare payloads for runFfmpeg and the byte
// stream for runPorts. It appends to the clip's members, so the caller must pass a fresh Clip.
// Returns false, with the reason on stderr, if the file can't be read.
bool loadClip(const QString& path, bool encrypted, Clip* clip)
{
    tvs::TvsHeader header;
    QVector<TvsStreamReader::Record> records;
    QString error;
    if (!TvsStreamReader::readFile(path, &header, &records, &error)) {
        std::fprintf(stderr, "rendxbench: %s: %s\n", qPrintable(path), qPrintable(error));
        return false;
    }
    uint8_t key[16];
    if (encrypted) {
        // The flag and the key check have to be in place before headerBytes below turns the header
        // into the bytes each port is opened with.
        header.encrypted = 1;
        tvs::keyCheckValue(kCode, header.keyCheck);
        tvs::streamKey(kCode, key);
    }
    clip->header = TvsStreamReader::headerBytes(header);
    // Integer division drops the fraction: 2500 gives 25 and 1250 gives 12. A value under 100
    // would give 0, so 1 is the floor, because Pacer divides by it.
    clip->fps = std::max(1, header.fpsTimes100 / 100);
    for (TvsStreamReader::Record& r : records) {
        if (r.head.type == tvs::RecordVideo) {
            // Must come before the encryption. The stored QByteArray shares its data with
            // r.payload at first; the non-const data() call below detaches r.payload, so only that
            // copy is encrypted.
            clip->videoPayloads.push_back(r.payload);
            if (encrypted)
                tvs::cryptPayload(key, r.head.timestampMs, r.head.sequence,
                    reinterpret_cast<uint8_t*>(r.payload.data()), size_t(r.payload.size()));
        }
        // Runs after the encryption, so body carries the payload as the port is to receive it. The
        // record's end offset is taken only once the record has been appended.
        clip->body += TvsStreamReader::recordBytes(r.head, r.payload);
        if (r.head.type == tvs::RecordVideo)
            clip->frameEnds.push_back(clip->body.size());
    }
    return true;
}

// One for each stream. It is atomic because a decoding thread or display callback adds to it while
// the measuring thread reads it, and it lives on the heap so that its address stays the same when
// the vector of counters grows.
struct Counter {
    std::atomic<long> frames{0};
};

// The pictures of all counters over `seconds`, after the warm-up.
BenchMeasure measureCounters(const std::vector<std::unique_ptr<Counter>>& counters, double seconds)
{
    // Adds the counters one after another while the streams go on, so the sum is not a snapshot of
    // a single instant.
    const auto total = [&counters] {
        long n = 0;
        for (const auto& c : counters)
            n += c->frames;
        return n;
    };
    return benchMeasure(total, std::chrono::duration<double>(kWarmUp).count(), seconds);
}

void report(const BenchMeasure& m)
{
    benchPrintUsage(m.frames, m.wall, m.before, m.after);
    std::printf("\n");
    std::fflush(stdout);
}

// Plain libavcodec: one thread per stream, the same decoder settings as the
// ports; with scaleWidth, every picture is also converted to 32-bit RGB of
// that size with libswscale, as drawing into a window needs, or with libyuv
// (the planes scaled at that size, then converted; an enlarged picture
// converted at its own size, then scaled, as the ports do).
enum class Scaler { Swscale, Libyuv };

// Starts one thread per stream, each with its own decoder, scaler and buffers, and lets them loop
// over the clip while this thread measures. A scaleWidth of 0 means decoding only. Width and
// height are the window's size, not the picture's.
int runFfmpeg(const Clip& clip, int streams, double seconds, int scaleWidth, int scaleHeight, bool pace,
    Scaler scaler = Scaler::Swscale)
{
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Counter>> counters;
    std::vector<std::thread> threads;
    for (int i = 0; i < streams; ++i) {
        counters.emplace_back(new Counter);
        Counter* counter = counters.back().get();
        // The clip and the stop flag are captured by reference and the counter as a plain pointer.
        // All three stay valid because every thread is joined before this function returns.
        threads.emplace_back([&clip, &stop, counter, scaleWidth, scaleHeight, pace, scaler] {
            Pacer pacer(clip.fps);
            SwsContext* sws = nullptr;
            std::vector<uint8_t> rgb(size_t(scaleWidth) * size_t(scaleHeight) * 4);
            // Chroma planes have half the width and height, rounded up so that an odd size keeps
            // its last column or row: 271 rows need 136 chroma rows.
            const int chromaWidth = (scaleWidth + 1) / 2, chromaHeight = (scaleHeight + 1) / 2;
            // Room for one I420 picture at the window's size: 480x270 takes 129600 bytes of luma
            // and twice 240 x 135 of chroma, 194400 in all. Without scaling the size is 0 and
            // nothing is allocated.
            std::vector<uint8_t> planes(size_t(scaleWidth) * size_t(scaleHeight)
                + 2 * size_t(chromaWidth) * size_t(chromaHeight));
            const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
            AVCodecContext* ctx = avcodec_alloc_context3(codec);
            ctx->thread_count = 1;
            ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
            avcodec_open2(ctx, codec, nullptr);
            AVPacket* packet = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            std::vector<uint8_t> padded;
            std::vector<uint8_t> small; // the picture in ARGB at its own size, to be enlarged
            while (!stop) {
                // The clip starts over when its payloads run out, with the same decoder and pacer,
                // so a run can last longer than the clip.
                for (const QByteArray& payload : clip.videoPayloads) {
                    if (stop)
                        break;
                    // libavcodec may read past the end of a packet, so the payload is copied into
                    // a buffer with zeroed padding behind it. The vector keeps its capacity, so
                    // later packets seldom allocate.
                    padded.assign(payload.begin(), payload.end());
                    padded.resize(size_t(payload.size()) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
                    // The packet only points at padded and does not own it. avcodec_send_packet
                    // copies data that is not reference-counted, so the buffer may be overwritten
                    // for the next payload.
                    packet->data = padded.data();
                    packet->size = payload.size();
                    if (avcodec_send_packet(ctx, packet) < 0)
                        continue;
                    // Takes out every picture that is ready before the next packet goes in. One
                    // packet may yield none or several, so frames are counted here and not per
                    // packet.
                    while (avcodec_receive_frame(ctx, frame) >= 0) {
                        // Decided by area, with exact doubling left to the plane path. For a
                        // 640x360 picture, a 1920x1080 window counts as enlarging; 1280x720 is
                        // exactly double and 480x270 is smaller, so both take the other branch.
                        // The 64-bit product avoids overflow.
                        const bool enlarge = int64_t(scaleWidth) * scaleHeight
                                > int64_t(frame->width) * frame->height
                            && !(scaleWidth == 2 * frame->width && scaleHeight == 2 * frame->height);
                        if (scaleWidth > 0 && scaler == Scaler::Libyuv && enlarge) {
                            // As the ports enlarge: converted at the picture's size, then scaled.
                            small.resize(size_t(frame->width) * size_t(frame->height) * 4);
                            // Both libyuv branches read the planes as I420 whatever frame->format
                            // says, so the clips must decode to 8-bit 4:2:0. Only the swscale
                            // branch goes by the frame's own format.
                            libyuv::I420ToARGBMatrixFilter(frame->data[0], frame->linesize[0], frame->data[1],
                                frame->linesize[1], frame->data[2], frame->linesize[2], small.data(),
                                frame->width * 4, &libyuv::kYuvI601Constants, frame->width, frame->height,
                                libyuv::kFilterBilinear);
                            libyuv::ARGBScale(small.data(), frame->width * 4, frame->width, frame->height, rgb.data(),
                                scaleWidth * 4, scaleWidth, scaleHeight, libyuv::kFilterBilinear);
                        } else if (scaleWidth > 0 && scaler == Scaler::Libyuv) {
                            // The three planes lie one after another in a single buffer: luma
                            // first, then the two chroma planes, each with a stride equal to its
                            // width.
                            uint8_t* y = planes.data();
                            uint8_t* u = y + size_t(scaleWidth) * size_t(scaleHeight);
                            uint8_t* v = u + size_t(chromaWidth) * size_t(chromaHeight);
                            // The filters the ports pick: boxes for a shrink by a whole factor.
                            const bool shrink = frame->width % scaleWidth == 0 && frame->height % scaleHeight == 0
                                && frame->width / scaleWidth >= 2 && frame->height / scaleHeight >= 2;
                            // A 1920x1080 picture in a 480x270 window shrinks by 4 both ways and
                            // gets the box filter. 1280x720 leaves a remainder of 320 in width, so
                            // it gets the bilinear one.
                            libyuv::I420Scale(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                                frame->data[2], frame->linesize[2], frame->width, frame->height, y, scaleWidth, u,
                                chromaWidth, v, chromaWidth, scaleWidth, scaleHeight,
                                shrink ? libyuv::kFilterBox : libyuv::kFilterBilinear);
                            libyuv::I420ToARGB(y, scaleWidth, u, chromaWidth, v, chromaWidth, rgb.data(),
                                scaleWidth * 4, scaleWidth, scaleHeight);
                        } else if (scaleWidth > 0) {
                            // Creates the context at the first picture and returns the same one as
                            // long as sizes and format stay the same; if they change, it is
                            // replaced. BGR0 has the byte order of libyuv's ARGB, so all rows
                            // produce the same pixel layout.
                            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                AVPixelFormat(frame->format), scaleWidth, scaleHeight, AV_PIX_FMT_BGR0,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
                            uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
                            const int dstStride[4] = {scaleWidth * 4, 0, 0, 0};
                            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                        }
                        // Counted after any conversion, so in the scaling rows a frame stands for
                        // decoding and drawing work together.
                        ++counter->frames;
                        av_frame_unref(frame);
                    }
                    if (pace)
                        pacer.wait();
                }
            }
            sws_freeContext(sws);
            av_frame_free(&frame);
            av_packet_free(&packet);
            avcodec_free_context(&ctx);
        });
    }
    // The streams are still running when the measurement ends; stop is set only afterwards, so
    // shutting the threads down is not part of the figures. A paced thread may sleep out its
    // current interval, 40 ms at 25 fps, before it sees the flag.
    const BenchMeasure measured = measureCounters(counters, seconds);
    stop = true;
    for (auto& t : threads)
        t.join();
    report(measured);
    return 0;
}

// pUser is the Counter that runPorts registered for this port. It has to outlive the port, which
// is why runPorts frees the ports while its counters still exist.
void onDisplay(RENDX_DISPLAY_INFO* info)
{
    ++static_cast<Counter*>(info->pUser)->frames;
}

// Ports as the live engine drives them: real-time mode, a display callback,
// data from a thread of its own in blocks, retried while the buffer is full.
int runPorts(const Clip& clip, int ports, double seconds, bool windows, int windowWidth, int windowHeight,
    bool encrypted, bool pace)
{
    Display* display = nullptr;
    std::vector<Window> xwindows;
    if (windows) {
        display = XOpenDisplay(nullptr);
        if (!display) {
            std::fprintf(stderr, "rendxbench: no X display\n");
            return 1;
        }
        const int screenWidth = DisplayWidth(display, DefaultScreen(display));
        // Lays the windows out as a grid. On a 1920-pixel screen, 480-pixel windows go 4 to a row,
        // so window 5 sits at x 480, y 270. The minimum of 1 keeps the divisions below valid when
        // a window is wider than the screen.
        const int perRow = std::max(1, screenWidth / windowWidth);
        for (int i = 0; i < ports; ++i) {
            const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), (i % perRow) * windowWidth,
                (i / perRow) * windowHeight, unsigned(windowWidth), unsigned(windowHeight), 0, 0,
                BlackPixel(display, DefaultScreen(display)));
            XMapWindow(display, w);
            xwindows.push_back(w);
        }
        // Xlib queues requests. This makes the server create and map the windows before their ids
        // are handed to Rendx_Play.
        XSync(display, False);
    }

    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<Counter>> counters;
    std::vector<int> portIds;
    std::vector<std::thread> feeders;
    for (int i = 0; i < ports; ++i) {
        counters.emplace_back(new Counter);
        int port = -1;
        // The order matters: each call needs the one before it, and the chain stops at the first
        // that fails. The stream is opened with the header alone; the records follow through
        // Rendx_InputData.
        if (!Rendx_GetPort(&port) || !Rendx_SetStreamOpenMode(port, RENDX_STREAM_REALTIME)
            || !Rendx_OpenStream(port, clip.header.constData(), unsigned(clip.header.size()), kSourceBuffer)) {
            std::fprintf(stderr, "rendxbench: port set-up failed (%d)\n", Rendx_GetLastError(port));
            return 1;
        }
        if (encrypted) {
            char key[128] = {0};
            // The call below gets the whole zero-filled 128-byte array, not just the length of the
            // text.
            std::snprintf(key, sizeof key, "%s", kCode);
            Rendx_SetSecretKey(port, 1, key, 128);
        }
        // Registered before Rendx_Play and before the feeder starts, so no picture can be shown
        // without being counted.
        Rendx_SetDisplayCallBackEx(port, onDisplay, counters.back().get());
        Rendx_Play(port, windows ? xwindows[size_t(i)] : 0);
        portIds.push_back(port);
        feeders.emplace_back([&clip, &stop, port, pace] {
            constexpr int kBlock = 64 * 1024;
            Pacer pacer(clip.fps);
            while (!stop) {
                if (pace) {
                    // One picture's records at a time, at the stream's rate.
                    int offset = 0;
                    for (int end : clip.frameEnds) {
                        if (stop)
                            break;
                        // The result is not looked at here: a slice the port refuses is not sent
                        // again, and the schedule moves on to the next picture.
                        Rendx_InputData(port, clip.body.constData() + offset, unsigned(end - offset));
                        offset = end;
                        pacer.wait();
                    }
                    // Begins the clip again with the same pacer, so the rate carries on evenly
                    // across the seam.
                    continue;
                }
                // Blocks ignore record boundaries: a body of 150000 bytes goes in as 65536, 65536
                // and 18928. When the port refuses a block, offset stays put and the same block is
                // offered again after 1 ms.
                for (int offset = 0; offset < clip.body.size() && !stop;) {
                    const int size = std::min(kBlock, clip.body.size() - offset);
                    if (Rendx_InputData(port, clip.body.constData() + offset, unsigned(size)))
                        offset += size;
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
    }
    const BenchMeasure measured = measureCounters(counters, seconds);
    stop = true;
    // The feeders must have ended before the ports are freed, since they push data into them. The
    // display closes last, because closing it destroys the windows the ports draw into.
    for (auto& t : feeders)
        t.join();
    for (int port : portIds)
        Rendx_FreePort(port);
    if (display)
        XCloseDisplay(display);
    report(measured);
    return 0;
}

BenchRun runChild(const QStringList& arguments)
{
    return benchRunOf(runBenchChild(arguments));
}

} // namespace

// Plays two roles. With --phase it is a child that loads one clip, runs one measurement and exits;
// without it, it is the parent that prepares the clips, starts a child for each size and phase and
// prints the table. The exit code is 1 if a clip or measurement fails and 2 if DISPLAY is missing.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Decoder layer against plain libavcodec."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("ports"), QStringLiteral("Streams decoded at once."), QStringLiteral("n"), QStringLiteral("16")},
        {QStringLiteral("seconds"), QStringLiteral("Measured time per run."), QStringLiteral("s"), QStringLiteral("5")},
        {QStringLiteral("size"), QStringLiteral("640x360, 1280x720, 1920x1080 or all."), QStringLiteral("WxH"),
            QStringLiteral("all")},
        {QStringLiteral("window"), QStringLiteral("Also draw into X windows (needs DISPLAY).")},
        {QStringLiteral("window-size"), QStringLiteral("Size of each window."), QStringLiteral("WxH"),
            QStringLiteral("480x270")},
        {QStringLiteral("encrypted"), QStringLiteral("Encrypted streams (the ports decrypt).")},
        {QStringLiteral("pace"), QStringLiteral("Each stream at its own frame rate, as live cameras send; "
                                                "default: as fast as decoding goes.")},
        {QStringLiteral("clips"), QStringLiteral("Clip cache folder."), QStringLiteral("dir")},
        {QStringLiteral("phase"), QStringLiteral("Internal: one measurement."), QStringLiteral("name")},
        {QStringLiteral("clip"), QStringLiteral("Internal: clip file."), QStringLiteral("path")},
    });
    parser.process(app);
    // Text that is not a number converts to 0, so the lower limits here also catch bad input: one
    // stream, half a second, 16 pixels. A window size of just 480 becomes 480x16.
    const int ports = std::max(1, parser.value(QStringLiteral("ports")).toInt());
    const double seconds = std::max(0.5, parser.value(QStringLiteral("seconds")).toDouble());
    const QStringList windowSize = parser.value(QStringLiteral("window-size")).split(QLatin1Char('x'));
    const int windowWidth = std::max(16, windowSize.value(0).toInt());
    const int windowHeight = std::max(16, windowSize.value(1).toInt());
    const bool encrypted = parser.isSet(QStringLiteral("encrypted"));
    const bool pace = parser.isSet(QStringLiteral("pace"));

    if (parser.isSet(QStringLiteral("phase"))) {
        Clip clip;
        if (!loadClip(parser.value(QStringLiteral("clip")), encrypted, &clip))
            return 1;
        const QString phase = parser.value(QStringLiteral("phase"));
        if (phase == QLatin1String("ffmpeg"))
            return runFfmpeg(clip, ports, seconds, 0, 0, pace);
        if (phase == QLatin1String("ffmpeg-scale"))
            return runFfmpeg(clip, ports, seconds, windowWidth, windowHeight, pace);
        if (phase == QLatin1String("ffmpeg-yuv"))
            return runFfmpeg(clip, ports, seconds, windowWidth, windowHeight, pace, Scaler::Libyuv);
        // Every phase name not matched above ends up here, and only the name windows opens X
        // windows.
        return runPorts(clip, ports, seconds, phase == QLatin1String("windows"), windowWidth, windowHeight,
            encrypted, pace);
    }

    QStringList sizes = {QStringLiteral("640x360"), QStringLiteral("1280x720"), QStringLiteral("1920x1080")};
    if (parser.value(QStringLiteral("size")) != QLatin1String("all"))
        sizes = QStringList{parser.value(QStringLiteral("size"))};
    const QString clips = parser.isSet(QStringLiteral("clips"))
        ? parser.value(QStringLiteral("clips"))
        : QDir::temp().filePath(QStringLiteral("rendxbench-clips"));
    const bool windows = parser.isSet(QStringLiteral("window"));
    if (windows && qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "rendxbench: --window needs DISPLAY\n");
        return 2;
    }

    std::printf("%d streams, %.1f s per run, %u-byte source buffer per port%s%s\n", ports, seconds, kSourceBuffer,
        encrypted ? ", encrypted" : "", pace ? ", paced at 25 fps per stream" : ", unpaced");
    // The column widths repeat those of the row format further down; change both together.
    std::printf("%-10s %-28s %10s %14s %12s %12s %10s %12s %12s\n", "size", "decoder", "frames/s", "CPU ms/frame",
        "CPU ratio", "fps ratio", "kernel %", "wakeups/fr", "peak RSS MB");
    int failures = 0;
    for (const QString& size : sizes) {
        ClipSpec spec;
        spec.serial = QStringLiteral("BENCH0001");
        spec.width = size.section(QLatin1Char('x'), 0, 0).toInt();
        spec.height = size.section(QLatin1Char('x'), 1, 1).toInt();
        // The heading printed above states 25 fps as fixed text, so it has to follow this value.
        spec.fps = 25;
        spec.seconds = 10;
        spec.startTimeMs = 1714979289000;
        QString error;
        const QString path = ClipMaker::cachedClip(spec, clips, &error);
        if (path.isEmpty()) {
            std::fprintf(stderr, "rendxbench: %s\n", qPrintable(error));
            return 1;
        }
        // What every child of this size needs. The limits have been applied by now, so the child
        // sees the values the parent prints.
        QStringList common = {QStringLiteral("--clip"), path, QStringLiteral("--ports"), QString::number(ports),
            QStringLiteral("--seconds"), QString::number(seconds), QStringLiteral("--window-size"),
            QStringLiteral("%1x%2").arg(windowWidth).arg(windowHeight)};
        if (encrypted)
            common << QStringLiteral("--encrypted");
        if (pace)
            common << QStringLiteral("--pace");
        // Each rendx row is compared with the plain FFmpeg row above it that
        // does the same work: decoding, or decoding and scaling to the window.
        QStringList phases = {QStringLiteral("ffmpeg"), QStringLiteral("ports")};
        if (windows)
            phases << QStringLiteral("ffmpeg-scale") << QStringLiteral("ffmpeg-yuv") << QStringLiteral("windows");
        // The latest libavcodec result of this size, started afresh for each size. Phase order
        // therefore decides the comparison: ports is set against ffmpeg, and windows against
        // ffmpeg-yuv, which has replaced ffmpeg-scale by then.
        BenchRun base;
        for (const QString& phase : phases) {
            const bool baseline = phase.startsWith(QLatin1String("ffmpeg"));
            const BenchRun r = runChild(QStringList{QStringLiteral("--phase"), phase} + common);
            if (!r.ok) {
                std::printf("%-10s %-28s failed\n", qPrintable(size), qPrintable(phase));
                ++failures;
                // A failed baseline clears the previous one. The rendx row after it then shows a
                // dash instead of a ratio to a row that did different work.
                if (baseline)
                    base = BenchRun();
                continue;
            }
            if (baseline)
                base = r;
            // With 16 streams at 25 fps over 5 s, 2000 frames give 400 frames per second. If they
            // took 4 s of CPU time, that is 2 ms per frame.
            const double fps = r.frames / r.wall;
            const double cpuPerFrame = r.cpu / double(r.frames);
            const char* label = phase == QLatin1String("ffmpeg") ? "libavcodec direct"
                : phase == QLatin1String("ports")                 ? "rendx ports, no window"
                : phase == QLatin1String("ffmpeg-scale")          ? "libavcodec+swscale direct"
                : phase == QLatin1String("ffmpeg-yuv")            ? "libavcodec+libyuv direct"
                                                                  : "rendx ports, X windows";
            char cpuRatio[32] = "-", fpsRatio[32] = "-";
            if (base.ok && !baseline) {
                // Below 1 means the ports spend less CPU time per frame than the baseline: 1.5 ms
                // against 2 ms prints 0.750. The fps ratio reads the other way round, with more
                // than 1 being faster.
                std::snprintf(cpuRatio, sizeof cpuRatio, "%.3f", cpuPerFrame / (base.cpu / double(base.frames)));
                std::snprintf(fpsRatio, sizeof fpsRatio, "%.3f", fps / (base.frames / base.wall));
            }
            std::printf("%-10s %-28s %10.1f %14.3f %12s %12s %10.1f %12.2f %12.1f\n", qPrintable(size), label, fps,
                cpuPerFrame * 1000, cpuRatio, fpsRatio, r.cpu > 0 ? 100 * r.sys / r.cpu : 0,
                double(r.csw) / double(r.frames), r.rssKb / 1024.0);
            // Shows each row as soon as its child is done, even when the output goes to a pipe or
            // file.
            std::fflush(stdout);
        }
    }
    return failures ? 1 : 0;
}
