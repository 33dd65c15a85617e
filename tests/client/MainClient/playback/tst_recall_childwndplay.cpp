// Playback panes in a module under the test X server, against the service
// simulator: one error connection however often a pane starts, the
// verification-code prompts and the upload of a typed code, the first-picture
// time-out with its record, a stalled stream's still picture and give-up,
// electronic zoom and speed on one pane only, a source switch that waits a
// bounded time for its stop, and a screenshot of a playing pane's tool bar.

#include "childwndplay.h"
#include "testpaths.h"
#include "moduleglobals.h"
#include "playthread.h"
#include "recallconstants.h"
#include "recallglobals.h"
#include "promptscript.h"
#include "recallfixture.h"
#include "recalltestsupport.h"
#include "recallview.h"
#include "transparentwnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <ctime>

using namespace RecallTest;

namespace {

const int kWaitMs = 20000;

// CPU time of the whole process so far, all threads.
qint64 processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

QString noteOf(CChildWndPlay* pane)
{
    auto* note = pane->findChild<QLabel*>(QStringLiteral("text_label"));
    return note->isVisibleTo(pane) ? note->text() : QString();
}

int firstFrameRecords(CloudSimProcess* sim, const QString& serial)
{
    int n = 0;
    for (const QJsonObject& r : requestsTo(sim, QStringLiteral("/dclog/saas_pcclient_frmtm"))) {
        const QString body = r.value(QLatin1String("body")).toString();
        n += body.contains(QStringLiteral("type=2")) && body.contains(QStringLiteral("t=30000"))
             && body.contains(serial);
    }
    return n;
}

// Counts the hides a window goes through.
struct HideCounter : QObject
{
    explicit HideCounter(QWidget* window)
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Hide;
        return false;
    }
    int count = 0;
};

template <typename T> T* part(QWidget* w, const char* name)
{
    return w->findChild<T*>(QLatin1String(name));
}

} // namespace

class TstRecallChildWndPlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void repeatedStartsKeepOneErrorConnection();
    void encryptedCameraAsksForItsCode();
    void noFirstPictureGivesUpWithOneRecord();
    void stallShowsTheLastPictureThenGivesUp();
    void zoomAndSpeedOnOnePaneOnly();
    void sourceSwitchWaitsForItsStopAtMostFiveSeconds();
    void barWholeAfterFullScreenLeft();

private:
    CChildWndPlay* pane(int index) const;
    void open(int index, const char* serial, int id, int dayOffset, int source = 1, int cloudStatus = -1,
              const std::string& storedCode = std::string());

    ModuleFixture m_fx;
};

void TstRecallChildWndPlay::initTestCase()
{
    QString why;
    QVERIFY2(m_fx.start(&why), qPrintable(why));
}

void TstRecallChildWndPlay::cleanupTestCase()
{
    QVERIFY(m_fx.stop());
}

void TstRecallChildWndPlay::init()
{
    m_fx.service.sim->reset();
    m_fx.service.sim->post(QStringLiteral("/__admin/camera/reset"), QByteArray("{}"));
    m_fx.module.reset(new CRecallView(QStringLiteral("CfgPath:") + m_fx.dir.filePath(QStringLiteral("global_cfg.cfg"))));
    m_fx.module->move(0, 0);
    m_fx.module->resize(1280, 720);
    // The module opens in 1x1; these cases play on panes 0 to 3.
    emit m_fx.module->SpltWndSig(QStringLiteral("2x2"));
    m_fx.module->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_fx.module.get()));
    g_mapMenuPermission.clear();
}

void TstRecallChildWndPlay::cleanup()
{
    m_fx.module.reset();
}

CChildWndPlay* TstRecallChildWndPlay::pane(int index) const
{
    for (CChildWndPlay* p : m_fx.module->findChildren<CChildWndPlay*>()) {
        if (p->GetWndNum() == index)
            return p;
    }
    return nullptr;
}

void TstRecallChildWndPlay::open(int index, const char* serial, int id, int dayOffset, int source, int cloudStatus,
                                 const std::string& storedCode)
{
    CChildWndPlay* p = pane(index);
    p->SetCameraInfo(camera(serial, id, cloudStatus, storedCode), day(dayOffset));
    p->SetPlayDate(QDate::currentDate().addDays(dayOffset));
    p->SetLocOrCld(source);
    p->StartPlay();
}

void TstRecallChildWndPlay::repeatedStartsKeepOneErrorConnection()
{
    QSignalSpy notes(m_fx.module.get(), &CRecallView::sigShowRecordLabl);
    CChildWndPlay* p = pane(0);
    open(0, kDeviceOnlyCamera, 11, -1);
    CPlayThread* engine = p->GetPlayThread();
    p->StartPlay();
    p->StartPlay();
    QCOMPARE(p->GetPlayThread(), engine);
    QTRY_VERIFY_WITH_TIMEOUT(p->IsPlaying(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(streams(m_fx.service.sim.get(), QStringLiteral("playback")).size(), 1, kWaitMs);

    notes.clear();
    emit p->SetErrorMsgSignal(QStringLiteral("播放异常"));
    int shown = 0;
    for (const QList<QVariant>& args : notes)
        shown += args.at(3).toString() == QStringLiteral("播放异常");
    QCOMPARE(shown, 1);
    QCOMPARE(noteOf(p), QStringLiteral("播放异常"));
    QVERIFY(!p->GetTransParentWnd());
    // After an error the stream goes too, not only the decoder.
    QTRY_VERIFY_WITH_TIMEOUT(streams(m_fx.service.sim.get(), QStringLiteral("playback")).isEmpty(), kWaitMs);
}

void TstRecallChildWndPlay::encryptedCameraAsksForItsCode()
{
    QSignalSpy notes(m_fx.module.get(), &CRecallView::sigShowRecordLabl);
    // The stored code is not the camera's: the stream is "encrypted" to the
    // user, a wrong typed code is "wrong", the right one plays and is kept.
    PromptScript script({QStringLiteral("BADCOD"), QString::fromLatin1(kEncryptedCode)});
    CChildWndPlay* p = pane(1);
    open(1, kEncryptedCamera, 21, -1, 1, -1, "WRONG1");
    QTRY_VERIFY_WITH_TIMEOUT(p->IsPlaying(), kWaitMs);
    QCOMPARE(script.errorLines(), (QList<bool>{false, true}));
    QStringList shown;
    for (const QList<QVariant>& args : notes) {
        if (!args.at(3).toString().isEmpty())
            shown << args.at(3).toString();
    }
    QCOMPARE(shown, (QStringList{QStringLiteral("视频加密"), QStringLiteral("验证码错误")}));
    const QString upload = QStringLiteral("/api/resource/camera/modify/validatecode");
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo(m_fx.service.sim.get(), upload).size(), 1, kWaitMs);

    // The next start of the camera uses the typed code without asking.
    p->StartPlay();
    QTRY_VERIFY_WITH_TIMEOUT(p->IsPlaying(), kWaitMs);
    QTest::qWait(300);
    QCOMPARE(script.errorLines().size(), 2);
    QCOMPARE(requestsTo(m_fx.service.sim.get(), upload).size(), 1);
}

void TstRecallChildWndPlay::noFirstPictureGivesUpWithOneRecord()
{
    QVERIFY(setKnobs(m_fx.service.sim.get(), QLatin1String(kPlainCameras[0]),
                     QJsonObject{{QStringLiteral("headerNeverComes"), true}}));
    CChildWndPlay* p = pane(2);
    p->SetTimerIntervals(RecallConstants::kFrameWatchdogMs, 1500);
    open(2, kPlainCameras[0], 31, -1);
    QTRY_COMPARE_WITH_TIMEOUT(noteOf(p), QStringLiteral("网络卡顿码流异常"), kWaitMs);
    QVERIFY(part<QPushButton>(p, "retry_btn")->isVisibleTo(p));
    QVERIFY(part<QPushButton>(p, "chgToCldBut")->isVisibleTo(p));
    QTRY_COMPARE_WITH_TIMEOUT(firstFrameRecords(m_fx.service.sim.get(), QLatin1String(kPlainCameras[0])), 1, kWaitMs);
    QTest::qWait(500);
    QCOMPARE(firstFrameRecords(m_fx.service.sim.get(), QLatin1String(kPlainCameras[0])), 1);
}

void TstRecallChildWndPlay::stallShowsTheLastPictureThenGivesUp()
{
    QVERIFY(setKnobs(m_fx.service.sim.get(), QLatin1String(kPlainCameras[1]),
                     QJsonObject{{QStringLiteral("stallAfterRecords"), 40}, {QStringLiteral("stallMs"), 6000}}));
    CChildWndPlay* p = pane(3);
    p->SetTimerIntervals(100, RecallConstants::kNoFirstFrameMs);
    open(3, kPlainCameras[1], 41, -1);
    QTRY_VERIFY_WITH_TIMEOUT(p->IsPlaying(), kWaitMs);
    auto* video = part<QLabel>(p, "widget");
    // From the second tick without pictures: the last picture under the loading animation.
    QTRY_VERIFY_WITH_TIMEOUT(!video->pixmap(Qt::ReturnByValue).isNull() && p->IsLoading(), kWaitMs);
    QCOMPARE(noteOf(p), QStringLiteral("录像载入中"));
    // The 20th tick gives up.
    QTRY_COMPARE_WITH_TIMEOUT(noteOf(p), QStringLiteral("网络卡顿码流异常"), kWaitMs);
    QVERIFY(!p->IsPlaying());
    QVERIFY(!p->GetTransParentWnd());
    QCOMPARE(firstFrameRecords(m_fx.service.sim.get(), QLatin1String(kPlainCameras[1])), 0);
}

void TstRecallChildWndPlay::zoomAndSpeedOnOnePaneOnly()
{
    QVERIFY(setKnobs(m_fx.service.sim.get(), QLatin1String(kPlainCameras[3]),
                     QJsonObject{{QStringLiteral("quickplayWay"), 0}}));
    open(0, kPlainCameras[2], 51, -1);
    open(3, kPlainCameras[3], 52, -1);
    CChildWndPlay* first = pane(0);
    CChildWndPlay* second = pane(3);
    QTRY_VERIFY_WITH_TIMEOUT(first->IsPlaying() && second->IsPlaying(), kWaitMs);
    CTransParentWnd* barA = first->GetTransParentWnd();
    CTransParentWnd* barB = second->GetTransParentWnd();
    QVERIFY(barA && barB);
    QTRY_VERIFY(barA->isVisible() && barB->isVisible());

    // Over the first pane: the full bar. The pointer may already rest inside
    // the pane from before it played (an enter then did nothing), so it leaves
    // the module first and comes back.
    QCursor::setPos(m_fx.module->mapToGlobal(QPoint(m_fx.module->width() + 40, m_fx.module->height() + 40)));
    QTRY_VERIFY_WITH_TIMEOUT(!first->underMouse(), kWaitMs);
    // The reduced bar already up becomes whole where it stands: never
    // unmapped and mapped again, which a window manager may not follow.
    HideCounter hides(barA);
    QTest::mouseMove(first, first->rect().center() - QPoint(3, 3));
    QTest::mouseMove(first, first->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(barA->IsFullBar() && barA->isVisible(), kWaitMs);
    QCOMPARE(hides.count, 0);
    QTest::mouseClick(part<QCheckBox>(barA, "zoomInBtn"), Qt::LeftButton);
    QTRY_VERIFY(first->IsElecZoom());
    first->WheelZoomAt(first->mapToGlobal(first->rect().center()), 120);
    first->WheelZoomAt(first->mapToGlobal(first->rect().center()), 120);
    QCOMPARE(part<QLabel>(barA, "lab_zoomValue")->text(), QStringLiteral("1.2X"));
    QVERIFY(part<QLabel>(barA, "lab_zoomValue")->isVisible());

    QSignalSpy noticesB(barB, &CTransParentWnd::ShowMsgWndSignal);
    barB->SetSimpleBar(false);
    QTest::mouseClick(part<QCheckBox>(barB, "zoomInBtn"), Qt::LeftButton);
    QCOMPARE(noticesB.last().at(0).toString(), QStringLiteral("只支持一路回放电子放大"));
    QVERIFY(!part<QCheckBox>(barB, "zoomInBtn")->isChecked());
    QTest::mouseClick(part<QCheckBox>(barB, "speedCtrlBtn"), Qt::LeftButton);
    QCOMPARE(noticesB.last().at(0).toString(), QStringLiteral("不支持快放"));
    QVERIFY(!part<QCheckBox>(barB, "speedCtrlBtn")->isChecked());
    barB->SetSimpleBar(true);

    QTest::mouseMove(first, first->rect().center());
    barA->SetSimpleBar(false);
    QTest::mouseClick(part<QCheckBox>(barA, "speedCtrlBtn"), Qt::LeftButton);
    auto* list = barA->findChild<QListWidget*>();
    QTRY_VERIFY(list->isVisible());
    QVERIFY(first->IsScaleSpeed());
    QCOMPARE(list->item(0)->text(), QStringLiteral("x16"));

    // For a look by eye: a playing pane with its full bar, zoom on, speed list open.
    QTest::qWait(500);
    const QRect area = QRect(first->mapToGlobal(QPoint(0, 0)), first->size()).united(barA->frameGeometry());
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                      area.height()).toImage();
    const QString dir = tavloTestDir() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(shot.save(dir + QStringLiteral("/recall_pane_toolbar.png")));
}

void TstRecallChildWndPlay::sourceSwitchWaitsForItsStopAtMostFiveSeconds()
{
    // The cloud-only camera plays from the cloud; its stops are never confirmed.
    QVERIFY(setKnobs(m_fx.service.sim.get(), QLatin1String(kCloudOnlyCamera),
                     QJsonObject{{QStringLiteral("stopUnconfirmed"), true}}));
    CChildWndPlay* p = pane(1);
    open(1, kCloudOnlyCamera, 61, -1, RecallConstants::kCloud, 1);
    QTRY_VERIFY_WITH_TIMEOUT(p->IsPlaying(), kWaitMs);
    CTransParentWnd* bar = p->GetTransParentWnd();
    QVERIFY(bar);
    bar->SetSimpleBar(false);
    QVERIFY(part<QCheckBox>(bar, "switchBut")->isChecked());
    // What the process spends on the CPU as it plays, on this machine and
    // build: the wait may add a small part of its length to it.
    QElapsedTimer playing;
    playing.start();
    const qint64 playingCpuBefore = processCpuMs();
    QTest::qWait(1000);
    const double playingRate = double(processCpuMs() - playingCpuBefore) / double(qMax<qint64>(1, playing.elapsed()));
    QElapsedTimer waited;
    waited.start();
    const qint64 cpuBefore = processCpuMs();
    QTest::mouseClick(part<QCheckBox>(bar, "switchBut"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(noteOf(p), QStringLiteral("暂未查询到本地录像"), kWaitMs);
    // The wait sleeps: a spinning one would add its whole length.
    const qint64 cpu = processCpuMs() - cpuBefore;
    const qint64 wall = waited.elapsed();
    qInfo("source switch: %lld ms, process CPU %lld ms (%.0f ms a second as it played)", wall, cpu, playingRate * 1000);
    QVERIFY2(wall >= 4500 && cpu < playingRate * wall + wall / 4,
             qPrintable(QStringLiteral("%1 ms, CPU %2 ms").arg(wall).arg(cpu)));
    QCOMPARE(p->GetLocOrCld(), RecallConstants::kDeviceStorage);
    QVERIFY(part<QPushButton>(p, "chgToCldBut")->isVisibleTo(p));
}

// Full screen entered and left with Esc while the pointer rests on a
// playing pane: the pane grows and shrinks under the pointer, no entry
// follows, and the bar is the whole one each time.
void TstRecallChildWndPlay::barWholeAfterFullScreenLeft()
{
    open(0, kPlainCameras[2], 51, -1);
    CChildWndPlay* p = pane(0);
    QTRY_VERIFY_WITH_TIMEOUT(p->IsPlaying(), kWaitMs);
    CTransParentWnd* bar = p->GetTransParentWnd();
    QVERIFY(bar);
    auto* full = m_fx.module->findChild<QCheckBox*>(QStringLiteral("fullsrreenbtn"));
    QVERIFY(full);
    const auto placeOf = [p] { return QRect(p->mapToGlobal(QPoint(0, 0)), p->size()); };
    const QRect normal = placeOf();
    // On the pane before, during and after full screen (where the pane is
    // larger and starts further left).
    const QPoint at = normal.center();
    // Away from the module first: the pointer may rest on the pane from
    // before it played (its entry then did nothing).
    QCursor::setPos(m_fx.module->mapToGlobal(QPoint(m_fx.module->width() + 40, m_fx.module->height() + 40)));
    QTRY_VERIFY_WITH_TIMEOUT(!p->underMouse(), kWaitMs);
    QCursor::setPos(at);
    QTRY_VERIFY_WITH_TIMEOUT(bar->IsFullBar() && bar->isVisible(), kWaitMs);

    full->click();
    QTRY_VERIFY_WITH_TIMEOUT(placeOf() != normal, kWaitMs);
    QVERIFY(placeOf().contains(at));
    QTRY_VERIFY_WITH_TIMEOUT(bar->IsFullBar() && bar->isVisible(), kWaitMs);

    QTest::keyClick(m_fx.module.get(), Qt::Key_Escape);
    QVERIFY(!full->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(placeOf(), normal, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(bar->IsFullBar() && bar->isVisible(), kWaitMs);
    // And it stays whole: nothing later puts the reduced one back.
    QTest::qWait(300);
    QVERIFY(bar->IsFullBar() && bar->isVisible());
    QCOMPARE(QCursor::pos(), at);
}

QTEST_MAIN(TstRecallChildWndPlay)
#include "tst_recall_childwndplay.moc"
