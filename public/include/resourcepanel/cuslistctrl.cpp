/*
 * Builds the row widgets of a paged camera list from the records stored in its items and keeps the
 * mark on the picked row. A new page is stored in items first; makeRow then gives an item its
 * widget. Because a row may be made long after its item was picked or its camera began to play,
 * the lasting state lives in the list and its items, and makeRow puts it back on the widget. Code
 * that looks up a row must therefore expect that there is none.
 */
#include "cuslistctrl.h"

#include "camitemstyle.h"
#include "camrowdelegate.h"
#include "listitemwnd.h"
#include "panellog.h"
#include "scrolltotopwnd.h"

#include <QScrollBar>
#include <QTimer>

namespace {

const char kCusListStyle[] =
    "QListWidget{border:none;outline:none;font:14px \"微软雅黑\";color:#4F5466;background:transparent;}"
    "QListWidget::item{width:200px;min-height:40px;max-height:50px;border:none;border-radius:4px;color:#4F5466;}"
    "QListWidget::item:hover{background:#F5F7FF;}"
    "QListWidget::item:selected{background:transparent;color:#4F5466;}";

} // namespace

CCusListCtrl::CCusListCtrl(QWidget *parent, bool bSearchType)
    : CPagedCamList(parent, bSearchType, {QSize(210, 40), 2, 8, false})
{
    setStyleSheet(QString::fromUtf8(kCusListStyle) + CCamItemStyle::scrollBarRules() + CCamItemStyle::rowRules());
    CCamItemStyle::markProvider(this);
    setContextMenuPolicy(Qt::NoContextMenu);
    setIconSize(QSize(40, 14));
    installEventFilter(this);

    connect(this, &QListWidget::itemPressed, this, &CCusListCtrl::OnItemClicked);
    connect(this, &QListWidget::itemDoubleClicked, this, &CCusListCtrl::OnItemDoubleClicked);
    // The list notes the playing state itself, since the signal reaches just the rows that exist
    // when it is sent.
    connect(this, &CCusListCtrl::sigUpdateLstPlayingState, this, &CCusListCtrl::notePlaying);
}

CListItemWnd *CCusListCtrl::rowAt(int index) const
{
    QListWidgetItem *it = item(index);
    return it ? qobject_cast<CListItemWnd *>(itemWidget(it)) : nullptr;
}

// ---- pages ----

void CCusListCtrl::AddCamPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage, int nTotalCount)
{
    // Set before the rows are added, as bottomReached works out the list's height from it.
    m_nTotalCount = nTotalCount;
    appendPage(std::move(cams), nTotalPage, nullptr);
    materialize();
    askForSecondPage();
}

// Acts as if the user had scrolled to the end. It runs after a resize too, because a view that
// grew taller may have lost its scroll bar.
void CCusListCtrl::askForSecondPage()
{
    // A first page that does not fill the view leaves no scroll bar to reach the bottom with.
    if (m_nCurPage == 1 && m_nTotalPage > 1 && !verticalScrollBar()->isVisible())
        OnVerSliderValueChangedSlot(verticalScrollBar()->maximum());
}

void CCusListCtrl::makeRow(QListWidgetItem *listItem)
{
    auto *row = new CListItemWnd(viewport());
    row->SetRenameEnable(m_bRenameEnable);
    connect(this, &CCusListCtrl::sigUpdateLstPlayingState, row, &CListItemWnd::slotUpdateLstPlayingState);
    connect(row, &CListItemWnd::signalModifyChannelName, this, &CCusListCtrl::signalModifyChannelName);
    const CAMERA_INFORMATION camera = storedRecord(listItem);
    row->SetCamInfo(camera);
    // The row notes the cover file it found.
    storeRecord(listItem, row->GetCamInfo());
    // The row missed signals sent before it was made, so it is told the state here.
    if (isPlaying(camera.id))
        row->SetPlayingState(true);
    // The mark belongs to the item; a row made later for the picked item gets its second line back
    // here.
    if (listItem == m_pSelItem)
        row->ShowStateLine(true);
    setItemWidget(listItem, row);
}

void CCusListCtrl::cleared()
{
    // The picked item goes with the cleared list, and OnItemClicked would otherwise use a dangling
    // pointer.
    m_pSelItem = nullptr;
}

void CCusListCtrl::UpdateCamCoverPath(CAMERA_INFORMATION camera)
{
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem *it = item(i);
        if (!isCamera(it))
            continue;
        CAMERA_INFORMATION record = storedRecord(it);
        // The loop goes on after a match, so a camera listed twice gets the new cover in both
        // rows.
        if (record.id != camera.id)
            continue;
        // An empty path leaves the stored one alone, though the row widget is still told of the
        // update.
        if (!camera.strCoverImgPath.isEmpty()) {
            record.strCoverImgPath = camera.strCoverImgPath;
            storeRecord(it, record);
        }
        if (CListItemWnd *row = rowAt(i))
            row->UpdateCoverImgPath(camera);
    }
}

// ---- scrolling ----

void CCusListCtrl::bottomReached()
{
    // The badge at the bottom only for a list longer than the view.
    if (m_nTotalPage > 1) {
        const int nHgt = height();
        // With 25 cameras and rows of 40 px this gives 26 * 40 + 10 = 1050, so a view 600 px high
        // shows the badge and one of 1050 px does not.
        const int nMaxHgt = (m_nTotalCount + 1) * m_nRowHeight + 10;
        RP_LOG(3, "CCusListCtrl::OnVerSliderValueChangedSlot", "nHgt:%d nMaxHgt:%d", nHgt, nMaxHgt);
        if (nHgt < nMaxHgt)
            m_pScroToTopWnd->show();
    }
}

bool CCusListCtrl::eventFilter(QObject *watched, QEvent *event)
{
    return QListWidget::eventFilter(watched, event);
}

void CCusListCtrl::resized(bool badgeShown)
{
    if (badgeShown)
        RP_LOG(3, "CCusListCtrl::resizeEvent", "m_pScroToTopWnd show");
    askForSecondPage();
}

// ---- mouse ----

void CCusListCtrl::OnItemClicked(QListWidgetItem *item)
{
    if (!isCamera(item)) {
        m_pCurItem = nullptr;
        return;
    }
    m_pCurItem = item;
    if (item == m_pSelItem)
        return;
    if (m_pSelItem) {
        // The item picked before may have no row widget now; its height below is put back all the
        // same.
        if (auto *previous = qobject_cast<CListItemWnd *>(itemWidget(m_pSelItem)))
            previous->ShowStateLine(false);
        m_pRowSizes->setMarkedRow(-1, QSize());
        m_pSelItem->setSizeHint(QSize(210, m_nRowHeight));
    }
    m_pSelItem = item;
    if (auto *selected = qobject_cast<CListItemWnd *>(itemWidget(item)))
        selected->ShowStateLine(true);
    // The taller height goes to the item and to m_pRowSizes alike, just as both were reset for the
    // row picked before.
    m_pRowSizes->setMarkedRow(row(item), QSize(210, 50));
    item->setSizeHint(QSize(210, 50));
}

void CCusListCtrl::OnItemDoubleClicked(QListWidgetItem *item)
{
    // The pause starts before the checks below, so a double click on a row without a camera starts
    // it too. The timer is bound to the list and cannot reconnect after the list is gone.
    disconnect(this, &QListWidget::itemDoubleClicked, this, &CCusListCtrl::OnItemDoubleClicked);
    QTimer::singleShot(1000, this, [this] {
        connect(this, &QListWidget::itemDoubleClicked, this, &CCusListCtrl::OnItemDoubleClicked);
    });
    if (!item)
        return;
    if (!isCamera(item)) {
        m_pCurItem = nullptr;
        return;
    }
    m_tDragCam = storedRecord(item);
    RP_LOG(3, "CCusListCtrl::OnItemDoubleClicked", "sig_DevItemDkClicked");
    emit sig_DevItemDkClicked(QVariant::fromValue(m_tDragCam), -1);
}
