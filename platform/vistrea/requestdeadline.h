#pragma once

// The deadline of one request, not of each read: a service that trickles its
// answer, a byte now and then, never trips a read time-out and would hold the
// caller as long as it likes. Two kinds:
// - a fixed one: the request ends at `limit` (a stream's header);
// - one on progress, as curl's low-speed limit: the request ends when a span
//   went by in which fewer than Progress::bytesPerSpan bytes came (progressed()),
//   or at `ceiling` however it progresses. A slow link that keeps its answer
//   coming goes on; a stalled or trickling one ends within a span.
// When it is due, cut() runs on the deadlines' thread, one for the process,
// and again every 50 ms until the request ends: a cut that came while the
// request had no connection yet is then not lost. cut() must make the request
// fail soon (httplib::Client::stop(), StreamConnection::stop()).
//
// Arm it before the request and let it go after; once the destructor has
// returned, no cut() runs any more. Any thread, but not from inside cut();
// progressed() only from the request's own thread.

#include <chrono>
#include <cstddef>
#include <functional>

namespace vistrea {

class RequestDeadline
{
public:
    struct Progress {
        std::chrono::milliseconds span;
        size_t bytesPerSpan;
    };

    RequestDeadline(std::chrono::milliseconds limit, std::function<void()> cut);
    RequestDeadline(std::chrono::milliseconds ceiling, Progress progress, std::function<void()> cut);
    ~RequestDeadline();

    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

    // This many bytes of the answer came.
    void progressed(size_t bytes);

    // The time is up (the request failed for it, or is about to).
    bool passed() const;
    // Passed for want of progress, not at the ceiling or the fixed limit.
    bool stalled() const;
    // Time left until it is due if nothing more comes, at least 1 ms
    // (time-outs of 0 mean "none" to the clients).
    std::chrono::milliseconds left() const;

    struct Entry;

private:
    Entry* m_entry;
};

} // namespace vistrea
