#pragma once

// CSessionRefresh: the one token refresh of a module's session. A module
// library's clients (its CHttpClient and any requester of its own) share the
// module-wide token set, so one refresh serves them all: a client sends a
// refresh only after begin() said no other one is under way, and tells end()
// how it went. A request of any of them refused (401) for a token that a
// refresh replaced, or is replacing, is asked again with the new token once
// that refresh has ended, without a refresh of its own.
//
// GUI thread only. Each module library has its own (moduleglobals.h).

#include <QObject>

#include <string>

class CSessionRefresh : public QObject
{
    Q_OBJECT
public:
    // The module's one, created on the first call, never destroyed.
    static CSessionRefresh *instance();

    // What a 401 to a request sent with the bearer token sentToken calls for.
    enum class Answer401 {
        AskAgain,     // a refresh has replaced that token: ask again now, with the current one
        AfterRefresh, // a refresh is under way: ask again once it has ended (ended)
        Own           // the current token was refused: the client's own 401 rules
    };
    Answer401 on401(const std::string &sentToken) const;

    bool pending() const { return m_pending; }
    // A client is about to send the refresh: false while one (of any client) is under way.
    bool begin();
    // The refresh that began has ended; replaced: the module's tokens are the new set.
    void end(bool replaced);

signals:
    // After end(): the requests waiting for the refresh are asked again (replaced)
    // or reported as refused.
    void ended(bool replaced);

private:
    CSessionRefresh() = default;

    bool m_pending = false;
};
