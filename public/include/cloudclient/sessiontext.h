#pragma once

// One module-wide 8-bit text of the session (server address or a token).
// The GUI thread writes the tokens (construction string, the host's update,
// a refresh reply) while play engines read them on their worker threads, so
// every access copies under a lock. Any thread may call any member.

#include <mutex>
#include <string>

class CSessionText
{
public:
    CSessionText() = default;
    CSessionText(const CSessionText &) = delete;
    CSessionText &operator=(const CSessionText &) = delete;

    std::string get() const;
    void set(const std::string &value);
    bool empty() const;

    operator std::string() const { return get(); }
    CSessionText &operator=(const std::string &value)
    {
        set(value);
        return *this;
    }

private:
    mutable std::mutex m_valueMutex;
    std::string m_value; // guarded by m_valueMutex
};
