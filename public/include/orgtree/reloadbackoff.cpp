/*
 * Keeps one callback and one single-shot timer. schedule() derives the delay from the reloads
 * counted so far, cancel() drops the callback but not its count, and reset() clears the count but
 * leaves a waiting reload in place.
 */
#include "reloadbackoff.h"

#include <QTimer>

namespace {
// Automatic reloads this far apart are unrelated: the count starts again.
const qint64 kQuietMs = 60000;
} // namespace

CReloadBackoff::CReloadBackoff(QObject *parent)
    : QObject(parent)
    , m_pTimer(new QTimer(this))
{
    m_pTimer->setSingleShot(true);
    connect(m_pTimer, &QTimer::timeout, this, [this] {
        // Copied and cleared before the call, because the reload may itself call cancel() or
        // schedule() and so replace m_fnReload while it runs.
        const auto fn = m_fnReload;
        m_fnReload = nullptr;
        if (fn)
            fn();
    });
}

bool CReloadBackoff::schedule(std::function<void()> fnReload)
{
    if (m_pTimer->isActive())
        return true;
    if (m_lastReload.isValid() && m_lastReload.elapsed() > kQuietMs)
        m_nReloads = 0;
    if (m_nReloads >= m_nMaxReloads)
        return false;
    // Counts 0, 1 and 2 give 1000, 2000 and 4000 ms by default; capping the shift at 16 bounds the
    // growth.
    const int nDelay = m_nFirstDelayMs << qMin(m_nReloads, 16);
    ++m_nReloads;
    m_lastReload.start();
    m_fnReload = std::move(fnReload);
    m_pTimer->start(nDelay);
    return true;
}

void CReloadBackoff::cancel()
{
    m_pTimer->stop();
    m_fnReload = nullptr;
}

void CReloadBackoff::reset()
{
    m_nReloads = 0;
}

bool CReloadBackoff::pending() const
{
    return m_pTimer->isActive();
}

void CReloadBackoff::setLimits(int nFirstDelayMs, int nMaxReloads)
{
    m_nFirstDelayMs = qMax(0, nFirstDelayMs);
    m_nMaxReloads = qMax(0, nMaxReloads);
}
