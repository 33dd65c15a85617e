#pragma once

// CHttpClient: the REST client of one module library. It sends every request
// of the module to the cloud platform (and to the open platform and the
// data-collection address), keeps time-outs, refreshes the token when the
// platform rejects it, and reports every reply through one result signal per
// request kind. The module's clients share one refresh (CSessionRefresh): a
// request refused for a token that a refresh replaced, or is replacing, is
// asked again with the new token, once, under the same request id.
//
// Threads: the client, its network manager, its timers and every reply live on
// the GUI thread of the module; call everything there, except RefreshToken,
// which any thread may call (it is carried over to the client's thread).
// Signals are emitted on the client's thread.
//
// Request identity: every request operation returns the id of the request it
// sent (0 when it sent nothing). While a result signal is being emitted,
// currentReplyId() names the request that the result answers (0 for results
// that answer no request, such as "busy now"), so a listener connected
// directly can drop a stale reply for an organisation, page or node that it
// no longer waits for.
//
// Settings, read when a client is created from the product's settings file in
// the user's config folder (QvTavlo/platform.ini): "CloudClient/OpenApiUrl",
// the address of the open-platform API; "CloudClient/ExtraCaFile", a PEM file
// of CAs trusted besides the system's. Peer verification is always on; plain
// http is used only for 127.0.0.1, anything else fails like a network error.

#include "resourcerecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTransportPolicy;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimerEvent;
class QUrl;

class CHttpClient : public QObject
{
    Q_OBJECT

public:
    // The module library's one client, created on the first call, never destroyed.
    static CHttpClient *getInstance();

    // Modules use getInstance(); tests build clients of their own.
    explicit CHttpClient(QObject *parent = nullptr);
    ~CHttpClient() override;

    void SetDcLogUrl(QString strUrl);
    void SetCmDcLogUrl(QString strComPara);

    // The open-platform host (https, or http to 127.0.0.1) and the extra CA file;
    // both start from the settings. SetExtraCaFile is false for a file without
    // a certificate.
    void SetOpenApiUrl(const QString &strUrl);
    QString OpenApiUrl() const { return m_strOpenApiUrl; }
    bool SetExtraCaFile(const QString &strPath);

    // Time-outs of the kind table: -1 means the default length. False when the
    // kind's time-out already runs.
    bool startTime(QString strInteface, int nMSecs = -1);
    // Stops a kind's time-out; with bEmit reports strErr through the kind's result signal.
    void stopTime(QString strInteface, bool bEmit, QString strErr);

    // True while a token refresh is pending.
    bool ifRefreshEnd();
    // Sends the token refresh unless one is pending. Any thread.
    void RefreshToken();
    // Ends a pending refresh without a report.
    void stopReshTokenTm();

    // One usage record to the data-collection service.
    quint64 HttpUpLoadDcLog(QString strParams, QString strSysName, int nMode);
    // Sends nothing (the platform has no such request any more).
    void HttpGetCustomScreenNum();

    // Organisations
    quint64 HttpGetOrg(int parentId);
    quint64 HttpGetSelOrgParent(int, int appId, int orgId);
    quint64 HttpGetCamOrgList(int orgId);
    quint64 HttpSearchOrg(int orgId, int pageNo, int pageSize, QString name);

    // Cameras of an organisation
    quint64 HttpGetOrgCam(int orgId, int pageNo, int pageSize, int status, int isTrust, int isCurrentOrg);
    bool IsGetOrgCamBusy() const;
    quint64 HttpGetSearchCam(int orgId, int pageNo, int pageSize, QString deviceSerialOrName, int isCurrentOrg);

    // Groups
    quint64 HttpGetGrp(QString groupSerialOrName, int pageNo, int pageSize, int);
    quint64 HttpGetGrpCam(QString groupSerial, int pageNo, int pageSize, QString deviceSerialOrName, int status,
                          int flag);

    // Single camera channels
    quint64 HttpGetCamInfo(std::string deviceSerial, int channelNo);
    quint64 HttpFindCamInfo(std::string deviceSerial, int channelNo);
    quint64 HttpGetChannelListInfo(QList<int> ids);
    quint64 HttpGetCamGrpInf(QString deviceSerial, QString subSerial);

    // Devices of an organisation or group
    quint64 HttpGetOrgDeviceList(int orgId, int pageNo, int pageSize, QString deviceName, int deviceType);
    quint64 HttpGetOrgDeviceInfo(int orgId, std::vector<std::string> deviceSerials, int deviceType);
    quint64 HttpGetGrpDeviceList(QString groupSerial, int pageNo, int pageSize, QString deviceSerialOrName, int);
    quint64 HttpGetGrpDeviceInfo(QString groupSerial, std::vector<std::string> deviceSerials, int);

    // Changes and permissions
    quint64 HttpChangeDevName(QString name, CAMERA_INFORMATION camera);
    quint64 HttpUpdateCamCode(std::string deviceSerial, int channelNo, std::string ipcValidateCode);
    quint64 HttpGetUserPermission();
    // Plain download of a picture address (redirects followed up to a limit).
    quint64 HttpGetPicContent(QString strUrl);

    // Open-platform video requests (form requests with the SDK access token)
    quint64 HttpGetVdInf(CAMERA_INFORMATION camera, QString accessToken, qlonglong startTime, qlonglong endTime,
                         int recType);
    quint64 HttpGetLocVdDt(CAMERA_INFORMATION camera, QString accessToken, QString startTime, QString endTime,
                           QString strYrMth);
    quint64 HttpGetVdDt(CAMERA_INFORMATION camera, QString accessToken, QString queryMonth, int recType);
    quint64 HttpGetCldVdDt(CAMERA_INFORMATION camera, QString accessToken);

    // Tour plans
    quint64 HttpGetRdTrLst();
    quint64 HttpGetRdTrCamLst(qlonglong id, int pageSize, int pageNo, int deviceStatus);
    quint64 HttpDelCustPlan(qlonglong id);
    quint64 HttpChgPlanInf(rdTrInf plan, QList<PLAN_CAM_ITEM> cams, int camCount);
    quint64 HttpChckPlanCam(rdTrInf plan, int pageNo, int pageSize);
    quint64 HttpChckUsrOrgGrp(int orgId, QString groupSerial);

    // The request whose result is being emitted (see the top of this file).
    quint64 currentReplyId() const { return m_nCurrentReplyId; }

    // For tests: the clock of the 401 window (milliseconds since the epoch) and
    // shorter time-outs (default 10000, channel list 5000, refresh 20000 ms).
    void setClock(std::function<qint64()> nowMs);
    void setTimeOutLengths(int defaultMs, int channelListMs, int refreshMs);

signals:
    void GetOrgResultSignal(QByteArray byArrRes, QString id);
    void GetOrgCamResultSignal(QString result, QString id = QString());
    void GetCamResultSignal(QString result, QString id);
    void GetNextCamResultSignal(QString result, QString id);
    void GetSearchCamSignal(QString result);
    void GetSearchOrgSignal(QString result);
    void GetUserErrSignal(QString result);
    void GetPicResultSignal(QByteArray bytes);
    void GetCamInfoSignal(QString result);
    void FindCamInfoSignal(QByteArray result);
    void GetCamOrgListSignal(QString result, int orgId);
    void GetOrgDeviceListSignal(QString result);
    void GetOrgDeviceInfoSignal(QString result);
    void sigUpdateToken(QString strToken, QString strRefreshToken, QString strAccToken, QString strTrstAccToken);
    void sigGetChannelLstResult(QString result);
    void sigRemoteLogin(QString result);
    void sigGetVdInf(QByteArray byArrRst);
    void sigGetRdTrPlanLstInf(QByteArray byArrRst);
    void sigGetRdTrPlanCamLstInf(QByteArray byArrRst, qlonglong nId);
    void sigDelRdTr(QByteArray byArrRst, qlonglong nId);
    void sigChgRdTr(QByteArray byArrRst, qlonglong nId);
    void sigPlanCamStt(QByteArray byArrRst, qlonglong nId);
    void sigGetOrgParent(QByteArray byArrRst, qlonglong nOrgId);
    void sigUsrOrgGrpAut(QByteArray byArrRst);
    void sigGetLocVdDt(QByteArray byArrRst, QString strDevSerlChl, QString strYrMth);
    void sigGetVdDt(QByteArray byArrRst, QString strDevSerlChl, QString strYrMth);
    void sigGetCldVdDt(QByteArray byArrRst, QString strDevSerlChl);
    void sigChangeDevChanelName(QByteArray res);
    void sigGetGrpResult(QByteArray byArrRes);
    void sigGetGrpCamResult(QString result, QString strSerl = QString());
    void sigSechGrpCamRslt(QString result, QString strSerl = QString());
    void sigCamGrpInfRslt(QString result, QString strSerl = QString());
    void sigGetGrpDeviceInfo(QString result, QString strSerl = QString());
    void sigGetGrpDeviceList(QString result, QString strSerl = QString());
    void sigGetCustomScreenNumResult(QByteArray byResult);

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void serviceRequestFinished(QNetworkReply *reply);
    // The module's refresh ended: the requests that waited for it are asked again or reported.
    void sessionRefreshEnded(bool replaced);

private:
    // Time-out slots: one running timer per kind, overwritten by a newer request.
    enum Slot { SlotOrgCam, SlotSearchCam, SlotSearchOrg, SlotOrgDevLst, SlotOrgDevInfo, SlotChnLst, SlotGrpCam,
                SlotGrpDevLst, SlotGrpDevInfo, SlotCount };
    struct SlotState
    {
        int tmId = -1;
        quint64 reqId = 0;
        QString param;
    };
    // Entry of the kind table: a timer id, or -1 once stopped.
    struct TableEntry
    {
        int tmId = -1;
        quint64 reqId = 0;
    };
    struct ReplyInfo;
    // Names the request whose result is emitted for as long as it lives.
    class ReplyScope
    {
    public:
        ReplyScope(CHttpClient *client, quint64 reqId)
            : m_client(client)
            , m_previous(client->m_nCurrentReplyId)
        {
            client->m_nCurrentReplyId = reqId;
        }
        ~ReplyScope() { m_client->m_nCurrentReplyId = m_previous; }
        ReplyScope(const ReplyScope &) = delete;
        ReplyScope &operator=(const ReplyScope &) = delete;

    private:
        CHttpClient *const m_client;
        const quint64 m_previous;
    };

    void InitParam();
    qint64 nowMs() const;

    // The request recipe: POST of a JSON body to g_pServerUrl + path.
    quint64 postPlatform(const QString &path, const QByteArray &body, const QString &kind,
                         const QVariant &param = QVariant(), bool withAuthorization = true);
    // The form variant (open platform, data collection): POST with a body or
    // GET with the form as query.
    quint64 sendForm(const QUrl &url, const QByteArray &formBody, bool isGet, const QString &kind,
                     const QVariant &param = QVariant());
    quint64 send(QNetworkRequest &request, const QByteArray &body, bool isGet, const QString &kind,
                 const QVariant &param, int redirects = 0);
    QUrl platformUrl(const QString &path) const;
    QUrl openApiUrl(const QString &path) const;

    void startSlot(Slot slot, int ms, quint64 reqId, const QString &param = QString());
    void stopSlot(Slot slot);
    bool slotRunning(Slot slot) const { return m_slots[slot].tmId != -1; }
    bool tableRunning(const QString &kind) const;
    void noteTableRequest(const QString &kind, quint64 reqId);

    void dispatch(ReplyInfo &info);
    // A 401 for a token that the module's refresh replaced, or is replacing:
    // the request is asked again (now, or once the refresh has ended), not dispatched.
    bool takenBySessionRefresh(ReplyInfo &info);
    void askAgain(const ReplyInfo &info);
    void handle401(ReplyInfo &info);
    void dispatchRefreshReply(const ReplyInfo &info);
    void emitTableExpiry(const QString &kind, const QString &strErr);

    QNetworkAccessManager *m_netAccessMgr; // child of the client
    std::unique_ptr<CTransportPolicy> m_transport;
    int m_pTimerOutSeconds = 10000; // default time-out in milliseconds, despite the name
    int m_nChnLstTimeOutMs = 5000;
    int m_nRefreshTimeOutMs = 20000;
    SlotState m_slots[SlotCount];
    QString m_strDcLogUrl;
    QString m_strDcLogComPara;
    QString m_strOpenApiUrl;
    QMap<QString, TableEntry> m_mapTmId;
    qint64 m_dtRefresh = 0; // ms since the epoch: start of the last refresh
    QMutex m_refreshMutex;  // held while a refresh is stamped and sent
    bool m_bSessionRefresh = false; // the module's refresh under way is this client's
    std::vector<ReplyInfo> m_waitingForRefresh; // 401 replies to ask again once the module's refresh ends
    std::function<qint64()> m_clock;
    quint64 m_nLastReqId = 0;
    quint64 m_nCurrentReplyId = 0;
};
