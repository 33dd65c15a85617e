// MainFrame: construction, the sign-in hand-over and the completion after
// sign-in (InitCtrl), start-up statistics.

#include "mainframe.h"

#include "alarmsound.h"
#include "appitemwnd.h"
#include "bgshadowwnd.h"
#include "corpwnd.h"
#include "curverwnd.h"
#include "embedplacement.h"
#include "globalparam.h"
#include "httpclient.h"
#include "loginres.h"
#include "loginwnd.h"
#include "mediaalarmsound.h"
#include "pushedmsgwnd.h"
#include "shellconstants.h"
#include "shelllog.h"
#include "shellres.h"
#include "syscenwnd.h"
#include "tavlovistrea.h"
#include "ui_mainframe.h"
#include "upctrlwnd.h"
#include "webwnd.h"
#include "winmsg.h"
#include "writablepaths.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QLockFile>
#include <QMovie>
#include <QPushButton>
#include <QSysInfo>
#include <QTabBar>
#include <QTimer>

// Q_INIT_RESOURCE declares a function of its own, so it must be expanded outside any C++
// namespace. A helper at file scope meets that rule.
static void initMainFrameResources()
{
    Q_INIT_RESOURCE(mainframe);
}

// Does only what needs no signed-in user; InitCtrl completes the window after sign-in. The
// resources are registered before setupUi because ":/" paths in the form, and the icon set below,
// resolve only from then on.
MainFrame::MainFrame(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::MainFrameClass)
{
    Login_InitResources();
    Shell_InitResources();
    ShellPopups_InitResources();
    initMainFrameResources();
    registerAppCentreRecordTypes();

    ui->setupUi(this);
    // Has to come before winId() is used: changing the flags of a window that already has a native
    // handle can replace that handle, and the one registered for messages would no longer match.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    readCustomInf();
    setWindowIcon(QIcon(QStringLiteral(":/MainFrame.ico")));
    m_strMacAddr = CGlobalParam::getMacAddress();
    // The handle the applications get as "Hwnd=": fixed from here on.
    if (!WinMsg_RegisterWindow(HWND(winId())))
        MF_LOG(5, "MainFrame::MainFrame", "the window cannot receive messages");
    m_pEmbedPlacement = new CEmbedPlacement(this);
    connectUpdateEngine();
    takeDeclinedUpdates();
}

// Takes things down from the outside in: event sources first, then the web windows and started
// processes, then the form, and the ui structure last because the steps before it still reach
// widgets through it.
MainFrame::~MainFrame()
{
    // runSession installed this window as a filter; removing it first keeps native events away
    // from a half-destroyed object. qApp is still valid, since the window is declared after the
    // application object there and is therefore destroyed before it.
    qApp->removeNativeEventFilter(this);
    WinMsg_UnregisterWindow(HWND(winId()));
    // The web windows first, while this window is whole: closing a shown one
    // hands activation and focus back to this window.
    for (WebWnd *web : qAsConst(m_mapWebWnd)) {
        // With its signals to this object cut, hiding or deleting a web window runs no slot here
        // while the loop walks the map.
        web->disconnect(this);
        web->hide();
    }
    // qDeleteAll leaves the dangling pointers in the map, so the clear has to follow at once.
    qDeleteAll(m_mapWebWnd);
    m_mapWebWnd.clear();
    for (auto it = m_pStartedProcMapList.begin(); it != m_pStartedProcMapList.end(); ++it)
        endProcess(it->process);
    m_mapPendingOpen.clear();
    // The tab pages tell this window when they go: let them go while it is whole.
    ui->tabWidget->tabBar()->removeEventFilter(this);
    // InitCtrl installs these filters. If the session ended at sign-in it never ran, and removing
    // a filter that was not installed does nothing.
    ui->workTab->removeEventFilter(this);
    ui->upManagShwLbl->removeEventFilter(this);
    // Left to the QWidget base destructor, the pages would go after the MainFrame part of this
    // object had ended, and their handlers would touch dead members.
    delete ui->widget;
    // These objects are not left to Qt's parent-child deletion. Each pointer may be null, which
    // delete accepts; m_pLoginWnd is set only while sign-in is still open, as both of its closing
    // slots reset it.
    delete m_pPushMsgWnd;
    delete m_pAlarmPlayer;
    delete m_pLoginWnd;
    delete ui;
}

// Returns true when the lock is not obtained, whatever the cause; on false this object holds the
// lock until releaseMutex or its own end.
bool MainFrame::ifAlreadyRunning()
{
    // One launcher per user session: a lock file in the temporary folder.
    auto lock = std::make_unique<QLockFile>(QDir::tempPath() + QStringLiteral("/QvClientMainFrame.lock"));
    // Zero means that a lock never expires by age, so a launcher that has run for days keeps it.
    // QLockFile still recognises the lock of a dead process by its process id.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return true;
    m_hMutex = std::move(lock);
    return false;
}

// Lets another launcher start before this object is destroyed. A second call, or one without a
// lock, does nothing.
void MainFrame::releaseMutex()
{
    if (m_hMutex)
        m_hMutex->unlock();
    m_hMutex.reset();
}

// Returns as soon as the window is shown. The outcome comes later through sigLoginDone and the
// login state: 0 while waiting, 1 after sign-in, -1 when the window was closed.
bool MainFrame::ShowLoginWnd()
{
    m_pLoginWnd = new CLoginWnd(nullptr);
    // Reset before anything below can finish a sign-in, so that a result is not overwritten.
    // runSession tests the state before it starts waiting, because a signal sent earlier would not
    // end its loop.
    m_nLoginState = 0;
    connect(m_pLoginWnd, &CLoginWnd::sigLogSuc, this, &MainFrame::slot_logSuc);
    connect(m_pLoginWnd, &CLoginWnd::sigClsClkd, this, &MainFrame::slot_logClkCls);
    connect(m_pLoginWnd, &CLoginWnd::sigPrxyParam, this, &MainFrame::slot_logPrxyParam);
    // The client is a shared object that outlives the sign-in window, so calling this method again
    // would otherwise connect the slot twice and run it twice for each signal.
    connect(CHttpClient::getInstance(), &CHttpClient::sigGetVer, this, &MainFrame::slot_getVer,
            Qt::UniqueConnection);
    m_pLoginWnd->setLocVer(m_strCurMainFrmVer);
    m_pLoginWnd->setCustomInf(m_strLoginLogo, m_strCustCmpyNm);
    m_pLoginWnd->readLocPrxy();
    m_pLoginWnd->show();
    return true;
}

void MainFrame::slot_logSuc()
{
    // Written before sigLoginDone is emitted, as runSession reads the state right after that
    // signal ends its event loop.
    m_nLoginState = 1;
    if (m_pLoginWnd) {
        // Only these two connections are cut; sigPrxyParam can still deliver until the window is
        // really deleted.
        disconnect(m_pLoginWnd, &CLoginWnd::sigLogSuc, this, &MainFrame::slot_logSuc);
        disconnect(m_pLoginWnd, &CLoginWnd::sigClsClkd, this, &MainFrame::slot_logClkCls);
        // Later: the window is still inside its own signal.
        m_pLoginWnd->hide();
        m_pLoginWnd->deleteLater();
        // The object lives on until the event loop deletes it, but the pointer is cleared now so
        // that the destructor cannot delete it a second time.
        m_pLoginWnd = nullptr;
    }
    emit sigLoginDone(1);
}

// The user gave up signing in. State -1 makes runSession return without calling InitCtrl or
// showing the main window. Unlike slot_logSuc, this cuts every connection from the sign-in window
// to this object.
void MainFrame::slot_logClkCls()
{
    if (m_pLoginWnd) {
        disconnect(m_pLoginWnd, nullptr, this, nullptr);
        m_pLoginWnd->hide();
        m_pLoginWnd->deleteLater();
        m_pLoginWnd = nullptr;
    }
    dropShade();
    hide();
    TavloVistrea::getInstance()->FiniLib();
    m_nLoginState = -1;
    emit sigLoginDone(-1);
}

// Keeps a copy of the proxy settings here, because the sign-in window that reports them is deleted
// once sign-in ends.
void MainFrame::slot_logPrxyParam(int nType, QString strAddrs, QString strPort, QString strUsr, QString strPasswd)
{
    m_nPrxyType = nType;
    m_strPrxyAdds = strAddrs;
    m_strPrxyPort = strPort;
    m_strPrxyUsr = strUsr;
    m_strPrxyPsswd = strPasswd;
}

void MainFrame::showEvent(QShowEvent *event)
{
    MF_LOG(3, "MainFrame::showEvent", "shown");
    // The shadow window exists only after InitCtrl, so a show before that leaves m_nFirstShow
    // alone and the first one afterwards does the work. Later shows skip this block.
    if (m_pBkShadowWnd && m_nFirstShow == 1) {
        m_pBkShadowWnd->show();
        // Reaches 10 pixels beyond the window on each side: a 1200 x 700 window at (100, 50) gets
        // a 1220 x 720 shadow at (90, 40).
        m_pBkShadowWnd->setGeometry(geometry().adjusted(-10, -10, 10, 10));
        m_pBkShadowWnd->stackUnderOwner();
        m_nFirstShow = 0;
    }
    QWidget::showEvent(event);
}

// Takes ownership of the sound and deletes the one before. A sound set before InitCtrl is kept and
// gets its file and volume there; one set afterwards gets neither from this class's start-up.
void MainFrame::setAlarmSound(IAlarmSound *sound)
{
    delete m_pAlarmPlayer;
    m_pAlarmPlayer = sound;
}

// Called by runSession after a successful sign-in and before the window is shown. It reads the
// user and token records throughout, so they must be filled by then.
void MainFrame::InitCtrl()
{
    CHttpClient *client = CHttpClient::getInstance();

    m_pBkShadowWnd = new CBgShadowWnd(this);
    m_pBkShadowWnd->stackUnder(this);

    setMouseTracking(true);
    // Mouse tracking is not inherited by child widgets. Each one listed needs its own flag, or it
    // reports moves only while a button is held down.
    const QList<QWidget *> tracked{ui->widget,   ui->titleFrame, ui->tabWidget,  ui->WorkbenchWnd, ui->resTabWgt,
                                   ui->workTab,  ui->resTab1,    ui->NetErrTab,  ui->scrollArea,
                                   ui->scrollAreaWidgetContents};
    for (QWidget *w : tracked)
        w->setMouseTracking(true);
    m_nAppColumn = 4;
    m_nCurAppTabIndex = 0;
    m_bForceExiting = false;
    m_nPushedMsgId = -1;

    // QLabel does not take ownership of its movie, so the window is made its parent.
    m_pLoadingMovie = new QMovie(QStringLiteral(":/Skin/MainFrame/icon_loading.gif"), QByteArray(), this);
    ui->loadingLabel->setMovie(m_pLoadingMovie);

    connect(ui->minbtn, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(ui->maxbtn, &QCheckBox::clicked, this, &MainFrame::OnMaxBtnClicked);
    connect(ui->closebtn, &QPushButton::clicked, this, &MainFrame::OnCloseBtnClicked);
    ui->tabWidget->setAttribute(Qt::WA_StyledBackground);

    m_pCorpWnd = new CCorpWnd(ui->widget, CGlobalParam::g_UserInfo.businessEntity);
    m_pCorpWnd->hide();
    connect(m_pCorpWnd, &CCorpWnd::ExpiredSig, this, [this] {
        MF_LOG(5, "MainFrame::InitCtrl", "company session expired");
        ExitToLoginWnd(QString(), 1);
    });
    connect(ui->corpBtn, &QPushButton::clicked, this, [this] {
        m_pCorpWnd->move(ui->corpNameLabel->mapToGlobal(QPoint(0, ui->corpNameLabel->height())));
        m_pCorpWnd->show();
        m_pCorpWnd->raise();
    });
    connect(this, &MainFrame::sigMousePress, this, [this] {
        if (m_pCorpWnd && m_pCorpWnd->isVisible())
            m_pCorpWnd->close();
    });
    connect(m_pCorpWnd, &CCorpWnd::CorpChangedSIG, this, &MainFrame::CorpChangedSlot);
    connect(m_pCorpWnd, &CCorpWnd::CurCorpNameChanged, this, &MainFrame::SetCorpName);

    m_pSysCenWnd = new CSysCenWnd(this);
    m_pSysCenWnd->hide();
    connect(ui->sysBtn, &QPushButton::clicked, this, [this] {
        // By the button, as under a click in its middle: the pointer may have
        // moved on by the time a busy program handles the click.
        const QRect button(ui->sysBtn->mapToGlobal(QPoint(0, 0)), ui->sysBtn->size());
        // A 30 x 30 button at (500, 10) has its centre at (514, 24), which puts the window's
        // corner at (454, 44).
        m_pSysCenWnd->move(button.center() + QPoint(-60, 20));
        m_pSysCenWnd->show();
    });
    connect(m_pSysCenWnd, &CSysCenWnd::LogoutSig, this, &MainFrame::OnLogOutSlot);

    m_pCurVerWnd = new CCurVerWnd(this);
    m_pCurVerWnd->hide();
    m_pCurVerWnd->setCustomInfo(m_strAboutLogo, m_strCustCmpyNm);
    connect(m_pCurVerWnd, &CCurVerWnd::sigAbtClkRgtUp, this, &MainFrame::slot_abtClkRgtUp);
    connect(m_pSysCenWnd, &CSysCenWnd::ShowVerWndSig, this, [this] {
        // The version request has to go out before exec(), which returns only when the window is
        // closed again.
        CHttpClient::getInstance()->HttpGetVersion(m_strCurMainFrmVer, 0);
        m_pCurVerWnd->setCurVer(m_strCurMainFrmVer);
        m_pCurVerWnd->setCurState(1);
        m_pCurVerWnd->resize(size());
        m_pCurVerWnd->move(mapToGlobal(QPoint(0, 0)));
        m_pCurVerWnd->exec();
    });

    auto *refresh = new QPushButton(this);
    refresh->setObjectName(QStringLiteral("workRefBut"));
    refresh->setFocusPolicy(Qt::NoFocus);
    refresh->setToolTip(QStringLiteral("刷新"));
    refresh->setStyleSheet(QStringLiteral("QPushButton{border:none;color:#3960e2;margin-right:25px;margin-top:5px;}"));
    refresh->setText(QStringLiteral("⟳"));
    refresh->setFixedSize(41, 21);
    // The button takes the right-hand place on the first tab, where a close button would sit. The
    // tab bar becomes its parent and deletes it.
    ui->tabWidget->tabBar()->setTabButton(0, QTabBar::RightSide, refresh);
    ui->tabWidget->setCurrentIndex(0);
    connect(refresh, &QPushButton::clicked, this, [this] { UpDateAppList(0); });
    connect(ui->tabWidget, &QTabWidget::tabCloseRequested, this, &MainFrame::OnTabCloseRequestedSlot);
    // Connected after the first tab has been selected, so that this selection does not run the
    // slot.
    connect(ui->tabWidget->tabBar(), &QTabBar::currentChanged, this, &MainFrame::OmCurTabBarChangedSlot);
    connect(ui->tabWidget->tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
        // A click beside the tabs gives index -1; tabData then returns an empty value, toInt()
        // makes it 0, and the handler stops at the test below.
        const int appId = ui->tabWidget->tabBar()->tabData(index).toInt();
        if (appId != 1)
            return;
        CHttpClient *c = CHttpClient::getInstance();
        // While an earlier request is pending, the click neither judges the permissions nor sends
        // a second request.
        if (c->isRequestAlive(QString::fromLatin1(shell::kGetMonitorPermittion)))
            return;
        // Judges by the permissions already held, and only if application 1 has been started. If
        // this does not end the session, the permissions are asked for again below.
        if (CGlobalParam::g_MonitorPermittion.isEmpty() && m_pStartedProcMapList.contains(1)) {
            ExitToLoginWnd(countAppTiles() == 1 ? QStringLiteral("操作无权限，5秒后系统退出，回到登录界面")
                                                : QStringLiteral("操作无权限，5秒后应用退出，回到工作台"),
                           1);
            return;
        }
        c->HttpGetMonitorPermitttion();
    });
    ui->tabWidget->setObjectName(QStringLiteral("appTabWidget"));
    ui->workTab->installEventFilter(this);
    ui->tabWidget->tabBar()->installEventFilter(this);
    ui->tabWidget->tabBar()->setMouseTracking(true);

    connect(client, &CHttpClient::ChangedCorpSig, this, &MainFrame::ChangedCorpSlot);
    connect(ui->reloadBtn, &QPushButton::clicked, this, [this] { UpDateAppList(0); });
    client->HttpGetMonitorPermitttion();
    UpDateAppList(0);

    ui->resTab1->layout()->setAlignment(Qt::AlignCenter);
    const UserInfo &user = CGlobalParam::g_UserInfo;
    // The login name stands in for users without a nickname.
    ui->usernamelabel->setText(user.nickName.isEmpty() ? user.loginName : user.nickName);
    SetCorpName(user.businessEntity);
    // Connected before the request below, so that its answer finds the slot. Without a portrait
    // address nothing is requested.
    connect(client, &CHttpClient::GetPicContentSig, this, &MainFrame::GetPicContentSlot);
    if (!user.headPortraitUrl.isEmpty())
        client->HttpGetPicContent(user.headPortraitUrl, user.userName);

    m_pUpCtrlWnd = new UpCtrlWnd(this);
    m_pUpCtrlWnd->hide();
    m_pUpCtrlWnd->setCustomName(m_strUpdateLogo, m_strCustCmpyNm);
    connectUpdateWindows();
    connect(this, &MainFrame::sigMousePress, this, [this] {
        // QCursor::pos() is in screen coordinates, so the comparison holds as long as the panel is
        // a top-level window, whose geometry() is in screen coordinates too.
        if (m_pUpCtrlWnd && m_pUpCtrlWnd->isVisible() && isVisible()
            && !m_pUpCtrlWnd->geometry().contains(QCursor::pos()))
            m_pUpCtrlWnd->close();
    });
    ui->upManagShwLbl->installEventFilter(this);
    ui->ntRedLbl->hide();
    m_pDwnMovie = new QMovie(QStringLiteral(":/Skin/MainFrame/icon_update_gif.gif"), QByteArray(), this);

    m_mapAppIdExeNms.insert(0, {QStringLiteral("QvTavloClient")});
    // One application can consist of several programs, so an id maps to a list of names. Id 1 is
    // the one the tab click handler above tests for; id 0 is the launcher itself.
    m_mapAppIdExeNms.insert(1, {QStringLiteral("Dazozid"), QStringLiteral("LiveWall"), QStringLiteral("RecallView"),
                                QStringLiteral("AlertDesk"), QStringLiteral("LanRoster")});

    UploadDcLogFunc();

    TavloVistrea *sdk = TavloVistrea::getInstance();
    // The SDK is initialised with the application key before it is given the access token. Both
    // values come from the sign-in, and both converted strings exist only for the duration of
    // their call.
    sdk->Init(CGlobalParam::g_TokenInfo.appKey.toUtf8().constData());
    sdk->SetAccessToken(CGlobalParam::GetAccessToken().toUtf8().constData());

    ConnectPushService();

    // The host's settings file, where the host writes it.
    const QString alarmSetting = CGlobalParam::getXmlNodeText(
        QStringLiteral("alarm_msic_on"),
        CWritablePaths::readable(CWritablePaths::Kind::Settings,
                                 m_strAppDir + QStringLiteral("/module/Dazozid/KVF/default/global_cfg.cfg")));
    // A missing or empty setting counts as on. Otherwise only the exact text "true" does; "True"
    // or "1" switches the sound off.
    m_bAlarmMsic = alarmSetting.isEmpty() || alarmSetting == QLatin1String("true");
    // Keeps a sound that setAlarmSound supplied earlier and makes the default one only when there
    // is none.
    if (!m_pAlarmPlayer)
        m_pAlarmPlayer = new CMediaAlarmSound;
    m_pAlarmPlayer->setFile(m_strAppDir + QStringLiteral("/AlarmSounds/alarm.wav"));
    m_pAlarmPlayer->setVolume(50);

    connect(client, &CHttpClient::sigAnotherLogin, this, &MainFrame::slot_anotherLogin);
    connect(client, &CHttpClient::sigUpdateToken, this, &MainFrame::slot_UpdateOpenedModuleToken);

    // Comes after UploadDcLogFunc, which sets the parameters common to the log records.
    postPageFlow(1, ui->tabWidget->currentWidget(), QDateTime::currentSecsSinceEpoch());
    m_nPreTabIndex = ui->tabWidget->currentIndex();

    connect(client, &CHttpClient::sigRecvAuthCode, this, &MainFrame::slot_recvAuthCode);
    setMinimumSize(normalSize());
    resize(normalSize());
    connect(client, &CHttpClient::sigGetBannerLst, this, &MainFrame::slot_getBannerLst);

    // Only user type 2 gives 0; every other value gives 1.
    m_nIfHasAdmRgt = CGlobalParam::g_TokenInfo.userType == 2 ? 0 : 1;
    m_nMemberType = CGlobalParam::g_UserInfo.memberType;

    m_pTimeShowMsg = new QTimer(this);
    connect(m_pTimeShowMsg, &QTimer::timeout, this, &MainFrame::slot_tmoutHideMsg);

    // Made once and without a parent, which is why the destructor deletes it explicitly.
    if (!m_pPushMsgWnd) {
        m_pPushMsgWnd = new CPushedMsgWnd;
        connect(m_pPushMsgWnd, &CPushedMsgWnd::sigAcesLosEff, this, [this] {
            MF_LOG(5, "MainFrame::InitCtrl", "the alarm picture found the token lost");
            ExitToLoginWnd(QString(), 1);
        });
        connect(m_pPushMsgWnd, &CPushedMsgWnd::sigMsgPressed, this, &MainFrame::slot_PushedMsgPressed);
        connect(m_pPushMsgWnd, &CPushedMsgWnd::sigSetMsgTm, this, &MainFrame::slot_msgTmSet);
    }
}

// Sends one page record: for a window named A, page workTab, type 1 and time 1700000000 the text
// is "page=A_workTab&type=1&st=1700000000". A null page, as currentWidget() gives when there are
// no tabs, sends nothing.
void MainFrame::postPageFlow(int type, QWidget *page, qint64 seconds)
{
    if (!page)
        return;
    CHttpClient::getInstance()->HttpUpLoadDcLog(QStringLiteral("page=%1_%2&type=%3&st=%4")
                                                     .arg(window()->objectName(), page->objectName())
                                                     .arg(type)
                                                     .arg(seconds),
                                                 QString::fromLatin1(shell::kDcPageFlow), 1);
}

// Sets the common log parameters first and then sends the start record, so that this record and
// later ones go out with them in place. It needs the token record of a finished sign-in.
void MainFrame::UploadDcLogFunc()
{
    const QString platAddr =
        CGlobalParam::GetCfgValue(QString::fromLatin1(shell::kCfgServUrl), QString::fromLatin1(shell::kDefaultServUrl))
            .toString();
    // The three parts are joined without separators: "ubuntu", "22.04" and "x86_64" give
    // "ubuntu22.04x86_64".
    const QString os = QSysInfo::productType() + QSysInfo::productVersion() + QSysInfo::currentCpuArchitecture();
    CHttpClient *client = CHttpClient::getInstance();
    client->SetDcLogComPara(QStringLiteral("Ver=") + m_strCurMainFrmVer + QStringLiteral("&PlatAddr=") + platAddr
                            + QStringLiteral("&uid=") + QString::number(CGlobalParam::g_TokenInfo.id)
                            + QStringLiteral("&OS=") + os + QStringLiteral("&MacId=") + m_strMacAddr);
    client->HttpUpLoadDcLog(QStringLiteral("appid=") + CGlobalParam::g_TokenInfo.appKey + QStringLiteral("&st=")
                                + QString::number(QDateTime::currentSecsSinceEpoch()),
                            QString::fromLatin1(shell::kDcLocalInfo), 1);
    uploadDmpInfo();
}
