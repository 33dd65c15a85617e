#pragma once

// CListCtrl: the alarm list, a QListWidget of CAlarmMsgWnd rows that it owns.
// This least form rebuilds at once and reports presses; the context menu,
// the read requests and the background rebuild come with the full views.
// GUI thread only.

#include <QList>
#include <QListWidget>
#include <QPixmap>

class CAlarmMsgWnd;

class CListCtrl : public QListWidget
{
    Q_OBJECT
public:
    explicit CListCtrl(QWidget* parent = nullptr);

    // Takes ownership of the rows; selects the row of selectId when there is one.
    void UpdateListCtrl(const QList<CAlarmMsgWnd*>& rows, quint64 selectId);
    void ClearListCtrl();
    QList<CAlarmMsgWnd*> GetItemWnds() const { return m_rows; }
    CAlarmMsgWnd* GetCurItem() const { return m_pCur; }
    QPixmap GetCurItemPixmap() const;
    void SetCurItemPixmap(const QPixmap& pixmap);
    void CopyToCurItem(CAlarmMsgWnd* row);
    void DeleteRgtClkItem(int nOper);

    // Presses the row at index, as a click does.
    void PressRow(int index);

signals:
    void sigItemPressed(CAlarmMsgWnd* msgWnd, int type);
    void sigListFilterClick();
    void sigListDeleteByQueue();
    void sigListSetAllRead();
    void sigListIsSetAllChecked(int type);
    void sigRgtClk();

private:
    QList<CAlarmMsgWnd*> m_rows;
    CAlarmMsgWnd* m_pCur = nullptr;
};
