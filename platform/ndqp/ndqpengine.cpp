/*
 * Runs discovery on two threads: one sends inquiries and takes in answers, the other hands results
 * to the callback. A round ages what is known, draws a new nonce and sends; an answer that passes
 * the checks updates the device by serial and the claim on its MAC by address, and news goes into
 * a queue for the delivering thread. modify() works on its caller's thread with a socket of its
 * own and uses the claims to find the device. m_mutex guards devices, claims, nonce and queue; it
 * is not recursive, and the claim helpers expect it to be held.
 */
#include "ndqpengine.h"

#include "ndqpwire.h"
#include "writablepaths.h"
#include "xlogr.h"

#include <QByteArray>
#include <QMessageAuthenticationCode>
#include <QSettings>
#include <QStringList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Shared by devices and claims, so that both age at the same pace.
constexpr int kMissedLimit = 3;
// Covers the whole exchange of a network change, not each of its two waits.
constexpr int kModifyTimeoutMs = 5000;
constexpr size_t kMaxDevices = 8192;

// Fills the nonce four bytes at a time, so its size must be a multiple of 4: 16 bytes take four
// draws. The random device is per thread because the receiving thread and the callers of modify()
// both come here.
void randomNonce(uint8_t* out)
{
    thread_local std::random_device device;
    for (size_t i = 0; i < ndqpwire::kNonceSize; i += 4) {
        const uint32_t v = device();
        std::memcpy(out + i, &v, 4);
    }
}

// Takes a numeric IPv4 address and a port from 1 to 65535; a host name is not resolved. out is
// written only on success.
bool parseTarget(const QString& item, sockaddr_in* out)
{
    const int colon = item.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint port = item.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return false;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, item.left(colon).trimmed().toLatin1().constData(), &addr.sin_addr) != 1)
        return false;
    *out = addr;
    return true;
}

std::vector<sockaddr_in> readTargets()
{
    QString text = QString::fromLocal8Bit(qgetenv("NDQP_TARGETS"));
    if (text.trimmed().isEmpty()) {
        const QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
        // QSettings reads an unquoted value with commas as a list, so the items are joined again
        // before the common split below.
        text = settings.value(QStringLiteral("Ndqp/Targets")).toStringList().join(QLatin1Char(','));
    }
    std::vector<sockaddr_in> targets;
    for (const QString& item : text.split(QRegExp(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        sockaddr_in addr;
        if (parseTarget(item, &addr))
            targets.push_back(addr);
    }
    return targets;
}

// The environment wins when it holds a number, even one out of range: 20 there gives 10000, not
// the value of the settings. 50 is the smallest interval taken.
int readInterval()
{
    bool ok = false;
    int ms = qEnvironmentVariableIntValue("NDQP_INTERVAL_MS", &ok);
    if (!ok) {
        const QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
        ms = settings.value(QStringLiteral("Ndqp/IntervalMs"), 10000).toInt(&ok);
    }
    return ok && ms >= 50 ? ms : 10000;
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Packs address and port into one integer that can serve as a key, the address above the 16 bits
// of the port: address 1 with port 2 gives 0x10002. addressOf() undoes it, so the two must change
// together.
uint64_t addressKey(const sockaddr_in& a)
{
    return (uint64_t(ntohl(a.sin_addr.s_addr)) << 16) | ntohs(a.sin_port);
}

sockaddr_in addressOf(uint64_t key)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(uint32_t(key >> 16));
    a.sin_port = htons(uint16_t(key & 0xffff));
    return a;
}

std::string addressText(const sockaddr_in& a)
{
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof(ip));
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

// Constant-time comparison of two byte strings of the same length.
bool sameBytes(const char* a, const char* b, size_t n)
{
    unsigned char diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

// Copies a text field into its slot; false when it does not fit with its NUL.
bool putText(const std::string* value, char* slot, size_t width)
{
    if (!value)
        return true;
    if (value->size() >= width || value->find('\0') != std::string::npos)
        return false;
    std::memcpy(slot, value->data(), value->size());
    return true;
}

int sendTo(int socket, const std::string& datagram, const sockaddr_in& to)
{
    return int(::sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                        sizeof(to)));
}

// Waits for a datagram of the given type and nonce on a connected socket.
bool awaitReply(int socket, uint8_t type, const uint8_t* nonce, std::chrono::steady_clock::time_point deadline,
                ndqpwire::Message* reply)
{
    // One byte above the limit, so that a datagram that is too long shows a length above the limit
    // instead of being cut to fit it.
    char buffer[ndqpwire::kMaxDatagram + 1];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fd {socket, POLLIN, 0};
        if (::poll(&fd, 1, int(left)) <= 0)
            continue;
        const ssize_t n = ::recv(socket, buffer, sizeof(buffer), 0);
        if (n <= 0)
            continue;
        if (ndqpwire::decode(buffer, size_t(n), reply) && reply->type == type
            && std::memcmp(reply->nonce, nonce, ndqpwire::kNonceSize) == 0)
            return true;
    }
}

} // namespace

NdqpEngine& NdqpEngine::instance()
{
    static NdqpEngine engine;
    return engine;
}

// The threads must be joined before their std::thread members go; destroying a joinable one ends
// the process.
NdqpEngine::~NdqpEngine()
{
    stop();
}

bool NdqpEngine::start(NDQP_RESULT_CALLBACK callback, void* user, int* error)
{
    // Held for the whole call, as in stop(), so that a start and a stop never interleave. m_mutex
    // alone cannot do this, because stop() has to release it while it joins.
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running) {
            *error = NDQP_ERR_ALREADY;
            return false;
        }
    }
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0 || ::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (sock >= 0)
            ::close(sock);
        *error = NDQP_ERR_NETWORK;
        return false;
    }
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(sock, reinterpret_cast<sockaddr*>(&any), sizeof(any));
    m_socket = sock;
    // Interval and targets are read here only, so a changed setting takes effect at the next
    // start.
    m_intervalMs = readInterval();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_targets = readTargets();
        m_targetKeys.clear();
        for (const sockaddr_in& t : m_targets)
            m_targetKeys.insert(addressKey(t));
        m_callback = callback;
        m_user = user;
        m_running = true;
        m_stopping = false;
        m_inquiryWanted = true;
        m_devices.clear();
        m_queue.clear();
    }
    // The threads start last, since they use the socket, the pipe and the state set above without
    // waiting for them.
    m_receiver = std::thread(&NdqpEngine::receiveLoop, this);
    m_deliverer = std::thread(&NdqpEngine::deliverLoop, this);
    return true;
}

void NdqpEngine::stop()
{
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return;
        // Set under the mutex, so that the delivering thread cannot test it, find it false and go
        // to sleep after the notification has passed. Results still queued are discarded.
        m_stopping = true;
        m_queue.clear();
    }
    wake();
    m_queueReady.notify_all();
    // m_mutex is free here because both threads need it to see m_stopping. A callback under way is
    // waited for, so none runs after stop() returns.
    m_receiver.join();
    m_deliverer.join();
    ::close(m_socket);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    m_socket = m_wakePipe[0] = m_wakePipe[1] = -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_devices.clear();
    m_bindings.clear();
    m_boundAddresses.clear();
    m_callback = nullptr;
}

// The claims on MACs stay: the addresses are still asked in the next round, their answers are
// still accepted, and modify() still finds its device.
void NdqpEngine::clearup()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices.clear();
    m_queue.clear();
}

// Only leaves a request; the receiving thread sends. Several requests made before it looks become
// one round.
bool NdqpEngine::sendInquiry()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running || m_stopping)
            return false;
        m_inquiryWanted = true;
    }
    wake();
    return true;
}

// The pipe does not block: when it is full the write fails, and the bytes already in it wake the
// loop just as well.
void NdqpEngine::wake()
{
    const char byte = 1;
    if (m_wakePipe[1] >= 0)
        (void)!::write(m_wakePipe[1], &byte, 1);
}

void NdqpEngine::receiveLoop()
{
    using clock = std::chrono::steady_clock;
    auto nextRound = clock::now();
    char buffer[ndqpwire::kMaxDatagram + 1];
    for (;;) {
        bool roundNow = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return;
            roundNow = m_inquiryWanted || clock::now() >= nextRound;
            // Cleared in the same locked step that reads it, so a request that comes while the
            // round is being sent is kept for the next pass.
            m_inquiryWanted = false;
        }
        if (roundNow) {
            newRound();
            // Counted from the end of the round, and a requested round also puts off the next
            // regular one by a full interval.
            nextRound = clock::now() + std::chrono::milliseconds(m_intervalMs);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextRound - clock::now()).count();
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, int(left > 0 ? left : 0)) <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            // Emptied completely, or the next poll would return at once. The loop ends because
            // reading an empty non-blocking pipe fails.
            while (::read(m_wakePipe[0], drain, sizeof(drain)) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            while (takeAnswer(buffer, sizeof(buffer))) {
            }
        }
    }
}

// Closes the previous round and opens the next. Every round counts for ageing, also one asked for
// by sendInquiry(). It locks m_mutex itself and must be called without it.
void NdqpEngine::newRound()
{
    std::vector<sockaddr_in> destinations;
    std::string datagram;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_devices.begin(); it != m_devices.end();) {
            Device& device = it->second;
            if (device.seen) {
                // With an interval of 10000 ms, a device that falls silent is found unseen at the
                // next three checks, missed going 1, 2, 3, and is reported gone about 30 s after
                // the first inquiry it left unanswered.
                device.missed = 0;
            } else if (++device.missed >= kMissedLimit) {
                NDQP_DEVICE_RECORD gone = device.record;
                gone.nResult = 3;
                m_queue.push_back(gone);
                // Copied before the erase, which ends the life of device. dropClaim() may then
                // queue a conflict change for other devices with this MAC, but it neither adds nor
                // removes devices, so the iterator stays good.
                const sockaddr_in source = device.source;
                it = m_devices.erase(it);
                if (gone.szMac[0])
                    dropClaim(gone.szMac, source);
                continue;
            }
            device.seen = false;
            ++it;
        }
        ageBindings();
        // Comes after the ageing and under the same lock: from here on a late answer to the
        // previous inquiry no longer matches and cannot count for the new round.
        randomNonce(m_nonce);
        ndqpwire::Message inquiry;
        inquiry.type = ndqpwire::Inquiry;
        std::memcpy(inquiry.nonce, m_nonce, sizeof(m_nonce));
        datagram = ndqpwire::encode(inquiry);
        destinations = m_targets;
        // Bound addresses that are targets as well are left out, so that they are not asked twice.
        for (const auto& bound : m_boundAddresses)
            if (!m_targetKeys.count(bound.first))
                destinations.push_back(addressOf(bound.first));
    }
    m_queueReady.notify_all();
    // Many devices answer at once: take in the answers of each batch before
    // asking the next, so that the socket's buffer does not overflow.
    constexpr size_t kBatch = 32;
    char buffer[ndqpwire::kMaxDatagram + 1];
    for (size_t i = 0; i < destinations.size(); ++i) {
        sendTo(m_socket, datagram, destinations[i]);
        // With 70 destinations it pauses after 32 and after 64; the answers to the last 6 are left
        // to receiveLoop(). No pause follows the final send, even when it completes a batch.
        if ((i + 1) % kBatch != 0 || i + 1 == destinations.size())
            continue;
        pollfd fd = {m_socket, POLLIN, 0};
        // Moves on once 5 ms pass without an answer.
        while (::poll(&fd, 1, 5) > 0 && takeAnswer(buffer, sizeof(buffer))) {
        }
    }
}

bool NdqpEngine::takeAnswer(char* buffer, size_t size)
{
    sockaddr_in from {};
    socklen_t fromLen = sizeof(from);
    // Never waits, so the loops that call this end when the socket is empty. An empty datagram
    // still returns true, and the ones behind it are read.
    const ssize_t n = ::recvfrom(m_socket, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0)
        return false;
    handleAnswer(buffer, size_t(n), from);
    return true;
}

bool NdqpEngine::isKnownSource(const sockaddr_in& from) const
{
    const uint64_t key = addressKey(from);
    return m_targetKeys.count(key) != 0 || m_boundAddresses.count(key) != 0;
}

// Expects m_mutex held, the limits checked and no claim of this address on this MAC yet. One
// address may claim several MACs, so m_boundAddresses counts the claims per address.
void NdqpEngine::addClaim(const std::string& mac, const sockaddr_in& address)
{
    Claim claim;
    claim.address = address;
    claim.seen = true;
    m_bindings[mac].claims.push_back(claim);
    ++m_boundAddresses[addressKey(address)];
}

// The address stops being a known source when its last claim goes. Once the last claim on the MAC
// goes, the binding is erased and the iterator must not be used again.
void NdqpEngine::dropClaim(std::map<std::string, Binding>::iterator it, size_t index)
{
    std::vector<Claim>& claims = it->second.claims;
    auto counted = m_boundAddresses.find(addressKey(claims[index].address));
    if (counted != m_boundAddresses.end() && --counted->second == 0)
        m_boundAddresses.erase(counted);
    claims.erase(claims.begin() + long(index));
    if (claims.empty()) {
        m_bindings.erase(it);
    } else if (claims.size() == 1) {
        const std::string mac = it->first;
        markConflict(mac, false);
    }
}

void NdqpEngine::dropClaim(const std::string& mac, const sockaddr_in& address)
{
    auto it = m_bindings.find(mac);
    if (it == m_bindings.end())
        return;
    for (size_t i = 0; i < it->second.claims.size(); ++i) {
        if (sameAddress(it->second.claims[i].address, address)) {
            dropClaim(it, i);
            return;
        }
    }
}

void NdqpEngine::ageBindings()
{
    for (auto it = m_bindings.begin(); it != m_bindings.end();) {
        auto current = it++; // dropping its last claim erases it
        std::vector<Claim>& claims = current->second.claims;
        // Backwards, because dropClaim() erases from the vector: what moves down into the gap has
        // already been handled.
        for (size_t i = claims.size(); i-- > 0;) {
            Claim& claim = claims[i];
            if (claim.seen) {
                claim.seen = false;
                claim.missed = 0;
            } else if (++claim.missed >= kMissedLimit) {
                // Read before the drop, since dropping the last claim destroys the binding and the
                // vector claims refers to.
                const bool last = claims.size() == 1;
                dropClaim(current, i);
                if (last)
                    break;
            }
        }
    }
}

void NdqpEngine::markConflict(const std::string& mac, bool conflict)
{
    const uint8_t flag = conflict ? 1 : 0;
    bool reported = false;
    for (auto& entry : m_devices) {
        NDQP_DEVICE_RECORD& record = entry.second.record;
        // Records that already carry the flag are passed over, so each one is reported only when
        // its state really changes.
        if (record.byMacConflict == flag || mac != record.szMac)
            continue;
        record.byMacConflict = flag;
        NDQP_DEVICE_RECORD changed = record;
        // Set on the queued copy only; the stored record keeps its own result code.
        changed.nResult = 4;
        m_queue.push_back(changed);
        reported = true;
    }
    if (reported)
        m_queueReady.notify_all();
}

// Counts MACs with at least one claim, not addresses or devices. Takes m_mutex itself.
size_t NdqpEngine::boundCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bindings.size();
}

// Parses and checks the fields before taking the lock, then updates claim and device in one locked
// step, so that record, conflict flag and queue agree.
void NdqpEngine::handleAnswer(const char* data, size_t size, const sockaddr_in& from)
{
    ndqpwire::Message answer;
    if (!ndqpwire::decode(data, size, &answer) || answer.type != ndqpwire::Answer)
        return;

    NDQP_DEVICE_RECORD record;
    // The zeros end the texts putText() copies, and they make the reserved bytes equal, which the
    // byte comparison of whole records below relies on.
    std::memset(&record, 0, sizeof(record));
    const std::string* serial = answer.field(ndqpwire::Serial);
    if (!serial || serial->empty())
        return;
    if (!putText(serial, record.szSerial, sizeof(record.szSerial))
        || !putText(answer.field(ndqpwire::Mac), record.szMac, sizeof(record.szMac))
        || !putText(answer.field(ndqpwire::IPv4), record.szIPv4, sizeof(record.szIPv4))
        || !putText(answer.field(ndqpwire::Mask), record.szMask, sizeof(record.szMask))
        || !putText(answer.field(ndqpwire::Gateway), record.szGateway, sizeof(record.szGateway))
        || !putText(answer.field(ndqpwire::Model), record.szModel, sizeof(record.szModel))
        || !putText(answer.field(ndqpwire::IPv6), record.szIPv6, sizeof(record.szIPv6))
        || !putText(answer.field(ndqpwire::IPv6Gateway), record.szIPv6Gateway, sizeof(record.szIPv6Gateway)))
        return;
    uint32_t port = 0;
    uint16_t httpPort = 0;
    // A missing port stays 0, while one that is present but malformed drops the whole answer.
    if (const std::string* v = answer.field(ndqpwire::Port); v && !ndqpwire::readU32(v, &port))
        return;
    if (const std::string* v = answer.field(ndqpwire::HttpPort); v && !ndqpwire::readU16(v, &httpPort))
        return;
    for (uint8_t tag : {ndqpwire::IPv6Prefix, ndqpwire::Dhcp}) {
        const std::string* v = answer.field(tag);
        if (v && v->size() != 1)
            return;
        if (v)
            (tag == ndqpwire::Dhcp ? record.byDhcp : record.byIPv6Prefix) = uint8_t((*v)[0]);
    }
    record.dwPort = port;
    record.wHttpPort = httpPort;

    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping || std::memcmp(answer.nonce, m_nonce, sizeof(m_nonce)) != 0 || !isKnownSource(from))
        return;
    auto it = m_devices.find(record.szSerial);
    // At the limit only new serials are turned away; known devices are still updated.
    if (it == m_devices.end() && m_devices.size() >= kMaxDevices)
        return;
    bool conflict = false;
    if (record.szMac[0]) {
        // Every address that answers with a MAC claims it; two claims at once
        // are a conflict that the records show, and no change goes to either.
        auto bound = m_bindings.find(record.szMac);
        if (bound == m_bindings.end()) {
            if (m_bindings.size() >= kMaxBindings)
                return;
            addClaim(record.szMac, from);
        } else {
            std::vector<Claim>& claims = bound->second.claims;
            auto claim = std::find_if(claims.begin(), claims.end(),
                                      [&from](const Claim& c) { return sameAddress(c.address, from); });
            if (claim != claims.end()) {
                claim->seen = true;
            } else {
                // Leaves before the device is touched, so an address beyond the limit changes
                // neither the claims nor the record.
                if (claims.size() >= kMaxClaims)
                    return;
                const std::string holder = addressText(claims.front().address);
                addClaim(record.szMac, from);
                // Only the step from one claim to two starts a conflict; a third address finds the
                // records already marked.
                if (claims.size() == 2) {
                    xlogr_Print(4, "Ndqp", "MAC %s is answered from %s and from %s: a conflict", record.szMac,
                                holder.c_str(), addressText(from).c_str());
                    markConflict(record.szMac, true);
                }
            }
            conflict = claims.size() > 1;
        }
    }
    record.byMacConflict = conflict ? 1 : 0;
    if (it == m_devices.end()) {
        record.nResult = 1;
        Device device;
        device.record = record;
        device.source = from;
        device.seen = true;
        m_devices.emplace(record.szSerial, device);
        m_queue.push_back(record);
    } else {
        Device& device = it->second;
        // Set before the early return below, so an answer from the second address also keeps the
        // device from ageing out.
        device.seen = true;
        device.missed = 0;
        // While its MAC is in conflict, a serial answered from a second
        // address keeps the record of the first: it does not flip between them.
        if (conflict && !sameAddress(device.source, from) && std::strcmp(device.record.szMac, record.szMac) == 0)
            return;
        device.source = from;
        // The result code tells what was last reported and is no property of the device. It is
        // made equal first, or a device reported as new would look changed at its next answer.
        record.nResult = device.record.nResult;
        if (std::memcmp(&record, &device.record, sizeof(record)) == 0)
            return;
        // When the flag and other fields differ at once, the one report is 4; the record in it
        // carries all the new values.
        record.nResult = record.byMacConflict != device.record.byMacConflict ? 4 : 2;
        device.record = record;
        m_queue.push_back(record);
    }
    m_queueReady.notify_all();
}

// Delivers in queue order, one record at a time.
void NdqpEngine::deliverLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_queueReady.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        NDQP_DEVICE_RECORD record = m_queue.front();
        m_queue.pop_front();
        NDQP_RESULT_CALLBACK callback = m_callback;
        void* user = m_user;
        // The callback runs without the lock, so a slow one holds up neither the receiving thread
        // nor other calls. It gets a local copy that lives only as long as the call.
        lock.unlock();
        if (callback)
            callback(&record, user);
        lock.lock();
    }
}

// Finds the one address that claims the MAC, then exchanges challenge, change and result with it.
// m_mutex is held only for the lookup and the final update, so discovery goes on while this waits.
// error is set on each path that returns false.
bool NdqpEngine::modify(const char* mac, const char* password, const NDQP_NET_PARAM* param, int* error)
{
    const std::string macText = mac ? mac : "";
    sockaddr_in device {};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) {
            *error = NDQP_ERR_NOT_STARTED;
            return false;
        }
        auto it = m_bindings.find(macText);
        if (it == m_bindings.end() || it->second.claims.empty()) {
            *error = NDQP_ERR_NO_DEVICE;
            return false;
        }
        // Which of them is the device the user means cannot be told: none is asked.
        if (it->second.claims.size() > 1) {
            xlogr_Print(4, "Ndqp", "MAC %s is answered from %zu addresses: no network change sent", macText.c_str(),
                        it->second.claims.size());
            *error = NDQP_ERR_CONFLICT;
            return false;
        }
        device = it->second.claims.front().address;
    }
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Connecting the UDP socket makes the kernel pass on only datagrams from this address and
    // port. Being a separate socket, it also keeps these replies away from receiveLoop().
    if (sock < 0 || ::connect(sock, reinterpret_cast<sockaddr*>(&device), sizeof(device)) != 0) {
        if (sock >= 0)
            ::close(sock);
        *error = NDQP_ERR_NETWORK;
        return false;
    }
    const QByteArray key(password ? password : "");
    auto hmac = [&key](const std::string& input) {
        const QByteArray digest = QMessageAuthenticationCode::hash(
            QByteArray::fromRawData(input.data(), int(input.size())), key, QCryptographicHash::Sha256);
        return std::string(digest.constData(), size_t(digest.size()));
    };
    auto matches = [](const std::string* got, const std::string& expected) {
        return got && got->size() == expected.size() && sameBytes(got->data(), expected.data(), expected.size());
    };
    // One deadline for both waits: if the challenge takes 3 s, the result has 2 s left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kModifyTimeoutMs);

    // 1. The device proves that it knows the password, over our fresh nonce
    //    and its own address; it learns nothing from the ask but the nonce.
    ndqpwire::Message ask;
    ask.type = ndqpwire::ChallengeAsk;
    randomNonce(ask.nonce);
    ask.add(ndqpwire::Mac, macText);
    const std::string askDatagram = ndqpwire::encode(ask);
    ::send(sock, askDatagram.data(), askDatagram.size(), 0);
    ndqpwire::Message challenge;
    if (!awaitReply(sock, ndqpwire::Challenge, ask.nonce, deadline, &challenge)) {
        ::close(sock);
        *error = NDQP_ERR_TIMEOUT;
        return false;
    }
    const std::string* deviceNonce = challenge.field(ndqpwire::DeviceNonce);
    if (!deviceNonce || deviceNonce->size() != ndqpwire::kNonceSize) {
        ::close(sock);
        *error = NDQP_ERR_REFUSED;
        return false;
    }
    const std::string* deviceProof = challenge.field(ndqpwire::DeviceProof);
    // Both nonces go into the proof, which ties it to this exchange, and the address asked goes in
    // too, so a proof made for another address does not match.
    const std::string expectedDevice = hmac(ndqpwire::proofInput(
        ndqpwire::kDeviceProofLabel, macText, ask.nonce, *deviceNonce,
        ndqpwire::addressBytes(device.sin_addr.s_addr, device.sin_port)));
    if (!matches(deviceProof, expectedDevice)) {
        ::close(sock);
        // Either the password is not this device's or the answer is not the
        // device's: nothing made from the password is sent.
        xlogr_Print(4, "Ndqp", "device at %s did not prove that it knows the password: no network change sent",
                    addressText(device).c_str());
        *error = deviceProof ? NDQP_ERR_PASSWORD : NDQP_ERR_PROOF;
        return false;
    }

    // 2. Our proof and the block, to the device that proved itself only.
    const std::string block(reinterpret_cast<const char*>(param), sizeof(NDQP_NET_PARAM));
    ndqpwire::Message change;
    change.type = ndqpwire::Modify;
    // The nonce of the ask is kept for the change, and awaitReply() finds the result by it.
    std::memcpy(change.nonce, ask.nonce, sizeof(change.nonce));
    change.add(ndqpwire::Mac, macText);
    change.add(ndqpwire::NetBlock, block);
    // The block itself is part of the input, so this proof holds for exactly these parameters.
    change.add(ndqpwire::Hmac,
               hmac(ndqpwire::proofInput(ndqpwire::kClientProofLabel, macText, ask.nonce, *deviceNonce, block)));
    const std::string datagram = ndqpwire::encode(change);
    ::send(sock, datagram.data(), datagram.size(), 0);
    ndqpwire::Message result;
    const bool answered = awaitReply(sock, ndqpwire::ModifyResult, ask.nonce, deadline, &result);
    ::close(sock);
    uint16_t status = 0;
    if (!answered) {
        *error = NDQP_ERR_TIMEOUT;
        return false;
    }
    const std::string* statusField = result.field(ndqpwire::Status);
    if (!ndqpwire::readU16(statusField, &status)) {
        *error = NDQP_ERR_REFUSED;
        return false;
    }
    // Any status but 0 is handed to the caller unchanged as the error code.
    if (status != 0) {
        *error = status;
        return false;
    }
    // 3. A success counts only when the device proves it as well.
    const std::string expectedResult = hmac(
        ndqpwire::proofInput(ndqpwire::kResultProofLabel, macText, ask.nonce, *deviceNonce, *statusField));
    if (!matches(result.field(ndqpwire::Proof), expectedResult)) {
        xlogr_Print(4, "Ndqp", "device at %s reported a network change without a valid proof",
                    addressText(device).c_str());
        *error = NDQP_ERR_PROOF;
        return false;
    }
    // The device now answers at its new address, on the same port.
    sockaddr_in moved = device;
    // One byte longer than the field, so the text ends even when all 16 bytes are used. If it is
    // no IPv4 address, the claim stays where it was.
    char ipv4[sizeof(param->szIPv4) + 1] = {};
    std::memcpy(ipv4, param->szIPv4, sizeof(param->szIPv4));
    if (inet_pton(AF_INET, ipv4, &moved.sin_addr) == 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The old claim goes first, or the same device would hold two and look like a conflict.
        // The new one makes the next round ask the new address and accept its answer.
        dropClaim(macText, device);
        auto it = m_bindings.find(macText);
        // If another address still claims the MAC, because it answered in the meantime, no second
        // claim is added.
        if (it == m_bindings.end())
            addClaim(macText, moved);
    }
    return true;
}
