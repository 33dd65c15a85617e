// liveplaybench: N cameras of the service simulator played in N live play
// windows (engine, SDK session, decoder port drawing into the window), and in
// the same run the same N live streams received through the SDK and decoded
// with plain libavcodec (one decoder per stream, as the ports set theirs up),
// once without and once with scaling to the window size. Prints process CPU
// time, the kernel's share of it, voluntary context switches (thread
// wake-ups) per picture, decoded pictures, the first-frame latency after
// the stream's request (median and worst: drawn by the decoder, from the
// window's engine taking the start, or decoded for plain decoding; for the
// windows also the median until the window's thread has the report) and
// peak RSS of each. Its headline is the screen as the user waits for it: from
// the screen's opening (the windows' go of starts, the plain path's loop over
// its streams) to each first picture, median and last.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" liveplaybench [--cameras N] [--seconds S] [--window-size WxH]
//                                                          [--together]
//
// Each run settles after its last first picture as long as it is measured
// (at most 2 s) before it is.
//
// With --together the windows and the plain path run at the same time, for
// their steady figures: on a machine whose speed wanders for seconds at a
// time (a virtual machine's host moving its processors), runs one after the
// other each meet another speed, and their ratio with them. The scaled path
// still runs after them.
//
// Where mpv is installed, the same streams, recorded, are also played by
// one mpv process each in windows of the same size, once with mpv's own
// output (OpenGL, in software with no GPU) and once with its x11 output (as
// these windows draw with no GPU), for the steady CPU figure beside the
// reference player. mpv uses shared memory with the X server only on displays :0 to
// :9 (xvfb-run -n 5 ...); elsewhere its figure is overstated, and said so.
//
// With more windows than the demo company has suitable cameras, cameras are
// played again in further windows.
//
// Each measurement runs in a child process of its own, so CPU time and peak
// RSS belong to it alone; the X server's CPU time is not counted. The
// simulator's clips are made (and cached) by a warm-up run first.

#include "childwndplay.h"
#include "livewall.h"
#include "playerconstants.h"
#include "playthread.h"
#include "httpclient.h"
#include "tavlovistrea.h"
#include "tvsstream.h"
#include "vistreatokenlease.h"
#include "benchchild.h"
#include "benchplaywall.h"
#include "cloudsimprocess.h"
#include "mpvwall.h"
#include "windowstartqueue.h"
#include "winmsg.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

int kWindowWidth = 480; // --window-size
int kWindowHeight = 270;
// After the last first picture, before measuring: as long as the
// measurement, at most 2 s (--seconds).
int kSettleMs = 2000;

using Camera = BenchCamera;

void printList(const char* key, const std::vector<double>& values)
{
    std::printf(" %s=", key);
    for (size_t i = 0; i < values.size(); ++i)
        std::printf("%s%.1f", i ? "," : "", values[i]);
}

// Per window, ms from the request to each stage of the route to the first
// picture (-1: not reached), as items "stage_<name>=v,v,...".
void printStages(const std::vector<CChildWndPlay*>& windows)
{
    for (int s = FirstPictureTrace::OpenReply; s < FirstPictureTrace::StageCount; ++s) {
        std::vector<double> values;
        for (CChildWndPlay* wnd : windows)
            values.push_back(wnd->GetPlayThread()->FirstPicture().sinceRequest(FirstPictureTrace::Stage(s)));
        const QByteArray key = QByteArray("stage_") + FirstPictureTrace::stageName(FirstPictureTrace::Stage(s));
        printList(key.constData(), values);
    }
}

// screenPutMs, screenReportMs: each window's first put and report, ms after
// the screen's opening (the go of starts).
void printResult(long frames, double wall, const BenchUsage& before, const BenchUsage& after, const std::vector<double>& firstMs,
                 const std::vector<double>& windowMs = {}, const std::vector<CChildWndPlay*>& windows = {},
                 const std::vector<double>& screenPutMs = {}, const std::vector<double>& screenReportMs = {})
{
    benchPrintUsage(frames, wall, before, after);
    printList("first", firstMs);
    if (!windowMs.empty())
        printList("window", windowMs);
    if (!windows.empty())
        printStages(windows);
    if (!screenPutMs.empty())
        printList("screen_put", screenPutMs);
    if (!screenReportMs.empty())
        printList("screen_report", screenReportMs);
    std::printf("\n");
    std::fflush(stdout);
}

// The process's CPU time (and the kernel's part of it) and page faults from
// its making until done() first holds: what a screen's start costs, beside
// how long it takes. A thread of its own looks every 2 ms, as the GUI thread
// may be waiting for a core just then.
class StartCpuProbe
{
public:
    explicit StartCpuProbe(std::function<bool()> done)
        : m_start(usageNow())
        , m_thread([this, done] {
            for (;;) {
                // Looked at once more when told to stop: done() may have come
                // to hold while this thread slept.
                const bool stop = m_stop.load();
                if (done()) {
                    m_end = usageNow();
                    m_endMonoNs = monoNs();
                    m_endMainMs = mainThreadMs();
                    m_reached = true;
                    return;
                }
                if (stop)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    {
    }
    ~StartCpuProbe() { finish(); }
    void finish()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // After finish(): "start_cpu=ms start_sys=ms start_faults=n" items, -1 when done() never held.
    void print() const
    {
        const Usage d = m_reached ? Usage{m_end.cpuMs - m_start.cpuMs, m_end.sysMs - m_start.sysMs,
                                          m_end.faults - m_start.faults}
                                  : Usage{-1, -1, -1};
        std::printf(" start_cpu=%.1f start_sys=%.1f start_faults=%ld start_main=%.1f", d.cpuMs, d.sysMs, d.faults,
                    m_reached ? m_endMainMs - m_startMainMs : -1.0);
        // On the monotonic clock, for a profiler's record of the same run
        // (perf record -k CLOCK_MONOTONIC, perf report --time).
        std::printf(" start_mono=%.6f end_mono=%.6f", double(m_startMonoNs) / 1e9,
                    m_reached ? double(m_endMonoNs) / 1e9 : -1.0);
    }

private:
    struct Usage
    {
        double cpuMs = 0;
        double sysMs = 0;
        long faults = 0;
    };
    // The CPU ms of the thread that made the probe (the GUI thread) so far.
    double mainThreadMs() const
    {
        timespec t{};
        if (clock_gettime(m_mainClock, &t) != 0)
            return 0;
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    static int64_t monoNs()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    static Usage usageNow()
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        const double sys = double(u.ru_stime.tv_sec) * 1e3 + double(u.ru_stime.tv_usec) / 1e3;
        return Usage{double(u.ru_utime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec) / 1e3 + sys, sys,
                     u.ru_minflt + u.ru_majflt};
    }
    const Usage m_start;
    const int64_t m_startMonoNs = monoNs();
    int64_t m_endMonoNs = 0;
    const clockid_t m_mainClock = [] {
        clockid_t id = CLOCK_THREAD_CPUTIME_ID;
        pthread_getcpuclockid(pthread_self(), &id);
        return id;
    }();
    const double m_startMainMs = mainThreadMs();
    Usage m_end;
    double m_endMainMs = 0;
    bool m_reached = false; // with m_end: written by the thread before it ends
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

int64_t wallNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// ---- the play windows ----

int runWindows(const std::vector<Camera>& cameras, double seconds, const QString& serverUrl)
{
    BenchPlayWall wall(serverUrl, int(cameras.size()), kWindowWidth, kWindowHeight);
    if (!wall.ok()) {
        std::fprintf(stderr, "liveplaybench: %s\n", qPrintable(wall.error()));
        return 1;
    }
    const std::vector<CChildWndPlay*>& windows = wall.windows();
    std::vector<bool> reported(cameras.size(), false);
    for (size_t i = 0; i < windows.size(); ++i) {
        QObject::connect(windows[i], &CChildWndPlay::SetMessageSig, windows[i], [&reported, i](int msg, bool) {
            if (msg == PLAY_INFO_ISPLAYING)
                reported[i] = true;
        });
    }
    QApplication::processEvents();

    // The windows start in one go on this thread, as a screen of them does;
    // each window's own times are taken from its engine's request on (its
    // trace), the screen's from the go's start.
    const int64_t screenStart = wallNowMs();
    StartCpuProbe startCpu([&windows] {
        return std::all_of(windows.begin(), windows.end(), [](CChildWndPlay* wnd) {
            return wnd->GetPlayThread() && wnd->GetPlayThread()->FirstPicture().has(FirstPictureTrace::FirstPut);
        });
    });
    {
        const CWindowStartQueue::Batch startInTurns;
        for (size_t i = 0; i < cameras.size(); ++i) {
            windows[i]->SetCameraInfo(BenchPlayWall::cameraRecord(cameras[i], int(i) + 1));
            windows[i]->StartPlay(false);
        }
    }

    const auto allShown = [&reported] { return std::all_of(reported.begin(), reported.end(), [](bool v) { return v; }); };
    if (!benchWaitUntil(allShown, 30000)) {
        std::fprintf(stderr, "liveplaybench: not every window showed a picture within 30 s\n");
        return 1;
    }
    startCpu.finish();

    // Pictures are read from the engines' counters, which adds no events.
    const auto frames = [&windows] {
        long n = 0;
        for (CChildWndPlay* wnd : windows)
            n += long(wnd->GetPlayThread()->ShownPictures());
        return n;
    };
    const BenchMeasure m = benchMeasureEvents(frames, kSettleMs / 1000.0, seconds);
    int playing = 0;
    for (CChildWndPlay* wnd : windows)
        playing += wnd->IsVideoStarted();
    if (playing != int(windows.size()) || m.frames <= 0) {
        std::fprintf(stderr, "liveplaybench: %d of %zu windows still play at the end, %ld pictures shown meanwhile\n",
                     playing, windows.size(), m.frames);
        return 1;
    }
    // Drawn: the engine's report, taken on the decoder's thread as plain
    // decoding takes its first picture; report: the window has taken it and
    // put the loading view away.
    std::vector<double> drawn, report, screenPut, screenReport, screenRequest;
    for (CChildWndPlay* wnd : windows) {
        const FirstPictureTrace& t = wnd->GetPlayThread()->FirstPicture();
        drawn.push_back(t.sinceRequest(FirstPictureTrace::FirstPut));
        report.push_back(t.sinceRequest(FirstPictureTrace::WindowReport));
        screenPut.push_back(double(t.wallMs(FirstPictureTrace::FirstPut) - screenStart));
        screenReport.push_back(double(t.wallMs(FirstPictureTrace::WindowReport) - screenStart));
        screenRequest.push_back(double(t.wallMs(FirstPictureTrace::OpenRequested) - screenStart));
    }
    printResult(m.frames, m.wall, m.before, m.after, drawn, report, windows, screenPut, screenReport);
    // Printed after the result line: items of their own line.
    std::printf("RESULT");
    printList("screen_request", screenRequest);
    startCpu.print();
    std::printf("\n");
    std::fflush(stdout);
    return 0;
}

// ---- the same streams, decoded with plain libavcodec ----

// One live stream through an SDK session; its data callback cuts the record
// stream into records and decodes the pictures.
class PlainStream
{
public:
    PlainStream(int scaleWidth, int scaleHeight)
        : m_scaleWidth(scaleWidth)
        , m_scaleHeight(scaleHeight)
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        m_ctx = avcodec_alloc_context3(codec);
        m_ctx->thread_count = 1;
        m_ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(m_ctx, codec, nullptr);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        m_rgb.resize(size_t(std::max(1, scaleWidth)) * size_t(std::max(1, scaleHeight)) * 4);
        m_session = TavloVistrea::GetInstance()->AllocSession(&PlainStream::onMessage, this);
        TavloVistrea::GetInstance()->SetDataCallBack(m_session.c_str(), &PlainStream::onData, this);
    }
    ~PlainStream()
    {
        TavloVistrea::GetInstance()->stopRealPlayEx(m_session.c_str());
        TavloVistrea::GetInstance()->FreeSession(m_session.c_str());
        sws_freeContext(m_sws);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_ctx);
    }

    // screen: the clock of the loop that opens every stream.
    bool start(const Camera& c, const QElapsedTimer& screen)
    {
        m_screen = &screen;
        m_clock.start();
        VistreaTokenLease lease(c.trusted ? BenchPlayWall::kTrustToken : BenchPlayWall::kAccessToken);
        return TavloVistrea::GetInstance()->TavloVideoClient_StartRealPlayEx(m_session.c_str(), 0,
                                                                             c.serial.toUtf8().constData(), c.channel,
                                                                             "") == 0;
    }
    long frames() const { return m_frames; }
    // Keeps the video payloads of count pictures from the first key picture
    // on, undecoded (a recording of the stream), rather than decoding.
    void keep(int count) { m_keepCount = count; }
    bool kept() const { return m_kept.load() >= m_keepCount; }
    // After kept(): the recording as raw H.264, and the stream's picture rate.
    const QByteArray& recording() const { return m_recording; }
    double fps() const { return m_fps; }
    // Streams of the process that decoded a picture.
    static int streamsWithPicture() { return s_withPicture.load(); }
    double firstMs() const { return m_firstMs; }
    double screenMs() const { return m_screenMs; }

private:
    static int onMessage(const char*, unsigned int, unsigned int, const char*, void*) { return 0; }
    static void onData(int kind, char* data, unsigned int length, void* user)
    {
        auto* self = static_cast<PlainStream*>(user);
        tvs::TvsHeader header;
        if (kind == tvs::DataHeader && tvs::parseHeader(data, length, &header))
            self->m_fps = header.fpsTimes100 / 100.0;
        if (kind == tvs::DataStream)
            self->feed(data, length);
    }

    void feed(const char* data, unsigned int length)
    {
        m_pending.insert(m_pending.end(), data, data + length);
        size_t offset = 0;
        tvs::TvsRecord head;
        while (tvs::parseRecordHead(m_pending.data() + offset, m_pending.size() - offset, &head)
               && m_pending.size() - offset >= sizeof head + head.length) {
            const char* payload = m_pending.data() + offset + sizeof head;
            if (head.type == tvs::RecordVideo && m_keepCount > 0) {
                if (m_kept.load() < m_keepCount && (m_kept.load() > 0 || (head.flags & tvs::FlagKeyFrame))) {
                    m_recording.append(payload, int(head.length));
                    ++m_kept;
                }
            } else if (head.type == tvs::RecordVideo) {
                decode(reinterpret_cast<const uint8_t*>(payload), head.length);
            }
            offset += sizeof head + head.length;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + long(offset));
    }

    void decode(const uint8_t* payload, uint32_t length)
    {
        m_padded.assign(payload, payload + length);
        m_padded.resize(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        m_packet->data = m_padded.data();
        m_packet->size = int(length);
        if (avcodec_send_packet(m_ctx, m_packet) < 0)
            return;
        while (avcodec_receive_frame(m_ctx, m_frame) >= 0) {
            if (m_scaleWidth > 0) {
                // sws_getCachedContext of this FFmpeg sets the context up anew
                // at every call; plain scaling keeps one per picture format.
                if (!m_sws || m_frame->width != m_swsWidth || m_frame->height != m_swsHeight
                    || m_frame->format != m_swsFormat) {
                    sws_freeContext(m_sws);
                    m_sws = sws_getContext(m_frame->width, m_frame->height, AVPixelFormat(m_frame->format),
                                           m_scaleWidth, m_scaleHeight, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr,
                                           nullptr, nullptr);
                    m_swsWidth = m_frame->width;
                    m_swsHeight = m_frame->height;
                    m_swsFormat = m_frame->format;
                }
                uint8_t* dst[4] = {m_rgb.data(), nullptr, nullptr, nullptr};
                const int dstStride[4] = {m_scaleWidth * 4, 0, 0, 0};
                sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, dst, dstStride);
            }
            if (m_frames.fetch_add(1) == 0) {
                m_firstMs = double(m_clock.nsecsElapsed()) / 1e6;
                m_screenMs = double(m_screen->nsecsElapsed()) / 1e6;
                ++s_withPicture;
            }
            av_frame_unref(m_frame);
        }
    }

    const int m_scaleWidth;
    const int m_scaleHeight;
    std::string m_session;
    AVCodecContext* m_ctx = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_sws = nullptr;
    int m_swsWidth = 0;
    int m_swsHeight = 0;
    int m_swsFormat = -1;
    std::vector<char> m_pending;      // callback thread only
    std::vector<uint8_t> m_padded;    // callback thread only
    std::vector<uint8_t> m_rgb;       // callback thread only
    std::atomic<long> m_frames{0};
    int m_keepCount = 0;
    std::atomic<int> m_kept{0};
    QByteArray m_recording; // callback thread until kept()
    std::atomic<double> m_fps{15};
    static std::atomic<int> s_withPicture;
    std::atomic<double> m_firstMs{-1};
    std::atomic<double> m_screenMs{-1};
    QElapsedTimer m_clock;
    const QElapsedTimer* m_screen = nullptr;
};

std::atomic<int> PlainStream::s_withPicture{0};

int runPlain(const std::vector<Camera>& cameras, double seconds, bool scale)
{
    TavloVistrea::GetInstance()->Init(BenchPlayWall::kAppKey);
    TavloVistrea::GetInstance()->SetAccessToken(BenchPlayWall::kAccessToken);
    // The screen: every stream set up and asked for in one loop, its clock
    // from the loop's start.
    std::vector<std::unique_ptr<PlainStream>> streams;
    QElapsedTimer screen;
    screen.start();
    StartCpuProbe startCpu([n = int(cameras.size())] { return PlainStream::streamsWithPicture() >= n; });
    for (const Camera& c : cameras) {
        streams.emplace_back(new PlainStream(scale ? kWindowWidth : 0, scale ? kWindowHeight : 0));
        if (!streams.back()->start(c, screen)) {
            std::fprintf(stderr, "liveplaybench: %s did not start (%d)\n", qPrintable(c.serial),
                         TavloVistrea::GetInstance()->GetLastErrorCode());
            return 1;
        }
    }
    const auto total = [&] {
        long n = 0;
        for (auto& s : streams)
            n += s->frames();
        return n;
    };
    QElapsedTimer waited;
    waited.start();
    const auto without = [&streams] {
        return std::count_if(streams.begin(), streams.end(), [](const auto& s) { return s->frames() == 0; });
    };
    while (without() > 0 && waited.elapsed() < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    startCpu.finish();
    if (without() > 0) {
        std::fprintf(stderr, "liveplaybench: %ld of %zu streams decoded no picture within 30 s\n", long(without()),
                     streams.size());
        return 1;
    }
    const BenchMeasure m = benchMeasure(total, kSettleMs / 1000.0, seconds);
    if (m.frames <= 0) {
        std::fprintf(stderr, "liveplaybench: the streams decoded no picture while measured\n");
        return 1;
    }
    std::vector<double> first, screenFirst;
    for (auto& s : streams) {
        first.push_back(s->firstMs());
        screenFirst.push_back(s->screenMs());
    }
    printResult(m.frames, m.wall, m.before, m.after, first, {}, {}, screenFirst, {});
    std::printf("RESULT");
    startCpu.print();
    std::printf("\n");
    std::fflush(stdout);
    streams.clear();
    TavloVistrea::GetInstance()->FiniLib();
    return 0;
}

// ---- the same streams, recorded, played by mpv ----

// output: mpv's --vo, empty for its default.
int runMpv(const std::vector<Camera>& cameras, double seconds, const QString& output)
{
    // One loop of the simulator's clips (10 s at 15 pictures a second).
    const int kRecorded = 150;
    TavloVistrea::GetInstance()->Init(BenchPlayWall::kAppKey);
    TavloVistrea::GetInstance()->SetAccessToken(BenchPlayWall::kAccessToken);
    std::vector<std::unique_ptr<PlainStream>> streams;
    QElapsedTimer clock;
    clock.start();
    for (const Camera& c : cameras) {
        streams.emplace_back(new PlainStream(0, 0));
        streams.back()->keep(kRecorded);
        if (!streams.back()->start(c, clock)) {
            std::fprintf(stderr, "liveplaybench: %s did not start (%d)\n", qPrintable(c.serial),
                         TavloVistrea::GetInstance()->GetLastErrorCode());
            return 1;
        }
    }
    while (!std::all_of(streams.begin(), streams.end(), [](const auto& s) { return s->kept(); })) {
        if (clock.elapsed() > 60000) {
            std::fprintf(stderr, "liveplaybench: the streams were not recorded within 60 s\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    QTemporaryDir folder;
    QStringList files;
    double fps = 15;
    for (size_t i = 0; i < streams.size(); ++i) {
        fps = streams[i]->fps();
        // Raw H.264 carries no times: where mpv loops such a file it plays
        // as fast as it can from then on. The recording is written again and
        // again instead, to last past the players' start and the measurement.
        const double recordingSeconds = kRecorded / std::max(1.0, fps);
        const int copies = int(std::ceil((30 + kSettleMs / 1000.0 + seconds) / recordingSeconds));
        const QString path = folder.filePath(QStringLiteral("%1.h264").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "liveplaybench: cannot write %s\n", qPrintable(path));
            return 1;
        }
        for (int c = 0; c < copies; ++c) {
            if (file.write(streams[i]->recording()) != streams[i]->recording().size()) {
                std::fprintf(stderr, "liveplaybench: cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
        files << path;
    }
    streams.clear();
    TavloVistrea::GetInstance()->FiniLib();

    MpvWall wall(files, fps, QSize(kWindowWidth, kWindowHeight), output);
    QString why;
    if (!wall.start(&why)) {
        std::fprintf(stderr, "liveplaybench: %s\n", qPrintable(why));
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    const double cpuBefore = wall.cpuSeconds(), sysBefore = wall.systemSeconds();
    const long droppedBefore = wall.droppedPictures();
    QElapsedTimer measured;
    measured.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(qint64(seconds * 1000)));
    const double wallSeconds = double(measured.nsecsElapsed()) / 1e9;
    const double cpu = wall.cpuSeconds() - cpuBefore, sys = wall.systemSeconds() - sysBefore;
    const long dropped = wall.droppedPictures() - droppedBefore;
    // The players show their pictures on their clocks: what they should
    // have shown, less what they dropped.
    const long shown = std::max(0L, long(double(files.size()) * fps * wallSeconds) - dropped);
    std::printf("RESULT frames=%ld wall=%.3f cpu=%.3f sys=%.3f csw=0 rss=%ld dropped=%ld shm=%d\n", shown, wallSeconds,
                cpu, sys, wall.residentKb(), dropped, MpvWall::sharedMemoryDisplay() ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

// ---- the parent ----

struct Result : BenchRun
{
    std::vector<double> firstMs;
    std::vector<double> windowMs;
    std::vector<double> screenPutMs;    // after the screen's opening
    std::vector<double> screenReportMs; // likewise (windows only)
    std::vector<double> screenRequestMs; // each window's request for its stream, likewise
    // The process's CPU ms, the kernel's part and page faults from the
    // screen's opening to its last first picture; -1 unknown.
    double startCpuMs = -1;
    double startSysMs = -1;
    double startFaults = -1;
    double startMainMs = -1; // of it, the main (GUI) thread's CPU ms
    QMap<QByteArray, std::vector<double>> stages; // by stage name, windows that reached it
    QMap<QByteArray, std::vector<double>> windowStages; // by stage name, every window (-1: not reached)
};

QProcessEnvironment childEnvironment(const QString& serverUrl)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VISTREA_SERVER"), serverUrl);
    return env;
}

Result resultOf(const QMap<QByteArray, QByteArray>& items)
{
    Result r;
    static_cast<BenchRun&>(r) = benchRunOf(items);
    r.firstMs = benchList(items.value("first"));
    r.windowMs = benchList(items.value("window"));
    r.screenPutMs = benchList(items.value("screen_put"));
    r.screenReportMs = benchList(items.value("screen_report"));
    r.screenRequestMs = benchList(items.value("screen_request"));
    r.startCpuMs = items.value("start_cpu", "-1").toDouble();
    r.startSysMs = items.value("start_sys", "-1").toDouble();
    r.startFaults = items.value("start_faults", "-1").toDouble();
    r.startMainMs = items.value("start_main", "-1").toDouble();
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        if (!it.key().startsWith("stage_"))
            continue;
        std::vector<double>& values = r.stages[it.key().mid(6)];
        r.windowStages[it.key().mid(6)] = benchList(it.value());
        for (double v : benchList(it.value()))
            if (v >= 0)
                values.push_back(v);
    }
    return r;
}

Result runChild(const QStringList& arguments, const QString& serverUrl)
{
    return resultOf(runBenchChild(arguments, childEnvironment(serverUrl)));
}

} // namespace

int main(int argc, char** argv)
{
    // Each measurement runs as in the host program, whose main caps glibc's
    // heaps first (client/MainClient/host/main.cpp): the windows' decoders
    // then allocate from heaps that earlier ones already used.
    mallopt(M_ARENA_MAX, 2);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Live play windows against plain libavcodec on the same streams."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("cameras"), QStringLiteral("Cameras played at once."), QStringLiteral("n"), QStringLiteral("16")},
        {QStringLiteral("seconds"), QStringLiteral("Measured time per run."), QStringLiteral("s"), QStringLiteral("60")},
        {QStringLiteral("phase"), QStringLiteral("Internal: one measurement."), QStringLiteral("name")},
        {QStringLiteral("server"), QStringLiteral("Internal: the simulator's address."), QStringLiteral("url")},
        {QStringLiteral("window-size"), QStringLiteral("Size of each window."), QStringLiteral("WxH"),
         QStringLiteral("480x270")},
        {QStringLiteral("detail"), QStringLiteral("Also print each window's route and the plain path's streams.")},
        {QStringLiteral("together"),
         QStringLiteral("Run the windows and the plain path at the same time, for their steady figures: the same "
                        "state of the machine under both. Their starts then share the cores, so no screen.")},
    });
    parser.process(app);
    const QStringList windowSize = parser.value(QStringLiteral("window-size")).split(QLatin1Char('x'));
    kWindowWidth = std::max(16, windowSize.value(0).toInt());
    kWindowHeight = std::max(16, windowSize.value(1).toInt());
    const double seconds = std::max(1.0, parser.value(QStringLiteral("seconds")).toDouble());
    kSettleMs = int(std::min(2000.0, seconds * 1000));
    const std::vector<Camera> cameras =
        benchDemoCameras(QStringLiteral(TAVLO_SOURCE_DIR "/tools/cloudsim/data/demo.json"),
                         std::max(1, parser.value(QStringLiteral("cameras")).toInt()), Refill::Repeat);
    if (cameras.empty()) {
        std::fprintf(stderr, "liveplaybench: no demo cameras\n");
        return 1;
    }

    if (parser.isSet(QStringLiteral("phase"))) {
        const QString phase = parser.value(QStringLiteral("phase"));
        if (phase == QLatin1String("windows"))
            return runWindows(cameras, seconds, parser.value(QStringLiteral("server")));
        if (phase == QLatin1String("mpv"))
            return runMpv(cameras, seconds, QString());
        if (phase == QLatin1String("mpv-x11"))
            return runMpv(cameras, seconds, QStringLiteral("x11"));
        return runPlain(cameras, seconds, phase == QLatin1String("ffmpeg-scale"));
    }

    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "liveplaybench: needs DISPLAY (run it under xvfb-run)\n");
        return 2;
    }
    // The tokens the windows and streams use issued with it.
    CloudSimProcess sim;
    QString why;
    const QString serverUrl = BenchPlayWall::startSimulator(&sim, &why);
    if (serverUrl.isEmpty()) {
        std::fprintf(stderr, "liveplaybench: %s\n", qPrintable(why));
        return 1;
    }

    const QString count = QString::number(cameras.size());
    const auto args = [&](const char* phase, double s) {
        return QStringList{QStringLiteral("--phase"), QLatin1String(phase), QStringLiteral("--server"), serverUrl,
                           QStringLiteral("--cameras"), count, QStringLiteral("--seconds"), QString::number(s),
                           QStringLiteral("--window-size"),
                           QStringLiteral("%1x%2").arg(kWindowWidth).arg(kWindowHeight)};
    };
    // The simulator encodes each camera's clip at its first request.
    if (!runChild(args("ffmpeg", 1), serverUrl).ok) {
        std::fprintf(stderr, "liveplaybench: the warm-up run decoded nothing\n");
        return 1;
    }

    const bool together = parser.isSet(QStringLiteral("together"));
    Result windows, plain, scaled;
    if (together) {
        const std::vector<QMap<QByteArray, QByteArray>> items =
            runBenchChildren({args("windows", seconds), args("ffmpeg", seconds)}, childEnvironment(serverUrl));
        windows = resultOf(items[0]);
        plain = resultOf(items[1]);
    } else {
        windows = runChild(args("windows", seconds), serverUrl);
        plain = runChild(args("ffmpeg", seconds), serverUrl);
    }
    scaled = runChild(args("ffmpeg-scale", seconds), serverUrl);
    Result mpv, mpvX11;
    bool mpvShm = false;
    if (MpvWall::available()) {
        mpv = runChild(args("mpv", seconds), serverUrl);
        const QMap<QByteArray, QByteArray> items = runBenchChild(args("mpv-x11", seconds), childEnvironment(serverUrl));
        mpvX11 = resultOf(items);
        mpvShm = items.value("shm") == "1";
    }
    sim.stop();

    std::printf("%zu cameras, %.0f s measured per run, windows %dx%d%s\n", cameras.size(), seconds, kWindowWidth,
                kWindowHeight, together ? "; windows and plain at the same time (no screen figures)" : "");
    // The headline: what the user waits for, from the screen's opening (the
    // windows' go of starts; the plain path's loop) to each first picture.
    const auto lastOf = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    if (windows.ok && plain.ok && !together) {
        const double wMed = benchMedian(windows.screenPutMs), wLast = lastOf(windows.screenPutMs);
        const double pMed = benchMedian(plain.screenPutMs), pLast = lastOf(plain.screenPutMs);
        std::printf("SCREEN first pictures, ms from its opening (median / last): windows %.1f / %.1f, plain %.1f / %.1f;"
                    " windows/plain %.2f / %.2f\n",
                    wMed, wLast, pMed, pLast, pMed > 0 ? wMed / pMed : 0, pLast > 0 ? wLast / pLast : 0);
        std::printf("SCREEN start's CPU, ms from its opening to its last first picture (kernel's part; page faults):"
                    " windows %.0f (%.0f; %.0f), plain %.0f (%.0f; %.0f); per window %.1f, per plain stream %.1f;"
                    " the windows' GUI thread %.0f\n",
                    windows.startCpuMs, windows.startSysMs, windows.startFaults, plain.startCpuMs, plain.startSysMs,
                    plain.startFaults, windows.startCpuMs / double(cameras.size()),
                    plain.startCpuMs / double(cameras.size()), windows.startMainMs);
    }
    std::printf("%-40s %10s %10s %12s %12s %12s %9s %12s %14s %14s %12s %18s\n", "run", "CPU s", "pictures/s",
                "CPU ms/pict", "CPU vs plain", "vs +swscale", "kernel %", "wakeups/pic", "first ms (med)",
                "first ms (max)", "peak RSS MB", "in window ms (med)");
    const auto largest = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    const auto row = [&](const char* name, const Result& r) {
        if (!r.ok) {
            std::printf("%-40s failed\n", name);
            return;
        }
        const double perPicture = r.cpu * 1000 / double(r.frames);
        const double plainPerPicture = plain.ok ? plain.cpu * 1000 / double(plain.frames) : 0;
        const double scaledPerPicture = scaled.ok ? scaled.cpu * 1000 / double(scaled.frames) : 0;
        // First pictures of paths started together shared the cores: none
        // of their figures is given (the scaled path still starts alone).
        const bool player = &r == &mpv || &r == &mpvX11;
        const bool started = (!together || &r == &scaled) && !player;
        char firstMed[32] = "-", firstMax[32] = "-", inWindow[32] = "-";
        if (started) {
            std::snprintf(firstMed, sizeof firstMed, "%.1f", benchMedian(r.firstMs));
            std::snprintf(firstMax, sizeof firstMax, "%.1f", largest(r.firstMs));
        }
        if (started && !r.windowMs.empty())
            std::snprintf(inWindow, sizeof inWindow, "%.1f", benchMedian(r.windowMs));
        // The players' wake-ups are not counted.
        char wakeups[32] = "-";
        if (!player)
            std::snprintf(wakeups, sizeof wakeups, "%.2f", double(r.csw) / double(r.frames));
        std::printf("%-40s %10.2f %10.1f %12.3f %12.2f %12.2f %9.1f %12s %14s %14s %12.1f %18s\n", name, r.cpu,
                    double(r.frames) / r.wall, perPicture, plainPerPicture > 0 ? perPicture / plainPerPicture : 0,
                    scaledPerPicture > 0 ? perPicture / scaledPerPicture : 0, r.cpu > 0 ? 100 * r.sys / r.cpu : 0,
                    wakeups, firstMed, firstMax, double(r.rssKb) / 1024, inWindow);
    };
    row("play windows (engine+decoder+X)", windows);
    const auto stagesRow = [&] {
        std::printf("  route of the windows' first picture, ms after the request (median / max / windows):");
        for (int s = FirstPictureTrace::OpenReply; s < FirstPictureTrace::StageCount; ++s) {
            const QByteArray name = FirstPictureTrace::stageName(FirstPictureTrace::Stage(s));
            const std::vector<double>& v = windows.stages.value(name);
            std::printf(" %s %.1f/%.1f/%zu", name.constData(), benchMedian(v), largest(v), v.size());
        }
        std::printf("\n");
        std::printf("  the screen, ms after its opening (median / last): put %.1f/%.1f report %.1f/%.1f\n",
                    benchMedian(windows.screenPutMs), largest(windows.screenPutMs), benchMedian(windows.screenReportMs),
                    largest(windows.screenReportMs));
        std::printf("  the windows' requests for their streams, ms after the screen's opening (median / last): %.1f/%.1f\n",
                    benchMedian(windows.screenRequestMs), largest(windows.screenRequestMs));
    };
    if (windows.ok && !together)
        stagesRow();
    if (windows.ok && !together && parser.isSet(QStringLiteral("detail"))) {
        // Each window in the order of its first picture: when it asked for
        // its stream (after the screen's opening), each stage after that
        // request, and its first picture after the screen's opening.
        std::printf("  each window, by its first picture: request (ms after the screen's opening), then ms after the request:");
        for (int s = FirstPictureTrace::OpenReply; s < FirstPictureTrace::StageCount; ++s)
            std::printf(" %s", FirstPictureTrace::stageName(FirstPictureTrace::Stage(s)));
        std::printf(", then the first picture after the screen's opening\n");
        std::vector<size_t> order(windows.screenPutMs.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return windows.screenPutMs[a] < windows.screenPutMs[b]; });
        for (size_t i : order) {
            std::printf("    #%-2zu %-14s %7.1f:", i, qPrintable(cameras[i].serial),
                        i < windows.screenRequestMs.size() ? windows.screenRequestMs[i] : -1.0);
            for (int s = FirstPictureTrace::OpenReply; s < FirstPictureTrace::StageCount; ++s) {
                const std::vector<double>& v =
                    windows.windowStages.value(FirstPictureTrace::stageName(FirstPictureTrace::Stage(s)));
                std::printf(" %7.1f", i < v.size() ? v[i] : -1.0);
            }
            std::printf(" -> %7.1f\n", windows.screenPutMs[i]);
        }
        if (plain.ok) {
            std::vector<double> plainScreen = plain.screenPutMs;
            std::sort(plainScreen.begin(), plainScreen.end());
            std::printf("  the plain path's first pictures, ms after its loop's start, in order:");
            for (double v : plainScreen)
                std::printf(" %.1f", v);
            std::printf("\n");
        }
    }
    row("SDK + plain libavcodec", plain);
    const QByteArray scaledName = QStringLiteral("SDK + libavcodec + swscale to %1x%2")
                                      .arg(kWindowWidth).arg(kWindowHeight).toUtf8();
    row(scaledName.constData(), scaled);
    if (!MpvWall::available()) {
        std::printf("mpv is not installed: no reference player\n");
    } else {
        row("mpv, its own output, a process per stream", mpv);
        row("mpv --vo=x11, a process per stream", mpvX11);
        if (!mpvShm)
            std::printf("  mpv drew without shared memory (X display :10 or above): its x11 figure is overstated\n");
        const auto perPicture = [](const Result& r) { return r.cpu / double(r.frames); };
        if (windows.ok && mpv.ok && mpvX11.ok)
            std::printf("STEADY play windows / mpv, CPU per picture shown: %.2f (its own output), %.2f (x11)\n",
                        perPicture(windows) / perPicture(mpv), perPicture(windows) / perPicture(mpvX11));
    }
    return windows.ok && plain.ok && scaled.ok && ((mpv.ok && mpvX11.ok) || !MpvWall::available()) ? 0 : 1;
}
