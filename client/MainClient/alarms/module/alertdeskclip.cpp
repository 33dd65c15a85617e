// AlertDesk: the alarm clip under the picture of the detail page: start (with
// the code of an encrypted camera), first frame, position, frame watchdog,
// errors and end, stopping, full screen and the placement of the bar.

#include "alertdesk.h"
#include "alarmtipmsg.h"
#include "ui_alertdesk.h"

#include "alarmmsgwnd.h"
#include "alarmviewsglobals.h"
#include "bigpicwgt.h"
#include "butlblwgt.h"
#include "cfgaccessor.h"
#include "compositorwatch.h"
#include "cussliderwnd.h"
#include "desktopwindows.h"
#include "listctrl.h"
#include "moduleglobals.h"
#include "passwdinputwnd.h"
#include "playthread.h"
#include "screenwin.h"
#include "xlogr.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHostInfo>
#include <QMovie>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {
} // namespace

// The format must be a string literal, because it is glued to the prefix at compile time. The
// first two values after it fill the prefix, so each call passes the line number and then the
// function name.
#define AD_LOG(level, ...) xlogr_Print((level), kAlertDeskLogModule, "<%d>\t<%s>," __VA_ARGS__)

// Wires up timers, play thread and bar in that order: the bar takes the play thread in its
// constructor, and the thread needs the window handle of the video area.
void AlertDesk::InitClip()
{
    m_pNotHasFrameTime = new QTimer(this);
    connect(m_pNotHasFrameTime, &QTimer::timeout, this, &AlertDesk::OnHasNotFrameTimeOut);
    m_pVideoFrameTime = new QTimer(this);
    connect(m_pVideoFrameTime, &QTimer::timeout, this, &AlertDesk::OnVideoFrameTimeSlot);
    m_pGetOSDTmTimer = new QTimer(this);
    connect(m_pGetOSDTmTimer, &QTimer::timeout, this, &AlertDesk::slot_getOSDTmTimerOut);
    // Single shot: the quiet time after a stop ends once, through EndClipStop, whether or not the
    // engine has reported.
    m_pClipStopTimer = new QTimer(this);
    m_pClipStopTimer->setSingleShot(true);
    connect(m_pClipStopTimer, &QTimer::timeout, this, &AlertDesk::EndClipStop);
    // The frame watchdog emits this signal to bring the loading look back over a clip that has
    // stalled.
    connect(this, &AlertDesk::VideoStartSignal, this, &AlertDesk::VideoStartImge);

    m_pPlayThread = new alertdesk::CPlayThread(this);
    // The engine is given a window handle, so the video area becomes a native window before
    // winId() is read.
    ui->recordArea->setAttribute(Qt::WA_NativeWindow);
    m_pPlayThread->SetPlayWnd(int(ui->recordArea->winId()));
    m_pPlayThread->InitSession();
    connect(m_pPlayThread, &alertdesk::CPlayThread::RealPlayFirstFrameSignal, this,
            &AlertDesk::OnRealPlayFirstFrameSlot);
    connect(m_pPlayThread, &alertdesk::CPlayThread::RecordPlayException, this, &AlertDesk::OnRecordPlayExceptionSlot);
    connect(m_pPlayThread, &alertdesk::CPlayThread::SliderPressOrDrag, this, &AlertDesk::OnSliderPressedOrDraged);
    connect(m_pPlayThread, &alertdesk::CPlayThread::HasFrameSignal, this, &AlertDesk::hasVideoFrameSlot);

    // Over the clip, as a child of its frame: a child of the video area itself
    // would stop drawing while that area's own drawing is off.
    m_pTransSlider = new CusSliderWnd(m_pPlayThread, ui->recdFram);
    m_pTransSlider->hide();
    // PlaceCusSlider sets each geometry with this height, so the bar keeps its own height however
    // large the clip area gets.
    m_nSliderHgt = m_pTransSlider->height();
    // The bar follows the clip as its layout settles (full screen comes and
    // goes after the host has resized the module).
    ui->recordArea->installEventFilter(this);
    connect(m_pTransSlider, &CusSliderWnd::sigFullScrClk, this, &AlertDesk::OnMaxOrNotBtnClicked);
    // A compositing manager that starts or stops turns a bar on the screen
    // into the other kind at once.
    connect(new CompositorWatch(this), &CompositorWatch::changed, this, [this] {
        if (!m_pTransSlider || m_pTransSlider->IsFloating() == DesktopWindows::composited())
            return;
        // Read before the change of kind, so that a hidden bar stays hidden and a visible one is
        // placed again by UpdateCusSlider.
        const bool shown = m_pTransSlider->isVisible();
        m_pTransSlider->SetFloating(DesktopWindows::composited());
        if (shown)
            UpdateCusSlider();
    });
}

// isHidden() looks at the label's own state, not at its parents', so the text counts even while
// the page around it is not on the screen. A label hidden by itself gives an empty string.
QString AlertDesk::ClipText() const
{
    return ui->recordNothingLab->isVisible() || !ui->recordNothingLab->isHidden() ? ui->recordNothingLab->text()
                                                                                   : QString();
}

QString AlertDesk::RetryText() const
{
    return ui->rePlyBut->text();
}

// As with ClipText, a button that is not itself hidden counts as visible even when its page is not
// shown.
bool AlertDesk::RetryVisible() const
{
    return !ui->rePlyBut->isHidden();
}

// update() does nothing on a widget whose updates are off, so OnStopRecordPlayFunc turns the
// area's drawing on before it calls this.
void AlertDesk::RepaintClip()
{
    ui->recordArea->update();
    update();
}

// ---- start ----

void AlertDesk::RecordPlayFunc()
{
    // Reachability of the service, looked up without blocking the GUI thread.
    if (m_bLookupPending)
        return;
    // The host of the server address is the default; the configuration can name another one once
    // its path is known.
    const std::string def = QUrl(QString::fromStdString(g_pServerUrl.get())).host().toStdString();
    std::string host = def;
    if (!g_pCfgPath.get().empty())
        host = CCfgAccessor::Instance()->GetCfgValue(g_pCfgPath.get(), "AlertDesk/NetCheckHost", def);
    // With no host to look up there is nothing to check, and the clip starts at once.
    if (host.empty()) {
        StartClip();
        return;
    }
    // Further requests are dropped until the answer comes. None is lost by that: StartClip reads
    // the selection when the answer arrives, so the message selected last is the one that plays.
    m_bLookupPending = true;
    QHostInfo::lookupHost(QString::fromStdString(host), this, &AlertDesk::RecordPlayReachable);
}

void AlertDesk::RecordPlayReachable(const QHostInfo& info)
{
    // Cleared before the result is judged, so that a failed lookup does not block the next
    // attempt.
    m_bLookupPending = false;
    // An answer without addresses counts as a failure too: the tip is shown and the clip does not
    // start.
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        AD_LOG(4, "no address for the reachability host", __LINE__, __FUNCTION__);
        auto* tip = new alertdesk::CTipMsg(this, 1, tr("网络异常"));
        tip->move(width() / 2, height() / 2);
        tip->show();
        return;
    }
    StartClip();
}

// Settles which message and which code to use, then hands both to the play thread. Each early
// return leaves a text on the page that says why nothing plays, except when there is no play
// thread.
void AlertDesk::StartClip()
{
    // Takes the message afresh from the selected card. Without a card the copy from earlier stays
    // and is played.
    if (m_pSelectedMsgWnd)
        m_tSelectedMsg = m_pSelectedMsgWnd->AlarmInfo();
    // The largest 64-bit value as id marks that no message is selected.
    if (m_tSelectedMsg.id == ~quint64(0)) {
        ui->butLblWgt->ShowLabel(true);
        ui->recordNothingLab->setText(tr("未选择告警信息"));
        ui->recordNothingLab->show();
        return;
    }
    ui->butLblWgt->hide();
    ui->recordNothingLab->hide();
    // Set again by AskClipCode alone. The first frame uses it to tell a code typed for this
    // attempt from one that was known before.
    m_bRecordPlayHasInputWnd = false;
    // Serial and channel joined: serial "AB" with channel 3 gives "AB3". The play thread's reports
    // are compared with the same form, so both sides must change together.
    const std::string key = m_tSelectedMsg.deviceSerial + std::to_string(m_tSelectedMsg.channelNo);
    const auto typed = g_mapTypedCamCode.find(key);
    // A code typed earlier for this camera wins over the one that came with the message.
    m_pEncrypt = typed != g_mapTypedCamCode.end() ? typed->second : m_tSelectedMsg.verifyCode;

    // The code window runs its own event loop, in which much can happen, so the play thread is
    // checked again after it. Without a code the page keeps the note and the button for another
    // try.
    if (m_tSelectedMsg.isEncrypt == "1" && m_pEncrypt.empty() && isVisible()) {
        AskClipCode(false);
        if (m_pEncrypt.empty() || !m_pPlayThread) {
            ui->recordNothingLab->setText(tr("录像加密"));
            ui->recordNothingLab->show();
            ui->rePlyBut->raise();
            ui->rePlyBut->show();
            return;
        }
    } else if (m_tSelectedMsg.isEncrypt == "1" && m_pEncrypt.empty()) {
        // The module is not on the screen, so no code window pops up; the note and the button wait
        // for the user.
        ui->recordNothingLab->setText(tr("录像加密"));
        ui->recordNothingLab->show();
        ui->rePlyBut->raise();
        ui->rePlyBut->show();
        return;
    }
    if (!m_pPlayThread)
        return;
    // A fresh attempt: the stop of an earlier clip no longer matters, and the
    // first-frame time-out counts from this request.
    EndClipStop();
    m_pPlayThread->SetAlarmTime(m_tSelectedMsg.alarmTime, m_tSelectedMsg.strAlarmTime);
    m_pNotHasFrameTime->stop();
    m_bStartOverTime = false;
    // 30 seconds for the first frame. The timer repeats, so the first frame, an error and the
    // time-out slot each stop it by hand.
    m_pNotHasFrameTime->start(30000);
    // The loading look goes up before the play request, so that whatever the request reports comes
    // after it and can take it down.
    VideoStartImge(1);
    m_pPlayThread->StartPlay(1, m_tSelectedMsg.deviceSerial, m_tSelectedMsg.deviceName, m_tSelectedMsg.channelNo,
                             m_pEncrypt, m_tSelectedMsg.nTrust);
}

// Runs the code window over the clip area; true on OK with a code.
bool AlertDesk::AskClipCode(bool showError)
{
    delete m_pPwdWnd;
    m_pPwdWnd = new CPasswdInputWnd(ui->recordArea, this);
    m_pPwdWnd->SetErrLabVisible(showError);
    m_pPwdWnd->SetParentWnd(int(m_hParentWnd));
    // Emptied before the window runs, so that a cancelled window leaves no old code behind;
    // StartClip tests for just that.
    m_pEncrypt.clear();
    // The window is placed in screen coordinates, centred on the clip: with the centre at (900,
    // 500) and a window of 300 by 200 it lands at (750, 400).
    const QPoint c = ui->recordArea->mapToGlobal(ui->recordArea->rect().center());
    m_pPwdWnd->move(c.x() - m_pPwdWnd->width() / 2, c.y() - m_pPwdWnd->height() / 2);
    const bool ok = m_pPwdWnd->exec() == QDialog::Accepted;
    if (ok)
        m_pEncrypt = m_pPwdWnd->GetPasswd().toStdString();
    m_pPwdWnd->deleteLater();
    m_pPwdWnd = nullptr;
    if (!ok || m_pEncrypt.empty())
        return false;
    // Reached with an accepted code that is not empty; the first frame then keeps that code for
    // the camera.
    m_bRecordPlayHasInputWnd = true;
    return true;
}

// ---- first frame, position ----

void AlertDesk::OnRealPlayFirstFrameSlot(std::string devSerial, std::string devEncryptCode, QString strAlarmTm)
{
    // Any first frame ends the 30 second wait, even that of a clip no longer selected, which is
    // dealt with at the end.
    m_pNotHasFrameTime->stop();
    if (!m_pSelectedMsgWnd && m_tSelectedMsg.id == ~quint64(0))
        return;
    const std::string selected = m_tSelectedMsg.deviceSerial + std::to_string(m_tSelectedMsg.channelNo);
    // One camera can have many alarms, so the alarm time has to match as well as serial and
    // channel.
    if (devSerial == selected && strAlarmTm == m_tSelectedMsg.strAlarmTime) {
        // From here on the play position is asked for twice a second, through
        // slot_getOSDTmTimerOut.
        m_pGetOSDTmTimer->start(500);
        // A frame proves that the typed code works, so it is kept and sent on here and not when it
        // is typed. A camera already in the map is skipped.
        if (m_bRecordPlayHasInputWnd && !g_mapTypedCamCode.count(devSerial)) {
            g_mapTypedCamCode[devSerial] = devEncryptCode;
            HttpUpdateCamCode(m_tSelectedMsg.deviceSerial, m_tSelectedMsg.channelNo, devEncryptCode);
        }
        // The same code opens the card's picture if that has not been decoded yet.
        if (m_pSelectedMsgWnd && !m_pSelectedMsgWnd->IsImageDecode())
            m_pSelectedMsgWnd->DecodeImgWithCode(devEncryptCode);
        ui->butLblWgt->SetLoading(false);
        if (m_pLoadingMovie)
            m_pLoadingMovie->stop();
        ui->recordNothingLab->hide();
        ui->rePlyBut->hide();
        RepaintClip();
        // Must come before UpdateCusSlider, which returns at once while this flag is false.
        m_bIsRecordPlaying = true;
        if (m_pTransSlider) {
            UpdateCusSlider();
            m_pTransSlider->SetPlyPauseChecked(true);
            // The bar stays hidden when the user has left the detail page or the big picture lies
            // over the clip.
            if (m_bDetailShown && !BigPicCoversClip())
                m_pTransSlider->show();
            if (m_pBigPicWgt && m_pBigPicWgt->isVisible())
                m_pBigPicWgt->activateWindow();
        }
        m_bRecordPlayHasInputWnd = false;
        return;
    }
    // A first frame of a clip that is no longer selected.
    if (m_pPlayThread->IsRecordPlaying()) {
        m_pNotHasFrameTime->stop();
        m_pVideoFrameTime->stop();
        // The quiet stop keeps the late end report of this old clip from being shown as an error
        // of the message now selected.
        StopClipQuietly();
        m_pTransSlider->UpdateVideoSlider(0);
        m_pTransSlider->hide();
        m_bIsRecordPlaying = false;
        // hasVideoFrameSlot turns the area's drawing off while frames come; with the clip gone it
        // must be on again, or the area would not repaint.
        ui->recordArea->setUpdatesEnabled(true);
    }
}

void AlertDesk::slot_getOSDTmTimerOut()
{
    // The timer can still tick after the engine has ended the clip, so the position is asked for
    // only while it plays.
    if (m_pPlayThread && m_pPlayThread->IsRecordPlaying())
        m_pPlayThread->GetPlayTime();
}

void AlertDesk::OnSliderPressedOrDraged()
{
    if (m_pTransSlider)
        m_pTransSlider->OnSliderPressOrDrag();
}

// ---- frame watchdog ----

void AlertDesk::hasVideoFrameSlot(int, bool flag)
{
    // Reports before the first frame of the selected clip are ignored, so they cannot take down
    // the loading look.
    if (!m_bIsRecordPlaying)
        return;
    // Each report sets the watchdog's count back, so the count measures the time since the last
    // one.
    m_nNum = 0;
    ui->butLblWgt->SetLoading(false);
    ui->butLblWgt->hide();
    ui->recordNothingLab->clear();
    ui->recordNothingLab->hide();
    // While frames come, Qt's own drawing of the area is off, so that it does not paint over the
    // video in the native window.
    ui->recordArea->setUpdatesEnabled(false);
    if (flag) {
        m_pVideoFrameTime->stop();
    } else if (!m_pVideoFrameTime->isActive()) {
        // A timer that already runs is left alone; starting it again with each report would put
        // off its tick.
        m_pVideoFrameTime->start(500);
    }
}

// Counts ticks of 500 ms since the last frame report. Tick 1 keeps the area's drawing off, ticks 2
// to 9 change nothing, tick 10 (5 s) brings the loading look, and tick 40 (20 s) gives the clip
// up.
void AlertDesk::OnVideoFrameTimeSlot()
{
    if (!m_bIsRecordPlaying)
        return;
    const int n = ++m_nNum;
    if (n <= 1) {
        ui->recordArea->setUpdatesEnabled(false);
    } else if (n >= 10 && n < 40) {
        if (m_pPlayThread) {
            ui->butLblWgt->ShowLabel(true);
            ui->butLblWgt->SetLoading(true);
            ui->butLblWgt->show();
            ui->butLblWgt->raise();
            // Runs VideoStartImge, which turns the area's drawing back on under the loading look.
            emit VideoStartSignal(1);
        }
    } else if (n >= 40) {
        m_pVideoFrameTime->stop();
        m_pGetOSDTmTimer->stop();
        // Called while the clip still counts as playing, since otherwise the engine would not be
        // stopped. The text follows after it, and the quiet stop keeps the engine's own end report
        // from replacing that text.
        OnStopRecordPlayFunc();
        ui->recordNothingLab->setText(tr("网络卡顿码流异常"));
        ui->recordNothingLab->show();
        ui->butLblWgt->SetLoading(false);
        ui->butLblWgt->hide();
        ui->rePlyBut->raise();
        ui->rePlyBut->show();
        RepaintClip();
    }
}

// Puts up the loading look for type 1 and ignores other types. StartClip calls it directly, the
// watchdog through VideoStartSignal.
void AlertDesk::VideoStartImge(int type)
{
    if (type != 1)
        return;
    ui->recordArea->setUpdatesEnabled(true);
    ui->butLblWgt->ShowLabel(true);
    ui->butLblWgt->SetLoading(true);
    ui->butLblWgt->show();
}

void AlertDesk::OnHasNotFrameTimeOut()
{
    // A clip that has begun to play is left alone by a late tick.
    if (m_bIsRecordPlaying)
        return;
    m_pNotHasFrameTime->stop();
    // Stays set until StartClip clears it for the next attempt.
    m_bStartOverTime = true;
    OnStopRecordPlayFunc();
    ui->butLblWgt->SetLoading(false);
    ui->butLblWgt->hide();
    ui->recordNothingLab->setText(tr("网络卡顿码流异常"));
    ui->recordNothingLab->show();
    ui->recordArea->setUpdatesEnabled(true);
    ui->rePlyBut->raise();
    ui->rePlyBut->show();
}

// ---- errors and end ----

void AlertDesk::OnRecordPlayExceptionSlot(QString errMsg)
{
    AD_LOG(3, "clip ends: %s", __LINE__, __FUNCTION__, errMsg.toUtf8().constData());
    // One report uses up the mark: EndClipStop clears it, so the next report is handled as an end
    // of its own.
    if (m_bClipStopping) {
        // The end of a clip the module stopped itself: the page already
        // shows what came after it.
        EndClipStop();
        return;
    }
    ui->butLblWgt->SetLoading(false);
    ui->butLblWgt->hide();
    // Left running, the first-frame timer would later put its own text over the one set here.
    m_pNotHasFrameTime->stop();
    m_pVideoFrameTime->stop();
    m_pGetOSDTmTimer->stop();
    if (m_pTransSlider)
        m_pTransSlider->hide();
    // The kind of error is known by its text alone. The comparison uses the plain literal and not
    // tr(), since a translated text would not match. An empty message leaves the label's text as
    // it was.
    const bool codeWrong = errMsg == QStringLiteral("验证码错误");
    if (codeWrong)
        ui->recordNothingLab->clear();
    else if (!errMsg.isEmpty())
        ui->recordNothingLab->setText(errMsg);
    ui->recordNothingLab->show();
    ui->recordArea->setUpdatesEnabled(true);
    m_bIsRecordPlaying = false;
    if (m_pTransSlider)
        m_pTransSlider->SetPlyPauseChecked(false);
    // Either the play button over the picture or the replay button with the error text is shown,
    // not both.
    if (m_bShowPlyBut) {
        ui->butLblWgt->ShowButton(true);
        ui->butLblWgt->show();
        ui->recordNothingLab->hide();
    } else {
        ui->butLblWgt->hide();
        // These two errors label the button as a retry, all others as playing again.
        const bool retry = errMsg == QStringLiteral("该告警消息无录像") || errMsg == QStringLiteral("通道不存在");
        ui->rePlyBut->setText(retry ? tr("重试") : tr("重新播放"));
        ui->rePlyBut->raise();
        ui->rePlyBut->show();
        RepaintClip();
    }
    // The code of a failed attempt must not be kept by a later first frame; AskClipCode below sets
    // the mark again for a new one.
    m_bRecordPlayHasInputWnd = false;

    if (codeWrong && isVisible()) {
        std::string playing;
        QString playingTime;
        // The report may belong to a clip the user has already left. Then no code is asked for, as
        // it would be applied to the wrong camera.
        m_pPlayThread->GetCamInfo(playing, playingTime);
        if (playing != m_tSelectedMsg.deviceSerial + std::to_string(m_tSelectedMsg.channelNo)
            || playingTime != m_tSelectedMsg.strAlarmTime)
            return;
        if (m_pEncrypt.empty())
            ui->recordNothingLab->clear();
        // The window shows its error line only for a code the user typed. If the message's own
        // code failed, the user has made no mistake yet and sees a plain question.
        const bool typedFailed = !m_pEncrypt.empty() && m_pEncrypt != m_tSelectedMsg.verifyCode;
        if (!AskClipCode(typedFailed))
            return;
        // Goes straight to the play thread: StartClip would look the code up again in place of the
        // one just typed, and would clear the mark that it was typed.
        m_pPlayThread->SetAlarmTime(m_tSelectedMsg.alarmTime, m_tSelectedMsg.strAlarmTime);
        m_pPlayThread->StartPlay(1, m_tSelectedMsg.deviceSerial, m_tSelectedMsg.deviceName,
                                 m_tSelectedMsg.channelNo, m_pEncrypt, m_tSelectedMsg.nTrust);
    } else if (errMsg == QStringLiteral("获取的token为空")) {
        // Gets a new token but does not play by itself; the clip starts again from the button
        // shown above.
        RefreshToken();
    }
}

// ---- stopping, placement, full screen ----

void AlertDesk::StopClipQuietly()
{
    // There is no null check here: callers reach this with a play thread at hand.
    m_pPlayThread->StopRecordPlay();
    // The engine reports the end of the stopped clip later; until then (at
    // most 3 s) that report is no news for the page.
    m_bClipStopping = true;
    // A second stop within the 3 seconds starts the time anew.
    m_pClipStopTimer->start(3000);
}

// Ends the quiet time from three sides: the engine's report, the 3 second time-out, and a new
// attempt in StartClip, whose errors must be shown.
void AlertDesk::EndClipStop()
{
    m_bClipStopping = false;
    if (m_pClipStopTimer)
        m_pClipStopTimer->stop();
}

// The engine is stopped only if a clip plays or has been started; the page is reset in any case,
// so calling this with no clip does no more than tidy up.
void AlertDesk::OnStopRecordPlayFunc()
{
    if (m_bIsRecordPlaying && m_pPlayThread) {
        if (m_pPlayThread->IsRecordPlaying() || m_pPlayThread->IsPlayStarted()) {
            m_pGetOSDTmTimer->stop();
            m_pVideoFrameTime->stop();
            StopClipQuietly();
            if (m_pTransSlider)
                m_pTransSlider->UpdateVideoSlider(0);
        }
    }
    m_bIsRecordPlaying = false;
    ui->recordArea->setUpdatesEnabled(true);
    if (m_pTransSlider && m_pTransSlider->isVisible())
        m_pTransSlider->hide();
    RepaintClip();
}

void AlertDesk::UpdateCusSlider()
{
    if (!m_pTransSlider || !m_bIsRecordPlaying)
        return;
    // Half-transparent over the clip where something composites it; an
    // opaque strip elsewhere (unblended, its transparent pixels would be black).
    m_pTransSlider->SetFloating(DesktopWindows::composited());
    PlaceCusSlider();
    // A floating bar is a window of its own and would show even over a hidden page, so it also
    // needs the clip area to be visible. As a child it follows its parent by itself.
    if (m_bDetailShown && !BigPicCoversClip() && (!m_pTransSlider->IsFloating() || ui->recordArea->isVisible()))
        m_pTransSlider->show();
}

// Along the bottom edge of the clip area, its width, the bar's own height.
void AlertDesk::PlaceCusSlider()
{
    QWidget* area = ui->recordArea;
    // For an area of 800 by 600 and a bar 40 high this gives (0, 560), and the bar becomes 800 by
    // 40.
    const QPoint from(0, area->height() - m_nSliderHgt);
    if (!m_pTransSlider->IsFloating()) {
        // As a child the bar takes coordinates of its parent, which must be an ancestor of the
        // video area for mapTo to work.
        const QPoint at = area->mapTo(m_pTransSlider->parentWidget(), from);
        m_pTransSlider->setGeometry(QRect(at, QSize(area->width(), m_nSliderHgt)));
        m_pTransSlider->raise();
        return;
    }
    // A window of its own: it follows each move of the clip's frames and window.
    for (QWidget* w = area->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        w->installEventFilter(this);
    // Screen coordinates, since the bar is now a window. The loop above may run at each placement,
    // because Qt keeps a filter object just once per watched object.
    m_pTransSlider->setGeometry(QRect(area->mapToGlobal(from), QSize(area->width(), m_nSliderHgt)));
}

bool AlertDesk::BigPicCoversClip() const
{
    return m_pBigPicWgt && m_pBigPicWgt->isVisible();
}

// Watches the video area, the big picture and, once the bar has floated, the parents of the area
// up to the window. Those parents keep the filter when the bar becomes a child again; the test for
// floating then leaves their events without effect.
bool AlertDesk::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->recordArea && m_pTransSlider
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        PlaceCusSlider();
    if (m_pTransSlider && m_pTransSlider->IsFloating()) {
        // The bar floats: it goes and comes with the clip's page, and moves
        // with whatever moves the clip on the screen.
        if (watched == ui->recordArea && event->type() == QEvent::Hide)
            m_pTransSlider->hide();
        else if (watched == ui->recordArea && event->type() == QEvent::Show && !m_bModuleMini)
            UpdateCusSlider();
        else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched->isWidgetType()
                 && static_cast<QWidget*>(watched)->isAncestorOf(ui->recordArea) && m_pTransSlider->isVisible())
            PlaceCusSlider();
    }
    // The big picture covers the module, the clip's bar included: the bar
    // hides while the big picture shows and comes back with the clip when it
    // closes.
    if (watched == m_pBigPicWgt && m_pTransSlider) {
        if (event->type() == QEvent::Show && m_pTransSlider->isVisible())
            m_pTransSlider->hide();
        else if (event->type() == QEvent::Hide && !m_bModuleMini && !isMinimized())
            UpdateCusSlider();
    }
    // Nothing is swallowed: each event goes on to the base class and its target.
    return QWidget::eventFilter(watched, event);
}

void AlertDesk::OnMaxOrNotBtnClicked()
{
    // Sent before the flag changes, so the signal carries the state to come: true when entering
    // full screen.
    emit sig_FullScreen(!m_bFullScreen, 3);
    if (!m_bFullScreen) {
        ui->leftFrame->hide();
        ui->detlFram->hide();
        ui->label_3->hide();
        m_rcRecordArea = ui->recordArea->geometry();
        ui->recordArea->setUpdatesEnabled(true);
        // The margins are not saved on the way in; the other branch sets them back by fixed
        // numbers, which have to change together with the layout.
        ui->verticalLayout_8->setContentsMargins(0, 0, 0, 0);
        ShowEscTip(true);
        if (m_pScreenWin && m_pScreenWin->isVisible())
            m_pScreenWin->hide();
    } else {
        ShowEscTip(false);
        ui->leftFrame->show();
        ui->detlFram->show();
        ui->label_3->show();
        ui->recordArea->setUpdatesEnabled(true);
        ui->verticalLayout_8->setSpacing(8);
        ui->verticalLayout_8->setContentsMargins(24, 18, 274, 18);
    }
    // Changed after both branches, which read the old state.
    m_bFullScreen = !m_bFullScreen;
    // The clip area has a new size, so the bar is placed again and raised above it.
    if (m_bIsRecordPlaying && m_pTransSlider && !BigPicCoversClip()) {
        UpdateCusSlider();
        m_pTransSlider->show();
        m_pTransSlider->raise();
    }
}

// The file's own macro: a unity build compiles the next source in the same unit.
#undef AD_LOG
