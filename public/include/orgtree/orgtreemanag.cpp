/*
 * Sends organisation requests through the shared CHttpClient and turns either the reply or the
 * time-out into one sigGetOrgResult. HttpGetOrg enters the request in m_mapPending; slot_getOrg or
 * slot_getOrgTmOut removes the entry before it emits, so a listener may ask for the same
 * organisation again from inside its slot. The client's signal stays connected while the map has
 * entries and is dropped when the last one goes.
 */
#include "orgtreemanag.h"

#include "httpclient.h"
#include "rowtext.h"
#include "treelog.h"

#include <QTimer>

namespace {
}

OrgTreeManag *OrgTreeManag::getInstance()
{
    static OrgTreeManag *s_pInstance = new OrgTreeManag;
    return s_pInstance;
}

OrgTreeManag::OrgTreeManag()
    : QObject(nullptr)
{
}

OrgTreeManag::~OrgTreeManag()
{
    for (const Pending &p : qAsConst(m_mapPending))
        delete p.pTimer;
}

void OrgTreeManag::listen(bool bOn)
{
    // A second connect would deliver each reply twice, so a repeated call must do nothing.
    if (bOn == m_bListening)
        return;
    m_bListening = bOn;
    CHttpClient *pClient = CHttpClient::getInstance();
    if (bOn)
        connect(pClient, &CHttpClient::GetOrgResultSignal, this, &OrgTreeManag::slot_getOrg);
    else
        disconnect(pClient, &CHttpClient::GetOrgResultSignal, this, &OrgTreeManag::slot_getOrg);
}

quint64 OrgTreeManag::HttpGetOrg(int nId)
{
    TREE_LOG("OrgTreeManag::HttpGetOrg", "in nId:%d", nId);
    const auto it = m_mapPending.constFind(nId);
    // The running timer is not restarted: with 10000 ms, a caller joining after 6000 ms gets its
    // time-out 4000 ms later.
    if (it != m_mapPending.constEnd() && it->pTimer)
        return it->nReqId;

    listen(true);
    Pending pending;
    pending.nReqId = CHttpClient::getInstance()->HttpGetOrg(nId);
    pending.pTimer = new QTimer;
    TREE_LOG("OrgTreeManag::HttpGetOrg", "start nId:%d", nId);
    pending.pTimer->setSingleShot(true);
    connect(pending.pTimer, &QTimer::timeout, this, &OrgTreeManag::slot_getOrgTmOut);
    pending.pTimer->start(m_nTimeOutMs);
    m_mapPending.insert(nId, pending);
    return pending.nReqId;
}

void OrgTreeManag::slot_getOrg(QByteArray byArrRes, QString qstrId)
{
    const int nId = qstrId.toInt();
    // The organisation id alone cannot match a reply. If request 7 for id 5 timed out and request
    // 8 followed, the late reply to 7 finds the entry holding 8 and is dropped.
    const quint64 nReqId = CHttpClient::getInstance()->currentReplyId();
    TREE_LOG("OrgTreeManag::slot_getOrg", "nId:%d", nId);
    const auto it = m_mapPending.find(nId);
    if (it == m_mapPending.end() || it->nReqId != nReqId) {
        // Answers a request that timed out or was replaced: nobody waits for it.
        TREE_LOG("OrgTreeManag::slot_getOrg", "drop reply of request %llu for nId:%d",
                 static_cast<unsigned long long>(nReqId), nId);
        return;
    }
    it->pTimer->stop();
    delete it->pTimer;
    m_mapPending.erase(it);
    if (m_mapPending.isEmpty())
        listen(false);

    if (byArrRes.isEmpty() || qstrId.isEmpty())
        emitResult(nReqId, -1, QString::fromUtf8(RowText::kNetErr), QByteArray(), qstrId);
    else
        emitResult(nReqId, 0, QString(), byArrRes, qstrId);
}

void OrgTreeManag::slot_getOrgTmOut()
{
    TREE_LOG("OrgTreeManag::slot_getOrgTmOut", "timeout");
    auto *pTimer = qobject_cast<QTimer *>(sender());
    if (pTimer) {
        pTimer->stop();
        for (auto it = m_mapPending.begin(); it != m_mapPending.end(); ++it) {
            if (it->pTimer != pTimer)
                continue;
            // Key and request id are copied first because erase invalidates the iterator.
            const int nId = it.key();
            const quint64 nReqId = it->nReqId;
            TREE_LOG("OrgTreeManag::slot_getOrgTmOut", "timeout id:%d", nId);
            pTimer->deleteLater(); // it is emitting this call
            m_mapPending.erase(it);
            if (m_mapPending.isEmpty())
                listen(false);
            emitResult(nReqId, -1, QString::fromUtf8(RowText::kNetErr), QByteArray(), QString::number(nId));
            return;
        }
    }
    if (m_mapPending.isEmpty())
        listen(false);
}

void OrgTreeManag::emitResult(quint64 nReqId, int nRet, const QString &strDescp, const QByteArray &byArrRes,
                              const QString &id)
{
    // Saved and restored so that a result emitted from inside a listener's slot does not leave its
    // own id behind for the listeners still to be called.
    const quint64 nPrevious = m_nCurResultId;
    m_nCurResultId = nReqId;
    emit sigGetOrgResult(nRet, strDescp, byArrRes, id);
    m_nCurResultId = nPrevious;
}
