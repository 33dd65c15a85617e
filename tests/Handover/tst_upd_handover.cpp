// Handover: which command lines it acts on, its progress and error pages, and
// the program run from "<program dir>/MainFrameTmpUp" as the launcher leaves
// it: a failure brings the old launcher back after 3 seconds, a success
// replaces the launcher's files and starts the new one.

#include "handover.h"
#include "testpaths.h"
#include "handoverargs.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The texts the user sees, as UTF-8. This one says that the path of the update's main program is
// wrong.
const char kTxtBadPath[] = "更新程序的主exe路径错误";
// Says that the number of versions is wrong and there is no new version.
const char kTxtNoVersion[] = "版本数量错误，无新版本";
// Says that closing the main program of the update failed.
const char kTxtClose[] = "关闭更新程序的主exe失败";

// Creates missing parent folders and replaces an existing file, so a test can write any path below
// its case folder directly. A short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        return false;
    f.close();
    // The owner's execute bit is added to the permissions the file already has; without it the
    // launcher scripts could not be started.
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return true;
}

// A missing file and an empty one both give an empty array, so callers compare with content that
// is not empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A launcher folder as the launcher leaves it before starting Handover.
struct Install
{
    QString root;  // the case folder (HOME)
    QString prog;  // the launcher's folder
    QString tmpUp; // <prog>/MainFrameTmpUp with Handover and its libraries
    QString cache; // XDG_CACHE_HOME
    // Must agree with the XDG_CACHE_HOME that startHandover sets. version(30201) is then
    // <cache>/QvTavlo/UpDownFile/QvTavloClient/30201.
    QString base() const { return cache + "/QvTavlo/UpDownFile"; }
    QString version(int v) const { return base() + QStringLiteral("/QvTavloClient/%1").arg(v); }

    // The version number and its folder share a single argument with no space between them:
    // "version:30201decpDir:<folder>". The folder is appended after arg() has run, so a percent
    // sign in the path is left alone. The program's own name is not in the list, as QProcess
    // supplies it.
    QStringList args(const QString &decpDir, int ver = 30201) const
    {
        return {"mainexe:" + prog + "/QvTavloClient", "subexeNms:", "allVerNums:1", "uptsktype:1", "appid:0",
                QStringLiteral("version:%1decpDir:").arg(ver) + decpDir};
    }
};

// Creates only the folders and, with withProgram, copies Handover and its libraries. The launcher,
// the version files and the package are left to each test, since they are what makes the cases
// differ.
Install makeInstall(const QString &root, bool withProgram)
{
    Install in;
    in.root = root;
    in.prog = root + "/prog";
    in.tmpUp = in.prog + "/MainFrameTmpUp";
    in.cache = root + "/cache";
    QDir().mkpath(in.tmpUp);
    QDir().mkpath(in.base());
    if (withProgram) {
        const QString bin = tavloBinDir();
        // The program is copied, not run from the build folder, because it refuses to work unless
        // its own folder is MainFrameTmpUp inside the launcher's folder.
        for (const QFileInfo &f : QDir(bin + "/HandoverSet").entryInfoList(QDir::Files))
            QFile::copy(f.filePath(), in.tmpUp + "/" + f.fileName());
        QFile::copy(bin + "/libPatchPilot.so", in.tmpUp + "/libPatchPilot.so");
    }
    return in;
}

// Returns without waiting for the start; parent owns the process object.
QProcess *startHandover(const Install &in, const QStringList &args, QObject *parent)
{
    auto *p = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform needs no display. The cache and home folders below point into the
    // case folder, which keeps the run away from the real user's files and lets it find the
    // prepared downloads.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CACHE_HOME", in.cache);
    env.insert("HOME", in.root);
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(in.tmpUp + "/Handover", args);
    return p;
}

// A launcher stand-in that notes how it was started.
QByteArray launcherScript(const QString &marker)
{
    // The script writes the number of its arguments and then the arguments: "started:1:reopenWnd"
    // for one, "started:0:" for none. The path stands in single quotes, so it must not contain one
    // itself.
    return "#!/bin/sh\necho \"started:$#:$*\" > '" + QFile::encodeName(marker) + "'\n";
}

// Starts at 3.2.0, so an install of 30201 shows as a change, while a refused one must leave these
// bytes as they are.
const QByteArray kVersionXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n    <mainframe ver=\"3.2.0\"/>\n</root>\n";

} // namespace

// The tests that write files each use a subfolder of their own, so they do not depend on each
// other's results. The first three after initTestCase use the classes inside this process; the
// last two run the real program.
class TestHandover : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void arguments_data();
    void arguments();
    void progressAndErrorPages();
    void progressPaintsOnceForManyReports();
    void failureBringsOldLauncherBack();
    void installsAndStartsNewLauncher();

private:
    // Removed with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestHandover::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestHandover::arguments_data()
{
    QTest::addColumn<QString>("ownDir");  // below the install's root
    QTest::addColumn<QStringList>("args"); // @PROG@, @BASE@ and @ROOT@ replaced
    // Empty means the command line is accepted; the number of names is compared only then.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("names");

    const QString ok = QStringLiteral("prog/MainFrameTmpUp");
    // The positions matter, since the rows replace arguments by index: 1 is the main program, 2
    // the names, 3 the count, 4 the task type, 6 the version. Index 0 is the program itself.
    const QStringList good {"Handover", "mainexe:@PROG@/QvTavloClient", "subexeNms:", "allVerNums:1",
                            "uptsktype:1", "appid:0", "version:30201decpDir:@BASE@/QvTavloClient/30201"};
    // Changes one argument in a copy of the good list, so each row differs from the accepted case
    // in one point and its refusal can have no other cause.
    const auto with = [&](int index, const QString &arg) {
        QStringList a = good;
        a[index] = arg;
        return a;
    };
    QTest::newRow("accepted") << ok << good << QString() << 0;
    // The question mark separates the names, so this gives two.
    QTest::newRow("two program names") << ok << with(2, "subexeNms:QvTavloClient?Dazozid") << QString() << 2;
    QTest::newRow("count differs: only logged") << ok << with(3, "allVerNums:5") << QString() << 0;
    QTest::newRow("run from elsewhere") << "prog/Other" << good << kTxtBadPath << 0;
    // arguments() creates this launcher as an executable file, so the refusal comes from where it
    // lies and not from its absence. The same holds for Dazozid in the next row.
    QTest::newRow("another launcher") << ok << with(1, "mainexe:@ROOT@/elsewhere/QvTavloClient") << kTxtBadPath << 0;
    QTest::newRow("another program") << ok << with(1, "mainexe:@PROG@/Dazozid") << kTxtBadPath << 0;
    QTest::newRow("no mainexe") << ok << with(1, "nothing") << kTxtBadPath << 0;
    QTest::newRow("an application's task") << ok << with(4, "uptsktype:2") << kTxtBadPath << 0;
    // A name must be a bare file name; this one would lead out of the launcher's folder.
    QTest::newRow("program name with a folder") << ok << with(2, "subexeNms:../../bin/sh") << kTxtClose << 0;
    QTest::newRow("no version") << ok << with(6, "nothing") << kTxtNoVersion << 0;
    QTest::newRow("folder outside the downloads") << ok << with(6, "version:30201decpDir:@ROOT@/elsewhere/30201")
                                                 << kTxtNoVersion << 0;
    // As text this path begins with the downloads folder. The four steps up go from QvTavloClient
    // through UpDownFile, QvTavlo and cache to the root, so it ends in <root>/elsewhere/30201,
    // which exists. A plain comparison of the beginnings would let it pass.
    QTest::newRow("folder climbing out") << ok
                                         << with(6, "version:30201decpDir:@BASE@/QvTavloClient/../../../../elsewhere/30201")
                                         << kTxtNoVersion << 0;
    // There is no ".." in this path; only following the link shows that it leaves the downloads.
    QTest::newRow("link out of the downloads") << ok << with(6, "version:30201decpDir:@BASE@/QvTavloClient/link")
                                               << kTxtNoVersion << 0;
}

void TestHandover::arguments()
{
    QFETCH(QString, ownDir);
    QFETCH(QStringList, args);
    QFETCH(QString, refusal);
    QFETCH(int, names);
    // Every row uses the same folder. The files are rewritten each time, and creating the link
    // again merely fails because it is there already.
    const Install in = makeInstall(m_dir.filePath("args"), false);
    QVERIFY(writeFile(in.prog + "/QvTavloClient", "launcher", true));
    QVERIFY(writeFile(in.prog + "/Dazozid", "host", true));
    QVERIFY(writeFile(in.root + "/elsewhere/QvTavloClient", "launcher", true));
    QDir().mkpath(in.root + "/prog/Other");
    QDir().mkpath(in.root + "/elsewhere/30201");
    QDir().mkpath(in.version(30201));
    QFile::link(in.root + "/elsewhere", in.base() + "/QvTavloClient/link");
    // The data function does not know the temporary paths, so the placeholders are filled in here,
    // in place.
    for (QString &a : args)
        a.replace("@PROG@", in.prog).replace("@BASE@", in.base()).replace("@ROOT@", in.root);

    CHandoverArgs parsed;
    parsed.parse(args);
    // The program's folder is passed in, which lets a row pretend to run from anywhere. parse()
    // must come first, as the refusal is judged on what it read.
    QCOMPARE(parsed.refusal(in.root + "/" + ownDir, in.base()), refusal);
    if (refusal.isEmpty()) {
        QCOMPARE(parsed.m_tTskInfo.vecStrAllRelExeName.size(), names);
        QCOMPARE(parsed.m_tTskInfo.nTaskType, 1);
        QCOMPARE(parsed.m_tTskInfo.nAppId, 0);
        // The extra parentheses keep the macro from splitting the expression at its commas. The
        // row that announces five versions also ends with this one entry, as the count does not
        // decide what is installed.
        QCOMPARE(parsed.m_mapVerDcpFleDir, (QMap<int, QString> {{30201, in.version(30201)}}));
    }
}

void TestHandover::progressAndErrorPages()
{
    // Run from a folder it refuses: no task starts, and the pages follow the reports given.
    Handover window({"Handover", "allVerNums:2"}, m_dir.filePath("nowhere"));
    // The widgets are found by object name, so renaming one in the form breaks this test; the
    // check below catches the null pointer before it is used.
    auto *pages = window.findChild<QStackedWidget *>("midNtStkWgt");
    auto *bar = window.findChild<QProgressBar *>("progressBar");
    auto *error = window.findChild<QLabel *>("errorNtLbl");
    QVERIFY(pages && bar && error);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("errUploadPage"));
    QCOMPARE(error->text(), QString::fromUtf8(kTxtBadPath));

    // Two versions of 10 files: 5 of the first, all of it, the first of the second, all.
    const int steps[][3] = {{1, 10, 5}, {1, 10, 10}, {2, 10, 1}, {2, 10, 10}};
    // The values fit index * done * 100 / (2 versions * 10 files): 1 * 5 gives 25, 1 * 10 gives
    // 50, 2 * 1 gives 10 and 2 * 10 gives 100. The third is therefore lower than the second.
    const int expected[] = {25, 50, 10, 100};
    for (int i = 0; i < 4; ++i) {
        taskState s;
        s.nInsVerIdx = steps[i][0];
        s.nInsFleCnt = steps[i][1];
        s.nInsFleDone = steps[i][2];
        window.slot_updateStt(0, s);
        // The slot does not have to move the bar at once, so the value is polled for.
        QTRY_COMPARE(bar->value(), expected[i]);
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("norUpdatePage"));
    }
    // Reports that come faster than they are shown: the newest wins, and an
    // end report is not covered by progress still waiting to be shown.
    for (const int done : {2, 4, 6}) {
        taskState s;
        s.nInsVerIdx = 1;
        s.nInsFleCnt = 10;
        s.nInsFleDone = done;
        window.slot_updateStt(0, s);
    }
    // 6 of 10 files in the first of two versions is 30; the reports that would give 10 and 20 may
    // be skipped.
    QTRY_COMPARE(bar->value(), 30);
    taskState late;
    late.nInsVerIdx = 1;
    late.nInsFleCnt = 10;
    late.nInsFleDone = 8;
    // This would move the bar to 40, but the end report follows before the event loop has run.
    window.slot_updateStt(0, late);
    taskState ended;
    ended.nProcState = 10;
    ended.strMsg = QStringLiteral("ended");
    window.slot_updateStt(0, ended);
    // Gives a pending update the time to appear. The error page and the unchanged 30 then show
    // that it was dropped.
    QTest::qWait(50);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("errUploadPage"));
    QCOMPARE(bar->value(), 30);
    // The same report sent again is shown, so an end report does not block later progress. It also
    // brings back the normal page, which the next check relies on.
    window.slot_updateStt(0, late);
    QTRY_COMPARE(bar->value(), 40);
    // Another task's report changes nothing.
    taskState other;
    other.nProcState = 10;
    other.strMsg = QStringLiteral("other");
    // The window follows task 0, so an end report for task 99 must not bring up the error page.
    window.slot_updateStt(99, other);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("norUpdatePage"));

    taskState failed;
    failed.nProcState = 10;
    failed.strMsg = QStringLiteral("解压完成后替换安装文件失败");
    window.slot_updateStt(0, failed);
    // Compared without waiting: an end report changes the page within the call itself, unlike
    // progress.
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("errUploadPage"));
    QCOMPARE(error->text(), failed.strMsg);
}

namespace {

// Installed on the window alone, so it counts the paint events of the window and not those of its
// child widgets.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        // Returning false lets the event go on to the window, which still paints as usual.
        return false;
    }
};

} // namespace

void TestHandover::progressPaintsOnceForManyReports()
{
    // The folder is refused as in the test above, so no real task adds reports to those sent here.
    Handover window({"Handover", "allVerNums:1"}, m_dir.filePath("nowhere"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Lets the first paints after showing pass before the counter is installed; they would
    // otherwise count against the limit of 2.
    QTest::qWait(50);
    PaintCounter counter;
    window.installEventFilter(&counter);
    auto *bar = window.findChild<QProgressBar *>("progressBar");

    // The engine's reports arrive queued, one per installed file, and the
    // end of the program is queued behind them: it must not wait for 400
    // paints.
    for (int done = 1; done <= 400; ++done) {
        taskState s;
        s.nInsVerIdx = 1;
        s.nInsFleCnt = 400;
        s.nInsFleDone = done;
        // The report is captured by value because the call runs after the loop has moved on. The
        // window is captured by reference and outlives the queue.
        QMetaObject::invokeMethod(&window, [&window, s] { window.slot_updateStt(0, s); }, Qt::QueuedConnection);
    }
    // Stays -1 until the queued call below has run. Queued calls to one object keep their order,
    // so that call comes after all 400 reports.
    int paintsBeforeEnd = -1;
    QMetaObject::invokeMethod(&window, [&] { paintsBeforeEnd = counter.paints; }, Qt::QueuedConnection);
    QTRY_VERIFY(paintsBeforeEnd >= 0);
    QVERIFY2(paintsBeforeEnd <= 2, qPrintable(QString::number(paintsBeforeEnd)));
    // The last report, 400 of 400 files in the only version, must still reach the bar after the
    // others were merged.
    QTRY_COMPARE(bar->value(), 100);
}

void TestHandover::failureBringsOldLauncherBack()
{
    // Two failures at once: Version.xml missing (the install fails), and a
    // version folder outside the downloads (refused before anything starts).
    struct Case
    {
        Install in;
        QString marker;
        QProcess *process = nullptr;
    };
    QVector<Case> cases;
    // The order counts: the code below treats index 0 as the case without Version.xml and index 1
    // as the refused one.
    for (const char *name : {"missingversion", "refused"}) {
        Case c;
        c.in = makeInstall(m_dir.filePath(QString::fromLatin1(name)), true);
        c.marker = c.in.root + "/launcher-started";
        QVERIFY(writeFile(c.in.prog + "/QvTavloClient", launcherScript(c.marker), true));
        QVERIFY(writeFile(c.in.prog + "/dependConfig/MainFrameLstVerInfo.xml", "<next_update/>"));
        // Both cases have a valid package here, so a missing libnew.so in the launcher's folder
        // means that nothing was left installed, not that there was nothing to install.
        QVERIFY(writeFile(c.in.version(30201) + "/pkg/lib/libnew.so", "new"));
        cases.append(c);
    }
    QVERIFY(writeFile(cases[1].in.prog + "/dependConfig/Version.xml", kVersionXml));
    QVERIFY(writeFile(cases[1].in.root + "/elsewhere/30201/pkg/lib/libnew.so", "new"));

    QElapsedTimer clock;
    // Both programs run side by side, so their waiting time passes only once. The clock starts
    // before either of them.
    clock.start();
    cases[0].process = startHandover(cases[0].in, cases[0].in.args(cases[0].in.version(30201)), this);
    cases[1].process = startHandover(cases[1].in, cases[1].in.args(cases[1].in.root + "/elsewhere/30201"), this);
    for (Case &c : cases) {
        // The other one may have ended while the first was waited for (its
        // end is then taken already, and waitForFinished says false).
        QVERIFY(c.process->state() == QProcess::NotRunning || c.process->waitForFinished(20000));
        QCOMPARE(c.process->error(), QProcess::UnknownError); // it started, and ended on its own
        QCOMPARE(c.process->exitStatus(), QProcess::NormalExit);
        // A failed update still ends with code 0; the outcome shows in the files and in the way
        // the launcher is started.
        QCOMPARE(c.process->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(c.marker), 20000);
        // The old launcher gets the single argument reopenWnd, whereas a new one is started with
        // none.
        QCOMPARE(readFile(c.marker), QByteArray("started:1:reopenWnd\n"));
        QVERIFY(!QFileInfo::exists(c.in.prog + "/lib/libnew.so"));
        // This file goes after a failure just as after a success.
        QVERIFY(!QFileInfo::exists(c.in.prog + "/dependConfig/MainFrameLstVerInfo.xml"));
    }
    QVERIFY2(clock.elapsed() >= 3000, "the old launcher comes back after 3 seconds");
    QCOMPARE(readFile(cases[1].in.prog + "/dependConfig/Version.xml"), kVersionXml);
}

void TestHandover::installsAndStartsNewLauncher()
{
    const Install in = makeInstall(m_dir.filePath("success"), true);
    const QString marker = in.root + "/new-launcher-started";
    QVERIFY(writeFile(in.prog + "/dependConfig/Version.xml", kVersionXml));
    QVERIFY(writeFile(in.prog + "/dependConfig/MainFrameLstVerInfo.xml", "<next_update/>"));
    // Lies in the package at the place it takes in the launcher's folder. Only this script writes
    // the marker, so the marker proves that the new launcher was installed and started.
    QVERIFY(writeFile(in.version(30201) + "/pkg/QvTavloClient", launcherScript(marker), true));
    QVERIFY(writeFile(in.version(30201) + "/pkg/lib/libnew.so", "new"));
    // One progress report per file: the program still ends soon after the install.
    for (int i = 0; i < 400; ++i)
        QVERIFY(writeFile(in.version(30201) + QStringLiteral("/pkg/share/d%1/f%2").arg(i % 10).arg(i), QByteArray::number(i)));
    // Lies beside pkg and not inside it, so it must not be copied into the launcher's folder.
    QVERIFY(writeFile(in.version(30201) + "/QvTavloClient_3.2.1.7z", "the package"));
    // The old launcher still runs: Handover ends it before replacing it.
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), in.prog + "/QvTavloClient"));
    QProcess oldLauncher;
    // Sleeps for 60 seconds from the launcher's own path, which gives Handover a real process to
    // end. waitForStarted makes sure that it is there before Handover looks.
    oldLauncher.start(in.prog + "/QvTavloClient", {"60"});
    QVERIFY(oldLauncher.waitForStarted());

    QProcess *handover = startHandover(in, in.args(in.version(30201)), this);
    // The new launcher is started at the end of the install.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 60000);
    QElapsedTimer sinceInstalled;
    sinceInstalled.start();
    // It may have ended already while the marker was awaited (then there is nothing to wait for).
    QVERIFY(handover->state() == QProcess::NotRunning || handover->waitForFinished(30000));
    qInfo("Handover ended %lld ms after the new launcher started", sinceInstalled.elapsed());
    QVERIFY2(sinceInstalled.elapsed() < 5000, "Handover lingers after the install");
    QCOMPARE(handover->exitStatus(), QProcess::NormalExit);
    QCOMPARE(handover->exitCode(), 0);
    // The state changes only when events are processed, so it is polled and not read once.
    QTRY_COMPARE_WITH_TIMEOUT(oldLauncher.state(), QProcess::NotRunning, 5000);
    QCOMPARE(readFile(marker), QByteArray("started:0:\n"));
    QCOMPARE(readFile(in.prog + "/lib/libnew.so"), QByteArray("new"));
    QCOMPARE(readFile(in.prog + "/share/d9/f399"), QByteArray("399"));
    QVERIFY(!QFileInfo::exists(in.prog + "/QvTavloClient_3.2.1.7z"));
    QVERIFY(!QFileInfo::exists(in.prog + "/dependConfig/MainFrameLstVerInfo.xml"));
    QDomDocument doc;
    QVERIFY(doc.setContent(readFile(in.prog + "/dependConfig/Version.xml")));
    // 30201 stands for 3.2.1 (3 * 10000 + 2 * 100 + 1), and the entry was 3.2.0 before the
    // install.
    QCOMPARE(doc.documentElement().firstChildElement("mainframe").attribute("ver"), QStringLiteral("3.2.1"));
}

// The tests in this process create widgets, so a full QApplication is needed here. The offscreen
// setting in startHandover applies only to the child process.
QTEST_MAIN(TestHandover)
#include "tst_upd_handover.moc"
