/*
 * Puts the bearer token on requests, decides how a 401 is handled and lets one token refresh run
 * at a time. setBearer keeps the token and body in the request, so on401 can compare tokens later
 * and askedAgain can repeat the request.
 */
#include "sessionrefresh.h"

#include "moduleglobals.h"

#include <QCoreApplication>

CSessionRefresh *CSessionRefresh::instance()
{
    static CSessionRefresh *const refresh = [] {
        auto *made = new CSessionRefresh;
        // The first call may come from another thread; the object should belong to the
        // application's.
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return refresh;
}

namespace {

// Attributes of a request with a bearer token, beside the clients' own
// (User: the kind; User + 1, User + 2, UserMax: theirs).
const QNetworkRequest::Attribute kBearerAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 3);
const QNetworkRequest::Attribute kBodyAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 4);
const QNetworkRequest::Attribute kAskedAgainAttr = QNetworkRequest::Attribute(QNetworkRequest::User + 5);

} // namespace

void CSessionRefresh::setBearer(QNetworkRequest &request, const QByteArray &body)
{
    const QByteArray token = QByteArray::fromStdString(g_pToken.get());
    request.setRawHeader("Authorization", QByteArray("Bearer ") + token);
    request.setAttribute(kBearerAttr, token);
    request.setAttribute(kBodyAttr, body);
}

QNetworkRequest CSessionRefresh::askedAgain(QNetworkRequest request)
{
    // Replaces the old header and stored token with the current ones, keeping the body.
    setBearer(request, bodyOf(request));
    request.setAttribute(kAskedAgainAttr, true);
    return request;
}

QByteArray CSessionRefresh::bodyOf(const QNetworkRequest &request)
{
    return request.attribute(kBodyAttr).toByteArray();
}

CSessionRefresh::Answer401 CSessionRefresh::on401(const QNetworkRequest &request) const
{
    const QVariant bearer = request.attribute(kBearerAttr);
    // A request already repeated once is not repeated again, which prevents a loop of 401 replies.
    if (!bearer.isValid() || request.attribute(kAskedAgainAttr).toBool())
        return Answer401::Own;
    // Sent with token A while B is now current: repeating is enough, without another refresh.
    if (bearer.toByteArray().toStdString() != g_pToken.get())
        return Answer401::AskAgain;
    return m_pending ? Answer401::AfterRefresh : Answer401::Own;
}

bool CSessionRefresh::begin()
{
    if (m_pending)
        return false;
    m_pending = true;
    return true;
}

void CSessionRefresh::end(bool replaced)
{
    if (!m_pending)
        return;
    // Cleared before the signal, so a directly called slot can already begin() anew.
    m_pending = false;
    emit ended(replaced);
}
