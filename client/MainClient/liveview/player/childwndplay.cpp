#include "childwndplay.h"

#include "bigtipmsg.h"
#include "camposlookup.h"
#include "cammimedata.h"
#include "commonfunc.h"
#include "coverimgfile.h"
#include "httpclient.h"
#include "livewall.h"
#include "moduleglobals.h"
#include "passwdinputwnd.h"
#include "playerconstants.h"
#include "playerlog.h"
#include "namedpixmap.h"
#include "playerrortexts.h"
#include "playthread.h"
#include "popuptext.h"
#include "ptzwnd.h"
#include "safeimagereader.h"
#include "threadkeeper.h"
#include "tipmsg.h"
#include "transparentwnd.h"
#include "firstpicturetrace.h"
#include "ui_childwndplay.h"
#include "videolevelwnd.h"
#include "windowstartqueue.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyleOption>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

using namespace PlayerConstants;

std::map<std::string, std::string> g_mapInputEncryptCode;

namespace {

const char kTextLoading[] = "视频载入中";
const char kTextEncrypted[] = "视频加密";
const char kTextReload[] = "重新加载";
const char kTextSwitch[] = "点击切换";
const char kTextLevelPrefix[] = "当前分辨率：";
const char kTextNoPermission[] = "操作无权限";

const int kWideToolBar = 331;      // a wider video area gets the wide tool bar
const int kPlayWndCount = 25;      // indexes 0 to 24
const char kDragWndIndex[] = "PlayWndIndex";
const char kContextMenuStyle[] =
    "QMenu{background-color:#f0f0f0;border:1px solid #979797;text-align:center;}"
    "QMenu::icon{min-width:30px;max-width:30px;min-height:28px;max-height:28px;border-right:1px solid #e0e0e0;}"
    "QMenu::item{min-width:110px;max-width:110px;min-height:28px;max-height:28px;padding:0px 5px 0px 35px;"
    "font:12px \"Microsoft YaHei\";color:#333333;}"
    "QMenu::item:selected{background-color:#f8fffe;border-top:1px solid #ccf0ff;border-bottom:1px solid #ccf0ff;"
    "font:12px \"Microsoft YaHei\";color:#333333;}";

// The video area stretches its picture anyway: decoding a large cover at the
// area's size keeps starts of many windows quick. Any thread.
QImage loadCover(const QString& path, const QSize& area)
{
    const QSize full = SafeImageReader::boundedSize(path);
    const bool shrink = full.isValid() && area.width() > 0 && area.height() > 0
        && (full.width() > area.width() || full.height() > area.height());
    // Fast scaling: it is shown only until the video comes.
    return SafeImageReader::readFile(path, shrink ? area : QSize(), nullptr, shrink ? 25 : -1);
}

} // namespace

// Outside any namespace: Q_INIT_RESOURCE declares the resource's init function.
static void initPlayerResources()
{
    Q_INIT_RESOURCE(player);
}

CChildWndPlay::CChildWndPlay(CLiveWall* mainWnd, QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::Wnd)
    , m_pMainWnd(mainWnd)
{
    initPlayerResources();
    m_pUi->setupUi(this);
    InitCrtl();
}

CChildWndPlay::~CChildWndPlay()
{
    // The tool bar ends a recording on the engine, which must still run; the
    // PTZ panel lives in the top-level widget and would outlive the window.
    OnDeletePTZWndFunc();
    DeleteTransParentWnd();
    CWindowStartQueue::instance()->cancel(this);
    if (m_bVideoSatrted)
        StopPlay(false, true);
    delete m_pMovie;
    m_pMovie = nullptr;
    delete m_pPasswdInputWnd.data();
    if (m_pPlayThread) {
        // A stream that still comes is refused, and nothing more of the
        // engine reaches the module for a window that is gone.
        m_pPlayThread->SetWndPlayStarted(false);
        if (m_pMainWnd)
            disconnect(m_pPlayThread, nullptr, m_pMainWnd, nullptr);
    }
    // Not waited for here: the engine may be inside a slow SDK call. It ends
    // its play as its thread finishes, and the thread goes then. An engine
    // made by a tour start that never got to its thread gets one to end on:
    // freeing its session may wait too.
    if (m_pPlayThread && !m_pThread)
        StartPlayThread();
    CThreadKeeper::adopt(m_pThread);
    delete m_pUi;
}

void CChildWndPlay::InitCrtl()
{
    m_pMovie = new QMovie(QStringLiteral(":/liveplayer/Skin/main/icon_loading.gif"));
    m_pUi->text_label->hide();
    m_pUi->retry_btn->hide();
    m_pUi->videoLevelLabel->hide();
    m_pUi->closebtn->hide();

    m_pGetFrameTimer = new QTimer(this);
    connect(m_pGetFrameTimer, &QTimer::timeout, this, &CChildWndPlay::slot_getFrameTmout);
    m_nGetFrameTmOut = kFirstFrameTimeoutMs;
    m_nRetryCount = 0;
    m_nMaxRetry = kMaxRetry;
    m_nStallRestartTicks = kStallRestartTicks;
    m_bResizing = false;

    // A loading animation left running without a play stops itself.
    connect(m_pMovie, &QMovie::frameChanged, this, [this] {
        if (m_bPlayStarted)
            return;
        SetPlayMessage(PLAY_INFO_STOP, true);
        if (m_pUi->closebtn->isVisible())
            m_pUi->closebtn->hide();
    });
    connect(m_pMovie, &QMovie::stateChanged, this, [this] { SyncLoadingShown(); });

    setAcceptDrops(true);
    m_pVideoFrameTimer = new QTimer(this);
    connect(m_pVideoFrameTimer, &QTimer::timeout, this, &CChildWndPlay::OnVideoFrameTimeSlot);

    connect(this, &CChildWndPlay::StopPlaySig, this, &CChildWndPlay::StopPlay);
    connect(m_pUi->retry_btn, &QPushButton::clicked, this, &CChildWndPlay::OnRetryBtnClicked);
    connect(this, &CChildWndPlay::SetMessageSig, this, &CChildWndPlay::SetPlayMessage);
    connect(m_pUi->closebtn, &QPushButton::clicked, this, [this] {
        m_pUi->closebtn->hide();
        StopPlay(true, true);
    });
    if (m_pMainWnd) {
        connect(m_pMainWnd, &CLiveWall::WndSizeChangedSignal, this, [this] {
            if (m_pUi->closebtn->isVisible())
                PlaceCloseBtn();
        });
    }
    connect(this, &CChildWndPlay::sig_UpLoadDcLog, this, &CChildWndPlay::slot_UpLoadDcLog);

    m_nNoFrameTicks = -1;
    m_bSelected = false;

    m_pUi->widget->setScaledContents(true);
    // The close button shows only while the video is not drawn (loading, an
    // error): it lies in the video area as the loading view does, and so needs
    // no X window of its own beside the video's, which a start would make and
    // place with two waits on the X server, behind the pictures of every other
    // window. Moved before the video area gets its X window: the siblings of a
    // native widget get one too.
    m_pUi->closebtn->setParent(m_pUi->widget);
    // The decoder's drawing target, made now rather than at the first start.
    m_pUi->widget->setAttribute(Qt::WA_NativeWindow);
    m_pUi->widget->installEventFilter(this);
    m_pUi->txtFrame->installEventFilter(this);
    m_pUi->loadingLabel->installEventFilter(this);
    m_pUi->txtFrame->hide();
    m_pUi->loadingLabel->hide();
    // Style sheets and fonts are resolved now, not while many windows start.
    ensurePolished();

    connect(this, &CChildWndPlay::ShowPTZWndSig, this, &CChildWndPlay::OnShowPTZWnd);
    connect(this, &CChildWndPlay::DeletePTZWndSig, this, &CChildWndPlay::OnDeletePTZWndFunc);
    m_pCamPos = new CCamPosLookup(&m_pCameraInfo, m_pUi->text_label, this);
    connect(m_pCamPos, &CCamPosLookup::sigChanged, this, &CChildWndPlay::CamPosChanged);
    InitContextMenu();
    m_bBatchPlay = false;
}

// ---- small helpers ----

void CChildWndPlay::SetPlayStarted(bool bStarted)
{
    m_bPlayStarted = bStarted;
    if (m_pPlayThread)
        m_pPlayThread->SetWndPlayStarted(bStarted);
}

void CChildWndPlay::SyncLoadingShown()
{
    if (m_pPlayThread)
        m_pPlayThread->SetWndLoadingShown(IsLoadingShown());
}

bool CChildWndPlay::IsTurning() const
{
    return m_pMainWnd && m_pMainWnd->IsTurningPlay();
}

std::string CChildWndPlay::CameraKey() const
{
    return m_pCameraInfo.deviceSerial + std::to_string(m_pCameraInfo.channelNo);
}

std::string CChildWndPlay::StoredEncryptCode() const
{
    return DecryptAesText(m_pCameraInfo.ipcValidateCode, CLiveWall::GetAesKey());
}

void CChildWndPlay::PlaceCloseBtn()
{
    // At this window's top right corner, whatever the video area's margin.
    m_pUi->closebtn->move(m_pUi->widget->mapFrom(this, QPoint(width() - 20, 5)));
}

void CChildWndPlay::ShowCloseBtnAtCorner()
{
    PlaceCloseBtn();
    m_pUi->closebtn->show();
    m_pUi->closebtn->raise();
}

void CChildWndPlay::ConnectErrorSlot()
{
    disconnect(this, &CChildWndPlay::SetErrorMsgSignal, this, &CChildWndPlay::OnErrorMsgSlot);
    connect(this, &CChildWndPlay::SetErrorMsgSignal, this, &CChildWndPlay::OnErrorMsgSlot);
}

void CChildWndPlay::ClearCurWndPlayingMap()
{
    if (!m_pMainWnd)
        return;
    PLAYER_LOG(3, "CChildWndPlay::ClearCurWndPlayingMap", "UpdatePlayingCam");
    m_pMainWnd->UpdatePlayingCam(m_pCameraInfo.id, m_iWndIndex, false);
}

void CChildWndPlay::LoadEncryptCode()
{
    const auto typed = g_mapInputEncryptCode.find(CameraKey());
    if (typed != g_mapInputEncryptCode.end() && !typed->second.empty())
        m_strEncryptCode = typed->second;
    else
        m_strEncryptCode = StoredEncryptCode();
}

void CChildWndPlay::SaveInputEncryptCode()
{
    const std::string key = CameraKey();
    if (g_mapInputEncryptCode.count(key) || m_strEncryptCode.empty() || m_strEncryptCode == StoredEncryptCode())
        return;
    g_mapInputEncryptCode[key] = m_strEncryptCode;
    CHttpClient::getInstance()->HttpUpdateCamCode(m_pCameraInfo.deviceSerial, m_pCameraInfo.channelNo,
                                                  m_strEncryptCode);
}

// ---- the engine ----

void CChildWndPlay::CreatePlayThread()
{
    m_pPlayThread = new CPlayThread;
    CPlayThread* engine = m_pPlayThread;
    // The engine uses no widgets: its reports come as its own signals, relayed here.
    connect(engine, &CPlayThread::hasVideoFrameSignal, this, &CChildWndPlay::hasVideoFrameSlot);
    connect(engine, &CPlayThread::GetDevDetailSignal, this, &CChildWndPlay::GetDevDetailSlot);
    connect(engine, &CPlayThread::SetMessageSig, this, &CChildWndPlay::SetMessageSig);
    connect(engine, &CPlayThread::SetErrorMsgSignal, this, &CChildWndPlay::SetErrorMsgSignal);
    connect(engine, &CPlayThread::sig_UpLoadDcLog, this, &CChildWndPlay::sig_UpLoadDcLog);
    connect(engine, &CPlayThread::TalkStateSignal, this, [this](int code) {
        if (m_pTransParentWnd)
            emit m_pTransParentWnd->TalkStateSignal(code);
    });
    if (m_pMainWnd) {
        CLiveWall* module = m_pMainWnd;
        connect(engine, &CPlayThread::UpdateCoverImgSig, module, &CLiveWall::UpdateCoverImgTmpSig);
        connect(engine, &CPlayThread::CapResponseSig, this,
                [this, module](int type, QString err) { emit module->CapResponseSig(type, m_iWndIndex, err); });
        connect(engine, &CPlayThread::RecordResponseSig, this,
                [this, module](int type, QString err) { emit module->RecordResponseSig(type, m_iWndIndex, err); });
        connect(engine, &CPlayThread::TalkResponseSig, this,
                [this, module](int code) { emit module->sig_TalkResponse(code, m_iWndIndex); });
    }
    engine->SetWndPlayStarted(m_bPlayStarted);
    engine->SetWndLoadingShown(IsLoadingShown());
}

void CChildWndPlay::StartPlayThread()
{
    if (m_pThread)
        return;
    m_pThread = new QThread;
    m_pPlayThread->moveToThread(m_pThread);
    connect(m_pThread, &QThread::finished, m_pPlayThread, &QObject::deleteLater);
    m_pThread->start(QThread::InheritPriority);
}

void CChildWndPlay::PassPlayInfo()
{
    if (!m_pPlayThread)
        return;
    const bool openAI = m_pMainWnd ? m_pMainWnd->GetOpenAIFlag() : false;
    m_pPlayThread->SetOpenAIFlag(openAI);
    m_pPlayThread->SetPlayInfo(m_pCameraInfo, GetVideoWndId(), m_strCfgPath,
                               m_pMainWnd ? CLiveWall::GetAppKey() : std::string(), m_strEncryptCode);
    m_pPlayThread->SetWndPlayStarted(m_bPlayStarted);
}

void CChildWndPlay::EmitStartPlay(bool bClose)
{
    if (!m_pPlayThread)
        return;
    m_pPlayThread->SetTurningPlay(IsTurning());
    m_pPlayThread->SetWndPlayStarted(m_bPlayStarted);
    emit m_pPlayThread->StartPlaySig(bClose);
    // Every start waits for its first picture, restarts included.
    if (m_pGetFrameTimer->isActive())
        m_pGetFrameTimer->stop();
    PLAYER_LOG(3, "CChildWndPlay::EmitStartPlay", "m_pGetFrameTimer->start");
    m_pGetFrameTimer->start(m_nGetFrameTmOut);
}

// ---- public operations ----

void CChildWndPlay::SetWndIndex(int index)
{
    m_iWndIndex = index;
}

void CChildWndPlay::SetCfgInfo(std::string cfgPath)
{
    m_strCfgPath = std::move(cfgPath);
    PLAYER_LOG(3, "CChildWndPlay::SetCfgInfo", "---SetCfgInfo CfgPath=%s", m_strCfgPath.c_str());
}

void CChildWndPlay::SetCameraInfo(CAMERA_INFORMATION camInfo)
{
    m_pCameraInfo = std::move(camInfo);
}

void CChildWndPlay::SetCameraInfoAndPlay(CAMERA_INFORMATION camInfo, bool bBatch)
{
    m_bVideoSatrted = false;
    SetCameraInfo(std::move(camInfo));
    StartPlay(bBatch);
}

void CChildWndPlay::SetGetFrameTimeout(int ms)
{
    m_nGetFrameTmOut = ms;
}

void CChildWndPlay::SetStallRestartTicks(int ticks)
{
    m_nStallRestartTicks = ticks;
}

unsigned long CChildWndPlay::GetVideoWndId()
{
    return static_cast<unsigned long>(m_pUi->widget->winId());
}

bool CChildWndPlay::IsTxtFrameVisible() const
{
    return m_pUi->txtFrame->isVisible();
}

bool CChildWndPlay::IsLoadingShown() const
{
    return m_pUi->loadingLabel->isVisible() && m_pMovie && m_pMovie->state() == QMovie::Running
           && m_pUi->txtFrame->isVisible();
}

bool CChildWndPlay::HasPasswdInputWndShow() const
{
    return m_pPasswdInputWnd && m_pPasswdInputWnd->isVisible();
}

void CChildWndPlay::CloseVideoRecord()
{
    if (m_pTransParentWnd) {
        m_pTransParentWnd->StopRecord();
        return;
    }
    if (m_pPlayThread && m_pPlayThread->IsRecording())
        emit m_pPlayThread->RecordVideoStopSig();
}

void CChildWndPlay::CloseVideoTalk()
{
    if (m_pTransParentWnd) {
        m_pTransParentWnd->StopTalk();
        return;
    }
    if (m_pPlayThread)
        emit m_pPlayThread->TalkSig(false);
}

void CChildWndPlay::SetVolumeOpen(bool bOpen)
{
    m_bTabShow = bOpen;
}

void CChildWndPlay::SetWndSelected(bool bSelected)
{
    m_bSelected = bSelected;
    setStyleSheet(bSelected ? QStringLiteral("#Wnd{background-color:#f5f7ff;border:2px solid #6186ff;}")
                            : QStringLiteral("#Wnd{background-color:#f5f7ff;border:none;}"));
    PlaceVideoArea();
}

void CChildWndPlay::PlaceVideoArea()
{
    const int margin = m_bSelected ? 2 : 1;
    m_pUi->widget->setGeometry(margin, margin, width() - 2 * margin, height() - 2 * margin);
    if (m_pUi->closebtn->isVisible())
        PlaceCloseBtn();
}

void CChildWndPlay::SetCamNameInfo(std::string name, std::string remarks)
{
    if (!m_pCameraInfo.isTrust)
        m_pCameraInfo.channelName = std::move(name);
    m_pCameraInfo.remarks = std::move(remarks);
}

void CChildWndPlay::SetVideoUpdatesEnabled(bool bEnabled)
{
    m_pUi->widget->setUpdatesEnabled(bEnabled);
    m_pUi->widget->repaint();
}

// ---- start, stop, tours ----

void CChildWndPlay::StartPlay(bool bBatch)
{
    // A cover still read for the play before is not this camera's loading view.
    EndCoverReads();
    m_nRetryCount = 0;
    ConnectErrorSlot();
    m_bBatchPlay = bBatch;
    DeleteVideoLevelWnd();

    SetPlayStarted(true);
    if (m_pMainWnd) {
        m_pMainWnd->UpdatePlayingCam(m_pCameraInfo.id, m_iWndIndex, true);
        m_pMainWnd->UpdateScreenOpenedCam(m_pCameraInfo.id, m_iWndIndex, m_pCameraInfo.srcType, true);
    }
    if (!m_pPlayThread)
        CreatePlayThread();
    // The stream is asked for at once, the loading view laid out at once or,
    // in a go of starts, after those of the windows started before this one:
    // a screen's streams do not wait for the loading views of the windows
    // before them (each one a turn of this thread, taken from the decoders of
    // the windows that play already).
    StartStream();
    // Asked at every start, whatever the window shows first.
    RequestCamPosAfterStarts(++m_nCamPosStart, QDeadlineTimer(kCamPosWaitMs),
                             m_pMainWnd ? m_pMainWnd->getShowOrgOrGrp() : 0, m_pCameraInfo);
    m_bStartLoadingDue = true;
    CWindowStartQueue::instance()->run(this, [this] { ShowStartLoading(); });
}

void CChildWndPlay::StartStream()
{
    LoadEncryptCode();
    PassPlayInfo();
    StartPlayThread();
    PLAYER_LOG(3, "CChildWndPlay::StartPlay", "StartPlaySig()");
    EmitStartPlay(false);
}

void CChildWndPlay::ShowStartLoading()
{
    // A first picture, an error or a stop that came first stays shown.
    if (!m_bStartLoadingDue)
        return;
    m_bStartLoadingDue = false;
    m_pUi->videoLevelLabel->hide();
    m_pUi->retry_btn->hide();
    SetPlayMessage(PLAY_INFO_LOADING, true);

    PLAYER_LOG(3, "CChildWndPlay::StartPlay", "UpdatePlayBkImg");
    UpdatePlayBkImg();
}

void CChildWndPlay::StopPlay(bool clearTip, bool rePlay)
{
    ++m_nStopSerial;
    EndCoverReads();
    m_bStartLoadingDue = false;
    CWindowStartQueue::instance()->cancel(this);
    if (m_pVideoFrameTimer->isActive())
        m_pVideoFrameTimer->stop();
    if (m_pGetFrameTimer->isActive())
        m_pGetFrameTimer->stop();
    if (m_pPlayThread && (m_bPlayStarted || m_bVideoSatrted)) {
        emit m_pPlayThread->TurningStopPlaySig();
        SetPlayMessage(PLAY_INFO_STOP, !rePlay);
    }
    if (clearTip && m_pMainWnd)
        m_pMainWnd->UpdateScreenOpenedCam(m_pCameraInfo.id, m_iWndIndex, m_pCameraInfo.srcType, false);
    if (clearTip)
        ClearTipText();
}

void CChildWndPlay::ClearTipText()
{
    // A tour start letting events run starts nothing after a clear (the
    // module closes every window when a tour ends).
    ++m_nStopSerial;
    EndCoverReads();
    DeleteVideoLevelWnd();
    m_pUi->txtFrame->hide();
    m_pUi->label->show();
    m_nRetryCount = 0;
    m_bVideoSatrted = false;
    SetPlayStarted(false);
    m_pUi->widget->clear();
    m_pMovie->stop();
    m_pVideoFrameTimer->stop();
    m_pUi->label->setPixmap(NamedPixmap::load(QStringLiteral(":/Skin/main/home_img_logo_default.png")));
    m_pUi->text_label->clear();
    m_pUi->text_label->hide();
    m_pUi->videoLevelLabel->clear();
    m_pUi->videoLevelLabel->hide();
    m_pUi->retry_btn->setText(QString());
    m_pUi->retry_btn->hide();
    m_pUi->closebtn->hide();
    if (!m_pUi->widget->updatesEnabled())
        m_pUi->widget->setUpdatesEnabled(true);
    update();
    ClearCurWndPlayingMap();
    if (m_pMainWnd)
        m_pMainWnd->UpdateCamPosFunc(m_iWndIndex, false);
    // Late errors of the play that ended no longer reach the window.
    disconnect(this, &CChildWndPlay::SetErrorMsgSignal, this, &CChildWndPlay::OnErrorMsgSlot);
}

void CChildWndPlay::TurningPlayCam(CAMERA_INFORMATION cam, int nIfAut)
{
    if (m_bInTurningPlayCam) {
        // Called again from the events let through below: the latest call
        // runs once this one is done.
        PLAYER_LOG(3, "CChildWndPlay::TurningPlayCam", "busy, call deferred");
        m_pendingTurning = qMakePair(std::move(cam), nIfAut);
        m_bTurningPending = true;
        return;
    }
    m_bInTurningPlayCam = true;
    if (!TurningPlaySteps(std::move(cam), nIfAut))
        return; // the window is gone
    m_bInTurningPlayCam = false;
    if (m_bTurningPending) {
        m_bTurningPending = false;
        const QPair<CAMERA_INFORMATION, int> next = m_pendingTurning;
        TurningPlayCam(next.first, next.second);
    }
}

bool CChildWndPlay::PumpEvents(quint64 stopSerial)
{
    const QPointer<CChildWndPlay> self(this);
    QCoreApplication::processEvents();
    if (!self)
        return false;
    PLAYER_LOG(3, "CChildWndPlay::TurningPlayCam", "processEvents after");
    return m_nStopSerial == stopSerial;
}

void CChildWndPlay::RequestTourCamPos()
{
    RequestCamPosInfo(m_pMainWnd ? m_pMainWnd->getShowOrgOrGrp() : 0, m_pCameraInfo);
}

bool CChildWndPlay::TurningPlaySteps(CAMERA_INFORMATION cam, int nIfAut)
{
    const QPointer<CChildWndPlay> self(this);
    m_bBatchPlay = false;
    PLAYER_LOG(3, "CChildWndPlay::TurningPlayCam", "devserial:%s channenlNo:%d", cam.deviceSerial.c_str(),
               cam.channelNo);
    m_pVideoFrameTimer->stop();
    ConnectErrorSlot();
    m_bVideoSatrted = false;
    m_pCameraInfo = std::move(cam);
    m_strEncryptCode = StoredEncryptCode();
    const quint64 stops = m_nStopSerial;
    if (!PumpEvents(stops)) {
        if (self)
            PLAYER_LOG(3, "CChildWndPlay::TurningPlayCam", "stopped meanwhile, nothing started");
        return bool(self);
    }

    if (m_pPlayThread && (m_bPlayStarted || m_bVideoSatrted)) {
        if (nIfAut == 1) {
            // The engine's stopped state starts the stored camera (tour rule of SetPlayMessage).
            emit m_pPlayThread->StopPlaySig(true);
            RequestTourCamPos();
            SetPlayMessage(PLAY_INFO_LOADING, true);
            PLAYER_LOG(3, "CChildWndPlay::TurningPlayCam", "m_pGetFrameTimer->start");
            m_pGetFrameTimer->start(m_nGetFrameTmOut);
        } else if (nIfAut == 0) {
            RequestTourCamPos();
            m_pGetFrameTimer->stop();
            emit m_pPlayThread->TurningStopPlaySig();
        } else {
            return true;
        }
    } else if (m_pPlayThread) {
        if (nIfAut == 0) {
            RequestTourCamPos();
            PLAYER_LOG(3, "CChildWndPlay::TurningPlayCam", "0 == nIfAut return");
            return true;
        }
        SetPlayStarted(true);
        PassPlayInfo();
        PLAYER_LOG(3, "CChildWndPlay::TurningPlayCam", "StartPlayMedia(true)");
        m_pUi->videoLevelLabel->hide();
        m_pUi->retry_btn->hide();
        RequestTourCamPos();
        SetPlayMessage(PLAY_INFO_LOADING, true);
        EmitStartPlay(true);
    } else {
        RequestTourCamPos();
        if (!PumpEvents(stops))
            return bool(self);
        if (nIfAut == 0) {
            PLAYER_LOG(3, "CChildWndPlay::TurningPlayCam", "0 == nIfAut return");
            return true;
        }
        CreatePlayThread();
        const bool go = PumpEvents(stops);
        if (!self)
            return false;
        // The engine gets its thread either way: the window ends both together.
        StartPlayThread();
        if (!go)
            return true;
        SetPlayStarted(true);
        PassPlayInfo();
        PLAYER_LOG(3, "CChildWndPlay::TurningPlayCam", "StartPlaySig(true)");
        m_pUi->videoLevelLabel->hide();
        m_pUi->retry_btn->hide();
        SetPlayMessage(PLAY_INFO_LOADING, true);
        EmitStartPlay(true);
    }
    PLAYER_LOG(3, "CChildWndPlay::TurningPlayCam", "UpdatePlayBkImg");
    UpdatePlayBkImg();
    return true;
}

// ---- states ----

void CChildWndPlay::ShowLoading()
{
    m_pUi->widget->setUpdatesEnabled(true);
    if (!m_bVideoSatrted && !IsTurning())
        ShowCloseBtnAtCorner();
    // The frame's parts first, the frame last: each widget shown inside a
    // visible one asks the X server where the pointer is (a wait behind the
    // other windows' pictures); shown with their frame, they do not.
    m_pUi->label->hide();
    m_pUi->loadingLabel->setMovie(m_pMovie);
    m_pUi->loadingLabel->show();
    m_pUi->text_label->setText(text(kTextLoading));
    m_pUi->text_label->show();
    m_pUi->retry_btn->hide();
    m_pUi->txtFrame->show();
    if (m_pMovie->state() != QMovie::Running)
        m_pMovie->start();
    SyncLoadingShown();
}

void CChildWndPlay::SetPlayMessage(int play_msg, bool bFlag)
{
    m_bStartLoadingDue = false;
    switch (play_msg) {
    case PLAY_INFO_LOADING:
        ShowLoading();
        return;
    case PLAY_INFO_STOP:
        break;
    case PLAY_INFO_ISPLAYING:
        SaveInputEncryptCode();
        if (m_pMovie->state() == QMovie::Running)
            m_pMovie->stop();
        if (m_pGetFrameTimer->isActive())
            m_pGetFrameTimer->stop();
        m_pUi->txtFrame->hide();
        m_pUi->loadingLabel->hide();
        m_pUi->label->hide();
        m_pUi->text_label->hide();
        m_pUi->closebtn->hide();
        m_pUi->videoLevelLabel->hide();
        m_pUi->retry_btn->hide();
        m_bVideoSatrted = true;
        if (m_pPlayThread)
            m_pPlayThread->FirstPictureReported();
        if (IsTurning() || !m_pPlayThread)
            return;
        if (!m_pPlayThread->HasDevDetail()) {
            PLAYER_LOG(3, "CChildWndPlay::SetPlayMessage", "GetDevDetailInfo");
            m_pPlayThread->GetDevDetailInfoAfterStarts();
        } else {
            CreateTransParentWnd(m_pPlayThread->GetDevDetail());
            ShowToolBarIfPointerOn();
        }
        return;
    default:
        return;
    }

    m_pMovie->stop();
    m_pVideoFrameTimer->stop();
    m_pGetFrameTimer->stop();
    m_nRetryCount = 0;
    m_nNoFrameTicks = -1;
    m_bVideoSatrted = false;
    SetPlayStarted(false);
    m_pUi->widget->setUpdatesEnabled(true);
    DeleteVideoLevelWnd();

    // A tour page window that stopped plays its camera again, unless the
    // hidden view's stop-all stopped it: that one starts again at the show.
    if (m_pMainWnd && m_pMainWnd->IsTurningPlay() && !m_pMainWnd->IsTurningStopped()
        && !m_pMainWnd->IsTurningStarted() && !m_pMainWnd->IsTourHeld()
        && m_iWndIndex < m_pMainWnd->GetCurTurningDevNum()) {
        SetPlayStarted(true);
        PassPlayInfo();
        PLAYER_LOG(3, "CChildWndPlay::SetPlayMessage", "StartPlaySig(true) serial:%s channlNo:%d channelNm:%s",
                   m_pCameraInfo.deviceSerial.c_str(), m_pCameraInfo.channelNo, m_pCameraInfo.channelName.c_str());
        m_bBatchPlay = false;
        m_pUi->videoLevelLabel->hide();
        m_pUi->retry_btn->hide();
        RequestCamPosInfo(m_pMainWnd->getShowOrgOrGrp(), m_pCameraInfo);
        SetPlayMessage(PLAY_INFO_LOADING, true);
        EmitStartPlay(true);
        PLAYER_LOG(3, "CChildWndPlay::SetPlayMessage", "UpdatePlayBkImg");
        UpdatePlayBkImg();
        return;
    }

    m_strEncryptCode.clear();
    if (IsTurning())
        ClearCurWndPlayingMap();
    OnDeletePTZWndFunc();
    DeleteTransParentWnd();
    if (bFlag)
        ClearTipText();
}

void CChildWndPlay::OnErrorMsgSlot(QString errMSG, bool bReload)
{
    m_bStartLoadingDue = false;
    PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "wndIdx:%d", m_iWndIndex);
    // The prompt runs a nested event loop; one error at a time.
    if (m_pPasswdInputWnd) {
        PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "prompt open, error dropped");
        return;
    }

    if (bReload && m_pMainWnd && ((m_pMainWnd->IsTurningPlay() && m_pMainWnd->IsTurningPaused())
                                  || !m_pMainWnd->IsTurningPlay())) {
        ++m_nRetryCount;
        if (m_nRetryCount < m_nMaxRetry) {
            SetPlayMessage(PLAY_INFO_LOADING, true);
            PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "StartPlaySig()");
            m_bBatchPlay = false;
            EmitStartPlay(false);
            return;
        }
    }

    m_nRetryCount = 0;
    m_pGetFrameTimer->stop();
    m_pMovie->stop();
    m_pUi->loadingLabel->hide();
    m_pUi->label->hide();
    PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "errMSG:%s", errMSG.toLocal8Bit().constData());

    const bool wrongCode = errMSG == text(PlayErrorTexts::kWrongVerifyCode);
    const bool codeWasTyped = !m_strEncryptCode.empty() && m_strEncryptCode != StoredEncryptCode();
    if (wrongCode && !codeWasTyped) {
        PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "m_pUi.text_label->setText(\"video encrpyt\")");
        m_pUi->text_label->setText(text(kTextEncrypted));
    } else {
        m_pUi->text_label->setText(errMSG);
    }
    m_pUi->text_label->show();
    m_pUi->txtFrame->show();
    m_pUi->widget->setUpdatesEnabled(true);
    SetPlayStarted(false);
    m_bVideoSatrted = false;

    PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "m_pTransParentWnd = nullptr");
    DeleteTransParentWnd();
    m_pVideoFrameTimer->stop();
    if (IsTurning()) {
        PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "ClearCurWndPlayingMap");
        ClearCurWndPlayingMap();
    }
    PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "OnDeletePTZWndFunc");
    OnDeletePTZWndFunc();
    SyncLoadingShown();

    if (wrongCode) {
        const bool turning = IsTurning();
        QWidget* top = window();
        const bool topVisible = top && top->isVisible();
        const bool thisVisible = isVisible();
        const bool otherPrompt = m_pMainWnd && m_pMainWnd->hasPasswdInputWndShow();
        PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "bTurnPlay:%d bTopVis:%d bThisVis:%d", int(turning),
                   int(topVisible), int(thisVisible));
        PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "bHasInput:%d !m_bTabShow:%d", int(otherPrompt),
                   int(!m_bTabShow));
        if (turning || !topVisible || !thisVisible || otherPrompt || !m_bTabShow || m_bBatchPlay) {
            m_pUi->txtFrame->show();
            PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "m_pUi.text_label->setText(\"video encrpyt\")");
            m_pUi->text_label->setText(text(kTextEncrypted));
            m_pUi->videoLevelLabel->hide();
            ShowCloseBtnAtCorner();
            m_pUi->retry_btn->setText(text(kTextReload));
            m_pUi->retry_btn->show();
            m_bBatchPlay = false;
            return;
        }

        // The box says the video is encrypted, as without the prompt: a
        // quality line left from the loading would read as if it played.
        m_pUi->videoLevelLabel->hide();
        auto* prompt = new CPasswdInputWnd(parentWidget(), m_pMainWnd);
        m_pPasswdInputWnd = prompt;
        PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "new CPasswdInputWnd");
        PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "m_pPasswdInputWnd");
        if (m_strEncryptCode == StoredEncryptCode()) {
            prompt->SetErrLabVisible(false);
            PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "m_pPasswdInputWnd->SetErrLabVisible(false)");
        }
        prompt->SetParentWnd(m_bHostWndFlag ? int(m_hHostWnd) : 0);
        if (m_pMainWnd && parentWidget()) {
            const QSize area = m_pMainWnd->GetPlayAreaSize();
            const QPoint at = parentWidget()->mapToGlobal(QPoint(0, 0))
                              + QPoint(area.width() / 2 - prompt->width() / 2, area.height() / 2 - prompt->height() / 2);
            prompt->move(at);
        }
        QPointer<CChildWndPlay> self(this);
        const int result = prompt->exec();
        if (!self)
            return;
        if (!m_pPasswdInputWnd) // its parent went away meanwhile
            return;
        if (result != QDialog::Accepted) {
            delete m_pPasswdInputWnd.data();
            ShowCloseBtnAtCorner();
            m_pUi->retry_btn->setText(text(kTextReload));
            m_pUi->retry_btn->show();
            return;
        }
        m_strEncryptCode = m_pPasswdInputWnd->GetPasswd().toLocal8Bit().toStdString();
        delete m_pPasswdInputWnd.data();

        SetPlayStarted(true);
        SetPlayMessage(PLAY_INFO_LOADING, true);
        if (m_pPlayThread) {
            PassPlayInfo();
            PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "StartPlaySig()");
            m_bBatchPlay = false;
            EmitStartPlay(false);
        }
        return;
    }

    PLAYER_LOG(3, "CChildWndPlay::OnErrorMsgSlot", "wrong password == errMSG else");
    m_strEncryptCode.clear();
    if (errMSG == text(PlayErrorTexts::kTokenEmpty))
        CHttpClient::getInstance()->RefreshToken();
    if (IsTurning()) {
        m_pUi->videoLevelLabel->hide();
        m_pUi->retry_btn->hide();
        m_pUi->txtFrame->show();
        return;
    }
    if (errMSG == text(PlayErrorTexts::kResolutionUnsupported)) {
        m_pUi->closebtn->hide();
        m_pUi->retry_btn->setText(text(kTextSwitch));
        m_pUi->retry_btn->show();
        return;
    }
    ShowCloseBtnAtCorner();
    m_pUi->retry_btn->setText(text(kTextReload));
    m_pUi->retry_btn->show();
}

void CChildWndPlay::slot_getFrameTmout()
{
    m_pGetFrameTimer->stop();
    // The old play ends before the error may start a new one.
    if (m_pPlayThread)
        m_pPlayThread->StopOnFrameTimeout();
    const QString params = QStringLiteral("type=0&dev=%1&dscl=%2_%3&t=%4&err= ")
                               .arg(QString::fromLocal8Bit(m_pCameraInfo.model.c_str()),
                                    QString::fromLocal8Bit(m_pCameraInfo.deviceSerial.c_str()))
                               .arg(m_pCameraInfo.channelNo)
                               .arg(m_nGetFrameTmOut);
    emit sig_UpLoadDcLog(params, QString::fromLatin1(kDcLogFirstFrame));
    PLAYER_LOG(5, "CChildWndPlay::slot_getFrameTmout", "CamName:%s,Not Get Frame In 30s,Timer Out",
               m_pCameraInfo.channelName.c_str());
    if (m_pPlayThread)
        m_pPlayThread->FirstPictureMissed(text(PlayErrorTexts::kStreamError));
    emit SetErrorMsgSignal(text(PlayErrorTexts::kStreamError), true);
}

void CChildWndPlay::slot_UpLoadDcLog(QString strParams, QString strSysName)
{
    CHttpClient::getInstance()->HttpUpLoadDcLog(strParams, strSysName, 1);
}

void CChildWndPlay::GetDevDetailSlot()
{
    if (IsTurning()) {
        m_pUi->videoLevelLabel->hide();
        m_pUi->retry_btn->hide();
        return;
    }
    if (!m_pPlayThread)
        return;
    const DEVICE_DETAIL_INFO detail = m_pPlayThread->GetDevDetail();
    // The quality line belongs to a play on its way to its first picture. The
    // detail is asked for as the stream opens and may come just after the play
    // failed (an encrypted camera's wrong code comes with the first picture):
    // then the box shows that failure, not a quality.
    if (!m_bVideoSatrted && m_bPlayStarted) {
        for (const VIDEO_QUALITY_INFO& quality : detail.videoQualityInfos) {
            if (quality.videoLevel != detail.videoLevel)
                continue;
            m_pUi->videoLevelLabel->setText(text(kTextLevelPrefix)
                                            + QString::fromLocal8Bit(quality.videoQualityName.c_str()));
            m_pUi->videoLevelLabel->show();
            if (m_pMovie->state() == QMovie::Running)
                m_pUi->retry_btn->setText(text(kTextSwitch));
            m_pUi->retry_btn->show();
            break;
        }
    }
    CreateTransParentWnd(detail);
}

void CChildWndPlay::OnRetryBtnClicked()
{
    ConnectErrorSlot();
    const QString label = m_pUi->retry_btn->text();
    if (label == text(kTextReload)) {
        if (!m_pPlayThread) {
            StartPlay(false);
            return;
        }
        SetPlayStarted(true);
        LoadEncryptCode();
        PassPlayInfo();
        PLAYER_LOG(3, "CChildWndPlay::OnRetryBtnClicked", "StartPlaySig()");
        m_bBatchPlay = false;
        SetPlayMessage(PLAY_INFO_LOADING, true);
        m_pUi->videoLevelLabel->hide();
        m_pUi->retry_btn->hide();
        m_nRetryCount = 0;
        EmitStartPlay(false);
    } else if (label == text(kTextSwitch)) {
        if (!m_pVideoLevelWnd && m_pPlayThread && !m_pPlayThread->GetDevDetail().devSerial.empty()) {
            m_pVideoLevelWnd = new CVideoLevelWnd(this);
            connect(m_pVideoLevelWnd, &CVideoLevelWnd::VideoLevelChanged, this, &CChildWndPlay::OnVideoLevelChanged);
            m_pVideoLevelWnd->setDevDetailInfo(m_pPlayThread->GetDevDetail());
        }
        if (m_pVideoLevelWnd) {
            m_pVideoLevelWnd->move((width() - m_pVideoLevelWnd->width()) / 2,
                                   (height() - m_pVideoLevelWnd->height()) / 2);
            m_pVideoLevelWnd->show();
            m_pVideoLevelWnd->raise();
        }
    }
}

void CChildWndPlay::OnVideoLevelChanged(int videoLevel)
{
    if (!m_pPlayThread)
        return;
    const DEVICE_DETAIL_INFO detail = m_pPlayThread->GetDevDetail();
    int position = -1;
    for (size_t i = 0; i < detail.videoQualityInfos.size(); ++i) {
        if (detail.videoQualityInfos[i].videoLevel == videoLevel) {
            position = int(i);
            break;
        }
    }
    // The list changed since the chooser was filled: nothing to switch to.
    if (position < 0)
        return;
    SetPlayStarted(true);
    emit m_pPlayThread->VideoLevelChangedSig(position, false);
    SetPlayMessage(PLAY_INFO_LOADING, true);
    PLAYER_LOG(3, "CChildWndPlay::OnVideoLevelChanged", "m_pGetFrameTimer->start");
    m_pGetFrameTimer->start(m_nGetFrameTmOut);
    m_pUi->videoLevelLabel->setText(
        text(kTextLevelPrefix) + QString::fromLocal8Bit(detail.videoQualityInfos[size_t(position)].videoQualityName.c_str()));
    m_pUi->videoLevelLabel->show();
    m_pUi->retry_btn->show();
    if (!m_pTransParentWnd)
        CreateTransParentWnd(detail);
    m_pTransParentWnd->SetVideoLevelIndex(position);
}

void CChildWndPlay::transClkChgVdLvl(int index, bool isTransStopMsg)
{
    if (!m_pPlayThread)
        return;
    PLAYER_LOG(3, "CChildWndPlay::transClkChgVdLvl", "m_pGetFrameTimer->start");
    m_pGetFrameTimer->start(m_nGetFrameTmOut);
    emit m_pPlayThread->VideoLevelChangedSig(index, isTransStopMsg);
}

void CChildWndPlay::ShowErrorText(QString message)
{
    m_bStartLoadingDue = false;
    m_pUi->widget->setUpdatesEnabled(true);
    m_pUi->widget->clear();
    m_pUi->label->hide();
    m_pUi->loadingLabel->hide();
    m_pUi->txtFrame->show();
    m_pUi->text_label->setText(message);
    m_pUi->text_label->show();
    m_pUi->retry_btn->hide();
    m_pUi->videoLevelLabel->hide();
    m_pMovie->stop();
    m_pVideoFrameTimer->stop();
}

void CChildWndPlay::ShowTipText(QString message)
{
    m_bStartLoadingDue = false;
    m_pMovie->stop();
    m_pUi->label->hide();
    m_pUi->txtFrame->show();
    m_pUi->text_label->setText(message);
    m_pUi->text_label->show();
    m_pUi->retry_btn->hide();
    m_pUi->videoLevelLabel->hide();
}

void CChildWndPlay::ShowMsgTip(QString message)
{
    QWidget* top = window();
    auto* tip = new CTipMsg(top, 1, message, false);
    tip->move(mapTo(top, QPoint(0, 0)) + QPoint(10, 10));
    tip->show();
    tip->raise();
}

void CChildWndPlay::OnShowBigMsgWndSlot(QString message, int)
{
    QWidget* top = window();
    auto* tip = new BigTipMsg(top, 1, message);
    tip->move(mapTo(top, QPoint(0, 0)) + QPoint(10, 10));
    tip->show();
    tip->raise();
}

// ---- pictures ----

void CChildWndPlay::hasVideoFrameSlot()
{
    if (auto* engine = qobject_cast<CPlayThread*>(sender()))
        engine->VideoFrameSeen();
    PicturesFlowing();
}

void CChildWndPlay::PicturesFlowing()
{
    if (!m_bVideoSatrted && !(m_pPlayThread && m_pPlayThread->IsPlaying()))
        return;
    if (m_pPlayThread)
        m_nPicturesReported = m_pPlayThread->ShownPictures();
    m_nNoFrameTicks = 0;
    m_bCoverShown = false;
    ++m_nStallCoverTicket;
    // The decoder draws into the native window; Qt must not paint over it.
    if (!m_bResizing && m_pUi->widget->updatesEnabled())
        m_pUi->widget->setUpdatesEnabled(false);
    if (m_pMovie->state() == QMovie::Running)
        m_pMovie->stop();
    if (m_pUi->txtFrame->isVisible())
        m_pUi->txtFrame->hide();
    // Restarted by every picture: it fires only when pictures stop coming.
    if (m_bVideoSatrted)
        m_pVideoFrameTimer->start(kFrameWatchdogMs);
}

void CChildWndPlay::OnVideoFrameTimeSlot()
{
    if (!m_bVideoSatrted || !m_bPlayStarted) {
        m_pUi->widget->setUpdatesEnabled(true);
        m_pUi->widget->repaint();
        return;
    }
    // The engine reports pictures only every kFrameSignalGapMs, and a report
    // may wait behind other work here: pictures it counted since the last
    // report mean the stream is alive.
    if (m_pPlayThread && m_pPlayThread->ShownPictures() != m_nPicturesReported) {
        PicturesFlowing();
        return;
    }
    PLAYER_LOG(3, "CChildWndPlay::OnVideoFrameTimeSlot", "++++++++++m_pCameraInfo.channelname=%s,mnnun=%d+++++++++++++",
               m_pCameraInfo.channelName.c_str(), m_nNoFrameTicks);
    ++m_nNoFrameTicks;
    if (!m_pPlayThread || !m_pPlayThread->IsPlaying())
        return;
    if (m_nNoFrameTicks >= 1 && m_nNoFrameTicks <= kStallCoverTicks && !m_bCoverShown)
        ShowStallCover();
    if (m_nNoFrameTicks >= m_nStallRestartTicks) {
        m_bCoverShown = false;
        ++m_nStallCoverTicket;
        if (m_pPlayThread->IsRecording())
            CloseVideoRecord();
        m_pVideoFrameTimer->stop();
        if (m_pMainWnd && ((m_pMainWnd->IsTurningPlay() && m_pMainWnd->IsTurningPaused())
                           || !m_pMainWnd->IsTurningPlay())) {
            PLAYER_LOG(3, "CChildWndPlay::OnVideoFrameTimeSlot", "StartPlaySig()");
            m_bBatchPlay = false;
            EmitStartPlay(false);
        }
    }
}

void CChildWndPlay::UpdatePlayBkImg()
{
    m_pUi->widget->clear();
    // Named as the cards and the engine name it, whatever path the record brought.
    m_pCameraInfo.strCoverImgPath = CCoverImgFile::filePath(m_pCameraInfo.deviceSerial, m_pCameraInfo.channelNo);
    PLAYER_LOG(3, "CChildWndPlay::UpdatePlayBkImg", "m_pCameraInfo.strCoverImgPath:%s",
               m_pCameraInfo.strCoverImgPath.toLocal8Bit().constData());
    ReadCoverAfterStarts(++m_nCoverTicket, QDeadlineTimer(kCoverReadWaitMs));
}

void CChildWndPlay::ReadCoverAfterStarts(quint64 ticket, QDeadlineTimer until)
{
    // Shown only while this start still loads: none once its picture came.
    if (ticket != m_nCoverTicket || m_bVideoSatrted || !m_bPlayStarted)
        return;
    // While other windows of a screen are on their way to their first
    // pictures, the read and its scaling would take the cores their decoders
    // need; most windows then have their picture before a cover would show.
    const bool ownAwaiting = m_pPlayThread && m_pPlayThread->FirstPicture().isAwaiting();
    if (FirstPictureTrace::othersStarting(ownAwaiting) && !until.hasExpired()) {
        QTimer::singleShot(kCoverReadWaitStepMs, this, [this, ticket, until] { ReadCoverAfterStarts(ticket, until); });
        return;
    }
    // Read off the GUI thread, so that many windows starting at once do not
    // hold up each other's first pictures.
    ReadCover(m_pCameraInfo.strCoverImgPath, [this, ticket](const QImage& cover) {
        if (cover.isNull() || m_nCoverTicket != ticket || m_bVideoSatrted || !m_bPlayStarted)
            return;
        m_pUi->widget->setPixmap(QPixmap::fromImage(cover));
        // Painted with the next paint of all windows, not at once: each
        // painting of its own would send the whole window area to the X
        // server while the other windows start.
        m_pUi->widget->update();
    });
}

void CChildWndPlay::ShowStallCover()
{
    // Asked for once per stall: a missing or broken file is tried again at
    // the next tick.
    m_bCoverShown = true;
    const quint64 ticket = ++m_nStallCoverTicket;
    ReadCover(CCoverImgFile::filePath(m_pCameraInfo.deviceSerial, m_pCameraInfo.channelNo),
              [this, ticket](const QImage& cover) {
                  if (m_nStallCoverTicket != ticket)
                      return;
                  if (cover.isNull()) {
                      m_bCoverShown = false;
                      return;
                  }
                  m_pUi->widget->setUpdatesEnabled(true);
                  m_pUi->widget->setPixmap(QPixmap::fromImage(cover));
                  m_pUi->widget->repaint();
              });
}

void CChildWndPlay::EndCoverReads()
{
    ++m_nCoverTicket;
    ++m_nStallCoverTicket;
    m_bCoverShown = false;
}

void CChildWndPlay::ReadCover(const QString& path, std::function<void(const QImage&)> arrived)
{
    const QSize area = m_pUi->widget->size();
    const QPointer<CChildWndPlay> self(this);
    QThreadPool::globalInstance()->start([self, path, area, arrived = std::move(arrived)] {
        const QImage cover = QFileInfo::exists(path) ? loadCover(path, area) : QImage();
        QMetaObject::invokeMethod(
            qApp,
            [self, cover, arrived] {
                if (self)
                    arrived(cover);
            },
            Qt::QueuedConnection);
    });
}

// ---- events ----

void CChildWndPlay::resizeEvent(QResizeEvent* event)
{
    m_pUi->widget->setUpdatesEnabled(true);
    PlaceVideoArea();
    if (!IsTurning()) {
        if (m_pTransParentWnd && m_bVideoSatrted) {
            // Over the window's new place. The window may have grown or
            // shrunk under a pointer that stays (full screen entered or left),
            // which brings no entry: the bar is the one for where the pointer
            // is now; elsewhere the next entry shows it.
            m_pTransParentWnd->hide();
            PlaceToolBar();
            ShowToolBarIfPointerOn();
        } else if (m_pUi->closebtn->isVisible()) {
            PlaceCloseBtn();
        }
        if (m_pPTZWnd)
            PlacePTZWnd();
        if (m_pVideoLevelWnd)
            m_pVideoLevelWnd->move((width() - m_pVideoLevelWnd->width()) / 2,
                                   (height() - m_pVideoLevelWnd->height()) / 2);
    }
    QWidget::resizeEvent(event);
}

void CChildWndPlay::moveEvent(QMoveEvent* event)
{
    if (m_pPTZWnd && !IsTurning())
        PlacePTZWnd();
    QWidget::moveEvent(event);
}

void CChildWndPlay::paintEvent(QPaintEvent* event)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    QWidget::paintEvent(event);
}

bool CChildWndPlay::ToolBarsHeldBack() const
{
    return m_pMainWnd && (m_pMainWnd->IsTurningPlay() || m_pMainWnd->IsOrgExp() || m_pMainWnd->IsLayoutChooserShown());
}

void CChildWndPlay::enterEvent(QEvent* event)
{
    if (ToolBarsHeldBack())
        return;
    if (m_bVideoSatrted) {
        if (!m_pTransParentWnd) {
            if (m_pPlayThread && !m_pPlayThread->HasDevDetail()) {
                PLAYER_LOG(3, "CChildWndPlay::enterEvent", "GetDevDetailInfo");
                m_pPlayThread->GetDevDetailInfo();
            }
            if (m_pPlayThread)
                PLAYER_LOG(2, "CChildWndPlay::enterEvent", "index : %d, vector size :%d", m_iWndIndex,
                           int(m_pPlayThread->GetDevDetail().videoQualityInfos.size()));
            if (!m_pTransParentWnd)
                return;
        }
        PlaceToolBar();
        // Only where the pointer really is on this window: Qt also sends an
        // entry when a widget under the pointer's place shows or hides, with
        // a window of ours over that place or the host hidden.
        m_pTransParentWnd->ShowAtPointer();
    }
    QWidget::enterEvent(event);
}

bool CChildWndPlay::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Move && m_pPTZWnd && watched != this && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->isAncestorOf(this)) {
        if (!IsTurning())
            PlacePTZWnd();
    } else if (watched == m_pUi->widget && event->type() == QEvent::Resize) {
        PLAYER_LOG(3, "CChildWndPlay::eventFilter", "m_bResizing:%d", int(m_bResizing));
        if (!m_bResizing) {
            m_bResizing = true;
            QTimer::singleShot(kResizeSettleMs, this, [this] { m_bResizing = false; });
        }
    } else if ((watched == m_pUi->txtFrame || watched == m_pUi->loadingLabel)
               && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // The engine asks from its own thread whether the loading animation shows.
        SyncLoadingShown();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- overlay tool bar, PTZ panel, quality chooser ----

CTransParentWnd* CChildWndPlay::GetTransParentWnd() const
{
    return m_pTransParentWnd;
}

bool CChildWndPlay::HasVideoTalking() const
{
    return m_pTransParentWnd && m_pTransParentWnd->IsTalking();
}

bool CChildWndPlay::HasAnyVideoTalking() const
{
    return m_pMainWnd && m_pMainWnd->HasVideoTalking();
}

void CChildWndPlay::PlaceToolBar()
{
    m_pTransParentWnd->SetToolBarMode(m_pUi->widget->width() > kWideToolBar ? 1 : 0);
    m_pTransParentWnd->setFixedSize(m_pUi->widget->size());
    m_pTransParentWnd->move(mapToGlobal(QPoint(0, 0)));
}

void CChildWndPlay::CreateTransParentWnd(const DEVICE_DETAIL_INFO& detail)
{
    if (m_pTransParentWnd)
        return;
    m_pTransParentWnd = new CTransParentWnd(this, this);
    m_pTransParentWnd->SetPTZBtnVisible(detail.support_ptz != 0);
    m_pTransParentWnd->SetTalkBtnVisible(detail.support_talk != 0);
    m_pTransParentWnd->SetVideoLevelList(detail.videoLevel, detail.videoQualityInfos);
    m_pTransParentWnd->SetToolBarMode(m_pUi->widget->width() > kWideToolBar ? 1 : 0);
    m_pTransParentWnd->setFixedSize(m_pUi->widget->size());
    ShowToolBarIfPointerOn();
}

void CChildWndPlay::ShowToolBarIfPointerOn()
{
    // The pointer came onto the window before its video started or before
    // the camera's details came (its entry asked for them): the bar shows
    // once both are there, without waiting for the pointer to leave and
    // come back.
    if (m_pTransParentWnd && m_bVideoSatrted && underMouse() && !ToolBarsHeldBack()) {
        PlaceToolBar();
        m_pTransParentWnd->ShowAtPointer();
    }
}

void CChildWndPlay::DeleteTransParentWnd()
{
    delete m_pTransParentWnd.data();
}

void CChildWndPlay::DeleteVideoLevelWnd()
{
    delete m_pVideoLevelWnd.data();
}

void CChildWndPlay::PlacePTZWnd()
{
    QWidget* top = m_pPTZWnd->parentWidget();
    if (!top || !top->isAncestorOf(this))
        return;
    const QPoint at = mapTo(top, QPoint(0, 0));
    const int x = m_pPTZWnd->width() < at.x() ? at.x() - m_pPTZWnd->width() : at.x();
    m_pPTZWnd->move(x, at.y());
    if (!isVisible())
        return;
    m_pPTZWnd->show();
    m_pPTZWnd->raise();
}

void CChildWndPlay::WatchPTZAncestors(bool watch)
{
    // The panel lives in the top-level widget: a move of any widget between
    // this window and it (the module, the grid) moves this window without a
    // move event of its own.
    for (const QPointer<QWidget>& w : qAsConst(m_lstPTZWatched))
        if (w)
            w->removeEventFilter(this);
    m_lstPTZWatched.clear();
    if (!watch || !m_pPTZWnd)
        return;
    for (QWidget* w = parentWidget(); w && w != m_pPTZWnd->parentWidget(); w = w->parentWidget()) {
        w->installEventFilter(this);
        m_lstPTZWatched.append(w);
    }
}

void CChildWndPlay::OnShowPTZWnd()
{
    if (m_pMainWnd)
        m_pMainWnd->DelAllPTZWnd(m_iWndIndex);
    if (!m_pPTZWnd) {
        m_pPTZWnd = new CPTZWnd(this, window());
        if (m_pPlayThread) {
            const DEVICE_DETAIL_INFO detail = m_pPlayThread->GetDevDetail();
            m_pPTZWnd->SetPTZEnable(detail.ptz_left_right, detail.ptz_top_bottom, detail.ptzExt);
        }
        WatchPTZAncestors(true);
    }
    PlacePTZWnd();
}

void CChildWndPlay::OnDeletePTZWndFunc()
{
    if (!m_pPTZWnd)
        return;
    PLAYER_LOG(3, "CChildWndPlay::OnDeletePTZWndFunc", "m_pPTZWnd");
    WatchPTZAncestors(false);
    delete m_pPTZWnd.data();
}

void CChildWndPlay::MovePTZWnd()
{
    if (m_pPTZWnd)
        PlacePTZWnd();
}

// ---- context menu ----

void CChildWndPlay::InitContextMenu()
{
    m_pContextMenu = new QMenu(this);
    m_pContextMenu->setStyleSheet(QString::fromUtf8(kContextMenuStyle));
    m_pActCamInfo = m_pContextMenu->addAction(QIcon(QStringLiteral(":/Skin/main/camera_info.png")),
                                              QString::fromUtf8("查看设备信息"));
    m_pActRename = m_pContextMenu->addAction(QIcon(QStringLiteral(":/Skin/main/modify_camera_name.png")),
                                             QString::fromUtf8("修改设备名称"));
    m_pActCapture = m_pContextMenu->addAction(QIcon(QStringLiteral(":/Skin/main/Capture.png")),
                                              QString::fromUtf8("抓图"));
    connect(m_pActCamInfo, &QAction::triggered, this, &CChildWndPlay::OnShowCameraInfo);
    connect(m_pActRename, &QAction::triggered, this, &CChildWndPlay::OnChangeChannelName);
    connect(m_pActCapture, &QAction::triggered, this, &CChildWndPlay::OnCaptureTriggered);
}

void CChildWndPlay::OnShowCameraInfo()
{
    if (m_pMainWnd)
        emit m_pMainWnd->sigShowCameraInfo(m_iWndIndex, m_pCameraInfo);
}

void CChildWndPlay::OnChangeChannelName()
{
    if (m_pMainWnd)
        emit m_pMainWnd->sigModifyChannelName(m_pCameraInfo);
}

void CChildWndPlay::OnCaptureTriggered()
{
    if (!m_pPlayThread)
        return;
    // The same permission as the tool bar's snapshot button.
    if (HasMenuPermission(MenuId::Snapshot, g_mapMenuPermission))
        emit m_pPlayThread->CapturePigureSig(-1);
    else
        ShowMsgTip(text(kTextNoPermission));
    CHttpClient::getInstance()->HttpGetUserPermission();
}

// ---- mouse, drag and drop ----

void CChildWndPlay::ReportedCamera(std::string* serial, int* channelNo) const
{
    if (!m_pCameraInfo.deviceSerial.empty() && m_bVideoSatrted) {
        *serial = m_pCameraInfo.deviceSerial;
        *channelNo = m_pCameraInfo.channelNo;
    } else {
        serial->clear();
        *channelNo = -1;
    }
}

void CChildWndPlay::OnSingleClickedFunc()
{
    if (!m_pMainWnd)
        return;
    std::string serial;
    int channelNo = -1;
    ReportedCamera(&serial, &channelNo);
    emit m_pMainWnd->WhichPlayWndClickedSig(serial, channelNo, m_iWndIndex, true);
}

void CChildWndPlay::mousePressEvent(QMouseEvent* event)
{
    m_ptPress = event->pos();
    if (event->button() == Qt::LeftButton) {
        OnSingleClickedFunc();
    } else if (event->button() == Qt::RightButton) {
        if (!m_pContextMenu || !(m_bPlayStarted || m_pUi->text_label->isVisible()))
            return;
        m_pContextMenu->exec(QCursor::pos());
    }
    emit sigHdOrgWgt();
}

void CChildWndPlay::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pMainWnd)
        return;
    std::string serial;
    int channelNo = -1;
    ReportedCamera(&serial, &channelNo);
    emit m_pMainWnd->WhichPlayWndDoubleClickedSig(serial, channelNo, m_iWndIndex);
}

void CChildWndPlay::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::LeftButton) {
        if (m_pMainWnd && (m_pMainWnd->IsTurningPlay() || m_pMainWnd->IsFullScreenOneWnd()))
            return;
        if ((event->pos() - m_ptPress).manhattanLength() > QApplication::startDragDistance())
            OnPerformDrag();
        return;
    }
    if (event->buttons() != Qt::NoButton || !m_pMainWnd || !m_pMainWnd->IsFullScreen())
        return;
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QPoint cursor = event->globalPos();
    if (cursor.x() > area.left() && cursor.x() < area.right()) {
        const int above = area.bottom() - cursor.y();
        m_pMainWnd->SetToolBarShowBtnVisible(above > 0 && above < 30);
        m_pMainWnd->window()->activateWindow();
    }
}

void CChildWndPlay::OnPerformDrag()
{
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kDragWndIndex), QByteArray::number(m_iWndIndex));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(NamedPixmap::load(QStringLiteral(":/Skin/main/clip_icon_play.png")));
    drag->exec(Qt::MoveAction);
}

void CChildWndPlay::dragEnterEvent(QDragEnterEvent* event)
{
    event->acceptProposedAction();
    if (!m_pMainWnd)
        return;
    std::string serial;
    int channelNo = -1;
    ReportedCamera(&serial, &channelNo);
    emit m_pMainWnd->WhichPlayWndClickedSig(serial, channelNo, m_iWndIndex, false);
}

void CChildWndPlay::dropEvent(QDropEvent* event)
{
    // Only drags of this process's views and windows count: their payloads
    // name objects that live here, and nothing from outside may swap windows.
    if (!event->source()) {
        event->ignore();
        return;
    }
    const QMimeData* mime = event->mimeData();
    if (mime->hasFormat(QLatin1String(CCamMimeData::kFormat))) {
        CAMERA_INFORMATION dropped;
        if (!CCamMimeData::cameraFromDrop(event, &dropped)) {
            event->ignore();
            return;
        }
        m_dropCamInfo = dropped;
        if (m_pMainWnd)
            m_pMainWnd->OnDevItemDbClicked(QVariant::fromValue(m_dropCamInfo), m_iWndIndex);
    } else if (mime->hasFormat(QLatin1String(kDragWndIndex))) {
        bool ok = false;
        const int from = QString::fromUtf8(mime->data(QLatin1String(kDragWndIndex))).toInt(&ok, 10);
        if (!ok || from < 0 || from >= kPlayWndCount) {
            event->ignore();
            return;
        }
        if (m_pMainWnd)
            emit m_pMainWnd->sig_WndChanged(from, m_iWndIndex);
    } else {
        event->ignore();
    }
}

void CChildWndPlay::leaveEvent(QEvent* event)
{
    if (IsTurning())
        return;
    // Kept while the pointer went onto the bar's controls, not when it went
    // onto a window of ours lying over the video.
    if (m_bVideoSatrted && m_pTransParentWnd && m_pTransParentWnd->isVisible()
        && !m_pTransParentWnd->IsUnderPointer())
        m_pTransParentWnd->hide();
    QWidget::leaveEvent(event);
}

void CChildWndPlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_pPTZWnd)
        PlacePTZWnd();
}

void CChildWndPlay::hideEvent(QHideEvent* event)
{
    if (m_pTransParentWnd)
        m_pTransParentWnd->hide();
    if (m_pPTZWnd)
        m_pPTZWnd->hide();
    QWidget::hideEvent(event);
}

// ---- where the camera sits: organisation path and groups ----

void CChildWndPlay::RequestCamPosInfo(int showOrgOrGrp, const CAMERA_INFORMATION& cam)
{
    const int kind = showOrgOrGrp == -1 ? cam.srcType : showOrgOrGrp;
    if (kind == 1 && cam.strOrgPath.isEmpty())
        GetCamPosFunc();
    else if (kind == 2 && cam.strGrpNames.isEmpty())
        GetCamGrpFunc();
}

void CChildWndPlay::RequestCamPosAfterStarts(int start, QDeadlineTimer until, int showOrgOrGrp,
                                             const CAMERA_INFORMATION& cam)
{
    // A later start of this window asks for its own camera.
    if (start != m_nCamPosStart)
        return;
    // Like the engine's device detail request, it waits while windows are on
    // their way to their first pictures (a screen's replies and their parsing
    // would take the cores the decoders need), a while at most.
    if (FirstPictureTrace::othersStarting(false) && !until.hasExpired()) {
        QTimer::singleShot(kCamPosWaitStepMs, this, [this, start, until, showOrgOrGrp, cam] {
            RequestCamPosAfterStarts(start, until, showOrgOrGrp, cam);
        });
        return;
    }
    RequestCamPosInfo(showOrgOrGrp, cam);
}

void CChildWndPlay::GetCamPosFunc()
{
    m_pCamPos->RequestOrgPath();
}

void CChildWndPlay::GetCamGrpFunc()
{
    m_pCamPos->RequestGroups();
}

void CChildWndPlay::CamPosChanged()
{
    if (m_pMainWnd)
        m_pMainWnd->UpdateCamPosFunc(m_iWndIndex, m_bVideoSatrted || m_bPlayStarted);
}
