// hostbench: the host program's cost of playing, against the play windows
// alone. Under xvfb-run:
//   xvfb-run -a -s "-screen 0 1920x1080x24" hostbench [--cameras 16] [--seconds 60]
//
// (b) the host: the launcher stand-in starts Dazozid (a copy in a folder of
//     its own) with a first screen of N demo cameras in a square layout;
//     the host process's CPU time and resident memory are read from /proc
//     while it plays, and once more with an empty screen (idle). The size of
//     its play windows is read from the X server.
// (a) the play windows alone, as liveplaybench builds them, at that size.
// Prints CPU seconds per second of both, their ratio, and the host's RSS.
// The simulator's clips are made (and cached) by a warm-up run first.

#include "benchchild.h"
#include "childwndplay.h"
#include "httpclient.h"
#include "livewall.h"
#include "playerconstants.h"
#include "playthread.h"
#include "screencfgmgr.h"
#include "tavlovistrea.h"
#include "winmsg.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

const char kToken[] = "bench-token";
const char kAppKey[] = "bench-app-key";
const int kSettleMs = 5000;

struct Camera
{
    int id = 0;
    QString serial;
    int channel = 1;
};

std::vector<Camera> demoCameras(int count)
{
    QFile file(QStringLiteral(TAVLO_SOURCE_DIR "/tools/cloudsim/data/demo.json"));
    std::vector<Camera> cameras;
    if (!file.open(QIODevice::ReadOnly))
        return cameras;
    for (const QJsonValue& v : QJsonDocument::fromJson(file.readAll()).object().value("cameras").toArray()) {
        const QJsonObject c = v.toObject();
        if (c.value("status").toInt() != 1 || c.value("isEncrypt").toInt() != 0)
            continue;
        cameras.push_back({c.value("id").toInt(), c.value("deviceSerial").toString(), c.value("channelNo").toInt(1)});
        if (int(cameras.size()) == count)
            break;
    }
    return cameras;
}

// ---- (a) the play windows alone, in a child process ----

int runWindows(const std::vector<Camera>& cameras, double seconds, const QString& serverUrl, int width, int height)
{
    QTemporaryDir dir;
    const QString cfg = dir.filePath(QStringLiteral("global_cfg.cfg"));
    QFile cfgFile(cfg);
    cfgFile.open(QIODevice::WriteOnly);
    cfgFile.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configure><open_ai>0</open_ai></Configure>\n");
    cfgFile.close();

    TavloVistrea::GetInstance()->Init(kAppKey);
    CHttpClient::getInstance()->SetOpenApiUrl(serverUrl);
    // The live view ends a process whose construction string names no
    // parent window that answers: this process gives it one.
    QWidget parent;
    const HWND parentWnd = HWND(parent.winId());
    WinMsg_RegisterWindow(parentWnd);
    CLiveWall module(QStringLiteral("ParentWnd:%5;ServerUrl:%1;Appkey:%2;AccessToken:%3;TrustAccessToken:%3;CfgPath:%4")
                         .arg(serverUrl, QLatin1String(kAppKey), QLatin1String(kToken), cfg)
                         .arg(qulonglong(parentWnd)));
    const int columns = int(std::ceil(std::sqrt(double(cameras.size()))));
    const int rows = (int(cameras.size()) + columns - 1) / columns;
    module.resize(columns * width, rows * height);
    module.show();

    std::vector<CChildWndPlay*> windows;
    std::vector<bool> playing(cameras.size(), false);
    for (size_t i = 0; i < cameras.size(); ++i) {
        auto* wnd = new CChildWndPlay(&module, &module);
        wnd->SetWndIndex(int(i));
        wnd->SetCfgInfo(cfg.toStdString());
        wnd->setGeometry(int(i) % columns * width, int(i) / columns * height, width, height);
        wnd->show();
        QObject::connect(wnd, &CChildWndPlay::SetMessageSig, wnd, [&playing, i](int msg, bool) {
            if (msg == PLAY_INFO_ISPLAYING)
                playing[i] = true;
        });
        windows.push_back(wnd);
    }
    QApplication::processEvents();
    for (size_t i = 0; i < cameras.size(); ++i) {
        CAMERA_INFORMATION cam;
        cam.deviceSerial = cameras[i].serial.toStdString();
        cam.channelNo = cameras[i].channel;
        cam.id = cameras[i].id;
        cam.status = 1;
        cam.channelName = cam.deviceSerial;
        windows[i]->SetCameraInfo(cam);
        windows[i]->StartPlay(false);
    }
    QElapsedTimer waited;
    waited.start();
    while (std::find(playing.begin(), playing.end(), false) != playing.end() && waited.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < kSettleMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);

    const BenchUsage u0 = benchUsageNow();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const BenchUsage u1 = benchUsageNow();
    const long started = long(std::count(playing.begin(), playing.end(), true));
    std::printf("RESULT cpu=%.3f wall=%.3f rss=%ld playing=%ld\n", u1.cpuSeconds - u0.cpuSeconds,
                double(clock.nsecsElapsed()) / 1e9, u1.maxRssKb, started);
    std::fflush(stdout);
    for (CChildWndPlay* wnd : windows)
        wnd->StopPlay(true, true);
    qDeleteAll(windows);
    TavloVistrea::GetInstance()->FiniLib();
    WinMsg_UnregisterWindow(parentWnd);
    return 0;
}

// ---- (b) the host through the stand-in ----

struct ProcUsage
{
    double cpuSeconds = 0;
    long rssKb = 0;
};

ProcUsage procUsage(qint64 pid)
{
    ProcUsage u;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Fields after the command name, which is in parentheses.
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            u.cpuSeconds = double(f.at(11).toLongLong() + f.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                u.rssKb = line.mid(6).trimmed().split(' ').first().toLong();
    }
    return u;
}

QJsonArray simRequests(const QString& serverUrl)
{
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(serverUrl + QStringLiteral("/__admin/requests"))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonArray out = QJsonDocument::fromJson(reply->readAll()).object().value("data").toArray();
    delete reply;
    return out;
}

void simPost(const QString& serverUrl, const char* path)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(serverUrl + QLatin1String(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = nam.post(request, "{}");
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    delete reply;
}

int streamOpens(const QString& serverUrl)
{
    int n = 0;
    for (const QJsonValue& v : simRequests(serverUrl))
        n += v.toObject().value("path").toString() == QLatin1String("/vistrea/v1/stream/open");
    return n;
}

// The size that `count` viewable windows under the host's window share (the
// largest such: the play windows rather than their video areas), to a pixel.
QSize cellSize(unsigned long hostWindow, int count)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return QSize();
    QMap<QPair<int, int>, int> sizes;
    std::vector<Window> todo{Window(hostWindow)};
    while (!todo.empty()) {
        const Window w = todo.back();
        todo.pop_back();
        Window root, parent;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &n))
            continue;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable) {
                if (a.width > 50 && a.height > 50)
                    ++sizes[qMakePair(a.width, a.height)];
                todo.push_back(children[i]);
            }
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    if (qEnvironmentVariableIsSet("HOSTBENCH_DEBUG"))
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
            std::fprintf(stderr, "hostbench: %d windows of %dx%d\n", it.value(), it.key().first, it.key().second);
    // Grid cells differ by a pixel where the area does not divide evenly:
    // windows within one pixel of each other count as one size.
    QSize best;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        int n = 0;
        double w = 0;
        double h = 0;
        for (auto other = sizes.cbegin(); other != sizes.cend(); ++other) {
            if (std::abs(other.key().first - it.key().first) <= 1 && std::abs(other.key().second - it.key().second) <= 1) {
                n += other.value();
                w += double(other.key().first) * other.value();
                h += double(other.key().second) * other.value();
            }
        }
        const QSize mean(int(std::lround(w / std::max(1, n))), int(std::lround(h / std::max(1, n))));
        if (n == count && mean.width() * mean.height() > best.width() * best.height())
            best = mean;
    }
    return best;
}

struct HostResult
{
    bool ok = false;
    double cpuPerSecond = 0;
    long rssKb = 0;
    QSize cell;
};

HostResult runHost(const QString& serverUrl, const std::vector<Camera>& cameras, double seconds)
{
    HostResult result;
    QTemporaryDir home;
    QTemporaryDir prog;
    const QString bin = QCoreApplication::applicationDirPath();
    QFile::copy(bin + QStringLiteral("/module/Dazozid/Dazozid"), prog.filePath(QStringLiteral("Dazozid")));
    QDir().mkpath(prog.filePath(QStringLiteral("KVF/default")));
    QFile::copy(QStringLiteral(TAVLO_SOURCE_DIR "/client/MainClient/host/global_cfg.cfg"),
                prog.filePath(QStringLiteral("KVF/default/global_cfg.cfg")));
    QFile(prog.filePath(QStringLiteral("KVF/default/global_cfg.cfg"))).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    {
        QSettings settings(home.path() + QStringLiteral("/.config/QvTavlo/platform.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("CloudClient/OpenApiUrl"), serverUrl);
        settings.setValue(QStringLiteral("Host/StatisticsUrl"), serverUrl + QStringLiteral("/statistics.do"));
    }
    const QString phone = QStringLiteral("13800138000");
    if (!cameras.empty()) {
        const QString dir = home.path() + QStringLiteral("/QvTavloClient/");
        QDir().mkpath(dir);
        ScreenCfgMgr store(dir + QStringLiteral("ScreenInfo.xml"), dir + QStringLiteral("PlayHst.xml"));
        SCREEN_USER_KEY key;
        key.userName = phone;
        key.companyId = 20001;
        store.InitUserCfg(key);
        QVector<SCREEN_INFO> screens;
        store.GetUserScreenList(key, screens);
        if (screens.isEmpty())
            return result;
        SCREEN_INFO first = screens.first();
        const int side = int(std::ceil(std::sqrt(double(cameras.size()))));
        first.layout = QStringLiteral("%1x%1").arg(side);
        first.m_vecWndPlayInfo.clear();
        for (const Camera& c : cameras) {
            WND_PLAY_INFO w;
            w.wndIndex = first.m_vecWndPlayInfo.size();
            w.chanId = c.id;
            w.playOrgGrp = 1;
            first.m_vecWndPlayInfo.append(w);
        }
        store.SetCustomScreenCfg(first.uniqueId, first);
        if (store.SaveCfg() != 0)
            return result;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.insert(QStringLiteral("VISTREA_SERVER"), serverUrl);
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), bin);
    QProcess standIn;
    standIn.setProcessEnvironment(env);
    standIn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList args{QStringLiteral("--host"), prog.filePath(QStringLiteral("Dazozid")),
                           QStringLiteral("--arg"), QStringLiteral("ServerUrl=") + serverUrl,
                           QStringLiteral("--arg"), QStringLiteral("Phone=") + phone,
                           QStringLiteral("--arg"), QStringLiteral("CompanyId=20001"),
                           QStringLiteral("--arg"), QStringLiteral("UserId=10086"),
                           QStringLiteral("--arg"), QStringLiteral("Show=false")};
    simPost(serverUrl, "/__admin/reset");
    standIn.start(bin + QStringLiteral("/launcherstandin"), args);
    qint64 hostPid = 0;
    unsigned long hostWindow = 0;
    QElapsedTimer waited;
    waited.start();
    while ((!hostPid || !hostWindow) && waited.elapsed() < 30000 && standIn.state() != QProcess::NotRunning) {
        standIn.waitForReadyRead(100);
        while (standIn.canReadLine()) {
            const QString line = QString::fromUtf8(standIn.readLine()).trimmed();
            if (line.startsWith(QLatin1String("host pid ")))
                hostPid = line.mid(9).toLongLong();
            else if (line.startsWith(QLatin1String("embedded ")))
                hostWindow = line.mid(9).toULong();
        }
    }
    if (hostPid && hostWindow) {
        while (!cameras.empty() && streamOpens(serverUrl) < int(cameras.size()) && waited.elapsed() < 60000)
            QThread::msleep(200);
        QThread::msleep(kSettleMs);
        if (!cameras.empty())
            result.cell = cellSize(hostWindow, int(cameras.size()));
        const ProcUsage u0 = procUsage(hostPid);
        QElapsedTimer clock;
        clock.start();
        QThread::msleep(ulong(seconds * 1000));
        const ProcUsage u1 = procUsage(hostPid);
        result.cpuPerSecond = (u1.cpuSeconds - u0.cpuSeconds) / (double(clock.nsecsElapsed()) / 1e9);
        result.rssKb = u1.rssKb;
        result.ok = u1.rssKb > 0 && (cameras.empty() || result.cell.isValid());
    }
    standIn.write("close\n");
    if (!standIn.waitForFinished(20000))
        standIn.kill();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption camerasOption(QStringLiteral("cameras"), QStringLiteral("Cameras."), QStringLiteral("N"),
                                           QStringLiteral("16"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Seconds measured per run."),
                                           QStringLiteral("S"), QStringLiteral("60"));
    const QCommandLineOption phaseOption(QStringLiteral("phase"), QStringLiteral("Child run."), QStringLiteral("P"));
    const QCommandLineOption serverOption(QStringLiteral("server"), QStringLiteral("Simulator."), QStringLiteral("URL"));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Window size."), QStringLiteral("WxH"));
    parser.addOptions({camerasOption, secondsOption, phaseOption, serverOption, sizeOption});
    parser.process(app);
    const std::vector<Camera> cameras = demoCameras(parser.value(camerasOption).toInt());
    const double seconds = parser.value(secondsOption).toDouble();

    if (parser.value(phaseOption) == QLatin1String("windows")) {
        const QStringList size = parser.value(sizeOption).split(QLatin1Char('x'));
        return runWindows(cameras, seconds, parser.value(serverOption), size.value(0).toInt(), size.value(1).toInt());
    }

    QProcess sim;
    sim.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/cloudsim"));
    sim.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--ws-port"), QStringLiteral("0"),
                      QStringLiteral("--exit-on-stdin-eof")});
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start();
    QString serverUrl;
    while (serverUrl.isEmpty() && sim.waitForReadyRead(10000)) {
        while (sim.canReadLine()) {
            const QString line = QString::fromUtf8(sim.readLine()).trimmed();
            if (line.startsWith(QLatin1String("listening http ")))
                serverUrl = line.mid(15);
        }
    }
    if (serverUrl.isEmpty()) {
        std::fprintf(stderr, "hostbench: the simulator did not start\n");
        return 1;
    }
    // The SDK layer of every child finds the simulator here.
    qputenv("VISTREA_SERVER", serverUrl.toUtf8());
    const QString count = QString::number(cameras.size());
    const auto windows = [&](double s, const QSize& cell) {
        return runBenchChild({QStringLiteral("--phase"), QStringLiteral("windows"), QStringLiteral("--server"), serverUrl,
                              QStringLiteral("--cameras"), count, QStringLiteral("--seconds"), QString::number(s),
                              QStringLiteral("--size"), QStringLiteral("%1x%2").arg(cell.width()).arg(cell.height())});
    };
    // The simulator encodes each camera's clip at its first request.
    windows(1, QSize(320, 180));

    const HostResult idle = runHost(serverUrl, {}, seconds);
    const HostResult playing = runHost(serverUrl, cameras, seconds);
    QMap<QByteArray, QByteArray> alone;
    if (playing.ok)
        alone = windows(seconds, playing.cell);
    sim.closeWriteChannel();
    sim.waitForFinished(5000);

    const double aloneCpu = alone.value("cpu").toDouble() / std::max(1e-9, alone.value("wall").toDouble());
    std::printf("%zu cameras, %.0f s measured per run, play windows %dx%d\n", cameras.size(), seconds,
                playing.cell.width(), playing.cell.height());
    std::printf("%-46s %12s %14s\n", "run", "CPU s/s", "RSS MB");
    std::printf("%-46s %12.3f %14.1f   (%s of %zu played)\n", "(a) play windows alone", aloneCpu,
                alone.value("rss").toDouble() / 1024, alone.value("playing").constData(), cameras.size());
    std::printf("%-46s %12.3f %14.1f\n", "(b) host via the stand-in, playing", playing.cpuPerSecond,
                double(playing.rssKb) / 1024);
    std::printf("%-46s %12.3f %14.1f\n", "host idle (empty screen)", idle.cpuPerSecond, double(idle.rssKb) / 1024);
    std::printf("b/a %.3f (target <= 1.10)\n", aloneCpu > 0 ? playing.cpuPerSecond / aloneCpu : 0);
    return idle.ok && playing.ok && !alone.isEmpty() ? 0 : 1;
}
