#pragma once

// CAwaitedRequest: one request of the REST client (CHttpClient) whose reply a
// receiver waits for. The receiver hands over the id the client returned and
// takes a result only while currentReplyId() names that request, so a reply
// to anybody else's request of the same kind (the resource panel's, the camera
// dialog's, a tour page's, or its own earlier one) is never taken for its own.
//
// A request the client did not send (id 0: its kind was busy) is asked for
// again through resend() every 250 ms, and given up (gaveUp()) after 15 s,
// longer than a kind's time-out. On a kind where the client waits for one
// request at a time, a later request of somebody else ends the wait for this
// one, whose reply the client then drops: overtaken() asks again once the kind
// is free. GUI thread only.

#include <QObject>

class QTimer;

class CAwaitedRequest : public QObject
{
    Q_OBJECT

public:
    explicit CAwaitedRequest(QObject* parent);

    // The request was just made: the client's id, or 0 when it was not sent
    // (it is then asked for again). Replaces whatever was awaited before.
    void sent(quint64 id);
    // True when the result being emitted answers the awaited request, which
    // is then no longer awaited.
    bool take();
    // A result of the request's kind that take() refused. When the request is
    // still awaited but the client no longer waits for any request of the kind
    // (kindBusy false), its reply is lost: it is asked for again at once.
    // True when it will be.
    bool overtaken(bool kindBusy);
    // Nothing awaited any more and nothing asked for again: a late reply is dropped.
    void forget();
    // A request is awaited or to be asked for again.
    bool awaiting() const { return m_nId != 0 || m_bPending; }

signals:
    // Make the request again and call sent() with what the client returned.
    void resend();
    // The request could not be sent for 15 s; nothing is awaited any more.
    void gaveUp();

private:
    void retry();

    QTimer* m_pRetryTimer;   // child
    quint64 m_nId = 0;       // the request awaited; 0: none
    bool m_bPending = false; // to be asked for again
    int m_nTries = 0;
};
