#pragma once

// What the benchmark programs share: each measurement runs in a child process
// of its own (so CPU time and peak memory belong to it alone) and reports one
// line "RESULT key=value key=value ...".

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QStringList>

struct BenchUsage
{
    double cpuSeconds = 0;
    double systemSeconds = 0; // the kernel's part of cpuSeconds
    long contextSwitches = 0; // voluntary: each one a thread that slept and was woken
    long maxRssKb = 0;
};

// CPU seconds (user + system), the kernel's share, voluntary context switches
// of all threads and peak resident memory of this process so far.
BenchUsage benchUsageNow();

// Runs this program again with the arguments and returns the items of its
// RESULT line; empty when the child failed or printed none.
QMap<QByteArray, QByteArray> runBenchChild(const QStringList& arguments,
                                           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
