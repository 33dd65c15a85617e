#pragma once

// CCamPageLoader: the resource panel's requests for camera pages of an
// organisation or group and for its searches, through the module's REST
// client, and their replies turned into outcomes.
//
// Reply identity: the loader keeps one pending request per channel (camera
// pages, camera search, department search, group search) and hands on only
// a reply that answers it (CHttpClient::currentReplyId); a reply for an
// organisation, group, page or text that the panel no longer waits for is
// dropped. Choosing another organisation or group replaces the pending page
// request, so its cameras can never be shown for the new choice.
//
// No widgets. GUI thread only (the client lives there); the client must
// outlive the loader.

#include "resourcerecords.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <string>
#include <vector>

class CHttpClient;

class CCamPageLoader : public QObject
{
    Q_OBJECT

public:
    static const int kPageSize = 20;

    enum Outcome {
        Cameras,    // parsed, total above 0
        Empty,      // parsed, total 0
        TimedOut,   // the client's time-out or a network failure
        ReloadCode, // not parsed: the organisation or group changed on the server
        Failed      // not parsed for any other reason
    };

    // What a request asked for.
    struct Request
    {
        bool group = false;
        int orgId = -1;
        QString groupSerial;
        int pageNo = 1;
        int status = -1;
        QString text; // search text; empty for pages
    };

    struct CamReply
    {
        Request request;
        Outcome outcome = Failed;
        int total = 0;
        int pageCount = 0; // pages of kPageSize for the total
        std::vector<CAMERA_INFORMATION> cameras; // in reply order
        std::string code;
        std::string msg;
    };

    struct OrgReply
    {
        Request request;
        Outcome outcome = Failed;
        int total = 0;
        int pageCount = 0;
        QVector<ORGA_INFO> organisations;
    };

    explicit CCamPageLoader(CHttpClient *client, QObject *parent = nullptr);

    // Camera pages (status: -1 all, 1 online, 0 offline). A new page request
    // replaces the pending one of either kind.
    void requestOrgPage(int orgId, int pageNo, int status);
    void requestGroupPage(const QString &groupSerial, int pageNo, int status);
    bool pagePending() const { return m_page.active; }

    // Searches; each replaces the pending request of its own channel.
    void requestCamSearch(int orgId, int pageNo, const QString &text);
    void requestOrgSearch(int orgId, int pageNo, const QString &text);
    void requestGroupSearch(const QString &groupSerial, int pageNo, const QString &text);

    // Number of pages of kPageSize for a total.
    static int pagesFor(int total);

signals:
    void orgPageArrived(const CCamPageLoader::CamReply &reply);
    void groupPageArrived(const CCamPageLoader::CamReply &reply);
    void camSearchArrived(const CCamPageLoader::CamReply &reply);
    void orgSearchArrived(const CCamPageLoader::OrgReply &reply);
    void groupSearchArrived(const CCamPageLoader::CamReply &reply);

private:
    struct Pending
    {
        bool active = false;
        Request request;
        QSet<quint64> ids; // every request sent for this identity
    };

    void onOrgCamResult(const QString &result);
    void onGroupCamResult(const QString &result);
    void onSearchCamResult(const QString &result);
    void onSearchOrgResult(const QString &result);
    void onGroupSearchResult(const QString &result);

    // True when the reply being emitted answers the pending request (which it then ends).
    bool take(Pending &pending);
    quint64 sendPage(const Request &request);
    quint64 sendCamSearch(const Request &request);
    quint64 sendOrgSearch(const Request &request);
    quint64 sendGroupSearch(const Request &request);
    CamReply parseCameras(const Request &request, const QString &result, const char *logText);

    CHttpClient *const m_pClient;
    Pending m_page;
    Pending m_camSearch;
    Pending m_orgSearch;
    Pending m_groupSearch;
};

Q_DECLARE_METATYPE(CCamPageLoader::CamReply)
Q_DECLARE_METATYPE(CCamPageLoader::OrgReply)
