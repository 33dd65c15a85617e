// An update of an application killed (SIGKILL) inside each of its steps:
// download, unpack, staging, swap and Version.xml, five places each. After the
// launcher's recovery call the application folder is the old version or the
// new one file by file, Version.xml says which, and the program runs; an
// update started again then completes.

#include "cloudsimprocess.h"
#include "testpaths.h"
#include "updfixtures.h"

#include <QDirIterator>
#include <QDomDocument>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace updfixtures;

namespace {

const QString kDriver = tavloTestDir() + QStringLiteral("/upd_interrupt_driver");
const int kOldFiles = 150;
const int kNewFiles = 300;
const int kLibFiles = 10;

QByteArray fileContent(int version, int i)
{
    return randomBytes(1024, quint32(version * 1000 + i)) + QByteArray::number(version);
}

QByteArray stub(const char *version)
{
    return QByteArray("#!/bin/sh\necho ") + version + "\n";
}

QByteArray versionXml(const char *ver)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n    <mainframe ver=\"3.2.1\"/>\n"
                      "    <appver app_id=\"7\" ver=\"")
        + ver + "\"/>\n</root>\n";
}

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(path, target))
            return false;
    }
    return true;
}

QString installedVersion(const QString &prog)
{
    QDomDocument doc;
    doc.setContent(readFile(prog + "/dependConfig/Version.xml"));
    return doc.documentElement().firstChildElement("appver").attribute("ver");
}

QProcess *startDriver(const QStringList &args, const QString &cache, const QByteArray &kill, QObject *parent)
{
    auto *p = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CACHE_HOME", cache);
    if (!kill.isEmpty())
        env.insert("PATCHPILOT_TEST_KILL", QString::fromLatin1(kill));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(kDriver, args);
    return p;
}

} // namespace

class TestInterrupt : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedInsideAStep_data();
    void killedInsideAStep();

private:
    QTemporaryDir m_dir;
    CloudSimProcess m_sim;
    QString m_v1;                     // the installed program folder, version 1
    QMap<QString, QByteArray> m_old;  // its files
    QMap<QString, QByteArray> m_new;  // the files after the update
    QString m_url;
    int m_kb = 0;
    int m_cases = 0;
};

void TestInterrupt::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFileInfo(kDriver).isExecutable());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));

    m_v1 = m_dir.filePath("v1/prog");
    const QString app = m_v1 + "/module/App";
    QVERIFY(writeFile(app + "/App", stub("v1"), true));
    for (int i = 0; i < kOldFiles; ++i)
        QVERIFY(writeFile(app + QStringLiteral("/data/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), fileContent(1, i)));
    QVERIFY(writeFile(m_v1 + "/dependConfig/Version.xml", versionXml("1.0.1")));
    m_old = snapshot(m_v1, {"dependConfig"});

    // Version 2: the program, half the data files replaced and half new, and
    // libraries in folders the old version does not have.
    const QString src = m_dir.filePath("v2src");
    QVERIFY(writeFile(src + "/pkg/App", stub("v2"), true));
    for (int i = 0; i < kNewFiles; ++i)
        QVERIFY(writeFile(src + QStringLiteral("/pkg/data/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), fileContent(2, i)));
    for (int i = 0; i < kLibFiles; ++i)
        QVERIFY(writeFile(src + QStringLiteral("/pkg/lib/sub%1/x.so").arg(i), fileContent(3, i)));
    QVERIFY(make7z(src + "/v2.7z", src, {"pkg"}));
    const QByteArray package = readFile(src + "/v2.7z");
    m_kb = kiloBytes(package.size());
    // Paced, so that the download comes in many pieces.
    QCOMPARE(m_sim.post("/__admin/packages?name=v2.7z&pace=2000000", package, 10000, "application/octet-stream").status,
             200);
    m_url = m_sim.httpUrl().toString() + "/packages/v2.7z";

    m_new = m_old;
    const QMap<QString, QByteArray> packaged = snapshot(src + "/pkg");
    for (auto it = packaged.constBegin(); it != packaged.constEnd(); ++it)
        m_new.insert("module/App/" + it.key(), it.value());
}

void TestInterrupt::killedInsideAStep_data()
{
    QTest::addColumn<QByteArray>("step");
    QTest::addColumn<QVector<int>>("points");
    QTest::addColumn<QVector<int>>("newAfter"); // 1 where the update counts as done

    // Points: download pieces written; archive entries; files staged; in the
    // swap two per replaced file (moved aside, moved in) and one per new one;
    // Version.xml: before and after its rename, after the commit, after the
    // journal and after the staging area are gone.
    const int swapPoints = (1 + kOldFiles) * 2 + (kNewFiles - kOldFiles) + kLibFiles;
    QTest::newRow("download") << QByteArray("download") << QVector<int> {0, 1, 2, 3, 4} << QVector<int>(5, 0);
    QTest::newRow("unpack") << QByteArray("unpack") << QVector<int> {0, 80, 160, 240, 300} << QVector<int>(5, 0);
    QTest::newRow("staging") << QByteArray("staging") << QVector<int> {0, 75, 150, 225, 310} << QVector<int>(5, 0);
    QTest::newRow("swap") << QByteArray("swap") << QVector<int> {0, 1, 200, 400, swapPoints - 1} << QVector<int>(5, 0);
    QTest::newRow("Version.xml") << QByteArray("version") << QVector<int> {0, 1, 2, 3, 4}
                                 << QVector<int> {0, 0, 1, 1, 1};
}

void TestInterrupt::killedInsideAStep()
{
    QFETCH(QByteArray, step);
    QFETCH(QVector<int>, points);
    QFETCH(QVector<int>, newAfter);

    struct Run
    {
        QString prog;
        QString cache;
        QProcess *driver = nullptr;
    };
    QVector<Run> runs;
    for (const int point : points) {
        Run run;
        const QString caseDir = m_dir.filePath(QStringLiteral("case%1").arg(++m_cases));
        run.prog = caseDir + "/prog";
        run.cache = caseDir + "/cache";
        QVERIFY(copyTree(m_v1, run.prog));
        run.driver = startDriver({"install", run.prog, m_url, QString::number(m_kb)}, run.cache,
                                 step + ":" + QByteArray::number(point), this);
        runs.append(run);
    }
    QVector<QProcess *> recoveries;
    for (int i = 0; i < runs.size(); ++i) {
        const Run &run = runs.at(i);
        QVERIFY(run.driver->waitForFinished(60000));
        QVERIFY2(run.driver->exitStatus() == QProcess::CrashExit,
                 qPrintable(QStringLiteral("point %1 was never reached").arg(points.at(i))));
        // Wherever it was killed, no file of the installed version is missing
        // (the launcher itself must be there to start and recover).
        for (auto it = m_old.constBegin(); it != m_old.constEnd(); ++it)
            QVERIFY2(QFileInfo::exists(run.prog + '/' + it.key()),
                     qPrintable(QStringLiteral("point %1: %2 missing").arg(points.at(i)).arg(it.key())));
        // What the launcher does first at its next start.
        recoveries.append(startDriver({"recover", run.prog}, run.cache, QByteArray(), this));
    }
    for (int i = 0; i < runs.size(); ++i) {
        const Run &run = runs.at(i);
        QVERIFY(recoveries.at(i)->waitForFinished(30000));
        QCOMPARE(recoveries.at(i)->exitCode(), 0);

        const bool updated = newAfter.at(i) == 1;
        const QString label = QStringLiteral("point %1").arg(points.at(i));
        QVERIFY2(snapshot(run.prog, {"dependConfig"}) == (updated ? m_new : m_old), qPrintable(label));
        QCOMPARE(installedVersion(run.prog), updated ? QStringLiteral("2.0.1") : QStringLiteral("1.0.1"));
        QProcess program;
        program.start(run.prog + "/module/App/App", QStringList());
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.readAllStandardOutput(), updated ? QByteArray("v2\n") : QByteArray("v1\n"));
        // Nothing of the interrupted install is left behind.
        QVERIFY(snapshot(run.prog + "/dependConfig/UpInstall").keys().filter(QRegularExpression("^[0-9]+/(?!lock$)")).isEmpty());
    }

    // Started again, the update completes (a cut download resumes).
    const Run &again = runs.first();
    QProcess *driver = startDriver({"install", again.prog, m_url, QString::number(m_kb)}, again.cache, QByteArray(), this);
    QVERIFY(driver->waitForFinished(60000));
    QCOMPARE(driver->exitStatus(), QProcess::NormalExit);
    QCOMPARE(driver->exitCode(), 0);
    QVERIFY(snapshot(again.prog, {"dependConfig"}) == m_new);
    QCOMPARE(installedVersion(again.prog), QStringLiteral("2.0.1"));
    if (step == "download") {
        const QJsonArray ranges =
            m_sim.get("/__admin/packages?name=v2.7z").json().value("data").toObject().value("ranges").toArray();
        QVERIFY(ranges.last().toString().startsWith("bytes="));
    }
}

QTEST_GUILESS_MAIN(TestInterrupt)
#include "tst_upd_interrupt.moc"
