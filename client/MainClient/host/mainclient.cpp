/*
 * Runs the host's main window, from the command line to the end of the process. Initialize reads
 * the arguments and the secrets, and InitializeFrom does the start in a fixed order: connect to
 * the HTTP client, store the session values, start the watchdog, set up the controls, register for
 * messages, open the live page and report to the launcher. After that the buttons and window
 * events drive it, while the watchdog timer ends the process once the launcher's window is gone.
 * The session values live in g_LoginRes and g_strServerUrl, outside this class.
 */
#include "mainclient.h"

#include "alertdesk.h"
#include "commonfunc.h"
#include "configmgr.h"
#include "desktopwindows.h"
#include "hostconstants.h"
#include "hostglobals.h"
#include "hostres.h"
#include "httpclient.h"
#include "livewall.h"
#include "localdevmanager.h"
#include "namedpixmap.h"
#include "msgbox.h"
#include "recallview.h"
#include "ui_mainclient.h"
#include "windowmessages.h"
#include "xlogr.h"
#include "usersettings.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDesktopWidget>
#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QNetworkProxy>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>
#include <QToolTip>

#include <unistd.h>

using namespace HostConst;

namespace {
}

MainClient::MainClient(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::MainClientClass)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_defaultSize(kDefaultWidth, kDefaultHeight)
{
    // Comes before setupUi and the logo and icon below, which are loaded from ":/" resource paths.
    Host_InitResources();
    m_pUi->setupUi(this);
    // The form's pixmap is the 1x one: the title bar's logo at the screen's ratio.
    m_pUi->logoLabel->setPixmap(NamedPixmap::load(QStringLiteral(":/skin/mainpage/logo_tavlo.png")));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/MainClient.ico")));
    m_pUi->tabWidget->tabBar()->hide();
}

MainClient::~MainClient()
{
    // main installs this window as a native event filter; it is taken out first so that no native
    // event reaches a half-destroyed object.
    qApp->removeNativeEventFilter(this);
    if (m_nWatchdogTimerId)
        killTimer(m_nWatchdogTimerId);
    // The play pages go while the window and its form still exist; left to QWidget's destructor,
    // children would be deleted only after m_pUi. The pointers are nulled because handlers such as
    // CloseOrgPopups test them.
    delete m_pModulePlayReal;
    m_pModulePlayReal = nullptr;
    delete m_PModulePlayBack;
    m_PModulePlayBack = nullptr;
    // winId() creates a native window when there is none, so it is asked only if one was really
    // created.
    if (testAttribute(Qt::WA_WState_Created))
        WinMsg_UnregisterWindow(HWND(winId()));
    delete m_pUi;
}

void MainClient::setClock(std::function<qint64()> nowMs)
{
    m_clock = std::move(nowMs);
}

bool MainClient::Initialize(const QStringList& args)
{
    CHostCmdLine cmd;
    cmd.Parse(args);
    cmd.ReadSecretsFromStdin();
    return InitializeFrom(cmd);
}

bool MainClient::Initialize(const QStringList& args, QIODevice* secrets)
{
    CHostCmdLine cmd;
    cmd.Parse(args);
    // Null means there are no secrets to read; the session then rests on the arguments alone.
    if (secrets)
        cmd.ReadSecrets(secrets);
    return InitializeFrom(cmd);
}

bool MainClient::InitializeFrom(CHostCmdLine cmd)
{
    m_strModulePath = QString::fromLocal8Bit(GetModulePath().c_str());

    CHttpClient* client = CHttpClient::getInstance();
    connect(client, &CHttpClient::sigAnotherLogin, this, &MainClient::slotAnotherLogin);
    connect(client, &CHttpClient::sigUpdatemToken, this, &MainClient::slotUpdateToken);
    m_pUi->numLbl->setText(QStringLiteral("..."));
    connect(client, &CHttpClient::GetUserPermissionSignal, this, &MainClient::slot_getPermRst);

    ApplyCmdLine(cmd);
    QNetworkProxy proxy;
    // Application-wide, and set before the first page opens, so that sockets made from then on
    // without a proxy of their own use it.
    if (cmd.ProxyToSet(&proxy))
        QNetworkProxy::setApplicationProxy(proxy);

    m_nStartTime = NowMs();
    m_nWatchdogTimerId = startTimer(kWatchdogMs, Qt::CoarseTimer);

    // The settings file beside the program, or the user's own copy of it
    // where the program folder is not the user's to write.
    m_strCfgPath = CUserSettings::file(m_strModulePath + QStringLiteral("KVF/default/global_cfg.cfg"));
    const QString cfgDir = QFileInfo(m_strCfgPath).path();
    // The settings path and folder have to be known before OnInitCtrl, which calls LoadSettings.
    Config::CConfigMgr::GetInstance()->SetCfgDir(cfgDir.toLocal8Bit().toStdString());

    OnInitCtrl();
    m_pUi->widget_2->hide();

    // The live view checks that its parent window answers messages.
    const HWND self = HWND(winId());
    // A failed registration is only logged; the start goes on.
    if (!WinMsg_RegisterWindow(self))
        xlogr_Print(5, kLogModule, "<%d>\t<%s>,window %lu cannot receive messages", __LINE__, "MainClient::Initialize",
                    static_cast<unsigned long>(self));
    if (m_pMainFrameHwnd)
        m_nLauncherPid = WinMsg_WindowProcessId(m_pMainFrameHwnd);

    OnPlayRealBtnClicked();

    // Sent after the registration above, so the window handle passed along already belongs to a
    // window that can take the launcher's messages.
    if (m_pMainFrameHwnd)
        PostMessage(m_pMainFrameHwnd, WM_MODULE_STARTED, kHostAppId, LPARAM(self));

    // -1 stands for no message to open; any other value, 0 included, is taken as an id.
    if (cmd.msgId != -1) {
        m_nPushedMsgId = cmd.msgId;
        AutoOpenMsgModule();
    }
    // main shows the window only on true. On false the event loop still runs, with the window
    // hidden.
    return cmd.show;
}

// Values are stored whether or not their argument was given, so a missing one puts the default of
// CHostCmdLine in place. Only the two controls guarded by Has keep what the form gave them.
void MainClient::ApplyCmdLine(const CHostCmdLine& cmd)
{
    g_LoginRes.strToken = cmd.token;
    g_LoginRes.strRefreshToken = cmd.refreshToken;
    g_LoginRes.strAppKey = cmd.appKey;
    g_LoginRes.strAccessToken = cmd.accessToken;
    g_LoginRes.strTrustAccessToken = cmd.trustAccessToken;
    g_LoginRes.strSecretKey = cmd.secretKey;
    g_strServerUrl = cmd.serverUrl;
    m_pMainFrameHwnd = HWND(cmd.hwnd);
    m_strPhone = cmd.phone;
    m_strUserId = cmd.userId;
    m_strUserName = cmd.userName;
    m_strCompanyId = cmd.companyId;
    m_strAppVer = cmd.appVer;
    if (cmd.Has(QStringLiteral("AppVer")))
        m_pUi->verLabel->setText(QStringLiteral("V") + cmd.appVer);
    m_strDcLogUrl = cmd.dcLogUrl;
    m_strCmDcLogUrl = cmd.cmDclogUrl;
    CHttpClient::getInstance()->SetDcLogUrl(cmd.dcLogUrl);
    CHttpClient::getInstance()->SetCmDcLogUrl(cmd.cmDclogUrl);
    m_nIfHasAdmRgt = cmd.admRgt;
    // A value other than 0 or 1, such as 2, is stored in m_nIfHasAdmRgt but leaves the check box
    // as it is.
    if (cmd.Has(QStringLiteral("AdmRgt"))) {
        if (cmd.admRgt == 1)
            m_pUi->webMonitorChkBx->show();
        else if (cmd.admRgt == 0)
            m_pUi->webMonitorChkBx->hide();
    }
}

void MainClient::OnInitCtrl()
{
    m_pAppType = kSettingsPage;
    // The page pointers are reset without a delete, and the connections below would double on a
    // second call, so this runs once, before any page is made.
    m_pModulePlayReal = nullptr;
    m_PModulePlayBack = nullptr;
    m_pModuleMsgClient = nullptr;
    m_pModuleLocalDev = nullptr;
    m_bTurning = false;
    m_nUnReadMsgNum = 0;
    m_defaultSize = QSize(kDefaultWidth, kDefaultHeight);
    m_nPrevPageIdx = -1;

    m_pUi->widget_2->setAutoFillBackground(true);
    installEventFilter(this);
    // Qt sends HoverEnter only to widgets with this attribute, and the tooltip in eventFilter
    // waits for that event.
    m_pUi->devSetupBtn->setAttribute(Qt::WA_Hover);
    m_pUi->devSetupBtn->installEventFilter(this);

    connect(m_pUi->closebtn, &QPushButton::clicked, this, &MainClient::OnCloseBtnClicked);
    connect(m_pUi->minbtn, &QPushButton::clicked, this, &QWidget::showMinimized);
    // clicked comes after the box has toggled, so the slot reads the new state. It also comes from
    // click(), which the double click on the title bar uses, but not from setChecked().
    connect(m_pUi->maxbtn, &QCheckBox::clicked, this, &MainClient::OnMaxNormalClicked);
    connect(m_pUi->playrealbtn, &QCheckBox::clicked, this, &MainClient::OnPlayRealBtnClicked);
    connect(m_pUi->playbackbtn, &QCheckBox::clicked, this, &MainClient::OnPlayBackBtnClicked);
    connect(m_pUi->messagebtn, &QCheckBox::clicked, this, &MainClient::OnMessageBtnClicked);
    connect(m_pUi->devSetupBtn, &QCheckBox::clicked, this, &MainClient::OnDevSetupBtnClicked);
    connect(m_pUi->setupCheckBtn, &QCheckBox::clicked, this, &MainClient::OnSystemBtnClicked);
    connect(m_pUi->webMonitorChkBx, &QCheckBox::clicked, this, &MainClient::slot_webMonitorClicked);
    connect(m_pUi->syscenter, &QPushButton::clicked, this, &MainClient::OnSysCenterClicked);

    // The settings page: controls first take the file's values, then connect,
    // so that start-up writes nothing and tells nobody.
    LoadSettings();
    connect(m_pUi->msgPushCtrl, &QCheckBox::clicked, this, &MainClient::OnMsgPushCtrlClicked);
    connect(m_pUi->image_savepath_btn, &QPushButton::clicked, this, &MainClient::OnImageSavePathBtnClicked);
    connect(m_pUi->videosave_btn, &QPushButton::clicked, this, &MainClient::OnRecordSaveDirBtnClicked);
    connect(m_pUi->cldVdSvBtn, &QPushButton::clicked, this, &MainClient::slot_cldVdSavePathBtnClk);
    connect(m_pUi->alarmSoundCtrl, &QCheckBox::stateChanged, this, &MainClient::OnPushMsgMusicCtrChanged);
    connect(m_pUi->recdMthdChkBx, &QCheckBox::stateChanged, this, &MainClient::slot_recdPlayLocaChged);
    connect(m_pUi->openAiChkBx, &QCheckBox::stateChanged, this, &MainClient::Slot_openAiChanged);
    // currentIndexChanged is overloaded for int and QString in Qt 5; the string form picks the int
    // one.
    connect(m_pUi->videoLevelCmb, SIGNAL(currentIndexChanged(int)), this, SLOT(OnGlobalVideoLevelChanged(int)));
    connect(m_pUi->tabWidget, &QTabWidget::currentChanged, this, &MainClient::slot_CurProgChanged);

    resize(m_defaultSize);
}

// ---- watchdog and window events ----

void MainClient::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_nWatchdogTimerId) {
        QWidget::timerEvent(event);
        return;
    }
    if (IsWindow(m_pMainFrameHwnd))
        return;
    // Stopped before the save, so that a further tick cannot start a second one should the event
    // loop run meanwhile.
    killTimer(m_nWatchdogTimerId);
    m_nWatchdogTimerId = 0;
    // The launcher is gone without asking to save: keep what is local, then end.
    xlogr_Print(5, kLogModule, "<%d>\t<%s>,launcher window %lu is gone: saving and ending", __LINE__,
                "MainClient::timerEvent", static_cast<unsigned long>(m_pMainFrameHwnd));
    SaveLocalState();
    xlogr_Flush();
    // _exit runs no destructors or exit handlers, so the state and the log must both be written
    // out before it.
    _exit(kWatchdogExitCode);
}

void MainClient::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates state = windowState();
        if (state == Qt::WindowNoState || state == Qt::WindowFullScreen)
            repaint();
        // A bit test, so a return to the maximized or full-screen state counts as well as one to
        // the normal state.
        if (!(state & Qt::WindowMinimized))
            setAttribute(Qt::WA_Mapped);
        // Compared as a whole: a window that is active and maximized at once does not match and is
        // not raised here.
        if (state == Qt::WindowActive) {
            raise();
            activateWindow();
        }
    }
    QWidget::changeEvent(event);
}

void MainClient::showEvent(QShowEvent* event)
{
    if (!isMinimized())
        setAttribute(Qt::WA_Mapped);
    QWidget::showEvent(event);
}

bool MainClient::eventFilter(QObject* watched, QEvent* event)
{
    // The message page is null until it is first made. Both cases only look at the event and pass
    // it on, so nothing is swallowed.
    if (watched == this && event->type() == QEvent::WindowActivate && m_pModuleMsgClient)
        m_pModuleMsgClient->SetBigPicShow(true);
    if (watched == m_pUi->devSetupBtn && event->type() == QEvent::HoverEnter)
        QToolTip::showText(QCursor::pos(), QStringLiteral("终端需要在当前账号下，且在局域网内"));
    return QWidget::eventFilter(watched, event);
}

void MainClient::resizeEvent(QResizeEvent* event)
{
    xlogr_Print(3, kLogModule, "<%d>\t<%s>,resizeEvent", __LINE__, "MainClient::resizeEvent");
    // Emitted 50 ms later, after this resize has been handled. Each resize event sends its own
    // signal, and with this window as the context a pending one is dropped when the window is
    // destroyed.
    QTimer::singleShot(50, this, [this] { emit sigMainFrmMove(); });
    SetMidGapLine();
    QWidget::resizeEvent(event);
}

void MainClient::CloseOrgPopups()
{
    if (m_PModulePlayBack)
        m_PModulePlayBack->SetOrgWndVisible(false);
    if (m_pModuleLocalDev)
        m_pModuleLocalDev->HideOrgWndFunc();
}

// Only presses that no child widget accepted arrive here, so a click on a button does not close
// the pop-ups by this path.
void MainClient::mousePressEvent(QMouseEvent* event)
{
    CloseOrgPopups();
    QWidget::mousePressEvent(event);
}

void MainClient::mouseDoubleClickEvent(QMouseEvent* event)
{
    CloseOrgPopups();
    // InitializeFrom hides widget_2, so a double click maximizes only once that bar has been
    // shown. click() toggles the button and leads to OnMaxNormalClicked.
    if (m_pUi->widget_2->isVisible() && m_pUi->widget_2->geometry().contains(event->pos()))
        m_pUi->maxbtn->click();
    QWidget::mouseDoubleClickEvent(event);
}

void MainClient::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
}

void MainClient::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
}

void MainClient::OnCloseBtnClicked()
{
    auto* box = new CMsgBox(this, 0, 0, QStringLiteral("确定关闭程序吗？"), false);
    if (box->exec() != QDialog::Accepted)
        return;
    hide();
    close();
}

void MainClient::OnMaxNormalClicked()
{
    if (m_pUi->maxbtn->isChecked()) {
        // Kept for the way back, and read before the geometry changes.
        m_rcNormal = geometry();
        // The screen under the window's centre is taken; there is none when the centre lies off
        // every screen, hence the fallback to the primary one.
        QScreen* screen = QGuiApplication::screenAt(geometry().center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        // Placed and sized in one ask, as every window of ours: its inside
        // lies there.
        DesktopWindows::setGeometry(this, screen->availableGeometry());
        return;
    }
    showNormal();
    // Only the position comes back, not the earlier size: a window enlarged to 1500x900 at (100,
    // 80) returns to (100, 80) with the default width and height.
    DesktopWindows::setGeometry(this, QRect(m_rcNormal.topLeft(), QSize(kDefaultWidth, kDefaultHeight)));
}

void MainClient::ShowMsgBox(int nBtnType, int nIconType, const QString& text)
{
    auto* box = new CMsgBox(this, nBtnType, nIconType, text, false);
    box->exec();
}

void MainClient::SetMidGapLine()
{
    QWidget* line = m_pUi->setMidGapLine;
    // Called on each resize so the line follows the page: a setupTab height of 500 gives 440, and
    // one of 40 gives 0 instead of a negative height.
    line->setGeometry(line->x(), line->y(), 1, qMax(0, m_pUi->setupTab->height() - 60));
}
