// CRecallView: construction, session, host interface and window events.

#include "recallview.h"
#include "ui_recallview.h"

#include "calendarwnd.h"
#include "cfgaccessor.h"
#include "childwndplay.h"
#include "clddownwnd.h"
#include "commonfunc.h"
#include "coverimgfile.h"
#include "desktopwindows.h"
#include "esctipwnd.h"
#include "httpclient.h"
#include "moduleglobals.h"
#include "orgcamwnd.h"
#include "recallconstants.h"
#include "recallglobals.h"
#include "recalllog.h"
#include "tavlovistrea.h"
#include "transparentwnd.h"
#include "windowmessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QEventLoop>
#include <QPointer>
#include <QKeyEvent>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWidget>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

// Delay between handing fresh tokens to the host and calling stopReshTokenTm on the HTTP client.
const int kTokenRefreshSettleMs = 1000;
const int kOrgWndParentDelayMs = 2000;
// Upper bound for the wait in closeEvent. It is separate from m_nStopWaitMs, the limit that
// SetStopWaitLimit changes.
const int kCloseWaitMs = 5000;

// Keys whose empty value is logged at level 3; the others at level 5.
bool loudKey(const QString& key)
{
    // Built once, on the first call. The comparison is case sensitive, so a key must be spelled
    // here exactly as in the construction string, for example "Appkey" and not "AppKey".
    static const QStringList keys{QStringLiteral("ParentWnd"), QStringLiteral("Token"),
                                  QStringLiteral("RefreshToken"), QStringLiteral("ServerUrl"),
                                  QStringLiteral("Appkey"), QStringLiteral("AccessToken"),
                                  QStringLiteral("AesKey"), QStringLiteral("CfgPath"), QStringLiteral("NewWnd")};
    return keys.contains(key);
}

} // namespace

// Kept at global scope on purpose: Q_INIT_RESOURCE declares an external function, and inside a
// namespace that declaration would name a different function and fail to link.
static void initTimeLineResources()
{
    Q_INIT_RESOURCE(recallmodule);
}

// The order of the steps matters. InitialCrtl resets the host handle, the config path and the app
// key and builds the dialogs, so it must run before ParseCmdLine, which fills those fields and
// hands values to the dialogs. Reading the unfinished downloads needs the server address and the
// ids from the string, and the AI flag is read with the parsed config path.
CRecallView::CRecallView(QString strCmdLine, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_pUi(new Ui::RecallViewClass)
    , m_strCmdLine(std::move(strCmdLine))
{
    initTimeLineResources();
    CCoverImgFile::registerMetaTypes();
    registerResourceMetaTypes();
    m_pUi->setupUi(this);
    m_pLeftWidget = new COrgCamWnd(m_pUi->widget_2, nullptr, false);
    m_pLeftWidget->setObjectName(QStringLiteral("leftWidget"));
    m_pLeftWidget->setFixedWidth(210);
    // The cast is unchecked: the form must give widget_2 a horizontal box layout. Index 0 puts the
    // resource panel to the left of whatever the form already placed there.
    static_cast<QHBoxLayout*>(m_pUi->widget_2->layout())->insertWidget(0, m_pLeftWidget);
    m_bOpenAI = false;

    InitialCrtl();
    ParseCmdLine();
    readDwnUnsucCld();
    m_pLeftWidget->setOrgGrpWndPos(m_pLeftWidget->width(), 0);
    // With this as the timer's context, the call is dropped if the module is destroyed within the
    // two seconds.
    QTimer::singleShot(kOrgWndParentDelayMs, this, [this] { m_pLeftWidget->setOrgGrpWndParent(m_pUi->widget_2); });
    CreatePlayWnd();
    SetCurrentLayout();
    if (!m_pVecChildWnd.isEmpty()) {
        m_pVecChildWnd.first()->SetSelected(true);
        setCurSelToTmSld(0);
    }
    if (CHttpClient* client = CHttpClient::getInstance())
        client->HttpGetUserPermission();
    m_bOpenAI = CCfgAccessor::Instance()->GetCfgIntValue(m_strCfgPath, RecallConstants::kCfgOpenAi, 0) != 0;
}

CRecallView::~CRecallView()
{
    // Drops a pending wait for a pane's stop, so its follow-up cannot run on a module being torn
    // down. The QPointer is null when nothing is pending, and deleting null does nothing.
    delete m_pStopWait;
    // The panes' engines ask this module (its playing map) until they are
    // shut down: the panes go while the module is whole.
    const QList<CChildWndPlay*> panes = m_pUi->videoarea_widget->findChildren<CChildWndPlay*>();
    // The panes are looked up among the widget's children because closeEvent empties
    // m_pVecChildWnd without deleting them. A deleted pane leaves its parent's child list, so the
    // later teardown of the widgets does not delete it again.
    qDeleteAll(panes);
    m_pVecChildWnd.clear();
    delete m_pUi;
}

// Gives null for an index outside the list. After closeEvent that holds for every index, since the
// list is emptied there.
CChildWndPlay* CRecallView::Pane(int index) const
{
    return index >= 0 && index < m_pVecChildWnd.size() ? m_pVecChildWnd.at(index) : nullptr;
}

// Puts the state back to its start values, builds the time line and the helper windows and makes
// the connections. Anything ParseCmdLine sets must not be set earlier than this, or the resets
// below would wipe it.
void CRecallView::InitialCrtl()
{
    m_bTitlePressed = false;
    m_bMaxWnd = false;
    m_bFullWinDispose = false;
    m_hParentWnd = 0;
    m_strCfgPath.clear();
    m_strAppKey.clear();
    m_pVecChildWnd.clear();
    m_mapOpenedWnd.clear();
    m_nCurrentWnd = 0;
    m_strSpltMode = QStringLiteral("1x1");
    m_nCurTmSldWth = 900;

    m_pUi->fullsrreenbtn->setChecked(false);
    m_pUi->fullsrreenbtn->setText(QStringLiteral("全屏显示"));

    // The time line. Its scene graph backend is the host's choice (a
    // process-wide setting, made in the host's main).
    m_pQmlWidget = new QQuickWidget(m_pUi->wdgtShowQml);
    // The widget takes its size from the QML root and not the other way round, so a change of
    // width has to be given to the root, which resizeEvent starts through FollowTimeLineWidth.
    m_pQmlWidget->setResizeMode(QQuickWidget::SizeViewToRootObject);
    m_pQmlWidget->setSource(QUrl(QStringLiteral("qrc:/Qml/PlayBackTime/TimeSlider.qml")));
    const QList<QQmlError> errors = m_pQmlWidget->errors();
    for (int i = 0; i < errors.size(); ++i)
        RECALL_LOG(3, "CRecallView::InitialCrtl", "ERROR IDX:%d DES:%s", i,
                   errors.at(i).toString().toLocal8Bit().constData());
    m_pUi->wdgtShowQml->layout()->addWidget(m_pQmlWidget);
    m_pQmlWidget->show();
    // Null when the QML did not load. The module then still works without a time line, because
    // CallTimeLine and resizeEvent skip a missing root. The connections below use the string form
    // because the signals are declared in QML and have no C++ member to point to.
    m_pQmlRoot = m_pQmlWidget->rootObject();
    if (m_pQmlRoot) {
        connect(m_pQmlRoot, SIGNAL(clkDateBtn(int, QString, QString)), this,
                SLOT(slot_qmlCalendBtnClked(int, QString, QString)));
        connect(m_pQmlRoot, SIGNAL(tmPtMvOrPresed(int, int)), this, SLOT(slot_tmPtMvOrPres(int, int)));
    }

    connect(m_pUi->closebtn, &QPushButton::clicked, this, &CRecallView::OnCloseBtnClicked);
    connect(m_pUi->maxbtn, &QPushButton::clicked, this, &CRecallView::OnMaxNormalClicked);
    connect(m_pUi->minbtn, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(m_pUi->splitwindow_btn, &QCheckBox::clicked, this, &CRecallView::OnSplitWindowBtnClicked);
    connect(m_pUi->fullsrreenbtn, &QCheckBox::clicked, this, &CRecallView::OnFullScreenBtnClicked);

    connect(m_pUi->closeall_btn, &QCheckBox::clicked, this, &CRecallView::OnCloseAllVideoFunc);
    connect(m_pUi->dwnCldVidBtn, &QCheckBox::clicked, this, &CRecallView::slot_clkDownCldVd);
    connect(m_pUi->snapallpic_btn, &QCheckBox::clicked, this, &CRecallView::OnSnapPicAllFunc);
    connect(m_pUi->allPlayBtn, &QCheckBox::clicked, this, &CRecallView::OnPlayAllBtnClicked);
    connect(m_pUi->allPauseBtn, &QCheckBox::clicked, this, &CRecallView::OnPauseAllBtnClicked);

    connect(this, &CRecallView::WhichPlayWndClickedSig, this, &CRecallView::OnWhichPlayWndClickedFunc);
    connect(this, &CRecallView::WhichPlayWndDoubleClickedSig, this, &CRecallView::OnWhichPlayWndDoubleClickedFunc);
    connect(this, &CRecallView::CapturePicSig, this, &CRecallView::OnCapturePicFunc);
    connect(this, &CRecallView::RecordResponseSig, this, &CRecallView::OnRecordResponseFunc);
    // Queued delivery looks argument types up by the name written in the signal's signature.
    // Without the registration, a signal carrying a std::string that is emitted from another
    // thread would not reach its slot.
    qRegisterMetaType<std::string>("string");
    qRegisterMetaType<std::string>("std::string");
    connect(this, &CRecallView::sigSetPlyingPos, this, &CRecallView::slot_SetPlyingPos);
    connect(this, &CRecallView::sigShowRecordLabl, this, &CRecallView::slot_ShowRecordLabl);
    connect(this, &CRecallView::SpltWndSig, this, &CRecallView::OnSpltWndSlot);

    m_pCalendarWnd = new CCalendarWnd(this);
    connect(m_pCalendarWnd, &CCalendarWnd::sigConfDate, this, &CRecallView::slot_befPlayConfDate);
    connect(m_pCalendarWnd, &CCalendarWnd::sigGotoPlay, this, &CRecallView::Slot_GotoPlay);
    connect(m_pCalendarWnd, &CCalendarWnd::sigClsButClk, this, &CRecallView::slot_clsCald);

    m_pUi->trustLab->hide();
    m_pUi->allPlayBtn->setEnabled(false);
    m_pUi->allPauseBtn->setEnabled(false);
    m_pUi->retryBut->hide();
    connect(m_pUi->retryBut, &QPushButton::clicked, this, &CRecallView::slot_reGetOrgOrGrp);
    {
        std::lock_guard<std::mutex> lock(m_playingMutex);
        m_mapPlaying.clear();
    }

    m_pEscWnd = new CEscTipWnd(this);
    m_pEscWnd->hide();
    connect(m_pEscWnd, &CEscTipWnd::KeyEscPressedSig, this, &CRecallView::slot_escKeyPressed);

    connect(m_pLeftWidget, &COrgCamWnd::sigIfExpOrg, this, &CRecallView::slot_ifExpOrg);
    connect(m_pLeftWidget, &COrgCamWnd::OnItemDkClicked, this, &CRecallView::OnDevItemDbClicked);
    connect(m_pLeftWidget, &COrgCamWnd::sigUpCldWndBk, this, &CRecallView::slot_upCldWndBk);
    connect(m_pLeftWidget, &COrgCamWnd::signalSpreadWithOneKey, this, &CRecallView::OnSpreadWithOneKey);
    // Answers the panel's request for the playing cameras. The ids are copied under the lock and
    // the signals sent after it is released: the mutex is not recursive, so a directly connected
    // slot that asked bIfFindInHasPlayingMap would otherwise block forever.
    connect(m_pLeftWidget, &COrgCamWnd::sigEmitPlayingLst, this, [this] {
        QList<int> ids;
        {
            std::lock_guard<std::mutex> lock(m_playingMutex);
            ids = m_mapPlaying.keys();
        }
        for (int id : ids)
            emit m_pLeftWidget->sigPlayingCamState(id, true);
    });
    m_pLeftWidget->HideTurnFrame();

    if (CHttpClient* client = CHttpClient::getInstance()) {
        connect(client, &CHttpClient::sigUpdateToken, this, &CRecallView::slot_UpdateToken);
        // Signal to signal: the module passes the client's notice on to whoever listens to the
        // module.
        connect(client, &CHttpClient::sigRemoteLogin, this, &CRecallView::sigRemoetLogin);
    }

    if (!m_pCldDownWnd) {
        m_pCldDownWnd = new CldDownWnd(this);
        connect(m_pCldDownWnd, &CldDownWnd::sigOpenSvVidFile, this, &CRecallView::slot_openSvVidFile);
        connect(m_pCldDownWnd, &CldDownWnd::sigSwitchToSet, this, &CRecallView::slot_switchToSet);
        connect(m_pCldDownWnd, &CldDownWnd::sigClsClk, this, [this] {
            m_nCldWndShow = 0;
            setTransShowByCld(0);
            activateWindow();
        });
    }
}

// Items are applied from left to right, so a repeated key ends with its last value, and the SDK
// calls for Appkey and AccessToken happen in the order in which the host wrote them. Unknown keys
// are ignored without a log line.
bool CRecallView::ParseCmdLine()
{
    if (m_strCmdLine.isEmpty())
        return false;
    const QString text = QString::fromLocal8Bit(m_strCmdLine.toLocal8Bit());
    for (const QString& item : text.split(QLatin1Char(';'))) {
        // Only the first colon separates key from value, so values may contain colons: "K:a:b"
        // gives key "K" and value "a:b". A semicolon cannot be part of a value, because the text
        // has already been split there.
        const int colon = item.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = item.left(colon);
        const QString value = item.mid(colon + 1);
        const std::string value8 = value.toLocal8Bit().toStdString();
        // An empty value leaves the earlier setting untouched. CfgPath is let through because an
        // empty path means that the default file should be looked for below.
        if (value.isEmpty() && key != QLatin1String("CfgPath")) {
            RECALL_LOG(loudKey(key) ? 3 : 5, "CRecallView::ParseCmdLine", "---CmdLine %s Is Empty",
                       key.toLocal8Bit().constData());
            continue;
        }
        if (key == QLatin1String("ParentWnd")) {
            // Text that is not a number gives 0, which is treated further down like a string that
            // names no host window.
            m_hParentWnd = std::atoi(value8.c_str());
        } else if (key == QLatin1String("Token")) {
            g_pToken = value8;
        } else if (key == QLatin1String("RefreshToken")) {
            g_pRefreshToken = value8;
        } else if (key == QLatin1String("ServerUrl")) {
            g_pServerUrl = value8;
        } else if (key == QLatin1String("Appkey")) {
            m_strAppKey = value8;
            if (TavloVistrea* vistrea = TavloVistrea::GetInstance()) {
                vistrea->Init(m_strAppKey.c_str());
                // Records that this module has a share of the SDK to give back. closeEvent calls
                // FiniLib only when this is set, so a module built without an Appkey leaves the
                // SDK alone.
                m_bSdkInUse = true;
            }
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
            // Reached only by a CfgPath item with an empty value; a string without that item does
            // not trigger the search. When the directory or the file is missing, g_pCfgPath keeps
            // its previous value.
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
            // The dialog exists already, since InitialCrtl creates it before the string is parsed,
            // so the folder can be handed over at once.
            if (m_pCldDownWnd)
                m_pCldDownWnd->setCldSvPath(m_strCldSavePath);
        } else if (key == QLatin1String("Phone")) {
            m_strPhone = value;
        } else if (key == QLatin1String("UserId")) {
            m_nUserId = value.toInt();
        } else if (key == QLatin1String("CompanyId")) {
            m_nCompanyId = value.toInt();
        }
    }
    if (m_hParentWnd == 0) {
        // No host window named: a stand-alone module with its own title bar.
        return true;
    }
    // Embedded means that the named host window exists right now. The host then supplies the
    // frame, so the title bar goes, and with it dragging: the mouse handlers test m_bEmbedded.
    if (IsWindow(HWND(m_hParentWnd))) {
        m_bEmbedded = true;
        m_pUi->title_widget->hide();
        if (m_bMaxWnd) {
            m_pUi->maxbtn->setChecked(false);
            m_bMaxWnd = false;
        }
    } else {
        // A host window that is gone: close, but not inside the constructor,
        // where closeEvent would meet a half-built module.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
    return true;
}

QString CRecallView::ServerLabel(const std::string& serverUrl, const QString& fallback)
{
    const QString url = QString::fromLocal8Bit(serverUrl.c_str());
    QString label;
    const QString scheme = QStringLiteral("https://");
    if (url.startsWith(scheme)) {
        const int dot = url.indexOf(QLatin1Char('.'), scheme.size());
        if (dot > scheme.size())
            label = url.mid(scheme.size(), dot - scheme.size());
    }
    if (label.isEmpty()) {
        // Another form of address: the first label of its host.
        const QString host = QUrl(url).host();
        label = host.section(QLatin1Char('.'), 0, 0);
    }
    if (label.isEmpty())
        label = fallback;
    // The label names a file: keep it to plain characters.
    QString safe;
    // The dot found above may lie in the path and not in the host: "a:80/x.y" after the scheme
    // gives "a:80/x", which becomes "a_80_x" here. Letters of any script are kept.
    for (const QChar c : label)
        safe += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) ? c : QLatin1Char('_');
    return safe;
}

// ---- the host's operations ----

void CRecallView::ChangeHideModule(int nFlag)
{
    // Goes out first, so toasts listening to it close with the module. Below, the calendar, the
    // organisation window and the download dialog each leave a flag saying whether they were open,
    // and ChangeShowModule reopens just those.
    emit HideWndSignal();
    for (CChildWndPlay* pane : m_pVecChildWnd)
        pane->HideModuleWnds(1);
    if (m_pCalendarWnd && m_pCalendarWnd->isVisible()) {
        m_nCalHideByModule = 1;
        m_pCalendarWnd->hideToast();
        m_pCalendarWnd->hide();
    }
    m_nOrgWndHideByModule = m_pLeftWidget->hideOrgGrpWnd(0);
    if (nFlag != 1)
        OnCloseAllVideoFunc();
    if (m_pCldDownWnd && m_pCldDownWnd->isVisible()) {
        // The same flag is used when the user switches to the settings, so either ChangeShowModule
        // or cldChgToSetBack, whichever comes first, reopens the dialog and clears it.
        m_nCldHideForSet = 1;
        m_pCldDownWnd->hide();
        m_pCldDownWnd->hideToastWnd();
        setTransShowByCld(0);
    }
}

void CRecallView::ChangeShowModule(quint64)
{
    activateWindow();
    // Qt normally maintains this attribute itself. It is set by hand before update() so that the
    // widget already counts as mapped when the repaint is requested.
    setAttribute(Qt::WA_Mapped);
    update();
    emit ShowWndSignal();
    if (CHttpClient* client = CHttpClient::getInstance())
        client->HttpGetUserPermission();
    for (CChildWndPlay* pane : m_pVecChildWnd)
        pane->ShowModuleWnds();
    if (m_nCalHideByModule == 1 && m_pCalendarWnd) {
        m_nCalHideByModule = 0;
        m_pCalendarWnd->show();
    }
    if (m_nOrgWndHideByModule == 1) {
        m_nOrgWndHideByModule = 0;
        m_pLeftWidget->showOrgGrpWnd();
    }
    if (m_nCldHideForSet == 1 && m_pCldDownWnd) {
        m_nCldHideForSet = 0;
        m_pCldDownWnd->show();
        setTransShowByCld(1);
    }
}

void CRecallView::SetOrgWndVisible(bool bShow)
{
    if (bShow)
        m_pLeftWidget->showOrgGrpWnd();
    else
        m_pLeftWidget->slot_hideAllSubOrgWgt();
}

// For the host to call when its window moves: the floating windows are placed in screen
// coordinates and do not follow by themselves.
void CRecallView::WndMoveFunc()
{
    emit MainWndPosChanged();
    MoveFloatingWindows(false);
}

void CRecallView::MoveFloatingWindows(bool fromResize)
{
    for (CChildWndPlay* pane : m_pVecChildWnd) {
        if (pane->GetTransParentWnd() && pane->IsPlaying())
            pane->MoveTransWnd();
        pane->MoveHintWnd();
    }
    m_pLeftWidget->moveOrgGrpWnd();
    chgCldWndSzAndPos();
    // After a move the calendar is repositioned even while hidden, so it opens in the right place;
    // during a resize a hidden one is skipped. It is centred on the play area: an area 1000 wide
    // at x 200 and a calendar 400 wide give 200 + 600 / 2 = 500.
    if (m_pCalendarWnd && (!fromResize || m_pCalendarWnd->isVisible())) {
        QWidget* area = m_pUi->videoarea_widget;
        const QPoint topLeft = area->mapToGlobal(QPoint(0, 0));
        m_pCalendarWnd->move(topLeft.x() + (area->width() - m_pCalendarWnd->width()) / 2,
                             topLeft.y() + (area->height() - m_pCalendarWnd->height()) / 2);
        m_pCalendarWnd->moveToast();
    }
}

// Takes tokens that come from the host and therefore emits nothing. The other direction is
// slot_UpdateToken, which reports tokens the HTTP client has refreshed.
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
    // The label and both ids must be formed exactly as in readDwnUnsucCld, or the saved list would
    // not be found again. "local" stands in when the server address yields no label.
    if (m_pCldDownWnd)
        m_pCldDownWnd->saveDwnUnsuc(ServerLabel(g_pServerUrl.get(), QStringLiteral("local")), m_nUserId,
                                    m_nCompanyId);
}

void CRecallView::readDwnUnsucCld()
{
    if (m_pCldDownWnd)
        m_pCldDownWnd->readDwnUnsucCld(ServerLabel(g_pServerUrl.get(), QStringLiteral("local")), m_nUserId,
                                       m_nCompanyId);
}

void CRecallView::cldChgToSetBack()
{
    if (m_nCldHideForSet == 1 && m_pCldDownWnd) {
        m_nCldHideForSet = 0;
        m_pCldDownWnd->show();
        setTransShowByCld(1);
    }
}

void CRecallView::setCldSvPath(QString path)
{
    if (path.isEmpty())
        return;
    m_strCldSavePath = path;
    if (m_pCldDownWnd)
        m_pCldDownWnd->setCldSvPath(path);
}

void CRecallView::setLocOrCld(int nLocOrCld)
{
    m_nLocOrCld = nLocOrCld;
}

void CRecallView::SetOpenAIFlag(bool bOpen)
{
    // Replaces the value that the constructor read from the configuration.
    m_bOpenAI = bOpen;
}

void CRecallView::realPlayDevNmChgdUpdate(QVector<ORGA_INFO> orgs, QVector<GROUP_INFO> groups)
{
    m_pLeftWidget->realPlayDevNmChgdUpdate(orgs, groups);
}

void CRecallView::slot_escKeyPressed()
{
    if (!m_pUi->fullsrreenbtn->isChecked())
        return;
    // setChecked does not emit clicked, so the handler has to be called directly. The button is
    // unchecked first because on a real click the state has also changed before the handler runs.
    m_pUi->fullsrreenbtn->setChecked(false);
    OnFullScreenBtnClicked();
}

void CRecallView::slotTopLevMousePress()
{
    if (m_hParentWnd != 0 && IsWindow(HWND(m_hParentWnd)))
        PostMessage(HWND(m_hParentWnd), WM_MODULE_MOUSE_PRESS, 0, 0);
}

void CRecallView::slot_switchToSet()
{
    if (m_pCldDownWnd && m_pCldDownWnd->isVisible()) {
        m_nCldHideForSet = 1;
        m_pCldDownWnd->hide();
        setTransShowByCld(0);
    }
    if (m_hParentWnd == 0)
        return;
    // Full screen is left step by step here, not through OnFullScreenBtnClicked, and leftFull
    // tells the host in the same message that the module was in full screen.
    int leftFull = 0;
    if (m_pUi->fullsrreenbtn->isChecked()) {
        leftFull = 1;
        m_pUi->fullsrreenbtn->setChecked(false);
        m_pLeftWidget->show();
        if (m_pEscWnd)
            m_pEscWnd->hide();
        m_pUi->fullsrreenbtn->setText(QStringLiteral("全屏显示"));
    }
    if (IsWindow(HWND(m_hParentWnd)))
        SendMessage(HWND(m_hParentWnd), WM_SWITCH_TO_SETTINGS, 2, leftFull);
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

void CRecallView::slot_upCldWndBk(camera_information tCam)
{
    // Only a camera that is playing in a pane passes its new background image on to the download
    // dialog.
    if (bIfFindInHasPlayingMap(tCam.id) && m_pCldDownWnd)
        m_pCldDownWnd->upCamBkImg(tCam);
}

// ---- the panes ----

void CRecallView::chgIsPlayingMap(int id, int index, int op, int showNoPlay)
{
    // True only if the map really changed, so the panel hears of each start and stop once. If
    // camera 42 is stored with pane 0, a second insert with index 2 keeps pane 0 and sends no
    // signal. As above, the signal waits until the lock is released.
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
    // Time line rows count from 1 and panes from 0, so pane 0 is row 1. The row is updated even
    // when the id was not in the map.
    if (op == 2 && showNoPlay != 0)
        CallTimeLine("setShwNoPlay", {index + 1});
    if (changed)
        emit m_pLeftWidget->sigPlayingCamState(id, op == 1);
}

bool CRecallView::bIfFindInHasPlayingMap(int id) const
{
    std::lock_guard<std::mutex> lock(m_playingMutex);
    return m_mapPlaying.contains(id);
}

QSize CRecallView::GetPlayAreaSize() const
{
    return m_pUi->videoarea_widget->size();
}

void CRecallView::clrSelCamNmOrg()
{
    m_pUi->selDevNameLbl->clear();
    m_pUi->selDevOrgLbl->clear();
    m_pUi->trustLab->hide();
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

void CRecallView::slot_SetPlayWndChked(std::string deviceSerial, int channelNo)
{
    for (int i = 0; i < kPaneCount && i < m_pVecChildWnd.size(); ++i) {
        CChildWndPlay* pane = m_pVecChildWnd.at(i);
        const CAMERA_INFORMATION cam = pane->GetCameraInfo();
        // The empty check keeps an empty serial from matching panes that hold no camera. When no
        // pane matches, every pane loses its selection but m_nCurrentWnd keeps its value.
        if (!deviceSerial.empty() && deviceSerial == cam.deviceSerial && channelNo == cam.channelNo) {
            m_nCurrentWnd = i;
            pane->SetSelected(true);
            setCurSelToTmSld(i);
        } else {
            pane->SetSelected(false);
        }
    }
}

void CRecallView::HasVideoPlaying()
{
    bool any = false;
    // Counts only the panes the current layout shows: in "1x1" a video in a later pane does not
    // enable the play and pause buttons.
    for (int i = 0; i < m_nShowWndNum && i < m_pVecChildWnd.size(); ++i)
        any = any || m_pVecChildWnd.at(i)->IsPlaying();
    SetAllPlayPauseVisible(any);
}

// ---- window events ----

bool CRecallView::IsFullScreenChecked() const
{
    return m_pUi->fullsrreenbtn->isChecked();
}

void CRecallView::mousePressEvent(QMouseEvent* event)
{
    if (!m_bEmbedded && !IsFullScreenChecked() && m_pUi->title_widget->geometry().contains(event->pos())) {
        m_bTitlePressed = true;
        // Kept relative to the module, so that subtracting it from the global pointer position
        // keeps the grabbed point under the pointer: pressed at (300, 10) and now at (800, 400),
        // the wanted corner is (500, 390).
        m_ptTitlePress = event->pos();
    }
    m_pLeftWidget->slot_hideAllSubOrgWgt();
    QWidget::mousePressEvent(event);
}

void CRecallView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bEmbedded && m_bTitlePressed) {
        // Dragging the title bar returns the module to its normal size, so the maximise button and
        // m_bMaxWnd must be reset with it.
        resize(1360, 768);
        m_pUi->maxbtn->setChecked(false);
        m_bMaxWnd = false;
        const QPoint target = DesktopWindows::dragTo(this, event->globalPos() - m_ptTitlePress, size());
        DesktopWindows::setGeometryByUser(this, QRect(target, size()));
        for (CChildWndPlay* pane : m_pVecChildWnd) {
            CTransParentWnd* bar = pane->GetTransParentWnd();
            if (bar && bar->isVisible() && pane->IsPlaying())
                pane->MoveTransWnd();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void CRecallView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_bEmbedded) {
        if (m_bTitlePressed && m_hParentWnd != 0 && IsWindow(HWND(m_hParentWnd)))
            PostMessage(HWND(m_hParentWnd), WM_MODULE_MOUSE_RELEASE, 2, LPARAM(winId()));
        m_bTitlePressed = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void CRecallView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // click() acts like the user's own click: it toggles the button and emits clicked, which runs
    // OnMaxNormalClicked.
    if (!IsFullScreenChecked() && m_pUi->title_widget->geometry().contains(event->pos()))
        m_pUi->maxbtn->click();
}

void CRecallView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        slot_escKeyPressed();
    // Accepted for every key, so key presses do not travel on to the parent widget.
    event->accept();
}

void CRecallView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    MoveFloatingWindows(true);
    if (m_pQmlRoot)
        FollowTimeLineWidth();
    // Sent after the panes' windows and the time line have taken their new places; module toasts
    // close on it.
    emit WndSizeChangedSignal();
    // Without the test, a resize arriving after closeEvent would bring the closed module back on
    // screen.
    if (!m_bClosed)
        show();
}

void CRecallView::showEvent(QShowEvent* event)
{
    setAttribute(Qt::WA_Mapped);
    update();
    QWidget::showEvent(event);
}

void CRecallView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        if (!isMinimized())
            setAttribute(Qt::WA_Mapped);
    } else if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow() && !isMinimized() && !m_bClosed) {
            raise();
            show();
        }
        if (!isMinimized())
            setAttribute(Qt::WA_Mapped);
    }
    update();
    QWidget::changeEvent(event);
}

void CRecallView::closeEvent(QCloseEvent* event)
{
    // Set before anything else, because resizeEvent and changeEvent may run during the hide and
    // the wait below and would otherwise show the module again.
    m_bClosed = true;
    hide();
    // A pending follow-up could start a pane again while the others are being stopped, so it is
    // dropped before the panes are told to stop.
    delete m_pStopWait;
    QList<CChildWndPlay*> stopping;
    for (CChildWndPlay* pane : m_pVecChildWnd) {
        if (pane->IsPlaying() || pane->IsVideoStarted()) {
            pane->StopPlay();
            stopping << pane;
        }
    }
    // The engines stop on their own threads; wait for them, bounded, before
    // this module gives back its share of the SDK. The wait sleeps in an
    // event loop that the last pane's stop (or the time-out) ends.
    QList<QPointer<CChildWndPlay>> waiting;
    for (CChildWndPlay* pane : stopping)
        waiting << pane;
    auto anyStarted = [&waiting] {
        for (const QPointer<CChildWndPlay>& pane : waiting)
            if (pane && pane->IsVideoStarted())
                return true;
        return false;
    };
    // Tested before waiting: if the engines have stopped already, no further signal would come and
    // the loop would sleep for the full time-out.
    if (anyStarted()) {
        QEventLoop loop;
        for (CChildWndPlay* pane : stopping) {
            connect(pane, &CChildWndPlay::sigVideoStopped, &loop, [&loop, &anyStarted] {
                if (!anyStarted())
                    loop.quit();
            });
            // QPointers are cleared before destroyed is emitted, so the test already sees this
            // pane as gone. Using the loop as context ends these connections with it, before the
            // captured locals go out of scope.
            connect(pane, &QObject::destroyed, &loop, [&loop, &anyStarted] {
                if (!anyStarted())
                    loop.quit();
            });
        }
        QTimer::singleShot(kCloseWaitMs, &loop, &QEventLoop::quit);
        // User input is held back so that nobody can operate a module that is closing, while
        // timers and queued signals from the engines still get through.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Only the list is emptied; the panes stay children of the play area until the destructor
    // deletes them. A second close finds no panes to wait for.
    m_pVecChildWnd.clear();
    if (m_bSdkInUse) {
        if (TavloVistrea* vistrea = TavloVistrea::GetInstance())
            vistrea->FiniLib();
        // Cleared so that a repeated close does not give back the SDK share twice.
        m_bSdkInUse = false;
    }
    event->accept();
}
