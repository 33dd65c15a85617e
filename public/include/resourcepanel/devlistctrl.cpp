#include "devlistctrl.h"

#include "camitemstyle.h"
#include "camlistvirtualizer.h"
#include "camrowdelegate.h"
#include "devitemwnd.h"
#include "httpclient.h"
#include "loadwnd.h"
#include "panellog.h"
#include "scrolltotopwnd.h"

#include <QMouseEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QTimer>

namespace {

const char kViewStyle[] =
    "QListWidget{border:none;outline:none;background:transparent;}"
    "QListWidget::item{border:none;border-image:none;border-radius:4px;background:transparent;}"
    "QListWidget::item:selected{background:transparent;}"
    "QListWidget::item:hover{background:transparent;}"
    "QScrollBar:vertical{width:6px;background:transparent;margin:0px;border:none;}"
    "QScrollBar::handle:vertical{background:#8d91a1;min-height:80px;border-radius:3px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;background:transparent;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}";

// What a card is made from: the record and how the page was handed in.
const int kCameraRole = Qt::UserRole + 1;
const int kKeyRole = Qt::UserRole + 2;
const int kSearchRole = Qt::UserRole + 3;
const int kPosTypeRole = Qt::UserRole + 4;

} // namespace

CDevListCtrl::CDevListCtrl(QWidget *parent, bool bSearchType)
    : QListWidget(parent)
    , m_tLastDbClkTime(QDateTime::currentDateTime())
    , m_bSearchType(bSearchType)
{
    setStyleSheet(QString::fromUtf8(kViewStyle) + CCamItemStyle::cardRules());
    CCamItemStyle::markProvider(this);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setCursor(Qt::PointingHandCursor);

    m_pRowSizes = new CCamRowDelegate(QSize(220, 180), this);
    setItemDelegate(m_pRowSizes);
    m_pMoreCards = new QTimer(this);
    m_pMoreCards->setSingleShot(true);
    m_pMoreCards->setInterval(0);
    connect(m_pMoreCards, &QTimer::timeout, this, &CDevListCtrl::continueRows);

    m_pScroToTopWnd = new CScrollToTopWnd(this);
    m_pScroToTopWnd->hide();

    connect(m_pScroToTopWnd, &CScrollToTopWnd::ScrollToTopSignal, this, [this] { scrollToTop(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CDevListCtrl::OnVerSliderValueChangedSlot);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CDevListCtrl::materialize);
    connect(this, &QListWidget::itemPressed, this, &CDevListCtrl::OnItemClicked);
    connect(this, &QListWidget::itemDoubleClicked, this, &CDevListCtrl::OnItemDoubleClicked);
    connect(this, &CDevListCtrl::sigUpdateBigLstPlayingState, this, [this](int id, bool playing) {
        if (playing)
            m_playingIds.insert(id);
        else
            m_playingIds.remove(id);
    });
}

bool CDevListCtrl::isCamera(const QListWidgetItem *item)
{
    return item && item->data(kCameraRole).isValid();
}

CAMERA_INFORMATION CDevListCtrl::recordOf(QListWidgetItem *item) const
{
    if (auto *card = qobject_cast<CDevItemWnd *>(itemWidget(item)))
        return card->GetCamInfo();
    return item->data(kCameraRole).value<camera_information>();
}

CAMERA_INFORMATION CDevListCtrl::cameraAt(int index) const
{
    QListWidgetItem *it = item(index);
    return isCamera(it) ? recordOf(it) : CAMERA_INFORMATION();
}

CDevItemWnd *CDevListCtrl::cardAt(int index) const
{
    QListWidgetItem *it = item(index);
    return it ? qobject_cast<CDevItemWnd *>(itemWidget(it)) : nullptr;
}

// ---- pages ----

void CDevListCtrl::AddCamPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage, QString strSearchKey, bool bSearch)
{
    {
        const QScopedValueRollback<bool> changing(m_bChanging, true);
        ++m_nCurPage;
        m_nTotalPage = nTotalPage;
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
            listItem->setData(kKeyRole, strSearchKey);
            listItem->setData(kSearchRole, bSearch);
            // The card reads its position type with the record.
            listItem->setData(kPosTypeRole, m_nPosType);
            listItem->setSizeHint(QSize(220, 180));
        }
        if (m_nCurPage == nTotalPage) {
            auto *closing = new QListWidgetItem(QStringLiteral("已加载完成"), this);
            closing->setSizeHint(QSize(220, 40));
            closing->setTextAlignment(Qt::AlignCenter);
        }
    }
    materialize();
}

void CDevListCtrl::makeCard(QListWidgetItem *listItem)
{
    auto *card = new CDevItemWnd(viewport(), m_pOwner);
    card->SetRenameEnable(m_bRenameEnable);
    connect(card, &CDevItemWnd::sigAcesLosEff, this, &CDevListCtrl::sigAcesLosEff);
    connect(card, &CDevItemWnd::sigUpCldWndBk, this, &CDevListCtrl::sigUpCldWndBk);
    connect(card, &CDevItemWnd::signalModifyChannelName, this, &CDevListCtrl::signalModifyChannelName);
    connect(this, &CDevListCtrl::sigUpdateBigLstPlayingState, card, &CDevItemWnd::slotUpdateBigLstPlayingState);
    card->SetSearchMode(listItem->data(kKeyRole).toString(), listItem->data(kSearchRole).toBool());
    card->SetPosType(listItem->data(kPosTypeRole).toInt());
    const CAMERA_INFORMATION camera = listItem->data(kCameraRole).value<camera_information>();
    card->SetCamInfo(camera);
    if (m_playingIds.contains(camera.id))
        card->slotUpdateBigLstPlayingState(camera.id, true);
    setItemWidget(listItem, card);
}

void CDevListCtrl::releaseCard(QListWidgetItem *listItem)
{
    QPointer<CDevItemWnd> card = qobject_cast<CDevItemWnd *>(itemWidget(listItem));
    if (!card)
        return;
    // What the card learnt (cover file, position) stays with the item.
    listItem->setData(kCameraRole, QVariant::fromValue(card->GetCamInfo()));
    disconnect(this, nullptr, card, nullptr);
    disconnect(card, nullptr, this, nullptr);
    CCamListVirtualizer::releaseItemWidget(this, listItem, m_graveyard);
}

void CDevListCtrl::materialize()
{
    makeRows(0);
}

void CDevListCtrl::makeRows(int budgetMs)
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
        m_rowsWithWidget, first, last, shownFirst, shownLast, 4, budgetMs,
        [this](int row) {
            if (QListWidgetItem *it = item(row))
                releaseCard(it);
        },
        [this](int row) {
            QListWidgetItem *it = item(row);
            if (!isCamera(it))
                return false;
            makeCard(it);
            return true;
        });
    if (more || !m_graveyard.isEmpty())
        m_pMoreCards->start();
}

void CDevListCtrl::continueRows()
{
    QElapsedTimer clock;
    clock.start();
    makeRows(CCamListVirtualizer::kMakeBudgetMs);
    const int left = qMax(1, CCamListVirtualizer::kMakeBudgetMs - int(clock.elapsed()));
    if (CCamListVirtualizer::deleteSome(m_graveyard, left))
        m_pMoreCards->start();
}

void CDevListCtrl::ClearAllCam()
{
    const QScopedValueRollback<bool> changing(m_bChanging, true);
    CCamListVirtualizer::dropRowWidgets(this, m_rowsWithWidget, m_graveyard);
    m_pMoreCards->start();
    m_pRowSizes->setCameraRows(0);
    clear();
    m_rowsWithWidget.clear();
    m_nCurPage = 0;
    m_nTotalPage = 0;
    m_pLoadWnd = nullptr;
    m_pLoadItem = nullptr;
    m_pCurItem = nullptr;
    m_pScroToTopWnd->hide();
    scrollToTop();
}

void CDevListCtrl::SetRenameEnable(bool enable)
{
    m_bRenameEnable = enable;
}

void CDevListCtrl::SetOwnerWnd(QObject *owner)
{
    m_pOwner = owner;
}

void CDevListCtrl::SetPosType(int type)
{
    m_nPosType = type;
}

// ---- scrolling ----

void CDevListCtrl::OnVerSliderValueChangedSlot(int value)
{
    if (!CCamListVirtualizer::isPagingScroll(m_bChanging, m_nCurPage, m_pScroToTopWnd))
        return;
    QScrollBar *bar = verticalScrollBar();
    if (value == bar->maximum()) {
        m_pScroToTopWnd->show();
        if (m_nCurPage < m_nTotalPage) {
            if (CHttpClient::getInstance()->IsGetOrgCamBusy())
                return;
            emit LoadPageCamSig(m_nCurPage + 1, 0, m_bSearchType);
            if (m_pLoadWnd || m_pLoadItem)
                return;
            m_pLoadWnd = CCamListVirtualizer::appendLoadRow(this, viewport(), 220, &m_pLoadItem);
        } else {
            m_pScroToTopWnd->setPageText(CCamListVirtualizer::pageLabel(m_nCurPage, m_nTotalPage));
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

void CDevListCtrl::resizeEvent(QResizeEvent *event)
{
    CCamListVirtualizer::placeTopWnd(this, m_pScroToTopWnd);
    QListWidget::resizeEvent(event);
    QTimer::singleShot(0, this, &CDevListCtrl::materialize);
}

void CDevListCtrl::showEvent(QShowEvent *event)
{
    QListWidget::showEvent(event);
    QTimer::singleShot(0, this, &CDevListCtrl::materialize);
}

// ---- mouse ----

void CDevListCtrl::mousePressEvent(QMouseEvent *event)
{
    emit sigHdOrgWgt();
    if (event->button() == Qt::LeftButton)
        m_ptPress = event->pos();
    QListWidget::mousePressEvent(event);
}

void CDevListCtrl::mouseMoveEvent(QMouseEvent *event)
{
    if (CCamListVirtualizer::isDragMove(event, m_ptPress))
        OnPerformDrag();
}

void CDevListCtrl::OnItemClicked(QListWidgetItem *item)
{
    m_pCurItem = isCamera(item) ? item : nullptr;
}

void CDevListCtrl::OnItemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    if (!isCamera(item)) {
        m_pCurItem = nullptr;
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    if (m_tLastDbClkTime.msecsTo(now) <= 1000)
        return;
    m_tLastDbClkTime = now;
    m_tDbClkCam = recordOf(item);
    RP_LOG(3, "CDevListCtrl::OnItemDoubleClicked", "sig_DevItemDkClicked");
    emit sig_DevItemDkClicked(QVariant::fromValue(m_tDbClkCam), -1);
}

void CDevListCtrl::OnPerformDrag()
{
    if (!m_pCurItem)
        return;
    if (!isCamera(m_pCurItem)) {
        m_pCurItem = nullptr;
        return;
    }
    m_tDragCam = recordOf(m_pCurItem);
    RP_LOG(3, "CDevListCtrl::OnPerformDrag", "list drag deviceSerial:%s channelNo:%d", m_tDragCam.deviceSerial.c_str(),
           m_tDragCam.channelNo);
    CCamListVirtualizer::dragCamera(this, m_tDragCam);
}
