/*
 * Shows cameras as small cards in two columns while keeping widgets just for the rows near the
 * visible part. AddCamPage stores the records in the cells; makeRows then makes cards for the rows
 * in reach and releases those that left it, and a zero timer carries on with what did not fit into
 * one turn. A record moves from cell to card when the card is made and back when it is released,
 * so reads go through recordOf. While m_bChanging is set, no cards are made.
 */
#include "custablelistctrl.h"

#include "camitemstyle.h"
#include "camlistvirtualizer.h"
#include "devitemwnd.h"
#include "loadwnd.h"
#include "panellog.h"
#include "scrolltotopwnd.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QTimer>

namespace {

const char kCusTableStyle[] =
    "QTableWidget{border:none;background:transparent;selection-background-color:transparent;outline:none;}"
    "QTableWidget::item{border:none;background:transparent;}"
    "QTableWidget::item:selected{background:transparent;}";

const int kCellCameraRole = Qt::UserRole + 1;

} // namespace

CCusTableListCtrl::CCusTableListCtrl(QWidget *parent, bool bSearchType)
    : QTableWidget(parent)
    , m_bSearchType(bSearchType)
{
    setStyleSheet(QString::fromUtf8(kCusTableStyle) + CCamItemStyle::scrollBarRules() + CCamItemStyle::cardRules());
    CCamItemStyle::markProvider(this);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setColumnCount(2);
    setRowCount(0);
    setShowGrid(false);
    setAutoScroll(false);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(90);
    horizontalHeader()->setDefaultSectionSize(93);
    setColumnWidth(0, 93);
    setColumnWidth(1, 93);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setCascadingSectionResizes(false);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setHighlightSections(false);
    verticalHeader()->setMinimumSectionSize(120);
    verticalHeader()->setDefaultSectionSize(120);

    // A single-shot timer of 0 ms runs continueRows on a later turn of the event loop. Starting it
    // again while it waits still gives one turn, so callers need not check whether it is active.
    m_pMoreCards = new QTimer(this);
    m_pMoreCards->setSingleShot(true);
    m_pMoreCards->setInterval(0);
    connect(m_pMoreCards, &QTimer::timeout, this, &CCusTableListCtrl::continueRows);

    m_pScroToTopWnd = new CScrollToTopWnd(this);
    m_pScroToTopWnd->hide();

    connect(m_pScroToTopWnd, &CScrollToTopWnd::ScrollToTopSignal, this, [this] { scrollToTop(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CCusTableListCtrl::OnVerSliderValueChangedSlot);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CCusTableListCtrl::materialize);
    connect(this, &QTableWidget::cellPressed, this, &CCusTableListCtrl::OnCellClicked);
    connect(this, &QTableWidget::cellDoubleClicked, this, &CCusTableListCtrl::OnCellDoubleClicked);
    // Kept for the cameras without a card: makeCard looks here, as a card made later never saw the
    // signal.
    connect(this, &CCusTableListCtrl::sigUpdateTablePlayingState, this, [this](int id, bool playing) {
        if (playing)
            m_playingIds.insert(id);
        else
            m_playingIds.remove(id);
    });
}

// The card is asked first because it adds to its record what it finds out, such as the cover path;
// the cell's copy is older until releaseCard writes it back. On false, *camera is left untouched.
bool CCusTableListCtrl::recordOf(int row, int column, CAMERA_INFORMATION *camera) const
{
    if (auto *card = qobject_cast<CDevItemWnd *>(cellWidget(row, column))) {
        *camera = card->GetCamInfo();
        return true;
    }
    const QTableWidgetItem *cell = item(row, column);
    if (!cell || !cell->data(kCellCameraRole).isValid())
        return false;
    *camera = cell->data(kCellCameraRole).value<camera_information>();
    return true;
}

// Index 5 is row 2, column 1. An index without a camera gives a default record, since the result
// of recordOf is not passed on.
CAMERA_INFORMATION CCusTableListCtrl::cameraAt(int index) const
{
    CAMERA_INFORMATION camera;
    recordOf(index / 2, index % 2, &camera);
    return camera;
}

CDevItemWnd *CCusTableListCtrl::cardAt(int index) const
{
    return qobject_cast<CDevItemWnd *>(cellWidget(index / 2, index % 2));
}

// The span stays with the row, so whoever removes the row has to reset the span first, as
// AddCamPage does.
void CCusTableListCtrl::appendSpanningRow(QWidget *widget)
{
    const int row = rowCount();
    insertRow(row);
    setSpan(row, 0, 1, 2);
    setCellWidget(row, 0, widget);
}

// ---- pages ----

void CCusTableListCtrl::AddCamPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage)
{
    {
        // The flag must fall back before materialize below, which would return at once with it
        // set; hence the inner block.
        const QScopedValueRollback<bool> changing(m_bChanging, true);
        ++m_nCurPage;
        m_nTotalPage = nTotalPage;
        const QString label = CCamListVirtualizer::pageLabel(m_nCurPage, nTotalPage);
        if (m_nCurPage > 1 && m_pLoadWnd) {
            const int last = rowCount() - 1;
            // The loading row makes room for the new cells. It is always the last row here,
            // because appendSpanningRow adds it at the end.
            setSpan(last, 0, 1, 1);
            // Guarded, since taking the widget out of the cell may already dispose of it; deleting
            // a null pointer then does nothing.
            QPointer<CLoadWnd> loadWnd = m_pLoadWnd;
            removeCellWidget(last, 0);
            delete loadWnd.data();
            m_pLoadWnd = nullptr;
            removeRow(last);
        }
        // Rounds up to whole rows: 3 cells held and 4 new ones give (3 + 4 + 1) / 2 = 4 rows for 7
        // cells. The first new cell has index 3 and fills row 1, column 1, the gap the page before
        // left.
        setRowCount((m_nCellCount + int(cams.size()) + 1) / 2);
        for (CAMERA_INFORMATION &camera : cams) {
            ++m_nCellCount;
            camera.strPageTag = label;
            auto *cell = new QTableWidgetItem;
            cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            cell->setData(kCellCameraRole, QVariant::fromValue(camera));
            const int i = m_nCellCount - 1;
            setItem(i / 2, i % 2, cell);
        }
        // The closing row is not kept in m_pLoadWnd, so hasLoadingRow stays false for it and it
        // stands until ClearAllCam.
        if (m_nCurPage == nTotalPage) {
            auto *closing = new CLoadWnd(viewport());
            closing->setLoadState(3);
            appendSpanningRow(closing);
        }
    }
    materialize();
}

void CCusTableListCtrl::makeCard(int row, int column)
{
    // Does nothing for a cell that has its card, for the empty right cell after an odd count, and
    // for a spanning row, which holds no record.
    const QTableWidgetItem *cell = item(row, column);
    if (!cell || !cell->data(kCellCameraRole).isValid() || cellWidget(row, column))
        return;
    auto *card = new CDevItemWnd(viewport(), m_pOwner);
    card->SetRenameEnable(m_bRenameEnable);
    connect(this, &CCusTableListCtrl::sigUpdateTablePlayingState, card, &CDevItemWnd::slotUpdateBigLstPlayingState);
    connect(card, &CDevItemWnd::sigAcesLosEff, this, &CCusTableListCtrl::sigAcesLosEff);
    connect(card, &CDevItemWnd::sigUpCldWndBk, this, &CCusTableListCtrl::sigUpCldWndBk);
    connect(card, &CDevItemWnd::signalModifyChannelName, this, &CCusTableListCtrl::signalModifyChannelName);
    // Has to come before SetCamInfo, which reads the cover at the picture label's current size and
    // fits the name by the card's type.
    card->SetItemType(1);
    const CAMERA_INFORMATION camera = cell->data(kCellCameraRole).value<camera_information>();
    card->SetCamInfo(camera);
    if (m_playingIds.contains(camera.id))
        card->slotUpdateBigLstPlayingState(camera.id, true);
    setCellWidget(row, column, card);
}

// Turns a card back into a plain cell. The record is saved first, so that a card made here later
// starts from what this one had learned.
void CCusTableListCtrl::releaseCard(int row, int column)
{
    QPointer<CDevItemWnd> card = qobject_cast<CDevItemWnd *>(cellWidget(row, column));
    if (!card)
        return;
    if (QTableWidgetItem *cell = item(row, column))
        cell->setData(kCellCameraRole, QVariant::fromValue(card->GetCamInfo()));
    // The buried card lives on until the graveyard is emptied. Cut off both ways, it neither
    // follows playing states nor sends signals through the view in that time.
    disconnect(this, nullptr, card, nullptr);
    disconnect(card, nullptr, this, nullptr);
    removeCellWidget(row, column);
    CCamListVirtualizer::bury(card, m_graveyard);
}

void CCusTableListCtrl::materialize()
{
    makeRows(0);
}

void CCusTableListCtrl::makeRows(int budgetMs)
{
    // A hidden view makes no cards; showEvent catches up.
    if (m_bChanging || !isVisible() || rowCount() == 0)
        return;
    const int h = viewport()->height();
    // rowAt gives -1 where no row lies, as below the end of a short list; the last row then counts
    // as the bottom one.
    const int top = rowAt(0);
    const int bottom = rowAt(h - 1);
    const int shownFirst = top < 0 ? 0 : top;
    const int shownLast = bottom < 0 ? rowCount() - 1 : bottom;
    // Three rows beyond each edge are kept ready. With rows of 120 px and a view of 480 px
    // scrolled to row 10, rows 10 to 13 show and rows 7 to 16 are in reach.
    const int first = qMax(0, shownFirst - 3);
    const int last = qMin(rowCount() - 1, shownLast + 3);
    const bool more = CCamListVirtualizer::syncRows(
        m_rowsWithWidget, first, last, shownFirst, shownLast, 4, budgetMs,
        [this](int row) {
            releaseCard(row, 0);
            releaseCard(row, 1);
        },
        [this](int row) {
            makeCard(row, 0);
            makeCard(row, 1);
            return true;
        });
    // Another turn is needed while rows in reach lack cards or buried cards wait to be deleted.
    if (more || !m_graveyard.isEmpty())
        m_pMoreCards->start();
}

void CCusTableListCtrl::continueRows()
{
    QElapsedTimer clock;
    clock.start();
    makeRows(CCamListVirtualizer::kMakeBudgetMs);
    // Deleting gets the time that making cards left over, but at least 1 ms, so the graveyard
    // shrinks even when making used up the whole budget.
    const int left = qMax(1, CCamListVirtualizer::kMakeBudgetMs - int(clock.elapsed()));
    if (CCamListVirtualizer::deleteSome(m_graveyard, left))
        m_pMoreCards->start();
}

// Empties the view for a new listing. The cell widgets, spanning rows included, are taken out one
// by one before the grid is cleared, so that they go to the graveyard. m_playingIds is kept:
// cameras listed afterwards still show that they play.
void CCusTableListCtrl::ClearAllCam()
{
    const QScopedValueRollback<bool> changing(m_bChanging, true);
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            QPointer<QWidget> w = cellWidget(r, c);
            if (!w)
                continue;
            removeCellWidget(r, c);
            if (w)
                CCamListVirtualizer::dropWidget(this, w, m_graveyard);
        }
    }
    m_pMoreCards->start();
    clear();
    clearSpans();
    setRowCount(0);
    m_rowsWithWidget.clear();
    m_nCurPage = 0;
    m_nTotalPage = 0;
    m_nCellCount = 0;
    m_pLoadWnd = nullptr;
    // The pressed cell no longer exists, and -1 keeps OnPerformDrag from acting on it.
    m_nCurRow = -1;
    m_nCurColumn = -1;
    m_pScroToTopWnd->hide();
    scrollToTop();
}

// Takes effect for cards made from now on; those that exist keep their setting.
void CCusTableListCtrl::SetRenameEnable(bool enable)
{
    m_bRenameEnable = enable;
}

void CCusTableListCtrl::SetOwnerWnd(QObject *owner)
{
    m_pOwner = owner;
}

// ---- scrolling ----

void CCusTableListCtrl::OnVerSliderValueChangedSlot(int value)
{
    int y = 0;
    switch (CCamListVirtualizer::scrollPlace(this, m_bChanging, m_nCurPage, m_pScroToTopWnd, value, &y)) {
    case CCamListVirtualizer::ScrollPlace::Bottom:
        m_pScroToTopWnd->show();
        if (CCamListVirtualizer::wantsNextPage(m_nCurPage, m_nTotalPage, m_pScroToTopWnd)) {
            emit LoadPageCamSig(m_nCurPage + 1, 1, m_bSearchType);
            // One loading row at a time: AddCamPage removes just the last row, so a second one
            // would leave the first standing among the cells.
            if (m_pLoadWnd)
                return;
            m_pLoadWnd = new CLoadWnd(viewport());
            m_pLoadWnd->setLoadState(0);
            appendSpanningRow(m_pLoadWnd);
        }
        return;
    case CCamListVirtualizer::ScrollPlace::Between: {
        // The last grid row is the loading or the all-loaded row.
        const QModelIndex index = indexAt(QPoint(0, y));
        if (index.isValid()) {
            if (index.row() == rowCount() - 1)
                return;
            CAMERA_INFORMATION camera;
            // The text is the page label that AddCamPage stamped on the record, so the badge names
            // the page of the camera at that height.
            if (recordOf(index.row(), index.column(), &camera))
                m_pScroToTopWnd->setPageText(camera.strPageTag);
        }
        m_pScroToTopWnd->show();
        return;
    }
    default:
        return;
    }
}

void CCusTableListCtrl::resizeEvent(QResizeEvent *event)
{
    CCamListVirtualizer::placeTopWnd(this, m_pScroToTopWnd);
    QTableWidget::resizeEvent(event);
    // Put off to the event loop so that the rows are counted after the resize has been dealt with.
    QTimer::singleShot(0, this, &CCusTableListCtrl::materialize);
}

void CCusTableListCtrl::showEvent(QShowEvent *event)
{
    QTableWidget::showEvent(event);
    QTimer::singleShot(0, this, &CCusTableListCtrl::materialize);
    // Pages that came while it was hidden: laid out now, a page that fits
    // the view leaves it at its bottom.
    if (m_nCurPage > 0)
        QTimer::singleShot(0, this, [this] { OnVerSliderValueChangedSlot(verticalScrollBar()->value()); });
}

// ---- mouse ----

void CCusTableListCtrl::mousePressEvent(QMouseEvent *event)
{
    emit sigHdOrgWgt();
    if (event->button() == Qt::LeftButton)
        m_ptPress = event->pos();
    QTableWidget::mousePressEvent(event);
}

void CCusTableListCtrl::mouseMoveEvent(QMouseEvent *event)
{
    // The base class does not get the move, so dragging across cells starts neither its selection
    // nor its own drag.
    if (CCamListVirtualizer::isDragMove(event, m_ptPress))
        OnPerformDrag();
}

void CCusTableListCtrl::OnCellClicked(int row, int column)
{
    // The last row is refused whatever it holds, and the pressed cell is reset so that a drag from
    // here does nothing.
    if (row == rowCount() - 1) {
        m_nCurRow = -1;
        m_nCurColumn = -1;
        return;
    }
    m_nCurRow = row;
    m_nCurColumn = column;
}

void CCusTableListCtrl::OnCellDoubleClicked(int row, int column)
{
    // The pause begins before the checks, so a double click on the last row or an empty cell also
    // blocks the next ones for a second.
    disconnect(this, &QTableWidget::cellDoubleClicked, this, &CCusTableListCtrl::OnCellDoubleClicked);
    QTimer::singleShot(1000, this, [this] {
        connect(this, &QTableWidget::cellDoubleClicked, this, &CCusTableListCtrl::OnCellDoubleClicked);
    });
    if (row == rowCount() - 1)
        return;
    if (!recordOf(row, column, &m_tDragCam))
        return;
    RP_LOG(3, "CCusTableListCtrl::OnCellDoubleClicked", "sig_DevItemDkClicked");
    emit sig_DevItemDkClicked(QVariant::fromValue(m_tDragCam), -1);
}

void CCusTableListCtrl::OnPerformDrag()
{
    // recordOf also fails for the empty right cell after an odd count, so no drag starts there.
    if (m_nCurRow < 0 || !recordOf(m_nCurRow, m_nCurColumn, &m_tDragCam))
        return;
    RP_LOG(3, "CCusTableListCtrl::OnPerformDrag", "list drag deviceSerial:%s channelNo:%d",
           m_tDragCam.deviceSerial.c_str(), m_tDragCam.channelNo);
    CCamListVirtualizer::dragCamera(this, m_tDragCam);
}
