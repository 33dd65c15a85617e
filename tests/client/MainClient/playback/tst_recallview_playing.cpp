// The module with playing panes under the test X server against the service
// simulator: a camera opened from the resource panel through the calendar
// plays and fills its time-line row, a click on the row seeks; the grid
// commands act on hidden panes too (the 2x2 grid with four panes playing and
// their rows is kept as tests/artifacts/recallview_2x2.png); a row's calendar
// button switches a playing pane between two days twenty times, mixed with
// seeks, beside another playing pane, and "批量关闭" ends both; a camera
// with a recording every minute fills its row with 1,440 bars and seeks; the
// live view from its library plays beside it in the same process.

#include "calendarwnd.h"
#include "testpaths.h"
#include "childwndplay.h"
#include "clddownwnd.h"
#include "transparentwnd.h"
#include "moduleglobals.h"
#include "orgcamwnd.h"
#include "playthread.h"
#include "recallconstants.h"
#include "recallfixture.h"
#include "recalltestsupport.h"
#include "recallview.h"
#include "livewall.h"
#include "../liveview/livewalltestsupport.h"

#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace RecallTest;

namespace {

const int kWaitMs = 20000;

QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

const char* const kFaces[] = {"noteAndSldFir", "noteAndSldSec", "noteAndSldThi", "noteAndSldFour"};

} // namespace

class TstRecallViewPlaying : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void openThroughCalendarPlayAndSeek();
    void commandsReachHiddenPanes();
    void rowCalendarSwitchesDays();
    void aDayOfManyRecordingsPlaysAndSeeks();
    void liveAndPlaybackInOneProcess();

private:
    QQuickItem* face(int row) const { return findItem(m_fx.module->TimeLineRoot(), QLatin1String(kFaces[row - 1])); }
    void startPane(int index, const char* serial, int id, int dayOffset);
    bool allPlaying(int count) const;

    ModuleFixture m_fx;
};

void TstRecallViewPlaying::initTestCase()
{
    QString why;
    QVERIFY2(m_fx.start(&why), qPrintable(why));
}

void TstRecallViewPlaying::cleanupTestCase()
{
    QVERIFY(m_fx.stop());
}

void TstRecallViewPlaying::init()
{
    m_fx.module.reset(new CRecallView(QStringLiteral("CfgPath:") + m_fx.dir.filePath(QStringLiteral("global_cfg.cfg"))));
    m_fx.module->resize(1360, 768);
    m_fx.module->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_fx.module.get()));
    m_fx.module->CalendarWnd()->SetConfirmPauseMs(0);
}

void TstRecallViewPlaying::cleanup()
{
    m_fx.module.reset();
    QTRY_COMPARE_WITH_TIMEOUT(streams(m_fx.service.sim.get(), QStringLiteral("playback")).size(), 0, kWaitMs);
}

void TstRecallViewPlaying::startPane(int index, const char* serial, int id, int dayOffset)
{
    emit m_fx.module->WhichPlayWndClickedSig(camera_information(), index);
    emit m_fx.module->ResourcePanel()->OnItemDkClicked(QVariant::fromValue<camera_information>(camera(serial, id)), -1);
    const QDate date = QDate::currentDate().addDays(dayOffset);
    m_fx.module->CalendarWnd()->setSelDate(date);
    m_fx.module->CalendarWnd()->findChild<QPushButton*>(QStringLiteral("confirmPshBut"))->click();
}

bool TstRecallViewPlaying::allPlaying(int count) const
{
    for (int i = 0; i < count; ++i)
        if (!m_fx.module->Pane(i)->IsPlaying())
            return false;
    return true;
}

void TstRecallViewPlaying::openThroughCalendarPlayAndSeek()
{
    CAMERA_INFORMATION cam = camera(kPlainCameras[0], 80);
    emit m_fx.module->ResourcePanel()->OnItemDkClicked(QVariant::fromValue<camera_information>(cam), -1);
    CCalendarWnd* calendar = m_fx.module->CalendarWnd();
    QVERIFY(calendar->isVisible());
    // The record days of the month come back as dots.
    QTRY_VERIFY_WITH_TIMEOUT(
        [calendar] {
            for (int i = 0; i < 42; ++i)
                if (calendar->DayMark(i)->isVisibleTo(calendar))
                    return true;
            return false;
        }(),
        kWaitMs);
    calendar->setSelDate(QDate::currentDate().addDays(-1));
    calendar->findChild<QPushButton*>(QStringLiteral("confirmPshBut"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.module->Pane(0)->IsPlaying(), kWaitMs);
    QTRY_VERIFY(face(1)->isVisible());
    QCOMPARE(face(1)->property("segCount").toInt(), 24); // ten minutes every hour
    QVERIFY(m_fx.module->bIfFindInHasPlayingMap(80));
    // A click on the row at 05:02 seeks there (96 s a pixel at level 0).
    QQuickWidget* view = m_fx.module->TimeLineWidget();
    const int stripX = (5 * 3600 + 120) / 96 - 2;
    const QPoint pos(97 + stripX, 33 + 13);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, pos, view->mapToGlobal(pos), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    QCOMPARE(face(1)->property("bubbleText").toString(), QStringLiteral("05:00:48"));
    // The played position follows from there.
    QTRY_VERIFY_WITH_TIMEOUT(face(1)->property("vTm").toInt() > 18048
                                 && face(1)->property("vTm").toInt() < 18048 + 120,
                             3 * kWaitMs);
}

void TstRecallViewPlaying::commandsReachHiddenPanes()
{
    g_mapMenuPermission[15] = MENU_PERMISSION();
    emit m_fx.module->SpltWndSig(QStringLiteral("2x2"));
    for (int i = 0; i < 4; ++i)
        startPane(i, kPlainCameras[i], 90 + i, -1);
    QTRY_VERIFY_WITH_TIMEOUT(allPlaying(4), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(streams(m_fx.service.sim.get(), QStringLiteral("playback")).size(), 4, kWaitMs);
    for (int row = 1; row <= 4; ++row)
        QTRY_COMPARE_WITH_TIMEOUT(face(row)->property("segCount").toInt(), 24, kWaitMs);
    // For a look by eye: the grid with four panes playing above the time line.
    {
        // The picture only: a moment for the X server to repaint under the calendar.
        m_fx.module->CalendarWnd()->hide();
        QTest::qWait(500);
        const QPoint at = m_fx.module->mapToGlobal(QPoint(0, 0));
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, at.x(), at.y(), m_fx.module->width(), m_fx.module->height())
                                .toImage();
        const QString dir = tavloTestDir() + QStringLiteral("/artifacts");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(shot.save(dir + QStringLiteral("/recallview_2x2.png")));
    }
    auto* allPause = m_fx.module->findChild<QWidget*>(QStringLiteral("allPauseBtn"));
    QVERIFY(allPause->isEnabled());
    // Back to one pane: the hidden ones keep playing without their tool bars.
    emit m_fx.module->SpltWndSig(QStringLiteral("1x1"));
    QCOMPARE(m_fx.module->CurrentWnd(), 0);
    for (int i = 1; i < 4; ++i) {
        QVERIFY(m_fx.module->Pane(i)->IsPlaying());
        QVERIFY(!m_fx.module->Pane(i)->GetTransParentWnd() || !m_fx.module->Pane(i)->GetTransParentWnd()->isVisible());
    }
    QList<std::shared_ptr<QSignalSpy>> pauses;
    QList<std::shared_ptr<QSignalSpy>> snaps;
    for (int i = 0; i < 4; ++i) {
        pauses << std::make_shared<QSignalSpy>(m_fx.module->Pane(i)->GetPlayThread(), &CPlayThread::PlayOrResumeSig);
        snaps << std::make_shared<QSignalSpy>(m_fx.module->Pane(i)->GetPlayThread(), &CPlayThread::CapturePigureSig);
    }
    m_fx.module->OnPauseAllBtnClicked();
    m_fx.module->OnSnapPicAllFunc();
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(pauses[i]->count(), 1);
        QCOMPARE(pauses[i]->at(0).at(0).toBool(), true);
        QCOMPARE(snaps[i]->count(), i == 0 ? 1 : 0);
    }
    m_fx.module->OnPlayAllBtnClicked();
    QCOMPARE(pauses[3]->count(), 2);
    // The download dialog lists the one camera of the shown pane.
    m_fx.module->slot_clkDownCldVd();
    QCOMPARE(m_fx.module->DownloadWnd()->ListedRows().size(), 1);
    emit m_fx.module->DownloadWnd()->sigClsClk();
    // "批量关闭" closes all four.
    m_fx.module->OnCloseAllVideoFunc();
    QTRY_VERIFY_WITH_TIMEOUT(!m_fx.module->Pane(0)->IsPlaying() && !m_fx.module->Pane(3)->IsPlaying(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(streams(m_fx.service.sim.get(), QStringLiteral("playback")).size(), 0, kWaitMs);
    QVERIFY(!m_fx.module->bIfFindInHasPlayingMap(93));
    g_mapMenuPermission.erase(15);
}

void TstRecallViewPlaying::rowCalendarSwitchesDays()
{
    // Pane 2 switches days again and again beside pane 1, which plays on.
    // A recording runs from 23:50 into the next day: both days have bars.
    emit m_fx.module->SpltWndSig(QStringLiteral("2x2"));
    startPane(0, kPlainCameras[2], 96, -1);
    startPane(1, kMidnightCamera, 97, -2);
    QTRY_VERIFY_WITH_TIMEOUT(allPlaying(2), kWaitMs);
    CChildWndPlay* pane = m_fx.module->Pane(1);
    // What the pane goes through: the engine's stop report and each start.
    QStringList steps;
    connect(pane, &CChildWndPlay::SetMessageSig, this, [&steps](int msg) {
        if (msg == PLAY_INFO_STOP || msg == PLAY_INFO_STOP2 || msg == PLAY_TO_ENDTIME)
            steps << QStringLiteral("stopped");
    });
    connect(pane->GetPlayThread(), &CPlayThread::StartPlaySig, this, [&steps] {
        steps << (steps.contains(QLatin1String("stopped")) ? QStringLiteral("start") : QStringLiteral("start early"));
    });
    auto streamOf = [this](const char* serial) {
        QStringList ids;
        for (const QJsonValue& s : streams(m_fx.service.sim.get(), QStringLiteral("playback")))
            if (s.toObject().value(QLatin1String("deviceSerial")).toString() == QLatin1String(serial))
                ids << s.toObject().value(QLatin1String("id")).toString();
        return ids;
    };
    auto bars = [this] {
        QList<QPair<int, int>> list;
        for (const QVariant& seg : face(2)->property("segList").toList()) {
            const QVariantMap m = seg.toMap();
            list << qMakePair(m.value(QStringLiteral("startTime")).toInt(), m.value(QStringLiteral("stopTime")).toInt());
        }
        return list;
    };
    // Every day of the plan: the tail of the day before's 23:50, 06:00, 12:00, and 23:50 to midnight.
    const QList<QPair<int, int>> dayBars = {{0, 600}, {21600, 21900}, {43200, 45000}, {85800, 86400}};
    QTRY_COMPARE_WITH_TIMEOUT(bars(), dayBars, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(streamOf(kMidnightCamera).size(), 1, kWaitMs);
    const QDate d = QDate::currentDate().addDays(-2);
    for (int i = 0; i < 20; ++i) {
        const QDate next = i % 2 == 0 ? d.addDays(1) : d;
        const QString before = streamOf(kMidnightCamera).value(0);
        steps.clear();
        // The row's calendar button, then "查询" with the other day.
        QMetaObject::invokeMethod(m_fx.module->TimeLineRoot(), "clkDateBtn", Q_ARG(int, 1),
                                  Q_ARG(QString, face(2)->property("strDate").toString()),
                                  Q_ARG(QString, QStringLiteral("x")));
        QVERIFY(m_fx.module->CalendarWnd()->isVisible());
        m_fx.module->CalendarWnd()->setSelDate(next);
        m_fx.module->CalendarWnd()->findChild<QPushButton*>(QStringLiteral("confirmPshBut"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(pane->IsPlaying() && pane->GetPlayDate() == next, kWaitMs);
        // Stopped first, then started once: the old stream is gone, a new one plays.
        QCOMPARE(steps.filter(QStringLiteral("start")), QStringList{QStringLiteral("start")});
        QCOMPARE(steps.first(), QStringLiteral("stopped"));
        QCOMPARE(face(2)->property("strDate").toString(), next.toString(QStringLiteral("yyyy.MM.dd")));
        // Only the new day's bars, none left from the day before.
        QTRY_COMPARE_WITH_TIMEOUT(bars(), dayBars, kWaitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(streamOf(kMidnightCamera).size() == 1 && streamOf(kMidnightCamera).value(0) != before
                                      && streamOf(kPlainCameras[2]).size() == 1
                                      && streams(m_fx.service.sim.get(), QStringLiteral("playback")).size() == 2,
                                  qPrintable(QStringLiteral("switch %1: %2").arg(i).arg(QString::fromUtf8(
                                      QJsonDocument(streams(m_fx.service.sim.get(), QStringLiteral("playback"))).toJson(QJsonDocument::Compact)))),
                                  kWaitMs);
        for (int p = 0; p < 4; ++p)
            QCOMPARE(bool(m_fx.module->Pane(p)->GetTransParentWnd()), m_fx.module->Pane(p)->IsPlaying());
        QVERIFY(m_fx.module->Pane(0)->IsPlaying());
        if (i % 3 == 0) {
            // A seek into the day's noon recording between switches. The switch
            // waits for it to land: a stop right behind a seek leaves the SDK
            // layer's new stream unclaimed in the simulator.
            const int target = 12 * 3600 + 60 * i;
            m_fx.module->slot_tmPtMvOrPres(target, 2);
            QTRY_VERIFY_WITH_TIMEOUT(face(2)->property("vTm").toInt() >= target
                                         && face(2)->property("vTm").toInt() < target + 60,
                                     kWaitMs);
        }
    }
    // "批量关闭": no stream, no tool bar, no bars left.
    m_fx.module->OnCloseAllVideoFunc();
    QTRY_COMPARE_WITH_TIMEOUT(streams(m_fx.service.sim.get(), QStringLiteral("playback")).size(), 0, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_fx.module->Pane(0)->IsPlaying() && !pane->IsPlaying(), kWaitMs);
    for (int p = 0; p < 4; ++p)
        QTRY_VERIFY(!m_fx.module->Pane(p)->GetTransParentWnd());
    QCOMPARE(face(2)->property("segCount").toInt(), 0);
}

void TstRecallViewPlaying::aDayOfManyRecordingsPlaysAndSeeks()
{
    // Thirty seconds at the start of every minute, all day.
    startPane(0, kManyRecordingsCamera, 21, -1);
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.module->Pane(0)->IsPlaying(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(face(1)->property("segCount").toInt(), 1440, kWaitMs);
    // A seek lands inside the recording of its minute.
    const int target = 15 * 3600 + 30 * 60 + 5;
    m_fx.module->slot_tmPtMvOrPres(target, 1);
    QTRY_VERIFY_WITH_TIMEOUT(face(1)->property("vTm").toInt() >= target && face(1)->property("vTm").toInt() < target + 25,
                             kWaitMs);
}

void TstRecallViewPlaying::liveAndPlaybackInOneProcess()
{
    // The live view from its own library beside the playback module, as the host has them.
    LiveWallTest::OwnHome home;
    LiveWallTest::HostWindow host;
    QVERIFY(host.registered());
    QTemporaryDir liveDir;
    const QString cmdLine = host.cmdItem() +
        QStringLiteral(";Token:recall-token;RefreshToken:recall-refresh;ServerUrl:%1;Appkey:recall-test-key;"
                       "AccessToken:recall-access;TrustAccessToken:recall-trust;AesKey:%2;CfgPath:%3;"
                       "Phone:13700000002;UserId:7;CompanyId:20001")
            .arg(m_fx.service.sim->httpUrl().toString(QUrl::StripTrailingSlash), QLatin1String(kAesKey),
                 writeCfg(liveDir));
    auto* live = new CLiveWall(cmdLine, &host, true);
    host.resize(800, 600);
    live->resize(800, 600);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    live->StartMsgQuickPlay(QStringLiteral("F31640074"), 1);
    startPane(0, kPlainCameras[1], 18, -1);
    QTRY_VERIFY_WITH_TIMEOUT(m_fx.module->Pane(0)->IsPlaying(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(streams(m_fx.service.sim.get(), QStringLiteral("live")).size(), 1, kWaitMs);
    QCOMPARE(streams(m_fx.service.sim.get(), QStringLiteral("playback")).size(), 1);
    delete live;
    QTRY_COMPARE_WITH_TIMEOUT(streams(m_fx.service.sim.get(), QStringLiteral("live")).size(), 0, kWaitMs);
    QVERIFY(m_fx.module->Pane(0)->IsPlaying());
}

QTEST_MAIN(TstRecallViewPlaying)
#include "tst_recallview_playing.moc"
