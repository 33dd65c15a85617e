/*
 * Creates one shared browser profile on demand and installs a WebProfile on it as the filter that
 * blanks the Referer header of requests.
 */
#include "webprofile.h"

#include "shelllog.h"

#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>

namespace {

QWebEngineProfile *s_profile = nullptr;

} // namespace

WebProfile::WebProfile(QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

QWebEngineProfile *WebProfile::profile()
{
    if (!s_profile) {
        // Without a storage name the profile keeps nothing on disk.
        s_profile = new QWebEngineProfile;
        s_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        s_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // The filter is a child of the profile, so it lives as long as the profile that calls it.
        s_profile->setUrlRequestInterceptor(new WebProfile(s_profile));
    }
    return s_profile;
}

void WebProfile::dropSessionData()
{
    // Tests the pointer instead of calling profile(), which would create a profile just to empty
    // it.
    if (!s_profile)
        return;
    MF_LOG(3, "WebProfile::dropSessionData", "web cache, cookies and visited links dropped");
    s_profile->clearHttpCache();
    s_profile->cookieStore()->deleteAllCookies();
    s_profile->clearAllVisitedLinks();
}

void WebProfile::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // An empty Referer makes the engine send none.
    info.setHttpHeader(QByteArrayLiteral("Referer"), QByteArray());
}
