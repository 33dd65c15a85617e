#pragma once

#include <QJsonObject>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Update packages the simulator serves, put there by tests, each with knobs
// that make its serving misbehave: cut the connection or stall after some
// bytes of a reply (for the first few replies or all), pace the bytes, ignore
// Range, or send no length. Any thread may call.
class SimPackages
{
public:
    struct Knobs
    {
        long long cutAfter = -1;   // close after this many body bytes of a reply
        int cutTimes = 0;          // replies cut; 0 = all
        long long stallAfter = -1; // stop sending after this many bytes until the client goes
        int stallTimes = 0;        // replies stalled; 0 = all
        long long pace = 0;        // bytes per second; 0 = as fast as possible
        bool noRange = false;      // answer Range requests with the whole file
        bool noLength = false;     // chunked, without Content-Length
    };

    // What one reply does.
    struct Serving
    {
        std::shared_ptr<const std::string> data;
        Knobs knobs;
        bool cut = false;
        bool stall = false;
    };

    void put(const std::string &name, std::string bytes, const Knobs &knobs);
    // Counts a request for the package; false when there is none of that name.
    bool take(const std::string &name, const std::string &rangeHeader, Serving *serving);
    void noteClientClosed(const std::string &name);
    // {"requests": n, "ranges": [Range header or ""], "clientClosed": n}
    QJsonObject stats(const std::string &name) const;

private:
    struct Package
    {
        std::shared_ptr<const std::string> data;
        Knobs knobs;
        int requests = 0;
        int cuts = 0;
        int stalls = 0;
        int clientClosed = 0;
        std::vector<std::string> ranges;
    };

    mutable std::mutex m_packagesMutex;
    std::map<std::string, Package> m_packages; // guarded by m_packagesMutex
};
