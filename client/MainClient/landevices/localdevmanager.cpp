/*
 * Fills two grids with device cards, one for the chosen organisation or group and one for search
 * results, from the cloud's paged lists or, with the filter box checked, from the serials seen on
 * the LAN. A request connects its reply handler, keeps its id in m_nReplyId and shows the loading
 * page; the handler drops replies with another id, parses the body and picks the page to show.
 * Discovery events may come on another thread and cross to the GUI thread by a signal. The
 * destructor leaves g_pInstance first and then hands over the closing of the libraries, which may
 * happen after the module is gone.
 */
#include "localdevmanager.h"

#include "devicediscovermgr.h"
#include "devitemwnd.h"
#include "jasonparse.h"
#include "orggrpwnd.h"
#include "orgtreeheadwgt.h"
#include "ui_localdevmanager.h"
#include "hintwnd.h"
#include "httpclient.h"
#include "landevicesglobals.h"
#include "lanworker.h"
#include "loadwin.h"
#include "remconfodso.h"
#include "threadkeeper.h"
#include "moduleglobals.h"
#include "windowmessages.h"
#include "winmsg.h"
#include "xlogr.h"
#include "zqnetsdkdso.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTableWidget>
#include <QMetaObject>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Written by the constructor and the destructor on the GUI thread and read by the discovery
// callback, possibly on another thread, hence atomic.
std::atomic<CLocalDevManager*> g_pInstance {nullptr};
// Held while a discovery event is handed to the module, and while a module
// that goes takes itself out of g_pInstance: the discovery may outlive the
// module (it closes once no call is inside the libraries), and no event
// reaches a module past that point.
std::mutex g_instanceMutex;

// fmt must be a string literal, because it is joined to the prefix when compiled. The ## drops the
// comma before it when a call has no further arguments.
#define LDM_LOG(level, func, fmt, ...) \
    xlogr_Print(level, kLanLogModule, "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)

// Holds the lock until the handler returns, so a destructor that starts meanwhile waits for the
// event to be handed over. The wait is short: called off the GUI thread, the handler just logs and
// queues a signal. A null serial is passed on as an empty string.
void DiscoverCallBack(int status, const char* serial, void*)
{
    // Through the pointer, never getInstance(): no widget is made off the GUI thread.
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // The pointer is read once and stays valid for the call, as the destructor needs the same
    // mutex before it can go on.
    if (CLocalDevManager* module = g_pInstance.load())
        module->DeviceDiscoverHandler(status, serial ? QString::fromLatin1(serial) : QString());
}

// The discovery's start (the start thread): the session, or -1.
int openDiscovery()
{
    // The steps build on each other: server, session, then a refresh with that session's number.
    // When one of the first two fails nothing is undone here; the teardown made in UnInitCtrl
    // calls closeDiscovery in that case too, with -1.
    CDeviceDiscoverMgr* mgr = CDeviceDiscoverMgr::GetInstance();
    if (mgr->InitServer() < 0) {
        LDM_LOG(5, "CLocalDevManager::InitDiscoverSDK", "TavloDeviceDiscover.dll Load Error");
        return -1;
    }
    // The callback finds the module through g_pInstance: nothing is handed to it.
    const int session = mgr->CreateSession(DiscoverCallBack, nullptr);
    if (session < 0) {
        LDM_LOG(5, "CLocalDevManager::InitDiscoverSDK", "DDiscover_CreateSessionDso failed");
        return -1;
    }
    LDM_LOG(3, "CLocalDevManager::InitDiscoverSDK", "DDiscover_CreateSessionDso success");
    mgr->SetSessionId(session);
    mgr->RefreshServer(session);
    return session;
}

// The discovery's end: what DestroySession leaves (0 on success).
int closeDiscovery(int session)
{
    LDM_LOG(3, "CLocalDevManager::UnInitDiscoverSDK", "UnInitDiscoverSDK Start");
    CDeviceDiscoverMgr* mgr = CDeviceDiscoverMgr::GetInstance();
    mgr->UnInitServer();
    const int left = mgr->DestroySession(session);
    if (left != 0)
        LDM_LOG(5, "CLocalDevManager::UnInitDiscoverSDK", "UnInitDiscoverSDK Error");
    else
        LDM_LOG(3, "CLocalDevManager::UnInitDiscoverSDK", "UnInitDiscoverSDK Success");
    return left;
}

} // namespace

// Held by shared pointers in the module, the start thread and the teardown, so the number can
// still be stored and read after the module is gone. It is atomic because the GUI thread may ask
// SessionId() while the start thread writes.
struct CLocalDevManager::DiscoveryStart
{
    std::atomic<int> sessionId {-1}; // set by the start thread once its start is done
};

CLocalDevManager::CLocalDevManager(const QString& strCmdLine, QWidget* parent)
    : QWidget(parent)
{
    ui = new Ui::LocalDevManagerClass;
    ui->setupUi(this);
    // Set before InitCtrl starts the discovery, since the callback drops an event that finds no
    // module here.
    g_pInstance = this;
    InitForm();
    InitCtrl();
    ParseCmdLine(strCmdLine);

    // The chooser stays disabled while the module settles; then it loads its
    // root, and its first choice fills the grid. Nothing is asked again when
    // a choice has reached the module by then.
    ui->leftTitleWidget->setHeadEnabled(false);
    // With this as the timer's context, the call is dropped when the module is deleted within the
    // two seconds.
    QTimer::singleShot(2000, this, [this] {
        ui->leftTitleWidget->setOrgGrpWndParent(this);
        // Lifts the block that InitForm put on the drop-down. It has to go before the root is
        // loaded below, or the first choice would never be reported.
        if (QWidget* dropDown = ui->leftTitleWidget->orgGrpWnd())
            dropDown->blockSignals(false);
        ui->leftTitleWidget->setHeadEnabled(true);
        // An id of -1 together with an empty group serial means that neither an organisation nor a
        // group has been chosen yet.
        if (m_nOrgId == -1 && m_strGrpSerial.isEmpty())
            slot_orginGetOrgnz();
        ui->leftTitleWidget->setTabBtnStyle(1, 1);
    });
    // Comes after ParseCmdLine, which reads the host window's handle, and after InitCtrl, which
    // loads the library being told about it.
    CRemconfoDso::getInstance()->SetHostWnd(m_hParentWnd);
}

void CLocalDevManager::slot_orginGetOrgnz()
{
    ui->leftTitleWidget->refreshOrgGrp(0);
}

CLocalDevManager::~CLocalDevManager()
{
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        CLocalDevManager* self = this;
        // Clears the pointer only while it still names this module: if another module was made
        // meanwhile, that one keeps receiving the events.
        g_pInstance.compare_exchange_strong(self, nullptr);
    }
    UnInitCtrl();
    // Cut before ui is deleted, because the list handlers write to its widgets.
    CHttpClient::getInstance()->disconnect(this);
    delete ui;
}

// Makes a module when there is none. The constructor enters itself in g_pInstance, so the pointer
// from new is not needed here. Such a module has no parent and an empty command line, which leaves
// the session values as they were. GUI thread only, since it may create a widget.
CLocalDevManager* CLocalDevManager::getInstance()
{
    if (!g_pInstance.load())
        new CLocalDevManager(QString(), nullptr);
    return g_pInstance.load();
}

// Reads items of the form "key:value" separated by semicolons, so a value cannot contain a
// semicolon. Items without a colon and unknown keys are skipped, and values already taken stay in
// force however the parsing ends.
void CLocalDevManager::ParseCmdLine(const QString& cmdLine)
{
    if (cmdLine.isEmpty())
        return;
    const QByteArray local = cmdLine.toLocal8Bit();
    for (const QByteArray& item : local.split(';')) {
        const int colon = item.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = item.left(colon);
        const std::string value = item.mid(colon + 1).toStdString();
        // For these keys an empty value ends the whole parsing. "Token:a;Appkey:;AesKey:b" sets
        // the token, stops at Appkey and never reads AesKey. An empty log address, handled further
        // down, costs just its own item.
        static const char* const ending[] = {"ParentWnd", "Token", "RefreshToken", "ServerUrl", "Appkey",
                                             "AccessToken", "AesKey"};
        bool known = false;
        for (const char* k : ending)
            known = known || key == k;
        if (known && value.empty())
            return;
        // The handle is written in decimal. Text that does not start with a number gives 0, and
        // with 0 the messages to the host window are left out.
        if (key == "ParentWnd")
            m_hParentWnd = uintptr_t(std::strtoull(value.c_str(), nullptr, 10));
        else if (key == "Token")
            g_pToken = value;
        else if (key == "RefreshToken")
            g_pRefreshToken = value;
        else if (key == "ServerUrl")
            g_pServerUrl = value;
        else if (key == "Appkey")
            m_strAppKey = value;
        else if (key == "AccessToken")
            g_pAccessToken = value;
        else if (key == "AesKey")
            g_pLanAesKey = value;
        else if (key == "DcLogUrl" || key == "CmDclogUrl") {
            if (value.empty()) {
                LDM_LOG(5, "CLocalDevManager::ParseCmdLine", "---CmdLine %s Is Empty", key.constData());
                continue;
            }
            if (key == "DcLogUrl")
                CHttpClient::getInstance()->SetDcLogUrl(QString::fromStdString(value));
            else
                CHttpClient::getInstance()->SetCmDcLogUrl(QString::fromStdString(value));
        }
    }
}

void CLocalDevManager::InitCtrl()
{
    // The result is not used: the module goes on with its lists even when the SDK did not start.
    InitNetSDK();

    // The discovery start runs on a thread of its own, a call into the
    // libraries like the cards' device calls; nothing waits for it. The
    // thread object stays until the module's end hands it to the keeper.
    auto start = std::make_shared<DiscoveryStart>();
    m_pDiscoveryStart = start;
    // Counted before the thread starts. Were it counted on the thread, a module closed at once
    // could find no call running and close the libraries under the start.
    CLanWorker::Begin();
    // The thread holds the shared record and not the module, which may be deleted while the start
    // is still going on.
    QThread* thread = QThread::create([start] {
        start->sessionId = openDiscovery();
        // Must follow the storing of the session number: ending the last call can set off the
        // teardown, and that reads the number.
        CLanWorker::End();
    });
    m_pStartThread = thread;
    thread->start();

    CRemconfoDso::getInstance()->LoadRemConfigLib();

    // An automatic connection: when the discovery's own thread emits the signal it is queued, so
    // the slot changes the cards on the GUI thread.
    connect(this, &CLocalDevManager::LocalDevUpdateSignal, this, &CLocalDevManager::LocalDevUpdateSlot);

    CHttpClient* client = CHttpClient::getInstance();
    connect(client, &CHttpClient::sigUpdateToken, this, &CLocalDevManager::slot_UpdateToken);
    connect(client, &CHttpClient::sigRemoteLogin, this, &CLocalDevManager::sigRemoetLogin);

    m_pToastWnd = new HintWnd(tr("该设备不支持远程设置"), 244, 32, 0, 0, 0, this);
    m_pToastWnd->hide();
    m_pToastTimer = new QTimer(this);
    m_pToastTimer->setSingleShot(true);
    connect(m_pToastTimer, &QTimer::timeout, this, &CLocalDevManager::slot_toastTmout);

    if (!m_pLoadWin) {
        m_pLoadWin = new LoadWin;
        // Setting the parent this way takes away the window type chosen in LoadWin's constructor.
        // The window becomes a child inside the module, which is why it is centred in the module's
        // own coordinates and the toast in the screen's.
        m_pLoadWin->setParent(this);
        // The retry goes to the card whose time-out brought up the error page. It is called by
        // name, which works because RetryAdvanceConfig is declared Q_INVOKABLE.
        connect(m_pLoadWin, &LoadWin::sendReset_Signal, this, [this] {
            if (m_pRetryItem)
                QMetaObject::invokeMethod(m_pRetryItem, "RetryAdvanceConfig");
        });
        m_pLoadWin->hide();
    }
}

void CLocalDevManager::UnInitCtrl()
{
    // Not waited for: the discovery's start, a card's device call or a
    // network change may still be inside the libraries (a silent device, or
    // the module going during a dialog). The discovery closes and the SDK
    // goes once none is: now, or as the last of them ends.
    CThreadKeeper::adopt(m_pStartThread);
    // Copied out of the member, as the teardown may run when the module no longer exists.
    const std::shared_ptr<DiscoveryStart> start = m_pDiscoveryStart;
    if (CLanWorker::Running() > 0)
        LDM_LOG(3, "CLocalDevManager::UnInitCtrl", "calls inside the libraries: they close after the last");
    // The number is read inside the teardown and not here: at this point a start still under way
    // would give -1, while by the time the teardown runs it has stored its session. The discovery
    // is closed before the SDK is unloaded. Nothing of the module is captured.
    CLanWorker::WhenIdle([start] {
        UnInitDiscoverSDK(start ? start->sessionId.load() : -1);
        UnInitNetSdk();
    });
}

// Gives -1 before the start, while it is under way and after it failed, so a caller cannot tell
// these apart.
int CLocalDevManager::SessionId() const
{
    return m_pDiscoveryStart ? m_pDiscoveryStart->sessionId.load() : -1;
}

int CLocalDevManager::InitNetSDK()
{
    const QByteArray folder = QCoreApplication::applicationDirPath().toLocal8Bit().left(511);
    CZqNetSDKDso* sdk = CZqNetSDKDso::getInstance();
    int result = 0;
    // A failed load is noted but does not end the function: InitSdk is still tried, and a failure
    // of the setting below replaces the noted code.
    if (sdk->LoadSdkLib(folder.constData()) == 0)
        result = sdk->ZQNET_GetLastError();
    if (sdk->InitSdk() != 0)
        return result;
    // A longer folder does not fit the record: the SDK then keeps its own.
    char record[256] = {};
    // At most 255 bytes are copied into the zeroed 256, so the text in the record always ends with
    // a zero byte.
    if (folder.size() < int(sizeof(record)))
        std::memcpy(record, folder.constData(), size_t(folder.size()));
    if (sdk->ZQNET_SetSDKLocalCfg(12, record) == 0)
        result = sdk->ZQNET_GetLastError();
    return result;
}

// Only an unload result of 1 counts as success and gives 0. Otherwise the SDK's last error is
// logged and returned; the teardown in UnInitCtrl ignores it and goes on.
int CLocalDevManager::UnInitNetSdk()
{
    LDM_LOG(3, "CLocalDevManager::UnInitNetSdk", "UnInitNetSdk Start");
    CZqNetSDKDso* sdk = CZqNetSDKDso::getInstance();
    sdk->CleanupSdk();
    if (sdk->UnloadSdkLib() == 1) {
        LDM_LOG(3, "CLocalDevManager::UnInitNetSdk", "UnInitNetSdk Success");
        return 0;
    }
    const int code = sdk->ZQNET_GetLastError();
    LDM_LOG(5, "CLocalDevManager::UnInitNetSdk", "UnInitNetSdk Error:%d", code);
    return code;
}

int CLocalDevManager::UnInitDiscoverSDK(int sessionId)
{
    return closeDiscovery(sessionId);
}

// Runs on whatever thread the callback came on, so it must not touch a widget: it logs and emits,
// and LocalDevUpdateSlot does the rest. Statuses other than 0 and 1 end here.
void CLocalDevManager::DeviceDiscoverHandler(int status, const QString& serial)
{
    if (status == 0) {
        LDM_LOG(3, "CLocalDevManager::DeviceDiscoverHandler", "Dev Online Msg:serial=%s", qPrintable(serial));
        emit LocalDevUpdateSignal(0, serial);
    } else if (status == 1) {
        LDM_LOG(3, "CLocalDevManager::DeviceDiscoverHandler", "Dev Offline Msg:serial=%s", qPrintable(serial));
        emit LocalDevUpdateSignal(1, serial);
    }
}

void CLocalDevManager::LocalDevUpdateSlot(int status, QString devSerial)
{
    m_callLog << QStringLiteral("LocalDevUpdate(%1,%2)").arg(status).arg(devSerial);
    // The cards of that device on either grid change their look.
    for (int grid = 0; grid < 2; ++grid) {
        // All cells of both grids are tried, since a device can have a card on the list grid (0)
        // and on the search grid (1) at the same time. Empty cells give a null card.
        for (int k = 0; k < m_nPageSize; ++k) {
            CDevItemWnd* card = CardAt(grid, k);
            if (card && QString::fromStdString(card->GetDevItemInfo().deviceSerial) == devSerial) {
                LDM_LOG(3, "CLocalDevManager::LocalDevUpdateSlot", "UpdateDevFunc deviceSerial:%s status:%d",
                        qPrintable(devSerial), status);
                card->UpdateDevFunc(status);
            }
        }
    }
}

void CLocalDevManager::ModuleShowFunc()
{
    m_callLog << QStringLiteral("ModuleShowFunc()");
    emit ShowWndSignal();
}

void CLocalDevManager::ModuleHideFunc()
{
    m_callLog << QStringLiteral("ModuleHideFunc()");
    emit HideWndSignal();
    ui->leftTitleWidget->hideOrgGrpWnd(0);
    // The toast's timer is left running. When it fires, slot_toastTmout finds the toast hidden and
    // does nothing.
    if (m_pToastWnd && m_pToastWnd->isVisible())
        m_pToastWnd->hide();
}

// Emits the same signal as ModuleHideFunc but leaves the toast and the drop-down alone. If the
// module is hidden as a result, hideEvent takes the drop-down away.
void CLocalDevManager::ModuleMiniFunc()
{
    m_callLog << QStringLiteral("ModuleMiniFunc()");
    emit HideWndSignal();
}

void CLocalDevManager::HideOrgWndFunc()
{
    m_callLog << QStringLiteral("HideOrgWndFunc()");
    ui->leftTitleWidget->hideOrgGrpWnd(0);
}

void CLocalDevManager::slot_hideAllSubOrgWgt()
{
    ui->leftTitleWidget->hideOrgGrpWnd(0);
}

QWidget* CLocalDevManager::OrgDropDown() const
{
    return ui->leftTitleWidget->orgGrpWnd();
}

// The place is 52 pixels right of the title frame's right edge and 6 below its height: a frame at
// x 0, 200 wide and 40 high, gives (252, 46) before the mapping to the screen. Being a window of
// its own, the drop-down does not follow the module, so this is called again after a move, a
// resize, a show and whenever the drop-down opens.
void CLocalDevManager::placeOrgGrpWnd()
{
    // The drop-down is a top-level window: its place is in screen coordinates.
    const QPoint beside(ui->leftTitleFrame->x() + ui->leftTitleFrame->width() + 52, ui->leftTitleFrame->height() + 6);
    const QPoint global = mapToGlobal(beside);
    ui->leftTitleWidget->setOrgGrpWndPos(global.x(), global.y());
    ui->leftTitleWidget->moveOrgGrpWnd();
}

// A press on the module's bare area closes the drop-down. Presses that a child widget takes do not
// arrive here, so the tables report theirs through cellPressed and the search edit and cancel
// button through eventFilter.
void CLocalDevManager::mousePressEvent(QMouseEvent* event)
{
    ui->leftTitleWidget->hideOrgGrpWnd(0);
    QWidget::mousePressEvent(event);
}

void CLocalDevManager::LoadWinShow()
{
    m_callLog << QStringLiteral("LoadWinShow()");
    m_bLoadWinShown = true;
    // The window may still be on the error page of an earlier time-out, with its animation
    // stopped.
    m_pLoadWin->ShowLoadingPage();
    centreOnModule(m_pLoadWin, false);
    m_pLoadWin->show();
}

void CLocalDevManager::LoadWinHide()
{
    m_callLog << QStringLiteral("LoadWinHide()");
    m_bLoadWinShown = false;
    if (m_pLoadWin->isVisible())
        m_pLoadWin->hide();
}

// One signal carries two messages: the text "1" is a card's time-out, and any other text means
// that the device cannot be set remotely. The device name in it is not shown; the toast has a
// fixed text.
void CLocalDevManager::slot_unSptLgDisSet(QString strDevNm)
{
    if (strDevNm == QLatin1String("1")) {
        // Sent and not posted: the host has dealt with the message before the error page comes up.
        if (m_hParentWnd)
            SendMessage(HWND(m_hParentWnd), WM_REMOTE_CFG_STATE, 0, 0);
        m_pLoadWin->ShowErrorPage();
        // Remembers which card timed out, for the retry button. sender() gives the card only while
        // this slot runs from the card's signal, so it cannot be asked for later.
        m_pRetryItem = sender();
    } else {
        showToastWnd(tr("该设备不支持远程设置"));
    }
}

void CLocalDevManager::resizeEvent(QResizeEvent* event)
{
    placeOrgGrpWnd();
    emit WndSizeChangedSignal();
    // The loading window is a child, so it moves with the module and needs centring again just
    // when the size changes. The first test covers a resize that comes before InitCtrl has made
    // the window.
    if (m_pLoadWin && m_pLoadWin->isVisible())
        centreOnModule(m_pLoadWin, false);
    QWidget::resizeEvent(event);
}

void CLocalDevManager::WndMoveFunc()
{
    m_callLog << QStringLiteral("WndMoveFunc()");
    emit MainWndPosChanged();
    placeOrgGrpWnd();
    // The toast is placed in screen coordinates, so it has to be moved after the module.
    if (m_pToastWnd && m_pToastWnd->isVisible())
        centreOnModule(m_pToastWnd, true);
}

// An empty argument leaves the stored value as it is, so a caller can renew one token without
// knowing the others.
void CLocalDevManager::updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken)
{
    m_callLog << QStringLiteral("updateToken()");
    // The values themselves never reach the log.
    if (!token.isEmpty()) {
        g_pToken = token.toStdString();
        LDM_LOG(3, "CLocalDevManager::updateToken", "strToken:%s", xlogr::masked(token.toStdString()).c_str());
    }
    if (!refreshToken.isEmpty()) {
        g_pRefreshToken = refreshToken.toStdString();
        LDM_LOG(3, "CLocalDevManager::updateToken", "strRefreshToken:%s",
                xlogr::masked(refreshToken.toStdString()).c_str());
    }
    if (!accessToken.isEmpty()) {
        g_pAccessToken = accessToken.toStdString();
        LDM_LOG(3, "CLocalDevManager::updateToken", "strAccToken:%s", xlogr::masked(accessToken.toStdString()).c_str());
    }
    if (!trustAccessToken.isEmpty()) {
        g_pTrustAccessToken = trustAccessToken.toStdString();
        LDM_LOG(3, "CLocalDevManager::updateToken", "strTrstAccToken:%s",
                xlogr::masked(trustAccessToken.toStdString()).c_str());
    }
}

QString CLocalDevManager::Token() const { return QString::fromStdString(g_pToken.get()); }
QString CLocalDevManager::RefreshToken() const { return QString::fromStdString(g_pRefreshToken.get()); }
QString CLocalDevManager::AccessToken() const { return QString::fromStdString(g_pAccessToken.get()); }
QString CLocalDevManager::TrustAccessToken() const { return QString::fromStdString(g_pTrustAccessToken.get()); }
QString CLocalDevManager::ServerUrl() const { return QString::fromStdString(g_pServerUrl.get()); }
QString CLocalDevManager::AesKey() const { return QString::fromStdString(g_pLanAesKey.get()); }

void CLocalDevManager::slot_UpdateToken(QString strToken, QString strRefreshToken, QString strAccToken,
                                        QString strTrstAccToken)
{
    // The new tokens are passed on, not stored here; updateToken is what stores them.
    emit sig_UpdateToken(strToken, strRefreshToken, strAccToken, strTrstAccToken);
    // Dropped when the module is deleted within that second, because this is the timer's context.
    QTimer::singleShot(1000, this, [] { CHttpClient::getInstance()->stopReshTokenTm(); });
}

void CLocalDevManager::slotTopLevMousePress()
{
    // Posted and not sent: the module does not wait for the host to handle a mere mouse press.
    if (m_hParentWnd)
        PostMessage(HWND(m_hParentWnd), WM_MODULE_MOUSE_PRESS, 0, 0);
}

// With a module of 1000 x 600 and a toast of 244 x 32 the offset is (378, 284). For a window in
// screen coordinates the module's own corner on the screen is added to that; a child is placed
// from (0, 0).
void CLocalDevManager::centreOnModule(QWidget* w, bool global)
{
    const QPoint corner = global ? mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    w->move(corner.x() + (width() - w->width()) / 2, corner.y() + (height() - w->height()) / 2);
}

// A toast that is already up takes the new text and gets a full three seconds from now, as the
// running timer is stopped and started again.
void CLocalDevManager::showToastWnd(const QString& text)
{
    if (m_pToastTimer && m_pToastTimer->isActive())
        m_pToastTimer->stop();
    if (m_pToastWnd) {
        m_pToastWnd->setText(text);
        centreOnModule(m_pToastWnd, true);
        m_pToastWnd->show();
    }
    if (m_pToastTimer)
        m_pToastTimer->start(3000);
}

bool CLocalDevManager::IsToastShown() const
{
    return m_pToastWnd && m_pToastWnd->isVisible();
}

void CLocalDevManager::slot_toastTmout()
{
    if (m_pToastWnd && m_pToastWnd->isVisible())
        m_pToastWnd->hide();
}

void CLocalDevManager::showEvent(QShowEvent* event)
{
    setAttribute(Qt::WA_Mapped);
    placeOrgGrpWnd();
    QWidget::showEvent(event);
}

void CLocalDevManager::hideEvent(QHideEvent* event)
{
    // The drop-down is a window of its own: hiding the module (or a window or
    // page it sits in) does not hide it, whichever road the hide took.
    ui->leftTitleWidget->hideOrgGrpWnd(0);
    QWidget::hideEvent(event);
}

// ---- device list, ownership check, search, switch and paging ----

namespace {
// The values are the page indexes of devTabWidget, so their order must match the form's.
// m_nLastPage holds one of them, or -1 when the list's grid has cards to go back to.
enum Page { kGridPage = 0, kSearchPage, kBlankPage, kLoadingPage, kListFailPage, kSearchFailPage, kEmptyPage };
// The handlers compare a whole reply with this text before they parse it, so the spelling is part
// of the match.
const char kTimeout[] = "timerout error";
// The most serials one ownership check may carry: 255 are sent, while 256 lead to a failure page
// and no request.
constexpr int kMaxCheckSerials = 255;

const QString kEditFocused = QStringLiteral(
    "QLineEdit{border: none; border-image: url(:/PubSkin/image/CamListImage/search_input_2_pre.png); padding-left: 8px;"
    " padding-right: 20px; font: 12px \"微软雅黑\"; color: #4f5466;}");
const QString kEditDefault = QStringLiteral(
    "QLineEdit{border: none; border-image: url(:/PubSkin/image/CamListImage/search_input_2_default.png);"
    " padding-left: 8px; padding-right: 20px; font: 12px \"微软雅黑\"; color: #b8bccc;}");
const QString kSearchBtnFocused =
    QStringLiteral("QPushButton{border-image: url(:/PubSkin/image/CamListImage/search_input_1_pre.png);}");
const QString kSearchBtnDefault = QStringLiteral(
    "QPushButton{border-image: url(:/PubSkin/image/CamListImage/search_input_1_default.png);}"
    "QPushButton:hover{border-image: url(:/PubSkin/image/CamListImage/search_input_1_pre.png);}");

// The parser gets the reply in the local 8-bit encoding; ShowSearchCheckResult turns the search
// text into the same encoding before it compares names. The LAN lists pass null for total and
// page, as their replies are not paged, and code may be null too.
bool readDevices(const QString& result, std::vector<DEVICE_INFO>& devs, int* total, int* page, std::string* code)
{
    CJasonParse parser;
    std::string c;
    const QByteArray local = result.toLocal8Bit();
    const bool ok = parser.ParseDevice(local.constData(), devs, total, page, c);
    if (code)
        *code = c;
    return ok;
}

// Rounds up and never gives less than one page. With eight to a page, 0 and 8 devices make 1 page
// and 9 make 2. pageSize must be above 0.
int pagesOf(size_t n, int pageSize)
{
    return std::max(1, int((n + size_t(pageSize) - 1) / size_t(pageSize)));
}

// The page count of a cloud list. Its "page" may hold the number of the page
// sent rather than the count, so the count follows from "total" whenever
// that says more.
int cloudPageCount(int total, int page, int pageSize)
{
    // A total of 20 with a "page" of 1 and eight to a page gives 3. A negative total counts as
    // none, which leaves at least 1.
    return std::max(page, pagesOf(size_t(std::max(total, 0)), pageSize));
}
} // namespace

void CLocalDevManager::InitForm()
{
    ui->searchline_edit->setMaxLength(50);
    ui->searchline_edit->installEventFilter(this);
    m_pClearBtn = new QPushButton(ui->searchline_edit);
    m_pClearBtn->setObjectName(QStringLiteral("searchClearBtn"));
    m_pClearBtn->setStyleSheet(QStringLiteral(
        "QPushButton{width:8px;height:8px;border-image:url(:/PubSkin/image/CamListImage/menu_icon_close_default.png);}"
        "QPushButton:hover{border-image:url(:/PubSkin/image/CamListImage/menu_icon_close_hover.png);}"));
    m_pClearBtn->setFixedSize(8, 8);
    m_pClearBtn->move(117, 10);
    m_pClearBtn->setCursor(Qt::PointingHandCursor);
    // If the button could take the focus, pressing it would take the focus from the edit, and the
    // FocusOut branch of eventFilter would hide the button before the click was complete.
    m_pClearBtn->setFocusPolicy(Qt::NoFocus);
    m_pClearBtn->hide();
    connect(m_pClearBtn, &QPushButton::clicked, this, &CLocalDevManager::ClearSearchEditSlot);
    ui->searchCancelBtn->installEventFilter(this);
    ui->searchCancelBtn->hide();

    m_pLoadingMovie = new QMovie(QStringLiteral(":/landevices/PubSkin/image/icon_loading.gif"), QByteArray(), this);
    ui->loadingLabel->setMovie(m_pLoadingMovie);
    ui->loadingLabel->setScaledContents(true);

    for (QTableWidget* table : {ui->tableWidget, ui->tableWidget_2}) {
        // The page size has to be a multiple of the column count, or the last cards would have no
        // row: 8 cells in 4 columns make 2 rows.
        table->setRowCount(m_nPageSize / m_nColumnCount);
        table->setColumnCount(m_nColumnCount);
        // The cards (272 x 260 with their frame) share the grid's room.
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        for (int column = 0; column < m_nColumnCount; ++column)
            table->setColumnWidth(column, 272);
    }
    // The drop-down is a window of its own, placed beside the chooser box and
    // hidden by the module's hide paths.
    ui->leftTitleWidget->setWndType(1);
    // That drop-down starts loading its root at once; its reports count from
    // the module's start-up point on (two seconds later), when it loads again.
    if (QWidget* dropDown = ui->leftTitleWidget->orgGrpWnd()) {
        dropDown->blockSignals(true);
        // Placed again whenever it opens: the module may have moved on the screen since.
        dropDown->installEventFilter(this);
    }
    placeOrgGrpWnd();
    for (QTableWidget* table : {ui->tableWidget, ui->tableWidget_2})
        connect(table, &QTableWidget::cellPressed, this, &CLocalDevManager::slot_hideAllSubOrgWgt);

    connect(ui->leftTitleWidget, &OrgTreeHeadWgt::sigSelOrg, this, &CLocalDevManager::OnOrgWndItemClicked);
    connect(ui->leftTitleWidget, &OrgTreeHeadWgt::sigSelGrp, this, &CLocalDevManager::slot_selGrp);
    connect(ui->filterCheckBox, &QCheckBox::stateChanged, this, &CLocalDevManager::OnFilterCheckBoxStateChanged);
    connect(ui->searchline_edit, &QLineEdit::textChanged, this, &CLocalDevManager::OnSearchLineEditTextChangedSlot);
    connect(ui->searchline_edit, &QLineEdit::returnPressed, this, &CLocalDevManager::OnSearchBtnClicked);
    connect(ui->searchbtn, &QPushButton::clicked, this, &CLocalDevManager::OnSearchBtnClicked);
    connect(ui->searchRetryBtn, &QPushButton::clicked, this, &CLocalDevManager::OnSearchBtnClicked);
    connect(ui->updateBtn, &QPushButton::clicked, this, &CLocalDevManager::OnUpdateBtnClicked);
    connect(ui->orgCamRetryBtn, &QPushButton::clicked, this, &CLocalDevManager::OnUpdateBtnClicked);
    connect(ui->searchCancelBtn, &QPushButton::clicked, this, &CLocalDevManager::OnSearchCancelBtnClicked);
    // Both grids' buttons lead to the same four slots, which tell the grid by the page being
    // shown.
    for (QPushButton* b : {ui->firstPageBtn, ui->firstPageBtn_2})
        connect(b, &QPushButton::clicked, this, &CLocalDevManager::OnFirstPageBtnClicked);
    for (QPushButton* b : {ui->prePageBtn, ui->prePageBtn_2})
        connect(b, &QPushButton::clicked, this, &CLocalDevManager::OnPrePageBtnClicked);
    for (QPushButton* b : {ui->nextPageBtn, ui->nextPageBtn_2})
        connect(b, &QPushButton::clicked, this, &CLocalDevManager::OnNextPageBtnClicked);
    for (QPushButton* b : {ui->lastPageBtn, ui->lastPageBtn_2})
        connect(b, &QPushButton::clicked, this, &CLocalDevManager::OnLastPageBtnClicked);

    // Until the first list arrives: the animation runs and the switch waits.
    ui->loadingText->setText(tr("加载中..."));
    StartLoadingGif(true);
    setCurrentPage(kLoadingPage);
}

void CLocalDevManager::setCurrentPage(int page) { ui->devTabWidget->setCurrentIndex(page); }
int CLocalDevManager::currentPage() const { return ui->devTabWidget->currentIndex(); }

// Cells are counted row by row: in a grid of 4 columns, k = 5 is row 1, column 1. The result is
// null for an empty cell.
CDevItemWnd* CLocalDevManager::CardAt(int grid, int k) const
{
    QTableWidget* table = grid == 0 ? ui->tableWidget : ui->tableWidget_2;
    return qobject_cast<CDevItemWnd*>(table->cellWidget(k / m_nColumnCount, k % m_nColumnCount));
}

// The filter box goes with the animation: disabled when loading starts, and enabled again when
// TakeReply accepts the awaited reply.
void CLocalDevManager::StartLoadingGif(bool on)
{
    if (on) {
        if (m_pLoadingMovie->state() != QMovie::Running)
            m_pLoadingMovie->start();
        ui->filterCheckBox->setEnabled(false);
    } else {
        if (m_pLoadingMovie->state() == QMovie::Running)
            m_pLoadingMovie->stop();
        ui->filterCheckBox->setEnabled(true);
    }
}

void CLocalDevManager::ShowLoadingPage(const QString& text)
{
    ui->loadingText->setText(text);
    StartLoadingGif(true);
    setCurrentPage(kLoadingPage);
}

void CLocalDevManager::clearTable(QTableWidget* table)
{
    for (int k = 0; k < m_nPageSize; ++k) {
        if (auto* card = qobject_cast<CDevItemWnd*>(table->cellWidget(k / m_nColumnCount, k % m_nColumnCount))) {
            // The card lives on until the event loop deletes it and may still signal until then,
            // for instance when a configuration call comes back. A card no longer on the grid must
            // not bring up the error page or a toast.
            disconnect(card, &CDevItemWnd::sigUnSptLgDisSet, this, &CLocalDevManager::slot_unSptLgDisSet);
            card->hide(); // the table deletes it later
            table->removeCellWidget(k / m_nColumnCount, k % m_nColumnCount);
        }
    }
    table->clearContents();
}

void CLocalDevManager::clearTabWgt() { clearTable(ui->tableWidget); }
void CLocalDevManager::clearTabWgt2() { clearTable(ui->tableWidget_2); }

// Shows devs from index first on, starting at the grid's first cell: with 20 devices, first 16 and
// count 8, four cards go into cells 0 to 3. The other cells are not touched, so the callers empty
// the grid beforehand.
void CLocalDevManager::ShowCards(QTableWidget* table, const std::vector<DEVICE_INFO>& devs, size_t first, size_t count)
{
    // The grid has eight cells; records beyond them are not shown.
    count = std::min(count, size_t(m_nPageSize));
    for (size_t i = 0; i < count && first + i < devs.size(); ++i) {
        auto* card = new CDevItemWnd(this);
        // Connected before the card gets its device, so that no report it makes from then on is
        // lost.
        connect(card, &CDevItemWnd::sigUnSptLgDisSet, this, &CLocalDevManager::slot_unSptLgDisSet);
        card->SetDevItemInfo(devs[first + i]);
        table->setCellWidget(int(i) / m_nColumnCount, int(i) % m_nColumnCount, card);
    }
}

// Pages count from 1. On a single page, "1/1", all four buttons are disabled.
void CLocalDevManager::OnOrgGrpCamPageChanged(int current, int total)
{
    ui->firstPageBtn->setEnabled(current != 1);
    ui->prePageBtn->setEnabled(current != 1);
    ui->lastPageBtn->setEnabled(current != total);
    ui->nextPageBtn->setEnabled(current != total);
    ui->pageLab->setText(QStringLiteral("%1/%2").arg(current).arg(total));
}

void CLocalDevManager::OnSearchCamPageChanged(int current, int total)
{
    ui->firstPageBtn_2->setEnabled(current != 1);
    ui->prePageBtn_2->setEnabled(current != 1);
    ui->lastPageBtn_2->setEnabled(current != total);
    ui->nextPageBtn_2->setEnabled(current != total);
    ui->pageLab_2->setText(QStringLiteral("%1/%2").arg(current).arg(total));
}

bool CLocalDevManager::TakeReply()
{
    // A reply of an earlier request (a route is shared by several handlers)
    // changes nothing; the route stays for the awaited one.
    if (CHttpClient::getInstance()->currentReplyId() != m_nReplyId)
        return false;
    // From here until the next request no reply with an id other than 0 is accepted, so one
    // request is answered once.
    m_nReplyId = 0;
    StartLoadingGif(false);
    return true;
}

// The cancel button is shown from the moment the edit gets the focus until the search is
// cancelled, so it stands for an open search.
void CLocalDevManager::SetSwitchEnabledUnlessSearching()
{
    // Hidden, not merely unseen: the module may be off screen.
    if (ui->searchCancelBtn->isHidden())
        ui->filterCheckBox->setEnabled(true);
}

// Decides whether a report of the chooser is a choice to load. State -1 is a failure and 1 is
// still loading: both just put up their page and give false. For any other state it notes the kind
// (1 organisation, 2 group) and gives true. A change of kind sets the page counters back to 0, as
// they belonged to the other list.
bool CLocalDevManager::BeginChoice(int kind, int nState)
{
    if (nState == -1) {
        StartLoadingGif(false);
        setCurrentPage(kListFailPage);
        return false;
    }
    if (nState == 1) {
        StartLoadingGif(true);
        setCurrentPage(kLoadingPage);
        return false;
    }
    if (m_nSelKind != kind)
        m_nCurPage = m_nTotalPage = m_nSearchTotalPage = m_nSearchCurPage = 0;
    m_nSelKind = kind;
    return true;
}

// Also called by OnUpdateBtnClicked with the kept m_tOrgInf and state 0, which loads the same
// organisation again from page 1. With the filter box checked the LAN-only list is asked for
// instead of the cloud's.
void CLocalDevManager::OnOrgWndItemClicked(ORGA_INFO tOrgInf, int nState)
{
    if (!BeginChoice(1, nState))
        return;
    m_tOrgInf = tOrgInf;
    m_nOrgId = tOrgInf.id;
    m_nCurPage = 1;
    if (ui->filterCheckBox->isChecked()) {
        GetOrgLocalDevFunc();
        return;
    }
    clearTabWgt();
    ShowLoadingPage(tr("加载中..."));
    if (m_bFirstOrgLoad) {
        m_bFirstOrgLoad = false;
        // The values are read when it fires.
        QTimer::singleShot(2000, this, [this] { RequestList(1, m_nCurPage, QString(), false); });
        return;
    }
    RequestList(1, m_nCurPage, QString(), false);
}

// The group's counterpart of OnOrgWndItemClicked: the list is asked for by the group's serial and
// without the delay of a first load.
void CLocalDevManager::slot_selGrp(GROUP_INFO tGrpInf, int nState)
{
    if (!BeginChoice(2, nState))
        return;
    m_tGrpInf = tGrpInf;
    m_strGrpSerial = tGrpInf.groupSerial;
    m_nCurPage = 1;
    if (ui->filterCheckBox->isChecked()) {
        slot_getGrpLocalDevFunc();
        return;
    }
    clearTabWgt();
    ShowLoadingPage(tr("加载中..."));
    RequestList(2, m_nCurPage, QString(), false);
}

// Kind 1 asks for an organisation's devices, any other kind for a group's. The list and the search
// share one signal of the client, and search decides which handler is to get the reply.
void CLocalDevManager::RequestList(int kind, int page, const QString& text, bool search)
{
    CHttpClient* client = CHttpClient::getInstance();
    if (kind == 1) {
        // A handler may be left from a request whose reply was never accepted. Without this, one
        // reply would run the list's and the search's handler, or the same one twice.
        disconnect(client, &CHttpClient::GetOrgDeviceListSignal, this, nullptr);
        if (search)
            connect(client, &CHttpClient::GetOrgDeviceListSignal, this, &CLocalDevManager::OnGetSearchCamSlot);
        else
            connect(client, &CHttpClient::GetOrgDeviceListSignal, this, &CLocalDevManager::OnGetOrgCamSlot);
    } else {
        disconnect(client, &CHttpClient::sigGetGrpDeviceList, this, nullptr);
        if (search)
            connect(client, &CHttpClient::sigGetGrpDeviceList, this, &CLocalDevManager::slot_getSearchDevList);
        else
            connect(client, &CHttpClient::sigGetGrpDeviceList, this, &CLocalDevManager::slot_getGrpDeviceList);
    }
    SendListRequest(kind, page, text);
}

void CLocalDevManager::SendListRequest(int kind, int page, const QString& text)
{
    CHttpClient* client = CHttpClient::getInstance();
    // Overwriting the id is what makes an earlier request's late reply worthless: TakeReply
    // compares with this value.
    m_nReplyId = kind == 1 ? client->HttpGetOrgDeviceList(m_nOrgId, page, m_nPageSize, text, 0)
                           : client->HttpGetGrpDeviceList(m_strGrpSerial, page, m_nPageSize, text, 0);
}

// Rebuilds the serials from the discovery's records. A record that cannot be read is skipped, so
// there may be fewer serials than the count says.
void CLocalDevManager::GetAllLocalDev()
{
    m_vecLanSerials.clear();
    CDeviceDiscoverMgr* mgr = CDeviceDiscoverMgr::GetInstance();
    const int count = mgr->GetDevCount();
    for (int i = 0; i < count; ++i) {
        DISCOVER_DEVICE_INFO info {};
        if (mgr->GetDevInfo(i, &info) < 0)
            continue;
        // The field has a fixed size and may be filled to its end, so the length is bounded and no
        // closing zero byte is relied on.
        const QByteArray model(info.szModel, int(strnlen(info.szModel, sizeof(info.szModel))));
        // Matches anywhere in the model and is case-sensitive: a model "AR12" is left out as well.
        if (model.contains("R1") || model.contains("R2"))
            continue;
        m_vecLanSerials.emplace_back(info.szShortSerial, strnlen(info.szShortSerial, sizeof(info.szShortSerial)));
    }
}

// True when there are 1 to 255 serials to ask about. Otherwise the empty or the failure page is
// already up, and the caller must not send a request.
bool CLocalDevManager::LanSerialsForList(const QString& emptyText)
{
    GetAllLocalDev();
    if (m_vecLanSerials.empty()) {
        ui->emptyPageText->setText(emptyText);
        setCurrentPage(kEmptyPage);
        // OnSearchCancelBtnClicked goes back to this page.
        m_nLastPage = kEmptyPage;
        // OnFilterCheckBoxStateChanged may have disabled the box on the way here, and with no
        // request sent there is no reply to enable it again.
        SetSwitchEnabledUnlessSearching();
        return false;
    }
    if (m_vecLanSerials.size() > size_t(kMaxCheckSerials)) {
        setCurrentPage(kListFailPage);
        m_nLastPage = kListFailPage;
        SetSwitchEnabledUnlessSearching();
        return false;
    }
    return true;
}

// Asks the cloud which of the serials seen on the LAN belong to the organisation. The reply holds
// all of them at once; it is kept in m_vecLanDevs, and OnPageChanged turns the pages from there
// without another request.
void CLocalDevManager::GetOrgLocalDevFunc()
{
    CHttpClient* client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::GetOrgDeviceInfoSignal, this, nullptr);
    connect(client, &CHttpClient::GetOrgDeviceInfoSignal, this, &CLocalDevManager::GetOrgDevInfoResult);
    clearTabWgt();
    m_nCurPage = 1;
    if (!LanSerialsForList(tr("该组织下无局域网设备")))
        return;
    m_nReplyId = client->HttpGetOrgDeviceInfo(m_nOrgId, m_vecLanSerials, 0);
    ShowLoadingPage(tr("加载中..."));
}

// The same for a group. Its reply goes through slot_getGrpDeviceInfo, which passes it on to
// GetOrgDevInfoResult.
void CLocalDevManager::slot_getGrpLocalDevFunc()
{
    CHttpClient* client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::sigGetGrpDeviceInfo, this, nullptr);
    connect(client, &CHttpClient::sigGetGrpDeviceInfo, this, &CLocalDevManager::slot_getGrpDeviceInfo);
    clearTabWgt();
    m_vecLanDevs.clear();
    m_nCurPage = 1;
    if (!LanSerialsForList(tr("该分组下无局域网设备")))
        return;
    m_nReplyId = client->HttpGetGrpDeviceInfo(m_strGrpSerial, m_vecLanSerials, 0);
    ShowLoadingPage(tr("加载中..."));
}

// The LAN-only list of an organisation, or of a group when group is true.
void CLocalDevManager::GetOrgDevInfoResult(QString result)
{
    if (!TakeReply())
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetOrgDeviceInfoSignal, this,
               &CLocalDevManager::GetOrgDevInfoResult);
    // The group's slot hands over the reply alone, so the kind is taken from the last choice.
    const bool group = m_nSelKind == 2;
    if (result == QLatin1String(kTimeout)) {
        setCurrentPage(kListFailPage);
        m_nLastPage = kListFailPage;
        return;
    }
    m_vecLanDevs.clear();
    if (!readDevices(result, m_vecLanDevs, nullptr, nullptr, nullptr)) {
        setCurrentPage(kListFailPage);
        m_nLastPage = kListFailPage;
        return;
    }
    m_nTotalPage = pagesOf(m_vecLanDevs.size(), m_nPageSize);
    if (m_vecLanDevs.empty()) {
        ui->emptyPageText->setText(group ? tr("该分组下无局域网设备") : tr("该组织下无局域网设备"));
        setCurrentPage(kEmptyPage);
        m_nLastPage = kEmptyPage;
        return;
    }
    // Tells OnSearchCancelBtnClicked that the grid has cards to return to.
    m_nLastPage = -1;
    setCurrentPage(kGridPage);
    OnOrgGrpCamPageChanged(m_nCurPage, m_nTotalPage);
    // The whole list is passed, but ShowCards stops at the grid's eight cells. That is the right
    // page, as the request set m_nCurPage to 1.
    ShowCards(ui->tableWidget, m_vecLanDevs, 0, m_vecLanDevs.size());
}

bool CLocalDevManager::PrepareLanSearch()
{
    // Serves the two early returns below, where no reply will come to enable the box. When a
    // request does go out, the caller's ShowLoadingPage disables it again.
    ui->filterCheckBox->setEnabled(true);
    clearTabWgt2();
    m_nSearchCurPage = 1;
    m_vecLanSearchDevs.clear();
    GetAllLocalDev();
    if (m_vecLanSerials.empty()) {
        ui->emptyPageText->setText(tr("未搜索到相关内容"));
        setCurrentPage(kEmptyPage);
        SetSwitchEnabledUnlessSearching();
        return false;
    }
    if (m_vecLanSerials.size() > size_t(kMaxCheckSerials)) {
        setCurrentPage(kSearchFailPage);
        SetSwitchEnabledUnlessSearching();
        return false;
    }
    return true;
}

// The search text is not sent: this is the same ownership check as for the list, and
// ShowSearchCheckResult then picks the matching names from the reply.
void CLocalDevManager::GetOrgLocalSearchDevFunc()
{
    CHttpClient* client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::GetOrgDeviceInfoSignal, this, nullptr);
    connect(client, &CHttpClient::GetOrgDeviceInfoSignal, this, &CLocalDevManager::GetOrgLocalSearchDevInfoResult);
    if (!PrepareLanSearch())
        return;
    m_nReplyId = client->HttpGetOrgDeviceInfo(m_nOrgId, m_vecLanSerials, 0);
    // Kept now, because the edit may hold another text by the time the reply is there.
    m_strSearchText = ui->searchline_edit->text();
    ShowLoadingPage(tr("搜索中..."));
}

void CLocalDevManager::GetGrpLocalSearchDevFunc()
{
    CHttpClient* client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::sigGetGrpDeviceInfo, this, nullptr);
    // The group's search has its own handler, so its list shows on the
    // device grid like the organisation's.
    connect(client, &CHttpClient::sigGetGrpDeviceInfo, this,
            [this](QString result, QString) { ShowSearchCheckResult(result, true); });
    if (!PrepareLanSearch())
        return;
    m_nReplyId = client->HttpGetGrpDeviceInfo(m_strGrpSerial, m_vecLanSerials, 0);
    m_strSearchText = ui->searchline_edit->text();
    ShowLoadingPage(tr("搜索中..."));
}

void CLocalDevManager::GetOrgLocalSearchDevInfoResult(QString result)
{
    // Tested before the disconnect: a reply of an earlier request must leave the route in place
    // for the awaited one. The id is not reset here, since TakeReply makes the same test again and
    // does that itself.
    if (CHttpClient::getInstance()->currentReplyId() != m_nReplyId)
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetOrgDeviceInfoSignal, this,
               &CLocalDevManager::GetOrgLocalSearchDevInfoResult);
    ShowSearchCheckResult(result, false);
}

// The group's LAN-only list: shown on the device grid from m_vecLanDevs,
// without the search text, like the organisation's.
void CLocalDevManager::slot_getGrpDeviceInfo(QString result, QString)
{
    if (CHttpClient::getInstance()->currentReplyId() != m_nReplyId)
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigGetGrpDeviceInfo, this,
               &CLocalDevManager::slot_getGrpDeviceInfo);
    GetOrgDevInfoResult(result);
}

void CLocalDevManager::ShowSearchCheckResult(const QString& result, bool group)
{
    if (!TakeReply())
        return;
    // The group's handler is a lambda and cannot be named here, so all of the module's connections
    // to this signal are cut.
    if (group)
        disconnect(CHttpClient::getInstance(), &CHttpClient::sigGetGrpDeviceInfo, this, nullptr);
    if (result == QLatin1String(kTimeout)) {
        setCurrentPage(kSearchFailPage);
        return;
    }
    // Emptied before the parsing, so that a bad reply leaves no devices of an earlier search
    // behind.
    m_vecLanSearchDevs.clear();
    std::vector<DEVICE_INFO> devs;
    if (!readDevices(result, devs, nullptr, nullptr, nullptr)) {
        setCurrentPage(kSearchFailPage);
        return;
    }
    // Byte-wise and case-sensitive, on the device name only.
    const std::string text = m_strSearchText.toLocal8Bit().toStdString();
    for (const DEVICE_INFO& dev : devs) {
        // An empty search text is found at position 0 of each name and so keeps all devices.
        if (dev.deviceName.find(text) != std::string::npos)
            m_vecLanSearchDevs.push_back(dev);
    }
    if (m_vecLanSearchDevs.empty()) {
        ui->emptyPageText->setText(group ? tr("该分组下无局域网设备") : tr("未搜索到相关内容"));
        setCurrentPage(kEmptyPage);
        return;
    }
    setCurrentPage(kSearchPage);
    m_nSearchTotalPage = pagesOf(m_vecLanSearchDevs.size(), m_nPageSize);
    OnSearchCamPageChanged(m_nSearchCurPage, m_nSearchTotalPage);
    ShowCards(ui->tableWidget_2, m_vecLanSearchDevs, 0, m_vecLanSearchDevs.size());
}

void CLocalDevManager::OnGetOrgCamSlot(QString result)
{
    if (CHttpClient::getInstance()->currentReplyId() != m_nReplyId)
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetOrgDeviceListSignal, this,
               &CLocalDevManager::OnGetOrgCamSlot);
    ShowAllDevReply(result, false);
}

void CLocalDevManager::slot_getGrpDeviceList(QString result, QString)
{
    if (CHttpClient::getInstance()->currentReplyId() != m_nReplyId)
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigGetGrpDeviceList, this,
               &CLocalDevManager::slot_getGrpDeviceList);
    ShowAllDevReply(result, true);
}

// The checks run from the special to the general: time-out, missing right, any other failure,
// empty list, then the cards. Each outcome is noted in m_nLastPage, so that a cancelled search can
// return to it.
void CLocalDevManager::ShowAllDevReply(const QString& result, bool group)
{
    if (!TakeReply())
        return;
    if (result == QLatin1String(kTimeout)) {
        setCurrentPage(kListFailPage);
        m_nLastPage = kListFailPage;
        return;
    }
    std::vector<DEVICE_INFO> devs;
    int total = 0;
    int pages = 0;
    std::string code;
    const bool ok = readDevices(result, devs, &total, &pages, &code);
    // Only a group's list turns this code into the text about the missing right. For an
    // organisation it counts as an ordinary failure.
    if (!ok && group && code == "60002") {
        ui->emptyPageText->setText(tr("无权查看分组下设备"));
        setCurrentPage(kEmptyPage);
        m_nLastPage = kEmptyPage;
        return;
    }
    if (!ok) {
        setCurrentPage(kListFailPage);
        m_nLastPage = kListFailPage;
        return;
    }
    // Judged by the total and not by the records received: a page without records in a list that
    // has some still shows the grid and its paging buttons.
    if (total < 1) {
        ui->emptyPageText->setText(group ? tr("分组下无设备") : tr("该组织下无设备"));
        setCurrentPage(kEmptyPage);
        m_nLastPage = kEmptyPage;
        return;
    }
    m_nLastPage = -1;
    setCurrentPage(kGridPage);
    m_nTotalPage = cloudPageCount(total, pages, m_nPageSize);
    // The current page is the one that was asked for; the reply is not used to set it.
    OnOrgGrpCamPageChanged(m_nCurPage, m_nTotalPage);
    ShowCards(ui->tableWidget, devs, 0, devs.size());
}

void CLocalDevManager::OnSearchBtnClicked()
{
    const int kind = ui->leftTitleWidget->getSelType();
    if (ui->filterCheckBox->isChecked()) {
        if (kind == 1)
            GetOrgLocalSearchDevFunc();
        else
            GetGrpLocalSearchDevFunc();
        return;
    }
    // Kept for the page turns as well: OnPageChanged asks with this text, even if the edit has
    // been changed since.
    m_strSearchText = ui->searchline_edit->text();
    RequestList(kind == 1 ? 1 : 2, 1, m_strSearchText, true);
    ShowLoadingPage(tr("搜索中..."));
    clearTabWgt2();
    m_nSearchCurPage = 1;
}

void CLocalDevManager::OnGetSearchCamSlot(QString result)
{
    if (CHttpClient::getInstance()->currentReplyId() != m_nReplyId)
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetOrgDeviceListSignal, this,
               &CLocalDevManager::OnGetSearchCamSlot);
    ShowSearchReply(result);
}

void CLocalDevManager::slot_getSearchDevList(QString result, QString)
{
    if (CHttpClient::getInstance()->currentReplyId() != m_nReplyId)
        return;
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigGetGrpDeviceList, this,
               &CLocalDevManager::slot_getSearchDevList);
    ShowSearchReply(result);
}

// Unlike ShowAllDevReply it leaves m_nLastPage alone, which has to keep the list's page for when
// the search is cancelled.
void CLocalDevManager::ShowSearchReply(const QString& result)
{
    if (!TakeReply())
        return;
    std::vector<DEVICE_INFO> devs;
    int total = 0;
    int pages = 0;
    if (result == QLatin1String(kTimeout) || !readDevices(result, devs, &total, &pages, nullptr)) {
        setCurrentPage(kSearchFailPage);
        return;
    }
    if (total < 1) {
        ui->emptyPageText->setText(tr("未搜索到相关内容"));
        setCurrentPage(kEmptyPage);
        return;
    }
    setCurrentPage(kSearchPage);
    m_nSearchTotalPage = cloudPageCount(total, pages, m_nPageSize);
    OnSearchCamPageChanged(m_nSearchCurPage, m_nSearchTotalPage);
    ShowCards(ui->tableWidget_2, devs, 0, devs.size());
}

bool CLocalDevManager::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == ui->searchline_edit || watched == ui->searchCancelBtn) && event->type() == QEvent::MouseButtonPress)
        ui->leftTitleWidget->hideOrgGrpWnd(0);
    if (watched == ui->leftTitleWidget->orgGrpWnd() && event->type() == QEvent::Show)
        placeOrgGrpWnd();
    if (watched == ui->searchline_edit) {
        // The focus opens a search: a blank page replaces the list, and the cancel button takes
        // the refresh button's place until OnSearchCancelBtnClicked swaps them back.
        if (event->type() == QEvent::FocusIn) {
            ui->searchline_edit->deselect();
            ui->searchline_edit->setStyleSheet(kEditFocused);
            ui->searchbtn->setStyleSheet(kSearchBtnFocused);
            m_pClearBtn->setVisible(!ui->searchline_edit->text().isEmpty());
            ui->searchCancelBtn->show();
            ui->updateBtn->hide();
            setCurrentPage(kBlankPage);
            ui->filterCheckBox->setEnabled(false);
        } else if (event->type() == QEvent::FocusOut) {
            ui->searchline_edit->setStyleSheet(kEditDefault);
            ui->searchbtn->setStyleSheet(kSearchBtnDefault);
            m_pClearBtn->hide();
            ui->searchline_edit->clearFocus();
            // The box can be used again once the edit has lost the focus. Toggled on the blank
            // page, it starts a search in the new mode.
            ui->filterCheckBox->setEnabled(true);
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            ui->searchline_edit->selectAll();
            // Keeps the event from the edit, whose own double-click would select a single word
            // instead of the whole text.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CLocalDevManager::OnSearchLineEditTextChangedSlot(const QString& text)
{
    m_pClearBtn->setVisible(!text.isEmpty());
}

void CLocalDevManager::ClearSearchEditSlot() { ui->searchline_edit->clear(); }

void CLocalDevManager::OnSearchCancelBtnClicked()
{
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetOrgDeviceListSignal, this,
               &CLocalDevManager::OnGetSearchCamSlot);
    ui->searchline_edit->clearFocus();
    ui->searchline_edit->clear();
    // Hidden before the call at the end, since the empty page's branch there takes a visible
    // cancel button for an open search and would search again.
    ui->searchCancelBtn->hide();
    ui->updateBtn->show();
    // The list's page has to be back before the call at the end, which chooses its action by the
    // page shown: on the blank or the search page it would start a search.
    if (m_nLastPage == -1) {
        setCurrentPage(kGridPage);
    } else {
        // The chosen kind's empty text (the last load's own text otherwise).
        if (m_nLastPage == kEmptyPage)
            ui->emptyPageText->setText(m_nSelKind == 2 ? tr("分组下无设备") : tr("该组织下无设备"));
        setCurrentPage(m_nLastPage);
    }
    // 2 and 0 are Qt's checked and unchecked states. This takes the same road as a click on the
    // box, so the grid that was just uncovered is loaded afresh.
    OnFilterCheckBoxStateChanged(ui->filterCheckBox->isChecked() ? 2 : 0);
}

// Runs the request that fits the page shown: the list's pages load the list in the new mode, and
// the search's pages repeat the search. The box is disabled first; the accepted reply, or the
// branch that sends nothing, enables it again.
void CLocalDevManager::OnFilterCheckBoxStateChanged(int state)
{
    ui->filterCheckBox->setEnabled(false);
    const int kind = ui->leftTitleWidget->getSelType();
    const bool on = state == 2;
    const auto lanList = [this, kind] { kind == 1 ? GetOrgLocalDevFunc() : slot_getGrpLocalDevFunc(); };
    const auto lanSearch = [this, kind] { kind == 1 ? GetOrgLocalSearchDevFunc() : GetGrpLocalSearchDevFunc(); };
    switch (currentPage()) {
    case kGridPage:
    case kListFailPage:
        on ? lanList() : OnUpdateBtnClicked();
        break;
    case kSearchPage:
    case kBlankPage:
    case kSearchFailPage:
        on ? lanSearch() : OnSearchBtnClicked();
        break;
    case kEmptyPage:
        // Switching on changes just the text of a page that is already empty. Nothing is
        // requested, so the box is enabled here.
        if (on) {
            ui->emptyPageText->setText(kind == 1 ? tr("该组织下无局域网设备") : tr("该分组下无局域网设备"));
            ui->filterCheckBox->setEnabled(true);
        } else if (ui->searchCancelBtn->isHidden()) {
            OnUpdateBtnClicked();
        } else {
            OnSearchBtnClicked();
        }
        break;
    // On the loading page nothing is started, and the box stays disabled until the awaited reply
    // is there.
    default:
        break;
    }
}

void CLocalDevManager::OnUpdateBtnClicked()
{
    // Nothing has been chosen yet, so there is no list to ask for. The chooser is loaded again
    // instead, and its choice then fills the grid.
    if (m_nOrgId == -1 && m_nSelKind != 2) {
        ui->leftTitleWidget->refreshOrgGrp(0);
        QTimer::singleShot(50, this, [this] {
            StartLoadingGif(true);
            LDM_LOG(3, "CLocalDevManager::OnUpdateBtnClicked", "set loadingPage");
            setCurrentPage(kLoadingPage);
        });
        return;
    }
    const int kind = ui->leftTitleWidget->getSelType();
    if (ui->filterCheckBox->isChecked())
        kind == 1 ? GetOrgLocalDevFunc() : slot_getGrpLocalDevFunc();
    else if (kind == 1)
        OnOrgWndItemClicked(m_tOrgInf, 0);
    else
        slot_selGrp(m_tGrpInf, 0);
    if (kind == 1)
        ui->leftTitleWidget->updateSomeOrgInfo(m_nOrgId);
    else
        ui->leftTitleWidget->updateSomeGrpInfo(m_strGrpSerial);
}

// The page shown tells whether the list's or the search's counter moves, and cur refers to that
// counter itself. It has to be moved before OnPageChanged, which reads it. On the first page
// nothing happens.
void CLocalDevManager::OnPrePageBtnClicked()
{
    const bool search = currentPage() == kSearchPage;
    int& cur = search ? m_nSearchCurPage : m_nCurPage;
    if (cur == -1 || cur == 1)
        return;
    --cur;
    OnPageChanged();
}

void CLocalDevManager::OnNextPageBtnClicked()
{
    const bool search = currentPage() == kSearchPage;
    int& cur = search ? m_nSearchCurPage : m_nCurPage;
    // The count comes from the last accepted reply of the same grid. On the last page nothing is
    // asked for.
    const int total = search ? m_nSearchTotalPage : m_nTotalPage;
    if (cur == -1 || cur == total)
        return;
    ++cur;
    OnPageChanged();
}

void CLocalDevManager::OnFirstPageBtnClicked()
{
    const bool search = currentPage() == kSearchPage;
    int& cur = search ? m_nSearchCurPage : m_nCurPage;
    if (cur == -1 || cur == 1)
        return;
    cur = 1;
    OnPageChanged();
}

void CLocalDevManager::OnLastPageBtnClicked()
{
    const bool search = currentPage() == kSearchPage;
    int& cur = search ? m_nSearchCurPage : m_nCurPage;
    const int total = search ? m_nSearchTotalPage : m_nTotalPage;
    if (cur == -1 || cur == total)
        return;
    cur = total;
    OnPageChanged();
}

// Loads the page that the counters now name. In LAN mode the devices are already here, so the
// cards are replaced at once; in cloud mode the page is requested and the reply handler brings the
// grid back.
void CLocalDevManager::OnPageChanged()
{
    const bool on = ui->filterCheckBox->isChecked();
    const int kind = ui->leftTitleWidget->getSelType() == 1 ? 1 : 2;
    if (currentPage() == kGridPage) {
        clearTabWgt();
        if (on) {
            // Pages count from 1 and indexes from 0: page 3 with eight to a page starts at index
            // 16.
            const size_t first = size_t(m_nCurPage - 1) * size_t(m_nPageSize);
            ShowCards(ui->tableWidget, m_vecLanDevs, first, size_t(m_nPageSize));
            OnOrgGrpCamPageChanged(m_nCurPage, m_nTotalPage);
            return;
        }
        RequestList(kind, m_nCurPage, QString(), false);
    } else if (currentPage() == kSearchPage) {
        clearTabWgt2();
        if (on) {
            const size_t first = size_t(m_nSearchCurPage - 1) * size_t(m_nPageSize);
            ShowCards(ui->tableWidget_2, m_vecLanSearchDevs, first, size_t(m_nPageSize));
            OnSearchCamPageChanged(m_nSearchCurPage, m_nSearchTotalPage);
            return;
        }
        RequestList(kind, m_nSearchCurPage, m_strSearchText, true);
    } else {
        return;
    }
    // Reached after a cloud request only, as the LAN branches have returned. It comes last because
    // the tests above depend on the page shown.
    ShowLoadingPage(tr("加载中..."));
}

// The file's own macro: a unity build compiles the next source in the same unit.
#undef LDM_LOG
