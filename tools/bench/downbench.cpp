// downbench: the cloud recording download against plain HTTP clients of the
// same ranges, served by cloudsim. Run under xvfb-run (the groups are widgets).
//   (a) 8 fragments of 2 minutes, each by its own group worker at once (driven
//       directly, the queue left out), beside 8 cpp-httplib clients at once;
//   (b) the same 8 fragments as one group of the queue, beside one client
//       fetching the ranges in turn.
// The raw clients read the service's stream and keep nothing; the download
// turns it into MP4 files. Both move the same pictures, so the figure that
// counts is the rate of the stream's bytes each achieves (stream bytes over
// wall time); the MP4 bytes written are shown beside it. Beside each wall
// time stands the CPU time this process spent in it (the simulator's own is
// not counted), per MB of the stream.
//
// A round moves 16 minutes of video in under a second, so one scheduling
// hiccup decides a round's figure: each ratio is the mean of the middle half
// of many rounds' own ratios (the raw clients and the download measured one
// right after the other; geometric, so that a round twice as fast weighs as
// one twice as slow), 41 rounds unless --rounds says, after one round that
// is not counted (the first download of a run starts its threads and files
// cold and came out slower in every run); times and CPU are the median round's.
//   downbench [--rounds N]
// DOWNBENCH_ROUNDS=1 prints each round's four times (ms) as it ends.

#include "clddowntestsupport.h"
#include "downgrplst.h"
#include "downvdlst.h"
#include "tavlovistrea.h"

#include <QApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

const int kFragments = 8;
const qint64 kFragmentMs = 120000; // 8 of them fit the recording of 09:00-09:20
const char kSerial[] = "F31640518"; // cloud recordings 09:00-09:20 and 21:00-21:30, 1920x1080

qint64 startOf(int i)
{
    return QDateTime(QDate::currentDate().addDays(-1), QTime(9, 0, 0)).toMSecsSinceEpoch() + i * kFragmentMs;
}

QString sdkTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

CAMERA_INFORMATION camera()
{
    CAMERA_INFORMATION c;
    c.deviceSerial = kSerial;
    c.channelNo = 1;
    c.channelName = kSerial;
    return c;
}

// One range as a plain client reads it; the stream's bytes, or -1.
qint64 rawFetch(int port, int i)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    const httplib::Headers headers{{"Authorization", "Bearer clddown-access"},
                                   {"X-Vistrea-AppKey", "clddown-test-key"}};
    const QJsonObject body{{QStringLiteral("kind"), QStringLiteral("download")},
                           {QStringLiteral("deviceSerial"), QLatin1String(kSerial)},
                           {QStringLiteral("channelNo"), 1},
                           {QStringLiteral("source"), QStringLiteral("cloud")},
                           {QStringLiteral("start"), sdkTime(startOf(i))},
                           {QStringLiteral("end"), sdkTime(startOf(i) + kFragmentMs)}};
    const auto opened = client.Post("/vistrea/v1/stream/open", headers,
                                    QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                                    "application/json");
    if (!opened || opened->status != 200)
        return -1;
    const std::string id = QJsonDocument::fromJson(QByteArray::fromStdString(opened->body))
                               .object().value(QLatin1String("data")).toObject()
                               .value(QLatin1String("streamId")).toString().toStdString();
    qint64 bytes = 0;
    const auto got = client.Get(("/vistrea/v1/stream/" + id).c_str(), headers,
                                [&bytes](const char*, size_t n) {
                                    bytes += qint64(n);
                                    return true;
                                });
    return got ? bytes : -1;
}

qint64 filesBytes(const QString& dir, int* count)
{
    qint64 total = 0;
    *count = 0;
    QDirIterator it(dir, QStringList{QStringLiteral("*.mp4")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        total += QFileInfo(it.next()).size();
        ++*count;
    }
    return total;
}

// CPU time of this process (user and system, all threads), ms.
double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1000.0
        + (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1000.0;
}

// Minor page faults of this process so far (fresh memory touched).
qint64 minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_minflt);
}

void row(const char* name, qint64 streamBytes, qint64 ms, qint64 cpu, qint64 written, int files)
{
    std::printf("%-30s %6lld ms %7.1f MB/s stream, cpu %5lld ms (%5.2f ms/MB), %5.1f MB written in %d files\n",
                name, (long long)ms, ms > 0 ? double(streamBytes) / 1e6 / (double(ms) / 1000.0) : 0.0,
                (long long)cpu, streamBytes > 0 ? double(cpu) / (double(streamBytes) / 1e6) : 0.0,
                double(written) / 1e6, files);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int roundCount = 41;
    const QStringList args = app.arguments();
    const int roundsAt = int(args.indexOf(QStringLiteral("--rounds")));
    if (roundsAt >= 0)
        roundCount = qBound(1, args.value(roundsAt + 1).toInt(), 1000);
    QTemporaryDir work;
    qputenv("HOME", work.path().toUtf8());
    QString error;
    std::unique_ptr<CloudSimProcess> sim = CldDownTest::startSim(work.path(), &error);
    if (!sim) {
        std::fprintf(stderr, "downbench: %s\n", qPrintable(error));
        return 1;
    }
    const int port = sim->httpUrl().port();

    // Warm the simulator's clip once.
    rawFetch(port, 0);

    struct Round {
        qint64 rawParallelMs, oursParallelMs, rawSerialMs, oursSerialMs;
        qint64 rawParallelCpu, oursParallelCpu, rawSerialCpu, oursSerialCpu;
        qint64 oursParallelFaults, oursSerialFaults;
        qint64 streamBytes, serialBytes, writtenA, writtenB;
        int filesA, filesB;
        bool endedA, emptiedB; // every group of (a) ended, (b)'s queue emptied in time
        int rawFailed;         // raw fetches that read nothing
    };
    const bool trace = qEnvironmentVariableIsSet("DOWNBENCH_TRACE");
    auto measure = [&]() -> Round {
        // Raw, 8 at once.
        std::vector<qint64> bytes(kFragments, 0);
        QElapsedTimer timer;
        double cpu = cpuMs();
        timer.start();
        {
            std::vector<std::thread> threads;
            for (int i = 0; i < kFragments; ++i)
                threads.emplace_back([&, i] { bytes[size_t(i)] = rawFetch(port, i); });
            for (std::thread& t : threads)
                t.join();
        }
        const qint64 rawParallelMs = timer.elapsed();
        const qint64 rawParallelCpu = qint64(cpuMs() - cpu);
        qint64 streamBytes = 0;
        int rawFailed = 0;
        for (qint64 b : bytes) {
            streamBytes += std::max<qint64>(0, b);
            rawFailed += b <= 0 ? 1 : 0;
        }

        // (a) 8 group workers at once.
        QTemporaryDir folderA;
        std::vector<DownVdLst*> groups;
        int ended = 0;
        QEventLoop loop;
        for (int i = 0; i < kFragments; ++i) {
            auto* g = new DownVdLst;
            TCamVidInf v;
            v.id = i;
            v.startTime = startOf(i);
            v.endTime = startOf(i) + kFragmentMs;
            QMap<qint64, TCamVidInf> map;
            map.insert(v.startTime, v);
            g->setCldSvPath(folderA.path());
            g->initGrpInf(camera(), map, 1, startOf(0), startOf(kFragments));
            g->setCrtTm(i + 1);
            QObject::connect(g, &DownVdLst::sigNxgGrpStartDown, [&ended, &loop] {
                if (++ended == kFragments)
                    loop.quit();
            });
            if (trace)
                QObject::connect(g, &DownVdLst::sigDownStt, [&timer, i](int state, QString) {
                    std::printf("group %d state %d at %lld ms\n", i, state, (long long)timer.elapsed());
                });
            groups.push_back(g);
        }
        // The groups exist (as the dialog's download button made them); the clock
        // runs from their start: record search, then the download.
        cpu = cpuMs();
        qint64 faults = minorFaults();
        timer.restart();
        const auto windowStart = std::chrono::steady_clock::now();
        for (DownVdLst* g : groups)
            g->downThreadStart();
        // A real event loop: processEvents with a time limit ignores
        // WaitForMoreEvents and would keep a core busy beside the workers.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        if (ended < kFragments)
            loop.exec();
        const qint64 oursParallelMs = timer.elapsed();
        const qint64 oursParallelCpu = qint64(cpuMs() - cpu);
        const qint64 oursParallelFaults = minorFaults() - faults;
        if (trace) {
            // The window in CLOCK_MONOTONIC (perf record -k CLOCK_MONOTONIC).
            std::printf("(a) window %.6f %.6f\n",
                        std::chrono::duration<double>(windowStart.time_since_epoch()).count(),
                        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
        }
        int filesA = 0;
        const qint64 writtenA = filesBytes(folderA.path(), &filesA);
        for (DownVdLst* g : groups)
            delete g;

        // Raw, one after the other.
        cpu = cpuMs();
        timer.restart();
        qint64 serialBytes = 0;
        for (int i = 0; i < kFragments; ++i) {
            const qint64 b = rawFetch(port, i);
            serialBytes += std::max<qint64>(0, b);
            rawFailed += b <= 0 ? 1 : 0;
            if (trace)
                std::printf("raw range %d ended at %lld ms\n", i, (long long)timer.elapsed());
        }
        const qint64 rawSerialMs = timer.elapsed();
        const qint64 rawSerialCpu = qint64(cpuMs() - cpu);

        // (b) one queued group of 8.
        QTemporaryDir folderB;
        DownGrpLst queue;
        queue.setCldSvPath(folderB.path());
        QSignalSpy empty(&queue, &DownGrpLst::sigEmpty);
        QMap<qint64, TCamVidInf> all;
        for (int i = 0; i < kFragments; ++i) {
            TCamVidInf v;
            v.id = 100 + i;
            v.startTime = startOf(i);
            v.endTime = startOf(i) + kFragmentMs;
            all.insert(v.startTime, v);
        }
        cpu = cpuMs();
        faults = minorFaults();
        timer.restart();
        queue.addOneGrp(camera(), all, startOf(0), startOf(kFragments), 1);
        if (trace && !queue.groups().isEmpty())
            QObject::connect(queue.groups().first(), &DownVdLst::sigDownStt, [&timer](int state, QString) {
                std::printf("queued group state %d at %lld ms\n", state, (long long)timer.elapsed());
            });
        const bool emptiedB = !empty.isEmpty() || empty.wait(180000);
        const qint64 oursSerialMs = timer.elapsed();
        const qint64 oursSerialCpu = qint64(cpuMs() - cpu);
        const qint64 oursSerialFaults = minorFaults() - faults;
        int filesB = 0;
        const qint64 writtenB = filesBytes(folderB.path(), &filesB);


        return Round{rawParallelMs, oursParallelMs, rawSerialMs, oursSerialMs,
                     rawParallelCpu, oursParallelCpu, rawSerialCpu, oursSerialCpu,
                     oursParallelFaults, oursSerialFaults,
                     streamBytes, serialBytes, writtenA, writtenB, filesA, filesB,
                     ended == kFragments, emptiedB, rawFailed};
    };
    if (qEnvironmentVariableIsSet("DOWNBENCH_TRACE")) {
        // The SDK alone, ranges in turn: where the time goes.
        struct Sink {
            std::atomic<qint64> bytes{0};
            std::atomic<int> done{0};
        } sink;
        TavloVistrea* sdk = TavloVistrea::GetInstance();
        const std::string session = sdk->AllocSession(
            [](const char*, unsigned int type, unsigned int, const char*, void* user) -> int {
                if (type == 14)
                    ++static_cast<Sink*>(user)->done;
                return 0;
            },
            &sink);
        sdk->SetDataCallBack(session.c_str(),
                             [](int, char*, unsigned int n, void* user) { static_cast<Sink*>(user)->bytes += n; },
                             &sink);
        sdk->SetAccessToken("clddown-access");
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kFragments; ++i) {
            const int before = sink.done;
            const QByteArray a = sdkTime(startOf(i)).toLatin1();
            const QByteArray b = sdkTime(startOf(i) + kFragmentMs).toLatin1();
            QElapsedTimer one;
            one.start();
            if (sdk->StartDownloadCloudFile(session.c_str(), kSerial, 1, "", a.constData(), b.constData()) != 0)
                break;
            const qint64 started = one.elapsed();
            while (sink.done == before && one.elapsed() < 30000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::printf("sdk range %d: start call %lld ms, whole %lld ms\n", i, (long long)started,
                        (long long)one.elapsed());
        }
        std::printf("sdk alone in turn: %lld ms, %.1f MB\n", (long long)t.elapsed(), double(sink.bytes) / 1e6);
        sdk->FreeSession(session.c_str());
    }
    std::vector<Round> rounds;
    measure(); // warm-up, not counted
    for (int r = 0; r < roundCount; ++r) {
        rounds.push_back(measure());
        if (qEnvironmentVariableIsSet("DOWNBENCH_ROUNDS")) {
            const Round &o = rounds.back();
            std::printf("round %d: %lld %lld %lld %lld\n", r, (long long)o.rawParallelMs, (long long)o.oursParallelMs,
                        (long long)o.rawSerialMs, (long long)o.oursSerialMs);
        }
    }
    auto median = [&rounds](qint64 Round::*field) {
        std::vector<qint64> v;
        for (const Round& r : rounds)
            v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // The spread of the rounds' own ratios, for the reader.
    auto ratioSpread = [&rounds](qint64 Round::*raw, qint64 Round::*ours) {
        double lo = 1e9, hi = 0;
        for (const Round& r : rounds) {
            const double v = double(r.*raw) / double(qMax<qint64>(1, r.*ours));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        return std::make_pair(lo, hi);
    };
    const qint64 rawParallelMs = median(&Round::rawParallelMs);
    const qint64 oursParallelMs = median(&Round::oursParallelMs);
    const qint64 rawSerialMs = median(&Round::rawSerialMs);
    const qint64 oursSerialMs = median(&Round::oursSerialMs);
    const qint64 rawParallelCpu = median(&Round::rawParallelCpu);
    const qint64 oursParallelCpu = median(&Round::oursParallelCpu);
    const qint64 rawSerialCpu = median(&Round::rawSerialCpu);
    const qint64 oursSerialCpu = median(&Round::oursSerialCpu);
    const qint64 oursParallelFaults = median(&Round::oursParallelFaults);
    const qint64 oursSerialFaults = median(&Round::oursSerialFaults);
    const qint64 streamBytes = rounds[0].streamBytes;
    const qint64 serialBytes = rounds[0].serialBytes;
    const qint64 writtenA = rounds[0].writtenA;
    const qint64 writtenB = rounds[0].writtenB;
    int filesA = kFragments, filesB = kFragments;
    bool endedA = true, emptiedB = true, streamed = true;
    for (const Round& r : rounds) {
        filesA = std::min(filesA, r.filesA);
        filesB = std::min(filesB, r.filesB);
        endedA = endedA && r.endedA;
        emptiedB = emptiedB && r.emptiedB;
        streamed = streamed && r.rawFailed == 0;
    }

    std::printf("downbench: %d fragments of %d s of %s (1920x1080, 15 fps), stream %.1f MB; %d rounds after a warm-up "
                "round\n",
                kFragments, int(kFragmentMs / 1000), kSerial, double(streamBytes) / 1e6, roundCount);
    row("(a) raw clients at once", streamBytes, rawParallelMs, rawParallelCpu, 0, 0);
    row("(a) group workers at once", streamBytes, oursParallelMs, oursParallelCpu, writtenA, filesA);
    // The geometric mean of the middle half of the rounds' ratios (the median for fewer than 4 rounds).
    const auto middleRatio = [&rounds](qint64 Round::*raw, qint64 Round::*ours) {
        std::vector<double> v;
        for (const Round& one : rounds)
            v.push_back(std::log(double(qMax<qint64>(1, one.*raw)) / double(qMax<qint64>(1, one.*ours))));
        std::sort(v.begin(), v.end());
        const size_t cut = v.size() / 4;
        double sum = 0;
        for (size_t i = cut; i < v.size() - cut; ++i)
            sum += v[i];
        if (v.size() < 4)
            return std::exp(v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
        return std::exp(sum / double(v.size() - 2 * cut));
    };
    const auto spreadA = ratioSpread(&Round::rawParallelMs, &Round::oursParallelMs);
    std::printf("    ratio %.2f (target >= 0.80; single rounds %.2f-%.2f)\n",
                middleRatio(&Round::rawParallelMs, &Round::oursParallelMs), spreadA.first, spreadA.second);
    row("(b) raw client in turn", serialBytes, rawSerialMs, rawSerialCpu, 0, 0);
    row("(b) one queued group", serialBytes, oursSerialMs, oursSerialCpu, writtenB, filesB);
    const auto spreadB = ratioSpread(&Round::rawSerialMs, &Round::oursSerialMs);
    std::printf("    ratio %.2f (target >= 0.80; single rounds %.2f-%.2f)\n",
                middleRatio(&Round::rawSerialMs, &Round::oursSerialMs), spreadB.first, spreadB.second);
    std::printf("    page faults of the download: (a) %lld, (b) %lld\n", (long long)oursParallelFaults,
                (long long)oursSerialFaults);
    sim->stop();
    // A download that did not finish measured nothing.
    QStringList failures;
    if (!streamed)
        failures << QStringLiteral("a raw client's range read nothing");
    if (!endedA)
        failures << QStringLiteral("(a) not every group worker ended within 120 s");
    if (!emptiedB)
        failures << QStringLiteral("(b) the queue did not empty within 180 s");
    if (filesA < kFragments || filesB < kFragments)
        failures << QStringLiteral("%1 and %2 of %3 files written").arg(filesA).arg(filesB).arg(kFragments);
    for (const QString& f : failures)
        std::fprintf(stderr, "downbench: %s\n", qPrintable(f));
    return failures.isEmpty() ? 0 : 1;
}
