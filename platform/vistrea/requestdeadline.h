#pragma once

// The deadline of one whole request, not of each read: a service that
// trickles its answer, a byte now and then, never trips a read time-out and
// would hold the caller (and the token lease around its call) as long as it
// likes. At the deadline, cut() runs on the deadlines' thread, one for the
// process, and again every 50 ms until the request ends: a cut that came
// while the request had no connection yet is then not lost. cut() must make
// the request fail soon (httplib::Client::stop(), StreamConnection::stop()).
//
// Arm it before the request and let it go after; once the destructor has
// returned, no cut() runs any more. Any thread, but not from inside cut().

#include <chrono>
#include <functional>

namespace vistrea {

class RequestDeadline
{
public:
    RequestDeadline(std::chrono::milliseconds limit, std::function<void()> cut);
    ~RequestDeadline();

    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

    // The time is up (the request failed for it, or is about to).
    bool passed() const;
    // Time left, at least 1 ms (time-outs of 0 mean "none" to the clients).
    std::chrono::milliseconds left() const;

    struct Entry;

private:
    Entry* m_entry;
};

} // namespace vistrea
