#include "windowstartqueue.h"

#include <QCoreApplication>

CWindowStartQueue* CWindowStartQueue::instance()
{
    // Lives as long as the application; its timer needs the GUI thread's loop.
    static QPointer<CWindowStartQueue> queue;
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
}

CWindowStartQueue::Batch::~Batch()
{
    CWindowStartQueue* q = instance();
    if (--q->m_batchDepth > 0)
        return;
    // The streams first, then the first window's start; an ask may start
    // another go of its own: each runs once.
    std::vector<Entry> asks;
    asks.swap(q->m_asks);
    for (Entry& e : asks) {
        if (e.owner)
            e.start();
    }
    if (q->m_batchDepth == 0 && !q->m_waiting.empty())
        q->nextTurn();
}

void CWindowStartQueue::ask(QObject* owner, std::function<void()> ask)
{
    if (m_batchDepth == 0) {
        ask();
        return;
    }
    for (Entry& e : m_asks) {
        if (e.owner == owner) {
            e.start = std::move(ask);
            return;
        }
    }
    m_asks.push_back(Entry{owner, std::move(ask)});
}

bool CWindowStartQueue::isAskHeld(const QObject* owner) const
{
    for (const Entry& e : m_asks) {
        if (e.owner == owner)
            return true;
    }
    return false;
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
    m_waiting.push_back(Entry{owner, std::move(start)});
    if (!m_turn.isActive())
        m_turn.start();
}

void CWindowStartQueue::cancel(QObject* owner)
{
    for (std::vector<Entry>* list : {&m_waiting, &m_asks}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->owner == owner) {
                list->erase(it);
                break;
            }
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
        if (!m_waiting.empty())
            m_turn.start();
        e.start();
        return;
    }
}
