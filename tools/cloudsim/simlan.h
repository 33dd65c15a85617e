#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The simulated LAN: devices each on their own 127.0.0.N, answering the
// discovery engine's inquiries by UDP (platform/ndqp/ndqpwire.h) and the
// device SDK's logins by TCP (one JSON object per line, see simlan.cpp).
//
// A device: "serial", "mac", "ip", "mask", "gateway", "model", "ipv6",
// "ipv6Gateway", "ipv6Prefix", "dhcp", "httpPort", "password", "company",
// "present" (default true), "users" (default ["admin", "TA_LOCAL_USER"]),
// "supportExtShort" (the open platform's capability items; 32 zeros without it).
// Each gets a UDP port and a TCP port ("port") of its own on its address.
// Modes a test can switch on: "normal", "silent" (answers nothing: logins'
// connections are taken and get no word), "malformed", "spoofed" (another
// nonce), "oversized" (a serial of 60 characters), "mute-modify" (answers
// inquiries, not network changes), "mute-login" (answers inquiries, says
// nothing on logins' connections), "no-proof" and "wrong-proof" (report a
// network change as done without a valid proof that they know the password,
// and change nothing). A device with another's "mac" and a password of its own
// plays an impostor of that device.
//
// Threads: one thread serves the UDP sockets and accepts connections, one
// thread per TCP connection; the admin calls come from HTTP threads.
class SimLan
{
public:
    SimLan();
    ~SimLan();
    SimLan(const SimLan &) = delete;
    SimLan &operator=(const SimLan &) = delete;

    bool load(const QJsonArray &devices, QString *error);
    bool start(QString *error);
    void stop();

    // {"targets": "ip:udpPort,...", "devices": [...]} with every device's addresses
    // and what it was sent besides inquiries ("heard": [{"type", "tags"}], the last 32).
    QJsonObject summary() const;
    // false with an error text when there is no such device or the change is refused.
    bool arrive(const QString &serial, QString *error);
    bool leave(const QString &serial, QString *error);
    bool change(const QString &serial, const QJsonObject &fields, QString *error);
    bool setMode(const QString &serial, const QString &mode, QString *error);
    // The device's data (without its password); empty when there is none.
    QJsonObject device(const QString &serial) const;

private:
    struct Device;
    void serveLoop();
    void handleDatagram(Device &device, const char *data, size_t size, const void *from); // m_mutex held
    void serveConnection(int socket, std::string serial);
    void wake();
    Device *find(const QString &serial); // m_mutex held

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Device>> m_devices; // guarded by m_mutex
    std::thread m_thread;
    std::vector<std::thread> m_connections;          // guarded by m_mutex
    std::vector<int> m_openSockets;                  // connection sockets, guarded by m_mutex
    int m_wakePipe[2] = {-1, -1};
    std::atomic<bool> m_stopping {false};
    int m_nextUserId = 1;                            // guarded by m_mutex
};
