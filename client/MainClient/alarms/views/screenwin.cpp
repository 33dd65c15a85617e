#include "screenwin.h"

#include <QDateTime>

ScreenWin::ScreenWin(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("ScreenWin"));
    resize(296, 420);
}

void ScreenWin::SetDefaultChecked()
{
    m_info.isRead = 0;
    m_info.isEncrypt = 2;
}

void ScreenWin::ResetAllCondition()
{
    m_info = ScreenWinInfo();
}

void ScreenWin::SetParentWndSize(int, int height)
{
    resize(width(), qMax(200, height - 80));
}

void ScreenWin::Confirm(const QVector<CAMERA_INFORMATION>& cameras)
{
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    if (!m_info.startTime.isEmpty() && !m_info.endTime.isEmpty()
        && QDateTime::fromString(m_info.startTime, format) >= QDateTime::fromString(m_info.endTime, format))
        return;
    emit sigChangeInfo(m_info, cameras);
}
