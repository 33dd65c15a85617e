#pragma once

// The discovery protocol's datagrams, shared by the engine and the simulated
// devices. Every datagram: "NDQP", version 1, type, a 16-byte nonce, then
// fields: tag (1 byte), length (2 bytes, big-endian), value. Numbers inside
// values are big-endian.
//
//   1 inquiry          engine -> targets; nonce fresh per inquiry
//   2 answer           device -> engine; the inquiry's nonce; record fields
//   3 challenge ask    engine -> device; a fresh nonce (the ask nonce); field Mac
//   4 challenge        device -> engine; the ask's nonce; fields DeviceNonce and
//                      DeviceProof = HMAC-SHA256(password, proofInput(device label,
//                      Mac, ask nonce, DeviceNonce, the device's own IPv4 address
//                      and UDP port, 6 bytes))
//   5 modify           engine -> device, sent only once DeviceProof checks out;
//                      the ask's nonce; Mac, NetBlock and Hmac =
//                      HMAC-SHA256(password, proofInput(client label, ..., NetBlock))
//   6 modify result    device -> engine; the modify's nonce; fields Status (0 ok)
//                      and Proof = HMAC-SHA256(password, proofInput(result label,
//                      ..., Status)): a success counts only with a proof that checks out
//
// The device proves first: an impostor that answers for a MAC learns the ask
// nonce and nothing made from the password. The address in the device's proof
// keeps an impostor from passing on the real device's answer as its own. Each
// proof has its own label, so none can be replayed as another.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ndqpwire {

enum Type : uint8_t { Inquiry = 1, Answer = 2, ChallengeAsk = 3, Challenge = 4, Modify = 5, ModifyResult = 6 };

enum Tag : uint8_t {
    Serial = 1, Mac = 2, IPv4 = 3, Mask = 4, Gateway = 5, Port = 6, Model = 7, IPv6 = 8, IPv6Gateway = 9,
    IPv6Prefix = 10, Dhcp = 11, HttpPort = 12,
    DeviceNonce = 20, NetBlock = 21, Hmac = 22, Status = 23, Proof = 24, DeviceProof = 25
};

constexpr size_t kNonceSize = 16;
constexpr size_t kHeaderSize = 4 + 1 + 1 + kNonceSize;
constexpr size_t kMaxDatagram = 2048;

struct Message
{
    uint8_t type = 0;
    uint8_t nonce[kNonceSize] = {};
    std::vector<std::pair<uint8_t, std::string>> fields;

    const std::string* field(uint8_t tag) const
    {
        for (const auto& f : fields)
            if (f.first == tag)
                return &f.second;
        return nullptr;
    }
    void add(uint8_t tag, std::string value) { fields.emplace_back(tag, std::move(value)); }
    void addU16(uint8_t tag, uint16_t v) { add(tag, std::string{char(v >> 8), char(v & 0xff)}); }
    void addU32(uint8_t tag, uint32_t v)
    {
        add(tag, std::string{char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)});
    }
};

inline std::string encode(const Message& m)
{
    std::string out("NDQP\x01", 5);
    out.push_back(char(m.type));
    out.append(reinterpret_cast<const char*>(m.nonce), kNonceSize);
    for (const auto& f : m.fields) {
        out.push_back(char(f.first));
        out.push_back(char((f.second.size() >> 8) & 0xff));
        out.push_back(char(f.second.size() & 0xff));
        out.append(f.second);
    }
    return out;
}

// False for anything that is not a whole, well-formed datagram.
inline bool decode(const char* data, size_t size, Message* m)
{
    if (size < kHeaderSize || size > kMaxDatagram || std::memcmp(data, "NDQP\x01", 5) != 0)
        return false;
    m->type = uint8_t(data[5]);
    std::memcpy(m->nonce, data + 6, kNonceSize);
    m->fields.clear();
    size_t pos = kHeaderSize;
    while (pos < size) {
        if (size - pos < 3)
            return false;
        const uint8_t tag = uint8_t(data[pos]);
        const size_t len = (size_t(uint8_t(data[pos + 1])) << 8) | uint8_t(data[pos + 2]);
        pos += 3;
        if (size - pos < len)
            return false;
        m->fields.emplace_back(tag, std::string(data + pos, len));
        pos += len;
    }
    return true;
}

// What each proof's HMAC is taken over: its label, the MAC, the ask nonce,
// the device nonce and the proof's own tail (address, block or status).
constexpr char kDeviceProofLabel[] = "NDQP/1 device proof";
constexpr char kClientProofLabel[] = "NDQP/1 client proof";
constexpr char kResultProofLabel[] = "NDQP/1 result proof";

inline std::string proofInput(const char* label, const std::string& mac, const uint8_t* askNonce,
                              const std::string& deviceNonce, const std::string& tail)
{
    std::string out(label);
    out.push_back('\0');
    const size_t macSize = mac.size() < 255 ? mac.size() : 255;
    out.push_back(char(macSize));
    out.append(mac, 0, macSize);
    out.append(reinterpret_cast<const char*>(askNonce), kNonceSize);
    out.append(deviceNonce);
    out.append(tail);
    return out;
}

// An IPv4 address and port as they go into the device's proof (both in network order).
inline std::string addressBytes(uint32_t addrNetworkOrder, uint16_t portNetworkOrder)
{
    std::string out(6, '\0');
    std::memcpy(&out[0], &addrNetworkOrder, 4);
    std::memcpy(&out[4], &portNetworkOrder, 2);
    return out;
}

inline bool readU16(const std::string* v, uint16_t* out)
{
    if (!v || v->size() != 2)
        return false;
    *out = uint16_t((uint8_t((*v)[0]) << 8) | uint8_t((*v)[1]));
    return true;
}

inline bool readU32(const std::string* v, uint32_t* out)
{
    if (!v || v->size() != 4)
        return false;
    *out = (uint32_t(uint8_t((*v)[0])) << 24) | (uint32_t(uint8_t((*v)[1])) << 16)
         | (uint32_t(uint8_t((*v)[2])) << 8) | uint8_t((*v)[3]);
    return true;
}

} // namespace ndqpwire
