#pragma once

#include "tavlodevicediscover.h"

#include <QDialog>

namespace Ui {
class NetParmConfigWnd;
}

// CNetConfigWnd: the modal dialog that changes a LAN camera's IPv4 address,
// gateway and subnet mask through the discovery library. The device's port,
// HTTP port, IPv6 settings and DHCP state go out as the record holds them. The
// device's answer shows in the dialog: an error keeps it open, a success shows
// "修改成功" and closes it a moment later. An octet that
// is empty or not a number from 0 to 255 is not sent. The opener owns the
// record and keeps it alive while the dialog exists. GUI thread only; the
// change itself runs on a worker while the dialog is disabled.
class CNetConfigWnd : public QDialog
{
    Q_OBJECT
public:
    CNetConfigWnd(QWidget* parent, QObject* owner);
    ~CNetConfigWnd() override;

    void SetIpAddress(const QString& text);
    void SetIpSubnetMask(const QString& text);
    void SetIpGateWay(const QString& text);
    void SetDevInfo(DISCOVER_DEVICE_INFO* info) { m_pDevInfo = info; }
    void SetDevPasswd(const QString& password) { m_strPasswd = password; }
    // The block of the last "确定".
    const DISCOVER_NET_INFO& NetInfo() const { return m_netInfo; }

public slots:
    void OnOkBtnClicked();
    void OnCancelBtnClicked();
    QString GetIpAddress();
    QString GetIpSubnetMask();
    QString GetIpGateWay();
    void OnPosChangedSlot();
    void OnHideSlot();
    void OnShowSlot();

private:
    Ui::NetParmConfigWnd* m_pUi;
    DISCOVER_NET_INFO m_netInfo;
    DISCOVER_DEVICE_INFO* m_pDevInfo = nullptr;
    QString m_strPasswd;
    QSize m_normalSize;
};
