#include "x11connection.h"

#include "x11target.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

static_assert(X11Connection::kEventSize == sizeof(xcb_generic_event_t), "events are kept whole");

namespace {

// Never destroyed: ports may still draw while the process exits.
std::mutex& g_openMutex = *new std::mutex;
X11Connection* g_connection = nullptr; // set once, under g_openMutex
std::atomic<X11Connection*> g_opened{nullptr};
XErrorHandler g_previousHandler = nullptr;
// Set once g_previousHandler holds what XSetErrorHandler returned: an error of
// another connection in between waits for it instead of being dropped.
std::atomic<bool> g_previousKnown{false};

// The X error handler is one per process. Errors of our connection go to
// the port they belong to; all others to whoever handled them before (the
// toolkit), so the application keeps its behaviour.
int onXError(Display* display, XErrorEvent* event)
{
    X11Connection* connection = g_opened.load();
    if (connection && display == connection->display()) {
        connection->noteXlibError(event->resourceid, event->error_code, X11Target::current());
        return 0;
    }
    while (!g_previousKnown.load(std::memory_order_acquire))
        std::this_thread::yield();
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

uint32_t windowOf(const uint8_t* event, int type)
{
    switch (type) {
    case XCB_CONFIGURE_NOTIFY:
        return reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
    case XCB_EXPOSE:
        return reinterpret_cast<const xcb_expose_event_t*>(event)->window;
    case XCB_MAP_NOTIFY:
        return reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
    case XCB_UNMAP_NOTIFY:
        return reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
    case XCB_DESTROY_NOTIFY:
        return reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
    default:
        return 0;
    }
}

} // namespace

X11Connection* X11Connection::get()
{
    if (X11Connection* c = g_opened.load())
        return c;
    std::lock_guard<std::mutex> lock(g_openMutex);
    if (!g_connection) {
        auto* c = new X11Connection;
        if (!c->open()) {
            delete c;
            return nullptr;
        }
        g_connection = c;
        g_opened.store(c);
    }
    return g_connection;
}

bool X11Connection::open()
{
    static bool handlerSet = false;
    if (!handlerSet) {
        handlerSet = true;
        XInitThreads();
        g_previousHandler = XSetErrorHandler(onXError);
        g_previousKnown.store(true, std::memory_order_release);
    }
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    // Events (and errors of requests sent through XCB) stay with XCB, so that
    // they are taken from what a flush has read without another read; Xlib
    // keeps the errors of its own requests for its next round trip.
    XSetEventQueueOwner(m_display, XCBOwnsEventQueue);
    m_xcb = XGetXCBConnection(m_display);
    m_windows = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_windows)) {
        xcb_disconnect(m_windows);
        m_windows = m_xcb;
    }
    int major = 0, minor = 0;
    Bool pixmaps = False;
    m_shmAvailable = XShmQueryVersion(m_display, &major, &minor, &pixmaps);
    if (m_shmAvailable) {
        m_completionType = XShmGetEventBase(m_display) + ShmCompletion;
        // Asked now, so that no put waits for it.
        xcb_get_extension_data(m_xcb, &xcb_shm_id);
    }
    return true;
}

void X11Connection::flushShared()
{
    std::unique_lock<std::mutex> lock(m_flushMutex);
    if (m_flushPending)
        return; // goes out with the one already due
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastFlush >= kSharedFlushGap) {
        m_lastFlush = now;
        lock.unlock();
        xcb_flush(m_xcb);
        return;
    }
    m_flushPending = true;
    if (m_flusherIdle) {
        m_flushDue.notify_one();
    } else if (!m_flusherStarted) {
        m_flusherStarted = true;
        // The connection stays for the process's life, and so does its flusher.
        std::thread([this] { runFlusher(); }).detach();
    }
}

void X11Connection::runFlusher()
{
    std::unique_lock<std::mutex> lock(m_flushMutex);
    for (;;) {
        // While pictures come, it wakes once a gap after each flush and sends
        // what was left for it; puts in between only leave theirs.
        const auto due = m_lastFlush + kSharedFlushGap;
        while (std::chrono::steady_clock::now() < due)
            m_flushDue.wait_until(lock, due);
        if (m_flushPending) {
            m_flushPending = false;
            m_lastFlush = std::chrono::steady_clock::now();
            lock.unlock();
            xcb_flush(m_xcb);
            lock.lock();
            continue;
        }
        // None came within the gap: asleep until one is left for it.
        m_flusherIdle = true;
        m_flushDue.wait(lock, [this] { return m_flushPending; });
        m_flusherIdle = false;
    }
}

void X11Connection::addTarget(X11Target* target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_targets.begin(), m_targets.end(), target) == m_targets.end())
        m_targets.push_back(target);
}

void X11Connection::removeTarget(X11Target* target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_targets.erase(std::remove(m_targets.begin(), m_targets.end(), target), m_targets.end());
    for (auto it = m_owners.begin(); it != m_owners.end();)
        it = it->second == target ? m_owners.erase(it) : std::next(it);
    target->m_inbox.clear();
}

void X11Connection::claim(uint32_t id, X11Target* target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_owners.emplace(id, target);
}

void X11Connection::unclaim(uint32_t id, X11Target* target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto range = m_owners.equal_range(id);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == target) {
            m_owners.erase(it);
            return;
        }
    }
}

bool X11Connection::claimedByOthers(uint32_t id, const X11Target* target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto range = m_owners.equal_range(id);
    return std::any_of(range.first, range.second, [target](const auto& e) { return e.second != target; });
}

X11Target* X11Connection::ownerOfError(const uint8_t* data, bool fromWindows)
{
    const auto* error = reinterpret_cast<const xcb_generic_error_t*>(data);
    // The target that sent the request, where it is one of its latest sent
    // through XCB (some errors name no resource, or a stale one)...
    for (X11Target* target : m_targets)
        if (!fromWindows && target->sentRequest(error->full_sequence))
            return target;
    // ... else the owner of the resource the error names.
    const auto owner = m_owners.find(error->resource_id);
    return owner != m_owners.end() ? owner->second : nullptr;
}

void X11Connection::dispatch(const uint8_t* event, bool fromWindows)
{
    const int type = event[0] & 0x7f;
    const auto deliver = [event](X11Target* target) {
        target->m_inbox.insert(target->m_inbox.end(), event, event + kEventSize);
    };
    if (type == 0) {
        if (X11Target* target = ownerOfError(event, fromWindows))
            deliver(target);
        return;
    }
    uint32_t id = 0;
    if (type == m_completionType)
        id = reinterpret_cast<const xcb_shm_completion_event_t*>(event)->shmseg;
    else
        id = windowOf(event, type);
    if (!id)
        return;
    const auto range = m_owners.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        deliver(it->second);
}

void X11Connection::takeEvents(X11Target* target, bool fromSocket, std::vector<uint8_t>* out)
{
    out->clear();
    // Read and handed out under the lock, so that a target gets its events in
    // the server's order whichever threads read them.
    std::lock_guard<std::mutex> lock(m_mutex);
    handOut(m_xcb, fromSocket);
    if (m_windows != m_xcb)
        handOut(m_windows, fromSocket);
    out->swap(target->m_inbox);
}

void X11Connection::readWindows()
{
    // A port reading or handing out events just now reads this connection
    // too, or will at its next look: none waits for another here.
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (lock.owns_lock())
        handOut(m_windows, true);
}

void X11Connection::handOut(xcb_connection_t* connection, bool fromSocket)
{
    const bool fromWindows = connection != m_xcb;
    xcb_generic_event_t* event = fromSocket ? xcb_poll_for_event(connection) : xcb_poll_for_queued_event(connection);
    while (event) {
        dispatch(reinterpret_cast<const uint8_t*>(event), fromWindows);
        std::free(event);
        event = xcb_poll_for_queued_event(connection);
    }
}

void X11Connection::noteXlibError(unsigned long resource, int errorCode, X11Target* current)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto owner = m_owners.find(uint32_t(resource));
    X11Target* target = owner != m_owners.end() ? owner->second : current;
    if (target && std::find(m_targets.begin(), m_targets.end(), target) != m_targets.end())
        target->noteError(errorCode);
}
