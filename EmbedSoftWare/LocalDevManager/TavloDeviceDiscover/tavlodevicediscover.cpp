// The exported DDiscover_* calls.
#include "tavlodevicediscover.h"

#include "ndqpconfig.h"
#include "sessionmgr.h"

#include <string>

namespace {

// Joins the store to the sessions: Notify calls it for each engine event. The text pointer lives
// only as long as this call's own copy of the serial.
void broadcastEvent(int status, void* /*user*/, std::string shortSerial)
{
    CSessionMgr::instance().Broadcast(status, shortSerial.c_str());
}

// A null serial becomes an empty text, since building a std::string from null is undefined. No
// record has that key, so lookups simply miss.
std::string textOf(const char* serial)
{
    return serial ? std::string(serial) : std::string();
}

} // namespace

extern "C" {

int DDiscover_InitServer()
{
    CSessionMgr& sessions = CSessionMgr::instance();
    ++sessions.m_initCount;
    CNdqpConfig& store = CNdqpConfig::instance();
    // Set before the start, so that the engine's first results already find a receiver.
    store.SetCallBack(broadcastEvent, &sessions);
    if (!store.IsRunning())
        store.StartStop(1);
    return store.IsRunning() ? 0 : -1;
}

int DDiscover_UnInitServer()
{
    CSessionMgr& sessions = CSessionMgr::instance();
    // Only the call that brings the count to 0 stops the engine; earlier ones just count down.
    if (--sessions.m_initCount == 0 && CNdqpConfig::instance().IsRunning())
        CNdqpConfig::instance().StartStop(0);
    return 0;
}

int DDiscover_CreateSession(DDiscover_CallBack callback, void* user)
{
    return CSessionMgr::instance().CreateSession(callback, user);
}

int DDiscover_DestroySession(int session)
{
    return CSessionMgr::instance().DestroySession(session);
}

int DDiscover_RefreshServer(int /*session*/)
{
    CNdqpConfig::instance().Refresh();
    CSessionMgr::instance().Broadcast(DEVICE_REFRESH, nullptr);
    return 0;
}

int DDiscover_GetDevCount()
{
    return CNdqpConfig::instance().GetDevCount();
}

int DDiscover_GetDevindex(const char* serial)
{
    return CNdqpConfig::instance().GetDevIndex(textOf(serial));
}

int DDiscover_GetDevInfo(int index, void* buffer)
{
    return CNdqpConfig::instance().GetDevInfo(index, buffer);
}

int DDiscover_GetDevInfoBySerial(const char* serial, void* buffer)
{
    return CNdqpConfig::instance().GetDevInfoBySerial(textOf(serial), buffer);
}

int DDiscover_DeviceIsExist(const char* serial)
{
    return CNdqpConfig::instance().DeviceIsExist(textOf(serial)) ? 1 : 0;
}

// The serial must be the short one, the store's key. Sessions are told only after a result of 0,
// when the store has released its lock and holds the new values, so a callback can read them back.
int DDiscover_ModifyNetInfo(int /*session*/, const char* serial, const char* password, DISCOVER_NET_INFO* info)
{
    if (!serial || !password || !info)
        return -1;
    const int result = CNdqpConfig::instance().ModifyNetInfo(serial, password, *info);
    if (result == 0)
        CSessionMgr::instance().Broadcast(DEVICE_UPDATE, serial);
    return result;
}

} // extern "C"
