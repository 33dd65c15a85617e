#pragma once

// CReloadBackoff: paces the reloads a tree starts by itself when the platform
// answers with a reload code. Each automatic reload waits longer than the one
// before (first delay, doubled each time) and at most a fixed number run in a
// row; after that the tree shows its failure page instead, so a platform that
// keeps asking for a reload cannot keep the tree loading for ever. The count
// starts again after a user reload (reset) or a quiet minute. GUI thread only;
// a child of its tree.

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class QTimer;

class CReloadBackoff : public QObject
{
    Q_OBJECT
public:
    explicit CReloadBackoff(QObject *parent);

    // Runs fnReload after the next delay. False, with nothing scheduled, when
    // the limit is reached; true also while one is already scheduled.
    bool schedule(std::function<void()> fnReload);
    void cancel();
    void reset();
    bool pending() const;

    // Default: 1000 ms first delay, 3 reloads in a row.
    void setLimits(int nFirstDelayMs, int nMaxReloads);

private:
    QTimer *m_pTimer;
    std::function<void()> m_fnReload;
    QElapsedTimer m_lastReload;
    int m_nFirstDelayMs = 1000;
    int m_nMaxReloads = 3;
    int m_nReloads = 0;
};
