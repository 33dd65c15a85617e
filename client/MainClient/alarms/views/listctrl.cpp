#include "listctrl.h"

#include "alarmmsgwnd.h"

CListCtrl::CListCtrl(QWidget* parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("CListCtrl"));
    setFrameShape(QFrame::NoFrame);
    connect(this, &QListWidget::itemPressed, this, [this](QListWidgetItem* item) { PressRow(row(item)); });
}

void CListCtrl::UpdateListCtrl(const QList<CAlarmMsgWnd*>& rows, quint64 selectId)
{
    ClearListCtrl();
    m_rows = rows;
    bool all = true;
    for (CAlarmMsgWnd* w : m_rows) {
        auto* item = new QListWidgetItem(this);
        item->setSizeHint(QSize(0, 72));
        setItemWidget(item, w);
        all = all && w->IsChecked();
        if (w->AlarmInfo().id == selectId && selectId != ~quint64(0)) {
            setCurrentItem(item);
            m_pCur = w;
        }
    }
    emit sigListIsSetAllChecked(all ? 1 : 0);
}

void CListCtrl::ClearListCtrl()
{
    m_pCur = nullptr;
    clear(); // deletes the item widgets too
    m_rows.clear();
}

QPixmap CListCtrl::GetCurItemPixmap() const
{
    return m_pCur ? m_pCur->GetPixmap() : QPixmap();
}

void CListCtrl::SetCurItemPixmap(const QPixmap& pixmap)
{
    if (m_pCur)
        m_pCur->SetThumbnail(pixmap);
}

void CListCtrl::CopyToCurItem(CAlarmMsgWnd* row)
{
    if (m_pCur)
        m_pCur->CopyFrom(row);
}

void CListCtrl::DeleteRgtClkItem(int)
{
}

void CListCtrl::PressRow(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    CAlarmMsgWnd* w = m_rows.at(index);
    if (w == m_pCur)
        return;
    m_pCur = w;
    setCurrentRow(index);
    const bool unread = w->AlarmInfo().isRead == "0";
    if (unread)
        w->SetRead();
    emit sigItemPressed(w, unread ? 0 : 1);
}
