// The launcher and the host it embeds under a window manager (openbox, and
// awesome, which decorates the frameless main window all the same), as a
// user signs in and works: the host's pop-ups placed from a widget's screen
// position open where that widget is, right after sign-in (the window
// manager centred the main window) and after the main window was dragged by
// its title bar or by the window manager; the host's windows, a modal one
// included, and the alarm card stay above the main window; the first alarm
// card of the session opens its alarm when pressed; the live tool bar's record
// icon takes a click on any of its parts and the bar stays. Screenshots of each
// step are kept in the test's folder. Places, stacking and the tool bar's shape
// are read from the X server.

#include "launcherdesk.h"
#include "testpaths.h"
#include "windowmanager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <signal.h>
#include <sys/prctl.h>
#include "testskip.h"

using namespace desk;

namespace {

const QString kCompany = QStringLiteral("20001");
// How long a window of the host may take to come or go after a click: the
// host, the X server and the window manager answer late on a busy machine.
const int kHostWindowMs = 30000;
// How long a program may take to start, sign in or answer a step on a busy
// machine.
const int kStepMs = 60000;

QString shotDir()
{
    return tavloTestDir() + QStringLiteral("/MainFrame/tst_mf_hostwm/shots");
}

QString commOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// The window's shape, in its own coordinates: the tool bar is cut to its
// visible controls.
QVector<QRect> shapeOf(qulonglong wid)
{
    QVector<QRect> out;
    int count = 0;
    int ordering = 0;
    XRectangle *rects = XShapeGetRectangles(QX11Info::display(), Window(wid), ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i)
        out << QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    if (rects)
        XFree(rects);
    return out;
}

// The recording time label ("录制中 …") shows while the window records: a
// piece of the shape at the top, left of the quality box and close button.
bool recordingShown(qulonglong bar, int barWidth)
{
    for (const QRect &r : shapeOf(bar))
        if (r.top() < 40 && r.right() < barWidth - 95)
            return true;
    return false;
}

} // namespace

class TestMfHostWm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void hostWindowsFollowAndStayAbove();

private:
    QProcessEnvironment env() const { return environment(m_home.path(), m_tmp.path(), m_sim); }
    qulonglong mainWindow() const { return windowOfSize(m_launcher.processId(), QSize(1366, 768)); }
    qint64 hostPid() const;
    // The host's visible windows that are not its embedded main window.
    QList<qulonglong> hostWindows() const;
    // The host window that came up since the list before; 0 while none.
    qulonglong newHostWindow(const QList<qulonglong> &before) const;
    // What a wait for a new host window saw: the host's windows before, its
    // visible ones now and which of those the window manager stacks.
    QString hostWindowsSeen(const QList<qulonglong> &before) const;
    QList<QJsonObject> requests(const QString &path) { return requestsTo(m_sim, path); }
    void shot(const QString &file) const;
    // Opens the organisation drop-down from its head (window point at), checks
    // it opens under the head and above the main window, and closes it.
    void checkOrgDropDown(const QString &step);
    // Rests the pointer on a play window (window point at): its tool bar must
    // lie on that window, above the main window.
    void checkToolBar(const QString &step);
    // Clicks the bar's record icon at its left edge, middle and right edge:
    // each click starts or stops a recording, and the bar stays.
    void checkRecordIcon(const QString &step, qulonglong bar);
    // Both; false when one failed.
    bool checkPopups(const QString &step);

    CloudSimProcess m_sim;
    QTemporaryDir m_prog;
    QTemporaryDir m_home;
    QTemporaryDir m_tmp;
    QProcess m_launcher;
    qulonglong m_main = 0;
};

void TestMfHostWm::initTestCase()
{
    if (const char* missing = missingForDesk())
        TAVLO_SKIP_OR_FAIL(missing);
    QVERIFY2(testwm::ready(), "no window manager runs (TAVLO_TEST_WM=openbox through ownxserver.sh)");
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // No playback: its button brings up the host's modal "操作无权限".
    QVERIFY(m_sim.post("/__admin/session", R"({"menus":[{"id":9,"name":"消息","permission":1},
        {"id":11,"name":"云台","permission":1},{"id":14,"name":"本地录像","permission":1}]})").status == 200);
    QVERIFY(m_prog.isValid() && m_home.isValid() && m_tmp.isValid());
    QDir(shotDir()).removeRecursively();
    QDir().mkpath(shotDir());
    QVERIFY(prepareFolder(m_prog.path(), m_home.path(), m_sim, tavloBinDir() + "/module/Dazozid/Dazozid"));
    QVERIFY(seedFirstScreen(env(), kCompany));
}

void TestMfHostWm::cleanupTestCase()
{
    endLauncher(m_launcher);
}

// A failure's screen is kept where no later run clears it, its path printed.
void TestMfHostWm::cleanup()
{
    if (!QTest::currentTestFailed())
        return;
    const QString dir = tavloTestDir() + QStringLiteral("/MainFrame/tst_mf_hostwm/failures");
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("/%1-%2.png")
                                   .arg(QLatin1String(QTest::currentTestFunction()),
                                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")));
    if (QGuiApplication::primaryScreen()->grabWindow(0).save(file))
        qInfo("the screen at the failure: %s", qPrintable(file));
    else
        qWarning("the screen at the failure could not be saved to %s", qPrintable(file));
}

qint64 TestMfHostWm::hostPid() const
{
    for (qint64 pid : childrenOf(m_launcher.processId()))
        if (commOf(pid) == QLatin1String("Dazozid"))
            return pid;
    return 0;
}

QList<qulonglong> TestMfHostWm::hostWindows() const
{
    QList<qulonglong> out;
    // The ones the window manager manages, and the tool bars, which are out
    // of its hands.
    for (qulonglong id : windows(hostPid()))
        if (testwm::stacking().contains(xcb_window_t(id)) || testwm::overrideRedirect(xcb_window_t(id)))
            out << id;
    return out;
}

qulonglong TestMfHostWm::newHostWindow(const QList<qulonglong> &before) const
{
    for (qulonglong id : hostWindows())
        if (!before.contains(id))
            return id;
    return 0;
}

QString TestMfHostWm::hostWindowsSeen(const QList<qulonglong> &before) const
{
    auto list = [](const QList<qulonglong> &ids) {
        QStringList out;
        for (qulonglong id : ids)
            out << QStringLiteral("0x%1").arg(id, 0, 16);
        return out.join(' ');
    };
    QList<qulonglong> stacked;
    for (xcb_window_t id : testwm::stacking())
        stacked << id;
    const qint64 host = hostPid();
    return QStringLiteral("host %1; before: %2; visible now: %3; stacked: %4")
        .arg(host)
        .arg(list(before), list(windows(host)), list(stacked));
}

void TestMfHostWm::shot(const QString &file) const
{
    QGuiApplication::primaryScreen()->grabWindow(0).save(shotDir() + "/" + file);
}

void TestMfHostWm::checkOrgDropDown(const QString &step)
{
    const QRect main = testwm::onScreen(xcb_window_t(m_main));
    // The head "华东智造科技… (29/36)" above the resource list.
    const QPoint head = main.topLeft() + QPoint(150, 96);
    const QList<qulonglong> before = hostWindows();
    run("xdotool", {"mousemove", QString::number(head.x()), QString::number(head.y()), "click", "1"});
    qulonglong drop = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((drop = newHostWindow(before)) != 0, qPrintable(hostWindowsSeen(before)), kHostWindowMs);
    QTest::qWait(300);
    shot(step + "_orgdropdown.png");
    // It opens beside the resource list, level with the head: at 281,78 of
    // the main window.
    const QRect r = testwm::onScreen(xcb_window_t(drop));
    const QPoint at = r.topLeft() - main.topLeft();
    QVERIFY2(qAbs(at.x() - 281) <= 4 && qAbs(at.y() - 78) <= 4,
             qPrintable(QString("%1: drop-down at %2,%3 of the main window").arg(step).arg(at.x()).arg(at.y())));
    QVERIFY2(testwm::stackedAbove(xcb_window_t(drop), xcb_window_t(m_main)),
             qPrintable(step + ": the drop-down lies under the main window"));
    // Its close button.
    run("xdotool", {"mousemove", QString::number(r.right() - 28), QString::number(r.top() + 17), "click", "1"});
    QTRY_VERIFY_WITH_TIMEOUT(!hostWindows().contains(drop), kHostWindowMs);
}

void TestMfHostWm::checkToolBar(const QString &step)
{
    const QRect main = testwm::onScreen(xcb_window_t(m_main));
    // The middle window of the 3 x 3 grid (x 643-1002, y 318-517 of the main window).
    const QPoint rest = main.topLeft() + QPoint(822, 417);
    const QList<qulonglong> before = hostWindows();
    // The first entry asks for the camera's details, a later one shows the bar.
    qulonglong bar = 0;
    for (int i = 0; i < 20 && !bar; ++i) {
        run("xdotool", {"mousemove", QString::number(main.left() + 30), QString::number(main.top() + 400)});
        QTest::qWait(100);
        run("xdotool", {"mousemove", QString::number(rest.x()), QString::number(rest.y())});
        (void)QTest::qWaitFor([&] { return (bar = newHostWindow(before)) != 0; }, 500);
    }
    QVERIFY2(bar, qPrintable(step + ": no tool bar"));
    QTest::qWait(300);
    shot(step + "_toolbar.png");
    const QRect r = testwm::onScreen(xcb_window_t(bar));
    QVERIFY2(r.left() <= rest.x() && r.right() >= rest.x() && r.top() > rest.y() - 110 && r.bottom() < rest.y() + 110,
             qPrintable(QString("%1: tool bar %2,%3 %4x%5 for the window under %6,%7")
                            .arg(step)
                            .arg(r.left())
                            .arg(r.top())
                            .arg(r.width())
                            .arg(r.height())
                            .arg(rest.x())
                            .arg(rest.y())));
    QVERIFY2(testwm::aboveOnScreen(xcb_window_t(bar), xcb_window_t(m_main)),
             qPrintable(step + ": the tool bar lies under the main window"));
    checkRecordIcon(step, bar);
    if (QTest::currentTestFailed())
        return;
    // Off the grid: the bar goes.
    run("xdotool", {"mousemove", QString::number(main.left() + 30), QString::number(main.top() + 400)});
}

void TestMfHostWm::checkRecordIcon(const QString &step, qulonglong bar)
{
    const QRect r = testwm::onScreen(xcb_window_t(bar));
    // The button row, centred at the bar's foot: a margin, the 20 x 20
    // buttons (capture, record, sound, talk, PTZ; the last two where the
    // camera has them) a gap apart, a margin; margin and gap are 20 on a wide
    // bar, 5 on a narrow one. Its buttons are counted from the shape: the
    // row's whole rectangle, or the icons drawn in it.
    const int gap = r.width() > 331 ? 20 : 5;
    QRect row;
    for (const QRect &piece : shapeOf(bar))
        if (piece.top() >= r.height() - 38)
            row |= piece;
    QVERIFY2(row.isValid(), qPrintable(step + ": no button row in the tool bar's shape"));
    const int buttons =
        row.height() == 38 ? (row.width() - gap) / (20 + gap) : qRound((row.width() + gap) / double(20 + gap));
    const int rowWidth = 2 * gap + 20 * buttons + gap * (buttons - 1);
    // The row's whole rectangle places it exactly; the icons drawn, within a pixel.
    const int rowLeft = row.height() == 38 ? row.left() : row.center().x() - rowWidth / 2;
    const QRect icon(r.left() + rowLeft + gap + 20 + gap, r.bottom() + 1 - 38 + 9, 20, 20);
    QVERIFY2(!recordingShown(bar, r.width()), qPrintable(step + ": records before its icon was clicked"));
    const struct
    {
        const char *part;
        int x;
    } clicks[] = {{"left edge", icon.left()},
                  {"middle", icon.center().x()},
                  {"right edge", icon.right()},
                  {"middle", icon.center().x()}};
    bool recording = false;
    for (const auto &c : clicks) {
        run("xdotool", {"mousemove", QString::number(c.x), QString::number(icon.center().y())});
        QTest::qWait(150);
        run("xdotool", {"click", "1"});
        recording = !recording;
        const bool toggled = QTest::qWaitFor([&] { return recordingShown(bar, r.width()) == recording; }, 5000);
        QTest::qWait(300);
        const bool stays =
            hostWindows().contains(bar) && testwm::aboveOnScreen(xcb_window_t(bar), xcb_window_t(m_main));
        if (!toggled || !stays)
            shot(step + "_record_" + QString(c.part).replace(' ', '_') + ".png");
        QVERIFY2(stays, qPrintable(QString("%1: a click on the record icon's %2 hid the tool bar").arg(step, c.part)));
        QVERIFY2(toggled, qPrintable(QString("%1: a click on the record icon's %2 did not %3 the recording")
                                         .arg(step, c.part, recording ? "start" : "stop")));
    }
}

bool TestMfHostWm::checkPopups(const QString &step)
{
    checkOrgDropDown(step);
    if (!QTest::currentTestFailed())
        checkToolBar(step);
    return !QTest::currentTestFailed();
}

void TestMfHostWm::hostWindowsFollowAndStayAbove()
{
    QVERIFY(startLauncher(m_launcher, m_prog.path(), env(), shotDir()));
    signIn(m_launcher.processId());
    QTRY_VERIFY_WITH_TIMEOUT((m_main = mainWindow()) != 0, kStepMs);
    QTRY_VERIFY_WITH_TIMEOUT(hostPid() != 0, kStepMs);
    // The banner layer comes once per run: its close button on the picture's
    // top-right corner, the picture centred on the window.
    QTRY_VERIFY_WITH_TIMEOUT(!requests("/api/user/banner/list").isEmpty(), kStepMs);
    QTest::qWait(1500);
    click(m_main, (1366 - 800) / 2 + 800 - 16, (768 - 480) / 2 + 16);
    QTest::qWait(800);
    // The window manager centred the main window.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(testwm::onScreen(xcb_window_t(m_main)).topLeft(),
             QPoint((screen.width() - 1366) / 2, (screen.height() - 768) / 2));

    // The first alarm card of the session, on the workbench: above the main
    // window, and a press opens the host's tab on its alarm (which marks it read).
    const auto pushed = m_sim.post("/__admin/appcentre/alarm", R"({"encrypted":false})");
    QCOMPARE(pushed.status, 200);
    const QString alarmId = pushed.json().value("data").toObject().value("alarm").toObject().value("id").toString();
    QVERIFY(!alarmId.isEmpty());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint card(area.right() - 200, area.bottom() - 60);
    qulonglong cardWindow = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (qulonglong id : windows(m_launcher.processId()))
                if (testwm::onScreen(xcb_window_t(id)).contains(card) && id != m_main)
                    cardWindow = id;
            return cardWindow != 0;
        }(),
        kStepMs);
    QTest::qWait(300);
    shot("alarmcard.png");
    // The window manager stacks a window it maps a moment after it maps it.
    QTRY_VERIFY2_WITH_TIMEOUT(testwm::stackedAbove(xcb_window_t(cardWindow), xcb_window_t(m_main)),
                              "the card lies under the main window", kHostWindowMs);
    run("xdotool", {"mousemove", QString::number(card.x()), QString::number(card.y()), "click", "1"});
    // Its alarm is opened, and so marked read.
    const QString read = QStringLiteral("{\"id\":%1}").arg(alarmId);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QJsonObject &r : requests("/api/msg/update/read"))
                if (r.value("body").toString() == read)
                    return true;
            return false;
        }(),
        kStepMs);
    // And the host's tab shows it: the host draws its window (a blank page
    // had every pixel white).
    QTRY_VERIFY_WITH_TIMEOUT(colours(grab(m_main, shotDir() + "/alarmopened.png").copy(0, 90, 1366, 678)) > 20, kStepMs);

    // The live view ("预览"): it plays its first screen.
    click(m_main, 32, 150);
    QTRY_VERIFY_WITH_TIMEOUT(requests("/vistrea/v1/stream/open").size() >= 9, kStepMs);
    QTest::qWait(2500);
    shot("liveview.png");

    if (!checkPopups("signedin"))
        return;

    // Dragged by its title bar to the top-left part of the screen.
    const QRect was = testwm::onScreen(xcb_window_t(m_main));
    const QPoint grip = was.topLeft() + QPoint(300, 20);
    const QPoint to = QPoint(40, 30);
    run("xdotool", {"mousemove", QString::number(grip.x()), QString::number(grip.y()), "mousedown", "1"});
    for (int i = 1; i <= 5; ++i) {
        const QPoint p = grip + (to - was.topLeft()) * i / 5;
        run("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y())});
        QTest::qWait(50);
    }
    run("xdotool", {"mouseup", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(testwm::onScreen(xcb_window_t(m_main)).topLeft(), to, kHostWindowMs);
    QTest::qWait(500);
    shot("dragged.png");

    if (!checkPopups("dragged"))
        return;

    // Moved by the window manager (as its keyboard or Alt-drag moves do).
    run("xdotool", {"windowmove", QString::number(m_main), "400", "250"});
    QTRY_COMPARE_WITH_TIMEOUT(testwm::onScreen(xcb_window_t(m_main)).topLeft(), QPoint(400, 250), kHostWindowMs);
    QTest::qWait(500);
    if (!checkPopups("wmmoved"))
        return;
    // A modal window of the host: "操作无权限" (the member may not play back
    // here). It stays above the main window when the main window is pressed.
    const QList<qulonglong> before = hostWindows();
    click(m_main, 32, 255);
    qulonglong modal = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((modal = newHostWindow(before)) != 0, qPrintable(hostWindowsSeen(before)), kHostWindowMs);
    // Above it on the X server, as the user sees them (awesome's list of its
    // windows in stacking order keeps a transient under its raised owner).
    QTRY_VERIFY2_WITH_TIMEOUT(testwm::aboveOnScreen(xcb_window_t(modal), xcb_window_t(m_main)),
                              "the host's modal window lies under the main window", kHostWindowMs);
    click(m_main, 700, 15);
    QTest::qWait(500);
    shot("modal.png");
    QVERIFY2(testwm::aboveOnScreen(xcb_window_t(modal), xcb_window_t(m_main)),
             "the host's modal window went under the main window when that was pressed");

}

QTEST_MAIN(TestMfHostWm)
#include "tst_mf_hostwm.moc"
