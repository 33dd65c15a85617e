// Four playback panes under the test X server against the service simulator
// take 30 s of speed changes and seeks 50 to 200 ms apart; every pane ends in
// one of its states, tool bars exist exactly on playing panes, the simulator
// serves one stream per playing pane, and after the module closes no stream
// and no decoder port is left. A recording across midnight ends its day at
// x16 and starts the next day at midnight. The module closed while the
// panes' searches come over a slow link goes at once; their engines end on
// their own.

#include "childwndplay.h"
#include "playthread.h"
#include "recallconstants.h"
#include "guithreadhold.h"
#include "recalltestsupport.h"
#include "recallview.h"
#include "threadkeeper.h"

#include <QLabel>
#include <QMovie>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace RecallTest;

namespace {

const int kWaitMs = 20000;
// The last minute of a day at x16 and its end report: a few seconds on a quiet
// machine, far more when every core is busy.
const int kDayEndWaitMs = 60000;
const int kRunMs = 30000;

QString noteOf(CChildWndPlay* pane)
{
    auto* note = pane->findChild<QLabel*>(QStringLiteral("text_label"));
    return note->isVisibleTo(pane) ? note->text() : QString();
}

} // namespace

class TstRecallReliability : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fourPanesTakeSpeedChangesAndSeeks();
    void acrossMidnightAtX16();
    void closingWhileSearchesTrickle();

private:
    QList<CChildWndPlay*> panes(CRecallView& module) const;
    // The module shown, its four panes each starting yesterday of a plain
    // camera (their recordings numbered from firstRecording).
    void startFourPanes(int firstRecording, std::unique_ptr<CRecallView>* module, QList<CChildWndPlay*>* all);

    Service m_service;
    QTemporaryDir m_dir;
};

void TstRecallReliability::initTestCase()
{
    qRegisterMetaType<std::string>("std::string");
    QVERIFY2(startService(&m_service), qPrintable(m_service.error));
    QVERIFY(!writeCfg(m_dir).isEmpty());
}

void TstRecallReliability::cleanupTestCase()
{
    if (m_service.sim)
        QVERIFY(m_service.sim->stop());
}

QList<CChildWndPlay*> TstRecallReliability::panes(CRecallView& module) const
{
    QList<CChildWndPlay*> list = module.findChildren<CChildWndPlay*>();
    std::sort(list.begin(), list.end(), [](CChildWndPlay* a, CChildWndPlay* b) { return a->GetWndNum() < b->GetWndNum(); });
    return list;
}

void TstRecallReliability::startFourPanes(int firstRecording, std::unique_ptr<CRecallView>* module,
                                          QList<CChildWndPlay*>* all)
{
    *module = std::make_unique<CRecallView>(QStringLiteral("CfgPath:") + m_dir.filePath(QStringLiteral("global_cfg.cfg")));
    (*module)->resize(1280, 720);
    (*module)->show();
    QVERIFY(QTest::qWaitForWindowExposed(module->get()));
    *all = panes(**module);
    QCOMPARE(all->size(), 4);
    for (int i = 0; i < 4; ++i) {
        (*all)[i]->SetCameraInfo(camera(kPlainCameras[i], firstRecording + i), day(-1));
        (*all)[i]->SetPlayDate(QDate::currentDate().addDays(-1));
        (*all)[i]->StartPlay();
    }
}

void TstRecallReliability::fourPanesTakeSpeedChangesAndSeeks()
{
    const int freePort = nextFreePort();
    std::unique_ptr<CRecallView> module;
    QList<CChildWndPlay*> all;
    startFourPanes(70, &module, &all);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(all.begin(), all.end(), [](CChildWndPlay* p) { return p->IsPlaying(); }),
                             kWaitMs);

    // The same run every time: a fixed seed.
    QRandomGenerator random(20240310);
    const int codes[] = {1, 2, 4, 6, 8, 1};
    QElapsedTimer run;
    run.start();
    int actions = 0;
    while (run.elapsed() < kRunMs) {
        CChildWndPlay* p = all[random.bounded(4)];
        CPlayThread* engine = p->GetPlayThread();
        if (random.bounded(2) == 0)
            p->SetPlayBackScale(codes[random.bounded(6)]);
        else
            emit engine->signalGoToTimePlay(random.bounded(23 * 3600));
        ++actions;
        QTest::qWait(50 + random.bounded(151));
    }
    QVERIFY(actions > 100);
    QTest::qWait(3000);

    int playing = 0;
    for (CChildWndPlay* p : all) {
        const QString note = noteOf(p);
        if (p->IsPlaying()) {
            ++playing;
            QVERIFY2(p->GetTransParentWnd(), "a playing pane carries its tool bar");
            QVERIFY2(note.isEmpty() || note == QStringLiteral("录像载入中"), qPrintable(note));
        } else {
            // Stopped, ended, stalled for good, loading, or the silent stop.
            static const QStringList states{QStringLiteral("播放结束"), QStringLiteral("您的录像播完了"),
                                            QStringLiteral("网络卡顿码流异常"), QStringLiteral("录像载入中"),
                                            QString()};
            QVERIFY2(!p->GetTransParentWnd(), "only playing panes carry a tool bar");
            QVERIFY2(states.contains(note), qPrintable(note));
        }
    }
    qInfo("%d actions; %d of 4 panes play at the end", actions, playing);
    QTRY_COMPARE_WITH_TIMEOUT(streams(m_service.sim.get(), QStringLiteral("playback")).size(), playing, kWaitMs);

    module.reset();
    QTRY_VERIFY_WITH_TIMEOUT(streams(m_service.sim.get(), QStringLiteral("playback")).isEmpty(), kWaitMs);
    // An engine stops its stream at the service before it frees its decoder
    // port, on its own thread: the ports are all back once those threads end.
    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, kWaitMs);
    QCOMPARE(nextFreePort(), freePort);
}

void TstRecallReliability::acrossMidnightAtX16()
{
    auto module = std::make_unique<CRecallView>(QStringLiteral("CfgPath:") + m_dir.filePath(QStringLiteral("global_cfg.cfg")));
    module->resize(1280, 720);
    module->show();
    QVERIFY(QTest::qWaitForWindowExposed(module.get()));
    CChildWndPlay* p = panes(*module).first();
    QSignalSpy positions(module.get(), &CRecallView::sigSetPlyingPos);
    p->SetCameraInfo(camera(kMidnightCamera, 80), day(-2));
    p->SetPlayDate(QDate::currentDate().addDays(-2));
    p->StartPlay();
    QTRY_VERIFY_WITH_TIMEOUT(p->IsPlaying(), kWaitMs);
    emit p->GetPlayThread()->signalGoToTimePlay(23 * 3600 + 59 * 60);
    p->SetPlayBackScale(8);
    QTRY_COMPARE_WITH_TIMEOUT(noteOf(p), QStringLiteral("您的录像播完了"), kDayEndWaitMs);
    QVERIFY(!p->GetTransParentWnd());

    positions.clear();
    p->SetCameraInfo(camera(kMidnightCamera, 80), day(-1));
    p->SetPlayDate(QDate::currentDate().addDays(-1));
    p->StartPlay();
    QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty(), kWaitMs);
    const QString first = QString::fromStdString(positions.first().at(1).value<std::string>());
    QVERIFY2(first.startsWith(QString::fromStdString(day(-1)) + QStringLiteral(" 00:00:0")), qPrintable(first));
}

// Four panes whose day searches trickle in at 500 bytes/s (some 6 s each): the
// module goes without waiting for them (was 5 s a pane), and each engine's
// thread ends once its answer is in, its stream stopped and its session freed
// there.
void TstRecallReliability::closingWhileSearchesTrickle()
{
    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, kWaitMs);
    const QString searchPath = QStringLiteral("/vistrea/v1/records");
    QVERIFY(m_service.sim->fail({{"path", searchPath}, {"bytesPerSecond", 500}, {"times", 4}}));
    const int searches = requestsTo(m_service.sim.get(), searchPath).size();
    std::unique_ptr<CRecallView> module;
    QList<CChildWndPlay*> all;
    startFourPanes(80, &module, &all);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo(m_service.sim.get(), searchPath).size(), searches + 4, kWaitMs);

    GuiThreadHold held;
    held.start();
    module.reset();
    const qint64 heldMs = held.elapsedMs();
    qInfo("closing the module held the GUI thread %lld ms", heldMs);
    // A close that waited for the searches would hold the GUI thread for
    // seconds; the module's own teardown takes a small part of that even
    // sanitized on a slow machine.
    QVERIFY2(heldMs < 2000, qPrintable(QStringLiteral("the close held the GUI thread %1 ms").arg(heldMs)));
    QCOMPARE(CThreadKeeper::count(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(CThreadKeeper::count(), 0, 120000);
    QTRY_COMPARE_WITH_TIMEOUT(streams(m_service.sim.get(), QStringLiteral("playback")).size(), 0, kWaitMs);
}

QTEST_MAIN(TstRecallReliability)
#include "tst_recall_reliability.moc"
