// CRecallView: the pane grid, layouts, selection, full screen and the
// commands of the control bar.

#include "recallview.h"
#include "ui_recallview.h"

#include "calendarwnd.h"
#include "childwndplay.h"
#include "clddownwnd.h"
#include "desktopwindows.h"
#include "esctipwnd.h"
#include "httpclient.h"
#include "modaltipwnd.h"
#include "moduleglobals.h"
#include "orgcamwnd.h"
#include "plaintooltip.h"
#include "playthread.h"
#include "recallconstants.h"
#include "recalllog.h"
#include "recalltipmsg.h"
#include "splitwnd.h"
#include "transparentwnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {

// Interval of the timer in AfterPaneStopped. A pane that stops is noticed on the next tick, so the
// follow-up starts about 10 ms late at worst, while m_nStopWaitMs sets the overall limit.
const int kStopPollMs = 10;

} // namespace

// Fills m_pVecChildWnd so that a pane's position there equals its window number. The rest of the
// class addresses panes by that zero-based index, so the order must not change afterwards.
void CRecallView::CreatePlayWnd()
{
    for (int i = 0; i < kPaneCount; ++i) {
        auto* pane = new CChildWndPlay(this, m_pUi->videoarea_widget);
        connect(pane, &CChildWndPlay::sigSelPlayWnd, this, &CRecallView::slot_selWnd);
        connect(pane, &CChildWndPlay::sigHdOrgWgt, m_pLeftWidget, &COrgCamWnd::slot_hideAllSubOrgWgt);
        connect(pane, &CChildWndPlay::sigEscPressedSSignal, this, &CRecallView::slot_escKeyPressed);
        pane->SetWndNum(i);
        pane->SetPlayDate(QDate::currentDate());
        pane->SetParentHwnd(m_hParentWnd);
        // Panes start hidden; SetCurrentLayout shows as many as the split mode asks for.
        pane->hide();
        m_pVecChildWnd.append(pane);
    }
}

// Rebuilds the grid from m_strSpltMode, then brings the overlay bars and the selection in line
// with it. It also serves as the way back from FullScreenOnePlayWnd, which leaves m_strSpltMode
// alone.
void CRecallView::SetCurrentLayout()
{
    emit WndSizeChangedSignal();
    // A widget holds one layout at a time, so the old one has to go before the new grid can be
    // installed. Deleting a layout does not delete the panes in it.
    delete m_pUi->videoarea_widget->layout();
    auto* grid = new QGridLayout(m_pUi->videoarea_widget);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    // Only the first and last characters count: "2x2" gives a = 2, b = 2 and n = 4. Each side must
    // therefore be a single digit. Text without digits gives n = 0, which hides all panes and
    // never reaches the division by a.
    const int a = m_strSpltMode.left(1).toInt();
    const int b = m_strSpltMode.right(1).toInt();
    const int n = a * b;
    for (int i = 0; i < m_pVecChildWnd.size(); ++i) {
        CChildWndPlay* pane = m_pVecChildWnd.at(i);
        if (i < n) {
            // Filled row by row with a as the number of columns: with a = 2, pane 3 goes to row 1,
            // column 1.
            grid->addWidget(pane, i / a, i % a, 1, 1);
            // isHidden() looks at the pane's own flag. isVisible() would also be false while the
            // surrounding window is not on screen.
            if (pane->isHidden())
                pane->show();
        } else if (pane->isVisible() || !pane->isHidden()) {
            pane->hide();
        }
    }
    // A second pass, because the bars depend on panes that are already placed and shown or hidden.
    for (int i = 0; i < m_pVecChildWnd.size(); ++i) {
        CChildWndPlay* pane = m_pVecChildWnd.at(i);
        CTransParentWnd* bar = pane->GetTransParentWnd();
        if (a == 1 && b == 1) {
            if (i == 0)
                pane->SetVideoAlign(2);
            else if (bar && pane->IsPlaying())
                bar->hide();
        } else if (a == 2 && b == 2) {
            // In 2x2 the even panes form the left column and get 0, the odd ones the right column
            // and get 1. A pane shown alone gets 2.
            pane->SetVideoAlign(i % 2 == 0 ? 0 : 1);
            if (i > 0 && pane->isVisible() && pane->IsPlaying() && m_nIfExpOrg == 0 && bar) {
                pane->MoveTransWnd();
                if (m_nCldWndShow != 1)
                    bar->ShowUncovered();
            }
        }
    }
    // The same count serves rows and columns, so the stretch fits square splits such as 1x1 and
    // 2x2.
    SetGridLayoutStretch(a);
    // The selection must stay on a pane that is shown. Going from 2x2 to 1x1 with pane 3 selected
    // gives n = 1, and pane 0 takes over.
    if (m_nCurrentWnd >= n) {
        m_nCurrentWnd = 0;
        if (!m_pVecChildWnd.isEmpty())
            OnWhichPlayWndClickedFunc(m_pVecChildWnd.first()->GetCameraInfo(), 0);
    }
    m_nShowWndNum = n;
    HasVideoPlaying();
}

// Gives the first n rows and columns an equal share and sets the others, up to five, back to 0.
// The reset matters when the grid is reused: stretch left on an empty row would still claim space.
void CRecallView::SetGridLayoutStretch(int n)
{
    auto* grid = qobject_cast<QGridLayout*>(m_pUi->videoarea_widget->layout());
    if (!grid)
        return;
    for (int i = 0; i < 5; ++i) {
        grid->setRowStretch(i, i < n ? 1 : 0);
        grid->setColumnStretch(i, i < n ? 1 : 0);
    }
}

// Lets one pane fill the area by reusing the current grid. Split mode and pane count stay as they
// are, so a later SetCurrentLayout restores the former arrangement. Without a grid, or with an
// index outside the panes, nothing changes.
void CRecallView::FullScreenOnePlayWnd(int index)
{
    auto* grid = qobject_cast<QGridLayout*>(m_pUi->videoarea_widget->layout());
    if (!grid || index < 0 || index >= m_pVecChildWnd.size())
        return;
    // removeWidget only takes a pane out of the layout; it stays alive and visible, which is why
    // the other panes are hidden separately below.
    for (CChildWndPlay* pane : m_pVecChildWnd)
        grid->removeWidget(pane);
    SetGridLayoutStretch(1);
    CChildWndPlay* shown = m_pVecChildWnd.at(index);
    grid->addWidget(shown, 0, 0, 1, 1);
    shown->SetVideoAlign(2);
    shown->show();
    for (CChildWndPlay* pane : m_pVecChildWnd)
        if (pane != shown)
            pane->hide();
    for (CChildWndPlay* pane : m_pVecChildWnd) {
        CTransParentWnd* bar = pane->GetTransParentWnd();
        if (!bar)
            continue;
        // Only the enlarged pane may keep its bar, and not while m_nIfExpOrg is set or the
        // download window is up.
        if (pane != shown || m_nIfExpOrg != 0 || m_nCldWndShow == 1) {
            bar->hide();
        } else if (pane->IsPlaying()) {
            pane->MoveTransWnd();
            bar->SetSimpleBar(true);
            bar->ShowUncovered();
        }
    }
}

// The mode must be stored first: setTmSldHgt and SetCurrentLayout both read m_strSpltMode rather
// than take it as an argument.
void CRecallView::OnSpltWndSlot(QString text)
{
    m_strSpltMode = text;
    m_pUi->splitwindow_btn->setText(text);
    m_pUi->splitwindow_btn->setChecked(false);
    setTmSldHgt(true);
    SetCurrentLayout();
}

// Selects one pane and shows its camera in the control bar. The camera argument is ignored and the
// data is read from the pane itself, so callers need only get the index right.
void CRecallView::OnWhichPlayWndClickedFunc(camera_information, int index)
{
    for (int i = 0; i < m_pVecChildWnd.size(); ++i) {
        CChildWndPlay* pane = m_pVecChildWnd.at(i);
        CTransParentWnd* bar = pane->GetTransParentWnd();
        if (i == index) {
            pane->SetSelected(true);
            setCurSelToTmSld(i);
            // Sound follows the selection: this bar gets true and the others false, so at most one
            // pane is set to play sound.
            if (bar)
                bar->SetPlaySound(true);
            m_nCurrentWnd = i;
        } else {
            pane->SetSelected(false);
            if (bar)
                bar->SetPlaySound(false);
        }
    }
    CChildWndPlay* pane = Pane(m_nCurrentWnd);
    if (!pane)
        return;
    const CAMERA_INFORMATION cam = pane->GetCameraInfo();
    // An empty serial marks a pane without a camera, so the labels are cleared instead of keeping
    // the previous pane's text.
    if (cam.deviceSerial.empty()) {
        m_pUi->selDevNameLbl->clear();
        m_pUi->selDevOrgLbl->clear();
        m_pUi->trustLab->hide();
        return;
    }
    const QString name = QString::fromLocal8Bit(cam.channelName.c_str());
    // The label is cut at kMaxNameChars and gets three dots; the tooltip keeps the full name.
    m_pUi->selDevNameLbl->setText(name.size() > kMaxNameChars ? name.left(kMaxNameChars) + QStringLiteral("...")
                                                              : name);
    m_pUi->selDevNameLbl->setToolTip(PlainTextToolTip(name));
    m_pUi->trustLab->setVisible(cam.isTrust);
    if (!cam.strOrgPath.isEmpty())
        m_pUi->selDevOrgLbl->setText(cam.strOrgPath);
}

void CRecallView::setShowCamPos(QString text)
{
    QLabel* label = m_pUi->selDevOrgLbl;
    // Keeps the label at least 121 pixels wide, because the width is the limit for the elision
    // below and a collapsed label would leave almost no text.
    if (label->width() <= 120)
        label->resize(121, label->height());
    const QFontMetrics metrics(label->font());
    // Text exactly as wide as the label still counts as fitting. Longer text is shortened on the
    // right and stays readable in the tooltip.
    if (metrics.horizontalAdvance(text) > label->width()) {
        label->setText(metrics.elidedText(text, Qt::ElideRight, label->width()));
        label->setToolTip(PlainTextToolTip(text));
    } else {
        label->setText(text);
    }
}

// Toggles between one enlarged pane and the grid. m_bOneWndFull holds the state before the click,
// so it is tested first and flipped last.
void CRecallView::OnWhichPlayWndDoubleClickedFunc(camera_information tCamInfo, int index)
{
    emit WndSizeChangedSignal();
    // Selecting first updates m_nCurrentWnd, which decides the pane to enlarge.
    if (index != m_nCurrentWnd)
        OnWhichPlayWndClickedFunc(tCamInfo, index);
    if (m_bOneWndFull)
        SetCurrentLayout();
    else
        FullScreenOnePlayWnd(m_nCurrentWnd);
    m_bOneWndFull = !m_bOneWndFull;
}

// Runs a follow-up once the pane has stopped, without blocking the event loop. It does not stop
// the pane; callers do that beforehand. If the pane is null or already stopped, the follow-up runs
// before this method returns, otherwise later from the timer. Replacing a pending wait drops its
// follow-up without running it.
void CRecallView::AfterPaneStopped(CChildWndPlay* pane, std::function<void()> then)
{
    // One wait at a time, never nested: a newer request replaces the pending one.
    delete m_pStopWait;
    if (!pane || !pane->IsVideoStarted()) {
        then();
        return;
    }
    // Parented to the view, so the wait ends with it and cannot call back into a destroyed view.
    auto* poll = new QTimer(this);
    m_pStopWait = poll;
    auto* clock = new QElapsedTimer;
    clock->start();
    QPointer<CChildWndPlay> target(pane);
    // The lambdas only copy the clock's pointer. Tying the release to the timer's destruction
    // frees it both when the wait ends normally and when a newer request deletes the timer.
    connect(poll, &QTimer::destroyed, [clock] { delete clock; });
    connect(poll, &QTimer::timeout, this, [this, poll, clock, target, then] {
        // Three things end the wait: the pane is gone, it has stopped, or the time limit has
        // passed. After a timeout the follow-up still runs, with a log entry.
        if (target && target->IsVideoStarted() && clock->elapsed() < m_nStopWaitMs)
            return;
        if (target && target->IsVideoStarted())
            RECALL_LOG(3, "CRecallView::AfterPaneStopped", "pane %d did not stop in %d ms", target->GetWndNum(),
                       m_nStopWaitMs);
        // This code runs inside the timer's own signal, so deletion is deferred. m_pStopWait is
        // cleared before the follow-up because that may start a new wait, which would otherwise
        // delete this timer while it is still executing.
        poll->deleteLater();
        m_pStopWait = nullptr;
        then();
    });
    poll->start(kStopPollMs);
}

// Opens a camera in the selected pane, which ends in the calendar rather than in playback.
// m_pLastOpenWnd and m_tCurCamInfo carry the choice over to OnReopenInOneWndSlot, which starts
// playing for type 0.
void CRecallView::OnDevItemDbClicked(QVariant camInfo, int)
{
    // canConvert also accepts types that merely have a conversion, so the second test insists on
    // the exact type.
    if (!camInfo.canConvert<camera_information>() || camInfo.userType() != qMetaTypeId<camera_information>())
        return;
    CChildWndPlay* pane = Pane(m_nCurrentWnd);
    if (!pane)
        return;
    const CAMERA_INFORMATION cam = camInfo.value<camera_information>();
    m_pLastOpenWnd = pane;
    // Keyed by the zero-based pane index, which slot_qmlCalendBtnClked and OnReopenInOneWndSlot
    // use for lookup.
    m_mapOpenedWnd.insert(m_nCurrentWnd, pane);
    m_tCurCamInfo = cam;
    // Fixed now, because the user may select another pane while the old video is stopping.
    const int index = m_nCurrentWnd;
    auto open = [this, cam, index] {
        // Tested only when the follow-up runs, so it reflects the state after the pane's previous
        // video was asked to stop.
        if (bIfFindInHasPlayingMap(cam.id)) {
            auto* tip = new CModalTipWnd(this, 2, QStringLiteral("当前设备已经在窗口中打开"));
            tip->setAttribute(Qt::WA_DeleteOnClose);
            QWidget* area = m_pUi->videoarea_widget;
            const QPoint centre = area->mapToGlobal(area->rect().center());
            tip->move(centre.x() - tip->width() / 2, centre.y() - tip->height() / 2);
            tip->show();
            return;
        }
        showCalWnd(index, m_tCurCamInfo, QDate::currentDate(), 0);
    };
    // Only a different camera makes the pane stop. Asking for the same one again leaves its video
    // running.
    if ((pane->IsPlaying() || pane->IsVideoStarted()) && pane->GetCameraInfo().id != cam.id) {
        pane->StopPlay();
        AfterPaneStopped(pane, open);
    } else {
        open();
    }
}

void CRecallView::OnFullScreenBtnClicked()
{
    if (m_bFullWinDispose)
        return;
    m_pLeftWidget->slot_hideAllSubOrgWgt();
    // The button's checked state is the record of full screen; FollowTimeLineWidth reads it too.
    const bool full = m_pUi->fullsrreenbtn->isChecked();
    if (full) {
        m_pLeftWidget->hide();
        m_pEscWnd->show();
        m_pUi->fullsrreenbtn->setText(QStringLiteral("取消全屏"));
    } else {
        m_pLeftWidget->show();
        m_pEscWnd->hide();
        m_pUi->fullsrreenbtn->setText(QStringLiteral("全屏显示"));
    }
    emit sig_FullScreen(full, 2);
    m_bFullWinDispose = false;
}

// Switches between the screen's available area and a fixed normal size, and rescales the time line
// to match.
void CRecallView::OnMaxNormalClicked()
{
    if (!m_bMaxWnd) {
        // Only the top-left corner is used when going back; the size is then always 1360 x 768.
        m_rectNormal = geometry();
        // screenAt returns null when the window's centre lies outside every screen, hence the
        // primary screen as a substitute.
        QScreen* screen = QApplication::screenAt(geometry().center());
        if (!screen)
            screen = QApplication::primaryScreen();
        // Placed and sized in one ask, its inside where it is put.
        DesktopWindows::setGeometry(this, screen->availableGeometry());
        // The call needs both the old and the new scale width, so m_nCurTmSldWth may change only
        // after it.
        CallTimeLine("resetScalWthWithRate", {m_nCurTmSldWth, 1500});
        m_nCurTmSldWth = 1500;
    } else {
        showNormal();
        DesktopWindows::setGeometry(this, QRect(m_rectNormal.topLeft(), QSize(1360, 768)));
        CallTimeLine("resetScalWthWithRate", {m_nCurTmSldWth, 900});
        m_nCurTmSldWth = 900;
    }
    m_bMaxWnd = !m_bMaxWnd;
}

void CRecallView::OnCloseBtnClicked()
{
    close();
}

// Despite the name, the buttons stay visible; they are only enabled or greyed out.
void CRecallView::SetAllPlayPauseVisible(bool bVisible)
{
    m_pUi->allPlayBtn->setEnabled(bVisible);
    m_pUi->allPauseBtn->setEnabled(bVisible);
}

void CRecallView::slot_ifExpOrg(int nExp)
{
    // Kept as well as passed on, because SetCurrentLayout and FullScreenOnePlayWnd check it before
    // they show a bar.
    m_nIfExpOrg = nExp;
    for (CChildWndPlay* pane : m_pVecChildWnd)
        pane->SetOrgExpState(nExp);
}

void CRecallView::OnSplitWindowBtnClicked()
{
    m_pUi->splitwindow_btn->setChecked(false);
    m_pLeftWidget->slot_hideAllSubOrgWgt();
    if (!m_pSplitWnd)
        m_pSplitWnd = new CSplitWnd(m_pUi->widget_3, this);
    const QPoint pos = m_pUi->palyCtrlWgt->mapToGlobal(m_pUi->splitwindow_btn->pos());
    // Within the window: the button sits close to its right edge.
    const QWidget* top = window();
    const int right = top->mapToGlobal(QPoint(top->width(), 0)).x();
    // The popup sits 69 pixels left of the button unless that would cross the window's right edge.
    // With the button at 1850, the edge at 1920 and a popup 200 wide, 1781 is reduced to 1720.
    m_pSplitWnd->move(qMin(pos.x() - 69, right - m_pSplitWnd->width()), pos.y() - 110);
    m_pSplitWnd->show();
    m_pSplitWnd->activateWindow();
}

// ---- commands ----

void CRecallView::OnPlayAllBtnClicked()
{
    m_pUi->allPlayBtn->setChecked(false);
    m_pLeftWidget->slot_hideAllSubOrgWgt();
    for (CChildWndPlay* pane : m_pVecChildWnd) {
        if (!pane->IsPlaying())
            continue;
        if (CTransParentWnd* bar = pane->GetTransParentWnd())
            emit bar->SetPlayBtnStatus(false);
        // False goes out for play and true for pause, to the bar and to the engine alike. Both
        // must get the same value, or the button would contradict the video.
        if (CPlayThread* engine = pane->GetPlayThread())
            emit engine->PlayOrResumeSig(false);
    }
}

// Counterpart of OnPlayAllBtnClicked with true in both signals. Panes that are not playing are
// skipped, including ones hidden by the layout only if they have no video.
void CRecallView::OnPauseAllBtnClicked()
{
    m_pUi->allPauseBtn->setChecked(false);
    m_pLeftWidget->slot_hideAllSubOrgWgt();
    for (CChildWndPlay* pane : m_pVecChildWnd) {
        if (!pane->IsPlaying())
            continue;
        if (CTransParentWnd* bar = pane->GetTransParentWnd())
            emit bar->SetPlayBtnStatus(true);
        if (CPlayThread* engine = pane->GetPlayThread())
            emit engine->PlayOrResumeSig(true);
    }
}

void CRecallView::ShowModuleTip(int type, const QString& text)
{
    auto* tip = new recall::CTipMsg(this, type, text);
    tip->move(rect().center());
    tip->show();
    tip->raise();
}

void CRecallView::OnSnapPicAllFunc()
{
    m_pUi->snapallpic_btn->setChecked(false);
    m_pLeftWidget->slot_hideAllSubOrgWgt();
    const std::map<int, MENU_PERMISSION> permissions = g_mapMenuPermission;
    // Entry 15 must be present for snapshots to be taken; its value is not looked at.
    if (permissions.find(15) != permissions.end()) {
        for (CChildWndPlay* pane : m_pVecChildWnd) {
            CPlayThread* engine = pane->GetPlayThread();
            // The visibility test limits the snapshots to the current layout: with one pane
            // enlarged, only that one is captured.
            if (engine && pane->IsPlaying() && pane->isVisible())
                emit engine->CapturePigureSig(1);
        }
    } else {
        ShowModuleTip(1, QString());
    }
    // Asked for after the decision above, so a changed permission can only affect later clicks.
    if (CHttpClient* client = CHttpClient::getInstance())
        client->HttpGetUserPermission();
}

void CRecallView::OnCloseAllVideoFunc()
{
    m_pUi->closeall_btn->setChecked(false);
    m_pLeftWidget->slot_hideAllSubOrgWgt();
    for (CChildWndPlay* pane : m_pVecChildWnd) {
        CPlayThread* engine = pane->GetPlayThread();
        if ((pane->IsPlaying() || pane->IsVideoStarted()) && engine) {
            // Marked closed before the stop signal goes out, so whatever reacts to the stop
            // already finds the mark. Idle panes are marked too.
            pane->SetClosed(true);
            emit engine->StopPlaySig(true);
        } else {
            pane->SetClosed(true);
        }
    }
}

void CRecallView::OnCapturePicFunc(QString text, int index)
{
    CChildWndPlay* pane = Pane(index);
    if (!isVisible() || !pane)
        return;
    // Only this exact text counts as success and gives type 0; changing the wording at the sender
    // would turn the tip into type 1.
    auto* tip = new recall::CTipMsg(this, text == QStringLiteral("抓图成功") ? 0 : 1, text);
    // The tip is a child of the view, so the pane's position is translated to view coordinates. A
    // pane at (960, 0) with an offset of 40 puts the tip at (1010, 10).
    tip->move(pane->mapTo(this, QPoint(pane->VideoAreaOffset() + 10, 10)));
    tip->show();
    tip->raise();
}

// Type 0 reports success; other values report failure with strErr appended. The pane must be
// visible as well, so no tip appears over a pane outside the current layout.
void CRecallView::OnRecordResponseFunc(int type, int index, QString strErr)
{
    CChildWndPlay* pane = Pane(index);
    if (!isVisible() || !pane || !pane->isVisible())
        return;
    const QString text = type == 0 ? QStringLiteral("录像保存成功,请用ZynPlayer打开")
                                   : QStringLiteral("录像保存失败:") + strErr;
    auto* tip = new recall::CTipMsg(this, type, text);
    tip->move(pane->mapTo(this, QPoint(pane->VideoAreaOffset() + 10, 10)));
    tip->show();
    tip->raise();
}

void CRecallView::OnSpreadWithOneKey(bool, org_info, TGrpInf)
{
    ShowModuleTip(1, QStringLiteral("回放不支持一键铺满"));
}

// Collects the cameras being played, with their start times, and hands them to the download
// window. In 1x1 only the selected pane counts, otherwise all panes that have had a camera opened.
void CRecallView::slot_clkDownCldVd()
{
    m_pUi->dwnCldVidBtn->setChecked(false);
    QMap<int, CAMERA_INFORMATION> cameras;
    QMap<int, QString> starts;
    auto enter = [&](CChildWndPlay* pane) {
        if (!pane)
            return;
        const CAMERA_INFORMATION cam = pane->GetCameraInfo();
        if (cam.deviceSerial.empty() || !bIfFindInHasPlayingMap(cam.id))
            return;
        // Both maps use the camera id as key, so a camera found twice is listed once and camera
        // and start time stay paired.
        cameras.insert(cam.id, cam);
        starts.insert(cam.id, pane->GetDownStartTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    };
    if (m_strSpltMode == QLatin1String("1x1")) {
        if (!m_mapOpenedWnd.isEmpty())
            enter(m_mapOpenedWnd.value(m_nCurrentWnd, nullptr));
    } else {
        for (CChildWndPlay* pane : m_mapOpenedWnd)
            enter(pane);
    }
    m_pCldDownWnd->setPlyingCamInf(m_strSpltMode, cameras, starts);
    chgCldWndSzAndPos();
    // Set before the window appears, so a layout change from now on leaves the bars hidden.
    m_nCldWndShow = 1;
    setTransShowByCld(1);
    m_pCldDownWnd->show();
}

void CRecallView::chgCldWndSzAndPos()
{
    if (!m_pCldDownWnd)
        return;
    // Slightly larger than the view and shifted 70 pixels left: a view of 1360 x 768 gives 1431 x
    // 770, which reaches 1 pixel past the right edge.
    const QSize size(width() + 71, height() + 2);
    if (m_pCldDownWnd->size() != size)
        m_pCldDownWnd->resize(size);
    m_pCldDownWnd->move(mapToGlobal(QPoint(0, 0)) - QPoint(70, 0));
    m_pCldDownWnd->moveToastWnd();
}

void CRecallView::setTransShowByCld(int nShown)
{
    for (CChildWndPlay* pane : m_pVecChildWnd)
        pane->SetCldWndShow(nShown);
}

void CRecallView::slot_openSvVidFile()
{
    QString path = m_strCldSavePath;
    // An unset or vanished folder is replaced by KVF beside the program.
    if (path.isEmpty() || !QFileInfo::exists(path))
        path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("KVF"));
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(path)));
}

void CRecallView::slot_reGetOrgOrGrp()
{
    CChildWndPlay* pane = Pane(m_nCurrentWnd);
    if (!pane)
        return;
    const CAMERA_INFORMATION cam = pane->GetCameraInfo();
    if (cam.deviceSerial.empty())
        return;
    // srcType selects the request: 1 asks for the organisation, 2 for the group, and others do
    // nothing. The retry button is hidden meanwhile; slot_selWnd shows it again on state 2.
    if (cam.srcType == 1) {
        m_pUi->selDevOrgLbl->setText(QStringLiteral("正在获取组织信息..."));
        m_pUi->retryBut->hide();
        pane->GetCamOrgInfo();
    } else if (cam.srcType == 2) {
        m_pUi->selDevOrgLbl->setText(QStringLiteral("正在获取分组信息..."));
        m_pUi->retryBut->hide();
        pane->GetCamGrpInfo();
    }
}
