#pragma once

// CHttpClient of the host program: its own platform client, apart from the
// modules' REST clients. One object per process, created by the first
// getInstance() and never deleted. It sends the host's platform requests
// (token refresh, alarm-push switch, menu permissions, unread alarms) with
// the bearer token of g_LoginRes to g_strServerUrl, its data-collection
// records and the open and close statistics; one dispatcher turns every
// reply into a signal. An HTTP 401 refreshes the token or, when the body
// says so, reports a sign-in elsewhere; within 60 s of the last refresh (or
// of the client's creation) a 401 is dropped.
//
// Transport: https with the peer verified, plain http only to 127.0.0.1 (the
// check the modules' client uses); every request goes through the
// application-wide proxy.
//
// Threads: the object lives on the GUI thread and every member but
// HttpUpLoadDcLog belongs to it; HttpUpLoadDcLog may be called from any
// thread (the post is handed to the GUI thread).

#include "transportpolicy.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class CSysInfo;
class QNetworkReply;
class QNetworkRequest;

class CHttpClient : public QObject
{
    Q_OBJECT
public:
    static CHttpClient* getInstance();

    // The command line's "DcLogUrl" and "CmDclogUrl".
    void SetDcLogUrl(const QString& url);
    void SetCmDcLogUrl(const QString& commonParams);

    // Starts a token refresh unless one is pending.
    void RefreshToken();
    // True while a refresh is pending (then logs so).
    bool ifRefreshEnd();

    // Platform requests; their replies come as the signals below.
    void HttpGetMsgFreeStatus();
    void HttpSetMsgFreeStatus(int isFree);
    void HttpGetUserPermission();
    // The reply comes as sigGetUnReadMsgNum(bytes, 0); 10 s after sending, in
    // any case, sigGetUnReadMsgNum({}, -1). A permission request follows.
    void HttpGetNotReadMsg();

    // One data-collection record; nothing while either command-line value
    // is empty. Any thread.
    void HttpUpLoadDcLog(const QString& content, const QString& kind, int mode);
    // One open (type 1) or close (type 2) statistic. With waitMs > 0 the post
    // runs on a thread of its own and this call waits for its end up to
    // waitMs without running the event loop; true when it was answered.
    bool HttpUploadAppOpenCloseDcLog(int type, qint64 cost, int result, const QString& userId,
                                     const QString& userName, int waitMs = 0);

    // The statistics address as sent (for the log and tests): the setting
    // "Host/StatisticsUrl" with its query.
    QUrl AppOpenCloseUrl(int type, qint64 cost, int result, const QString& userId, const QString& userName) const;

    // Tests: the clock (milliseconds since the epoch) and the time-outs of
    // the refresh (20000 ms) and of the unread-count mark (10000 ms).
    void setClock(std::function<qint64()> nowMs);
    void setTimeOutLengths(int refreshMs, int unreadMarkMs);
    bool refreshPending() const { return m_nRefreshTimerId != -1; }

signals:
    void sigUpdatemToken(QString strToken, QString strRefreshToken, QString strAccToken, QString strTrstAccToken);
    void sigAnotherLogin(QString result);
    void GetMsgFreeStatusSignal(QString result);
    void SetMsgFreeStatusSignal(QString result);
    void GetUserPermissionSignal(QString result, int size);
    void sigGetUnReadMsgNum(QByteArray bytes, int nRet);

public slots:
    void slot_getUnReadMsgNumTmOut();

private slots:
    void serviceRequestFinished(QNetworkReply* reply);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    CHttpClient();
    ~CHttpClient() override;

    void InitStatisticsPara();
    void PostDcLog(const QString& content, const QString& kind, int mode);
    void PostPlatform(const QString& path, const QByteArray& body, const QString& kind, bool withAuthorization);
    // False (and logged) for an address the transport rules refuse.
    bool Send(QNetworkRequest& request, const QByteArray& body, const QString& kind);
    void OnRefreshReply(const QByteArray& text);
    void OnPermissionReply(const QByteArray& text);
    void OnDcLogReply(const QString& type, const QByteArray& text);
    qint64 NowMs() const { return m_clock(); }

    QNetworkAccessManager m_netManager;
    CTransportPolicy m_transport;
    std::function<qint64()> m_clock;
    int m_nRefreshTimerId = -1;
    qint64 m_dtLastRefresh = 0; // ms since the epoch of the last refresh sent (or of creation)
    int m_nRefreshTimeOutMs = 20000;
    int m_nUnreadMarkMs = 10000;

    QString m_strDcLogUrl;
    QString m_strCmDcLogUrl;

    // Statistics identity, gathered once.
    QString m_strHdSign;
    QString m_strClientVersion;
    QString m_strOsVersion;
    std::unique_ptr<CSysInfo> m_pSysInfo;
    QString m_strStatisticsUrl;
    QString m_strSystemName;
};
