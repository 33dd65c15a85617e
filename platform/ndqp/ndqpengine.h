#pragma once

#include "ndqp.h"

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The engine behind the NDQP_* calls: one per process. A receiver thread sends
// the inquiries and reads the answers; a delivery thread hands the results to
// the callback one at a time, so a slow callback never makes the receiver miss
// an answer (and count a present device as silent).
class NdqpEngine
{
public:
    static NdqpEngine& instance();

    bool start(NDQP_RESULT_CALLBACK callback, void* user, int* error);
    void stop();
    void clearup();
    bool sendInquiry();
    bool modify(const char* mac, const char* password, const NDQP_NET_PARAM* param, int* error);

    // How many MACs are claimed by an address now (at most kMaxBindings).
    size_t boundCount();
    static constexpr size_t kMaxBindings = 8192;
    // Addresses that may claim one MAC at once; answers from more are dropped.
    static constexpr size_t kMaxClaims = 4;

private:
    struct Device
    {
        NDQP_DEVICE_RECORD record;
        sockaddr_in source {}; // the address whose answer the record holds
        int missed = 0;
        bool seen = false;
    };
    // An address that answers with a MAC, and whether it did since the last round.
    struct Claim
    {
        sockaddr_in address;
        int missed = 0;
        bool seen = false;
    };
    // The addresses that claim a MAC: more than one is a conflict.
    struct Binding
    {
        std::vector<Claim> claims;
    };

    NdqpEngine() = default;
    ~NdqpEngine();

    void receiveLoop();
    void deliverLoop();
    void newRound();                                 // receiver thread
    void handleAnswer(const char* data, size_t size, const sockaddr_in& from); // receiver thread
    // One datagram waiting on the socket, handled; false when none was.
    bool takeAnswer(char* buffer, size_t size); // receiver thread
    bool isKnownSource(const sockaddr_in& from) const; // m_mutex held
    // Binding table changes, m_mutex held.
    void addClaim(const std::string& mac, const sockaddr_in& address);
    void dropClaim(std::map<std::string, Binding>::iterator it, size_t index);
    void dropClaim(const std::string& mac, const sockaddr_in& address);
    void ageBindings();
    // Sets or clears byMacConflict on every record with that MAC and reports each change (result 4).
    void markConflict(const std::string& mac, bool conflict);
    void wake();

    std::mutex m_mutex;
    std::condition_variable m_queueReady;
    // guarded by m_mutex:
    bool m_running = false;
    bool m_stopping = false;
    bool m_inquiryWanted = false;
    NDQP_RESULT_CALLBACK m_callback = nullptr;
    void* m_user = nullptr;
    std::map<std::string, Device> m_devices;        // by full serial
    // By MAC; survives clearup, so that a moved device is asked again. Pruned
    // when its device goes or stops answering, emptied by stop.
    std::map<std::string, Binding> m_bindings;
    std::map<uint64_t, size_t> m_boundAddresses;     // address -> how many MACs it claims
    std::vector<sockaddr_in> m_targets;
    std::set<uint64_t> m_targetKeys;
    uint8_t m_nonce[16] = {};
    std::deque<NDQP_DEVICE_RECORD> m_queue;
    // set by start, read by the threads:
    int m_socket = -1;
    int m_wakePipe[2] = {-1, -1};
    int m_intervalMs = 10000;
    std::thread m_receiver;
    std::thread m_deliverer;
    std::mutex m_lifecycleMutex; // start/stop
};
