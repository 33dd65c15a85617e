// The download worker against a scripted SDK: its message table, the names
// of its files, the part file and its move into place, data before the
// header, and a group destroyed while data flow.

#include "downthread.h"
#include "downvdlst.h"
#include "fakedownsdk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// The time is local, so the millisecond value depends on the machine's zone. names() expects the
// same wall-clock digits back: msOf(9, 5, 0) must come out as 09-05-00 in the file name and
// 09:05:00 in the SDK call.
qint64 msOf(int hour, int minute, int second)
{
    return QDateTime(QDate(2023, 8, 20), QTime(hour, minute, second)).toMSecsSinceEpoch();
}

TCamVidInf fragment(qint64 start, qint64 end)
{
    TCamVidInf v;
    v.id = 7;
    v.startTime = start;
    v.endTime = end;
    return v;
}

// The text for a file that cannot be opened keeps it apart from an empty one: a comparison with an
// empty QByteArray also proves that the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Reports made so far, on the SDK's threads too, reach the spy.
void settle()
{
    // This hands over only what is already posted and does not wait for other threads, so it
    // belongs after a delivery, a join or the deletion of a worker.
    QCoreApplication::sendPostedEvents();
}

} // namespace

// The group's reports come from the SDK's threads: the spy listens on the
// test's thread, behind a queued connection, as a group does.
class ReportRelay : public QObject
{
    Q_OBJECT
signals:
    // The arguments match DownVdLst::sigDownStt. In the spy's records at(0) is the state and at(1)
    // the text.
    void report(int nState, QString strMsg);
};

// Qt Test runs init() and cleanup() around each data row as well as each plain test, so every row
// gets a new folder, group and worker and a reset fake.
class TstCldDownWorker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void messageTable_data();
    void messageTable();
    void otherSessionIgnored();
    void names_data();
    void names();
    void unusableFolderNoSdkCall_data();
    void unusableFolderNoSdkCall();
    void earlierFileKeptUntilSuccess();
    void dataBeforeHeaderDropped();
    void refusedStartClosesFile();
    void groupDestroyedWhileDataFlow();

private:
    void makeWorker(const CAMERA_INFORMATION& cam);
    QString partOf(const TCamVidInf& v) const;

    QTemporaryDir* m_dir = nullptr;
    // The worker gets this group as a raw pointer, so the fixture deletes the worker before the
    // group.
    DownVdLst* m_owner = nullptr;
    DownThread* m_worker = nullptr;
    ReportRelay* m_relay = nullptr;
    QSignalSpy* m_spy = nullptr;
    // partOf() and most target paths are built from this camera. makeWorker() does not change it,
    // so after a call with another camera, as in names(), partOf() still points into the folder of
    // SER, channel 1.
    CAMERA_INFORMATION m_cam;
};

void TstCldDownWorker::init()
{
    fakedown::reset();
    TCamVidInf::registerMetaType();
    m_dir = new QTemporaryDir;
    m_owner = new DownVdLst;
    m_relay = new ReportRelay;
    // The queued connection means the spy stays empty until the test's thread handles events. A
    // test must call settle() or wait with a QTRY macro before it counts reports.
    connect(m_owner, &DownVdLst::sigDownStt, m_relay, &ReportRelay::report, Qt::QueuedConnection);
    m_spy = new QSignalSpy(m_relay, &ReportRelay::report);
    m_cam = CAMERA_INFORMATION();
    m_cam.deviceSerial = "SER";
    m_cam.channelNo = 1;
    makeWorker(m_cam);
}

void TstCldDownWorker::makeWorker(const CAMERA_INFORMATION& cam)
{
    // No report of an earlier worker is counted: none comes after its
    // session is freed.
    delete m_worker;
    // Queued reports are delivered first and then cleared. In the other order a report of the
    // deleted worker would arrive after the clear and be counted for the new one.
    settle();
    m_spy->clear();
    m_worker = new DownThread;
    m_worker->setDownInf(cam, msOf(9, 0, 0), msOf(10, 0, 0), m_owner, m_dir->path(), QStringLiteral("CODE"));
}

// The worker goes first, while its group, the fake SDK and the folder still exist. The folder goes
// last, since QTemporaryDir removes its files when it is deleted. Deleting null does nothing, so a
// test may already have deleted the worker or the spy, provided it set the pointer to null.
void TstCldDownWorker::cleanup()
{
    delete m_worker;
    m_worker = nullptr;
    delete m_spy;
    m_spy = nullptr;
    delete m_relay;
    m_relay = nullptr;
    delete m_owner;
    m_owner = nullptr;
    fakedown::reset();
    delete m_dir;
    m_dir = nullptr;
}

QString TstCldDownWorker::partOf(const TCamVidInf& v) const
{
    return DownThread::targetPath(m_dir->path(), m_cam, v) + QStringLiteral(".part");
}

// Each row is one SDK message, sent between the data blocks "one" and "two". The report and the
// fate of the file are separate columns because they vary separately: type 22 reports but leaves
// the file open, while type 15 with code 0 closes it without a report.
void TstCldDownWorker::messageTable_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<int>("state");   // 0: no report
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("closed"); // later data are not written

    const QByteArray none;
    QTest::newRow("0, code 0") << 0 << 0 << none << 0 << QString() << false;
    QTest::newRow("0, code 5") << 0 << 5 << none << 2 << "下载失败" << true;
    QTest::newRow("3, code 0") << 3 << 0 << none << 0 << QString() << false;
    QTest::newRow("4, code 1") << 4 << 1 << none << 2 << "下载失败" << true;
    QTest::newRow("2") << 2 << 0 << none << 2 << "重连异常" << true;
    QTest::newRow("5, code 0") << 5 << 0 << none << 3 << "下载成功" << true;
    // For type 5 the code decides between success and failure. Type 14 succeeds even with the
    // non-zero code 9.
    QTest::newRow("5, code 7") << 5 << 7 << none << 2 << "下载失败" << true;
    QTest::newRow("14, any code") << 14 << 9 << none << 3 << "下载成功" << true;
    QTest::newRow("15 UE104") << 15 << 0 << QByteArray("UE104") << 2 << "验证码错误" << true;
    QTest::newRow("15 UE108") << 15 << 0 << QByteArray("UE108") << 2 << "未查找到录像文件" << true;
    // A text the worker does not list falls back to the code: UE999 is unknown, so 502012 chooses
    // the report. In the two rows above the text alone decides, as their code is 0.
    QTest::newRow("15 unlisted text, 502012") << 15 << 502012 << QByteArray("UE999") << 2 << "验证码错误" << true;
    QTest::newRow("15 code 0") << 15 << 0 << none << 0 << QString() << true;
    QTest::newRow("15 code 502028") << 15 << 502028 << none << 0 << QString() << true;
    QTest::newRow("15 unlisted code") << 15 << 123 << none << 2 << "播放异常" << true;
    QTest::newRow("15 510425") << 15 << 510425 << none << 2 << "云存储源数据不存在" << true;
    QTest::newRow("15 525546") << 15 << 525546 << none << 2 << "中转取流并发2路限制" << true;
    // The message's own text is passed on unchanged as the text of the report.
    QTest::newRow("20") << 20 << 0 << QByteArray("{\"FileList\":[]}") << 6 << "{\"FileList\":[]}" << false;
    QTest::newRow("22") << 22 << 0 << none << 5 << "查询云存储录像失败" << false;
    QTest::newRow("28") << 28 << 0 << none << 2 << "下载异常结束" << true;
    QTest::newRow("108") << 108 << 0 << none << 0 << QString() << false;
}

void TstCldDownWorker::messageTable()
{
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(QByteArray, info);
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(bool, closed);

    // With this outcome the test delivers the blocks and messages itself, which fixes their order
    // around the message under test.
    fakedown::setDefaultOutcome(fakedown::Outcome{fakedown::Kind::Manual});
    const TCamVidInf v = fragment(msOf(9, 5, 0), msOf(9, 10, 0));
    m_worker->startDown(v);
    // startDown() may return before the SDK call is made, so the test waits for the call before it
    // delivers anything.
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 1);
    const std::string s = m_worker->sessionId();
    // Kind 1 is the header and kind 2 the stream data. The header opens the way for data but is
    // not written: the files below hold only the data blocks.
    fakedown::deliverData(s, 1, QByteArray(48, 'H'));
    fakedown::deliverData(s, 2, "one");
    // Rows without a text pass a null pointer, not an empty string, so the handler must cope with
    // null.
    fakedown::deliverMessage(s, unsigned(type), unsigned(code), info.isEmpty() ? nullptr : info.constData());
    fakedown::deliverData(s, 2, "two");
    settle();

    if (state == 0) {
        QCOMPARE(m_spy->count(), 0);
    } else {
        QCOMPARE(m_spy->count(), 1);
        QCOMPARE(m_spy->at(0).at(0).toInt(), state);
        QCOMPARE(m_spy->at(0).at(1).toString(), text);
    }
    const QString mp4 = DownThread::targetPath(m_dir->path(), m_cam, v);
    if (state == 3) {
        // Moved into place only on success, with what came before the end.
        QCOMPARE(readAll(mp4), QByteArray("one"));
        QVERIFY(!QFile::exists(partOf(v)));
    } else {
        QVERIFY(!QFile::exists(mp4));
        // A row that leaves the file open gives "onetwo", a closed one "one". The open file is
        // read with no stop or finish before it, so blocks must not linger in a write buffer.
        QCOMPARE(readAll(partOf(v)), closed ? QByteArray("one") : QByteArray("onetwo"));
    }
}

// The handler must drop a message with a foreign session, a null session or a null worker. Types
// 15 with UE104 and 28 are used because each would give a report if it were accepted, as
// messageTable() shows. Every call runs on a thread of its own, as the SDK's do, and the join
// ensures it has returned before the reports are counted.
void TstCldDownWorker::otherSessionIgnored()
{
    fakedown::setDefaultOutcome(fakedown::Outcome{fakedown::Kind::Manual});
    m_worker->startDown(fragment(msOf(9, 5, 0), msOf(9, 10, 0)));
    DownThread* worker = m_worker;
    std::thread([worker] { DownThread::messageHandler("OTHER", 15, 502012, "UE104", worker); }).join();
    std::thread([worker] { DownThread::messageHandler(nullptr, 28, 1, nullptr, worker); }).join();
    std::thread([] { DownThread::messageHandler("D1", 28, 1, nullptr, nullptr); }).join();
    settle();
    QCOMPARE(m_spy->count(), 0);
}

// Channels are padded to at least two digits, so 1 gives 01 and 123 stays 123. Dots and slashes in
// a serial are percent-encoded: "../x/y" becomes %2E%2E%2Fx%2Fy, a single folder name that cannot
// lead out of the download folder.
void TstCldDownWorker::names_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("folder");

    QTest::newRow("channel 1") << QByteArray("SER") << 1 << "SER-01";
    QTest::newRow("channel 10") << QByteArray("SER") << 10 << "SER-10";
    QTest::newRow("channel 123") << QByteArray("SER") << 123 << "SER-123";
    QTest::newRow("serial with /") << QByteArray("../x/y") << 2 << "%2E%2E%2Fx%2Fy-02";
    QTest::newRow("serial ..") << QByteArray("..") << 1 << "%2E%2E-01";
}

void TstCldDownWorker::names()
{
    QFETCH(QByteArray, serial);
    QFETCH(int, channel);
    QFETCH(QString, folder);

    CAMERA_INFORMATION cam;
    cam.deviceSerial = serial.toStdString();
    cam.channelNo = channel;
    makeWorker(cam);
    // The fake sends two blocks and then ends with success, so the finished file must be block 0
    // followed by block 1.
    fakedown::setDefaultOutcome(fakedown::Outcome{fakedown::Kind::Ok, 2});
    m_worker->startDown(fragment(msOf(9, 5, 0), msOf(9, 10, 0)));
    QTRY_COMPARE(m_spy->count(), 1);
    QCOMPARE(m_spy->at(0).at(0).toInt(), 3);
    // The path is spelled out here instead of taken from targetPath(), so this test also checks
    // that function, on which the others rely.
    const QString expected =
        m_dir->path() + QLatin1Char('/') + folder + QStringLiteral("/2023-08-20 09-05-00_2023-08-20 09-10-00.mp4");
    QCOMPARE(readAll(expected), fakedown::blockBytes(0) + fakedown::blockBytes(1));
    // Nothing was written anywhere else.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{folder});
    // The SDK gets the serial as it is, without the encoding used for the folder, and times with
    // colons where the file name has dashes.
    QCOMPARE(fakedown::last("StartDownloadCloudFile"),
             QStringLiteral("StartDownloadCloudFile(%1, %2, %3, CODE, 2023-08-20 09:05:00, 2023-08-20 09:10:00)")
                 .arg(QString::fromStdString(m_worker->sessionId()), QString::fromLatin1(serial))
                 .arg(channel));
}

// expectFsText marks the row where the file system refuses the folder: its report must differ from
// the fixed text for an invalid folder.
void TstCldDownWorker::unusableFolderNoSdkCall_data()
{
    QTest::addColumn<QString>("base"); // relative to the test folder; "" none; "~rel" a relative folder
    QTest::addColumn<bool>("expectFsText");
    QTest::newRow("a file where the folder goes") << QStringLiteral("blocker") << true;
    QTest::newRow("empty folder") << QString() << false;
    QTest::newRow("relative folder") << QStringLiteral("~rel") << false;
}

void TstCldDownWorker::unusableFolderNoSdkCall()
{
    QFETCH(QString, base);
    QFETCH(bool, expectFsText);
    QString folder;
    if (base == QLatin1String("blocker")) {
        // The serial's folder is taken by a file.
        QFile blocker(m_dir->path() + QStringLiteral("/SER-01"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        folder = m_dir->path();
    } else if (base == QLatin1String("~rel")) {
        folder = QStringLiteral("downloads/here");
    }
    m_worker->setDownInf(m_cam, 0, 0, m_owner, folder, QStringLiteral("CODE"));
    // This report comes on the test's thread, inside the call: a spy on the
    // group's own signal sees it at once.
    QSignalSpy direct(m_owner, &DownVdLst::sigDownStt);
    m_worker->startDown(fragment(msOf(9, 5, 0), msOf(9, 10, 0)));
    QCOMPARE(direct.count(), 1);
    QCOMPARE(direct.at(0).at(0).toInt(), 2);
    QVERIFY(!direct.at(0).at(1).toString().isEmpty());
    if (expectFsText)
        QVERIFY(direct.at(0).at(1).toString() != QStringLiteral("下载目录无效"));
    // SDK calls are made after startDown() returns, so a wrong one needs a little time to show
    // before the counts are checked.
    QTest::qWait(50);
    QCOMPARE(fakedown::count("StartDownload"), 0);
    QCOMPARE(fakedown::count("LeaseAccessToken"), 0);
    // A relative folder would have been created under the working directory of the test.
    QVERIFY(!QDir(QStringLiteral("downloads")).exists());
}

// One worker and one session go through a failure, a stop, a cancelled start and a success. The
// old file must survive all but the last.
void TstCldDownWorker::earlierFileKeptUntilSuccess()
{
    fakedown::setDefaultOutcome(fakedown::Outcome{fakedown::Kind::Manual});
    const TCamVidInf v = fragment(msOf(9, 5, 0), msOf(9, 10, 0));
    const QString mp4 = DownThread::targetPath(m_dir->path(), m_cam, v);
    QVERIFY(QDir().mkpath(QFileInfo(mp4).absolutePath()));
    {
        // The inner scope closes the file, so "OLD" is on disk before the worker starts.
        QFile old(mp4);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("OLD");
    }
    const std::string s = m_worker->sessionId();
    m_worker->startDown(v);
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 1);
    fakedown::deliverData(s, 1, QByteArray(48, 'H'));
    fakedown::deliverData(s, 2, "new");
    fakedown::deliverMessage(s, 28, 0);
    QCOMPARE(readAll(mp4), QByteArray("OLD"));
    m_worker->startDown(v);
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 2);
    fakedown::deliverData(s, 2, "newer");
    m_worker->stop();
    QCOMPARE(readAll(mp4), QByteArray("OLD"));
    // Only the second download is stopped through the SDK. The first had already ended with
    // message 28 and needs no stop call.
    QCOMPARE(fakedown::count("StopDownloadCloudFile"), 1);
    // A start cancelled by a stop before it was made is not made.
    m_worker->startDown(v);
    m_worker->stop();
    QTest::qWait(50);
    QCOMPARE(fakedown::count("StartDownloadCloudFile"), 2);
    m_worker->startDown(v);
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 3);
    fakedown::deliverData(s, 1, QByteArray(48, 'H'));
    fakedown::deliverData(s, 2, "newest");
    fakedown::deliverMessage(s, 14, 0);
    // The result is "newest" alone: nothing of "new" or "newer" from the earlier attempts is left
    // in the part file.
    QCOMPARE(readAll(mp4), QByteArray("newest"));
    settle();
    // The two reports are the failure from message 28 and the success from message 14. Neither the
    // stop nor the cancelled start reports.
    QCOMPARE(m_spy->count(), 2);
}

void TstCldDownWorker::dataBeforeHeaderDropped()
{
    fakedown::setDefaultOutcome(fakedown::Outcome{fakedown::Kind::Manual});
    const TCamVidInf v = fragment(msOf(9, 5, 0), msOf(9, 10, 0));
    const std::string s = m_worker->sessionId();
    m_worker->startDown(v);
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 1);
    fakedown::deliverData(s, 2, "early");
    // Empty, not "<missing>": the part file already exists, but the block that came before the
    // header is not in it.
    QCOMPARE(readAll(partOf(v)), QByteArray());
    fakedown::deliverData(s, 1, QByteArray(48, 'H'));
    fakedown::deliverData(s, 2, "a");
    fakedown::deliverMessage(s, 14, 0);
    // After a finished fragment the next one's data count from its first block.
    const TCamVidInf w = fragment(msOf(9, 10, 0), msOf(9, 15, 0));
    m_worker->startDown(w);
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 2);
    // No header is delivered for the second fragment, yet its block must be written.
    fakedown::deliverData(s, 2, "b");
    fakedown::deliverMessage(s, 14, 0);
    QCOMPARE(readAll(DownThread::targetPath(m_dir->path(), m_cam, w)), QByteArray("b"));
}

void TstCldDownWorker::refusedStartClosesFile()
{
    // The start call itself fails here, with no message from the SDK. The worker must turn the
    // error code 510066 into the report's text, and the "no" does not appear in it.
    fakedown::setResult(QStringLiteral("StartDownloadEx"), -1, 510066, "no");
    // Mode 2 downloads through StartDownloadEx. Tests that set no mode go through
    // StartDownloadCloudFile.
    m_worker->setMode(2);
    m_worker->startDown(fragment(msOf(9, 5, 0), msOf(9, 10, 0)));
    QTRY_COMPARE(m_spy->count(), 1);
    QCOMPARE(m_spy->at(0).at(0).toInt(), 2);
    QCOMPARE(m_spy->at(0).at(1).toString(), QStringLiteral("不支持的回放类型"));
    // The device's storage is searched with type 1.
    m_worker->slot_startSearchVd();
    QTRY_VERIFY(fakedown::last("StartSearchExtend").endsWith(QLatin1String(", 1)")));
}

void TstCldDownWorker::groupDestroyedWhileDataFlow()
{
    // A group deleted at any moment of a flowing download: the worker lets
    // go of it first, so no report or block reaches a dead group.
    fakedown::setDefaultOutcome(fakedown::Outcome{fakedown::Kind::Ok, 100000, 15, 0, QByteArray(), 0});
    delete m_spy;
    m_spy = nullptr;
    // The fixture's worker has a session of its own, which would keep liveSessions() from reaching
    // 0 below.
    delete m_worker;
    m_worker = nullptr;
    for (int round = 0; round < 50; ++round) {
        auto* group = new DownVdLst;
        // The start moves by one second a round, from 09:05:00 to 09:05:49, so each round has its
        // own file name.
        TCamVidInf v = fragment(msOf(9, 5, 0) + round * 1000, msOf(9, 10, 0));
        QMap<qint64, TCamVidInf> map;
        map.insert(v.startTime, v);
        group->setCldSvPath(m_dir->path());
        group->initGrpInf(m_cam, map, 1, msOf(9, 0, 0), msOf(10, 0, 0));
        group->setCrtTm(round + 1);
        group->downThreadStart();
        // The group is deleted only once its worker exists and its download is running. The null
        // check comes first because worker() may not be set yet.
        QTRY_VERIFY(group->worker() && fakedown::downloading(group->worker()->sessionId()));
        // The wait runs through 0 to 4 ms, so the deletion falls at different points of the data
        // flow.
        QTest::qWait(round % 5);
        delete group;
        QTRY_COMPARE(fakedown::liveSessions(), 0);
    }
}

// QTEST_MAIN creates the application object that queued reports and the QTRY macros need. The moc
// file is included below because the Q_OBJECT classes are defined in this source file.
QTEST_MAIN(TstCldDownWorker)
#include "tst_clddown_worker.moc"
