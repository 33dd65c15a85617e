#pragma once

#include "winmsg.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>

#include <atomic>
#include <deque>
#include <memory>

#include <sys/types.h>

class CWinMsgConnection;
class CWinMsgFrame;
class CWinMsgServer;
class QSocketNotifier;
class QTimer;

// The receiving side of this process: registered windows, their sockets and
// connections, the queue of posted messages, and delivery to the
// application's native event filters. Lives on the GUI thread as a child of
// the application object; the calls marked "any thread" may come from other
// threads while the application object lives. Connections that have not yet
// brought their frame are bounded and dropped when idle (CWinMsgLimits).
class CWinMsgHub : public QObject
{
    Q_OBJECT
public:
    ~CWinMsgHub() override;

    // GUI thread: the hub, made on first use; null without an application
    // object.
    static CWinMsgHub* create();
    // Any thread: the hub if there is one.
    static CWinMsgHub* instance();

    bool registerWindow(HWND hwnd);   // GUI thread
    void unregisterWindow(HWND hwnd); // GUI thread

    bool isLocal(HWND hwnd) const; // any thread
    bool isGuiThread() const;      // any thread

    // Any thread; hwnd must be a window of this process. From the GUI thread
    // the filters run at once; from another thread this waits for the GUI
    // thread until timeoutMs.
    bool sendLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int timeoutMs,
                   LRESULT* result);
    // Any thread: queues the message for the GUI thread's event loop;
    // sender is the posting process (0: this one).
    bool postLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, pid_t sender = 0);

    // GUI thread: the sender of the message being delivered, 0 outside a delivery.
    pid_t currentSender() const { return m_currentSender; }

    // GUI thread: waits until fd (may be -1) reports one of events or the
    // deadline passes, answering messages sent to this process's windows
    // meanwhile. Returns the reported events, 0 on time-out.
    short waitServing(int fd, short events, QDeadlineTimer deadline);

private:
    struct Posted
    {
        HWND hwnd;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        pid_t sender;
    };
    struct LocalSend;

    CWinMsgHub();

    void pump();
    void serveConnection(quint64 id);
    void serveListener(HWND hwnd);
    void acceptConnections(HWND hwnd);
    bool dropLeastActive();
    void dropIdle();
    void scheduleIdleCheck();
    qint64 nextHousekeepingMs() const;
    void noteDropped(const char* why);
    void serveLocalSends();
    void handleFrame(CWinMsgConnection* conn, CWinMsgFrame& frame);
    void scheduleDrain();
    void drainPosted();
    LRESULT deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, pid_t sender);

    static std::atomic<CWinMsgHub*> s_instance;

    // GUI thread only
    QHash<HWND, CWinMsgServer*> m_servers;
    // Connections still reading their frame, by accept order.
    QMap<quint64, CWinMsgConnection*> m_connections;
    quint64 m_nextConnectionId = 1;
    QTimer* m_idleTimer = nullptr;
    quint64 m_dropped = 0;       // connections dropped since the last report
    qint64 m_droppedLogAt = 0;   // QDeadlineTimer::current() ms of that report
    int m_wakeFd = -1;
    pid_t m_currentSender = 0; // of the delivery under way; saved and restored around nested ones
    QSocketNotifier* m_wakeNotifier = nullptr;

    mutable QMutex m_windowsMutex;
    QSet<HWND> m_windows; // guarded by m_windowsMutex

    QMutex m_postedMutex;
    std::deque<Posted> m_posted; // guarded by m_postedMutex
    std::atomic<bool> m_drainScheduled{false};

    QMutex m_localSendsMutex;
    std::deque<std::shared_ptr<LocalSend>> m_localSends; // guarded by m_localSendsMutex
};
