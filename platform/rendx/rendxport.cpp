#include "rendxport.h"

#include "audioout.h"
#include "decoderstash.h"
#include "framebufferpool.h"
#include "heapwarmer.h"
#include "jpegencoder.h"
#include "parametersetfilter.h"
#include "streamgapclock.h"
#include "streampacer.h"
#include "tvscrypto.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>

using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kMinSourceBuffer = 64 * 1024;
constexpr unsigned kMaxSourceBuffer = 64 * 1024 * 1024;
constexpr int kMaxSpeedLog2 = StreamPacer::kMaxSpeedLog2;
constexpr auto kEventPoll = std::chrono::milliseconds(40);
// While pictures keep coming the window's events are read as each one is
// drawn; they are polled on their own only once the stream paused this long.
constexpr auto kStreamGap = std::chrono::milliseconds(200);

std::atomic<int> g_soundPort{-1};

// Ports whose stream is on its way to its first picture. While a screen of
// windows starts, the start is bound by the processor and fresh memory is its
// dearest part: what a port makes after its first picture for the pictures
// and streams that follow (picture buffers and window images to spare, a
// decoder and an image readied for the next window) waits until the other
// ports have theirs, at most this long.
std::atomic<int> g_startingPorts{0};
constexpr auto kTopUpWait = std::chrono::milliseconds(1500);

// Sets a port's flag of being counted in g_startingPorts, and the count with it.
void countStarting(bool* counted, bool on)
{
    if (on == *counted)
        return;
    *counted = on;
    g_startingPorts.fetch_add(on ? 1 : -1);
}

// Milliseconds from start to time for the callbacks' nStamp, held within int:
// both come from the peer and may be anything.
int stampSince(int64_t timeMs, uint64_t startMs)
{
    const uint64_t time = uint64_t(timeMs);
    const bool ahead = time >= startMs;
    const uint64_t distance = ahead ? time - startMs : startMs - time;
    if (distance > uint64_t(INT_MAX))
        return ahead ? INT_MAX : -INT_MAX;
    return ahead ? int(distance) : -int(distance);
}

// The window a picture being decoded on this thread goes to, while the
// decoder hands over its rows (see onRows).
struct RowsSink {
    X11Target* target = nullptr;
    CropRect crop;
    int ready = 0;    // the picture's rows handed over so far
    bool off = false; // this picture is converted whole when drawn
};
thread_local RowsSink* t_rowsSink = nullptr;

// The decoder's rows, as they become final (in order, top to bottom, for
// pictures made of frames). They go to the window while they are in this
// core's cache, instead of the whole picture from memory once decoded.
void onRows(AVCodecContext* codec, const AVFrame* src, int* /*offset*/, int y, int type, int height)
{
    RowsSink* sink = t_rowsSink;
    if (!sink || !src)
        return;
    const bool first = y == 0;
    if (first) {
        sink->ready = 0;
        sink->off = false;
    }
    constexpr int kFramePicture = 3; // a picture of both fields
    if (sink->off || type != kFramePicture || y > sink->ready) {
        if (!sink->off)
            sink->target->dropRows();
        sink->off = true;
        return;
    }
    sink->ready = std::max(sink->ready, y + height);
    // The picture as it will come out of the decoder.
    AVFrame picture{};
    for (int i = 0; i < 3; ++i) {
        picture.data[i] = src->data[i];
        picture.linesize[i] = src->linesize[i];
    }
    picture.width = codec->width;
    picture.height = codec->height;
    picture.format = codec->pix_fmt;
    sink->target->drawRows(&picture, sink->crop, sink->ready, first);
}

} // namespace

struct RendxPort::Pending {
    AVFrame* frame = nullptr;
    int64_t timeMs = 0;
    uint32_t frameNum = 0;
    std::vector<tvs::TvsOverlayBox> boxes;
};

// State of the port's thread, touched by no other thread.
struct RendxPort::Worker {
    ~Worker()
    {
        setStarting(false);
        closeDecoder();
        av_packet_free(&packet);
        av_buffer_unref(&payloadBuf);
        for (AVFrame*& f : spareFrames)
            av_frame_free(&f);
    }

    void closeDecoder()
    {
        clearPending();
        avcodec_free_context(&codec);
        av_frame_free(&frame);
        parameterSets.forget();
    }

    void clearPending()
    {
        for (Pending& p : pending)
            recycleFrame(&p.frame);
        pending.clear();
    }

    // The record's payload goes into a reference-counted buffer that the
    // decoder takes by reference: no copy and no allocation per packet. The
    // buffer is used again once the decoder has let go of it.
    bool reservePayload(size_t size)
    {
        if (!payloadBuf || payloadBuf->size < size || !av_buffer_is_writable(payloadBuf)) {
            av_buffer_unref(&payloadBuf);
            // Room to spare, so that a larger key frame seldom needs a new one.
            payloadBuf = av_buffer_alloc(size + size / 2);
        }
        return payloadBuf != nullptr;
    }
    uint8_t* payload() const { return payloadBuf->data; }

    // Frames of pictures shown or dropped are kept for the next pictures
    // (their buffers go back to the decoder, only the frame itself stays).
    AVFrame* takeFrame()
    {
        if (spareFrames.empty())
            return av_frame_alloc();
        AVFrame* f = spareFrames.back();
        spareFrames.pop_back();
        return f;
    }
    void recycleFrame(AVFrame** f)
    {
        if (!*f)
            return;
        if (spareFrames.size() < kSpareFrames) {
            av_frame_unref(*f);
            spareFrames.push_back(*f);
            *f = nullptr;
        } else {
            av_frame_free(f);
        }
    }
    static constexpr size_t kSpareFrames = 4;

    void setStarting(bool on) { countStarting(&starting, on); }
    bool starting = false; // counted in g_startingPorts
    Clock::time_point firstShownAt; // of the stream

    FrameBufferPool pictures; // codec's; outlives it
    bool toppedUp = false; // after the first picture: the next buffers made, a decoder readied for the next stream
    AVCodecContext* codec = nullptr;
    ParameterSetFilter parameterSets; // what codec holds
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = nullptr;
    uint64_t streamGen = 0;
    uint64_t resetGen = 0;
    uint64_t clockGen = 0;
    uint64_t keyErrorGen = ~uint64_t(0);
    bool waitKeyFrame = true;
    std::deque<Pending> pending;
    std::vector<Pending> decoded; // of one record; kept for its capacity
    std::vector<AVFrame*> spareFrames;

    tvs::TvsRecord head{};
    AVBufferRef* payloadBuf = nullptr; // the payload of head
    std::vector<tvs::TvsOverlayBox> boxes; // of the newest overlay record
    uint64_t boxesTimeMs = 0;
    std::vector<tvs::TvsOverlayBox> shownBoxes;

    X11Target target;
    unsigned long window = 0;
    Clock::time_point lastShown;
    bool drawLater = false; // the picture shown was not drawn
    AudioOut audio;
    Clock::time_point nextPoll;

    StreamPacer pacer; // file mode

    uint32_t frameNum = 0;
    uint32_t packedFrameNum = 0;
};

RendxPort::RendxPort(int id) : m_id(id) {}

RendxPort::~RendxPort()
{
    if (m_thread.joinable())
        m_thread.join();
    countOpening(false);
    av_frame_free(&m_shown);
}

void RendxPort::countOpening(bool on)
{
    countStarting(&m_openingCounted, on);
}

void RendxPort::setSoundPort(int port)
{
    g_soundPort.store(port);
}

int RendxPort::soundPort()
{
    return g_soundPort.load();
}

// ---- calls from any thread ------------------------------------------------

int RendxPort::setStreamOpenMode(int mode)
{
    if (mode != RENDX_STREAM_REALTIME && mode != RENDX_STREAM_FILE)
        return RENDX_ERR_NOT_SUPPORTED;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_mode = mode;
    ++m_clockGen;
    wake();
    return RENDX_ERR_NONE;
}

int RendxPort::openStream(const char* header, unsigned size, unsigned bufferSize)
{
    tvs::TvsHeader h;
    if (!header || !tvs::parseHeader(header, size, &h))
        return RENDX_ERR_HEADER;
    if (bufferSize < kMinSourceBuffer || bufferSize > kMaxSourceBuffer)
        return RENDX_ERR_PARAMETER;
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (m_quit)
        return RENDX_ERR_PORT;
    if (m_streamOpen)
        return RENDX_ERR_ORDER;
    if (!m_source.allocate(bufferSize))
        return RENDX_ERR_MEMORY;
    m_header = h;
    m_streamOpen = true;
    ++m_streamGen;
    // On its way to its first picture from now, not only once its thread
    // runs: ports that already show theirs hold back what they make ahead.
    countOpening(true);
    m_playing = false;
    m_paused = false;
    m_speedLog2 = 0;
    m_hasShown = false;
    m_pictureWidth = m_pictureHeight = 0;
    updateKeyMatch();
    if (!m_thread.joinable()) {
        // The thread waits for the lock we hold, so m_threadId is set before
        // it can call anyone back.
        m_thread = std::thread([self = shared_from_this()] { self->run(); });
        m_threadId = m_thread.get_id();
    }
    wake();
    return RENDX_ERR_NONE;
}

int RendxPort::closeStream()
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (!m_streamOpen)
        return RENDX_ERR_ORDER;
    m_streamOpen = false;
    m_playing = false;
    ++m_streamGen;
    countOpening(false);
    m_source.release();
    m_window = 0;
    m_hasShown = false;
    m_pictureWidth = m_pictureHeight = 0;
    wake();
    waitForCallbacks(lock);
    return RENDX_ERR_NONE;
}

int RendxPort::inputData(const char* data, unsigned size)
{
    if (!data && size)
        return RENDX_ERR_PARAMETER;
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (!m_streamOpen)
        return RENDX_ERR_ORDER;
    if (!m_source.push(reinterpret_cast<const uint8_t*>(data), size))
        return RENDX_ERR_BUFFER_FULL;
    // The SDK hands streams over in slices that seldom end on a record: an
    // idle thread is woken only once it has a whole record to take.
    if (m_source.hasWork() && m_worker && mayWorkHere(*m_worker))
        workHere(lock);
    else if (!m_idle || m_source.hasWork())
        wake();
    return RENDX_ERR_NONE;
}

int RendxPort::resetSourceBuffer()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_streamOpen)
        return RENDX_ERR_ORDER;
    m_source.clear();
    ++m_resetGen;
    ++m_clockGen;
    wake();
    return RENDX_ERR_NONE;
}

void RendxPort::updateKeyMatch()
{
    m_keyMatches = m_keySet && tvs::keyMatches(m_code, m_header.keyCheck);
    ++m_keyGen;
}

int RendxPort::setSecretKey(const std::string& code)
{
    uint8_t key[16];
    if (!code.empty())
        tvs::streamKey(code, key);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_keySet = !code.empty();
    m_code = code;
    if (m_keySet)
        memcpy(m_key, key, sizeof key);
    updateKeyMatch();
    wake();
    return RENDX_ERR_NONE;
}

int RendxPort::play(unsigned long window)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_streamOpen)
        return RENDX_ERR_ORDER;
    m_window = window;
    if (!m_playing) {
        m_playing = true;
        m_paused = false;
        ++m_clockGen;
    }
    wake();
    return RENDX_ERR_NONE;
}

int RendxPort::stop()
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (!m_streamOpen)
        return RENDX_ERR_ORDER;
    m_playing = false;
    m_paused = false;
    m_source.clear();
    ++m_resetGen;
    wake();
    waitForCallbacks(lock);
    return RENDX_ERR_NONE;
}

int RendxPort::pause(bool paused)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_streamOpen)
        return RENDX_ERR_ORDER;
    if (m_paused != paused) {
        m_paused = paused;
        ++m_clockGen;
    }
    wake();
    return RENDX_ERR_NONE;
}

int RendxPort::stepSpeed(int direction)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_streamOpen)
        return RENDX_ERR_ORDER;
    const int next = m_speedLog2 + direction;
    if (next < -kMaxSpeedLog2 || next > kMaxSpeedLog2)
        return RENDX_ERR_ORDER;
    m_speedLog2 = next;
    ++m_clockGen;
    wake();
    return RENDX_ERR_NONE;
}

int RendxPort::setDisplayRegion(const RENDX_RECT* rect)
{
    CropRect crop;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top)
            return RENDX_ERR_PARAMETER;
        crop = CropRect{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (rect && m_pictureWidth > 0
        && (rect->right > m_pictureWidth || rect->bottom > m_pictureHeight))
        return RENDX_ERR_PARAMETER;
    m_crop = crop;
    m_redraw = true;
    wake();
    return RENDX_ERR_NONE;
}

int RendxPort::renderPrivateData(int kinds, bool on)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_privateKinds = on ? (m_privateKinds | kinds) : (m_privateKinds & ~kinds);
    m_redraw = true;
    wake();
    return RENDX_ERR_NONE;
}

int RendxPort::skipErrorData(bool skip)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_skipErrors = skip;
    return RENDX_ERR_NONE;
}

int RendxPort::setDisplayCallback(RENDX_DISPLAY_CB cb, void* user)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    m_displayCb = cb;
    m_displayUser = user;
    waitForCallbacks(lock);
    return RENDX_ERR_NONE;
}

int RendxPort::setDecodeCallback(RENDX_DECODE_CB cb, void* user)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    m_decodeCb = cb;
    m_decodeUser = user;
    waitForCallbacks(lock);
    return RENDX_ERR_NONE;
}

int RendxPort::setEncTypeChangeCallback(RENDX_ENCTYPE_CHANGE_CB cb, void* user)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    m_encChangeCb = cb;
    m_encChangeUser = user;
    waitForCallbacks(lock);
    return RENDX_ERR_NONE;
}

int RendxPort::pictureSize(int* width, int* height)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_pictureWidth <= 0)
        return RENDX_ERR_NO_PICTURE;
    *width = m_pictureWidth;
    *height = m_pictureHeight;
    return RENDX_ERR_NONE;
}

int RendxPort::jpeg(unsigned char* into, unsigned size, unsigned* written)
{
    AVFrame* picture = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (!m_hasShown || !m_shown)
            return RENDX_ERR_NO_PICTURE;
        picture = av_frame_clone(m_shown);
    }
    if (!picture)
        return RENDX_ERR_MEMORY;
    std::vector<uint8_t> bytes;
    const bool ok = JpegEncoder::encode(picture, &bytes);
    av_frame_free(&picture);
    if (!ok)
        return RENDX_ERR_JPEG;
    if (bytes.size() > size)
        return RENDX_ERR_BUFFER_SMALL;
    memcpy(into, bytes.data(), bytes.size());
    *written = unsigned(bytes.size());
    return RENDX_ERR_NONE;
}

int RendxPort::shownTime(int64_t* timeMs)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_hasShown)
        return RENDX_ERR_NO_PICTURE;
    *timeMs = m_shownTimeMs;
    return RENDX_ERR_NONE;
}

void RendxPort::shutdown()
{
    int expected = m_id;
    g_soundPort.compare_exchange_strong(expected, -1);
    std::unique_lock<std::mutex> lock(m_stateMutex);
    m_quit = true;
    m_streamOpen = false;
    m_playing = false;
    countOpening(false);
    m_source.release();
    wake();
    if (!m_thread.joinable())
        return;
    if (std::this_thread::get_id() == m_threadId
        || (m_workedElsewhere && std::this_thread::get_id() == m_workerThread)) {
        // Inside our own callback: the thread ends once it returns (and the
        // feeding thread has given the worker back), and drops the last
        // reference to this port itself.
        m_thread.detach();
        return;
    }
    waitForCallbacks(lock);
    lock.unlock();
    m_thread.join();
}

void RendxPort::wakeForGap()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    wake();
}

void RendxPort::wake()
{
    m_idle = false;
    m_wake.notify_all();
}

bool RendxPort::waitIdle(int ms)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    return m_idleDone.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_idle || m_quit; });
}

void RendxPort::waitForCallbacks(std::unique_lock<std::mutex>& lock)
{
    if (std::this_thread::get_id() == m_threadId
        || (m_workedElsewhere && std::this_thread::get_id() == m_workerThread))
        return;
    m_callbackDone.wait(lock, [this] { return !m_inCallback; });
}

// ---- the port's thread ----------------------------------------------------

bool RendxPort::callbacksAllowed() const
{
    return !m_quit && m_streamOpen && m_playing;
}

template <typename F> void RendxPort::callOut(std::unique_lock<std::mutex>& lock, F&& f)
{
    m_inCallback = true;
    lock.unlock();
    f();
    lock.lock();
    m_inCallback = false;
    m_callbackDone.notify_all();
}

void RendxPort::run()
{
    Worker w;
    std::unique_lock<std::mutex> lock(m_stateMutex);
    m_worker = &w;
    m_workerThread = m_threadId;
    while (!m_quit) {
        if (m_workedElsewhere) {
            m_threadParked = true;
            m_wake.wait(lock);
            m_threadParked = false;
            continue;
        }
        syncWorker(w, lock);
        if (m_quit)
            break;
        if (w.window != m_window) {
            const unsigned long window = m_window;
            lock.unlock();
            w.target.setWindow(window);
            lock.lock();
            w.window = window;
            m_redraw = true;
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (w.window && now >= w.nextPoll) {
            w.nextPoll = now + kEventPoll;
            lock.unlock();
            const bool again = w.target.processEvents();
            lock.lock();
            m_redraw = m_redraw || again;
            continue;
        }
        if (m_redraw) {
            m_redraw = false;
            redraw(w, lock);
            continue;
        }
        const bool active = m_streamOpen && m_playing && !m_paused;
        if (active && !w.pending.empty()) {
            Clock::time_point due;
            if (dueNow(w, w.pending.front(), &due)) {
                show(w, lock);
                continue;
            }
            m_wake.wait_until(lock, w.window ? std::min(due, w.nextPoll) : due);
            continue;
        }
        if (active && w.codec) {
            const SourceBuffer::Take took = takeRecord(w);
            if (took == SourceBuffer::Take::Record) {
                processRecord(w, lock);
                continue;
            }
            if (took == SourceBuffer::Take::Skipped)
                continue;
        }
        if (w.drawLater) {
            w.drawLater = false;
            m_redraw = true;
            continue;
        }
        m_idle = true;
        m_idleDone.notify_all();
        if (w.window) {
            const Clock::time_point due = std::max(w.nextPoll, w.lastShown + kStreamGap);
            // While a live stream flows its pictures move the pause on, most
            // drawn by the feeding thread: the shared clock wakes this thread
            // only once the stream did pause, not at every turn of the check.
            if (m_mode == RENDX_STREAM_REALTIME && active && w.toppedUp && w.lastShown + kStreamGap > Clock::now()) {
                m_gapDue.store(due.time_since_epoch().count(), std::memory_order_relaxed);
                StreamGapClock::watch(this, &m_gapDue);
                m_wake.wait(lock);
                StreamGapClock::unwatch(this);
            } else {
                m_wake.wait_until(lock, due);
            }
        } else {
            m_wake.wait(lock);
        }
        // Awake, also by the clock: no feeding thread may take the worker now.
        m_idle = false;
    }
    while (m_workedElsewhere) {
        m_threadParked = true;
        m_wake.wait(lock);
        m_threadParked = false;
    }
    m_worker = nullptr;
    lock.unlock();
    // w goes here, on this thread: decoder, X connection.
}

SourceBuffer::Take RendxPort::takeRecord(Worker& w)
{
    const SourceBuffer::Take took = m_source.nextRecord(&w.head);
    if (took != SourceBuffer::Take::Record)
        return took;
    const size_t length = w.head.length;
    if (!w.reservePayload(length + AV_INPUT_BUFFER_PADDING_SIZE)) {
        m_source.takePayload(w.head, nullptr); // no memory for it: dropped
        setLastError(RENDX_ERR_MEMORY);
        return SourceBuffer::Take::Skipped;
    }
    m_source.takePayload(w.head, w.payload());
    memset(w.payload() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return took;
}

bool RendxPort::steadyFlow(const Worker& w) const
{
    // Only the steady flow of a live stream that shows pictures: a new
    // stream, a reset, another window, a redraw or the window's events due,
    // paced pictures and the first picture's set-up stay with the port's thread.
    return !m_quit && m_mode == RENDX_STREAM_REALTIME && m_streamOpen && m_playing && !m_paused && !m_redraw
        && w.streamGen == m_streamGen && w.resetGen == m_resetGen && w.window == m_window && w.codec && w.toppedUp
        && (!w.window || Clock::now() < w.nextPoll);
}

bool RendxPort::mayWorkHere(const Worker& w) const
{
    return m_idle && !m_workedElsewhere && w.pending.empty() && !w.drawLater && steadyFlow(w);
}

void RendxPort::workHere(std::unique_lock<std::mutex>& lock)
{
    Worker& w = *m_worker;
    m_workedElsewhere = true;
    m_workerThread = std::this_thread::get_id();
    m_idle = false;
    bool steady = true;
    while ((steady = steadyFlow(w))) {
        if (!w.pending.empty()) {
            show(w, lock);
            continue;
        }
        const SourceBuffer::Take took = takeRecord(w);
        if (took == SourceBuffer::Take::Record)
            processRecord(w, lock);
        else if (took != SourceBuffer::Take::Skipped)
            break;
    }
    m_workerThread = m_threadId;
    m_workedElsewhere = false;
    // Whatever is left over goes to the port's thread.
    if (!steady || m_threadParked || w.drawLater || !w.pending.empty()) {
        wake();
    } else {
        m_idle = true;
        m_idleDone.notify_all();
    }
}

// Brings the decoder in line with opens, closes and resets; called and
// returns under the lock.
void RendxPort::syncWorker(Worker& w, std::unique_lock<std::mutex>& lock)
{
    // Again while a stream was opened or closed during an unlocked set-up, so
    // that no record of the newer stream reaches a decoder readied for the old.
    while (w.streamGen != m_streamGen) {
        w.streamGen = m_streamGen;
        w.closeDecoder();
        w.boxes.clear();
        w.pacer.restart();
        w.pacer.setFrameRate(m_header.fpsTimes100);
        w.waitKeyFrame = true;
        w.keyErrorGen = ~uint64_t(0);
        w.setStarting(m_streamOpen);
        countOpening(false); // the thread's own count has taken over
        if (!m_streamOpen) {
            av_frame_free(&m_shown);
            w.shownBoxes.clear();
        } else {
            // Without the lock: the stream's first records come in meanwhile.
            const int width = m_header.width, height = m_header.height;
            w.toppedUp = false;
            lock.unlock();
            // The decoder's memory comes from this thread's heap: mapped in
            // one go there before the decoder takes it, a stashed one's
            // tables and pictures included.
            HeapWarmer::warm(HeapWarmer::decoderBytes(width, height));
            w.codec = DecoderStash::take();
            w.frame = av_frame_alloc();
            if (!w.codec || !w.frame) {
                avcodec_free_context(&w.codec);
                setLastError(RENDX_ERR_DECODER);
            } else {
                w.pictures.attach(w.codec);
                // The first picture's buffer, ready before the first record;
                // the next ones once it is shown.
                w.pictures.prepare(w.codec, AV_PIX_FMT_YUV420P, width, height, 1);
            }
            lock.lock();
        }
    }
    if (w.resetGen != m_resetGen) {
        w.resetGen = m_resetGen;
        w.clearPending();
        if (w.codec)
            avcodec_flush_buffers(w.codec);
        w.waitKeyFrame = true;
        w.pacer.restart();
    }
}

void RendxPort::processRecord(Worker& w, std::unique_lock<std::mutex>& lock)
{
    const tvs::TvsRecord head = w.head;
    const int stamp = stampSince(int64_t(head.timestampMs), m_header.startTimeMs);
    const int frameRate = m_header.fpsTimes100 / 100;

    if (head.type == tvs::RecordOverlay) {
        uint32_t count = 0;
        if (head.length >= 4)
            memcpy(&count, w.payload(), 4);
        const uint32_t room = head.length >= 4 ? (head.length - 4) / uint32_t(sizeof(tvs::TvsOverlayBox)) : 0;
        count = std::min(count, room);
        w.boxes.resize(count);
        if (count)
            memcpy(w.boxes.data(), w.payload() + 4, count * sizeof(tvs::TvsOverlayBox));
        w.boxesTimeMs = head.timestampMs;
        return;
    }
    if (head.type == tvs::RecordAudio) {
        if (g_soundPort.load() == m_id) {
            lock.unlock();
            w.audio.play(w.payload(), head.length);
            lock.lock();
        } else {
            w.audio.close();
        }
        if (m_decodeCb && callbacksAllowed()) {
            RENDX_FRAME_INFO info{};
            info.nStamp = stamp;
            info.nType = RENDX_FRAME_AUDIO_PCM16;
            info.nFrameRate = frameRate;
            const RENDX_DECODE_CB cb = m_decodeCb;
            void* user = m_decodeUser;
            char* data = reinterpret_cast<char*>(w.payload());
            callOut(lock, [&] { cb(m_id, data, int(head.length), &info, user, nullptr); });
        }
        return;
    }
    if (head.type != tvs::RecordVideo)
        return;

    uint8_t key[16];
    const bool encrypted = m_header.encrypted != 0;
    if (encrypted) {
        if (!m_keyMatches) {
            // No picture without the right key; say so once per key set.
            w.waitKeyFrame = true;
            if (w.keyErrorGen != m_keyGen) {
                w.keyErrorGen = m_keyGen;
                setLastError(RENDX_ERR_SECRET_KEY);
                if (m_encChangeCb && callbacksAllowed()) {
                    const RENDX_ENCTYPE_CHANGE_CB cb = m_encChangeCb;
                    void* user = m_encChangeUser;
                    callOut(lock, [&] { cb(m_id, user); });
                }
            }
            return;
        }
        memcpy(key, m_key, sizeof key);
    }
    if (w.waitKeyFrame && !(head.flags & tvs::FlagKeyFrame))
        return;
    w.waitKeyFrame = false;

    const uint64_t resetGen = m_resetGen;
    const uint64_t streamGen = m_streamGen;
    const bool skipErrors = m_skipErrors;
    const bool wantPacked = m_decodeCb != nullptr;
    // A live picture is drawn as soon as it is decoded: its rows can go to
    // the window while the decoder makes them.
    RowsSink rows;
    rows.target = &w.target;
    rows.crop = m_crop;
    const bool earlyRows = m_mode == RENDX_STREAM_REALTIME && w.pending.empty() && w.target.hasWindow();
    const uint64_t boxesAge =
        w.boxesTimeMs > head.timestampMs ? w.boxesTimeMs - head.timestampMs : head.timestampMs - w.boxesTimeMs;
    const bool boxesCurrent = !w.boxes.empty() && boxesAge <= 1000;
    lock.unlock();

    if (encrypted)
        tvs::cryptPayload(key, head.timestampMs, head.sequence, w.payload(), head.length);
    const size_t length = w.parameterSets.filter(w.payload(), head.length);
    if (length < head.length)
        memset(w.payload() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    std::vector<Pending>& decoded = w.decoded;
    decoded.clear();
    w.packet->buf = av_buffer_ref(w.payloadBuf); // null: the decoder copies the packet instead
    w.packet->data = w.payload();
    w.packet->size = int(length);
    w.packet->pts = int64_t(head.timestampMs);
    w.packet->flags = (head.flags & tvs::FlagKeyFrame) ? AV_PKT_FLAG_KEY : 0;
    // Only this packet's rows may stand for a picture at the next draw.
    w.target.dropRows();
    w.codec->draw_horiz_band = earlyRows ? &onRows : nullptr;
    t_rowsSink = earlyRows ? &rows : nullptr;
    const int sent = avcodec_send_packet(w.codec, w.packet);
    t_rowsSink = nullptr;
    if (sent >= 0) {
        while (avcodec_receive_frame(w.codec, w.frame) >= 0) {
            if (skipErrors && (w.frame->decode_error_flags || (w.frame->flags & AV_FRAME_FLAG_CORRUPT))) {
                av_frame_unref(w.frame);
                continue;
            }
            Pending p;
            p.frame = w.takeFrame();
            if (!p.frame) {
                av_frame_unref(w.frame);
                continue;
            }
            av_frame_move_ref(p.frame, w.frame);
            p.timeMs = p.frame->best_effort_timestamp != AV_NOPTS_VALUE ? p.frame->best_effort_timestamp
                                                                         : int64_t(head.timestampMs);
            p.frameNum = ++w.frameNum;
            if (boxesCurrent)
                p.boxes = w.boxes;
            decoded.push_back(std::move(p));
        }
    } else {
        w.parameterSets.forget();
    }
    av_packet_unref(w.packet);
    int packedSize = 0;
    const uint8_t* packed = nullptr;
    if (wantPacked && !decoded.empty())
        packed = packPicture(w, decoded.back().frame, decoded.back().frameNum, &packedSize);

    lock.lock();
    if (resetGen != m_resetGen || streamGen != m_streamGen || !m_playing) {
        for (Pending& p : decoded)
            w.recycleFrame(&p.frame);
        decoded.clear();
        return; // dropped by a reset, stop or close meanwhile
    }
    for (Pending& p : decoded) {
        const int width = p.frame->width, height = p.frame->height;
        const bool changed = m_pictureWidth > 0 && (width != m_pictureWidth || height != m_pictureHeight);
        m_pictureWidth = width;
        m_pictureHeight = height;
        if (changed && m_encChangeCb && callbacksAllowed()) {
            const RENDX_ENCTYPE_CHANGE_CB cb = m_encChangeCb;
            void* user = m_encChangeUser;
            callOut(lock, [&] { cb(m_id, user); });
        }
        if (m_decodeCb && callbacksAllowed() && packed && p.frameNum == w.packedFrameNum) {
            RENDX_FRAME_INFO info{};
            info.nWidth = width;
            info.nHeight = height;
            info.nStamp = stampSince(p.timeMs, m_header.startTimeMs);
            info.nType = RENDX_FRAME_VIDEO_I420;
            info.nFrameRate = frameRate;
            info.dwFrameNum = p.frameNum;
            const RENDX_DECODE_CB cb = m_decodeCb;
            void* user = m_decodeUser;
            char* data = const_cast<char*>(reinterpret_cast<const char*>(packed));
            callOut(lock, [&] { cb(m_id, data, packedSize, &info, user, nullptr); });
        }
        w.pending.push_back(std::move(p));
    }
    decoded.clear();
}

bool RendxPort::dueNow(Worker& w, const Pending& p, Clock::time_point* due)
{
    const Clock::time_point now = Clock::now();
    *due = now;
    if (m_mode == RENDX_STREAM_REALTIME)
        return true;
    if (w.clockGen != m_clockGen) {
        w.clockGen = m_clockGen;
        w.pacer.restart();
    }
    // A sender ahead of the stream's time (fast cloud playback) would fill
    // the buffer and lose data: follow its pace instead.
    if (m_source.used() > m_source.capacity() / 4 * 3) {
        w.pacer.restart();
        return true;
    }
    *due = w.pacer.due(p.timeMs, m_speedLog2, now);
    return *due <= now;
}

void RendxPort::show(Worker& w, std::unique_lock<std::mutex>& lock)
{
    Pending p = std::move(w.pending.front());
    w.pending.pop_front();
    w.recycleFrame(&m_shown);
    m_shown = p.frame;
    m_hasShown = true;
    m_shownTimeMs = p.timeMs;
    w.pacer.shown(p.timeMs, Clock::now());
    w.shownBoxes = std::move(p.boxes);
    const CropRect crop = m_crop;
    const bool boxes = (m_privateKinds & RENDX_PRIVATE_BOXES) != 0;
    // Live pictures do not queue behind a busy X server: one it cannot take
    // yet is skipped, and drawn once the stream pauses if none followed.
    const bool mayDrop = m_mode == RENDX_STREAM_REALTIME;
    lock.unlock();

    w.drawLater = !w.target.draw(m_shown, crop, boxes ? &w.shownBoxes : nullptr, mayDrop);
    w.lastShown = Clock::now();
    // Drawing read the window's events: no poll of its own while pictures come.
    w.nextPoll = w.lastShown + kStreamGap;
    m_gapDue.store(w.nextPoll.time_since_epoch().count(), std::memory_order_relaxed);

    lock.lock();
    if (m_displayCb && callbacksAllowed()) {
        RENDX_DISPLAY_INFO info{};
        info.nPort = m_id;
        info.pBuf = reinterpret_cast<char*>(m_shown->data[0]);
        info.nBufLen = m_shown->linesize[0] * m_shown->height;
        info.nWidth = m_shown->width;
        info.nHeight = m_shown->height;
        info.nStamp = stampSince(p.timeMs, m_header.startTimeMs);
        info.nType = RENDX_FRAME_VIDEO_I420;
        info.pUser = m_displayUser;
        info.pU = reinterpret_cast<char*>(m_shown->data[1]);
        info.pV = reinterpret_cast<char*>(m_shown->data[2]);
        info.nStrideY = m_shown->linesize[0];
        info.nStrideUV = m_shown->linesize[1];
        const RENDX_DISPLAY_CB cb = m_displayCb;
        callOut(lock, [&] { cb(&info); });
    }
    if (m_quit)
        return; // freed from inside the callback: nothing more made for it
    if (w.starting) {
        w.setStarting(false);
        w.firstShownAt = Clock::now();
    }
    // The picture is out and told of: what the next pictures need is made
    // now, in one go without the lock. The window's other images; and once
    // per stream the buffers of the pictures that follow (the one on screen,
    // the one being decoded, one to spare) and a decoder opened for the next
    // stream to start. While other ports are still on their way to their
    // first picture, only a second image (with one, a put would wait for the
    // one before); the rest once they have theirs.
    bool topUp = !w.toppedUp;
    int surfaces = INT_MAX;
    if (topUp && g_startingPorts.load() > 0 && Clock::now() - w.firstShownAt < kTopUpWait) {
        topUp = false;
        surfaces = 2;
    }
    const bool grow = w.target.wantsSurfaces(surfaces);
    if (!grow && !topUp)
        return;
    if (topUp)
        w.toppedUp = true;
    const AVPixelFormat format = AVPixelFormat(m_shown->format);
    const int width = m_shown->width, height = m_shown->height;
    lock.unlock();
    if (grow)
        w.target.growSurfaces(surfaces);
    if (topUp) {
        w.pictures.prepare(w.codec, format, width, height, 3);
        DecoderStash::topUp();
    }
    lock.lock();
}

void RendxPort::redraw(Worker& w, std::unique_lock<std::mutex>& lock)
{
    if (!m_shown || !w.target.hasWindow())
        return;
    const CropRect crop = m_crop;
    const bool boxes = (m_privateKinds & RENDX_PRIVATE_BOXES) != 0;
    lock.unlock();
    w.target.draw(m_shown, crop, boxes ? &w.shownBoxes : nullptr);
    lock.lock();
}

// For the decode callback only: the copy costs a good part of what decoding does.
const uint8_t* RendxPort::packPicture(Worker& w, const AVFrame* frame, uint32_t frameNum, int* size)
{
    const int width = frame->width, height = frame->height;
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    const size_t needed = size_t(width) * height + 2 * size_t(chromaWidth) * chromaHeight;
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P)
        return nullptr;
    uint8_t* out = m_pictures.acquire(needed);
    if (!out)
        return nullptr;
    *size = int(needed);
    if (w.packedFrameNum == frameNum)
        return out;
    av_image_copy_plane(out, width, frame->data[0], frame->linesize[0], width, height);
    uint8_t* u = out + size_t(width) * height;
    av_image_copy_plane(u, chromaWidth, frame->data[1], frame->linesize[1], chromaWidth, chromaHeight);
    av_image_copy_plane(u + size_t(chromaWidth) * chromaHeight, chromaWidth, frame->data[2], frame->linesize[2],
        chromaWidth, chromaHeight);
    w.packedFrameNum = frameNum;
    return out;
}
