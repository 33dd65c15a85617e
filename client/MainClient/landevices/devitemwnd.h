#pragma once

// CDevItemWnd: one device card of the LAN module's grids. It shows the
// device's name and serial and whether the device answers on the local
// network; the module changes that mark when discovery reports the device.
// GUI thread only; the grid owns the card.

#include "resourcerecords.h"

#include <QWidget>

class QLabel;

class CDevItemWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CDevItemWnd(QWidget* parent = nullptr);

    void SetDevItemInfo(const DEVICE_INFO& info);
    const DEVICE_INFO& DevInfo() const { return m_tDevInfo; }
    // Discovery: 0 the device answers on the LAN, 1 it left.
    void SetLanState(int status);
    bool IsOnLan() const { return m_bOnLan; }

signals:
    // "1": the remote configuration timed out; a device name: it has none.
    void sigUnSptLgDisSet(QString strDevNm);

private:
    DEVICE_INFO m_tDevInfo;
    bool m_bOnLan = false;
    QLabel* m_pNameLab = nullptr;
    QLabel* m_pSerialLab = nullptr;
    QLabel* m_pLanLab = nullptr;
};
