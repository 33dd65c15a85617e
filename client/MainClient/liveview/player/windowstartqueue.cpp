/*
 * Keeps the waiting starts in a vector served from the front by the timer. run() chooses between
 * calling a start directly and queueing it, and nextTurn() runs one live entry per timeout. A
 * Batch only moves the depth counter run() reads, so entries left when it ends still get their
 * turn.
 */
#include "windowstartqueue.h"

#include "firstpicturetrace.h"

#include <QCoreApplication>

CWindowStartQueue* CWindowStartQueue::instance()
{
    // Lives as long as the application; its timer needs the GUI thread's loop.
    static QPointer<CWindowStartQueue> queue;
    // The application owns the queue; the QPointer turns null once it is deleted.
    if (!queue)
        queue = new CWindowStartQueue(QCoreApplication::instance());
    return queue;
}

CWindowStartQueue::CWindowStartQueue(QObject* parent) : QObject(parent)
{
    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, &CWindowStartQueue::nextTurn);
}

CWindowStartQueue::Batch::Batch()
{
    ++instance()->m_batchDepth;
    FirstPictureTrace::openGo();
}

CWindowStartQueue::Batch::~Batch()
{
    FirstPictureTrace::closeGo();
    CWindowStartQueue* q = instance();
    if (--q->m_batchDepth == 0)
        q->m_batchRanOne = false;
}

void CWindowStartQueue::run(QObject* owner, std::function<void()> start)
{
    if (m_batchDepth == 0) {
        cancel(owner);
        start();
        return;
    }
    for (Entry& e : m_waiting) {
        if (e.owner == owner) {
            e.start = std::move(start);
            return;
        }
    }
    // With A, B and C started in one go, A runs here and B and C wait for two later turns.
    if (!m_batchRanOne && m_waiting.empty()) {
        m_batchRanOne = true;
        start();
        return;
    }
    m_waiting.push_back(Entry{owner, std::move(start)});
    if (!m_turn.isActive())
        m_turn.start();
}

void CWindowStartQueue::cancel(QObject* owner)
{
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->owner == owner) {
            m_waiting.erase(it);
            return;
        }
    }
}

bool CWindowStartQueue::isWaiting(const QObject* owner) const
{
    for (const Entry& e : m_waiting) {
        if (e.owner == owner)
            return true;
    }
    return false;
}

void CWindowStartQueue::nextTurn()
{
    while (!m_waiting.empty()) {
        Entry e = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        if (!e.owner)
            continue;
        // Armed before the call, with the entry already out of the vector, so start may itself
        // call run() or cancel().
        if (!m_waiting.empty())
            m_turn.start();
        e.start();
        return;
    }
}
