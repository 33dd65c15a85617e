#include "cuslistctrl.h"

#include "camitemstyle.h"
#include "camlistvirtualizer.h"
#include "camrowdelegate.h"
#include "httpclient.h"
#include "listitemwnd.h"
#include "loadwnd.h"
#include "panellog.h"
#include "scrolltotopwnd.h"

#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QTimer>

namespace {

const char kViewStyle[] =
    "QListWidget{border:none;outline:none;font:14px \"微软雅黑\";color:#4F5466;background:transparent;}"
    "QListWidget::item{width:200px;min-height:40px;max-height:50px;border:none;border-radius:4px;color:#4F5466;}"
    "QListWidget::item:hover{background:#F5F7FF;}"
    "QListWidget::item:selected{background:transparent;color:#4F5466;}"
    "QScrollBar:vertical{width:6px;background:transparent;margin:0px;border:none;}"
    "QScrollBar::handle:vertical{background:#8d91a1;min-height:80px;border-radius:3px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;background:transparent;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}";

const int kCameraRole = Qt::UserRole + 1;

} // namespace

CCusListCtrl::CCusListCtrl(QWidget *parent, bool bSearchType)
    : QListWidget(parent)
    , m_bSearchType(bSearchType)
{
    setStyleSheet(QString::fromUtf8(kViewStyle) + CCamItemStyle::rowRules());
    CCamItemStyle::markProvider(this);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::NoContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(40, 14));
    installEventFilter(this);

    m_pRowSizes = new CCamRowDelegate(QSize(210, m_nRowHeight), this);
    setItemDelegate(m_pRowSizes);
    m_pMoreRows = new QTimer(this);
    m_pMoreRows->setSingleShot(true);
    m_pMoreRows->setInterval(0);
    connect(m_pMoreRows, &QTimer::timeout, this, &CCusListCtrl::continueRows);

    m_pScroToTopWnd = new CScrollToTopWnd(this);
    m_pScroToTopWnd->hide();

    connect(m_pScroToTopWnd, &CScrollToTopWnd::ScrollToTopSignal, this, [this] { scrollToTop(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CCusListCtrl::OnVerSliderValueChangedSlot);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CCusListCtrl::materialize);
    connect(this, &QListWidget::itemPressed, this, &CCusListCtrl::OnItemClicked);
    connect(this, &QListWidget::itemDoubleClicked, this, &CCusListCtrl::OnItemDoubleClicked);
    connect(this, &CCusListCtrl::sigUpdateLstPlayingState, this, [this](int id, bool playing) {
        if (playing)
            m_playingIds.insert(id);
        else
            m_playingIds.remove(id);
    });
}

bool CCusListCtrl::isCamera(const QListWidgetItem *item)
{
    return item && item->data(kCameraRole).isValid();
}

CAMERA_INFORMATION CCusListCtrl::cameraAt(int index) const
{
    const QListWidgetItem *it = item(index);
    return isCamera(it) ? it->data(kCameraRole).value<camera_information>() : CAMERA_INFORMATION();
}

CListItemWnd *CCusListCtrl::rowAt(int index) const
{
    QListWidgetItem *it = item(index);
    return it ? qobject_cast<CListItemWnd *>(itemWidget(it)) : nullptr;
}

// ---- pages ----

void CCusListCtrl::AddCamPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage, int nTotalCount)
{
    appendPage(std::move(cams), nTotalPage, nTotalCount);
    materialize();
    askForSecondPage();
}

void CCusListCtrl::appendPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage, int nTotalCount)
{
    const QScopedValueRollback<bool> changing(m_bChanging, true);
    m_nTotalPage = nTotalPage;
    m_nTotalCount = nTotalCount;
    ++m_nCurPage;
    const QString label = CCamListVirtualizer::pageLabel(m_nCurPage, nTotalPage);
    if (m_nCurPage > 1) {
        CCamListVirtualizer::removeLoadRow(m_pLoadItem, m_pLoadWnd);
        m_pLoadWnd = nullptr;
    }
    // One insertion for the whole page: a shown view re-places every item
    // widget it holds on each row insertion.
    const int first = count();
    if (first == m_pRowSizes->cameraRows())
        m_pRowSizes->setCameraRows(first + int(cams.size()));
    model()->insertRows(first, int(cams.size()));
    int index = first;
    for (CAMERA_INFORMATION &camera : cams) {
        camera.strPageTag = label;
        QListWidgetItem *listItem = item(index++);
        listItem->setData(kCameraRole, QVariant::fromValue(camera));
        listItem->setSizeHint(QSize(210, m_nRowHeight));
    }
    if (m_nCurPage == nTotalPage) {
        auto *closing = new QListWidgetItem(QStringLiteral("已加载完成"), this);
        closing->setSizeHint(QSize(210, 40));
        closing->setTextAlignment(Qt::AlignCenter);
    }
}

void CCusListCtrl::askForSecondPage()
{
    // A first page that does not fill the view leaves no scroll bar to reach the bottom with.
    if (m_nCurPage == 1 && m_nTotalPage > 1 && !verticalScrollBar()->isVisible())
        OnVerSliderValueChangedSlot(verticalScrollBar()->maximum());
}

CListItemWnd *CCusListCtrl::makeRow(QListWidgetItem *listItem)
{
    auto *row = new CListItemWnd(viewport());
    row->SetRenameEnable(m_bRenameEnable);
    connect(this, &CCusListCtrl::sigUpdateLstPlayingState, row, &CListItemWnd::slotUpdateLstPlayingState);
    connect(row, &CListItemWnd::signalModifyChannelName, this, &CCusListCtrl::signalModifyChannelName);
    const CAMERA_INFORMATION camera = listItem->data(kCameraRole).value<camera_information>();
    row->SetCamInfo(camera);
    // The row notes the cover file it found.
    listItem->setData(kCameraRole, QVariant::fromValue(row->GetCamInfo()));
    if (m_playingIds.contains(camera.id))
        row->SetPlayingState(true);
    if (listItem == m_pSelItem)
        row->ShowStateLine(true);
    setItemWidget(listItem, row);
    return row;
}

void CCusListCtrl::materialize()
{
    makeRows(0);
}

void CCusListCtrl::makeRows(int budgetMs)
{
    if (m_bChanging || !isVisible() || count() == 0)
        return;
    executeDelayedItemsLayout();
    int first = 0;
    int last = 0;
    int shownFirst = 0;
    int shownLast = 0;
    CCamListVirtualizer::listReach(this, &first, &last, &shownFirst, &shownLast);
    const bool more = CCamListVirtualizer::syncRows(
        m_rowsWithWidget, first, last, shownFirst, shownLast, 8, budgetMs,
        [this](int row) {
            if (QListWidgetItem *it = item(row))
                CCamListVirtualizer::releaseItemWidget(this, it, m_graveyard);
        },
        [this](int row) {
            QListWidgetItem *it = item(row);
            if (!isCamera(it))
                return false;
            makeRow(it);
            return true;
        });
    if (more || !m_graveyard.isEmpty())
        m_pMoreRows->start();
}

void CCusListCtrl::continueRows()
{
    QElapsedTimer clock;
    clock.start();
    makeRows(CCamListVirtualizer::kMakeBudgetMs);
    const int left = qMax(1, CCamListVirtualizer::kMakeBudgetMs - int(clock.elapsed()));
    if (CCamListVirtualizer::deleteSome(m_graveyard, left))
        m_pMoreRows->start();
}

void CCusListCtrl::ClearAllCam()
{
    const QScopedValueRollback<bool> changing(m_bChanging, true);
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
    m_pSelItem = nullptr;
    m_pScroToTopWnd->hide();
    scrollToTop();
}

void CCusListCtrl::SetRenameEnable(bool enable)
{
    m_bRenameEnable = enable;
}

void CCusListCtrl::UpdateCamCoverPath(CAMERA_INFORMATION camera)
{
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem *it = item(i);
        if (!isCamera(it))
            continue;
        CAMERA_INFORMATION record = it->data(kCameraRole).value<camera_information>();
        if (record.id != camera.id)
            continue;
        if (!camera.strCoverImgPath.isEmpty()) {
            record.strCoverImgPath = camera.strCoverImgPath;
            it->setData(kCameraRole, QVariant::fromValue(record));
        }
        if (CListItemWnd *row = rowAt(i))
            row->UpdateCoverImgPath(camera);
    }
}

// ---- scrolling ----

void CCusListCtrl::OnVerSliderValueChangedSlot(int value)
{
    if (!CCamListVirtualizer::isPagingScroll(m_bChanging, m_nCurPage, m_pScroToTopWnd))
        return;
    QScrollBar *bar = verticalScrollBar();
    if (value == bar->maximum()) {
        if (m_nCurPage < m_nTotalPage) {
            if (!CHttpClient::getInstance()->IsGetOrgCamBusy()) {
                emit LoadPageCamSig(m_nCurPage + 1, 2, m_bSearchType);
                if (m_pLoadWnd || m_pLoadItem)
                    return;
                m_pLoadWnd = CCamListVirtualizer::appendLoadRow(this, viewport(), 210, &m_pLoadItem);
            }
        } else {
            m_pScroToTopWnd->setPageText(CCamListVirtualizer::pageLabel(m_nCurPage, m_nTotalPage));
        }
        if (m_nTotalPage > 1) {
            const int nHgt = height();
            const int nMaxHgt = (m_nTotalCount + 1) * m_nRowHeight + 10;
            RP_LOG(3, "CCusListCtrl::OnVerSliderValueChangedSlot", "nHgt:%d nMaxHgt:%d", nHgt, nMaxHgt);
            if (nHgt < nMaxHgt)
                m_pScroToTopWnd->show();
        }
        return;
    }
    if (value == bar->minimum()) {
        m_pScroToTopWnd->hide();
        return;
    }
    const int max = bar->maximum();
    const int y = max == 0 ? 0 : value * height() / max;
    QListWidgetItem *it = itemAt(QPoint(0, y));
    if (isCamera(it))
        m_pScroToTopWnd->setPageText(it->data(kCameraRole).value<camera_information>().strPageTag);
    m_pScroToTopWnd->show();
}

bool CCusListCtrl::eventFilter(QObject *watched, QEvent *event)
{
    return QListWidget::eventFilter(watched, event);
}

void CCusListCtrl::resizeEvent(QResizeEvent *event)
{
    if (CCamListVirtualizer::placeTopWnd(this, m_pScroToTopWnd))
        RP_LOG(3, "CCusListCtrl::resizeEvent", "m_pScroToTopWnd show");
    askForSecondPage();
    QListWidget::resizeEvent(event);
    QTimer::singleShot(0, this, &CCusListCtrl::materialize);
}

void CCusListCtrl::showEvent(QShowEvent *event)
{
    QListWidget::showEvent(event);
    QTimer::singleShot(0, this, &CCusListCtrl::materialize);
}

// ---- mouse ----

void CCusListCtrl::mousePressEvent(QMouseEvent *event)
{
    emit sigHdOrgWgt();
    if (event->button() == Qt::LeftButton)
        m_ptPress = event->pos();
    QListWidget::mousePressEvent(event);
}

void CCusListCtrl::mouseMoveEvent(QMouseEvent *event)
{
    if (CCamListVirtualizer::isDragMove(event, m_ptPress))
        OnPerformDrag();
}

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
        if (auto *previous = qobject_cast<CListItemWnd *>(itemWidget(m_pSelItem)))
            previous->ShowStateLine(false);
        m_pRowSizes->setMarkedRow(-1, QSize());
        m_pSelItem->setSizeHint(QSize(210, m_nRowHeight));
    }
    m_pSelItem = item;
    if (auto *selected = qobject_cast<CListItemWnd *>(itemWidget(item)))
        selected->ShowStateLine(true);
    m_pRowSizes->setMarkedRow(row(item), QSize(210, 50));
    item->setSizeHint(QSize(210, 50));
}

void CCusListCtrl::OnItemDoubleClicked(QListWidgetItem *item)
{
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
    m_tDragCam = item->data(kCameraRole).value<camera_information>();
    RP_LOG(3, "CCusListCtrl::OnItemDoubleClicked", "sig_DevItemDkClicked");
    emit sig_DevItemDkClicked(QVariant::fromValue(m_tDragCam), -1);
}

void CCusListCtrl::OnPerformDrag()
{
    if (!m_pCurItem)
        return;
    if (!isCamera(m_pCurItem)) {
        m_pCurItem = nullptr;
        return;
    }
    m_tDragCam = m_pCurItem->data(kCameraRole).value<camera_information>();
    RP_LOG(3, "CCusListCtrl::OnPerformDrag", "list drag deviceSerial:%s channelNo:%d", m_tDragCam.deviceSerial.c_str(),
           m_tDragCam.channelNo);
    CCamListVirtualizer::dragCamera(this, m_tDragCam);
}
