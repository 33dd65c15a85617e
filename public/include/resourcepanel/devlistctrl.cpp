/*
 * Shows cameras as large cards and spreads the cost of making those cards over idle turns of the
 * event loop. A page first lands on plain list items, with its search key, search flag and
 * position type kept in item roles; makeRow later turns an item into a card, and releaseRow saves
 * the card's record before the row gives it up. Cards come from a small pool that a timer refills.
 * A card receives its owner in the constructor, so SetOwnerWnd affects only cards made after it.
 */
#include "devlistctrl.h"

#include "camitemstyle.h"
#include "devitemwnd.h"
#include "panellog.h"

#include <QPointer>
#include <QTimer>

namespace {

const char kDevListStyle[] =
    "QListWidget{border:none;outline:none;background:transparent;}"
    "QListWidget::item{border:none;border-image:none;border-radius:4px;background:transparent;}"
    "QListWidget::item:selected{background:transparent;}"
    "QListWidget::item:hover{background:transparent;}";

// How the page was handed in, for the card made later (the record is the base's).
const int kKeyRole = Qt::UserRole + 2;
const int kSearchRole = Qt::UserRole + 3;
const int kPosTypeRole = Qt::UserRole + 4;

// About a screenful and a card of the card view.
const int kSpareCards = 6;

} // namespace

CDevListCtrl::CDevListCtrl(QWidget *parent, bool bSearchType)
    : CPagedCamList(parent, bSearchType, {QSize(220, 180), 0, 4, true})
    , m_tLastDbClkTime(QDateTime::currentDateTime())
{
    setStyleSheet(QString::fromUtf8(kDevListStyle) + CCamItemStyle::scrollBarRules() + CCamItemStyle::cardRules());
    CCamItemStyle::markProvider(this);
    setContextMenuPolicy(Qt::CustomContextMenu);

    connect(this, &QListWidget::itemPressed, this, &CDevListCtrl::OnItemClicked);
    connect(this, &QListWidget::itemDoubleClicked, this, &CDevListCtrl::OnItemDoubleClicked);
    connect(this, &CDevListCtrl::sigUpdateBigLstPlayingState, this, &CDevListCtrl::notePlaying);

    // Interval zero lets pending events go first. Single shot leaves it to makeSpare to ask for
    // each further turn, so the timer stops by itself once the pool is full.
    m_pSpareTimer = new QTimer(this);
    m_pSpareTimer->setSingleShot(true);
    m_pSpareTimer->setInterval(0);
    connect(m_pSpareTimer, &QTimer::timeout, this, &CDevListCtrl::makeSpare);
}

void CDevListCtrl::showEvent(QShowEvent *event)
{
    CPagedCamList::showEvent(event);
    m_pSpareTimer->start();
}

void CDevListCtrl::prepareCards()
{
    m_bPrepared = true;
    m_pSpareTimer->start();
}

void CDevListCtrl::makeSpare()
{
    // Returning here also ends the chain of turns; showEvent, prepareCards or takeCard starts it
    // again.
    if (m_spareCards.size() >= kSpareCards || !(isVisible() || (m_bPrepared && window()->isVisible())))
        return;
    if (!m_bImagesLoaded) {
        // A turn of its own: reading them costs about as much as a card.
        m_bImagesLoaded = true;
        CCamItemStyle::loadImages();
        m_pSpareTimer->start();
        return;
    }
    auto *card = new CDevItemWnd(viewport(), m_pOwner);
    // Hidden until a row takes it: made while the view is hidden, it would
    // otherwise show with the view, unfilled, over the first card.
    card->hide();
    // Styled now, not when a page shows it.
    card->ensurePolished();
    m_spareCards.append(card);
    // Filling an empty pool the first time takes seven turns: one for the images, then six with a
    // card each.
    if (m_spareCards.size() < kSpareCards)
        m_pSpareTimer->start();
}

CDevItemWnd *CDevListCtrl::takeCard()
{
    // With no spare left, the row still gets its card, made on the spot at full cost.
    if (m_spareCards.isEmpty())
        return new CDevItemWnd(viewport(), m_pOwner);
    // The timer can fire only back in the event loop, after the card has left the pool; several
    // cards taken in one turn leave a single timeout pending.
    m_pSpareTimer->start();
    return m_spareCards.takeFirst();
}

CAMERA_INFORMATION CDevListCtrl::recordOf(QListWidgetItem *item) const
{
    if (auto *card = qobject_cast<CDevItemWnd *>(itemWidget(item)))
        return card->GetCamInfo();
    return storedRecord(item);
}

CDevItemWnd *CDevListCtrl::cardAt(int index) const
{
    // An index out of range gives a null item, so callers get null for it just as for a row
    // without a card.
    QListWidgetItem *it = item(index);
    return it ? qobject_cast<CDevItemWnd *>(itemWidget(it)) : nullptr;
}

// ---- pages ----

void CDevListCtrl::AddCamPage(std::vector<CAMERA_INFORMATION> cams, int nTotalPage, QString strSearchKey, bool bSearch)
{
    // The lambda refers to this call's arguments, so it must not be kept beyond appendPage.
    appendPage(std::move(cams), nTotalPage, [&](QListWidgetItem *listItem) {
        listItem->setData(kKeyRole, strSearchKey);
        listItem->setData(kSearchRole, bSearch);
        // The card reads its position type with the record.
        listItem->setData(kPosTypeRole, m_nPosType);
    });
    materialize();
}

void CDevListCtrl::makeRow(QListWidgetItem *listItem)
{
    CDevItemWnd *card = takeCard();
    card->SetRenameEnable(m_bRenameEnable);
    connect(card, &CDevItemWnd::sigAcesLosEff, this, &CDevListCtrl::sigAcesLosEff);
    connect(card, &CDevItemWnd::sigUpCldWndBk, this, &CDevListCtrl::sigUpCldWndBk);
    connect(card, &CDevItemWnd::signalModifyChannelName, this, &CDevListCtrl::signalModifyChannelName);
    connect(this, &CDevListCtrl::sigUpdateBigLstPlayingState, card, &CDevItemWnd::slotUpdateBigLstPlayingState);
    card->SetSearchMode(listItem->data(kKeyRole).toString(), listItem->data(kSearchRole).toBool());
    card->SetPosType(listItem->data(kPosTypeRole).toInt());
    const CAMERA_INFORMATION camera = storedRecord(listItem);
    card->SetCamInfo(camera);
    // A card made after the playing signal went out has missed it, so the noted state is handed
    // over here.
    if (isPlaying(camera.id))
        card->slotUpdateBigLstPlayingState(camera.id, true);
    setItemWidget(listItem, card);
}

void CDevListCtrl::releaseRow(QListWidgetItem *listItem)
{
    QPointer<CDevItemWnd> card = qobject_cast<CDevItemWnd *>(itemWidget(listItem));
    if (!card)
        return;
    // What the card learnt (cover file, position) stays with the item.
    storeRecord(listItem, card->GetCamInfo());
    // Both directions are cut before the base releases the row, so the list and the outgoing card
    // no longer hear each other.
    disconnect(this, nullptr, card, nullptr);
    disconnect(card, nullptr, this, nullptr);
    CPagedCamList::releaseRow(listItem);
}

void CDevListCtrl::SetOwnerWnd(QObject *owner)
{
    if (owner != m_pOwner) {
        // The spares listen to the former owner's covers.
        qDeleteAll(m_spareCards);
        m_spareCards.clear();
    }
    m_pOwner = owner;
}

// Rows already added keep the type stored with them, even if their card is made later.
void CDevListCtrl::SetPosType(int type)
{
    m_nPosType = type;
}

// ---- mouse ----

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
    // A refused double click does not move the stored time: after one taken at 0 ms, one at 600 ms
    // is dropped and one at 1200 ms is taken.
    if (m_tLastDbClkTime.msecsTo(now) <= 1000)
        return;
    m_tLastDbClkTime = now;
    m_tDbClkCam = recordOf(item);
    RP_LOG(3, "CDevListCtrl::OnItemDoubleClicked", "sig_DevItemDkClicked");
    emit sig_DevItemDkClicked(QVariant::fromValue(m_tDbClkCam), -1);
}
