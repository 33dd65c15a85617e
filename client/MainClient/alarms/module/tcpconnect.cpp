/*
 * Keeps one line-based TCP connection to a local server alive and turns its lines into signals.
 * StartTcpConnect leads to ConnectTcp, which builds a fresh socket for each attempt; bytes then
 * pass through ReceiveMsg to HandleLine, which emits sigAiMsg. A lost or failed connection ends in
 * OnLost, whose single-shot timer calls ConnectTcp again. m_bClosed, set by CloseSocket and not
 * reset here, ends that cycle for good.
 */
#include "tcpconnect.h"

#include "commonfunc.h"
#include "moduleglobals.h"
#include "xlogr.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTextCodec>
#include <QTimer>

namespace {
const char kModule[] = "AlertDesk";
}

// The prefix is joined to the caller's format by literal concatenation, so the first argument must
// be a string literal, followed by __LINE__ and a function name for the prefix's %d and %s.
#define TC_LOG(level, ...) xlogr_Print((level), kModule, "<%d>\t<%s>," __VA_ARGS__)

CTcpConnect::CTcpConnect(quintptr hWnd, QString ip, quint16 port, QObject* parent)
    : QObject(parent)
    , m_strIp(std::move(ip))
    , m_nPort(port)
    , m_strMac(LocalMac())
    , m_hWnd(hWnd)
{
    // With the default connection type the slot runs in the thread this object lives in, so an
    // emit from another thread still creates the socket and timers in the right one.
    connect(this, &CTcpConnect::StartTcpConnect, this, &CTcpConnect::ConnectTcp);
}

CTcpConnect::~CTcpConnect()
{
    CloseSocket();
}

QByteArray CTcpConnect::LocalMac()
{
    // The local address the same call yields is not used here.
    std::string ip;
    std::string mac;
    GetLocalIpAndMac(ip, mac);
    return QByteArray::fromStdString(mac);
}

void CTcpConnect::setRetryLimits(int firstMs, int maxMs)
{
    // The current delay is reset too, so the new limits hold from the next loss on.
    m_nFirstRetryMs = m_nRetryMs = firstMs;
    m_nMaxRetryMs = maxMs;
}

void CTcpConnect::ConnectTcp()
{
    if (m_bClosed)
        return;
    const QHostAddress address(m_strIp);
    // The string is parsed as a numeric address and not looked up, so a host name is refused as
    // well. Returning here starts no retry.
    if (address != QHostAddress(QHostAddress::LocalHost)) {
        TC_LOG(5, "plain TCP only to 127.0.0.1: not connecting", __LINE__, "CTcpConnect::ConnectTcp");
        return;
    }
    // The timers are made on the first attempt and not in the constructor, since a QTimer must be
    // started and stopped in its own thread. Later attempts reuse them.
    if (!m_pRetryTimer) {
        m_pRetryTimer = new QTimer(this);
        m_pRetryTimer->setSingleShot(true);
        connect(m_pRetryTimer, &QTimer::timeout, this, &CTcpConnect::ConnectTcp);
        m_pTimer = new QTimer(this);
        m_pTimer->setInterval(10000);
        connect(m_pTimer, &QTimer::timeout, this, &CTcpConnect::SendHeartbeat);
    }
    if (m_pSocket) {
        // Disconnected before abort, because the old socket's disconnected signal would otherwise
        // reach OnLost and schedule another attempt in the middle of this one.
        m_pSocket->disconnect(this);
        m_pSocket->abort();
        m_pSocket->deleteLater();
    }
    // Half a line from the old connection must not be joined to the first bytes of the new one.
    m_buffer.clear();
    m_bDroppingLine = false;
    m_pSocket = new QTcpSocket(this);
    connect(m_pSocket, &QTcpSocket::connected, this, [this] {
        TC_LOG(3, "Connect Tcp Server Success!", __LINE__, "CTcpConnect::ConnectTcp");
        // Only a connection that succeeds puts the delay back to its first value; failed attempts
        // keep doubling it.
        m_nRetryMs = m_nFirstRetryMs;
        SendMsg("START");
        m_pTimer->start();
        emit sigConnected();
    });
    connect(m_pSocket, &QTcpSocket::readyRead, this, &CTcpConnect::ReceiveMsg);
    connect(m_pSocket, &QTcpSocket::disconnected, this, &CTcpConnect::OnLost);
    // A refused connection reports an error but no disconnected signal, so it has to reach OnLost
    // from here. An error while still connected is left to the disconnected signal.
    connect(m_pSocket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_pSocket->state() != QAbstractSocket::ConnectedState)
            OnLost();
    });
    m_pSocket->connectToHost(address, m_nPort);
}

void CTcpConnect::OnLost()
{
    if (m_pTimer)
        m_pTimer->stop();
    // One loss can arrive twice, as an error and as a disconnect. The running retry timer marks it
    // as handled, so the delay doubles once and sigDisconnected is emitted once.
    if (m_bClosed || !m_pRetryTimer || m_pRetryTimer->isActive())
        return;
    TC_LOG(5, "Connect Tcp Server Error! again in %d ms", __LINE__, "CTcpConnect::ConnectTcp", m_nRetryMs);
    emit sigDisconnected();
    m_pRetryTimer->start(m_nRetryMs);
    // The delay is used first and doubled afterwards: with the default limits the waits are 1000,
    // 2000, 4000, 8000, 16000 and then 30000 ms, as 32000 is capped.
    m_nRetryMs = qMin(m_nRetryMs * 2, m_nMaxRetryMs);
}

void CTcpConnect::SendMsg(const QByteArray& cmd)
{
    // A message sent while not connected is dropped, not queued. The token is read anew below, so
    // a changed one goes out with the next heartbeat.
    if (!m_pSocket || m_pSocket->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray text = cmd + ',' + QByteArray::fromStdString(g_pToken.get()) + m_strMac + "test,10005\n";
    m_pSocket->write(text);
    m_pSocket->flush();
}

void CTcpConnect::SendHeartbeat()
{
    SendMsg("HEARTBEAT");
}

void CTcpConnect::CloseSocket()
{
    m_bClosed = true;
    if (m_pRetryTimer)
        m_pRetryTimer->stop();
    if (m_pTimer)
        m_pTimer->stop();
    if (m_pSocket && m_pSocket->isOpen()) {
        // Without this, close() would report the disconnect to OnLost.
        m_pSocket->disconnect(this);
        m_pSocket->close();
    }
}

void CTcpConnect::ReceiveMsg()
{
    // A read may end anywhere in a line. With "A,1\nAIM" in the buffer, "A,1" is handled, from
    // becomes 4 and "AIM" waits for the next read.
    m_buffer += m_pSocket->readAll();
    int from = 0;
    for (;;) {
        const int end = m_buffer.indexOf('\n', from);
        if (end < 0)
            break;
        if (m_bDroppingLine) {
            m_bDroppingLine = false; // the rest of a line that was too long
        } else if (end - from > kMaxLine) {
            TC_LOG(4, "line of %d bytes dropped", __LINE__, "CTcpConnect::ReceiveMsg", end - from);
        } else {
            HandleLine(m_buffer.mid(from, end - from));
        }
        from = end + 1;
    }
    m_buffer.remove(0, from);
    if (m_buffer.size() > kMaxLine && !m_bDroppingLine) {
        // The line is too long already: keep only counting until its end.
        m_bDroppingLine = true;
        TC_LOG(4, "line over %d bytes dropped", __LINE__, "CTcpConnect::ReceiveMsg", int(kMaxLine));
    }
    if (m_bDroppingLine) {
        // Dropped bytes are counted and not kept, so an endless line costs no growing memory. The
        // larger limit leaves room for a long line to end before the connection is given up.
        static_assert(kMaxPending > kMaxLine, "");
        m_nDroppedBytes += m_buffer.size();
        m_buffer.clear();
        if (m_nDroppedBytes > kMaxPending) {
            TC_LOG(5, "no line feed in %d bytes: connecting again", __LINE__, "CTcpConnect::ReceiveMsg",
                   int(kMaxPending));
            m_nDroppedBytes = 0;
            m_bDroppingLine = false;
            m_pSocket->abort();
            // If abort() has already led to OnLost through the disconnected signal, this call
            // finds the retry timer running and does nothing.
            OnLost();
        }
    } else {
        m_nDroppedBytes = 0;
    }
}

void CTcpConnect::HandleLine(const QByteArray& raw)
{
    QByteArray line = raw;
    if (line.endsWith('\r'))
        line.chop(1);
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(line.constData(), line.size(), &state);
    if (state.invalidChars > 0) {
        TC_LOG(4, "line not UTF-8: dropped", __LINE__, "CTcpConnect::ReceiveMsg");
        return;
    }
    // Only the first comma separates: "AIMSG,a,b" gives the payload "a,b". No comma (-1) and an
    // empty command (0) are both ignored.
    const int comma = text.indexOf(QLatin1Char(','));
    if (comma <= 0)
        return;
    const QString cmd = text.left(comma);
    if (cmd != QLatin1String("AIMSG"))
        return; // the server's START and HEARTBEAT answers, unknown commands
    // The payload leaves in the local 8-bit encoding, not in the UTF-8 it came in, so receivers
    // must decode it as such.
    m_strAiMsg = text.mid(comma + 1).toLocal8Bit();
    TC_LOG(3, "AIMSG:%s", __LINE__, "CTcpConnect::ReceiveMsg", m_strAiMsg.left(512).constData());
    emit sigAiMsg(m_strAiMsg);
}

// The file's own macro: a unity build compiles the next source in the same unit.
#undef TC_LOG
