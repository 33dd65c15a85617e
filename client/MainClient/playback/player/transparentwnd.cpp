/*
 * Turns clicks on a pane's floating bar into signals of its engine or calls of the pane, and keeps
 * the bar's buttons, labels and window shape in step with the answers. A click handler runs after
 * Qt has flipped the button, so it reads the new state, applies the rules between the controls and
 * unchecks the button again on a refusal. Recording takes two steps: the click only asks the
 * engine, and the clock starts when the engine reports the file. The owner may be gone at any
 * time, so code that reaches the pane or its engine tests for null first.
 */
#include "transparentwnd.h"

#include "childwndplay.h"
#include "httpclient.h"
#include "moduleglobals.h"
#include "playthread.h"
#include "recallconstants.h"
#include "speedctlwnd.h"
#include "ui_transparentwnd.h"

#include "desktopwindows.h"

#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>

#include <cstdio>

using namespace RecallConstants;

namespace {

const char kRecordIdle[] = "录制中 00:00:00";

// The user's menu permissions as they stand at the click.
bool permitted(int menuId)
{
    // The map is copied so that find() and end() belong to the same object. Having the id in the
    // map is what grants the permission; the stored value is not looked at.
    const std::map<int, MENU_PERMISSION> permissions = g_mapMenuPermission;
    return permissions.find(menuId) != permissions.end();
}

} // namespace

CTransParentWnd::CTransParentWnd(CChildWndPlay* owner, QWidget* parent)
    : QDialog(parent)
    , m_pUi(new Ui::TransParentWidget)
    , m_pOwner(owner)
    , m_nLocOrCld(kDeviceStorage)
{
    m_pUi->setupUi(this);
    setAutoFillBackground(true);
    // The bar is the program's alone and takes no focus: no window manager
    // places or focuses it, and keys typed while the pointer crosses a pane
    // stay with the window that has them.
    setWindowFlags(Qt::CustomizeWindowHint | Qt::FramelessWindowHint | Qt::Dialog | Qt::WindowDoesNotAcceptFocus
                   | Qt::BypassWindowManagerHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
    DesktopWindows::makeHover(this, owner);
    m_pRecTimer = nullptr;
    m_nRecSecs = 0;
    m_bPaused = false;

    m_pUi->record_time->setText(text(kRecordIdle));
    m_pUi->record_widget->hide();
    m_pUi->closebtn->show();
    m_pUi->app_widget->show();
    // Must exist before SetSimpleBar() below, which hides it without a null test.
    m_pSpeedWnd = new speedCtlWnd(this);
    m_pSpeedWnd->hide();
    SetSimpleBar(true);
    m_pUi->rgtTopWgt->show();
    m_pUi->clsAndIdxWgt->show();
    m_pUi->recordbtn->setChecked(false);

    connect(m_pUi->closebtn, &QPushButton::clicked, this, &CTransParentWnd::OnCloseBtnClicked);
    connect(m_pUi->capturebtn, &QPushButton::clicked, this, &CTransParentWnd::OnCapturePicFunc);
    connect(m_pUi->recordbtn, &QCheckBox::clicked, this, &CTransParentWnd::OnRecordBtnClicked);
    // The one button followed by toggled: its tooltip then also changes when code calls
    // setChecked(). The others use clicked, which Qt emits for the user's clicks and not for
    // setChecked(), so code can reset a button without running its handler, but must set the
    // tooltip itself.
    connect(m_pUi->recordbtn, &QCheckBox::toggled, this, &CTransParentWnd::slot_OnRecordbtnStateChged);
    connect(m_pUi->volumebtn, &QCheckBox::clicked, this, &CTransParentWnd::OnVolumeBtnClicked);
    connect(m_pUi->playbtn, &QCheckBox::clicked, this, &CTransParentWnd::OnPlayBtnClicked);
    connect(m_pUi->switchBut, &QCheckBox::clicked, this, &CTransParentWnd::slot_locOrCldChged);
    connect(m_pUi->zoomInBtn, &QCheckBox::clicked, this, &CTransParentWnd::OnElecZoomInClicked);
    connect(m_pUi->speedCtrlBtn, &QCheckBox::clicked, this, &CTransParentWnd::OnSpeedCtlBtnClicked);
    connect(this, &CTransParentWnd::SetPlayBtnStatus, this, &CTransParentWnd::OnPlayBtnStatusFunc);
    if (owner) {
        if (CPlayThread* engine = owner->GetPlayThread()) {
            connect(engine, &CPlayThread::PauseSignal, this, &CTransParentWnd::OnPauseSigSlot);
            connect(engine, &CPlayThread::sigRecFileStart, this, &CTransParentWnd::slot_OnRecFileStart);
        }
        connect(this, &CTransParentWnd::ShowMsgWndSignal, owner, &CChildWndPlay::ShowTipMsg);
        // Queued: the pane may end this bar while it switches; not inside the bar's own click.
        connect(this, &CTransParentWnd::sigChgLocOrCld, owner, &CChildWndPlay::slot_chgLocOrCld,
                Qt::QueuedConnection);
    }
    m_pUi->capturebtn->setToolTip(QStringLiteral("拍照"));
    m_pUi->recordbtn->setToolTip(QStringLiteral("开始录像"));
    m_pUi->volumebtn->setToolTip(QStringLiteral("取消静音"));
    m_pUi->playbtn->setToolTip(QStringLiteral("暂停"));
    m_pUi->zoomInBtn->setToolTip(QStringLiteral("开启电子放大"));
    m_pUi->speedCtrlBtn->setToolTip(QStringLiteral("开启倍速播放"));
    m_bRecording = false;

    m_pUi->switchBut->setChecked(false);
    // Ends in UpdateHitMask(), so the first window shape is cut before the bar is ever shown.
    SetZoomValue(QString(), false);
    connect(m_pSpeedWnd, &speedCtlWnd::signalScaleChanged, this, &CTransParentWnd::slot_OnPlaybackScaleChanged);
}

bool CTransParentWnd::ShowAtPointer()
{
    return DesktopWindows::showHover(this);
}

bool CTransParentWnd::ShowUncovered()
{
    return DesktopWindows::showHover(this, false);
}

bool CTransParentWnd::IsUnderPointer() const
{
    return DesktopWindows::hoverUnderPointer(this);
}

// After ReleaseOwner(), or once the pane itself is gone, the owner is null and its speed flag is
// left alone. Deleting m_pUi frees only the structure of pointers; the widgets, the speed list and
// the record timer are Qt children and go with the bar.
CTransParentWnd::~CTransParentWnd()
{
    if (m_pOwner)
        m_pOwner->SetScaleSpeedFlag(false);
    delete m_pUi;
}

// The engine has to be disconnected while the owner is still set, because it is reached through
// the owner. disconnect() then drops the links from the bar's own signals, but not those from the
// buttons to the bar: a late click still runs its handler, which finds no owner.
void CTransParentWnd::ReleaseOwner()
{
    if (m_pOwner && m_pOwner->GetPlayThread())
        m_pOwner->GetPlayThread()->disconnect(this);
    disconnect();
    m_pOwner = nullptr;
}

// Null without an owner as well as with an owner that has no engine, so callers test this one
// result for both.
CPlayThread* CTransParentWnd::Engine() const
{
    return m_pOwner ? m_pOwner->GetPlayThread() : nullptr;
}

// The click handlers call this after their own check, so the answer counts from a later click on
// and not for the one being handled.
void CTransParentWnd::RefreshPermissions()
{
    if (CHttpClient* client = CHttpClient::getInstance())
        client->HttpGetUserPermission();
}

// ---- the pane's operations ----

void CTransParentWnd::SetWndIdx(QString idx)
{
    m_pUi->wndIdxLbl->setText(idx);
}

void CTransParentWnd::SetLocOrCld(int nLocOrCld)
{
    m_nLocOrCld = nLocOrCld;
    if (nLocOrCld == kDeviceStorage || nLocOrCld == kCloud)
        m_pUi->switchBut->setChecked(nLocOrCld == kCloud);
}

// The reduced bar hides controls without ending what they stand for. The full bar rebuilds them
// from m_bRecording and the zoom and speed buttons: a clip that started while the bar was reduced
// shows its running time as soon as the full bar returns.
void CTransParentWnd::SetSimpleBar(bool simple)
{
    if (simple) {
        m_pUi->wndIdxLbl->show();
        m_pUi->closebtn->hide();
        m_pUi->app_widget->hide();
        if (m_pUi->record_widget->isVisible())
            m_pUi->record_widget->hide();
        m_bFullBar = false;
        m_pUi->lab_zoomValue->hide();
        m_pSpeedWnd->hide();
    } else {
        m_pUi->wndIdxLbl->hide();
        m_pUi->closebtn->show();
        m_pUi->app_widget->show();
        if (m_bRecording)
            m_pUi->record_widget->show();
        m_bFullBar = true;
        if (m_pUi->zoomInBtn->isChecked())
            m_pUi->lab_zoomValue->show();
        if (m_pUi->speedCtrlBtn->isChecked())
            m_pSpeedWnd->show();
    }
    UpdateHitMask();
}

void CTransParentWnd::SetPlaySound(bool active)
{
    // The engine gets 0 for sound on and 1 for sound off. Active with a checked button gives 0; an
    // inactive pane gives 1 even if its button is checked, and the button keeps the user's choice
    // for the next selection.
    if (CPlayThread* engine = Engine())
        emit engine->VolumeChangeSig(active && m_pUi->volumebtn->isChecked() ? 0 : 1);
}

void CTransParentWnd::SetZoomValue(QString value, bool show)
{
    if (show) {
        m_pUi->lab_zoomValue->setText(value);
        // On the reduced bar only the text is stored; SetSimpleBar(false) shows it later if the
        // zoom button is checked.
        if (m_bFullBar)
            m_pUi->lab_zoomValue->show();
    } else {
        m_pUi->lab_zoomValue->hide();
    }
    UpdateHitMask();
}

void CTransParentWnd::CloseSpeedMode()
{
    // setChecked() emits no clicked, so the handler is called by hand to clear the pane's flag,
    // reset the scale and hide the list.
    m_pUi->speedCtrlBtn->setChecked(false);
    OnSpeedCtlBtnClicked();
}

void CTransParentWnd::CloseElecZoom()
{
    m_pUi->zoomInBtn->setChecked(false);
    OnElecZoomInClicked();
}

// ---- pause ----

void CTransParentWnd::OnPlayBtnClicked()
{
    CPlayThread* engine = Engine();
    if (!engine)
        return;
    // Checked means paused. The click has already flipped the button, so unchecked here means that
    // the user wants playback to go on.
    if (!m_pUi->playbtn->isChecked()) {
        m_pUi->playbtn->setToolTip(QStringLiteral("暂停"));
        emit engine->PlayOrResumeSig(false);
    } else if (m_pUi->recordbtn->isChecked()) {
        emit ShowMsgWndSignal(QStringLiteral("当前录制中，无法暂停回放，请先结束录制"), 1);
        m_pUi->playbtn->setChecked(false);
    } else {
        m_pUi->playbtn->setToolTip(QStringLiteral("播放"));
        emit engine->PlayOrResumeSig(true);
    }
}

// Only mirrors a state decided elsewhere; nothing is sent to the engine, unlike in
// OnPlayBtnClicked().
void CTransParentWnd::OnPlayBtnStatusFunc(bool isChecked)
{
    m_pUi->playbtn->setChecked(isChecked);
    m_pUi->playbtn->setToolTip(isChecked ? QStringLiteral("播放") : QStringLiteral("暂停"));
}

void CTransParentWnd::OnPauseSigSlot(bool flag)
{
    // Follows the engine's report, not the pause button. OnTimerOutFunc() reads it to hold the
    // recording clock.
    m_bPaused = flag;
}

// ---- snapshot ----

void CTransParentWnd::OnCapturePicFunc()
{
    if (!permitted(kMenuSnapshot)) {
        emit ShowMsgWndSignal(QStringLiteral("操作无权限"), 1);
    } else if (CPlayThread* engine = Engine()) {
        emit engine->CapturePigureSig(-1);
    }
    RefreshPermissions();
}

// ---- recording ----

void CTransParentWnd::EndRecording()
{
    // Also runs when no clip is being recorded: the timer is tested first, and the engine gets the
    // stop signal either way. The record button is not touched here, so a caller that was not
    // started by a click on it unchecks it itself.
    m_bRecording = false;
    if (m_pRecTimer) {
        m_pRecTimer->stop();
        delete m_pRecTimer;
        m_pRecTimer = nullptr;
    }
    m_nRecSecs = 0;
    m_pUi->record_time->setText(text(kRecordIdle));
    m_pUi->record_widget->hide();
    UpdateHitMask();
    if (CPlayThread* engine = Engine())
        emit engine->RecordVideoStopSig();
}

void CTransParentWnd::OnRecordBtnClicked()
{
    const bool checked = m_pUi->recordbtn->isChecked();
    if (checked && m_pUi->playbtn->isChecked()) {
        emit ShowMsgWndSignal(QStringLiteral("当前回放暂停中，无法录制，请先开始回放"), 1);
        m_pUi->recordbtn->setChecked(false);
        return;
    }
    if (permitted(kMenuLocalRecord)) {
        if (checked) {
            CPlayThread* engine = Engine();
            // While the pane is loading, the button goes back to unchecked but the request is
            // still sent; slot_OnRecFileStart() checks the button once the file has started. An
            // engine implies an owner, so m_pOwner can be used after the first test.
            if (!engine || m_pOwner->IsLoading())
                m_pUi->recordbtn->setChecked(false);
            if (engine)
                emit engine->RecordVideoStartSig();
        } else {
            EndRecording();
        }
    } else {
        m_bRecording = false;
        // The timer exists only while a clip runs. A user whose permission was withdrawn during a
        // recording can therefore still end it, while a new one is refused.
        if (m_pRecTimer) {
            EndRecording();
        } else {
            emit ShowMsgWndSignal(QStringLiteral("操作无权限"), 1);
            m_pUi->recordbtn->setChecked(false);
        }
    }
    RefreshPermissions();
}

// The engine's answer to RecordVideoStartSig. A failure just unchecks the button and leaves the
// clock alone.
void CTransParentWnd::slot_OnRecFileStart(bool bSuc)
{
    m_pUi->recordbtn->setChecked(bSuc);
    if (!bSuc)
        return;
    m_bRecording = true;
    if (m_bFullBar)
        m_pUi->record_widget->show();
    // A second success during a running clip keeps the timer and its count, so the clock neither
    // restarts nor runs at double speed.
    if (!m_pRecTimer) {
        m_pRecTimer = new QTimer(this);
        connect(m_pRecTimer, &QTimer::timeout, this, &CTransParentWnd::OnTimerOutFunc);
        m_pRecTimer->start(1000);
    }
    UpdateHitMask();
}

// Counts timer ticks, leaving out those during a pause. 3725 seconds give 3725 / 3600 = 1, 125 /
// 60 = 2 and 3725 % 60 = 5, shown as 01:02:05. From 100 hours on the first field simply grows
// wider, for which the buffer has room.
void CTransParentWnd::OnTimerOutFunc()
{
    if (m_bPaused)
        return;
    ++m_nRecSecs;
    char time[32];
    std::snprintf(time, sizeof time, "%.2d:%.2d:%.2d", m_nRecSecs / 3600, m_nRecSecs % 3600 / 60, m_nRecSecs % 60);
    m_pUi->record_time->setText(QStringLiteral("录制中 ") + QString::fromLatin1(time));
}

void CTransParentWnd::StopRecord()
{
    m_pUi->recordbtn->setChecked(false);
    EndRecording();
}

void CTransParentWnd::slot_OnRecordbtnStateChged(bool checked)
{
    m_pUi->recordbtn->setToolTip(checked ? QStringLiteral("停止录像") : QStringLiteral("开始录像"));
}

// ---- sound ----

void CTransParentWnd::OnVolumeBtnClicked()
{
    if (m_pUi->volumebtn->isChecked()) {
        // A pane that is not selected stays silent; the checked button takes effect when
        // SetPlaySound(true) is next called.
        if (m_pOwner && m_pOwner->IsSelected())
            SetPlaySound(true);
        m_pUi->volumebtn->setToolTip(QStringLiteral("开启静音"));
    } else {
        SetPlaySound(false);
        m_pUi->volumebtn->setToolTip(QStringLiteral("取消静音"));
    }
}

// ---- electronic zoom ----

void CTransParentWnd::OnElecZoomInClicked()
{
    if (!m_pOwner)
        return;
    if (!m_pUi->zoomInBtn->isChecked()) {
        m_pOwner->SetElecZoom(false);
        m_pUi->zoomInBtn->setToolTip(QStringLiteral("开启电子放大"));
        return;
    }
    // Asked before this pane's own zoom is turned on. A count of 1 already means that the one
    // allowed place is taken. Turning zoom off, above, needs no such test.
    int count = 0;
    m_pOwner->GetElecZoomPaneNum(count);
    if (count >= 1) {
        emit ShowMsgWndSignal(QStringLiteral("只支持一路回放电子放大"), 1);
        m_pUi->zoomInBtn->setChecked(false);
        return;
    }
    emit ShowMsgWndSignal(QStringLiteral("使用鼠标滚轮可以进行画面的放大缩小"), 0);
    m_pOwner->SetElecZoom(true);
    m_pUi->zoomInBtn->setToolTip(QStringLiteral("取消电子放大"));
}

// ---- speed ----

void CTransParentWnd::OnSpeedCtlBtnClicked()
{
    if (!m_pOwner) {
        m_pUi->speedCtrlBtn->setChecked(false);
        return;
    }
    if (!m_pUi->speedCtrlBtn->isChecked()) {
        m_pOwner->SetScaleSpeedFlag(false);
        m_pSpeedWnd->resetScale();
        PlaceSpeedList();
        return;
    }
    // Only device storage is asked whether it can play fast; cloud playback goes straight to the
    // count. A result other than 0 means the ability could not be found out, which is reported
    // apart from a plain no.
    if (m_nLocOrCld == kDeviceStorage) {
        bool fast = false;
        if (m_pOwner->GetFastPlayAbility(&fast) != 0) {
            emit ShowMsgWndSignal(QStringLiteral("获取快放能力失败"), 1);
            m_pUi->speedCtrlBtn->setChecked(false);
            return;
        }
        if (!fast) {
            emit ShowMsgWndSignal(QStringLiteral("不支持快放"), 1);
            m_pUi->speedCtrlBtn->setChecked(false);
            return;
        }
    }
    int count = 0;
    m_pOwner->GetScaleSpeedPaneNum(count);
    if (count >= 1) {
        emit ShowMsgWndSignal(QStringLiteral("只支持一路倍速回放"), 1);
        m_pUi->speedCtrlBtn->setChecked(false);
        return;
    }
    // Set only after the count, so this request is not refused because of its own flag.
    m_pOwner->SetScaleSpeedFlag(true);
    PlaceSpeedList();
}

void CTransParentWnd::PlaceSpeedList()
{
    if (!m_pSpeedWnd)
        return;
    if (!m_pUi->speedCtrlBtn->isChecked()) {
        m_pSpeedWnd->hide();
        m_pUi->speedCtrlBtn->setToolTip(QStringLiteral("开启倍速播放"));
        UpdateHitMask();
        return;
    }
    m_pUi->speedCtrlBtn->setToolTip(QStringLiteral("取消倍速播放"));
    m_pSpeedWnd->setLocOrCld(m_nLocOrCld);
    // The list is centred over the button, 15 pixels above it. With the button at (400, 600) and
    // 30 wide, and a list of 80 by 120, x = 400 + 15 - 40 = 375 and y = 600 - 120 - 15 = 465. The
    // list is a child of the bar, so the global point is mapped back before the move.
    const QPoint button = m_pUi->speedCtrlBtn->mapToGlobal(QPoint(0, 0));
    const int x = int(button.x() + m_pUi->speedCtrlBtn->width() / 2.0 - m_pSpeedWnd->width() / 2.0);
    const int y = button.y() - m_pSpeedWnd->height() - 15;
    m_pSpeedWnd->move(mapFromGlobal(QPoint(x, y)));
    if (m_bFullBar)
        m_pSpeedWnd->show();
    UpdateHitMask();
}

void CTransParentWnd::slot_OnPlaybackScaleChanged(int nScale)
{
    if (!m_pOwner)
        return;
    // Choosing a speed while paused resumes playback first: the button is unchecked and its
    // handler run by hand, which sends the resume signal before the new scale is set.
    if (m_pUi->playbtn->isChecked()) {
        m_pUi->playbtn->setChecked(false);
        OnPlayBtnClicked();
    }
    m_pOwner->SetPlayBackScale(nScale);
}

// ---- source, close, keys, wheel ----

void CTransParentWnd::slot_locOrCldChged()
{
    m_nLocOrCld = m_pUi->switchBut->isChecked() ? kCloud : kDeviceStorage;
    emit sigChgLocOrCld(m_nLocOrCld);
}

void CTransParentWnd::OnCloseBtnClicked()
{
    hide();
    // A local guarded pointer, because stopping the pane may delete this bar and m_pOwner with it.
    // It also turns null if the pane itself goes away during SetClosed().
    QPointer<CChildWndPlay> pane = m_pOwner;
    if (!pane)
        return;
    pane->SetClosed(true);
    if (pane)
        pane->StopPlay();
}

void CTransParentWnd::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_pOwner)
        emit m_pOwner->sigEscPressedSSignal();
    // Not QDialog's handler: Esc must not reject the bar.
    QWidget::keyPressEvent(event);
}

void CTransParentWnd::wheelEvent(QWheelEvent* event)
{
    // The position is passed in screen coordinates, since the bar and the pane have different
    // origins.
    if (m_pOwner)
        m_pOwner->WheelZoomAt(event->globalPosition().toPoint(), event->angleDelta().y());
    event->accept();
}

void CTransParentWnd::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Checked at each show, so a compositor that was started or ended meanwhile is noticed here.
    // The speed list is placed anew as well, because its position derives from where the button is
    // now.
    UpdateBacks();
    PlaceSpeedList();
    UpdateHitMask();
}

void CTransParentWnd::UpdateBacks()
{
    const bool solid = !DesktopWindows::composited();
    if (solid == m_bSolidBacks)
        return;
    m_bSolidBacks = solid;
    DesktopWindows::setSolidBacks({m_pUi->record_widget, m_pUi->wndIdxLbl, m_pUi->lab_zoomValue, m_pUi->app_widget}, solid);
}

void CTransParentWnd::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    UpdateHitMask();
}

void CTransParentWnd::UpdateHitMask()
{
    QRegion shape;
    const QWidget* parts[] = {m_pUi->record_widget, m_pUi->switchBut, m_pUi->closebtn, m_pUi->wndIdxLbl,
                              m_pUi->lab_zoomValue, m_pUi->app_widget, m_pSpeedWnd};
    for (const QWidget* part : parts) {
        // isVisibleTo() tells whether a part would show once the bar does, so the mask also comes
        // out right while the bar is hidden, as in the constructor; isVisible() would be false for
        // every part then. mapTo() is needed because parts may be nested in other widgets, while
        // the mask is in the bar's coordinates.
        if (part && part->isVisibleTo(this))
            shape += QRect(part->mapTo(this, QPoint(0, 0)), part->size());
    }
    if (shape.isEmpty())
        shape = QRegion(0, 0, 1, 1); // an empty mask would mean no mask at all
    setMask(shape);
}
