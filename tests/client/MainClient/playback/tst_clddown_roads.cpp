// The cloud download against the service simulator with the real SDK: a
// fragment of a plain and of an encrypted camera becomes an MP4 that decodes
// picture for picture; a full disk in a child stops the download cleanly;
// a queue left by a killed (or closing) child is finished by the next, its
// partly received fragment listed as one that starts again.

#include "camencryptcodemap.h"
#include "clddowntestsupport.h"
#include "downgrplst.h"
#include "downthread.h"
#include "downvditem.h"
#include "downvdlst.h"
#include "guithreadhold.h"
#include "dwnunsucfile.h"
#include "mp4probe.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using namespace CldDownTest;

namespace {

const char kLabel[] = "roads";

qint64 yesterdayAt(int hour, int minute, int second)
{
    return QDateTime(QDate::currentDate().addDays(-1), QTime(hour, minute, second)).toMSecsSinceEpoch();
}

CAMERA_INFORMATION cameraOf(const char* serial)
{
    CAMERA_INFORMATION c;
    c.deviceSerial = serial;
    c.channelNo = 1;
    c.channelName = serial;
    c.cloudStatus = 1;
    // As the platform lists it: the encrypted demo camera is hosted, and the
    // service takes the trust access token for it only.
    c.isTrust = std::strcmp(serial, kEncCloudCamera) == 0;
    return c;
}

QMap<qint64, TCamVidInf> oneFragment(qint64 start, qint64 end, qint64 id = 1)
{
    TCamVidInf v;
    v.id = id;
    v.startTime = start;
    v.endTime = end;
    QMap<qint64, TCamVidInf> map;
    map.insert(start, v);
    return map;
}

QStringList mp4Files(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QStringList{QStringLiteral("*.mp4")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

// The paced groups of the resume test: two groups of two minute-recordings.
void addPacedGroups(DownGrpLst* queue)
{
    for (int g = 0; g < 2; ++g) {
        QMap<qint64, TCamVidInf> map;
        for (int i = 0; i < 2; ++i) {
            TCamVidInf v;
            v.id = 10 * g + i;
            v.startTime = yesterdayAt(11, 2 * g + i, 0);
            v.endTime = v.startTime + 10000;
            map.insert(v.startTime, v);
        }
        queue->addOneGrp(cameraOf(kPacedCamera), map, yesterdayAt(11, 0, 0), yesterdayAt(11, 10, 0), 1);
    }
}

int child(const QString& mode)
{
    const QString url = qEnvironmentVariable("CLDDOWN_SIM");
    const QString folder = qEnvironmentVariable("CLDDOWN_FOLDER");
    if (!useSim(url))
        return 3;
    if (mode == QLatin1String("fsize")) {
        // A disk that takes 64 KiB a file.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        DownVdLst owner;
        // The worker on a thread of its own, as a group runs it.
        // Deleted there as it ends, as a group's is: freeing its session may wait.
        QThread thread;
        auto* worker = new DownThread;
        worker->setDownInf(cameraOf(kPlainCloudCamera), 0, 0, &owner, folder, QString());
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
        // The report comes from the SDK's thread: it is taken on this one,
        // queued, as a group takes it.
        QList<QPair<int, QString>> reports;
        QEventLoop loop;
        QObject::connect(
            &owner, &DownVdLst::sigDownStt, &loop,
            [&reports, &loop](int nState, const QString& strMsg) {
                reports.append(qMakePair(nState, strMsg));
                loop.quit();
            },
            Qt::QueuedConnection);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        worker->startDown(oneFragment(yesterdayAt(10, 0, 0), yesterdayAt(10, 1, 0)).first());
        loop.exec();
        worker->detachOwner();
        thread.quit();
        thread.wait();
        if (reports.isEmpty())
            return 4;
        std::printf("%d %s\n", reports.first().first, reports.first().second.toUtf8().constData());
        std::fflush(stdout);
        return 0;
    }
    DownGrpLst queue;
    queue.setCldSvPath(folder);
    const int restored = queue.readDwnUnsucCld(QString::fromLatin1(kLabel), 1, 2);
    if (mode == QLatin1String("start") || mode == QLatin1String("start-save"))
        addPacedGroups(&queue);
    // The restored fragments that had got part of their files start again.
    int again = 0;
    for (DownVdLst* grp : queue.groups()) {
        for (DownVdRec* rec : grp->records())
            again += rec->startsAgain() ? 1 : 0;
    }
    std::printf("restored %d\nstarting again %d\n", restored, again);
    std::fflush(stdout);
    if (mode == QLatin1String("resume") && restored == 0)
        return 6;
    if (mode == QLatin1String("start-save")) {
        // The host closing while a fragment downloads (it has data): the
        // queue is saved, then the program ends.
        const auto partWithData = [&folder] {
            QDirIterator it(folder, QStringList{QStringLiteral("*.part")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                if (QFileInfo(it.next()).size() > 0)
                    return true;
            }
            return false;
        };
        QDeadlineTimer deadline(30000);
        while (!partWithData() && !deadline.hasExpired())
            QTest::qWait(50);
        QTest::qWait(300);
        queue.saveDwnUnsuc(QString::fromLatin1(kLabel), 1, 2);
        return 0;
    }
    QSignalSpy empty(&queue, &DownGrpLst::sigEmpty);
    if (!empty.wait(120000))
        return 5;
    queue.saveDwnUnsuc(QString::fromLatin1(kLabel), 1, 2);
    std::printf("done\n");
    return 0;
}

} // namespace

class TstCldDownRoads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fragmentDecodes_data();
    void fragmentDecodes();
    void fullDiskInChild();
    void cancelWhileTheServiceStarts();
    void resumedByNextRun_data();
    void resumedByNextRun();

private:
    QProcessEnvironment childEnv(const QString& mode, const QString& folder, const QString& home) const;

    QTemporaryDir m_dir;
    std::unique_ptr<CloudSimProcess> m_sim;
};

void TstCldDownRoads::initTestCase()
{
    QString error;
    m_sim = startSim(m_dir.path(), &error);
    QVERIFY2(m_sim, qPrintable(error));
    qputenv("HOME", m_dir.path().toUtf8() + "/home");
    g_pCamEncryptCodeMap.insertIfAbsent(std::string(kEncCloudCamera) + "1", kEncCloudCode);
}

void TstCldDownRoads::cleanupTestCase()
{
    if (m_sim)
        QVERIFY(m_sim->stop());
}

void TstCldDownRoads::fragmentDecodes_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::newRow("plain") << QByteArray(kPlainCloudCamera);
    QTest::newRow("encrypted") << QByteArray(kEncCloudCamera);
}

void TstCldDownRoads::fragmentDecodes()
{
    QFETCH(QByteArray, serial);
    QTemporaryDir folder;
    DownGrpLst queue;
    queue.setCldSvPath(folder.path());
    QSignalSpy empty(&queue, &DownGrpLst::sigEmpty);
    queue.addOneGrp(cameraOf(serial.constData()), oneFragment(yesterdayAt(10, 0, 0), yesterdayAt(10, 0, 20)),
                    yesterdayAt(10, 0, 0), yesterdayAt(10, 10, 0), 1);
    QVERIFY(empty.wait(60000));
    const QStringList files = mp4Files(folder.path());
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().endsWith(QStringLiteral("%1-01/").arg(QString::fromLatin1(serial))
                                   + QDateTime::fromMSecsSinceEpoch(yesterdayAt(10, 0, 0))
                                         .toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"))
                                   + QLatin1Char('_')
                                   + QDateTime::fromMSecsSinceEpoch(yesterdayAt(10, 0, 20))
                                         .toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"))
                                   + QStringLiteral(".mp4")));
    const Mp4Probe probe = probeMp4File(files.first());
    QCOMPARE(probe.pictures, 300);
    QVERIFY(probe.format.contains(QLatin1String("mp4")));
}

QProcessEnvironment TstCldDownRoads::childEnv(const QString& mode, const QString& folder, const QString& home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CLDDOWN_CHILD"), mode);
    env.insert(QStringLiteral("CLDDOWN_SIM"), m_sim->httpUrl().toString(QUrl::StripTrailingSlash));
    env.insert(QStringLiteral("CLDDOWN_FOLDER"), folder);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void TstCldDownRoads::fullDiskInChild()
{
    QTemporaryDir folder;
    QProcess proc;
    proc.setProcessEnvironment(childEnv(QStringLiteral("fsize"), folder.path(), folder.path()));
    proc.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(proc.waitForFinished(60000));
    QCOMPARE(proc.exitCode(), 0);
    const QString out = QString::fromUtf8(proc.readAllStandardOutput()).trimmed();
    QVERIFY2(out.startsWith(QLatin1String("2 ")), qPrintable(out));
    QVERIFY(out.size() > 2);
    QVERIFY(mp4Files(folder.path()).isEmpty());
    QDirIterator parts(folder.path(), QStringList{QStringLiteral("*.part")}, QDir::Files,
                       QDirIterator::Subdirectories);
    QVERIFY(!parts.hasNext());
    // Nothing is left streaming at the service.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            for (const QJsonValue& s : m_sim->get(QStringLiteral("/__admin/video/streams")).json()
                                           .value(QLatin1String("data")).toArray()) {
                if (s.toObject().value(QLatin1String("kind")).toString() == QLatin1String("download")
                    && s.toObject().value(QLatin1String("taken")).toBool())
                    return false;
            }
            return true;
        }(),
        10000);
}

void TstCldDownRoads::cancelWhileTheServiceStarts()
{
    // The service takes 3 s to open the download's stream; the user cancels
    // the group meanwhile. A 5-ms probe timer notes the longest gap between
    // its ticks, less the thread's waits for a CPU: the window never stops
    // answering. A wait for the start would hold it some 2.5 s.
    QVERIFY(m_sim->fail(QJsonObject{{QStringLiteral("path"), QStringLiteral("/vistrea/v1/stream/open")},
                                    {QStringLiteral("delayMs"), 3000},
                                    {QStringLiteral("times"), 1}}));
    QTemporaryDir folder;
    DownGrpLst queue;
    queue.setCldSvPath(folder.path());
    const QMap<qint64, TCamVidInf> map = oneFragment(yesterdayAt(10, 0, 0), yesterdayAt(10, 0, 20));
    queue.addOneGrp(cameraOf(kPlainCloudCamera), map, yesterdayAt(10, 0, 0), yesterdayAt(10, 10, 0), 1);
    const QString mp4 = DownThread::targetPath(folder.path(), cameraOf(kPlainCloudCamera), map.first());
    const QString part = mp4 + QStringLiteral(".part");
    // The search answered and the fragment's start went to the service.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(part), 30000);
    QTest::qWait(500);

    GuiThreadHold gap;
    qint64 worstGap = 0;
    QTimer probe;
    connect(&probe, &QTimer::timeout, this, [&gap, &worstGap] {
        worstGap = qMax(worstGap, gap.elapsedMs());
        gap.start();
    });
    gap.start();
    probe.start(5);
    GuiThreadHold cancel;
    cancel.start();
    queue.groups().value(0)->slot_caclAllPshBtnClked();
    const qint64 took = cancel.elapsedMs();
    QCOMPARE(queue.getGrpNum(), 0);
    QTest::qWait(4000); // the service's answer comes meanwhile
    probe.stop();
    QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    QVERIFY2(worstGap < 1000, qPrintable(QString::number(worstGap)));
    QVERIFY(!QFile::exists(mp4));
    QCOMPARE(QFileInfo(part).size(), qint64(0));
    // The stream the late start opened is not left running at the service.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            for (const QJsonValue& s : m_sim->get(QStringLiteral("/__admin/video/streams")).json()
                                           .value(QLatin1String("data")).toArray()) {
                if (s.toObject().value(QLatin1String("kind")).toString() == QLatin1String("download")
                    && s.toObject().value(QLatin1String("taken")).toBool())
                    return false;
            }
            return true;
        }(),
        10000);
    m_sim->reset();
}

void TstCldDownRoads::resumedByNextRun_data()
{
    QTest::addColumn<QString>("firstMode");
    QTest::addColumn<bool>("stalled"); // the service stalls the first run's download
    QTest::newRow("killed") << QStringLiteral("start") << false;
    QTest::newRow("closed through the save") << QStringLiteral("start-save") << false;
    QTest::newRow("stalled, closed through the save") << QStringLiteral("start-save") << true;
}

void TstCldDownRoads::resumedByNextRun()
{
    QFETCH(QString, firstMode);
    QFETCH(bool, stalled);
    const auto stallKnob = [this](int stallMs) {
        const QJsonObject knobs{{QStringLiteral("deviceSerial"), QLatin1String(kPacedCamera)},
                                {QStringLiteral("channelNo"), 1},
                                {QStringLiteral("stallAfterRecords"), 30},
                                {QStringLiteral("stallMs"), stallMs}};
        return m_sim->post(QStringLiteral("/__admin/camera"), QJsonDocument(knobs).toJson()).status == 200;
    };
    if (stalled)
        QVERIFY(stallKnob(600000));
    QTemporaryDir folder;
    QTemporaryDir home;
    QProcess first;
    first.setProcessEnvironment(childEnv(firstMode, folder.path(), home.path()));
    first.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(first.waitForStarted());
    if (firstMode == QLatin1String("start")) {
        // Killed while its first fragment downloads, once the queue was saved
        // after its change.
        const QString saved = home.path() + QStringLiteral("/QvTavloClient/Dazozid/%1_1_2-CldUnsuc.xml")
                                                 .arg(QLatin1String(kLabel));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(saved).size() > 1000, 30000);
        ::kill(pid_t(first.processId()), SIGKILL);
    }
    QVERIFY(first.waitForFinished(30000));
    if (stalled) {
        // The first fragment got part of its pictures; the next run starts it again.
        QDirIterator parts(folder.path(), QStringList{QStringLiteral("*.part")}, QDir::Files,
                           QDirIterator::Subdirectories);
        QVERIFY(parts.hasNext());
        QVERIFY(QFileInfo(parts.next()).size() > 0);
        QVERIFY(mp4Files(folder.path()).isEmpty());
        QVERIFY(stallKnob(0));
    }

    QProcess next;
    next.setProcessEnvironment(childEnv(QStringLiteral("resume"), folder.path(), home.path()));
    next.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(next.waitForFinished(120000));
    const QString out = QString::fromUtf8(next.readAllStandardOutput());
    QCOMPARE(next.exitCode(), 0);
    // Everything, or all but a fragment the first run finished before it ended.
    QVERIFY2(out.contains(QLatin1String("restored 4")) || out.contains(QLatin1String("restored 3")), qPrintable(out));
    QVERIFY(out.contains(QLatin1String("done")));
    // The stalled fragment is listed as one that starts again.
    if (stalled)
        QVERIFY2(out.contains(QLatin1String("starting again 1\n")), qPrintable(out));
    const QStringList files = mp4Files(folder.path());
    QCOMPARE(files.size(), 4);
    for (const QString& f : files)
        QCOMPARE(probeMp4File(f).pictures, 150);
    QDirIterator parts(folder.path(), QStringList{QStringLiteral("*.part")}, QDir::Files,
                       QDirIterator::Subdirectories);
    QVERIFY(!parts.hasNext());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = qEnvironmentVariable("CLDDOWN_CHILD");
    if (!mode.isEmpty())
        return child(mode);
    TstCldDownRoads test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clddown_roads.moc"
