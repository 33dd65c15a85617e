// panelbench: pages through an organisation of 10,000 cameras served by
// cloudsim into the resource panel's three camera views and reports the time
// to append each page of 20 to the three views, the longest stall of the GUI
// thread per page (everything the thread did: appends, replies, cover
// pictures, painting), the processor time of the longest single event the
// GUI thread handled per page (its own work, whatever else runs on the
// machine) and the memory the views take per 1,000 cameras.
//
//   panelbench [--cameras N] [--no-covers] [--cpu-load N] [--trace]
//
// --cpu-load N runs the pages beside N processes that keep a processor busy
// each (started and ended by the benchmark): the panel should keep every page
// under 50 ms of GUI-thread stall there too.
//
// --trace prints every GUI-thread event that holds the thread for more than
// 30 ms of wall time or 8 ms of processor time (half a 60-Hz frame) with its
// page, type, receiver, the pages it faulted in and its start on the
// monotonic clock (to find its samples in `perf record -k CLOCK_MONOTONIC`).
//
// Run under xvfb-run so that the views are painted as on a desktop. A
// benchmark, not a test: it prints a table and fails only when it cannot run.

#include "benchchild.h"
#include "campageloader.h"
#include "cloudsimprocess.h"
#include "orgcamwnd.h"
#include "coverimgfile.h"
#include "cuslistctrl.h"
#include "custablelistctrl.h"
#include "devlistctrl.h"
#include "httpclient.h"
#include "moduleglobals.h"
#include "stallprobe.h"
#include "uifont.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QScrollBar>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

const char kSerialPrefix[] = "BM";
const int kCompanyId = 1;

QJsonObject companyData(int cameras)
{
    QJsonArray orgs{QJsonObject{{"id", 1}, {"parentId", 0}, {"name", "基准科技有限公司"}}};
    QJsonArray list;
    for (int i = 0; i < cameras; ++i) {
        list.append(QJsonObject{
            {"id", i + 1},
            {"deviceSerial", QStringLiteral("%1%2").arg(QLatin1String(kSerialPrefix)).arg(i, 7, 10, QLatin1Char('0'))},
            {"channelNo", 1},
            {"channelName", QStringLiteral("基准摄像机 %1").arg(i + 1)},
            {"orgId", 1},
            {"status", i % 10 == 9 ? 0 : 1},
            {"isTrust", i % 25 == 0 ? 1 : 0},
            {"cloudStatus", i % 3},
            {"isEncrypt", 0},
            {"ipcValidateCode", "ABCDEF"},
            {"model", "QV-C6N"},
            {"resolution", "640x360"},
        });
    }
    return QJsonObject{{"company", QJsonObject{{"id", kCompanyId}, {"name", "基准科技有限公司"}}},
                       {"organisations", orgs},
                       {"groups", QJsonArray()},
                       {"cameras", list}};
}

// Resident memory after giving freed heap back, so that it counts what is held.
long rssKb()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

void removeBenchCovers()
{
    QDir folder(CCoverImgFile::folder());
    for (const QString &name : folder.entryList({QStringLiteral("BM*")}, QDir::Files))
        folder.remove(name);
}

// The body of one load process: a thread that spins until standard input ends.
[[noreturn]] void spinUntilStdinEnds()
{
    static std::atomic<unsigned long> counter{0};
    std::thread([] {
        for (;;)
            counter.fetch_add(1, std::memory_order_relaxed);
    }).detach();
    while (std::fgetc(stdin) != EOF) {
    }
    std::_Exit(0);
}

// N processes of this program, each keeping one processor busy; ended by closing their input.
std::vector<std::unique_ptr<QProcess>> startLoad(int count)
{
    std::vector<std::unique_ptr<QProcess>> load;
    for (int i = 0; i < count; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--spin")});
        if (!process->waitForStarted(10000))
            break;
        load.push_back(std::move(process));
    }
    return load;
}

void stopLoad(std::vector<std::unique_ptr<QProcess>> &load)
{
    for (auto &process : load)
        process->closeWriteChannel();
    for (auto &process : load) {
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    load.clear();
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Keeps the GUI thread's processor time of the longest event it handled;
// with trace set, prints the events that held it over 30 ms (8 ms of processor)
// and the pages the event touched for the first time (minor faults).
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;
    double longestEventCpuMs = 0;
    bool trace = false;
    int page = 0;
    // The event running now is the benchmark's own work: its time is no figure.
    bool skipEvent = false;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer wall;
        wall.start();
        const double start = threadCpuMs();
        rusage usageBefore{};
        if (trace)
            getrusage(RUSAGE_THREAD, &usageBefore);
        // The system's monotonic clock, as `perf record -k CLOCK_MONOTONIC` stamps its samples.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double startMonotonic = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
        // Read before: the event may delete its receiver.
        const int type = event->type();
        const char *const className = trace ? receiver->metaObject()->className() : nullptr;
        // An unnamed receiver (a timer, a reply) is told by its parent's class.
        const QString name = !trace                              ? QString()
                             : !receiver->objectName().isEmpty() ? receiver->objectName()
                             : receiver->parent() ? QLatin1String("child of ") + receiver->parent()->metaObject()->className()
                                                  : QString();
        const bool done = QApplication::notify(receiver, event);
        const double cpu = threadCpuMs() - start;
        if (!skipEvent)
            longestEventCpuMs = std::max(longestEventCpuMs, cpu);
        skipEvent = false;
        const double wallMs = double(wall.nsecsElapsed()) / 1e6;
        if (trace && (wallMs > 30 || cpu > 8)) {
            rusage usageAfter{};
            getrusage(RUSAGE_THREAD, &usageAfter);
            std::printf("  slow event, page %d: type %d to %s \"%s\": %.1f ms, %.1f ms of processor, %ld pages"
                        " faulted in, from %.3f s\n",
                        page, type, className, qPrintable(name), wallMs, cpu,
                        usageAfter.ru_minflt - usageBefore.ru_minflt, startMonotonic);
        }
        if (trace) {
            Kind &kind = kinds[QStringLiteral("type %1 to %2 \"%3\"").arg(type).arg(QLatin1String(className), name)];
            ++kind.count;
            kind.cpuMs += cpu;
            kind.maxMs = std::max(kind.maxMs, cpu);
            if (cpu > 8)
                ++kind.over8;
        }
        --m_depth;
        return done;
    }

    // With trace: the GUI thread's processor time by kind of event.
    struct Kind
    {
        int count = 0;
        int over8 = 0;
        double cpuMs = 0;
        double maxMs = 0;
    };
    QHash<QString, Kind> kinds;

private:
    int m_depth = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--spin") == 0)
        spinUntilStdinEnds();
    BenchApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption camerasOption(QStringLiteral("cameras"), QStringLiteral("Cameras of the organisation."),
                                           QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption noCoversOption(QStringLiteral("no-covers"),
                                            QStringLiteral("Cards fetch no cover pictures."));
    const QCommandLineOption loadOption(QStringLiteral("cpu-load"),
                                        QStringLiteral("Busy processes running beside the pages."), QStringLiteral("N"),
                                        QStringLiteral("0"));
    const QCommandLineOption traceOption(QStringLiteral("trace"),
                                         QStringLiteral("Print the GUI-thread events over 30 ms (15 ms of processor)."));
    parser.addOptions({camerasOption, noCoversOption, loadOption, traceOption});
    parser.addHelpOption();
    parser.process(app);
    const int cameraCount = parser.value(camerasOption).toInt();
    const int loadCount = qMax(0, parser.value(loadOption).toInt());
    const bool covers = !parser.isSet(noCoversOption);
    app.trace = parser.isSet(traceOption);
    UiFont_Install();

    CloudSimProcess sim(companyData(cameraCount));
    if (!sim.start())
        return std::fprintf(stderr, "panelbench: %s\n", qPrintable(sim.errorString())), 2;
    // The panel's tokens, issued as a sign-in to the organisation's company would.
    if (sim.issueTokens({{"token", "bench-token"}, {"accessToken", "bench-access"}, {"companyId", kCompanyId}})
            .isEmpty())
        return std::fprintf(stderr, "panelbench: the simulator issued no tokens\n"), 2;
    const QString url = sim.httpUrl().toString();
    g_pServerUrl = url.toStdString();
    g_pToken = std::string("bench-token");
    g_pAccessToken = std::string("bench-access");
    CHttpClient *client = CHttpClient::getInstance();
    client->SetOpenApiUrl(covers ? url : QString());
    removeBenchCovers();

    // The panel as the live view shows it: the card view on screen, the table
    // and the list filled alongside on hidden pages.
    QWidget window;
    window.resize(292, 819);
    // Connected before the panel's own connection, so it runs first: the page reply starts here.
    QElapsedTimer appendTimer;
    QObject::connect(client, &CHttpClient::GetOrgCamResultSignal, [&](QString, QString) { appendTimer.start(); });
    const long rssBefore = rssKb();
    // The window is on screen before the panel comes into it, as the live
    // view's window is: its own first paint (a backing store made and first
    // written, a page fault per 4 KB) is the window system's work, no event of
    // the panel's, and it is left out of the figures.
    window.show();
    QElapsedTimer exposed;
    exposed.start();
    while (!window.windowHandle()->isExposed() && exposed.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    app.longestEventCpuMs = 0;
    auto *panel = new COrgCamWnd(&window, nullptr, true);
    panel->resize(292, 819);
    panel->show();

    StallProbe probe(5);

    std::vector<double> appendMs;
    std::vector<double> stallMs;
    std::vector<double> eventCpuMs;
    int pages = 0;
    // Memory once the panel is warm (fonts, styles, network, a screenful of
    // cards), so that the growth after it is what more cameras cost.
    const int warmPages = 10;
    long rssWarm = 0;
    bool failed = false;
    CDevListCtrl *cards = panel->cardView();
    QElapsedTimer total;

    // No page within this time: the run failed.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    giveUp.setInterval(20000);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        failed = true;
        app.quit();
    });

    // Emitted right after a page went into the three views. The page stays on
    // screen a moment (painting, its cover replies), then the user scrolls to
    // the bottom, which asks for the next page.
    QObject::connect(panel, &COrgCamWnd::sigEmitPlayingLst, [&] {
        appendMs.push_back(double(appendTimer.nsecsElapsed()) / 1e6);
        ++pages;
        app.page = pages;
        giveUp.start();
        QTimer::singleShot(30, [&] {
            stallMs.push_back(probe.worstMs());
            probe.reset();
            eventCpuMs.push_back(app.longestEventCpuMs);
            app.longestEventCpuMs = 0;
            if (pages == warmPages) {
                rssWarm = rssKb();
                // Giving the heap back is the benchmark's own work, no stall or event of the panel's.
                probe.reset();
                app.skipEvent = true;
            }
            if (cards->currentPage() >= cards->totalPages()) {
                giveUp.stop();
                // Remaining cover replies, then the figures.
                QTimer::singleShot(3000, &app, &QCoreApplication::quit);
                return;
            }
            QScrollBar *bar = cards->verticalScrollBar();
            bar->setValue(bar->maximum() - 1);
            bar->setValue(bar->maximum());
        });
    });

    const QString loadBefore = loadAverage();
    std::vector<std::unique_ptr<QProcess>> load = startLoad(loadCount);
    if (int(load.size()) != loadCount) {
        stopLoad(load);
        return std::fprintf(stderr, "panelbench: the load processes did not start\n"), 2;
    }
    total.start();
    probe.start();
    // The head loads its tree and chooses the organisation by itself.
    giveUp.start();
    app.exec();
    probe.stop();
    stopLoad(load);
    const long rssAfter = rssKb();
    const int shown = panel->tableView()->cardCount();
    if (failed || stallMs.empty()) {
        std::fprintf(stderr, "panelbench: a page did not load\n");
        return 1;
    }

    const int over50 = int(std::count_if(stallMs.begin(), stallMs.end(), [](double v) { return v > 50; }));
    std::printf("panelbench: %d cameras in %d pages of %d, covers %s, platform %s\n", shown, pages,
                CCamPageLoader::kPageSize, covers ? "fetched from cloudsim" : "off", qPrintable(app.platformName()));
    std::printf("  beside %d busy processes; load average before the run %s (%d processors)\n", loadCount,
                qPrintable(loadBefore), int(std::thread::hardware_concurrency()));
    std::printf("  a page reply into the three views (ms): median %.2f  p95 %.2f  max %.2f  first %.2f  last %.2f\n",
                benchPercentile(appendMs, 0.5), benchPercentile(appendMs, 0.95), benchPercentile(appendMs, 1.0), appendMs.front(),
                appendMs.back());
    std::printf("  longest GUI-thread stall per page (ms): median %.0f  p95 %.0f  max %.0f  pages over 50 ms: %d\n",
                benchPercentile(stallMs, 0.5), benchPercentile(stallMs, 0.95), benchPercentile(stallMs, 1.0), over50);
    std::printf("  longest GUI-thread event per page, its processor time (ms): median %.1f  p95 %.1f  max %.1f\n",
                benchPercentile(eventCpuMs, 0.5), benchPercentile(eventCpuMs, 0.95), benchPercentile(eventCpuMs, 1.0));
    std::printf("  resident memory: %.1f MB before the panel, %.1f MB after %d cameras, %.1f MB at the end\n",
                rssBefore / 1024.0, rssWarm / 1024.0, warmPages * CCamPageLoader::kPageSize, rssAfter / 1024.0);
    const int grown = shown - warmPages * CCamPageLoader::kPageSize;
    if (rssWarm > 0 && grown > 0)
        std::printf("  memory per 1,000 cameras in the three views: %.2f MB (from camera %d to %d)\n",
                    (rssAfter - rssWarm) / 1024.0 / (grown / 1000.0), warmPages * CCamPageLoader::kPageSize, shown);
    std::printf("  total %.1f s\n", total.elapsed() / 1000.0);
    if (app.trace) {
        std::vector<std::pair<QString, BenchApplication::Kind>> kinds;
        for (auto it = app.kinds.cbegin(); it != app.kinds.cend(); ++it)
            kinds.emplace_back(it.key(), it.value());
        std::sort(kinds.begin(), kinds.end(), [](const auto &a, const auto &b) { return a.second.cpuMs > b.second.cpuMs; });
        std::printf("  GUI-thread processor time by event (ms): total, count, over 8 ms, longest\n");
        for (size_t i = 0; i < kinds.size() && i < 15; ++i)
            std::printf("    %8.0f %6d %4d %6.1f  %s\n", kinds[i].second.cpuMs, kinds[i].second.count, kinds[i].second.over8,
                        kinds[i].second.maxMs, qPrintable(kinds[i].first));
    }
    removeBenchCovers();
    sim.stop();
    return 0;
}
