/*
 * Measurements run in child copies of the running program and come back to the parent as text. A
 * child samples its usage around a timed window with one of the two measuring functions and prints
 * the differences as key=value items; the parent starts the children, waits for them, collects the
 * items into maps and turns a map into numbers. The keys are the contract between the printing and
 * the reading side. The rest picks cameras from a JSON file, writes a settings file and reduces
 * samples to a percentile or median.
 */
#include "benchchild.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

BenchUsage benchUsageNow()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    BenchUsage out;
    out.cpuSeconds =
        double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    out.systemSeconds = double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
    out.contextSwitches = u.ru_nvcsw;
    // A peak, unlike the running totals above, so benchPrintUsage prints the later value as it is
    // instead of a difference.
    out.maxRssKb = u.ru_maxrss;
    return out;
}

QMap<QByteArray, QByteArray> runBenchChild(const QStringList& arguments, const QProcessEnvironment& env)
{
    // One argument list gives exactly one result, so front() is valid even when the child failed;
    // the map is then empty.
    return runBenchChildren({arguments}, env).front();
}

std::vector<QMap<QByteArray, QByteArray>> runBenchChildren(const QList<QStringList>& arguments,
                                                           const QProcessEnvironment& env)
{
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QStringList& a : arguments) {
        // Held by pointer because a QProcess can be neither copied nor moved when the vector
        // grows.
        children.emplace_back(new QProcess);
        QProcess& child = *children.back();
        child.setProcessEnvironment(env);
        // The child's error messages go straight to this process's stderr, which leaves its stdout
        // for the parsing below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), a);
    }
    // One map per child from the start: a failed child leaves its own empty and the others keep
    // their index.
    std::vector<QMap<QByteArray, QByteArray>> results(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        QProcess& child = *children[i];
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            continue;
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("RESULT "))
                continue;
            // "RESULT frames=120 wall=2.000" loses its first 7 characters and gives frames and
            // wall. Items without exactly one '=' are dropped, and a repeated key keeps its last
            // value.
            for (const QByteArray& item : line.mid(7).split(' ')) {
                const QList<QByteArray> kv = item.split('=');
                if (kv.size() == 2)
                    results[i].insert(kv[0], kv[1]);
            }
        }
    }
    return results;
}

double benchPercentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Adding 0.5 rounds to the nearest index: for 10 values and p = 0.95, 8.55 + 0.5 is cut to
    // index 9, the largest. A p outside 0 to 1 would index outside the vector.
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

bool benchWaitUntil(const std::function<bool()>& done, int ms)
{
    // A real event loop, looked at every 2 ms: the thread sleeps between
    // events as the programs' own loops do, instead of spinning on a core
    // that the measured threads need.
    if (done())
        return true;
    QElapsedTimer wait;
    wait.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || wait.elapsed() > ms)
            loop.quit();
    });
    check.start(2);
    loop.exec();
    // Asked once more, so a condition that came true just at the deadline still counts. done() is
    // therefore called repeatedly and must bear it.
    return done();
}

BenchMeasure benchMeasureEvents(const std::function<long()>& total, double warmUpSeconds, double seconds)
{
    {
        QEventLoop settle;
        QTimer::singleShot(int(warmUpSeconds * 1000), &settle, &QEventLoop::quit);
        settle.exec();
    }
    BenchMeasure m;
    // total() is a running count, so only its growth over the window is reported; what the warm-up
    // counted drops out.
    const long f0 = total();
    m.before = benchUsageNow();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    m.frames = total() - f0;
    m.after = benchUsageNow();
    // The time really taken, since the loop may quit later than the timer asked.
    m.wall = double(clock.nsecsElapsed()) / 1e9;
    return m;
}

std::vector<BenchCamera> benchDemoCameras(const QString& dataFile, int count, Refill refill)
{
    QFile file(dataFile);
    std::vector<BenchCamera> playable;
    std::vector<BenchCamera> others;
    if (!file.open(QIODevice::ReadOnly))
        return playable;
    const QJsonObject data = QJsonDocument::fromJson(file.readAll()).object();
    // The file's company owns every organisation unless one names another
    // company: that one's cameras, and those of the organisations below it,
    // do not exist for the file's company's tokens.
    const int company = data.value("company").toObject().value("id").toInt();
    QHash<int, QJsonObject> organisations;
    for (const QJsonValue& v : data.value("organisations").toArray())
        organisations.insert(v.toObject().value("id").toInt(), v.toObject());
    // Climbs from an organisation to the nearest one that names a company: if 5 has parent 2 and 2
    // names company 9, the answer is 9. The limit of 64 steps ends the climb when parents form a
    // circle.
    const auto companyOf = [&organisations, company](int orgId) {
        for (int depth = 0; organisations.contains(orgId) && depth < 64; ++depth) {
            const QJsonObject org = organisations.value(orgId);
            if (org.contains("companyId"))
                return org.value("companyId").toInt();
            orgId = org.value("parentId").toInt();
        }
        return company;
    };
    for (const QJsonValue& v : data.value("cameras").toArray()) {
        const QJsonObject c = v.toObject();
        // A camera's own companyId takes precedence over that of its organisation.
        if (c.contains("companyId") ? c.value("companyId").toInt() != company
                                    : companyOf(c.value("orgId").toInt()) != company)
            continue;
        BenchCamera camera;
        camera.id = c.value("id").toInt();
        camera.serial = c.value("deviceSerial").toString();
        camera.channel = c.value("channelNo").toInt(1);
        camera.trusted = c.value("isTrust").toInt() == 1;
        camera.playable = c.value("status").toInt() == 1 && c.value("isEncrypt").toInt() == 0;
        (camera.playable ? playable : others).push_back(camera);
    }
    std::vector<BenchCamera> cameras(playable.begin(), playable.begin() + std::min<long>(count, long(playable.size())));
    if (refill == Refill::Repeat) {
        // The index trails the growing list, so the order repeats: A B C with count 7 becomes A B
        // C A B C A. Without the empty check, no playable camera would mean reading from an empty
        // list.
        for (size_t i = 0; !cameras.empty() && int(cameras.size()) < count; ++i)
            cameras.push_back(cameras[i]);
    } else {
        // May still end with fewer than count when the data has too few cameras.
        for (size_t i = 0; i < others.size() && int(cameras.size()) < count; ++i)
            cameras.push_back(others[i]);
    }
    return cameras;
}

// The file lives in dir and is removed with it, so dir must outlive whoever reads the path.
QString benchWriteCfg(const QTemporaryDir& dir)
{
    const QString cfg = dir.filePath(QStringLiteral("global_cfg.cfg"));
    QFile file(cfg);
    if (file.open(QIODevice::WriteOnly))
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configure><open_ai>0</open_ai></Configure>\n");
    return cfg;
}

void benchPrintUsage(long frames, double wall, const BenchUsage& before, const BenchUsage& after)
{
    // The parent splits at spaces and '=', so items added after these need a leading space and
    // values free of both.
    std::printf("RESULT frames=%ld wall=%.3f cpu=%.3f sys=%.3f csw=%ld rss=%ld", frames, wall,
                after.cpuSeconds - before.cpuSeconds, after.systemSeconds - before.systemSeconds,
                after.contextSwitches - before.contextSwitches, after.maxRssKb);
}

BenchRun benchRunOf(const QMap<QByteArray, QByteArray>& items)
{
    BenchRun r;
    r.frames = items.value("frames").toLong();
    r.wall = items.value("wall").toDouble();
    r.cpu = items.value("cpu").toDouble();
    r.sys = items.value("sys").toDouble();
    r.csw = items.value("csw").toLong();
    r.rssKb = items.value("rss").toLong();
    // Missing items read as 0, so the empty map of a failed child gives ok = false.
    r.ok = r.frames > 0;
    return r;
}

std::vector<double> benchList(const QByteArray& value)
{
    std::vector<double> out;
    for (const QByteArray& v : value.split(','))
        if (!v.isEmpty())
            out.push_back(v.toDouble());
    return out;
}

// Sleeps instead of running events, so total() can only grow through other threads' work.
BenchMeasure benchMeasure(const std::function<long()>& total, double warmUpSeconds, double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(warmUpSeconds));
    BenchMeasure m;
    const long f0 = total();
    m.before = benchUsageNow();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    m.frames = total() - f0;
    m.after = benchUsageNow();
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return m;
}
