/*
 * Runs one playback pane: it gives a camera, date, source and code to an engine on a thread of its
 * own and shows what comes back as pictures, notices and buttons. StartPlay() builds engine and
 * thread on first use and keeps them for later plays. The engine reports by signals, which
 * SetPlayMessage() and OnErrorMsgSlot() turn into pane states. One timer guards the wait for the
 * first picture, another the gaps between later ones. m_bVideoSatrted holds from start to stop,
 * m_bIsPlaying only once pictures play, which is also when the floating bar is created.
 */
#include "childwndplay.h"

#include "camencryptcodemap.h"
#include "cammimedata.h"
#include "commonfunc.h"
#include "eleczoom.h"
#include "hintwnd.h"
#include "httpclient.h"
#include "jasonparse.h"
#include "passwdinputwnd.h"
#include "playthread.h"
#include "qjsparse.h"
#include "recallconstants.h"
#include "recallglobals.h"
#include "recalllog.h"
#include "recalltipmsg.h"
#include "recallview.h"
#include "threadkeeper.h"
#include "transparentwnd.h"
#include "ui_childwndplay.h"

#include <libyuv/convert_argb.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QStyleOption>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

using namespace RecallConstants;

namespace {

const char kLogo[] = ":/Skin/main/home_img_logo_default.png";
const char kTipIcon[] = ":/Skin/main/icon_tip_01.png";
const char kWrongCode[] = "验证码错误";
const char kNetworkStall[] = "网络卡顿码流异常";

} // namespace

// Outside any namespace: Q_INIT_RESOURCE declares the resource's init function.
static void initRecallPlayerResources()
{
    Q_INIT_RESOURCE(player);
}

// The resources are registered before setupUi() and InitCrtl(), which load pictures by resource
// path. The timer lengths start from the constants and can be replaced through
// SetTimerIntervals().
CChildWndPlay::CChildWndPlay(CRecallView* owner, QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::Wnd)
    , m_pOwner(owner)
    , m_pZoom(new CElecZoom)
    , m_nWatchdogMs(kFrameWatchdogMs)
    , m_nNoFirstFrameMs(kNoFirstFrameMs)
{
    initRecallPlayerResources();
    m_pUi->setupUi(this);
    InitCrtl();
}

CChildWndPlay::~CChildWndPlay()
{
    delete m_pTransWnd.data();
    delete m_pMovie;
    m_pMovie = nullptr;
    if (m_pPlayThread) {
        // Nothing more reaches this pane or its module. The engine stops its
        // stream and frees its port and session as its thread ends, not here:
        // a search or a stop under way at the service may take long.
        m_pPlayThread->disconnect();
        m_pPlayThread->DetachPane();
    }
    // The thread deletes the engine as it finishes; the keeper deletes the thread.
    CThreadKeeper::adopt(m_pQThread);
    delete m_pZoom;
    delete m_pUi;
}

// Emits sigVideoStopped even if the playback had already ended. The event loop in
// slot_chgLocOrCld() waits for this signal, so code that ends a playback has to come through here.
void CChildWndPlay::setVideoStopped()
{
    m_bVideoSatrted = false;
    emit sigVideoStopped();
}

void CChildWndPlay::InitCrtl()
{
    m_bIsPlaying = false;
    m_bVideoSatrted = false;
    m_bSelected = false;
    m_bClosed = false;
    m_nLocOrCld = kDeviceStorage;
    m_nNum = -1;

    // The watchdog repeats, because OnVideoFrameTimeSlot() counts its ticks. The wait for a first
    // picture, the two name timers and the toast timer fire once per start.
    m_pFrameWatchdog = new QTimer(this);
    m_pFrameWatchdog->setInterval(m_nWatchdogMs);
    connect(m_pFrameWatchdog, &QTimer::timeout, this, &CChildWndPlay::OnVideoFrameTimeSlot);
    m_pNotHasFrameTime = new QTimer(this);
    m_pNotHasFrameTime->setSingleShot(true);
    connect(m_pNotHasFrameTime, &QTimer::timeout, this, &CChildWndPlay::OnHasNotFrameTimeOut);
    m_pOrgTimer = new QTimer(this);
    m_pOrgTimer->setSingleShot(true);
    connect(m_pOrgTimer, &QTimer::timeout, this, &CChildWndPlay::slot_getOrgTmOut);
    m_pGrpTimer = new QTimer(this);
    m_pGrpTimer->setSingleShot(true);
    connect(m_pGrpTimer, &QTimer::timeout, this, &CChildWndPlay::slot_getGrpTimeout);
    m_pClickTimer = new QTimer(this);
    // Not single-shot: OnClickTimeOut() stops it, and as long as it is active a double click can
    // still cancel the single one.
    connect(m_pClickTimer, &QTimer::timeout, this, &CChildWndPlay::OnClickTimeOut);
    m_pToastTimer = new QTimer(this);
    m_pToastTimer->setSingleShot(true);
    connect(m_pToastTimer, &QTimer::timeout, this, &CChildWndPlay::slot_toastTmout);
    m_pToast = new HintWnd(QString(), 244, 32, 1, 0, 0, this);
    m_pToast->hide();

    m_pMovie = new QMovie(QStringLiteral(":/recallplayer/Skin/main/icon_loading.gif"));
    // The movie's state is half of what SyncLoading() tests, so each change of it refreshes
    // m_bLoadingShown.
    connect(m_pMovie, &QMovie::stateChanged, this, [this] { SyncLoading(); });
    setAcceptDrops(true);
    setMouseTracking(true);

    m_pUi->text_label->hide();
    m_pUi->retry_btn->hide();
    m_pUi->close_btn->hide();
    m_pUi->chgToLocBut->hide();
    m_pUi->chgToCldBut->hide();
    m_pUi->wndIdxLbl->show();
    m_pUi->label->setPixmap(QPixmap(QString::fromLatin1(kLogo)));
    // The decoder's drawing target: a native window of its own.
    m_pUi->widget->setAttribute(Qt::WA_NativeWindow);
    m_pUi->widget->setScaledContents(true);

    // The engine's signals are connected to the pane's signals of the same name, and these
    // connections carry them on to the slots. SetPlayMessage() can therefore cut off errors here
    // without touching the engine's connections.
    connect(this, &CChildWndPlay::SetMessageSig, this, &CChildWndPlay::SetPlayMessage);
    connect(this, &CChildWndPlay::SetErrorMsgSignal, this, &CChildWndPlay::OnErrorMsgSlot);
    connect(this, &CChildWndPlay::sig_UpLoadDcLog, this, &CChildWndPlay::slot_UpLoadDcLog);
    if (m_pOwner)
        connect(this, &CChildWndPlay::VideoPlayStatusChangedSignal, m_pOwner, &CRecallView::HasVideoPlaying);
    connect(m_pUi->retry_btn, &QPushButton::clicked, this, &CChildWndPlay::slot_clkRtry);
    connect(m_pUi->chgToCldBut, &QPushButton::clicked, this, &CChildWndPlay::slot_clkChgToCld);
    connect(m_pUi->chgToLocBut, &QPushButton::clicked, this, &CChildWndPlay::slot_clkChgToLoc);
    connect(m_pUi->close_btn, &QPushButton::clicked, this, &CChildWndPlay::slot_clkUnPlyClsBut);
    PlaceVideoArea();
}

// The watchdog takes its new length at once, and a running one begins its interval afresh. The
// wait for a first picture reads m_nNoFirstFrameMs only at its next start.
void CChildWndPlay::SetTimerIntervals(int watchdogMs, int noFirstFrameMs)
{
    m_nWatchdogMs = watchdogMs;
    m_nNoFirstFrameMs = noFirstFrameMs;
    m_pFrameWatchdog->setInterval(watchdogMs);
}

// ---- small helpers ----

std::string CChildWndPlay::CameraKey() const
{
    // Serial and channel are joined without a separator: serial ABC and channel 2 give ABC2. Other
    // users of the code map must join them the same way to find the entry.
    return m_tCameraInfo.deviceSerial + std::to_string(m_tCameraInfo.channelNo);
}

// Decrypts the code held with the camera anew on each call. Comparing m_strVerifyCode with the
// result is how the pane tells a typed code from the camera's own.
std::string CChildWndPlay::OwnCode() const
{
    return DecryptAesText(m_tCameraInfo.ipcValidateCode, g_pAesKey.get());
}

// isVisibleTo(this) asks whether the label would show if the pane did, so the flag does not change
// just because the pane or its window is hidden.
void CChildWndPlay::SyncLoading()
{
    m_bLoadingShown = m_pUi->label->isVisibleTo(this) && m_pMovie && m_pMovie->state() == QMovie::Running;
}

// Offers the source that is not in use. For a value other than the two known sources neither
// button appears.
void CChildWndPlay::showChgBtn()
{
    if (m_nLocOrCld == kDeviceStorage)
        m_pUi->chgToCldBut->show();
    else if (m_nLocOrCld == kCloud)
        m_pUi->chgToLocBut->show();
}

void CChildWndPlay::ShowButtons()
{
    m_pUi->text_label->show();
    m_pUi->retry_btn->show();
    m_pUi->close_btn->show();
    showChgBtn();
}

// Lets Qt paint the label again, since PLAY_INFO_ISPLAYING switched its updates off. Clearing
// m_bHasStill makes ShowStillPicture() convert the next picture even if its serial is the one
// shown before.
void CChildWndPlay::ClearVideoPicture()
{
    m_pUi->widget->clear();
    m_bHasStill = false;
    m_pUi->widget->setUpdatesEnabled(true);
    m_pUi->widget->update();
}

CTransParentWnd* CChildWndPlay::GetTransParentWnd() const
{
    return m_pTransWnd;
}

bool CChildWndPlay::IsInPlayingMap(int cameraId) const
{
    return m_pOwner && m_pOwner->bIfFindInHasPlayingMap(cameraId);
}

unsigned long CChildWndPlay::RenderWindow()
{
    return static_cast<unsigned long>(m_pUi->widget->winId());
}

// ---- the module's operations ----

void CChildWndPlay::SetWndNum(int index)
{
    // Panes are counted from 0 but labelled from 1, so index 0 reads 1#.
    m_nIndex = index;
    m_pUi->wndIdxLbl->setText(QStringLiteral("%1#").arg(index + 1));
}

// A different camera first takes the old one out of the module's playing map, while m_tCameraInfo
// still holds the old id. The same id keeps its entry, and an empty serial means there was no
// camera to remove.
void CChildWndPlay::SetCameraInfo(CAMERA_INFORMATION camera, std::string date)
{
    if (m_pOwner && !m_tCameraInfo.deviceSerial.empty() && m_tCameraInfo.id != camera.id)
        m_pOwner->chgIsPlayingMap(m_tCameraInfo.id, m_nIndex, 2, 0);
    m_tCameraInfo = std::move(camera);
    m_pSelectedDate = std::move(date);
}

void CChildWndPlay::SetCfgPath(std::string cfgPath)
{
    m_strCfgPath = std::move(cfgPath);
}

void CChildWndPlay::SetPlayDate(QDate date)
{
    m_playDate = date;
}

void CChildWndPlay::SetParentHwnd(int hwnd)
{
    m_hParentWnd = hwnd;
}

void CChildWndPlay::SetEmbedded(bool bEmbedded)
{
    m_bEmbedded = bEmbedded;
}

// An existing engine is told at once, and one built later gets the value in StartPlay(). The
// callers in this class follow the change with StartPlay().
void CChildWndPlay::SetLocOrCld(int nLocOrCld)
{
    m_nLocOrCld = nLocOrCld;
    if (m_pPlayThread)
        m_pPlayThread->SetLocOrCld(nLocOrCld);
}

// A typed code that has already played wins over the camera's own, so a camera whose own code
// fails does not ask the user again at the next start.
void CChildWndPlay::ResolveVerifyCode()
{
    m_strVerifyCode.clear();
    std::string typed;
    if (g_pCamEncryptCodeMap.find(CameraKey(), &typed) && !typed.empty())
        m_strVerifyCode = typed;
    else
        m_strVerifyCode = OwnCode();
}

void CChildWndPlay::SetPlayParamToThread()
{
    if (!m_pPlayThread)
        return;
    m_pPlayThread->SetAIFlag(m_pOwner ? m_pOwner->GetOpenAIFlag() : false);
    m_pPlayThread->SetPlayParam(m_tCameraInfo, this, m_strCfgPath, m_strVerifyCode);
    m_pPlayThread->SetPlayDate(m_pSelectedDate);
}

// Serves the first start as well as a retry or a source switch. It puts the pane into its loading
// state and settles the code before it hands anything to the engine.
void CChildWndPlay::StartPlay()
{
    // The end of a playback drops this connection, while a start after an error still finds it in
    // place. Disconnecting first leaves exactly one, so an error is not handled twice, which could
    // open two code dialogs.
    disconnect(this, &CChildWndPlay::SetErrorMsgSignal, this, &CChildWndPlay::OnErrorMsgSlot);
    connect(this, &CChildWndPlay::SetErrorMsgSignal, this, &CChildWndPlay::OnErrorMsgSlot);
    m_pUi->retry_btn->hide();
    m_pUi->chgToLocBut->hide();
    m_pUi->chgToCldBut->hide();
    m_pUi->wndIdxLbl->hide();
    m_pUi->close_btn->hide();
    SetPlayMessage(PLAY_INFO_LOADING);
    m_bVideoSatrted = true;
    if (m_pOwner)
        m_pOwner->chgIsPlayingMap(m_tCameraInfo.id, m_nIndex, 1, 0);
    // Must come before SetPlayParamToThread(), because the end of the last playback cleared
    // m_strVerifyCode.
    ResolveVerifyCode();
    if (m_tCameraInfo.srcType == 1)
        GetCamOrgInfo();
    else if (m_tCameraInfo.srcType == 2)
        GetCamGrpInfo();
    // A start during a running wait does not extend it, so repeated starts cannot push the
    // time-out away.
    if (!m_pNotHasFrameTime->isActive()) {
        m_pNotHasFrameTime->start(m_nNoFirstFrameMs);
        m_nNoFrameTimedOut = 0;
    }
    if (!m_pPlayThread) {
        m_pPlayThread = new CPlayThread;
        CPlayThread* engine = m_pPlayThread;
        // The engine uses no widgets: its reports come as its own signals.
        connect(engine, &CPlayThread::hasVideoFrameSignal, this, &CChildWndPlay::OnHasVideoFrame);
        connect(engine, &CPlayThread::SignalEncTypeChange, this, &CChildWndPlay::OnEncTypeChange);
        connect(engine, &CPlayThread::SetMessageSig, this, &CChildWndPlay::SetMessageSig);
        connect(engine, &CPlayThread::SetErrorMsgSignal, this, &CChildWndPlay::SetErrorMsgSignal);
        connect(engine, &CPlayThread::sig_UpLoadDcLog, this, &CChildWndPlay::sig_UpLoadDcLog);
        if (m_pOwner) {
            connect(engine, &CPlayThread::sigShowRecordLabl, m_pOwner, &CRecallView::sigShowRecordLabl);
            connect(engine, &CPlayThread::sigSetPlyingPos, m_pOwner, &CRecallView::sigSetPlyingPos);
            connect(engine, &CPlayThread::CapturePicSig, m_pOwner, &CRecallView::CapturePicSig);
            connect(engine, &CPlayThread::RecordResponseSig, m_pOwner, &CRecallView::RecordResponseSig);
        }
        engine->SetLocOrCld(m_nLocOrCld);
    }
    // Passed on at each start, since a kept engine still holds the camera, code and date of the
    // play before. StartPlaySig has to come after it.
    SetPlayParamToThread();
    // Created once and then kept running between plays. The connections above are automatic ones,
    // which choose their kind at emit time, so reports emitted on the engine's thread are queued
    // to the GUI thread although they were connected before the move.
    if (!m_pQThread) {
        m_pQThread = new QThread;
        m_pPlayThread->moveToThread(m_pQThread);
        connect(m_pQThread, &QThread::finished, m_pPlayThread, &QObject::deleteLater);
        m_pQThread->start(QThread::InheritPriority);
    }
    emit m_pPlayThread->StartPlaySig();
}

// Only asks for the stop and returns. The pane's state follows when the engine's stop message
// reaches SetPlayMessage(), unless the caller has changed it already.
void CChildWndPlay::StopPlay()
{
    if (m_pPlayThread)
        emit m_pPlayThread->StopPlaySig(true);
}

// The flag has to be set first: slot_clkUnPlyClsBut() runs PLAY_INFO_STOP, which takes its closed
// branch and clears the flag again. So it lasts for one stop only.
void CChildWndPlay::SetClosed(bool bClosed)
{
    m_bClosed = bClosed;
    if (bClosed)
        slot_clkUnPlyClsBut();
}

// Takes the engine's time if it parses as a valid yyyyMMddHHmmss. Without an engine, or with an
// empty or invalid text, the result is midnight at the start of m_playDate.
QDateTime CChildWndPlay::GetPlayTime()
{
    if (m_pPlayThread) {
        const QString osd = QString::fromStdString(m_pPlayThread->GetOsdTime());
        if (!osd.isEmpty()) {
            const QDateTime time = QDateTime::fromString(osd, QStringLiteral("yyyyMMddHHmmss"));
            if (time.isValid())
                return time;
        }
    }
    return QDateTime(m_playDate, QTime(0, 0, 0));
}

// Goes back 300 seconds but not before the chosen day: 10:00:00 gives 09:55:00, while 00:03:00
// would fall on the day before and gives 00:00:00. The midnight fallback of GetPlayTime() stays at
// midnight the same way.
QDateTime CChildWndPlay::GetDownStartTime()
{
    const QDateTime start = GetPlayTime().addSecs(-300);
    const QDateTime dayStart(m_playDate, QTime(0, 0, 0));
    return start < dayStart ? dayStart : start;
}

void CChildWndPlay::CloseVideoRecord()
{
    if (m_pTransWnd)
        m_pTransWnd->StopRecord();
}

bool CChildWndPlay::GetPictureSize(int* width, int* height)
{
    return m_pPlayThread && m_pPlayThread->GetPictureSize(width, height);
}

// Without an engine the result is -1 and out is left as it was.
int CChildWndPlay::GetFastPlayAbility(bool* out)
{
    return m_pPlayThread ? m_pPlayThread->GetFastPlayAbility(out) : -1;
}

void CChildWndPlay::GetElecZoomPaneNum(int& count)
{
    count = 0;
    if (m_pOwner)
        m_pOwner->GetPlaybackElecNum(count);
}

void CChildWndPlay::GetScaleSpeedPaneNum(int& count)
{
    count = 0;
    if (m_pOwner)
        m_pOwner->GetPlaybackScaleSpeedNum(count);
}

void CChildWndPlay::SetPlayBackScale(int nScale)
{
    if (m_pPlayThread)
        emit m_pPlayThread->signalPlayBackScaleChange(nScale);
}

void CChildWndPlay::SetScaleSpeedFlag(bool bChanged)
{
    m_bScaleSpeed = bChanged;
}

// ---- play messages ----

void CChildWndPlay::SetPlayMessage(int msg)
{
    // Shared by the messages that end a playback. Without it the wait for a first picture could
    // still run out and replace the notice shown below with the stall text.
    const auto stopTimers = [this] {
        if (m_pNotHasFrameTime->isActive())
            m_pNotHasFrameTime->stop();
        if (m_pFrameWatchdog->isActive())
            m_pFrameWatchdog->stop();
        m_pMovie->stop();
    };
    // The code is forgotten along with the picture, so the next StartPlay() settles it anew for
    // the camera the pane then holds. -1 means that no picture has been reported yet.
    const auto resetPicture = [this] {
        ClearVideoPicture();
        m_strVerifyCode.clear();
        m_nNum = -1;
        DeleteTransParentWnd();
    };
    // setVideoStopped() also releases a source switch that waits in slot_chgLocOrCld(). The
    // disconnect drops errors the engine still reports about the ended playback, until StartPlay()
    // connects again.
    const auto endPlayback = [this] {
        SetElecZoom(false);
        setVideoStopped();
        m_bIsPlaying = false;
        emit VideoPlayStatusChangedSignal();
        disconnect(this, &CChildWndPlay::SetErrorMsgSignal, this, &CChildWndPlay::OnErrorMsgSlot);
    };

    switch (msg) {
    case PLAY_INFO_LOADING:
        // Stall ticks send this message again and again, so a movie that is already set and
        // running is left alone.
        if (m_pUi->label->movie() != m_pMovie) {
            m_pUi->label->clear();
            m_pUi->label->setMovie(m_pMovie);
        }
        m_pUi->label->show();
        if (m_pMovie->state() != QMovie::Running)
            m_pMovie->start();
        m_pUi->text_label->setText(QStringLiteral("录像载入中"));
        m_pUi->text_label->show();
        m_pUi->retry_btn->hide();
        m_pUi->chgToLocBut->hide();
        m_pUi->chgToCldBut->hide();
        m_pUi->close_btn->hide();
        m_pUi->widget->setUpdatesEnabled(true);
        m_pUi->widget->update();
        break;
    case PLAY_INFO_STOP:
        stopTimers();
        // Two kinds of stop share this message. A pane that was closed or has no camera returns to
        // the logo and leaves the playing map. Otherwise the recording just ended: the camera
        // stays, and the buttons to retry, switch the source or close appear.
        if (m_bClosed || m_tCameraInfo.deviceSerial.empty()) {
            m_pUi->label->setPixmap(QPixmap(QString::fromLatin1(kLogo)));
            m_pUi->label->show();
            m_pUi->text_label->hide();
            m_bClosed = false;
            if (m_pOwner) {
                m_pOwner->ClearRecrdLabel(m_nIndex, m_bSelected);
                m_pOwner->chgIsPlayingMap(m_tCameraInfo.id, m_nIndex, 2, 0);
            }
        } else {
            m_pUi->label->hide();
            m_pUi->text_label->setText(QStringLiteral("播放结束"));
            ShowButtons();
            if (m_pOwner)
                m_pOwner->showWrgInf(m_nIndex, QStringLiteral("播放结束"), 1);
        }
        resetPicture();
        endPlayback();
        break;
    case PLAY_INFO_ISPLAYING:
        m_pMovie->stop();
        if (m_bSelected)
            ReportKnownNames();
        m_pUi->label->hide();
        m_pUi->text_label->hide();
        m_bIsPlaying = true;
        // The decoder draws into the render label now; Qt must not paint over it.
        m_pUi->widget->setUpdatesEnabled(false);
        OnCreateTransparentWnd();
        // The bar is placed in screen coordinates, so it is placed and shown only for a visible
        // pane. It stays hidden while m_nOrgExp or m_nCldShow is 1.
        if (m_pTransWnd && isVisible()) {
            MoveTransWnd();
            // The pointer already on the pane (it came before the picture):
            // the whole bar, as if it came now.
            if (m_nOrgExp != 1 && m_nCldShow != 1)
                underMouse() ? ShowBarForPointer() : ShowBarReduced();
        }
        // The wait for a first picture is over; from here the repeating watchdog looks for gaps
        // between pictures.
        m_pNotHasFrameTime->stop();
        m_pFrameWatchdog->start(m_nWatchdogMs);
        emit VideoPlayStatusChangedSignal();
        break;
    case PLAY_TO_ENDTIME:
        stopTimers();
        m_pUi->label->setPixmap(QPixmap(QString::fromLatin1(kTipIcon)));
        m_pUi->label->show();
        m_pUi->text_label->setText(QStringLiteral("您的录像播完了"));
        ShowButtons();
        ClearVideoPicture();
        m_strVerifyCode.clear();
        m_nNum = -1;
        if (m_pOwner)
            m_pOwner->showWrgInf(m_nIndex, QStringLiteral("您的录像播完了"), 1);
        DeleteTransParentWnd();
        endPlayback();
        break;
    // Ends the playback without a notice, buttons or a change to the playing map, unlike the two
    // endings above.
    case PLAY_INFO_STOP2:
        stopTimers();
        m_pUi->label->hide();
        m_pUi->text_label->hide();
        resetPicture();
        endPlayback();
        break;
    default:
        break;
    }
    SyncLoading();
}

// Runs each time PLAY_INFO_ISPLAYING arrives, so a bar that exists is kept with its state.
// m_strVerifyCode still holds the code that opened the stream, as it is cleared only when the
// playback ends.
void CChildWndPlay::OnCreateTransparentWnd()
{
    if (!m_pTransWnd) {
        m_pTransWnd = new CTransParentWnd(this, this);
        m_pTransWnd->SetWndIdx(QStringLiteral("%1#").arg(m_nIndex + 1));
        m_pTransWnd->SetLocOrCld(m_nLocOrCld);
        // The new bar must be stored before this call, which reaches it through UpdateZoomText()
        // and would skip a missing one.
        SetElecZoom(false);
    }
    // A code the user typed that plays now is kept (in memory) and sent to the platform once.
    const std::string key = CameraKey();
    std::string stored;
    if (!g_pCamEncryptCodeMap.find(key, &stored) && !m_strVerifyCode.empty() && m_strVerifyCode != OwnCode()) {
        // insertIfAbsent() has the last word: if a code for the same camera was added since
        // find(), it returns false and nothing is sent.
        if (g_pCamEncryptCodeMap.insertIfAbsent(key, m_strVerifyCode)) {
            if (CHttpClient* client = CHttpClient::getInstance())
                client->HttpUpdateCamCode(m_tCameraInfo.deviceSerial, m_tCameraInfo.channelNo, m_strVerifyCode);
        }
    }
}

void CChildWndPlay::DeleteTransParentWnd()
{
    if (!m_pTransWnd)
        return;
    // The bar may be inside one of its own slots (its close button): it goes later.
    CTransParentWnd* bar = m_pTransWnd;
    // Cleared before hide(), so a handler that runs because of the hiding finds no bar and cannot
    // show or move it again.
    m_pTransWnd = nullptr;
    bar->hide();
    bar->ReleaseOwner();
    m_bScaleSpeed = false;
    bar->deleteLater();
}

// Ends the playback with the reported text and then treats two texts specially: the wrong-code
// text opens the code dialog and can start again, and the empty-token text makes the client
// refresh its token. Both are recognised by their exact wording, which must therefore match the
// sender's.
void CChildWndPlay::OnErrorMsgSlot(QString errMSG)
{
    m_pNotHasFrameTime->stop();
    m_pFrameWatchdog->stop();
    setVideoStopped();
    m_pMovie->stop();
    m_pUi->label->hide();
    const bool wrongCode = errMSG == text(kWrongCode);
    if (!wrongCode)
        m_pUi->text_label->setText(errMSG);
    if (!errMSG.isEmpty() && m_pOwner) {
        // With no code, or only the camera's own, the user has typed nothing yet, so the note says
        // that the video is encrypted. The wrong-code note is kept for a code that came from the
        // user.
        if (wrongCode) {
            const QString note = (m_strVerifyCode.empty() || m_strVerifyCode == OwnCode())
                                     ? QStringLiteral("视频加密")
                                     : text(kWrongCode);
            m_pUi->text_label->setText(note);
            emit m_pOwner->sigShowRecordLabl(m_nIndex, QString(), std::string(), note);
        } else {
            m_pOwner->ClearRecrdLabel(m_nIndex, false);
            emit m_pOwner->sigShowRecordLabl(m_nIndex, QString(), std::string(), errMSG);
        }
        const std::string key = CameraKey();
        if (!m_tCameraInfo.deviceSerial.empty())
            emit m_pOwner->sigSetPlyingPos(m_nIndex, std::string(), key);
    }
    ShowButtons();
    ClearVideoPicture();
    // Direct calls instead of StopPlaySig, so they have returned before the dialog below opens and
    // before a new StartPlaySig goes out.
    if (m_pPlayThread) {
        m_pPlayThread->ReleaseRendxInfo();
        m_pPlayThread->StopPlay(false);
        m_pPlayThread->StopStream();
    }
    m_bIsPlaying = false;
    DeleteTransParentWnd();
    SetElecZoom(false);
    update();
    emit VideoPlayStatusChangedSignal();
    SyncLoading();

    if (wrongCode) {
        auto* dialog = new CPasswdInputWnd(parentWidget(), m_pOwner);
        // m_strVerifyCode still holds the code that failed, as this path does not clear it. If
        // that was the camera's own, the user has made no mistake yet and the error label stays
        // hidden.
        if (m_strVerifyCode == OwnCode())
            dialog->SetErrLabVisible(false);
        dialog->SetParentWnd(m_bEmbedded ? m_hParentWnd : 0);
        if (m_pOwner && parentWidget()) {
            // Centres the dialog on the play area in screen coordinates: an origin x of 100, an
            // area 800 wide and a dialog 300 wide give 100 + 400 - 150 = 350.
            QWidget* area = parentWidget();
            const QPoint origin = area->parentWidget() ? area->parentWidget()->mapToGlobal(area->pos())
                                                       : area->mapToGlobal(QPoint(0, 0));
            const QSize play = m_pOwner->GetPlayAreaSize();
            dialog->move(origin.x() + play.width() / 2 - dialog->width() / 2,
                         origin.y() + play.height() / 2 - dialog->height() / 2);
        }
        // exec() runs an event loop in which the pane or the dialog may be deleted. Both are
        // checked before any member or the dialog is touched again.
        QPointer<CChildWndPlay> self(this);
        QPointer<CPasswdInputWnd> guard(dialog);
        const int result = dialog->exec();
        if (!self || !guard)
            return;
        // Cancelling leaves the pane in its error state, with the note and the buttons already
        // shown.
        if (result != QDialog::Accepted) {
            delete dialog;
            return;
        }
        m_strVerifyCode = dialog->GetPasswd().toLocal8Bit().toStdString();
        delete dialog;
        // StartPlay() cannot be used here, because its ResolveVerifyCode() would overwrite the
        // typed code. The flag cleared by setVideoStopped(), the loading state, the parameters and
        // the playing map are therefore restored one by one.
        m_bVideoSatrted = true;
        SetPlayMessage(PLAY_INFO_LOADING);
        // The typed code gets its own wait for a first picture.
        m_pNotHasFrameTime->start(m_nNoFirstFrameMs);
        m_nNoFrameTimedOut = 0;
        if (m_pPlayThread) {
            SetPlayParamToThread();
            emit m_pPlayThread->StartPlaySig();
        }
        if (m_pOwner)
            m_pOwner->chgIsPlayingMap(m_tCameraInfo.id, m_nIndex, 1, 0);
        return;
    }
    if (errMSG == QStringLiteral("获取的token为空")) {
        if (CHttpClient* client = CHttpClient::getInstance())
            client->RefreshToken();
    }
}

// ---- pictures ----

void CChildWndPlay::OnHasVideoFrame(bool flag)
{
    // A report with either flag sets the stall count back to 0. True also revives a stopped
    // watchdog of a playing pane, while false halts it, so no stall is counted in the meantime.
    m_nNum = 0;
    if (m_pMovie->state() == QMovie::Running)
        m_pMovie->stop();
    if (flag) {
        if (m_bIsPlaying && !m_pFrameWatchdog->isActive())
            m_pFrameWatchdog->start(m_nWatchdogMs);
    } else {
        m_pFrameWatchdog->stop();
    }
}

// Shows the engine's last picture through Qt while the stream stalls, in place of the decoder's
// own drawing.
void CChildWndPlay::ShowStillPicture()
{
    QByteArray i420;
    int width = 0;
    int height = 0;
    unsigned int serial = 0;
    // The serial tells whether this picture is already on the label, so repeated stall ticks skip
    // the conversion. m_bHasStill is needed as well, because m_nStillSerial keeps its value after
    // ClearVideoPicture().
    if (!m_pPlayThread->GetLastPicture(&i420, &width, &height, &serial) || (m_bHasStill && serial == m_nStillSerial))
        return;
    // I420 has a full Y plane and two quarter planes, together 3/2 bytes per pixel: 640 by 480
    // needs 460800 bytes. A shorter buffer would be read past its end below.
    if (width < 1 || height < 1 || i420.size() < width * height * 3 / 2)
        return;
    // The image is reused while the size stays the same. Format_RGB32 takes four bytes per pixel,
    // which fits the stride of width * 4 given to libyuv.
    if (m_stillPicture.width() != width || m_stillPicture.height() != height)
        m_stillPicture = QImage(width, height, QImage::Format_RGB32);
    // The planes follow each other without gaps: for 640 by 480, U begins at byte 307200 and V at
    // 384000.
    const auto* y = reinterpret_cast<const uint8_t*>(i420.constData());
    const uint8_t* u = y + width * height;
    const uint8_t* v = y + width * height * 5 / 4;
    libyuv::I420ToARGB(y, width, u, width / 2, v, width / 2, m_stillPicture.bits(), width * 4, width, height);
    // Updates were switched off for the decoder, and without this line Qt would not paint the
    // pixmap.
    m_pUi->widget->setUpdatesEnabled(true);
    m_pUi->widget->setPixmap(QPixmap::fromImage(m_stillPicture));
    m_nStillSerial = serial;
    m_bHasStill = true;
}

// m_nNum counts the ticks since the last picture report and passes through three ranges. Below
// kStillPictureTick the decoder's drawing is left alone, below kStallGiveUpTick the last picture
// and the loading movie show, and from there on the playback is given up.
void CChildWndPlay::OnVideoFrameTimeSlot()
{
    if (!m_bIsPlaying)
        return;
    ++m_nNum;
    if (m_nNum < kStillPictureTick) {
        m_pUi->widget->setUpdatesEnabled(false);
        return;
    }
    if (m_nNum < kStallGiveUpTick) {
        if (m_pPlayThread)
            ShowStillPicture();
        SetPlayMessage(PLAY_INFO_LOADING);
        return;
    }
    // The recording is closed while the bar still exists, because PLAY_INFO_STOP below deletes it.
    if (m_pPlayThread && m_pPlayThread->IsRecording() && m_pTransWnd)
        m_pTransWnd->StopRecord();
    m_pFrameWatchdog->stop();
    // Given up before the stop: the engine's stop message must find the pane done with this playback.
    setVideoStopped();
    StopPlay();
    ClearVideoPicture();
    if (m_tCameraInfo.deviceSerial.empty())
        return;
    // PLAY_INFO_STOP does the cleaning up but shows the text of a normal end, so the lines after
    // it put the stall text in its place.
    SetPlayMessage(PLAY_INFO_STOP);
    m_pUi->label->hide();
    m_pUi->text_label->setText(text(kNetworkStall));
    ShowButtons();
    SyncLoading();
    if (m_pOwner)
        m_pOwner->showWrgInf(m_nIndex, text(kNetworkStall), 0);
}

// Runs if no picture came within the wait. The pane is given up as for a stall, and a line with
// the camera's model, serial and channel is uploaded through the HTTP client.
void CChildWndPlay::OnHasNotFrameTimeOut()
{
    if (m_bIsPlaying)
        return;
    m_nNoFrameTimedOut = 1;
    m_pNotHasFrameTime->stop();
    // Given up before the stop: the engine's stop message must find the pane done with this playback.
    setVideoStopped();
    StopPlay();
    m_pUi->label->hide();
    m_pUi->text_label->setText(text(kNetworkStall));
    ShowButtons();
    setVideoStopped();
    m_pMovie->stop();
    SyncLoading();
    if (m_pOwner)
        m_pOwner->showWrgInf(m_nIndex, text(kNetworkStall), 0);
    const QString content = QStringLiteral("type=2&dev=%1&dscl=%2_%3&t=30000&err= ")
                                .arg(QString::fromLocal8Bit(m_tCameraInfo.model.c_str()),
                                     QString::fromLocal8Bit(m_tCameraInfo.deviceSerial.c_str()))
                                .arg(m_tCameraInfo.channelNo);
    if (CHttpClient* client = CHttpClient::getInstance())
        client->HttpUpLoadDcLog(content, QString::fromLatin1(kDcLogFrameTime), 1);
}

void CChildWndPlay::slot_UpLoadDcLog(QString strParams, QString strSysName)
{
    if (CHttpClient* client = CHttpClient::getInstance())
        client->HttpUpLoadDcLog(strParams, strSysName, 1);
}

// ---- retry, source switch, close ----

void CChildWndPlay::slot_clkRtry()
{
    // Retries with the camera and source the pane already holds; the two slots below change the
    // source first.
    if (m_pOwner)
        m_pOwner->slot_SetPlayWndChked(m_tCameraInfo.deviceSerial, m_tCameraInfo.channelNo);
    StartPlay();
}

void CChildWndPlay::slot_clkChgToCld()
{
    if (m_pOwner)
        m_pOwner->slot_SetPlayWndChked(m_tCameraInfo.deviceSerial, m_tCameraInfo.channelNo);
    SetLocOrCld(kCloud);
    StartPlay();
}

void CChildWndPlay::slot_clkChgToLoc()
{
    m_nLocOrCld = kDeviceStorage;
    if (m_pOwner)
        m_pOwner->slot_SetPlayWndChked(m_tCameraInfo.deviceSerial, m_tCameraInfo.channelNo);
    SetLocOrCld(kDeviceStorage);
    StartPlay();
}

// Changes the source during a playback: it gives the engine the new source, asks it to stop, waits
// for that stop and starts again. Where the bar's choice differs from the source still in use, a
// refusal sets it back.
void CChildWndPlay::slot_chgLocOrCld(int nLocOrCld)
{
    if (nLocOrCld == m_nLocOrCld) {
        ShowToast(nLocOrCld == kDeviceStorage ? QStringLiteral("当前正在播放本地录像")
                                              : QStringLiteral("当前正在播放云存储录像"));
        return;
    }
    // isTrust lifts the cloud check: a camera with cloud status -2 or -1 is refused only without
    // it.
    if (nLocOrCld == kCloud && !m_tCameraInfo.isTrust
        && (m_tCameraInfo.cloudStatus == -2 || m_tCameraInfo.cloudStatus == -1)) {
        ShowToast(QStringLiteral("设备不支持云存储录像"));
        if (m_pTransWnd)
            m_pTransWnd->SetLocOrCld(m_nLocOrCld);
        return;
    }
    // One switch at a time: a second one while the first waits is put back.
    if (m_bSwitching) {
        if (m_pTransWnd)
            m_pTransWnd->SetLocOrCld(m_nLocOrCld);
        return;
    }
    if (m_pOwner)
        m_pOwner->slot_SetPlayWndChked(m_tCameraInfo.deviceSerial, m_tCameraInfo.channelNo);
    SetLocOrCld(nLocOrCld);
    if (m_pTransWnd) {
        m_pTransWnd->CloseSpeedMode();
        m_pTransWnd->CloseElecZoom();
    }
    if (m_pPlayThread)
        emit m_pPlayThread->StopPlaySig(true);
    // The stop message ends the playback; an engine that never confirms is
    // not waited for long. The wait sleeps in an event loop that the stop
    // (or the time-out, or the pane's end) ends.
    QPointer<CChildWndPlay> self(this);
    m_bSwitching = true;
    // With no playback under way no stop would be reported, and the wait would always last until
    // its time-out.
    if (m_bVideoSatrted) {
        QEventLoop loop;
        connect(this, &CChildWndPlay::sigVideoStopped, &loop, &QEventLoop::quit);
        connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        QTimer::singleShot(kSourceSwitchWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!self)
        return;
    m_bSwitching = false;
    StartPlay();
}

// The order matters. The playing map needs the camera's id, so the entry goes before m_tCameraInfo
// is emptied, and PLAY_INFO_STOP comes after that, since the empty serial sends it into its logo
// branch.
void CChildWndPlay::slot_clkUnPlyClsBut()
{
    m_pUi->label->setPixmap(QPixmap(QString::fromLatin1(kLogo)));
    m_pUi->label->show();
    m_pUi->retry_btn->hide();
    m_pUi->close_btn->hide();
    m_pUi->text_label->hide();
    if (m_pOwner) {
        if (m_bSelected)
            m_pOwner->clrSelCamNmOrg();
        if (!m_tCameraInfo.deviceSerial.empty())
            m_pOwner->chgIsPlayingMap(m_tCameraInfo.id, m_nIndex, 2, 0);
    }
    m_pUi->chgToLocBut->hide();
    m_pUi->chgToCldBut->hide();
    m_pUi->wndIdxLbl->show();
    m_tCameraInfo = CAMERA_INFORMATION();
    SetPlayMessage(PLAY_INFO_STOP);
    if (m_bSelected)
        emit sigSelPlayWnd(0, QString(), QString(), QString());
}

// On device storage, cloud states 0, 1 and 2 replace the caller's note with the offline text and
// offer the cloud, while -2 and -1 keep the note. For the cloud, -2 and -1 give the text for a
// device without cloud storage, and the other states keep the note, with -3 also offering device
// storage.
void CChildWndPlay::ShowUnPlyNote(QString note, int nLocOrCld, int nCldState)
{
    m_pMovie->stop();
    m_pUi->label->hide();
    bool shown = true;
    if (nLocOrCld == kDeviceStorage) {
        if (nCldState == 0 || nCldState == 1 || nCldState == 2) {
            m_pUi->text_label->setText(QStringLiteral("设备已离线，无法查询本地录像"));
            m_pUi->chgToCldBut->show();
        } else if (nCldState == -2 || nCldState == -1) {
            m_pUi->text_label->setText(note);
        } else {
            // A state not handled above, such as -3, leaves the label's text and visibility
            // unchanged.
            shown = false;
        }
    } else if (nLocOrCld == kCloud) {
        if (nCldState == -2 || nCldState == -1) {
            m_pUi->text_label->setText(QStringLiteral("设备已离线，且设备不支持云存储"));
        } else {
            m_pUi->text_label->setText(note);
            if (nCldState == -3)
                m_pUi->chgToLocBut->show();
        }
    } else {
        m_pUi->text_label->setText(note);
    }
    if (shown)
        m_pUi->text_label->show();
    SyncLoading();
}

// Matters only while the zoom is on. The zoom gets the new picture size before it is reset, and
// ResetElecZoom() is kept silent because its own tip speaks of a changed window, not of a changed
// resolution.
void CChildWndPlay::OnEncTypeChange()
{
    if (!m_bIsPlaying || !m_bZoomOn)
        return;
    int width = 0;
    int height = 0;
    if (!GetPictureSize(&width, &height))
        return;
    m_pZoom->setPicture(width, height);
    if (m_pZoom->factor() > 1.0f)
        ShowTipMsg(QStringLiteral("分辨率变化，倍数已重置"), 1);
    ResetElecZoom(false);
}

// ---- selection and names ----

void CChildWndPlay::SetSelected(bool bSelected)
{
    // Selecting widens the border from 1 to 2 pixels, so the video area has to be placed again.
    // The pane then reports its camera's names, from m_tCameraInfo if they are there and otherwise
    // through a request whose answer reports them later. A pane without a camera sends no request.
    m_bSelected = bSelected;
    m_pUi->borderWgt->setStyleSheet(bSelected ? QStringLiteral("background-color:#f5f7ff;border:2px solid #6186ff;")
                                              : QStringLiteral("background-color:#f5f7ff;border:1px solid #cfd4e5;"));
    PlaceVideoArea();
    if (!bSelected)
        return;
    const QString name = QString::fromLocal8Bit(m_tCameraInfo.channelName.c_str());
    const bool noCamera = m_tCameraInfo.deviceSerial.empty();
    if (m_tCameraInfo.srcType == 1) {
        if (noCamera || !m_tCameraInfo.strOrgPath.isEmpty())
            emit sigSelPlayWnd(0, name, m_tCameraInfo.strOrgPath, m_tCameraInfo.strFullOrgPath);
        else
            GetCamOrgInfo();
    } else if (m_tCameraInfo.srcType == 2) {
        if (noCamera || !m_tCameraInfo.strGrpNames.isEmpty())
            emit sigSelPlayWnd(0, name, m_tCameraInfo.strGrpNames, m_tCameraInfo.strGrpNames);
        else
            GetCamGrpInfo();
    }
}

// Unlike SetSelected(), requests nothing when the names are missing.
void CChildWndPlay::ReportKnownNames()
{
    const QString name = QString::fromLocal8Bit(m_tCameraInfo.channelName.c_str());
    if (m_tCameraInfo.srcType == 1 && !m_tCameraInfo.strOrgPath.isEmpty())
        emit sigSelPlayWnd(0, name, m_tCameraInfo.strOrgPath, m_tCameraInfo.strFullOrgPath);
    else if (m_tCameraInfo.srcType == 2 && !m_tCameraInfo.strGrpNames.isEmpty())
        emit sigSelPlayWnd(0, name, m_tCameraInfo.strGrpNames, m_tCameraInfo.strGrpNames);
}

// The first argument of sigSelPlayWnd gives the state of the names: 0 known, 1 being fetched, 2
// failed. Only a selected pane reports, but the request goes out in any case, so that the answer
// is there when the pane is selected later.
void CChildWndPlay::GetCamOrgInfo()
{
    if (m_bSelected)
        emit sigSelPlayWnd(1, QString::fromLocal8Bit(m_tCameraInfo.channelName.c_str()),
                           QStringLiteral("正在获取组织信息..."), QString());
    CHttpClient* client = CHttpClient::getInstance();
    if (!client)
        return;
    // The request is repeated at each start, and a second connection would run the slot twice per
    // answer, so the old one is removed first.
    disconnect(client, &CHttpClient::GetCamOrgListSignal, this, &CChildWndPlay::OnGetCamOrgList);
    connect(client, &CHttpClient::GetCamOrgListSignal, this, &CChildWndPlay::OnGetCamOrgList);
    m_nOrgRequest = client->HttpGetCamOrgList(m_tCameraInfo.orgId);
    m_pOrgTimer->start(kNamesTimeoutMs);
}

void CChildWndPlay::OnGetCamOrgList(QString result, int)
{
    CHttpClient* client = CHttpClient::getInstance();
    // Another pane's answer (every pane listens to the one client).
    if (!client || m_nOrgRequest == 0 || client->currentReplyId() != m_nOrgRequest)
        return;
    m_pOrgTimer->stop();
    disconnect(client, &CHttpClient::GetCamOrgListSignal, this, &CChildWndPlay::OnGetCamOrgList);
    // 0 means that no request is pending, so a further answer is dropped by the check above.
    m_nOrgRequest = 0;
    QString shortPath;
    QString fullPath;
    CJasonParse().ParseCamOrgList(result.toLocal8Bit().toStdString(), m_pUi->text_label->font(), &shortPath,
                                  &fullPath);
    m_tCameraInfo.strOrgPath = shortPath;
    m_tCameraInfo.strFullOrgPath = fullPath;
    // Another pane may have been selected while the request ran, so the selection is tested again.
    // The names stay in m_tCameraInfo either way.
    if (m_bSelected && m_tCameraInfo.srcType == 1 && !shortPath.isEmpty())
        emit sigSelPlayWnd(0, QString::fromLocal8Bit(m_tCameraInfo.channelName.c_str()), shortPath, fullPath);
}

void CChildWndPlay::GetCamGrpInfo()
{
    if (m_bSelected)
        emit sigSelPlayWnd(1, QString::fromLocal8Bit(m_tCameraInfo.channelName.c_str()),
                           QStringLiteral("正在获取分组信息..."), QString());
    CHttpClient* client = CHttpClient::getInstance();
    if (!client)
        return;
    disconnect(client, &CHttpClient::sigCamGrpInfRslt, this, &CChildWndPlay::slot_getcamGrpInfRslt);
    connect(client, &CHttpClient::sigCamGrpInfRslt, this, &CChildWndPlay::slot_getcamGrpInfRslt);
    m_nGrpRequest = client->HttpGetCamGrpInf(QString::fromLocal8Bit(m_tCameraInfo.deviceSerial.c_str()),
                                             QString::number(m_tCameraInfo.channelNo));
    m_pGrpTimer->start(kNamesTimeoutMs);
}

void CChildWndPlay::slot_getcamGrpInfRslt(QString result, QString strSerl)
{
    CHttpClient* client = CHttpClient::getInstance();
    // Besides the request id the serial has to match, which rejects an answer that arrives after
    // the pane took a camera of another device.
    if (!client || strSerl != QString::fromLocal8Bit(m_tCameraInfo.deviceSerial.c_str()) || m_nGrpRequest == 0
        || client->currentReplyId() != m_nGrpRequest)
        return;
    m_pGrpTimer->stop();
    disconnect(client, &CHttpClient::sigCamGrpInfRslt, this, &CChildWndPlay::slot_getcamGrpInfRslt);
    m_nGrpRequest = 0;
    QVector<GROUP_INFO> groups;
    QString msg;
    QString code;
    // If the answer cannot be parsed, the names held so far stay. Otherwise each name gets a
    // semicolon, the last one too: groups A and B give A;B; as the text.
    if (QJsParse::GetInstance()->parseCamGrpLstInf(result, groups, msg, code)) {
        QString names;
        for (const GROUP_INFO& group : groups)
            names += group.groupName + QLatin1Char(';');
        m_tCameraInfo.grpList = groups;
        m_tCameraInfo.strGrpNames = names;
    }
    if (m_bSelected && m_tCameraInfo.srcType == 2 && !m_tCameraInfo.strGrpNames.isEmpty())
        emit sigSelPlayWnd(0, QString::fromLocal8Bit(m_tCameraInfo.channelName.c_str()), m_tCameraInfo.strGrpNames,
                           m_tCameraInfo.strGrpNames);
}

// Gives the request up: the connection goes and the id becomes 0, so a late answer is ignored. The
// text follows the present srcType, since the pane may have taken a camera of the other kind since
// it asked.
void CChildWndPlay::slot_getOrgTmOut()
{
    if (CHttpClient* client = CHttpClient::getInstance())
        disconnect(client, &CHttpClient::GetCamOrgListSignal, this, &CChildWndPlay::OnGetCamOrgList);
    m_pOrgTimer->stop();
    m_nOrgRequest = 0;
    if (!m_bSelected)
        return;
    const QString name = QString::fromLocal8Bit(m_tCameraInfo.channelName.c_str());
    if (m_tCameraInfo.srcType == 1)
        emit sigSelPlayWnd(2, name, QStringLiteral("获取组织信息失败，请检查网络"), QString());
    else if (m_tCameraInfo.srcType == 2)
        emit sigSelPlayWnd(2, name, QStringLiteral("获取分组信息失败，请检查网络"), QString());
}

// Does the same for the group request, which has a timer, connection and id of its own.
void CChildWndPlay::slot_getGrpTimeout()
{
    if (CHttpClient* client = CHttpClient::getInstance())
        disconnect(client, &CHttpClient::sigCamGrpInfRslt, this, &CChildWndPlay::slot_getcamGrpInfRslt);
    m_pGrpTimer->stop();
    m_nGrpRequest = 0;
    if (!m_bSelected)
        return;
    const QString name = QString::fromLocal8Bit(m_tCameraInfo.channelName.c_str());
    if (m_tCameraInfo.srcType == 1)
        emit sigSelPlayWnd(2, name, QStringLiteral("获取组织信息失败，请检查网络"), QString());
    else if (m_tCameraInfo.srcType == 2)
        emit sigSelPlayWnd(2, name, QStringLiteral("获取分组信息失败，请检查网络"), QString());
}

// ---- video area and floating windows ----

void CChildWndPlay::SetVideoAlign(int nAlign)
{
    // Takes effect at the next PlaceVideoArea(), which a resize or a change of selection runs. 0
    // puts the video at the right, 1 at the left and 2 in the middle, while 3 fills the pane.
    m_nAlign = nAlign;
}

// Derives the video's width from the pane's height. With a ratio of 16 to 9, a pane of 1000 by 450
// gets an area 800 wide, and the spare 200 become an offset of 200 for alignment 0, 100 for 2 and
// 0 for 1. A pane too narrow for the ratio is filled whole.
void CChildWndPlay::PlaceVideoArea()
{
    const int w = width();
    const int h = height();
    const int border = m_bSelected ? 2 : 1;
    if (m_nAlign == 3) {
        m_pUi->borderWgt->setGeometry(0, 0, w, h);
        m_nOffset = 0;
    } else {
        const int area = h * m_nAspectW / m_nAspectH;
        if (w < area) {
            m_pUi->borderWgt->setGeometry(0, 0, w, h);
            m_nOffset = 0;
        } else {
            int offset = 0;
            if (m_nAlign == 0)
                offset = w - area;
            else if (m_nAlign == 2)
                offset = (w - area) / 2;
            m_pUi->borderWgt->setGeometry(offset, 0, area, h);
            m_nOffset = offset;
        }
    }
    const QSize box = m_pUi->borderWgt->size();
    // The label lies inside the border. qMax keeps its size from going negative while the pane is
    // smaller than the border itself.
    m_pUi->widget->setGeometry(border, border, qMax(0, box.width() - 2 * border), qMax(0, box.height() - 2 * border));
}

// The bar is placed on the screen and does not follow the pane by itself. PlaceVideoArea() must
// have run before, since the label's size and m_nOffset come from it.
void CChildWndPlay::MoveTransWnd()
{
    if (!m_pTransWnd)
        return;
    m_pTransWnd->setFixedSize(m_pUi->widget->size());
    m_pTransWnd->move(mapToGlobal(QPoint(0, 0)) + QPoint(m_nOffset, 0));
}

void CChildWndPlay::ShowBarReduced()
{
    m_pTransWnd->SetSimpleBar(true);
    m_pTransWnd->ShowUncovered();
}

// The value is kept even if nothing plays, as PLAY_INFO_ISPLAYING and enterEvent() read it later.
// The bar comes back in its reduced form, and only if neither of the other two flags holds it
// back.
void CChildWndPlay::SetOrgExpState(int nExpanded)
{
    m_nOrgExp = nExpanded;
    if (!m_bIsPlaying || !m_pTransWnd)
        return;
    if (nExpanded == 0 && isVisible() && m_nCldShow != 1 && m_nHiddenWithModule != 1) {
        MoveTransWnd();
        ShowBarReduced();
    } else {
        m_pTransWnd->hide();
    }
}

// Stored first for the same reason as in SetOrgExpState(); the bar returns only for 0 and on a
// visible pane.
void CChildWndPlay::SetCldWndShow(int nShown)
{
    m_nCldShow = nShown;
    if (!m_bIsPlaying || !m_pTransWnd)
        return;
    if (nShown == 0 && isVisible()) {
        MoveTransWnd();
        ShowBarReduced();
    } else {
        m_pTransWnd->hide();
    }
}

void CChildWndPlay::HideModuleWnds(int nHidden)
{
    m_nHiddenWithModule = nHidden;
    if (!m_bIsPlaying || !m_pTransWnd)
        return;
    m_pTransWnd->setFixedSize(0, 0);
    m_pTransWnd->hide();
}

// Acts only after HideModuleWnds(1). While m_nCldShow is 1 the hidden mark is left in place, so a
// later call can still bring the bar back.
void CChildWndPlay::ShowModuleWnds()
{
    if (m_nHiddenWithModule != 1 || m_nCldShow == 1)
        return;
    m_nHiddenWithModule = 0;
    if (!m_bIsPlaying || !m_pTransWnd)
        return;
    m_pTransWnd->move(mapToGlobal(QPoint(0, 0)) + QPoint(m_nOffset, 0));
    m_pTransWnd->ShowUncovered();
}

void CChildWndPlay::MoveHintWnd()
{
    if (m_pToast->isVisible())
        m_pToast->moveToParentCenter();
}

// Stopping the timer gives a new message its full time even if it replaces one still shown. With
// alignment 1 the free space lies to the right of the video and m_nOffset is 0, so the spare width
// is passed instead.
void CChildWndPlay::ShowToast(QString message)
{
    m_pToastTimer->stop();
    if (m_nAlign == 1)
        m_pToast->setAlignMode(1, width() - m_pUi->borderWgt->width());
    else
        m_pToast->setAlignMode(m_nAlign, m_nOffset);
    m_pToast->setText(message);
    m_pToast->show();
    m_pToast->moveToParentCenter();
    m_pToastTimer->start(kToastMs);
}

void CChildWndPlay::slot_toastTmout()
{
    if (m_pToast->isVisible())
        m_pToast->hide();
}

void CChildWndPlay::ShowTipMsg(QString message, int type)
{
    QWidget* host = m_pUi->widget->parentWidget();
    auto* tip = new recall::CTipMsg(host, type, message);
    tip->move(m_pUi->widget->pos() + QPoint(10, 10));
    tip->show();
    tip->raise();
}

// ---- electronic zoom ----

void CChildWndPlay::SendZoomRect(int left, int top, int right, int bottom)
{
    if (m_pPlayThread)
        emit m_pPlayThread->signalChangeElecZoomRect(left, top, right, bottom);
}

void CChildWndPlay::UpdateZoomText()
{
    if (!m_pTransWnd)
        return;
    if (m_bZoomOn)
        m_pTransWnd->SetZoomValue(QString::number(double(m_pZoom->factor()), 'f', 1) + QLatin1Char('X'), true);
    else
        m_pTransWnd->SetZoomValue(QString(), false);
}

// Returns to the whole picture and forgets a drag in progress. The engine is sent a rectangle only
// if reset() returns true.
void CChildWndPlay::ResetElecZoom(bool showTip)
{
    CElecZoom::Region whole;
    // Read before reset(), which may change the factor that the tip depends on.
    const bool zoomed = m_pZoom->factor() > 1.0f;
    if (showTip && m_bZoomOn && zoomed)
        ShowTipMsg(QStringLiteral("窗口变化，倍数已重置"), 1);
    if (m_pZoom->reset(&whole))
        SendZoomRect(whole.left, whole.top, whole.right, whole.bottom);
    m_ptPress = QPoint(0, 0);
    m_bLeftHeld = false;
    m_bDragged = false;
    UpdateZoomText();
}

// Switching on needs the picture size and does nothing while the engine has none. Switching off
// updates the text once more after m_bZoomOn is cleared, which takes the value off the bar.
void CChildWndPlay::SetElecZoom(bool bOn)
{
    if (bOn) {
        int width = 0;
        int height = 0;
        if (!GetPictureSize(&width, &height))
            return;
        m_pZoom->setPicture(width, height);
        m_bZoomOn = true;
        UpdateZoomText();
        return;
    }
    ResetElecZoom(false);
    m_bZoomOn = false;
    UpdateZoomText();
}

// Works from a screen position, so it does not matter which window received the wheel event. With
// the zoom off or nothing playing it only resets.
void CChildWndPlay::WheelZoomAt(QPoint globalPos, int delta)
{
    if (!m_bZoomOn || !m_bIsPlaying) {
        ResetElecZoom(false);
        return;
    }
    const QPoint at = m_pUi->widget->mapFromGlobal(globalPos);
    CElecZoom::Region region;
    if (!m_pZoom->wheel(delta, at.x(), at.y(), m_pUi->widget->width(), m_pUi->widget->height(), &region))
        return;
    SendZoomRect(region.left, region.top, region.right, region.bottom);
    UpdateZoomText();
}

void CChildWndPlay::wheelEvent(QWheelEvent* event)
{
    WheelZoomAt(event->globalPosition().toPoint(), event->angleDelta().y());
    event->accept();
}

// ---- input ----

CAMERA_INFORMATION CChildWndPlay::ClickCamera() const
{
    // A click reports a camera only while it plays. A stopped pane reports an empty one, even if
    // it still holds a camera for a retry.
    if (m_tCameraInfo.deviceSerial.empty() || !m_bIsPlaying)
        return CAMERA_INFORMATION();
    return m_tCameraInfo;
}

// A left press is remembered as the start of a possible zoom drag, also beside the video area.
// Inside the area it starts the click timer as well, and the click is reported only when that runs
// out without a double click.
void CChildWndPlay::mousePressEvent(QMouseEvent* event)
{
    emit sigHdOrgWgt();
    if (event->button() == Qt::LeftButton) {
        m_ptPress = m_pUi->widget->mapFromGlobal(event->globalPos());
        m_bLeftHeld = true;
        m_bDragged = false;
    }
    if (!m_pUi->borderWgt->geometry().contains(event->pos()))
        return;
    if (event->button() == Qt::LeftButton)
        m_pClickTimer->start(kClickMs);
    QWidget::mousePressEvent(event);
}

// Counts only while the timer of the first press still runs, and stopping that timer keeps the
// single click from being reported too.
void CChildWndPlay::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_pUi->borderWgt->geometry().contains(event->pos()) || !m_pClickTimer->isActive())
        return;
    m_pClickTimer->stop();
    if (m_pOwner)
        emit m_pOwner->WhichPlayWndDoubleClickedSig(ClickCamera(), m_nIndex);
}

void CChildWndPlay::OnClickTimeOut()
{
    m_pClickTimer->stop();
    if (m_pOwner)
        emit m_pOwner->WhichPlayWndClickedSig(ClickCamera(), m_nIndex);
}

// Each move is measured from the press point and not from the move before. m_bDragged makes
// mouseReleaseEvent() commit the result, so a press and release without a move commits nothing.
void CChildWndPlay::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bLeftHeld && m_bZoomOn && (event->buttons() & Qt::LeftButton)) {
        const QPoint at = m_pUi->widget->mapFromGlobal(event->globalPos());
        const CElecZoom::Region region = m_pZoom->drag(m_ptPress.x(), m_ptPress.y(), at.x(), at.y(),
                                                       m_pUi->widget->width(), m_pUi->widget->height());
        m_bDragged = true;
        SendZoomRect(region.left, region.top, region.right, region.bottom);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void CChildWndPlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_bLeftHeld = false;
        if (m_bDragged) {
            m_pZoom->commitDrag();
            m_bDragged = false;
        }
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Accepts all keys, so that none travels on to the parent widget.
void CChildWndPlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_pOwner)
        m_pOwner->slot_escKeyPressed();
    event->accept();
}

void CChildWndPlay::enterEvent(QEvent* event)
{
    if (!m_bIsPlaying || !m_pTransWnd) {
        QWidget::enterEvent(event);
        return;
    }
    if (m_nOrgExp != 0 || m_nCldShow == 1) {
        m_pTransWnd->hide();
        m_pTransWnd->SetSimpleBar(false);
        return;
    }
    // The pane may have moved since the bar was last placed, so it is placed again before it is
    // shown.
    MoveTransWnd();
    ShowBarForPointer();
}

void CChildWndPlay::ShowBarForPointer()
{
    // A bar already up is changed where it stands: unmapped and mapped again
    // at once, the window manager may take the unmap after the map and
    // leave the bar off the screen, or drop the owner it was given.
    m_pTransWnd->SetSimpleBar(false);
    // The whole bar only where the pointer really is on this pane (Qt also
    // sends an entry when a widget under the pointer's place shows or
    // hides, with a window of ours over that place); else the reduced one.
    if (m_pTransWnd->ShowAtPointer())
        return;
    // The pointer is on the pane but a window of ours lies over part of the
    // bar beside it (a hint): the whole bar is held back until that window
    // goes; the reduced one comes if the pointer leaves first.
    if (m_pTransWnd->IsUnderPointer())
        return;
    m_pTransWnd->SetSimpleBar(true);
    m_pTransWnd->ShowUncovered();
}

void CChildWndPlay::leaveEvent(QEvent* event)
{
    // The whole bar stays while the pointer went onto its controls, not
    // when it went onto a window of ours lying over the pane.
    if (m_bIsPlaying && m_pTransWnd && m_pTransWnd->isVisible() && !m_pTransWnd->IsUnderPointer()) {
        m_pTransWnd->SetSimpleBar(true);
    } else if (m_bIsPlaying && m_pTransWnd && !m_pTransWnd->isVisible() && m_nOrgExp == 0 && m_nCldShow != 1
               && !m_pTransWnd->IsUnderPointer()) {
        // Held back for the pointer under a window of ours: the reduced bar.
        m_pTransWnd->SetSimpleBar(true);
        m_pTransWnd->ShowUncovered();
    }
    QWidget::leaveEvent(event);
}

// Accepts any drag and reports the pane as clicked when the drag enters it. What is being dragged
// is looked at only in dropEvent().
void CChildWndPlay::dragEnterEvent(QDragEnterEvent* event)
{
    event->acceptProposedAction();
    if (m_pOwner)
        emit m_pOwner->WhichPlayWndClickedSig(ClickCamera(), m_nIndex);
}

// The pane does not start playing by itself: the module receives the camera together with this
// pane's index. Data without a camera is ignored.
void CChildWndPlay::dropEvent(QDropEvent* event)
{
    CAMERA_INFORMATION dropped;
    if (!CCamMimeData::cameraFromDrop(event, &dropped)) {
        event->ignore();
        return;
    }
    m_tDropCamera = dropped;
    if (m_pOwner)
        m_pOwner->OnDevItemDbClicked(QVariant::fromValue(m_tDropCamera), m_nIndex);
    event->acceptProposedAction();
}

// The order matters: PlaceVideoArea() sets the label's size and the offset that MoveTransWnd()
// uses. The zoom goes back to the whole picture, with a tip if the picture was enlarged.
void CChildWndPlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceVideoArea();
    ResetElecZoom(true);
    if (m_bIsPlaying && m_pTransWnd) {
        MoveTransWnd();
        // The pane grows or shrinks under a pointer that stays (full screen
        // entered or left with Esc): no entry follows, so the bar is the one
        // for where the pointer is now.
        if (isVisible() && m_nOrgExp != 1 && m_nCldShow != 1)
            ShowBarForPointer();
    }
}

void CChildWndPlay::paintEvent(QPaintEvent*)
{
    // Style sheets paint a plain widget only through its style.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
