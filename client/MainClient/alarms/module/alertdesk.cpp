/*
 * Runs the alarm message window that a host embeds: its construction, the operations the host
 * calls on it, and its timer, mouse, key and window events. A construction string of key and value
 * pairs fills the shared session values, and the services and widgets set up afterwards draw on
 * them. Hiding the module notes in flags which of its separate windows were open, and showing it
 * again reads and clears those flags. Running requests are found through m_mapBusy, which holds a
 * timer id under each request's name.
 */
#include "alertdesk.h"
#include "ui_alertdesk.h"

#include "desktopwindows.h"
#include "screenwin.h"

#include "alarmmsgbox.h"
#include "alarmmsgwnd.h"
#include "alarmviewsglobals.h"
#include "alertdeskglobals.h"
#include "cmdlinesplit.h"
#include "bigpicwgt.h"
#include "butlblwgt.h"
#include "commonfunc.h"
#include "httpclient.h"
#include "listctrl.h"
#include "moduleglobals.h"
#include "playthread.h"
#include "sessionrefresh.h"
#include "cussliderwnd.h"
#include "tavlovistrea.h"
#include "windowmessages.h"
#include "winmsg.h"
#include "xlogr.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
} // namespace

// The prefix takes two values of its own, so each call passes __LINE__ and the function name
// first, ahead of the values for its own format. That format must be a string literal, because it
// is joined to the prefix at compile time. The func parameter is not printed.
#define AD_LOG(level, func, ...) xlogr_Print((level), kAlertDeskLogModule, "<%d>\t<%s>," __VA_ARGS__)

AlertDesk::AlertDesk(QString cmdLine, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::AlertDeskClass)
    , m_strCmdLine(std::move(cmdLine))
    , m_pScrInf(new ScreenWinInfo)
    , m_pScrCamInfo(new CAMERA_INFORMATION)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    setObjectName(QStringLiteral("AlertDeskClass"));
    ui->setupUi(this);
    m_pNetMgr = new QNetworkAccessManager(this);
    // The manager does not follow redirects by itself: such a reply arrives in
    // serviceRequestFinished like any other.
    m_pNetMgr->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(m_pNetMgr, &QNetworkAccessManager::finished, this, &AlertDesk::serviceRequestFinished);
    m_nPermissionPasses = 0;
    // The permission query leaves from InitCtrl once the construction string
    // has given the server address.
    InitCtrl();
}

AlertDesk::~AlertDesk()
{
    // A refresh of the desk's still under way ends with it: no reply will come.
    if (m_bSessionRefresh)
        CSessionRefresh::instance()->end(false);
    // The child widgets are destroyed only later, by the QWidget destructor. Taking the filter off
    // here keeps their last events away from a desk that is already half gone.
    ui->recordArea->removeEventFilter(this);
    if (m_pLoadingMovie)
        m_pLoadingMovie->stop();
    // The movie was made without a parent, so nothing else deletes it.
    delete m_pLoadingMovie;
    m_pLoadingMovie = nullptr;
    delete ui;
}

void AlertDesk::Record(const QString& call)
{
    m_callLog << call;
}

// Searches from the end, so the latest entry wins when a key was noted twice: after "NewWnd:0" and
// "NewWnd:1" the answer is "1". The colon belongs to the prefix, which keeps a key from matching a
// longer one that starts alike. An unknown key gives an empty text, and so do the secrets, which
// ParseCmdLine keeps out of the list.
QString AlertDesk::Value(const QString& key) const
{
    const QString prefix = key + QLatin1Char(':');
    for (int i = m_items.size() - 1; i >= 0; --i)
        if (m_items.at(i).startsWith(prefix))
            return m_items.at(i).mid(prefix.size());
    return QString();
}

QString AlertDesk::Token() const { return QString::fromStdString(g_pToken.get()); }
QString AlertDesk::SessionRefreshToken() const { return QString::fromStdString(g_pRefreshToken.get()); }
QString AlertDesk::AccessToken() const { return QString::fromStdString(g_pAccessToken.get()); }
QString AlertDesk::TrustAccessToken() const { return QString::fromStdString(g_pTrustAccessToken.get()); }

// The last refresh is stamped anew from the new clock, since a time taken from the old one could
// not be compared with it.
void AlertDesk::setClock(std::function<qint64()> nowMs)
{
    m_clock = std::move(nowMs);
    m_dtLastRefresh = m_clock();
}

void AlertDesk::setTimeOutLengths(int listMs, int refreshMs, int refreshReleaseMs)
{
    m_nListTimeOutMs = listMs;
    m_nRefreshTimeOutMs = refreshMs;
    m_nRefreshReleaseMs = refreshReleaseMs;
}

bool AlertDesk::HostIsWindow() const
{
    return m_hParentWnd != 0 && IsWindow(HWND(m_hParentWnd));
}

// Posted, not sent: the call returns without waiting for the host to handle the message. Without a
// host handle nothing happens.
void AlertDesk::PostToHost(unsigned int message, quintptr wParam, qintptr lParam)
{
    if (m_hParentWnd)
        PostMessage(HWND(m_hParentWnd), message, WPARAM(wParam), LPARAM(lParam));
}

// ---- construction ----

bool AlertDesk::ParseCmdLine()
{
    // Returns before the host check at the end, so an empty string neither embeds the desk nor
    // queues its close.
    if (m_strCmdLine.isEmpty())
        return false;
    // Split as local 8-bit text, the form in which the shared values are kept and later handed on.
    const std::string local = m_strCmdLine.toLocal8Bit().toStdString();
    for (const std::string& item : SplitString(local, ";")) {
        // A piece without a colon leaves the key empty: it matches no known key.
        std::string rawKey;
        std::string rawValue;
        SplitKeyValue(item, rawKey, rawValue);
        const QString key = QString::fromLocal8Bit(rawKey.c_str());
        const QByteArray value = QByteArray::fromStdString(rawValue);
        static const QStringList known{"ParentWnd", "Token", "RefreshToken", "ServerUrl", "Appkey", "AccessToken",
                                       "TrustAccessToken", "AesKey", "CfgPath", "NewWnd", "PushedMsgId",
                                       "DcLogUrl", "CmDclogUrl"};
        if (!known.contains(key))
            continue;
        // An empty value leaves the shared value as it was instead of clearing it. CfgPath goes
        // on, because its empty value asks for the default file below.
        if (value.isEmpty() && key != QLatin1String("CfgPath")) {
            const bool quiet = key == QLatin1String("TrustAccessToken") || key == QLatin1String("DcLogUrl")
                || key == QLatin1String("CmDclogUrl");
            AD_LOG(quiet ? 5 : 3, "AlertDesk::ParseCmdLine", "%s is empty", __LINE__, "AlertDesk::ParseCmdLine",
                   key.toUtf8().constData());
            continue;
        }
        const std::string v = value.toStdString();
        // Secrets stay out of the diagnostics list and the log.
        const bool secret = key == QLatin1String("Token") || key == QLatin1String("RefreshToken")
            || key == QLatin1String("AccessToken") || key == QLatin1String("TrustAccessToken")
            || key == QLatin1String("AesKey") || key == QLatin1String("Appkey");
        if (!secret)
            m_items << key + QLatin1Char(':') + QString::fromLocal8Bit(value);
        if (key == QLatin1String("ParentWnd")) {
            // Only the leading digits count: "1234abc" gives 1234 and "0x1F" gives 0. With no
            // digit at all, or a number beyond 64 bits, ok is false and the handle becomes 0,
            // which HostIsWindow takes as no host.
            int digits = 0;
            while (digits < value.size() && value.at(digits) >= '0' && value.at(digits) <= '9')
                ++digits;
            bool ok = false;
            const qulonglong hwnd = value.left(digits).toULongLong(&ok);
            m_hParentWnd = ok ? quintptr(hwnd) : 0;
            AD_LOG(3, "", "ParentWnd %llu", __LINE__, "AlertDesk::ParseCmdLine", qulonglong(m_hParentWnd));
        } else if (key == QLatin1String("Token")) {
            g_pToken = v;
        } else if (key == QLatin1String("RefreshToken")) {
            g_pRefreshToken = v;
        } else if (key == QLatin1String("ServerUrl")) {
            g_pServerUrl = v;
        } else if (key == QLatin1String("Appkey")) {
            g_pAppkey = v;
        } else if (key == QLatin1String("AccessToken")) {
            g_pAccessToken = v;
        } else if (key == QLatin1String("TrustAccessToken")) {
            g_pTrustAccessToken = v;
        } else if (key == QLatin1String("AesKey")) {
            g_pAesKey = v;
        } else if (key == QLatin1String("CfgPath")) {
            if (!value.isEmpty()) {
                g_pCfgPath = v;
            } else {
                // Beside the library: ../KVF/default/global_cfg.cfg
                const QString dir = QString::fromLocal8Bit(GetModulePath().c_str()) + QStringLiteral("../KVF/default");
                const QString file = dir + QStringLiteral("/global_cfg.cfg");
                if (QFileInfo::exists(dir) && QFileInfo(file).isFile())
                    g_pCfgPath = QDir::cleanPath(file).toLocal8Bit().toStdString();
                else
                    AD_LOG(3, "", "no settings file at %s", __LINE__, "AlertDesk::ParseCmdLine",
                           file.toLocal8Bit().constData());
            }
        } else if (key == QLatin1String("NewWnd")) {
            AD_LOG(3, "", "NewWnd %d", __LINE__, "AlertDesk::ParseCmdLine", value.toInt() ? 1 : 0);
        } else if (key == QLatin1String("PushedMsgId")) {
            // Read as a signed int and widened with its sign, so "-1" becomes all bits set, the
            // value that stands for no message. Text that is no int gives 0.
            bool ok = false;
            const int id = value.toInt(&ok);
            m_nPushMsgId = quint64(qint64(ok ? id : 0));
        } else if (key == QLatin1String("DcLogUrl")) {
            CHttpClient::getInstance()->SetDcLogUrl(QString::fromLocal8Bit(value));
        } else if (key == QLatin1String("CmDclogUrl")) {
            CHttpClient::getInstance()->SetCmDcLogUrl(QString::fromLocal8Bit(value));
        }
    }
    // Done after the loop, so ParentWnd may stand anywhere in the string.
    if (HostIsWindow()) {
        m_bEmbedded = true;
        ui->title_widget->hide();
        if (m_bMaximized) {
            ui->maxbtn->setChecked(false);
            m_bMaximized = false;
        }
    } else {
        // Not in a window of the host: close once the constructor has returned
        // and the host has connected to us.
        AD_LOG(4, "", "no host window: closing", __LINE__, "AlertDesk::ParseCmdLine");
        QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
    }
    return true;
}

// The order matters. The construction string is read before the permission query and the SDK
// setup, which need the server address, app key and token it brings. The first list update comes
// last, when the list, its signals and the loading movie it may touch are all in place.
void AlertDesk::InitCtrl()
{
    m_pLoadingMovie = new QMovie(QStringLiteral(":/Skin/main/loading.gif"));
    m_nPageSize = 30;
    ui->rghtStkWgt->setCurrentWidget(ui->orgPage);
    ui->leftTabWidget->setCurrentWidget(ui->CutForm);
    ParseCmdLine();
    HttpGetPermisssion();

    connect(ui->closebtn, &QPushButton::clicked, this, &AlertDesk::OnCloseBtnClicked);
    connect(ui->maxbtn, &QCheckBox::clicked, this, &AlertDesk::OnMaxNormalClicked);
    connect(ui->minbtn, &QPushButton::clicked, this, &QWidget::showMinimized);
    // Each paging button exists twice in the form; both copies drive the same handler.
    for (QPushButton* b : {ui->CutForm_firstPageBtn, ui->CutForm_firstPageBtn_Delete_2})
        connect(b, &QPushButton::clicked, this, &AlertDesk::OnCutFromFirsPageClicked);
    for (QPushButton* b : {ui->CutForm_prePageBtn, ui->CutForm_prePageBtn_Delete_2})
        connect(b, &QPushButton::clicked, this, &AlertDesk::OnCutFromPrePageClicked);
    for (QPushButton* b : {ui->CutForm_nextPageBtn, ui->CutForm_nextPageBtn_Delete_2})
        connect(b, &QPushButton::clicked, this, &AlertDesk::OnCutFromResNextPageClicked);
    for (QPushButton* b : {ui->CutForm_lastPageBtn, ui->CutForm_lastPageBtn_Delete_2})
        connect(b, &QPushButton::clicked, this, &AlertDesk::OnCutFromResLastPageClicked);
    connect(ui->selectAllCheck, &QCheckBox::clicked, this, &AlertDesk::CutFromSetDeleteAllCheck);
    connect(ui->CutForm_deleteOkBtn, &QPushButton::clicked, this, &AlertDesk::CutFromDeleteOk);
    connect(ui->CutForm_deleteCancelBtn, &QPushButton::clicked, this, &AlertDesk::CutFromDeleteCancel);
    connect(ui->CutForm_FreshBtn, &QPushButton::clicked, this, &AlertDesk::CutFromLoadFaildReset);

    qRegisterMetaType<ALARM_INFO_STRUCT>("alarm_info_struct");
    qRegisterMetaType<std::string>("string");
    qRegisterMetaType<CAlarmMsgWnd*>("CAlarmMsgWnd");

    m_pListCtrl = new CListCtrl(ui->CutForm_MiddleShowPage);
    auto* listLayout = new QVBoxLayout(ui->CutForm_MiddleShowPage);
    listLayout->setSpacing(0);
    listLayout->setContentsMargins(10, 0, 0, 0);
    listLayout->addWidget(m_pListCtrl);
    m_pListCtrl->show();
    connect(m_pListCtrl, &CListCtrl::sigItemPressed, this, &AlertDesk::slot_msgItemPressed);
    connect(m_pListCtrl, &CListCtrl::sigListFilterClick, this, &AlertDesk::OnFilterBtnClicked);
    connect(m_pListCtrl, &CListCtrl::sigListDeleteByQueue, this, &AlertDesk::OnListDeleteByQueueFunc);
    connect(m_pListCtrl, &CListCtrl::sigListSetAllRead, this, &AlertDesk::slot_listSetAllRead);
    connect(m_pListCtrl, &CListCtrl::sigListIsSetAllChecked, this, &AlertDesk::slot_ListIsSetAllChecked);
    connect(m_pListCtrl, &CListCtrl::sigRgtClk, this, &AlertDesk::slot_showRgtClkMsgBox);
    connect(m_pListCtrl, &CListCtrl::sigTokenLoss, this, &AlertDesk::RefreshToken);
    connect(m_pListCtrl, &CListCtrl::sigReloadPage, this, &AlertDesk::CutFromLoadFaildReset);
    // The header and the host's badge follow the platform's count after a read or a delete.
    connect(m_pListCtrl, &CListCtrl::sigUnreadChanged, this, &AlertDesk::OnUpdateNotReadFunc);

    // The SDK gets its app key first, then the access token, and only then is the clip set up.
    // This Init is paired with the one FiniLib in closeEvent.
    TavloVistrea* sdk = TavloVistrea::GetInstance();
    sdk->Init(g_pAppkey.get().c_str());
    sdk->SetAccessToken(g_pAccessToken.get().c_str());
    InitClip();

    InItMsgGetFlame();

    ui->msgNoteLbl->hide();
    ui->refshPicPushBut->hide();
    ui->butLblWgt->ShowButton(true);
    ui->recordNothingLab->hide();
    ui->rePlyBut->hide();
    ui->orgLabel->hide();
    ui->label_9->hide();
    ui->picNtRtyWgt->resize(300, 171);
    ui->picLab->setGeometry(0, 0, 300, 171);
    connect(ui->butLblWgt, &ButLblWgt::sigButClked, this, &AlertDesk::OnMsgRecordBtnClicked);
    connect(ui->rePlyBut, &QPushButton::clicked, this, &AlertDesk::OnMsgRecordBtnClicked);
    connect(ui->bigPicBut, &QPushButton::clicked, this, &AlertDesk::slot_showBigPicBut);
    connect(ui->QuickPlay, &QPushButton::clicked, this, &AlertDesk::slot_quickPlay);

    m_pBigPicWgt = new BigPicWgt(this);
    m_pBigPicWgt->hide();
    // The clip's bar, a window of its own, gives way to the big picture.
    m_pBigPicWgt->installEventFilter(this);
    InitPicture();

    m_pToastTimer = new QTimer(this);
    m_pToastTimer->setSingleShot(true);
    connect(m_pToastTimer, &QTimer::timeout, this, &AlertDesk::slot_toastTmout);
    // Qt::ToolTip makes the label a window of its own even though the desk is its parent. It
    // therefore does not move with the desk, and WndMoveFunc has to centre it again.
    m_pToastWnd = new QLabel(tr("最多仅可同时删除100条消息"), this, Qt::ToolTip | Qt::FramelessWindowHint);
    m_pToastWnd->setObjectName(QStringLiteral("toastWnd"));
    m_pToastWnd->setAlignment(Qt::AlignCenter);
    m_pToastWnd->setTextFormat(Qt::PlainText); // messages may carry the service's words
    m_pToastWnd->setFixedSize(244, 32);
    m_pToastWnd->setStyleSheet(QStringLiteral("background:rgba(0,0,0,180);color:white;border-radius:4px;"));
    m_pToastWnd->hide();

    if (!m_pScreenWin) {
        m_pScreenWin = new ScreenWin(this);
        m_pScreenWin->hide();
        connect(m_pScreenWin, &ScreenWin::sigChangeInfo, this, &AlertDesk::slot_acceptScreenWinInfo);
        connect(m_pScreenWin, &ScreenWin::sigCloseSignal, this, &AlertDesk::OnFilterPanelClosed);
    }
    connect(ui->CutForm_Btn, &QPushButton::clicked, this, &AlertDesk::OnFilterPanelOpen);
    connect(CHttpClient::getInstance(), &CHttpClient::FindCamInfoSignal, this, &AlertDesk::slot_accpetFidCamInfoSignal);
    // One refresh serves the desk and the module's client (the camera panel's):
    // the host hears of the tokens whichever of them refreshed.
    connect(CHttpClient::getInstance(), &CHttpClient::sigUpdateToken, this, &AlertDesk::sig_UpdateToken);
    connect(CSessionRefresh::instance(), &CSessionRefresh::ended, this, &AlertDesk::SessionRefreshEnded);

    // Set before the first list update, so that a refresh interval is never measured from an unset
    // time.
    m_dtLastRefresh = nowMs();
    OnUpdateCutFromMsg();
}

// The refresh bar for pushed alarms, hidden until one arrives.
void AlertDesk::InItMsgGetFlame()
{
    m_nPushedMsgCnt = 0;
    m_pMsgFlameBtn = new QPushButton(ui->leftFrame);
    m_pMsgFlameBtn->setObjectName(QStringLiteral("msgFlameBtn"));
    m_pMsgFlameBtn->setStyleSheet(
        QStringLiteral("background-color: rgba(255, 119, 28, 204);color: #FFFFFF;font: 14px \"Microsoft YaHei\";"));
    // Placed by hand rather than in a layout: the bar floats over the left side, and nothing
    // shifts when it appears or goes.
    m_pMsgFlameBtn->setGeometry(0, 40, 296, 35);
    m_pMsgFlameBtn->setCursor(Qt::PointingHandCursor);
    m_pMsgFlameBtn->hide();
    connect(m_pMsgFlameBtn, &QPushButton::clicked, this, &AlertDesk::OnMsgFlameBtnClicked);
}

// ---- host operations ----

void AlertDesk::setShowWin()
{
    Record(QStringLiteral("setShowWin()"));
    ui->leftTabWidget->setCurrentWidget(ui->CutForm);
}

// Works in global coordinates, because the windows it places are top-level ones. A 244 x 32 toast
// over a 1360 x 768 module at (100, 50) goes to x = 100 + 1116 / 2 = 658 and y = 50 + 736 / 2 =
// 418. A window larger than the module sticks out equally on both sides.
void AlertDesk::CentreOnModule(QWidget* window)
{
    const QPoint p = mapToGlobal(QPoint(0, 0));
    window->move(p.x() + (width() - window->width()) / 2, p.y() + (height() - window->height()) / 2);
}

// The host calls this when it has moved. Child widgets travel along by themselves, but the clip's
// floating bar, the big picture, the filter panel, the toast and the boxes are separate windows,
// so each visible one is placed again here. Hidden ones are skipped.
void AlertDesk::WndMoveFunc()
{
    Record(QStringLiteral("WndMoveFunc()"));
    emit MainWndPosChanged();
    if (m_pTransSlider && m_pTransSlider->IsFloating() && m_pTransSlider->isVisible())
        PlaceCusSlider();
    if (m_pBigPicWgt && m_pBigPicWgt->isVisible()) {
        // The big picture covers the inside of the host, not just the module. QWidget::find knows
        // only widgets of this process; for any other host it returns null and the picture stays
        // where it is.
        if (QWidget* host = QWidget::find(WId(m_hParentWnd))) {
            DesktopWindows::setGeometry(m_pBigPicWgt, QRect(host->mapToGlobal(QPoint(0, 0)), host->size()));
        }
    }
    if (m_pScreenWin && m_pScreenWin->isVisible()) {
        setScrnWndSzPos();
        m_pScreenWin->SetSelCamWndPos(0, 0);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{m_pToastWnd, m_pNoSelMsgBox, m_pNoPermMsgBox, m_pDelMsgBox,
                                                      m_pHintMsgBox})
        if (w && w->isVisible())
            CentreOnModule(w);
}

// With 1 the module only steps behind another tab: its windows are hidden and remembered, while
// the selection and a playing clip stay. Any other value also drops the selected message, stops
// the clip and puts the right side back to its empty page.
void AlertDesk::ChangeHideModule(int nIfChgTabShow)
{
    Record(QStringLiteral("ChangeHideModule(%1)").arg(nIfChgTabShow));
    emit HideWndSignal();
    AD_LOG(3, "", "ChangeHideModule %d", __LINE__, "AlertDesk::ChangeHideModule", nIfChgTabShow);
    m_bDetailShown = false;
    // Sets the flag only when it really hides something and never clears it. A second hide in a
    // row, which finds the window already hidden, thus keeps the note left by the first;
    // ChangeShowModule does the clearing.
    const auto hideFlag = [](QWidget* w, bool* flag) {
        if (w && w->isVisible()) {
            w->hide();
            *flag = true;
        }
    };
    if (nIfChgTabShow == 1) {
        hideFlag(m_pBigPicWgt, &m_bHidBigPic);
        hideFlag(m_pNoSelMsgBox, &m_bHidNoSelBox);
        hideFlag(m_pNoPermMsgBox, &m_bHidNoPermBox);
        hideFlag(m_pHintMsgBox, &m_bHidHintBox);
        hideFlag(m_pDelMsgBox, &m_bHidDelBox);
        if (m_pToastWnd && m_pToastWnd->isVisible())
            m_pToastWnd->hide();
        // The clip plays on behind the tab; its bar comes back with the module.
        if (m_pTransSlider && m_pTransSlider->isVisible())
            m_pTransSlider->hide();
    } else {
        delete m_pSelectedMsgWnd;
        m_pSelectedMsgWnd = nullptr;
        // After this ifCurSel matches no real camera, as the serial is empty and the channel -1.
        m_tSelectedMsg.Init();
        OnStopRecordPlayFunc();
        ui->rghtStkWgt->setCurrentWidget(ui->orgPage);
        AD_LOG(3, "", "right side back to orgPage", __LINE__, "AlertDesk::ChangeHideModule");
    }
    if (m_pScreenWin) {
        hideFlag(m_pScreenWin, &m_bHidScreenWin);
        m_pScreenWin->SetSelCamWndVisible(0);
    }
}

// Undoes ChangeHideModule and opens the list afresh. The boxes and the filter panel that were open
// come back first; then the full screen and the big picture are left, and the permission, the list
// filter and the unread count are gone through again. The given id is stored before the filter is
// applied, so it is already there for whatever the new list triggers.
void AlertDesk::ChangeShowModule(unsigned long long msgId)
{
    Record(QStringLiteral("ChangeShowModule(%1)").arg(qint64(msgId)));
    m_bDetailShown = true;
    m_nPushMsgId = ~quint64(0);
    emit ShowWndSignal();
    // The big picture is the one remembered window that does not come back: its note is dropped
    // here and the window is hidden further down.
    m_bHidBigPic = false;
    const auto restore = [this](QWidget* w, bool* flag) {
        // The flag is cleared even if the window no longer exists, so it cannot act on a later
        // box.
        if (*flag) {
            *flag = false;
            if (w) {
                CentreOnModule(w);
                w->show();
            }
        }
    };
    restore(m_pNoSelMsgBox, &m_bHidNoSelBox);
    restore(m_pNoPermMsgBox, &m_bHidNoPermBox);
    restore(m_pHintMsgBox, &m_bHidHintBox);
    restore(m_pDelMsgBox, &m_bHidDelBox);
    if (m_bHidScreenWin && m_pScreenWin) {
        m_bHidScreenWin = false;
        m_pScreenWin->show();
        m_pScreenWin->SetSelCamWndVisible(1);
    }
    m_nPushMsgId = msgId;
    // Back with the list (a pushed alarm pressed while the clip filled the screen).
    if (m_bFullScreen)
        slot_escKeyPressed();
    ui->leftTabWidget->setCurrentWidget(ui->CutForm);
    // The big picture closes: the host's tool bar comes back.
    if (m_hParentWnd)
        SendMessage(HWND(m_hParentWnd), WM_MODAL_DLG_STATE, 10, 1);
    if (m_pBigPicWgt)
        m_pBigPicWgt->hide();
    UpdateCusSlider(); // the bar of a clip still playing
    HttpGetPermisssion();
    // Applies the stored filter and camera once more, as if the panel had just sent them.
    slot_acceptScreenWinInfo((*m_pScrInf), QVector<CAMERA_INFORMATION>{(*m_pScrCamInfo)});
    // The unread count asked again with the list: messages read or added
    // elsewhere meanwhile would leave the list's head and the host's badge
    // as they were until a message is read here.
    OnUpdateNotReadFunc();
    // The list is being renewed anyway, so the bar that offers a refresh has nothing left to
    // announce and its count starts again at 0.
    m_pMsgFlameBtn->hide();
    m_nPushedMsgCnt = 0;
}

void AlertDesk::SetBigPicShow(bool bShow)
{
    Record(QStringLiteral("SetBigPicShow(%1)").arg(bShow ? 1 : 0));
    BigPicShow(bShow);
}

// Shows only what it hid itself. Hiding a visible picture sets m_bIfMinHideBigPic, and only then
// does a later call with true bring it back; if the picture was closed at the time, showing does
// nothing.
void AlertDesk::BigPicShow(bool bShow)
{
    if (!m_pBigPicWgt)
        return;
    if (!bShow) {
        if (m_pBigPicWgt->isVisible()) {
            m_pBigPicWgt->hide();
            m_bIfMinHideBigPic = true;
        }
    } else if (m_bIfMinHideBigPic) {
        m_pBigPicWgt->show();
        m_bIfMinHideBigPic = false;
    }
}

// Follows the host being minimised and restored. The filter panel has its own flag here, separate
// from the one in ChangeHideModule, so that restoring the host does not bring up a panel that was
// hidden by a change of tab.
void AlertDesk::SetModuleMiniFunc(bool bMini)
{
    Record(QStringLiteral("SetModuleMiniFunc(%1)").arg(bMini ? 1 : 0));
    AD_LOG(3, "", "SetModuleMiniFunc %d", __LINE__, "AlertDesk::SetModuleMiniFunc", bMini ? 1 : 0);
    m_bModuleMini = bMini;
    if (bMini) {
        emit HideWndSignal();
        if (m_pTransSlider)
            m_pTransSlider->hide();
        BigPicShow(false);
        if (m_pScreenWin) {
            m_pScreenWin->SetModuleMiniFunc(true);
            if (m_pScreenWin->isVisible()) {
                m_pScreenWin->hide();
                m_bMiniHidScreenWin = true;
            }
        }
    } else {
        emit ShowWndSignal();
        // Asks for the bar's proper state instead of simply showing it, since the clip may have
        // ended meanwhile.
        UpdateCusSlider();
        BigPicShow(true);
        if (m_pScreenWin) {
            m_pScreenWin->SetModuleMiniFunc(false);
            if (m_bMiniHidScreenWin) {
                m_pScreenWin->show();
                m_bMiniHidScreenWin = false;
            }
        }
    }
}

// Each token is taken by itself, and an empty argument keeps the current value, so the host can
// renew one without knowing the others. The text is stored in the local 8-bit encoding, as
// ParseCmdLine does.
void AlertDesk::updateToken(QString strToken, QString strRefreshToken, QString strAccToken, QString strTrstAccToken)
{
    Record(QStringLiteral("updateToken()"));
    // The values themselves never reach the log.
    if (!strToken.isEmpty()) {
        g_pToken = strToken.toLocal8Bit().toStdString();
        AD_LOG(3, "", "Token updated", __LINE__, "AlertDesk::updateToken");
    }
    if (!strRefreshToken.isEmpty()) {
        g_pRefreshToken = strRefreshToken.toLocal8Bit().toStdString();
        AD_LOG(3, "", "RefreshToken updated", __LINE__, "AlertDesk::updateToken");
    }
    if (!strAccToken.isEmpty()) {
        g_pAccessToken = strAccToken.toLocal8Bit().toStdString();
        AD_LOG(3, "", "AccessToken updated", __LINE__, "AlertDesk::updateToken");
    }
    if (!strTrstAccToken.isEmpty()) {
        g_pTrustAccessToken = strTrstAccToken.toLocal8Bit().toStdString();
        AD_LOG(3, "", "TrustAccessToken updated", __LINE__, "AlertDesk::updateToken");
    }
}

// The closing handler runs whether or not the panel was open, so the desk's side of the panel is
// reset in either case.
void AlertDesk::CutOtherWinCloseChangeWin()
{
    Record(QStringLiteral("CutOtherWinCloseChangeWin()"));
    if (m_pScreenWin && m_pScreenWin->isVisible())
        m_pScreenWin->hide();
    OnFilterPanelClosed();
}

void AlertDesk::MainFrameMsgWinPressed()
{
    Record(QStringLiteral("MainFrameMsgWinPressed()"));
    OnMsgFlameBtnClicked();
}

// ---- services ----

bool AlertDesk::IsNetBusy() const
{
    // Busy is read off the widgets, with no flag of its own. Both tests are needed, because the
    // list's loading label uses the same movie: a running movie alone may only mean that the list
    // is loading.
    return ui->butLblWgt->IsLabelVisible() && m_pLoadingMovie && m_pLoadingMovie->state() == QMovie::Running;
}

bool AlertDesk::ifCurSel(std::string devSerial, int channelNo) const
{
    AD_LOG(3, "", "selected %s %d", __LINE__, "AlertDesk::ifCurSel", m_tSelectedMsg.deviceSerial.c_str(),
           m_tSelectedMsg.channelNo);
    return m_tSelectedMsg.deviceSerial == devSerial && m_tSelectedMsg.channelNo == channelNo;
}

void AlertDesk::getSelDevSerAndChl(std::string& serialAndChannel, QString& alarmTime) const
{
    // Joined without a separator: serial "ABC123" and channel 4 give "ABC1234". With nothing
    // selected the result is "-1" and the time is empty.
    serialAndChannel = m_tSelectedMsg.deviceSerial + std::to_string(m_tSelectedMsg.channelNo);
    alarmTime = m_tSelectedMsg.strAlarmTime;
}

// Mind the sense of the result: 1 means a token refresh is still running, 0 that none is. A
// missing entry counts as -1, the same as an ended one.
int AlertDesk::ifRefreshEnd() const
{
    if (m_mapBusy.value(QStringLiteral("RefreshToken"), -1) != -1) {
        AD_LOG(3, "", "RefreshToken un end", __LINE__, "AlertDesk::ifRefreshEnd");
        return 1;
    }
    return 0;
}

// ---- handlers ----

void AlertDesk::slotTopLevMousePress()
{
    PostToHost(WM_MODULE_MOUSE_PRESS, 0, 0);
}

void AlertDesk::OnCloseBtnClicked()
{
    AD_LOG(3, "", "close", __LINE__, "AlertDesk::OnCloseBtnClicked");
    close();
}

// "Maximised" is the desk's own flag, not a window state: the window is merely given the screen's
// free area. Going back restores the old corner but always the size 1360 x 768, whatever size the
// window had before.
void AlertDesk::OnMaxNormalClicked()
{
    // Placed and sized in one ask: the window's inside lies there, whatever
    // frame a window manager keeps round it (a title bar lies above).
    if (m_bMaximized) {
        showNormal();
        DesktopWindows::setGeometry(this, QRect(m_rcNormal.topLeft(), QSize(1360, 768)));
    } else {
        m_rcNormal = geometry();
        if (QScreen* s = screen())
            DesktopWindows::setGeometry(this, s->availableGeometry());
    }
    m_bMaximized = !m_bMaximized;
}

void AlertDesk::OnMsgRecordBtnClicked()
{
    AD_LOG(3, "", "click play", __LINE__, "AlertDesk::OnMsgRecordBtnClicked");
    // The two buttons share this slot and are told apart by object name. In a direct call sender()
    // is null, the name stays empty, and playing starts without touching the button state.
    const QString name = sender() ? sender()->objectName() : QString();
    if (name == QLatin1String("butLblWgt")) {
        m_bShowPlyBut = false;
    } else if (name == QLatin1String("rePlyBut")) {
        m_bShowPlyBut = false;
        ui->rePlyBut->hide();
    }
    update();
    RecordPlayFunc();
}

void AlertDesk::slot_quickPlay()
{
    emit sigStartQuickPlay(QString::fromLocal8Bit(m_tSelectedMsg.deviceSerial.c_str()), m_tSelectedMsg.channelNo);
}

void AlertDesk::showToastWnd(const QString& text)
{
    // Stopping the timer first gives a text that replaces another its full 3 seconds, instead of
    // what was left of the earlier one.
    m_pToastTimer->stop();
    m_pToastWnd->setText(text);
    CentreOnModule(m_pToastWnd);
    m_pToastWnd->show();
    m_pToastTimer->start(3000);
}

void AlertDesk::slot_toastTmout()
{
    if (m_pToastWnd->isVisible())
        m_pToastWnd->hide();
}

void AlertDesk::setScrnWndSzPos()
{
    if (!m_pScreenWin)
        return;
    // The panel is a separate window, so its place is worked out in screen coordinates: flush with
    // the desk's left edge, right below the list's top bar. Only the position changes here, not
    // the size.
    const QPoint p = mapToGlobal(QPoint(0, 0));
    m_pScreenWin->move(p.x(), p.y() + ui->CutForm_Top->height());
}


// ---- events ----

void AlertDesk::timerEvent(QTimerEvent* event)
{
    const int id = event->timerId();
    // The list request has a timer outside m_mapBusy, as running out changes the page shown. Qt
    // timers repeat until killed, so it is killed first and its id set to -1.
    if (id == m_nListTimerId) {
        killTimer(id);
        m_nListTimerId = -1;
        // The label lets go of the movie before it stops; otherwise it would keep showing the last
        // frame.
        ui->CutForm_LoadingLab->setMovie(nullptr);
        m_pLoadingMovie->stop();
        ui->CutForm_Middle->setCurrentWidget(ui->CutForm_MiddleErrorPage);
        // Paging stays possible from the page that did not come.
        UpdatePageButtons();
        ui->CutForm_Bottom->show();
        AD_LOG(4, "", "list request timed out", __LINE__, "AlertDesk::timerEvent");
        return;
    }
    // Finds the request that owns this timer. The function returns right after stopTime, so the
    // iterator is not used again, whatever that call does to the map.
    for (auto it = m_mapBusy.constBegin(); it != m_mapBusy.constEnd(); ++it) {
        if (it.value() == id) {
            stopTime(it.key(), true, QStringLiteral("timerout error"));
            return;
        }
    }
    QWidget::timerEvent(event);
}

void AlertDesk::mousePressEvent(QMouseEvent* event)
{
    // The host hears of a press before anything else, wherever in the desk it falls.
    slotTopLevMousePress();
    if (m_bFullScreen && m_pTransSlider && m_pPlayThread && m_pPlayThread->IsRecordPlaying())
        m_pTransSlider->raise();
    // Dragging is for the free window only: an embedded desk is moved by its host, and in full
    // screen there is no title bar to grab. The press point is kept relative to the window.
    if (!m_bEmbedded && !m_bFullScreen && event->button() == Qt::LeftButton
        && ui->title_widget->geometry().contains(event->pos())) {
        m_bDragging = true;
        m_ptPress = event->pos();
    }
    QWidget::mousePressEvent(event);
}

void AlertDesk::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bDragging && !m_bEmbedded) {
        // A drag ends the maximised state, so the size goes back to normal before the new place is
        // worked out. The corner is the cursor less the press point: cursor (500, 300) and press
        // (200, 10) ask for (300, 290), which dragTo may still adjust.
        resize(1360, 768);
        ui->maxbtn->setChecked(false);
        m_bMaximized = false;
        const QPoint to = DesktopWindows::dragTo(this, event->globalPos() - m_ptPress, size());
        DesktopWindows::setGeometryByUser(this, QRect(to, size()));
    }
    QWidget::mouseMoveEvent(event);
}

void AlertDesk::mouseReleaseEvent(QMouseEvent* event)
{
    // The host is told only of a release that ends a drag, not of every click.
    if (m_bDragging) {
        m_bDragging = false;
        PostToHost(WM_MODULE_MOUSE_RELEASE, 3, qintptr(winId()));
    }
    QWidget::mouseReleaseEvent(event);
}

void AlertDesk::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Goes through the button rather than calling the handler, so that its checked state and the
    // window stay in step.
    if (!m_bEmbedded && !m_bFullScreen && ui->title_widget->geometry().contains(event->pos()))
        ui->maxbtn->click();
    QWidget::mouseDoubleClickEvent(event);
}

void AlertDesk::keyPressEvent(QKeyEvent* event)
{
    // Escape only leaves the clip's full screen; nothing goes to the base class.
    if (event->key() == Qt::Key_Escape && m_bFullScreen)
        slot_escKeyPressed();
}

void AlertDesk::resizeEvent(QResizeEvent* event)
{
    emit WndSizeChangedSignal();
    // A stacked widget sizes only its current page. The detail page is given the same size by
    // hand, so that it already fits when it is switched to.
    if (ui->rghtStkWgt->currentWidget() == ui->orgPage)
        ui->detailPage->resize(ui->orgPage->size());
    ui->picLab->setGeometry(0, 0, ui->picNtRtyWgt->width(), ui->picNtRtyWgt->height());
    if (m_pBigPicWgt && m_pBigPicWgt->isVisible()) {
        if (QWidget* host = QWidget::find(WId(m_hParentWnd))) {
            DesktopWindows::setGeometry(m_pBigPicWgt, QRect(host->mapToGlobal(QPoint(0, 0)), host->size()));
        }
    }
    // Done even while the panel is hidden, so it opens in the right place later.
    if (m_pScreenWin) {
        setScrnWndSzPos();
        m_pScreenWin->SetSelCamWndPos(width(), height());
    }
    QWidget::resizeEvent(event);
}

// Hides everything visible first, then stops the clip and releases the SDK. The stop is also asked
// for when playing has started but no picture has come yet. The event is accepted in every case,
// so nothing here can hold the window open.
void AlertDesk::closeEvent(QCloseEvent* event)
{
    if (m_pBigPicWgt)
        m_pBigPicWgt->hide();
    hide();
    // No wait here: the stop is asked for and the session freed with the player.
    if (m_pPlayThread && (m_pPlayThread->IsRecordPlaying() || m_pPlayThread->IsPlayStarted()))
        m_pPlayThread->StopRecordPlay();
    m_bIsRecordPlaying = false;
    if (m_pTransSlider)
        m_pTransSlider->hide();
    // The SDK counts its users: this releases the module's own use only.
    if (!m_bClosing) {
        // close() can run more than once, for instance from the button after the queued close; the
        // flag keeps FiniLib to a single call for the single Init in InitCtrl.
        m_bClosing = true;
        TavloVistrea::GetInstance()->FiniLib();
    }
    event->accept();
}

void AlertDesk::changeEvent(QEvent* event)
{
    // The big picture is a window of its own and is hidden along with a minimised desk. This
    // bypasses BigPicShow and sets no flag, so the picture does not return by itself on restoring.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && m_pBigPicWgt)
        m_pBigPicWgt->hide();
    QWidget::changeEvent(event);
}

// The file's own macro: a unity build compiles the next source in the same unit.
#undef AD_LOG
