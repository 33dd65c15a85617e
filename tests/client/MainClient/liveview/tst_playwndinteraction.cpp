/*
 * Drives the play windows of a live wall with synthetic mouse, drag and timer events and checks
 * what the wall, the tool bars and the PTZ panels do in answer. Every test works on a module
 * opened afresh by the fixture and takes its windows either from makeWindow, at a free place, or
 * from moduleWindow, out of the module's own grid. One service runs for the whole program and
 * feeds the windows that play, so those tests wait for video before they act. Results are read
 * through signal spies and child widgets. The global permission map outlives the modules, so it is
 * emptied around each test.
 */
#include "bigtipmsg.h"
#include "testpaths.h"
#include "cammimedata.h"
#include "changechanelnamewin.h"
#include "childwndplay.h"
#include "liveplayfixture.h"
#include "liveplaytestsupport.h"
#include "livewalltestsupport.h"
#include "livewall.h"
#include "moduleglobals.h"
#include "playthread.h"
#include "ptzwnd.h"
#include "showcamerainfo.h"
#include "tavlovistrea.h"
#include "transparentwnd.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QLayout>
#include <QDir>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// Lets a spy hand the std::string argument of the click signals back through QVariant. The macro
// must stand at global scope, ahead of the first value<std::string>().
Q_DECLARE_METATYPE(std::string)

using namespace LivePlayTest;

namespace {

using PlayTestSupport::dragOnto;

// Upper limit in milliseconds for the video to start and for the tool bar to appear; QTRY waits
// end as soon as their condition holds.
const int kWaitMs = 15000;

// Packs a window index as the text that a play window's drag carries. It takes raw bytes rather
// than an int so that a caller can also pass text that is no number. The object has no parent, so
// ownership goes along with the pointer.
QMimeData* windowIndexData(const QByteArray& index)
{
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("PlayWndIndex"), index);
    return mime;
}

// Channel detail with three quality levels, 0 to 2, of which the middle one is current. Only PTZ
// and talk support vary, since these are what a test wants to switch.
DEVICE_DETAIL_INFO detail(bool ptz, bool talk)
{
    DEVICE_DETAIL_INFO d;
    d.devSerial = kCamera;
    d.channelNo = 1;
    d.videoLevel = 1;
    d.support_ptz = ptz;
    d.support_talk = talk;
    d.ptz_left_right = 1;
    d.ptz_top_bottom = 1;
    for (int level = 0; level < 3; ++level) {
        VIDEO_QUALITY_INFO q;
        q.videoQualityName = level == 0 ? "流畅" : level == 1 ? "标清" : "高清";
        q.videoLevel = level;
        d.videoQualityInfos.push_back(q);
    }
    return d;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, with init and cleanup around
// each test and again around each data row. A slot ending in _data supplies the rows for the test
// whose name it extends.
class TestPlayWndInteraction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void pressesReportToTheModule();
    void dragFromWindow3ToWindow7EmitsTheExchange();
    void onlyInProcessDropsWithValidIndexesCount_data();
    void onlyInProcessDropsWithValidIndexesCount();
    void droppedCameraOpensInTheTargetWindow();
    void contextMenuOfAPlayingWindow();
    void contextMenuSnapshotNeedsThePermission_data();
    void contextMenuSnapshotNeedsThePermission();
    void onlyOneWindowTalks();
    void ptzPanelBesideItsWindowOneAtATime();
    void ptzPanelFollowsItsWindow_data();
    void ptzPanelFollowsItsWindow();
    void playingWindowWithToolBarAndPtzPanel();
    void layoutChooserKeepsToolBarsAway();

private:
    CChildWndPlay* makeWindow(int index, const QRect& geometry);
    // One of the module's own windows, in the grid of the layout given.
    CChildWndPlay* moduleWindow(int index, const QString& layout);
    bool waitPlaying(CChildWndPlay* wnd);
    // Null until the window has created its bar, so a test checks the pointer before using it. The
    // lookup follows QObject parents and therefore finds the bar although it is a top-level
    // window.
    CTransParentWnd* toolBarOf(CChildWndPlay* wnd) { return wnd->findChild<CTransParentWnd*>(); }

    // Lives for the whole run: its service stays up while cleanup drops the module and init opens
    // the next one.
    ModuleFixture<CLiveWall> m_fx{QRect(0, 0, 1000, 640)};
};

void TestPlayWndInteraction::initTestCase()
{
    registerResourceMetaTypes();
    // QSignalSpy stores arguments by their registered type, so this has to happen before the first
    // spy on a click signal is made.
    qRegisterMetaType<std::string>("std::string");
    // When this check fails Qt Test skips all test functions, so none of them runs without a
    // service.
    QVERIFY2(startService(&m_fx.service, 120000), qPrintable(m_fx.service.error));
}

void TestPlayWndInteraction::init()
{
    // Grants left by an earlier test would otherwise hold for the new module too, as the map is
    // global.
    g_mapMenuPermission.clear();
    QString why;
    QVERIFY2(m_fx.open(&why), qPrintable(why));
}

void TestPlayWndInteraction::cleanup()
{
    // Takes along the windows that makeWindow parented to the module, which is why no test deletes
    // them.
    m_fx.module.reset();
    g_mapMenuPermission.clear();
}

void TestPlayWndInteraction::cleanupTestCase()
{
    m_fx.finish();
}

// Creates a window outside the grid. The module is passed as its parent too, so it owns the window
// and the geometry is in module coordinates. The index given here is the one that comes back in
// the module's signals.
CChildWndPlay* TestPlayWndInteraction::makeWindow(int index, const QRect& geometry)
{
    auto* wnd = new CChildWndPlay(m_fx.module.get(), m_fx.module.get());
    wnd->SetWndIndex(index);
    wnd->SetCfgInfo(m_fx.cfg.toStdString());
    wnd->setGeometry(geometry);
    // As the module connects the windows it creates.
    connect(wnd, &CChildWndPlay::sigCloseAllVideoTalk, m_fx.module.get(), &CLiveWall::CloseAllVideoTalk);
    wnd->show();
    return wnd;
}

CChildWndPlay* TestPlayWndInteraction::moduleWindow(int index, const QString& layout)
{
    // The grid is rebuilt only for a different layout, so a second call for "2x2" leaves the
    // window returned by the first in its place.
    if (m_fx.module->CurrentLayout() != layout)
        m_fx.module->UpdateSplitData(layout);
    CChildWndPlay* wnd = m_fx.module->GetPlayWnd(index);
    wnd->SetCfgInfo(m_fx.cfg.toStdString());
    // Layouts are normally carried out later, through posted events. Forcing both now makes the
    // window's geometry final on return, which the tests that map positions rely on.
    m_fx.module->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return wnd;
}

bool TestPlayWndInteraction::waitPlaying(CChildWndPlay* wnd)
{
    // A timeout gives false instead of failing here, so that the QVERIFY around the call reports
    // the line of the test that waited.
    return PlayTestSupport::waitFor([wnd] { return wnd->IsVideoStarted(); }, kWaitMs);
}

// The window has no camera, so a click reports an empty string and -1 next to the index 4. The
// counts of the hide signal add up over the test: none after the right press, 1 after the middle
// one, 2 after the left one.
void TestPlayWndInteraction::pressesReportToTheModule()
{
    CChildWndPlay* wnd = makeWindow(4, QRect(10, 10, 400, 300));
    QSignalSpy clicked(m_fx.module.get(), &CLiveWall::WhichPlayWndClickedSig);
    QSignalSpy doubled(m_fx.module.get(), &CLiveWall::WhichPlayWndDoubleClickedSig);
    QSignalSpy hide(wnd, &CChildWndPlay::sigHdOrgWgt);

    // A right press on an idle window: no menu, nothing reported.
    QTest::mousePress(wnd, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseRelease(wnd, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
    QCOMPARE(hide.count(), 0);
    QCOMPARE(clicked.count(), 0);
    // The menu exists even on an idle window and is merely not shown, so the lookup finds it.
    QVERIFY(!wnd->findChild<QMenu*>()->isVisible());

    // A middle press asks for the overlays to be hidden but does not count as a click; only the
    // left press below does both.
    QTest::mousePress(wnd, Qt::MiddleButton, Qt::NoModifier, QPoint(50, 50));
    QCOMPARE(hide.count(), 1);
    QCOMPARE(clicked.count(), 0);

    QTest::mousePress(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QCOMPARE(hide.count(), 2);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).value<std::string>(), std::string());
    QCOMPARE(clicked.at(0).at(1).toInt(), -1);
    QCOMPARE(clicked.at(0).at(2).toInt(), 4);
    QCOMPARE(clicked.at(0).at(3).toBool(), true);
    QTest::mouseRelease(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));

    QTest::mouseDClick(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QCOMPARE(doubled.count(), 1);
    QCOMPARE(doubled.at(0).at(1).toInt(), -1);
    QCOMPARE(doubled.at(0).at(2).toInt(), 4);
}

void TestPlayWndInteraction::dragFromWindow3ToWindow7EmitsTheExchange()
{
    CChildWndPlay* from = makeWindow(3, QRect(10, 10, 300, 200));
    CChildWndPlay* to = makeWindow(7, QRect(400, 10, 300, 200));
    QSignalSpy exchanged(m_fx.module.get(), &CLiveWall::sig_WndChanged);
    QSignalSpy clicked(m_fx.module.get(), &CLiveWall::WhichPlayWndClickedSig);

    // A press and a move beyond the drag distance start the window's own drag,
    // whose nested loop the mouse then carries onto window 7.
    QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // The later mouse events go to the native window, because a running drag is steered by events
    // at window level and not by those sent to a widget. The target is therefore in the module's
    // coordinates.
    QWindow* handle = m_fx.module->windowHandle();
    const QPoint target = to->mapTo(m_fx.module.get(), to->rect().center());
    // Must be armed before the move is sent: sending it does not return until the drop is done, so
    // the timer has to fire inside the drag's own loop.
    QTimer::singleShot(150, [handle, target] {
        // The first move enters window 7 three pixels off its centre and the second moves within
        // it, so the window sees an entry and then a move before the drop. The pauses let each be
        // handled.
        QTest::mouseMove(handle, target - QPoint(3, 3));
        QTest::qWait(50);
        QTest::mouseMove(handle, target);
        QTest::qWait(50);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, target);
    });
    // From (50, 50) to (80, 80) is a Manhattan length of 60, well over Qt's default drag distance
    // of 10. The event names left as a held button, since a move without it would not count as
    // dragging.
    QMouseEvent move(QEvent::MouseMove, QPoint(80, 80), from->mapToGlobal(QPoint(80, 80)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(from, &move);
    QTRY_COMPARE_WITH_TIMEOUT(exchanged.count(), 1, 5000);
    QCOMPARE(exchanged.at(0).at(0).toInt(), 3);
    QCOMPARE(exchanged.at(0).at(1).toInt(), 7);
    // The entry told the module which window lies under the dragged one.
    bool entered = false;
    // The press on window 3 was recorded as well, with true as its last argument, so the whole
    // list is searched for an entry with index 7 and false.
    for (const auto& args : clicked)
        entered = entered || (args.at(2).toInt() == 7 && !args.at(3).toBool());
    QVERIFY(entered);
}

// 0 and 24 are the ends of the accepted range, 25 and -1 lie just outside. "3x" starts with a
// digit and must still be refused, so the text has to be a number as a whole.
void TestPlayWndInteraction::onlyInProcessDropsWithValidIndexesCount_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<bool>("counts");
    QTest::newRow("0") << QByteArray("0") << true;
    QTest::newRow("24") << QByteArray("24") << true;
    QTest::newRow("25") << QByteArray("25") << false;
    QTest::newRow("-1") << QByteArray("-1") << false;
    QTest::newRow("not a number") << QByteArray("3x") << false;
}

void TestPlayWndInteraction::onlyInProcessDropsWithValidIndexesCount()
{
    QFETCH(QByteArray, index);
    QFETCH(bool, counts);
    makeWindow(1, QRect(10, 10, 300, 200));
    CChildWndPlay* to = makeWindow(7, QRect(400, 10, 300, 200));
    QSignalSpy exchanged(m_fx.module.get(), &CLiveWall::sig_WndChanged);

    dragOnto(m_fx.module.get(), windowIndexData(index), to);
    QCOMPARE(exchanged.count(), counts ? 1 : 0);
    if (counts)
        QCOMPARE(exchanged.at(0).at(0).toInt(), index.toInt());

    // The same data without a drag of this process (as from another program).
    QMimeData foreign;
    // Index 2 would be accepted from a real drag, so the count can stay unchanged only because of
    // where the data comes from. The data may live on the stack, as sendEvent returns after the
    // drop has been handled.
    foreign.setData(QStringLiteral("PlayWndIndex"), "2");
    QDropEvent drop(to->rect().center(), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &drop);
    QCOMPARE(exchanged.count(), counts ? 1 : 0);
}

void TestPlayWndInteraction::droppedCameraOpensInTheTargetWindow()
{
    // The 3x3 grid has nine cells, so index 7 exists. The window first plays camera 102, to show
    // that the drop replaces a running camera and does not just fill an empty window.
    CChildWndPlay* to = moduleWindow(7, QStringLiteral("3x3"));
    to->SetCameraInfo(camera(kHdCamera, 1, 102));
    to->StartPlay(false);
    QVERIFY(waitPlaying(to));

    dragOnto(m_fx.module.get(), new CCamMimeData(camera(kCamera, 1, 101)), to);
    QCOMPARE(to->GetCameraInfo().deviceSerial, std::string(kCamera));
    QVERIFY(waitPlaying(to));
    // The map leads from camera id to window index. The default of -1 makes a missing entry fail,
    // where 0 would look like the first window.
    QCOMPARE(m_fx.module->PlayingCams().value(101, -1), 7);
    QVERIFY(!m_fx.module->PlayingCams().contains(102));
}

void TestPlayWndInteraction::contextMenuOfAPlayingWindow()
{
    CChildWndPlay* wnd = makeWindow(2, QRect(10, 10, 400, 300));
    wnd->SetCameraInfo(camera(kCamera, 1, 101));
    wnd->StartPlay(false);
    QVERIFY(waitPlaying(wnd));

    auto* menu = wnd->findChild<QMenu*>();
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    // The order matters as well as the texts, because the tests trigger these actions by position:
    // 0 for the information, 1 for renaming, 2 for the snapshot.
    QCOMPARE(texts, (QStringList{"查看设备信息", "修改设备名称", "抓图"}));

    QSignalSpy info(m_fx.module.get(), &CLiveWall::sigShowCameraInfo);
    QSignalSpy rename(m_fx.module.get(), &CLiveWall::sigModifyChannelName);
    bool shown = false;
    // The right press below stays inside the menu's loop until the menu closes. The timer
    // therefore looks at the menu, triggers the action and closes it from within; without it the
    // test would hang at the press.
    QTimer::singleShot(200, [menu, &shown] {
        shown = menu->isVisible();
        menu->actions().at(0)->trigger();
        menu->close();
    });
    QTest::mousePress(wnd, Qt::RightButton, Qt::NoModifier, QPoint(60, 60));
    QVERIFY(shown);
    QCOMPARE(info.count(), 1);
    QCOMPARE(info.at(0).at(0).toInt(), 2);
    QCOMPARE(info.at(0).at(1).value<camera_information>().deviceSerial, std::string(kCamera));

    // The module shows the box with this camera over its play area.
    auto* box = m_fx.module->findChild<ShowCameraInfo*>();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->findChild<QLabel*>("CameraNameLab")->text(), QString("cam-") + kCamera);
    box->close();

    // Renaming is guarded, so the grant comes right before the trigger. An action can be triggered
    // while its menu is closed, so no timer is needed this time.
    g_mapMenuPermission[MenuId::RenameChannel] = MENU_PERMISSION();
    menu->actions().at(1)->trigger();
    QCOMPARE(rename.count(), 1);
    auto* dlg = m_fx.module->findChild<ChangeChanelNameWin*>();
    QVERIFY(dlg);
    QTRY_VERIFY(dlg->isVisible());
    QCOMPARE(dlg->findChild<QLineEdit*>("ChanelName_Label")->text(), QString("cam-") + kCamera);
    dlg->close();
}

void TestPlayWndInteraction::contextMenuSnapshotNeedsThePermission_data()
{
    QTest::addColumn<bool>("permitted");
    QTest::newRow("permitted") << true;
    QTest::newRow("refused") << false;
}

void TestPlayWndInteraction::contextMenuSnapshotNeedsThePermission()
{
    QFETCH(bool, permitted);
    CChildWndPlay* wnd = makeWindow(2, QRect(10, 10, 400, 300));
    wnd->SetCameraInfo(camera(kCamera, 1, 101));
    wnd->StartPlay(false);
    QVERIFY(waitPlaying(wnd));
    // Each guarded action asks for the permissions again; the test sets them last.
    g_mapMenuPermission.clear();
    if (permitted)
        g_mapMenuPermission[MenuId::Snapshot] = MENU_PERMISSION();

    // The spy needs the window's play thread, which is there once the window has started playing.
    QSignalSpy capture(wnd->GetPlayThread(), &CPlayThread::CapturePigureSig);
    // Only the growth by one counts, so a tip that is already on screen does not disturb the
    // comparison.
    const int toastsBefore = m_fx.module->findChildren<QWidget*>("TipMsg").size();
    wnd->findChild<QMenu*>()->actions().at(2)->trigger();
    QCOMPARE(capture.count(), permitted ? 1 : 0);
    if (permitted)
        QCOMPARE(capture.at(0).at(0).toInt(), -1);
    else
        QCOMPARE(m_fx.module->findChildren<QWidget*>("TipMsg").size(), toastsBefore + 1);
}

void TestPlayWndInteraction::onlyOneWindowTalks()
{
    g_mapMenuPermission[MenuId::VoiceTalk] = MENU_PERMISSION();
    CChildWndPlay* first = moduleWindow(0, QStringLiteral("2x2"));
    CChildWndPlay* second = moduleWindow(1, QStringLiteral("2x2"));
    for (CChildWndPlay* wnd : {first, second}) {
        wnd->SetCameraInfo(camera(wnd == first ? kCamera : kHdCamera, 1, wnd == first ? 101 : 102));
        wnd->StartPlay(false);
        QVERIFY(waitPlaying(wnd));
        // Builds the tool bar directly from a made-up detail that allows talk. The test then needs
        // neither the pointer over the window nor a detail from the service.
        wnd->CreateTransParentWnd(detail(true, true));
        QVERIFY(toolBarOf(wnd));
    }
    auto talkOf = [this](CChildWndPlay* wnd) { return toolBarOf(wnd)->findChild<QCheckBox*>("talkbtn"); };

    // Each click asks the service for the permissions again; the test keeps them.
    auto allowTalk = [] {
        // Clearing first leaves talk as the one permission granted, whatever the previous click
        // had brought in.
        g_mapMenuPermission.clear();
        g_mapMenuPermission[MenuId::VoiceTalk] = MENU_PERMISSION();
    };
    QSignalSpy firstTalk(first->GetPlayThread(), &CPlayThread::TalkSig);
    QSignalSpy secondTalk(second->GetPlayThread(), &CPlayThread::TalkSig);
    allowTalk();
    QTest::mouseClick(talkOf(first), Qt::LeftButton);
    QVERIFY(talkOf(first)->isChecked());
    QVERIFY(m_fx.module->HasVideoTalking());
    QCOMPARE(firstTalk.count(), 1);
    QCOMPARE(firstTalk.at(0).at(0).toBool(), true);

    // The second window asks: the first stops, the second waits and says so.
    allowTalk();
    QTest::mouseClick(talkOf(second), Qt::LeftButton);
    QVERIFY(!talkOf(second)->isChecked());
    QVERIFY(!talkOf(first)->isChecked());
    // The first window has now sent true and then false, while the second has sent nothing: its
    // click only ended the other talk, and a further click is needed to start its own.
    QCOMPARE(firstTalk.count(), 2);
    QCOMPARE(firstTalk.at(1).at(0).toBool(), false);
    QCOMPARE(secondTalk.count(), 0);
    QVERIFY(!m_fx.module->HasVideoTalking());
    auto* tip = m_fx.module->window()->findChild<BigTipMsg*>();
    QVERIFY(tip);
    // The tip lies 10 pixels inside the second window's corner, in coordinates of the top-level
    // window, so the message appears at the window that was refused.
    QCOMPARE(tip->pos(), second->mapTo(m_fx.module->window(), QPoint(10, 10)));

    // Once the first is closed the second may talk.
    allowTalk();
    QTest::mouseClick(talkOf(second), Qt::LeftButton);
    QVERIFY(talkOf(second)->isChecked());
    QCOMPARE(secondTalk.count(), 1);
    QCOMPARE(secondTalk.at(0).at(0).toBool(), true);
}

void TestPlayWndInteraction::ptzPanelBesideItsWindowOneAtATime()
{
    // Full screen: the first window has no room for the panel on its left.
    m_fx.module->findChild<QCheckBox*>(QStringLiteral("fullsrreenbtn"))->click();
    CChildWndPlay* left = moduleWindow(0, QStringLiteral("2x2"));
    CChildWndPlay* right = moduleWindow(1, QStringLiteral("2x2"));
    // Positions are taken in the top-level window, because the panels are its children and report
    // theirs in the same coordinates.
    const QPoint leftAt = left->mapTo(m_fx.module->window(), QPoint(0, 0));
    const QPoint rightAt = right->mapTo(m_fx.module->window(), QPoint(0, 0));
    // 120 is the width of the panel. This checks the premise of both expectations below: too
    // little room to the left of the first window, enough to the left of the second.
    QVERIFY(leftAt.x() < 120 && rightAt.x() > 120);
    for (CChildWndPlay* wnd : {left, right}) {
        wnd->SetCameraInfo(camera(wnd == left ? kCamera : kHdCamera, 1, wnd == left ? 101 : 102));
        wnd->StartPlay(false);
        QVERIFY(waitPlaying(wnd));
    }

    emit left->ShowPTZWndSig();
    // Looked up again at each call, since a panel that closes is replaced by another object and a
    // kept pointer would dangle.
    auto panels = [this] { return m_fx.module->window()->findChildren<CPTZWnd*>(); };
    QCOMPARE(panels().size(), 1);
    CPTZWnd* panel = panels().first();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->pos(), leftAt); // no room on its left: over the window

    emit right->ShowPTZWndSig();
    // The old panel may go only once the event loop runs, hence the repeated check instead of a
    // single one.
    QTRY_COMPARE(panels().size(), 1); // the first one closed
    panel = panels().first();
    // A second window at x 960, for instance, puts the panel at 840, so that its right edge
    // touches the window.
    QCOMPARE(panel->pos(), rightAt - QPoint(120, 0)); // beside the window

    QTest::mouseClick(panel->findChild<QPushButton*>("closebtn"), Qt::LeftButton);
    QTRY_COMPARE(panels().size(), 0);
}

// The steps are small commands that the test carries out in order. "full" and "alone" are toggles,
// so giving one twice leads back to the start.
void TestPlayWndInteraction::ptzPanelFollowsItsWindow_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("shown");
    // Window 0 of 2x2 sits beside the resource panel (room on its left),
    // window 1 further right; in full screen window 0 is at the left edge.
    QTest::newRow("opened") << 0 << QStringList() << true;
    QTest::newRow("full screen") << 0 << QStringList{"full"} << true;
    QTest::newRow("full screen, second window") << 1 << QStringList{"full"} << true;
    QTest::newRow("full screen and back") << 0 << QStringList{"full", "full"} << true;
    QTest::newRow("3x3") << 1 << QStringList{"layout 3x3"} << true;
    QTest::newRow("1+5") << 0 << QStringList{"layout 1+5"} << true;
    QTest::newRow("2x2 to 3x3 and back") << 1 << QStringList{"layout 3x3", "layout 2x2"} << true;
    QTest::newRow("its window alone") << 1 << QStringList{"alone"} << true;
    // Window 1 is selected before the single view is switched on, so window 0 goes out of sight
    // and its panel has to go with it.
    QTest::newRow("another window alone") << 0 << QStringList{"select 1", "alone"} << false;
    QTest::newRow("alone and back") << 1 << QStringList{"alone", "alone"} << true;
    QTest::newRow("module moved in its window") << 1 << QStringList{"move", "moved"} << true;
    QTest::newRow("top-level window resized") << 1 << QStringList{"resize"} << true;
    QTest::newRow("module hidden") << 0 << QStringList{"hide"} << false;
    QTest::newRow("module hidden and shown") << 0 << QStringList{"hide", "show"} << true;
    QTest::newRow("hidden, full screen, shown") << 1 << QStringList{"hide", "full", "show"} << true;
}

// The pad sits beside its window's top-left corner (on its left when there
// is room for it there, else over the window) wherever the window goes, and
// is shown only while its window is.
void TestPlayWndInteraction::ptzPanelFollowsItsWindow()
{
    QFETCH(int, index);
    QFETCH(QStringList, steps);
    QFETCH(bool, shown);
    // The module inside a top-level window of its own, as in the host.
    std::unique_ptr<QWidget> top(new QWidget);
    top->setGeometry(0, 0, 1200, 760);
    m_fx.module->setParent(top.get());
    // The module goes back to the fixture before the window goes.
    struct Release
    {
        QWidget* module;
        // Locals are destroyed in reverse order, so this runs before top is deleted, also when a
        // failed QVERIFY leaves the function early. Without it top would delete the module as its
        // child while the fixture still holds it.
        ~Release() { module->setParent(nullptr); }
    } release{m_fx.module.get()};
    m_fx.module->setGeometry(40, 30, 1100, 700);
    top->show();
    QVERIFY(QTest::qWaitForWindowExposed(top.get()));
    // Carries out pending layout requests, gives timers and other events 50 ms, then carries out
    // the requests these have caused. A position read earlier could still be the old one.
    auto settle = [this] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    CChildWndPlay* wnd = moduleWindow(index, QStringLiteral("2x2"));
    // Selects the window under test. The "alone" step passes the same arguments in every row, so
    // it is this selection, or a later "select", that decides which window stays.
    m_fx.module->OnWhichPlayWndClickedFunc(std::string(), -1, index, true);
    settle();
    emit wnd->ShowPTZWndSig();
    auto* panel = top->findChild<CPTZWnd*>();
    QVERIFY(panel);
    // The panel belongs to the top-level window and not to the module, so moving the module does
    // not carry it along; it has to be placed again.
    QCOMPARE(panel->parentWidget(), top.get());

    // "layout " and "select " both have 7 characters, so mid(7) leaves the argument: "layout 3x3"
    // gives "3x3".
    for (const QString& step : steps) {
        if (step == QLatin1String("full"))
            m_fx.module->findChild<QCheckBox*>(QStringLiteral("fullsrreenbtn"))->click();
        else if (step.startsWith(QLatin1String("layout ")))
            m_fx.module->UpdateSplitData(step.mid(7));
        else if (step.startsWith(QLatin1String("select ")))
            m_fx.module->OnWhichPlayWndClickedFunc(std::string(), -1, step.mid(7).toInt(), true);
        else if (step == QLatin1String("alone"))
            m_fx.module->OnWhichPlayWndDoubleClickedFunc(std::string(), -1, 0);
        else if (step == QLatin1String("move"))
            m_fx.module->move(10, 5);
        else if (step == QLatin1String("moved"))
            m_fx.module->WndMoveFunc(); // the launcher's window moved
        else if (step == QLatin1String("resize"))
            top->resize(1500, 900), m_fx.module->resize(1400, 840);
        else if (step == QLatin1String("hide"))
            m_fx.module->hide();
        else if (step == QLatin1String("show"))
            m_fx.module->show();
        settle();
    }
    // A step may have closed or replaced the panel, so the earlier pointer is not used again.
    // Where the panel should be hidden, both a missing and an invisible one are accepted.
    panel = top->findChild<CPTZWnd*>();
    if (!shown) {
        QVERIFY(!panel || !panel->isVisible());
        return;
    }
    QVERIFY(panel);
    QVERIFY(wnd->isVisible());
    QTRY_VERIFY(panel->isVisible());
    const QPoint at = wnd->mapTo(top.get(), QPoint(0, 0));
    // A window at x 410 gets its panel at 290, while one at x 60 gets it at 60, over the window.
    // Exactly 120 counts as too little room.
    const QPoint expected(at.x() > 120 ? at.x() - 120 : at.x(), at.y());
    QTRY_COMPARE(panel->geometry(), QRect(expected, QSize(120, 164)));
    // Above the play windows.
    QCOMPARE(top->childAt(expected + QPoint(60, 60)) == panel
                 || panel->isAncestorOf(top->childAt(expected + QPoint(60, 60))),
             true);
}

void TestPlayWndInteraction::playingWindowWithToolBarAndPtzPanel()
{
    g_mapMenuPermission[MenuId::Ptz] = MENU_PERMISSION();
    // With the module at the screen's origin, screen and module coordinates agree, so the grabbed
    // picture can later be cut with a rectangle in module coordinates.
    m_fx.module->setGeometry(0, 0, 1100, 700);
    CChildWndPlay* wnd = makeWindow(0, QRect(200, 60, 640, 400));
    wnd->SetWndSelected(true);
    wnd->SetCameraInfo(camera(kHdCamera, 1, 102));
    wnd->StartPlay(false);
    QVERIFY(waitPlaying(wnd));

    // The mouse over the window brings the tool bar (the detail comes from the service).
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The bar shows only where the pointer really is on the window.
            QCursor::setPos(wnd->mapToGlobal(wnd->rect().center()));
            QEvent enter(QEvent::Enter);
            QCoreApplication::sendEvent(wnd, &enter);
            return toolBarOf(wnd) && toolBarOf(wnd)->isVisible();
        }(),
        kWaitMs);
    CTransParentWnd* bar = toolBarOf(wnd);
    const QWidget* video = wnd->findChild<QWidget*>("widget");
    QCOMPARE(bar->size(), video->size());
    // The bar is a top-level window, so its position is in screen coordinates and is compared with
    // the mapped corner of the play window.
    QCOMPARE(bar->pos(), wnd->mapToGlobal(QPoint(0, 0)));

    QTest::mouseClick(bar->findChild<QPushButton*>("ptzbtn"), Qt::LeftButton);
    auto* panel = m_fx.module->window()->findChild<CPTZWnd*>();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->pos(), QPoint(200 - 120, 60));

    // Gives video, bar and panel time to be painted on the screen before the picture is taken.
    QTest::qWait(800);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Takes the picture from the screen because the bar is a separate window, which a grab of the
    // module alone would leave out.
    const QImage shot = screen->grabWindow(0, 0, 0, 1100, 700).toImage();
    QDir().mkpath(tavloTestDir() + QStringLiteral("/artifacts"));
    const QString path = tavloTestDir() + QStringLiteral("/artifacts/playwnd_toolbar_ptz.png");
    QVERIFY(shot.save(path));
    // The video shows between the tool bar's controls.
    const QRect area(wnd->mapTo(m_fx.module.get(), QPoint(0, 0)), wnd->size());
    // The dominant colour is compared instead of a single pixel, since the controls of the bar
    // cover part of the video.
    QVERIFY(sameColor(dominantColor(shot.copy(area)), cameraColor(kHdCamera), 40));
}

// A play window's tool bar is a window of its own above the module: while
// the layout chooser is open over a playing window, the bar stays hidden, so
// that a click on the chooser chooses instead of pressing a bar's button.
void TestPlayWndInteraction::layoutChooserKeepsToolBarsAway()
{
    auto* chooserBtn = m_fx.module->findChild<QAbstractButton*>(QStringLiteral("splitwindow_btn"));
    QWidget* chooser = m_fx.module->findChild<QWidget*>(QStringLiteral("splitwnd"));
    QVERIFY(chooserBtn && chooser);
    // Called for the layout alone; the window to use is chosen below, once the place of the
    // chooser is known.
    moduleWindow(0, QStringLiteral("3x3"));
    chooserBtn->click();
    QTRY_VERIFY(chooser->isVisible());
    const QRect over(chooser->mapTo(m_fx.module.get(), QPoint(0, 0)), chooser->size());
    CChildWndPlay* wnd = nullptr;
    // Takes the first of the nine windows that the chooser overlaps. With a window elsewhere the
    // bar would not be in the way and the test would prove nothing.
    for (int i = 0; i < 9 && !wnd; ++i) {
        CChildWndPlay* w = m_fx.module->GetPlayWnd(i);
        if (QRect(w->mapTo(m_fx.module.get(), QPoint(0, 0)), w->size()).intersects(over))
            wnd = w;
    }
    QVERIFY(wnd);
    // The first opening served only to find the place. The chooser has to be away now so that the
    // bar can appear and be seen to vanish later.
    chooser->hide();
    wnd->SetCameraInfo(camera(kHdCamera, 1, 102));
    wnd->StartPlay(false);
    QVERIFY(waitPlaying(wnd));
    auto enter = [wnd] {
        QCursor::setPos(wnd->mapToGlobal(wnd->rect().center()));
        QEvent event(QEvent::Enter);
        QCoreApplication::sendEvent(wnd, &event);
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            enter();
            return toolBarOf(wnd) && toolBarOf(wnd)->isVisible();
        }(),
        kWaitMs);

    chooserBtn->click();
    QTRY_VERIFY(chooser->isVisible());
    QVERIFY(!toolBarOf(wnd)->isVisible());
    // Hiding the bar once is not enough: a further enter event with the chooser still open must
    // not bring it back.
    enter();
    QVERIFY(!toolBarOf(wnd)->isVisible());

    // Chosen with one click, the chooser closes and the bars come back.
    QTest::mouseClick(m_fx.module->findChild<QAbstractButton*>(QStringLiteral("radioLabel1_5")), Qt::LeftButton);
    QTRY_VERIFY(!chooser->isVisible());
    QCOMPARE(m_fx.module->CurrentLayout(), QStringLiteral("1+5"));
    // The enter below aims at the window's centre, so the new layout must have been applied first.
    m_fx.module->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The new layout may have no place for this window, in which case there is no bar to wait for.
    if (wnd->isVisible()) {
        enter();
        QTRY_VERIFY(toolBarOf(wnd)->isVisible());
    }
}

QTEST_MAIN(TestPlayWndInteraction)
#include "tst_playwndinteraction.moc"
