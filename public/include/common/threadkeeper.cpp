#include "threadkeeper.h"

#include <xlogr.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>

namespace {

CThreadKeeper* g_keeper = nullptr;

// A thread reports finished before it deletes what lives on it (an engine
// may free its SDK session then): it is looked at again after these delays,
// doubling, until it has ended.
const int kFirstLookMs = 5;
const int kLastLookMs = 200;

// Every library of the process has a keeper of its own; the end's limit is
// one for all of them, kept on the application object by the first to ask.
const char kEndByProperty[] = "tavloThreadsEndByNs";

QDeadlineTimer endDeadline()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return QDeadlineTimer(CThreadKeeper::kEndLimitMs);
    const QVariant endBy = app->property(kEndByProperty);
    QDeadlineTimer deadline;
    if (endBy.isValid()) {
        deadline.setPreciseDeadline(0, endBy.toLongLong());
        return deadline;
    }
    deadline.setRemainingTime(CThreadKeeper::kEndLimitMs);
    app->setProperty(kEndByProperty, deadline.deadlineNSecs());
    return deadline;
}

} // namespace

CThreadKeeper* CThreadKeeper::keeper()
{
    if (!g_keeper) {
        g_keeper = new CThreadKeeper;
        static bool routineAdded = false;
        if (!routineAdded) {
            routineAdded = true;
            qAddPostRoutine(&CThreadKeeper::endAll);
        }
    }
    return g_keeper;
}

void CThreadKeeper::adopt(QThread* thread)
{
    if (!thread)
        return;
    CThreadKeeper* self = keeper();
    if (self->m_threads.contains(thread))
        return;
    // Deleted here once it has ended: a deleteLater on its finished signal
    // would delete it while it still deletes its objects, and so wait for them.
    disconnect(thread, &QThread::finished, thread, &QObject::deleteLater);
    self->m_threads.append(thread);
    connect(thread, &QThread::finished, self, [self, thread] { self->release(thread, kFirstLookMs); },
            Qt::QueuedConnection);
    thread->quit();
    if (!thread->isRunning()) // never started, or already finishing
        QTimer::singleShot(0, self, [self, thread] { self->release(thread, kFirstLookMs); });
}

int CThreadKeeper::count()
{
    return g_keeper ? g_keeper->m_threads.size() : 0;
}

void CThreadKeeper::release(QThread* thread, int nextLookMs)
{
    if (!m_threads.contains(thread))
        return;
    // Not a wait: true only when the thread has ended.
    if (!thread->wait(QDeadlineTimer(0))) {
        QTimer::singleShot(nextLookMs, this, [this, thread, nextLookMs] {
            release(thread, qMin(nextLookMs * 2, kLastLookMs));
        });
        return;
    }
    m_threads.removeOne(thread);
    delete thread;
}

bool CThreadKeeper::waitAtEnd(QThreadPool* pool)
{
    if (!pool)
        return true;
    return pool->waitForDone(int(qMax<qint64>(0, endDeadline().remainingTime())));
}

void CThreadKeeper::endAll()
{
    CThreadKeeper* self = g_keeper;
    g_keeper = nullptr;
    if (!self)
        return;
    for (QThread* thread : qAsConst(self->m_threads))
        thread->quit();
    // All of them within the one limit, not one limit each.
    const QDeadlineTimer deadline = endDeadline();
    int left = 0;
    for (QThread* thread : qAsConst(self->m_threads)) {
        if (thread->wait(deadline))
            delete thread;
        else
            ++left; // still inside a call: left to the exit
    }
    if (left > 0)
        xlogr_Print(4, "ThreadKeeper", "%d thread(s) still busy at the end, left to the exit", left);
    self->m_threads.clear();
    delete self;
}
