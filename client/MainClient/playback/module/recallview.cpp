#include "recallview.h"

#include "cfgaccessor.h"
#include "childwndplay.h"
#include "commonfunc.h"
#include "coverimgfile.h"
#include "httpclient.h"
#include "moduleglobals.h"
#include "recallconstants.h"
#include "recallglobals.h"
#include "recalllog.h"
#include "tavlovistrea.h"
#include "recalltipmsg.h"
#include "transparentwnd.h"
#include "windowmessages.h"

#include <QDate>
#include <QGridLayout>
#include <QKeyEvent>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const int kPaneCount = 4;
const int kTokenRefreshSettleMs = 1000;

// Keys whose empty value is logged at level 3; the others at level 5.
bool loudKey(const QString& key)
{
    static const QStringList keys{QStringLiteral("ParentWnd"), QStringLiteral("Token"),
                                  QStringLiteral("RefreshToken"), QStringLiteral("ServerUrl"),
                                  QStringLiteral("Appkey"), QStringLiteral("AccessToken"),
                                  QStringLiteral("AesKey"), QStringLiteral("CfgPath"), QStringLiteral("NewWnd")};
    return keys.contains(key);
}

} // namespace

CRecallView::CRecallView(QString strCmdLine, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_strCmdLine(std::move(strCmdLine))
{
    CCoverImgFile::registerMetaTypes();
    registerResourceMetaTypes();
    setObjectName(QStringLiteral("RecallViewClass"));
    resize(1360, 768);
    setAcceptDrops(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pVideoArea = new QWidget(this);
    m_pVideoArea->setObjectName(QStringLiteral("videoarea_widget"));
    layout->addWidget(m_pVideoArea);

    connect(this, &CRecallView::WhichPlayWndClickedSig, this, &CRecallView::OnWhichPlayWndClickedFunc);
    connect(this, &CRecallView::CapturePicSig, this, &CRecallView::OnCapturePicFunc);
    connect(this, &CRecallView::RecordResponseSig, this, &CRecallView::OnRecordResponseFunc);
    if (CHttpClient* client = CHttpClient::getInstance()) {
        connect(client, &CHttpClient::sigUpdateToken, this, &CRecallView::slot_UpdateToken);
        connect(client, &CHttpClient::sigRemoteLogin, this, &CRecallView::sigRemoetLogin);
    }

    ParseCmdLine();
    CreatePlayWnd();
    if (!m_pVecChildWnd.isEmpty())
        SelectPane(0);
    if (CHttpClient* client = CHttpClient::getInstance())
        client->HttpGetUserPermission();
    if (!m_strCfgPath.empty())
        m_bOpenAI = CCfgAccessor::Instance()->GetCfgIntValue(m_strCfgPath, RecallConstants::kCfgOpenAi, 0) != 0;
}

CRecallView::~CRecallView()
{
    // The panes' engines ask this module (its playing map) until they are
    // shut down: the panes go while the module is whole.
    qDeleteAll(m_pVecChildWnd);
    m_pVecChildWnd.clear();
}

bool CRecallView::ParseCmdLine()
{
    if (m_strCmdLine.isEmpty())
        return false;
    const QString text = QString::fromLocal8Bit(m_strCmdLine.toLocal8Bit());
    for (const QString& item : text.split(QLatin1Char(';'))) {
        const int colon = item.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = item.left(colon);
        const QString value = item.mid(colon + 1);
        const std::string value8 = value.toLocal8Bit().toStdString();
        if (value.isEmpty() && key != QLatin1String("CfgPath")) {
            RECALL_LOG(loudKey(key) ? 3 : 5, "CRecallView::ParseCmdLine", "---CmdLine %s Is Empty",
                       key.toLocal8Bit().constData());
            continue;
        }
        if (key == QLatin1String("ParentWnd")) {
            m_hParentWnd = std::atoi(value8.c_str());
        } else if (key == QLatin1String("Token")) {
            g_pToken = value8;
        } else if (key == QLatin1String("RefreshToken")) {
            g_pRefreshToken = value8;
        } else if (key == QLatin1String("ServerUrl")) {
            g_pServerUrl = value8;
        } else if (key == QLatin1String("Appkey")) {
            m_strAppKey = value8;
            if (TavloVistrea* vistrea = TavloVistrea::GetInstance())
                vistrea->Init(m_strAppKey.c_str());
        } else if (key == QLatin1String("AccessToken")) {
            g_pAccessToken = value8;
            if (TavloVistrea* vistrea = TavloVistrea::GetInstance())
                vistrea->SetAccessToken(g_pAccessToken.get().c_str());
        } else if (key == QLatin1String("TrustAccessToken")) {
            g_pTrustAccessToken = value8;
        } else if (key == QLatin1String("AesKey")) {
            g_pAesKey = value8;
        } else if (key == QLatin1String("CfgPath")) {
            if (!value.isEmpty()) {
                m_strCfgPath = value8;
                g_pCfgPath = value8;
                continue;
            }
            const std::string dir = GetModulePath() + "../KVF/default";
            if (!IsPathExist(dir.c_str(), false)) {
                RECALL_LOG(3, "CRecallView::ParseCmdLine", "strCfgDir:%s NULL", dir.c_str());
                continue;
            }
            const std::string file = dir + "/global_cfg.cfg";
            if (!IsPathExist(file.c_str(), true)) {
                RECALL_LOG(3, "CRecallView::ParseCmdLine", "strCfgFile:%s NULL", file.c_str());
                continue;
            }
            g_pCfgPath = file;
        } else if (key == QLatin1String("DcLogUrl")) {
            if (CHttpClient* client = CHttpClient::getInstance())
                client->SetDcLogUrl(value);
        } else if (key == QLatin1String("CmDclogUrl")) {
            if (CHttpClient* client = CHttpClient::getInstance())
                client->SetCmDcLogUrl(value);
        } else if (key == QLatin1String("LocOrCld")) {
            m_nLocOrCld = std::atoi(value8.c_str());
        } else if (key == QLatin1String("CldSavePath")) {
            m_strCldSavePath = value;
        } else if (key == QLatin1String("Phone")) {
            m_strPhone = value;
        } else if (key == QLatin1String("UserId")) {
            m_nUserId = value.toInt();
        } else if (key == QLatin1String("CompanyId")) {
            m_nCompanyId = value.toInt();
        }
    }
    if (m_hParentWnd != 0 && IsWindow(HWND(m_hParentWnd))) {
        m_bEmbedded = true;
    } else {
        close();
    }
    return true;
}

void CRecallView::CreatePlayWnd()
{
    auto* grid = new QGridLayout(m_pVideoArea);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    const std::string cfgPath = m_strCfgPath.empty() ? g_pCfgPath.get() : m_strCfgPath;
    for (int i = 0; i < kPaneCount; ++i) {
        auto* pane = new CChildWndPlay(this, m_pVideoArea);
        pane->SetWndNum(i);
        pane->SetCfgPath(cfgPath);
        pane->SetParentHwnd(m_hParentWnd);
        pane->SetEmbedded(m_bEmbedded);
        pane->SetPlayDate(QDate::currentDate());
        connect(pane, &CChildWndPlay::sigEscPressedSSignal, this, &CRecallView::slot_escKeyPressed);
        grid->addWidget(pane, i / 2, i % 2);
        m_pVecChildWnd.append(pane);
    }
}

void CRecallView::SelectPane(int index)
{
    for (int i = 0; i < m_pVecChildWnd.size(); ++i) {
        CChildWndPlay* pane = m_pVecChildWnd.at(i);
        pane->SetSelected(i == index);
        // Only the selected pane plays its sound.
        if (CTransParentWnd* bar = pane->GetTransParentWnd())
            bar->SetPlaySound(i == index);
    }
    if (index >= 0 && index < m_pVecChildWnd.size())
        m_nCurrentWnd = index;
}

// ---- the host's operations ----

void CRecallView::ChangeHideModule(int nFlag)
{
    emit HideWndSignal();
    for (CChildWndPlay* pane : m_pVecChildWnd)
        pane->HideModuleWnds(1);
    if (nFlag != 1) {
        for (CChildWndPlay* pane : m_pVecChildWnd) {
            if (!pane->GetCameraInfo().deviceSerial.empty()) {
                pane->SetClosed(true);
                pane->StopPlay();
            }
        }
    }
}

void CRecallView::ChangeShowModule(quint64)
{
    activateWindow();
    setAttribute(Qt::WA_Mapped);
    update();
    emit ShowWndSignal();
    if (CHttpClient* client = CHttpClient::getInstance())
        client->HttpGetUserPermission();
    for (CChildWndPlay* pane : m_pVecChildWnd)
        pane->ShowModuleWnds();
}

void CRecallView::SetOrgWndVisible(bool)
{
    // The resource panel comes with the module's form.
}

void CRecallView::WndMoveFunc()
{
    emit MainWndPosChanged();
    MoveFloatingWindows();
}

void CRecallView::MoveFloatingWindows()
{
    for (CChildWndPlay* pane : m_pVecChildWnd) {
        if (pane->IsPlaying())
            pane->MoveTransWnd();
        pane->MoveHintWnd();
    }
}

void CRecallView::updateToken(QString token, QString refreshToken, QString accessToken, QString trustAccessToken)
{
    if (!token.isEmpty())
        g_pToken = token.toLocal8Bit().toStdString();
    if (!refreshToken.isEmpty())
        g_pRefreshToken = refreshToken.toLocal8Bit().toStdString();
    if (!accessToken.isEmpty())
        g_pAccessToken = accessToken.toLocal8Bit().toStdString();
    if (!trustAccessToken.isEmpty())
        g_pTrustAccessToken = trustAccessToken.toLocal8Bit().toStdString();
}

void CRecallView::setFullWinFlagInitFun()
{
    m_bFullWinDispose = false;
}

void CRecallView::slot_FullWinDisposeSignal()
{
    m_bFullWinDispose = true;
}

void CRecallView::CloseAllVideoRecord()
{
    for (CChildWndPlay* pane : m_pVecChildWnd)
        pane->CloseVideoRecord();
}

void CRecallView::saveDwnUnsucCld()
{
    // The download dialog comes with the module's form.
}

void CRecallView::cldChgToSetBack()
{
}

void CRecallView::setCldSvPath(QString path)
{
    if (!path.isEmpty())
        m_strCldSavePath = path;
}

void CRecallView::setLocOrCld(int nLocOrCld)
{
    m_nLocOrCld = nLocOrCld;
}

void CRecallView::SetOpenAIFlag(bool bOpen)
{
    m_bOpenAI = bOpen;
}

void CRecallView::realPlayDevNmChgdUpdate(QVector<ORGA_INFO>, QVector<GROUP_INFO>)
{
}

void CRecallView::slot_escKeyPressed()
{
    // Full screen comes with the module's form.
}

void CRecallView::slotTopLevMousePress()
{
    if (m_hParentWnd != 0)
        PostMessage(HWND(m_hParentWnd), WM_MODULE_MOUSE_PRESS, 0, 0);
}

void CRecallView::slot_UpdateToken(QString token, QString refreshToken, QString accessToken,
                                   QString trustAccessToken)
{
    emit sig_UpdateToken(token, refreshToken, accessToken, trustAccessToken);
    QTimer::singleShot(kTokenRefreshSettleMs, this, [] {
        if (CHttpClient* client = CHttpClient::getInstance())
            client->stopReshTokenTm();
    });
}

// ---- the panes ----

void CRecallView::chgIsPlayingMap(int id, int index, int op, int showNoPlay)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_playingMutex);
        if (op == 1 && !m_mapPlaying.contains(id)) {
            m_mapPlaying.insert(id, index);
            changed = true;
        } else if (op == 2) {
            changed = m_mapPlaying.remove(id) > 0;
        }
    }
    Q_UNUSED(changed)
    Q_UNUSED(showNoPlay)
    // The resource panel and the time line hear of the change once they are here.
}

bool CRecallView::bIfFindInHasPlayingMap(int id) const
{
    std::lock_guard<std::mutex> lock(m_playingMutex);
    return m_mapPlaying.contains(id);
}

QSize CRecallView::GetPlayAreaSize() const
{
    return m_pVideoArea->size();
}

void CRecallView::clrSelCamNmOrg()
{
}

void CRecallView::GetPlaybackElecNum(int& count) const
{
    count = 0;
    for (CChildWndPlay* pane : m_pVecChildWnd)
        count += pane->IsElecZoom() ? 1 : 0;
}

void CRecallView::GetPlaybackScaleSpeedNum(int& count) const
{
    count = 0;
    for (CChildWndPlay* pane : m_pVecChildWnd)
        count += pane->IsScaleSpeed() ? 1 : 0;
}

void CRecallView::ClearRecrdLabel(int, bool)
{
}

void CRecallView::showWrgInf(int, QString, int)
{
}

void CRecallView::slot_SetPlayWndChked(std::string deviceSerial, int channelNo)
{
    int selected = -1;
    for (int i = 0; i < kPaneCount && i < m_pVecChildWnd.size(); ++i) {
        const CAMERA_INFORMATION cam = m_pVecChildWnd.at(i)->GetCameraInfo();
        if (!deviceSerial.empty() && deviceSerial == cam.deviceSerial && channelNo == cam.channelNo)
            selected = i;
    }
    if (selected >= 0)
        SelectPane(selected);
    else
        for (CChildWndPlay* pane : m_pVecChildWnd)
            pane->SetSelected(false);
}

void CRecallView::HasVideoPlaying()
{
    // The play-all and pause-all buttons come with the module's form.
}

void CRecallView::OnDevItemDbClicked(QVariant camInfo, int index)
{
    const CAMERA_INFORMATION cam = camInfo.value<camera_information>();
    if (cam.deviceSerial.empty())
        return;
    const int target = index < 0 ? m_nCurrentWnd : index;
    if (target < 0 || target >= m_pVecChildWnd.size())
        return;
    {
        std::lock_guard<std::mutex> lock(m_playingMutex);
        const auto it = m_mapPlaying.constFind(cam.id);
        if (it != m_mapPlaying.constEnd() && it.value() != target)
            return;
    }
    CChildWndPlay* pane = m_pVecChildWnd.at(target);
    const QDate today = QDate::currentDate();
    pane->SetCameraInfo(cam, today.toString(QStringLiteral("yyyy-MM-dd")).toStdString());
    pane->SetPlayDate(today);
    pane->SetLocOrCld(m_nLocOrCld);
    SelectPane(target);
    pane->StartPlay();
}

void CRecallView::OnWhichPlayWndClickedFunc(camera_information, int index)
{
    SelectPane(index);
}

void CRecallView::OnCapturePicFunc(QString text, int index)
{
    if (!isVisible() || index < 0 || index >= m_pVecChildWnd.size())
        return;
    CChildWndPlay* pane = m_pVecChildWnd.at(index);
    auto* tip = new recall::CTipMsg(this, text == QStringLiteral("抓图成功") ? 0 : 1, text);
    tip->move(pane->mapTo(this, QPoint(pane->VideoAreaOffset() + 10, 10)));
    tip->show();
    tip->raise();
}

void CRecallView::OnRecordResponseFunc(int type, int index, QString strErr)
{
    if (!isVisible() || index < 0 || index >= m_pVecChildWnd.size() || !m_pVecChildWnd.at(index)->isVisible())
        return;
    CChildWndPlay* pane = m_pVecChildWnd.at(index);
    const QString text = type == 0 ? QStringLiteral("录像保存成功,请用ZynPlayer打开")
                                   : QStringLiteral("录像保存失败:") + strErr;
    auto* tip = new recall::CTipMsg(this, type, text);
    tip->move(pane->mapTo(this, QPoint(pane->VideoAreaOffset() + 10, 10)));
    tip->show();
    tip->raise();
}

// ---- window events ----

void CRecallView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        slot_escKeyPressed();
    event->accept();
}

void CRecallView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    MoveFloatingWindows();
    emit WndSizeChangedSignal();
}
