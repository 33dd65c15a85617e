#pragma once

#include "failureinjector.h"
#include "requestjournal.h"
#include "simclock.h"
#include "simdata.h"
#include "simsession.h"

#include <QString>

#include <mutex>
#include <utility>

class WsHub;

// What the routes share: the demo data behind its lock, the failures tests
// switched on, the simulator's clock, the tokens issued, the request journal,
// the web-socket hub and the addresses the simulator listens on. Built before the servers start; afterwards routes use
// it from the HTTP threads (data through read()/modify() only).
class SimContext
{
public:
    SimContext(SimData data, WsHub *wsHub, QString httpUrl, QString wsUrl, QString clipsDir)
        : m_data(std::move(data))
        , m_wsHub(wsHub)
        , m_httpUrl(std::move(httpUrl))
        , m_wsUrl(std::move(wsUrl))
        , m_clipsDir(std::move(clipsDir))
    {
    }

    // Runs f(const SimData &) under the data lock and returns its result.
    // Copy out what the reply needs; do not keep references past the call.
    template<typename F>
    auto read(F &&f) const
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        return f(static_cast<const SimData &>(m_data));
    }

    // Runs f(SimData &) under the data lock, for routes that change the company.
    template<typename F>
    auto modify(F &&f)
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        return f(m_data);
    }

    // The tokens issued and whom they belong to.
    SimSession &session() { return m_session; }
    FailureInjector &failures() { return m_failures; }
    // The clock of what the service limits in time; tests move it on.
    SimClock &clock() { return m_clock; }
    RequestJournal &journal() { return m_journal; }
    // Lives on the Qt thread: reach it with a queued call (see WsHub).
    WsHub *wsHub() const { return m_wsHub; }

    const QString &httpUrl() const { return m_httpUrl; } // "http://127.0.0.1:<port>"
    const QString &wsUrl() const { return m_wsUrl; }     // "ws://127.0.0.1:<port>"
    const QString &clipsDir() const { return m_clipsDir; } // may be empty

private:
    mutable std::mutex m_dataMutex;
    SimData m_data; // guarded by m_dataMutex
    SimSession m_session;
    FailureInjector m_failures;
    SimClock m_clock;
    RequestJournal m_journal;
    WsHub *const m_wsHub;
    const QString m_httpUrl;
    const QString m_wsUrl;
    const QString m_clipsDir;
};
