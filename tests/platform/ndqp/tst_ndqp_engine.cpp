// The discovery engine against one chatty device on loopback: its table of
// MAC bindings stays capped, memory stays flat, and the bindings go when their
// devices go and when the engine stops.
#include "ndqpengine.h"
#include "ndqpwire.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<int> g_results {0};
// Rises only for records whose nResult is 2; drained() watches it to learn that an answer has been
// handled. Being atomic, it stays sound if the callback runs on another thread than the test's.
std::atomic<int> g_changed {0};

void onResult(void* record, void*)
{
    ++g_results;
    if (static_cast<NDQP_DEVICE_RECORD*>(record)->nResult == 2)
        ++g_changed;
}

// Takes the number from the VmRSS line: "VmRSS:   5120 kB" loses its six-character label, is
// trimmed, and its first field gives 5120. Returns -1 if the file can't be opened or has no such
// line.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// One device socket that answers for as many devices as the test likes.
class ChattyDevice
{
public:
    ChattyDevice()
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        // The bind left the port at 0, so the kernel picked a free one; it is read back here.
        socklen_t len = sizeof(addr);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~ChattyDevice() { ::close(m_socket); }

    quint16 port() const { return m_port; }

    // Waits for the engine's next inquiry and keeps its nonce and sender.
    bool takeInquiry(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        // One byte over the maximum, so an oversized datagram shows its excess length instead of
        // being cut to an allowed one.
        char buffer[ndqpwire::kMaxDatagram + 1];
        while (timer.elapsed() < timeoutMs) {
            pollfd fd {m_socket, POLLIN, 0};
            // Short polls let the loop recheck its deadline; the wait can overrun timeoutMs by up
            // to about 100 ms.
            if (::poll(&fd, 1, 100) <= 0)
                continue;
            sockaddr_in from {};
            socklen_t len = sizeof(from);
            const ssize_t n = ::recvfrom(m_socket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len);
            ndqpwire::Message m;
            if (n > 0 && ndqpwire::decode(buffer, size_t(n), &m) && m.type == ndqpwire::Inquiry) {
                // answer() echoes this nonce to this address, so an inquiry must have been taken
                // before the first answer.
                std::memcpy(m_nonce, m.nonce, sizeof(m_nonce));
                m_engine = from;
                return true;
            }
        }
        return false;
    }

    // Serial and MAC both derive from i, so a repeated i is the same device again: 258 gives
    // QVF000000258 and 02:ff:00:00:01:02.
    void answer(int i, const char* model = "R1")
    {
        ndqpwire::Message m;
        m.type = ndqpwire::Answer;
        std::memcpy(m.nonce, m_nonce, sizeof(m_nonce));
        char serial[32];
        char mac[20];
        std::snprintf(serial, sizeof(serial), "QVF%09d", i);
        std::snprintf(mac, sizeof(mac), "02:ff:%02x:%02x:%02x:%02x", (i >> 24) & 0xff, (i >> 16) & 0xff,
                      (i >> 8) & 0xff, i & 0xff);
        m.add(ndqpwire::Serial, serial);
        m.add(ndqpwire::Mac, mac);
        m.add(ndqpwire::IPv4, "127.0.0.1");
        m.add(ndqpwire::Model, model);
        const std::string datagram = ndqpwire::encode(m);
        ::sendto(m_socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&m_engine),
                 sizeof(m_engine));
    }

private:
    int m_socket = -1;
    quint16 m_port = 0;
    uint8_t m_nonce[ndqpwire::kNonceSize] = {};
    sockaddr_in m_engine {};
};

} // namespace

class TestNdqpEngine : public QObject
{
    Q_OBJECT

    NdqpEngine& engine() { return NdqpEngine::instance(); }

    // Every datagram sent before it has been handled once the engine reports
    // this changed answer of device 0.
    bool drained(ChattyDevice& device, const char* model)
    {
        // Read before sending, so that a quick callback is not missed. The model must differ from
        // the last one device 0 gave.
        const int before = g_changed;
        device.answer(0, model);
        return QTest::qWaitFor([&] { return g_changed > before; }, 10000);
    }

private slots:
    void floodStaysCapped()
    {
        ChattyDevice device;
        qputenv("NDQP_TARGETS", QByteArray("127.0.0.1:") + QByteArray::number(device.port()));
        qputenv("NDQP_INTERVAL_MS", "600000");
        int error = 0;
        QVERIFY(engine().start(onResult, nullptr, &error));
        QVERIFY(device.takeInquiry(5000));

        const long startKb = residentKb();
        constexpr int kAnswers = 20000;
        constexpr int kBatch = 50;
        const int cap = int(NdqpEngine::kMaxBindings);
        long halfKb = 0;
        for (int first = 0; first < kAnswers; first += kBatch) {
            // Until the cap every answer must get in: a batch lost on the way is sent again.
            for (int attempt = 0; attempt < 20; ++attempt) {
                for (int i = first; i < first + kBatch; ++i)
                    device.answer(i);
                // Past the cap the count can't reach the batch's end, so the batch goes out once.
                // Below it, resending adds no duplicates, since the MACs are the same.
                if (first + kBatch > cap
                    || QTest::qWaitFor([&] { return int(engine().boundCount()) >= first + kBatch; }, 500))
                    break;
            }
            // The model alternates by batch (50 / 50 = 1 gives R2, 100 / 50 = 2 gives R3), so each
            // call is a change. Waiting here also keeps the sender from running far ahead of the
            // engine.
            if (first + kBatch > cap)
                QVERIFY(drained(device, (first / kBatch) % 2 ? "R2" : "R3"));
            if (first + kBatch == kAnswers / 2)
                halfKb = residentKb();
        }
        // R4 was not used in the loop, so it is a change whichever model came last.
        QVERIFY(drained(device, "R4"));
        const long endKb = residentKb();
        qInfo("resident memory: %ld kB at start, %ld kB after %d answers, %ld kB after %d (bindings %d, cap %d)",
              startKb, halfKb, kAnswers / 2, endKb, kAnswers, int(engine().boundCount()), cap);
        QCOMPARE(int(engine().boundCount()), cap);
        // Only the second 10000 answers count; 2048 kB over them allows about 210 bytes per
        // answer.
        QVERIFY2(endKb - halfKb < 2048, qPrintable(QStringLiteral("grew by %1 kB").arg(endKb - halfKb)));

        // Silent devices lose their bindings with their records.
        for (int round = 0; round < 6 && engine().boundCount() > 0; ++round) {
            QVERIFY(engine().sendInquiry());
            // Taken but left unanswered, which makes the devices silent. It also refreshes the
            // nonce for the ten answers below.
            QVERIFY(device.takeInquiry(5000));
        }
        QCOMPARE(int(engine().boundCount()), 0);

        // Stop drops every binding.
        for (int i = 0; i < 10; ++i)
            device.answer(i);
        // Without a binding present first, the zero after stop() would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(engine().boundCount() > 0, 5000);
        engine().stop();
        QCOMPARE(int(engine().boundCount()), 0);
    }
};

QTEST_GUILESS_MAIN(TestNdqpEngine)
#include "tst_ndqp_engine.moc"
