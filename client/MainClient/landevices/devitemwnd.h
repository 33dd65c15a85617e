#pragma once

// CDevItemWnd: one device card of the LAN module's grids: the device's
// picture, name and model, and what can be configured from this computer.
//
// Looks: on the local network (both buttons), not on this network (the line
// "与当前客户端不在同一局域网,无法进行配置" until the open platform reports remote
// setting, then "远程配置"), MAC conflict (the device's MAC answers from more
// than one address: the line "MAC地址冲突,无法进行配置" and no button, since
// the device cannot be told from an impostor), and offline (badge, everything
// disabled).
// The network button logs into the device and opens the network dialog; the
// advanced button opens the device's configuration over the LAN (a device
// login) or through the cloud (a cloud user of the device SDK), with the
// module's loading window, a time-out and a retry.
//
// Pictures and the capability request verify the server's certificate (the
// system's CAs and the setting "CloudClient/ExtraCaFile"); plain http only to
// 127.0.0.1. Settings (platform.ini): "Lan/DevicePictureUrl" the picture host
// (".../device"), "CloudClient/OpenApiUrl" the open platform, and
// "Lan/CloudAccessHost" the cloud access server named in a cloud user request.
//
// GUI thread only. The module's grid cell owns the card. Device logins and
// cloud users are made on a worker while the card is disabled (CLanWorker).

#include "localdevmanager.h"
#include "resourcerecords.h"
#include "tavlodevicediscover.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;
class QUrl;

namespace Ui {
class DevItemWidget;
}

class LANROSTER_EXPORT CDevItemWnd : public QWidget
{
    Q_OBJECT
public:
    // The card is made without a parent: the grid cell that takes it becomes one.
    explicit CDevItemWnd(CLocalDevManager* module);
    ~CDevItemWnd() override;

    void SetDevItemInfo(DEVICE_INFO info);
    DEVICE_INFO GetDevItemInfo() const { return m_pCamInfo; }
    // A discovery event: 0 the device answers on the LAN (or its MAC conflict
    // began or ended), 1 it left; others change nothing.
    void UpdateDevFunc(int status);
    // The time-out page's retry: the advanced click again from its start.
    Q_INVOKABLE void RetryAdvanceConfig();

    // Device login, first as "admin", then as "TA_LOCAL_USER" with the derived
    // password. 0 and a user id of 0 or more when logged in.
    int LoginNetSDK(const QString& password, int& userId, char* out344);
    int LoginNetSDKWithOldMethod(const QString& address, int port, const QString& password, int& userId, char* out344);
    int LoginNetSDKWithNewMethod(const QString& address, int port, const QString& password, int& userId, char* out344);
    // The plain verification code (empty for an empty or undecodable code).
    static QString DecryptValidateCode(const QString& cipherText, const QString& keyText);
    // Asks for the device password until a login succeeds (true) or the user cancels (false).
    bool CheckInputPasswdFunc(int& userId);

    // The password the card holds (tests).
    QString DevPasswd() const { return m_strPasswd; }
    bool IsLoading() const { return *m_pLoading; }
    // Shorter times for tests: the loading time-out and the least intervals
    // between advanced clicks on the cloud road (ordinary and "X7R" models).
    static void SetTimings(int timeoutMs, int intervalMs, int x7rIntervalMs);

signals:
    // "1": the loading ended as a time-out; a device name: no remote setting.
    void sigUnSptLgDisSet(QString strDevNm);

private slots:
    void OnAdvanceConfigBtnClicked();
    void OnNetConfigBtnClicked();
    void ReplyPicFinished(QNetworkReply* reply);
    void slot_overtimerOut();

private:
    void HttpGetDevPicture();
    void HttpGetDevCapacity();
    void SendGet(const QUrl& url, const QString& kind, int redirects);
    void ParseDevCapInfo(const QByteArray& body);
    void ShowDefaultPicture();
    void ShowOfflineBadge();
    void SetOnLanLook();
    void SetMacConflictLook();
    QPoint CentreOverParent(const QSize& size) const;
    void TellHost(unsigned message, uintptr_t wParam, intptr_t lParam);

    Ui::DevItemWidget* ui;
    DISCOVER_DEVICE_INFO m_pDevInfo;
    DEVICE_INFO m_pCamInfo;
    QNetworkAccessManager* m_pNetMgr = nullptr;
    QLabel* m_pOfflineLab = nullptr;
    QString m_strNotHereText; // the form's text of nSetupLabel
    QString m_strPasswd;
    QDateTime m_tLastAdvClick;
    // Shared with a running configuration call, which may outlive the card.
    std::shared_ptr<bool> m_pLoading;
    QTimer* m_pOverTimer = nullptr;
    // The advanced click is under way (it may wait on a device or the cloud).
    bool m_bBusy = false;
};
