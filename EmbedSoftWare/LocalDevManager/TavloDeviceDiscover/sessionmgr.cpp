#include "sessionmgr.h"

#include <vector>

CSessionMgr& CSessionMgr::instance()
{
    static CSessionMgr mgr;
    return mgr;
}

// Takes the lowest free id, so freed ids are used again: with 0, 1 and 3 live, the next is 2.
int CSessionMgr::CreateSession(DDiscover_CallBack callback, void* user)
{
    std::lock_guard<std::mutex> lock(m_sessionLock);
    int id = 0;
    while (m_sessions.count(id))
        ++id;
    m_sessions[id] = Entry {callback, user};
    return id;
}

int CSessionMgr::DestroySession(int session)
{
    // Broadcast lock first, then session lock, the order Broadcast uses too; reversing it here
    // could deadlock.
    std::lock_guard<std::recursive_mutex> quiet(m_broadcastLock);
    std::lock_guard<std::mutex> lock(m_sessionLock);
    if (session < 0 || session > int(m_sessions.size()))
        return -1;
    m_sessions.erase(session);
    return 0;
}

void CSessionMgr::Broadcast(int status, const char* serial)
{
    std::lock_guard<std::recursive_mutex> one(m_broadcastLock);
    std::vector<int> ids;
    {
        std::lock_guard<std::mutex> lock(m_sessionLock);
        for (const auto& s : m_sessions)
            ids.push_back(s.first);
    }
    for (int id : ids) {
        Entry entry;
        {
            std::lock_guard<std::mutex> lock(m_sessionLock);
            auto it = m_sessions.find(id);
            if (it == m_sessions.end())
                continue;
            // Copied so that the session lock is free during the callback, which may create or
            // destroy sessions and so change the map.
            entry = it->second;
        }
        entry.callback(status, serial, entry.user);
    }
}
