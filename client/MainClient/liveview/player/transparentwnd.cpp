/*
 * Runs the hover tool bar over one play window: clicks are checked against the menu permissions
 * where needed and then passed on as signals of the play window or its engine. The check boxes
 * hold the user's wish for recording, sound and talk, and the engine's answers come back through
 * slots that correct box, tip and labels. The record timer exists only while a confirmed recording
 * is being counted. The window is masked to its visible controls, so each change to their place or
 * visibility has to lead to a new mask.
 */
#include "transparentwnd.h"

#include "childwndplay.h"
#include "httpclient.h"
#include "livewall.h"
#include "moduleglobals.h"
#include "playerlog.h"
#include "playerpopupres.h"
#include "playthread.h"
#include "popuptext.h"
#include "ui_transparentwnd.h"

#include "desktopwindows.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

namespace {

const char kNoPermission[] = "操作无权限";
const char kRecordIdle[] = "录制中 00:00:00";
const char kTipStartRecord[] = "开始录像";
const char kTipStopRecord[] = "停止录像";
// The tips name what the next click does, not the present state: kTipSoundOn offers muting and so
// belongs to a button whose sound is on.
const char kTipSoundOff[] = "取消静音";
const char kTipSoundOn[] = "开启静音";
const char kTipStartTalk[] = "开始对讲";
const char kTipStopTalk[] = "结束对讲";
const char kTalkBusy[] = "已有设备正在对讲中，正在替您关闭，请3s后再打开该摄像机的语音对讲";
const int kWideThreshold = 331;

} // namespace

// Only the presence of the id counts; the record stored under it is not looked at. An empty map
// therefore denies everything.
bool HasMenuPermission(int id, std::map<int, MENU_PERMISSION> permissions)
{
    return permissions.find(id) != permissions.end();
}

CTransParentWnd::CTransParentWnd(CChildWndPlay* playWnd, QWidget* parent)
    // The flags are given here: set after the form is built, they would
    // re-parent the whole form and restyle every control (a few ms a window).
    // The bar is the program's alone and takes no focus: no window manager
    // places or focuses it, and keys typed while the pointer crosses a video
    // stay with the window that has them.
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint | Qt::WindowDoesNotAcceptFocus
                          | Qt::BypassWindowManagerHint)
    , m_pUi(new Ui::TransParentWidget)
{
    initPlayerPopupResources();
    m_pUi->setupUi(this);
    setAutoFillBackground(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
    DesktopWindows::makeHover(this, playWnd);

    m_pRecordTimer = nullptr;
    m_nRecordSecs = 0;
    m_pPlayWnd = playWnd;
    m_bPopupOpen = false;

    m_pUi->record_time->setText(tr(kRecordIdle));
    m_pUi->record_time->hide();
    m_pUi->closebtn->show();
    m_pUi->app_widget->show();
    m_pUi->talkWndLabel->hide();
    m_pUi->recordbtn->setChecked(false);

    connect(m_pUi->closebtn, SIGNAL(clicked()), this, SLOT(OnCloseBtnClicked()));
    // activated also comes when the user picks the entry already selected, where
    // currentIndexChanged stays silent. Without this connection the pop-up guard would stay set
    // after such a pick.
    connect(m_pUi->videolevel_comb, SIGNAL(activated(int)), this, SLOT(HidePopUp(int)));
    connect(m_pUi->capturebtn, SIGNAL(clicked()), this, SLOT(OnCapturePicFunc()));
    connect(m_pUi->ptzbtn, &QPushButton::clicked, this, &CTransParentWnd::OnPTZBtnClicked);
    connect(m_pUi->recordbtn, &QCheckBox::clicked, this, &CTransParentWnd::OnRecordBtnClicked);
    connect(m_pUi->volumebtn, &QCheckBox::clicked, this, &CTransParentWnd::OnVolumeBtnClicked);
    connect(m_pUi->talkbtn, &QCheckBox::clicked, this, &CTransParentWnd::OnTalkBtnClicked);
    // The bar listens to its own signal, so the talk state can be reported by emitting it. If that
    // happens on another thread, Qt queues the slot to the bar's thread, where touching widgets is
    // allowed.
    connect(this, &CTransParentWnd::TalkStateSignal, this, &CTransParentWnd::OnTalkStateSlot);
    if (m_pPlayWnd) {
        connect(this, &CTransParentWnd::ShowMsgWndSignal, m_pPlayWnd, &CChildWndPlay::ShowMsgTip);
        connect(this, &CTransParentWnd::ShowBigMsgWndSignal, m_pPlayWnd, &CChildWndPlay::OnShowBigMsgWndSlot);
        // The record answer is bound to the engine present now, whereas the operations below ask
        // the play window for its engine at each call.
        if (CPlayThread* engine = m_pPlayWnd->GetPlayThread())
            connect(engine, &CPlayThread::sigRecFileStart, this, &CTransParentWnd::slot_OnRecFileStart);
        if (CLiveWall* module = m_pPlayWnd->GetMainWnd())
            connect(this, SIGNAL(EscBtnPressedSSignal()), module, SLOT(OnEscBtnPressed()));
    }

    // The quality list's presses (pop-up guard) and every control's place
    // and visibility (the window's shape) pass through eventFilter.
    for (QWidget* part : Controls())
        part->installEventFilter(this);
    UpdateBacks();
}

CTransParentWnd::~CTransParentWnd()
{
    // Has to come before the form is deleted, because it resets controls of the form. It also
    // tells the engine to stop recording.
    StopRecord();
    delete m_pUi;
}

bool CTransParentWnd::ShowAtPointer()
{
    return DesktopWindows::showHover(this);
}

bool CTransParentWnd::IsUnderPointer() const
{
    return DesktopWindows::hoverUnderPointer(this);
}

// Callers dereference m_pPlayWnd and its engine only after this check. It is repeated for each
// operation, since the answer is not stored.
bool CTransParentWnd::HasWorker() const
{
    return m_pPlayWnd && m_pPlayWnd->GetPlayThread();
}

// The click handlers call this last, so a click is judged by the permissions as they stood when it
// came.
void CTransParentWnd::RefreshPermissions()
{
    CHttpClient::getInstance()->HttpGetUserPermission();
}

// ---- public operations ----

void CTransParentWnd::SetVideoLevelList(int nCurLevel, const std::vector<VIDEO_QUALITY_INFO>& levels)
{
    // Filling the list changes its current index, and a connected slot would pass that to the play
    // window as a quality change by the user. The disconnect also prevents a second connection,
    // which would run the slot twice per change. The first call finds nothing to disconnect.
    disconnect(m_pUi->videolevel_comb, SIGNAL(currentIndexChanged(int)), this, SLOT(OnVideoLevelChangedFunc(int)));
    m_pUi->videolevel_comb->clear();
    int current = -1;
    for (size_t i = 0; i < levels.size(); ++i) {
        m_pUi->videolevel_comb->addItem(QString::fromLocal8Bit(levels[i].videoQualityName.c_str()), QVariant());
        if (levels[i].videoLevel == nCurLevel)
            current = int(i);
    }
    // An unknown current level falls back to the first entry: for levels 2, 1, 0, a current level
    // of 1 selects index 1, and 5 selects index 0. An empty list keeps -1, no selection.
    if (current < 0 && !levels.empty())
        current = 0;
    m_pUi->videolevel_comb->setCurrentIndex(current);
    connect(m_pUi->videolevel_comb, SIGNAL(currentIndexChanged(int)), this, SLOT(OnVideoLevelChangedFunc(int)));
}

// Takes a row of the list, not a quality level, and moves the selection without reporting it as
// the user's choice.
void CTransParentWnd::SetVideoLevelIndex(int index)
{
    disconnect(m_pUi->videolevel_comb, SIGNAL(currentIndexChanged(int)), this, SLOT(OnVideoLevelChangedFunc(int)));
    m_pUi->videolevel_comb->setCurrentIndex(index);
    connect(m_pUi->videolevel_comb, SIGNAL(currentIndexChanged(int)), this, SLOT(OnVideoLevelChangedFunc(int)));
}

void CTransParentWnd::SetPTZBtnVisible(bool bVisible)
{
    m_pUi->ptzbtn->setVisible(bVisible);
}

void CTransParentWnd::SetTalkBtnVisible(bool bVisible)
{
    m_pUi->talkbtn->setVisible(bVisible);
}

void CTransParentWnd::SetToolBarMode(int mode)
{
    int margin = 0;
    int labelWidth = 0;
    if (mode == 0) {
        margin = 5;
        labelWidth = 110;
    } else if (mode == 1) {
        margin = 20;
        labelWidth = 134;
    } else {
        // Leaving here keeps the present layout for an unknown mode; going on would apply zero
        // margins and label widths.
        return;
    }
    m_pUi->horizontalLayout_2->setSpacing(margin);
    m_pUi->horizontalLayout_2->setContentsMargins(margin, 9, margin, 9);
    m_pUi->record_time->setFixedSize(labelWidth, 24);
    m_pUi->talkWndLabel->setFixedSize(labelWidth, 24);
}

// Stops from any state and can be repeated. Unlike StopRecordSteps it also clears the check box;
// setChecked does not emit clicked, so this does not re-enter OnRecordBtnClicked. The stop signal
// goes out even if no recording was running.
void CTransParentWnd::StopRecord()
{
    m_pUi->recordbtn->setChecked(false);
    if (m_pRecordTimer) {
        m_pRecordTimer->stop();
        delete m_pRecordTimer;
        m_pRecordTimer = nullptr;
    }
    m_nRecordSecs = 0;
    m_pUi->record_time->setText(tr(kRecordIdle));
    m_pUi->recordbtn->setToolTip(text(kTipStartRecord));
    m_pUi->record_time->hide();
    if (HasWorker())
        emit m_pPlayWnd->GetPlayThread()->RecordVideoStopSig();
}

// The check box is the only record of a talk, so an unchecked box means there is nothing to stop
// and no signal is sent.
void CTransParentWnd::StopTalk()
{
    if (!m_pUi->talkbtn->isChecked())
        return;
    m_pUi->talkbtn->setChecked(false);
    if (HasWorker())
        emit m_pPlayWnd->GetPlayThread()->TalkSig(false);
    m_pUi->talkbtn->setToolTip(text(kTipStartTalk));
}

bool CTransParentWnd::IsTalking() const
{
    return m_pUi->talkbtn->isChecked();
}

bool CTransParentWnd::IsSoundOn() const
{
    return m_pUi->volumebtn->isChecked();
}

// Sends 0 only if the window is active and its sound button is checked, otherwise 1. The button
// itself is not changed, so after SetSoundActive(false) a later SetSoundActive(true) restores the
// user's choice.
void CTransParentWnd::SetSoundActive(bool active)
{
    if (HasWorker())
        emit m_pPlayWnd->GetPlayThread()->VolumeChangeSig(active && m_pUi->volumebtn->isChecked() ? 0 : 1);
}

// Works like SetSoundActive: the talk is suspended or resumed in the engine while the button keeps
// its state.
void CTransParentWnd::SetTalkActive(bool active)
{
    if (HasWorker())
        emit m_pPlayWnd->GetPlayThread()->TalkSig(active && m_pUi->talkbtn->isChecked());
}

// ---- buttons ----

void CTransParentWnd::OnCapturePicFunc()
{
    PLAYER_LOG(3, "CTransParentWnd::OnCapturePicFunc", "OnCapturePicFunc");
    if (HasMenuPermission(MenuId::Snapshot, g_mapMenuPermission)) {
        if (HasWorker())
            emit m_pPlayWnd->GetPlayThread()->CapturePigureSig(-1);
    } else {
        emit ShowMsgWndSignal(text(kNoPermission));
    }
    RefreshPermissions();
}

// Leaves the check box alone, because a click has already toggled it by the time this runs.
void CTransParentWnd::StopRecordSteps()
{
    if (m_pRecordTimer) {
        m_pRecordTimer->stop();
        delete m_pRecordTimer;
        m_pRecordTimer = nullptr;
    }
    m_nRecordSecs = 0;
    m_pUi->record_time->setText(tr(kRecordIdle));
    m_pUi->record_time->hide();
    if (HasWorker())
        emit m_pPlayWnd->GetPlayThread()->RecordVideoStopSig();
    m_pUi->recordbtn->setToolTip(text(kTipStartRecord));
}

void CTransParentWnd::OnRecordBtnClicked()
{
    // Qt toggles the box before it emits clicked, so isChecked() is the state the user asks for:
    // checked means start, unchecked means stop.
    const bool allowed = HasMenuPermission(MenuId::LocalRecord, g_mapMenuPermission);
    if (allowed && m_pUi->recordbtn->isChecked()) {
        // The engine's answer decides the final state.
        if (!HasWorker() || m_pPlayWnd->IsLoadingShown()) {
            // The box goes back at once, without waiting for an answer. If there is an engine, the
            // start is still sent, and slot_OnRecFileStart checks the box again on success.
            m_pUi->recordbtn->setChecked(false);
            m_pUi->recordbtn->setToolTip(text(kTipStartRecord));
        }
        if (HasWorker())
            emit m_pPlayWnd->GetPlayThread()->RecordVideoStartSig();
    } else if (allowed) {
        StopRecordSteps();
    } else if (m_pRecordTimer) {
        // Stopping a recording needs no permission.
        StopRecordSteps();
    } else {
        emit ShowMsgWndSignal(text(kNoPermission));
        m_pUi->recordbtn->setChecked(false);
        m_pUi->recordbtn->setToolTip(text(kTipStartRecord));
    }
    RefreshPermissions();
}

void CTransParentWnd::slot_OnRecFileStart(bool bSuc)
{
    m_pUi->recordbtn->setChecked(bSuc);
    if (!bSuc) {
        m_pUi->recordbtn->setToolTip(text(kTipStartRecord));
        return;
    }
    m_pUi->record_time->show();
    // A live timer marks a recording already being counted. A repeated success keeps it and the
    // seconds so far instead of starting a second timer.
    if (!m_pRecordTimer) {
        m_pRecordTimer = new QTimer(this);
        connect(m_pRecordTimer, SIGNAL(timeout()), this, SLOT(OnTimerOutFunc()));
        m_pRecordTimer->start(1000);
    }
    m_pUi->recordbtn->setToolTip(text(kTipStopRecord));
}

void CTransParentWnd::OnTimerOutFunc()
{
    ++m_nRecordSecs;
    // 3725 seconds give 3725 / 3600 = 1 hour, 125 / 60 = 2 minutes and 5 seconds, shown as
    // 01:02:05. The count is of timer ticks, not of the engine's recorded time.
    const int hours = m_nRecordSecs / 3600;
    const int minutes = m_nRecordSecs % 3600 / 60;
    const int seconds = m_nRecordSecs % 60;
    m_pUi->record_time->setText(tr("录制中 ") + QString::asprintf("%.2d:%.2d:%.2d", hours, minutes, seconds));
}

void CTransParentWnd::OnVolumeBtnClicked()
{
    // In a window that is not selected, a click changes only the button and its tip; the engine
    // hears of it when SetSoundActive(true) is called.
    if (m_pUi->volumebtn->isChecked()) {
        // Only the selected window plays its sound.
        if (m_pPlayWnd && m_pPlayWnd->IsWndSelected())
            SetSoundActive(true);
        m_pUi->volumebtn->setToolTip(text(kTipSoundOn));
    } else {
        SetSoundActive(false);
        m_pUi->volumebtn->setToolTip(text(kTipSoundOff));
    }
}

void CTransParentWnd::OnTalkBtnClicked()
{
    QCheckBox* talk = m_pUi->talkbtn;
    if (HasMenuPermission(MenuId::VoiceTalk, g_mapMenuPermission)) {
        if (HasWorker()) {
            CPlayThread* engine = m_pPlayWnd->GetPlayThread();
            if (talk->isChecked()) {
                // IsTalking() answers from this box, so it is cleared while the module is asked
                // about talks; otherwise this very click could be taken for a talk in progress. It
                // is checked again below if no window is talking.
                talk->setChecked(false);
                CLiveWall* module = m_pPlayWnd->GetMainWnd();
                if (module && module->HasVideoTalking()) {
                    // One window talks at a time: the others are closed, this one waits.
                    emit m_pPlayWnd->sigCloseAllVideoTalk(m_pPlayWnd->GetWndIndex());
                    talk->setToolTip(text(kTipStartTalk));
                    emit ShowBigMsgWndSignal(text(kTalkBusy), 1);
                } else {
                    talk->setChecked(true);
                    emit engine->TalkSig(true);
                    talk->setToolTip(text(kTipStopTalk));
                }
            } else {
                emit engine->TalkSig(false);
                talk->setToolTip(text(kTipStartTalk));
            }
        }
    } else if (HasWorker() && !talk->isChecked()) {
        // Stopping a talk needs no permission.
        emit m_pPlayWnd->GetPlayThread()->TalkSig(false);
        talk->setToolTip(text(kTipStartTalk));
    } else {
        emit ShowMsgWndSignal(text(kNoPermission));
        talk->setChecked(false);
        talk->setToolTip(text(kTipStartTalk));
    }
    RefreshPermissions();
}

void CTransParentWnd::OnTalkStateSlot(int code)
{
    // Code -1 ends the talk and is the only thing that hides the label again; StopTalk does not
    // touch it. Any other code shows the label and leaves the button as the click set it.
    if (code == -1) {
        m_pUi->talkbtn->setChecked(false);
        m_pUi->talkbtn->setToolTip(text(kTipStartTalk));
        m_pUi->talkWndLabel->hide();
    } else {
        m_pUi->talkWndLabel->show();
    }
}

void CTransParentWnd::OnPTZBtnClicked()
{
    if (HasMenuPermission(MenuId::Ptz, g_mapMenuPermission)) {
        if (m_pPlayWnd)
            emit m_pPlayWnd->ShowPTZWndSig();
    } else {
        emit ShowMsgWndSignal(text(kNoPermission));
    }
    RefreshPermissions();
}

void CTransParentWnd::OnVideoLevelChangedFunc(int index)
{
    // A choice closes the list, so the guard is lifted and leaving the bar can hide it again.
    m_bPopupOpen = false;
    if (m_pPlayWnd)
        m_pPlayWnd->transClkChgVdLvl(index, true);
}

void CTransParentWnd::HidePopUp(int index)
{
    Q_UNUSED(index);
    m_bPopupOpen = false;
}

void CTransParentWnd::OnCloseBtnClicked()
{
    if (m_pPlayWnd)
        emit m_pPlayWnd->StopPlaySig(true, false);
}

// ---- events ----

bool CTransParentWnd::eventFilter(QObject* watched, QEvent* event)
{
    const bool result = QDialog::eventFilter(watched, event);
    // The guard is set on the press, before the list opens, because the opening list can make the
    // pointer leave the bar, and leaveEvent would then hide it.
    if (watched == m_pUi->videolevel_comb && event->type() == QEvent::MouseButtonPress)
        m_bPopupOpen = true;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // Only direct children count: their geometry is in the bar's coordinates, which the mask
        // needs.
        if (watched != this && watched->parent() == this)
            UpdateHitMask();
        break;
    default:
        break;
    }
    return result;
}

void CTransParentWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        emit EscBtnPressedSSignal();
    // Not QDialog's handler: Esc must not reject the tool bar.
    QWidget::keyPressEvent(event);
}

void CTransParentWnd::leaveEvent(QEvent* event)
{
    // The open quality list lies outside the bar; moving into it is no leave.
    // Nor is moving onto the video between the controls (cut out by the mask);
    // moving onto a window of ours that lies over the video is.
    if (!m_bPopupOpen && !IsUnderPointer())
        hide();
    QDialog::leaveEvent(event);
}

void CTransParentWnd::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    UpdateHitMask();
}

void CTransParentWnd::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Compositing may have been switched on or off while the bar was hidden, so it is asked again
    // at each show.
    UpdateBacks();
    UpdateHitMask();
}

// The one list behind the event filter, the solid backs and the mask. A new direct child of the
// bar has to be added here, or the mask cuts it out and it can be neither seen nor clicked.
QList<QWidget*> CTransParentWnd::Controls() const
{
    return {m_pUi->record_time, m_pUi->talkWndLabel, m_pUi->videolevel_comb, m_pUi->closebtn, m_pUi->app_widget};
}

void CTransParentWnd::UpdateBacks()
{
    const bool solid = !DesktopWindows::composited();
    // Skips the work when nothing changed, as this runs at each show.
    if (solid == m_bSolidBacks)
        return;
    m_bSolidBacks = solid;
    DesktopWindows::setSolidBacks(Controls(), solid);
}

void CTransParentWnd::UpdateHitMask()
{
    QRegion shape;
    for (QWidget* part : Controls()) {
        // isVisibleTo ignores whether the bar itself is shown, so the mask is also right when it
        // is computed while the bar is hidden; isVisible would then leave out every control.
        if (part->isVisibleTo(this))
            shape += part->geometry();
    }
    if (shape.isEmpty())
        shape = QRegion(0, 0, 1, 1); // an empty mask would mean no mask at all
    setMask(shape);
}
