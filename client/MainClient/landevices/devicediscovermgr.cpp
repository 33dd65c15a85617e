/*
 * Keeps one CDeviceDiscoverMgr in an atomic pointer and passes its calls on to the DDiscover_*
 * functions, handing their results back unchanged except that DeviceIsExist makes a bool of an
 * int. A static object deletes the instance at unload.
 */
#include "devicediscovermgr.h"

#include "xlogr.h"

#include <atomic>

namespace {
std::atomic<CDeviceDiscoverMgr*> g_pDiscoverMgr {nullptr};
}

// Deletes the wrapper when the library is unloaded.
class DeleteSingle
{
public:
    // The exchange empties the pointer before the delete, so it is never left dangling.
    // GetInstance must not be called after this: it would find null and make another instance.
    ~DeleteSingle()
    {
        if (CDeviceDiscoverMgr* mgr = g_pDiscoverMgr.exchange(nullptr)) {
            xlogr_Print(3, "LocalDevManager", "<%d>\t<%s>,CDeviceDiscoverMgr Deleted", __LINE__,
                        "CDeviceDiscoverMgr::DeleteSingle");
            delete mgr;
        }
    }
};
static DeleteSingle s_deleteSingle;

CDeviceDiscoverMgr* CDeviceDiscoverMgr::GetInstance()
{
    CDeviceDiscoverMgr* mgr = g_pDiscoverMgr.load();
    if (!mgr) {
        auto* made = new CDeviceDiscoverMgr;
        // When two threads both find null, one exchange succeeds. For the other it fails and loads
        // the winner's pointer into mgr, so that thread drops its own object and both return the
        // same one.
        if (g_pDiscoverMgr.compare_exchange_strong(mgr, made))
            mgr = made;
        else
            delete made;
    }
    return mgr;
}

int CDeviceDiscoverMgr::InitServer() { return DDiscover_InitServer(); }
int CDeviceDiscoverMgr::UnInitServer() { return DDiscover_UnInitServer(); }
int CDeviceDiscoverMgr::CreateSession(DDiscover_CallBack callback, void* user)
{
    return DDiscover_CreateSession(callback, user);
}
int CDeviceDiscoverMgr::DestroySession(int sessionId) { return DDiscover_DestroySession(sessionId); }
int CDeviceDiscoverMgr::RefreshServer(int sessionId) { return DDiscover_RefreshServer(sessionId); }
int CDeviceDiscoverMgr::GetDevCount() { return DDiscover_GetDevCount(); }
int CDeviceDiscoverMgr::GetDevInfo(int index, DISCOVER_DEVICE_INFO* info) { return DDiscover_GetDevInfo(index, info); }
int CDeviceDiscoverMgr::GetDevInfoBySerial(const char* serial, DISCOVER_DEVICE_INFO* info)
{
    return DDiscover_GetDevInfoBySerial(serial, info);
}
int CDeviceDiscoverMgr::ModifyNetInfo(int sessionId, const char* serial, const char* password,
                                      DISCOVER_NET_INFO* info)
{
    return DDiscover_ModifyNetInfo(sessionId, serial, password, info);
}
int CDeviceDiscoverMgr::GetDevindex(const char* serial) { return DDiscover_GetDevindex(serial); }
bool CDeviceDiscoverMgr::DeviceIsExist(const char* serial) { return DDiscover_DeviceIsExist(serial) != 0; }
