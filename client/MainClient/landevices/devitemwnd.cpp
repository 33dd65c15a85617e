#include "devitemwnd.h"

#include "devicediscovermgr.h"
#include "tavlodevicediscover.h"

#include <QLabel>
#include <QVBoxLayout>

CDevItemWnd::CDevItemWnd(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(200, 150);
    auto* layout = new QVBoxLayout(this);
    m_pNameLab = new QLabel(this);
    m_pSerialLab = new QLabel(this);
    m_pLanLab = new QLabel(this);
    m_pNameLab->setStyleSheet(QStringLiteral("font: 14px \"微软雅黑\"; color: #333333;"));
    m_pSerialLab->setStyleSheet(QStringLiteral("font: 12px \"微软雅黑\"; color: #9da8cc;"));
    m_pLanLab->setStyleSheet(QStringLiteral("font: 12px \"微软雅黑\"; color: #4c84ff;"));
    layout->addWidget(m_pNameLab);
    layout->addWidget(m_pSerialLab);
    layout->addWidget(m_pLanLab);
}

void CDevItemWnd::SetDevItemInfo(const DEVICE_INFO& info)
{
    m_tDevInfo = info;
    m_pNameLab->setText(QString::fromLocal8Bit(info.deviceName.c_str()));
    m_pSerialLab->setText(QString::fromLocal8Bit(info.deviceSerial.c_str()));
    DISCOVER_DEVICE_INFO record {};
    SetLanState(CDeviceDiscoverMgr::GetInstance()->GetDevInfoBySerial(info.deviceSerial.c_str(), &record) >= 0 ? 0 : 1);
}

void CDevItemWnd::SetLanState(int status)
{
    m_bOnLan = status == 0;
    m_pLanLab->setText(m_bOnLan ? tr("局域网设备") : QString());
}
