#include "localdevmanager.h"

#include "devicediscovermgr.h"
#include "hintwnd.h"
#include "httpclient.h"
#include "landevicesglobals.h"
#include "loadwin.h"
#include "remconfodso.h"
#include "moduleglobals.h"
#include "windowmessages.h"
#include "winmsg.h"
#include "xlogr.h"
#include "zqnetsdkdso.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <cstring>

namespace {

const char kModule[] = "LocalDevManager";
std::atomic<CLocalDevManager*> g_pInstance {nullptr};
// How long the destructor waits for the discovery start to finish.
constexpr unsigned long kStartThreadWaitMs = 10000;

#define LDM_LOG(level, func, fmt, ...) \
    xlogr_Print(level, kModule, "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)

void DiscoverCallBack(int status, const char* serial, void*)
{
    // Through the pointer, never getInstance(): no widget is made off the GUI thread.
    if (CLocalDevManager* module = g_pInstance.load())
        module->DeviceDiscoverHandler(status, serial ? QString::fromLatin1(serial) : QString());
}

} // namespace

CLocalDevManager::CLocalDevManager(const QString& strCmdLine, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LocalDevManagerClass"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("加载中..."), this), 0, Qt::AlignCenter);
    g_pInstance = this;
    InitCtrl();
    ParseCmdLine(strCmdLine);
    CRemconfoDso::getInstance()->SetHostWnd(m_hParentWnd);
}

CLocalDevManager::~CLocalDevManager()
{
    UnInitCtrl();
    CLocalDevManager* self = this;
    g_pInstance.compare_exchange_strong(self, nullptr);
}

CLocalDevManager* CLocalDevManager::getInstance()
{
    if (!g_pInstance.load())
        new CLocalDevManager(QString(), nullptr);
    return g_pInstance.load();
}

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
        static const char* const ending[] = {"ParentWnd", "Token", "RefreshToken", "ServerUrl", "Appkey",
                                             "AccessToken", "AesKey"};
        bool known = false;
        for (const char* k : ending)
            known = known || key == k;
        if (known && value.empty())
            return;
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
    InitNetSDK();

    // The discovery start runs on a thread of its own; nothing waits for it
    // but the destructor.
    QThread* thread = QThread::create([this] { InitDiscoverSDK(); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_pStartThread = thread;
    thread->start();

    CRemconfoDso::getInstance()->LoadRemConfigLib();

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
        m_pLoadWin->setParent(this);
        connect(m_pLoadWin, &LoadWin::sendReset_Signal, this, [this] {
            if (m_pRetryItem)
                QMetaObject::invokeMethod(m_pRetryItem, "RetryAdvanceConfig");
        });
        m_pLoadWin->hide();
    }
}

void CLocalDevManager::UnInitCtrl()
{
    // The start thread may still be opening the session it is about to close.
    if (m_pStartThread && !m_pStartThread->wait(kStartThreadWaitMs))
        LDM_LOG(5, "CLocalDevManager::UnInitCtrl", "discovery start still running");
    UnInitDiscoverSDK();
    UnInitNetSdk();
}

int CLocalDevManager::InitNetSDK()
{
    const QByteArray folder = QCoreApplication::applicationDirPath().toLocal8Bit().left(511);
    CZqNetSDKDso* sdk = CZqNetSDKDso::getInstance();
    int result = 0;
    if (sdk->LoadSdkLib(folder.constData()) == 0)
        result = sdk->ZQNET_GetLastError();
    if (sdk->InitSdk() != 0)
        return result;
    // A longer folder does not fit the record: the SDK then keeps its own.
    char record[256] = {};
    if (folder.size() < int(sizeof(record)))
        std::memcpy(record, folder.constData(), size_t(folder.size()));
    if (sdk->ZQNET_SetSDKLocalCfg(12, record) == 0)
        result = sdk->ZQNET_GetLastError();
    return result;
}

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

int CLocalDevManager::InitDiscoverSDK()
{
    CDeviceDiscoverMgr* mgr = CDeviceDiscoverMgr::GetInstance();
    if (mgr->InitServer() < 0) {
        LDM_LOG(5, "CLocalDevManager::InitDiscoverSDK", "TavloDeviceDiscover.dll Load Error");
        return -1;
    }
    m_nSessionId = mgr->CreateSession(DiscoverCallBack, this);
    if (m_nSessionId < 0) {
        LDM_LOG(5, "CLocalDevManager::InitDiscoverSDK", "DDiscover_CreateSessionDso failed");
        return -1;
    }
    LDM_LOG(3, "CLocalDevManager::InitDiscoverSDK", "DDiscover_CreateSessionDso success");
    mgr->SetSessionId(m_nSessionId);
    mgr->RefreshServer(m_nSessionId);
    return 0;
}

int CLocalDevManager::UnInitDiscoverSDK()
{
    LDM_LOG(3, "CLocalDevManager::UnInitDiscoverSDK", "UnInitDiscoverSDK Start");
    CDeviceDiscoverMgr* mgr = CDeviceDiscoverMgr::GetInstance();
    mgr->UnInitServer();
    m_nSessionId = mgr->DestroySession(m_nSessionId);
    if (m_nSessionId != 0)
        LDM_LOG(5, "CLocalDevManager::UnInitDiscoverSDK", "UnInitDiscoverSDK Error");
    else
        LDM_LOG(3, "CLocalDevManager::UnInitDiscoverSDK", "UnInitDiscoverSDK Success");
    return m_nSessionId;
}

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
    if (m_pToastWnd && m_pToastWnd->isVisible())
        m_pToastWnd->hide();
}

void CLocalDevManager::ModuleMiniFunc()
{
    m_callLog << QStringLiteral("ModuleMiniFunc()");
    emit HideWndSignal();
}

void CLocalDevManager::HideOrgWndFunc()
{
    m_callLog << QStringLiteral("HideOrgWndFunc()");
}

void CLocalDevManager::LoadWinShow()
{
    m_callLog << QStringLiteral("LoadWinShow()");
    m_bLoadWinShown = true;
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

void CLocalDevManager::slot_unSptLgDisSet(QString strDevNm)
{
    if (strDevNm == QLatin1String("1")) {
        if (m_hParentWnd)
            SendMessage(HWND(m_hParentWnd), WM_REMOTE_CFG_STATE, 0, 0);
        m_pLoadWin->ShowErrorPage();
        m_pRetryItem = sender();
    } else {
        showToastWnd(tr("该设备不支持远程设置"));
    }
}

void CLocalDevManager::resizeEvent(QResizeEvent* event)
{
    emit WndSizeChangedSignal();
    if (m_pLoadWin && m_pLoadWin->isVisible())
        centreOnModule(m_pLoadWin, false);
    QWidget::resizeEvent(event);
}

void CLocalDevManager::WndMoveFunc()
{
    m_callLog << QStringLiteral("WndMoveFunc()");
    emit MainWndPosChanged();
    if (m_pToastWnd && m_pToastWnd->isVisible())
        centreOnModule(m_pToastWnd, true);
}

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
    emit sig_UpdateToken(strToken, strRefreshToken, strAccToken, strTrstAccToken);
    QTimer::singleShot(1000, this, [] { CHttpClient::getInstance()->stopReshTokenTm(); });
}

void CLocalDevManager::slotTopLevMousePress()
{
    if (m_hParentWnd)
        PostMessage(HWND(m_hParentWnd), WM_MODULE_MOUSE_PRESS, 0, 0);
}

void CLocalDevManager::centreOnModule(QWidget* w, bool global)
{
    const QPoint corner = global ? mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    w->move(corner.x() + (width() - w->width()) / 2, corner.y() + (height() - w->height()) / 2);
}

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
    QWidget::showEvent(event);
}
