// CLiveWall: start-up, what the host calls, what the windows and the panel
// ask, the stop-all timer and the widget's own events. The grid is in
// livewallgrid.cpp, cameras and results in livewallcameras.cpp, custom
// screens in livewallscreens.cpp.

#include "livewall.h"
#include "roundtourcfg.h"
#include "turningwnd.h"
#include "turningtipwnd.h"

#include "awaitedrequest.h"
#include "cfgaccessor.h"
#include "changechanelnamewin.h"
#include "childwndplay.h"
#include "delscreendialog.h"
#include "desktopwindows.h"
#include "esctipwnd.h"
#include "httpclient.h"
#include "livewallconstants.h"
#include "livewallglobals.h"
#include "livewalllog.h"
#include "livewallsession.h"
#include "modifyscreendialog.h"
#include "moduleglobals.h"
#include "msgbox.h"
#include "newscreendialog.h"
#include "orgcamwnd.h"
#include "playthread.h"
#include "screenselwgt.h"
#include "screentips.h"
#include "selplanwnd.h"
#include "showcamerainfo.h"
#include "tavlovistrea.h"
#include "transparentwnd.h"
#include "ui_livewall.h"
#include "windowmessages.h"
#include "windowstartqueue.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstdlib>

using namespace LiveWallConstants;

// Q_INIT_RESOURCE declares a function in the global namespace, so the macro has to stand in a free
// function outside a namespace. It runs before setupUi(), so that images the form names from this
// resource are registered by the time it is built.
static void initLiveWallResources()
{
    Q_INIT_RESOURCE(livewall);
}

CLiveWall::CLiveWall(const QString& strCmdLine, QWidget* parent, bool bAdminRight)
    : QWidget(parent)
    , m_pUi(new Ui::LiveWallClass)
    , m_pSession(new CLiveWallSession(CHttpClient::getInstance(), this))
    , m_bAdminRight(bAdminRight)
{
    initLiveWallResources();
    registerResourceMetaTypes();
    m_pUi->setupUi(this);
    // InitializeFunc() reads these members through ParseCmdLine() and GetExcludeOfflineDev(), so
    // they get their starting values first; set after it, they would wipe what the command line
    // and the configuration gave.
    m_strCmdLine = strCmdLine;
    m_hParentWnd = 0;
    m_bExcludeOfflineDev = false;
    m_bOpenAI = false;
    InitializeFunc();
}

CLiveWall::~CLiveWall()
{
    SaveCustonScreenInfo();
    saveLstRdTrPlanId();
    // Play windows call their module while they end their engines: they go
    // while it is still whole, before the form they live in.
    m_vecPlayWnd.clear();
    // The list was emptied first, so a window that calls back while it is being destroyed gets
    // nullptr from GetPlayWnd() and finds nothing to loop over, instead of a neighbour that is
    // already deleted.
    qDeleteAll(findChildren<CChildWndPlay*>());
    delete m_pRoundTourCfg;
    delete m_pUi;
}

std::string CLiveWall::GetAppKey()
{
    return g_pAppKey.get();
}

std::string CLiveWall::GetAesKey()
{
    return g_pAesKey.get();
}

// ---- start-up ----

void CLiveWall::InitializeFunc()
{
    // The order matters: InitialCrtl() clears the configuration path and makes the play windows,
    // ParseCmdLine() then fills the path in and hands the host window to those play windows. The
    // configuration reads below need that path, so they come after both.
    readCustomInf();
    InitialCrtl();
    ParseCmdLine();
    if (m_pRoundTourCfg)
        m_pRoundTourCfg->GetExcludeOfflineDev(m_strPhone, m_nCompanyId, &m_bExcludeOfflineDev);

    CCfgAccessor* cfg = CCfgAccessor::Instance();
    int level = cfg->GetCfgIntValue(m_pCfgFilePath, "video_level", 2);
    // A stored level outside 0 to 3 falls back to the default: 5 or -1 becomes 2, while 0 and 3
    // stay as they are.
    if (level < 0 || level > 3)
        level = 2;
    TavloVistrea::GetInstance()->SetDefVideoLevel(level);
    m_bOpenAI = cfg->GetCfgIntValue(m_pCfgFilePath, "open_ai", 0) != 0;

    InitCustomScreenInfo();
    // The tip is made only for the exact value 1. delTurningTipWnd() writes 0 here, so a tip that
    // was dismissed is not made at the next start, and users of the pointer must expect null.
    if (cfg->GetCfgIntValue(m_pCfgFilePath, "turning_tip_enable", 0) == 1)
        m_pTurningTipWnd = new CTurningTipWnd(this);
    RestorePlayingChannel();
    setMouseTracking(true);

    CHttpClient* client = CHttpClient::getInstance();
    client->HttpGetUserPermission();
    // Removing the connection before making it leaves exactly one, even if this function runs a
    // second time on the same client object.
    disconnect(client, &CHttpClient::GetUserErrSignal, this, &CLiveWall::OnLogOut);
    connect(client, &CHttpClient::GetUserErrSignal, this, &CLiveWall::OnLogOut);
    LW_LOG(3, "CLiveWall::InitializeFunc", "m_pCfgFilePath:%s", m_pCfgFilePath.c_str());
    // selPlanWnd() passes this id to the chooser when it makes it, so it has to be read before the
    // deferred creation below can run.
    m_nLastPlanId = cfg->GetCfgInt64Value(m_pCfgFilePath, "turn_plan_sel", 0);
    LW_LOG(3, "CLiveWall::InitializeFunc", "read sel Id:%lld", m_nLastPlanId);
    // The tour plan chooser (with its plan editor, about 70 ms to make) is
    // made once the stored screen's cameras are asked for and started, or
    // when first wanted, whichever comes first: made here it held up both.
    if (!m_pRestoreReq || !m_pRestoreReq->awaiting())
        QTimer::singleShot(0, this, [this] { selPlanWnd(); });
    client->HttpGetCustomScreenNum();

    m_pScreenTips = new ScreenTips(this);
    m_pScreenTips->hide();
    m_pNewScreenDlg = new NewScreenDialog(this);
    m_pModifyScreenDlg = new ModifyScreenDialog(this);
    m_pDelScreenDlg = new DelScreenDialog(this);
    connect(m_pNewScreenDlg, &NewScreenDialog::NotifyScreenName, this, &CLiveWall::OnAddScreenName);
    connect(m_pModifyScreenDlg, &ModifyScreenDialog::NotifyScreenName, this, &CLiveWall::OnModifyNewScreenName);
    connect(m_pDelScreenDlg, &DelScreenDialog::NotifyDeleteScreen, this, &CLiveWall::OnProcDelScreen);
    m_pModifyScreenBtn = nullptr;
    m_pDelScreenBtn = nullptr;
    m_pShowCameraInfo = new ShowCameraInfo(this);
    m_changeNameTimer = new QTimer(this);
    connect(m_changeNameTimer, &QTimer::timeout, this, &CLiveWall::slot_changeNameTimerTimeout);
    // These marks belong to OnModuleChange(): true means that the window was visible when the
    // module was hidden and is to come back with it.
    m_bScreenTipsShown = m_bNewScreenDlgShown = m_bModifyScreenDlgShown = m_bDelScreenDlgShown = false;
    m_bShowCameraInfoShown = false;
}

// Resets the state and builds the controls before the command line is known. Nothing here may rely
// on the configuration path, the user or the host window, which ParseCmdLine() fills in later.
void CLiveWall::InitialCrtl()
{
    m_hParentWnd = 0;
    m_pCfgFilePath.clear();
    m_strAppKey.clear();
    m_bEmbedded = false;
    m_bFullWinFlag = false;
    m_bOrgExp = false;
    m_bOrgWndCreated = false;
    m_strLayout = QStringLiteral("2x2");
    m_bMaximized = false;
    m_bOneWndMax = false;
    m_vecPlayWnd.clear();
    m_bIsTurningPlay = false;
    m_pTurningTmMSec = kTourPageMs;

    // The timer repeats, as it is not made single-shot; OnStopPlayTimerOutSlot() stops it itself.
    // It starts running in hideEvent(), not here.
    m_pStopPlayTimer = new QTimer(this);
    connect(m_pStopPlayTimer, &QTimer::timeout, this, &CLiveWall::OnStopPlayTimerOutSlot);
    m_nStopPlayTimeOut = kStopPlayTimeOutMs;

    m_pUi->fullsrreenbtn->setText(QStringLiteral("全屏显示"));
    CreateSplitGroups();

    auto* shadow = new QGraphicsDropShadowEffect(m_pUi->splitwnd);
    shadow->setBlurRadius(16);
    shadow->setColor(QColor(39, 42, 51, 77));
    shadow->setOffset(0, 4);
    m_pUi->splitwnd->setGraphicsEffect(shadow);
    // The layout chooser becomes a child of widget_3, so its later move() calls count from that
    // widget's corner. Changing the parent also makes a widget invisible, and the hide() after it
    // keeps the chooser from appearing together with its new parent.
    m_pUi->splitwnd->setParent(m_pUi->widget_3);
    m_pUi->splitwnd->hide();
    // Installed after the hide(), so the filter sees only later events. eventFilter() then picks
    // the clicked layout and closes the chooser when it loses the focus.
    m_pUi->splitwnd->installEventFilter(this);

    m_nSelWndIdx = 0;
    ConnectForm();
    CreateOrgCamWnd();
    m_pUi->turningBtn->hide();

    m_pEscWnd = new CEscTipWnd(this);
    connect(m_pEscWnd, &CEscTipWnd::KeyEscPressedSig, this, &CLiveWall::OnEscBtnPressed);
    m_pEscWnd->hide();
    CreateToolBarShowBtn();
    m_rcNormal = QRect();

    // A unique connection is not doubled when this code runs again, so one token update from the
    // session is passed on once.
    connect(m_pSession, &CLiveWallSession::sig_UpdateToken, this, &CLiveWall::slot_UpdateToken,
            Qt::UniqueConnection);
    connect(m_pSession, &CLiveWallSession::sigRemoetLogin, this, &CLiveWall::sigRemoetLogin, Qt::UniqueConnection);

    CreatePlayWnd();
    // Window 0 matches m_nSelWndIdx, set to 0 above; index and highlight have to agree.
    // GetPlayWnd() gives nullptr if no window was made.
    if (CChildWndPlay* first = GetPlayWnd(0))
        first->SetWndSelected(true);
    InitTours();
}

// Buttons are connected by clicked(), which comes from the user or from click() but not from
// setChecked(), so code can change a check mark without running the slot. The wall's own signals
// lead back to its own slots: emitted on the GUI thread they run at once, from another thread they
// are queued.
void CLiveWall::ConnectForm()
{
    connect(m_pUi->closebtn, &QPushButton::clicked, this, &CLiveWall::OnCloseBtnClicked);
    connect(m_pUi->maxbtn, &QCheckBox::clicked, this, &CLiveWall::OnMaxNormalClicked);
    connect(m_pUi->minbtn, &QPushButton::clicked, this, &CLiveWall::showMinimized);
    connect(m_pUi->splitwindow_btn, &QCheckBox::clicked, this, &CLiveWall::OnSplitWindowBtnClicked);
    connect(this, &CLiveWall::sig_WndChanged, this, &CLiveWall::OnPlayWndExChanged);
    connect(this, &CLiveWall::sig_TalkResponse, this, &CLiveWall::OnTalkResponseFunc);
    connect(m_pUi->fullsrreenbtn, &QCheckBox::clicked, this, &CLiveWall::OnFullScreenBtnClicked);
    connect(m_pUi->closeall_btn, &QCheckBox::clicked, this, &CLiveWall::OnCloseAllVideoBtnClicked);
    connect(m_pUi->snapallpic_btn, &QCheckBox::clicked, this, &CLiveWall::OnSnapPicAllFunc);
    connect(this, &CLiveWall::WhichPlayWndClickedSig, this, &CLiveWall::OnWhichPlayWndClickedFunc);
    connect(this, &CLiveWall::WhichPlayWndDoubleClickedSig, this, &CLiveWall::OnWhichPlayWndDoubleClickedFunc);
    connect(this, &CLiveWall::RecordResponseSig, this, &CLiveWall::OnRecordResponseFunc);
    connect(this, &CLiveWall::CapResponseSig, this, &CLiveWall::OnCapturePicFunc);
    connect(CHttpClient::getInstance(), &CHttpClient::sigChangeDevChanelName, this, &CLiveWall::slot_ChangeChanelName);
    connect(this, &CLiveWall::sigModifyChannelName, this, &CLiveWall::onModifyChannelName);
    connect(this, &CLiveWall::sigShowCameraInfo, this, &CLiveWall::onShowCameraInfo);
}

void CLiveWall::CreateOrgCamWnd()
{
    m_pOrgCamWnd = new COrgCamWnd(m_pUi->leftwidget, this, true);
    m_pOrgCamWnd->setOrgGrpWndPos(m_pUi->leftwidget->width(), 0);
    // The panel can be gone before the two seconds are over, and the guarded pointer is then null.
    // The wall itself is the timer's context object, so the call is dropped if the wall is
    // destroyed first.
    QPointer<COrgCamWnd> panel(m_pOrgCamWnd);
    QTimer::singleShot(2000, this, [this, panel] {
        if (panel)
            panel->setOrgGrpWndParent(this);
    });
    m_pOrgCamWnd->show();
    m_pUi->leftVerticalLayout->addWidget(m_pOrgCamWnd);

    connect(m_pOrgCamWnd, &COrgCamWnd::sigIfExpOrg, this, &CLiveWall::OnIsOrgExpSlot);
    connect(m_pOrgCamWnd, &COrgCamWnd::OnItemDkClicked, this, &CLiveWall::OnDevItemDbClicked);
    connect(m_pOrgCamWnd, &COrgCamWnd::sigWndCreate, this, &CLiveWall::slot_OrgWndCreate);
    // The panel asks which cameras play and gets one signal with true for each key of the map, and
    // no signal for the others. The map is walked in place, so a directly connected receiver must
    // not change it.
    connect(m_pOrgCamWnd, &COrgCamWnd::sigEmitPlayingLst, this, [this] {
        for (auto it = m_mapPlyingCam.constBegin(); it != m_mapPlyingCam.constEnd(); ++it)
            emit m_pOrgCamWnd->sigPlayingCamState(it.key(), true);
    });
    connect(m_pOrgCamWnd, &COrgCamWnd::signalModifyChannelName, this, &CLiveWall::onModifyChannelName);
    connect(m_pOrgCamWnd, &COrgCamWnd::sigTabChanged, this, &CLiveWall::slot_OrgCamTabChanged);
    connect(m_pOrgCamWnd, &COrgCamWnd::signalSpreadWithOneKey, this, &CLiveWall::OnSpreadWithOneKey);
}

void CLiveWall::CreateToolBarShowBtn()
{
    // The handle is a child of the wall outside its layouts, so nothing places it automatically:
    // SetToolBarShowBtnVisible() moves it to the bottom centre each time it shows it.
    m_pToolBarShowBtn = new QPushButton(this);
    m_pToolBarShowBtn->setObjectName(QStringLiteral("toolBarShowBtn"));
    m_pToolBarShowBtn->setStyleSheet(
        QStringLiteral("QPushButton{border-image:url(:/PubSkin/image/handle_00.png);background:transparent;}"
                       "QPushButton:hover{border-image:url(:/PubSkin/image/handle_01.png);}"));
    m_pToolBarShowBtn->setFixedSize(kToolBarHandleWidth, kToolBarHandleHeight);
    m_pToolBarShowBtn->setCursor(Qt::PointingHandCursor);
    // Without a focus policy, a click on the handle leaves the keyboard focus where it was, so key
    // presses still go to the same widget.
    m_pToolBarShowBtn->setFocusPolicy(Qt::NoFocus);
    m_pToolBarShowBtn->hide();
    connect(m_pToolBarShowBtn, &QPushButton::clicked, this, [this] {
        m_pToolBarShowBtn->hide();
        SetTopBottomToolBarVisible(true);
        // The filter waits for the mouse to leave the bottom bar and then hides the bars again in
        // full screen. eventFilter() removes it at that moment, so each click on the handle has to
        // install it anew.
        m_pUi->botWnd->installEventFilter(this);
    });
}

bool CLiveWall::ParseCmdLine()
{
    // When the session refuses the command line, the members keep what InitialCrtl() and the
    // constructor gave them and the process goes on; only a parsed line with an invalid host
    // window ends it.
    if (!m_pSession->ParseCmdLine(m_strCmdLine))
        return false;
    m_hParentWnd = m_pSession->parentWnd();
    m_strAppKey = m_pSession->appKey();
    g_pAppKey = m_strAppKey;
    m_pCfgFilePath = m_pSession->cfgPath();
    m_strPhone = m_pSession->phone();
    m_nUserId = m_pSession->userId();
    m_nCompanyId = m_pSession->companyId();

    // A handle of 0 and a handle of a window that no longer exists are treated alike. Only a live
    // window makes the view embedded, which hides its own title bar and with it the dragging and
    // maximizing by title.
    if (m_hParentWnd != 0 && IsWindow(HWND(m_hParentWnd))) {
        m_bEmbedded = true;
        m_pUi->title_widget->hide();
        // The windows' verification-code prompts tell the host window while they are open.
        for (CChildWndPlay* wnd : m_vecPlayWnd)
            wnd->SetHostWnd(m_hParentWnd);
    } else {
        // The host window is gone or was never named: nobody could show or
        // end this live view, and the host is told so by the exit code.
        LW_LOG(5, "CLiveWall::ParseCmdLine", "ParentWnd %lu is no window, the live view ends",
               static_cast<unsigned long>(m_hParentWnd));
        // EndProcess() does not return, so the return below is reached only with a valid host
        // window.
        EndProcess(kExitInvalidParentWnd);
    }
    return true;
}

// Reads the customer's company name. A missing folder or file is a normal case and leaves
// m_strCustCmpyNm as it was, without a log line.
void CLiveWall::readCustomInf()
{
    QString folder = LiveWallUserDir();
    if (!QDir(folder).exists())
        return;
    folder += QStringLiteral("Custom/");
    if (!QDir(folder).exists())
        return;
    QFile file(folder + QStringLiteral("custCfg.xml"));
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QXmlStreamReader reader(&file);
    // A parse error also makes atEnd() true, so a broken file ends the loop, and a name read
    // before the error is kept. The last non-empty value wins: "A", "B" and then an empty one give
    // "B".
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("cmpyName"))
            continue;
        const QString company = reader.attributes().value(QLatin1String("company")).toString();
        if (!company.isEmpty())
            m_strCustCmpyNm = company;
    }
    if (reader.hasError()) {
        LW_LOG(3, "CLiveWall::readCustomInf", "custCfg.xml parse Error:%s Row num:%d Col num:%d byte diff:%d",
               reader.errorString().toLocal8Bit().constData(), int(reader.lineNumber()), int(reader.columnNumber()),
               int(reader.characterOffset()));
    }
    file.close();
}

// Ends the process at once. std::_Exit() runs no destructors and no exit handlers and need not
// flush open streams, so the log and the C streams are flushed by hand first. Code 0 is logged at
// level 3, other codes at level 5.
void CLiveWall::EndProcess(int code)
{
    LW_LOG(code == 0 ? 3 : 5, "CLiveWall::EndProcess", "exit code:%d", code);
    xlogr_Flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

// ---- what the host calls ----

void CLiveWall::SetPlayWndVolumeOpen(bool bShown)
{
    if (bShown) {
        emit ShowWndSignal();
        // The mark is set only by the hiding branch below, and only if the chooser was visible
        // then. One that the user had closed therefore stays closed when the view comes back.
        if (m_pSelPlanWnd && m_bSelPlanWndShown) {
            m_bSelPlanWndShown = false;
            PlaceSelPlanWnd();
            if (m_pOrgCamWnd)
                m_pOrgCamWnd->SetTurningFlag(1);
            m_pSelPlanWnd->show();
        }
        if (m_pSelPlanWnd) {
            m_pSelPlanWnd->updatePopPos();
            m_pSelPlanWnd->setPopShow(1);
        }
        if (m_pTurningTipWnd && m_bOrgWndCreated) {
            // The tip is placed after control has returned to the event loop. delTurningTipWnd()
            // may clear the pointer in between, so the lambda checks it again.
            QTimer::singleShot(5, this, [this]() {
                if (m_pTurningTipWnd)
                    m_pTurningTipWnd->OnPosChangedSlot();
            });
        }
    } else {
        if (m_pOrgCamWnd)
            m_pOrgCamWnd->slot_hideAllSubOrgWgt();
        if (m_pMsgBox && m_pMsgBox->isVisible())
            m_pMsgBox->hide();
        if (m_pSelPlanWnd && m_pSelPlanWnd->isVisible()) {
            m_pSelPlanWnd->hide();
            m_bSelPlanWndShown = true;
        }
        if (m_pSelPlanWnd)
            m_pSelPlanWnd->setPopShow(0);
        emit HideWndSignal();
    }
    // Hiding turns the volume off in each window of the loop, hides its bar and takes sound and
    // talk from it. Showing gives sound and talk back to the bar of the selected window only, and
    // no bar is shown here: the bars' own code or a later event has to do that.
    for (int i = 0; i < m_vecPlayWnd.size() && i < kPlayWndCount; ++i) {
        CChildWndPlay* wnd = m_vecPlayWnd.at(i);
        if (!wnd)
            continue;
        wnd->SetVolumeOpen(bShown);
        CTransParentWnd* bar = wnd->GetTransParentWnd();
        if (bShown) {
            if (i == m_nSelWndIdx) {
                if (bar) {
                    bar->SetSoundActive(true);
                    bar->SetTalkActive(true);
                }
                break;
            }
        } else if (bar) {
            bar->hide();
            bar->SetSoundActive(false);
            bar->SetTalkActive(false);
        }
    }
}

// Hides the floating windows with the module and brings back just those it hid. After two hide
// calls in a row the mark is still true, because an invisible window is skipped, so one show call
// restores the window once.
void CLiveWall::OnModuleChange(bool bShown)
{
    struct Floating
    {
        QWidget* window;
        bool* mark;
    };
    const Floating windows[] = {{m_pScreenTips, &m_bScreenTipsShown},
                                {m_pNewScreenDlg, &m_bNewScreenDlgShown},
                                {m_pModifyScreenDlg, &m_bModifyScreenDlgShown},
                                {m_pDelScreenDlg, &m_bDelScreenDlgShown},
                                {m_pShowCameraInfo, &m_bShowCameraInfoShown}};
    for (const Floating& entry : windows) {
        if (!entry.window)
            continue;
        if (!bShown && entry.window->isVisible()) {
            *entry.mark = true;
            entry.window->hide();
        } else if (bShown && *entry.mark) {
            *entry.mark = false;
            entry.window->show();
        }
    }
}

void CLiveWall::ChangeOpenToken()
{
    // With no camera playing the SDK keeps its present token. OnStopPlayTimerOutSlot() empties
    // this map, so a view that was stopped while hidden counts as playing nothing.
    if (m_mapPlyingCam.isEmpty())
        return;
    // The named string owns the characters until the call has returned; c_str() points into it.
    // Which token is used depends on whether a trusted device is playing.
    const std::string token = bTrustDevPlaying() ? g_pTrustAccessToken.get() : g_pAccessToken.get();
    TavloVistrea::GetInstance()->SetAccessToken(token.c_str());
}

void CLiveWall::setFullWinFlagInitFun()
{
    m_bFullWinFlag = false;
}

void CLiveWall::slot_FullWinDisposeSignal()
{
    m_bFullWinFlag = true;
}

void CLiveWall::updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken)
{
    m_pSession->updateToken(token, refreshToken, accessToken, trustAccessToken);
}

void CLiveWall::slot_UpdateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken)
{
    // The session has already armed the end of the pending refresh.
    emit sig_UpdateToken(token, refreshToken, accessToken, trustAccessToken);
}

void CLiveWall::OnLogOut(QString)
{
}

void CLiveWall::SetVideoLevel(int level)
{
    TavloVistrea::GetInstance()->SetDefVideoLevel(level);
}

void CLiveWall::SetOpenAIFlag(bool bOpen)
{
    m_bOpenAI = bOpen;
}

void CLiveWall::CloseAllVideoRecord()
{
    for (CChildWndPlay* wnd : m_vecPlayWnd) {
        if (wnd)
            wnd->CloseVideoRecord();
    }
}

void CLiveWall::showTurningTipWnd()
{
    // Nothing is done when the tip was dismissed, is already visible, or the camera panel has not
    // yet reported its creation. The same panel flag guards the tip in SetPlayWndVolumeOpen().
    if (!m_pTurningTipWnd || m_pTurningTipWnd->isVisible() || !m_bOrgWndCreated)
        return;
    QTimer::singleShot(500, this, [this]() {
        if (m_pTurningTipWnd)
            m_pTurningTipWnd->OnPosChangedSlot();
    });
}

void CLiveWall::delTurningTipWnd()
{
    if (!m_pTurningTipWnd)
        return;
    CTurningTipWnd* tip = m_pTurningTipWnd;
    // The member is cleared before close(), so placing calls still waiting in a timer, and code
    // run by the close itself, find null and not a window about to delete itself.
    m_pTurningTipWnd = nullptr;
    CCfgAccessor::Instance()->SetCfgIntValue(m_pCfgFilePath, "turning_tip_enable", 0);
    tip->close(); // deletes itself later
}

void CLiveWall::slot_turnBtnClicked()
{
    if (m_pUi->ScreenSelwnd->IsMsgQuickPlayScreen()) {
        ShowModuleTip(1, tr("消息快速预览屏不能轮巡"), true);
        return;
    }
    if (m_pOrgCamWnd)
        m_pOrgCamWnd->slot_hideAllSubOrgWgt();
    // Called for its effect: it makes the chooser if the deferred creation has not happened yet,
    // so m_pSelPlanWnd can be used without a check from here on.
    selPlanWnd();
    PlaceSelPlanWnd();
    // A plan with a valid id in m_curRdTrInf replaces the stored selection that the chooser was
    // made with. Plan and group are set before the plan list is asked for.
    if (m_curRdTrInf.id > 0)
        m_pSelPlanWnd->setSelPlanId(m_curRdTrInf.id);
    if (m_pOrgCamWnd)
        m_pSelPlanWnd->setCurOrgInf(m_pOrgCamWnd->getSelOrgInf());
    m_pSelPlanWnd->slot_getPlanLst();
    if (m_pOrgCamWnd)
        m_pOrgCamWnd->SetTurningFlag(1);
    m_pSelPlanWnd->show();
    m_pSelPlanWnd->raise();
}

// Makes the chooser on the first call and returns the same one afterwards, so its signals are
// connected once. Code that must not create it, such as the placing functions, tests m_pSelPlanWnd
// instead.
SelPlanWnd* CLiveWall::selPlanWnd()
{
    if (m_pSelPlanWnd)
        return m_pSelPlanWnd;
    m_pSelPlanWnd = new SelPlanWnd(this);
    m_pSelPlanWnd->hide();
    m_pSelPlanWnd->setShieldOfflineChecked(m_bExcludeOfflineDev);
    connect(m_pSelPlanWnd, &SelPlanWnd::sigStartRoudTour, this, &CLiveWall::slot_startRoundTour);
    connect(m_pSelPlanWnd, &SelPlanWnd::sigRoudTourExcludeOfflineDev, this, &CLiveWall::SlotRoudTourExcludeOfflineDev);
    // Closing the chooser takes back the turning flag that slot_turnBtnClicked() and
    // SetPlayWndVolumeOpen() set to 1 on the panel when they show it.
    connect(m_pSelPlanWnd, &SelPlanWnd::sigClsClk, this, [this]() {
        if (m_pOrgCamWnd)
            m_pOrgCamWnd->SetTurningFlag(0);
    });
    m_pSelPlanWnd->setCmpyInf(m_nCompanyId, 1);
    m_pSelPlanWnd->setSelPlanId(m_nLastPlanId);
    PlaceSelPlanWnd();
    m_pSelPlanWnd->updatePopPos();
    return m_pSelPlanWnd;
}

// The chooser covers the live view and reaches 70 pixels over the panel's column.
void CLiveWall::PlaceSelPlanWnd()
{
    if (!m_pSelPlanWnd)
        return;
    const QPoint global = mapToGlobal(QPoint(0, 0));
    // For a view 1280 by 720 at x 200 the chooser is 1351 by 722 and starts at x 130. It ends at
    // 1481, one pixel past the view's right edge at 1480.
    m_pSelPlanWnd->resize(width() + 71, height() + 2);
    m_pSelPlanWnd->move(global.x() - 70, global.y());
}

// A disabled layout button counts as a tour too, even while m_bIsTurningPlay is false. Callers
// such as WndMoveFunc() then leave the play windows' bars alone.
bool CLiveWall::IsTurningPlay() const
{
    return m_bIsTurningPlay || !m_pUi->splitwindow_btn->isEnabled();
}

// Uses click() and not setChecked(false), because only a click emits clicked() and so runs
// OnFullScreenBtnClicked(). Escape can arrive from the tip window or from keyPressEvent(); once
// full screen has ended, a second call finds the button unchecked and does nothing.
void CLiveWall::OnEscBtnPressed()
{
    if (m_pUi->fullsrreenbtn->isChecked())
        m_pUi->fullsrreenbtn->click();
}

void CLiveWall::OnCloseBtnClicked()
{
    close();
}

// Takes effect at the next hideEvent(); a countdown that is already running keeps its old length.
void CLiveWall::SetStopPlayTimeOut(int ms)
{
    m_nStopPlayTimeOut = ms;
}

// ---- what the windows and the panel ask ----

CChildWndPlay* CLiveWall::GetPlayWnd(int index) const
{
    // An index out of range gives nullptr, which callers have to check; indices kept from earlier,
    // as in m_vecStopPlayWnd, may no longer have a window.
    if (index < 0 || index >= m_vecPlayWnd.size())
        return nullptr;
    return m_vecPlayWnd.at(index);
}

ScreenSelWgt* CLiveWall::GetScreenSelWgt() const
{
    return m_pUi->ScreenSelwnd;
}

bool CLiveWall::HasVideoTalking() const
{
    for (CChildWndPlay* wnd : m_vecPlayWnd) {
        if (wnd && wnd->HasVideoTalking())
            return true;
    }
    return false;
}

// Index nExceptIndex keeps its talk. A value that is no window index, such as -1, spares none of
// them; DelAllPTZWnd() follows the same rule.
void CLiveWall::CloseAllVideoTalk(int nExceptIndex)
{
    for (int i = 0; i < m_vecPlayWnd.size() && i < kPlayWndCount; ++i) {
        if (i != nExceptIndex && m_vecPlayWnd.at(i))
            m_vecPlayWnd.at(i)->CloseVideoTalk();
    }
}

void CLiveWall::DelAllPTZWnd(int nExceptIndex)
{
    for (int i = 0; i < m_vecPlayWnd.size() && i < kPlayWndCount; ++i) {
        if (i != nExceptIndex && m_vecPlayWnd.at(i))
            emit m_vecPlayWnd.at(i)->DeletePTZWndSig();
    }
}

// Counts the windows whose video is started, over the whole list. This is not m_nCurWndNum, which
// hasPasswdInputWndShow() uses as the limit of its search.
int CLiveWall::GetCurWndNum() const
{
    int started = 0;
    for (CChildWndPlay* wnd : m_vecPlayWnd) {
        if (wnd && wnd->IsVideoStarted())
            ++started;
    }
    return started;
}

bool CLiveWall::hasPasswdInputWndShow() const
{
    // Only the first m_nCurWndNum windows are looked at. The second limit protects the access
    // while the list is shorter than that number.
    for (int i = 0; i < m_nCurWndNum && i < m_vecPlayWnd.size(); ++i) {
        if (m_vecPlayWnd.at(i) && m_vecPlayWnd.at(i)->HasPasswdInputWndShow()) {
            LW_LOG(3, "CLiveWall::hasPasswdInputWndShow", "i:%d", i);
            return true;
        }
    }
    return false;
}

QSize CLiveWall::GetPlayAreaSize() const
{
    return m_pUi->videoarea_widget->size();
}

void CLiveWall::UpdateCamPosFunc(int index, bool bForce)
{
    CChildWndPlay* wnd = index >= 0 && index < kPlayWndCount ? GetPlayWnd(index) : nullptr;
    if (!wnd)
        return;
    // Without bForce, a window that neither plays nor shows its text frame is skipped, so its old
    // camera information stays in the dialog.
    if (!bForce && !wnd->IsPlayStarted() && !wnd->IsTxtFrameVisible())
        return;
    if (m_pShowCameraInfo)
        m_pShowCameraInfo->updateCameraInfo(index, wnd->GetCameraInfo());
}

bool CLiveWall::IsFullScreen() const
{
    return m_pUi->fullsrreenbtn->isChecked();
}

QMap<QString, CAMERA_INFORMATION> CLiveWall::GetCurOrgAllDevMap() const
{
    return m_pOrgCamWnd ? m_pOrgCamWnd->GetCurOrgAllDevMap() : QMap<QString, CAMERA_INFORMATION>();
}

QPoint CLiveWall::getTurnBtnGlobalPos() const
{
    return m_pOrgCamWnd ? m_pOrgCamWnd->getTurnBtnGlobalPos() : QPoint();
}

void CLiveWall::setRdTrAtWndPos()
{
    if (m_pSelPlanWnd) {
        PlaceSelPlanWnd();
        m_pSelPlanWnd->updatePopPos();
    }
    // Here the panel's width counts in full screen too.
    if (m_pChangeChanelNameWin && m_pChangeChanelNameWin->isVisible())
        PlaceOverArea(m_pChangeChanelNameWin, true);
    if (m_pShowCameraInfo && m_pShowCameraInfo->isVisible()) {
        PlaceOverArea(m_pShowCameraInfo, true);
        m_pShowCameraInfo->show();
        m_pShowCameraInfo->raise();
    }
}

// Centres a window over widget_3, counted from the wall's corner plus the panel's width. Wall at
// (100, 50), panel 300, area 1000 by 600, window 400 by 200: x is 100 + 300 + 500 - 200 = 700 and
// y is 50 + 300 - 100 = 250. In full screen without alwaysWithPanel the panel counts as 0 and x is
// 400.
void CLiveWall::PlaceOverArea(QWidget* window, bool alwaysWithPanel) const
{
    const QPoint global = mapToGlobal(QPoint(0, 0));
    const int panel = (alwaysWithPanel || !IsFullScreen()) && m_pOrgCamWnd ? m_pOrgCamWnd->width() : 0;
    const QWidget* area = m_pUi->widget_3;
    const int x = global.x() + panel + area->width() / 2 - window->width() / 2;
    const int y = global.y() + area->height() / 2 - window->height() / 2;
    // A top-level window is moved in screen coordinates, a child in those of its parent. A widget
    // without a parent is a window, so parentWidget() is not null in the other branch.
    if (window->isWindow())
        DesktopWindows::move(window, QPoint(x, y));
    else
        window->move(window->parentWidget()->mapFromGlobal(QPoint(x, y)));
}

void CLiveWall::SetToolBarShowBtnVisible(bool bVisible)
{
    if (!bVisible) {
        m_pToolBarShowBtn->hide();
        return;
    }
    // The handle is for full screen only, and only while both bars are hidden. Asking for it in
    // another state is not an error.
    if (!m_pUi->fullsrreenbtn->isChecked())
        return;
    if (m_pUi->frame->isVisible() || m_pUi->botWnd->isVisible()) {
        m_pToolBarShowBtn->hide();
        return;
    }
    // The test uses the corner of the screen under the wall's centre, or (0, 0) if there is none.
    // On a second screen at x 1920, with a wall 1920 by 1080, the cursor must be between 1920 and
    // 3840 across and within kHandleZoneHeight above 1080. Outside that zone the handle is left as
    // it is.
    const QScreen* screen = QGuiApplication::screenAt(mapToGlobal(rect().center()));
    const QPoint corner = screen ? screen->geometry().topLeft() : QPoint(0, 0);
    const QPoint cursor = QCursor::pos();
    const int w = width();
    const int h = height();
    if (corner.x() <= cursor.x() && cursor.x() <= corner.x() + w && corner.y() + h - kHandleZoneHeight <= cursor.y()
        && cursor.y() <= corner.y() + h) {
        m_pToolBarShowBtn->move((w - m_pToolBarShowBtn->width()) / 2, h - m_pToolBarShowBtn->height());
        m_pToolBarShowBtn->show();
        m_pToolBarShowBtn->raise();
    }
}

void CLiveWall::WndMoveFunc()
{
    emit MainWndPosChanged();
    // The bars are placed by the screen position of their play windows, so they do not follow the
    // wall by themselves. This comes before the check for a resize below, which may return early.
    if (!IsTurningPlay()) {
        for (CChildWndPlay* wnd : m_vecPlayWnd) {
            if (wnd && wnd->GetTransParentWnd())
                wnd->GetTransParentWnd()->move(wnd->mapToGlobal(QPoint(0, 0)));
            if (wnd)
                wnd->MovePTZWnd();
        }
    }
    // A resize re-placed the windows below; the move that comes with it
    // needs them placed again only when it brought the live view to another
    // place on the screen. Embedded in the launcher's window the live view
    // hears of its new place after the resize, and a resize alone (the
    // launcher's right edge dragged) leaves the flag for the next move.
    if (m_bResized) {
        m_bResized = false;
        if (mapToGlobal(QPoint(0, 0)) == m_ptResizedAt)
            return;
    }
    if (m_pOrgCamWnd && m_hParentWnd != 0)
        m_pOrgCamWnd->moveOrgGrpWnd();
    if (m_pUi->splitwnd->isVisible()) {
        const QSize area = m_pUi->videoarea_widget->size();
        // Keeps the chooser at a fixed distance from the bottom right corner: in an area of 1280
        // by 720 it goes to (960, 530). resizeEvent() uses the same offsets, and the two have to
        // stay equal.
        m_pUi->splitwnd->move(area.width() - 320, area.height() - 190);
    }
    if (m_pMsgBox && m_pMsgBox->isVisible()) {
        const QPoint global = mapToGlobal(QPoint(0, 0));
        m_pMsgBox->move(m_pMsgBox->parentWidget()->mapFromGlobal(
            global + QPoint((width() - m_pMsgBox->width()) / 2, (height() - m_pMsgBox->height()) / 2)));
    }
    setRdTrAtWndPos();
    // The camera information window is not in this list because setRdTrAtWndPos() has just placed
    // it. resizeEvent() does not call that function and so lists it itself.
    for (QWidget* window : {static_cast<QWidget*>(m_pScreenTips), static_cast<QWidget*>(m_pNewScreenDlg),
                            static_cast<QWidget*>(m_pModifyScreenDlg), static_cast<QWidget*>(m_pDelScreenDlg)}) {
        if (window && window->isVisible())
            PlaceOverArea(window, true);
    }
}

// ---- the stop-all timer ----

void CLiveWall::hideEvent(QHideEvent* event)
{
    // Playing goes on for m_nStopPlayTimeOut after the view is hidden. Each hide starts the full
    // time again, and an embedded view that is shown in time keeps its streams, because
    // showEvent() stops the timer.
    if (m_pStopPlayTimer->isActive()) {
        LW_LOG(3, "CLiveWall::hideEvent", "m_pStopPlayTimer->stop");
        m_pStopPlayTimer->stop();
    }
    LW_LOG(3, "CLiveWall::hideEvent", "m_pStopPlayTimer->start");
    m_pStopPlayTimer->start(m_nStopPlayTimeOut);
    QWidget::hideEvent(event);
}

void CLiveWall::OnStopPlayTimerOutSlot()
{
    // The timer repeats, so it has to be stopped here. A second run would clear the list below,
    // and windows that have stopped by then would not be noted again, leaving showEvent() nothing
    // to restart.
    if (m_pStopPlayTimer->isActive()) {
        LW_LOG(3, "CLiveWall::OnStopPlayTimerOutSlot", "m_pStopPlayTimer->stop");
        m_pStopPlayTimer->stop();
    }
    m_vecStopPlayWnd.clear();
    for (int i = 0; i < m_vecPlayWnd.size() && i < kPlayWndCount; ++i) {
        CChildWndPlay* wnd = m_vecPlayWnd.at(i);
        if (!wnd || !wnd->IsVideoStarted())
            continue;
        // The index and not the pointer is kept; showEvent() looks the window up again and starts
        // it.
        m_vecStopPlayWnd.append(wnd->GetWndIndex());
        // The engine stops on its own thread; the window hears it as a stopped state.
        if (CPlayThread* engine = wnd->GetPlayThread())
            emit engine->StopPlaySig(true);
    }
    LW_LOG(3, "CLiveWall::OnStopPlayTimerOutSlot", "m_bIsTurningPlay:%d", int(m_bIsTurningPlay));
    // The tour stands still until the view is shown again: no page is asked
    // for and none is played meanwhile.
    if (m_bIsTurningPlay && m_pTurningTimer)
        holdTour();
    // From here on the wall reports no playing camera to the panel, and ChangeOpenToken() does
    // nothing until the map is filled again.
    m_mapPlyingCam.clear();
}

void CLiveWall::showEvent(QShowEvent* event)
{
    if (m_hParentWnd != 0) {
        if (m_pStopPlayTimer->isActive()) {
            LW_LOG(3, "CLiveWall::showEvent", "m_pStopPlayTimer->stop");
            m_pStopPlayTimer->stop();
        }
        // The named object lives to the end of this block, so it spans the StartPlay() calls and
        // releaseTour(). An unnamed temporary would end before the loop.
        const CWindowStartQueue::Batch startInTurns;
        for (int index : qAsConst(m_vecStopPlayWnd)) {
            if (CChildWndPlay* wnd = GetPlayWnd(index))
                wnd->StartPlay(false);
        }
        // Emptied so that the next show does not start the same windows again. If the view came
        // back before the time-out, the list holds nothing new to start.
        m_vecStopPlayWnd.clear();
        LW_LOG(3, "CLiveWall::showEvent", "m_bIsTurningPlay:%d", int(m_bIsTurningPlay));
        if (m_bIsTurningPlay && m_pTurningTimer) {
            LW_LOG(3, "CLiveWall::showEvent", "m_pTurningTimer->blockSignals(false)");
            // A QTimer with blocked signals emits no timeout(), so the block is lifted before the
            // tour is released.
            m_pTurningTimer->blockSignals(false);
            releaseTour();
        }
    }
    // Qt's own mark for a widget that is mapped on the screen, set here by hand; changeEvent()
    // sets it too when the window state changes to one that is not minimized.
    setAttribute(Qt::WA_Mapped);
    QWidget::showEvent(event);
}

// ---- the widget's own events ----

void CLiveWall::resizeEvent(QResizeEvent* event)
{
    // Without a host window only the base class acts: nothing is placed and WndSizeChangedSignal()
    // is not emitted.
    if (m_hParentWnd == 0) {
        QWidget::resizeEvent(event);
        return;
    }
    LW_LOG(3, "CLiveWall::resizeEvent", "resizeEvent");
    m_bResized = true;
    // WndMoveFunc() compares this place with the one at the next move and skips its placing when
    // they are equal, as the windows have been placed here already.
    m_ptResizedAt = mapToGlobal(QPoint(0, 0));
    if (m_pOrgCamWnd)
        m_pOrgCamWnd->moveOrgGrpWnd();
    if (m_pUi->splitwnd->isVisible()) {
        const QSize area = m_pUi->videoarea_widget->size();
        m_pUi->splitwnd->move(area.width() - 320, area.height() - 190);
    }
    if (m_pChangeChanelNameWin && m_pChangeChanelNameWin->isVisible())
        PlaceOverArea(m_pChangeChanelNameWin, true);
    if (m_pTurningWnd && m_pTurningWnd->isVisible())
        m_pTurningWnd->resize(m_pUi->leftwidget->size());
    if (m_pSelPlanWnd) {
        PlaceSelPlanWnd();
        m_pSelPlanWnd->updatePopPos();
    }
    if (m_pMsgBox && m_pMsgBox->isVisible()) {
        const QPoint global = mapToGlobal(QPoint(0, 0));
        m_pMsgBox->move(m_pMsgBox->parentWidget()->mapFromGlobal(
            global + QPoint((width() - m_pMsgBox->width()) / 2, (height() - m_pMsgBox->height()) / 2)));
    }
    for (QWidget* window : {static_cast<QWidget*>(m_pShowCameraInfo), static_cast<QWidget*>(m_pScreenTips),
                            static_cast<QWidget*>(m_pNewScreenDlg), static_cast<QWidget*>(m_pModifyScreenDlg),
                            static_cast<QWidget*>(m_pDelScreenDlg)}) {
        if (window && window->isVisible())
            PlaceOverArea(window, true);
    }
    emit WndSizeChangedSignal();
    QWidget::resizeEvent(event);
}

// Returning true keeps an event from the watched widget. The filter serves two widgets: the layout
// chooser for its whole life, and the bottom bar only from a click on the handle until the mouse
// leaves it.
bool CLiveWall::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pUi->splitwnd) {
        switch (event->type()) {
        case QEvent::Show:
            m_bLayoutChooserShown = true;
            for (CChildWndPlay* wnd : m_vecPlayWnd)
                if (wnd && wnd->GetTransParentWnd())
                    wnd->GetTransParentWnd()->hide();
            // The chooser needs the focus when it opens, because the FocusOut case below is what
            // closes it when the user turns to something else.
            m_pUi->splitwnd->setFocus();
            return true;
        case QEvent::Hide:
            m_bLayoutChooserShown = false;
            break;
        // Presses are swallowed and the choice is made on release. A press passed on could reach
        // mousePressEvent() of the wall, which hides the chooser before the release arrives.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::MouseButtonRelease: {
            // An item is its picture, its name and the gap between them.
            const QPoint at = static_cast<QMouseEvent*>(event)->pos();
            const QList<QAbstractButton*> labels = m_pSplitLabelGroup->buttons();
            for (QAbstractButton* label : labels) {
                // Picture and name belong together by the same id in their two groups; a name
                // without a picture is skipped. With a picture over y 10 to 50 and a name over y
                // 56 to 72, a release at y 53 in the gap still lies in the united rectangle and
                // clicks the name.
                QAbstractButton* icon = m_pSplitIconGroup->button(m_pSplitLabelGroup->id(label));
                if (icon && icon->geometry().united(label->geometry()).contains(at)) {
                    label->click();
                    break;
                }
            }
            return true;
        }
        case QEvent::FocusOut:
            m_pUi->splitwnd->hide();
            return true;
        default:
            break;
        }
    } else if (watched == m_pUi->botWnd) {
        if (event->type() == QEvent::Leave) {
            // The bars are hidden again only in full screen, but the filter is removed in either
            // case.
            if (m_pUi->fullsrreenbtn->isChecked())
                SetTopBottomToolBarVisible(false);
            m_pUi->botWnd->removeEventFilter(this);
            return true;
        }
        if (event->type() == QEvent::Show) {
            m_pToolBarShowBtn->hide();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CLiveWall::mousePressEvent(QMouseEvent* event)
{
    // Title dragging exists only for a view that is neither embedded nor in full screen.
    // geometry() is in the coordinates of the title's parent, so the position is mapped there
    // before the test.
    if (!m_bEmbedded && !m_pUi->fullsrreenbtn->isChecked()
        && m_pUi->title_widget->geometry().contains(m_pUi->title_widget->parentWidget()->mapFrom(this, event->pos()))) {
        m_bTitleDrag = true;
        m_ptTitlePress = event->globalPos();
    }
    // A press that reaches the wall counts as a click outside: it closes the layout chooser and
    // the panel's group windows.
    if (m_pUi->splitwnd->isVisible())
        m_pUi->splitwnd->hide();
    if (m_pOrgCamWnd)
        m_pOrgCamWnd->slot_hideAllSubOrgWgt();
    QWidget::mousePressEvent(event);
}

void CLiveWall::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_bEmbedded && !m_pUi->fullsrreenbtn->isChecked()
        && m_pUi->title_widget->geometry().contains(m_pUi->title_widget->parentWidget()->mapFrom(this, event->pos())))
        m_pUi->maxbtn->click();
}

void CLiveWall::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_bTitleDrag) {
        PostMessage(HWND(m_hParentWnd), WM_MODULE_MOUSE_RELEASE, 1, LPARAM(winId()));
        m_bTitleDrag = false;
    }
    QWidget::mouseReleaseEvent(event);
}

// InitializeFunc() turns mouse tracking on, so this also runs without a button held. In full
// screen a move over the wall is enough to make its window the active one.
void CLiveWall::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pUi->fullsrreenbtn->isChecked())
        activateWindow();
    QWidget::mouseMoveEvent(event);
}

void CLiveWall::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        OnEscBtnPressed();
    QWidget::keyPressEvent(event);
}

void CLiveWall::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        setAttribute(Qt::WA_Mapped);
    QWidget::changeEvent(event);
}

// The bars are hidden before the wall, then each started window is told to stop. EndProcess()
// comes last, since it does not return and code after it would not run.
void CLiveWall::closeEvent(QCloseEvent* event)
{
    for (CChildWndPlay* wnd : m_vecPlayWnd) {
        if (wnd && wnd->GetTransParentWnd())
            wnd->GetTransParentWnd()->hide();
    }
    hide();
    for (CChildWndPlay* wnd : m_vecPlayWnd) {
        if (wnd && wnd->IsVideoStarted())
            wnd->StopPlay(false, true);
    }
    event->accept();
    EndProcess(0);
}
