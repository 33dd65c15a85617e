// downdialogbench: how long the GUI thread stalls while the recording
// download dialog works through 500 fragments of a camera of the service
// simulator: the query, every one of the 32 pages, select all on each page,
// "下载" (500 rows queued as one group), and the queue downloading for a while.
// A 5-ms probe timer runs throughout; a step's stall is the longest gap
// between two of its ticks beyond the 5 ms. Target: under 50 ms per step.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" downdialogbench [--run-ms N] [--with-file]
//
// --with-file: the queue keeps its file of unfinished downloads as in the
// product (read at the start, written again after each change).
//
// DOWNBENCH_TRACE=1 also prints every event that held the GUI thread over 15 ms
// (with its end on CLOCK_MONOTONIC) and how long the "下载" click itself took.

#include "benchchild.h"
#include "clddownwnd.h"
#include "cloudsimprocess.h"
#include "downgrplst.h"
#include "httpclient.h"
#include "moduleglobals.h"
#include "recallglobals.h"
#include "stallprobe.h"
#include "tavlovistrea.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

const char kCamera[] = "D24CLD004"; // 500 cloud recordings from 10:00 to 10:30 every day

// The demo company with the download cameras added; empty when either cannot be read.
QJsonObject benchData()
{
    QJsonObject company = CloudSimProcess::demoData();
    QFile extra(QStringLiteral(TAVLO_SOURCE_DIR "/tools/cloudsim/data/clddown.json"));
    if (company.isEmpty() || !extra.open(QIODevice::ReadOnly))
        return QJsonObject();
    QJsonArray cameras = company.value(QLatin1String("cameras")).toArray();
    for (const QJsonValue& camera : QJsonDocument::fromJson(extra.readAll()).object().value(QLatin1String("cameras")).toArray())
        cameras.append(camera);
    company.insert(QStringLiteral("cameras"), cameras);
    return company;
}

double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void spin(int ms)
{
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

struct Step
{
    const char* name;
    std::vector<double> stalls;
};

void print(const Step& s)
{
    std::vector<double> v = s.stalls;
    std::sort(v.begin(), v.end());
    const double median = v.empty() ? 0 : v[v.size() / 2];
    const double worst = v.empty() ? 0 : v.back();
    std::printf("%-22s %7zu %10.1f %10.1f   %s\n", s.name, v.size(), median, worst, worst < 50 ? "ok" : "OVER 50 ms");
}

// With DOWNBENCH_TRACE set: every event that holds the GUI thread for more
// than 15 ms, by receiver and type.
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        // Events of other threads keep no one from the GUI's event loop.
        if (!m_trace || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const int type = event->type();
        // Read before: the event may delete its receiver.
        const char* const className = receiver->metaObject()->className();
        const QString name = receiver->objectName();
        const bool done = QApplication::notify(receiver, event);
        if (t.elapsed() > 15)
            std::printf("%.6f slow event %d to %s %s: %lld ms\n", monotonicSeconds(), type, className,
                        qPrintable(name), t.elapsed());
        return done;
    }

private:
    const bool m_trace = qEnvironmentVariableIsSet("DOWNBENCH_TRACE");
};

} // namespace

int main(int argc, char* argv[])
{
    TracingApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption runOption(QStringLiteral("run-ms"), QStringLiteral("How long the queue runs."),
                                       QStringLiteral("N"), QStringLiteral("5000"));
    parser.addOption(runOption);
    const QCommandLineOption fileOption(QStringLiteral("with-file"),
                                        QStringLiteral("The queue keeps its file of unfinished downloads."));
    parser.addOption(fileOption);
    parser.addHelpOption();
    parser.process(app);

    QTemporaryDir dir;
    CloudSimProcess sim(benchData());
    if (!sim.start()) {
        std::fprintf(stderr, "downdialogbench: %s\n", qPrintable(sim.errorString()));
        return 2;
    }
    // The dialog's tokens, issued as a sign-in would.
    if (sim.issueTokens({{"token", "bench-token"}, {"accessToken", "bench-access"}, {"trustAccessToken", "bench-trust"}})
            .isEmpty()) {
        std::fprintf(stderr, "downdialogbench: the simulator issued no tokens\n");
        return 2;
    }
    const QString url = sim.httpUrl().toString();
    qputenv("VISTREA_SERVER", url.toUtf8());
    TavloVistrea::GetInstance()->Init("downdialogbench-key");
    g_pServerUrl = url.toStdString();
    g_pToken = std::string("bench-token");
    g_pAccessToken = std::string("bench-access");
    g_pTrustAccessToken = std::string("bench-trust");
    g_pAesKey = std::string("BenchAesKey00016");
    CHttpClient::getInstance()->SetOpenApiUrl(url);
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());

    int status = 0;
    {
        CldDownWnd dlg(nullptr);
        dlg.setCldSvPath(dir.filePath(QStringLiteral("downloads")));
        CAMERA_INFORMATION cam;
        cam.deviceSerial = kCamera;
        cam.channelNo = 1;
        cam.id = 1;
        cam.status = 1;
        cam.cloudStatus = 1;
        cam.channelName = "bench camera";
        const QString day = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
        dlg.setPlyingCamInf(QStringLiteral("1x1"), {{1, cam}}, {{1, day + QStringLiteral(" 10:00:00")}});
        if (parser.isSet(fileOption))
            dlg.readDwnUnsucCld(QStringLiteral("bench"), 1, 1);
        dlg.resize(1000, 720);
        dlg.show();
        spin(300);
        StallProbe probe;
        probe.start();

        Step idle{"idle (baseline)", {}};
        for (int slice = 0; slice < 8; ++slice) {
            probe.reset();
            spin(250);
            idle.stalls.push_back(probe.worstMs());
        }
        Step query{"query (500)", {}};
        Step pages{"page (next)", {}};
        Step selectAll{"select all (page)", {}};
        Step download{"download (500 rows)", {}};
        Step running{"queue running", {}};

        dlg.findChild<QComboBox*>(QStringLiteral("durationCombBx"))->setCurrentIndex(29);
        probe.reset();
        dlg.findChild<QPushButton*>(QStringLiteral("sgleSchPshBtn"))->click();
        auto* results = dlg.findChild<QStackedWidget*>(QStringLiteral("rstLstWgt"));
        QWidget* listPage = dlg.findChild<QWidget*>(QStringLiteral("rstLstWgtPage"));
        if (!benchWaitUntil([&] { return results->currentWidget() == listPage; }, 20000) || dlg.fragments().size() != 500) {
            std::fprintf(stderr, "downdialogbench: the query found %d fragments\n", int(dlg.fragments().size()));
            status = 1;
        } else {
            spin(50);
            query.stalls.push_back(probe.worstMs());
            auto* all = dlg.findChild<QCheckBox*>(QStringLiteral("selAllChkBx"));
            auto* next = dlg.findChild<QPushButton*>(QStringLiteral("nxtPshBut"));
            for (int page = 1; page <= dlg.pageCount(); ++page) {
                if (page > 1) {
                    probe.reset();
                    next->click();
                    spin(40);
                    pages.stalls.push_back(probe.worstMs());
                }
                probe.reset();
                all->click();
                spin(20);
                selectAll.stalls.push_back(probe.worstMs());
            }
            std::printf("selected %d of %d fragments on %d pages\n", int(dlg.selection().size()),
                        int(dlg.fragments().size()), dlg.pageCount());
            // The queue counts down as its fragments finish (nothing is cancelled here).
            int finished = 0;
            QObject::connect(dlg.queue(), &DownGrpLst::sigQueNumChg, [&finished](int n) {
                if (n < 0)
                    finished -= n;
            });
            probe.reset();
            const double downFrom = monotonicSeconds();
            dlg.findChild<QPushButton*>(QStringLiteral("dwnPshBut"))->click();
            const double clicked = monotonicSeconds();
            spin(100);
            download.stalls.push_back(probe.worstMs());
            if (qEnvironmentVariableIsSet("DOWNBENCH_TRACE"))
                std::printf("download step: %.6f,%.6f (CLOCK_MONOTONIC s; perf record -k CLOCK_MONOTONIC, "
                            "perf report --time); the click itself %.1f ms\n", downFrom, monotonicSeconds(),
                            (clicked - downFrom) * 1000);
            const int runMs = qMax(500, parser.value(runOption).toInt());
            for (int slice = 0; slice < runMs / 250; ++slice) {
                probe.reset();
                spin(250);
                running.stalls.push_back(probe.worstMs());
            }
            std::printf("%-22s %7s %10s %10s\n", "step", "samples", "median ms", "worst ms");
            for (const Step* s : {&idle, &query, &pages, &selectAll, &download, &running})
                print(*s);
            std::printf("queue text after the run: %s; %d fragments downloaded\n", qPrintable(dlg.QueueText()),
                        finished);
            if (dlg.selection().size() != 500) {
                std::fprintf(stderr, "downdialogbench: %d of 500 fragments selected\n", int(dlg.selection().size()));
                status = 1;
            }
            if (finished == 0) {
                std::fprintf(stderr, "downdialogbench: no download finished within the run\n");
                status = 1;
            }
        }
        std::fflush(stdout);
    }
    sim.stop();
    return status;
}
