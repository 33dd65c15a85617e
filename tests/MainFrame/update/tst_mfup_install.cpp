// What follows a finished download: install now or later, the streaming
// program running outside, the 10-second watch of a full installer, saving
// finished downloads on quit and picking them up at the next start.

#include "opaquewindows.h"
#include "orchestrationsupport.h"

#include "proclist.h"
#include "upctrluilst.h"
#include "upctrlwnd.h"
#include "upinfoitem.h"

#include <QDomDocument>
#include <QPushButton>
#include <QTabWidget>
#include "testskip.h"

using namespace mfwin;
using namespace mfup;

class TestMfupInstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void launcherLater();
    void streamingProgram();
    void runningHost();
    void installerWatch();
    void retryAfterFailedDownload();
    void saveOnQuitAndPickUp();
    void applicationPickUp();

private:
    int tileState(int id) const { return m_win.tile(id) ? m_win.tile(id)->installState() : -1; }
    // A downloaded row of the application, as after its download.
    UpInfoItem *downloadedRow(int id, const QMap<int, QString> &files, int kind)
    {
        UpCtrlWnd *w = m_win.frame->upCtrlWnd();
        AppInfo app;
        app.appId = id;
        app.appName = QString("应用%1").arg(id);
        app.ver = "9.9";
        app.vecIncVerInfo = {mkVer("9.9", 10, 0, kind)};
        if (id == 0)
            w->initMainUpItem(app.vecIncVerInfo, {}, app.ver);
        else
            w->appOneAppItem(app, 0);
        UpInfoItem *row = id == 0 ? w->mainItem() : w->list()->item(id);
        if (kind == 0)
            for (const QString &folder : files)
                QDir().mkpath(folder);
        row->setCurStat(3);
        row->setVerDecpDir(id, files, kind);
        return row;
    }
    // The version Version.xml holds for an application ("" if none).
    static QString installedVersion(int id)
    {
        QFile file(mfwin::dir() + "/dependConfig/Version.xml");
        QDomDocument doc;
        if (!file.open(QIODevice::ReadOnly) || !doc.setContent(&file))
            return QString();
        const QDomNodeList entries = doc.elementsByTagName("appver");
        for (int i = 0; i < entries.size(); ++i)
            if (entries.at(i).toElement().attribute("app_id").toInt() == id)
                return entries.at(i).toElement().attribute("ver");
        return QString();
    }
    QString download(const QString &name) const { return cacheDir() + "/QvTavlo/UpDownFile/" + name; }

    CloudSimProcess m_sim;
    Window m_win;
};

void TestMfupInstall::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    QVERIFY2(prepare(m_sim), qPrintable(m_sim.errorString()));
    signIn();
    QVERIFY(m_win.open(false));
    m_win.frame->setInstallCheckMs(100);
    QTRY_VERIFY_WITH_TIMEOUT(m_win.tile(1008), 15000);
}

void TestMfupInstall::cleanupTestCase()
{
    if (m_win.frame)
        for (qint64 pid : proclist::findByExe(m_win.frame->appPaths().value(1008)))
            proclist::endProcess(pid, 1000);
    m_win.frame.reset();
}

void TestMfupInstall::launcherLater()
{
    MainFrame *f = m_win.frame.get();
    UpInfoItem *row = downloadedRow(0, {{30201, download("QvTavloClient/v30201")}}, 0);
    // Install from the row asks for confirmation: later keeps the row installable.
    bool asked = false;
    // Without a compositing manager its shadow is what sets it off the white
    // page: a line round the card takes its place.
    bool edged = false;
    answerModal("cancelbtn", &asked, [&edged](QWidget *box) {
        edged = box->property(OpaqueWindows::kEdgeProperty).value<QColor>().isValid()
            && !box->property(OpaqueWindows::kVeilProperty).toBool();
    });
    f->slot_instRgtNw(0, "客户端", "9.9", 0);
    QVERIFY(asked);
    QVERIFY(edged);
    QCOMPARE(row->getCurStat(), 3);
    QVERIFY(!QDir(f->programDir() + "/MainFrameTmpUp").exists());
}

void TestMfupInstall::streamingProgram()
{
    MainFrame *f = m_win.frame.get();
    const QString pusher = f->appPaths().value(1008);
    QVERIFY(QFileInfo(pusher).isExecutable());
    // Not running: installed without a question (an install-only task).
    downloadedRow(1008, {{20002, download("Brightcast/v20002")}}, 0);
    f->slot_instRgtNw(1008, "云直播助手", "9.9", 0);
    QCOMPARE(tileState(1008), 3);
    QCOMPARE(f->upCtrlWnd()->list()->item(1008)->getCurStat(), 4);
    // The install runs on the engine's thread and ends every process of the
    // program before it copies: it must be over (its version written) before
    // one is started below. The package is empty, so no progress is reported.
    QTRY_COMPARE_WITH_TIMEOUT(installedVersion(1008), QString("2.0.2"), 15000);
    f->engine().delAllTask();

    // Running: asked, then ended, then installed.
    qint64 pid = 0;
    QVERIFY(QProcess::startDetached(pusher, {"600"}, QString(), &pid));
    QTRY_VERIFY(!proclist::findByExe(pusher).isEmpty());
    downloadedRow(1008, {{20003, download("Brightcast/v20003")}}, 0);
    f->upCtrlWnd()->list()->item(1008)->setCurStat(3);
    // Later: it keeps running.
    answerModal("instLterPshBut");
    f->slot_instRgtNw(1008, "云直播助手", "9.9", 0);
    QVERIFY(proclist::isRunning(pid));
    QCOMPARE(f->upCtrlWnd()->list()->item(1008)->getCurStat(), 3);
    answerModal("instRgtnwPshBut");
    f->slot_instRgtNw(1008, "云直播助手", "9.9", 0);
    QTRY_VERIFY(!proclist::isRunning(pid));
    QCOMPARE(f->upCtrlWnd()->list()->item(1008)->getCurStat(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(installedVersion(1008), QString("2.0.3"), 15000);
    f->engine().delAllTask();
}

void TestMfupInstall::runningHost()
{
    MainFrame *f = m_win.frame.get();
    QTRY_VERIFY_WITH_TIMEOUT(f->startedApps().value(1).wid > 0, 20000);
    QSignalSpy embedded(f, &MainFrame::sigAppEmbedded);
    m_win.tile(1)->TriggerOpen();
    QVERIFY(embedded.count() > 0 || embedded.wait(15000));
    QTabWidget *tabs = f->findChild<QTabWidget *>("appTabWidget");
    QVERIFY(tabs->indexOf(f->appPage(1)) > 0);
    const int tabsBefore = tabs->count();
    const qint64 host = m_win.pidOf(1);
    QVERIFY(host > 0);
    downloadedRow(1, {{30201, download("Dazozid/v30201")}}, 0);
    // Later: nothing happens.
    answerModal("instLterPshBut");
    f->slot_instRgtNw(1, "视频监控应用", "9.9", 0);
    QCOMPARE(tabs->count(), tabsBefore);
    QVERIFY(proclist::isRunning(host));
    // 继续: the tab goes, the host saves (2025) and ends, then the install starts.
    answerModal("instRgtnwPshBut");
    f->slot_instRgtNw(1, "视频监控应用", "9.9", 0);
    QCOMPARE(tabs->count(), tabsBefore - 1);
    QVERIFY(!f->startedApps().contains(1));
    QCOMPARE(countLines(recordLines("host", host), "msg 2025"), 1);
    QTRY_VERIFY(!proclist::isRunning(host));
    QCOMPARE(m_win.tile(1)->checkState(), 0);
    QCOMPARE(f->upCtrlWnd()->list()->item(1)->getCurStat(), 4);
    QCOMPARE(tileState(1), 3);
    f->engine().delAllTask();
}

void TestMfupInstall::installerWatch()
{
    MainFrame *f = m_win.frame.get();
    f->OnGetAppListSlot(
        appList({appEntry(8001, "2.0", QString()), appEntry(8002, "2.0", QString()), appEntry(8003, "2.0", QString())}));
    f->engine().delAllTask();
    struct Case
    {
        int id;
        int delayMs; // -1: never creates the program
        int tile;
        bool updates; // the program is there before: the installer rewrites it
    };
    for (const Case &c : {Case{8001, 250, 0, false}, Case{8002, -1, 4, false}, Case{8003, 1500, 0, true}}) {
        const QString program = f->programDir() + QString("/module/App%1/App%1").arg(c.id);
        QFile::remove(program);
        if (c.updates) {
            QDir().mkpath(QFileInfo(program).path());
            QFile old(program);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old program");
        }
        f->appPaths().insert(c.id, program);
        const QString run = download(QString("App%1/setup.run").arg(c.id));
        QDir().mkpath(QFileInfo(run).path());
        QFile script(run);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(c.delayMs < 0 ? QByteArray("#!/bin/sh\nexit 0\n") : installer(program, c.delayMs));
        script.close();
        downloadedRow(c.id, {{20000, run}}, 1);
        f->slot_instRgtNw(c.id, "x", "2.0", 0);
        QCOMPARE(tileState(c.id), 3);
        if (c.updates) {
            // The old program file is no sign of a finished install.
            QTest::qWait(700);
            QCOMPARE(tileState(c.id), 3);
        }
        QTRY_COMPARE_WITH_TIMEOUT(tileState(c.id), c.tile, 8000);
        if (c.tile == 0) {
            QVERIFY(QFile::exists(program));
            QCOMPARE(f->localVersions().value(c.id), QString("2.0"));
            QVERIFY(!f->upCtrlWnd()->list()->item(c.id)); // the row is done
        }
    }
    // An installer outside the downloads is never run.
    downloadedRow(8001, {{20000, f->programDir() + "/setup.run"}}, 1);
    f->slot_instRgtNw(8001, "x", "2.0", 0);
    QCOMPARE(tileState(8001), 4);
    QCOMPARE(f->upCtrlWnd()->list()->item(8001)->getCurStat(), 5);
}

void TestMfupInstall::retryAfterFailedDownload()
{
    MainFrame *f = m_win.frame.get();
    const int id = 8101;
    f->OnGetAppListSlot(appList({appEntry(id, "2.0", QString())}));
    f->engine().delAllTask();
    const QString appDir = f->programDir() + "/module/App8101";
    QDir().mkpath(appDir);
    QFile program(appDir + "/App8101");
    QVERIFY(program.open(QIODevice::WriteOnly | QIODevice::Truncate));
    program.write("#!/bin/sh\n");
    program.close();
    f->appPaths().insert(id, program.fileName());

    // The package, which the simulator does not have at first.
    const QString src = cacheDir() + "/retry-src";
    QDir().mkpath(src + "/pkg");
    QFile data(src + "/pkg/data.txt");
    QVERIFY(data.open(QIODevice::WriteOnly | QIODevice::Truncate));
    data.write("new data");
    data.close();
    QProcess sevenZip;
    sevenZip.setWorkingDirectory(src);
    sevenZip.start("7z", {"a", "-bd", src + "/retry.7z", "pkg"});
    QVERIFY(sevenZip.waitForFinished(60000) && sevenZip.exitCode() == 0);
    QFile package(src + "/retry.7z");
    QVERIFY(package.open(QIODevice::ReadOnly));
    const QByteArray bytes = package.readAll();

    versionInfo v = mkVer("2.1", int((bytes.size() + 1023) / 1024), 0, 0, QString(), id);
    v.strPackageUrl = m_sim.httpUrl().toString() + "/packages/retry8101.7z";
    AppInfo app;
    app.appId = id;
    app.appName = QString("应用%1").arg(id);
    app.ver = "2.0";
    app.vecIncVerInfo = {v};
    f->upCtrlWnd()->appOneAppItem(app, 0);
    UpInfoItem *row = f->upCtrlWnd()->list()->item(id);
    QVERIFY(row);
    auto *retry = row->findChild<QPushButton *>("canclPshBut");

    // The download fails, and its task is let go; 重试 once the package is there.
    QSignalSpy firstReports(&f->engine(), &PatchPilot::sigTskStt);
    row->setCurStat(2);
    retry->click();
    QCOMPARE(row->getCurStat(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(row->getCurStat(), 2, 20000);
    QCOMPARE(tileState(id), 4);
    QVERIFY(!firstReports.isEmpty());
    QVERIFY(!f->taskAppIds().contains(firstReports.last().at(0).toInt()));
    QVERIFY(putPackage(m_sim, "retry8101.7z", bytes));
    QSignalSpy reports(&f->engine(), &PatchPilot::sigTskStt);
    // The tile as each report leaves it (the main window takes them first).
    QVector<int> tiles;
    QObject scope;
    connect(&f->engine(), &PatchPilot::sigTskStt, &scope, [&] { tiles.append(tileState(id)); });
    QCOMPARE(retry->text(), QString("重试"));
    retry->click();
    QCOMPARE(row->getCurStat(), 1);

    // One install, of the files downloaded; nothing reports a failure, and
    // the tile goes from installing to done (it shows the failed download
    // until the install starts).
    QTRY_VERIFY_WITH_TIMEOUT(!tiles.isEmpty() && tiles.last() == 0, 20000);
    const QVector<int> fromInstall = tiles.mid(tiles.indexOf(3));
    QVERIFY(tiles.contains(3));
    QVERIFY(!fromInstall.contains(4));
    QCOMPARE(tileState(id), 0);
    QFile installed(appDir + "/data.txt");
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QCOMPARE(installed.readAll(), QByteArray("new data"));
    QSet<int> installs;
    for (const QList<QVariant> &r : qAsConst(reports)) {
        const taskState s = r.at(1).value<taskState>();
        QCOMPARE(s.nProcState, 0);
        if (s.nInsVerIdx > 0)
            installs.insert(r.at(0).toInt());
    }
    QCOMPARE(installs.size(), 1);
}

void TestMfupInstall::saveOnQuitAndPickUp()
{
    MainFrame *f = m_win.frame.get();
    const QString dep = f->programDir() + "/dependConfig/";
    QFile::remove(dep + "MainFrameLstVerInfo.xml");
    QFile::remove(dep + "SubAppLstVerInfo.xml");
    // The launcher's row and one application hold finished downloads.
    downloadedRow(0, {{30201, download("QvTavloClient/v30201")}}, 0);
    f->OnGetAppListSlot(appList({appEntry(1003, "1.4.0", QString(), "Meetlo")}));
    downloadedRow(1003, {{10500, download("Meetlo/v10500")}}, 0);
    f->saveAllDwnSucToFle(1);
    QVERIFY(QFile::exists(dep + "MainFrameLstVerInfo.xml"));
    QDomDocument doc;
    QFile sub(dep + "SubAppLstVerInfo.xml");
    QVERIFY(sub.open(QIODevice::ReadOnly));
    QVERIFY(doc.setContent(&sub));
    sub.close();
    QCOMPARE(doc.documentElement().firstChildElement("main_exe_path").attribute("app_id"), QString("1003"));

    // The next start: the saved launcher version (3.2.1) is not newer than
    // 3.2.1.8: the file goes and the launcher starts normally.
    auto next = std::make_unique<MainFrame>();
    next->readLocaVerInfo();
    QCOMPARE(next->CheckIfNeedToInsatll(1), 0);
    QVERIFY(!QFile::exists(dep + "MainFrameLstVerInfo.xml"));

    // Removing the application once its picked-up install finished.
    f->lstUpSucChgCfgFile(1003);
    QVERIFY(sub.open(QIODevice::ReadOnly));
    QVERIFY(doc.setContent(&sub));
    QVERIFY(doc.documentElement().firstChildElement("main_exe_path").isNull());
}

void TestMfupInstall::applicationPickUp()
{
    MainFrame *f = m_win.frame.get();
    const QString dep = f->programDir() + "/dependConfig/SubAppLstVerInfo.xml";
    const QString folder = download("App9001/v9");
    QDir().mkpath(folder);
    QDir().mkpath(download("App9002/v9"));
    auto write = [&dep](const QByteArray &text) {
        QFile file(dep);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const QByteArray entries =
        QString("<next_update>"
                "<main_exe_path app_id=\"9001\" path=\"%1/module/App9001/App9001\" task_type=\"2\">"
                "<update_ver_info verintvalue=\"200\" vertype=\"0\" verpath=\"%2\"/></main_exe_path>"
                "<main_exe_path app_id=\"9002\" path=\"%1/module/App9002/App9002\" task_type=\"2\">"
                "<update_ver_info verintvalue=\"200\" vertype=\"1\" verpath=\"%3\"/></main_exe_path>"
                "<main_exe_path app_id=\"9003\" path=\"%1/module/App9003/App9003\" task_type=\"2\">"
                "<update_ver_info verintvalue=\"200\" vertype=\"0\" verpath=\"/etc\"/></main_exe_path>")
            .arg(f->programDir(), folder, download("App9002/v9"))
            .toUtf8();
    const QByteArray list = appList({appEntry(9001, "1.0", QString()), appEntry(9002, "1.0", QString()),
                                     appEntry(9003, "1.0", QString())});
    writeVersions("<appver app_id=\"9001\" ver=\"1.0\"/><appver app_id=\"9002\" ver=\"1.0\"/>"
                  "<appver app_id=\"9003\" ver=\"1.0\"/>");
    f->readLocaVerInfo();
    for (const QByteArray &text : {entries + "</next_update>", entries}) { // the end tag missing: the same
        f->engine().delAllTask();
        for (int task : f->taskAppIds().keys())
            f->slot_delOneTask(task);
        write(text);
        f->OnGetAppListSlot(list);
        // 9001 is picked up; 9002 (a full package) and 9003 (outside the downloads) are not.
        QCOMPARE(f->pickedUpInstalls().keys(), QList<int>{9001});
        QCOMPARE(f->pickedUpInstalls().value(9001), 200);
        QCOMPARE(tileState(9001), 3);
        QCOMPARE(tileState(9002), 0);
        QCOMPARE(f->taskAppIds().values().count(9001), 1);
        QVERIFY(!f->taskAppIds().values().contains(9002));
        QVERIFY(!f->taskAppIds().values().contains(9003));
        QFile file(dep);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text); // the pick-up leaves the file alone
    }
}

QTEST_MAIN(TestMfupInstall)
#include "tst_mfup_install.moc"
