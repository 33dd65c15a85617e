/*
 * Shows department search results as one row widget per organisation and asks for more as the user
 * reaches the bottom. AddOnePageOrg counts each call as the next page, so pages must arrive in
 * order and ClearAllOrg must run before a new search. Scrolling, and a deferred check after the
 * list is shown, both go through OnVerSliderValueChangedSlot, which emits the request and appends
 * a loading row that the next AddOnePageOrg removes.
 */
#include "orglistctrl.h"

#include "camitemstyle.h"
#include "camlistvirtualizer.h"
#include "loadwnd.h"
#include "orgitemwnd.h"
#include "scrolltotopwnd.h"

#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

namespace {

const char kListStyle[] =
    "QListWidget{border:none;background:transparent;outline:none;}"
    "QListWidget::item{width:186px;height:50px;border:none;border-radius:4px;}"
    "QListWidget::item:hover{background:transparent;}"
    "QListWidget::item:selected{background:transparent;}";

const char kLoadName[] = "LoadWnd";

} // namespace

COrgListCtrl::COrgListCtrl(QWidget *parent, bool)
    : QListWidget(parent)
    , m_lastDbClkTime(QDateTime::currentDateTime())
{
    setStyleSheet(QString::fromLatin1(kListStyle) + CCamItemStyle::scrollBarRules());
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setCursor(Qt::PointingHandCursor);
    setSpacing(5);

    m_pScrollTopWnd = new CScrollToTopWnd(this);
    m_pScrollTopWnd->hide();

    connect(this, &QListWidget::itemPressed, this, &COrgListCtrl::OnItemClicked);
    connect(this, &QListWidget::itemDoubleClicked, this, &COrgListCtrl::OnItemDoubleClicked);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &COrgListCtrl::OnVerSliderValueChangedSlot);
    connect(m_pScrollTopWnd, &CScrollToTopWnd::ScrollToTopSignal, this, [this] { scrollToTop(); });
}

void COrgListCtrl::AddOnePageOrg(const QVector<ORGA_INFO> &orgs, int nPages, const QString &, int)
{
    const QScopedValueRollback<bool> changing(m_bChanging, true);
    m_nTotalPage = nPages;
    ++m_nCurPage;
    const QString pageText = CCamListVirtualizer::pageLabel(m_nCurPage, m_nTotalPage);
    // The loading row must go before count() is read, or the new organisations would land below
    // it. Both pointers are cleared so that the next visit to the bottom can append a fresh one.
    if (m_nCurPage > 1 && m_pLoadItem) {
        removeItemWidget(m_pLoadItem);
        delete m_pLoadItem;
        delete m_pLoadWnd;
        m_pLoadItem = nullptr;
        m_pLoadWnd = nullptr;
    }
    // One insertion for the whole page (see CCusListCtrl::AddCamPage).
    const int first = count();
    // With 20 rows present and 20 arriving, items 20 to 39 are created blank here and filled by
    // index below; an empty page inserts none.
    model()->insertRows(first, orgs.size());
    int index = first;
    for (ORGA_INFO org : orgs) {
        // The loop works on a copy, so the caller's record keeps its strReserve; the row's copy
        // carries the page label there for the scroll badge.
        org.strReserve = pageText;
        auto *row = new COrgItemWnd(viewport());
        row->setOrgInfo(org);
        QListWidgetItem *listItem = item(index++);
        listItem->setSizeHint(QSize(186, 50));
        setItemWidget(listItem, row);
    }
    // The closing row has no widget, so a double-click on it is not taken for an organisation. A
    // total of 0 adds no such row, because the counter is at least 1 by now.
    if (m_nCurPage == m_nTotalPage) {
        auto *closing = new QListWidgetItem(QStringLiteral("已加载完成"), this);
        closing->setSizeHint(QSize(186, 50));
        closing->setTextAlignment(Qt::AlignCenter);
    }
}

void COrgListCtrl::ClearAllOrg()
{
    const QScopedValueRollback<bool> changing(m_bChanging, true);
    for (int i = 0; i < count(); ++i) {
        // Deferred deletion keeps a row widget alive until control returns to the event loop, so a
        // clear set off by a row's own mouse event does not destroy it underneath that event.
        if (QWidget *w = itemWidget(item(i)))
            w->deleteLater();
    }
    clear();
    // clear() has deleted the items, so the pointer is dropped without a delete.
    m_pLoadItem = nullptr;
    m_pLoadWnd = nullptr;
    m_pCurItemWnd = nullptr;
    m_nCurPage = 0;
    m_nTotalPage = 0;
    m_pScrollTopWnd->hide();
    scrollToTop();
}

void COrgListCtrl::OnVerSliderValueChangedSlot(int value)
{
    int y = 0;
    switch (CCamListVirtualizer::scrollPlace(this, m_bChanging, m_nCurPage, m_pScrollTopWnd, value, &y)) {
    case CCamListVirtualizer::ScrollPlace::Bottom:
        m_pScrollTopWnd->show();
        // With page 2 of 5 loaded and wantsNextPage agreeing, page 3 is requested. A loading row
        // is appended only if none is there yet.
        if (CCamListVirtualizer::wantsNextPage(m_nCurPage, m_nTotalPage, m_pScrollTopWnd)) {
            emit LoadNextPageorgSig(m_nCurPage + 1);
            if (m_pLoadWnd || m_pLoadItem)
                return;
            m_pLoadWnd = CCamListVirtualizer::appendLoadRow(this, this, 220, &m_pLoadItem);
        }
        return;
    case CCamListVirtualizer::ScrollPlace::Between:
        // If the point hits no organisation row, for instance the closing row, the badge keeps its
        // previous text but is still shown.
        if (QListWidgetItem *it = itemAt(QPoint(30, y))) {
            auto *row = qobject_cast<COrgItemWnd *>(itemWidget(it));
            if (row && row->objectName() != QLatin1String(kLoadName))
                m_pScrollTopWnd->setPageText(row->getOrgInfo().strReserve);
        }
        m_pScrollTopWnd->show();
        return;
    default:
        return;
    }
}

void COrgListCtrl::mousePressEvent(QMouseEvent *event)
{
    emit sigHdOrgWgt();
    if (event->button() == Qt::LeftButton)
        m_pressPos = event->pos();
    QListWidget::mousePressEvent(event);
}

void COrgListCtrl::mouseMoveEvent(QMouseEvent *event)
{
    // The base handler is not called, so Qt's own selection by dragging does not run.
    if (CCamListVirtualizer::isDragMove(event, m_pressPos))
        OnPerformDrag();
}

void COrgListCtrl::resizeEvent(QResizeEvent *event)
{
    CCamListVirtualizer::placeTopWnd(this, m_pScrollTopWnd);
    QListWidget::resizeEvent(event);
}

void COrgListCtrl::showEvent(QShowEvent *event)
{
    QListWidget::showEvent(event);
    // Pages that came while it was hidden: laid out now, a page that fits
    // the view leaves it at its bottom.
    if (m_nCurPage > 0)
        QTimer::singleShot(0, this, [this] { OnVerSliderValueChangedSlot(verticalScrollBar()->value()); });
}

void COrgListCtrl::OnItemClicked(QListWidgetItem *item)
{
    QWidget *w = item ? itemWidget(item) : nullptr;
    m_pCurItemWnd = (w && w->objectName() != QLatin1String(kLoadName)) ? w : nullptr;
}

void COrgListCtrl::OnItemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    auto *row = qobject_cast<COrgItemWnd *>(itemWidget(item));
    if (!row) {
        m_pCurItemWnd = nullptr;
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    // After an accepted double-click, one 800 ms later is dropped and one 1200 ms later passes. A
    // dropped one does not restart the interval. The constructor sets the first mark, so the first
    // second after creation is covered too.
    if (m_lastDbClkTime.msecsTo(now) <= 1000)
        return;
    m_lastDbClkTime = now;
    m_stDbClkOrg = row->getOrgInfo();
    emit sig_orgItemDkClicked(m_stDbClkOrg);
}

void COrgListCtrl::OnPerformDrag()
{
    // Organisations cannot be dragged.
}
