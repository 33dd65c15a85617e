// The engine through its exported class: ids and start errors, the stall
// watch, versions that must be installed first, full packages and installers,
// saving a download for later, cancelling, and many tasks on a small pool.

#include "cloudsimprocess.h"
#include "patchpilot.h"
#include "updfixtures.h"

#include <QDomDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace updfixtures;

// Drives PatchPilot from outside, against packages served by one simulator process that all cases
// share. Each case puts its packages, fills version records with the sizes putPackage() noted in
// m_kb, and starts tasks on a PatchPilot of its own. Results arrive later as sigTskStt reports,
// which ReportLog collects per task id, so it is connected before startTask() and the cases wait
// on it with a time limit. Files on disk and the simulator's statistics then show what was
// installed, run or requested. Program folders lie below "prog" and downloads below "cache" in one
// temporary folder, so program names keep tasks apart.
class TestEngine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startErrors();
    void stallWatch();
    void mustBeInstalledFirst();
    void fullPackage_data();
    void fullPackage();
    void saveForLater();
    void cancelClosesConnection();
    void manyTasksOnTwoThreads();

private:
    QString url(const QString &name) const { return m_sim.httpUrl().toString() + "/packages/" + name; }
    bool putPackage(const QString &name, const QByteArray &bytes, const QString &knobs = QString());
    QJsonObject statsOf(const QString &name);
    // A 7z package holding pkg/<file> with the given content.
    QByteArray package(const QString &file, const QByteArray &content);
    taskInfo appTask(const QString &program, int appId, const QMap<int, versionInfo> &versions, int type = 2) const;

    QTemporaryDir m_dir;
    CloudSimProcess m_sim;
    QMap<QString, int> m_kb; // package name -> its size for the version record
    // Numbers the source folders src1, src2 and so on, so that one package never picks up the
    // files of another.
    int m_packages = 0;
};

// Must run before a version record is filled: m_kb gives 0 for a name that was not put. The knobs
// are joined to the query as they stand and must begin with "&".
bool TestEngine::putPackage(const QString &name, const QByteArray &bytes, const QString &knobs)
{
    m_kb.insert(name, kiloBytes(bytes.size()));
    return m_sim.post(QStringLiteral("/__admin/packages?name=%1%2").arg(name, knobs), bytes, 10000,
                      "application/octet-stream")
               .status
        == 200;
}

// Counters the simulator keeps for one package, such as "requests" and "clientClosed". A missing
// one reads as 0 through toInt().
QJsonObject TestEngine::statsOf(const QString &name)
{
    return m_sim.get(QStringLiteral("/__admin/packages?name=") + name).json().value("data").toObject();
}

// Writes the file, packs the folder and returns the archive's bytes. The result is empty when
// writing or packing failed.
QByteArray TestEngine::package(const QString &file, const QByteArray &content)
{
    const QString src = m_dir.filePath(QStringLiteral("src%1").arg(++m_packages));
    if (!writeFile(src + "/pkg/" + file, content) || !make7z(src + ".7z", src, {"pkg"}))
        return QByteArray();
    return readFile(src + ".7z");
}

// Type 1 puts the program directly in "prog", other types in prog/module/<program>/<program>. Both
// share prog/dependConfig, where the version files are kept. No program file is created at the
// path.
taskInfo TestEngine::appTask(const QString &program, int appId, const QMap<int, versionInfo> &versions, int type) const
{
    taskInfo task;
    task.nTaskType = type;
    task.nAppId = appId;
    task.strMainExeDir = type == 1 ? m_dir.filePath("prog/" + program)
                                   : m_dir.filePath("prog/module/" + program + "/" + program);
    task.mapVerAndInfo = versions;
    return task;
}

void TestEngine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath("cache")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    QVERIFY(putPackage("small.7z", package("small.txt", "small")));
    // The content is 64 KB of random bytes so that the archive stays well above 1000 bytes; a
    // smaller one would be served whole and never stall.
    QVERIFY(putPackage("stalled.7z", package("s.txt", randomBytes(64 * 1024, 9)), "&stallAfter=1000"));
    // Gives application 7 an installed version of 0.9, which mustBeInstalledFirst() expects to see
    // replaced.
    QVERIFY(writeFile(m_dir.filePath("prog/dependConfig/Version.xml"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n    <mainframe ver=\"3.2.1\"/>\n"
                      "    <appver app_id=\"7\" ver=\"0.9\"/>\n</root>\n"));
}

// Starts four tasks with bad paths, one for a system package and one without versions, then a good
// one. Refused tasks use up ids too, so the ids run from 1 to 7 without a gap.
void TestEngine::startErrors()
{
    PatchPilot pilot;
    ReportLog log;
    connect(&pilot, &PatchPilot::sigTskStt, &log, &ReportLog::onTskStt);
    QSignalSpy reports(&pilot, &PatchPilot::sigTskStt);
    QVERIFY(writeFile(m_dir.filePath("packaged/QvTavloClient"), "launcher"));
    // This file, empty as it is, marks the folder as belonging to a system package.
    QVERIFY(writeFile(m_dir.filePath("packaged/dependConfig/SystemPackage"), QByteArray()));
    QVERIFY(putPackage("packaged.7z", package("p.txt", "p")));

    // A path with a drive letter, a relative one, one ending in a slash and an empty one.
    const QStringList badPaths {"D:/app/client", "app/QvTavloClient", m_dir.filePath("prog") + "/", ""};
    int expectedId = 0;
    for (const QString &path : badPaths) {
        taskInfo bad;
        bad.strMainExeDir = path;
        pilot.startTask(bad, {});
        QCOMPARE(bad.nTaskId, ++expectedId);
    }
    // A program folder of a system package: nothing is fetched for it.
    versionInfo offered;
    // The offer is real and the package is on the simulator, so the request count of 0 checked
    // below means it was refused and not merely absent.
    offered.strPackageUrl = url("packaged.7z");
    offered.nFileSize = m_kb.value("packaged.7z");
    taskInfo packaged;
    packaged.nTaskType = 1;
    packaged.nAppId = 0;
    packaged.strMainExeDir = m_dir.filePath("packaged/QvTavloClient");
    packaged.mapVerAndInfo = {{1001, offered}};
    pilot.startTask(packaged, {});
    QCOMPARE(packaged.nTaskId, ++expectedId);
    taskInfo empty = appTask("App", 7, {});
    empty.nNxtStp = 1;
    pilot.startTask(empty, {});
    QCOMPARE(empty.nTaskId, ++expectedId);
    // Reported after startTask returned, so the caller knows the id first.
    QCOMPARE(reports.count(), 0);

    versionInfo v;
    v.strPackageUrl = url("small.7z");
    v.nFileSize = m_kb.value("small.7z");
    taskInfo good = appTask("Good", 11, {{1001, v}});
    pilot.startTask(good, {});
    QCOMPARE(good.nTaskId, ++expectedId);

    // The good task was started last and has to download and unpack, so the earlier refusals have
    // been reported by the time it is ready.
    QTRY_VERIFY_WITH_TIMEOUT(log.ready(good.nTaskId), 20000);
    for (int id = 1; id <= badPaths.size(); ++id) {
        QCOMPARE(log.of(id).size(), 1);
        QCOMPARE(log.of(id).first().nProcState, 1);
        QCOMPARE(log.of(id).first().strMsg, QStringLiteral("更新程序的主exe路径错误"));
    }
    QCOMPARE(log.of(packaged.nTaskId).size(), 1);
    QCOMPARE(log.of(packaged.nTaskId).first().nProcState, PatchPilot::kSystemPackageCode);
    QCOMPARE(log.of(packaged.nTaskId).first().strMsg, QStringLiteral("客户端由系统的软件包管理器更新"));
    QCOMPARE(statsOf("packaged.7z").value("requests").toInt(), 0);
    QCOMPARE(log.of(empty.nTaskId).size(), 1);
    QCOMPARE(log.of(empty.nTaskId).first().nProcState, 3);
    QCOMPARE(log.of(empty.nTaskId).first().strMsg, QStringLiteral("版本数量错误，无新版本"));

    // No task stands behind a refused id.
    taskState untouched;
    // A value the engine would not set by chance: an unknown id must leave the caller's struct as
    // it was.
    untouched.nDownProg = 42;
    pilot.getTaskState(1, untouched);
    QCOMPARE(untouched.nDownProg, 42);
    int kind = -1;
    QVERIFY(pilot.getMapVerDecpFleDir(1, kind).isEmpty());
    // An unknown id also gives kind 0, the same as unpacked versions, so a caller has to look at
    // the map and not at the kind.
    QCOMPARE(kind, 0);
}

void TestEngine::stallWatch()
{
    // The shortened period is in the environment just while this engine is constructed. It is
    // removed at once so that engines made by later cases keep their normal period.
    qputenv("PATCHPILOT_TEST_STALL_MS", "1000");
    PatchPilot pilot;
    qunsetenv("PATCHPILOT_TEST_STALL_MS");
    ReportLog log;
    connect(&pilot, &PatchPilot::sigTskStt, &log, &ReportLog::onTskStt);

    versionInfo stalled;
    stalled.strPackageUrl = url("stalled.7z");
    stalled.nFileSize = m_kb.value("stalled.7z");
    taskInfo stallTask = appTask("Stall", 21, {{1001, stalled}});
    pilot.startTask(stallTask, {});

    versionInfo small;
    small.strPackageUrl = url("small.7z");
    small.nFileSize = m_kb.value("small.7z");
    taskInfo readyTask = appTask("Ready", 22, {{1001, small}});
    pilot.startTask(readyTask, {});

    // Created by the installer script itself, so its presence proves that the script ran.
    const QString marker = m_dir.filePath("stall-installer-ran");
    QVERIFY(putPackage("stallinst.run", "#!/bin/sh\necho ran > '" + QFile::encodeName(marker) + "'\n"));
    versionInfo installer;
    installer.strPackageUrl = url("stallinst.run");
    installer.nFileSize = m_kb.value("stallinst.run");
    installer.nVerType = 1;
    // A forced full package of an application is run without waiting for setTaskNxtStp().
    installer.nForceUpd = 1;
    installer.nAppId = 23;
    taskInfo installTask = appTask("Inst", 23, {{1001, installer}});
    pilot.startTask(installTask, {});

    // A stall ends with the same code and message as a download that failed after its repeats.
    QTRY_COMPARE_WITH_TIMEOUT(log.endCode(stallTask.nTaskId), 6, 10000);
    QCOMPARE(log.of(stallTask.nTaskId).last().strMsg, QStringLiteral("下载文件失败"));
    QTRY_VERIFY_WITH_TIMEOUT(log.ready(readyTask.nTaskId), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 20000);
    // Periods later: no stall reported after "ready" or an installer start.
    QTest::qWait(2500);
    QCOMPARE(log.endCode(readyTask.nTaskId), -1);
    QCOMPARE(log.endCode(installTask.nTaskId), -1);
    // The stalled task must report its end once, although further periods have gone by since.
    int stalls = 0;
    for (const taskState &s : log.of(stallTask.nTaskId))
        stalls += s.nProcState == 6;
    QCOMPARE(stalls, 1);
}

void TestEngine::mustBeInstalledFirst()
{
    QVERIFY(putPackage("first.7z", package("one.txt", "one")));
    QVERIFY(putPackage("later.7z", package("two.txt", "two")));
    PatchPilot pilot;
    ReportLog log;
    connect(&pilot, &PatchPilot::sigTskStt, &log, &ReportLog::onTskStt);
    QSignalSpy toInstall(&pilot, &PatchPilot::sigTskDwnSucToIns);

    versionInfo first;
    first.strPackageUrl = url("first.7z");
    first.nFileSize = m_kb.value("first.7z");
    // Makes the task stop at this version: 1001 is installed without being told to, and 1002 is
    // not even requested.
    first.nMustBefAft = 1;
    versionInfo later;
    later.strPackageUrl = url("later.7z");
    later.nFileSize = m_kb.value("later.7z");
    taskInfo task = appTask("App", 7, {{1001, first}, {1002, later}});
    pilot.startTask(task, {});

    // Installed up to that version, and the last report says every file is in place.
    QTRY_VERIFY_WITH_TIMEOUT(!log.of(task.nTaskId).isEmpty() && log.of(task.nTaskId).last().nInsFleDone == 1, 15000);
    const taskState last = log.of(task.nTaskId).last();
    // One file, version 1 of 1: the later version is not part of the counts.
    QCOMPARE(last.nInsFleCnt, 1);
    QCOMPARE(last.nInsVerIdx, 1);
    QCOMPARE(last.nInsVerCnt, 1);
    QCOMPARE(toInstall.count(), 1);
    QCOMPARE(toInstall.first(), (QVariantList {7, 0, 1}));
    QCOMPARE(readFile(m_dir.filePath("prog/module/App/one.txt")), QByteArray("one"));
    QVERIFY(!QFileInfo::exists(m_dir.filePath("prog/module/App/two.txt")));
    QDomDocument version;
    QVERIFY(version.setContent(readFile(m_dir.filePath("prog/dependConfig/Version.xml"))));
    // The record has no strVerCode, so 10.1 comes from the map key 1001. It replaces the 0.9
    // written by initTestCase().
    QCOMPARE(version.documentElement().firstChildElement("appver").attribute("ver"), QStringLiteral("10.1"));
    QCOMPARE(statsOf("later.7z").value("requests").toInt(), 0);
}

void TestEngine::fullPackage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("appId");
    QTest::addColumn<int>("forced");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("runsAtOnce");
    QTest::addColumn<int>("endCode"); // -1: none

    // Of the four rows this one alone starts by itself, being forced, an application and a .run
    // file. The launcher's package is forced too, yet waits to be told.
    QTest::newRow("forced, an application") << 2 << 31 << 1 << "app.run" << true << -1;
    QTest::newRow("forced, the launcher") << 1 << 0 << 1 << "launcher.run" << false << -1;
    QTest::newRow("not forced") << 2 << 32 << 0 << "later.run" << false << -1;
    // The engine refuses to run a file without the .run ending and ends the task with code 5.
    QTest::newRow("not a .run file") << 2 << 33 << 1 << "setup.bin" << false << 5;
}

// Covers three outcomes: the task ends with an error, the installer runs at once, or the file is
// kept until setTaskNxtStp() is called with 1.
void TestEngine::fullPackage()
{
    QFETCH(int, type);
    QFETCH(int, appId);
    QFETCH(int, forced);
    QFETCH(QString, file);
    QFETCH(bool, runsAtOnce);
    QFETCH(int, endCode);

    // Named after the package file, which differs in each row, so a marker from an earlier row
    // cannot be mistaken for this one.
    const QString marker = m_dir.filePath("ran-" + file);
    QVERIFY(putPackage(file, "#!/bin/sh\necho ran > '" + QFile::encodeName(marker) + "'\n"));
    PatchPilot pilot;
    ReportLog log;
    connect(&pilot, &PatchPilot::sigTskStt, &log, &ReportLog::onTskStt);
    QSignalSpy started(&pilot, &PatchPilot::sigFullStartInstall);
    versionInfo v;
    v.strVerCode = QStringLiteral("2.0.0");
    v.strPackageUrl = url(file);
    v.nFileSize = m_kb.value(file);
    v.nVerType = 1;
    v.nForceUpd = forced;
    v.nAppId = appId;
    const QString program = QStringLiteral("Full%1").arg(appId);
    taskInfo task = appTask(program, appId, {{20000, v}}, type);
    pilot.startTask(task, {});

    if (endCode > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(log.endCode(task.nTaskId), endCode, 20000);
        // Gives an installer started by mistake the time to leave its marker.
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(marker));
        return;
    }
    if (runsAtOnce) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 20000);
        QCOMPARE(started.first(), (QVariantList {appId, QStringLiteral("2.0.0")}));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(log.ready(task.nTaskId), 20000);
    int kind = -1;
    const QMap<int, QString> files = pilot.getMapVerDecpFleDir(task.nTaskId, kind);
    const QString saved = m_dir.filePath("cache/QvTavlo/UpDownFile/" + program + "/20000/" + file);
    QCOMPARE(kind, 1);
    QCOMPARE(files, (QMap<int, QString> {{20000, saved}}));
    // Made runnable only when it is started.
    QVERIFY(!QFileInfo(saved).isExecutable());
    QTest::qWait(200);
    QVERIFY(!QFileInfo::exists(marker));
    // Step 1 starts the saved installer. Step 0, as in saveForLater(), releases the task instead.
    pilot.setTaskNxtStp(task.nTaskId, 1);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 20000);
    QCOMPARE(started.count(), 1);
}

void TestEngine::saveForLater()
{
    QVERIFY(putPackage("save1.7z", package("s1.txt", "1")));
    QVERIFY(putPackage("save2.7z", package("s2.txt", "2")));
    PatchPilot pilot;
    ReportLog log;
    connect(&pilot, &PatchPilot::sigTskStt, &log, &ReportLog::onTskStt);
    versionInfo v1;
    v1.strPackageUrl = url("save1.7z");
    v1.nFileSize = m_kb.value("save1.7z");
    versionInfo v2;
    v2.strPackageUrl = url("save2.7z");
    v2.nFileSize = m_kb.value("save2.7z");
    taskInfo task = appTask("Saved", 41, {{1001, v1}, {1002, v2}});
    pilot.startTask(task, {});
    // Both versions must be unpacked before saving, because the file written next records their
    // folders.
    QTRY_VERIFY_WITH_TIMEOUT(log.ready(task.nTaskId), 15000);

    pilot.saveAllFshDepToFile();
    QDomDocument doc;
    QVERIFY(doc.setContent(readFile(m_dir.filePath("prog/dependConfig/SubAppLstVerInfo.xml"))));
    // Each saved task is an element with its application id and type; its children are the
    // versions in ascending order, so the first is 1001 and the last 1002.
    const QDomElement entry = doc.documentElement().firstChildElement("main_exe_path");
    QCOMPARE(entry.attribute("app_id"), QStringLiteral("41"));
    QCOMPARE(entry.attribute("task_type"), QStringLiteral("2"));
    const QString base = m_dir.filePath("cache/QvTavlo/UpDownFile/Saved");
    QCOMPARE(entry.firstChildElement().attribute("verpath"), base + "/1001");
    QCOMPARE(entry.lastChildElement().attribute("verpath"), base + "/1002");
    QCOMPARE(entry.lastChildElement().attribute("verintvalue"), QStringLiteral("1002"));

    // Told to save, the task is released.
    pilot.setTaskNxtStp(task.nTaskId, 0);
    int kind = -1;
    // The released task is answered like an unknown id, with an empty map.
    QVERIFY(pilot.getMapVerDecpFleDir(task.nTaskId, kind).isEmpty());
}

void TestEngine::cancelClosesConnection()
{
    // The transfer stops after 1000 bytes and stays open, so the connection is still there to be
    // closed when the task is cancelled.
    QVERIFY(putPackage("held.7z", package("held.txt", randomBytes(64 * 1024, 10)), "&stallAfter=1000"));
    PatchPilot pilot;
    versionInfo v;
    v.strPackageUrl = url("held.7z");
    v.nFileSize = m_kb.value("held.7z");
    taskInfo task = appTask("Held", 51, {{1001, v}});
    pilot.startTask(task, {});
    // Cancelling before the request has arrived would prove nothing, as there would be no
    // connection to close.
    QTRY_COMPARE_WITH_TIMEOUT(statsOf("held.7z").value("requests").toInt(), 1, 20000);
    // The baseline: the client has not closed the connection by itself before the cancel.
    QCOMPARE(statsOf("held.7z").value("clientClosed").toInt(), 0);
    pilot.cancelTask(task.nTaskId);
    QTRY_COMPARE_WITH_TIMEOUT(statsOf("held.7z").value("clientClosed").toInt(), 1, 5000);
}

// Eight tasks share two pool threads. If tasks held their threads while waiting for other work of
// the same pool, they would block each other and run into the 30 second limit.
void TestEngine::manyTasksOnTwoThreads()
{
    // The global pool belongs to the whole process, so its old limit is kept and put back at the
    // end.
    const int oldMax = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    PatchPilot pilot;
    ReportLog log;
    connect(&pilot, &PatchPilot::sigTskStt, &log, &ReportLog::onTskStt);
    QVector<int> ids;
    for (int i = 0; i < 8; ++i) {
        versionInfo v;
        v.strPackageUrl = url("small.7z");
        v.nFileSize = m_kb.value("small.7z");
        // Names Many0 to Many7 and ids 60 to 67 give each task its own program and download
        // folder, although all fetch the same package.
        taskInfo task = appTask(QStringLiteral("Many%1").arg(i), 60 + i, {{1001, v}});
        pilot.startTask(task, {});
        ids.append(task.nTaskId);
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(ids.begin(), ids.end(), [&](int id) { return log.ready(id); }), 30000);
    QThreadPool::globalInstance()->setMaxThreadCount(oldMax);
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_upd_engine.moc"
