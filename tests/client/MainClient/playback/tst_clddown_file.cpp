// The file of unfinished downloads: a round trip of two groups, the size
// rule, a file cut short, a failed write, the save after each change, a
// child killed while it saves, over and over, and a queue left by the run
// before as the playback module's download dialog shows it the first time.

#include "clddownwnd.h"
#include "downgrplst.h"
#include "downthread.h"
#include "downvditem.h"
#include "downvdlst.h"
#include "dwnunsucfile.h"
#include "fakedownsdk.h"
#include "moduleglobals.h"
#include "recallview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// These three values pick the file that filePath() names, so a save and the read meant to find it
// must pass the same label, user and company.
const char kLabel[] = "demo";
const int kUser = 5;
const int kCompany = 7;

// Equal n gives an equal camera, so the tests rebuild the expected value instead of keeping a
// copy. camera(1) has channel 4, device id 5001, id 41 and isTrust set; the other numbers used
// here leave isTrust false, so both values go through the file.
CAMERA_INFORMATION camera(int n)
{
    CAMERA_INFORMATION c;
    c.channelNo = 3 + n;
    c.defence = 1;
    c.dvcDeviceId = 5000 + n;
    c.status = 1;
    c.videoLevel = 2;
    c.isEncrypt = true;
    c.orgId = 1101;
    c.isNvr = 0;
    c.cloudStatus = 1;
    // Thirteen digits: a writer that shortens the number to the usual six significant digits would
    // fail the exact comparison in sameCamera().
    c.expireTime = 1767196800000.0;
    c.id = 40 + n;
    c.isTrust = n == 1;
    c.picUrl = "http://127.0.0.1/p.jpg";
    c.channelName = "总部大门" + std::to_string(n);
    c.deviceSerial = "F3164003" + std::to_string(n);
    c.ipcSerial = "IPC" + std::to_string(n);
    c.model = "QV-C6N";
    // Quotes, an ampersand and angle brackets must be escaped in XML, so a writer that puts the
    // name in raw gives a file that does not parse.
    c.orgName = "华东区/上海\"分部\" & <研发>";
    // roundTrip() searches the saved bytes for this very text, so no other field may contain it.
    c.ipcValidateCode = "ENCRYPTED==";
    c.strPageTag = QStringLiteral("页1");
    c.strOrgPath = QStringLiteral("华东区");
    c.strFullOrgPath = QStringLiteral("总部/华东区");
    c.strCoverImgPath = QStringLiteral("/tmp/cover.jpg");
    return c;
}

// Builds one recording from group g and position i alone. For g = 1, i = 2 the start is
// 1692500000000 + 3600000 + 120000 = 1692503720000 and the id 9000000012. Within a group both
// values are distinct; between neighbouring groups ids repeat from i = 10 and start times from i =
// 60.
TCamVidInf recording(int g, int i)
{
    TCamVidInf v;
    v.recType = 1;
    v.channelNo = 3 + g;
    v.fileType = 1;
    v.cloudType = 2;
    v.locked = 1;
    v.crypt = 1;
    v.type = 4;
    v.iStorageVersion = 5;
    v.videoType = 6;
    v.startTime = 1692500000000 + g * 3600000 + i * 60000;
    v.endTime = v.startTime + 10000;
    // The id, like the file size below, does not fit in 32 bits, so a narrower conversion on the
    // way through the file shows up as a mismatch.
    v.id = 9000000000LL + g * 10 + i;
    v.fileSize = 123456789012LL;
    v.createTime = 1692500009999;
    v.videoLong = 10;
    v.deviceSerial = QStringLiteral("F3164003%1").arg(g);
    v.localType = QStringLiteral("本地");
    v.channelType = QStringLiteral("D");
    v.fileId = QStringLiteral("fid-%1").arg(i);
    v.ownerId = QStringLiteral("20001");
    v.fileName = QStringLiteral("录像_%1.mp4").arg(i);
    v.fileIndex = QStringLiteral("%1").arg(i);
    v.keyChecksum = QStringLiteral("ck");
    v.coverPic = QStringLiteral("http://127.0.0.1:1/pictures/cover?a=1");
    v.downloadPath = QStringLiteral("dp");
    return v;
}

// The map is ordered by start time, and the start time grows with i, so entry i of the map is
// recording(g, i). roundTrip() relies on this when it compares rows by position. Two recordings
// with one start time would collapse into one entry.
QMap<qint64, TCamVidInf> recordings(int g, int n)
{
    QMap<qint64, TCamVidInf> map;
    for (int i = 0; i < n; ++i) {
        const TCamVidInf v = recording(g, i);
        map.insert(v.startTime, v);
    }
    return map;
}

// Compares field by field. A field newly set in recording() must be added here too, or its loss in
// the file goes unnoticed.
bool sameRecording(const TCamVidInf& a, const TCamVidInf& b)
{
    return a.recType == b.recType && a.channelNo == b.channelNo && a.fileType == b.fileType
        && a.cloudType == b.cloudType && a.locked == b.locked && a.crypt == b.crypt && a.type == b.type
        && a.iStorageVersion == b.iStorageVersion && a.videoType == b.videoType && a.startTime == b.startTime
        && a.endTime == b.endTime && a.id == b.id && a.fileSize == b.fileSize && a.createTime == b.createTime
        && a.videoLong == b.videoLong && a.deviceSerial == b.deviceSerial && a.localType == b.localType
        && a.channelType == b.channelType && a.fileId == b.fileId && a.ownerId == b.ownerId
        && a.fileName == b.fileName && a.fileIndex == b.fileIndex && a.keyChecksum == b.keyChecksum
        && a.coverPic == b.coverPic && a.downloadPath == b.downloadPath;
}

// The verification code takes part in the comparison, so a caller that expects a restored camera
// without its code must clear it in the expected value first.
bool sameCamera(const CAMERA_INFORMATION& a, const CAMERA_INFORMATION& b)
{
    return a.channelNo == b.channelNo && a.defence == b.defence && a.dvcDeviceId == b.dvcDeviceId
        && a.status == b.status && a.videoLevel == b.videoLevel && a.isEncrypt == b.isEncrypt && a.orgId == b.orgId
        && a.isNvr == b.isNvr && a.cloudStatus == b.cloudStatus && a.expireTime == b.expireTime && a.id == b.id
        && a.isTrust == b.isTrust && a.picUrl == b.picUrl && a.channelName == b.channelName
        && a.deviceSerial == b.deviceSerial && a.ipcSerial == b.ipcSerial && a.model == b.model
        && a.orgName == b.orgName && a.ipcValidateCode == b.ipcValidateCode && a.strPageTag == b.strPageTag
        && a.strOrgPath == b.strOrgPath && a.strFullOrgPath == b.strFullOrgPath
        && a.strCoverImgPath == b.strCoverImgPath;
}

// The path is asked for at each call and not kept, because init() gives each test another HOME.
QString filePath()
{
    return DwnUnsucFile::filePath(QString::fromLatin1(kLabel), kUser, kCompany);
}

// Recordings in a file that parses whole; -1 when it does not.
int parsedRecordings(const QString& path)
{
    QFile f(path);
    // A file that does not exist yet also gives -1, so a test can poll this function until the
    // first save has happened.
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QXmlStreamReader reader(&f);
    int n = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("down_cam_vd"))
            ++n;
    }
    // The error state is looked at only after the loop: a file cut short may have counted some
    // recordings by then, and still gives -1. An empty file is an error as well.
    return reader.hasError() ? -1 : n;
}

// The child: 500 recordings saved again and again until it is killed.
int saveLoop()
{
    fakedown::setDefaultOutcome(fakedown::Outcome{fakedown::Kind::Manual});
    fakedown::setSearchRecords(-1);
    DownGrpLst queue;
    // Five groups of 100 make the 500 recordings that killedWhileSaving() expects; change both
    // together.
    for (int g = 0; g < 5; ++g)
        queue.addOneGrp(camera(g), recordings(g, 100), 1, 2, 1);
    // Never returns and never runs the event loop. The process does little but save, which makes
    // it likely that the kill lands in the middle of one.
    for (;;)
        queue.saveDwnUnsuc(QString::fromLatin1(kLabel), kUser, kCompany);
}

} // namespace

// QTest calls init() before and cleanup() after each of the test slots, so every test starts with
// an empty HOME of its own and a reset fake SDK.
class TstCldDownFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void roundTrip();
    void sizeRule();
    void cutInThirdGroup();
    void failedWriteKeepsOldFile();
    void savedAfterEachChange();
    void killedWhileSaving();
    void restoredAtFirstOpen();

private:
    // Owned here: made in init() and deleted in cleanup(), which also removes the folder with the
    // files the test left in it.
    QTemporaryDir* m_home = nullptr;
};

void TstCldDownFile::init()
{
    fakedown::reset();
    fakedown::setDefaultOutcome(fakedown::Outcome{fakedown::Kind::Manual});
    m_home = new QTemporaryDir;
    // Must come before a test builds a path, since QDir::homePath() reads HOME at the time of the
    // call.
    qputenv("HOME", m_home->path().toUtf8());
}

static void prepare(DownGrpLst& queue)
{
    queue.setCldSvPath(QDir::homePath() + QStringLiteral("/downloads"));
}

void TstCldDownFile::cleanup()
{
    // The test's queues are gone by now, but their sessions may end a little later. Waiting keeps
    // them from running into the reset and the removal of the folder.
    QTRY_COMPARE(fakedown::liveSessions(), 0);
    fakedown::reset();
    delete m_home;
}

// One queue writes the file, then three fresh queues in turn read it, check it and save it again.
// The later cycles thus read what a restored queue wrote, so a value lost in either direction
// shows.
void TstCldDownFile::roundTrip()
{
    QPixmap cover(32, 18);
    cover.fill(Qt::red);
    {
        DownGrpLst queue;
        queue.addOneGrp(camera(0), recordings(0, 3), 1000, 2000, 1);
        queue.addOneGrp(camera(1), recordings(1, 3), 3000, 4000, 2);
        // Only the last recording of the second group gets a picture; the other five must come
        // back with an empty cover path.
        queue.setVdBkImg(recording(1, 2).key(), &cover);
        queue.saveDwnUnsuc(QString::fromLatin1(kLabel), kUser, kCompany);
        // Saving again writes the same file.
        queue.saveDwnUnsuc(QString::fromLatin1(kLabel), kUser, kCompany);
        // Two groups of three. A second save that appended instead of replacing would not leave a
        // parsable file with 6.
        QCOMPARE(parsedRecordings(filePath()), 6);
    }
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readLine(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    // The mask leaves only the read bits of the group and of others; 0 means that neither may read
    // the file.
    QCOMPARE(int(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)), 0);
    // The cameras' verification codes stay out of the file.
    const QByteArray saved = file.readAll();
    QVERIFY(!saved.contains("ENCRYPTED=="));
    // The attribute name is searched for as well, so a code stored in some changed form under it
    // would also fail.
    QVERIFY(!saved.contains("down_cam_ipcvalcode"));
    file.close();
    const QString jpeg = DwnUnsucFile::folder() + QLatin1Char('/')
        + DownVdRec::coverFileName(camera(1), recording(1, 2).id);
    QVERIFY(QFile::exists(jpeg));

    fakedown::reset();
    fakedown::setDefaultOutcome(fakedown::Outcome{fakedown::Kind::Manual});
    for (int cycle = 0; cycle < 3; ++cycle) {
        // The queue of the previous cycle has just been destroyed. Its sessions must be gone
        // before the reset, so that the call counts checked below belong to this cycle alone.
        QTRY_COMPARE(fakedown::liveSessions(), 0);
        fakedown::reset();
        fakedown::setDefaultOutcome(fakedown::Outcome{fakedown::Kind::Manual});
        DownGrpLst queue;
        prepare(queue);
        QCOMPARE(queue.readDwnUnsucCld(QString::fromLatin1(kLabel), kUser, kCompany), 6);
        QCOMPARE(queue.groups().keys(), (QList<int>{0, 1}));
        for (int g = 0; g < 2; ++g) {
            DownVdLst* grp = queue.groups().value(g);
            // The expected camera has to lose its code too, since the file does not hold it.
            CAMERA_INFORMATION withoutCode = camera(g);
            withoutCode.ipcValidateCode.clear();
            QVERIFY(sameCamera(grp->camera(), withoutCode));
            QCOMPARE(grp->srchStart(), qint64(g ? 3000 : 1000));
            QCOMPARE(grp->srchEnd(), qint64(g ? 4000 : 2000));
            QCOMPARE(grp->recdType(), g ? 2 : 1);
            const QList<DownVdRec*> items = grp->records();
            QCOMPARE(items.size(), 3);
            for (int i = 0; i < 3; ++i) {
                QVERIFY2(sameRecording(items.at(i)->vdInf(), recording(g, i)), qPrintable(QString::number(i)));
                // The saved cover is read when its row first shows; until
                // then it stays the file it is.
                QVERIFY(!items.at(i)->hasCover());
                QCOMPARE(items.at(i)->snapshot(camera(g), DwnUnsucFile::folder()).coverPath,
                         g == 1 && i == 2 ? jpeg : QString());
            }
        }
        QVERIFY(queue.groups().value(0)->getCrtTm() < queue.groups().value(1)->getCrtTm());
        // The camera list after sign-in gives the code back, to its own camera only.
        queue.takeCameraCodes({camera(1)});
        QCOMPARE(queue.groups().value(1)->camera().ipcValidateCode, camera(1).ipcValidateCode);
        QVERIFY(queue.groups().value(0)->camera().ipcValidateCode.empty());
        // Only the first group starts: it searches and its first row runs.
        QTRY_COMPARE(queue.groups().value(0)->records().at(0)->getCurStat(), 1);
        QCOMPARE(fakedown::count("StartSearchExtend"), 1);
        for (DownVdRec* item : queue.groups().value(1)->records())
            QCOMPARE(item->getCurStat(), 4);
        // A group added later takes the next index.
        queue.addOneGrp(camera(2), recordings(2, 1), 1, 2, 1);
        QCOMPARE(queue.groups().keys(), (QList<int>{0, 1, 2}));
        QVERIFY(queue.groups().value(2)->getCrtTm() > queue.groups().value(1)->getCrtTm());
        QCOMPARE(queue.groups().value(2)->records().at(0)->getCurStat(), 4);
        // Cancels the whole added group again. Otherwise the save below would hold 6 + 1
        // recordings and the next cycle would read 7 instead of 6.
        queue.groups().value(2)->slot_caclAllPshBtnClked();
        queue.slot_canleOneGrp(0, 0); // names no group: nothing changes
        queue.saveDwnUnsuc(QString::fromLatin1(kLabel), kUser, kCompany);
    }
    // The restored queues saved three times without having loaded this picture; their saves must
    // not remove it.
    QVERIFY(QFile::exists(jpeg));

    // A row of a restored fragment reads the saved cover, at the row's size.
    DownVdItem row;
    row.InitInfo(camera(1), recording(1, 2), 4, jpeg);
    QTRY_VERIFY(row.record()->hasCover());
    QCOMPARE(row.record()->cover().size(), DownVdRec::coverSize());
    // A threshold instead of pure red leaves room for small colour changes from saving and scaling
    // the picture.
    QCOMPARE(row.record()->cover().toImage().pixelColor(8, 8).red() > 200, true);
}

// Puts different bytes in the place of the file and reads each with a fresh queue. The text of an
// empty queue, saved first, serves as one of the cases.
void TstCldDownFile::sizeRule()
{
    DownGrpLst empty;
    empty.saveDwnUnsuc(QString::fromLatin1(kLabel), kUser, kCompany);
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    QVERIFY(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<down_unsuc"));

    // The result is the number of recordings the read must return. The code is compared only when
    // that is 1, and stays empty where a case does not give it.
    struct Case {
        QByteArray bytes;
        int result;
        std::string code; // of the restored camera
    };
    // In the fourth case the group with index -1 and the one with creation time 0 are dropped, and
    // so is the recording with id -1. Group 2 with a single recording is left, hence the result 1.
    const QList<Case> cases{
        {QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"), 0}, // 39 bytes: refused, kept
        {QByteArray(), 0},                                               // 0 bytes: read, nothing in it
        {text, 0},
        {QByteArray("<x><down_one_grp down_grp_idx=\"-1\" down_grp_crt=\"5\"/>"
                    "<down_one_grp down_grp_idx=\"4\" down_grp_crt=\"0\"/>"
                    "<down_one_grp down_grp_idx=\"2\" down_grp_crt=\"9\" down_grp_recdtype=\"3\">"
                    "<down_cam_inf down_cam_devserial=\"S\"/>"
                    "<down_cam_vd down_vd_id=\"-1\" down_vd_stttm=\"5\"/>"
                    "<down_cam_vd down_vd_id=\"1\" down_vd_stttm=\"6\" down_vd_pxmappth=\"/etc/passwd\"/>"
                    "</down_one_grp></x>"),
         1},
        // A group with no recording left is skipped; an earlier version's
        // stored code still reads.
        {QByteArray("<x><down_one_grp down_grp_idx=\"1\" down_grp_crt=\"8\">"
                    "<down_cam_inf down_cam_devserial=\"E\"/>"
                    "<down_cam_vd down_vd_id=\"-1\" down_vd_stttm=\"5\"/></down_one_grp>"
                    "<down_one_grp down_grp_idx=\"2\" down_grp_crt=\"9\">"
                    "<down_cam_inf down_cam_devserial=\"S\" down_cam_ipcvalcode=\"OLDCODE\"/>"
                    "<down_cam_vd down_vd_id=\"1\" down_vd_stttm=\"6\"/>"
                    "</down_one_grp></x>"),
         1, "OLDCODE"},
    };
    for (const Case& c : cases) {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        DownGrpLst queue;
        QCOMPARE(queue.readDwnUnsucCld(QString::fromLatin1(kLabel), kUser, kCompany), c.result);
        // The size is still that of the bytes just put there, so reading alone does not rewrite
        // the file, whether it found something or not.
        QCOMPARE(QFileInfo(filePath()).size(), qint64(c.bytes.size()));
        if (c.result == 1) {
            QCOMPARE(queue.groups().keys(), QList<int>{2});
            DownVdLst* g = queue.groups().value(2);
            // The fourth case stores type 3 and the fifth none at all; both come back as 1.
            QCOMPARE(g->recdType(), 1);
            // One row of 70 below the group's own 45.
            QCOMPARE(g->getWholeHgt(), 70 + 45);
            QCOMPARE(g->camera().ipcValidateCode, c.code);
            QCOMPARE(queue.count(), 1); // one row in the list
            // A picture path outside the state folder is not read.
            QVERIFY(!g->records().at(0)->hasCover());
        }
        // One session for each restored group: 0 when nothing was read, otherwise 1. The polling
        // also lets the sessions of the previous case's queue end.
        QTRY_COMPARE(fakedown::liveSessions(), queue.getGrpNum());
    }
}

void TstCldDownFile::cutInThirdGroup()
{
    {
        DownGrpLst queue;
        for (int g = 0; g < 3; ++g)
            queue.addOneGrp(camera(g), recordings(g, 3), 1, 2, 1);
        queue.saveDwnUnsuc(QString::fromLatin1(kLabel), kUser, kCompany);
    }
    QFile file(filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // Cut inside the second recording of the third group.
    int at = text.indexOf("<down_one_grp", text.indexOf("<down_one_grp", text.indexOf("<down_one_grp") + 1) + 1);
    // The opening text is 12 characters long, so 20 lands inside the tag, among its attributes,
    // and the tag is never closed.
    at = text.indexOf("<down_cam_vd", text.indexOf("<down_cam_vd", at) + 1) + 20;
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.left(at));
    file.close();

    fakedown::reset();
    fakedown::setDefaultOutcome(fakedown::Outcome{fakedown::Kind::Manual});
    DownGrpLst queue;
    prepare(queue);
    // Of nine recordings the first two groups give 3 + 3 and the third the one before the cut.
    // What was read up to the error is kept.
    QCOMPARE(queue.readDwnUnsucCld(QString::fromLatin1(kLabel), kUser, kCompany), 7);
    QCOMPARE(queue.groups().keys(), (QList<int>{0, 1, 2}));
    QCOMPARE(queue.groups().value(2)->getVdNum(), 1);
    QTRY_COMPARE(queue.groups().value(0)->records().at(0)->getCurStat(), 1);
}

void TstCldDownFile::failedWriteKeepsOldFile()
{
    DownGrpLst queue;
    queue.addOneGrp(camera(0), recordings(0, 1), 1, 2, 1);
    queue.saveDwnUnsuc(QString::fromLatin1(kLabel), kUser, kCompany);
    const int before = parsedRecordings(filePath());
    QCOMPARE(before, 1);
    // Makes the next save much larger than the limit set below; if it got through, the file would
    // hold 51 recordings.
    queue.addOneGrp(camera(1), recordings(1, 50), 1, 2, 1);

    // A full disk: no file may grow beyond 2 KiB.
    struct rlimit old;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises this signal, which by default ends the process. Ignored, it
    // lets the write call fail with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the limit back
    // afterwards.
    small.rlim_cur = 2048;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString err;
    // 10000 bytes against 2048. This direct call shows the returned result and the error text; the
    // queue's save after it must leave the old file as it was.
    const bool written = DwnUnsucFile::write(filePath(), QByteArray(10000, 'x'), &err);
    queue.saveDwnUnsuc(QString::fromLatin1(kLabel), kUser, kCompany);
    // Put back before the checks, because a failing check leaves the function at once and the
    // limit would then hold for the tests that follow. The limit goes first, the handler second.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!written);
    QVERIFY(!err.isEmpty());
    // Still 1: neither 51 from a new file nor -1 from a half-written one.
    QCOMPARE(parsedRecordings(filePath()), before);
    QCOMPARE(QDir(DwnUnsucFile::folder()).entryList(QDir::Files).size(), 1); // no temporary left
}

void TstCldDownFile::savedAfterEachChange()
{
    DownGrpLst queue;
    // No file exists yet, which reads as an empty queue.
    QCOMPARE(queue.readDwnUnsucCld(QString::fromLatin1(kLabel), kUser, kCompany), 0);
    queue.addOneGrp(camera(0), recordings(0, 2), 1, 2, 1);
    // Nothing here calls a save; the queue has to do it by itself after the change. Until the file
    // appears the count is -1.
    QTRY_COMPARE_WITH_TIMEOUT(parsedRecordings(filePath()), 2, 5000);
    DownVdLst* g = queue.groups().value(0);
    g->slot_itemCaclClked(g->records().at(1)->vdInf(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(parsedRecordings(filePath()), 1, 5000);
    queue.flushPendingSave();
}

// Starts this same program as the child; main() sees the variable and runs saveLoop(). Parent and
// child share HOME, so filePath() names the file the child writes.
void TstCldDownFile::killedWhileSaving()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("CLDDOWN_CHILD"), QStringLiteral("saveloop"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    for (int round = 0; round < 20; ++round) {
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted());
        // Only the first round really waits here. Later rounds find the file of the round before,
        // so their kill may come before the child has saved at all, and the old file must then
        // still be whole.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(filePath()), 10000);
        // Between 20 and 199 ms, so the kill hits a different point of the save in each round.
        QTest::qWait(int(QRandomGenerator::global()->bounded(20, 200)));
        ::kill(pid_t(child.processId()), SIGKILL);
        // The child must have ended before the file is read, or the check could race with a last
        // write.
        QVERIFY(child.waitForFinished());
        QCOMPARE(parsedRecordings(filePath()), 500);
    }
}

void TstCldDownFile::restoredAtFirstOpen()
{
    // The run before left one group of three: the first two recordings had
    // got part of their files, the third an empty one.
    const QString folder = QDir::homePath() + QStringLiteral("/downloads");
    // The module looks for its queue under this label, not under kLabel; saved under another one,
    // the queue would not be found.
    const QString label = CRecallView::ServerLabel(g_pServerUrl.get(), QStringLiteral("local"));
    {
        DownGrpLst queue;
        queue.setCldSvPath(folder);
        queue.addOneGrp(camera(0), recordings(0, 3), 1, 2, 1);
        queue.saveDwnUnsuc(label, kUser, kCompany);
    }
    QTRY_COMPARE(fakedown::liveSessions(), 0);
    fakedown::reset();
    fakedown::setDefaultOutcome(fakedown::Outcome{fakedown::Kind::Manual});
    // Gives the final path of recording i; the unfinished data lies beside it under the same name
    // with ".part" added.
    const auto target = [&folder](int i) { return DownThread::targetPath(folder, camera(0), recording(0, i)); };
    QVERIFY(QDir().mkpath(QFileInfo(target(0)).absolutePath()));
    for (int i = 0; i < 3; ++i) {
        QFile part(target(i) + QStringLiteral(".part"));
        QVERIFY(part.open(QIODevice::WriteOnly));
        // The third file exists but has no bytes, which separates a fragment that received
        // something from one that merely has a file.
        part.write(i < 2 ? QByteArray("received before") : QByteArray());
    }

    // The playback module reads the queue when it is made; the dialog is
    // reached only through it.
    CRecallView module(QStringLiteral("CldSavePath:%1;UserId:%2;CompanyId:%3").arg(folder).arg(kUser).arg(kCompany));
    module.resize(1000, 600);
    module.show();
    module.slot_clkDownCldVd();
    CldDownWnd* dlg = module.DownloadWnd();
    QVERIFY(dlg->isVisible());
    // The number counts recordings, not groups: one group of three gives 3.
    QCOMPARE(dlg->QueueText(), QStringLiteral("下载队列（3）"));
    dlg->findChild<QPushButton*>(QStringLiteral("lstPshBtn"))->click();
    auto* pages = dlg->findChild<QStackedWidget*>(QStringLiteral("downStkWgt"));
    QVERIFY(pages->currentWidget() == dlg->findChild<QWidget*>(QStringLiteral("hasPage")));
    DownVdLst* grp = dlg->queue()->groups().value(0);
    QVERIFY(grp);
    QTRY_VERIFY(grp->rowWidget(0) && grp->rowWidget(0)->isVisible());
    QTRY_COMPARE(grp->rowWidget(0)->shownPage(), 1);
    // Only the row with something received says it starts again.
    const QList<bool> notes{true, true, false};
    // Row 0 downloads and the others wait. Row 1 waits and still carries the note, so the note
    // does not depend on the state page.
    const QList<int> shown{1, 4, 4};
    for (int i = 0; i < 3; ++i) {
        QTRY_VERIFY(grp->rowWidget(i));
        QCOMPARE(grp->rowWidget(i)->shownPage(), shown.at(i));
        QCOMPARE(grp->rowWidget(i)->showsStartsAgain(), notes.at(i));
    }
    QLabel* note = grp->rowWidget(0)->findChild<QLabel*>(QStringLiteral("agnNtLbl"));
    QCOMPARE(note->text(), QStringLiteral("上次未下完，将从头下载"));
    // Whole, after the duration, and clear of the state page.
    QVERIFY(note->width() >= note->fontMetrics().horizontalAdvance(note->text()));
    QWidget* dur = grp->rowWidget(0)->findChild<QWidget*>(QStringLiteral("durLab"));
    QWidget* state = grp->rowWidget(0)->findChild<QWidget*>(QStringLiteral("sttStack"));
    // The labels may have different parents, so positions are mapped into the row before they are
    // compared.
    const QRect noteAt(note->mapTo(grp->rowWidget(0), QPoint(0, 0)), note->size());
    QVERIFY(noteAt.left() > dur->mapTo(grp->rowWidget(0), QPoint(dur->width(), 0)).x());
    QVERIFY(noteAt.right() < state->mapTo(grp->rowWidget(0), QPoint(0, 0)).x());
    // The rows' own texts stand where they stand without the note.
    QCOMPARE(state->geometry(), grp->rowWidget(2)->findChild<QWidget*>(QStringLiteral("sttStack"))->geometry());

    // The fragment comes whole from its beginning: the file holds the new
    // download only, and the row goes.
    QTRY_COMPARE(fakedown::startsReturned(), 1);
    // Taken once and used again for the second fragment further down: the group's worker keeps its
    // session from one fragment to the next.
    const std::string s = grp->worker()->sessionId();
    // These 48 bytes are delivered as type 1 and do not turn up in the finished file; the check
    // below finds only the bytes of type 2.
    fakedown::deliverData(s, 1, QByteArray(48, 'H'));
    fakedown::deliverData(s, 2, "whole fragment");
    fakedown::deliverMessage(s, 14, 0);
    QTRY_COMPARE(dlg->QueueText(), QStringLiteral("下载队列（2）"));
    QFile mp4(target(0));
    QVERIFY(mp4.open(QIODevice::ReadOnly));
    // An exact match: the "received before" bytes of the earlier run must be neither in front of
    // nor behind the new data.
    QCOMPARE(mp4.readAll(), QByteArray("whole fragment"));
    QVERIFY(!QFile::exists(target(0) + QStringLiteral(".part")));
    QCOMPARE(grp->getVdNum(), 2);
    // The rows have moved up: row 0 is now the second recording, which had received data and keeps
    // its note while it downloads.
    QTRY_VERIFY(grp->rowWidget(0));
    QTRY_COMPARE(grp->rowWidget(0)->shownPage(), 1);
    QVERIFY(grp->rowWidget(0)->showsStartsAgain());

    // A restored fragment that fails shows the failure alone.
    QTRY_COMPARE(fakedown::startsReturned(), 2);
    fakedown::deliverMessage(s, 28, 0);
    QTRY_COMPARE(grp->rowWidget(0)->shownPage(), 2);
    QVERIFY(!grp->rowWidget(0)->showsStartsAgain());
    // This is the former third recording with the empty file, which has no note whatever happens
    // to its neighbour.
    QVERIFY(!grp->rowWidget(1)->showsStartsAgain());
}

int main(int argc, char** argv)
{
    // Decided before the test object exists, so a child never runs the tests and cannot start
    // children of its own.
    if (qEnvironmentVariable("CLDDOWN_CHILD") == QLatin1String("saveloop")) {
        // The queue is a widget, so even the child needs an application object, although it never
        // enters the event loop.
        QApplication app(argc, argv);
        return saveLoop();
    }
    // The playback module's time line draws as the host has it draw.
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    TstCldDownFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clddown_file.moc"
