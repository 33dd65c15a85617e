#include "awaitedrequest.h"

#include "httpclient.h"

#include <QTimer>

namespace {

const int kRetryMs = 250;
const int kRetryLimit = 60; // a kind's time-out is 10 s: give up after 15 s

} // namespace

CAwaitedRequest::CAwaitedRequest(QObject* parent)
    : QObject(parent)
    , m_pRetryTimer(new QTimer(this))
{
    m_pRetryTimer->setSingleShot(true);
    connect(m_pRetryTimer, &QTimer::timeout, this, &CAwaitedRequest::retry);
}

void CAwaitedRequest::sent(quint64 id)
{
    m_nId = id;
    if (id != 0) {
        m_bPending = false;
        m_pRetryTimer->stop();
        return;
    }
    // Not sent: a request of its kind is still out. The tries count from the
    // first refusal, not from every one.
    if (!m_bPending)
        m_nTries = 0;
    m_bPending = true;
    m_pRetryTimer->start(kRetryMs);
}

bool CAwaitedRequest::take()
{
    if (m_nId == 0 || CHttpClient::getInstance()->currentReplyId() != m_nId)
        return false;
    m_nId = 0;
    return true;
}

bool CAwaitedRequest::overtaken(bool kindBusy)
{
    if (m_nId == 0 || kindBusy)
        return false;
    m_nId = 0;
    m_bPending = true;
    m_nTries = 0;
    m_pRetryTimer->start(0);
    return true;
}

void CAwaitedRequest::forget()
{
    m_nId = 0;
    m_bPending = false;
    m_pRetryTimer->stop();
}

void CAwaitedRequest::retry()
{
    if (!m_bPending)
        return;
    if (++m_nTries > kRetryLimit) {
        m_bPending = false;
        emit gaveUp();
        return;
    }
    emit resend();
}
