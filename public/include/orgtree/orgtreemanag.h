#pragma once

// OrgTreeManag: the one broker through which the organisation trees of this
// module ask the platform for the children of an organisation (id 0: the top).
// One request per organisation at a time, each with its own time-out; the
// result goes to every listener connected at that moment, and the id and
// currentResultId() tell each listener whether it is the one it waits for.
// A reply that no longer belongs to a pending request (it came after the
// time-out, or after a newer request for the same organisation) is dropped.
//
// Process-wide, created on first use, never freed. GUI thread only.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

class QTimer;

class OrgTreeManag : public QObject
{
    Q_OBJECT
public:
    static OrgTreeManag *getInstance();

    // Asks for the children of nId unless that id is pending already. Returns
    // the id of the request in flight for nId (the existing one when pending).
    quint64 HttpGetOrg(int nId);

    // While sigGetOrgResult is emitted: the request it answers.
    quint64 currentResultId() const { return m_nCurResultId; }

    // For tests: the time-out of new requests (default 10000 ms).
    void setTimeOutMs(int nMs) { m_nTimeOutMs = nMs; }

signals:
    // nRet 0 with the reply body unparsed, or -1 "网络异常" with an empty body
    // (network failure or time-out); id is the organisation id in decimal.
    void sigGetOrgResult(int nRet, QString strDescp = QString(), QByteArray byArrRes = QByteArray(),
                         QString id = QString());

private slots:
    void slot_getOrg(QByteArray byArrRes, QString qstrId);
    void slot_getOrgTmOut();

private:
    OrgTreeManag();
    ~OrgTreeManag() override;

    struct Pending
    {
        QTimer *pTimer = nullptr; // owned here, no Qt parent
        quint64 nReqId = 0;
    };

    void emitResult(quint64 nReqId, int nRet, const QString &strDescp, const QByteArray &byArrRes, const QString &id);
    void listen(bool bOn);

    QMap<int, Pending> m_mapPending; // organisation id -> its request in flight
    quint64 m_nCurResultId = 0;
    int m_nTimeOutMs = 10000;
    bool m_bListening = false;
};
