#pragma once

// The one X connection all ports draw through. Opened at the first window a
// port is given and kept for the process's life: a port's set-up then costs
// a few requests instead of a connection of its own (the connection set-up,
// the extension queries, a lock shared with every other opening port), and
// no port's close can pull the connection from under the others.
//
// Xlib is used with XInitThreads and XCB is thread-safe: ports send on the
// connection from their own threads without a lock of ours around a put.
// Events and errors are read by XCB; whichever port reads them hands each to
// the port it names (window, GC, shared-memory segment, or the request that
// caused it), whose next look at its events takes it. An error thus reaches
// only the port it belongs to.
//
// The windows' state (their events, size and visibility) is asked for and
// watched through a second, XCB-only connection of its own (windows()). The
// X server answers each connection's requests in order: on the drawing
// connection a question waits behind every picture the ports have queued,
// which while a screen of windows starts is many of them, and each window's
// first picture waits for the answer about its window.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

struct _XDisplay;
struct xcb_connection_t;
class X11Target;

class X11Connection
{
public:
    // The process's connection, opened at the first call; null while no X
    // server can be reached (asked again at the next call).
    static X11Connection* get();

    _XDisplay* display() const { return m_display; }
    xcb_connection_t* xcb() const { return m_xcb; }
    // The connection of the windows' events and questions; xcb() where a
    // second connection could not be opened.
    xcb_connection_t* windows() const { return m_windows; }
    bool shmAvailable() const { return m_shmAvailable; }
    int completionType() const { return m_completionType; } // MIT-SHM's put completion, -1 none

    // Sends what XCB holds, or leaves it to go with the next flush where one
    // went out less than kSharedFlushGap ago: then it goes out at most that
    // long after the last one (a thread of the connection sends it, unless
    // another flush does first). Live pictures of many windows thus share
    // their flushes, and the X server is woken once for several of them.
    void flushShared();
    static constexpr std::chrono::milliseconds kSharedFlushGap{16}; // a 60-Hz frame

    // Targets get events and errors only while added; remove before the
    // target goes (its undelivered events go with it).
    void addTarget(X11Target* target);
    void removeTarget(X11Target* target);
    // Events and errors naming id (window, GC, segment) go to target.
    void claim(uint32_t id, X11Target* target);
    void unclaim(uint32_t id, X11Target* target);
    // Whether a target other than target claims id.
    bool claimedByOthers(uint32_t id, const X11Target* target);

    // Hands out what XCB holds (with fromSocket, after one read of what the
    // server has sent, never waiting), then moves target's own into out.
    // out is cleared first.
    void takeEvents(X11Target* target, bool fromSocket, std::vector<uint8_t>* out);
    // Reads what the server has sent on windows() (never waiting) and hands
    // its events out, leaving them with their targets: an answer polled for
    // on it is then there. Skipped while another thread hands events out.
    void readWindows();
    static constexpr size_t kEventSize = 36; // an xcb_generic_event_t: core and MIT-SHM events, errors

    // An error of an Xlib request (from the process's error handler): to the
    // target of its resource, else to the target whose thread is in a round
    // trip (see X11Target::Current), else dropped.
    void noteXlibError(unsigned long resource, int errorCode, X11Target* current);

private:
    X11Connection() = default;
    bool open();
    // Under m_mutex. fromWindows: read from windows(), whose errors are
    // those of the windows' event selections, told by the window they name.
    void dispatch(const uint8_t* event, bool fromWindows);
    X11Target* ownerOfError(const uint8_t* error, bool fromWindows); // under m_mutex
    void handOut(xcb_connection_t* connection, bool fromSocket); // under m_mutex
    void runFlusher();

    _XDisplay* m_display = nullptr;
    xcb_connection_t* m_xcb = nullptr;
    xcb_connection_t* m_windows = nullptr; // m_xcb, or one of its own
    bool m_shmAvailable = false;
    int m_completionType = -1;

    std::mutex m_flushMutex; // guards the members below
    std::condition_variable m_flushDue;
    std::chrono::steady_clock::time_point m_lastFlush;
    bool m_flushPending = false;
    bool m_flusherStarted = false;
    bool m_flusherIdle = false; // waiting for a flush to be left to it

    std::mutex m_mutex; // guards the members below and the targets' inboxes
    std::vector<X11Target*> m_targets;
    std::unordered_multimap<uint32_t, X11Target*> m_owners;
};
