// The request operations of CHttpClient: organisations, groups, cameras and
// devices; the open-platform video requests; the tour plans.

#include "httpclient.h"

#include "cloudlog.h"
#include "jsonbody.h"
#include "moduleglobals.h"

#include <QNetworkRequest>
#include <QPair>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Name=value pairs joined by "&", every name and value percent-encoded, so no
// value can add or change a field.
QByteArray formText(const QList<QPair<QString, QString>> &items)
{
    // Names and values are percent-encoded before they enter the query because QUrlQuery would
    // keep a "+" as it is, which form decoding reads as a blank. A value "a+b&c" becomes
    // "a%2Bb%26c", and the query leaves those escapes alone. The result is plain ASCII, so the
    // Latin-1 conversions lose nothing. An empty list gives an empty text.
    QUrlQuery query;
    for (const auto &item : items)
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(item.first)),
                           QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
    return query.query(QUrl::FullyEncoded).toLatin1();
}

QString serial(const CAMERA_INFORMATION &camera)
{
    // The bytes are read in the local 8-bit code page, and through c_str(), so the text ends at
    // the first zero byte.
    return QString::fromLocal8Bit(camera.deviceSerial.c_str());
}

QList<QPair<QString, QString>> cameraForm(const CAMERA_INFORMATION &camera, const QString &accessToken)
{
    // The three fields shared by the open-platform video requests, to which the callers append
    // their own. The access token travels as a form field, so in the GET requests it becomes part
    // of the address.
    return {{QStringLiteral("accessToken"), accessToken},
            {QStringLiteral("deviceSerial"), serial(camera)},
            {QStringLiteral("channelNo"), QString::number(camera.channelNo)}};
}

std::string logText(const QByteArray &body)
{
    // Secrets are masked in the log copy alone; the body that is sent stays unchanged. Characters
    // that the local code page lacks are lost in the log, not in the request. Pass a body through
    // here before logging it.
    return xlogr::maskSecrets(QString::fromUtf8(body).toLocal8Bit().toStdString());
}

// Goes with the value 4 wherever it is used below. Several requests, such as the group list and
// the plan changes, do not carry it.
const char *const kClientType = "clientType";

} // namespace

// ---- organisations ----

quint64 CHttpClient::HttpGetOrg(int parentId)
{
    // No time-out is started here, and a second call is not held back while the first is under
    // way.
    CJsonBody body;
    body.addInt(kClientType, 4);
    // Parent 0 is expressed by leaving the field out. The request still carries "0" as its
    // parameter, so its reply can be matched to the call.
    if (parentId != 0)
        body.addInt("parentId", parentId);
    return postPlatform(QStringLiteral("/api/resource/camera/cnt/org/tree"), body.compact(), QStringLiteral("GetOrg"),
                        QString::number(parentId));
}

quint64 CHttpClient::HttpGetSelOrgParent(int, int appId, int orgId)
{
    // Pattern of the requests guarded by the kind table: startTime comes first, because it also
    // refuses a second request while one of the same kind is waiting. The call then returns 0 with
    // nothing sent. The guard goes by kind, so a request for another organisation is refused as
    // well.
    const QString kind = QStringLiteral("GetOrgParent");
    if (!startTime(kind, -1))
        return 0;
    CJsonBody body;
    body.addInt("id", orgId);
    body.addInt("appId", appId);
    const QByteArray text = body.indented();
    CC_LOG(3, "CHttpClient::HttpGetSelOrgParent", "HttpGetSelOrgParent:%s", logText(text).c_str());
    const quint64 reqId = postPlatform(QStringLiteral("/api/org/parent"), text, kind, QString::number(orgId));
    // The id exists only after sending, so the timer started above is tied to its request here.
    // Without this step the table entry would not name the request it belongs to.
    noteTableRequest(kind, reqId);
    return reqId;
}

quint64 CHttpClient::HttpGetCamOrgList(int orgId)
{
    // Despite its name, ifRefreshEnd() is true while a refresh is still pending. The call is then
    // dropped, not queued: the caller gets 0 and has to ask again later.
    if (ifRefreshEnd())
        return 0;
    CC_LOG(3, "CHttpClient::HttpGetCamOrgList", "RefreshToken end HttpGetCamOrgList g_pToken:%s",
           xlogr::masked(g_pToken.get()).c_str());
    CJsonBody body;
    body.addInt(kClientType, 4);
    body.addInt("id", orgId);
    // Same address as HttpGetSelOrgParent; the kind is what keeps the two replies apart. The
    // organisation id is handed over as an int here, not as text, which matches the int argument
    // of GetCamOrgListSignal.
    return postPlatform(QStringLiteral("/api/org/parent"), body.compact(), QStringLiteral("GetCamOrgList"), orgId);
}

quint64 CHttpClient::HttpSearchOrg(int orgId, int pageNo, int pageSize, QString name)
{
    // An empty name is left out of the body, so the request then names just the organisation and
    // the page.
    CJsonBody body;
    body.addInt(kClientType, 4);
    body.addInt("id", orgId);
    body.addInt("pageNo", pageNo);
    body.addInt("pageSize", pageSize);
    if (!name.isEmpty())
        body.addText("name", name);
    const quint64 reqId = postPlatform(QStringLiteral("/api/org/app/list/page"), body.compact(),
                                       QStringLiteral("SearchOrg"));
    // Pattern of the slot requests: send first, then start the slot, since the slot stores the
    // request id. Unlike the kind table, a slot does not refuse a second call; a newer request
    // takes over the one timer, and the older request is no longer timed.
    startSlot(SlotSearchOrg, m_pTimerOutSeconds, reqId);
    return reqId;
}

// ---- cameras of an organisation ----

quint64 CHttpClient::HttpGetOrgCam(int orgId, int pageNo, int pageSize, int status, int isTrust, int isCurrentOrg)
{
    CC_LOG(3, "CHttpClient::HttpGetOrgCam", "GetOrgCam id:%d g_pToken:%s", orgId,
           xlogr::masked(g_pToken.get()).c_str());
    CJsonBody body;
    body.addInt(kClientType, 4);
    body.addInt("orgId", orgId);
    body.addInt("pageNo", pageNo);
    body.addInt("pageSize", pageSize);
    // For status and isTrust, -1 means "no filter" and the field is left out. 0 is a real value
    // and is sent.
    if (status != -1)
        body.addInt("status", status);
    if (isTrust != -1)
        body.addInt("isTrust", isTrust);
    body.addInt("isCurrentOrg", isCurrentOrg);
    const QByteArray text = body.compact();
    const QString param = QString::number(orgId);
    const quint64 reqId =
        postPlatform(QStringLiteral("/api/resource/v2/camera/list/page"), text, QStringLiteral("GetOrgCam"), param);
    CC_LOG(3, "CHttpClient::HttpGetOrgCam", "param:%s", logText(text).c_str());
    // The organisation id goes both with the request and into the slot, so a reply and a time-out
    // can name the same organisation.
    startSlot(SlotOrgCam, m_pTimerOutSeconds, reqId, param);
    CC_LOG(3, "CHttpClient::HttpGetOrgCam", "tmId:%d strInteface:GetOrgCam", m_slots[SlotOrgCam].tmId);
    return reqId;
}

quint64 CHttpClient::HttpGetSearchCam(int orgId, int pageNo, int pageSize, QString deviceSerialOrName,
                                      int isCurrentOrg)
{
    // Asks the same address as HttpGetOrgCam but has its own kind and slot, so a search and a
    // plain listing can be under way together without either replacing the other's timer.
    CJsonBody body;
    body.addInt(kClientType, 4);
    body.addInt("orgId", orgId);
    body.addInt("pageNo", pageNo);
    body.addInt("pageSize", pageSize);
    if (!deviceSerialOrName.isEmpty())
        body.addText("deviceSerialOrName", deviceSerialOrName);
    body.addInt("isCurrentOrg", isCurrentOrg);
    const quint64 reqId = postPlatform(QStringLiteral("/api/resource/v2/camera/list/page"), body.compact(),
                                       QStringLiteral("SearchCam"));
    startSlot(SlotSearchCam, m_pTimerOutSeconds, reqId);
    CC_LOG(3, "CHttpClient::HttpGetSearchCam", "tmId:%d strInteface:SearchCam", m_slots[SlotSearchCam].tmId);
    return reqId;
}

// ---- groups ----

quint64 CHttpClient::HttpGetGrp(QString groupSerialOrName, int pageNo, int pageSize, int)
{
    // An empty search text is left out. The last argument is ignored, and no time-out is started
    // here.
    CJsonBody body;
    if (!groupSerialOrName.isEmpty())
        body.addText("groupSerialOrName", groupSerialOrName);
    body.addInt("pageNo", pageNo);
    body.addInt("pageSize", pageSize);
    const QByteArray text = body.indented();
    CC_LOG(3, "CHttpClient::HttpGetGrp", "HttpGetGrp:%s", logText(text).c_str());
    return postPlatform(QStringLiteral("/api/resource/v3/group/list/page"), text, QStringLiteral("GetGrp"));
}

quint64 CHttpClient::HttpGetGrpCam(QString groupSerial, int pageNo, int pageSize, QString deviceSerialOrName,
                                   int status, int flag)
{
    CC_LOG(3, "CHttpClient::HttpGetGrpCam", "HttpGetGrpCam g_pToken:%s", xlogr::masked(g_pToken.get()).c_str());
    CJsonBody body;
    body.addText("groupSerial", groupSerial);
    body.addInt("pageNo", pageNo);
    body.addInt("pageSize", pageSize);
    if (!deviceSerialOrName.isEmpty())
        body.addText("deviceSerialOrName", deviceSerialOrName);
    if (status != -1)
        body.addInt("status", status);
    const QByteArray text = body.indented();
    CC_LOG(3, "CHttpClient::HttpGetGrpCam", "HttpGetGrpCam:%s", logText(text).c_str());
    // The flag is not part of the body; it is only joined to the group serial for the reply and
    // the time-out. Group "A12" with flag 1 gives "A12:1".
    const QString param = groupSerial + QLatin1Char(':') + QString::number(flag);
    const quint64 reqId = postPlatform(QStringLiteral("/api/resource/group/camera/list/page"), text,
                                       QStringLiteral("GetGrpCam"), param);
    // There is one timer for group cameras, whatever the group: asking for a second group moves
    // the time-out to that request, together with its parameter.
    startSlot(SlotGrpCam, m_pTimerOutSeconds, reqId, param);
    return reqId;
}

// ---- single camera channels ----

quint64 CHttpClient::HttpGetCamInfo(std::string deviceSerial, int channelNo)
{
    // Body and address are the same as in HttpFindCamInfo. Only the kind differs, and it decides
    // which of the two results the reply belongs to, so the kinds must stay distinct.
    CJsonBody body;
    body.addInt(kClientType, 4);
    body.addText8("deviceSerial", deviceSerial);
    body.addInt("channelNo", channelNo);
    return postPlatform(QStringLiteral("/api/resource/v2/camera/info"), body.compact(), QStringLiteral("GetCamInfo"));
}

quint64 CHttpClient::HttpFindCamInfo(std::string deviceSerial, int channelNo)
{
    // Twin of HttpGetCamInfo under another kind; a change to the body probably belongs in both. No
    // time-out is started in either.
    CJsonBody body;
    body.addInt(kClientType, 4);
    body.addText8("deviceSerial", deviceSerial);
    body.addInt("channelNo", channelNo);
    return postPlatform(QStringLiteral("/api/resource/v2/camera/info"), body.compact(), QStringLiteral("FindCamInfo"));
}

quint64 CHttpClient::HttpGetChannelListInfo(QList<int> ids)
{
    // The one slot request that refuses a second call while its timer runs. The refusal is
    // reported through the result signal, so a directly connected listener runs before this call
    // returns.
    if (slotRunning(SlotChnLst)) {
        // "busy now" answers no request, so the current id is 0 while it is emitted. The scope
        // then restores the earlier id: if a listener handling reply 7 calls this method,
        // currentReplyId() reads 0 during the signal and 7 again afterwards.
        const ReplyScope scope(this, 0);
        emit sigGetChannelLstResult(QStringLiteral("busy now"));
        return 0;
    }
    CJsonBody body;
    body.addInt(kClientType, 4);
    if (!ids.isEmpty())
        body.addIntArray("ids", std::vector<int>(ids.begin(), ids.end()));
    const quint64 reqId = postPlatform(QStringLiteral("/api/resource/camera/info/list"), body.compact(),
                                       QStringLiteral("GetChannelLstInfo"));
    // The channel list has a time-out length of its own, 5000 ms by default against 10000 ms for
    // the other slots. Until it is stopped or runs out, further calls are answered with "busy
    // now".
    startSlot(SlotChnLst, m_nChnLstTimeOutMs, reqId);
    CC_LOG(3, "CHttpClient::HttpGetChannelListInfo", "tmId:%d strInteface:GetChannelLstInfo",
           m_slots[SlotChnLst].tmId);
    return reqId;
}

quint64 CHttpClient::HttpGetCamGrpInf(QString deviceSerial, QString subSerial)
{
    // As in HttpGetCamOrgList, a pending refresh drops the call and returns 0.
    if (ifRefreshEnd())
        return 0;
    CC_LOG(3, "CHttpClient::HttpGetCamGrpInf", "RefreshToken end HttpGetCamGrpInf g_pToken:%s",
           xlogr::masked(g_pToken.get()).c_str());
    CJsonBody body;
    body.addInt(kClientType, 4);
    body.addText("deviceSerial", deviceSerial);
    // Without a subSerial the field is absent, not empty. The reply is matched by deviceSerial
    // alone, so two calls for the same device with different subSerials carry the same parameter.
    if (!subSerial.isEmpty())
        body.addText("subSerial", subSerial);
    const QByteArray text = body.indented();
    CC_LOG(3, "CHttpClient::HttpGetCamGrpInf", "HttpGetCamGrpInf:%s", logText(text).c_str());
    return postPlatform(QStringLiteral("/api/resource/device/group/list"), text, QStringLiteral("GetCamGrpInf"),
                        deviceSerial);
}

// ---- devices of an organisation or group ----

quint64 CHttpClient::HttpGetOrgDeviceList(int orgId, int pageNo, int pageSize, QString deviceName, int deviceType)
{
    CJsonBody body;
    body.addInt(kClientType, 4);
    // Here -1 leaves the organisation out of the request, while 0 is sent. HttpGetOrgDeviceInfo
    // makes no such exception and sends orgId as given.
    if (orgId != -1)
        body.addInt("orgId", orgId);
    body.addInt("deviceType", deviceType);
    body.addInt("pageNo", pageNo);
    body.addInt("pageSize", pageSize);
    if (!deviceName.isEmpty())
        body.addText("deviceName", deviceName);
    const QByteArray text = body.indented();
    CC_LOG(3, "CHttpClient::HttpGetOrgDeviceList", "GetOrgDeviceList body:%s", logText(text).c_str());
    const quint64 reqId = postPlatform(QStringLiteral("/api/resource/device/list/page"), text,
                                       QStringLiteral("GetOrgDeviceList"));
    startSlot(SlotOrgDevLst, m_pTimerOutSeconds, reqId);
    CC_LOG(3, "CHttpClient::HttpGetOrgDeviceList", "tmId:%d strInteface:GetOrgDeviceList",
           m_slots[SlotOrgDevLst].tmId);
    return reqId;
}

quint64 CHttpClient::HttpGetOrgDeviceInfo(int orgId, std::vector<std::string> deviceSerials, int deviceType)
{
    CJsonBody body;
    body.addInt(kClientType, 4);
    body.addInt("orgId", orgId);
    body.addInt("deviceType", deviceType);
    // An empty list leaves the field out instead of sending an empty array.
    if (!deviceSerials.empty())
        body.addTextArray("deviceSerials", deviceSerials);
    const quint64 reqId = postPlatform(QStringLiteral("/api/resource/device/check/list"), body.compact(),
                                       QStringLiteral("GetOrgDeviceInfo"));
    startSlot(SlotOrgDevInfo, m_pTimerOutSeconds, reqId);
    CC_LOG(3, "CHttpClient::HttpGetOrgDeviceInfo", "tmId:%d strInteface:GetOrgDeviceInfo",
           m_slots[SlotOrgDevInfo].tmId);
    return reqId;
}

quint64 CHttpClient::HttpGetGrpDeviceList(QString groupSerial, int pageNo, int pageSize, QString deviceSerialOrName,
                                          int)
{
    // The last argument is ignored. The group serial is sent in the body and also kept as the
    // parameter of both the request and the slot.
    CJsonBody body;
    body.addInt(kClientType, 4);
    body.addText("groupSerial", groupSerial);
    body.addInt("pageNo", pageNo);
    body.addInt("pageSize", pageSize);
    if (!deviceSerialOrName.isEmpty())
        body.addText("deviceSerialOrName", deviceSerialOrName);
    const QByteArray text = body.indented();
    CC_LOG(3, "CHttpClient::HttpGetGrpDeviceList", "HttpGetGrpDeviceList body:%s", logText(text).c_str());
    const quint64 reqId = postPlatform(QStringLiteral("/api/resource/v2/group/device/list/page"), text,
                                       QStringLiteral("GetGrpDeviceList"), groupSerial);
    startSlot(SlotGrpDevLst, m_pTimerOutSeconds, reqId, groupSerial);
    CC_LOG(3, "CHttpClient::HttpGetGrpDeviceList", "tmId:%d strInteface:HttpGetGrpDeviceList",
           m_slots[SlotGrpDevLst].tmId);
    return reqId;
}

quint64 CHttpClient::HttpGetGrpDeviceInfo(QString groupSerial, std::vector<std::string> deviceSerials, int)
{
    // As for the organisation variant, an empty serial list is left out; the last argument has no
    // effect.
    CJsonBody body;
    body.addInt(kClientType, 4);
    body.addText("groupSerial", groupSerial);
    if (!deviceSerials.empty())
        body.addTextArray("deviceSerials", deviceSerials);
    const quint64 reqId = postPlatform(QStringLiteral("/api/resource/group/device/check/list"), body.compact(),
                                       QStringLiteral("GetGrpDeviceInfo"), groupSerial);
    startSlot(SlotGrpDevInfo, m_pTimerOutSeconds, reqId, groupSerial);
    CC_LOG(3, "CHttpClient::HttpGetGrpDeviceInfo", "tmId:%d strInteface:HttpGetGrpDeviceInfo",
           m_slots[SlotGrpDevInfo].tmId);
    return reqId;
}

// ---- changes and permissions ----

quint64 CHttpClient::HttpChangeDevName(QString name, CAMERA_INFORMATION camera)
{
    // The name is sent even when it is empty, unlike the optional search texts above. The log line
    // holds the address, not the body.
    CJsonBody body;
    body.addInt("channelNo", camera.channelNo);
    body.addText8("deviceSerial", camera.deviceSerial);
    body.addText("channelName", name);
    const QString path = QStringLiteral("/api/resource/app/camera/modify/name");
    CC_LOG(3, "CHttpClient::HttpChangeDevName", "camera/remarks address:%s",
           platformUrl(path).toString().toLocal8Bit().constData());
    return postPlatform(path, body.compact(), QStringLiteral("DevChangeName"));
}

quint64 CHttpClient::HttpUpdateCamCode(std::string deviceSerial, int channelNo, std::string ipcValidateCode)
{
    // The body holds the camera's validation code, and this method writes no log line of it.
    CJsonBody body;
    body.addText8("deviceSerial", deviceSerial);
    body.addInt("channelNo", channelNo);
    body.addText8("ipcValidateCode", ipcValidateCode);
    body.addInt(kClientType, 4);
    return postPlatform(QStringLiteral("/api/resource/camera/modify/validatecode"), body.compact(),
                        QStringLiteral("UpdateCamCode"));
}

quint64 CHttpClient::HttpGetUserPermission()
{
    CJsonBody body;
    body.addInt("appId", 1);
    body.addInt(kClientType, 4);
    return postPlatform(QStringLiteral("/api/user/member/app/menu/info"), body.compact(),
                        QStringLiteral("GetUserPermission"));
}

quint64 CHttpClient::HttpGetPicContent(QString strUrl)
{
    // The address is used as given, without the platform's host in front, and goes straight to
    // send() as a GET without a body. Tolerant parsing encodes characters such as blanks instead
    // of rejecting the address. The redirect count starts at 0.
    QNetworkRequest request(QUrl(strUrl, QUrl::TolerantMode));
    return send(request, QByteArray(), true, QStringLiteral("GetPicContent"), QVariant());
}

// ---- open-platform video requests ----

quint64 CHttpClient::HttpGetVdInf(CAMERA_INFORMATION camera, QString accessToken, qlonglong startTime,
                                  qlonglong endTime, int recType)
{
    const QString kind = QStringLiteral("GetVdInf");
    // The qualification is needed: the parameter startTime hides the method of the same name, and
    // the plain call would not compile.
    if (!this->startTime(kind, -1))
        return 0;
    QList<QPair<QString, QString>> form = cameraForm(camera, accessToken);
    form.append({QStringLiteral("startTime"), QString::number(startTime)});
    form.append({QStringLiteral("endTime"), QString::number(endTime)});
    form.append({QStringLiteral("recType"), QString::number(recType)});
    // The fields go as a POST body here, while HttpGetVdDt and HttpGetCldVdDt put them into the
    // address.
    const quint64 reqId = sendForm(openApiUrl(QStringLiteral("/api/lapp/video/by/time")), formText(form), false, kind);
    noteTableRequest(kind, reqId);
    return reqId;
}

quint64 CHttpClient::HttpGetLocVdDt(CAMERA_INFORMATION camera, QString accessToken, QString startTime,
                                    QString endTime, QString strYrMth)
{
    const QString kind = QStringLiteral("GetLocVdDt");
    // Qualified for the same reason as in HttpGetVdInf. The guard goes by kind, so a query for
    // another camera or month is also refused while one is waiting.
    if (!this->startTime(kind, -1))
        return 0;
    QList<QPair<QString, QString>> form = cameraForm(camera, accessToken);
    form.append({QStringLiteral("startTime"), startTime});
    form.append({QStringLiteral("endTime"), endTime});
    const QByteArray text = formText(form);
    CC_LOG(3, "CHttpClient::HttpGetLocVdDt", "HttpGetLocVdDt strBody:%s", logText(text).c_str());
    // The month is not sent; it only accompanies the reply, as the period asked for is given by
    // startTime and endTime. Serial and channel are joined without a separator: "D1", channel 2
    // and month "2024-05" give "D12,2024-05".
    const QString param = serial(camera) + QString::number(camera.channelNo) + QLatin1Char(',') + strYrMth;
    const quint64 reqId =
        sendForm(openApiUrl(QStringLiteral("/api/lapp/device/video/local/time")), text, false, kind, param);
    noteTableRequest(kind, reqId);
    return reqId;
}

quint64 CHttpClient::HttpGetVdDt(CAMERA_INFORMATION camera, QString accessToken, QString queryMonth, int recType)
{
    const QString kind = QStringLiteral("GetVdDt");
    if (!startTime(kind, -1))
        return 0;
    QList<QPair<QString, QString>> form = cameraForm(camera, accessToken);
    form.append({QStringLiteral("queryMonth"), queryMonth});
    form.append({QStringLiteral("recType"), QString::number(recType)});
    const QByteArray text = formText(form);
    CC_LOG(3, "CHttpClient::HttpGetVdDt", "HttpGetVdDt strBody:%s", logText(text).c_str());
    QUrl url = openApiUrl(QStringLiteral("/api/v3/open/cloud/video/exist/query/month"));
    // The text is already percent-encoded, so it is set in strict mode, which takes the escapes as
    // they are. Decoded mode would encode the percent signs again, turning "%2B" into "%252B".
    url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
    const QString param = serial(camera) + QString::number(camera.channelNo) + QLatin1Char(',') + queryMonth;
    // The body stays empty because the fields are already in the address. Here the month is both a
    // sent field and part of the parameter.
    const quint64 reqId = sendForm(url, QByteArray(), true, kind, param);
    noteTableRequest(kind, reqId);
    return reqId;
}

quint64 CHttpClient::HttpGetCldVdDt(CAMERA_INFORMATION camera, QString accessToken)
{
    const QString kind = QStringLiteral("GetCldVdDt");
    if (!startTime(kind, -1))
        return 0;
    QUrl url = openApiUrl(QStringLiteral("/api/route/clouds/videoDays"));
    url.setQuery(QString::fromLatin1(formText(cameraForm(camera, accessToken))), QUrl::StrictMode);
    // No month is involved, so the parameter is just serial and channel, such as "D12" for "D1"
    // and channel 2.
    const QString param = serial(camera) + QString::number(camera.channelNo);
    const quint64 reqId = sendForm(url, QByteArray(), true, kind, param);
    noteTableRequest(kind, reqId);
    return reqId;
}

// ---- tour plans ----

quint64 CHttpClient::HttpGetRdTrLst()
{
    const QString kind = QStringLiteral("GetRdTrLst");
    // While an earlier list request is still waiting, nothing is sent and the caller gets 0.
    if (!startTime(kind, -1))
        return 0;
    CJsonBody body;
    body.addInt(kClientType, 4);
    const quint64 reqId = postPlatform(QStringLiteral("/api/resource/round/scheme/list"), body.compact(), kind);
    noteTableRequest(kind, reqId);
    return reqId;
}

quint64 CHttpClient::HttpGetRdTrCamLst(qlonglong id, int pageSize, int pageNo, int deviceStatus)
{
    // The page size comes before the page number in this signature, the reverse of the other paged
    // requests. Both are ints, so swapped arguments compile without a complaint.
    const QString kind = QStringLiteral("GetRdTrCamLst");
    if (!startTime(kind, -1))
        return 0;
    CJsonBody body;
    // -1 asks for cameras of whatever status, by leaving the field out.
    if (deviceStatus != -1)
        body.addInt("deviceStatus", deviceStatus);
    body.addInt("id", id);
    body.addInt("pageNo", pageNo);
    body.addInt("pageSize", pageSize);
    const quint64 reqId = postPlatform(QStringLiteral("/api/resource/round/scheme/v2/camera/list/page"),
                                       body.compact(), kind, QString::number(id));
    noteTableRequest(kind, reqId);
    return reqId;
}

quint64 CHttpClient::HttpDelCustPlan(qlonglong id)
{
    const QString kind = QStringLiteral("DelRdTr");
    if (!startTime(kind, -1))
        return 0;
    CJsonBody body;
    body.addInt("id", id);
    const QByteArray text = body.compact();
    CC_LOG(3, "CHttpClient::HttpDelCustPlan", "delPlan:%s", logText(text).c_str());
    // The plan id also goes along as the parameter, so the result can name the plan it concerns.
    const quint64 reqId =
        postPlatform(QStringLiteral("/api/resource/round/scheme/delete"), text, kind, QString::number(id));
    noteTableRequest(kind, reqId);
    return reqId;
}

quint64 CHttpClient::HttpChgPlanInf(rdTrInf plan, QList<PLAN_CAM_ITEM> cams, int camCount)
{
    const QString kind = QStringLiteral("ChgRdTr");
    if (!startTime(kind, -1))
        return 0;
    CJsonBody body;
    body.addInt("id", plan.id);
    body.addInt("roundSchemeType", plan.roundSchemeType);
    // What a plan sends depends on its type. Type 0 sends its owner, and the organisation wins:
    // with orgId 5 and a group serial both set, only orgId goes out. Types 1 and 2 send a name
    // instead. Other types send neither.
    if (plan.roundSchemeType == 0) {
        if (plan.orgId > 0)
            body.addInt("orgId", plan.orgId);
        else if (!plan.groupSerial.isEmpty())
            body.addText("groupSerial", plan.groupSerial);
    } else if (plan.roundSchemeType == 1 || plan.roundSchemeType == 2) {
        body.addText("roundSchemeName", plan.roundSchemeName);
    }
    body.addInt("roundSchemeInterval", plan.roundSchemeInterval);
    // camCount selects one of three cases. 0 sends an empty "device" array, a positive count with
    // cameras sends the list, and anything else leaves the field out. An empty array and an absent
    // field are different requests, so do not merge these cases.
    if (camCount == 0) {
        body.addObjectArray("device", {});
    } else if (camCount > 0 && !cams.isEmpty()) {
        std::vector<CJsonBody> devices;
        // The whole list is sent in its own order; camCount is not compared with its length. A
        // sort of 0 or less is left out of the entry.
        for (const PLAN_CAM_ITEM &cam : cams) {
            CJsonBody device;
            device.addText("deviceSerial", cam.deviceSerial);
            device.addInt("channelNo", cam.channelNo);
            if (cam.sort > 0)
                device.addInt("sort", cam.sort);
            devices.push_back(device);
        }
        body.addObjectArray("device", devices);
    }
    const QByteArray text = body.indented();
    CC_LOG(3, "CHttpClient::HttpChgPlanInf", "chgPlan:%s", logText(text).c_str());
    const quint64 reqId =
        postPlatform(QStringLiteral("/api/resource/round/scheme/update/v2"), text, kind, QString::number(plan.id));
    noteTableRequest(kind, reqId);
    return reqId;
}

quint64 CHttpClient::HttpChckPlanCam(rdTrInf plan, int pageNo, int pageSize)
{
    const QString kind = QStringLiteral("ChckRdTrCam");
    if (!startTime(kind, -1))
        return 0;
    std::vector<CJsonBody> checkList;
    // Cuts one page out of the plan's cameras. Pages count from 1, and the map's keys are expected
    // to run from 1 without gaps. With 45 cameras, page 3 of size 20 covers k = 41 to 60 and stops
    // at 45. The products are formed in 64 bits so that large arguments do not overflow.
    const qint64 last = qint64(pageNo) * pageSize;
    for (qint64 k = qint64(pageNo - 1) * pageSize + 1; k <= plan.cameraMap.size() && k <= last; ++k) {
        const CAMERA_INFORMATION camera = plan.cameraMap.value(int(k));
        CJsonBody entry;
        entry.addText("deviceSerial", serial(camera));
        entry.addInt("channelNo", camera.channelNo);
        checkList.push_back(entry);
    }
    CJsonBody body;
    body.addInt("id", plan.id);
    // A page beyond the last camera gives an empty list, and the request is sent all the same.
    body.addObjectArray("checkList", checkList);
    const QByteArray text = body.indented();
    CC_LOG(3, "CHttpClient::HttpChckPlanCam", "HttpChckPlanCam:%s", logText(text).c_str());
    const quint64 reqId = postPlatform(QStringLiteral("/api/resource/round/scheme/camera/check"), text, kind,
                                       QString::number(plan.id));
    noteTableRequest(kind, reqId);
    return reqId;
}

quint64 CHttpClient::HttpChckUsrOrgGrp(int orgId, QString groupSerial)
{
    const QString kind = QStringLiteral("ChckUsrOrg");
    if (!startTime(kind, -1))
        return 0;
    CJsonBody body;
    // Names either an organisation or a group. A group check needs a negative orgId beside the
    // serial: orgId -1 with "A12" sends the group. With both given, or with orgId 0, neither field
    // is added.
    if (orgId > 0 && groupSerial.isEmpty())
        body.addInt("orgId", orgId);
    else if (!groupSerial.isEmpty() && orgId < 0)
        body.addText("groupSerial", groupSerial);
    const QByteArray text = body.indented();
    CC_LOG(3, "CHttpClient::HttpChckUsrOrgGrp", "HttpChckUsrOrg:%s", logText(text).c_str());
    // Shares its address with HttpChckPlanCam, and the kind separates the replies. As the kinds
    // differ, a plan check and this check can wait at the same time. No parameter goes along, so a
    // listener tells replies apart by the request id.
    const quint64 reqId = postPlatform(QStringLiteral("/api/resource/round/scheme/camera/check"), text, kind);
    noteTableRequest(kind, reqId);
    return reqId;
}
