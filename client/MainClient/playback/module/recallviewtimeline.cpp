// CRecallView: the host side of the QML time line, the selected-camera bar,
// the calendar popup and reopening a pane on another day.

#include "recallview.h"
#include "ui_recallview.h"

#include "calendarwnd.h"
#include "childwndplay.h"
#include "jasonparse.h"
#include "orgcamwnd.h"
#include "plaintooltip.h"
#include "playthread.h"
#include "recalllog.h"
#include "transparentwnd.h"

#include <QApplication>
#include <QQuickItem>
#include <QScreen>

namespace {

// Joins serial and channel without a separator: "ABC" with channel 1 gives "ABC1". The strings
// that arrive with positions and records are compared with this, so the format must match the
// sender's.
std::string cameraKey(const CAMERA_INFORMATION& cam)
{
    return cam.deviceSerial + std::to_string(cam.channelNo);
}

} // namespace

// Single gateway to the functions of the QML time line, which are found by name at run time.
// Without a root item the call is skipped and an invalid QVariant comes back.
QVariant CRecallView::CallTimeLine(const char* function, const QVariantList& args)
{
    QVariant result;
    if (!m_pQmlRoot)
        return result;
    // Slots left empty count as not passed, so functions with fewer parameters work; arguments
    // beyond four are dropped. The slots only point into args, which outlives the call.
    QGenericArgument a[4];
    for (int i = 0; i < args.size() && i < 4; ++i)
        a[i] = Q_ARG(QVariant, args.at(i));
    QMetaObject::invokeMethod(m_pQmlRoot, function, Q_RETURN_ARG(QVariant, result), a[0], a[1], a[2], a[3]);
    return result;
}

// The time line counts rows from 1 and panes count from 0, so pane 0 is row 1.
void CRecallView::setCurSelToTmSld(int nIdx)
{
    CallTimeLine("setCurSelIdx", {nIdx + 1});
}

// nRow is already a time line row here; nothing is added.
void CRecallView::setWrgNtToTmSld(int nRow, int nIfSel, QString strNt)
{
    CallTimeLine("setShowWrgNt", {nRow, nIfSel, strNt});
}

// The height depends on the split mode, not on the argument. Modes other than 1x1 and 2x2 keep the
// current height.
void CRecallView::setTmSldHgt(bool)
{
    if (m_strSpltMode == QLatin1String("1x1"))
        CallTimeLine("setTmSldHgt", {60});
    else if (m_strSpltMode == QLatin1String("2x2"))
        CallTimeLine("setTmSldHgt", {137});
}

// Picks the scale width from window and screen width. On a 1920 screen, a 1920 window gives 1200 +
// (411 / 300) * 300 = 1500, since the division drops the remainder. Full screen gives 1800 there.
int CRecallView::ScaleWidthFor(int windowWidth, int screenWidth, bool fullScreen)
{
    const int w = windowWidth;
    const int s = screenWidth;
    if (s > 1366 && w > 1400) {
        if (fullScreen)
            return 1800;
        // 1200 above 1508, then 300 more for every further 300 pixels.
        if (w > 1508 && w < 3908)
            return 1200 + ((w - 1509) / 300) * 300;
        return 900;
    }
    // Small screens scale with their own width: 1366 gives 978 in a window and 1256 in full
    // screen.
    if (s <= 1366 && w > 1088)
        return fullScreen ? s - 110 : s * 1088 / 1366 - 110;
    return 900;
}

void CRecallView::FollowTimeLineWidth()
{
    const int w = width();
    QScreen* screen = QApplication::screenAt(mapToGlobal(rect().center()));
    if (!screen)
        screen = QApplication::primaryScreen();
    const int s = screen->geometry().width();
    const bool full = m_pUi->fullsrreenbtn->isChecked();
    // Repeats the thresholds of ScaleWidthFor; change both together, or line width and scale will
    // follow different rules.
    const bool wide = (s > 1366 && w > 1400) || (s <= 1366 && w > 1088);
    const int lineWidth = full && wide ? m_pUi->wdgtShowQml->width() : w - m_pLeftWidget->width();
    const int scale = ScaleWidthFor(w, s, full);
    // Passes the previous scale along with the new one, so the member is updated only afterwards.
    CallTimeLine("rsSetSldWthAndScaWthWithRate", {lineWidth, m_nCurTmSldWth, scale});
    m_nCurTmSldWth = scale;
}

void CRecallView::ClearRecrdLabel(int nWndIdx, bool bClrSel)
{
    CallTimeLine("stopRecdRec", {nWndIdx + 1});
    if (bClrSel)
        clrSelCamNmOrg();
}

// Shows a note in a pane's row. The clearing, when nClr is 1, comes before the note. The second
// argument is the row number if the pane is selected and 0 if not.
void CRecallView::showWrgInf(int nWndIdx, QString strNote, int nClr)
{
    if (!m_pQmlRoot)
        return;
    if (nClr == 1)
        CallTimeLine("stopRecdRec", {nWndIdx + 1});
    CChildWndPlay* pane = Pane(nWndIdx);
    const int sel = pane && pane->IsSelected() ? nWndIdx + 1 : 0;
    CallTimeLine("setShowWrgNt", {nWndIdx + 1, sel, strNote});
}

void CRecallView::slot_SetPlyingPos(int nIdx, std::string strCurPlayTime, std::string strDevSerialNo)
{
    CChildWndPlay* pane = Pane(nIdx);
    if (!pane) {
        RECALL_LOG(3, "CRecallView::slot_SetPlyingPos", "no pane %d", nIdx);
        return;
    }
    // An empty time puts the row back to zero. This precedes the playing test so that it also
    // works for a pane that has stopped.
    if (strCurPlayTime.empty()) {
        CallTimeLine("setPtToPlayTime", {0, nIdx + 1, QStringLiteral("00:00:00")});
        return;
    }
    // A late position from the camera shown earlier must not move the pointer of the new one.
    if (!pane->IsPlaying() || cameraKey(pane->GetCameraInfo()) != strDevSerialNo)
        return;
    const int secs = TimeStrToDaySecs(strCurPlayTime);
    // Characters 11 to 18 hold the time of day: "yyyy-MM-dd 13:45:10" gives "13:45:10". The length
    // test comes first because substr throws when the start lies beyond the end.
    const QString text = QString::fromLocal8Bit(strCurPlayTime.size() > 11 ? strCurPlayTime.substr(11, 8).c_str() : "");
    CallTimeLine("setPtToPlayTime", {secs, nIdx + 1, text});
}

void CRecallView::slot_ShowRecordLabl(int nIdx, QString strRecInfJson, std::string strDevSerialNo,
                                      QString strErrMsg)
{
    if (nIdx < 0 || nIdx >= m_pVecChildWnd.size())
        return;
    CChildWndPlay* pane = Pane(nIdx);
    const int sel = pane && pane->IsSelected() ? nIdx + 1 : 0;
    // An empty record list clears the row without comparing the camera; the error text, if there
    // is one, follows so it appears on the cleared row.
    if (strRecInfJson.isEmpty()) {
        CallTimeLine("initRecdRec", {QString(), nIdx + 1, sel});
        if (!strErrMsg.isEmpty())
            CallTimeLine("setShowWrgNt", {nIdx + 1, sel, strErrMsg});
        return;
    }
    if (pane && cameraKey(pane->GetCameraInfo()) == strDevSerialNo)
        CallTimeLine("initRecdRec", {strRecInfJson, nIdx + 1, sel});
}

// Turns a move on the time line into a seek. nIdx is a row counted from 1, and rows whose pane is
// not playing are ignored.
void CRecallView::slot_tmPtMvOrPres(int nTm, int nIdx)
{
    if (nIdx < 1 || nIdx > m_pVecChildWnd.size())
        return;
    RECALL_LOG(5, "CRecallView::slot_tmPtMvOrPres", "seek row %d to %d", nIdx, nTm);
    CChildWndPlay* pane = Pane(nIdx - 1);
    if (pane && pane->IsPlaying()) {
        // The bar gets the same value as in OnPlayAllBtnClicked, so a paused pane's button returns
        // to the playing state on a seek.
        if (CTransParentWnd* bar = pane->GetTransParentWnd())
            emit bar->SetPlayBtnStatus(false);
        if (CPlayThread* engine = pane->GetPlayThread())
            emit engine->signalGoToTimePlay(nTm);
        return;
    }
    RECALL_LOG(5, "CRecallView::slot_tmPtMvOrPres", "row %d does not play; seek dropped", nIdx);
}

void CRecallView::slot_selWnd(int nGetState, QString strName, QString strOrg, QString)
{
    m_pUi->selDevNameLbl->setText(strName.size() > kMaxNameChars
                                      ? strName.left(kMaxNameChars) + QStringLiteral("...")
                                      : strName);
    m_pUi->selDevNameLbl->setToolTip(PlainTextToolTip(strName));
    if (strName.isEmpty()) {
        m_pUi->trustLab->hide();
    } else if (CChildWndPlay* pane = Pane(m_nCurrentWnd)) {
        m_pUi->trustLab->setVisible(pane->GetCameraInfo().isTrust);
    }
    // States 0 to 2 update the position text, and 2 also offers the retry button. Other states
    // leave both untouched.
    if (nGetState >= 0 && nGetState <= 2) {
        setShowCamPos(strOrg);
        if (nGetState == 1)
            update();
        m_pUi->retryBut->setVisible(nGetState == 2);
    }
}

// Same as slot_tmPtMvOrPres with the arguments in reverse order; nIdx is again counted from 1.
void CRecallView::Slot_GotoPlay(int nIdx, int nTm)
{
    slot_tmPtMvOrPres(nTm, nIdx);
}

// ---- calendar and day change ----

void CRecallView::showCalWnd(int nIdx, CAMERA_INFORMATION tCamInfo, QDate dt, int nCalWndType)
{
    if (!isVisible()) {
        RECALL_LOG(3, "CRecallView::showCalWnd", "module hidden; no calendar");
        return;
    }
    // Date and camera are set before the calendar is shown, so it never appears with the previous
    // pane's data.
    m_pCalendarWnd->setSelDate(dt);
    // nIdx counts from 0 here, while the calendar receives the row. OnReopenInOneWndSlot takes the
    // 1 off again for type 1.
    m_pCalendarWnd->setCamInfo(nIdx + 1, tCamInfo, nCalWndType);
    QWidget* area = m_pUi->videoarea_widget;
    const QPoint topLeft = area->mapToGlobal(QPoint(0, 0));
    m_pCalendarWnd->move(topLeft.x() + (area->width() - m_pCalendarWnd->width()) / 2,
                         topLeft.y() + (area->height() - m_pCalendarWnd->height()) / 2);
    if (!isVisible()) {
        RECALL_LOG(3, "CRecallView::showCalWnd", "module hidden; no calendar");
        return;
    }
    m_pCalendarWnd->show();
    // The notice about a slow first load appears once per view, after the calendar is up.
    if (m_nFirstCalShow == 1) {
        m_nFirstCalShow = 0;
        m_pCalendarWnd->showToast(tr("首次加载可能需要一段时间，请耐心等待"));
    }
}

void CRecallView::slot_qmlCalendBtnClked(int nIdx, QString strDate, QString strCamName)
{
    RECALL_LOG(5, "CRecallView::slot_qmlCalendBtnClked", "row %d date %s camera %s", nIdx,
               strDate.toLocal8Bit().constData(), strCamName.toLocal8Bit().constData());
    const QDate dt = QDate::fromString(strDate, QStringLiteral("yyyy.MM.dd"));
    // Used as a zero-based key without conversion; showCalWnd adds the 1.
    CChildWndPlay* pane = m_mapOpenedWnd.value(nIdx, nullptr);
    if (!pane) {
        RECALL_LOG(3, "CRecallView::slot_qmlCalendBtnClked", "pane %d never opened a camera", nIdx);
        return;
    }
    showCalWnd(nIdx, pane->GetCameraInfo(), dt, 1);
}

void CRecallView::slot_befPlayConfDate(int nIdx, QDate dt, QString strName, int nCalWndType)
{
    OnReopenInOneWndSlot(nIdx, dt, strName, nCalWndType);
}

// Starts playback for the confirmed day. Type 0 is a newly chosen camera, type 1 another day for a
// camera already opened; other types find no pane and end here.
void CRecallView::OnReopenInOneWndSlot(int nIdx, QDate dt, QString strName, int nCalWndType)
{
    CChildWndPlay* pane = nullptr;
    CAMERA_INFORMATION cam;
    if (nCalWndType == 0) {
        // Pane and camera come from what OnDevItemDbClicked stored, because the pane itself may
        // still hold its former camera.
        pane = m_pLastOpenWnd;
        if (!m_tCurCamInfo.deviceSerial.empty())
            cam = m_tCurCamInfo;
    } else if (nCalWndType == 1) {
        pane = m_mapOpenedWnd.value(nIdx - 1, nullptr);
        if (pane)
            cam = pane->GetCameraInfo();
    }
    if (!pane)
        return;
    // Everything is captured by value, since this may run after the method has returned.
    auto reopen = [this, pane, cam, nIdx, dt, strName, nCalWndType] {
        CallTimeLine("setRecdLftShowDate", {nIdx, dt.toString(QStringLiteral("MM.dd")),
                                            dt.toString(QStringLiteral("yyyy.MM.dd")), strName});
        pane->SetCameraInfo(cam, dt.toString(QStringLiteral("yyyy-MM-dd")).toStdString());
        pane->SetPlayDate(dt);
        QString note;
        // Offline devices are refused only if there is no cloud recording to fall back on. For
        // example, status 0 with cloudStatus -1 gives the note, while status 0 with cloudStatus 1
        // goes on to StartPlay.
        if ((cam.status == 0 || cam.status == 2) && (cam.cloudStatus == -2 || cam.cloudStatus == -1)
            && (m_nLocOrCld == 1 || m_nLocOrCld == 2)) {
            note = QStringLiteral("设备已离线，且设备不支持云存储");
            pane->ShowUnPlyNote(note, m_nLocOrCld, cam.cloudStatus);
        } else if (cam.status == -1) {
            note = QStringLiteral("设备未上报");
            pane->ShowUnPlyNote(note, 0, -3);
        }
        // A note replaces playback: the row shows it and StartPlay is not reached.
        if (!note.isEmpty()) {
            setWrgNtToTmSld(nIdx, pane->IsSelected() ? 1 : 0, note);
            return;
        }
        pane->SetCfgPath(m_strCfgPath);
        pane->SetEmbedded(m_bEmbedded);
        if (nCalWndType == 0)
            pane->SetLocOrCld(m_nLocOrCld);
        pane->StartPlay();
    };
    // Only a different day needs a stop first. For type 0, OnDevItemDbClicked has already stopped
    // the previous camera.
    if (nCalWndType == 1 && dt != pane->GetPlayDate()) {
        pane->StopPlay();
        AfterPaneStopped(pane, reopen);
    } else {
        reopen();
    }
}

void CRecallView::slot_clsCald()
{
}
