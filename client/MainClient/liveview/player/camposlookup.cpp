/*
 * Runs two independent lookups, each with its own timer id and its own connection to a signal of
 * the shared HTTP client. A request empties the old result, connects, sends and starts the timer.
 * Whichever comes first, a matching answer or the timer, then ends the wait: timer killed,
 * connection dropped, record written, sigChanged emitted. A timer id of -1 means that no request
 * of that kind is waiting.
 */
#include "camposlookup.h"

#include "httpclient.h"
#include "jasonparse.h"
#include "playerlog.h"
#include "qjsparse.h"

#include <QTimerEvent>
#include <QWidget>

namespace {

const int kCamPosTimeoutMs = 10000;

} // namespace

CCamPosLookup::CCamPosLookup(CAMERA_INFORMATION* camera, const QWidget* fontOf, QObject* parent)
    : QObject(parent)
    , m_pCamera(camera)
    , m_pFontOf(fontOf)
{
}

void CCamPosLookup::RequestOrgPath()
{
    m_pCamera->strOrgPath.clear();
    CHttpClient* client = CHttpClient::getInstance();
    // connect would add a second connection if a request is repeated before its answer, so the old
    // one goes first.
    disconnect(client, &CHttpClient::GetCamOrgListSignal, this, &CCamPosLookup::OnGetCamOrgListSlot);
    connect(client, &CHttpClient::GetCamOrgListSignal, this, &CCamPosLookup::OnGetCamOrgListSlot);
    client->HttpGetCamOrgList(m_pCamera->orgId);
    PLAYER_LOG(3, "CCamPosLookup::RequestOrgPath", "devserial:%s channenlNo:%d orgid:%d",
               m_pCamera->deviceSerial.c_str(), m_pCamera->channelNo, m_pCamera->orgId);
    // A repeated request gets the full 10 s again. The old timer must be killed here: Qt timers
    // repeat, and once its id is overwritten timerEvent could no longer recognise or stop it.
    if (m_nOrgTimerId != -1)
        killTimer(m_nOrgTimerId);
    m_nOrgTimerId = startTimer(kCamPosTimeoutMs, Qt::CoarseTimer);
}

void CCamPosLookup::RequestGroups()
{
    m_pCamera->strGrpNames.clear();
    m_pCamera->grpList.clear();
    CHttpClient* client = CHttpClient::getInstance();
    disconnect(client, &CHttpClient::sigCamGrpInfRslt, this, &CCamPosLookup::slot_getcamGrpInfRslt);
    connect(client, &CHttpClient::sigCamGrpInfRslt, this, &CCamPosLookup::slot_getcamGrpInfRslt);
    client->HttpGetCamGrpInf(QString::fromLocal8Bit(m_pCamera->deviceSerial.c_str()),
                             QString::number(m_pCamera->channelNo));
    PLAYER_LOG(3, "CCamPosLookup::RequestGroups", "devserial:%s channenlNo:%d orgid:%d",
               m_pCamera->deviceSerial.c_str(), m_pCamera->channelNo, m_pCamera->orgId);
    if (m_nGrpTimerId != -1)
        killTimer(m_nGrpTimerId);
    m_nGrpTimerId = startTimer(kCamPosTimeoutMs, Qt::CoarseTimer);
}

void CCamPosLookup::OnGetCamOrgListSlot(QString result, int orgId)
{
    // Compared with the record as it is now: an answer for another organisation leaves the timer
    // and the connection in place, and the wait goes on.
    if (orgId != m_pCamera->orgId)
        return;
    if (m_nOrgTimerId != -1) {
        killTimer(m_nOrgTimerId);
        m_nOrgTimerId = -1;
    }
    disconnect(CHttpClient::getInstance(), &CHttpClient::GetCamOrgListSignal, this,
               &CCamPosLookup::OnGetCamOrgListSlot);
    QString shortPath;
    QString fullPath;
    CJasonParse().ParseCamOrgList(result.toLocal8Bit().toStdString(), m_pFontOf->font(), &shortPath,
                                  &fullPath);
    // The last successful answer decides srcType: 1 after a path, 2 after groups. The play window
    // reads it to choose what to request when the wall's setting is -1.
    m_pCamera->srcType = 1;
    m_pCamera->strOrgPath = shortPath;
    m_pCamera->strFullOrgPath = fullPath;
    emit sigChanged();
}

void CCamPosLookup::slot_getcamGrpInfRslt(QString result, QString strSerl)
{
    if (strSerl.compare(QString::fromLocal8Bit(m_pCamera->deviceSerial.c_str()), Qt::CaseInsensitive) != 0)
        return;
    if (m_nGrpTimerId != -1) {
        killTimer(m_nGrpTimerId);
        m_nGrpTimerId = -1;
    }
    disconnect(CHttpClient::getInstance(), &CHttpClient::sigCamGrpInfRslt, this,
               &CCamPosLookup::slot_getcamGrpInfRslt);
    QString msg;
    QString code;
    if (QJsParse::GetInstance()->parseCamGrpLstInf(result, m_pCamera->grpList, msg, code)) {
        QString names;
        // Each name is followed by a semicolon, the last one too: groups A and B give "A;B;", and
        // no groups give an empty string.
        for (const GROUP_INFO& group : m_pCamera->grpList)
            names += group.groupName + QLatin1Char(';');
        m_pCamera->strGrpNames = names;
        m_pCamera->srcType = 2;
        m_pCamera->grpInfState = 1;
    } else {
        // An answer that cannot be parsed changes only the state; srcType and strGrpNames keep
        // their values.
        m_pCamera->grpInfState = 2;
    }
    emit sigChanged();
}

void CCamPosLookup::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_nOrgTimerId) {
        killTimer(m_nOrgTimerId);
        m_nOrgTimerId = -1;
        disconnect(CHttpClient::getInstance(), &CHttpClient::GetCamOrgListSignal, this,
                   &CCamPosLookup::OnGetCamOrgListSlot);
        // Not being empty, this text also keeps CChildWndPlay::RequestCamPosInfo from asking again
        // while the record holds it.
        m_pCamera->strOrgPath = QString::fromUtf8("组织信息获取失败，请检查网络");
        emit sigChanged();
    } else if (event->timerId() == m_nGrpTimerId) {
        killTimer(m_nGrpTimerId);
        m_nGrpTimerId = -1;
        disconnect(CHttpClient::getInstance(), &CHttpClient::sigCamGrpInfRslt, this,
                   &CCamPosLookup::slot_getcamGrpInfRslt);
        m_pCamera->strGrpNames = QString::fromUtf8("分组信息获取失败，请检查网络");
        emit sigChanged();
    } else {
        QObject::timerEvent(event);
    }
}
