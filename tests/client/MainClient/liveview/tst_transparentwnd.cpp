/*
 * Drives the control bar that lies over a play window and checks what it asks of the engine, how
 * its buttons and labels end up, and where it takes the mouse. Each test builds a window, cuts its
 * engine off with silentEngine and lays a CTransParentWnd over it; where the bar waits for an
 * answer, the test emits the engine's signal itself. The spies need the engine's pointer, so
 * silentEngine comes before them. Permissions live in the global g_mapMenuPermission, which
 * outlasts a test and is therefore emptied after each one.
 */
#include "childwndplay.h"
#include "livewall.h"
#include "moduleglobals.h"
#include "playthread.h"
#include "transparentwnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// QSignalSpy stores signal arguments as QVariants, so a type it is to record must be known to the
// meta-type system; this declaration is what lets initTestCase register it.
Q_DECLARE_METATYPE(PTZCommand)
Q_DECLARE_METATYPE(PTZAction)

#include <memory>

namespace {

// A play window whose engine exists but stays silent: no service runs, and
// the engine's own slots are cut off, so only the test sees its signals.
CPlayThread* silentEngine(CChildWndPlay* wnd, const char* serial = "F31640074")
{
    CAMERA_INFORMATION cam;
    cam.deviceSerial = serial;
    cam.channelNo = 1;
    cam.id = 1;
    cam.status = 1;
    wnd->SetCameraInfo(cam);
    wnd->StartPlay(false);
    CPlayThread* engine = wnd->GetPlayThread();
    // Sender and receiver are both the engine, so only its connections to itself go; those to the
    // window, the bar or a spy keep working.
    QObject::disconnect(engine, nullptr, engine, nullptr);
    // The failed start settles before the test begins.
    QElapsedTimer clock;
    // qWait runs the event loop, which the window needs to leave its loading state. After 5 s the
    // helper goes on regardless, with loading still shown.
    clock.start();
    while (wnd->IsLoadingShown() && clock.elapsed() < 5000)
        QTest::qWait(20);
    return engine;
}

// Replaces the whole set, so an id that isn't listed loses its permission. The key's presence is
// what grants it; the value is a default MENU_PERMISSION.
void setPermissions(std::initializer_list<int> ids)
{
    g_mapMenuPermission.clear();
    for (int id : ids)
        g_mapMenuPermission[id] = MENU_PERMISSION();
}

// Looks a child up by object name and type and gives nullptr when either differs, so renaming a
// widget in the bar shows up as a null pointer at run time, not as a compile error.
template <typename T>
T* part(CTransParentWnd& bar, const char* name)
{
    return bar.findChild<T*>(QLatin1String(name));
}

} // namespace

// The private slots are the tests, and a slot ending in _data supplies the rows for its namesake;
// Qt Test finds both by name.
class TestTransParentWnd : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test. The string names must match the spelling in the signals'
    // signatures, as that is how the types are looked up.
    void initTestCase()
    {
        registerResourceMetaTypes();
        qRegisterMetaType<PTZCommand>("PTZCommand");
        qRegisterMetaType<PTZAction>("PTZAction");
    }
    // Qt Test calls this after every data row as well, also after a failed one, so no permission
    // reaches the next run.
    void cleanup() { g_mapMenuPermission.clear(); }

    void permissionMatrix_data();
    void permissionMatrix();
    void recordingWhileLoadingWaitsForTheEngine();
    void recordCounter_data();
    void recordCounter();
    void deletingEndsTheRecordingOnce();
    void soundFollowsTheSelection();
    void qualityList_data();
    void qualityList();
    void escLeavesTheBarOpen();
    void onlyTheControlsTakeTheMouse();
};

// Each action with and without its permission: the engine's request, the
// refusal tip, or (for stops) the stop regardless.
void TestTransParentWnd::permissionMatrix_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("permitted");
    QTest::addColumn<QString>("outcome");

    const char* refused = "refused";
    // The outcome texts, with the argument in brackets, are exactly what permissionMatrix builds
    // from the emitted signals; change both together.
    QTest::newRow("capture, permitted") << "capture" << true << "CapturePigureSig(-1)";
    QTest::newRow("capture, refused") << "capture" << false << refused;
    QTest::newRow("record start, permitted") << "record start" << true << "RecordVideoStartSig";
    QTest::newRow("record start, refused") << "record start" << false << refused;
    QTest::newRow("record stop, permitted") << "record stop" << true << "RecordVideoStopSig";
    QTest::newRow("record stop, no permission") << "record stop" << false << "RecordVideoStopSig";
    QTest::newRow("talk start, permitted") << "talk start" << true << "TalkSig(true)";
    QTest::newRow("talk start, refused") << "talk start" << false << refused;
    QTest::newRow("talk stop, permitted") << "talk stop" << true << "TalkSig(false)";
    QTest::newRow("talk stop, no permission") << "talk stop" << false << "TalkSig(false)";
    QTest::newRow("ptz, permitted") << "ptz" << true << "ShowPTZWndSig";
    QTest::newRow("ptz, refused") << "ptz" << false << refused;
}

// Brings the bar into the row's starting state, sets the permission, attaches the spies, makes one
// click and turns what was emitted into a list that must hold the expected outcome alone. The bar
// is built while the permission map is empty, so the permitted rows pass only if it looks the
// permission up at the click.
void TestTransParentWnd::permissionMatrix()
{
    QFETCH(QString, action);
    QFETCH(bool, permitted);
    QFETCH(QString, outcome);

    CChildWndPlay wnd(nullptr, nullptr);
    wnd.resize(456, 369);
    wnd.show();
    CPlayThread* engine = silentEngine(&wnd);
    CTransParentWnd bar(&wnd, &wnd);

    // Only the prefix counts, so a start and its stop share one permission: "record start" and
    // "record stop" both give LocalRecord.
    const int id = action == "capture"  ? MenuId::Snapshot
                   : action.startsWith("record") ? MenuId::LocalRecord
                   : action.startsWith("talk")   ? MenuId::VoiceTalk
                                                 : MenuId::Ptz;
    auto* record = part<QCheckBox>(bar, "recordbtn");
    auto* talk = part<QCheckBox>(bar, "talkbtn");
    // Stops begin from a running recording or talk, started with permission.
    setPermissions({MenuId::LocalRecord, MenuId::VoiceTalk});
    // A click alone doesn't check the record box; the engine's confirmation does, and as the
    // silent engine sends none, the test emits it. The talk box is checked by the click itself.
    if (action == "record stop") {
        QTest::mouseClick(record, Qt::LeftButton);
        emit engine->sigRecFileStart(true);
        QVERIFY(record->isChecked());
    } else if (action == "talk stop") {
        QTest::mouseClick(talk, Qt::LeftButton);
        QVERIFY(talk->isChecked());
    }
    // Changed only after the setup, so the "no permission" stop rows have the right withdrawn
    // while a recording or talk is running.
    if (permitted)
        setPermissions({id});
    else
        g_mapMenuPermission.clear();

    // Attached after the setup, or the starts made there would be counted as results of the click
    // under test.
    QSignalSpy capture(engine, &CPlayThread::CapturePigureSig);
    QSignalSpy recStart(engine, &CPlayThread::RecordVideoStartSig);
    QSignalSpy recStop(engine, &CPlayThread::RecordVideoStopSig);
    QSignalSpy talkSig(engine, &CPlayThread::TalkSig);
    QSignalSpy ptz(&wnd, &CChildWndPlay::ShowPTZWndSig);
    QSignalSpy tip(&bar, &CTransParentWnd::ShowMsgWndSignal);

    if (action == "capture")
        QTest::mouseClick(part<QPushButton>(bar, "capturebtn"), Qt::LeftButton);
    else if (action.startsWith("record"))
        QTest::mouseClick(record, Qt::LeftButton);
    else if (action.startsWith("talk"))
        QTest::mouseClick(talk, Qt::LeftButton);
    else
        QTest::mouseClick(part<QPushButton>(bar, "ptzbtn"), Qt::LeftButton);

    // Capture, talk and tip add one entry for each emission, so a doubled one breaks the
    // comparison; the record and PTZ entries tell only that the signal came at all.
    QStringList seen;
    for (const auto& args : capture)
        seen << QStringLiteral("CapturePigureSig(%1)").arg(args.at(0).toInt());
    if (!recStart.isEmpty())
        seen << "RecordVideoStartSig";
    if (!recStop.isEmpty())
        seen << "RecordVideoStopSig";
    for (const auto& args : talkSig)
        seen << QStringLiteral("TalkSig(%1)").arg(args.at(0).toBool() ? "true" : "false");
    if (!ptz.isEmpty())
        seen << "ShowPTZWndSig";
    for (const auto& args : tip) {
        // The tip says that there is no permission for the operation. Checking the text keeps some
        // other tip from passing as a refusal.
        QCOMPARE(args.at(0).toString(), QString::fromUtf8("操作无权限"));
        seen << "refused";
    }
    QCOMPARE(seen, QStringList{outcome});

    // Every button is off after a refusal or a stop.
    if (outcome == "refused" || action.endsWith("stop")) {
        // A click toggles a QCheckBox by itself, so after a refusal the bar must have set it back.
        // isVisibleTo asks whether the label would show along with the bar, which this test
        // doesn't show itself.
        QVERIFY(!record->isChecked());
        QVERIFY(!talk->isChecked());
        QVERIFY(!part<QLabel>(bar, "record_time")->isVisibleTo(&bar));
    }
}

// A click while loading sends the request at once but leaves the box unchecked. Only
// sigRecFileStart(true) checks it and brings up the time label, and sigRecFileStart(false) takes
// the check away again.
void TestTransParentWnd::recordingWhileLoadingWaitsForTheEngine()
{
    CChildWndPlay wnd(nullptr, nullptr);
    wnd.resize(456, 369);
    wnd.show();
    CPlayThread* engine = silentEngine(&wnd);
    CTransParentWnd bar(&wnd, &wnd);
    setPermissions({MenuId::LocalRecord});

    wnd.StartPlay(false); // loading again; the silent engine never answers
    QVERIFY(wnd.IsLoadingShown());
    QSignalSpy recStart(engine, &CPlayThread::RecordVideoStartSig);
    auto* record = part<QCheckBox>(bar, "recordbtn");
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(!record->isChecked());
    QCOMPARE(recStart.count(), 1);

    emit engine->sigRecFileStart(true);
    QVERIFY(record->isChecked());
    QVERIFY(part<QLabel>(bar, "record_time")->isVisibleTo(&bar));
    // The tooltip names what the next click would do: stop recording while one runs, start
    // recording otherwise.
    QCOMPARE(record->toolTip(), QString::fromUtf8("停止录像"));

    emit engine->sigRecFileStart(false);
    QVERIFY(!record->isChecked());
    QCOMPARE(record->toolTip(), QString::fromUtf8("开始录像"));
}

void TestTransParentWnd::recordCounter_data()
{
    // One tick counts as one second: 3725 = 1 * 3600 + 2 * 60 + 5 gives 01:02:05. 360000 / 3600 =
    // 100 shows that the hours grow to three digits and don't wrap after a day.
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("label");
    QTest::newRow("first second") << 1 << "录制中 00:00:01";
    QTest::newRow("a minute") << 60 << "录制中 00:01:00";
    QTest::newRow("1 h 2 min 5 s") << 3725 << "录制中 01:02:05";
    QTest::newRow("100 hours") << 360000 << "录制中 100:00:00";
}

void TestTransParentWnd::recordCounter()
{
    QFETCH(int, ticks);
    QFETCH(QString, label);

    CChildWndPlay wnd(nullptr, nullptr);
    CPlayThread* engine = silentEngine(&wnd);
    CTransParentWnd bar(&wnd, &wnd);
    // No click and no permission come before this: the signal alone starts the count at zero.
    emit engine->sigRecFileStart(true);
    auto* timeLabel = part<QLabel>(bar, "record_time");
    QCOMPARE(timeLabel->text(), QString::fromUtf8("录制中 00:00:00"));
    // The count follows the timer's ticks, not the clock.
    for (int i = 0; i < ticks; ++i) {
        // With 60 ticks the repeat comes after 30, so a count that started over here would end at
        // 00:00:30 and fail.
        if (i == ticks / 2)
            emit engine->sigRecFileStart(true); // a second confirmation keeps the count
        // Invoked by name, which works whatever the slot's access. Bar and test share a thread, so
        // the call is direct and the count is up to date when it returns.
        QMetaObject::invokeMethod(&bar, "OnTimerOutFunc");
    }
    QCOMPARE(timeLabel->text(), label);

    bar.StopRecord();
    QCOMPARE(timeLabel->text(), QString::fromUtf8("录制中 00:00:00"));
    QVERIFY(!timeLabel->isVisibleTo(&bar));
}

// The spy is there before the bar, so the single stop covers building and deleting it together. No
// recording was started: the bar asks for the stop regardless.
void TestTransParentWnd::deletingEndsTheRecordingOnce()
{
    CChildWndPlay wnd(nullptr, nullptr);
    CPlayThread* engine = silentEngine(&wnd);
    QSignalSpy recStop(engine, &CPlayThread::RecordVideoStopSig);
    delete new CTransParentWnd(&wnd, &wnd);
    QCOMPARE(recStop.count(), 1);
}

// The box keeps the user's choice, while the engine hears of it only in the selected window.
// VolumeChangeSig carries 0 after SetSoundActive(true) or checking the box, and 1 after the
// opposite.
void TestTransParentWnd::soundFollowsTheSelection()
{
    CChildWndPlay wnd(nullptr, nullptr);
    wnd.resize(456, 369);
    wnd.show();
    CPlayThread* engine = silentEngine(&wnd);
    CTransParentWnd bar(&wnd, &wnd);
    QSignalSpy volume(engine, &CPlayThread::VolumeChangeSig);
    auto* sound = part<QCheckBox>(bar, "volumebtn");

    QTest::mouseClick(sound, Qt::LeftButton); // not the selected window
    QVERIFY(sound->isChecked());
    QCOMPARE(volume.count(), 0);

    wnd.SetWndSelected(true);
    bar.SetSoundActive(true);
    QCOMPARE(volume.count(), 1);
    QCOMPARE(volume.at(0).at(0).toInt(), 0);
    bar.SetSoundActive(false);
    QCOMPARE(volume.at(1).at(0).toInt(), 1);

    // SetSoundActive(false) left the box checked, so this click unchecks it and sends another 1;
    // the next one checks it again and sends 0.
    QTest::mouseClick(sound, Qt::LeftButton);
    QVERIFY(!sound->isChecked());
    QCOMPARE(volume.at(2).at(0).toInt(), 1);
    QTest::mouseClick(sound, Qt::LeftButton);
    QCOMPARE(volume.at(3).at(0).toInt(), 0);
}

void TestTransParentWnd::qualityList_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<int>("index");
    // index is the combo row expected to be current, not a level. In the duplicate case level 2
    // sits in rows 0 and 2, and row 2 wins; -1 is what an empty QComboBox reports.
    QTest::newRow("found") << 1 << QList<int>{0, 1, 2} << 1;
    QTest::newRow("twice: the later") << 2 << QList<int>{2, 0, 2} << 2;
    QTest::newRow("missing: the first") << 5 << QList<int>{0, 1} << 0;
    QTest::newRow("empty") << 1 << QList<int>{} << -1;
}

void TestTransParentWnd::qualityList()
{
    QFETCH(int, current);
    QFETCH(QList<int>, levels);
    QFETCH(int, index);

    CChildWndPlay wnd(nullptr, nullptr);
    CPlayThread* engine = silentEngine(&wnd);
    CTransParentWnd bar(&wnd, &wnd);
    QSignalSpy change(engine, &CPlayThread::VideoLevelChangedSig);

    std::vector<VIDEO_QUALITY_INFO> list;
    for (int level : levels) {
        VIDEO_QUALITY_INFO q;
        q.videoQualityName = "q" + std::to_string(level);
        q.videoLevel = level;
        list.push_back(q);
    }
    bar.SetVideoLevelList(current, list);
    auto* combo = part<QComboBox>(bar, "videolevel_comb");
    QCOMPARE(combo->count(), levels.size());
    QCOMPARE(combo->currentIndex(), index);
    // Neither filling the list nor setting the row from code may signal, or the engine would be
    // asked for a quality change that nobody chose.
    bar.SetVideoLevelIndex(levels.isEmpty() ? -1 : 0);
    QCOMPARE(change.count(), 0);

    // Needs a second row to move to. The signal carries the row, not the level: with levels {2, 0,
    // 2} row 1 holds level 0, yet 1 is expected.
    if (levels.size() > 1) {
        combo->setCurrentIndex(1);
        QCOMPARE(change.count(), 1);
        QCOMPARE(change.at(0).at(0).toInt(), 1);
        QCOMPARE(change.at(0).at(1).toBool(), true);
    }
}

// QDialog's usual answer to Esc is to reject and hide. Here the key must only raise
// EscBtnPressedSSignal, once, and leave the bar on screen.
void TestTransParentWnd::escLeavesTheBarOpen()
{
    CChildWndPlay wnd(nullptr, nullptr);
    silentEngine(&wnd);
    CTransParentWnd bar(&wnd, &wnd);
    bar.show();
    QSignalSpy esc(&bar, &CTransParentWnd::EscBtnPressedSSignal);
    QTest::keyClick(&bar, Qt::Key_Escape);
    QCOMPARE(esc.count(), 1);
    QVERIFY(bar.isVisible());
    QCOMPARE(bar.result(), 0);
}

// A widget gets no mouse events outside its mask, so the mask must cover the controls and leave
// out the picture, where clicks belong to what lies below.
void TestTransParentWnd::onlyTheControlsTakeTheMouse()
{
    CChildWndPlay wnd(nullptr, nullptr);
    silentEngine(&wnd);
    CTransParentWnd bar(&wnd, &wnd);
    bar.SetToolBarMode(1);
    bar.setFixedSize(454, 367);
    bar.show();
    // Showing and resizing leave events behind that have to be handled before the mask is read.
    QCoreApplication::processEvents();
    // The mask is in the bar's coordinates and geometry() in those of the widget's parent, so the
    // two compare directly only for widgets placed straight in the bar.
    const QRegion shape = bar.mask();
    QVERIFY(!shape.contains(QPoint(227, 180))); // the middle of the video
    const QWidget* buttons = bar.findChild<QWidget*>("app_widget");
    QVERIFY(shape.contains(buttons->geometry().center()));
    QVERIFY(shape.contains(part<QPushButton>(bar, "closebtn")->geometry().center()));
    QVERIFY(!shape.contains(part<QLabel>(bar, "talkWndLabel")->geometry().center()));

    // The talk label joins the shape while it shows.
    emit bar.TalkStateSignal(0);
    QCoreApplication::processEvents();
    QVERIFY(bar.mask().contains(part<QLabel>(bar, "talkWndLabel")->geometry().center()));
}

QTEST_MAIN(TestTransParentWnd)
#include "tst_transparentwnd.moc"
