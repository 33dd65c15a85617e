/*
 * Runs the download queue of one camera: fragments lie in m_mapSttRec by start time, are fetched
 * one at a time, and are shown by a small pool of row widgets. downThreadStart has the worker
 * search for records, and the reports come back to slot_downStt, which starts the first fragment
 * and after each outcome the next waiting one. The fragment under way is m_tCurVdInf, and its
 * record is in state 1 (2 failed, 3 done, 4 waiting). syncRows matches widgets to the part of the
 * list on screen, on later turns of the event loop when it is asked through scheduleSync. Changes
 * of height and the end of a group leave as signals.
 */
#include "downvdlst.h"
#include "ui_downvdlst.h"

#include "camencryptcodemap.h"
#include "downthread.h"
#include "downvditem.h"
#include "passwdinputwnd.h"
#include "recallglobals.h"
#include "recalllog.h"
#include "threadkeeper.h"

#include "aestext.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QDomElement>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>
#include <QVector>

#include <algorithm>

namespace {

int s_stallTickMs = 1000;
// With ticks of 1000 ms, a download is given up after about 30 seconds unless the count is set
// back in between.
const int kStallTicks = 30;
// Time one pass spends on row widgets off screen; the rest waits for the next turn.
const int kMakeBudgetMs = 4;
// The same for rows on screen: a screenful comes in a few short turns, so
// the click that queued the group is not followed by one long one.
const int kShownBudgetMs = 5;

// An attribute that is absent reads as 0 here and in readInt, and as empty text in the two readers
// below, so older or shorter entries still load.
qint64 readInt64(const QXmlStreamAttributes& a, const char* name)
{
    return a.value(QLatin1String(name)).toLongLong();
}

int readInt(const QXmlStreamAttributes& a, const char* name)
{
    return a.value(QLatin1String(name)).toInt();
}

QString readText(const QXmlStreamAttributes& a, const char* name)
{
    return a.value(QLatin1String(name)).toString();
}

// Gives local 8-bit bytes, the encoding that channelNameText turns back into text.
std::string readBytes(const QXmlStreamAttributes& a, const char* name)
{
    return a.value(QLatin1String(name)).toString().toLocal8Bit().toStdString();
}

QString channelNameText(const std::string& s)
{
    return QString::fromLocal8Bit(s.c_str(), int(s.size()));
}

} // namespace

void DownVdLst::setStallTickMs(int nMs)
{
    // Zero or less restores 1000 ms. A timer that is already running keeps its interval, since the
    // value is read in startStallTimer.
    s_stallTickMs = nMs > 0 ? nMs : 1000;
}

DownVdLst::DownVdLst(QWidget* parent)
    : QWidget(parent)
    , m_pUi(new Ui::DownVdLst)
{
    m_pUi->setupUi(this);
    // The list view holds no items: the row widgets stand in its viewport,
    // placed by hand (a view's item widgets are laid out again on each change).
    QListWidget* view = m_pUi->vdListWgt;
    view->setMovement(QListView::Static);
    view->setSpacing(0);
    view->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    m_pList = view->viewport();
    connect(m_pUi->caclAllPshBtn, &QPushButton::clicked, this, &DownVdLst::slot_caclAllPshBtnClked);
    m_pStallTimer = new QTimer(this);
    connect(m_pStallTimer, &QTimer::timeout, this, &DownVdLst::Slot_StartDownTimeout);
}

DownVdLst::~DownVdLst()
{
    // The code dialog is a child of the list's parent, not of the list, so it would stay open
    // without this.
    if (m_pPwdWnd)
        delete m_pPwdWnd.data();
    m_pStallTimer->stop();
    stopDownThread();
    // The rows go with the widget, after the records.
    for (DownVdItem* row : qAsConst(m_vecRows))
        row->showRecord(nullptr, m_tCamInf);
    delete m_pUi;
}

// Returns the height of the whole group, which the caller needs to make room for it.
int DownVdLst::initGrpInf(camera_information tCamInf, QMap<qint64, TCamVidInf> mapVdInf, int nFirstStat,
                          qint64 nSttTm, qint64 nEndTm)
{
    setSrchTm(nSttTm, nEndTm);
    m_tCamInf = tCamInf;
    adjustHeight(mapVdInf.size());
    m_pUi->camNmLab->setText(channelNameText(tCamInf.channelName));
    bool first = true;
    for (auto it = mapVdInf.cbegin(); it != mapVdInf.cend(); ++it) {
        // Only the earliest fragment takes nFirstStat; the others wait in state 4 until their turn
        // comes.
        addRec(it.value(), first ? nFirstStat : 4, QString());
        first = false;
    }
    return m_nWholeHgt;
}

void DownVdLst::addRec(const TCamVidInf& tVdInf, int nStat, const QString& strPxmPath)
{
    // A fragment with a start time already in the map sets up that record anew instead of adding
    // one. Rows hold pointers to these records, so the map must not move its elements when others
    // come or go.
    m_mapSttRec[tVdInf.startTime].init(tVdInf, nStat, strPxmPath);
    scheduleSync();
}

QList<DownVdRec*> DownVdLst::records()
{
    QList<DownVdRec*> out;
    out.reserve(int(m_mapSttRec.size()));
    for (auto& rec : m_mapSttRec)
        out.append(&rec.second);
    return out;
}

DownVdItem* DownVdLst::rowWidget(int nRow) const
{
    if (nRow < 0 || nRow >= int(m_mapSttRec.size()))
        return nullptr;
    // Null also when the record exists but has no widget at the moment, which is normal for rows
    // far off screen.
    return rowOf(&std::next(m_mapSttRec.begin(), nRow)->second);
}

DownVdItem* DownVdLst::rowOf(const DownVdRec* pRec) const
{
    // A plain scan is enough, because only the few rows near the screen are in this list.
    for (DownVdItem* row : m_vecRows) {
        if (row->record() == pRec)
            return row;
    }
    return nullptr;
}

// Goes through the row when one shows the record, so that its page changes too; otherwise only the
// record changes, and the next row to show it reads the state from there.
void DownVdLst::setRecStat(DownVdRec& rec, int nStat)
{
    if (DownVdItem* row = rowOf(&rec)) {
        row->setCurStat(nStat);
        return;
    }
    RECALL_LOG(3, "DownVdItem::setCurStat", "nState:%d", nStat);
    rec.setCurStat(nStat);
}

void DownVdLst::releaseRow(DownVdItem* pRow)
{
    // Hidden and kept for the next row to show; the click that led here may
    // still be running in it.
    m_vecRows.removeOne(pRow);
    pRow->hide();
    // The row must let go of the record here, because removeRow's callers erase it right
    // afterwards.
    pRow->showRecord(nullptr, m_tCamInf);
    m_vecFree.append(pRow);
}

// Takes the row off the screen but leaves the entry in the map: the callers still need the
// iterator to find the next fragment, and erase it themselves.
void DownVdLst::removeRow(RecMap::iterator it)
{
    const qint64 stt = it->first;
    if (DownVdItem* row = rowOf(&it->second))
        releaseRow(row);
    // The rows below move up at once; new rows are placed by the next sync.
    for (DownVdItem* row : qAsConst(m_vecRows)) {
        // Without the fragment in row 2, the widgets of rows 3 and 4 move to the places of rows 2
        // and 3.
        if (row->record()->vdInf().startTime > stt)
            row->move(0, row->y() - m_nRowHgt);
    }
    // The sync is queued, so it runs after the caller has erased the entry and does not make a row
    // for it again.
    scheduleSync();
}

void DownVdLst::requestCover(const DownVdRec& rec)
{
    // Start time and id are kept instead of a pointer, since the record may be gone, or another
    // recording may have its start time, when the picture arrives.
    const qint64 stt = rec.vdInf().startTime;
    const qint64 id = rec.vdInf().id;
    DownVdRec::fetchCover(rec.coverUrl(m_tCamInf), this, [this, stt, id](const QPixmap& pixmap) {
        auto it = m_mapSttRec.find(stt);
        if (it == m_mapSttRec.end() || it->second.vdInf().id != id)
            return;
        if (DownVdItem* row = rowOf(&it->second))
            row->setVdBkImg(pixmap);
        else
            it->second.setCover(pixmap);
    });
}

void DownVdLst::scheduleSync()
{
    // Many changes in one turn lead to a single sync.
    if (m_bSyncQueued)
        return;
    m_bSyncQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the call, so that syncRows can queue a further turn for the rows it did
        // not get to.
        m_bSyncQueued = false;
        syncRows();
    }, Qt::QueuedConnection);
}

// Finds the nearest scroll area among the ancestors and follows its viewport's size and its
// scrolling. It is called again on each sync, because the list may have been given another parent.
void DownVdLst::followScrollArea()
{
    QAbstractScrollArea* area = nullptr;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if ((area = qobject_cast<QAbstractScrollArea*>(w)))
            break;
    }
    QWidget* view = area ? area->viewport() : nullptr;
    if (view == m_pScrollView)
        return;
    if (m_pScrollView)
        m_pScrollView->removeEventFilter(this);
    m_pScrollView = view;
    if (!area)
        return;
    view->installEventFilter(this);
    // The unique connection keeps a return to an earlier scroll area from running the sync twice
    // per scroll step.
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &DownVdLst::syncRows, Qt::UniqueConnection);
}

void DownVdLst::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followScrollArea();
    // A hidden list keeps no rows, so they have to be made when it appears.
    scheduleSync();
}

void DownVdLst::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The list also moves when something above it changes its height, and other rows may then be
    // on screen.
    scheduleSync();
}

bool DownVdLst::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pScrollView && event->type() == QEvent::Resize)
        scheduleSync();
    return QWidget::eventFilter(watched, event);
}

// One pass gives back the widgets out of reach, corrects the places of the others and makes the
// missing ones as far as the time budget goes. It can be run at any time, as it works from the map
// and the present geometry alone.
void DownVdLst::syncRows()
{
    followScrollArea();
    const int n = int(m_mapSttRec.size());
    // The part of the list on screen, in its own coordinates: that of the
    // queue's viewport, or of the window when the list stands alone.
    QWidget* frame = m_pScrollView ? m_pScrollView.data() : window();
    const int viewHgt = frame->height();
    // The list's y where the screen part begins: if the list starts 1000 px above the frame's
    // upper edge, mapTo gives -1000 and top is 1000.
    const int top = -m_pList->mapTo(frame, QPoint(0, 0)).y();
    // Keeps positions above or below the list within its rows; with an empty list it gives 0, and
    // inReach is false then.
    const auto rowAt = [this, n](int y) { return qBound(0, y / m_nRowHgt, qMax(0, n - 1)); };
    const int listHgt = n * m_nRowHgt;
    // Rows within a screen above and below the part on screen.
    const bool inReach = n > 0 && isVisible() && top + 2 * viewHgt > 0 && top - viewHgt < listHgt;
    const bool onScreen = inReach && top + viewHgt > 0 && top < listHgt;
    // With 100 rows of 50 px, a view of 400 px and top at 1000, rows 20 to 27 are on screen and
    // rows 12 to 36 get widgets. An existing widget is given back only below row 8 or above row
    // 40.
    const int first = rowAt(top - viewHgt);
    const int last = rowAt(top + 2 * viewHgt);
    // With nothing on screen, n and -1 make the test for a shown row fail for each row, so the
    // smaller budget applies.
    const int shownFirst = onScreen ? rowAt(top) : n;
    const int shownLast = onScreen ? rowAt(top + viewHgt - 1) : -1;

    QElapsedTimer clock;
    clock.start();
    bool missing = false;
    int row = 0;
    QVector<QPair<int, DownVdRec*>> toMake;
    for (auto it = m_mapSttRec.begin(); it != m_mapSttRec.end(); ++it, ++row) {
        DownVdRec* rec = &it->second;
        DownVdItem* widget = rowOf(rec);
        // A margin of a few rows keeps widgets from coming and going at the edge.
        if (widget && (!inReach || row < first - 4 || row > last + 4)) {
            releaseRow(widget);
        } else if (widget) {
            // Rows shift when a fragment before them is added or removed; the comparison avoids
            // needless moves.
            if (widget->y() != row * m_nRowHgt)
                widget->move(0, row * m_nRowHgt);
        } else if (inReach && row >= first && row <= last) {
            // Only noted here, so that widgets released later in this loop can be reused before
            // new ones are built.
            toMake.append(qMakePair(row, rec));
        }
    }
    // The rows on screen first, then the others nearest first, each within its budget.
    const auto distance = [&](int r) {
        // With rows 20 to 27 on screen, row 18 has distance 2, row 30 has 3 and row 22 has 0. The
        // stable sort keeps the list's order among equals.
        if (r < shownFirst)
            return shownFirst - r;
        return r > shownLast ? r - shownLast : 0;
    };
    std::stable_sort(toMake.begin(), toMake.end(),
                     [&](const QPair<int, DownVdRec*>& a, const QPair<int, DownVdRec*>& b) {
                         return distance(a.first) < distance(b.first);
                     });
    bool made = false;
    for (const auto& make : qAsConst(toMake)) {
        const bool shown = make.first >= shownFirst && make.first <= shownLast;
        // Rows on screen first and with a larger budget, but a screenful of
        // new rows is spread over a few turns too (at least one a turn).
        if (made && clock.elapsed() >= (shown ? kShownBudgetMs : kMakeBudgetMs)) {
            missing = true;
            break;
        }
        // Set from the first row on, so each pass makes at least one and the repeated syncs come
        // to an end even when a single row uses up the budget.
        made = true;
        DownVdItem* widget = nullptr;
        if (!m_vecFree.isEmpty()) {
            // A reused widget still has its connections from when it was built; connecting it
            // again would deliver each click twice.
            widget = m_vecFree.takeLast();
        } else {
            widget = new DownVdItem(m_pList);
            widget->setCldSvPath(m_strCldSvPath);
            connect(widget, &DownVdItem::sigCancelDown, this, &DownVdLst::slot_itemCaclClked);
            connect(widget, &DownVdItem::sigRedown, this, &DownVdLst::slot_itemRedown);
            connect(widget, &DownVdItem::sigDownSucOrFail, this, &DownVdLst::slot_itemDownSucOrFail);
        }
        widget->showRecord(make.second, m_tCamInf);
        widget->setGeometry(0, make.first * m_nRowHgt, m_nRowWidth, m_nRowHgt);
        m_vecRows.append(widget);
        widget->show();
        // A fragment's cover is asked for when its row first shows.
        if (make.second->takeCoverWanted())
            requestCover(*make.second);
    }
    // The rows left over wait for another turn, which lets input and painting in between.
    if (missing)
        scheduleSync();
}

void DownVdLst::setSrchTm(qint64 nSttTm, qint64 nEndTm)
{
    m_nSrchStt = nSttTm;
    m_nSrchEnd = nEndTm;
}

void DownVdLst::setRecdType(int nRecdType)
{
    m_nRecdType = nRecdType;
}

void DownVdLst::setCldSvPath(QString strPath)
{
    m_strCldSvPath = strPath;
    for (DownVdItem* row : qAsConst(m_vecRows))
        row->setCldSvPath(strPath);
    // The spare rows need the path too, as syncRows gives it only to widgets it builds.
    for (DownVdItem* row : qAsConst(m_vecFree))
        row->setCldSvPath(strPath);
}

void DownVdLst::setOwnerWnd(QWidget* pOwner)
{
    m_pOwnerWnd = pOwner;
}

void DownVdLst::setCrtTm(qint64 nCrtTm)
{
    m_nCrtTm = nCrtTm;
}

int DownVdLst::getVdNum() const
{
    return int(m_mapSttRec.size());
}

// Waiting fragments count as well as the one under way, so this is true while the group still has
// work.
bool DownVdLst::isDownloading() const
{
    for (const auto& rec : m_mapSttRec) {
        const int s = rec.second.getCurStat();
        if (s == 1 || s == 4)
            return true;
    }
    return false;
}

bool DownVdLst::setVdBkImg(QString strKey, QPixmap pixmap)
{
    // The key is "id,startTime".
    auto it = m_mapSttRec.find(strKey.section(QLatin1Char(','), 1).toLongLong());
    // For the key "12,1700", 1700 finds the record, and the comparison of the whole key makes sure
    // that its id is 12 too. Returns false when nothing matches or the picture is null.
    if (it == m_mapSttRec.end() || it->second.vdInf().key() != strKey || pixmap.isNull())
        return false;
    if (DownVdItem* row = rowOf(&it->second))
        row->setVdBkImg(pixmap);
    else
        it->second.setCover(pixmap);
    return true;
}

QString DownVdLst::lookUpCode() const
{
    // The key is the serial followed directly by the channel number: "ABC" and 1 give "ABC1". A
    // code in the shared map comes before the one stored with the camera, which is encrypted and
    // is decrypted here.
    const std::string key = m_tCamInf.deviceSerial + std::to_string(m_tCamInf.channelNo);
    std::string code;
    if (g_pCamEncryptCodeMap.find(key, &code))
        return QString::fromLocal8Bit(code.c_str());
    RECALL_LOG(3, "DownVdLst::downThreadStart", "cannnot find the device code in g_pCamEncryptCodeMap");
    return QString::fromLocal8Bit(DecryptAesText(m_tCamInf.ipcValidateCode, g_pAesKey.get()).c_str());
}

void DownVdLst::downThreadStart()
{
    // Disconnecting first keeps a second start from adding a second connection, which would handle
    // each report twice.
    disconnect(this, &DownVdLst::sigDownStt, this, &DownVdLst::slot_downStt);
    // Reports are emitted on other threads; the automatic connection queues them to the list's own
    // thread, where the map and the widgets may be touched.
    connect(this, &DownVdLst::sigDownStt, this, &DownVdLst::slot_downStt, Qt::AutoConnection);

    m_strVerifyCode.clear();
    m_strVerifyCode = lookUpCode();

    // The worker is kept for later starts and only gets new settings. It has no parent, because an
    // object with a parent cannot be moved to another thread.
    if (!m_pDownThread)
        m_pDownThread = new DownThread(nullptr);
    m_pDownThread->setDownInf(m_tCamInf, m_nSrchStt, m_nSrchEnd, this, m_strCldSvPath, m_strVerifyCode);
    m_pDownThread->setMode(m_nRecdType);
    if (!m_pThread) {
        m_pThread = new QThread;
        m_pDownThread->moveToThread(m_pThread);
        // The worker is deleted as its thread finishes, so nothing here may delete it.
        connect(m_pThread, &QThread::finished, m_pDownThread, &QObject::deleteLater);
        m_pThread->start(QThread::InheritPriority);
    }
    RECALL_LOG(3, "DownVdLst::downThreadStart", "m_pDownThread->sigStartDown()");
    // A signal instead of a direct call, since the search may take seconds and has to run on the
    // worker's thread.
    emit m_pDownThread->sigStartSearch();
}

// Lets the worker go without waiting for it and leaves both pointers null, which slot_downStt
// checks to drop reports still in the event queue. A second call finds nothing left to stop.
void DownVdLst::stopDownThread()
{
    disconnect(this, &DownVdLst::sigDownStt, this, &DownVdLst::slot_downStt);
    if (m_pDownThread) {
        stopStallTimer();
        // From here on no report of the worker reaches this list.
        m_pDownThread->detachOwner();
        m_pDownThread->stop();
    }
    if (m_pThread) {
        // Not waited for: a search or an SDK start under way on the worker's
        // thread may take seconds, and this runs on the GUI thread. The worker
        // no longer knows this list; the thread ends after what it runs, the
        // worker as it finishes and the thread with the keeper.
        CThreadKeeper::adopt(m_pThread);
        m_pThread = nullptr;
        m_pDownThread = nullptr;
    }
}

// Sets the fixed sizes for nRows rows and the whole height with its extra 45 px: three rows of 50
// px give 195. The signals carry m_nWholeHgt, so it matters whether they are sent before or after
// this call.
void DownVdLst::adjustHeight(int nRows)
{
    const int h = nRows * m_nRowHgt;
    m_pUi->vdListWgt->setFixedSize(m_nRowWidth, h);
    m_nWholeHgt = h + 45;
    setFixedSize(m_nRowWidth, m_nWholeHgt);
}

void DownVdLst::startStallTimer()
{
    m_nStallCount.store(0);
    m_pStallTimer->start(s_stallTickMs);
}

void DownVdLst::stopStallTimer()
{
    if (m_pStallTimer->isActive())
        m_pStallTimer->stop();
    m_nStallCount.store(0);
}

void DownVdLst::Slot_StartDownTimeout()
{
    // fetch_add returns the old count, so ticks 1 to 29 return here and the 30th, with 29 + 1,
    // goes on.
    if (m_nStallCount.fetch_add(1) + 1 < kStallTicks)
        return;
    m_pStallTimer->stop();
    m_nStallCount.store(0);
    // The silent download goes before the next fragment starts.
    if (m_pDownThread)
        m_pDownThread->stop();
    // Takes the same path as a failure reported by the worker, so the fragment is marked failed
    // and the next waiting one starts.
    slot_downStt(2, QStringLiteral("下载超时"));
}

void DownVdLst::startCurrent()
{
    if (!m_pDownThread)
        return;
    // The timer starts before the worker, so the wait for the service to begin counts towards the
    // time limit too.
    startStallTimer();
    m_pDownThread->startDown(m_tCurVdInf);
}

// Takes the reports of the worker and of the stall timer. They carry no fragment, so 2 and 3 are
// taken to be about m_tCurVdInf.
void DownVdLst::slot_downStt(int nState, QString strMsg)
{
    RECALL_LOG(3, "DownVdLst::slot_downStt", "down state msg:%s", strMsg.toLocal8Bit().constData());
    // A report queued before the worker was let go changes nothing.
    if (!m_pDownThread)
        return;
    switch (nState) {
    case 5:
        failWholeGrp();
        break;
    case 6:
        recSdkSearchRst(strMsg);
        break;
    case 2: {
        auto it = m_mapSttRec.find(m_tCurVdInf.startTime);
        // Drops a report when the current fragment has been removed or is no longer in state 1,
        // for example when it has already failed by timeout.
        if (it == m_mapSttRec.end() || it->second.getCurStat() != 1)
            return;
        stopStallTimer();
        if (strMsg == QStringLiteral("验证码错误")) {
            // The record stays in state 1 while the user is asked, and the stall timer is already
            // stopped, so typing the code takes no time from the download.
            askForCode();
            return;
        }
        setRecStat(it->second, 2);
        slot_itemDownSucOrFail(m_tCurVdInf, 1);
        break;
    }
    case 3: {
        auto it = m_mapSttRec.find(m_tCurVdInf.startTime);
        if (it == m_mapSttRec.end() || it->second.getCurStat() != 1)
            return;
        stopStallTimer();
        setRecStat(it->second, 3);
        slot_itemDownSucOrFail(m_tCurVdInf, 0);
        break;
    }
    default:
        break;
    }
}

// Uses the answer only to learn whether the search found anything; what is downloaded comes from
// the map, not from the list in the answer.
void DownVdLst::recSdkSearchRst(const QString& strRst)
{
    if (strRst.isEmpty()) {
        failWholeGrp();
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(strRst.toLocal8Bit(), &error);
    const QJsonValue list = doc.object().value(QLatin1String("FileList"));
    // Reading "FileList" before this check does no harm: a document that is not an object gives an
    // empty one, and the value is then no array.
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !list.isArray()) {
        RECALL_LOG(3, "DownVdLst::recSdkSearchRst", "true != CJasonParse::ParseGetRecordFileInfo-------without record");
        failWholeGrp();
        return;
    }
    int count = 0;
    for (const QJsonValue& v : list.toArray()) {
        // Only objects count as recordings, so a list of one object and one null gives 1.
        if (v.isObject())
            ++count;
    }
    RECALL_LOG(3, "DownVdLst::recSdkSearchRst", "vTCamVidInf  vecnum = %d", count);
    if (count == 0) {
        RECALL_LOG(3, "DownVdLst::recSdkSearchRst", "vecnum == 0-------without record");
        failWholeGrp();
        return;
    }
    // The user may have cancelled the fragments one by one while the search ran.
    if (m_mapSttRec.empty())
        return;
    DownVdRec& firstRec = m_mapSttRec.begin()->second;
    // The earliest fragment starts whatever state it was in, and from here the outcome of each one
    // leads to the next.
    setRecStat(firstRec, 1);
    m_tCurVdInf = firstRec.vdInf();
    startCurrent();
}

// Used when no fragment can be fetched: no search result, or no code from the user. The rows stay,
// marked failed, so the count and the height in the signal are unchanged.
void DownVdLst::failWholeGrp()
{
    stopStallTimer();
    for (auto& rec : m_mapSttRec)
        setRecStat(rec.second, 2);
    emit sigNxgGrpStartDown(m_tCamInf, m_nCrtTm, int(m_mapSttRec.size()), m_nWholeHgt, 2);
}

void DownVdLst::askForCode()
{
    // One prompt at a time; a further report of a wrong code leaves the open one as it is.
    if (m_pPwdWnd)
        return;
    auto* dlg = new CPasswdInputWnd(parentWidget(), m_pOwnerWnd);
    m_pPwdWnd = dlg;
    if (m_pOwnerWnd) {
        const QPoint p = window()->mapToGlobal(QPoint(0, 0));
        // With the window at (100, 50), an owner of 1000 x 600 and a dialog of 300 x 200, this
        // gives x = 100 + 535 - 150 = 485 and y = 50 + 300 - 100 = 250. The added 70 shifts it 35
        // px to the right of the middle.
        dlg->move(p.x() + (m_pOwnerWnd->width() + 70) / 2 - dlg->width() / 2,
                  p.y() + m_pOwnerWnd->height() / 2 - dlg->height() / 2);
    }
    // No nested loop: the answer comes back through finished. The list may be
    // gone by then; the connection goes with it.
    connect(dlg, &QDialog::finished, this, [this, dlg](int result) {
        const QString code = dlg->GetPasswd();
        dlg->deleteLater();
        m_pPwdWnd = nullptr;
        if (result != QDialog::Accepted) {
            // Closing the prompt without a code fails the whole group instead of going on to the
            // next fragment.
            failWholeGrp();
            return;
        }
        m_strVerifyCode = code;
        auto it = m_mapSttRec.find(m_tCurVdInf.startTime);
        // While the prompt was open, the fragment may have been cancelled or the worker let go.
        if (it == m_mapSttRec.end() || it->second.getCurStat() != 1 || !m_pDownThread)
            return;
        m_pDownThread->setVerifyCode(code);
        startCurrent();
    });
    dlg->open();
}

// Moves the queue on after an outcome, 0 for success and anything else for failure. A finished
// fragment leaves the list, a failed one stays so that the user can start it again. With fragments
// at 100, 200 and 300, success of 100 erases it and starts 200.
void DownVdLst::slot_itemDownSucOrFail(TCamVidInf tCamVdInf, int nSucOrFail)
{
    const bool ok = nSucOrFail == 0;
    auto it = m_mapSttRec.find(tCamVdInf.startTime);
    if (it == m_mapSttRec.end())
        return;
    // Counted before the erase, so n - 1 is what remains after a success.
    const int n = int(m_mapSttRec.size());
    if (ok)
        removeRow(it);
    // Taken before the erase, which makes the iterator itself invalid.
    auto next = std::next(it);
    if (next == m_mapSttRec.end()) {
        // At the end of the list the signal carries the height from before the row went, and the
        // list shrinks only afterwards. In the branch further down it shrinks first and the signal
        // carries the new height.
        const int hgt = m_nWholeHgt;
        if (ok) {
            // The last fragment is done, so the worker has nothing left to fetch. After a failure
            // it is kept.
            if (n <= 1)
                stopDownThread();
            m_mapSttRec.erase(it);
            emit sigNxgGrpStartDown(m_tCamInf, m_nCrtTm, n - 1, hgt, 3);
        } else {
            emit sigNxgGrpStartDown(m_tCamInf, m_nCrtTm, n, hgt, 2);
        }
        if (!m_mapSttRec.empty())
            adjustHeight(int(m_mapSttRec.size()));
        return;
    }
    if (ok) {
        m_mapSttRec.erase(it);
        adjustHeight(n - 1);
        emit sigOneDwnSucOrCancl(m_nRowHgt, m_nWholeHgt, m_nCrtTm);
    }
    // Only a fragment that still waits is started here.
    if (next->second.getCurStat() == 4) {
        setRecStat(next->second, 1);
        m_tCurVdInf = next->second.vdInf();
        startCurrent();
    }
}

// nState comes from the button: 1 cancels the running download and starts the next fragment, 4
// only takes a waiting one out and leaves the running download alone.
void DownVdLst::slot_itemCaclClked(TCamVidInf tCamVdInf, int nState)
{
    auto it = m_mapSttRec.find(tCamVdInf.startTime);
    if (it != m_mapSttRec.end()) {
        removeRow(it);
        if (nState == 1) {
            // The timer and the old download stop before the next one starts; otherwise the old
            // one could still report, and its report would be taken for the new fragment.
            stopStallTimer();
            if (m_pDownThread)
                m_pDownThread->stop();
            auto next = std::next(it);
            m_mapSttRec.erase(it);
            if (next != m_mapSttRec.end()) {
                setRecStat(next->second, 1);
                m_tCurVdInf = next->second.vdInf();
                startCurrent();
            }
        } else {
            m_mapSttRec.erase(it);
        }
    }
    if (m_mapSttRec.empty()) {
        // An empty group is not resized, so this is still the height with its last row, which the
        // receiver of sigClrGrp can take off.
        const int hgt = m_nWholeHgt;
        stopDownThread();
        emit sigClrGrp(m_tCamInf, m_nCrtTm, hgt, nState);
        return;
    }
    adjustHeight(int(m_mapSttRec.size()));
    emit sigOneDwnSucOrCancl(m_nRowHgt, m_nWholeHgt, m_nCrtTm);
}

// Takes the fragment out of this group and hands it on by signal, with the camera and the search
// range, to be queued anew. The parameter is a copy, so it is still valid after the record is
// erased.
void DownVdLst::slot_itemRedown(TCamVidInf tCamVdInf)
{
    auto it = m_mapSttRec.find(tCamVdInf.startTime);
    if (it != m_mapSttRec.end()) {
        removeRow(it);
        m_mapSttRec.erase(it);
    }
    const int n = int(m_mapSttRec.size());
    if (n <= 0) {
        stopDownThread();
    } else {
        adjustHeight(n);
        emit sigOneDwnSucOrCancl(m_nRowHgt, m_nWholeHgt, m_nCrtTm);
    }
    // n is the number of fragments left. At 0 the list was not resized, so the height still
    // includes the removed row.
    emit sigRedownOneItem(m_tCamInf, tCamVdInf, m_nCrtTm, n, m_nWholeHgt, m_nSrchStt, m_nSrchEnd);
}

void DownVdLst::slot_caclAllPshBtnClked()
{
    // Only the worker ends here; the records and rows stay as they are for whoever handles the
    // signal.
    stopDownThread();
    emit sigCanleOneGrp(m_nCrtTm, m_nWholeHgt);
}

// Copies the group's keys, its camera and its records, in order of start time, into one value that
// writeGroup can turn into XML.
DwnUnsucSnapshot::Group DownVdLst::snapshot(const QString& strFolder)
{
    DwnUnsucSnapshot::Group grp;
    grp.crtTm = m_nCrtTm;
    grp.srchStt = m_nSrchStt;
    grp.srchEnd = m_nSrchEnd;
    grp.recdType = m_nRecdType;
    grp.camera = m_tCamInf;
    grp.recordings.reserve(int(m_mapSttRec.size()));
    for (auto& rec : m_mapSttRec)
        grp.recordings.append(rec.second.snapshot(m_tCamInf, strFolder));
    return grp;
}

void DownVdLst::saveDwnUnsuc(QDomElement& grpElem, QDomDocument& doc, QString strFolder)
{
    DwnUnsucSnapshot::writeGroup(snapshot(strFolder), grpElem, doc);
}

// Reads on from the reader's place to the end of this group's element and stops there, so the
// caller can go on with the next group. A damaged file ends the loop early, and what was read
// until then is kept. The download folder must be set beforehand, and the camera element must come
// before its recordings, because the check for partial files needs both. Returns the number of
// fragments.
int DownVdLst::readDwnUnsuc(QXmlStreamReader* pReader)
{
    while (!pReader->atEnd()) {
        const QXmlStreamReader::TokenType token = pReader->readNext();
        if (token == QXmlStreamReader::EndElement && pReader->name() == QLatin1String("down_one_grp"))
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = pReader->attributes();
        if (pReader->name() == QLatin1String("down_cam_inf")) {
            camera_information c;
            c.channelNo = readInt(a, "down_cam_chnlno");
            c.defence = readInt(a, "down_cam_defence");
            c.dvcDeviceId = readInt(a, "down_cam_dvcdevid");
            c.status = readInt(a, "down_cam_status");
            c.videoLevel = readInt(a, "down_cam_vidlvl");
            c.isEncrypt = readInt(a, "down_cam_isencrpt") == 1;
            c.orgId = readInt(a, "down_cam_orgid");
            c.isNvr = readInt(a, "down_cam_isnvr");
            c.cloudStatus = readInt(a, "down_cam_cldstt");
            c.expireTime = a.value(QLatin1String("down_cam_exptm")).toDouble();
            c.id = readInt(a, "down_cam_chnlid");
            c.isTrust = readInt(a, "down_cam_trust") == 1;
            c.picUrl = readBytes(a, "down_cam_picurl");
            c.channelName = readBytes(a, "down_cam_chnlnm");
            c.deviceSerial = readBytes(a, "down_cam_devserial");
            c.ipcSerial = readBytes(a, "down_cam_ipcserial");
            c.model = readBytes(a, "down_cam_model");
            c.orgName = readBytes(a, "down_cam_orgnm");
            // Written by earlier versions only.
            c.ipcValidateCode = readBytes(a, "down_cam_ipcvalcode");
            c.strPageTag = readText(a, "down_cam_curpage");
            c.strOrgPath = readText(a, "down_cam_org");
            c.strFullOrgPath = readText(a, "down_cam_allorglst");
            c.strCoverImgPath = readText(a, "down_cam_cvimgpth");
            m_tCamInf = c;
            m_pUi->camNmLab->setText(channelNameText(c.channelName));
            RECALL_LOG(3, "DownVdLst::readDwnUnsuc", "m_tCamInf.strCoverImgPath:%s",
                       c.strCoverImgPath.toLocal8Bit().constData());
        } else if (pReader->name() == QLatin1String("down_cam_vd")) {
            TCamVidInf v;
            v.id = readInt64(a, "down_vd_id");
            v.startTime = readInt64(a, "down_vd_stttm");
            // A recording twice in one group would leave a row without entry.
            if (v.id < 0 || v.startTime < 0 || m_mapSttRec.count(v.startTime))
                continue;
            v.recType = readInt(a, "down_vd_recdtype");
            v.channelNo = readInt(a, "down_vd_chnlno");
            v.fileType = readInt(a, "down_vd_filetype");
            v.cloudType = readInt(a, "down_vd_cldtype");
            v.locked = readInt(a, "down_vd_locked");
            v.crypt = readInt(a, "down_vd_crypt");
            v.type = readInt(a, "down_vd_type");
            v.iStorageVersion = readInt(a, "down_vd_storver");
            v.videoType = readInt(a, "down_vd_vdtype");
            v.endTime = readInt64(a, "down_vd_endtm");
            v.fileSize = readInt64(a, "down_vd_filesz");
            v.createTime = readInt64(a, "down_vd_crttm");
            v.videoLong = readInt64(a, "down_vd_vdlong");
            v.deviceSerial = readText(a, "down_vd_devserl");
            v.localType = readText(a, "down_vd_loctype");
            v.channelType = readText(a, "down_vd_chltype");
            v.fileId = readText(a, "down_vd_fileid");
            v.ownerId = readText(a, "down_vd_ownerid");
            v.fileName = readText(a, "down_vd_filenm");
            v.fileIndex = readText(a, "down_vd_fileidx");
            v.keyChecksum = readText(a, "down_vd_keychksum");
            v.coverPic = readText(a, "down_vd_coverpic");
            v.downloadPath = readText(a, "down_vd_dwnldpth");
            // Restored fragments all wait, whatever state they were in when the file was written.
            addRec(v, 4, readText(a, "down_vd_pxmappth"));
            // Part of it came before the program ended: the service sends a
            // fragment only whole, so it comes again from its beginning, over
            // what came, and the row says so.
            const QString target = DownThread::targetPath(m_strCldSvPath, m_tCamInf, v);
            // The size is 0 for a missing file as well as for an empty one, so one test covers
            // both.
            if (!target.isEmpty() && QFileInfo(target + DownThread::partSuffix()).size() > 0)
                m_mapSttRec[v.startTime].setStartsAgain(true);
        }
    }
    const int n = int(m_mapSttRec.size());
    adjustHeight(n);
    return n;
}

// Fills in the validation code of a restored camera from a fresh record of the same device and
// channel. A code that is already there is not replaced, and false means that nothing changed.
bool DownVdLst::takeCameraCode(const CAMERA_INFORMATION& tCamInf)
{
    if (tCamInf.deviceSerial != m_tCamInf.deviceSerial || tCamInf.channelNo != m_tCamInf.channelNo
        || tCamInf.ipcValidateCode.empty() || !m_tCamInf.ipcValidateCode.empty())
        return false;
    m_tCamInf.ipcValidateCode = tCamInf.ipcValidateCode;
    // A worker that started without a code downloads its next start with it.
    if (m_pDownThread && m_strVerifyCode.isEmpty()) {
        m_strVerifyCode = lookUpCode();
        m_pDownThread->setVerifyCode(m_strVerifyCode);
    }
    return true;
}

CPasswdInputWnd* DownVdLst::codePrompt() const
{
    // Null while no prompt is open.
    return m_pPwdWnd.data();
}
