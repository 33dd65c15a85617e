// hostbench: the host program's cost of playing, against the play windows
// alone. Under xvfb-run:
//   xvfb-run -a -s "-screen 0 1920x1080x24" hostbench [--cameras 16] [--seconds 60]
//
// Each run settles as long as it is measured (at most 5 s) before it is.
//
// (b) the host: the launcher stand-in starts Dazozid (a copy in a folder of
//     its own) with a first screen of N demo cameras in a square layout;
//     the host process's CPU time and resident memory are read from /proc
//     while it plays, and once more with an empty screen (idle). The size of
//     its play windows is read from the X server.
// (a) the play windows alone, as liveplaybench builds them, at that size.
// Prints CPU seconds per second of both, their ratio, and the host's RSS,
// and, from the host's log, the time from the stand-in's start of the host process (as the
// launcher starts it when the user opens its tab; the stand-in's own start is not counted) to its first
// window's request and to the first, median and last picture of its screen
// (the headline: what the user waits for), and the windows that ended in a
// text instead (a screen of more cameras than the demo company has online
// without a code is filled with its others, which end in their texts).
// The simulator's clips are made (and cached) by a warm-up run first.

#include "benchchild.h"
#include "benchplaywall.h"
#include "childwndplay.h"
#include "cloudsimprocess.h"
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
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

// Before a run is measured it settles as long as it is measured, at most 5 s.
int settleMs(double seconds)
{
    return int(std::min(5000.0, seconds * 1000));
}

using Camera = BenchCamera;

// ---- (a) the play windows alone, in a child process ----

int runWindows(const std::vector<Camera>& cameras, double seconds, const QString& serverUrl, int width, int height)
{
    BenchPlayWall wall(serverUrl, int(cameras.size()), width, height);
    if (!wall.ok()) {
        std::fprintf(stderr, "hostbench: %s\n", qPrintable(wall.error()));
        return 1;
    }
    const std::vector<CChildWndPlay*>& windows = wall.windows();
    std::vector<bool> playing(cameras.size(), false);
    for (size_t i = 0; i < windows.size(); ++i) {
        QObject::connect(windows[i], &CChildWndPlay::SetMessageSig, windows[i], [&playing, i](int msg, bool) {
            if (msg == PLAY_INFO_ISPLAYING)
                playing[i] = true;
        });
    }
    QApplication::processEvents();
    for (size_t i = 0; i < cameras.size(); ++i) {
        windows[i]->SetCameraInfo(BenchPlayWall::cameraRecord(cameras[i], cameras[i].id));
        windows[i]->StartPlay(false);
    }
    const auto started = [&playing] { return long(std::count(playing.begin(), playing.end(), true)); };
    if (!benchWaitUntil([&] { return started() == long(playing.size()); }, 30000)) {
        std::fprintf(stderr, "hostbench: %ld of %zu play windows showed a picture within 30 s\n", started(),
                     playing.size());
        return 1;
    }
    const BenchMeasure m = benchMeasureEvents([] { return 0L; }, settleMs(seconds) / 1000.0, seconds);
    std::printf("RESULT cpu=%.3f wall=%.3f rss=%ld playing=%ld\n", m.after.cpuSeconds - m.before.cpuSeconds, m.wall,
                m.after.maxRssKb, started());
    std::fflush(stdout);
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

double bootClockMs()
{
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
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

// What the host's log says of its windows' first pictures: the wall-clock
// time of each camera's first picture, and the text of those without one.
struct ScreenPictures
{
    QMap<QString, qint64> pictureAtMs; // by "serial/channel"
    QMap<QString, qint64> requestAtMs; // when that window asked for its stream
    QMap<QString, QString> texts;      // by "serial/channel", those without a picture
    int settled() const { return pictureAtMs.size() + texts.size(); }
};

ScreenPictures screenPictures(const QString& logFile)
{
    ScreenPictures out;
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    static const QRegularExpression picture(QStringLiteral("first picture of (\\S+): .* put ([\\d.]+) .* at (\\d+)$"));
    static const QRegularExpression none(QStringLiteral("no picture of (\\S+): ([^;]*);"));
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        QRegularExpressionMatch m = picture.match(line);
        if (m.hasMatch()) {
            if (!out.pictureAtMs.contains(m.captured(1))) {
                out.pictureAtMs.insert(m.captured(1), m.captured(3).toLongLong());
                out.requestAtMs.insert(m.captured(1), m.captured(3).toLongLong() - qint64(m.captured(2).toDouble()));
            }
            out.texts.remove(m.captured(1));
            continue;
        }
        m = none.match(line);
        if (m.hasMatch() && !out.pictureAtMs.contains(m.captured(1)))
            out.texts.insert(m.captured(1), m.captured(2));
    }
    return out;
}

struct HostResult
{
    bool ok = false;
    double cpuPerSecond = 0;
    long rssKb = 0;
    QSize cell;
    // From the launcher's start of the host process (the user's action: the
    // stand-in's own start before it is not part of the wait), ms to its
    // screen's first and last picture; -1 without one.
    double firstPictureMs = -1;
    double medianPictureMs = -1;
    double lastPictureMs = -1;
    double firstRequestMs = -1; // to the first window's request for its stream
    double medianRouteMs = -1;  // request to picture, the windows' median
    double hostExecMs = -1;     // to the host process's own start (10 ms steps)
    double standInMs = -1;      // the stand-in's own start, before the clock
    int pictures = 0;
    QMap<QString, QString> texts;
    QString error; // why !ok
};

HostResult runHost(CloudSimProcess& sim, const std::vector<Camera>& cameras, double seconds)
{
    const QString serverUrl = sim.httpUrl().toString(QUrl::StripTrailingSlash);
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
    const QStringList args{QStringLiteral("--wait"), QStringLiteral("--host"), prog.filePath(QStringLiteral("Dazozid")),
                           QStringLiteral("--arg"), QStringLiteral("ServerUrl=") + serverUrl,
                           QStringLiteral("--arg"), QStringLiteral("Phone=") + phone,
                           QStringLiteral("--arg"), QStringLiteral("CompanyId=20001"),
                           QStringLiteral("--arg"), QStringLiteral("UserId=10086"),
                           QStringLiteral("--arg"), QStringLiteral("Show=false")};
    sim.reset();
    const qint64 startedAtMs = QDateTime::currentMSecsSinceEpoch();
    const double startedBootMs = bootClockMs();
    standIn.start(bin + QStringLiteral("/launcherstandin"), args);
    // The session the launcher hands over, its tokens issued by the
    // simulator as at a sign-in (the stand-in's clock of the host's start
    // comes after them).
    const QJsonObject tokens = BenchPlayWall::tokens();
    for (const auto& secret : {std::make_pair("Token", "token"), std::make_pair("RefreshToken", "refreshToken"),
                               std::make_pair("AccessToken", "accessToken"),
                               std::make_pair("TrustAccessToken", "trustAccessToken")})
        standIn.write(QStringLiteral("secret %1=%2\n")
                          .arg(QLatin1String(secret.first), tokens.value(QLatin1String(secret.second)).toString())
                          .toUtf8());
    standIn.write("start\n");
    qint64 hostPid = 0;
    qint64 hostStartAtMs = 0; // wall clock, when the stand-in starts the host
    unsigned long hostWindow = 0;
    QElapsedTimer waited;
    waited.start();
    while ((!hostPid || !hostWindow) && waited.elapsed() < 30000 && standIn.state() != QProcess::NotRunning) {
        standIn.waitForReadyRead(100);
        while (standIn.canReadLine()) {
            const QString line = QString::fromUtf8(standIn.readLine()).trimmed();
            if (line.startsWith(QLatin1String("host starting at ")))
                hostStartAtMs = line.mid(17).toLongLong();
            else if (line.startsWith(QLatin1String("host pid ")))
                hostPid = line.mid(9).toLongLong();
            else if (line.startsWith(QLatin1String("embedded ")))
                hostWindow = line.mid(9).toULong();
        }
    }
    if (hostPid) {
        // The process's start time, in clock ticks since boot.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(hostPid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (f.size() > 19)
                result.hostExecMs = f.at(19).toDouble() * 1000.0 / double(sysconf(_SC_CLK_TCK)) - startedBootMs;
        }
    }
    // The clock: the stand-in's start of the host (its own start if it did
    // not say when).
    const qint64 t0 = hostStartAtMs ? hostStartAtMs : startedAtMs;
    result.standInMs = double(t0 - startedAtMs);
    if (result.hostExecMs >= 0)
        result.hostExecMs -= result.standInMs;
    if (!hostPid || !hostWindow)
        result.error = hostPid ? QStringLiteral("the host's window was not embedded within 30 s")
                               : QStringLiteral("the launcher stand-in did not start the host");
    if (hostPid && hostWindow) {
        // Every window ends in a picture or a text (a camera without a picture
        // may wait for the first-frame time-out, 30 s).
        const QString logFile = prog.filePath(QStringLiteral("log/Dazozid.log"));
        QElapsedTimer screenWait;
        screenWait.start();
        while (!cameras.empty() && screenPictures(logFile).settled() < int(cameras.size())
               && screenWait.elapsed() < 45000)
            QThread::msleep(200);
        QThread::msleep(ulong(settleMs(seconds)));
        const ScreenPictures screen = screenPictures(logFile);
        result.pictures = screen.pictureAtMs.size();
        result.texts = screen.texts;
        if (!screen.pictureAtMs.isEmpty()) {
            QList<qint64> at = screen.pictureAtMs.values();
            std::sort(at.begin(), at.end());
            result.firstPictureMs = double(at.first() - t0);
            result.lastPictureMs = double(at.last() - t0);
            std::vector<double> sinceStart;
            for (qint64 t : at)
                sinceStart.push_back(double(t - t0));
            result.medianPictureMs = benchMedian(sinceStart);
            QList<qint64> asked = screen.requestAtMs.values();
            std::sort(asked.begin(), asked.end());
            result.firstRequestMs = double(asked.first() - t0);
            std::vector<double> route;
            for (auto it = screen.pictureAtMs.cbegin(); it != screen.pictureAtMs.cend(); ++it)
                route.push_back(double(it.value() - screen.requestAtMs.value(it.key())));
            result.medianRouteMs = benchMedian(route);
        }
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
        if (u1.rssKb <= 0)
            result.error = QStringLiteral("the host ended while measured");
        else if (!cameras.empty() && !result.cell.isValid())
            result.error = QStringLiteral("the host's %1 play windows were not found on the screen").arg(cameras.size());
        // HOSTBENCH_KEEP_LOG=DIR keeps the playing host's log there, for a
        // trace of its start.
        const QString keep = qEnvironmentVariable("HOSTBENCH_KEEP_LOG");
        if (!keep.isEmpty() && !cameras.empty()) {
            QDir().mkpath(keep);
            const QString to = QDir(keep).filePath(QStringLiteral("Dazozid-%1.log").arg(startedAtMs));
            QFile::copy(logFile, to);
            std::fprintf(stderr, "hostbench: host started at %lld, log kept in %s\n", startedAtMs, qPrintable(to));
        }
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
    const std::vector<Camera> cameras = benchDemoCameras(QStringLiteral(TAVLO_SOURCE_DIR "/tools/cloudsim/data/demo.json"),
                                                         parser.value(camerasOption).toInt(), Refill::Others);
    const double seconds = parser.value(secondsOption).toDouble();

    if (parser.value(phaseOption) == QLatin1String("windows")) {
        // The cameras that play: a camera with a code would stop this
        // process at its code prompt.
        std::vector<Camera> playable;
        std::copy_if(cameras.begin(), cameras.end(), std::back_inserter(playable),
                     [](const Camera& c) { return c.playable; });
        const QStringList size = parser.value(sizeOption).split(QLatin1Char('x'));
        return runWindows(playable, seconds, parser.value(serverOption), size.value(0).toInt(), size.value(1).toInt());
    }

    // The tokens of the host and of the windows alone issued with it.
    CloudSimProcess sim;
    QString why;
    const QString serverUrl = BenchPlayWall::startSimulator(&sim, &why);
    if (serverUrl.isEmpty()) {
        std::fprintf(stderr, "hostbench: %s\n", qPrintable(why));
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
    if (windows(1, QSize(320, 180)).isEmpty()) {
        std::fprintf(stderr, "hostbench: the warm-up run of the play windows failed\n");
        return 1;
    }

    const HostResult idle = runHost(sim, {}, seconds);
    const HostResult playing = runHost(sim, cameras, seconds);
    QMap<QByteArray, QByteArray> alone;
    if (playing.ok)
        alone = windows(seconds, playing.cell);
    sim.stop();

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
    // The headline: the screen as the user waits for it, from the host's start.
    std::printf("SCREEN from the host's start: first request %.0f ms (target <= 1000); pictures first / median / last"
                " %.0f / %.0f / %.0f ms (%d of %zu windows; target last <= 2000)\n",
                playing.firstRequestMs, playing.firstPictureMs, playing.medianPictureMs, playing.lastPictureMs,
                playing.pictures, cameras.size());
    std::printf("  request to picture, median of the windows %.0f ms; the host process began at %.0f ms (10-ms"
                " steps); not counted: the launcher stand-in's own start, %.0f ms\n",
                playing.medianRouteMs, playing.hostExecMs, playing.standInMs);
    for (auto it = playing.texts.cbegin(); it != playing.texts.cend(); ++it)
        std::printf("  %s: no picture, shows \"%s\"\n", qPrintable(it.key()), qPrintable(it.value()));
    const int blank = int(cameras.size()) - playing.pictures - playing.texts.size();
    if (blank > 0)
        std::printf("  %d windows with neither a picture nor a text\n", blank);

    // What was not measured fails the run: every camera that plays (online,
    // no code) shows a picture in the host and in the windows alone.
    const int playable = int(std::count_if(cameras.begin(), cameras.end(), [](const Camera& c) { return c.playable; }));
    QStringList failures;
    if (!idle.ok)
        failures << QStringLiteral("the idle host: ") + idle.error;
    if (!playing.ok)
        failures << QStringLiteral("the playing host: ") + playing.error;
    else if (playing.pictures < playable)
        failures << QStringLiteral("the host showed %1 pictures of %2 cameras that play").arg(playing.pictures).arg(playable);
    if (playing.ok && alone.isEmpty())
        failures << QStringLiteral("the play windows alone did not run");
    for (const QString& f : failures)
        std::fprintf(stderr, "hostbench: %s\n", qPrintable(f));
    return failures.isEmpty() ? 0 : 1;
}
