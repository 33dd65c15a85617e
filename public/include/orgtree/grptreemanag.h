#pragma once

// GrpTreeManag: the one broker through which the group trees of this module
// ask the platform for a page of camera groups. Every request has its own
// time-out; a result goes to every listener connected at that moment, and
// currentResultId() names the request it answers, so a listener takes only the
// page it asked for last. A reply that comes after its time-out is dropped.
//
// Process-wide, created on first use, never freed. GUI thread only.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

class QTimer;

class GrpTreeManag : public QObject
{
    Q_OBJECT
public:
    static GrpTreeManag *getInstance();

    // Page nPageNo (from 1) of nPageSize groups, filtered by a serial or part
    // of a name (empty: all). The last argument is passed on unused. Returns
    // the request's id.
    quint64 HttpGetGrp(QString strFilter, int nPageNo, int nPageSize, int nUnused);

    // While sigGetGrpResult is emitted: the request it answers.
    quint64 currentResultId() const { return m_nCurResultId; }

    // For tests: the time-out of new requests (default 10000 ms).
    void setTimeOutMs(int nMs) { m_nTimeOutMs = nMs; }

signals:
    // nRet 0 "获取成功" with the reply body unparsed, or -1 "网络异常" with an
    // empty body (network failure or time-out).
    void sigGetGrpResult(int nRet, QString strDescp, QByteArray byArrRes = QByteArray());

private slots:
    void slot_getGrp(QByteArray byArrRes);
    void slot_getGrpTmOut();

private:
    GrpTreeManag();
    ~GrpTreeManag() override;

    void emitResult(quint64 nReqId, int nRet, const QString &strDescp, const QByteArray &byArrRes);
    void listen(bool bOn);

    QMap<quint64, QTimer *> m_mapPending; // request id -> its time-out (owned, no Qt parent)
    quint64 m_nCurResultId = 0;
    int m_nTimeOutMs = 10000;
    bool m_bListening = false;
};
