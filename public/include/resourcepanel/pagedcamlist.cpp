/*
 * Holds camera records in list items and gives row widgets only to the items in or near the
 * visible part of a shown view. appendPage counts each call as the next page, so pages must arrive
 * in order, and ClearAllCam returns to the state before page 1. Scrolling, showing and resizing
 * lead to makeRows, which makes the nearest rows and leaves the rest to the timer m_pMoreRows and
 * continueRows. Released widgets are gathered in m_graveyard and deleted in portions by that same
 * timer.
 */
#include "pagedcamlist.h"

#include "camrowdelegate.h"
#include "loadwnd.h"
#include "panellog.h"
#include "scrolltotopwnd.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

namespace {

// Role under which an item holds its camera record. An item without a value here is a loading or
// all-loaded row, which is how isCamera tells them apart.
const int kItemCameraRole = Qt::UserRole + 1;

} // namespace

CPagedCamList::CPagedCamList(QWidget *parent, bool bSearchType, const Shape &shape)
    : QListWidget(parent)
    , m_shape(shape)
    , m_bSearchType(bSearchType)
{
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setCursor(Qt::PointingHandCursor);

    m_pRowSizes = new CCamRowDelegate(m_shape.rowSize, this);
    setItemDelegate(m_pRowSizes);
    m_pMoreRows = new QTimer(this);
    m_pMoreRows->setSingleShot(true);
    // A zero interval fires when the event loop next gets round to it, so input is handled between
    // portions. Several starts before that still give one turn.
    m_pMoreRows->setInterval(0);
    connect(m_pMoreRows, &QTimer::timeout, this, &CPagedCamList::continueRows);

    m_pScroToTopWnd = new CScrollToTopWnd(this);
    m_pScroToTopWnd->hide();

    connect(m_pScroToTopWnd, &CScrollToTopWnd::ScrollToTopSignal, this, [this] { scrollToTop(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CPagedCamList::OnVerSliderValueChangedSlot);
    // A page appended fills the screen at once; a scroll makes what it uncovers over a few turns.
    // The moves of one turn (a jump, then the bottom) share one budget.
    m_pScrollTurnEnd = new QTimer(this);
    m_pScrollTurnEnd->setSingleShot(true);
    m_pScrollTurnEnd->setInterval(0);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // m_pScrollTurnEnd stays active until the event loop runs again, which marks the moves in
        // between as one turn. If 5 ms are already used, the next move gets the budget less 5;
        // once it is spent, m_pMoreRows takes over.
        if (!m_pScrollTurnEnd->isActive()) {
            m_scrollTurn.start();
            m_pScrollTurnEnd->start();
        } else if (m_scrollTurn.elapsed() >= CCamListVirtualizer::kShownBudgetMs) {
            m_pMoreRows->start();
            return;
        }
        makeRows(0, CCamListVirtualizer::kShownBudgetMs - int(m_scrollTurn.elapsed()));
    });
}

bool CPagedCamList::isCamera(const QListWidgetItem *item)
{
    return item && item->data(kItemCameraRole).isValid();
}

CAMERA_INFORMATION CPagedCamList::storedRecord(const QListWidgetItem *item)
{
    // The item must not be null; one without a record gives a default-constructed camera.
    return item->data(kItemCameraRole).value<camera_information>();
}

void CPagedCamList::storeRecord(QListWidgetItem *item, const CAMERA_INFORMATION &camera)
{
    item->setData(kItemCameraRole, QVariant::fromValue(camera));
}

CAMERA_INFORMATION CPagedCamList::recordOf(QListWidgetItem *item) const
{
    return storedRecord(item);
}

CAMERA_INFORMATION CPagedCamList::cameraAt(int index) const
{
    // item() returns null for an index out of range, which isCamera rejects, so such an index
    // gives an empty record.
    QListWidgetItem *it = item(index);
    return isCamera(it) ? recordOf(it) : CAMERA_INFORMATION();
}

void CPagedCamList::notePlaying(int cameraId, bool playing)
{
    // The ids form a set, so repeated reports change nothing. ClearAllCam does not empty it
    // itself, so the marks can outlast the rows.
    if (playing)
        m_playingIds.insert(cameraId);
    else
        m_playingIds.remove(cameraId);
}

void CPagedCamList::SetRenameEnable(bool enable)
{
    m_bRenameEnable = enable;
}

// ---- pages ----

void CPagedCamList::appendPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage,
                               const std::function<void(QListWidgetItem *)> &fill)
{
    // Adding rows can move the scroll bar and so call the connected handlers; while this flag is
    // set, makeRows returns at once. The earlier value comes back when the method ends.
    const QScopedValueRollback<bool> changing(m_bChanging, true);
    m_nTotalPage = nTotalPage;
    ++m_nCurPage;
    const QString label = CCamListVirtualizer::pageLabel(m_nCurPage, nTotalPage);
    if (m_nCurPage > 1) {
        CCamListVirtualizer::removeLoadRow(m_pLoadItem, m_pLoadWnd);
        m_pLoadWnd = nullptr;
    }
    // One insertion for the whole page: a shown view re-places every item
    // widget it holds on each row insertion.
    const int first = count();
    // The delegate's count covers cameras from the top without a gap, so it grows only if the rows
    // so far are all cameras: 20 of 20 plus 20 gives 40, but 21 rows with 20 cameras leave it
    // alone. Setting it before insertRows lets a size query during the insertion see the new
    // count.
    if (first == m_pRowSizes->cameraRows())
        m_pRowSizes->setCameraRows(first + int(cams.size()));
    model()->insertRows(first, int(cams.size()));
    int index = first;
    for (CAMERA_INFORMATION &camera : cams) {
        // The label must be set before storeRecord, because the item keeps its own copy and the
        // scroll slot reads the label from there.
        camera.strPageTag = label;
        QListWidgetItem *listItem = item(index++);
        storeRecord(listItem, camera);
        if (fill)
            fill(listItem);
        listItem->setSizeHint(m_shape.rowSize);
    }
    if (m_nCurPage == nTotalPage) {
        auto *closing = new QListWidgetItem(QStringLiteral("已加载完成"), this);
        closing->setSizeHint(QSize(m_shape.rowSize.width(), 40));
        closing->setTextAlignment(Qt::AlignCenter);
    }
}

void CPagedCamList::ClearAllCam()
{
    const QScopedValueRollback<bool> changing(m_bChanging, true);
    // The row widgets are dealt with before clear() destroys their items. The timer is needed
    // because no later row making is certain on an empty list, while continueRows still works
    // through the graveyard.
    CCamListVirtualizer::dropRowWidgets(this, m_rowsWithWidget, m_graveyard);
    m_pMoreRows->start();
    m_pRowSizes->setCameraRows(0);
    m_pRowSizes->setMarkedRow(-1, QSize());
    clear();
    m_rowsWithWidget.clear();
    m_nCurPage = 0;
    m_nTotalPage = 0;
    m_pLoadWnd = nullptr;
    m_pLoadItem = nullptr;
    m_pCurItem = nullptr;
    // The hook runs with the list empty and the page counters at 0, but with m_bChanging still
    // set.
    cleared();
    m_pScroToTopWnd->hide();
    scrollToTop();
}

// ---- row widgets ----

void CPagedCamList::releaseRow(QListWidgetItem *listItem)
{
    CCamListVirtualizer::releaseItemWidget(this, listItem, m_graveyard);
}

void CPagedCamList::materialize()
{
    makeRows(0);
}

void CPagedCamList::makeRows(int budgetMs, int shownBudgetMs)
{
    // A hidden view makes no rows; showEvent catches up through materialize.
    if (m_bChanging || !isVisible() || count() == 0)
        return;
    // Qt may put off the layout after an insertion, so it is forced here; otherwise the reach
    // would be measured on old row positions.
    executeDelayedItemsLayout();
    int first = 0;
    int last = 0;
    int shownFirst = 0;
    int shownLast = 0;
    CCamListVirtualizer::listReach(this, &first, &last, &shownFirst, &shownLast);
    const bool more = CCamListVirtualizer::syncRows(
        m_rowsWithWidget, first, last, shownFirst, shownLast, m_shape.margin, budgetMs,
        [this](int row) {
            if (QListWidgetItem *it = item(row))
                releaseRow(it);
        },
        [this](int row) {
            QListWidgetItem *it = item(row);
            if (!isCamera(it))
                return false;
            makeRow(it);
            return true;
        },
        shownBudgetMs);
    if (more || !m_graveyard.isEmpty())
        m_pMoreRows->start();
}

void CPagedCamList::continueRows()
{
    QElapsedTimer clock;
    clock.start();
    makeRows(CCamListVirtualizer::kMakeBudgetMs, CCamListVirtualizer::kShownBudgetMs);
    // Deletion gets what row making left of the turn, but at least 1 ms: with a budget of 8 ms and
    // 11 used, that is 1 instead of -3.
    const int left = qMax(1, CCamListVirtualizer::kMakeBudgetMs - int(clock.elapsed()));
    if (CCamListVirtualizer::deleteSome(m_graveyard, left))
        m_pMoreRows->start();
}

// ---- scrolling ----

void CPagedCamList::OnVerSliderValueChangedSlot(int value)
{
    int y = 0;
    switch (CCamListVirtualizer::scrollPlace(this, m_bChanging, m_nCurPage, m_pScroToTopWnd, value, &y)) {
    case CCamListVirtualizer::ScrollPlace::Bottom:
        if (m_shape.badgeAtBottom)
            m_pScroToTopWnd->show();
        if (CCamListVirtualizer::wantsNextPage(m_nCurPage, m_nTotalPage, m_pScroToTopWnd)) {
            emit LoadPageCamSig(m_nCurPage + 1, m_shape.listType, m_bSearchType);
            if (m_pLoadWnd || m_pLoadItem)
                return;
            m_pLoadWnd =
                CCamListVirtualizer::appendLoadRow(this, viewport(), m_shape.rowSize.width(), &m_pLoadItem);
        }
        bottomReached();
        return;
    case CCamListVirtualizer::ScrollPlace::Between: {
        QListWidgetItem *it = itemAt(QPoint(0, y));
        // Reads the stored record, where appendPage put the label, and not recordOf, which a view
        // may override. Over any other row the badge keeps its text.
        if (isCamera(it))
            m_pScroToTopWnd->setPageText(storedRecord(it).strPageTag);
        m_pScroToTopWnd->show();
        return;
    }
    default:
        return;
    }
}

void CPagedCamList::resized(bool)
{
}

void CPagedCamList::resizeEvent(QResizeEvent *event)
{
    resized(CCamListVirtualizer::placeTopWnd(this, m_pScroToTopWnd));
    QListWidget::resizeEvent(event);
    // Runs after the base class has handled the resize, since a taller view can bring more rows
    // into reach. With this as the context, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, &CPagedCamList::materialize);
}

void CPagedCamList::showEvent(QShowEvent *event)
{
    QListWidget::showEvent(event);
    QTimer::singleShot(0, this, &CPagedCamList::materialize);
    // Pages that came while it was hidden: laid out now, a page that fits
    // the view leaves it at its bottom.
    if (m_nCurPage > 0)
        QTimer::singleShot(0, this, [this] { OnVerSliderValueChangedSlot(verticalScrollBar()->value()); });
}

// ---- mouse ----

void CPagedCamList::mousePressEvent(QMouseEvent *event)
{
    emit sigHdOrgWgt();
    if (event->button() == Qt::LeftButton)
        m_ptPress = event->pos();
    QListWidget::mousePressEvent(event);
}

void CPagedCamList::mouseMoveEvent(QMouseEvent *event)
{
    // The base handler is not called, so a move can start only the camera drag and not Qt's own
    // selection or item drag.
    if (CCamListVirtualizer::isDragMove(event, m_ptPress))
        OnPerformDrag();
}

void CPagedCamList::OnPerformDrag()
{
    if (!m_pCurItem)
        return;
    // Loading and all-loaded rows carry no camera and cannot be dragged, so the pressed item is
    // forgotten.
    if (!isCamera(m_pCurItem)) {
        m_pCurItem = nullptr;
        return;
    }
    m_tDragCam = recordOf(m_pCurItem);
    // metaObject() is virtual, so the log names the actual view and not this base class.
    const QByteArray where = QByteArray(metaObject()->className()) + "::OnPerformDrag";
    RP_LOG(3, where.constData(), "list drag deviceSerial:%s channelNo:%d", m_tDragCam.deviceSerial.c_str(),
           m_tDragCam.channelNo);
    CCamListVirtualizer::dragCamera(this, m_tDragCam);
}
