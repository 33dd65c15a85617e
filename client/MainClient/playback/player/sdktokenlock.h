#pragma once

// The SDK's access token is one value for the whole process, read by the
// call that follows it: whoever sets a camera's token and makes the call
// (the playback engines, the download workers) holds this lock across both,
// so that no other caller swaps the token in between.
//
// Callers of the same token hold it together: none of them changes what the
// others read, and their calls (each waiting for the service) overlap. A
// caller of another token waits until they are done; callers that come after
// it wait behind it, so it is not kept out by a stream of the first token.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class SdkTokenLock
{
public:
    static SdkTokenLock& instance()
    {
        static SdkTokenLock s_lock;
        return s_lock;
    }

    void lock(const std::string& token)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        const uint64_t ticket = m_nextTicket++;
        m_changed.wait(guard, [&] { return ticket == m_serving && (m_holders == 0 || m_token == token); });
        ++m_serving;
        ++m_holders;
        m_token = token;
        // The next in line may share it.
        m_changed.notify_all();
    }

    void unlock()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (--m_holders == 0)
            m_changed.notify_all();
    }

    // Callers waiting to be let in.
    int waiting()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return int(m_nextTicket - m_serving);
    }

    // Holds the lock for one token while it lives.
    class Hold
    {
    public:
        explicit Hold(const std::string& token)
        {
            SdkTokenLock::instance().lock(token);
        }
        ~Hold() { SdkTokenLock::instance().unlock(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };

private:
    SdkTokenLock() = default;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_token;     // of the holders
    int m_holders = 0;
    uint64_t m_nextTicket = 0; // callers are let in in the order they came
    uint64_t m_serving = 0;
};
