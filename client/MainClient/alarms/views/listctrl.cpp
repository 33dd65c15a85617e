/*
 * Fills a list widget with alarm cards one row at a time and reports reads and deletes to the
 * platform. UpdateListCtrl starts a rebuild or parks the batch; the work then passes from
 * StartRebuild through OnInterUpdateListSlot, repeated FillStep calls and FinishFill to
 * PressPushed. These deferred steps carry the generation they were started with and end at once
 * when m_nGeneration has moved on. Mouse presses, PressRow and the pushed message meet in the
 * view's pressed signal, which runs OnItemClicked. Requests leave through Post, and
 * serviceRequestFinished tells the answers apart by the kind stored on the request.
 */
#include "listctrl.h"

#include "alarmmsgwnd.h"
#include "alarmviewsglobals.h"
#include "covernetwork.h"
#include "moduleglobals.h"
#include "xlogr.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {
// Stands for "no message to push". FillStep treats 0 the same way, so neither value can select a
// row.
const quint64 kNoMsg = ~quint64(0);

const char kViewStyle[] =
    "QListWidget{show-decoration-selected:1;border-image:none;border:none;}"
    "QListWidget::item{width:235px;height:100px;border:none;border-image:none;}"
    "QListWidget::item:hover{background:#e5ebff;color:#ffffff;}";
const char kScrollStyle[] =
    "QScrollBar:vertical{width:6px;background:transparent;margin:0px;}"
    "QScrollBar::handle:vertical{background:#cfd4e5;min-height:80px;border-radius:3px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;background:transparent;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}";
const char kMenuStyle[] =
    "QMenu{background-color:#ffffff;border:none;}"
    "QMenu::item{height:36px;min-width:120px;color:#4f5466;font:14px \"Microsoft Yahei\";padding-left:52px;"
    "padding-right:20px;"
    "background-color:#ffffff;}"
    "QMenu::item:selected{background-color:#e5ebff;}"
    "QMenu::icon{width:16px;height:16px;padding-left:20px;}";
const char kSelectedStyle[] = "background-color:#6186FF;";
const char kUnselectedStyle[] = "background-color:transparent;";
} // namespace

#define LC_LOG(level, func, fmt, ...) xlogr_Print((level), kAlertDeskLogModule, "<%d>\t<%s>," fmt, __LINE__, func, ##__VA_ARGS__)

CListCtrl::CListCtrl(QWidget* parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("CListCtrl"));
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setStyleSheet(QString::fromLatin1(kViewStyle));
    verticalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollStyle));
    m_netManager = new QNetworkAccessManager(this);
    // A redirect is not followed, so the bearer token set in Post goes no further than the address
    // checked there. The redirect answer itself lacks status 200 and counts as refused.
    m_netManager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(this, &QAbstractItemView::pressed, this, &CListCtrl::OnItemClicked);
    connect(m_netManager, &QNetworkAccessManager::finished, this, &CListCtrl::serviceRequestFinished);
}

CListCtrl::~CListCtrl()
{
    // Answers still on their way are dropped with the manager.
    disconnect(m_netManager, nullptr, this, nullptr);
    // The cards are destroyed after this body, by the base classes, and their destroyed signal can
    // still run the waiting lambda of FinishFill. The changed number makes that lambda skip
    // PressPushed.
    ++m_nGeneration;
}

// ---- rebuild ----

void CListCtrl::UpdateListCtrl(const QList<CAlarmMsgWnd*>& items, quint64 nMsgId)
{
    if (m_bBusy) {
        // Applied once the rebuild under way has ended; an older waiting batch
        // is dropped with its cards.
        for (const QPointer<CAlarmMsgWnd>& old : m_vecNextWnds)
            if (old && !items.contains(old.data()))
                old->deleteLater();
        m_vecNextWnds.clear();
        for (CAlarmMsgWnd* w : items)
            m_vecNextWnds << QPointer<CAlarmMsgWnd>(w);
        m_nNextMsgId = nMsgId;
        m_bHasNext = true;
        LC_LOG(3, "CListCtrl::UpdateListCtrl", "busy: batch of %d waits", int(items.size()));
        return;
    }
    StartRebuild(items, nMsgId);
}

// Sends an empty batch down the normal path, so a clear asked for during a rebuild waits and
// replaces the batch already waiting. An empty list is reported as all checked, since no card is
// unchecked.
void CListCtrl::ClearListCtrl()
{
    UpdateListCtrl(QList<CAlarmMsgWnd*>(), kNoMsg);
}

// Runs only while no fill is under way. The new generation also cancels a pushed press still
// waiting for its picture from the previous rebuild. Cards that are rows at this moment must not
// be in items: clear() makes the view delete them. The batch is held in guarded pointers, so a
// card deleted before its turn reads as null.
void CListCtrl::StartRebuild(const QList<CAlarmMsgWnd*>& items, quint64 nMsgId)
{
    m_bBusy = true;
    m_pSelItemWnd = nullptr;
    m_vecPendingWnds.clear();
    for (CAlarmMsgWnd* w : items)
        m_vecPendingWnds << QPointer<CAlarmMsgWnd>(w);
    m_nMsgId = nMsgId;
    const quint64 generation = ++m_nGeneration;
    LC_LOG(3, "CListCtrl::UpdateListCtrl", "start");
    // The old rows go now; the view deletes their cards later.
    CloseRgtClkMenu();
    clear();
    m_vecItemWnds.clear();
    m_nPushMsgId = kNoMsg;
    LC_LOG(3, "CListCtrl::run", "InterUpdateListSignal");
    // The fill begins on a later turn of the event loop, so the caller gets control back with the
    // list empty and IsBusy() true.
    QTimer::singleShot(0, this, [this, generation] { OnInterUpdateListSlot(generation); });
}

void CListCtrl::OnInterUpdateListSlot(quint64 generation)
{
    if (generation != m_nGeneration)
        return;
    m_vecItemWnds = m_vecPendingWnds;
    m_nPushMsgId = m_nMsgId;
    m_bAllChecked = true;
    m_nPushIdx = -1;
    m_nFillIdx = 0;
    FillStep(generation);
}

void CListCtrl::FillStep(quint64 generation)
{
    if (generation != m_nGeneration)
        return;
    // A row removed meanwhile shortens the list.
    if (m_nFillIdx >= m_vecItemWnds.size()) {
        FinishFill(generation);
        return;
    }
    // Counts positions in m_vecItemWnds, not rows. A card that has died gets no row, so the two
    // can differ: with the second of three cards gone, the third has position 2 but row 1. RowOf
    // does the conversion where a row is needed.
    const int i = m_nFillIdx++;
    CAlarmMsgWnd* w = m_vecItemWnds.at(i);
    if (w) {
        const quint64 id = w->GetMsgId();
        if (std::find(g_DeleteMsgList.begin(), g_DeleteMsgList.end(), id) != g_DeleteMsgList.end())
            w->SetChecked(true);
        auto* row = new QListWidgetItem(this);
        row->setSizeHint(QSize(235, 100));
        setItemWidget(row, w);
        w->show();
        // Makes the row current without pressing it; the press follows in PressPushed. Resetting
        // m_nPushMsgId afterwards means a second card with the same id does not take over.
        if (m_nPushMsgId != 0 && m_nPushMsgId != kNoMsg && m_nPushMsgId == id) {
            setCurrentItem(row);
            m_nPushIdx = i;
            LC_LOG(3, "CListCtrl::OnInterUpdateListSlot", "nPushIdx:%d", i);
            m_nPushMsgId = kNoMsg;
        }
        if (!w->IsChecked())
            m_bAllChecked = false;
    }
    // One row per turn of the event loop: the window stays responsive.
    QTimer::singleShot(0, this, [this, generation] { FillStep(generation); });
}

void CListCtrl::FinishFill(quint64 generation)
{
    // Cleared before anything below runs, so that a batch handed over by a slot of the press
    // starts its own rebuild instead of waiting for a fill that has already ended.
    m_bBusy = false;
    LC_LOG(3, "CListCtrl::OnInterUpdateListSlot", "m_bBusy:%d", int(m_bBusy));
    verticalScrollBar()->setSliderPosition(0);
    if (m_bHasNext) {
        // A newer batch waits: this one's press and report are superseded.
        m_bHasNext = false;
        QList<CAlarmMsgWnd*> next;
        for (const QPointer<CAlarmMsgWnd>& w : m_vecNextWnds)
            if (w)
                next << w.data();
        m_vecNextWnds.clear();
        StartRebuild(next, m_nNextMsgId);
        return;
    }
    if (m_nPushIdx >= 0 && m_nPushIdx < m_vecItemWnds.size()) {
        CAlarmMsgWnd* w = m_vecItemWnds.at(m_nPushIdx);
        if (w && !w->HasFinishLoadImg()) {
            // Pressed once its picture load has ended, at most m_nPushWaitMs
            // later; a newer rebuild drops the press.
            auto* waiter = new QObject(this);
            // Three events can end the wait: the picture load, the death of the card and the
            // timeout. All are tied to waiter, so the first one to fire schedules it for deletion
            // and the others go with it. If a second one still gets through, PressPushed has
            // already raised the generation and the check fails. A dead card reads as null in
            // PressPushed, which then only sends the report.
            auto fire = [this, generation, waiter] {
                waiter->deleteLater();
                if (generation == m_nGeneration)
                    PressPushed(generation);
            };
            connect(w, &CAlarmMsgWnd::sigPicLoadEnd, waiter, fire);
            connect(w, &QObject::destroyed, waiter, fire);
            QTimer::singleShot(m_nPushWaitMs, waiter, fire);
            return;
        }
    }
    PressPushed(generation);
}

void CListCtrl::PressPushed(quint64 generation)
{
    if (generation != m_nGeneration)
        return;
    ++m_nGeneration; // a wait that is still armed fires only once
    // Taken after the increment, so a difference after the press means that a slot started a
    // rebuild. That rebuild sends its own report, and this one must stay silent.
    const quint64 current = m_nGeneration;
    if (m_nPushIdx >= 0 && m_nPushIdx < m_vecItemWnds.size() && m_vecItemWnds.at(m_nPushIdx)) {
        const int row = RowOf(m_vecItemWnds.at(m_nPushIdx));
        m_nPushIdx = -1;
        if (row >= 0) {
            LC_LOG(3, "CListCtrl::OnInterUpdateListSlot", "emit pressed");
            emit pressed(model()->index(row, 0));
            if (current != m_nGeneration)
                return; // a rebuild started from the press
        }
    }
    m_nPushIdx = -1;
    // Counted again instead of using the value from FillStep, because marks may have changed or
    // rows gone while the press was waiting.
    bool all = true;
    for (const QPointer<CAlarmMsgWnd>& w : m_vecItemWnds)
        if (w && !w->IsChecked())
            all = false;
    m_bAllChecked = all;
    LC_LOG(3, "CListCtrl::OnInterUpdateListSlot", "isAllCheckedToDelete:%d", all ? 1 : 0);
    emit sigListIsSetAllChecked(all ? 1 : 0);
}

// ---- rows ----

QList<CAlarmMsgWnd*> CListCtrl::GetItemWnds() const
{
    // During a fill this also returns cards that have no row yet, so the menu's bulk actions reach
    // the whole batch.
    QList<CAlarmMsgWnd*> out;
    for (const QPointer<CAlarmMsgWnd>& w : m_vecItemWnds)
        if (w)
            out << w.data();
    return out;
}

CAlarmMsgWnd* CListCtrl::CardAt(int row) const
{
    QListWidgetItem* it = item(row);
    return it ? qobject_cast<CAlarmMsgWnd*>(itemWidget(it)) : nullptr;
}

int CListCtrl::RowOf(const CAlarmMsgWnd* card) const
{
    if (!card)
        return -1;
    for (int r = 0; r < count(); ++r)
        if (itemWidget(item(r)) == card)
            return r;
    return -1;
}

// The card must be alive, marked selected and still in a row. OnItemClicked sets m_pCurItemWnd
// before it emits sigItemPressed but marks the card selected afterwards, so slots of that signal
// should use the card they are given.
CAlarmMsgWnd* CListCtrl::GetCurItem() const
{
    if (m_pCurItemWnd && m_pCurItemWnd->IsWndSelected() && RowOf(m_pCurItemWnd) >= 0)
        return m_pCurItemWnd;
    return nullptr;
}

QPixmap CListCtrl::GetCurItemPixmap() const
{
    CAlarmMsgWnd* w = GetCurItem();
    return w ? w->GetPixmap() : QPixmap();
}

void CListCtrl::SetCurItemPixmap(QPixmap pixmap)
{
    if (CAlarmMsgWnd* w = GetCurItem())
        w->SetThumbnail(std::move(pixmap));
}

void CListCtrl::CopyToCurItem(CAlarmMsgWnd* src)
{
    if (CAlarmMsgWnd* w = GetCurItem())
        w->CopyFrom(src);
}

void CListCtrl::PressRow(int row)
{
    if (row < 0 || row >= count())
        return;
    setCurrentRow(row);
    emit pressed(model()->index(row, 0));
}

// Pressing the card that is already selected does nothing more. Otherwise type tells the module
// whether the message was read before (1) or is being read now (0). The card is marked read
// without waiting for the platform, and a failed request is only logged. The highlight moves last,
// after the signal, because its slots may remove the card or rebuild the list.
void CListCtrl::OnItemClicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    CAlarmMsgWnd* w = CardAt(index.row());
    if (!w)
        return;
    m_pCurItemWnd = w;
    if (m_pSelItemWnd && m_pSelItemWnd == m_pCurItemWnd)
        return;
    int type = 1;
    if (!w->IsRead()) {
        w->SetRead();
        type = 0;
        SetMsgRead(w->GetMsgId());
    }
    if (!w->GetPixmap().isNull())
        w->SetImageDecodeOk();
    const QPointer<CAlarmMsgWnd> pressedCard = w;
    const quint64 generation = m_nGeneration;
    emit sigItemPressed(w, type);
    // The module may have run a dialog: the row may be gone, or the list rebuilt.
    if (!pressedCard || generation != m_nGeneration || RowOf(pressedCard) < 0)
        return;
    if (m_pSelItemWnd) {
        m_pSelItemWnd->SetWndSelected(false);
        m_pSelItemWnd->setStyleSheet(QString::fromLatin1(kUnselectedStyle));
    }
    m_pSelItemWnd = pressedCard;
    m_pSelItemWnd->SetWndSelected(true);
    m_pSelItemWnd->setStyleSheet(QString::fromLatin1(kSelectedStyle));
}

void CListCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QListWidget::mousePressEvent(event);
        return;
    }
    QListWidgetItem* row = itemAt(viewport()->mapFromGlobal(event->globalPos()));
    if (!row)
        return;
    auto* card = qobject_cast<CAlarmMsgWnd*>(itemWidget(row));
    // While the check boxes of a batch delete are showing, a right press opens no menu.
    if (!card || card->IsCheckBoxVisible())
        return;
    setCurrentItem(row);
    // The base class has not seen this press yet, so the signal is sent by hand to select the card
    // before the menu opens. When the base class handles the event at the end, OnItemClicked
    // ignores the repeat if the card is still selected.
    emit pressed(currentIndex());
    // The press may have rebuilt the list and deleted the card. RowOf just compares the pointer,
    // so card is not used until it is known to be in a row.
    if (RowOf(card) < 0)
        return;
    m_pRgtClkItem = card;
    CloseRgtClkMenu();
    m_pMenu = new QMenu(this);
    m_pMenu->setObjectName(QStringLiteral("rgtClkMenu"));
    m_pMenu->setStyleSheet(QString::fromLatin1(kMenuStyle));
    connect(m_pMenu->addAction(QIcon(QStringLiteral(":/Skin/main/icon_delete_default.png")), tr("删除")),
            &QAction::triggered, this, &CListCtrl::OnDeleteActionSlot);
    connect(m_pMenu->addAction(QIcon(QStringLiteral(":/Skin/main/icon_batch_delete_default.png")), tr("批量删除")),
            &QAction::triggered, this, &CListCtrl::OnDeleteByQueueActionSlot);
    connect(m_pMenu->addAction(QIcon(QStringLiteral(":/Skin/main/icon_read_default.png")), tr("全部标记为已读")),
            &QAction::triggered, this, &CListCtrl::OnMarkReadActionSlot);
    connect(m_pMenu->addAction(QIcon(QStringLiteral(":/Skin/main/icon_filtrate_default.png")), tr("筛选")),
            &QAction::triggered, this, &CListCtrl::OnFilterActionSlot);
    m_pMenu->setAttribute(Qt::WA_DeleteOnClose);
    // exec runs its own event loop, in which the action slots run and the list or the menu may be
    // destroyed. After it returns, members may be touched only if self is still set.
    const QPointer<CListCtrl> self = this;
    const QPointer<QMenu> menu = m_pMenu;
    menu->exec(event->globalPos());
    if (!self)
        return;
    if (menu) // dismissed without a choice
        menu->deleteLater();
    QListWidget::mousePressEvent(event);
}

void CListCtrl::CloseRgtClkMenu()
{
    if (m_pMenu) {
        m_pMenu->close();
        m_pMenu = nullptr;
    }
}

void CListCtrl::OnDeleteActionSlot()
{
    // Deletes nothing yet: the module asks the user and passes the answer to DeleteRgtClkItem,
    // which finds the card in m_pRgtClkItem.
    emit sigRgtClk();
    CloseRgtClkMenu();
}

void CListCtrl::OnDeleteByQueueActionSlot()
{
    g_DeleteMsgList.clear();
    for (CAlarmMsgWnd* w : GetItemWnds())
        w->SetCheckBoxVisible(true);
    emit sigListDeleteByQueue();
    CloseRgtClkMenu();
}

void CListCtrl::OnMarkReadActionSlot()
{
    // The cards change before the platform has answered. If it refuses, sigReloadPage has the
    // module load the page again.
    for (CAlarmMsgWnd* w : GetItemWnds())
        w->SetRead();
    SetAllMsgRead();
    CloseRgtClkMenu();
}

void CListCtrl::OnFilterActionSlot()
{
    emit sigListFilterClick();
    CloseRgtClkMenu();
}

void CListCtrl::DeleteRgtClkItem(int nOper)
{
    if (nOper != 2 || !m_pRgtClkItem)
        return;
    CAlarmMsgWnd* w = m_pRgtClkItem;
    m_pRgtClkItem = nullptr;
    for (int i = 0; i < m_vecItemWnds.size(); ++i) {
        if (m_vecItemWnds.at(i) == w) {
            DeleteMsg(w->GetMsgId());
            m_vecItemWnds.removeAt(i);
            // Removing a card moves the later ones down by one: with the pushed card at 5,
            // removing 2 makes it 4. Removing the pushed card itself cancels its press.
            if (m_nPushIdx > i)
                --m_nPushIdx;
            else if (m_nPushIdx == i)
                m_nPushIdx = -1;
            break;
        }
    }
    if (m_pCurItemWnd == w)
        m_pCurItemWnd = nullptr;
    if (m_pSelItemWnd == w) {
        w->SetWndSelected(false);
        m_pSelItemWnd = nullptr;
    }
    const int row = RowOf(w);
    if (row >= 0) {
        // Keeps a running fill on the right card. With positions 0 to 3 filled, m_nFillIdx is 4;
        // removing row 1 moves the next card to position 3, and without the step back it would be
        // skipped.
        if (m_nFillIdx > row && m_bBusy)
            --m_nFillIdx;
        delete takeItem(row); // the view deletes the card later
    }
    // The view has moved its current index to a remaining row, which is now handled like a press:
    // its message is opened and marked read. When the last row is gone, the index is invalid and
    // nothing happens.
    OnItemClicked(currentIndex());
}

// ---- requests ----

void CListCtrl::Post(const QString& kind, const QString& path, const QByteArray& body)
{
    const QUrl url(QString::fromLocal8Bit(g_pServerUrl.get().c_str()) + path, QUrl::TolerantMode);
    // Checked before the token is attached. A refused address produces a log entry and no reply,
    // so neither sigReloadPage nor sigTokenLoss follows.
    if (!CCoverNetwork::isAllowed(url)) {
        LC_LOG(5, "CListCtrl::serviceRequestFinished", "login fail:%s",
               "platform address refused (https, or http to 127.0.0.1 only)");
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("userType", "enterprise");
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(g_pToken.get()));
    request.setSslConfiguration(CCoverNetwork::sslConfiguration());
    request.setAttribute(QNetworkRequest::User, kind);
    m_netManager->post(request, body);
}

void CListCtrl::SetMsgRead(quint64 id)
{
    Post(QStringLiteral("SetMsgRead"), QStringLiteral("/api/msg/update/read"),
         QByteArray("{\"id\":") + QByteArray::number(id) + '}');
}

void CListCtrl::SetAllMsgRead()
{
    Post(QStringLiteral("SetAllMsgRead"), QStringLiteral("/api/msg/update/read/all"), QByteArray());
}

void CListCtrl::DeleteMsg(quint64 id)
{
    Post(QStringLiteral("DeleteMsg"), QStringLiteral("/api/msg/delete"),
         QByteArray("{\"id\":") + QByteArray::number(id) + '}');
}

void CListCtrl::serviceRequestFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    const QString kind = reply->request().attribute(QNetworkRequest::User).toString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before error(), because Qt reports a 401 as an error too and it would end up as an
    // ordinary failure. The request is not repeated here.
    if (status == 401) {
        emit sigTokenLoss();
        return;
    }
    // For these two kinds the list has already changed on screen, so a failure calls for a reload.
    // A failed SetMsgRead is only logged.
    const bool refusable = kind == QLatin1String("SetAllMsgRead") || kind == QLatin1String("DeleteMsg");
    if (reply->error() != QNetworkReply::NoError) {
        LC_LOG(5, "CListCtrl::serviceRequestFinished", "login fail:%s",
               (kind + QLatin1Char(' ') + reply->errorString()).toLocal8Bit().constData());
        if (refusable)
            emit sigReloadPage();
        return;
    }
    // Reads at most 64 KiB; a longer answer is cut off, does not parse and counts as refused. The
    // code must be the text "200": a JSON number 200 is not accepted.
    const QJsonDocument doc = QJsonDocument::fromJson(reply->read(64 * 1024));
    const QJsonValue code = doc.object().value(QLatin1String("code"));
    const bool done = status == 200 && code.isString() && code.toString() == QLatin1String("200");
    if (!done) {
        LC_LOG(5, "CListCtrl::serviceRequestFinished", "login fail:%s refused",
               kind.toLocal8Bit().constData());
        if (refusable)
            emit sigReloadPage();
        return;
    }
    if (kind == QLatin1String("SetAllMsgRead"))
        QTimer::singleShot(500, this, &CListCtrl::sigListSetAllRead);
    else if (kind == QLatin1String("SetMsgRead") || kind == QLatin1String("DeleteMsg"))
        emit sigUnreadChanged();
}

// The file's own macro: a unity build compiles the next source in the same unit.
#undef LC_LOG
