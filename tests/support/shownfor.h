#pragma once

// How long a window stayed up, read from the window itself: the clock's
// reading at its first hiding or at its deletion, whichever came first (-1
// while neither has). A window that closes on a timer is then held to the
// timer's end, not to the moment a busy test happened to look; start the clock
// before whatever starts the timer.

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

// The earliest a coarse timer of that many milliseconds may fire, as the
// clocks above read it: Qt lets it fire up to 5 % early, and counts its start
// on a millisecond clock of its own, up to a millisecond before ours.
inline qint64 coarseTimerEarliest(qint64 ms)
{
    return ms - ms / 20 - 1;
}

class ShownFor : public QObject
{
public:
    ShownFor(QObject* window, const QElapsedTimer& clock) : m_clock(clock)
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, [this] { note(); });
    }
    qint64 ms() const { return m_ms; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            note();
        return false;
    }

private:
    void note()
    {
        if (m_ms < 0)
            m_ms = m_clock.elapsed();
    }

    const QElapsedTimer& m_clock;
    qint64 m_ms = -1;
};
