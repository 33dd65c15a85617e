#pragma once

// CThreadKeeper: ends the threads whose owners have gone. A window or module
// that goes while its worker may be inside a slow SDK call or a decode must
// not wait for that thread on the GUI thread, which would hold every window
// for as long as the call runs: it hands the thread over here instead. The
// keeper asks the thread to quit and deletes the thread object once it has
// ended, without ever blocking for it. What lives on the thread is the
// owner's to arrange before the hand-over (the usual way: the worker is
// deleted as the thread finishes, QThread::finished -> deleteLater), and the
// worker must no longer report to the owner.
//
// At the program's end the threads still running are waited for together,
// with the decode pools that end then (waitAtEnd), within one limit for the
// whole process (every library's keeper shares it); what has not ended by
// then is left running to the process's exit.
//
// GUI thread only.

#include <QList>
#include <QObject>

class QThread;
class QThreadPool;

class CThreadKeeper : public QObject
{
    Q_OBJECT
public:
    // How long the program's end waits for all kept threads and pools together.
    static const int kEndLimitMs = 1000;

    // Takes thread over (it may be running, ending or ended) and asks it to quit.
    static void adopt(QThread* thread);
    // Threads taken over that have not ended yet.
    static int count();
    // For what ends with the application (a post routine): waits for the
    // pool's work within what is left of the end's limit. False while work
    // still runs: then the pool, and whatever its work uses, must be left as
    // they are.
    static bool waitAtEnd(QThreadPool* pool);

private:
    CThreadKeeper() = default;
    static CThreadKeeper* keeper();
    void release(QThread* thread, int nextLookMs);
    static void endAll(); // at the application's end

    QList<QThread*> m_threads;
};
