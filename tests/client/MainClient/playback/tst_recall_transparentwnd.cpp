// The pane tool bar's rules, offscreen, on a pane whose engine exists but
// plays nothing: its faces, the refusals between its controls and of the
// user's permissions, what reaches the engine, and the record time.

#include "childwndplay.h"
#include "moduleglobals.h"
#include "opaquewindows.h"
#include "playthread.h"
#include "recallconstants.h"
#include "recallview.h"
#include "transparentwnd.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Tests the tool bar on a real pane of a real module, with the engine's side watched through
// signal spies. barOnPane() drives a pane through a failed start and then reports a picture, which
// leaves a bar over an idle engine; each test works on that bar by clicks or by calling its slots.
// The module and the menu permissions are made anew for every test and data row. Panes are counted
// from 0 here, while the bar shows them from 1.
CChildWndPlay* pane(CRecallView& module, int index)
{
    for (CChildWndPlay* p : module.findChildren<CChildWndPlay*>()) {
        if (p->GetWndNum() == index)
            return p;
    }
    return nullptr;
}

// Finds a part by type and object name; null when the bar has none, so a renamed part crashes the
// test at its first use.
template <typename T> T* part(QWidget* bar, const char* name)
{
    return bar->findChild<T*>(QLatin1String(name));
}

// Replaces the whole set of rights. The entries are default-made, so it is the presence of an id
// that grants the right.
void grant(std::initializer_list<int> ids)
{
    g_mapMenuPermission.clear();
    for (int id : ids)
        g_mapMenuPermission[id] = MENU_PERMISSION();
}

} // namespace

class TstRecallTransParentWnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newBarShowsOnlyItsNumber();
    void refusals_data();
    void refusals();
    void recordTimeCountsWhilePlaying();
    void failedStartLeavesTheButtonAndRestartCountsAfresh();
    void soundFollowsSelection();
    void closeButtonClosesThePane();
    void buttonsTakeTheMouseWholeWithoutCompositor();

private:
    CTransParentWnd* barOnPane(int index);

    // Owns the panes and, through them, the bars and engines; pointers taken from it are dead
    // after cleanup().
    std::unique_ptr<CRecallView> m_module;
};

void TstRecallTransParentWnd::init()
{
    m_module.reset(new CRecallView(QString()));
    m_module->resize(1000, 600);
    m_module->show();
    // Both rights are given at the start, so that a refusal in a test has just the cause which
    // that test sets up.
    grant({RecallConstants::kMenuLocalRecord, RecallConstants::kMenuSnapshot});
}

void TstRecallTransParentWnd::cleanup()
{
    // Runs after a failed test too, so the forced value of the last test cannot leak into another
    // one.
    OpaqueWindows::setCompositedOverride(-1);
    m_module.reset();
    g_mapMenuPermission.clear();
}

// A pane with an engine (its start failed: no SDK here), then told that its
// picture came: it carries a fresh bar.
CTransParentWnd* TstRecallTransParentWnd::barOnPane(int index)
{
    CChildWndPlay* p = pane(*m_module, index);
    CAMERA_INFORMATION cam;
    // Serial and id follow the pane's index: pane 3 gets "BAR3" and 103, the key that the close
    // test looks up.
    cam.deviceSerial = "BAR" + std::to_string(index);
    cam.id = 100 + index;
    p->SetCameraInfo(cam, "2024-03-10");
    p->StartPlay();
    // The start has to have failed before the next message is sent. On a timeout the result is
    // null, which is why callers check the bar first.
    if (!QTest::qWaitFor([p] { return !p->IsVideoStarted(); }, 5000))
        return nullptr;
    p->SetPlayMessage(PLAY_INFO_ISPLAYING);
    return p->GetTransParentWnd();
}

void TstRecallTransParentWnd::newBarShowsOnlyItsNumber()
{
    CTransParentWnd* bar = barOnPane(2);
    QVERIFY(bar);
    // Index 2 is shown as "3#".
    QCOMPARE(part<QLabel>(bar, "wndIdxLbl")->text(), QStringLiteral("3#"));
    QVERIFY(part<QLabel>(bar, "wndIdxLbl")->isVisibleTo(bar));
    QVERIFY(!part<QWidget>(bar, "app_widget")->isVisibleTo(bar));
    QVERIFY(!part<QPushButton>(bar, "closebtn")->isVisibleTo(bar));
    for (const char* name : {"playbtn", "recordbtn", "volumebtn", "zoomInBtn", "speedCtrlBtn", "switchBut"})
        QVERIFY2(!part<QCheckBox>(bar, name)->isChecked(), name);

    // The full bar brings the buttons, but the record time and the zoom value stay hidden until
    // they are in use.
    bar->SetSimpleBar(false);
    QVERIFY(part<QWidget>(bar, "app_widget")->isVisibleTo(bar));
    QVERIFY(part<QPushButton>(bar, "closebtn")->isVisibleTo(bar));
    QVERIFY(!part<QWidget>(bar, "record_widget")->isVisibleTo(bar));
    QVERIFY(!part<QLabel>(bar, "lab_zoomValue")->isVisibleTo(bar));
    QVERIFY(!part<QListWidget>(bar, "")->isVisibleTo(bar));
    // A source other than 1 or 2 leaves the switch where it is.
    bar->SetLocOrCld(5);
    QVERIFY(!part<QCheckBox>(bar, "switchBut")->isChecked());
}

void TstRecallTransParentWnd::refusals_data()
{
    // The situation is matched by its exact text in refusals(), so a new row needs a branch there
    // as well. An empty button or signal name skips that check.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("button");   // unchecked afterwards
    QTest::addColumn<QString>("toEngine"); // the engine signal that must not come

    QTest::newRow("record while paused") << "paused" << "当前回放暂停中，无法录制，请先开始回放" << 1 << "recordbtn"
                                         << "RecordVideoStartSig";
    QTest::newRow("pause while recording") << "recording" << "当前录制中，无法暂停回放，请先结束录制" << 1 << "playbtn"
                                           << "PlayOrResumeSig";
    QTest::newRow("snapshot without permission") << "no snapshot right" << "操作无权限" << 1 << QString()
                                                 << "CapturePigureSig";
    QTest::newRow("record without permission") << "no record right" << "操作无权限" << 1 << "recordbtn"
                                               << "RecordVideoStartSig";
    // Not a refusal but a hint, type 0: the zoom does come on, so no button is named as unchecked.
    QTest::newRow("zoom switched on") << "zoom" << "使用鼠标滚轮可以进行画面的放大缩小" << 0 << QString() << QString();
    QTest::newRow("device speed, capability unknown") << "speed device" << "获取快放能力失败" << 1 << "speedCtrlBtn"
                                                      << "signalPlayBackScaleChange";
    QTest::newRow("speed while another pane has one") << "speed elsewhere" << "只支持一路倍速回放" << 1
                                                      << "speedCtrlBtn" << "signalPlayBackScaleChange";
}

void TstRecallTransParentWnd::refusals()
{
    QFETCH(QString, situation);
    QFETCH(QString, notice);
    QFETCH(int, type);
    QFETCH(QString, button);
    QFETCH(QString, toEngine);

    CTransParentWnd* bar = barOnPane(0);
    QVERIFY(bar);
    bar->SetSimpleBar(false);
    CPlayThread* engine = pane(*m_module, 0)->GetPlayThread();
    QSignalSpy notices(bar, &CTransParentWnd::ShowMsgWndSignal);
    std::unique_ptr<QSignalSpy> sent;
    if (!toEngine.isEmpty()) {
        // The leading "2" is what Qt's SIGNAL() macro puts before a signature, giving for instance
        // "2PlayOrResumeSig(bool)". The argument types must match the engine's signals: a spy on
        // an unknown signal records nothing, and the emptiness check at the end would then prove
        // nothing.
        const QByteArray signature = QByteArray("2") + toEngine.toLatin1()
                                     + (toEngine == "PlayOrResumeSig" ? "(bool)"
                                        : toEngine == "CapturePigureSig" ? "(int)"
                                        : toEngine == "signalPlayBackScaleChange" ? "(int)" : "()");
        sent.reset(new QSignalSpy(engine, signature.constData()));
    }

    if (situation == "paused") {
        emit bar->SetPlayBtnStatus(true);
        QTest::mouseClick(part<QCheckBox>(bar, "recordbtn"), Qt::LeftButton);
    } else if (situation == "recording") {
        // Puts the bar into its recording state as the engine's report would; no file is written.
        bar->slot_OnRecFileStart(true);
        QTest::mouseClick(part<QCheckBox>(bar, "playbtn"), Qt::LeftButton);
    } else if (situation == "no snapshot right") {
        // Takes one right away and keeps the other, so the refusal comes from the missing snapshot
        // right.
        grant({RecallConstants::kMenuLocalRecord});
        QTest::mouseClick(part<QPushButton>(bar, "capturebtn"), Qt::LeftButton);
    } else if (situation == "no record right") {
        grant({RecallConstants::kMenuSnapshot});
        QTest::mouseClick(part<QCheckBox>(bar, "recordbtn"), Qt::LeftButton);
    } else if (situation == "zoom") {
        QTest::mouseClick(part<QCheckBox>(bar, "zoomInBtn"), Qt::LeftButton);
    } else if (situation == "speed device") {
        QTest::mouseClick(part<QCheckBox>(bar, "speedCtrlBtn"), Qt::LeftButton);
    } else if (situation == "speed elsewhere") {
        // Marks another pane as running at a changed speed; only one pane may do so at a time.
        pane(*m_module, 3)->SetScaleSpeedFlag(true);
        bar->SetLocOrCld(2); // the cloud has no capability to ask
        QTest::mouseClick(part<QCheckBox>(bar, "speedCtrlBtn"), Qt::LeftButton);
    }

    // Exactly one notice: a click that is refused twice or silently fails here.
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), notice);
    QCOMPARE(notices.at(0).at(1).toInt(), type);
    if (!button.isEmpty())
        QVERIFY(!part<QCheckBox>(bar, button.toLatin1().constData())->isChecked());
    // The notice alone is not enough, the engine must not have been told either.
    if (sent)
        QVERIFY(sent->isEmpty());
}

void TstRecallTransParentWnd::recordTimeCountsWhilePlaying()
{
    CTransParentWnd* bar = barOnPane(1);
    QVERIFY(bar);
    bar->SetSimpleBar(false);
    bar->slot_OnRecFileStart(true);
    auto* time = part<QLabel>(bar, "record_time");
    QVERIFY(part<QWidget>(bar, "record_widget")->isVisibleTo(bar));
    // The timer's slot is called by hand, one call for each second: 3661 = 3600 + 60 + 1 gives
    // 01:01:01 without waiting.
    for (int i = 0; i < 3661; ++i)
        bar->OnTimerOutFunc();
    QCOMPARE(time->text(), QStringLiteral("录制中 01:01:01"));
    // While paused a tick must not count, so the text stays the same after the next call.
    bar->OnPauseSigSlot(true);
    bar->OnTimerOutFunc();
    QCOMPARE(time->text(), QStringLiteral("录制中 01:01:01"));
    bar->OnPauseSigSlot(false);
    // Goes on from the 3661 seconds already counted up to 360000, which is 100 hours: the hours
    // grow to three digits and do not wrap.
    for (int i = 3661; i < 360000; ++i)
        bar->OnTimerOutFunc();
    QCOMPARE(time->text(), QStringLiteral("录制中 100:00:00"));
}

void TstRecallTransParentWnd::failedStartLeavesTheButtonAndRestartCountsAfresh()
{
    CTransParentWnd* bar = barOnPane(1);
    QVERIFY(bar);
    bar->SetSimpleBar(false);
    CPlayThread* engine = pane(*m_module, 1)->GetPlayThread();
    QSignalSpy stops(engine, &CPlayThread::RecordVideoStopSig);
    auto* record = part<QCheckBox>(bar, "recordbtn");
    // The engine reports that the recording could not start; the button must not stay pressed.
    bar->slot_OnRecFileStart(false);
    QVERIFY(!record->isChecked());
    QVERIFY(!part<QWidget>(bar, "record_widget")->isVisibleTo(bar));

    bar->slot_OnRecFileStart(true);
    bar->OnTimerOutFunc();
    bar->OnTimerOutFunc();
    // Stopping tells the engine once and sets the two counted seconds back to zero.
    bar->StopRecord();
    QCOMPARE(stops.size(), 1);
    QCOMPARE(part<QLabel>(bar, "record_time")->text(), QStringLiteral("录制中 00:00:00"));
    bar->slot_OnRecFileStart(true);
    bar->OnTimerOutFunc();
    // One tick after the restart shows 1 and not 3, so nothing is carried over from the first
    // recording.
    QCOMPARE(part<QLabel>(bar, "record_time")->text(), QStringLiteral("录制中 00:00:01"));

    // The right to record withdrawn meanwhile: the next click ends the recording, no refusal.
    grant({});
    QSignalSpy notices(bar, &CTransParentWnd::ShowMsgWndSignal);
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(notices.isEmpty());
    // The second stop comes from this click, after the one from StopRecord().
    QCOMPARE(stops.size(), 2);
    QVERIFY(!part<QWidget>(bar, "record_widget")->isVisibleTo(bar));
}

void TstRecallTransParentWnd::soundFollowsSelection()
{
    CTransParentWnd* bar = barOnPane(2);
    QVERIFY(bar);
    bar->SetSimpleBar(false);
    CPlayThread* engine = pane(*m_module, 2)->GetPlayThread();
    QSignalSpy volume(engine, &CPlayThread::VolumeChangeSig);
    // Pane 2 is not the selected one: the click changes only the button.
    QTest::mouseClick(part<QCheckBox>(bar, "volumebtn"), Qt::LeftButton);
    QVERIFY(volume.isEmpty());
    QCOMPARE(part<QCheckBox>(bar, "volumebtn")->toolTip(), QStringLiteral("开启静音"));
    bar->SetPlaySound(true);
    // The argument works as a mute value: 0 goes out when sound is switched on, 1 when it is
    // switched off.
    QCOMPARE(volume.last().at(0).toInt(), 0);
    bar->SetPlaySound(false);
    QCOMPARE(volume.last().at(0).toInt(), 1);
}

void TstRecallTransParentWnd::closeButtonClosesThePane()
{
    CTransParentWnd* bar = barOnPane(3);
    QVERIFY(bar);
    bar->SetSimpleBar(false);
    // Kept from before the click, because the bar is gone afterwards and only the pane can still
    // be asked.
    CChildWndPlay* p = pane(*m_module, 3);
    QSignalSpy stop(p->GetPlayThread(), &CPlayThread::StopPlaySig);
    QTest::mouseClick(part<QPushButton>(bar, "closebtn"), Qt::LeftButton);
    QCOMPARE(stop.size(), 1);
    QVERIFY(p->GetCameraInfo().deviceSerial.empty());
    QVERIFY(!p->GetTransParentWnd());
    // 103 is the id that barOnPane(3) gave the camera, 100 + 3; a closed pane must no longer count
    // as playing.
    QVERIFY(!m_module->bIfFindInHasPlayingMap(103));
}

// Without a compositing manager the bar shows, and takes the mouse, only
// where it draws solid: each button of the full bar with its whole square, not
// just its icon's strokes (a click between them fell on the video).
void TstRecallTransParentWnd::buttonsTakeTheMouseWholeWithoutCompositor()
{
    OpaqueWindows::install();
    // 0 stands for "no compositing manager". It is set before the bar is made, so the bar lives
    // under that condition from the start.
    OpaqueWindows::setCompositedOverride(0);
    CTransParentWnd* bar = barOnPane(1);
    QVERIFY(bar);
    bar->SetSimpleBar(false);
    bar->show();
    QTest::qWait(50);
    // As after any change of its widgets: cut to what it draws solid.
    OpaqueWindows::fit(bar);
    const QList<QAbstractButton*> buttons = part<QWidget>(bar, "app_widget")->findChildren<QAbstractButton*>();
    QVERIFY(!buttons.isEmpty());
    for (QAbstractButton* button : buttons) {
        // A hidden button draws nothing and so has no place in the mask.
        if (!button->isVisibleTo(bar))
            continue;
        // The mask is in the bar's coordinates, so the button's own origin is mapped to them
        // first.
        const QRegion square(QRect(button->mapTo(bar, QPoint(0, 0)), button->size()));
        // Empty only if every pixel of the square lies in the mask. A bar without a mask has an
        // empty region and fails too.
        QVERIFY2((square - bar->mask()).isEmpty(), qPrintable(button->objectName()));
    }
}

QTEST_MAIN(TstRecallTransParentWnd)
#include "tst_recall_transparentwnd.moc"
