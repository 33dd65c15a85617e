// The update orchestration of the main window against the simulator: the
// version check of the application tiles (empty stored version, new
// applications sharing five slots), version replies while hidden, with the
// About window open, full offers, a forced launcher offer, a refused start
// and an optional launcher offer that the user closed.

#include "orchestrationsupport.h"

#include "curverwnd.h"
#include "mainforceupwnd.h"
#include "newversionwnd.h"
#include "upctrlwnd.h"
#include "upinfoitem.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include "testskip.h"

using namespace mfwin;
using namespace mfup;

class TestMfupOrchestration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void hiddenRepliesIgnored();
    void emptyStoredVersionStopsThePass();
    void installerDoneBeforeItsStartIsTold();
    void sixNewApplications();
    void forcedLauncherOffer();
    void aboutOpenTakesTheVersions();
    void fullOfferFetchesOnlyTheHighest();
    void refusedStartShowsFailure();
    void declinedOfferWaitsForTheNextVersion_data();
    void declinedOfferWaitsForTheNextVersion();

private:
    QString url(const QString &name) const { return m_sim.httpUrl().toString() + "/packages/" + name; }
    int tileState(int id) const { return m_win.tile(id) ? m_win.tile(id)->installState() : -1; }

    CloudSimProcess m_sim;
    Window m_win;
};

void TestMfupOrchestration::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    QVERIFY2(prepare(m_sim), qPrintable(m_sim.errorString()));
    signIn();
    QVERIFY(m_win.open(false));
    m_win.frame->setInstallCheckMs(200);
    QTRY_VERIFY_WITH_TIMEOUT(!m_win.frame->appItems().isEmpty(), 15000);
    QVERIFY(m_win.frame->newAppInstalls().isEmpty());
}

void TestMfupOrchestration::cleanupTestCase()
{
    m_win.frame.reset();
}

void TestMfupOrchestration::hiddenRepliesIgnored()
{
    MainFrame *f = m_win.frame.get();
    f->hide();
    f->slot_getVer(verReply({verEntry(0, "3.3.0.0", url("x"), 0, 0, 10)}), 0, 0);
    QVERIFY(f->upCtrlWnd()->mainItem()->getCurStat() == -1);
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f));
}

void TestMfupOrchestration::emptyStoredVersionStopsThePass()
{
    MainFrame *f = m_win.frame.get();
    // 4001 has an empty stored version: 4002 after it is not looked at.
    writeVersions("<appver app_id=\"4001\" ver=\"\"/>");
    f->readLocaVerInfo();
    f->OnGetAppListSlot(appList({appEntry(4001, "1.1", url("a.run")), appEntry(4002, "1.0", url("b.run"))}));
    QCOMPARE(tileState(4002), 0);
    QVERIFY(f->newAppInstalls().isEmpty());
    QVERIFY(f->taskAppIds().isEmpty());
}

void TestMfupOrchestration::installerDoneBeforeItsStartIsTold()
{
    MainFrame *f = m_win.frame.get();
    const QString path = f->programDir() + "/module/App5101/App5101";
    QFile::remove(path);
    // Still downloading when the start is told: only this case's steps run.
    QVERIFY(putPackage(m_sim, "app5101.run", installer(path) + QByteArray(60000, '#'), "&pace=1000"));
    f->OnGetAppListSlot(appList({appEntry(5101, "1.0", url("app5101.run"))}));
    QCOMPARE(tileState(5101), 3);
    // A quick installer has written the program before its start reaches the
    // window (a busy machine): that is an installed program, not a failure.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile program(path);
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\nsleep 600\n");
    program.close();
    f->slot_fullStartInstall(5101, "1.0");
    QTRY_COMPARE_WITH_TIMEOUT(tileState(5101), 0, 15000);
    QVERIFY(!f->newAppInstalls().contains(5101));
    QCOMPARE(f->localVersions().value(5101), QString("1.0"));
}

void TestMfupOrchestration::sixNewApplications()
{
    MainFrame *f = m_win.frame.get();
    // Five paced downloads that take a while, and one quick.
    QJsonArray entries;
    for (int id = 5001; id <= 5006; ++id) {
        const QString path = f->programDir() + QString("/module/App%1/App%1").arg(id);
        QFile::remove(path);
        const QByteArray body = installer(path) + QByteArray(60000, '#');
        QVERIFY(putPackage(m_sim, QString("app%1.run").arg(id), body, id == 5001 ? "" : "&pace=4000"));
        entries.append(appEntry(id, "1.0", url(QString("app%1.run").arg(id))));
    }
    // Nothing to install it from: left alone.
    entries.append(appEntry(5007, "1.0", QString()));
    f->OnGetAppListSlot(appList(entries));
    QCOMPARE(tileState(5007), 0);
    QCOMPARE(f->newAppInstalls(), (QList<int>{5001, 5002, 5003, 5004, 5005}));
    QCOMPARE(f->newAppWaiting(), QList<int>{5006});
    QCOMPARE(tileState(5001), 3);
    QCOMPARE(tileState(5006), 5);
    // 5001 arrives, its installer creates the program, the check finds it:
    // installed, and the waiting one starts.
    QTRY_COMPARE_WITH_TIMEOUT(tileState(5001), 0, 15000);
    QVERIFY(QFile::exists(f->programDir() + "/module/App5001/App5001"));
    QCOMPARE(f->localVersions().value(5001), QString("1.0"));
    QTRY_VERIFY(f->newAppInstalls().contains(5006));
    QVERIFY(f->newAppWaiting().isEmpty());
    QCOMPARE(tileState(5006), 3);
    // Leave the rest: the next list cancels nothing but replaces the tiles.
    for (int id : f->taskAppIds().keys())
        f->engine().delOneTask(id);
}

void TestMfupOrchestration::aboutOpenTakesTheVersions()
{
    MainFrame *f = m_win.frame.get();
    CCurVerWnd *about = f->curVerWnd();
    about->setCurState(1);
    about->show();
    f->slot_getVer(verReply({verEntry(0, "3.2.1.9", url("l.7z"), 0, 0, 10)}), 0, 0);
    QVERIFY(!f->mainNewVerWnd());
    QCOMPARE(about->curPage(), 1);
    // A failed request: failed.
    f->slot_getVer("boom", 0, 4);
    QCOMPARE(about->curPage(), 3);
    f->slot_getVer(R"({"code":"92000","msg":"newest"})", 0, 0);
    QCOMPARE(about->curPage(), 2);
    about->hide();
}

void TestMfupOrchestration::fullOfferFetchesOnlyTheHighest()
{
    MainFrame *f = m_win.frame.get();
    const QString path = f->programDir() + "/module/App6001/App6001";
    f->appPaths().insert(6001, path);
    QVERIFY(putPackage(m_sim, "full1.run", installer(path)));
    QVERIFY(putPackage(m_sim, "full2.run", installer(path)));
    QMap<int, versionInfo> map{{101, mkVer("1.1", 1, 0, 1)}, {102, mkVer("1.2", 1, 0, 1)}};
    map[101].strPackageUrl = url("full1.run");
    map[102].strPackageUrl = url("full2.run");
    map[101].nAppId = map[102].nAppId = 6001;
    f->slot_rtnwUp(map, 1, 6001, 0);
    QTRY_COMPARE_WITH_TIMEOUT(packageRequests(m_sim, "full2.run"), 1, 10000);
    QCOMPARE(packageRequests(m_sim, "full1.run"), 0);
}

void TestMfupOrchestration::refusedStartShowsFailure()
{
    MainFrame *f = m_win.frame.get();
    f->OnGetAppListSlot(appList({appEntry(7001, "1.0", url("none.run"))}));
    f->engine().delAllTask();
    f->appPaths().insert(7001, "relative/App7001");
    QMap<int, versionInfo> map{{101, mkVer("1.1", 1, 1)}};
    f->slot_rtnwUp(map, 0, 7001, 1);
    QCOMPARE(tileState(7001), 3);
    QTRY_COMPARE(tileState(7001), 4);
}

void TestMfupOrchestration::forcedLauncherOffer()
{
    MainFrame *f = m_win.frame.get();
    QVERIFY(putPackage(m_sim, "launcher.7z", QByteArray(400000, 'z'), "&pace=40000"));
    bool clicked = false;
    QTimer::singleShot(200, f, [&] {
        CNewVersionWnd *prompt = f->mainNewVerWnd();
        QVERIFY(prompt && prompt->isVisible());
        QVERIFY(prompt->findChild<QPushButton *>("closeBtn")->isHidden());
        saveShot(prompt, "orchestration_forced_prompt");
        QTest::mouseClick(prompt->findChild<QPushButton *>("updateBtn"), Qt::LeftButton);
        clicked = true;
    });
    f->slot_getVer(verReply({verEntry(0, "3.2.1.9", url("launcher.7z"), 0, 1, 390)}), 0, 0);
    QVERIFY(clicked);
    QVERIFY(!f->isVisible());
    MainForceUpWnd *forced = f->forceUpWnd();
    QVERIFY(forced && forced->isVisible());
    auto *bar = forced->findChild<QProgressBar *>("progressBar");
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() > 0, 10000);
    saveShot(forced, "orchestration_forced_window");
    f->slot_canclDwn(0);
    forced->hide();
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f));
}

namespace {

// Leaves the launcher's prompt as told ("closeBtn", "Esc", or the program's
// reject) once it is up, and counts how often it came.
struct PromptWatch
{
    QTimer poll;
    int shown = 0;
    bool closable = false;

    PromptWatch(MainFrame *frame, const QString &how)
    {
        QObject::connect(&poll, &QTimer::timeout, [this, frame, how] {
            CNewVersionWnd *prompt = frame->mainNewVerWnd();
            if (!prompt || !prompt->isVisible())
                return;
            poll.stop();
            ++shown;
            auto *close = prompt->findChild<QPushButton *>("closeBtn");
            closable = close->isVisible();
            if (how == "closeBtn")
                QTest::mouseClick(close, Qt::LeftButton);
            else if (how == "Esc")
                QTest::keyClick(prompt, Qt::Key_Escape);
            else
                prompt->reject();
        });
        poll.start(50);
    }
};

} // namespace

void TestMfupOrchestration::declinedOfferWaitsForTheNextVersion_data()
{
    QTest::addColumn<QString>("decline");
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("forced");
    QTest::addColumn<bool>("offered");
    QTest::newRow("closed; the same version") << "closeBtn" << "3.2.1.9" << 0 << false;
    QTest::newRow("Esc; the same version") << "Esc" << "3.2.1.9" << 0 << false;
    QTest::newRow("closed; a newer version") << "closeBtn" << "3.2.1.10" << 0 << true;
    QTest::newRow("closed; the same version, forced now") << "closeBtn" << "3.2.1.9" << 1 << true;
}

// An optional launcher version whose prompt was closed is not offered again
// in that run of the launcher, a restart to sign-in included; the update
// manager still has it, the About window's 点击更新 still offers it, and a
// newer or forced version is offered.
void TestMfupOrchestration::declinedOfferWaitsForTheNextVersion()
{
    QFETCH(QString, decline);
    QFETCH(QString, next);
    QFETCH(int, forced);
    QFETCH(bool, offered);
    // A launcher started afresh.
    qunsetenv("QVTAVLO_DECLINED_UPDATES");
    QVERIFY(m_win.open(false));
    MainFrame *f = m_win.frame.get();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    const QByteArray first = verReply({verEntry(0, "3.2.1.9", url("l.7z"), 0, 0, 10)});
    {
        PromptWatch watch(f, decline);
        f->slot_getVer(first, 0, 0);
        QCOMPARE(watch.shown, 1);
        QVERIFY(watch.closable);
    }
    QVERIFY(!f->mainNewVerWnd());
    // Asked again in the same launcher: no prompt.
    {
        PromptWatch watch(f, "reject");
        f->slot_getVer(first, 0, 0);
        QCOMPARE(watch.shown, 0);
    }

    // Signed in elsewhere: the launcher starts again at the sign-in.
    const int restarts = m_win.restarts;
    f->slot_anotherLogin("elsewhere");
    QCOMPARE(m_win.restarts, restarts + 1);
    QVERIFY(m_win.open(false));
    f = m_win.frame.get();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    {
        PromptWatch watch(f, "reject");
        f->slot_getVer(verReply({verEntry(0, next, url("l.7z"), 0, forced, 10)}), 0, 0);
        QCOMPARE(watch.shown, offered ? 1 : 0);
        QCOMPARE(watch.closable, offered && forced == 0);
    }
    QCOMPARE(f->upCtrlWnd()->mainItem()->getCurStat(), 0);
    QVERIFY(f->upCtrlWnd()->mainItem()->offeredVer().endsWith(next));
    if (!offered) {
        // Asked for from the About window: offered all the same.
        PromptWatch asked(f, "reject");
        f->slot_abtClkRgtUp({mkVer(next, 10)}, {}, 1);
        QCOMPARE(asked.shown, 1);
    }
}

QTEST_MAIN(TestMfupOrchestration)
#include "tst_mfup_orchestration.moc"
