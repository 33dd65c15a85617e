// AlertDesk: the list's query, paging, filter, unread count and batch delete.

#include "alertdesk.h"
#include "ui_alertdesk.h"

#include "screenwin.h"

#include "alarmmsgbox.h"
#include "alarmmsgwnd.h"
#include "alarmviewsglobals.h"
#include "bigpicwgt.h"
#include "butlblwgt.h"
#include "httpclient.h"
#include "listctrl.h"
#include "windowmessages.h"
#include "winmsg.h"
#include "xlogr.h"

#include <QPushButton>

#include <algorithm>

namespace {

// The filter button's look in the given text colour: the form's font and no
// frame kept, so that "筛选" stays whole in its 30 pixels.
QString FilterButtonSheet(const char* colour)
{
    // A new sheet replaces the button's old one whole, so font and border are repeated with each
    // colour.
    return QStringLiteral("font-family:\"微软雅黑\";font-size:14px;color:%1;border:none;").arg(QLatin1String(colour));
}
} // namespace

// The first two values after the format fill the prefix: the line, then the function name, which
// the calls here write out.
#define AD_LOG(level, ...) xlogr_Print((level), kAlertDeskLogModule, "<%d>\t<%s>," __VA_ARGS__)

// Writes the head of the list: 0 gives the plain title, 1 to 99 the number, 100 and more "99+".
void AlertDesk::SetUnreadLabel(quint64 count)
{
    if (count > 99)
        ui->label_6->setText(tr("未读消息(99+)"));
    else if (count > 0)
        ui->label_6->setText(tr("未读消息(") + QString::number(count) + QStringLiteral(")"));
    else
        ui->label_6->setText(tr("未读消息"));
}

// Sets the normal bar and the delete bar alike, so switching between them needs no refresh. Page 1
// of 5 turns off first and previous, page 5 of 5 next and last, and 1 of 1 all of them.
void AlertDesk::UpdatePageButtons(bool pending)
{
    const QString text = QStringLiteral("%1/%2").arg(m_pCutFromCurNumPage).arg(m_pCutFromNumPage);
    ui->CutForm_pageLab->setText(text);
    ui->CutForm_pageLab_Delete_2->setText(text);
    // While a page is on its way nothing pages: the buttons come back with it
    // (or with its failure).
    const bool first = pending || m_pCutFromCurNumPage <= 1;
    const bool last = pending || m_pCutFromCurNumPage >= m_pCutFromNumPage;
    for (QPushButton* b : {ui->CutForm_firstPageBtn, ui->CutForm_prePageBtn, ui->CutForm_firstPageBtn_Delete_2,
                           ui->CutForm_prePageBtn_Delete_2})
        b->setEnabled(!first);
    for (QPushButton* b : {ui->CutForm_lastPageBtn, ui->CutForm_nextPageBtn, ui->CutForm_lastPageBtn_Delete_2,
                           ui->CutForm_nextPageBtn_Delete_2})
        b->setEnabled(!last);
}

// Leaves the delete mode and brings the list tab to the front, whichever page was shown before.
void AlertDesk::SetNormalLook()
{
    ui->CutForm_Bottom->setCurrentIndex(0);
    ui->CutForm_Top->setCurrentWidget(ui->CutForm_TopPage);
    ui->CutForm_Middle->setCurrentWidget(ui->CutForm_MiddleShowPage);
    ui->leftTabWidget->setCurrentWidget(ui->CutForm);
    // Comes after the top page has been set, so the frame of the delete mode is hidden here.
    ui->Delete_Frame->setVisible(ui->CutForm_Top->currentWidget() == ui->CutForm_TopPage_Select);
}

// Starts the list over: first page, unread messages, no filter kept from before.
void AlertDesk::OnUpdateCutFromMsg()
{
    m_pMsgFlameBtn->hide();
    m_nPushedMsgCnt = 0;
    // A fresh body also drops the times and the alarm type of the last filter.
    m_tMsgBody = HTTPMSG_BODY();
    m_tMsgBody.pageNo = 1;
    m_tMsgBody.pageSize = m_nPageSize;
    m_tMsgBody.isRead = 0;
    m_tMsgBody.isEncrypt = 2;
    // The same device values that slot_acceptScreenWinInfo sets for devScope 0.
    m_tMsgBody.devChannel.deviceSerial = "-1";
    m_tMsgBody.devChannel.channelNo = -1;
    SetNormalLook();
    if (m_pScreenWin)
        m_pScreenWin->SetDefaultChecked();
    // UnreadQuery copies m_tMsgBody, so the body has to be complete by now. Type 4 asks for the
    // unread count, type 3 for the list itself.
    OnGetMsgList(4, UnreadQuery());
    OnGetMsgList(3, m_tMsgBody);
}

// Steps: 0 is the first page, -1 the previous, 1 the next and 2 the last. Another value asks for
// the current page again.
void AlertDesk::OnCutFromPageChangedFunc(int stepNum)
{
    if (m_nListTimerId != -1) {
        // The page asked for last is still on its way: it sets the page state.
        AD_LOG(3, "page %d pending", __LINE__, "AlertDesk::OnCutFromPageChangedFunc", m_pCutFromCurNumPage);
        return;
    }
    const auto disable = [](std::initializer_list<QPushButton*> buttons) {
        for (QPushButton* b : buttons)
            b->setEnabled(false);
    };
    // Kept so that the page can be put back if the request does not go out.
    const int shown = m_pCutFromCurNumPage;
    switch (stepNum) {
    case 0:
    case -1:
        if (m_pCutFromCurNumPage <= 1) {
            disable({ui->CutForm_firstPageBtn, ui->CutForm_prePageBtn, ui->CutForm_prePageBtn_Delete_2,
                     ui->CutForm_firstPageBtn_Delete_2});
            return;
        }
        // From page 4, step 0 gives 1 and step -1 gives 3.
        m_pCutFromCurNumPage = stepNum == 0 ? 1 : m_pCutFromCurNumPage - 1;
        break;
    case 1:
    case 2:
        if (m_pCutFromCurNumPage >= m_pCutFromNumPage) {
            disable({ui->CutForm_nextPageBtn, ui->CutForm_lastPageBtn, ui->CutForm_nextPageBtn_Delete_2,
                     ui->CutForm_lastPageBtn_Delete_2});
            return;
        }
        // From page 4 of 9, step 1 gives 5 and step 2 gives 9.
        m_pCutFromCurNumPage = stepNum == 1 ? m_pCutFromCurNumPage + 1 : m_pCutFromNumPage;
        break;
    default:
        break;
    }
    if (m_pCutFromCurNumPage == 0)
        m_pCutFromCurNumPage = 1;
    // The number of pages may have fallen below the current page: a step back from page 9 gives 8,
    // and with 5 pages left that is cut to 5.
    if (m_pCutFromCurNumPage > m_pCutFromNumPage) {
        AD_LOG(3, "page %d of %d", __LINE__, "AlertDesk::OnCutFromPageChangedFunc", m_pCutFromCurNumPage,
               m_pCutFromNumPage);
        m_pCutFromCurNumPage = m_pCutFromNumPage;
    }
    // The query carries the page number, so it is set before the request that uses it.
    m_tMsgBody.pageNo = m_pCutFromCurNumPage;
    OnUpdateNotReadFunc();
    OnGetMsgList(3, m_tMsgBody);
    if (m_nListTimerId == -1) {
        // Not asked for (no permission): the page shown stays the current one.
        m_pCutFromCurNumPage = shown;
        // The query goes back as well, or CutFromLoadFaildReset would later ask for a page that
        // was never shown.
        m_tMsgBody.pageNo = shown;
    }
    // The tick for all belonged to the page being left, not to the one now asked for.
    if (ui->CutForm_Top->currentWidget() == ui->CutForm_TopPage_Select)
        ui->selectAllCheck->setChecked(false);
}

// m_tMsgBody still holds the query made last, so sending it again repeats the page that failed.
void AlertDesk::CutFromLoadFaildReset()
{
    OnGetMsgList(3, m_tMsgBody);
}

void AlertDesk::OnUpdateNotReadFunc()
{
    if (!m_pScreenWin)
        return;
    OnGetMsgList(4, UnreadQuery());
}

// The unread messages of the list as it is shown: its devices, times, alarm
// type and encryption. The list's head and the host's badge both show this
// count, so they never disagree with the list (a panel's range not yet
// confirmed, today's at first, is not the list's).
HTTPMSG_BODY AlertDesk::UnreadQuery() const
{
    // Works on a copy, so the list's own page number and read filter stay as they are.
    HTTPMSG_BODY q = m_tMsgBody;
    q.pageNo = 1;
    q.pageSize = m_nPageSize;
    // Unread messages are counted even when the list is filtered to show others.
    q.isRead = 0;
    return q;
}

void AlertDesk::BatchDeleteUpdate()
{
    OnUpdateNotReadFunc();
    // Back to the first page, since the deletion may have removed the page that was shown.
    m_tMsgBody.pageNo = 1;
    OnGetMsgList(3, m_tMsgBody);
}

// Called with the unread count n when a message is pushed. The list is not reloaded; a button over
// it offers that, so the rows do not move under the user's hand.
void AlertDesk::GetAlarmMsg(int n)
{
    Record(QStringLiteral("GetAlarmMsg(%1)").arg(n));
    ++m_nPushedMsgCnt;
    QString count;
    // The 99th push shows 99, the 100th shows "99+". The counter is held at 100, so it does not
    // grow with further pushes.
    if (m_nPushedMsgCnt > 99) {
        m_nPushedMsgCnt = 100;
        count = QStringLiteral("99+");
    } else {
        count = QString::number(m_nPushedMsgCnt);
    }
    m_pMsgFlameBtn->setText(tr("收到") + count + tr("条消息，点击刷新"));
    m_pMsgFlameBtn->show();
    m_pMsgFlameBtn->raise();
    // The head takes n unless it is below the last known count: with 12 known, 15 is shown and 10
    // leaves the label as it is. The known count itself changes in UpdateNotReadNum.
    if (quint64(qint64(n)) >= m_nNotReadNum)
        ui->label_6->setText(tr("未读消息(") + (n < 100 ? QString::number(n) : QStringLiteral("99+"))
                             + QStringLiteral(")"));
}

void AlertDesk::UpdateNotReadNum(unsigned long long n)
{
    // Kept for GetAlarmMsg, which compares the next pushed count with it.
    m_nNotReadNum = n;
    SetUnreadLabel(n);
}

void AlertDesk::OnMsgFlameBtnClicked()
{
    m_pMsgFlameBtn->hide();
    // The waiting messages are about to be loaded, so the next push counts from 1 again.
    m_nPushedMsgCnt = 0;
    ui->leftTabWidget->setCurrentWidget(ui->CutForm);
    if (m_pScreenWin)
        m_pScreenWin->ResetAllCondition();
    OnCutFromOnMsgBtnClickedFunc();
}

// Loads the unread list anew as OnUpdateCutFromMsg does, but keeps the body and sets its fields
// one by one: the times come from the filter values in m_pScrInf.
void AlertDesk::OnCutFromOnMsgBtnClickedFunc()
{
    m_pMsgFlameBtn->hide();
    m_nPushedMsgCnt = 0;
    m_tMsgBody.pageNo = 1;
    m_tMsgBody.pageSize = m_nPageSize;
    m_tMsgBody.isRead = 0;
    m_tMsgBody.isEncrypt = 2;
    m_tMsgBody.devChannel.deviceSerial = "-1";
    m_tMsgBody.devChannel.channelNo = -1;
    m_tMsgBody.alarmType.clear();
    m_tMsgBody.startTime = (*m_pScrInf).startTime.toLocal8Bit().toStdString();
    m_tMsgBody.endTime = (*m_pScrInf).endTime.toLocal8Bit().toStdString();
    SetNormalLook();
    if (m_pScreenWin)
        m_pScreenWin->SetDefaultChecked();
    // Count and list are asked for last, when the query is complete.
    OnUpdateNotReadFunc();
    OnGetMsgList(3, m_tMsgBody);
}

void AlertDesk::OnFilterPanelOpen()
{
    if (!m_pScreenWin)
        return;
    // Size and position are set before the panel shows, so it opens in its place for the module's
    // present size.
    m_pScreenWin->SetParentWndSize(width(), height());
    setScrnWndSzPos();
    m_pScreenWin->show();
    // Icon and text take the active look here; OnFilterPanelClosed puts both back.
    ui->label_11->setStyleSheet(QStringLiteral("border-image: url(:/Skin/main/shaixuan_2.png);"));
    ui->CutForm_Btn->setStyleSheet(FilterButtonSheet("#6186FF"));
}

void AlertDesk::OnFilterBtnClicked()
{
    ui->leftTabWidget->setCurrentWidget(ui->CutForm);
    // With the panel already open a click changes nothing but the tab.
    if (m_pScreenWin && !m_pScreenWin->isVisible())
        OnFilterPanelOpen();
}

void AlertDesk::OnFilterPanelClosed()
{
    ui->label_11->setStyleSheet(QStringLiteral("border-image: url(:/Skin/main/shaixuan_1.png);"));
    ui->CutForm_Btn->setStyleSheet(FilterButtonSheet("#333333"));
}

// Takes over the confirmed filter. With devScope 0 the list is asked for at once; with devScope 1
// this method only looks up the chosen cameras and sends no list query itself.
void AlertDesk::slot_acceptScreenWinInfo(ScreenWinInfo tScrInf, QVector<CAMERA_INFORMATION> vtCamInfo)
{
    (*m_pScrInf) = tScrInf;
    m_tMsgBody.isRead = tScrInf.isRead;
    m_tMsgBody.isEncrypt = tScrInf.isEncrypt;
    m_tMsgBody.pageNo = 1;
    // Values of an earlier camera filter are replaced here, or they would go on narrowing the
    // list.
    if (tScrInf.devScope == 0) {
        m_tMsgBody.alarmType.clear();
        m_tMsgBody.devChannel.channelNo = -1;
        m_tMsgBody.devChannel.deviceSerial = "-1";
        m_tMsgBody.startTime = tScrInf.startTime.toLocal8Bit().toStdString();
        m_tMsgBody.endTime = tScrInf.endTime.toLocal8Bit().toStdString();
        // The panel is hidden from code, so the button's look is put back by hand.
        if (m_pScreenWin && m_pScreenWin->isVisible()) {
            m_pScreenWin->hide();
            OnFilterPanelClosed();
        }
        OnUpdateNotReadFunc();
        OnGetMsgList(3, m_tMsgBody);
    } else if (tScrInf.devScope == 1) {
        // Nothing chosen: the stored camera is emptied, the hint asks for one, and the panel is
        // not closed, so the user can choose.
        if (vtCamInfo.isEmpty()) {
            (*m_pScrCamInfo) = CAMERA_INFORMATION();
            OnMessagechangWin(tr("请选择一个设备"));
            return;
        }
        (*m_pScrCamInfo) = vtCamInfo.first();
        // One lookup for each chosen camera, while m_pScrCamInfo keeps just the first.
        for (const CAMERA_INFORMATION& camera : vtCamInfo)
            CHttpClient::getInstance()->HttpFindCamInfo(camera.deviceSerial, camera.channelNo);
    }
}

void AlertDesk::OnMessagechangWin(QString MsgData)
{
    if (MsgData.isEmpty())
        MsgData = tr("空提示");
    // The icon follows from the text, so the hint about choosing a device must be worded here
    // exactly as its caller words it.
    const int icon = MsgData == tr("请选择一个设备") ? 1 : 2;
    if (!m_pHintMsgBox)
        m_pHintMsgBox = new alertdesk::CMsgBox(this, 1, icon, MsgData);
    // One box serves all hints, so text and icon are set at each use and not just when it is made.
    m_pHintMsgBox->SetMsgInfo(icon, MsgData);
    CentreOnModule(m_pHintMsgBox);
    m_pHintMsgBox->show();
}

// Shows the result at once, on the page and at the host, and then asks for the list again.
void AlertDesk::slot_listSetAllRead()
{
    ui->label_6->setText(tr("未读消息"));
    m_nNotReadNum = 0;
    PostToHost(WM_UNREAD_MSG_NUM, 3, 0);
    if (m_pListCtrl) {
        // Cards still waiting to be built are dropped first, so that they do not land in the list
        // just emptied.
        DropCardBuild();
        m_pListCtrl->ClearListCtrl();
        OnReadAll();
    }
    // The answer sets the true number of pages in place of the 1/1 from OnReadAll.
    OnGetMsgList(3, m_tMsgBody);
}

void AlertDesk::OnReadAll()
{
    // No unread message is left: one page until the list says otherwise.
    m_pCutFromCurNumPage = 1;
    m_pCutFromNumPage = 1;
    for (QPushButton* b : {ui->CutForm_firstPageBtn, ui->CutForm_prePageBtn, ui->CutForm_nextPageBtn,
                           ui->CutForm_lastPageBtn, ui->CutForm_firstPageBtn_Delete_2, ui->CutForm_prePageBtn_Delete_2,
                           ui->CutForm_nextPageBtn_Delete_2, ui->CutForm_lastPageBtn_Delete_2})
        b->setEnabled(false);
    ui->CutForm_pageLab->setText(QStringLiteral("1/1"));
    ui->CutForm_pageLab_Delete_2->setText(QStringLiteral("1/1"));
}

// Enters the delete mode, from the list tab alone. CutFromDeleteCancel and a confirmed deletion
// lead out of it.
void AlertDesk::OnListDeleteByQueueFunc()
{
    if (ui->leftTabWidget->currentWidget() != ui->CutForm)
        return;
    ui->CutForm_Bottom->setCurrentIndex(1);
    ui->CutForm_Top->setCurrentWidget(ui->CutForm_TopPage_Select);
    ui->CutForm_Middle->setCurrentWidget(ui->CutForm_MiddleShowPage);
    ui->selectAllCheck->setChecked(false);
    ui->Delete_Frame->show();
}

void AlertDesk::CutFromSetDeleteAllCheck()
{
    const bool checked = ui->selectAllCheck->isChecked();
    if (!m_pListCtrl)
        return;
    // Reaches the rows the list holds now, so the tick for all covers what is loaded and not other
    // pages.
    for (CAlarmMsgWnd* row : m_pListCtrl->GetItemWnds())
        row->SetChecked(checked);
}

void AlertDesk::slot_ListIsSetAllChecked(int type)
{
    // Type 1 ticks the box; any other value clears it.
    ui->selectAllCheck->setChecked(type == 1);
}

// Runs when the selection changes: it brings the number on the delete button and the tick for all
// into line with it.
void AlertDesk::slot_msgToDelete(int nIfOverNum)
{
    if (nIfOverNum == 1)
        showToastWnd(tr("最多仅可同时删除100条消息"));
    if (ui->leftTabWidget->currentWidget() != ui->CutForm)
        return;
    ui->CutForm_deleteOkBtn->setText(tr("删除 (") + QString::number(g_DeleteMsgList.size()) + QStringLiteral(")"));
    // One row without a tick is enough to clear the tick for all: with 9 of 10 rows ticked the
    // result is false.
    bool all = true;
    if (m_pListCtrl)
        for (CAlarmMsgWnd* row : m_pListCtrl->GetItemWnds())
            all = all && row->IsChecked();
    ui->selectAllCheck->setChecked(all);
}

// Only asks; the deletion itself waits for the answer in slot_custDelOkClsMsgBox.
void AlertDesk::CutFromDeleteOk()
{
    const size_t n = g_DeleteMsgList.size();
    alertdesk::CMsgBox* box = nullptr;
    if (n > 0) {
        // One box serves both kinds of deletion, and this value tells the answer slot which
        // question was asked: 2 for the ticked messages, 1 for the row clicked with the right
        // button.
        m_nDelBoxType = 2;
        const QString text = tr("确定删除选中的") + QString::number(n) + tr("条消息？");
        // The signal is connected once, when the box is made. Connecting at each use would run the
        // answer slot several times for one click.
        if (m_pDelMsgBox) {
            m_pDelMsgBox->SetMsgText(text);
        } else {
            m_pDelMsgBox = new alertdesk::CMsgBox(this, 0, 1, text);
            connect(m_pDelMsgBox, &alertdesk::CMsgBox::sigClsMsgBx, this, &AlertDesk::slot_custDelOkClsMsgBox);
        }
        box = m_pDelMsgBox;
    } else {
        if (!m_pNoSelMsgBox)
            m_pNoSelMsgBox = new alertdesk::CMsgBox(this, 0, 1, tr("请选中要删除的消息"));
        box = m_pNoSelMsgBox;
    }
    CentreOnModule(box);
    box->show();
}

void AlertDesk::slot_custDelOkClsMsgBox(int nOper)
{
    if (m_nDelBoxType == 1) {
        slot_oneRgtClkClsMsgBox(nOper);
        return;
    }
    // For the ticked messages only the answer 2 deletes; any other answer leaves selection and
    // delete mode as they are.
    if (m_nDelBoxType != 2 || nOper != 2)
        return;
    ui->CutForm_deleteOkBtn->setText(tr("删除 (0)"));
    ui->leftTabWidget->setCurrentWidget(ui->CutForm);
    ui->CutForm_Bottom->setCurrentWidget(ui->CutForm_BottomPage1);
    ui->CutForm_Top->setCurrentWidget(ui->CutForm_TopPage);
    // Reads g_DeleteMsgList, so it runs before the list is handed to the request.
    confirmIfDelSel();
    HttpDeleteMsgList(g_DeleteMsgList);
    AD_LOG(3, "delete %d messages", __LINE__, "AlertDesk::slot_custDelOkClsMsgBox", int(g_DeleteMsgList.size()));
    // The next list query starts at the first page, as the current one may no longer exist.
    m_tMsgBody.pageNo = 1;
    ui->Delete_Frame->hide();
}

// Passes the answer on as it is, a refusal included; the list control decides what to do with it.
void AlertDesk::slot_oneRgtClkClsMsgBox(int nOper)
{
    if (m_pListCtrl)
        m_pListCtrl->DeleteRgtClkItem(nOper);
}

void AlertDesk::slot_showRgtClkMsgBox()
{
    // Set each time, because the shared box may last have asked about the ticked messages.
    m_nDelBoxType = 1;
    const QString text = tr("确定删除该消息吗？");
    if (m_pDelMsgBox) {
        m_pDelMsgBox->SetMsgText(text);
    } else {
        m_pDelMsgBox = new alertdesk::CMsgBox(this, 0, 1, text);
        connect(m_pDelMsgBox, &alertdesk::CMsgBox::sigClsMsgBx, this, &AlertDesk::slot_custDelOkClsMsgBox);
    }
    CentreOnModule(m_pDelMsgBox);
    m_pDelMsgBox->show();
}

// If the message on the detail page is among those to be deleted, its clip is stopped and the page
// is left; otherwise the clip plays on.
void AlertDesk::confirmIfDelSel()
{
    if (std::find(g_DeleteMsgList.begin(), g_DeleteMsgList.end(), m_tSelectedMsg.id) == g_DeleteMsgList.end())
        return;
    OnStopRecordPlayFunc();
    // With this flag off, UpdateCusSlider no longer brings the clip's bar back.
    m_bDetailShown = false;
    ui->rghtStkWgt->setCurrentWidget(ui->orgPage);
    AD_LOG(3, "the selected message is deleted", __LINE__, "AlertDesk::confirmIfDelSel");
}

// Leaves the delete mode without deleting anything. The chosen ids are dropped, so the next round
// starts at 0.
void AlertDesk::CutFromDeleteCancel()
{
    g_DeleteMsgList.clear();
    if (m_pListCtrl)
        for (CAlarmMsgWnd* row : m_pListCtrl->GetItemWnds())
            row->SetCheckBoxVisible(false);
    ui->CutForm_deleteOkBtn->setText(tr("删除 (0)"));
    ui->selectAllCheck->setChecked(false);
    ui->CutForm_Bottom->setCurrentIndex(0);
    ui->CutForm_Top->setCurrentWidget(ui->CutForm_TopPage);
    ui->CutForm_Middle->setCurrentWidget(ui->CutForm_MiddleShowPage);
    ui->leftTabWidget->setCurrentWidget(ui->CutForm);
    ui->Delete_Frame->hide();
}

// The file's own macro: a unity build compiles the next source in the same unit.
#undef AD_LOG
