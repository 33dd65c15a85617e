#pragma once

// CListCtrl: the scrolling alarm list of the module's list page, a
// QListWidget whose rows carry CAlarmMsgWnd cards. The module hands it a new
// batch of cards for every page (UpdateListCtrl); the list then owns them.
//
// A rebuild takes the old rows out and puts the new ones in, one row per
// queued step of the event loop, restoring check marks from g_DeleteMsgList,
// making the row of a pushed message current (pressed once its picture load
// has ended, at most 10 s later) and reporting whether every row is checked.
// A batch handed over during a rebuild waits and is applied after it (a
// newer one replaces it). A press highlights a row, marks an unread message
// read at once and on the platform, and tells the module; a right press
// opens the menu (delete, batch delete, mark all read, filter).
//
// The list tells the platform with three requests of its own: mark read,
// mark all read, delete. A 401 asks the module for a token refresh
// (sigTokenLoss); a refused mark-all-read or delete asks it to reload the
// page (sigReloadPage). Only a mark-all-read that the platform confirms
// ("code" "200") lets the module reset its count, 500 ms later.
//
// GUI thread only. Current, selected and right-clicked rows are guarded
// pointers: a row that is gone is never used.

#include "alarmviewsglobals.h"
#include <QList>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPointer>

class CAlarmMsgWnd;

class QNetworkAccessManager;
class QNetworkReply;

class ALARMVIEWS_EXPORT CListCtrl : public QListWidget
{
    Q_OBJECT
public:
    explicit CListCtrl(QWidget* parent = nullptr);
    ~CListCtrl() override;

    // nMsgId: the message to make current and press; 0 or all ones: none.
    void UpdateListCtrl(const QList<CAlarmMsgWnd*>& items, quint64 nMsgId);
    void ClearListCtrl();
    // The cards of the rows, in row order.
    QList<CAlarmMsgWnd*> GetItemWnds() const;
    CAlarmMsgWnd* GetCurItem() const;
    QPixmap GetCurItemPixmap() const;
    void SetCurItemPixmap(QPixmap pixmap);
    void CopyToCurItem(CAlarmMsgWnd* src);
    // 2 (the box's OK) deletes the row last right-clicked and its message.
    void DeleteRgtClkItem(int nOper);

    bool IsBusy() const { return m_bBusy; }
    // The row of a card, -1 when none (tests, the module).
    int RowOf(const CAlarmMsgWnd* card) const;
    // Presses a row as the mouse does.
    void PressRow(int row);
    QMenu* Menu() const { return m_pMenu; }
    // How long the pushed row waits for its picture (tests shorten it).
    void SetPushWaitMs(int ms) { m_nPushWaitMs = ms; }

    void SetMsgRead(quint64 id);
    void SetAllMsgRead();
    void DeleteMsg(quint64 id);

signals:
    void sigItemPressed(CAlarmMsgWnd* msgWnd, int type);
    void sigListFilterClick();
    void sigListDeleteByQueue();
    void sigListSetAllRead();
    void sigListIsSetAllChecked(int type);
    void sigRgtClk();
    // A request met 401: the module refreshes its token.
    void sigTokenLoss();
    // The platform refused a mark-all-read or a delete: the module reloads the page.
    void sigReloadPage();
    // The platform took a single read or delete: the unread count may have changed.
    void sigUnreadChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private slots:
    void serviceRequestFinished(QNetworkReply* reply);
    void OnFilterActionSlot();
    void OnDeleteActionSlot();
    void OnDeleteByQueueActionSlot();
    void OnMarkReadActionSlot();

private:
    void OnItemClicked(const QModelIndex& index);
    void StartRebuild(const QList<CAlarmMsgWnd*>& items, quint64 nMsgId);
    void OnInterUpdateListSlot(quint64 generation);
    void FillStep(quint64 generation);
    void FinishFill(quint64 generation);
    void PressPushed(quint64 generation);
    void CloseRgtClkMenu();
    void Post(const QString& kind, const QString& path, const QByteArray& body);
    CAlarmMsgWnd* CardAt(int row) const;

    QPointer<CAlarmMsgWnd> m_pCurItemWnd;
    QPointer<CAlarmMsgWnd> m_pSelItemWnd;
    QPointer<QMenu> m_pMenu;
    QList<QPointer<CAlarmMsgWnd>> m_vecPendingWnds;
    QList<QPointer<CAlarmMsgWnd>> m_vecItemWnds;
    QPointer<CAlarmMsgWnd> m_pRgtClkItem;
    QNetworkAccessManager* m_netManager = nullptr;
    quint64 m_nMsgId = ~quint64(0);
    quint64 m_nPushMsgId = ~quint64(0);
    bool m_bBusy = false;

    // the rebuild under way
    quint64 m_nGeneration = 0;
    int m_nFillIdx = 0;
    int m_nPushIdx = -1;
    bool m_bAllChecked = true;
    int m_nPushWaitMs = 10000;
    // a batch handed over during a rebuild
    bool m_bHasNext = false;
    QList<QPointer<CAlarmMsgWnd>> m_vecNextWnds;
    quint64 m_nNextMsgId = ~quint64(0);
};
