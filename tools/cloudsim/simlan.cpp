/*
 * Simulates devices on a local network, each with a UDP socket for discovery and network changes
 * and a TCP socket for logins. load() fills the device list and start() binds the sockets and
 * starts serveLoop(), which answers datagrams itself and gives each accepted connection a thread
 * running serveConnection(). Devices, open sockets and connection threads are shared under
 * m_mutex; a connection thread keeps only the serial and looks its device up again under the lock.
 * stop() joins the serving thread first, so that no new connection can appear while the others are
 * ended.
 */
#include "simlan.h"

#include "ndqp.h"
#include "ndqpwire.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

// TCP service of a device, one JSON object per line:
//   device: {"hello": "zqnet", "nonce": hex}
//   client: {"op": "login", "user": name, "proof": hex HMAC-SHA256(password, nonce)}
//   device: {"status": 0, "userId": n} or {"status": 1} (wrong user or password)
//   client: {"op": "getconfig"} -> {"status": 0, "config": {...}} (after a login)
//   client: {"op": "logout"}    -> {"status": 0}, and the device hangs up
// "admin" logs in with the device password, "TA_LOCAL_USER" with characters
// 9 to 24 of the password's MD5 in hex.

struct SimLan::Device
{
    // The record as loaded, into which the bound port and later network changes are written. It
    // includes the password, which has to be removed from every copy handed out.
    QJsonObject info;
    bool present = true;
    // One of the names setMode() accepts.
    QString mode = QStringLiteral("normal");
    // -1 while there is no socket; stop() closes only descriptors from 0 up.
    int udp = -1;
    uint16_t udpPort = 0;
    int tcp = -1;
    uint16_t tcpPort = 0;
    // Sent with the last challenge; the proof of a Modify must cover it.
    uint8_t deviceNonce[ndqpwire::kNonceSize] = {};
    // Nonce and MAC of the ask that the last challenge answered. A Modify must repeat both, which
    // ties it to that ask.
    uint8_t askNonce[ndqpwire::kNonceSize] = {};
    std::string askMac;
    // Set by a challenge and cleared once a proof has been checked against it, right or wrong.
    bool nonceIssued = false;
    int sessions = 0; // logged-in TCP connections
    // What it was sent besides inquiries (the last 32): {"type", "tags"}.
    QJsonArray heard;

    QString serial() const { return info.value(QLatin1String("serial")).toString(); }
    std::string text(const char *key) const { return info.value(QLatin1String(key)).toString().toStdString(); }
};

namespace {

// The serving thread and the connection threads may call this at the same time, so each thread has
// a random_device of its own. Each byte takes one draw and keeps its low 8 bits.
void randomBytes(uint8_t *out, size_t n)
{
    thread_local std::random_device device;
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(device());
}

// Writes fd and bound only on success; on failure the socket is closed and both keep their values.
// Port 0 lets the system choose a free port, which getsockname() then reads back.
bool bindSocket(int type, const QString &ip, uint16_t port, int *fd, uint16_t *bound)
{
    const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    const int one = 1;
    // Lets a TCP port be bound again while old connections linger in TIME_WAIT. UDP goes without
    // it, because on Linux the option would let two sockets share one address and port.
    if (type == SOCK_STREAM)
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.toLatin1().constData(), &addr.sin_addr) != 1
        || ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0
        || (type == SOCK_STREAM && ::listen(s, 16) != 0)) {
        ::close(s);
        return false;
    }
    socklen_t len = sizeof(addr);
    ::getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len);
    *fd = s;
    *bound = ntohs(addr.sin_port);
    return true;
}

// Accepts a first byte of 127 and a last byte from 1 to 254, so the forms usual for network and
// broadcast addresses are refused. ntohl() puts the first byte on top whatever the machine's byte
// order, which makes the shift by 24 right.
bool isLoopbackIPv4(const QString &ip)
{
    in_addr addr {};
    return inet_pton(AF_INET, ip.toLatin1().constData(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127
        && (ntohl(addr.s_addr) & 0xff) != 0 && (ntohl(addr.s_addr) & 0xff) != 255;
}

// A text that fills its field has no terminating zero; strnlen() stops at the width, so nothing
// behind the field is read.
QString fieldText(const char *field, size_t width)
{
    return QString::fromUtf8(field, int(strnlen(field, width)));
}

// Goes through all n bytes and gathers the differences, so the time taken does not depend on where
// the first one is. Both buffers must hold n bytes.
bool sameBytes(const char *a, const char *b, size_t n)
{
    unsigned char diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

// The digest has 32 hex digits in lower case; mid() skips 8 and takes 16. A client must use the
// same case, since these characters are the HMAC key.
QByteArray localUserPassword(const QString &password)
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex().mid(8, 16);
}

// Compact JSON contains no raw line break, so the newline marks the end of the message.
// MSG_NOSIGNAL makes writing to a closed connection an error instead of a SIGPIPE that would end
// the process. A partial send counts as a failure.
bool sendLine(int socket, const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    return ::send(socket, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == line.size();
}

} // namespace

SimLan::SimLan() = default;

SimLan::~SimLan()
{
    stop();
}

// Works without the lock, so it has to finish before start(). Devices ahead of a bad entry stay in
// the list when it fails.
bool SimLan::load(const QJsonArray &devices, QString *error)
{
    for (const QJsonValue &value : devices) {
        const QJsonObject o = value.toObject();
        const QString serial = o.value(QLatin1String("serial")).toString();
        if (serial.isEmpty() || !isLoopbackIPv4(o.value(QLatin1String("ip")).toString())) {
            *error = QStringLiteral("a LAN device needs a \"serial\" and an \"ip\" in 127.0.0.0/8");
            return false;
        }
        auto device = std::make_unique<Device>();
        device->info = o;
        // Without a "users" list both accounts may log in; an empty list in the file lets nobody
        // in.
        if (!o.contains(QLatin1String("users")))
            device->info.insert(QStringLiteral("users"), QJsonArray{QStringLiteral("admin"), QStringLiteral("TA_LOCAL_USER")});
        device->present = o.value(QLatin1String("present")).toBool(true);
        m_devices.push_back(std::move(device));
    }
    return true;
}

bool SimLan::start(QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &device : m_devices) {
        const QString ip = device->info.value(QLatin1String("ip")).toString();
        // Asks for port 0, so simulators running side by side do not compete for fixed ports. The
        // ports chosen are found through summary().
        if (!bindSocket(SOCK_DGRAM, ip, 0, &device->udp, &device->udpPort)
            || !bindSocket(SOCK_STREAM, ip, 0, &device->tcp, &device->tcpPort)) {
            *error = QStringLiteral("cannot listen on %1 for LAN device %2").arg(ip, device->serial());
            return false;
        }
        // The record carries the TCP port, which an inquiry's answer also reports.
        device->info.insert(QStringLiteral("port"), device->tcpPort);
    }
    // Non-blocking at both ends: draining in serveLoop() stops at an empty pipe, and wake() does
    // not hang on a full one.
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = QStringLiteral("no pipe for the LAN");
        return false;
    }
    m_thread = std::thread(&SimLan::serveLoop, this);
    return true;
}

void SimLan::stop()
{
    // exchange() lets only the first caller through, so the destructor may call this again after
    // an explicit stop().
    if (m_stopping.exchange(true) || !m_thread.joinable())
        return;
    wake();
    m_thread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Makes a recv() that is waiting in a connection thread return. Closing is left to that
        // thread's finish().
        for (int s : m_openSockets)
            ::shutdown(s, SHUT_RDWR);
        // Moved out so that they can be joined without the lock. Each thread needs the lock in
        // finish(), and joining while holding it would deadlock.
        connections.swap(m_connections);
    }
    for (std::thread &t : connections)
        t.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &device : m_devices) {
        if (device->udp >= 0)
            ::close(device->udp);
        if (device->tcp >= 0)
            ::close(device->tcp);
        device->udp = device->tcp = -1;
    }
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

// Any byte will do, since poll() only has to see the pipe as readable. The result can be ignored:
// a full pipe already holds a wake-up.
void SimLan::wake()
{
    const char byte = 1;
    if (m_wakePipe[1] >= 0)
        (void)!::write(m_wakePipe[1], &byte, 1);
}

// Call with m_mutex held, and use the pointer only as long as it is. An unknown serial gives
// nullptr.
SimLan::Device *SimLan::find(const QString &serial)
{
    for (auto &device : m_devices)
        if (device->serial() == serial)
            return device.get();
    return nullptr;
}

// Absent devices are listed too, with "present" false. "targets" joins the address and UDP port of
// each device with commas.
QJsonObject SimLan::summary() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList targets;
    QJsonArray devices;
    for (const auto &device : m_devices) {
        const QString ip = device->info.value(QLatin1String("ip")).toString();
        targets << QStringLiteral("%1:%2").arg(ip).arg(device->udpPort);
        QJsonObject o = device->info;
        o.remove(QStringLiteral("password"));
        o.insert(QStringLiteral("udpPort"), device->udpPort);
        o.insert(QStringLiteral("present"), device->present);
        o.insert(QStringLiteral("mode"), device->mode);
        o.insert(QStringLiteral("sessions"), device->sessions);
        o.insert(QStringLiteral("heard"), device->heard);
        devices.append(o);
    }
    return QJsonObject{{QStringLiteral("targets"), targets.join(QLatin1Char(','))},
                       {QStringLiteral("devices"), devices}};
}

// Returns a copy, or an empty object for an unknown serial.
QJsonObject SimLan::device(const QString &serial) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &device : m_devices) {
        if (device->serial() == serial) {
            QJsonObject o = device->info;
            o.remove(QStringLiteral("password"));
            return o;
        }
    }
    return QJsonObject();
}

bool SimLan::arrive(const QString &serial, QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Device *device = find(serial);
    if (!device) {
        *error = QStringLiteral("no LAN device %1").arg(serial);
        return false;
    }
    device->present = true;
    return true;
}

// The sockets stay bound while the device is away: handleDatagram() drops what arrives and
// serveConnection() hangs up at the next request. arrive() therefore brings it back on the same
// ports.
bool SimLan::leave(const QString &serial, QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Device *device = find(serial);
    if (!device) {
        *error = QStringLiteral("no LAN device %1").arg(serial);
        return false;
    }
    device->present = false;
    return true;
}

bool SimLan::change(const QString &serial, const QJsonObject &fields, QString *error)
{
    // "ip" and "port" are not in the list because they must match the bound sockets;
    // handleDatagram() changes them together with those.
    static const QStringList allowed = {"model", "mask", "gateway", "ipv6", "ipv6Gateway", "ipv6Prefix", "dhcp",
                                        "httpPort", "password", "users", "mac", "supportExtShort"};
    std::lock_guard<std::mutex> lock(m_mutex);
    Device *device = find(serial);
    if (!device) {
        *error = QStringLiteral("no LAN device %1").arg(serial);
        return false;
    }
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // The serial says which device is meant, so it is passed over rather than refused.
        if (it.key() == QLatin1String("serial"))
            continue;
        if (!allowed.contains(it.key())) {
            *error = QStringLiteral("\"%1\" cannot be changed here").arg(it.key());
            return false;
        }
        device->info.insert(it.key(), it.value());
    }
    return true;
}

bool SimLan::setMode(const QString &serial, const QString &mode, QString *error)
{
    // "silent" ignores datagrams and says nothing over TCP, "mute-login" is quiet over TCP alone,
    // and "mute-modify" answers inquiries only. "malformed", "spoofed" and "oversized" spoil the
    // answer to an inquiry, "no-proof" and "wrong-proof" the result of a Modify.
    static const QStringList modes = {"normal",   "silent",      "malformed", "spoofed",
                                      "oversized", "mute-modify", "no-proof",  "wrong-proof",
                                      "mute-login"};
    if (!modes.contains(mode)) {
        *error = QStringLiteral("mode is one of %1").arg(modes.join(QLatin1String(", ")));
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    Device *device = find(serial);
    if (!device) {
        *error = QStringLiteral("no LAN device %1").arg(serial);
        return false;
    }
    // Applies from the next datagram on; a TCP connection reads the mode once, when it begins.
    device->mode = mode;
    return true;
}

void SimLan::serveLoop()
{
    // One byte more than the largest datagram, so that a longer one shows by its size instead of
    // being cut to the limit unnoticed.
    char buffer[ndqpwire::kMaxDatagram + 1];
    while (!m_stopping) {
        // Built anew each round, because a Modify can give a device other sockets.
        std::vector<pollfd> fds;
        std::vector<std::pair<Device *, bool>> owners; // device, is TCP
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto &device : m_devices) {
                fds.push_back({device->udp, POLLIN, 0});
                owners.emplace_back(device.get(), false);
                fds.push_back({device->tcp, POLLIN, 0});
                owners.emplace_back(device.get(), true);
            }
        }
        // The pipe goes last, so the entries before it have the same indexes as owners.
        fds.push_back({m_wakePipe[0], POLLIN, 0});
        // Waits without the lock, so the other methods can run meanwhile. The timeout of one
        // second has m_stopping looked at again even if no wake-up comes.
        if (::poll(fds.data(), fds.size(), 1000) <= 0)
            continue;
        if (fds.back().revents & POLLIN) {
            char drain[64];
            // Empties the pipe; a byte left in it would make every later poll() return at once.
            while (::read(m_wakePipe[0], drain, sizeof(drain)) > 0) {
            }
        }
        for (size_t i = 0; i + 1 < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            Device *device = owners[i].first;
            if (owners[i].second) {
                // A datagram handled earlier in this round may have replaced the device's sockets.
                // The event then belongs to a closed descriptor and is skipped.
                if (device->tcp != fds[i].fd)
                    continue;
                const int s = ::accept4(device->tcp, nullptr, nullptr, SOCK_CLOEXEC);
                if (s < 0)
                    continue;
                // Listed before the thread starts, so that stop() can shut the socket down and
                // finish() finds it.
                m_openSockets.push_back(s);
                m_connections.emplace_back(&SimLan::serveConnection, this, s, device->serial().toStdString());
                continue;
            }
            if (device->udp != fds[i].fd)
                continue;
            sockaddr_in from {};
            socklen_t fromLen = sizeof(from);
            // poll() can report a datagram that is dropped before it is read; MSG_DONTWAIT keeps
            // the loop from blocking in that case.
            const ssize_t n = ::recvfrom(device->udp, buffer, sizeof(buffer), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n > 0)
                handleDatagram(*device, buffer, size_t(n), &from);
        }
    }
}

// Runs with m_mutex held by serveLoop(). An Inquiry is answered without further proof, while the
// other types must name the device's MAC or get no reply. A network change takes two requests: a
// ChallengeAsk, answered with a nonce from the device, and a Modify that repeats the ask's nonce
// and proves knowledge of the password over both nonces and the settings.
void SimLan::handleDatagram(Device &device, const char *data, size_t size, const void *fromPtr)
{
    const sockaddr_in &from = *static_cast<const sockaddr_in *>(fromPtr);
    ndqpwire::Message request;
    if (!device.present || device.mode == QLatin1String("silent") || !ndqpwire::decode(data, size, &request))
        return;
    auto reply = [&](const std::string &datagram) {
        ::sendto(device.udp, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&from),
                 sizeof(from));
    };
    ndqpwire::Message answer;
    // The answer repeats the request's nonce, which lets a client match the two.
    std::memcpy(answer.nonce, request.nonce, sizeof(answer.nonce));
    // Recorded ahead of the checks below, so requests that are refused or left unanswered show up
    // as well.
    if (request.type != ndqpwire::Inquiry) {
        QJsonArray tags;
        for (const auto &f : request.fields)
            tags.append(int(f.first));
        device.heard.append(QJsonObject{{"type", int(request.type)}, {"tags", tags}});
        while (device.heard.size() > 32)
            device.heard.removeFirst();
    }

    if (request.type == ndqpwire::Inquiry) {
        answer.type = ndqpwire::Answer;
        // Replaces the repeated nonce, so the answer no longer fits the inquiry.
        if (device.mode == QLatin1String("spoofed"))
            randomBytes(answer.nonce, sizeof(answer.nonce));
        answer.add(ndqpwire::Serial, device.mode == QLatin1String("oversized") ? std::string(60, '7')
                                                                                : device.text("serial"));
        answer.add(ndqpwire::Mac, device.text("mac"));
        answer.add(ndqpwire::IPv4, device.text("ip"));
        answer.add(ndqpwire::Mask, device.text("mask"));
        answer.add(ndqpwire::Gateway, device.text("gateway"));
        answer.addU32(ndqpwire::Port, uint32_t(device.info.value(QLatin1String("port")).toInt()));
        answer.add(ndqpwire::Model, device.text("model"));
        answer.add(ndqpwire::IPv6, device.text("ipv6"));
        answer.add(ndqpwire::IPv6Gateway, device.text("ipv6Gateway"));
        // Sent as one raw byte, not as digits: a prefix of 64 is the byte 0x40.
        answer.add(ndqpwire::IPv6Prefix, std::string(1, char(device.info.value(QLatin1String("ipv6Prefix")).toInt())));
        answer.add(ndqpwire::Dhcp, std::string(1, char(device.info.value(QLatin1String("dhcp")).toInt())));
        answer.addU16(ndqpwire::HttpPort, uint16_t(device.info.value(QLatin1String("httpPort")).toInt()));
        std::string datagram = ndqpwire::encode(answer);
        if (device.mode == QLatin1String("malformed"))
            datagram.resize(datagram.size() - 3); // the last field cut short
        reply(datagram);
        return;
    }
    if (device.mode == QLatin1String("mute-modify"))
        return;
    const std::string *mac = request.field(ndqpwire::Mac);
    if (!mac || *mac != device.text("mac"))
        return;

    const QByteArray password = device.info.value(QLatin1String("password")).toString().toUtf8();
    // Keyed with the device password. fromRawData() wraps the input without copying it, which
    // works because input outlives the call.
    auto hmac = [&password](const std::string &input) {
        const QByteArray digest = QMessageAuthenticationCode::hash(
            QByteArray::fromRawData(input.data(), int(input.size())), password, QCryptographicHash::Sha256);
        return std::string(digest.constData(), size_t(digest.size()));
    };
    // Copied before a ChallengeAsk draws a new nonce, so for a Modify it holds the one from the
    // earlier challenge. The ask branch makes its own copy after the draw.
    const std::string deviceNonce(reinterpret_cast<const char *>(device.deviceNonce), sizeof(device.deviceNonce));

    if (request.type == ndqpwire::ChallengeAsk) {
        // The device proves first that it knows the password, over the ask's
        // nonce and the address it answers from.
        randomBytes(device.deviceNonce, sizeof(device.deviceNonce));
        std::memcpy(device.askNonce, request.nonce, sizeof(device.askNonce));
        device.askMac = *mac;
        device.nonceIssued = true;
        sockaddr_in self {};
        socklen_t selfLen = sizeof(self);
        ::getsockname(device.udp, reinterpret_cast<sockaddr *>(&self), &selfLen);
        const std::string nonce(reinterpret_cast<const char *>(device.deviceNonce), sizeof(device.deviceNonce));
        answer.type = ndqpwire::Challenge;
        answer.add(ndqpwire::DeviceNonce, nonce);
        answer.add(ndqpwire::DeviceProof,
                   hmac(ndqpwire::proofInput(ndqpwire::kDeviceProofLabel, *mac, request.nonce, nonce,
                                             ndqpwire::addressBytes(self.sin_addr.s_addr, self.sin_port))));
        reply(ndqpwire::encode(answer));
        return;
    }
    if (request.type != ndqpwire::Modify)
        return;
    answer.type = ndqpwire::ModifyResult;
    // The result with its proof that the device knows the password.
    // "no-proof" and "wrong-proof" claim a success they cannot prove and
    // change nothing.
    auto addResult = [&](uint16_t code) {
        answer.addU16(ndqpwire::Status, code);
        if (device.mode == QLatin1String("no-proof"))
            return;
        // The proof covers the status in its encoded form, so the bytes are read back from the
        // field just added. It must therefore still be the last field.
        const std::string status = answer.fields.back().second;
        std::string proof = hmac(
            ndqpwire::proofInput(ndqpwire::kResultProofLabel, *mac, request.nonce, deviceNonce, status));
        // XOR with a value other than 0 always changes the byte, so the proof keeps its length but
        // cannot match.
        if (device.mode == QLatin1String("wrong-proof"))
            proof[0] = char(proof[0] ^ 0x5a);
        answer.add(ndqpwire::Proof, proof);
    };
    if (device.mode == QLatin1String("no-proof") || device.mode == QLatin1String("wrong-proof")) {
        addResult(0);
        reply(ndqpwire::encode(answer));
        return;
    }
    const std::string *block = request.field(ndqpwire::NetBlock);
    const std::string *clientProof = request.field(ndqpwire::Hmac);
    uint16_t status = 0;
    // The tests run from left to right, so block is known to exist before its size is read. The
    // size must be exact because the whole struct is copied from it below. A request refused here
    // leaves the challenge open for another try.
    if (!device.nonceIssued || std::memcmp(request.nonce, device.askNonce, sizeof(device.askNonce)) != 0
        || *mac != device.askMac || !block || block->size() != sizeof(NDQP_NET_PARAM) || !clientProof) {
        status = NDQP_ERR_REFUSED;
    } else {
        const std::string expected =
            hmac(ndqpwire::proofInput(ndqpwire::kClientProofLabel, *mac, request.nonce, deviceNonce, *block));
        // One challenge, one try.
        device.nonceIssued = false;
        // The lengths are compared first, because sameBytes() reads the same number of bytes from
        // both.
        if (clientProof->size() != expected.size() || !sameBytes(clientProof->data(), expected.data(), expected.size()))
            status = NDQP_ERR_PASSWORD;
    }
    if (status == 0) {
        NDQP_NET_PARAM param;
        // Copied rather than cast, since the bytes of a string need not be aligned for the struct.
        std::memcpy(&param, block->data(), sizeof(param));
        const QString ip = fieldText(param.szIPv4, sizeof(param.szIPv4));
        const QString mask = fieldText(param.szMask, sizeof(param.szMask));
        in_addr probe {};
        int udp = -1, tcp = -1;
        uint16_t udpPort = 0, tcpPort = 0;
        // A port of 0 asks for no change: with 40001 in use, 0 stays 40001 and 8000 asks for 8000.
        const uint16_t wantedTcp = param.wPort ? param.wPort : device.tcpPort;
        const bool sameTcp = ip == device.info.value(QLatin1String("ip")).toString() && wantedTcp == device.tcpPort;
        // The new sockets are bound before the old ones are closed, so a refused move leaves the
        // device reachable where it was.
        if (!isLoopbackIPv4(ip) || inet_pton(AF_INET, mask.toLatin1().constData(), &probe) != 1
            || !bindSocket(SOCK_DGRAM, ip, device.udpPort, &udp, &udpPort)) {
            status = NDQP_ERR_REFUSED;
        } else if (!sameTcp && !bindSocket(SOCK_STREAM, ip, wantedTcp, &tcp, &tcpPort)) {
            ::close(udp);
            status = NDQP_ERR_REFUSED;
        } else {
            addResult(0);
            reply(ndqpwire::encode(answer)); // from the old address, where the engine waits
            ::close(device.udp);
            device.udp = udp;
            if (!sameTcp) {
                ::close(device.tcp);
                device.tcp = tcp;
                device.tcpPort = tcpPort;
            }
            device.info.insert(QStringLiteral("ip"), ip);
            device.info.insert(QStringLiteral("mask"), mask);
            // The gateway and the IPv6 values are stored as sent; only the address and the mask
            // are checked above.
            device.info.insert(QStringLiteral("gateway"), fieldText(param.szGateway, sizeof(param.szGateway)));
            device.info.insert(QStringLiteral("ipv6"), fieldText(param.szIPv6, sizeof(param.szIPv6)));
            device.info.insert(QStringLiteral("ipv6Gateway"),
                               fieldText(param.szIPv6Gateway, sizeof(param.szIPv6Gateway)));
            device.info.insert(QStringLiteral("ipv6Prefix"), param.byIPv6Prefix);
            device.info.insert(QStringLiteral("port"), device.tcpPort);
            device.info.insert(QStringLiteral("httpPort"), param.wHttpPort);
            device.info.insert(QStringLiteral("dhcp"), param.byDhcp ? 1 : 0);
            // The result has already gone out; going on would send a second one.
            return;
        }
    }
    // Reached only with a status other than 0, as a change that worked has returned above.
    addResult(status);
    reply(ndqpwire::encode(answer));
}

// Runs on a thread of its own. Every way out goes through finish(), which takes m_mutex itself and
// so must not be called with the lock held.
void SimLan::serveConnection(int socket, std::string serial)
{
    uint8_t nonce[16];
    randomBytes(nonce, sizeof(nonce));
    const QByteArray nonceHex = QByteArray(reinterpret_cast<const char *>(nonce), sizeof(nonce)).toHex();
    // Also tells whether this connection has logged in. finish() takes back a session only if one
    // was counted.
    int userId = -1;
    auto finish = [&] {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (userId >= 0)
            if (Device *device = find(QString::fromStdString(serial)))
                --device->sessions;
        // Taken off the list and closed under one lock. Otherwise stop() could shut down a
        // descriptor number that the system has meanwhile given to another socket.
        m_openSockets.erase(std::remove(m_openSockets.begin(), m_openSockets.end(), socket), m_openSockets.end());
        ::close(socket);
    };
    // A recv() that gets nothing for 30 seconds fails, which ends the connection.
    timeval idle {30, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof(idle));
    // Copied out under the lock, so that the waiting below does not hold it.
    bool mute = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Device *device = find(QString::fromStdString(serial)))
            mute = device->mode == QLatin1String("silent") || device->mode == QLatin1String("mute-login");
    }
    if (mute) {
        // Takes the connection and says nothing until the client gives up.
        char sink[256];
        while (::recv(socket, sink, sizeof(sink), 0) > 0) {
        }
        return finish();
    }
    if (!sendLine(socket, QJsonObject{{"hello", "zqnet"}, {"nonce", QString::fromLatin1(nonceHex)}}))
        return finish();
    // Bytes received but not yet handled: a line may come in pieces, and one read may bring
    // several lines.
    QByteArray pending;
    char chunk[1024];
    for (;;) {
        int newline = pending.indexOf('\n');
        while (newline < 0) {
            const ssize_t n = ::recv(socket, chunk, sizeof(chunk), 0);
            // 0 means the client hung up, less than 0 an error or the timeout. The size limit ends
            // a connection that keeps sending without a newline.
            if (n <= 0 || pending.size() > 65536)
                return finish();
            pending.append(chunk, int(n));
            newline = pending.indexOf('\n');
        }
        // Text that is not a JSON object gives an empty one; its op is then empty and the reply is
        // status 1.
        const QJsonObject request = QJsonDocument::fromJson(pending.left(newline)).object();
        // Takes off the line and its newline, and keeps whatever follows for the next round.
        pending.remove(0, newline + 1);
        const QString op = request.value(QLatin1String("op")).toString();
        // Refusal is the default. An unknown op, a wrong proof, a second login or a "getconfig"
        // before the login leaves it in place.
        QJsonObject reply{{"status", 1}};
        bool hangUp = false;
        {
            // The device is looked up for each request, so leave() and changed fields reach open
            // connections. The reply is built under the lock and sent after it, so a slow client
            // does not hold up the others.
            std::lock_guard<std::mutex> lock(m_mutex);
            Device *device = find(QString::fromStdString(serial));
            if (!device || !device->present) {
                hangUp = true;
            } else if (op == QLatin1String("login") && userId < 0) {
                const QString user = request.value(QLatin1String("user")).toString();
                const QString password = device->info.value(QLatin1String("password")).toString();
                const QByteArray secret = user == QLatin1String("TA_LOCAL_USER") ? localUserPassword(password)
                                                                                 : password.toUtf8();
                QMessageAuthenticationCode code(QCryptographicHash::Sha256, secret);
                // The proof is taken over the 32 hex characters as sent in the greeting, not over
                // the 16 raw bytes.
                code.addData(nonceHex);
                // A name that is not listed gets the same reply as a wrong proof.
                const bool known = device->info.value(QLatin1String("users")).toArray().contains(user);
                if (known && request.value(QLatin1String("proof")).toString().toLatin1() == code.result().toHex()) {
                    // The counter is shared by all devices and changed under the lock, so no two
                    // logins get the same number.
                    userId = m_nextUserId++;
                    ++device->sessions;
                    reply = QJsonObject{{"status", 0}, {"userId", userId}};
                }
            } else if (op == QLatin1String("getconfig") && userId >= 0) {
                // A copy, so the removals below do not touch the device's own record.
                QJsonObject config = device->info;
                config.remove(QStringLiteral("password"));
                config.remove(QStringLiteral("users"));
                config.remove(QStringLiteral("company"));
                config.insert(QStringLiteral("firmware"), QStringLiteral("V5.7.3 build 260101"));
                reply = QJsonObject{{"status", 0}, {"config", config}};
            } else if (op == QLatin1String("logout")) {
                reply = QJsonObject{{"status", 0}};
                hangUp = true;
            }
        }
        if (hangUp) {
            // A logout is answered before the connection closes, with status 1 if the device is
            // away. For any other request an absent device just hangs up.
            if (op == QLatin1String("logout"))
                sendLine(socket, reply);
            return finish();
        }
        if (!sendLine(socket, reply))
            return finish();
    }
}
