#include "threadkeeper.h"

#include <xlogr.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <QVariant>

#include <cstdio>
#include <unistd.h>

namespace {

CThreadKeeper* g_keeper = nullptr;

// A thread reports finished before it deletes what lives on it (an engine
// may free its SDK session then): it is looked at again after these delays,
// doubling, until it has ended.
const int kFirstLookMs = 5;
const int kLastLookMs = 200;

// Every library of the process has a keeper of its own; what they share (the
// end's limit, what was left running at the end) is kept on the application
// object.
const char kEndByProperty[] = "tavloThreadsEndByNs";
const char kLeftProperty[] = "tavloThreadsLeftAtEnd";

// Left running at the end, as this copy learnt it (without an application
// object, or from the application object as it went).
int g_leftAtEnd = 0;

} // namespace

CThreadKeeper::CThreadKeeper()
{
    m_lookTimer.setSingleShot(true);
    connect(&m_lookTimer, &QTimer::timeout, this, &CThreadKeeper::look);
}

CThreadKeeper* CThreadKeeper::keeper()
{
    if (!g_keeper) {
        g_keeper = new CThreadKeeper;
        // Once for each keeper made: a keeper goes with the routine that ends it.
        qAddPostRoutine(&CThreadKeeper::endAll);
    }
    return g_keeper;
}

void CThreadKeeper::adopt(QThread* thread)
{
    if (!thread)
        return;
    CThreadKeeper* self = keeper();
    for (const QPointer<QThread>& kept : qAsConst(self->m_threads))
        if (kept.data() == thread)
            return;
    // Deleted here alone, once it has ended. Not by a parent, and not by a
    // deleteLater on its own finished signal: that would delete it while it
    // still deletes its objects, and so wait for them. Disconnecting does not
    // withdraw such a deletion when finished has already been emitted, so
    // what is posted to the thread object goes too.
    if (thread->parent())
        thread->setParent(nullptr);
    disconnect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QCoreApplication::removePostedEvents(thread);
    self->m_threads.append(thread);
    connect(thread, &QThread::finished, self, &CThreadKeeper::lookSoon, Qt::QueuedConnection);
    thread->quit();
    // Looked at in any case: a thread still finishing has emitted finished
    // already, one that never started never will.
    self->lookSoon();
}

int CThreadKeeper::count()
{
    return g_keeper ? g_keeper->m_threads.size() : 0;
}

void CThreadKeeper::lookSoon()
{
    m_nextLookMs = kFirstLookMs;
    m_lookTimer.start(0);
}

void CThreadKeeper::look()
{
    for (int i = m_threads.size() - 1; i >= 0; --i) {
        QThread* thread = m_threads.at(i).data();
        // Not a wait: true only when the thread has ended.
        if (thread && !thread->wait(QDeadlineTimer(0)))
            continue;
        m_threads.removeAt(i);
        delete thread;
    }
    if (m_threads.isEmpty())
        return;
    m_lookTimer.start(m_nextLookMs);
    m_nextLookMs = qMin(m_nextLookMs * 2, kLastLookMs);
}

QDeadlineTimer CThreadKeeper::endDeadline()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return QDeadlineTimer(kEndLimitMs);
    const QVariant endBy = app->property(kEndByProperty);
    QDeadlineTimer deadline;
    if (endBy.isValid()) {
        deadline.setPreciseDeadline(0, endBy.toLongLong());
        return deadline;
    }
    deadline.setRemainingTime(kEndLimitMs);
    app->setProperty(kEndByProperty, deadline.deadlineNSecs());
    return deadline;
}

void CThreadKeeper::leftRunning(int count, const char* what)
{
    if (count <= 0)
        return;
    xlogr_Print(4, "ThreadKeeper", "%d %s still busy at the end, left to the exit", count, what);
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kLeftProperty, app->property(kLeftProperty).toInt() + count);
    else
        g_leftAtEnd += count;
}

bool CThreadKeeper::waitAtEnd(QThreadPool* pool)
{
    if (!pool)
        return true;
    if (pool->waitForDone(int(qMax<qint64>(0, endDeadline().remainingTime()))))
        return true;
    leftRunning(qMax(1, pool->activeThreadCount()), "pooled task(s)");
    return false;
}

void CThreadKeeper::watchEnd()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // After every post routine of every library: what they left is known then.
    QObject::connect(app, &QObject::destroyed, [](QObject* gone) {
        g_leftAtEnd += gone->property(kLeftProperty).toInt();
    });
}

int CThreadKeeper::endProcess(int code)
{
    if (g_leftAtEnd <= 0)
        return code;
    // Those threads use the libraries' and Qt's static data: no destructor
    // may free it under them. What the program keeps was saved as its windows
    // went; the log is the last thing still queued. Its writer may be stuck
    // on a full or slow disk: it gets a limit, and its file (whose lock a
    // stuck writer holds) is left to it.
    xlogr_Print(3, "ThreadKeeper", "the process ends with %d left running", g_leftAtEnd);
    xlogr_FlushFor(kLogLimitMs);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

void CThreadKeeper::endAll()
{
    CThreadKeeper* self = g_keeper;
    g_keeper = nullptr;
    if (!self)
        return;
    for (const QPointer<QThread>& thread : qAsConst(self->m_threads))
        if (thread)
            thread->quit();
    // All of them within the one limit, not one limit each.
    const QDeadlineTimer deadline = endDeadline();
    int left = 0;
    for (const QPointer<QThread>& thread : qAsConst(self->m_threads)) {
        if (!thread)
            continue;
        if (thread->wait(deadline))
            delete thread.data();
        else
            ++left; // still inside a call: left to the exit
    }
    leftRunning(left, "thread(s)");
    self->m_threads.clear();
    delete self;
}
