#pragma once

// What the benchmark programs share: each measurement runs in a child process
// of its own (so CPU time and peak memory belong to it alone) and reports one
// line "RESULT key=value key=value ..."; figures are summed up by percentiles;
// GUI benchmarks wait on their windows by running the event loop.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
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
// The same for several runs at once, each with its arguments: all of them
// started together, their items in the order of the arguments. Figures taken
// together share the machine's state: on a machine whose speed wanders, their
// ratios hold where those of runs one after the other do not.
std::vector<QMap<QByteArray, QByteArray>> runBenchChildren(
    const QList<QStringList>& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// The value below which the share p (0 to 1) of the values lies, the nearest
// sample; 0 without values.
double benchPercentile(std::vector<double> values, double p);

// The median, the mean of the middle two for an even count; 0 without values.
double benchMedian(std::vector<double> values);

// Runs this thread's event loop until done() holds (true) or ms have passed
// (false); done() is looked at every 2 ms.
bool benchWaitUntil(const std::function<bool()>& done, int ms);

// ---- the service simulator's demo company ----

// A camera of the simulator's demo company.
struct BenchCamera
{
    int id = 0;
    QString serial;
    int channel = 1;
    bool trusted = false;
    bool playable = false; // online and without a verification code
};

// count cameras of the demo company (dataFile: tools/cloudsim/data/demo.json;
// those of another company in the file are left out),
// the playable ones first in the data's order; where there are fewer, further
// windows play them again (Refill::Repeat) or take the others in the data's
// order (Refill::Others).
enum class Refill { Repeat, Others };
std::vector<BenchCamera> benchDemoCameras(const QString& dataFile, int count, Refill refill);

// A settings file global_cfg.cfg in dir, as the live view reads it (no
// analysis overlay); its path.
class QTemporaryDir;
QString benchWriteCfg(const QTemporaryDir& dir);

// ---- the figures of one measurement ----

// Prints "RESULT frames=.. wall=.. cpu=.. sys=.. csw=.. rss=.." from the usage
// before and after, without the line's end (a bench adds its own items).
void benchPrintUsage(long frames, double wall, const BenchUsage& before, const BenchUsage& after);

struct BenchRun
{
    bool ok = false; // pictures were counted
    long frames = 0;
    double wall = 0;
    double cpu = 0;
    double sys = 0;
    long csw = 0;
    long rssKb = 0;
};
// The figures of benchPrintUsage, read back from runBenchChild's items.
BenchRun benchRunOf(const QMap<QByteArray, QByteArray>& items);
// A RESULT item's comma-separated numbers.
std::vector<double> benchList(const QByteArray& value);

// Waits warmUpSeconds, then counts what total() gives over seconds with this
// process's usage before and after.
struct BenchMeasure
{
    long frames = 0;
    double wall = 0;
    BenchUsage before;
    BenchUsage after;
};
BenchMeasure benchMeasure(const std::function<long()>& total, double warmUpSeconds, double seconds);
// The same with this thread's events running all the while (GUI benchmarks).
BenchMeasure benchMeasureEvents(const std::function<long()>& total, double warmUpSeconds, double seconds);
