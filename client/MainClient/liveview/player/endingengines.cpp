#include "endingengines.h"

#include "playerlog.h"

#include <QCoreApplication>
#include <QThread>

namespace {

CEndingEngines* g_endingEngines = nullptr;

// At the application's end: an engine still inside an SDK call gets this long.
const unsigned long kExitWaitMs = 15000;

} // namespace

void CEndingEngines::adopt(QThread* thread, QObject* engine)
{
    if (!thread)
        return;
    if (!g_endingEngines) {
        g_endingEngines = new CEndingEngines;
        qAddPostRoutine(&CEndingEngines::endAll);
    }
    CEndingEngines* self = g_endingEngines;
    self->m_threads.append(thread);
    // The engine's destructor (its stream stopped, its session and port
    // freed) has run by then: what is left of the thread ends at once.
    if (engine)
        connect(engine, &QObject::destroyed, self, [self, thread] { self->release(thread); }, Qt::QueuedConnection);
    else
        connect(thread, &QThread::finished, self, [self, thread] { self->release(thread); }, Qt::QueuedConnection);
    thread->quit();
}

int CEndingEngines::count()
{
    return g_endingEngines ? g_endingEngines->m_threads.size() : 0;
}

void CEndingEngines::release(QThread* thread)
{
    if (!m_threads.removeOne(thread))
        return;
    thread->wait();
    delete thread;
}

void CEndingEngines::endAll()
{
    CEndingEngines* self = g_endingEngines;
    g_endingEngines = nullptr;
    if (!self)
        return;
    for (QThread* thread : self->m_threads) {
        thread->quit();
        if (thread->wait(kExitWaitMs))
            delete thread;
        else
            PLAYER_LOG(5, "CEndingEngines::endAll", "an engine thread did not end");
    }
    self->m_threads.clear();
    delete self;
}
