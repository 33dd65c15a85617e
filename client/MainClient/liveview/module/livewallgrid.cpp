// CLiveWall: the 25 play windows, the split layouts and their chooser, the
// selected window, one window alone, exchanging two windows, full screen and
// the title bar's maximise.

#include "livewall.h"
#include "turningtipwnd.h"

#include "childwndplay.h"
#include "desktopwindows.h"
#include "esctipwnd.h"
#include "livewallconstants.h"
#include "livewalllog.h"
#include "orgcamwnd.h"
#include "screenselwgt.h"
#include "splitlayout.h"
#include "tipmsg.h"
#include "transparentwnd.h"
#include "ui_livewall.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGuiApplication>
#include <QRadioButton>
#include <QScreen>

using namespace LiveWallConstants;

namespace {

// "1x1" -> "1_1", "1+1+12" -> "1_1_12": the suffix of the chooser's button names.
QString buttonSuffix(const QString& layout)
{
    QString suffix = layout;
    suffix.replace(QLatin1Char('x'), QLatin1Char('_'));
    suffix.replace(QLatin1Char('+'), QLatin1Char('_'));
    return suffix;
}

} // namespace

// The windows start hidden, and the index given to each equals its position in m_vecPlayWnd, a
// match that OnPlayWndExChanged keeps up. SetCurrentLayout later shows as many as the layout has
// cells. m_pOrgCamWnd must exist by now, or the windows' sigHdOrgWgt stays unconnected to it.
void CLiveWall::CreatePlayWnd()
{
    for (int i = 0; i < kPlayWndCount; ++i) {
        auto* wnd = new CChildWndPlay(this, m_pUi->videoarea_widget);
        if (m_pOrgCamWnd)
            connect(wnd, &CChildWndPlay::sigHdOrgWgt, m_pOrgCamWnd, &COrgCamWnd::slot_hideAllSubOrgWgt);
        connect(wnd, &CChildWndPlay::sigCloseAllVideoTalk, this, &CLiveWall::CloseAllVideoTalk);
        wnd->SetWndIndex(i);
        wnd->SetHostWnd(m_hParentWnd);
        wnd->hide();
        m_vecPlayWnd.append(wnd);
    }
    if (!m_vecPlayWnd.isEmpty())
        m_vecPlayWnd.first()->SetWndSelected(true);
    m_nSelWndIdx = 0;
}

// A layout's button id is its position in CSplitLayout::names(). The other methods look buttons up
// by SPLIT_LAYOUT::id, so the two numberings must agree.
void CLiveWall::CreateSplitGroups()
{
    m_pSplitIconGroup = new QButtonGroup(m_pUi->splitwnd);
    m_pSplitLabelGroup = new QButtonGroup(m_pUi->splitwnd);
    m_pSplitIconGroup->setExclusive(true);
    m_pSplitLabelGroup->setExclusive(true);
    const QStringList names = CSplitLayout::names();
    for (int id = 0; id < names.size(); ++id) {
        const QString suffix = buttonSuffix(names.at(id));
        auto* icon = m_pUi->splitwnd->findChild<QRadioButton*>(QStringLiteral("radioBtn") + suffix);
        auto* label = m_pUi->splitwnd->findChild<QRadioButton*>(QStringLiteral("radioLabel") + suffix);
        // A layout lacking either button is left out of both groups, but the ids of the later ones
        // do not shift. That is why lookups by id elsewhere test for null.
        if (!icon || !label)
            continue;
        const QString image = QStringLiteral(":/livewall/Skin/split/icon_") + names.at(id);
        icon->setText(QString());
        icon->setStyleSheet(QStringLiteral("QRadioButton::indicator{width:18px;height:18px;image:url(%1_normal.png);}"
                                           "QRadioButton::indicator:hover,QRadioButton::indicator:checked"
                                           "{image:url(%1_hover.png);}")
                                .arg(image));
        // The name keeps its place under the icon and its whole text: no gap
        // for the hidden indicator, and room enough for the text.
        // (An indicator of size 0 still leaves the style's dot unless it draws nothing.)
        label->setStyleSheet(label->styleSheet()
                             + QStringLiteral("QRadioButton{spacing:0px;}"
                                              "QRadioButton::indicator{border:none;image:none;background:transparent;}"));
        // Widens the label around its old centre. With x 10, width 30 and a need of 40, the centre
        // is 24, the new x is 24 + 1 - 20 = 5, and the label covers 5 to 44, again centred on 24.
        const int need = label->sizeHint().width();
        if (need > label->width()) {
            const QRect g = label->geometry();
            label->setGeometry(g.center().x() + 1 - need / 2, g.y(), need, g.height());
        }
        m_pSplitIconGroup->addButton(icon, id);
        m_pSplitLabelGroup->addButton(label, id);
        connect(icon, &QRadioButton::clicked, this, &CLiveWall::OnSpltBtnClicked);
        connect(label, &QRadioButton::clicked, this, &CLiveWall::OnSpltBtnLabelClicked);
    }
    // Only marks the buttons. setChecked does not emit clicked, so no layout is applied here.
    SPLIT_LAYOUT start;
    CSplitLayout::byName(QStringLiteral("2x2"), &start);
    if (QAbstractButton* icon = m_pSplitIconGroup->button(start.id))
        icon->setChecked(true);
    if (QAbstractButton* label = m_pSplitLabelGroup->button(start.id))
        label->setChecked(true);
}

// Fills layout in both cases, so callers may use it without testing the result; false only tells
// that the name was unknown.
bool CLiveWall::ResolveLayout(const QString& name, SPLIT_LAYOUT* layout) const
{
    if (CSplitLayout::byName(name, layout))
        return true;
    // Only a hand-edited screens file names another layout: shown as "2x2",
    // and the file keeps what it holds.
    LW_LOG(5, "CLiveWall::ResolveLayout", "unknown layout %s shown as 2x2", name.toLocal8Bit().constData());
    CSplitLayout::byName(QStringLiteral("2x2"), layout);
    return false;
}

void CLiveWall::UpdateSplitData(const QString& strLayout)
{
    // The name is kept as given even if unknown, while the count and the checked buttons come from
    // the resolved layout.
    m_strLayout = strLayout;
    SPLIT_LAYOUT layout;
    ResolveLayout(strLayout, &layout);
    m_nRdTrPlayWndNum = layout.count;
    if (QAbstractButton* icon = m_pSplitIconGroup->button(layout.id))
        icon->setChecked(true);
    if (QAbstractButton* label = m_pSplitLabelGroup->button(layout.id))
        label->setChecked(true);
    SetCurrentLayout();
}

// Rebuilds the grid from m_strLayout and the order of m_vecPlayWnd, so both must be up to date
// before the call. It also brings the split view back after one window was shown alone.
void CLiveWall::SetCurrentLayout()
{
    emit WndSizeChangedSignal();
    QWidget* area = m_pUi->videoarea_widget;
    // A widget holds one layout at a time, so the old one must go before the new one is installed.
    // Deleting a layout leaves its widgets alive, still children of the video area.
    delete area->layout();
    m_pGridLayout = new QGridLayout(area);
    m_pGridLayout->setSpacing(0);
    m_pGridLayout->setContentsMargins(1, 1, 1, 1);
    m_pGridLayout->setHorizontalSpacing(1);
    m_pGridLayout->setVerticalSpacing(1);

    SPLIT_LAYOUT layout;
    ResolveLayout(m_strLayout, &layout);
    // Window i takes cell i. With four cells, windows 0 to 3 are shown and 4 to 24 hidden.
    for (int i = 0; i < m_vecPlayWnd.size(); ++i) {
        CChildWndPlay* wnd = m_vecPlayWnd.at(i);
        if (i < layout.count) {
            const SPLIT_CELL& cell = layout.cells.at(i);
            m_pGridLayout->addWidget(wnd, cell.row, cell.column, cell.rowSpan, cell.columnSpan);
            if (wnd->isHidden())
                wnd->show();
        } else if (!wnd->isHidden()) {
            wnd->hide();
        }
    }
    SetGridLayoutStretch(layout.grid);
    // A smaller layout may have hidden the selected window: with window 7 selected and four cells,
    // the selection moves to window 0.
    if (m_nSelWndIdx >= layout.count) {
        const CAMERA_INFORMATION first = m_vecPlayWnd.isEmpty() ? CAMERA_INFORMATION() : m_vecPlayWnd.first()->GetCameraInfo();
        OnWhichPlayWndClickedFunc(first.deviceSerial, first.channelNo, 0, true);
    }
    m_nCurWndNum = layout.count;
    m_pUi->splitwindow_btn->setText(layout.name);
}

// Gives the first n rows and columns equal shares and clears the rest. The clearing matters when a
// grid is reused, as in FullScreenOnePlayWnd, where old stretches would keep space for empty
// cells.
void CLiveWall::SetGridLayoutStretch(int n)
{
    if (!m_pGridLayout)
        return;
    for (int k = 0; k < CSplitLayout::kMaxGrid; ++k) {
        m_pGridLayout->setRowStretch(k, k < n ? 1 : 0);
        m_pGridLayout->setColumnStretch(k, k < n ? 1 : 0);
    }
}

// ---- the layout chooser ----

void CLiveWall::OnSplitWindowBtnClicked()
{
    // The check stands here, before the chooser opens; SelectLayoutById does not repeat it.
    if (m_pUi->ScreenSelwnd->IsMsgQuickPlayScreen()) {
        ShowModuleTip(1, QStringLiteral("消息快速预览屏不能改变窗口布局"), true);
        return;
    }
    if (m_pOrgCamWnd)
        m_pOrgCamWnd->slot_hideAllSubOrgWgt();
    const int x = m_pUi->splitwindow_btn->mapTo(m_pUi->widget_3, QPoint(0, 0)).x() - 10;
    m_pUi->splitwnd->move(x, m_pUi->videoarea_widget->height() - 190);
    m_pUi->splitwnd->show();
    m_pUi->splitwnd->raise();
}

// Both button groups end here, so a click on an icon also checks its label and the other way
// round. An id that byId does not know changes nothing.
void CLiveWall::SelectLayoutById(int id)
{
    SPLIT_LAYOUT layout;
    if (!CSplitLayout::byId(id, &layout))
        return;
    m_strLayout = layout.name;
    m_nRdTrPlayWndNum = layout.count;
    if (QAbstractButton* icon = m_pSplitIconGroup->button(id))
        icon->setChecked(true);
    if (QAbstractButton* label = m_pSplitLabelGroup->button(id))
        label->setChecked(true);
    // Unlike UpdateSplitData, a choice from the chooser also goes to the custom screen.
    // m_strLayout is already set, as SetCurrentLayout reads it.
    ModifyCustomScreenLayout();
    SetCurrentLayout();
    m_pUi->splitwnd->hide();
}

void CLiveWall::OnSpltBtnClicked()
{
    SelectLayoutById(m_pSplitIconGroup->checkedId());
}

void CLiveWall::OnSpltBtnLabelClicked()
{
    SelectLayoutById(m_pSplitLabelGroup->checkedId());
}

// ---- selection, one window alone, exchange ----

void CLiveWall::OnWhichPlayWndClickedFunc(std::string, int, int index, bool)
{
    // Only the index decides; the unnamed parameters are ignored.
    if (index < 0 || index >= m_vecPlayWnd.size())
        return;
    if (index != m_nSelWndIdx) {
        for (int k = 0; k < m_vecPlayWnd.size(); ++k) {
            CChildWndPlay* wnd = m_vecPlayWnd.at(k);
            wnd->SetWndSelected(k == index);
            if (CTransParentWnd* bar = wnd->GetTransParentWnd())
                bar->SetSoundActive(k == index);
        }
        m_nSelWndIdx = index;
    }
    // Runs even if the window was already selected, so its bar is set active again on a repeated
    // click.
    if (CTransParentWnd* bar = m_vecPlayWnd.at(m_nSelWndIdx)->GetTransParentWnd())
        bar->SetSoundActive(true);
}

// Switches between one window alone and the split view. It ignores its arguments and enlarges the
// selected window, so the selection must be right beforehand.
void CLiveWall::OnWhichPlayWndDoubleClickedFunc(std::string, int, int)
{
    if (!m_bOneWndMax) {
        FullScreenOnePlayWnd(m_nSelWndIdx);
        // During turning play the bars are left as they are.
        if (!IsTurningPlay()) {
            for (CChildWndPlay* wnd : m_vecPlayWnd) {
                if (wnd->GetTransParentWnd())
                    wnd->GetTransParentWnd()->hide();
            }
        }
    } else {
        SetCurrentLayout();
    }
    m_bOneWndMax = !m_bOneWndMax;
}

// Reuses the current grid and leaves m_strLayout and m_nCurWndNum alone, which lets
// SetCurrentLayout restore the split later.
void CLiveWall::FullScreenOnePlayWnd(int index)
{
    CChildWndPlay* alone = GetPlayWnd(index);
    if (!alone || !m_pGridLayout)
        return;
    for (int row = 0; row < CSplitLayout::kMaxGrid; ++row) {
        for (int column = 0; column < CSplitLayout::kMaxGrid; ++column) {
            // A window spanning several cells is found at the first of them and removed; its other
            // cells then give null, which the test below skips.
            QLayoutItem* item = m_pGridLayout->itemAtPosition(row, column);
            if (item && item->widget())
                m_pGridLayout->removeWidget(item->widget());
        }
    }
    alone->hide();
    SetGridLayoutStretch(1);
    for (CChildWndPlay* wnd : m_vecPlayWnd) {
        if (wnd == alone) {
            m_pGridLayout->addWidget(wnd, 0, 0, 1, 1);
            wnd->show();
        } else {
            // Windows taken out of the grid remain children of the video area at their old places,
            // so they must be hidden.
            wnd->hide();
        }
    }
    emit WndSizeChangedSignal();
}

// Swaps the window objects themselves, so each carries its stream and camera to the other cell.
// For 2 and 5, the window from cell 2 gets index 5 and vector position 5, and the other the
// reverse.
void CLiveWall::OnPlayWndExChanged(int preWnd, int curWnd)
{
    if (preWnd < 0 || preWnd >= m_vecPlayWnd.size() || curWnd < 0 || curWnd >= m_vecPlayWnd.size())
        return;
    CChildWndPlay* dragged = m_vecPlayWnd.at(preWnd);
    CChildWndPlay* target = m_vecPlayWnd.at(curWnd);
    dragged->SetWndIndex(curWnd);
    target->SetWndIndex(preWnd);
    m_vecPlayWnd[preWnd] = target;
    m_vecPlayWnd[curWnd] = dragged;

    m_vecPlayWnd.at(preWnd)->SetWndSelected(preWnd == curWnd);
    m_vecPlayWnd.at(curWnd)->SetWndSelected(true);
    for (int index : {preWnd, curWnd}) {
        CChildWndPlay* wnd = m_vecPlayWnd.at(index);
        // Reports each playing camera under its new index; windows without a started video are
        // passed over.
        if (wnd->IsVideoStarted()) {
            const CAMERA_INFORMATION cam = wnd->GetCameraInfo();
            UpdateScreenOpenedCam(cam.id, index, cam.srcType, true);
        }
    }
    // Must follow the swap, since cells are filled in vector order.
    SetCurrentLayout();
    // Lay the grid out now rather than waiting in a nested event loop: the
    // PTZ panels follow their windows to the new cells at once.
    m_pGridLayout->activate();
    m_vecPlayWnd.at(preWnd)->MovePTZWnd();
    m_vecPlayWnd.at(curWnd)->MovePTZWnd();
    if (CTransParentWnd* bar = m_vecPlayWnd.at(m_nSelWndIdx)->GetTransParentWnd())
        bar->SetSoundActive(true);
}

// ---- full screen and the title bar ----

void CLiveWall::OnFullScreenBtnClicked()
{
    if (m_bFullWinFlag)
        return;
    // A checkable button has already toggled when clicked arrives, so isChecked() is the state now
    // wanted.
    if (m_pUi->fullsrreenbtn->isChecked()) {
        SetTopBottomToolBarVisible(false);
        m_pUi->leftwidget->hide();
        if (m_pOrgCamWnd)
            m_pOrgCamWnd->slot_hideAllSubOrgWgt();
        if (m_pTurningTipWnd)
            m_pTurningTipWnd->hide();
        m_pEscWnd->show();
        m_pUi->fullsrreenbtn->setText(QStringLiteral("取消全屏"));
        setFocus();
    } else {
        if (m_pEscWnd->isVisible())
            m_pEscWnd->hide();
        SetTopBottomToolBarVisible(true);
        m_pUi->leftwidget->show();
        m_pUi->fullsrreenbtn->setText(QStringLiteral("全屏显示"));
    }
    emit sig_FullScreen(m_pUi->fullsrreenbtn->isChecked(), 1);
    m_bFullWinFlag = false;
}

void CLiveWall::SetTopBottomToolBarVisible(bool isVisible)
{
    // isVisibleTo(this) tells whether a bar would show along with the wall, so the comparison
    // holds even while the wall itself is hidden.
    if (m_pUi->frame->isVisibleTo(this) != isVisible || m_pUi->botWnd->isVisibleTo(this) != isVisible) {
        m_pUi->frame->setVisible(isVisible);
        m_pUi->botWnd->setVisible(isVisible);
    }
    if (isVisible)
        m_pToolBarShowBtn->hide();
}

// Maximising is done by geometry, and m_bMaximized records it. Going back uses only the saved
// corner: a window of 1500x900 at (100, 50) returns to (100, 50) at 1360x768.
void CLiveWall::OnMaxNormalClicked()
{
    if (!m_bMaximized) {
        m_rcNormal = geometry();
        const QScreen* screen = QGuiApplication::screenAt(mapToGlobal(rect().center()));
        // screenAt() gives null if the wall's centre lies on no screen.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        // Placed and sized in one ask, its inside where it is put.
        DesktopWindows::setGeometry(this, screen->availableGeometry());
    } else {
        showNormal();
        DesktopWindows::setGeometry(
            this, QRect(m_rcNormal.topLeft(), QSize(kMaximizedRestoreWidth, kMaximizedRestoreHeight)));
    }
    m_pUi->splitwnd->hide();
    m_bMaximized = !m_bMaximized;
}

void CLiveWall::UpdateChildensPlayWinInfo()
{
    // Searches the windows of the current layout only; the size test keeps the count within the
    // vector.
    for (int k = 0; k < m_nCurWndNum && k < m_vecPlayWnd.size(); ++k) {
        CChildWndPlay* wnd = m_vecPlayWnd.at(k);
        const CAMERA_INFORMATION cam = wnd->GetCameraInfo();
        if (cam.deviceSerial != m_renameCamInfo.deviceSerial || cam.channelNo != m_renameCamInfo.channelNo)
            continue;
        const std::string name = m_strNewChannelName.toLocal8Bit().toStdString();
        // The new name goes into one of two slots, chosen by isTrust, and the other is passed
        // empty. The search ends at the first match.
        if (cam.isTrust)
            wnd->SetCamNameInfo(std::string(), name);
        else
            wnd->SetCamNameInfo(name, std::string());
        return;
    }
}
