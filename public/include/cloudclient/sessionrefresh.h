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

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>

class CSessionRefresh : public QObject
{
    Q_OBJECT
public:
    // The module's one, created on the first call, never destroyed.
    static CSessionRefresh *instance();

    // Puts the module's current token on a platform request as its bearer,
    // and keeps the token and the body with it, to ask it again.
    static void setBearer(QNetworkRequest &request, const QByteArray &body);
    // The request asked once again: the current token, marked as asked again.
    static QNetworkRequest askedAgain(QNetworkRequest request);
    static QByteArray bodyOf(const QNetworkRequest &request);

    // What a 401 to the request calls for.
    enum class Answer401 {
        AskAgain,     // a refresh has replaced its token: ask again now, with the current one
        AfterRefresh, // a refresh is under way: ask again once it has ended (ended)
        Own           // the current token was refused (or no bearer, or asked again
                      // already): the client's own 401 rules
    };
    Answer401 on401(const QNetworkRequest &request) const;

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
