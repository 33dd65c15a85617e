#include "bigtipmsg.h"
#include "testpaths.h"
#include "cammimedata.h"
#include "changechanelnamewin.h"
#include "childwndplay.h"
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
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(std::string)

using namespace LivePlayTest;

namespace {

const int kWaitMs = 15000;

// Runs a real drag from source (so that the drop sees an in-process source):
// the drag's nested loop is driven by mouse events on the target's window.
void dragOnto(QWidget* source, QMimeData* mime, QWidget* target)
{
    const QPoint at = target->rect().center();
    QWindow* handle = target->window()->windowHandle();
    const QPoint inWindow = target->mapTo(target->window(), at);
    QTimer::singleShot(150, [handle, inWindow] {
        QTest::mouseMove(handle, inWindow - QPoint(3, 3));
        QTest::qWait(50);
        QTest::mouseMove(handle, inWindow);
        QTest::qWait(50);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, inWindow);
    });
    auto* drag = new QDrag(source);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

QMimeData* windowIndexData(const QByteArray& index)
{
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("PlayWndIndex"), index);
    return mime;
}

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
    void playingWindowWithToolBarAndPtzPanel();

private:
    CChildWndPlay* makeWindow(int index, const QRect& geometry);
    // One of the module's own windows, in the grid of the layout given.
    CChildWndPlay* moduleWindow(int index, const QString& layout);
    bool waitPlaying(CChildWndPlay* wnd);
    CTransParentWnd* toolBarOf(CChildWndPlay* wnd) { return wnd->findChild<CTransParentWnd*>(); }

    LiveWallTest::OwnHome m_home;
    LiveWallTest::HostWindow* m_host = nullptr;
    Service m_service;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_cfg;
    std::unique_ptr<CLiveWall> m_module;
};

void TestPlayWndInteraction::initTestCase()
{
    registerResourceMetaTypes();
    qRegisterMetaType<std::string>("std::string");
    QVERIFY2(startService(&m_service, 120000), qPrintable(m_service.error));
}

void TestPlayWndInteraction::init()
{
    QVERIFY(m_service.sim->post(QStringLiteral("/__admin/camera/reset"), "{}").status == 200);
    QVERIFY(m_service.sim->reset());
    g_mapMenuPermission.clear();
    m_dir.reset(new QTemporaryDir);
    m_cfg = writeCfg(*m_dir);
    if (!m_host)
        m_host = new LiveWallTest::HostWindow;
    QVERIFY(m_host->registered());
    const QString cmdLine = m_host->cmdItem() + QStringLiteral(";Token:tk-1;RefreshToken:rt-1;ServerUrl:%1;Appkey:%2;AccessToken:%3;"
                                           "TrustAccessToken:%4;AesKey:%5;CfgPath:%6")
                                .arg(m_service.sim->httpUrl().toString(), QLatin1String(kAppKey),
                                     QLatin1String(kAccessToken), QLatin1String(kTrustAccessToken),
                                     QLatin1String(kAesKey), m_cfg);
    m_module.reset(new CLiveWall(cmdLine));
    m_module->setGeometry(0, 0, 1000, 640);
    m_module->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_module.get()));
}

void TestPlayWndInteraction::cleanup()
{
    m_module.reset();
    g_mapMenuPermission.clear();
}

void TestPlayWndInteraction::cleanupTestCase()
{
    delete m_host;
    m_host = nullptr;
    TavloVistrea::GetInstance()->FiniLib();
}

CChildWndPlay* TestPlayWndInteraction::makeWindow(int index, const QRect& geometry)
{
    auto* wnd = new CChildWndPlay(m_module.get(), m_module.get());
    wnd->SetWndIndex(index);
    wnd->SetCfgInfo(m_cfg.toStdString());
    wnd->setGeometry(geometry);
    // As the module connects the windows it creates.
    connect(wnd, &CChildWndPlay::sigCloseAllVideoTalk, m_module.get(), &CLiveWall::CloseAllVideoTalk);
    wnd->show();
    return wnd;
}

CChildWndPlay* TestPlayWndInteraction::moduleWindow(int index, const QString& layout)
{
    if (m_module->CurrentLayout() != layout)
        m_module->UpdateSplitData(layout);
    CChildWndPlay* wnd = m_module->GetPlayWnd(index);
    wnd->SetCfgInfo(m_cfg.toStdString());
    m_module->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return wnd;
}

bool TestPlayWndInteraction::waitPlaying(CChildWndPlay* wnd)
{
    QElapsedTimer clock;
    clock.start();
    while (!wnd->IsVideoStarted() && clock.elapsed() < kWaitMs)
        QTest::qWait(20);
    return wnd->IsVideoStarted();
}

void TestPlayWndInteraction::pressesReportToTheModule()
{
    CChildWndPlay* wnd = makeWindow(4, QRect(10, 10, 400, 300));
    QSignalSpy clicked(m_module.get(), &CLiveWall::WhichPlayWndClickedSig);
    QSignalSpy doubled(m_module.get(), &CLiveWall::WhichPlayWndDoubleClickedSig);
    QSignalSpy hide(wnd, &CChildWndPlay::sigHdOrgWgt);

    // A right press on an idle window: no menu, nothing reported.
    QTest::mousePress(wnd, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseRelease(wnd, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
    QCOMPARE(hide.count(), 0);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(!wnd->findChild<QMenu*>()->isVisible());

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
    QSignalSpy exchanged(m_module.get(), &CLiveWall::sig_WndChanged);
    QSignalSpy clicked(m_module.get(), &CLiveWall::WhichPlayWndClickedSig);

    // A press and a move beyond the drag distance start the window's own drag,
    // whose nested loop the mouse then carries onto window 7.
    QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QWindow* handle = m_module->windowHandle();
    const QPoint target = to->mapTo(m_module.get(), to->rect().center());
    QTimer::singleShot(150, [handle, target] {
        QTest::mouseMove(handle, target - QPoint(3, 3));
        QTest::qWait(50);
        QTest::mouseMove(handle, target);
        QTest::qWait(50);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, target);
    });
    QMouseEvent move(QEvent::MouseMove, QPoint(80, 80), from->mapToGlobal(QPoint(80, 80)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(from, &move);
    QTRY_COMPARE_WITH_TIMEOUT(exchanged.count(), 1, 5000);
    QCOMPARE(exchanged.at(0).at(0).toInt(), 3);
    QCOMPARE(exchanged.at(0).at(1).toInt(), 7);
    // The entry told the module which window lies under the dragged one.
    bool entered = false;
    for (const auto& args : clicked)
        entered = entered || (args.at(2).toInt() == 7 && !args.at(3).toBool());
    QVERIFY(entered);
}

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
    QSignalSpy exchanged(m_module.get(), &CLiveWall::sig_WndChanged);

    dragOnto(m_module.get(), windowIndexData(index), to);
    QCOMPARE(exchanged.count(), counts ? 1 : 0);
    if (counts)
        QCOMPARE(exchanged.at(0).at(0).toInt(), index.toInt());

    // The same data without a drag of this process (as from another program).
    QMimeData foreign;
    foreign.setData(QStringLiteral("PlayWndIndex"), "2");
    QDropEvent drop(to->rect().center(), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &drop);
    QCOMPARE(exchanged.count(), counts ? 1 : 0);
}

void TestPlayWndInteraction::droppedCameraOpensInTheTargetWindow()
{
    CChildWndPlay* to = moduleWindow(7, QStringLiteral("3x3"));
    to->SetCameraInfo(camera(kHdCamera, 1, 102));
    to->StartPlay(false);
    QVERIFY(waitPlaying(to));

    dragOnto(m_module.get(), new CCamMimeData(camera(kCamera, 1, 101)), to);
    QCOMPARE(to->GetCameraInfo().deviceSerial, std::string(kCamera));
    QVERIFY(waitPlaying(to));
    QCOMPARE(m_module->PlayingCams().value(101, -1), 7);
    QVERIFY(!m_module->PlayingCams().contains(102));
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
    QCOMPARE(texts, (QStringList{"查看设备信息", "修改设备名称", "抓图"}));

    QSignalSpy info(m_module.get(), &CLiveWall::sigShowCameraInfo);
    QSignalSpy rename(m_module.get(), &CLiveWall::sigModifyChannelName);
    bool shown = false;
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
    auto* box = m_module->findChild<ShowCameraInfo*>();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->findChild<QLabel*>("CameraNameLab")->text(), QString("cam-") + kCamera);
    box->close();

    g_mapMenuPermission[MenuId::RenameChannel] = MENU_PERMISSION();
    menu->actions().at(1)->trigger();
    QCOMPARE(rename.count(), 1);
    auto* dlg = m_module->findChild<ChangeChanelNameWin*>();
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

    QSignalSpy capture(wnd->GetPlayThread(), &CPlayThread::CapturePigureSig);
    const int toastsBefore = m_module->findChildren<QWidget*>("TipMsg").size();
    wnd->findChild<QMenu*>()->actions().at(2)->trigger();
    QCOMPARE(capture.count(), permitted ? 1 : 0);
    if (permitted)
        QCOMPARE(capture.at(0).at(0).toInt(), -1);
    else
        QCOMPARE(m_module->findChildren<QWidget*>("TipMsg").size(), toastsBefore + 1);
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
        wnd->CreateTransParentWnd(detail(true, true));
        QVERIFY(toolBarOf(wnd));
    }
    auto talkOf = [this](CChildWndPlay* wnd) { return toolBarOf(wnd)->findChild<QCheckBox*>("talkbtn"); };

    // Each click asks the service for the permissions again; the test keeps them.
    auto allowTalk = [] {
        g_mapMenuPermission.clear();
        g_mapMenuPermission[MenuId::VoiceTalk] = MENU_PERMISSION();
    };
    QSignalSpy firstTalk(first->GetPlayThread(), &CPlayThread::TalkSig);
    QSignalSpy secondTalk(second->GetPlayThread(), &CPlayThread::TalkSig);
    allowTalk();
    QTest::mouseClick(talkOf(first), Qt::LeftButton);
    QVERIFY(talkOf(first)->isChecked());
    QVERIFY(m_module->HasVideoTalking());
    QCOMPARE(firstTalk.count(), 1);
    QCOMPARE(firstTalk.at(0).at(0).toBool(), true);

    // The second window asks: the first stops, the second waits and says so.
    allowTalk();
    QTest::mouseClick(talkOf(second), Qt::LeftButton);
    QVERIFY(!talkOf(second)->isChecked());
    QVERIFY(!talkOf(first)->isChecked());
    QCOMPARE(firstTalk.count(), 2);
    QCOMPARE(firstTalk.at(1).at(0).toBool(), false);
    QCOMPARE(secondTalk.count(), 0);
    QVERIFY(!m_module->HasVideoTalking());
    auto* tip = m_module->window()->findChild<BigTipMsg*>();
    QVERIFY(tip);
    QCOMPARE(tip->pos(), second->mapTo(m_module->window(), QPoint(10, 10)));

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
    m_module->findChild<QCheckBox*>(QStringLiteral("fullsrreenbtn"))->click();
    CChildWndPlay* left = moduleWindow(0, QStringLiteral("2x2"));
    CChildWndPlay* right = moduleWindow(1, QStringLiteral("2x2"));
    const QPoint leftAt = left->mapTo(m_module->window(), QPoint(0, 0));
    const QPoint rightAt = right->mapTo(m_module->window(), QPoint(0, 0));
    QVERIFY(leftAt.x() < 120 && rightAt.x() > 120);
    for (CChildWndPlay* wnd : {left, right}) {
        wnd->SetCameraInfo(camera(wnd == left ? kCamera : kHdCamera, 1, wnd == left ? 101 : 102));
        wnd->StartPlay(false);
        QVERIFY(waitPlaying(wnd));
    }

    emit left->ShowPTZWndSig();
    auto panels = [this] { return m_module->window()->findChildren<CPTZWnd*>(); };
    QCOMPARE(panels().size(), 1);
    CPTZWnd* panel = panels().first();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->pos(), leftAt); // no room on its left: over the window

    emit right->ShowPTZWndSig();
    QTRY_COMPARE(panels().size(), 1); // the first one closed
    panel = panels().first();
    QCOMPARE(panel->pos(), rightAt - QPoint(120, 0)); // beside the window

    QTest::mouseClick(panel->findChild<QPushButton*>("closebtn"), Qt::LeftButton);
    QTRY_COMPARE(panels().size(), 0);
}

void TestPlayWndInteraction::playingWindowWithToolBarAndPtzPanel()
{
    g_mapMenuPermission[MenuId::Ptz] = MENU_PERMISSION();
    m_module->setGeometry(0, 0, 1100, 700);
    CChildWndPlay* wnd = makeWindow(0, QRect(200, 60, 640, 400));
    wnd->SetWndSelected(true);
    wnd->SetCameraInfo(camera(kHdCamera, 1, 102));
    wnd->StartPlay(false);
    QVERIFY(waitPlaying(wnd));

    // The mouse over the window brings the tool bar (the detail comes from the service).
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QEvent enter(QEvent::Enter);
            QCoreApplication::sendEvent(wnd, &enter);
            return toolBarOf(wnd) && toolBarOf(wnd)->isVisible();
        }(),
        kWaitMs);
    CTransParentWnd* bar = toolBarOf(wnd);
    const QWidget* video = wnd->findChild<QWidget*>("widget");
    QCOMPARE(bar->size(), video->size());
    QCOMPARE(bar->pos(), wnd->mapToGlobal(QPoint(0, 0)));

    QTest::mouseClick(bar->findChild<QPushButton*>("ptzbtn"), Qt::LeftButton);
    auto* panel = m_module->window()->findChild<CPTZWnd*>();
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->pos(), QPoint(200 - 120, 60));

    QTest::qWait(800);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage shot = screen->grabWindow(0, 0, 0, 1100, 700).toImage();
    QDir().mkpath(tavloTestDir() + QStringLiteral("/artifacts"));
    const QString path = tavloTestDir() + QStringLiteral("/artifacts/playwnd_toolbar_ptz.png");
    QVERIFY(shot.save(path));
    // The video shows between the tool bar's controls.
    const QRect area(wnd->mapTo(m_module.get(), QPoint(0, 0)), wnd->size());
    QVERIFY(sameColor(dominantColor(shot.copy(area)), cameraColor(kHdCamera), 40));
}

QTEST_MAIN(TestPlayWndInteraction)
#include "tst_playwndinteraction.moc"
