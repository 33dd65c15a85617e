#include "pushedmsgwnd.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

CPushedMsgWnd::CPushedMsgWnd()
    : QDialog(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("pushedMsgWnd"));
    setFixedSize(320, 120);
    setStyleSheet(QStringLiteral("QDialog{background:#ffffff;border:1px solid #e4e7ed;}"));
    auto *layout = new QVBoxLayout(this);
    m_pTitle = new QLabel(this);
    m_pTitle->setStyleSheet(QStringLiteral("font:15px \"Microsoft YaHei\";color:#333333;"));
    m_pText = new QLabel(this);
    m_pText->setStyleSheet(QStringLiteral("color:#8a8f99;"));
    layout->addWidget(m_pTitle);
    layout->addWidget(m_pText);
}

void CPushedMsgWnd::SetMsgInfo(AlarmInfo info)
{
    m_info = info;
    m_pTitle->setText(info.deviceName.isEmpty() ? info.deviceSerial : info.deviceName);
    m_pText->setText(info.alarmType + QLatin1Char(' ') + info.alarmTime);
    show();
}

void CPushedMsgWnd::HideMsgSlot()
{
    hide();
}

void CPushedMsgWnd::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    emit sigSetMsgTm(1);
    HideMsgSlot();
    emit sigMsgPressed(m_info.id, m_info.companyId);
}

void CPushedMsgWnd::enterEvent(QEvent *)
{
    emit sigSetMsgTm(1);
}

void CPushedMsgWnd::leaveEvent(QEvent *)
{
    emit sigSetMsgTm(2);
}
