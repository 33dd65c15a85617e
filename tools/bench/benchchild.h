#pragma once

// What the benchmark programs share: each measurement runs in a child process
// of its own (so CPU time and peak memory belong to it alone) and reports one
// line "RESULT key=value key=value ..."; figures are summed up by percentiles;
// GUI benchmarks wait on their windows by running the event loop.

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <vector>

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

// The value below which the share p (0 to 1) of the values lies, the nearest
// sample; 0 without values.
double benchPercentile(std::vector<double> values, double p);

// The median, the mean of the middle two for an even count; 0 without values.
double benchMedian(std::vector<double> values);

// Runs this thread's events until done() holds (true) or ms have passed
// (false), sleeping 1 ms between rounds.
bool spinUntil(const std::function<bool()>& done, int ms);
