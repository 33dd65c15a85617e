// Tour soak: the live view tours every camera of the demo company (36) page
// by page at a 3-s interval, with pause, next, stop and restart, against the
// service simulator under the X server. Every minute, and after each stop, it
// reads what a tour leaves behind: the simulator's open live streams, the SDK
// layer's sessions, the decoder layer's ports, and this process's threads,
// descriptors and resident memory.
//
// Runs as a test (2 minutes, 3x3; the counts must return to the baseline) and
// by hand as the bench, printing the per-minute table:
//   QTEST_FUNCTION_TIMEOUT=1200000 TOURSOAK_MINUTES=10 TOURSOAK_LAYOUT=5x5
// The bench also holds resident memory from minute 2 to the end under 5 %
// growth.

#include "childwndplay.h"
#include "liveplaytestsupport.h"
#include "livewall.h"
#include "livewalltestsupport.h"
#include "rendx.h"
#include "tavlovistrea.h"
#include "turningwnd.h"
#include "vistreasdk.h"

#include <uifont.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <malloc.h>

#include <memory>

using namespace LivePlayTest;
using namespace LiveWallTest;

namespace {

struct Sample {
    int minute = 0;
    int streams = 0;
    int sessions = 0;
    int ports = 0;
    int threads = 0;
    int pooled = 0; // of threads: pool threads, which end on their own once unused
    int network = 0; // of threads: network managers' threads, which live as long as their manager
    int fds = 0;
    qint64 rssKb = 0;
    QStringList threadNames; // to name what stays after a stop
};

int entriesIn(const char* dir)
{
    return int(QDir(QLatin1String(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// The names of the process's threads.
QStringList threadNames()
{
    QStringList names;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    names.sort();
    return names;
}

// Threads of Qt's pools (the cover loads): a pool caps them, and an unused
// one ends after 30 s.
int qtPoolThreads(const QStringList& names)
{
    return int(names.count(QStringLiteral("Thread (pooled)")));
}

// A network manager starts its thread at its first request and keeps it as
// long as it lives: a play window's engine makes its manager the first time
// it asks for a device's details (a picture shown outside a tour, such as a
// stream's first picture that lands just after a stop). At most one a window,
// for the window's life: more would be a leak.
int networkThreads(const QStringList& names)
{
    return int(names.count(QStringLiteral("QNetworkAccessM"))); // the name cut to 15 bytes
}

// Names in after that baseline has fewer of.
QString extraThreads(const QStringList& baseline, QStringList after)
{
    for (const QString& name : baseline)
        after.removeOne(name);
    return after.join(QStringLiteral(", "));
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

} // namespace

class TourSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void soak();

private:
    Sample sample(int minute);
    bool stopAndSettle(CLiveWall* module, const Sample& baseline, Sample* after);
    QPushButton* barButton(const char* name) const
    {
        return m_module->GetTurningWnd()->findChild<QPushButton*>(QLatin1String(name));
    }
    rdTrInf wholeCompany() const
    {
        rdTrInf plan;
        plan.roundSchemeType = 0;
        plan.orgId = 1001;
        plan.orgName = QStringLiteral("华东智造科技有限公司");
        plan.roundSchemeInterval = 3;
        return plan;
    }

    OwnHome m_home;
    std::unique_ptr<HostWindow> m_host;
    Service m_service;
    QTemporaryDir m_dir;
    std::unique_ptr<CLiveWall> m_module;
};

void TourSoak::initTestCase()
{
    UiFont_Install();
    registerResourceMetaTypes();
    m_host.reset(new HostWindow);
    QVERIFY(m_host->registered());
    QVERIFY2(startService(&m_service, 120000), qPrintable(m_service.error));
}

void TourSoak::cleanupTestCase()
{
    m_module.reset();
    m_host.reset();
    TavloVistrea::GetInstance()->FiniLib();
}

Sample TourSoak::sample(int minute)
{
    Sample s;
    s.minute = minute;
    s.streams = liveStreams(m_service.sim.get()).size();
    s.sessions = VistreaSDK_GetSessionCount();
    s.ports = Rendx_GetPortCount();
    s.threadNames = threadNames();
    s.threads = entriesIn("/proc/self/task");
    s.pooled = VistreaSDK_GetIdleThreadCount() + qtPoolThreads(s.threadNames);
    s.network = networkThreads(s.threadNames);
    s.fds = entriesIn("/proc/self/fd");
    s.rssKb = residentKb();
    return s;
}

// Stops the tour and waits until streams and ports are gone and sessions,
// threads and descriptors are back at the baseline (or 40 s have passed).
// Waiting pool threads are counted apart: the pools cap them, and they end
// only a minute after their last job, so a stop after a tour that needed more
// of them than the baseline's would otherwise wait for a time, not a leak.
// Each play window's engine holds one SDK session for its whole life, so the
// baseline has one per window. Network managers' threads are counted apart
// too: at most one more a window (networkThreads).
bool TourSoak::stopAndSettle(CLiveWall* module, const Sample& baseline, Sample* after)
{
    barButton("stopBtn1")->click();
    if (module->IsTurningPlay())
        return false;
    QElapsedTimer clock;
    clock.start();
    do {
        QTest::qWait(200);
        *after = sample(after->minute);
        if (after->streams == 0 && after->sessions <= baseline.sessions && after->ports == 0
            && after->threads - after->pooled - after->network
                   <= baseline.threads - baseline.pooled - baseline.network
            && after->network <= baseline.network + baseline.sessions
            && after->fds <= baseline.fds)
            return true;
    } while (clock.elapsed() < 40000);
    return false;
}

void TourSoak::soak()
{
    const int minutes = envInt("TOURSOAK_MINUTES", 2);
    const QString layout = qEnvironmentVariable("TOURSOAK_LAYOUT", QStringLiteral("3x3"));
    const QString cmdLine =
        m_host->cmdItem()
        + QStringLiteral(";Token:tk-1;RefreshToken:rt-1;ServerUrl:%1;Appkey:%2;AccessToken:%3;TrustAccessToken:%4;"
                         "AesKey:%5;CfgPath:%6;Phone:13900000001;UserId:7;CompanyId:20001")
              .arg(m_service.sim->httpUrl().toString(), QLatin1String(kAppKey), QLatin1String(kAccessToken),
                   QLatin1String(kTrustAccessToken), QLatin1String(kAesKey), writeCfg(m_dir));
    m_module.reset(new CLiveWall(cmdLine, nullptr, false));
    CLiveWall* module = m_module.get();
    module->setGeometry(0, 0, 1600, 900);
    module->show();
    QVERIFY(QTest::qWaitForWindowExposed(module));
    module->UpdateSplitData(layout);
    // The resource panel lists its first organisation on the request kind a
    // tour of an organisation uses: let that list arrive first.
    QTRY_VERIFY_WITH_TIMEOUT(requestCount(m_service.sim.get(), QStringLiteral("/api/resource/v2/camera/list/page")) > 0,
                             20000);
    QTest::qWait(500);

    // One short tour first: pools and caches that a first tour fills stay,
    // and belong to the baseline.
    module->slot_startRoundTour(wholeCompany());
    QTRY_VERIFY_WITH_TIMEOUT(barButton("pauseBtn1")->isEnabled(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(module->GetPlayWnd(0)->IsPlayStarted(), 60000);
    QTest::qWait(8000);
    Sample baseline;
    barButton("stopBtn1")->click();
    {
        QElapsedTimer settle;
        settle.start();
        Sample s;
        do {
            QTest::qWait(200);
            s = sample(0);
        } while ((s.streams || s.ports) && settle.elapsed() < 20000);
        QVERIFY2(!s.streams && !s.ports,
                 qPrintable(QStringLiteral("after the first stop: streams %1, sessions %2, ports %3")
                                .arg(s.streams)
                                .arg(s.sessions)
                                .arg(s.ports)));
    }
    QTest::qWait(1000);
    baseline = sample(0);
    qInfo("layout %s, %d minutes; baseline: sessions %d, threads %d (pooled %d), descriptors %d, resident %lld kB",
          qPrintable(layout), minutes, baseline.sessions, baseline.threads, baseline.pooled, baseline.fds,
          baseline.rssKb);

    QList<Sample> perMinute;
    QList<Sample> afterStops;
    int maxStreams = 0;
    int pages = 0;
    for (int minute = 1; minute <= minutes; ++minute) {
        QElapsedTimer clock;
        clock.start();
        module->slot_startRoundTour(wholeCompany());
        QVERIFY(module->IsTurningPlay());
        QTRY_VERIFY_WITH_TIMEOUT(barButton("pauseBtn1")->isEnabled(), 60000);
        // Within the minute: play, pause 4 s, go on, skip a page, then let it run.
        QTest::qWait(10000);
        barButton("pauseBtn1")->click();
        QVERIFY(module->IsTurningPaused());
        QTest::qWait(4000);
        barButton("pauseBtn1")->click();
        QVERIFY(!module->IsTurningPaused());
        QTest::qWait(3000);
        if (barButton("NextGroupBtn")->isEnabled())
            barButton("NextGroupBtn")->click();
        while (clock.elapsed() < 55000) {
            QTest::qWait(1000);
            maxStreams = qMax(maxStreams, int(liveStreams(m_service.sim.get()).size()));
        }
        pages = qMax(pages, module->TurningPageNo());
        Sample running = sample(minute);
        perMinute << running;
        Sample after;
        after.minute = minute;
        const bool settled = stopAndSettle(module, baseline, &after);
        afterStops << after;
        qInfo("minute %2d: running streams %2d sessions %2d ports %2d threads %3d fds %3d rss %lld kB | after stop "
              "streams %d sessions %d ports %d threads %d (pooled %d) fds %d rss %lld kB",
              minute, running.streams, running.sessions, running.ports, running.threads, running.fds, running.rssKb,
              after.streams, after.sessions, after.ports, after.threads, after.pooled, after.fds, after.rssKb);
        QVERIFY2(settled, qPrintable(QStringLiteral("minute %1: streams %2, sessions %3/%9, ports %4, threads in use "
                                                    "%5/%6, network threads %11/%12, descriptors %7/%8 after the "
                                                    "stop; threads besides the baseline's: %10; streams left: %13")
                                         .arg(minute)
                                         .arg(after.streams)
                                         .arg(after.sessions)
                                         .arg(after.ports)
                                         .arg(after.threads - after.pooled - after.network)
                                         .arg(baseline.threads - baseline.pooled - baseline.network)
                                         .arg(after.fds)
                                         .arg(baseline.fds)
                                         .arg(baseline.sessions)
                                         .arg(extraThreads(baseline.threadNames, after.threadNames))
                                         .arg(after.network)
                                         .arg(baseline.network + baseline.sessions)
                                         .arg(QString::fromUtf8(QJsonDocument(liveStreams(m_service.sim.get()))
                                                                    .toJson(QJsonDocument::Compact)))));
        while (clock.elapsed() < 60000)
            QTest::qWait(100);
    }
    QVERIFY2(maxStreams > 0, "the tour never played");
    if (minutes >= 5) {
        // Compared after the stops: while touring, the page on screen at the
        // sample (how many of its cameras play) moves the figure by far more.
        const qint64 from = afterStops.at(1).rssKb;
        const qint64 to = afterStops.last().rssKb;
        const double growth = from > 0 ? 100.0 * double(to - from) / double(from) : 0.0;
        qInfo("resident memory after the stops of minute 2 and %d: %lld → %lld kB (%+.1f %%)", minutes, from, to,
              growth);
        QVERIFY2(growth < 5.0, qPrintable(QString::number(growth)));
    }
}

// The live view runs as in the host program, whose main caps glibc's heaps
// first (client/MainClient/host/main.cpp).
int main(int argc, char* argv[])
{
    mallopt(M_ARENA_MAX, 2);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TourSoak soak;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&soak, argc, argv);
}

#include "toursoak.moc"
