/*
 * Takes in window messages on the GUI thread, from other processes through per-window sockets and
 * from this one through two queues, and hands them to Qt's native event filters. The wake
 * notifier, the listeners and the connections all lead to pump(), a single pass of waitServing(),
 * which polls them together and serves what is ready. Sent messages run the filters through
 * deliver() and are answered; posted ones wait in m_posted until drainPosted() runs from the event
 * loop. Filters can re-enter the hub during a delivery, so no mutex is held across one.
 */
#include "winmsghub.h"

#include "winmsgconnection.h"
#include "winmsgframe.h"
#include "winmsglimits.h"
#include "winmsgserver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcWinMsg)

namespace {

// What a Windows message queue holds before PostMessage fails.
constexpr size_t kMaxPosted = 10000;

// Connections taken from a listener in one go; the rest wait for the next
// turn of the event loop, so a flood cannot hold the GUI thread.
constexpr int kAcceptBatch = 64;

// Reports of dropped connections come at most this often.
constexpr qint64 kDropLogPeriodMs = 5000;

qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

// Whole seconds and nanoseconds are joined into milliseconds: 12 s and 345678901 ns give 12000 +
// 345 = 12345.
unsigned long monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long>(ts.tv_sec) * 1000ul + static_cast<unsigned long>(ts.tv_nsec / 1000000);
}

} // namespace

// A message sent from another thread of this process, waiting for the GUI
// thread. Shared by the sender and the hub: the sender may give up first.
struct CWinMsgHub::LocalSend
{
    // A copy: the sender's record may be gone by delivery.
    CWinMsgFrame frame;

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;      // guarded by mutex
    bool delivered = false; // guarded by mutex
    LRESULT result = 0;     // guarded by mutex
};

std::atomic<CWinMsgHub*> CWinMsgHub::s_instance{nullptr};

// An existing hub is returned on whichever thread asks. A new one is made only on the
// application's thread, because the timer and notifiers belong to the thread that runs the
// constructor.
CWinMsgHub* CWinMsgHub::create()
{
    if (CWinMsgHub* hub = s_instance.load())
        return hub;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    auto* hub = new CWinMsgHub;
    s_instance.store(hub);
    // Post routines run while the event dispatcher still exists, so the
    // notifiers go cleanly and the socket files are removed.
    qAddPostRoutine([] { delete s_instance.exchange(nullptr); });
    return hub;
}

CWinMsgHub* CWinMsgHub::instance()
{
    return s_instance.load();
}

CWinMsgHub::CWinMsgHub()
{
    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    // Each check computes when the next one is due and restarts the timer; with no connections
    // left it stays off.
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        dropIdle();
        scheduleIdleCheck();
    });
    // Other threads write here to rouse the GUI thread. A descriptor works in poll() as well as in
    // the event loop, so they are served even while waitServing() blocks.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd >= 0) {
        m_wakeNotifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
        connect(m_wakeNotifier, &QSocketNotifier::activated, this, &CWinMsgHub::pump);
    } else {
        qCWarning(lcWinMsg, "eventfd failed: %s", strerror(errno));
    }
}

CWinMsgHub::~CWinMsgHub()
{
    CWinMsgHub* self = this;
    // Withdraws the hub only if it is still the published one; the post routine has already
    // swapped in null, and then this changes nothing.
    s_instance.compare_exchange_strong(self, nullptr);
    {
        QMutexLocker lock(&m_windowsMutex);
        m_windows.clear();
    }
    {
        // Requests still queued are marked done but not delivered, so their senders wake and
        // return false instead of sitting out the time-out.
        QMutexLocker lock(&m_localSendsMutex);
        for (const auto& req : m_localSends) {
            std::lock_guard<std::mutex> reqLock(req->mutex);
            req->done = true;
        }
        for (const auto& req : m_localSends)
            req->finished.notify_all();
        m_localSends.clear();
    }
    // Servers and connections are children: QObject's destructor closes them.
    qDeleteAll(m_servers);
    m_servers.clear();
    // The notifier goes before its descriptor is closed, so the event dispatcher does not watch a
    // closed or reused number.
    delete m_wakeNotifier;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool CWinMsgHub::isGuiThread() const
{
    return QThread::currentThread() == thread();
}

// Reads m_windows rather than the keys of m_servers, which belong to the GUI thread alone.
bool CWinMsgHub::isLocal(HWND hwnd) const
{
    QMutexLocker lock(&m_windowsMutex);
    return m_windows.contains(hwnd);
}

// Publishes the window in m_windows last, so isLocal() turns true only once the socket listens. A
// window already registered succeeds without a second socket.
bool CWinMsgHub::registerWindow(HWND hwnd)
{
    if (!hwnd || !isGuiThread())
        return false;
    if (m_servers.contains(hwnd))
        return true;
    auto* server = new CWinMsgServer(hwnd, this);
    if (!server->listen()) {
        delete server;
        return false;
    }
    connect(server, &CWinMsgServer::readyToAccept, this, &CWinMsgHub::pump);
    m_servers.insert(hwnd, server);
    QMutexLocker lock(&m_windowsMutex);
    m_windows.insert(hwnd);
    return true;
}

// Takes the window out of m_windows first, so a message already popped from a queue fails the
// isLocal() test. Then its listener, its unfinished connections and its posted messages go; those
// of other windows keep their order.
void CWinMsgHub::unregisterWindow(HWND hwnd)
{
    if (!isGuiThread())
        return;
    {
        QMutexLocker lock(&m_windowsMutex);
        m_windows.remove(hwnd);
    }
    if (CWinMsgServer* server = m_servers.take(hwnd)) {
        // May be called from a filter while this server's notifier is firing.
        server->close();
        server->deleteLater();
    }
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (it.value()->hwnd() == hwnd) {
            it.value()->finish();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
    QMutexLocker lock(&m_postedMutex);
    for (auto it = m_posted.begin(); it != m_posted.end();)
        it = it->hwnd == hwnd ? m_posted.erase(it) : it + 1;
}

// Another thread queues a shared request, writes to the eventfd and sleeps until serveLocalSends()
// marks it done. On false *result is left untouched: the message could not be framed, the window
// was not registered, the hub went away or time ran out.
bool CWinMsgHub::sendLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int timeoutMs,
                           LRESULT* result)
{
    // Queueing from here would block the one thread that serves m_localSends.
    if (isGuiThread()) {
        if (!isLocal(hwnd))
            return false;
        *result = deliver(hwnd, message, wParam, lParam, ::getpid());
        return true;
    }

    auto req = std::make_shared<LocalSend>();
    if (!CWinMsgFrame::fromMessage(CWinMsgFrame::Send, hwnd, message, wParam, lParam, &req->frame))
        return false;
    {
        QMutexLocker lock(&m_localSendsMutex);
        m_localSends.push_back(req);
    }
    const uint64_t one = 1;
    if (::write(m_wakeFd, &one, sizeof one) != ssize_t(sizeof one))
        qCWarning(lcWinMsg, "cannot wake the GUI thread: %s", strerror(errno));

    std::unique_lock<std::mutex> lock(req->mutex);
    // The predicate covers spurious wake-ups and a request finished before the wait began. After a
    // time-out the request stays queued and can still be delivered; the shared pointer keeps it
    // alive for that.
    if (!req->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return req->done; }))
        return false;
    if (!req->delivered)
        return false;
    *result = req->result;
    return true;
}

// Fails only on a full queue. The window is not checked here but when drainPosted() takes the
// message, so one whose window is gone by then is dropped silently.
bool CWinMsgHub::postLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, pid_t sender)
{
    {
        QMutexLocker lock(&m_postedMutex);
        if (m_posted.size() >= kMaxPosted)
            return false;
        m_posted.push_back(Posted{hwnd, message, wParam, lParam, sender ? sender : ::getpid()});
    }
    scheduleDrain();
    return true;
}

void CWinMsgHub::scheduleDrain()
{
    // Keeps at most one call pending: three posts before the event loop turns find the flag false,
    // true and true, and one drainPosted() handles all three.
    if (!m_drainScheduled.exchange(true))
        QMetaObject::invokeMethod(this, [this] { drainPosted(); }, Qt::QueuedConnection);
}

void CWinMsgHub::drainPosted()
{
    // Cleared before the queue is read. If it were cleared at the end, a post landing after the
    // empty check would still find it set, schedule nothing and be left lying in the queue.
    m_drainScheduled.store(false);
    for (;;) {
        Posted p;
        {
            // The lock covers only the pop; a filter that posts again from within deliver() would
            // otherwise deadlock on it.
            QMutexLocker lock(&m_postedMutex);
            if (m_posted.empty())
                return;
            p = m_posted.front();
            m_posted.pop_front();
        }
        // A filter may unregister windows, or spin an event loop that
        // drains the rest of the queue itself.
        if (isLocal(p.hwnd))
            deliver(p.hwnd, p.message, p.wParam, p.lParam, p.sender);
    }
}

LRESULT CWinMsgHub::deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, pid_t sender)
{
    // The event type Qt gives MSG records on Windows, so filters written for that platform
    // recognise the message.
    static const QByteArray kEventType("windows_generic_MSG");
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = monotonicMs();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (!dispatcher)
        return 0;
    long result = 0;
    // Saved because deliveries nest: if pid 200's message arrives while pid 100's is handled,
    // currentSender() gives 100, 200, 100 and finally 0 again.
    const pid_t outer = m_currentSender;
    m_currentSender = sender;
    const bool handled = dispatcher->filterNativeEvent(kEventType, &msg, &result);
    m_currentSender = outer;
    return handled ? LRESULT(result) : 0;
}

// One pass without waiting, whichever source fired. Serving all of them in waitServing()'s fixed
// order, rather than just the one that fired, keeps a sender's messages in sequence.
void CWinMsgHub::pump()
{
    waitServing(-1, 0, QDeadlineTimer(0));
}

// Each turn rebuilds the poll set, because serving may have added or removed connections and
// windows. A poll() error other than EINTR ends the wait with 0, just as a time-out does.
short CWinMsgHub::waitServing(int fd, short events, QDeadlineTimer deadline)
{
    enum Source { Target, Wake, Connection, Listener };
    // Says what to serve for the descriptor at the same index in fds. It holds ids and windows
    // instead of pointers, because serving one entry can run filters that remove a later one; the
    // lookup then finds nothing and skips it.
    struct Entry
    {
        Source source;
        quint64 id;
        HWND hwnd;
    };
    std::vector<pollfd> fds;
    std::vector<Entry> entries;
    for (;;) {
        fds.clear();
        entries.clear();
        if (fd >= 0) {
            fds.push_back(pollfd{fd, events, 0});
            entries.push_back(Entry{Target, 0, 0});
        }
        if (m_wakeFd >= 0) {
            fds.push_back(pollfd{m_wakeFd, POLLIN, 0});
            entries.push_back(Entry{Wake, 0, 0});
        }
        // Connections before listeners and in accept order: a sender's
        // posted messages reach the queue in the order it posted them.
        for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
            if (it.value()->state() != CWinMsgConnection::Reading)
                continue;
            fds.push_back(pollfd{it.value()->fd(), POLLIN, 0});
            entries.push_back(Entry{Connection, it.key(), 0});
        }
        for (auto it = m_servers.cbegin(); it != m_servers.cend(); ++it) {
            // A paused listener still has a connection waiting and would make poll() return at
            // once, turning the wait into a busy loop.
            if (it.value()->pausedFor() > 0)
                continue;
            fds.push_back(pollfd{it.value()->fd(), POLLIN, 0});
            entries.push_back(Entry{Listener, 0, it.key()});
        }

        qint64 remaining = deadline.remainingTime();
        const qint64 housekeeping = nextHousekeepingMs();
        // Negative means no limit on either side. With 8000 ms left and a connection falling idle
        // in 1200, poll() sleeps at most 1200; the loop then drops that connection and waits on.
        if (housekeeping >= 0 && (remaining < 0 || housekeeping < remaining))
            remaining = housekeeping;
        const int timeout = remaining < 0 ? -1 : int(qMin<qint64>(remaining, INT_MAX));
        const int n = ::poll(fds.data(), nfds_t(fds.size()), timeout);
        if (n < 0 && errno != EINTR)
            return 0;
        if (n > 0) {
            // The target was pushed first, so it is at index 0. It goes before the other sources,
            // which stay readable for the next pass.
            if (fd >= 0 && fds[0].revents)
                return fds[0].revents;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                switch (entries[i].source) {
                case Target:
                    break;
                case Wake:
                    serveLocalSends();
                    break;
                case Connection:
                    serveConnection(entries[i].id);
                    break;
                case Listener:
                    serveListener(entries[i].hwnd);
                    break;
                }
            }
        }
        // The event loop's timers do not run while this waits.
        dropIdle();
        // Tested after a full pass, so a deadline already expired, such as pump()'s, still serves
        // once what is ready.
        if (deadline.hasExpired())
            return 0;
    }
}

void CWinMsgHub::serveLocalSends()
{
    // The read resets the counter before the queue is emptied: a sender that queues later writes
    // again and causes a new wake-up, so its request is not missed.
    uint64_t count = 0;
    (void)::read(m_wakeFd, &count, sizeof count);
    for (;;) {
        std::shared_ptr<LocalSend> req;
        {
            QMutexLocker lock(&m_localSendsMutex);
            if (m_localSends.empty())
                return;
            req = m_localSends.front();
            m_localSends.pop_front();
        }
        LRESULT result = 0;
        CWinMsgFrame& frame = req->frame;
        // Decided before the delivery, since a filter may unregister the window while handling the
        // message and its result still counts.
        const bool delivered = isLocal(frame.hwnd);
        if (delivered) {
            COPYDATASTRUCT cds{};
            result = deliver(frame.hwnd, frame.message, frame.wParam, frame.receivedLParam(&cds), ::getpid());
        }
        {
            std::lock_guard<std::mutex> lock(req->mutex);
            req->done = true;
            req->delivered = delivered;
            req->result = result;
        }
        req->finished.notify_all();
    }
}

void CWinMsgHub::serveListener(HWND hwnd)
{
    acceptConnections(hwnd);
    scheduleIdleCheck();
}

void CWinMsgHub::acceptConnections(HWND hwnd)
{
    const CWinMsgLimits limits = CWinMsgLimits::current();
    for (int i = 0; i < kAcceptBatch; ++i) {
        // Looked up each time: a filter may unregister the window.
        CWinMsgServer* server = m_servers.value(hwnd);
        if (!server || server->fd() < 0 || server->pausedFor() > 0)
            return;
        pid_t pid = 0;
        const int cfd = server->acceptOne(&pid);
        if (cfd < 0) {
            // Other errors end the batch, such as EAGAIN once the backlog is empty.
            if (errno != EMFILE && errno != ENFILE)
                return;
            // An unfinished connection gives way to the waiting one.
            if (dropLeastActive()) {
                noteDropped("out of descriptors");
                continue;
            }
            server->backOff();
            qCWarning(lcWinMsg, "out of descriptors accepting messages for window %llu: retrying in %lld ms",
                      qulonglong(hwnd), qlonglong(server->pausedFor()));
            return;
        }
        server->acceptSucceeded();

        int ofPeer = 0;
        // Counted over all windows. With the default of 32, a process holding 31 gets one more; at
        // 32 the new connection is closed and its older ones stay.
        for (const CWinMsgConnection* conn : qAsConst(m_connections))
            ofPeer += conn->peerPid() == pid ? 1 : 0;
        if (ofPeer >= limits.maxPerPeer) {
            ::close(cfd);
            noteDropped("too many unfinished connections of one process");
            continue;
        }
        // At the overall limit the least active connection makes room, whichever process it
        // belongs to: 256 become 255, and the new one makes 256 again.
        if (m_connections.size() >= limits.maxTotal && dropLeastActive())
            noteDropped("too many unfinished connections");

        // Ids only rise, so the map's key order is the accept order that waitServing() relies on.
        const quint64 id = m_nextConnectionId++;
        auto* conn = new CWinMsgConnection(cfd, hwnd, pid, this);
        connect(conn, &CWinMsgConnection::readable, this, &CWinMsgHub::pump);
        m_connections.insert(id, conn);
        // Read at once, in accept order, so that a sender's posted messages
        // keep their order across its connections.
        serveConnection(id);
    }
}

bool CWinMsgHub::dropLeastActive()
{
    auto least = m_connections.end();
    // The comparison is strict, so among equal times the connection accepted first goes.
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it)
        if (least == m_connections.end() || it.value()->lastActivity() < least.value()->lastActivity())
            least = it;
    if (least == m_connections.end())
        return false;
    least.value()->finish();
    m_connections.erase(least);
    return true;
}

void CWinMsgHub::dropIdle()
{
    const int idleMs = CWinMsgLimits::current().idleTimeoutMs;
    const qint64 now = nowMs();
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        // Reaching the limit is enough. At exactly that moment nextHousekeepingMs() gives 0, and
        // waitServing() would spin if the connection stayed.
        if (now - it.value()->lastActivity() >= idleMs) {
            it.value()->finish();
            it = m_connections.erase(it);
            noteDropped("idle");
        } else {
            ++it;
        }
    }
}

void CWinMsgHub::scheduleIdleCheck()
{
    if (m_idleTimer->isActive() || m_connections.isEmpty())
        return;
    qint64 oldest = m_connections.first()->lastActivity();
    for (const CWinMsgConnection* conn : qAsConst(m_connections))
        oldest = qMin(oldest, conn->lastActivity());
    // Last heard at 1000 with a limit of 5000, a connection checked at 4000 is due in 2000 ms. If
    // it becomes active meanwhile, the check drops nothing and is scheduled anew.
    const qint64 due = oldest + CWinMsgLimits::current().idleTimeoutMs - nowMs();
    m_idleTimer->start(int(qBound<qint64>(0, due, INT_MAX)));
}

// Time until the first connection falls idle or the first paused listener may accept again, -1
// when there is neither.
qint64 CWinMsgHub::nextHousekeepingMs() const
{
    qint64 next = -1;
    const qint64 now = nowMs();
    const int idleMs = CWinMsgLimits::current().idleTimeoutMs;
    for (const CWinMsgConnection* conn : m_connections) {
        const qint64 due = qMax<qint64>(0, conn->lastActivity() + idleMs - now);
        next = next < 0 ? due : qMin(next, due);
    }
    for (const CWinMsgServer* server : m_servers) {
        const qint64 paused = server->pausedFor();
        if (paused > 0)
            next = next < 0 ? paused : qMin(next, paused);
    }
    return next;
}

void CWinMsgHub::noteDropped(const char* why)
{
    ++m_dropped;
    const qint64 now = nowMs();
    // A zero stamp means no report yet, so the first drop is logged at once. If 40 more follow
    // within the period they are only counted, and the next one after it reports 41.
    if (m_droppedLogAt && now - m_droppedLogAt < kDropLogPeriodMs)
        return;
    const CWinMsgLimits limits = CWinMsgLimits::current();
    qCWarning(lcWinMsg,
              "dropped %llu unfinished message connection(s), last one: %s "
              "(limits: %d per process, %d in all, %d ms idle)",
              qulonglong(m_dropped), why, limits.maxPerPeer, limits.maxTotal, limits.idleTimeoutMs);
    m_dropped = 0;
    m_droppedLogAt = now;
}

void CWinMsgHub::serveConnection(quint64 id)
{
    CWinMsgConnection* conn = m_connections.value(id);
    if (!conn)
        return;
    CWinMsgFrame frame;
    switch (conn->readAvailable(&frame)) {
    case CWinMsgConnection::Reading:
        return;
    case CWinMsgConnection::Finished:
        m_connections.remove(id);
        return;
    case CWinMsgConnection::Ready:
        // Removed before the filters run: a nested waitServing() could otherwise drop the
        // connection as idle while its answer is still being worked out.
        m_connections.remove(id);
        handleFrame(conn, frame);
        return;
    }
}

void CWinMsgHub::handleFrame(CWinMsgConnection* conn, CWinMsgFrame& frame)
{
    // A frame must name the window whose socket it came in on, and that window may have been
    // unregistered since. No reply is given, so a waiting sender gets no result.
    if (frame.hwnd != conn->hwnd() || !isLocal(frame.hwnd)) {
        conn->finish();
        return;
    }
    // Only queued here, so the filters see it from drainPosted() and its sender does not wait for
    // them.
    if (frame.kind == CWinMsgFrame::Post) {
        conn->finish();
        if (!postLocal(frame.hwnd, frame.message, frame.wParam, frame.lParam, conn->peerPid()))
            qCWarning(lcWinMsg, "message queue of window %llu is full; dropped message %u",
                      qulonglong(frame.hwnd), frame.message);
        return;
    }
    COPYDATASTRUCT cds{};
    const LRESULT result =
        deliver(frame.hwnd, frame.message, frame.wParam, frame.receivedLParam(&cds), conn->peerPid());
    conn->reply(result);
    conn->finish();
}
