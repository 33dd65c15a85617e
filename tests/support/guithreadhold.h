#pragma once

// How long one call held the thread that makes it (the GUI thread): its wall
// time less the time the scheduler kept the thread waiting for a CPU
// meanwhile (/proc/thread-self/schedstat), so that a loaded machine does not
// read as a hold. A thread blocked in a wait counts: it is not waiting for a
// CPU then. Start and read on the same thread.

#include <QElapsedTimer>
#include <QFile>
#include <QList>

class GuiThreadHold
{
public:
    // The clock's span holds the two readings of the run queue, so a wait
    // for a CPU between a reading and the clock is never taken off a span
    // that did not count it.
    void start()
    {
        m_clock.start();
        m_runQueueNs = runQueueNs();
    }
    qint64 elapsedMs() const
    {
        const qint64 waitedNs = runQueueNs() - m_runQueueNs;
        return qMax<qint64>(0, m_clock.nsecsElapsed() - waitedNs) / 1000000;
    }

private:
    static qint64 runQueueNs()
    {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat")); // on-CPU ns, run-queue wait ns, slices
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = stat.readAll().split(' ');
        return fields.size() >= 2 ? fields.at(1).toLongLong() : 0;
    }

    QElapsedTimer m_clock;
    qint64 m_runQueueNs = 0;
};
