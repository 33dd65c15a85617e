#include "benchchild.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>

BenchUsage benchUsageNow()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    BenchUsage out;
    out.cpuSeconds =
        double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    out.systemSeconds = double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
    out.contextSwitches = u.ru_nvcsw;
    out.maxRssKb = u.ru_maxrss;
    return out;
}

QMap<QByteArray, QByteArray> runBenchChild(const QStringList& arguments, const QProcessEnvironment& env)
{
    QMap<QByteArray, QByteArray> items;
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return items;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("RESULT "))
            continue;
        for (const QByteArray& item : line.mid(7).split(' ')) {
            const QList<QByteArray> kv = item.split('=');
            if (kv.size() == 2)
                items.insert(kv[0], kv[1]);
        }
    }
    return items;
}

double benchPercentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1) + 0.5)];
}

double benchMedian(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
}

bool spinUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer wait;
    wait.start();
    while (!done()) {
        if (wait.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}
