/*
 * Shows a plan's cameras as rows, loads them page by page and records the user's edits.
 * addPageCam() fills the list and scrolling to the bottom asks for the next page through a signal.
 * m_mapRow finds a row by camera key, m_mapPosCam holds the camera at each position counted from
 * 1, and m_mapChg collects the edits, one per camera, with sort as the new position or -1 for a
 * removal. Adding, deleting and moving must keep these maps and the rows' numbers in step.
 */
#include "selcamlstwgt.h"
#include "ui_selcamlstwgt.h"

#include "livewalllog.h"
#include "selcamitem.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>

SelCamLstWgt::SelCamLstWgt(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::SelCamLstWgt)
{
    m_pUi->setupUi(this);
    QListWidget* list = m_pUi->listWidget;
    list->setFocusPolicy(Qt::NoFocus);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setContextMenuPolicy(Qt::NoContextMenu);
    list->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, &SelCamLstWgt::slot_verScrBarValChged);
    connect(m_pUi->loadFailRetryPshBut, &QPushButton::clicked, this, &SelCamLstWgt::sigRetryGetLst);
    m_pUi->stackedWidget->setCurrentWidget(m_pUi->norPage);
}

SelCamLstWgt::~SelCamLstWgt()
{
    delete m_pUi;
}

// A plain QWidget subclass needs this drawing for its style sheet background to appear.
void SelCamLstWgt::paintEvent(QPaintEvent*)
{
    QStyleOption opt;
    opt.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
}

QString SelCamLstWgt::keyOf(const CAMERA_INFORMATION& cam)
{
    // Serial and channel are joined because one device can have several cameras: serial "AB" with
    // channel 2 gives "AB2".
    return QString::fromStdString(cam.deviceSerial) + QString::number(cam.channelNo);
}

SelCamItem* SelCamLstWgt::rowAt(int nIndex) const
{
    // item() returns null for an index out of range, so asking for the last row of an empty list
    // (index -1) yields null.
    QListWidgetItem* item = m_pUi->listWidget->item(nIndex);
    return item ? qobject_cast<SelCamItem*>(m_pUi->listWidget->itemWidget(item)) : nullptr;
}

void SelCamLstWgt::setLstPage(int nPage)
{
    switch (nPage) {
    case 1: m_pUi->stackedWidget->setCurrentWidget(m_pUi->loadPage); break;
    case 2: m_pUi->stackedWidget->setCurrentWidget(m_pUi->norPage); break;
    case 3:
        // The failure page appears only while the first page is current; when a later page fails,
        // the rows already loaded stay in view.
        if (m_nCurPage == 1)
            m_pUi->stackedWidget->setCurrentWidget(m_pUi->failPage);
        break;
    case 4: m_pUi->stackedWidget->setCurrentWidget(m_pUi->nonePage); break;
    default: break;
    }
}

void SelCamLstWgt::setTotCnt(int nTotCnt)
{
    m_nTotCnt = nTotCnt;
    // Rounds up: 45 cameras at 20 a page give (45 + 19) / 20 = 3 pages. The check also avoids a
    // division by zero.
    m_nPageCnt = m_nOnePageNum > 0 ? (nTotCnt + m_nOnePageNum - 1) / m_nOnePageNum : 0;
}

int SelCamLstWgt::getCurPage() const
{
    // Reports 0 while the loading, failure or empty page is showing.
    return m_pUi->stackedWidget->currentWidget() == m_pUi->norPage ? m_nCurPage : 0;
}

int SelCamLstWgt::getCamCnt() const
{
    return m_pUi->listWidget->count();
}

// Rows go later: the row whose button asked for the change is still emitting.
static void dropRow(QListWidget* list, int nIndex)
{
    QListWidgetItem* item = list->item(nIndex);
    if (!item)
        return;
    // Fetched first, because the lookup goes through the item, which is deleted on the next line.
    QWidget* row = list->itemWidget(item);
    delete list->takeItem(nIndex);
    if (row) {
        row->hide();
        row->deleteLater();
    }
}

// Leaves m_mapPosCam and m_mapChg alone: slot_chgPos rebuilds the rows from the positions after
// this call.
void SelCamLstWgt::deleteAllRows()
{
    QListWidget* list = m_pUi->listWidget;
    while (list->count() > 0)
        dropRow(list, 0);
    m_mapRow.clear();
    m_mapKeyPos.clear();
}

void SelCamLstWgt::clearLst()
{
    // The positions in m_mapPosCam survive this call; resetLst drops them as well.
    m_nTotCnt = 0;
    m_nCurPage = 1;
    m_nPageCnt = 0;
    m_nPlanId = 0;
    deleteAllRows();
    m_mapChg.clear();
}

void SelCamLstWgt::resetLst()
{
    clearLst();
    m_mapPosCam.clear();
}

void SelCamLstWgt::addItem(const CAMERA_INFORMATION& cam, int nIdx, int bLast)
{
    const QString key = keyOf(cam);
    // A camera that already has a row is refreshed in place, so no key ever gets a second row
    // here.
    if (SelCamItem* existing = m_mapRow.value(key)) {
        existing->InitInfo(cam, nIdx);
    } else {
        auto* row = new SelCamItem;
        m_mapRow.insert(key, row);
        m_mapKeyPos.insert(key, nIdx);
        connect(row, &SelCamItem::sigChgPos, this, &SelCamLstWgt::slot_chgPos);
        connect(row, &SelCamItem::sigDelItem, this, &SelCamLstWgt::slot_delItem);
        row->InitInfo(cam, nIdx);
        // InitInfo does not touch the down button, so the last row is marked separately.
        if (bLast == 1)
            row->setLastItem(1);
        auto* item = new QListWidgetItem;
        item->setSizeHint(QSize(408, 40));
        m_pUi->listWidget->addItem(item);
        // The item must already be in the list when its widget is set; the list then owns the row.
        m_pUi->listWidget->setItemWidget(item, row);
    }
    m_mapPosCam.insert(nIdx, cam);
}

void SelCamLstWgt::addPageCam(qlonglong nPlanId, QList<CAMERA_INFORMATION> lstCam, int nTotCnt)
{
    int offset = 0;
    // Id 0 or the current plan means a further page. With 20 a page and page 1 loaded, the offset
    // is 20 and the new rows start at number 21, so the offset is taken before the page number
    // goes up.
    if (nPlanId == 0 || nPlanId == m_nPlanId) {
        offset = m_nCurPage * m_nOnePageNum;
        m_nCurPage += 1;
    } else {
        // Another plan starts over. clearLst zeroes the plan id and the counts, so both are set
        // after it.
        clearLst();
        m_nPlanId = nPlanId;
        m_mapPosCam.clear();
        m_nCurPage = 1;
        setTotCnt(nTotCnt);
    }
    if (offset > 0) {
        // The former last row gets its down button back, as rows now follow it.
        if (SelCamItem* last = rowAt(getCamCnt() - 1))
            last->setLastItem(0);
    }
    for (int i = 0; i < lstCam.size(); ++i)
        addItem(lstCam.at(i), offset + i + 1, i == lstCam.size() - 1 ? 1 : 0);
}

void SelCamLstWgt::slot_verScrBarValChged(int nValue)
{
    const int max = m_pUi->listWidget->verticalScrollBar()->maximum();
    LW_LOG(3, "SelCamLstWgt::slot_verScrBarValChged", "nValue:%d nMax:%d", nValue, max);
    // m_nCurPage goes up when addPageCam takes a page in, so after a failed request the next
    // arrival at the bottom asks for the same page again.
    if (nValue == max && m_nCurPage < m_nPageCnt)
        emit sigGetNxtPageCam(m_nPlanId, m_nOnePageNum, m_nCurPage + 1);
}

void SelCamLstWgt::removeRow(const QString& key)
{
    // A key without a row is normal: a camera deleted earlier has an entry in m_mapChg but nothing
    // in the list.
    SelCamItem* row = m_mapRow.value(key);
    if (!row)
        return;
    for (int i = 0; i < getCamCnt(); ++i) {
        if (rowAt(i) == row) {
            dropRow(m_pUi->listWidget, i);
            break;
        }
    }
    m_mapRow.remove(key);
    m_mapKeyPos.remove(key);
}

void SelCamLstWgt::addSelCam(QList<CAMERA_INFORMATION> lstCam)
{
    // A camera already listed stays where it is; a removed one comes back at the end.
    QList<CAMERA_INFORMATION> fresh;
    for (const CAMERA_INFORMATION& cam : lstCam) {
        const QString key = keyOf(cam);
        if (m_mapChg.contains(key))
            removeRow(key);
        if (m_mapRow.contains(key))
            continue;
        bool twice = false;
        // The given list may name a camera twice; only its first occurrence is kept.
        for (const CAMERA_INFORMATION& c : qAsConst(fresh))
            twice = twice || keyOf(c) == key;
        if (!twice)
            fresh << cam;
    }
    if (fresh.isEmpty())
        return;
    if (SelCamItem* last = rowAt(getCamCnt() - 1))
        last->setLastItem(0);
    // Counted after the removals above. With 5 rows left, two new cameras get positions 6 and 7,
    // and only the second is marked last.
    const int n = getCamCnt();
    for (int j = 0; j < fresh.size(); ++j) {
        const CAMERA_INFORMATION& cam = fresh.at(j);
        addItem(cam, n + j + 1, j == fresh.size() - 1 ? 1 : 0);
        PLAN_CAM_ITEM chg;
        chg.channelNo = cam.channelNo;
        chg.sort = n + j + 1;
        chg.deviceSerial = QString::fromStdString(cam.deviceSerial);
        m_mapChg.insert(keyOf(cam), chg);
    }
}

void SelCamLstWgt::slot_delItem(camera_information tInf, int nIdx)
{
    const QString key = keyOf(tInf);
    m_nTotCnt -= 1;
    dropRow(m_pUi->listWidget, nIdx - 1);
    m_mapRow.remove(key);
    m_mapKeyPos.remove(key);
    // Positions from the deleted one on are dropped and written again by the loop below, so no
    // stale entry remains at the end.
    for (auto it = m_mapPosCam.begin(); it != m_mapPosCam.end();) {
        if (it.key() >= nIdx)
            it = m_mapPosCam.erase(it);
        else
            ++it;
    }
    const int count = getCamCnt();
    // Starts one row before the gap, since that row may now be the last. Deleting row 3 of 5
    // revisits index 1 to 3, so old rows 4 and 5 become 3 and 4.
    for (int i = qMax(0, nIdx - 2); i < count; ++i) {
        SelCamItem* row = rowAt(i);
        if (!row)
            continue;
        row->setIdx(i + 1);
        row->setFirstItem(i == 0 ? 1 : 0);
        row->setLastItem(i == count - 1 ? 1 : 0);
        m_mapPosCam.insert(i + 1, row->getCamInf());
        m_mapKeyPos.insert(keyOf(row->getCamInf()), i + 1);
    }
    PLAN_CAM_ITEM chg;
    chg.channelNo = tInf.channelNo;
    chg.sort = -1;
    chg.deviceSerial = QString::fromStdString(tInf.deviceSerial);
    m_mapChg.insert(key, chg);
    emit sigDelItem(count > 0);
}

void SelCamLstWgt::slot_chgPos(camera_information tInf, int nOldIdx, int nCurIdx, int nOperate)
{
    // The edits are set aside during the rebuild and put back at the end with this move added.
    const QMap<QString, PLAN_CAM_ITEM> changes = m_mapChg;
    deleteAllRows();
    m_mapChg.clear();
    const int n = m_mapPosCam.size();
    const CAMERA_INFORMATION moved = m_mapPosCam.value(nOldIdx, tInf);
    m_mapPosCam.remove(nOldIdx);
    QList<CAMERA_INFORMATION> order = m_mapPosCam.values();
    m_mapPosCam.clear();
    QList<CAMERA_INFORMATION> laid;
    if (nOperate == 0) {
        laid << moved << order;
    } else {
        int next = 1;
        bool placed = false;
        // The moved camera goes in when the running position reaches its target. Moving C in A B C
        // D to 2 walks A B D: A takes 1, C takes 2, then B and D follow.
        for (const CAMERA_INFORMATION& cam : qAsConst(order)) {
            if (!placed && next == nCurIdx) {
                laid << moved;
                placed = true;
                ++next;
            }
            laid << cam;
            ++next;
        }
        // A move to the very end is not met inside the loop: B in A B C going to 3 leaves A C, and
        // B is appended.
        if (!placed)
            laid << moved;
    }
    // addItem refills the row, key and position maps emptied above.
    for (int i = 0; i < laid.size(); ++i)
        addItem(laid.at(i), i + 1, i + 1 == n ? 1 : 0);
    // The rebuild loses the scroll position, so the moved row is brought back into view.
    if (nOperate == 0)
        m_pUi->listWidget->scrollToTop();
    else if (QListWidgetItem* item = m_pUi->listWidget->item(nCurIdx - 1))
        m_pUi->listWidget->scrollToItem(item);
    m_mapChg = changes;
    PLAN_CAM_ITEM chg;
    chg.channelNo = tInf.channelNo;
    // Only the moved camera gets an edit; neighbours that shifted by one are not recorded.
    chg.sort = nOperate == 0 ? 1 : nCurIdx;
    chg.deviceSerial = QString::fromStdString(tInf.deviceSerial);
    m_mapChg.insert(keyOf(tInf), chg);
}
