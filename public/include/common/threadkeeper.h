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
// A thread may be handed over in any state: not started, running, finishing,
// ended. From then on the keeper alone deletes it: the hand-over takes it from
// its parent and withdraws a deletion of it already asked for (a deleteLater
// connected to its own finished signal, posted or not).
//
// At the program's end the threads still running are waited for together,
// with the decode pools that end then (waitAtEnd), within one limit for the
// whole process (every library's keeper shares it). What has not ended by
// then still runs, inside a call that uses the libraries' and Qt's data: a
// program that calls endProcess as main() returns then ends at once, without
// the static destructors that would free that data under it.
//
// GUI thread only.

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

class QThreadPool;

class CThreadKeeper : public QObject
{
    Q_OBJECT
public:
    // How long the program's end waits for all kept threads and pools together.
    static const int kEndLimitMs = 1000;
    // How long endProcess waits for the log to be written out before it ends
    // the process: a log writer stuck on a full or slow disk must not hold
    // an end that is meant to be quick.
    static const int kLogLimitMs = 500;

    // Takes thread over (it may be running, ending or ended) and asks it to quit.
    static void adopt(QThread* thread);
    // Threads taken over that have not ended yet.
    static int count();
    // For what ends with the application (a post routine): waits for the
    // pool's work within what is left of the end's limit. False while work
    // still runs: then the pool, and whatever its work uses, must be left as
    // they are.
    static bool waitAtEnd(QThreadPool* pool);

    // The end's one limit, for what waits at the application's end in a way
    // of its own (set by the first to ask).
    static QDeadlineTimer endDeadline();
    // What waits at the end in its own way reports here what it leaves
    // running past the limit (count of threads or calls, named for the log).
    static void leftRunning(int count, const char* what);

    // For a program's main(): watchEnd once the application object exists,
    // and endProcess(code) as main's return value after it has gone. When
    // any library of the process left threads or calls running at the end,
    // endProcess writes out the log (within kLogLimitMs) and ends the process
    // with code at once; otherwise it returns code.
    static void watchEnd();
    static int endProcess(int code);

private:
    CThreadKeeper();
    static CThreadKeeper* keeper();
    void lookSoon();
    void look();
    static void endAll(); // at the application's end

    QList<QPointer<QThread>> m_threads;
    QTimer m_lookTimer;
    int m_nextLookMs = 0;
};
