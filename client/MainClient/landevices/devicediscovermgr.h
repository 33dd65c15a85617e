#pragma once

#include "tavlodevicediscover.h"

#include <QObject>

// CDeviceDiscoverMgr: the LAN library's one road to the discovery library;
// forwards each call to the DDiscover_* export of the same name and keeps
// the module's session id. Made on first use, deleted when the library is
// unloaded. The discovery library's locks apply; this adds none.
class CDeviceDiscoverMgr : public QObject
{
    Q_OBJECT
public:
    static CDeviceDiscoverMgr* GetInstance();

    void SetSessionId(int sessionId) { m_nSessionId = sessionId; }
    int GetSessionId() const { return m_nSessionId; }

    int InitServer();
    int UnInitServer();
    int CreateSession(DDiscover_CallBack callback, void* user);
    int DestroySession(int sessionId);
    int RefreshServer(int sessionId);
    int GetDevCount();
    int GetDevInfo(int index, DISCOVER_DEVICE_INFO* info);
    int GetDevInfoBySerial(const char* serial, DISCOVER_DEVICE_INFO* info);
    int ModifyNetInfo(int sessionId, const char* serial, const char* password, DISCOVER_NET_INFO* info);
    int GetDevindex(const char* serial);
    bool DeviceIsExist(const char* serial);

private:
    CDeviceDiscoverMgr() = default;
    friend class DeleteSingle;

    int m_nSessionId = -1; // written once by the start thread, read on the GUI thread
};
