/*
 * Keeps download groups in a map from index to group, with list rows in the same order and a
 * running total of row heights beside it. Groups report back through direct signals; the slots
 * look the group up by creation time, take its row down or resize it, and start the next higher
 * index. The slots that remove groups share one busy flag, and a call that arrives while it is set
 * is posted to the event loop instead. Queue changes arm a one-second timer that hands a snapshot
 * to the file writer, but only once a read or save has named the file.
 */
#include "downgrplst.h"

#include "downvdlst.h"
#include "dwnunsucfile.h"
#include "dwnunsucsnapshot.h"
#include "recalllog.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTimer>
#include <QXmlStreamReader>

#include <memory>

namespace {

// Compared with the summed row heights, not the widget's own height: a total of 520 still hides
// the scroll bar, 521 shows it.
const int kScrollLimit = 520;
const int kSaveDelayMs = 1000;
// Files of 1 to 39 bytes are refused before parsing; 40 bytes or more go to the XML reader.
const int kDeclarationBytes = 39;

} // namespace

DownGrpLst::DownGrpLst(QWidget* parent)
    : QListWidget(parent)
    , m_pSaveTimer(new QTimer(this))
    , m_pFile(new DwnUnsucFile)
{
    // Done before any group is created, because Qt can carry custom types through queued
    // connections only once they are registered.
    TCamVidInf::registerMetaType();
    registerResourceMetaTypes();
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::CustomContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{background:#ffffff; width:10px; margin:0px 4px 0px 0px;}"
        "QScrollBar::handle:vertical{background:#cfd4e5; width:6px; border-radius:3px; border:none;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:#ffffff;}"));
    // Single shot, so the timer is inactive again after firing; scheduleSave relies on that to arm
    // it for the next change.
    m_pSaveTimer->setSingleShot(true);
    connect(m_pSaveTimer, &QTimer::timeout, this, [this] {
        if (!m_bFileKnown)
            return;
        saveLater();
    });
}

// The groups are child widgets, so they still exist while this body runs and are deleted
// afterwards by the base class. The writer has no parent and must be deleted by hand.
DownGrpLst::~DownGrpLst()
{
    // Their workers' threads are not waited for: a download start may still
    // be under way at the service. They end on their own (the keeper).
    for (DownVdLst* grp : qAsConst(m_mapGrp))
        grp->releaseWorker();
    // The last snapshot is written before the writer goes.
    delete m_pFile;
}

void DownGrpLst::setCldSvPath(QString strPath)
{
    m_strCldSvPath = strPath;
    for (DownVdLst* grp : qAsConst(m_mapGrp))
        grp->setCldSvPath(strPath);
}

void DownGrpLst::setOwnerWnd(QWidget* pOwner)
{
    m_pOwnerWnd = pOwner;
}

int DownGrpLst::getGrpNum() const
{
    return m_mapGrp.size();
}

// Each group is offered the cameras in turn until it accepts one; the remaining cameras are then
// skipped for that group only.
void DownGrpLst::takeCameraCodes(const QList<CAMERA_INFORMATION>& cameras)
{
    for (DownVdLst* grp : qAsConst(m_mapGrp)) {
        for (const CAMERA_INFORMATION& cam : cameras) {
            if (grp->takeCameraCode(cam))
                break;
        }
    }
}

// Direct connections run the slots inside the group's emit, so the group is still on the call
// stack while the queue changes. A slot must therefore not delete the group outright.
void DownGrpLst::connectGrp(DownVdLst* pGrp)
{
    connect(pGrp, &DownVdLst::sigCanleOneGrp, this, &DownGrpLst::slot_canleOneGrp, Qt::DirectConnection);
    connect(pGrp, &DownVdLst::sigRedownOneItem, this, &DownGrpLst::slot_redownOneItem, Qt::DirectConnection);
    connect(pGrp, &DownVdLst::sigNxgGrpStartDown, this, &DownGrpLst::slot_nxgGrpStartDown, Qt::DirectConnection);
    connect(pGrp, &DownVdLst::sigClrGrp, this, &DownGrpLst::slot_clrGrp, Qt::DirectConnection);
    connect(pGrp, &DownVdLst::sigOneDwnSucOrCancl, this, &DownGrpLst::slot_oneDwnSucOrCancl, Qt::DirectConnection);
}

void DownGrpLst::disconnectGrp(DownVdLst* pGrp)
{
    disconnect(pGrp, &DownVdLst::sigCanleOneGrp, this, &DownGrpLst::slot_canleOneGrp);
    disconnect(pGrp, &DownVdLst::sigRedownOneItem, this, &DownGrpLst::slot_redownOneItem);
    disconnect(pGrp, &DownVdLst::sigNxgGrpStartDown, this, &DownGrpLst::slot_nxgGrpStartDown);
    disconnect(pGrp, &DownVdLst::sigClrGrp, this, &DownGrpLst::slot_clrGrp);
    disconnect(pGrp, &DownVdLst::sigOneDwnSucOrCancl, this, &DownGrpLst::slot_oneDwnSucOrCancl);
}

void DownGrpLst::addOneGrp(camera_information tCamInf, QMap<qint64, TCamVidInf> mapVdInf, qint64 nSttTm,
                           qint64 nEndTm, int nRecdType)
{
    // An empty selection leaves no trace: no group, no signal and no save.
    if (mapVdInf.isEmpty())
        return;
    bool busy = false;
    for (DownVdLst* grp : qAsConst(m_mapGrp)) {
        if (grp->isDownloading()) {
            busy = true;
            break;
        }
    }
    // State 1 goes with a group that is started below, state 4 with one that has to wait for
    // startNextAfter.
    const int startState = busy ? 4 : 1;
    auto* grp = new DownVdLst(this);
    connectGrp(grp);
    grp->setCldSvPath(m_strCldSvPath);
    grp->setOwnerWnd(m_pOwnerWnd);
    grp->setRecdType(nRecdType);
    const int hgt = grp->initGrpInf(tCamInf, mapVdInf, startState, nSttTm, nEndTm);

    // One above the highest key, so a new group sorts last in the map, matching its row at the end
    // of the list. With keys 0 and 3 the next index is 4; gaps are not refilled.
    const int idx = m_mapGrp.isEmpty() ? 0 : m_mapGrp.lastKey() + 1;
    // Must be worked out before the insert, after which the map is no longer empty.
    const bool start = m_mapGrp.isEmpty() || startState == 1;
    m_mapGrp.insert(idx, grp);
    emit SigNotEmpty();

    // Creation times name the groups: two groups of one millisecond differ.
    const qint64 crt = qMax(QDateTime::currentMSecsSinceEpoch(), m_nLastCrtTm + 1);
    m_nLastCrtTm = crt;
    grp->setCrtTm(crt);

    auto* row = new QListWidgetItem(this);
    row->setSizeHint(QSize(m_nRowWidth, hgt));
    setItemWidget(row, grp);
    // The same height that sizes the row goes into the total; takeGrpDown and
    // slot_oneDwnSucOrCancl subtract from it the heights the groups report.
    m_nWholeHgt += hgt;
    applyScrollRule();

    if (start) {
        // Set before the start, because the group's signals are handled directly and the slots
        // compare against this index.
        m_nRunIdx = idx;
        grp->downThreadStart();
    }
    scheduleSave();
}

// The row is found by counting map entries, which works only while list rows and map keys keep the
// same order. When nothing matches, the output arguments are left untouched.
DownVdLst* DownGrpLst::findGrp(qint64 nCrtTm, int* pRow, int* pIdx) const
{
    int row = 0;
    for (auto it = m_mapGrp.cbegin(); it != m_mapGrp.cend(); ++it, ++row) {
        if (it.value()->getCrtTm() == nCrtTm) {
            if (pRow)
                *pRow = row;
            if (pIdx)
                *pIdx = it.key();
            return it.value();
        }
    }
    return nullptr;
}

// Removes the row and its height but not the map entry; each caller removes that itself.
void DownGrpLst::takeGrpDown(DownVdLst* pGrp, int nRow, int nHgt)
{
    // The widget outlives its row for a while, so it is cut off first: a late signal from it must
    // not reach the queue again.
    disconnectGrp(pGrp);
    QListWidgetItem* row = item(nRow);
    if (row && itemWidget(row)) {
        // The view deletes the group widget later; the group's own signal
        // may be what brought us here.
        delete takeItem(nRow);
    }
    m_nWholeHgt -= nHgt;
    applyScrollRule();
}

void DownGrpLst::startNextAfter(int nIdx)
{
    // Searches strictly above nIdx, so it works whether or not that key is still in the map. With
    // keys 0, 2 and 5, index 2 leads to 5, and index 5 leads to the end, which sets m_nRunIdx to
    // -1.
    auto it = m_mapGrp.upperBound(nIdx);
    if (it == m_mapGrp.end()) {
        m_nRunIdx = -1;
        return;
    }
    m_nRunIdx = it.key();
    it.value()->downThreadStart();
}

void DownGrpLst::applyScrollRule()
{
    setVerticalScrollBarPolicy(m_nWholeHgt <= kScrollLimit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
}

// On true the caller owns the flag and must clear m_bBusy on its way out; otherwise each later
// call would be posted again and again. The flag guards against nested calls on one thread, it is
// not a lock.
bool DownGrpLst::enter(const char* func)
{
    if (!m_bBusy) {
        m_bBusy = true;
        return true;
    }
    RECALL_LOG(5, func, "called again while the queue changes");
    return false;
}

void DownGrpLst::slot_canleOneGrp(qint64 nCrtTm, int nHgt)
{
    if (!enter("DownGrpLst::slot_canleOneGrp")) {
        // The arguments are captured by value because the call runs later from the event loop. If
        // the group has gone by then, findGrp returns null and nothing is removed.
        QMetaObject::invokeMethod(this, [=] { slot_canleOneGrp(nCrtTm, nHgt); }, Qt::QueuedConnection);
        return;
    }
    int row = 0;
    int idx = -1;
    if (DownVdLst* grp = findGrp(nCrtTm, &row, &idx)) {
        const int n = grp->getVdNum();
        // Reports all recordings of the group at once: 3 gives -3, while a count of 0 is still
        // reported as -1. The count is read before the group is taken down.
        emit sigQueNumChg(n > 0 ? -n : -1);
        takeGrpDown(grp, row, nHgt);
        m_mapGrp.remove(idx);
        // The running group gone: the one after it takes its turn.
        if (idx == m_nRunIdx)
            startNextAfter(idx);
    }
    if (m_mapGrp.isEmpty())
        emit sigEmpty();
    m_bBusy = false;
    scheduleSave();
}

void DownGrpLst::slot_nxgGrpStartDown(camera_information tCamInf, qint64 nCrtTm, int nFragNum, int nHgt, int nState)
{
    Q_UNUSED(tCamInf);
    if (!enter("DownGrpLst::slot_nxgGrpStartDown")) {
        QMetaObject::invokeMethod(
            this, [=] { slot_nxgGrpStartDown(tCamInf, nCrtTm, nFragNum, nHgt, nState); }, Qt::QueuedConnection);
        return;
    }
    int row = 0;
    int idx = -1;
    int noted = -1;
    if (DownVdLst* grp = findGrp(nCrtTm, &row, &idx)) {
        // With fragments left the group keeps its row and map entry, and only the turn passes on.
        // Otherwise its index is noted and the entry removed after the next group has started.
        if (nFragNum <= 0) {
            takeGrpDown(grp, row, nHgt);
            noted = idx;
        }
        startNextAfter(idx);
    }
    if (noted >= 0)
        m_mapGrp.remove(noted);
    if (m_mapGrp.isEmpty())
        emit sigEmpty();
    else if (nState == 3)
        emit sigQueNumChg(-1);
    // Cleared only after the signals, so a slot call made by their receivers is also posted rather
    // than run inside this one.
    m_bBusy = false;
    scheduleSave();
}

void DownGrpLst::slot_clrGrp(camera_information tCamInf, qint64 nCrtTm, int nHgt, int nState)
{
    Q_UNUSED(tCamInf);
    if (!enter("DownGrpLst::slot_clrGrp")) {
        QMetaObject::invokeMethod(this, [=] { slot_clrGrp(tCamInf, nCrtTm, nHgt, nState); }, Qt::QueuedConnection);
        return;
    }
    int row = 0;
    int idx = -1;
    if (DownVdLst* grp = findGrp(nCrtTm, &row, &idx)) {
        takeGrpDown(grp, row, nHgt);
        // The turn passes on if the group says it was in state 1 or the queue itself had set it
        // going last; clearing a waiting group starts nothing.
        if (nState == 1 || idx == m_nRunIdx)
            startNextAfter(idx);
        m_mapGrp.remove(idx);
    }
    if (!m_mapGrp.isEmpty())
        emit sigQueNumChg(-1);
    else
        emit sigEmpty();
    m_bBusy = false;
    scheduleSave();
}

// Takes no busy flag, since the map stays as it is: only the total and the size of one row change.
void DownGrpLst::slot_oneDwnSucOrCancl(int nOneHgt, int nWholeHgt, qint64 nCrtTm)
{
    m_nWholeHgt -= nOneHgt;
    int row = 0;
    if (findGrp(nCrtTm, &row, nullptr)) {
        if (QListWidgetItem* it = item(row))
            it->setSizeHint(QSize(m_nRowWidth, nWholeHgt));
    }
    emit sigQueNumChg(-1);
    scheduleSave();
}

void DownGrpLst::slot_redownOneItem(camera_information tCamInf, TCamVidInf tCamVdInf, qint64 nCrtTm, int nFragNum,
                                    int nHgt, qint64 nSttTm, qint64 nEndTm)
{
    // The old group has nothing left to show, so it is cancelled before the recording is queued as
    // a new group.
    if (nFragNum <= 0)
        slot_canleOneGrp(nCrtTm, nHgt);
    QMap<qint64, TCamVidInf> one;
    one.insert(tCamVdInf.startTime, tCamVdInf);
    // A record type other than 1 is queued as type 2.
    addOneGrp(tCamInf, one, nSttTm, nEndTm, tCamVdInf.recType == 1 ? 1 : 2);
    emit sigQueNumChg(1);
}

void DownGrpLst::setVdBkImg(QString strIdSttTm, const QPixmap* pPixmap)
{
    if (!pPixmap)
        return;
    for (DownVdLst* grp : qAsConst(m_mapGrp)) {
        if (grp->setVdBkImg(strIdSttTm, *pPixmap))
            break;
    }
}

// ---- the file of unfinished downloads ----

void DownGrpLst::scheduleSave()
{
    // A running timer is not restarted, so steady changes cannot push the save back for ever.
    // Changes at 0 ms and 900 ms both end up in the save at 1000 ms.
    if (m_bFileKnown && !m_pSaveTimer->isActive())
        m_pSaveTimer->start(kSaveDelayMs);
}

void DownGrpLst::flushPendingSave()
{
    if (m_pSaveTimer->isActive()) {
        m_pSaveTimer->stop();
        saveLater();
    }
    m_pFile->flush();
}

void DownGrpLst::saveLater()
{
    if (!m_bFileKnown)
        return;
    // Only the copy of the queue is taken here; the folder, the document and
    // the covers are made on the writer's thread.
    auto snap = std::make_shared<const DwnUnsucSnapshot>(snapshot(DwnUnsucFile::folder()));
    // The job holds the snapshot through a shared pointer and captures nothing of this widget, so
    // the queue may change while the document is built.
    m_pFile->writeLater(DwnUnsucFile::filePath(m_strSerLbl, m_nUserId, m_nCompanyId), [snap] {
        QDir().mkpath(DwnUnsucFile::folder());
        return snap->document();
    });
}

DwnUnsucSnapshot DownGrpLst::snapshot(const QString& strFolder) const
{
    DwnUnsucSnapshot snap;
    snap.groups.reserve(m_mapGrp.size());
    for (auto it = m_mapGrp.cbegin(); it != m_mapGrp.cend(); ++it) {
        DwnUnsucSnapshot::Group grp = it.value()->snapshot(strFolder);
        // The index comes from the map key, and it is what lets a later read put the groups back
        // in the same order.
        grp.index = it.key();
        snap.groups.append(std::move(grp));
    }
    return snap;
}

void DownGrpLst::saveDwnUnsuc(QString strSerLbl, int nUserId, int nCompanyId)
{
    m_strSerLbl = strSerLbl;
    m_nUserId = nUserId;
    m_nCompanyId = nCompanyId;
    m_bFileKnown = true;
    // A snapshot still on its way must not land after this write.
    m_pSaveTimer->stop();
    m_pFile->flush();

    const QString folder = DwnUnsucFile::folder();
    QDir().mkpath(folder);
    const QString path = DwnUnsucFile::filePath(strSerLbl, nUserId, nCompanyId);
    QString err;
    if (!DwnUnsucFile::write(path, snapshot(folder).document(), &err))
        RECALL_LOG(5, "DownGrpLst::saveDwnUnsuc", "fail open xml:%s to write", path.toLocal8Bit().constData());
}

int DownGrpLst::readDwnUnsucCld(QString strSerLbl, int nUserId, int nCompanyId)
{
    m_strSerLbl = strSerLbl;
    m_nUserId = nUserId;
    m_nCompanyId = nCompanyId;
    // Set before the early returns, so later queue changes are saved even when there is no file to
    // read yet.
    m_bFileKnown = true;

    const QString folder = DwnUnsucFile::folder();
    if (!QFileInfo(folder).isDir())
        return 0;
    const QString path = DwnUnsucFile::filePath(strSerLbl, nUserId, nCompanyId);
    QFile file(path);
    if (!file.exists())
        return 0;
    const qint64 size = file.size();
    if (size >= 1 && size <= kDeclarationBytes) {
        RECALL_LOG(5, "DownGrpLst::readDwnUnsucCld", "file:%s size wrg", path.toLocal8Bit().constData());
        return 0;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        RECALL_LOG(5, "DownGrpLst::readDwnUnsucCld", "open file:%s failed", path.toLocal8Bit().constData());
        return 0;
    }

    int restored = 0;
    QXmlStreamReader reader(&file);
    // A parse error also ends this loop; groups restored before it stay in the queue.
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.name() != QLatin1String("down_one_grp"))
            continue;
        // Attributes are copied out here because the same reader is passed on to the group below.
        // A missing number reads as 0, so a group without a creation time is skipped by the check
        // on crt.
        const QXmlStreamAttributes a = reader.attributes();
        const int idx = a.value(QLatin1String("down_grp_idx")).toInt();
        int recdType = a.value(QLatin1String("down_grp_recdtype")).toInt();
        const qint64 crt = a.value(QLatin1String("down_grp_crt")).toLongLong();
        const qint64 stt = a.value(QLatin1String("down_grp_srchstt")).toLongLong();
        const qint64 end = a.value(QLatin1String("down_grp_srchedt")).toLongLong();
        if (recdType != 1 && recdType != 2)
            recdType = 1;
        // A second group of one index or one creation time would leave a
        // row the queue cannot name: it is skipped.
        if (idx < 0 || crt <= 0 || m_mapGrp.contains(idx) || findGrp(crt, nullptr, nullptr))
            continue;

        auto* grp = new DownVdLst(this);
        connectGrp(grp);
        grp->setCldSvPath(m_strCldSvPath);
        grp->setOwnerWnd(m_pOwnerWnd);
        grp->setCrtTm(crt);
        grp->setSrchTm(stt, end);
        const int n = grp->readDwnUnsuc(&reader);
        if (n <= 0) {
            // Nothing left to download: a group without rows would stay in
            // the queue for good and count as one recording.
            RECALL_LOG(3, "DownGrpLst::readDwnUnsucCld", "group %d without recordings skipped", idx);
            delete grp;
            continue;
        }
        grp->setRecdType(recdType);
        m_mapGrp.insert(idx, grp);
        // Keeps new stamps above the restored ones even if the clock was set back: after restoring
        // 5000, a group added at clock time 4000 gets 5001.
        m_nLastCrtTm = qMax(m_nLastCrtTm, crt);

        // Created without the list as parent, which would append it at the end. With keys 2 and 5
        // present, a restored index 3 belongs in row 1.
        auto* row = new QListWidgetItem;
        row->setSizeHint(QSize(m_nRowWidth, grp->getWholeHgt()));
        // Rows follow the index order of the map.
        insertItem(int(std::distance(m_mapGrp.begin(), m_mapGrp.find(idx))), row);
        setItemWidget(row, grp);
        m_nWholeHgt += grp->getWholeHgt();
        restored += n;
    }
    if (reader.hasError()) {
        RECALL_LOG(3, "DownGrpLst::readDwnUnsucCld", "*unsuc.xml parse Error:%s Row num:%lld Col num:%lld byte diff:%lld",
                   reader.errorString().toLocal8Bit().constData(), (long long)reader.lineNumber(),
                   (long long)reader.columnNumber(), (long long)reader.characterOffset());
    }
    // Starts the lowest index only if no group has been set going, so reading into a queue already
    // at work does not start a second one.
    if (!m_mapGrp.isEmpty() && m_nRunIdx < 0) {
        m_nRunIdx = m_mapGrp.firstKey();
        m_mapGrp.first()->downThreadStart();
    }
    return restored;
}
