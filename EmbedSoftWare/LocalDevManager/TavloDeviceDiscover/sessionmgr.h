#pragma once

#include "tavlodevicediscover.h"

#include <map>
#include <mutex>

// The sessions that hear of every device change. One per process.
//
// A broadcast calls the sessions registered when it began, in order of id,
// skipping any destroyed meanwhile, without the session lock, so callbacks may
// use every DDiscover_* call. Broadcasts are serialised by a lock that the
// broadcasting thread may take again (a callback that refreshes or modifies);
// destroying a session waits for a broadcast on another thread to end, so none
// reaches it after the destroy returned.
class CSessionMgr
{
public:
    static CSessionMgr& instance();

    int CreateSession(DDiscover_CallBack callback, void* user);
    int DestroySession(int session);
    void Broadcast(int status, const char* serial);

    int m_initCount = 0; // DDiscover_InitServer calls minus DDiscover_UnInitServer calls

private:
    struct Entry
    {
        DDiscover_CallBack callback;
        void* user;
    };

    CSessionMgr() = default;

    std::recursive_mutex m_broadcastLock;
    std::mutex m_sessionLock;
    std::map<int, Entry> m_sessions; // guarded by m_sessionLock
};
