/*
 * Keeps one row widget per application id and passes commands to it through m_mapAppIdItem. The
 * map finds rows by id, while the list widget owns them and holds their order, so adding and
 * deleting must change both. A row starts in state 0, may be queued as 6 and goes to 1 when its
 * task is fetched for a start; the other states are set from outside. Commands for an id without a
 * row do nothing or return an empty result.
 */
#include "upctrluilst.h"

#include "shelllog.h"
#include "upinfoitem.h"

#include <QScrollBar>

UpCtrlUILst::UpCtrlUILst(QWidget *parent)
    : QListWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Otherwise a right click on the scroll bar would open Qt's own scrolling menu.
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
}

// A new id gets a row; for a known id the row compares the offer with its own, and nNew and the
// pixmap go unused.
void UpCtrlUILst::appendOneHasNew(AppInfo tApInf, int nNew, QPixmap pixmap)
{
    const int id = tApInf.appId;
    UpInfoItem *row = m_mapAppIdItem.value(id);
    if (!row) {
        row = new UpInfoItem(nullptr);
        m_mapAppIdItem.insert(id, row);
        // The relays are connected before the row is filled, so a signal raised during filling is
        // not lost.
        connect(row, &UpInfoItem::sigShwUpLog, this, &UpCtrlUILst::sigShwUpLog);
        connect(row, &UpInfoItem::sigSttUpdwn, this, &UpCtrlUILst::sigSttUpdwn);
        connect(row, &UpInfoItem::sigCanclDwn, this, &UpCtrlUILst::sigCanclDwn);
        connect(row, &UpInfoItem::sigSttRepInst, this, &UpCtrlUILst::sigSttRepInst);
        connect(row, &UpInfoItem::sigOneDwnSuc, this, &UpCtrlUILst::sigOneDwnSuc);
        connect(row, &UpInfoItem::sigOneInstStt, this, &UpCtrlUILst::sigOneInstStt);
        row->InitInfo(tApInf, nNew);
        row->setCurStat(0);
        if (pixmap.isNull())
            row->reqLogoPic();
        else
            row->setLogoPic(pixmap);
        auto *entry = new QListWidgetItem(this);
        // The list lays rows out by the entry's size hint, not by the widget inside, so the height
        // has to be given here.
        entry->setSizeHint(QSize(278, 54));
        // The list takes ownership of the row, which was created without a parent.
        setItemWidget(entry, row);
        return;
    }
    QString newVer;
    const int nRet = row->compGetWthInItem(tApInf.vecIncVerInfo, tApInf.vecFullVerInfo, newVer);
    MF_LOG(3, "UpCtrlUILst::appendOneHasNew", "compGetWthInItem nAppId:%d nRet:%d", id, nRet);
    // Result 1 restarts the row, 3 refreshes its data but keeps its state, and other results leave
    // it alone.
    if (nRet == 1) {
        const int state = row->getCurStat();
        // States 0 and 6 have no started task to drop. For a row in state 1 with task id 12, 12 is
        // sent out first, because InitInfo then replaces the row's data.
        if (state != 0 && state != 6)
            emit sigDelOneTask(row->getTskInfo(id).nTaskId);
        row->InitInfo(tApInf, 0);
        // A newer offer starts the row again.
        row->setCurStat(0);
    } else if (nRet == 3) {
        row->InitInfo(tApInf, 0);
    }
}

void UpCtrlUILst::delOneItem(int nAppId)
{
    UpInfoItem *row = m_mapAppIdItem.value(nAppId);
    if (!row)
        return;
    // Entries carry no id, so the row is found by its widget. Going backwards keeps the remaining
    // indexes valid after a delete.
    for (int i = count() - 1; i >= 0; --i) {
        // The class's own item() takes an application id and hides the base one, so the call by
        // position must be qualified.
        QListWidgetItem *entry = QListWidget::item(i);
        if (itemWidget(entry) == row) {
            // Qt deletes the row widget later, from the event loop, so a row whose signal led here
            // is not destroyed while still running.
            removeItemWidget(entry);
            delete entry;
        }
    }
    m_mapAppIdItem.remove(nAppId);
}

QList<int> UpCtrlUILst::getAllAppId() const
{
    return m_mapAppIdItem.keys();
}

// Reads the list, not the map, so ids come in the order the rows were added: 7 then 3 gives 7, 3
// here but 3, 7 from getAllAppId.
QList<int> UpCtrlUILst::displayOrder() const
{
    QList<int> ids;
    for (int i = 0; i < count(); ++i)
        if (auto *row = qobject_cast<UpInfoItem *>(itemWidget(QListWidget::item(i))))
            ids.append(row->appId());
    return ids;
}

QList<int> UpCtrlUILst::getCanUpAppId() const
{
    QList<int> ids;
    for (auto it = m_mapAppIdItem.cbegin(); it != m_mapAppIdItem.cend(); ++it) {
        const int s = it.value()->getCurStat();
        if (s == 0 || s == 2)
            ids.append(it.key());
    }
    return ids;
}

// Queues the rows whatever state they are in; getWaitUpInfAndSetStt later takes them out of state
// 6.
void UpCtrlUILst::setWaitStt(QList<int> ids)
{
    for (int id : ids)
        if (id > 0)
            if (UpInfoItem *row = m_mapAppIdItem.value(id))
                row->setCurStat(6);
}

void UpCtrlUILst::setItemTaskId(int nAppId, int nTaskId)
{
    if (UpInfoItem *row = nAppId > 0 ? m_mapAppIdItem.value(nAppId) : nullptr)
        row->setTaskId(nAppId, nTaskId);
}

// Moves the row to state 1 without looking at its current state. A default taskInfo means there is
// no such row.
taskInfo UpCtrlUILst::getItemUpInfAndSetStt(int nAppId)
{
    UpInfoItem *row = nAppId > 0 ? m_mapAppIdItem.value(nAppId) : nullptr;
    if (!row)
        return taskInfo();
    row->setCurStat(1);
    return row->getTskInfo(nAppId);
}

// The checked variant: only rows in state 6, 0 or 2 are started. A second call for the same id
// finds state 1 and returns a default taskInfo, so a task is not handed out twice.
taskInfo UpCtrlUILst::getWaitUpInfAndSetStt(int nAppId)
{
    UpInfoItem *row = nAppId > 0 ? m_mapAppIdItem.value(nAppId) : nullptr;
    if (!row)
        return taskInfo();
    const int s = row->getCurStat();
    if (s != 6 && s != 0 && s != 2)
        return taskInfo();
    row->setCurStat(1);
    return row->getTskInfo(nAppId);
}

void UpCtrlUILst::setOneItemStt(int nAppId, int nState)
{
    if (UpInfoItem *row = m_mapAppIdItem.value(nAppId))
        row->setCurStat(nState);
}

void UpCtrlUILst::setItemTskStat(int nAppId, taskState tTskStat)
{
    if (UpInfoItem *row = m_mapAppIdItem.value(nAppId))
        row->setTskStat(tTskStat, nAppId);
}

void UpCtrlUILst::setItemVerDecpDir(int nAppId, QMap<int, QString> mapVerDecpDir, int nIsFullPkg)
{
    if (UpInfoItem *row = m_mapAppIdItem.value(nAppId))
        row->setVerDecpDir(nAppId, mapVerDecpDir, nIsFullPkg);
}

// Without a row it returns 0 and leaves both output arguments untouched.
int UpCtrlUILst::getItemInstInfo(int nAppId, taskInfo &tTskInfo, QMap<int, QString> &mapVerDecpDir)
{
    UpInfoItem *row = m_mapAppIdItem.value(nAppId);
    return row ? row->getInstInfo(nAppId, tTskInfo, mapVerDecpDir) : 0;
}

void UpCtrlUILst::saveItemDwnSucToFle(int nAppId, QString strMainExePath)
{
    if (UpInfoItem *row = m_mapAppIdItem.value(nAppId))
        row->saveDwnSucToFle(nAppId, strMainExePath);
}

// An id without a row also gives 0.
int UpCtrlUILst::getItemIfForceUp(int nAppId) const
{
    UpInfoItem *row = m_mapAppIdItem.value(nAppId);
    return row ? row->getIfForceUp(nAppId) : 0;
}
