// The download groups and their queue against a scripted SDK, with a short
// stall tick: runs of three fragments, cancels, re-downloads, the stall
// time-out, the code prompt, the start rule, indexes and creation times.

#include "camencryptcodemap.h"
#include "downgrplst.h"
#include "downthread.h"
#include "downvditem.h"
#include "downvdlst.h"
#include "guithreadhold.h"
#include "threadkeeper.h"
#include "fakedownsdk.h"
#include "passwdinputwnd.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace {

// The stall tick of the time-out tests; the others take one long enough
// that a silent download never times out however slow the machine.
const int kTickMs = 30;
const int kNoStallTickMs = 600000;

QMap<qint64, TCamVidInf> fragments(int n, qint64 first = 1692500000000)
{
    QMap<qint64, TCamVidInf> map;
    for (int i = 0; i < n; ++i) {
        TCamVidInf v;
        v.id = 100 + i;
        v.startTime = first + i * 60000;
        v.endTime = v.startTime + 10000;
        map.insert(v.startTime, v);
    }
    return map;
}

CAMERA_INFORMATION camera(const char* serial = "Q24")
{
    CAMERA_INFORMATION c;
    c.deviceSerial = serial;
    c.channelNo = 1;
    c.channelName = "门口";
    return c;
}

QList<int> states(DownVdLst* g)
{
    QList<int> out;
    for (DownVdRec* rec : g->records())
        out << rec->getCurStat();
    return out;
}

fakedown::Outcome ok(int blocks = 2, int delayMs = 0)
{
    return fakedown::Outcome{fakedown::Kind::Ok, blocks, 0, 0, QByteArray(), delayMs};
}

fakedown::Outcome fail(unsigned int type, unsigned int code, const QByteArray& info = QByteArray())
{
    return fakedown::Outcome{fakedown::Kind::Fail, 1, type, code, info, 0};
}

const fakedown::Outcome kSilent{fakedown::Kind::Silent};
const fakedown::Outcome kManual{fakedown::Kind::Manual};

} // namespace

Q_DECLARE_METATYPE(fakedown::Outcome)

class TstCldDownQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void threeFragmentRuns_data();
    void threeFragmentRuns();
    void cancels();
    void cancelRunningGroupStartsNext();
    void redownloadOnlyRow();
    void stallTimeOut();
    void blockRestartsStallCount();
    void codePrompt_data();
    void codePrompt();
    void moduleClosedUnderPrompt();
    void stopDuringSlowStart_data();
    void stopDuringSlowStart();
    void startRuleIndexesAndTimes();
    void itemRow();
    void rowsNearViewOnly();
    void rowCoversAskedWhenShownWithCode();

private:
    DownVdLst* group(int idx) const { return m_queue->groups().value(idx); }

    QTemporaryDir* m_dir = nullptr;
    DownGrpLst* m_queue = nullptr;
    QSignalSpy* m_num = nullptr;
    QSignalSpy* m_empty = nullptr;
};

void TstCldDownQueue::initTestCase()
{
    qputenv("HOME", QDir::tempPath().toUtf8() + "/tst_clddown_queue_home_" + QByteArray::number(QCoreApplication::applicationPid()));
}

void TstCldDownQueue::init()
{
    DownVdLst::setStallTickMs(kNoStallTickMs);
    fakedown::reset();
    m_dir = new QTemporaryDir;
    m_queue = new DownGrpLst;
    m_queue->setCldSvPath(m_dir->path());
    m_num = new QSignalSpy(m_queue, &DownGrpLst::sigQueNumChg);
    m_empty = new QSignalSpy(m_queue, &DownGrpLst::sigEmpty);
}

void TstCldDownQueue::cleanup()
{
    delete m_num;
    delete m_empty;
    delete m_queue;
    m_queue = nullptr;
    QTRY_COMPARE(fakedown::liveSessions(), 0);
    fakedown::reset();
    delete m_dir;
}

void TstCldDownQueue::threeFragmentRuns_data()
{
    QTest::addColumn<int>("records");          // what the search finds
    QTest::addColumn<QList<fakedown::Outcome>>("outcomes");
    QTest::addColumn<QList<int>>("leftStates"); // the rows left
    QTest::addColumn<int>("endState");         // of sigNxgGrpStartDown
    QTest::addColumn<QList<int>>("numChanges");
    QTest::addColumn<bool>("workerKept");

    QTest::newRow("all succeed") << 2 << QList<fakedown::Outcome>{ok(), ok(), ok()} << QList<int>{} << 3
                                 << QList<int>{-1, -1} << false;
    QTest::newRow("middle fails") << 2 << QList<fakedown::Outcome>{ok(), fail(28, 0), ok()} << QList<int>{2} << 3
                                  << QList<int>{-1} << true;
    QTest::newRow("empty FileList") << 0 << QList<fakedown::Outcome>{} << QList<int>{2, 2, 2} << 2 << QList<int>{}
                                    << true;
}

void TstCldDownQueue::threeFragmentRuns()
{
    QFETCH(int, records);
    QFETCH(QList<fakedown::Outcome>, outcomes);
    QFETCH(QList<int>, leftStates);
    QFETCH(int, endState);
    QFETCH(QList<int>, numChanges);
    QFETCH(bool, workerKept);

    fakedown::setSearchRecords(records);
    fakedown::queueOutcomes(outcomes);
    m_queue->addOneGrp(camera(), fragments(3), 1, 2, 1);
    DownVdLst* g = group(0);
    QVERIFY(g);
    QSignalSpy nxg(g, &DownVdLst::sigNxgGrpStartDown);
    QSignalSpy one(g, &DownVdLst::sigOneDwnSucOrCancl);
    QTRY_COMPARE(nxg.count(), 1);
    QCOMPARE(nxg.at(0).at(4).toInt(), endState);
    QCOMPARE(nxg.at(0).at(2).toInt(), leftStates.size());
    // Fragments in start-time order, the whole height shrinking 70 a success.
    QCOMPARE(fakedown::count("StartDownloadCloudFile"), records > 0 ? 3 : 0);
    const QStringList starts = fakedown::calls().filter(QStringLiteral("StartDownloadCloudFile"));
    for (int i = 1; i < starts.size(); ++i)
        QVERIFY(starts.at(i - 1) < starts.at(i));
    if (one.count() == 2)
        QCOMPARE(one.at(1).at(1).toInt(), one.at(0).at(1).toInt() - 70);
    QList<int> changes;
    for (const QList<QVariant>& args : *m_num)
        changes << args.at(0).toInt();
    if (leftStates.isEmpty()) {
        QCOMPARE(m_empty->count(), 1);
        QCOMPARE(m_queue->getGrpNum(), 0);
    } else {
        QCOMPARE(states(g), leftStates);
        QCOMPARE(g->hasWorkerThread(), workerKept);
        QCOMPARE(changes, numChanges + (endState == 3 ? QList<int>{-1} : QList<int>{}));
        QCOMPARE(m_queue->getGrpNum(), 1);
    }
    QCOMPARE(fakedown::count("StartSearchExtend"), 1);
}

void TstCldDownQueue::cancels()
{
    fakedown::setDefaultOutcome(kSilent);
    m_queue->addOneGrp(camera(), fragments(3), 1, 2, 1);
    DownVdLst* g = group(0);
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 1);
    QCOMPARE(states(g), (QList<int>{1, 4, 4}));

    // The waiting last one: nothing starts.
    g->slot_itemCaclClked(g->records().at(2)->vdInf(), 4);
    QCOMPARE(states(g), (QList<int>{1, 4}));
    QCOMPARE(m_num->takeFirst().at(0).toInt(), -1);
    QCOMPARE(fakedown::count("StartDownloadCloudFile"), 1);

    // The downloading one: the next starts at once, without a new search.
    // Its start has returned first (a cancel while the service still answers
    // stops it twice: once at once, once when the start returns).
    QMetaObject::invokeMethod(g->worker(), [] {}, Qt::BlockingQueuedConnection);
    g->slot_itemCaclClked(g->records().at(0)->vdInf(), 1);
    QCOMPARE(states(g), (QList<int>{1}));
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 2);
    QCOMPARE(fakedown::count("StopDownloadCloudFile"), 1);
    QCOMPARE(fakedown::count("StartSearchExtend"), 1);

    // The only row: the group is cleared and its worker ends.
    QSignalSpy clr(g, &DownVdLst::sigClrGrp);
    g->slot_itemCaclClked(g->records().at(0)->vdInf(), 1);
    QCOMPARE(clr.count(), 1);
    QCOMPARE(clr.at(0).at(3).toInt(), 1);
    QVERIFY(!g->hasWorkerThread());
    QCOMPARE(m_empty->count(), 1);
    QCOMPARE(m_queue->getGrpNum(), 0);
}

void TstCldDownQueue::cancelRunningGroupStartsNext()
{
    fakedown::setDefaultOutcome(kSilent);
    m_queue->addOneGrp(camera("A"), fragments(5), 1, 2, 1);
    m_queue->addOneGrp(camera("B"), fragments(2), 1, 2, 1);
    DownVdLst* b = group(1);
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 1);
    QCOMPARE(states(b), (QList<int>{4, 4}));
    emit group(0)->sigCanleOneGrp(group(0)->getCrtTm(), group(0)->getWholeHgt());
    QCOMPARE(m_num->takeFirst().at(0).toInt(), -5);
    QCOMPARE(m_queue->getGrpNum(), 1);
    QTRY_COMPARE(states(b), (QList<int>{1, 4}));
    QTRY_VERIFY(fakedown::last("StartDownloadCloudFile").contains(QLatin1String(", B, ")));
}

void TstCldDownQueue::redownloadOnlyRow()
{
    fakedown::queueOutcomes({fail(28, 0)});
    fakedown::setDefaultOutcome(kSilent);
    m_queue->addOneGrp(camera(), fragments(1), 1, 2, 1);
    DownVdLst* g = group(0);
    QTRY_COMPARE(states(g), QList<int>{2});

    QStringList order;
    connect(m_queue, &DownGrpLst::sigQueNumChg, this, [&order](int n) { order << QString::number(n); });
    connect(m_queue, &DownGrpLst::sigEmpty, this, [&order] { order << QStringLiteral("empty"); });
    connect(m_queue, &DownGrpLst::SigNotEmpty, this, [&order] { order << QStringLiteral("notEmpty"); });
    g->slot_itemRedown(g->records().at(0)->vdInf());
    QCOMPARE(order, (QStringList{"-1", "empty", "notEmpty", "1"}));
    QVERIFY(!g->hasWorkerThread());
    QCOMPARE(m_queue->getGrpNum(), 1);
    DownVdLst* again = m_queue->groups().first();
    QVERIFY(again != g);
    QTRY_COMPARE(states(again), QList<int>{1});
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 2);
}

void TstCldDownQueue::stallTimeOut()
{
    DownVdLst::setStallTickMs(kTickMs);
    // The second one keeps sending (a block every 5 ticks), so it stays
    // under way while the test looks.
    fakedown::queueOutcomes({kSilent, ok(200, 5 * kTickMs)});
    fakedown::setDefaultOutcome(kSilent);
    m_queue->addOneGrp(camera(), fragments(2), 1, 2, 1);
    DownVdLst* g = group(0);
    QSignalSpy stt(g, &DownVdLst::sigDownStt);
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 1);
    const std::string session = g->worker()->sessionId();
    QTRY_VERIFY(fakedown::downloading(session));
    // 30 silent ticks: the fragment fails and the silent download is stopped
    // before the next one starts.
    QTRY_COMPARE_WITH_TIMEOUT(states(g), (QList<int>{2, 1}), 30 * kTickMs * 10);
    // The next start is made on the worker's thread, after the row shows it.
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 2);
    const QStringList calls = fakedown::calls();
    int stop = -1;
    int second = -1;
    for (int i = 0; i < calls.size(); ++i) {
        if (stop < 0 && calls.at(i).startsWith(QLatin1String("StopDownloadCloudFile")))
            stop = i;
        if (calls.at(i).startsWith(QLatin1String("StartDownloadCloudFile")))
            second = i;
    }
    QVERIFY(stop >= 0 && stop < second);
    QVERIFY(!fakedown::downloading(session) || fakedown::count("StartDownloadCloudFile") == 2);
}

void TstCldDownQueue::blockRestartsStallCount()
{
    // Five blocks 10 ticks apart, 50 in all without a time-out: each block
    // resets the count. Longer ticks here leave a loaded machine 20 ticks of
    // slack on each gap.
    const int tickMs = 50;
    DownVdLst::setStallTickMs(tickMs);
    fakedown::queueOutcomes({ok(5, 10 * tickMs)});
    m_queue->addOneGrp(camera(), fragments(1), 1, 2, 1);
    DownVdLst* g = group(0);
    QSignalSpy nxg(g, &DownVdLst::sigNxgGrpStartDown);
    QTRY_COMPARE_WITH_TIMEOUT(nxg.count(), 1, 10000);
    QCOMPARE(nxg.at(0).at(4).toInt(), 3);
}

void TstCldDownQueue::codePrompt_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void TstCldDownQueue::codePrompt()
{
    QFETCH(bool, accept);
    QWidget owner;
    owner.resize(800, 600);
    m_queue->setOwnerWnd(&owner);
    fakedown::queueOutcomes({fail(15, 0, "UE104")});
    fakedown::setDefaultOutcome(ok());
    m_queue->addOneGrp(camera(), fragments(2), 1, 2, 1);
    // The queue deletes the group once its last fragment is done.
    QPointer<DownVdLst> g = group(0);
    QTRY_VERIFY(g->codePrompt());
    CPasswdInputWnd* prompt = g->codePrompt();
    QCOMPARE(states(g), (QList<int>{1, 4}));
    if (accept) {
        prompt->findChild<QLineEdit*>()->setText(QStringLiteral("NEWCODE"));
        prompt->accept();
        QTRY_COMPARE(m_queue->getGrpNum(), 0);
        const QStringList starts = fakedown::calls().filter(QStringLiteral("StartDownloadCloudFile"));
        QCOMPARE(starts.size(), 3);
        // The same fragment again, with the typed code.
        QVERIFY(starts.at(1).contains(QLatin1String(", NEWCODE, ")));
        QCOMPARE(starts.at(1).section(QLatin1String(", "), 4), starts.at(0).section(QLatin1String(", "), 4));
    } else {
        prompt->reject();
        QTRY_COMPARE(states(g), (QList<int>{2, 2}));
        QCOMPARE(fakedown::count("StartDownloadCloudFile"), 1);
    }
    QTRY_VERIFY(!g || !g->codePrompt());
    m_queue->setOwnerWnd(nullptr);
}

void TstCldDownQueue::moduleClosedUnderPrompt()
{
    auto* module = new QWidget;
    auto* queue = new DownGrpLst(module);
    queue->setOwnerWnd(module);
    queue->setCldSvPath(m_dir->path());
    fakedown::queueOutcomes({fail(15, 502012)});
    queue->addOneGrp(camera(), fragments(1), 1, 2, 1);
    DownVdLst* g = queue->groups().value(0);
    QTRY_VERIFY(g->codePrompt());
    QPointer<CPasswdInputWnd> prompt = g->codePrompt();
    delete module;
    QVERIFY(!prompt);
    QTRY_COMPARE(fakedown::liveSessions(), 0);
}

void TstCldDownQueue::stopDuringSlowStart_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("worker stopped") << QStringLiteral("stop");
    QTest::newRow("downloading row cancelled") << QStringLiteral("cancelRow");
    QTest::newRow("group cancelled") << QStringLiteral("cancelGroup");
    QTest::newRow("queue closed") << QStringLiteral("closeQueue");
}

void TstCldDownQueue::stopDuringSlowStart()
{
    // The service takes 3 s to start a download; the user stops it meanwhile.
    QFETCH(QString, action);
    const int startMs = 3000;
    fakedown::setStartDelayMs(startMs);
    fakedown::setDefaultOutcome(ok(1000, 10));
    const QMap<qint64, TCamVidInf> map = fragments(1);
    m_queue->addOneGrp(camera(), map, 1, 2, 1);
    DownVdLst* g = group(0);
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 1); // the start is under way
    const std::string session = g->worker()->sessionId();
    const QString mp4 = DownThread::targetPath(m_dir->path(), camera(), map.first());
    const QString part = mp4 + QStringLiteral(".part");
    QVERIFY(QFile::exists(part));

    GuiThreadHold held;
    held.start();
    if (action == QLatin1String("stop"))
        g->worker()->stop();
    else if (action == QLatin1String("cancelRow"))
        g->slot_itemCaclClked(g->records().at(0)->vdInf(), 1);
    else if (action == QLatin1String("cancelGroup"))
        g->slot_caclAllPshBtnClked();
    else
        delete m_queue;
    const qint64 took = held.elapsedMs();
    if (action == QLatin1String("closeQueue")) {
        // The module going waits for nothing either: its workers' threads
        // end on their own once the start is back, and free their sessions.
        m_queue = nullptr;
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QCOMPARE(fakedown::startsReturned(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(fakedown::startsReturned(), 1, 2 * startMs + 10000);
        QTRY_COMPARE(fakedown::liveSessions(), 0);
        QTRY_COMPARE(CThreadKeeper::count(), 0);
        QVERIFY(!QFile::exists(mp4));
        return;
    }
    // Well below the start's 3 s: the call waits for nothing of it.
    QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    if (action != QLatin1String("stop"))
        QCOMPARE(m_queue->getGrpNum(), 0);

    // Once the start returns, the download it made (ten seconds of blocks)
    // is stopped at once, and nothing of it is written.
    QTRY_COMPARE_WITH_TIMEOUT(fakedown::startsReturned(), 1, 3 * startMs);
    QTRY_VERIFY_WITH_TIMEOUT(!fakedown::downloading(session), 2000);
    QTest::qWait(100);
    QCOMPARE(QFileInfo(part).size(), qint64(0));
    QVERIFY(!QFile::exists(mp4));
    if (action != QLatin1String("stop"))
        QTRY_COMPARE(fakedown::liveSessions(), 0);
}

void TstCldDownQueue::startRuleIndexesAndTimes()
{
    fakedown::setDefaultOutcome(kSilent);
    // Three groups within one millisecond: unique creation times.
    m_queue->addOneGrp(camera("A"), fragments(2), 1, 2, 1);
    m_queue->addOneGrp(camera("B"), fragments(1), 1, 2, 2);
    m_queue->addOneGrp(camera("C"), fragments(1), 1, 2, 1);
    QCOMPARE(m_queue->groups().keys(), (QList<int>{0, 1, 2}));
    QSet<qint64> times;
    for (DownVdLst* g : m_queue->groups())
        times.insert(g->getCrtTm());
    QCOMPARE(times.size(), 3);
    QCOMPARE(states(group(0)), (QList<int>{1, 4}));
    QCOMPARE(states(group(1)), QList<int>{4});
    QCOMPARE(group(1)->recdType(), 2);

    // Removing the last group hands its index out again; removing the first does not.
    emit group(2)->sigCanleOneGrp(group(2)->getCrtTm(), group(2)->getWholeHgt());
    m_queue->addOneGrp(camera("D"), fragments(1), 1, 2, 1);
    QCOMPARE(m_queue->groups().keys(), (QList<int>{0, 1, 2}));
    DownVdLst* first = group(0);
    first->slot_caclAllPshBtnClked();
    QCOMPARE(m_queue->groups().keys(), (QList<int>{1, 2}));
    m_queue->addOneGrp(camera("E"), fragments(1), 1, 2, 1);
    QCOMPARE(m_queue->groups().keys(), (QList<int>{1, 2, 3}));
    // B (the device's storage) took its turn; its start is made before the
    // outcomes below are queued, so it does not take theirs.
    QTRY_COMPARE(fakedown::count("StartDownloadEx"), 1);

    // A group behind one with failed rows only starts at once.
    fakedown::reset();
    auto* other = new DownGrpLst;
    other->setCldSvPath(m_dir->path());
    fakedown::queueOutcomes({fail(28, 0)});
    fakedown::setDefaultOutcome(kSilent);
    other->addOneGrp(camera("F"), fragments(1), 1, 2, 1);
    QTRY_COMPARE(states(other->groups().value(0)), QList<int>{2});
    other->addOneGrp(camera("G"), fragments(1), 1, 2, 1);
    QCOMPARE(states(other->groups().value(1)), QList<int>{1});
    QTRY_VERIFY(!fakedown::calls().filter(QRegularExpression(QStringLiteral("^StartDownloadCloudFile\\(D\\d+, G, "))).isEmpty());
    delete other;

    // A signal naming no group changes nothing but the count.
    m_num->clear();
    const int groups = m_queue->getGrpNum();
    m_queue->slot_nxgGrpStartDown(camera(), 424242, 0, 100, 3);
    m_queue->slot_clrGrp(camera(), 424242, 100, 1);
    QCOMPARE(m_queue->getGrpNum(), groups);
    QCOMPARE(m_num->count(), 2);
}

void TstCldDownQueue::itemRow()
{
    DownVdItem item;
    TCamVidInf v;
    v.id = 5;
    v.startTime = QDateTime(QDate(2023, 8, 20), QTime(10, 0, 0)).toMSecsSinceEpoch();
    v.endTime = v.startTime + 35000;
    v.pxmCover = QPixmap(16, 9); // a picture already: no request
    item.InitInfo(camera(), v, 1, QString());
    QCOMPARE(item.startText(), QStringLiteral("10:00:00"));
    QCOMPARE(item.durationText(), QStringLiteral("时长：35\""));
    QVERIFY(item.hasCover());
    QVERIFY(item.findChildren<QNetworkReply*>().isEmpty());

    // Pages: 3 and 0 keep what shows, 4 after 1 shows waiting again.
    QCOMPARE(item.shownPage(), 1);
    item.setCurStat(3);
    QCOMPARE(item.shownPage(), 1);
    item.setCurStat(2);
    QCOMPARE(item.shownPage(), 2);
    item.setCurStat(0);
    QCOMPARE(item.shownPage(), 2);
    item.setCurStat(1);
    item.setCurStat(4);
    QCOMPARE(item.shownPage(), 4);

    // The two cancel buttons report their page's state.
    QSignalSpy cancel(&item, &DownVdItem::sigCancelDown);
    QSignalSpy redown(&item, &DownVdItem::sigRedown);
    item.findChild<QPushButton*>(QStringLiteral("ingCaclPshBut"))->click();
    item.findChild<QPushButton*>(QStringLiteral("waitCaclPshBut"))->click();
    item.findChild<QPushButton*>(QStringLiteral("redownPshBut"))->click();
    QCOMPARE(cancel.count(), 2);
    QCOMPARE(cancel.at(0).at(1).toInt(), 1);
    QCOMPARE(cancel.at(1).at(1).toInt(), 4);
    QCOMPARE(redown.count(), 1);
    QCOMPARE(qvariant_cast<TCamVidInf>(redown.at(0).at(0)).id, qint64(5));

    // A fragment with a negative id reads -1 whatever its state.
    DownVdItem negative;
    v.id = -3;
    negative.InitInfo(camera(), v, 4, QString());
    QCOMPARE(negative.getCurStat(), -1);
}

void TstCldDownQueue::rowsNearViewOnly()
{
    fakedown::setDefaultOutcome(kSilent);
    m_queue->resize(670, 520);
    m_queue->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_queue));
    m_queue->addOneGrp(camera(), fragments(200), 1, 2, 1);
    DownVdLst* g = group(0);
    QTRY_COMPARE(fakedown::count("StartDownloadCloudFile"), 1);

    // Every row widget in the view sits on its own recording's row, shows its
    // state and times, and only rows near the screen have one.
    const auto check = [g](int wantedRow) -> bool {
        const QList<DownVdRec*> records = g->records();
        int placed = 0;
        bool wantedPlaced = false;
        for (int i = 0; i < records.size(); ++i) {
            DownVdItem* row = g->rowWidget(i);
            if (!row)
                continue;
            ++placed;
            wantedPlaced = wantedPlaced || i == wantedRow;
            const DownVdRec* rec = records.at(i);
            const auto* stack = row->findChild<QStackedWidget*>(QStringLiteral("sttStack"));
            const auto* start = row->findChild<QLabel*>(QStringLiteral("sttTmLab"));
            if (!row->isVisible() || row->record() != rec || !stack || !start || row->y() != i * 70
                || start->text() != rec->startText()
                || stack->currentIndex() != (rec->getCurStat() == 4 ? 0 : rec->getCurStat() == 2 ? 2 : 1))
                return false;
        }
        // Row widgets are kept for the rows near the screen only.
        return wantedPlaced && placed > 0 && g->findChildren<DownVdItem*>().size() < 40;
    };
    QTRY_VERIFY(check(0));
    QVERIFY(!g->rowWidget(150));

    // Rows change state and go while off screen; the ones scrolled to show what they are now.
    DownVdRec* failed = g->records().at(150);
    failed->setCurStat(2);
    for (int i : {120, 60, 5})
        g->slot_itemCaclClked(g->records().at(i)->vdInf(), 4);
    QCOMPARE(g->getVdNum(), 197);
    QCOMPARE(g->records().at(147), failed);
    m_queue->verticalScrollBar()->setValue(45 + 147 * 70 - 200);
    QTRY_VERIFY(check(147));
    QVERIFY(!g->rowWidget(0));

    // Clicks in rows scrolled to reach the group: a waiting row's cancel,
    // then the failed row's re-download.
    const qint64 cancelled = g->records().at(148)->vdInf().startTime;
    QTRY_VERIFY(g->rowWidget(148)); // rows are made over a few turns
    g->rowWidget(148)->findChild<QPushButton*>(QStringLiteral("waitCaclPshBut"))->click();
    QCOMPARE(g->getVdNum(), 196);
    QVERIFY(g->records().at(148)->vdInf().startTime > cancelled);
    QTRY_VERIFY(check(147));
    g->rowWidget(147)->findChild<QPushButton*>(QStringLiteral("redownPshBut"))->click();
    QCOMPARE(g->getVdNum(), 195);
    QCOMPARE(m_queue->getGrpNum(), 2);
    m_queue->verticalScrollBar()->setValue(0);
    QTRY_VERIFY(check(0));
    QCOMPARE(g->records().at(0)->getCurStat(), 1);
}

void TstCldDownQueue::rowCoversAskedWhenShownWithCode()
{
    // A listener on 127.0.0.1 notes the cover requests of a group's rows and
    // answers each with a picture.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QStringList asked;
    QByteArray png;
    {
        QImage image(16, 9, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
    }
    connect(&server, &QTcpServer::newConnection, this, [&server, &asked, png] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &asked, png] {
                if (!socket->canReadLine() || socket->property("seen").toBool())
                    return;
                socket->setProperty("seen", true);
                asked << QString::fromLatin1(socket->readLine().split(' ').value(1));
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                              + QByteArray::number(png.size()) + "\r\nConnection: close\r\n\r\n" + png);
                socket->disconnectFromHost();
            });
        }
    });
    g_pCamEncryptCodeMap.insertIfAbsent("Q2CV1", "ROWCODE");
    QMap<qint64, TCamVidInf> map = fragments(200);
    for (TCamVidInf& v : map)
        v.coverPic = QStringLiteral("http://127.0.0.1:%1/pictures/cover?deviceSerial=Q2CV&channelNo=1&time=%2")
                         .arg(server.serverPort())
                         .arg(v.startTime);
    fakedown::setDefaultOutcome(kSilent);
    m_queue->resize(670, 520);
    m_queue->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_queue));
    m_queue->addOneGrp(camera("Q2CV"), map, 1, 2, 1);
    DownVdLst* g = group(0);
    QTRY_VERIFY(g->rowWidget(0));
    QTRY_VERIFY(!asked.isEmpty());
    QTest::qWait(200);
    // Only rows near the screen asked, each once, with the camera's code.
    const qint64 first = map.firstKey();
    QSet<qint64> rows;
    for (const QString& path : qAsConst(asked)) {
        const QUrlQuery q(QUrl(path).query());
        QCOMPARE(q.queryItemValue(QStringLiteral("decodekey")), QStringLiteral("ROWCODE"));
        QCOMPARE(q.queryItemValue(QStringLiteral("x")), QStringLiteral("128"));
        const qint64 row = (q.queryItemValue(QStringLiteral("time")).toLongLong() - first) / 60000;
        QVERIFY2(row >= 0 && row < 40, qPrintable(path));
        rows.insert(row);
    }
    QCOMPARE(rows.size(), asked.size());

    // The pictures land in the records and show in their rows, also once
    // the rows were scrolled away (their widgets taken by other rows) and back.
    const auto coverShown = [g](int row) {
        const DownVdItem* widget = g->rowWidget(row);
        const auto* label = widget ? widget->findChild<QLabel*>(QStringLiteral("coverLab")) : nullptr;
        return g->records().at(row)->hasCover() && label && !label->pixmap(Qt::ReturnByValue).isNull();
    };
    QTRY_VERIFY(coverShown(0) && coverShown(3));
    m_queue->verticalScrollBar()->setValue(45 + 150 * 70);
    QTRY_VERIFY(!g->rowWidget(0) && g->rowWidget(150));
    // A row widget moved on from a row with a picture shows none until its new row has one.
    const bool farPicture
        = !g->rowWidget(150)->findChild<QLabel*>(QStringLiteral("coverLab"))->pixmap(Qt::ReturnByValue).isNull();
    QCOMPARE(farPicture, g->records().at(150)->hasCover());
    m_queue->verticalScrollBar()->setValue(0);
    QTRY_VERIFY(coverShown(0) && coverShown(3));
}

QTEST_MAIN(TstCldDownQueue)
#include "tst_clddown_queue.moc"
