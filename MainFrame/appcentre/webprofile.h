#pragma once

// WebProfile: the one browser profile of the launcher's web windows, and its
// request filter. The profile is off the record: HTTP cache, cookies and
// visited links live in memory only, so the session token in a web
// application's address never reaches the disk. The filter sends no Referer,
// so that address does not travel with the requests of the page's resources
// and links. dropSessionData empties the profile when the session ends.
// GUI thread only; the profile lives until the process ends (pages of it may
// be deleted late, and the web engine releases it at its own end).

#include <QWebEngineUrlRequestInterceptor>

class QWebEngineProfile;

class WebProfile : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    // Made on first use.
    static QWebEngineProfile *profile();
    // Empties its HTTP cache, cookies and visited links; nothing when no web
    // window was opened.
    static void dropSessionData();

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    explicit WebProfile(QObject *parent);
};
