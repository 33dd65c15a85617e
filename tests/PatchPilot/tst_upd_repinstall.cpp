// The install step and the saved-download files: which versions and files are
// put where, Version.xml and two installs writing it at once, failures that
// roll everything back (an old file that cannot be moved aside, a file size
// limit, a link out of the install folder), closing the programs of the
// install folder; the saved-download file format.

#include "lstverinfofile.h"
#include "testpaths.h"
#include "repinstall.h"
#include "updfixtures.h"

#include <QDomDocument>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <functional>
#include <utility>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace updfixtures;

namespace {

// The files this process syncs while a test records them.
std::atomic<bool> g_recordSyncs {false};
// Cleared before g_recordSyncs is raised and read after it is lowered. Entries are paths as the
// kernel reports them, absolute and with links resolved, so a test has to compare them with
// canonical paths.
QStringList g_synced;

} // namespace

// Stands in for the C library's fsync in this program: notes the file's path.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    // RTLD_NEXT finds the definition that follows this one in the search order, the C library's.
    // Calling fsync by name here would recurse without end. The static keeps the lookup to the
    // first call.
    static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    if (g_recordSyncs) {
        char path[4096];
        // The link under /proc/self/fd names what the descriptor is open on at this moment, so a
        // file synced after a rename shows up under its new name.
        const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), path,
                                     sizeof path);
        // readlink returns -1 on failure and does not end the text with a zero byte, hence the
        // check and the explicit length.
        if (n > 0)
            g_synced.append(QFile::decodeName(QByteArray(path, int(n))));
    }
    // The sync is done and its result returned whether or not the path was recorded, so callers
    // see the usual behaviour.
    return real(fd);
}

namespace {

// Receives the install step's reports by the slot name it calls.
class Owner : public QObject
{
    Q_OBJECT
public:
    QVector<taskState> reports;
    // Run once, at the first report (while the files are being staged).
    std::function<void()> atFirstReport;
    // Reports with nProcState 0 are progress and are skipped. An empty result therefore means that
    // no failure was reported, while a rolled back install gives for instance {12, 12, 12, 10}, in
    // order of arrival.
    QVector<int> endCodes() const
    {
        QVector<int> codes;
        for (const taskState &s : reports)
            if (s.nProcState != 0)
                codes.append(s.nProcState);
        return codes;
    }
public slots:
    // The task id is ignored, since each Owner serves a single RepInstall. Name and parameter
    // types are part of the contract: the call is resolved at run time, so a change here would not
    // show up as a build error.
    void slot_recRepInsTskStt(int, taskState tTskStat)
    {
        reports.append(tTskStat);
        // std::exchange empties the member before the old function runs, so a report that arrives
        // during the callback cannot start it a second time.
        if (atFirstReport)
            std::exchange(atFirstReport, nullptr)();
    }
};

// Lowers the size a file may be written to, for the whole process and for as long as the object
// lives. Writes past the limit then fail with an error the install step has to handle, much as on
// a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // By default SIGXFSZ ends the process. Once it is ignored, the write returns EFBIG
        // instead. This has to come before the limit is lowered.
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit changes. The hard limit stays as it was, because an unprivileged
        // process could not raise that one again in the destructor.
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order: the limit goes back first, so the default signal action is not in
    // force while the low limit still applies.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old {};
    sighandler_t m_oldHandler = nullptr;
};

// The root's children as "tag[app_id]=ver", in order.
QString versionElements(const QString &path)
{
    QDomDocument doc;
    if (!doc.setContent(readFile(path)))
        return QStringLiteral("<unreadable>");
    QStringList out;
    // Only direct children are listed, and a missing attribute gives an empty text: a mainframe
    // element without app_id reads "mainframe[]=3.2.1".
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        out.append(QStringLiteral("%1[%2]=%3").arg(e.tagName(), e.attribute("app_id"), e.attribute("ver")));
    return out.join(QLatin1Char(','));
}

} // namespace

// Each test builds its own installation and version folders under m_dir, runs a RepInstall on
// them, then checks two things: the reports its Owner collected and the files on the disk. A slot
// ending in _data supplies the rows for the slot of the same name without that ending.
class TestRepInstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stopVersion_data();
    void stopVersion();
    void filesAndPackages();
    void versionFile_data();
    void versionFile();
    void versionText_data();
    void versionText();
    void failuresRollBack_data();
    void failuresRollBack();
    void concurrentInstallsKeepBothVersions();
    void stagedFilesSyncedBeforeSwap();
    void closesProgramsOfTheFolder();
    void savedFileFormat();
    void savedFileSizes_data();
    void savedFileSizes();

private:
    // A fresh installation: <case>/prog with dependConfig/Version.xml.
    QString newCase(const QByteArray &versionXml);
    taskInfo task(const QString &caseDir, int type, int appId) const;
    // Version n's folder with pkg/<file> for every file given.
    QString versionFolder(const QString &caseDir, int ver, const QMap<QString, QByteArray> &files);
    void install(RepInstall &step, const QMap<int, QString> &folders, int stopVer);

    QTemporaryDir m_dir;
    // Numbers the case folders, so that no test or data row sees the files of another.
    int m_cases = 0;
};

// Qt Test calls this once before the other slots, so the hash seed is fixed before any of them
// writes XML.
void TestRepInstall::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Attribute order of the written XML follows Qt's hashing: fixed for the golden files.
    qSetGlobalQHashSeed(0);
}

// Returns the case folder, the parent of prog; downloads and outside files are placed next to
// prog. A null array means no Version.xml and no dependConfig folder either, whereas an empty but
// non-null one would write an empty file.
QString TestRepInstall::newCase(const QByteArray &versionXml)
{
    const QString dir = m_dir.filePath(QStringLiteral("case%1").arg(++m_cases));
    if (!versionXml.isNull())
        writeFile(dir + "/prog/dependConfig/Version.xml", versionXml);
    // Needed even when a test installs nothing here beforehand: QFile::copy and QFile::link do not
    // create missing parent folders.
    QDir().mkpath(dir + "/prog/module/App");
    // A launcher update ends by starting the launcher.
    writeFile(dir + "/prog/QvTavloClient", "#!/bin/sh\nexit 0\n", true);
    return dir;
}

// Type 1 is the launcher, whose files go into prog itself; the tests expect the files of other
// types in module/App. The folder follows from strMainExeDir, and the program named there need not
// exist: most cases never create module/App/App.
taskInfo TestRepInstall::task(const QString &caseDir, int type, int appId) const
{
    taskInfo t;
    t.nTaskId = 5;
    t.nTaskType = type;
    t.nAppId = appId;
    t.strMainExeDir = type == 1 ? caseDir + "/prog/QvTavloClient" : caseDir + "/prog/module/App/App";
    return t;
}

// The pkg level is dropped on installation: down/1001/pkg/sub/b.txt ends up as sub/b.txt in the
// target folder. The keys of the map are paths relative to pkg.
QString TestRepInstall::versionFolder(const QString &caseDir, int ver, const QMap<QString, QByteArray> &files)
{
    const QString folder = caseDir + QStringLiteral("/down/%1").arg(ver);
    QDir().mkpath(folder);
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        writeFile(folder + "/pkg/" + it.key(), it.value());
    return folder;
}

// Expects setTskInfo to have been called on the step. The install runs in the calling thread, so
// the tests read reports and files as soon as this returns.
void TestRepInstall::install(RepInstall &step, const QMap<int, QString> &folders, int stopVer)
{
    step.setMapVerDcpFleDir(folders);
    step.repAllVerFile(stopVer);
}

// A starting point for application 7. Its 0.9 differs from every version the tests install, so an
// update that was not written is noticed.
const QByteArray kVersionXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n    <mainframe ver=\"3.2.1\"/>\n"
                               "    <appver app_id=\"7\" ver=\"0.9\"/>\n</root>\n";

void TestRepInstall::stopVersion_data()
{
    QTest::addColumn<int>("stopVer");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("ver");
    // The stop version itself is still installed, 1003 is not. The text comes from pairs of
    // digits: 1002 splits into 10 and 02 and gives 10.2.
    QTest::newRow("1002 of 1001-1003") << 1002 << QStringList {"f1001", "f1002"} << "10.2";
    QTest::newRow("1003") << 1003 << QStringList {"f1001", "f1002", "f1003"} << "10.3";
    QTest::newRow("0: all") << 0 << QStringList {"f1001", "f1002", "f1003"} << "10.3";
}

void TestRepInstall::stopVersion()
{
    QFETCH(int, stopVer);
    QFETCH(QStringList, installed);
    QFETCH(QString, ver);
    const QString dir = newCase(kVersionXml);
    QMap<int, QString> folders;
    // Every version brings one file of its own, which shows that it was installed, and a shared
    // one holding its number, which shows which version was put in place last.
    for (int v : {1001, 1002, 1003})
        folders.insert(v, versionFolder(dir, v, {{QStringLiteral("f%1").arg(v), "x"}, {"common", QByteArray::number(v)}}));
    Owner owner;
    RepInstall step(&owner);
    step.setTskInfo(task(dir, 2, 7));
    install(step, folders, stopVer);

    QCOMPARE(owner.endCodes(), QVector<int>());
    const QString app = dir + "/prog/module/App";
    // entryList sorts by name, which matches the order of the expected list. The pattern leaves
    // out the file common, which is checked on its own.
    QStringList present = QDir(app).entryList({"f*"}, QDir::Files);
    QCOMPARE(present, installed);
    // Later versions win.
    QCOMPARE(readFile(app + "/common"), installed.last().mid(1).toLatin1());
    QCOMPARE(versionElements(dir + "/prog/dependConfig/Version.xml"), "mainframe[]=3.2.1,appver[7]=" + ver);
    // Each version's files counted, indexes growing; the last report has every file.
    const taskState last = owner.reports.last();
    // The index counts versions from 1, so stopping at 1002 ends with 2. The file counts belong to
    // the current version alone: f1002 and common make 2, not the 4 of both versions.
    QCOMPARE(last.nInsVerIdx, installed.size());
    QCOMPARE(last.nInsFleDone, last.nInsFleCnt);
    QCOMPARE(last.nInsFleCnt, 2);
    QVERIFY(QDir(dir + "/prog/dependConfig/UpInstall/7/new").isEmpty() || !QFileInfo::exists(dir + "/prog/dependConfig/UpInstall/7/new"));
}

void TestRepInstall::filesAndPackages()
{
    const QString dir = newCase(kVersionXml);
    const QString folder = versionFolder(dir, 20902, {{"bin/a.dll", "a"}});
    writeFile(folder + "/b.txt", "b");
    // Packages are not installed, whether they lie beside pkg or deep inside it, while the
    // ordinary file b.txt beside pkg is. The exact file list below would reveal either package.
    writeFile(folder + "/QvTavloClient_2.9.2.7z", "package");
    writeFile(folder + "/pkg/more/inner.7z", "package");
    Owner owner;
    RepInstall step(&owner);
    step.setTskInfo(task(dir, 1, 0));
    install(step, {{20902, folder}}, 0);

    QCOMPARE(owner.endCodes(), QVector<int>());
    QCOMPARE(snapshot(dir + "/prog", {"dependConfig", "QvTavloClient"}).keys(), (QStringList {"b.txt", "bin/a.dll"}));
    QCOMPARE(readFile(dir + "/prog/bin/a.dll"), QByteArray("a"));
    // One report for each installed file; the two packages are neither reported nor counted.
    QCOMPARE(owner.reports.size(), 2);
    QCOMPARE(owner.reports.last().nInsFleCnt, 2);
    QCOMPARE(versionElements(dir + "/prog/dependConfig/Version.xml"), QStringLiteral("mainframe[]=2.9.2,appver[7]=0.9"));
}

void TestRepInstall::versionFile_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("appId");
    QTest::addColumn<QByteArray>("xml"); // null: no Version.xml
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");

    // The launcher's task has app id 0, yet the appver element with app_id 0 must stay untouched:
    // for type 1 only mainframe changes.
    QTest::newRow("launcher: mainframe only")
        << 1 << 0 << QByteArray("<root><appver ver=\"x\"/><mainframe ver=\"3.2.1\"/><appver app_id=\"0\" ver=\"y\"/></root>")
        << "appver[]=x,mainframe[]=10.1,appver[0]=y" << 0 << QString();
    // An appver without app_id stands first, to show that the element is chosen by its id and not
    // by its position.
    QTest::newRow("application: its appver")
        << 2 << 7 << QByteArray("<root><mainframe ver=\"3.2.1\"/><appver ver=\"x\"/><appver app_id=\"7\" ver=\"0.9\"/></root>")
        << "mainframe[]=3.2.1,appver[]=x,appver[7]=10.1" << 0 << QString();
    // Type 3 appends even if the id is already listed: the 0.1 entry stays and a second one for
    // application 9 follows it.
    QTest::newRow("new application: appended")
        << 3 << 9 << QByteArray("<root><appver app_id=\"9\" ver=\"0.1\"/></root>") << "appver[9]=0.1,appver[9]=10.1" << 0
        << QString();
    // Both failures end with code 4 and differ only in the message. The after column is not
    // compared in these rows.
    QTest::newRow("missing") << 2 << 7 << QByteArray() << QString() << 4 << QStringLiteral("安装完成更新版本文件错误");
    QTest::newRow("not XML") << 2 << 7 << QByteArray("<root><mainframe") << "<unreadable>" << 4
                             << QStringLiteral("替换完所有文件后更新版本文件错误");
}

void TestRepInstall::versionFile()
{
    QFETCH(int, type);
    QFETCH(int, appId);
    QFETCH(QByteArray, xml);
    QFETCH(QString, after);
    QFETCH(int, code);
    QFETCH(QString, msg);
    const QString dir = newCase(xml);
    const QString target = type == 1 ? dir + "/prog/new.txt" : dir + "/prog/module/App/new.txt";
    Owner owner;
    RepInstall step(&owner);
    step.setTskInfo(task(dir, type, appId));
    install(step, {{1001, versionFolder(dir, 1001, {{"new.txt", "n"}})}}, 0);

    const QString versionPath = dir + "/prog/dependConfig/Version.xml";
    if (code == 0) {
        QCOMPARE(owner.endCodes(), QVector<int>());
        QCOMPARE(versionElements(versionPath), after);
        QVERIFY(QFileInfo::exists(target));
        return;
    }
    // A single failure report, unlike the four of a failed file replacement in failuresRollBack.
    QCOMPARE(owner.endCodes(), QVector<int> {code});
    QCOMPARE(owner.reports.last().strMsg, msg);
    // Nothing was put in place.
    QVERIFY(!QFileInfo::exists(target));
    // In the row without Version.xml, xml is null, which compares equal to the empty result of
    // reading an absent file; a Version.xml with content would fail here.
    QCOMPARE(readFile(versionPath), xml);
}

void TestRepInstall::versionText_data()
{
    // The number is cut into pairs of decimal digits from the right and leading zeros are dropped:
    // 1020304 is 1, 02, 03, 04 and becomes 1.2.3.4. A number below 100 has one part and no dot.
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("20601") << 20601 << "2.6.1";
    QTest::newRow("120601") << 120601 << "12.6.1";
    QTest::newRow("1020304") << 1020304 << "1.2.3.4";
    QTest::newRow("7") << 7 << "7";
}

void TestRepInstall::versionText()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    QCOMPARE(RepInstall::verIntToStr(number), text);
}

void TestRepInstall::failuresRollBack_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    // Code 12 stands for an old file that could not be moved away, 13 for a new file that could
    // not be copied.
    QTest::newRow("old file cannot be moved aside") << "aside" << 12;
    QTest::newRow("file size limit") << "fsize" << 13;
    QTest::newRow("link out of the install folder") << "link" << 13;
}

void TestRepInstall::failuresRollBack()
{
    QFETCH(QString, fault);
    QFETCH(int, code);
    const QString dir = newCase(kVersionXml);
    const QString app = dir + "/prog/module/App";
    // By name, one file sorts before bin/big.dll, where each fault strikes, and one after it. Both
    // must come back with their old content.
    writeFile(app + "/aaa.txt", "old a");
    writeFile(app + "/bin/big.dll", "old big");
    writeFile(app + "/zzz.txt", "old z");
    const QString outside = dir + "/outside";
    QDir().mkpath(outside);
    // The folder bin becomes a link to a folder beside prog. Writing bin/big.dll through it would
    // leave the installation, so the step has to refuse.
    if (fault == "link") {
        QDir(app + "/bin").removeRecursively();
        QVERIFY(QFile::link(outside, app + "/bin"));
    }
    // At 200 KiB big.dll exceeds the 64 KiB limit of the fsize case, while the two small files
    // stay below it, so only this file can fail there.
    const QString folder = versionFolder(
        dir, 1001, {{"aaa.txt", "new a"}, {"bin/big.dll", randomBytes(200 * 1024, 5)}, {"zzz.txt", "new z"}});
    // Taken after the link is in place and before UpInstall exists. The later snapshot leaves
    // UpInstall out, so the two can be compared directly.
    const QMap<QString, QByteArray> before = snapshot(dir + "/prog");
    const QByteArray versionBefore = readFile(dir + "/prog/dependConfig/Version.xml");

    Owner owner;
    RepInstall step(&owner);
    step.setTskInfo(task(dir, 2, 7));
    if (fault == "aside") {
        // Once the area is prepared, a file stands where the old files of
        // bin/ would be kept: no privilege gets past that.
        owner.atFirstReport = [&] {
            // A plain file named bin makes it impossible to create a folder of that name, so the
            // old bin/big.dll has nowhere to go. This fails for root too, which a permission
            // change would not.
            QVERIFY(writeFile(dir + "/prog/dependConfig/UpInstall/7/old/module/App/bin", "in the way"));
        };
        install(step, {{1001, folder}}, 0);
    } else if (fault == "fsize") {
        // The block ends the limit right after the install, so the checks below and the test's own
        // output are not subject to it.
        FileSizeLimit limit(64 * 1024);
        install(step, {{1001, folder}}, 0);
    } else {
        install(step, {{1001, folder}}, 0);
    }

    // The fault's code arrives three times, then 10 closes the failed install with a general
    // message.
    QCOMPARE(owner.endCodes(), (QVector<int> {code, code, code, 10}));
    QCOMPARE(owner.reports.last().strMsg, QStringLiteral("解压完成后替换安装文件失败"));
    // The report before the closing one names the file. With code 12 that is the installed file,
    // with 13 the source in the version folder. The check above guarantees at least four reports,
    // so the index is valid.
    const QString named = owner.reports.at(owner.reports.size() - 2).strMsg;
    if (code == 12)
        QCOMPARE(named, QStringLiteral("替换文件时删除已有文件%1失败").arg(app + "/bin/big.dll"));
    else
        QCOMPARE(named, QStringLiteral("替换文件时拷贝文件%1失败").arg(folder + "/pkg/bin/big.dll"));
    // The old installation, file by file, and nothing left outside.
    QCOMPARE(snapshot(dir + "/prog", {"dependConfig/UpInstall"}), before);
    QCOMPARE(readFile(dir + "/prog/dependConfig/Version.xml"), versionBefore);
    // Matters for the link case, where a copy made through bin would have landed here.
    QVERIFY(QDir(outside).isEmpty());
    QVERIFY(!QFileInfo::exists(dir + "/prog/dependConfig/UpInstall/7/journal.json"));
}

void TestRepInstall::concurrentInstallsKeepBothVersions()
{
    const QString dir = newCase("<root><mainframe ver=\"3.2.1\"/><appver app_id=\"7\" ver=\"0.9\"/>"
                                "<appver app_id=\"8\" ver=\"0.9\"/></root>");
    const QString versionPath = dir + "/prog/dependConfig/Version.xml";
    const QString appDir[2] = {dir + "/prog/module/App", dir + "/prog/module/Two"};
    QDir().mkpath(appDir[1]);
    // The rounds share one installation, so from the second on each install replaces 300 existing
    // files. Repeating gives the two writers more chances to meet at Version.xml.
    for (int round = 1; round <= 4; ++round) {
        const int ver = 1000 + round;
        QMap<int, QString> folders[2];
        for (int app = 0; app < 2; ++app) {
            QMap<QString, QByteArray> files;
            // The files are spread over folders d0 to d6 and their content depends on version and
            // index: in round 1, f10 lies in d3 (10 % 7) and holds 1001010.
            for (int i = 0; i < 300; ++i)
                files.insert(QStringLiteral("d%1/f%2").arg(i % 7).arg(i), QByteArray::number(ver * 1000 + i));
            const QString folder = dir + QStringLiteral("/down%1/%2").arg(app).arg(ver);
            for (auto it = files.cbegin(); it != files.cend(); ++it)
                QVERIFY(writeFile(folder + "/pkg/" + it.key(), it.value()));
            folders[app].insert(ver, folder);
        }
        // Declared before the steps and threads, and so destroyed after them: the steps hold
        // pointers to these owners.
        Owner owner[2];
        QScopedPointer<RepInstall> step[2];
        QScopedPointer<QThread> thread[2];
        for (int app = 0; app < 2; ++app) {
            step[app].reset(new RepInstall(&owner[app]));
            taskInfo t = task(dir, 2, 7 + app);
            t.strMainExeDir = appDir[app] + (app ? "/Two" : "/App");
            step[app]->setTskInfo(t);
            step[app]->setMapVerDcpFleDir(folders[app]);
            // A plain pointer for the lambda to copy; the scoped pointer cannot be copied and
            // keeps ownership.
            RepInstall *s = step[app].data();
            thread[app].reset(QThread::create([s] { s->repAllVerFile(0); }));
        }
        thread[0]->start();
        thread[1]->start();
        QVERIFY(thread[0]->wait(60000));
        QVERIFY(thread[1]->wait(60000));
        // The owners live in this thread, so reports queued by the workers reach them only when
        // events are processed. Without this, endCodes could be empty although an install had
        // failed.
        QCoreApplication::processEvents();

        // Worked out here without verIntToStr: 1001 gives 10.1.
        const QString text = QStringLiteral("%1.%2").arg(ver / 100).arg(ver % 100);
        // If one install wrote back a Version.xml it had read before the other's change, one of
        // the two elements would still show the previous version.
        QCOMPARE(versionElements(versionPath),
                 QStringLiteral("mainframe[]=3.2.1,appver[7]=%1,appver[8]=%1").arg(text));
        for (int app = 0; app < 2; ++app) {
            QCOMPARE(owner[app].endCodes(), QVector<int>());
            QCOMPARE(readFile(appDir[app] + "/d3/f10"), QByteArray::number(ver * 1000 + 10));
            // Exactly 300 also rules out temporary or set-aside files left in the program folder.
            QCOMPARE(snapshot(appDir[app]).size(), 300);
        }
    }
}

void TestRepInstall::stagedFilesSyncedBeforeSwap()
{
    const QString dir = newCase(kVersionXml);
    const QString folder = versionFolder(dir, 1001, {{"a.txt", "a"}, {"sub/b.txt", "b"}});
    Owner owner;
    RepInstall step(&owner);
    step.setTskInfo(task(dir, 2, 7));
    g_synced.clear();
    // Raised for the install alone, so the files written while preparing the case are not
    // recorded.
    g_recordSyncs = true;
    install(step, {{1001, folder}}, 0);
    g_recordSyncs = false;
    QCOMPARE(owner.endCodes(), QVector<int>());
    QCOMPARE(readFile(dir + "/prog/module/App/sub/b.txt"), QByteArray("b"));
    // Each staged copy, the new Version.xml among them, and the staging
    // folders went to the disk while they still lay in the staging area.
    const QString area = QFileInfo(dir + "/prog/dependConfig").canonicalFilePath() + "/UpInstall/7/new/";
    // The paths were noted at the time of each sync. A file synced only after its move would be
    // listed under its final place and missed here. The last entry is a folder: syncing it makes
    // the names inside it durable.
    for (const QString &rel : {"module/App/a.txt", "module/App/sub/b.txt", "dependConfig/Version.xml", "module/App/sub"})
        QVERIFY2(g_synced.contains(area + rel), qPrintable(g_synced.join('\n')));
}

void TestRepInstall::closesProgramsOfTheFolder()
{
    const QString dir = newCase(kVersionXml);
    // Two programs with the same file name, so the step can tell them apart only by their folder.
    const QString inFolder = dir + "/prog/module/App/App";
    const QString elsewhere = dir + "/elsewhere/App";
    QDir().mkpath(dir + "/elsewhere");
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), inFolder));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), elsewhere));
    QProcess mine;
    QProcess other;
    // Sleeping for 30 seconds, far beyond the 5 seconds waited below, means that an early end must
    // come from the step.
    mine.start(inFolder, {"30"});
    other.start(elsewhere, {"30"});
    QVERIFY(mine.waitForStarted());
    QVERIFY(other.waitForStarted());

    Owner owner;
    RepInstall step(&owner);
    step.setTskInfo(task(dir, 2, 7));
    // The argument is an empty taskInfo, so the folder can only come from the setTskInfo call
    // above.
    QVERIFY(step.operateBefRep(taskInfo()));
    QVERIFY(mine.waitForFinished(5000));
    QCOMPARE(other.state(), QProcess::Running);
    QCOMPARE(owner.endCodes(), QVector<int>());
    other.kill();
    other.waitForFinished();
}

void TestRepInstall::savedFileFormat()
{
    const QString dir = newCase(QByteArray());
    const QString prog = dir + "/prog";
    taskInfo app1 = task(dir, 2, 1);
    taskInfo app2 = task(dir, 2, 2);
    app2.strMainExeDir = prog + "/module/Two/Two";
    const QString down = dir + "/down";
    QVERIFY(CLstVerInfoFile::saveTask(app1, {{1001, down + "/1001"}, {1002, down + "/1002"}}, 0));
    const QString file = prog + "/dependConfig/SubAppLstVerInfo.xml";
    // The temporary folder differs from run to run, so the golden files hold placeholders for it.
    // The comparison is byte by byte and therefore also relies on the hash seed set in
    // initTestCase.
    const auto golden = [&](const QString &name) {
        QByteArray g = readFile(tavloSourceDir() + QStringLiteral("/tests/PatchPilot/golden/") + name);
        return g.replace("@PROG@", QFile::encodeName(prog)).replace("@DOWN@", QFile::encodeName(down));
    };
    QCOMPARE(readFile(file), golden("SubAppLstVerInfo-one.xml"));

    // A second application is added; saving the first again moves it to the end.
    QVERIFY(CLstVerInfoFile::saveTask(app2, {{30000, down + "/30000/setup.run"}}, 1));
    QVERIFY(CLstVerInfoFile::saveTask(app1, {{1003, down + "/1003"}}, 0));
    QCOMPARE(readFile(file), golden("SubAppLstVerInfo-two.xml"));

    // The launcher's own file; new applications are never saved.
    QVERIFY(CLstVerInfoFile::saveTask(task(dir, 1, 0), {{20902, down + "/20902"}}, 0));
    QVERIFY(QFileInfo::exists(prog + "/dependConfig/MainFrameLstVerInfo.xml"));
    // Type 3 makes saveTask return false even though the folders are valid.
    QVERIFY(!CLstVerInfoFile::saveTask(task(dir, 3, 9), {{1, down}}, 0));
}

void TestRepInstall::savedFileSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("keptAsBad");
    // The two rows mark the boundary: below 40 bytes a file counts as empty and is simply
    // replaced, while from 40 bytes on content that does not parse is first kept under the name
    // with .bad added.
    QTest::newRow("39 bytes: empty") << 39 << false;
    QTest::newRow("40 bytes, not XML") << 40 << true;
}

void TestRepInstall::savedFileSizes()
{
    QFETCH(int, size);
    QFETCH(bool, keptAsBad);
    const QString dir = newCase(QByteArray());
    const QString file = dir + "/prog/dependConfig/SubAppLstVerInfo.xml";
    // Padded to the exact size: the 8 characters get 31 or 32 times x. Neither text parses, so
    // only the length decides the outcome.
    const QByteArray junk = QByteArray("<not xml").leftJustified(size, 'x');
    QVERIFY(writeFile(file, junk));
    // Saving must succeed in both rows: unreadable old content does not block a new entry.
    QVERIFY(CLstVerInfoFile::saveTask(task(dir, 2, 1), {{1001, dir + "/down/1001"}}, 0));
    QDomDocument doc;
    QVERIFY(doc.setContent(readFile(file)));
    QCOMPARE(doc.documentElement().firstChildElement().attribute("app_id"), QStringLiteral("1"));
    QCOMPARE(QFileInfo::exists(file + ".bad"), keptAsBad);
    if (keptAsBad)
        QCOMPARE(readFile(file + ".bad"), junk);
}

QTEST_GUILESS_MAIN(TestRepInstall)
#include "tst_upd_repinstall.moc"
