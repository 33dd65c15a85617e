// recallbench: playback panes (engine, SDK session, decoder port drawing into
// the pane) playing 1 and then 4 cameras of the service simulator, each seeked
// N times in turn into recordings and into gaps. A seek is timed from
// signalGoToTimePlay to the first picture of its target second on screen
// (the engine's GetOsdTime polled every 5 ms; a seek into a gap targets the
// start of the next recording). Beside it, in the same run and with the same
// cameras, the first-picture latency after StartPlay. Prints median and worst
// of both, and the ratio of the medians.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" recallbench [--seeks N] [--starts N] [--timeline-rounds N]
//
// The simulator's clips are made by a warm-up start of each camera first.
//
// The time line: 1,200 recordings in every row beside a day of 24, each
// repaint (load, position update, every zoom step, scale-drag release,
// rescale) timed from the call into the view to the end of its frame
// (afterRendering), in --timeline-rounds rounds (20). --timeline-only skips
// the playback figures. Beside the engine-level seeks, the same seeks by a
// click on the pane's time-line row.

#include "benchchild.h"
#include "childwndplay.h"
#include "cloudsimprocess.h"
#include "httpclient.h"
#include "moduleglobals.h"
#include "playthread.h"
#include "recallconstants.h"
#include "recallglobals.h"
#include "recallview.h"
#include "tavlovistrea.h"

#include <QApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QCommandLineParser>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <map>
#include <string>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Online, unencrypted demo cameras with the default plan: ten minutes at the
// start of every hour.
const char* const kCameras[] = {"F31640148", "F31640555", "F31640592", "F31640629"};
const int kSeekGiveUpMs = 5000;

// Seconds of the day of the picture on screen; -1 without one.
int shownSecond(CPlayThread* engine)
{
    const std::string osd = engine->GetOsdTime();
    if (osd.size() != 14)
        return -1;
    const QString t = QString::fromStdString(osd);
    return t.midRef(8, 2).toInt() * 3600 + t.midRef(10, 2).toInt() * 60 + t.midRef(12, 2).toInt();
}

// The second of the day that the bubble of the time line's row (0 to 3) names; -1 without one.
int bubbleSecond(QQuickItem* root, int row)
{
    static const char* const kFaces[] = {"noteAndSldFir", "noteAndSldSec", "noteAndSldThi", "noteAndSldFour"};
    // The rows' faces are visual children of the view, not its QObject children.
    std::function<QQuickItem*(QQuickItem*)> find = [&find, row](QQuickItem* item) -> QQuickItem* {
        if (!item || item->objectName() == QLatin1String(kFaces[row]))
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = find(child))
                return found;
        return nullptr;
    };
    QQuickItem* face = find(root);
    const QStringList hms = face ? face->property("bubbleText").toString().split(QLatin1Char(':')) : QStringList();
    if (hms.size() != 3)
        return -1;
    return hms[0].toInt() * 3600 + hms[1].toInt() * 60 + hms[2].toInt();
}

struct Figures
{
    std::vector<double> firstMs;
    int startsWithoutPicture = 0; // no picture within 30 s (counted as 30 s)
    std::vector<double> seekMs;
    int seekTimeouts = 0;
    std::vector<double> clickMs; // from a click on the pane's time-line row
    int clickTimeouts = 0;
    bool notShown = false; // the module's window was not exposed: nothing ran
};

Figures run(int cameras, int seeks, int starts, const QString& cfg, QRandomGenerator& random)
{
    Figures figures;
    CRecallView module(QStringLiteral("CfgPath:") + cfg);
    module.resize(1280, 720);
    module.show();
    if (!QTest::qWaitForWindowExposed(&module)) {
        figures.notShown = true;
        return figures;
    }
    if (cameras > 1)
        emit module.SpltWndSig(QStringLiteral("2x2"));
    QList<CChildWndPlay*> panes = module.findChildren<CChildWndPlay*>();
    std::sort(panes.begin(), panes.end(), [](CChildWndPlay* a, CChildWndPlay* b) { return a->GetWndNum() < b->GetWndNum(); });
    panes = panes.mid(0, cameras);
    const QDate yesterday = QDate::currentDate().addDays(-1);

    // Starts: the first one of each camera warms the simulator's clips up and is not counted.
    std::vector<qint64> started(size_t(cameras), 0);
    std::vector<double> first(size_t(cameras), -1);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < cameras; ++i) {
        QObject::connect(panes[i], &CChildWndPlay::SetMessageSig, panes[i], [&, i](int msg) {
            if (msg == PLAY_INFO_ISPLAYING && first[size_t(i)] < 0)
                first[size_t(i)] = double(clock.elapsed() - started[size_t(i)]);
        });
    }
    for (int round = 0; round <= starts; ++round) {
        for (int i = 0; i < cameras; ++i) {
            CAMERA_INFORMATION cam;
            cam.deviceSerial = kCameras[i];
            cam.channelNo = 1;
            cam.id = 100 + i;
            cam.status = 1;
            cam.model = "QV-C6N";
            panes[i]->SetCameraInfo(cam, yesterday.toString(QStringLiteral("yyyy-MM-dd")).toStdString());
            panes[i]->SetPlayDate(yesterday);
            first[size_t(i)] = -1;
            started[size_t(i)] = clock.elapsed();
            panes[i]->StartPlay();
        }
        benchWaitUntil([&] { return std::all_of(first.begin(), first.end(), [](double v) { return v >= 0; }); }, 30000);
        for (double v : first) {
            if (round > 0)
                figures.firstMs.push_back(v < 0 ? 30000 : v);
            figures.startsWithoutPicture += v < 0 ? 1 : 0;
        }
        if (round < starts) {
            for (CChildWndPlay* p : panes) {
                p->SetClosed(true);
                p->StopPlay();
            }
            QTest::qWait(300);
        }
    }

    // Seeks: each camera in turn, the others playing meanwhile; recordings and gaps alternate.
    for (int n = 0; n < seeks; ++n) {
        for (int i = 0; i < cameras; ++i) {
            const int hour = 1 + int(random.bounded(21));
            int target;
            int shown;
            if (n % 2 == 0) {
                target = hour * 3600 + 60 + int(random.bounded(480));
                shown = target;
            } else {
                target = hour * 3600 + 20 * 60 + int(random.bounded(30 * 60));
                shown = (hour + 1) * 3600;
            }
            CPlayThread* engine = panes[i]->GetPlayThread();
            auto waitShown = [&](QElapsedTimer& seek, int second) {
                while (seek.elapsed() < kSeekGiveUpMs) {
                    const int s = shownSecond(engine);
                    if (s >= second && s <= second + 1)
                        return true;
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    QThread::msleep(5);
                }
                return false;
            };
            QElapsedTimer seek;
            seek.start();
            emit engine->signalGoToTimePlay(target);
            const bool reached = waitShown(seek, shown);
            figures.seekMs.push_back(double(seek.elapsed()));
            figures.seekTimeouts += reached ? 0 : 1;
            QTest::qWait(150);

            // The same kind of seek by a click on the pane's row, into another hour: a
            // click where the engine seek just went would find its picture already
            // shown. The pixel is aimed at about 96 s a pixel; the second it stands
            // for is the one the row's bubble names once clicked.
            QQuickWidget* view = module.TimeLineWidget();
            const int clickHour = 1 + (hour - 1 + 1 + int(random.bounded(20))) % 21;
            const int clickSecond = n % 2 == 0 ? clickHour * 3600 + 60 + int(random.bounded(480))
                                               : clickHour * 3600 + 20 * 60 + int(random.bounded(30 * 60));
            const int stripX = clickSecond / 96 - 2;
            const QPoint at(97 + stripX, 33 + 26 * i + 13);
            QElapsedTimer click;
            click.start();
            QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(view, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(view, &release);
            // Recordings run the first ten minutes of each hour: a click into a
            // gap shows the start of the next hour's.
            const int clickTarget = bubbleSecond(module.TimeLineRoot(), i);
            const int clickShown = clickTarget % 3600 < 600 ? clickTarget : (clickTarget / 3600 + 1) * 3600;
            const bool clicked = clickTarget >= 0 && waitShown(click, clickShown);
            figures.clickMs.push_back(double(click.elapsed()));
            figures.clickTimeouts += clicked ? 0 : 1;
            QTest::qWait(150);
        }
    }
    return figures;
}

} // namespace

namespace {

// ---- the time line ----

QString segmentJson(int count)
{
    QString json = QStringLiteral("[");
    const int step = 86400 / count;
    for (int i = 0; i < count; ++i)
        json += QStringLiteral("%1{\"startTime\":%2,\"stopTime\":%3,\"recdType\":1}")
                    .arg(i ? QStringLiteral(",") : QString())
                    .arg(i * step)
                    .arg(i * step + step * 3 / 4);
    return json + QStringLiteral("]");
}

struct Frames
{
    std::vector<double> ms;
};

// From the call to the end of the frame it causes.
double timedFrame(QQuickWidget* view, const std::function<void()>& change)
{
    QSignalSpy rendered(view->quickWindow(), &QQuickWindow::afterRendering);
    QElapsedTimer clock;
    clock.start();
    change();
    view->update();
    if (rendered.isEmpty() && !rendered.wait(1000))
        return -1;
    return clock.nsecsElapsed() / 1e6;
}

QVariant callView(QQuickItem* root, const char* fn, const QVariantList& args)
{
    QVariant result;
    QGenericArgument a[4];
    for (int i = 0; i < args.size() && i < 4; ++i)
        a[i] = Q_ARG(QVariant, args.at(i));
    QMetaObject::invokeMethod(root, fn, Q_RETURN_ARG(QVariant, result), a[0], a[1], a[2], a[3]);
    return result;
}

// False (with the reason on stderr) when the time line did not load or drew no frame.
bool timeLineFigures(int segments, int rounds)
{
    QQuickWidget view;
    view.setResizeMode(QQuickWidget::SizeViewToRootObject);
    view.setSource(QUrl(QStringLiteral("qrc:/Qml/PlayBackTime/TimeSlider.qml")));
    QQuickItem* root = view.rootObject();
    if (!root) {
        std::fprintf(stderr, "recallbench: the time line did not load\n");
        return false;
    }
    callView(root, "setTmSldHgt", {137});
    callView(root, "rsSetSldWthAndScaWthWithRate", {1700, 900, 1500});
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "recallbench: the time line's window was not exposed\n");
        return false;
    }
    const QString json = segmentJson(segments);
    std::map<std::string, std::vector<double>> figures;
    auto add = [&figures](const char* name, double ms) {
        if (ms >= 0)
            figures[name].push_back(ms);
    };
    for (int r = 0; r < rounds; ++r) {
        for (int row = 1; row <= 4; ++row)
            add("load", timedFrame(&view, [&] { callView(root, "initRecdRec", {json, row, row == 1 ? 1 : 0}); }));
        for (int t = 0; t < 10; ++t)
            add("position", timedFrame(&view, [&] {
                    for (int row = 1; row <= 4; ++row)
                        callView(root, "setPtToPlayTime", {3600 + r * 10 + t, row, QStringLiteral("01:00:00")});
                }));
        for (int level = 1; level <= 5; ++level)
            add(("zoom in " + std::to_string(level)).c_str(),
                timedFrame(&view, [&] { QMetaObject::invokeMethod(root, "zoomStep", Q_ARG(QVariant, 1)); }));
        // A drag of the zoomed scale, timed at its release.
        const QPoint from(600, 20);
        const QPoint to(400, 20);
        QMouseEvent press(QEvent::MouseButtonPress, from, view.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        add("drag release", timedFrame(&view, [&] {
                QMouseEvent release(QEvent::MouseButtonRelease, to, view.mapToGlobal(to), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(&view, &release);
            }));
        for (int level = 4; level >= 0; --level)
            add(("zoom out " + std::to_string(level)).c_str(),
                timedFrame(&view, [&] { QMetaObject::invokeMethod(root, "zoomStep", Q_ARG(QVariant, -1)); }));
        add("rescale", timedFrame(&view, [&] { callView(root, "rsSetSldWthAndScaWthWithRate", {1700, 1500, 1200}); }));
        add("rescale", timedFrame(&view, [&] { callView(root, "rsSetSldWthAndScaWthWithRate", {1700, 1200, 1500}); }));
    }
    for (const auto& entry : figures)
        std::printf("%-8d %-16s %8zu %8.2f %8.2f\n", segments, entry.first.c_str(), entry.second.size(),
                    benchPercentile(entry.second, 0.5), benchPercentile(entry.second, 1.0));
    std::fflush(stdout);
    if (figures.empty())
        std::fprintf(stderr, "recallbench: the time line drew no frame\n");
    return !figures.empty();
}

} // namespace

static void initModuleResources()
{
    Q_INIT_RESOURCE(recallmodule);
}

int main(int argc, char* argv[])
{
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    initModuleResources();
    QCommandLineParser parser;
    const QCommandLineOption seeksOption(QStringLiteral("seeks"), QStringLiteral("Seeks per camera."),
                                         QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption startsOption(QStringLiteral("starts"), QStringLiteral("Timed starts per camera."),
                                          QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption timelineOnly(QStringLiteral("timeline-only"), QStringLiteral("Only the time line."));
    const QCommandLineOption timelineRounds(QStringLiteral("timeline-rounds"),
                                            QStringLiteral("Rounds of the time line's repaints."), QStringLiteral("N"),
                                            QStringLiteral("20"));
    parser.addOptions({seeksOption, startsOption, timelineOnly, timelineRounds});
    parser.addHelpOption();
    parser.process(app);
    const int seeks = qMax(1, parser.value(seeksOption).toInt());
    const int starts = qMax(1, parser.value(startsOption).toInt());

    std::printf("%-8s %-16s %8s %8s %8s   (time line, ms per repaint)\n", "segments", "repaint", "samples", "median",
                "worst");
    const int rounds = qMax(1, parser.value(timelineRounds).toInt());
    const bool timeLine = timeLineFigures(24, rounds) && timeLineFigures(1200, rounds);
    if (!timeLine || parser.isSet(timelineOnly))
        return timeLine ? 0 : 1;

    CloudSimProcess sim;
    if (!sim.start()) {
        std::fprintf(stderr, "recallbench: %s\n", qPrintable(sim.errorString()));
        return 2;
    }
    // The module's tokens, issued as a sign-in would.
    if (sim.issueTokens({{"token", "bench-token"}, {"accessToken", "bench-access"}, {"trustAccessToken", "bench-trust"}})
            .isEmpty()) {
        std::fprintf(stderr, "recallbench: the simulator issued no tokens\n");
        return 2;
    }
    const QString url = sim.httpUrl().toString();
    qputenv("VISTREA_SERVER", url.toUtf8());
    TavloVistrea::GetInstance()->Init("recallbench-key");
    g_pServerUrl = url.toStdString();
    g_pToken = std::string("bench-token");
    g_pAccessToken = std::string("bench-access");
    g_pTrustAccessToken = std::string("bench-trust");
    CHttpClient::getInstance()->SetOpenApiUrl(url);
    QTemporaryDir dir;
    const QString cfg = dir.filePath(QStringLiteral("global_cfg.cfg"));
    QFile cfgFile(cfg);
    cfgFile.open(QIODevice::WriteOnly);
    cfgFile.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configure><open_ai>0</open_ai></Configure>\n");
    cfgFile.close();

    QRandomGenerator random(20240310);
    // A start without a picture or a seek that never showed its target
    // second measured nothing: the run fails with the reason on stderr.
    QStringList failures;
    std::printf("%-8s %-12s %8s %8s %8s %6s %9s\n", "cameras", "measure", "samples", "median", "worst", "late",
                "seek/first");
    for (int cameras : {1, 4}) {
        const Figures f = run(cameras, seeks, starts, cfg, random);
        const double firstMedian = benchPercentile(f.firstMs, 0.5);
        const double seekMedian = benchPercentile(f.seekMs, 0.5);
        std::printf("%-8d %-12s %8zu %8.0f %8.0f %6s %9s\n", cameras, "first frame", f.firstMs.size(), firstMedian,
                    benchPercentile(f.firstMs, 1.0), "-", "");
        std::printf("%-8d %-12s %8zu %8.0f %8.0f %6d %9.2f\n", cameras, "seek", f.seekMs.size(), seekMedian,
                    benchPercentile(f.seekMs, 1.0), f.seekTimeouts, firstMedian > 0 ? seekMedian / firstMedian : 0.0);
        std::printf("%-8d %-12s %8zu %8.0f %8.0f %6d %9s\n", cameras, "click seek", f.clickMs.size(),
                    benchPercentile(f.clickMs, 0.5), benchPercentile(f.clickMs, 1.0), f.clickTimeouts, "");
        std::fflush(stdout);
        if (f.notShown)
            failures << QStringLiteral("%1 camera(s): the module's window was not exposed").arg(cameras);
        if (f.startsWithoutPicture > 0)
            failures << QStringLiteral("%1 camera(s): %2 start(s) showed no picture within 30 s")
                            .arg(cameras).arg(f.startsWithoutPicture);
        if (f.seekTimeouts + f.clickTimeouts > 0)
            failures << QStringLiteral("%1 camera(s): %2 seek(s) and %3 click(s) did not show their second within %4 ms")
                            .arg(cameras).arg(f.seekTimeouts).arg(f.clickTimeouts).arg(kSeekGiveUpMs);
    }
    sim.stop();
    for (const QString& f : failures)
        std::fprintf(stderr, "recallbench: %s\n", qPrintable(f));
    return failures.isEmpty() ? 0 : 1;
}
