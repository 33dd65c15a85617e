#pragma once

// One port of the decoder: its settings, its bounded source buffer, and the
// thread that decodes the stream, paces and draws the pictures and calls back.
// rendx.cpp finds ports and checks arguments; the rest happens here.
//
// Every member below m_stateMutex is guarded by it; the thread holding the
// worker (the port's thread, or a feeding thread in workHere) holds it except
// while it decodes, converts, draws or calls back. Callbacks run with
// m_inCallback set, so that callers of stop, close, free and the callback
// setters can wait for them (see rendx.h for the rules).

#include "picturepool.h"
#include "rendx.h"
#include "sourcebuffer.h"
#include "x11target.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tvsstream.h"

struct AVFrame;

class RendxPort : public std::enable_shared_from_this<RendxPort>
{
public:
    explicit RendxPort(int id);
    ~RendxPort();
    RendxPort(const RendxPort&) = delete;
    RendxPort& operator=(const RendxPort&) = delete;

    // Each returns RENDX_ERR_NONE or the reason of the failure.
    int setStreamOpenMode(int mode);
    int openStream(const char* header, unsigned size, unsigned bufferSize);
    int closeStream();
    int inputData(const char* data, unsigned size);
    int resetSourceBuffer();
    int setSecretKey(const std::string& code);
    int play(unsigned long window);
    int stop();
    int pause(bool paused);
    int stepSpeed(int direction);
    int setDisplayRegion(const RENDX_RECT* rect);
    int renderPrivateData(int kinds, bool on);
    int skipErrorData(bool skip);
    int setDisplayCallback(RENDX_DISPLAY_CB cb, void* user);
    int setDecodeCallback(RENDX_DECODE_CB cb, void* user);
    int setEncTypeChangeCallback(RENDX_ENCTYPE_CHANGE_CB cb, void* user);
    int pictureSize(int* width, int* height);
    int jpeg(unsigned char* into, unsigned size, unsigned* written);
    int shownTime(int64_t* timeMs);

    // Ends the stream, the callbacks and the thread (Rendx_FreePort).
    void shutdown();

    // Waits up to ms until the port's thread has nothing left to do: every
    // whole record given so far decoded, every picture due shown. For tests
    // and fuzzing, which otherwise could only sleep (rendxWaitIdle below).
    bool waitIdle(int ms);
    // From the shared clock: the stream's pictures paused.
    void wakeForGap();

    void setLastError(int code) { m_lastError.store(code); }
    int lastError() const { return m_lastError.load(); }

    // The port whose sound plays, -1 none.
    static void setSoundPort(int port);
    static int soundPort();

private:
    struct Worker;
    struct Pending;

    void run();
    void syncWorker(Worker& w, std::unique_lock<std::mutex>& lock);
    void countOpening(bool on); // m_openingCounted, under m_stateMutex
    void processRecord(Worker& w, std::unique_lock<std::mutex>& lock);
    void show(Worker& w, std::unique_lock<std::mutex>& lock);
    void redraw(Worker& w, std::unique_lock<std::mutex>& lock);
    bool dueNow(Worker& w, const Pending& p, std::chrono::steady_clock::time_point* due);
    const uint8_t* packPicture(Worker& w, const AVFrame* frame, uint32_t frameNum, int* size);
    bool callbacksAllowed() const;
    void wake(); // under the lock: work for the port's thread
    // Under the lock, in inputData: whether the feeding thread may take the
    // worker now, and its turn with it (whole records decoded and shown).
    bool mayWorkHere(const Worker& w) const;
    bool steadyFlow(const Worker& w) const;
    // The next whole record into the worker's payload (Skipped also when
    // there was no memory for it).
    SourceBuffer::Take takeRecord(Worker& w);
    void workHere(std::unique_lock<std::mutex>& lock);
    template <typename F> void callOut(std::unique_lock<std::mutex>& lock, F&& f);
    void waitForCallbacks(std::unique_lock<std::mutex>& lock);
    void updateKeyMatch();

    const int m_id;
    std::atomic<int> m_lastError{RENDX_ERR_NONE};

    std::mutex m_stateMutex;
    std::condition_variable m_wake;         // the port's thread waits here for work
    std::condition_variable m_callbackDone; // callers wait here for a running callback
    std::condition_variable m_idleDone;     // waitIdle waits here
    bool m_idle = false;                    // the thread waits for work; cleared by wake() and when it wakes
    bool m_quit = false;
    std::thread m_thread;
    std::thread::id m_threadId;
    bool m_inCallback = false;
    // A live stream that already shows pictures is decoded and drawn by the
    // thread that feeds it while the port's thread waits with nothing to do
    // (workHere): a picture then costs no wake-up of a second thread. The
    // worker's state belongs to whichever of them holds it.
    Worker* m_worker = nullptr;          // the port's thread's, while it runs
    bool m_workedElsewhere = false;      // a feeding thread holds the worker
    std::thread::id m_workerThread;      // the thread holding the worker (its callbacks come there)
    bool m_threadParked = false;         // the port's thread waits for the worker back
    // When the stream's pictures would pause (Clock nanoseconds), for the
    // shared clock the idle thread waits on; moved on by every picture shown.
    std::atomic<int64_t> m_gapDue{0};

    int m_mode = RENDX_STREAM_REALTIME;
    bool m_streamOpen = false;
    // The stream is open and the port's thread has not taken it up yet: the port
    // is counted among those on their way to a first picture meanwhile.
    bool m_openingCounted = false;
    uint64_t m_streamGen = 0; // counts opens and closes
    tvs::TvsHeader m_header{};
    SourceBuffer m_source;
    uint64_t m_resetGen = 0; // counts drops of buffered data (reset, stop)
    bool m_playing = false;
    bool m_paused = false;
    int m_speedLog2 = 0;
    uint64_t m_clockGen = 0; // counts changes that re-time file-mode pacing

    unsigned long m_window = 0;
    CropRect m_crop;
    int m_privateKinds = 0;
    bool m_skipErrors = false;
    bool m_redraw = false;

    bool m_keySet = false;
    std::string m_code; // verification code; never logged
    uint8_t m_key[16] = {0};
    bool m_keyMatches = false;
    uint64_t m_keyGen = 0;

    RENDX_DISPLAY_CB m_displayCb = nullptr;
    void* m_displayUser = nullptr;
    RENDX_DECODE_CB m_decodeCb = nullptr;
    void* m_decodeUser = nullptr;
    RENDX_ENCTYPE_CHANGE_CB m_encChangeCb = nullptr;
    void* m_encChangeUser = nullptr;

    int m_pictureWidth = 0; // newest decoded picture, 0 none
    int m_pictureHeight = 0;
    AVFrame* m_shown = nullptr; // picture on screen; replaced by the port's thread only
    bool m_hasShown = false;
    int64_t m_shownTimeMs = 0;

    // Port's thread only: I420 copies of pictures for the decode callback.
    PicturePool m_pictures;
};

// RendxPort::waitIdle of port nPort; false for no such port or a time-out.
// Not exported: for programs built from these sources.
bool rendxWaitIdle(int nPort, int ms);
