#pragma once

// The process's peak resident size, for tests that bound what a step costs:
// ResetPeak, run the step, then PeakKiB less what it was after the reset.
// Header only.

#include <QFile>

namespace peakmemory {

// A size in KiB from the process's status ("VmHWM:", "VmRSS:"); -1 when unknown.
inline long StatusKiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The peak resident size in KiB since the last ResetPeak; -1 when unknown.
inline long PeakKiB()
{
    return StatusKiB("VmHWM:");
}

// The resident size in KiB now; -1 when unknown.
inline long ResidentKiB()
{
    return StatusKiB("VmRSS:");
}

// The peak starts again from the present size.
inline bool ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace peakmemory
