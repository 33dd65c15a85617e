/*
 * Sends group page requests through the shared HTTP client and turns each reply or time-out into
 * one sigGetGrpResult. HttpGetGrp files a timer under the request id, and whichever of slot_getGrp
 * and slot_getGrpTmOut comes first removes that entry, so the other finds nothing to answer. The
 * client's signal stays connected only while requests are pending.
 */
#include "grptreemanag.h"

#include "httpclient.h"
#include "rowtext.h"
#include "treelog.h"

#include <QTimer>

namespace {
const char *const kFetched = "获取成功";
}

GrpTreeManag *GrpTreeManag::getInstance()
{
    static GrpTreeManag *s_pInstance = new GrpTreeManag;
    return s_pInstance;
}

GrpTreeManag::GrpTreeManag()
    : QObject(nullptr)
{
}

GrpTreeManag::~GrpTreeManag()
{
    qDeleteAll(m_mapPending);
}

void GrpTreeManag::listen(bool bOn)
{
    // Connecting a second time would make slot_getGrp run twice for each reply.
    if (bOn == m_bListening)
        return;
    m_bListening = bOn;
    CHttpClient *pClient = CHttpClient::getInstance();
    if (bOn)
        connect(pClient, &CHttpClient::sigGetGrpResult, this, &GrpTreeManag::slot_getGrp);
    else
        disconnect(pClient, &CHttpClient::sigGetGrpResult, this, &GrpTreeManag::slot_getGrp);
}

quint64 GrpTreeManag::HttpGetGrp(QString strFilter, int nPageNo, int nPageSize, int nUnused)
{
    listen(true);
    const quint64 nReqId = CHttpClient::getInstance()->HttpGetGrp(strFilter, nPageNo, nPageSize, nUnused);
    TREE_LOG("GrpTreeManag::HttpGetGrp", "page:%d size:%d request:%llu", nPageNo, nPageSize,
             static_cast<unsigned long long>(nReqId));
    auto *pTimer = new QTimer;
    pTimer->setSingleShot(true);
    connect(pTimer, &QTimer::timeout, this, &GrpTreeManag::slot_getGrpTmOut);
    pTimer->start(m_nTimeOutMs);
    m_mapPending.insert(nReqId, pTimer);
    return nReqId;
}

void GrpTreeManag::slot_getGrp(QByteArray byArrRes)
{
    const quint64 nReqId = CHttpClient::getInstance()->currentReplyId();
    QTimer *pTimer = m_mapPending.take(nReqId);
    // No entry means the request timed out or was not sent from here.
    if (!pTimer) {
        TREE_LOG("GrpTreeManag::slot_getGrp", "drop reply of request %llu", static_cast<unsigned long long>(nReqId));
        return;
    }
    pTimer->stop();
    delete pTimer;
    // The bookkeeping ends before the result goes out, so a listener may call HttpGetGrp from its
    // slot and be connected again.
    if (m_mapPending.isEmpty())
        listen(false);
    if (byArrRes.isEmpty())
        emitResult(nReqId, -1, QString::fromUtf8(RowText::kNetErr), QByteArray());
    else
        emitResult(nReqId, 0, QString::fromUtf8(kFetched), byArrRes);
}

void GrpTreeManag::slot_getGrpTmOut()
{
    auto *pTimer = qobject_cast<QTimer *>(sender());
    if (!pTimer)
        return;
    pTimer->stop();
    // 0 stands for "not found", so this relies on request ids being nonzero.
    const quint64 nReqId = m_mapPending.key(pTimer, 0);
    if (nReqId == 0)
        return;
    TREE_LOG("GrpTreeManag::slot_getGrpTmOut", "timeout request:%llu", static_cast<unsigned long long>(nReqId));
    m_mapPending.remove(nReqId);
    pTimer->deleteLater(); // it is emitting this call
    if (m_mapPending.isEmpty())
        listen(false);
    emitResult(nReqId, -1, QString::fromUtf8(RowText::kNetErr), QByteArray());
}

void GrpTreeManag::emitResult(quint64 nReqId, int nRet, const QString &strDescp, const QByteArray &byArrRes)
{
    // Put back afterwards, so that if a listener's slot leads to another result, the remaining
    // listeners still see the outer request's id.
    const quint64 nPrevious = m_nCurResultId;
    m_nCurResultId = nReqId;
    emit sigGetGrpResult(nRet, strDescp, byArrRes);
    m_nCurResultId = nPrevious;
}
