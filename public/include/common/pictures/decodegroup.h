#pragma once

// DecodeGroup: the picture decodes made for one receiver (a row, a card, a
// window), within the group of its page (the receiver's parent: the rows
// of a list, the cards of a view). Work for a receiver that has gone is
// dropped before it starts and stopped where it runs (the decoders ask
// between rows and scans). What the costly decodes of one page's receivers
// (those outside the usual lane) take of the CPU is bounded as a rate:
// kPageCpuMs at a time, which comes back over kPageRefillMs on the clock,
// so that a page of pictures that each stay just within the reader's
// limit cannot keep the machine busy for minutes, while a page looked at
// all day keeps decoding. A decode in the usual lane is bounded on its
// own (it leaves the lane once it costs more than a camera's picture) and
// is never refused for what the costly ones spent.
//
// Ended from the GUI thread; asked and charged from any thread.

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>

class QObject;

class DecodeGroup
{
public:
    // What the costly decodes of one page may take of the CPU at a time,
    // and the time on the clock in which that much comes back.
    static constexpr int kPageCpuMs = 10000;
    static constexpr int kPageRefillMs = 60000;
    // Milliseconds on a monotonic clock.
    using WallSource = qint64 (*)();

    // A page's group (no page above it), with that limit; or a receiver's
    // within page, bounded by the page's.
    explicit DecodeGroup(qint64 cpuLimitMs = kPageCpuMs);
    explicit DecodeGroup(std::shared_ptr<DecodeGroup> page);
    ~DecodeGroup();
    DecodeGroup(const DecodeGroup&) = delete;
    DecodeGroup& operator=(const DecodeGroup&) = delete;

    // The group of receiver's decodes, in the group of its parent's
    // receivers: each made on the first ask and ended when its object is
    // destroyed. GUI thread.
    static std::shared_ptr<DecodeGroup> Of(QObject* receiver);

    // The receiver has gone: what is queued is dropped, what runs stops.
    void end();
    // It or its page has ended.
    bool ended() const;
    // CPU time one of its costly decodes has spent; false once the page
    // has none left just now (or the group has ended).
    bool charge(qint64 cpuNs);
    // The page has no CPU time left for costly decodes just now.
    bool spent() const;
    // What the page's costly decodes have spent and not yet got back.
    qint64 spentMs() const;

    // The clock that gives the page's time back (tests); nullptr: the system's monotonic one.
    static void SetWallSource(WallSource source);

private:
    DecodeGroup& page();
    const DecodeGroup& page() const;
    // What is left spent now, the time given back since the last look taken off. Under m_mutex.
    qint64 spentNowNs() const;

    const std::shared_ptr<DecodeGroup> m_page;
    const qint64 m_limitNs; // 0: the page's
    mutable std::mutex m_mutex;
    std::atomic<bool> m_ended{false};
    mutable qint64 m_spentNs = 0;
    mutable qint64 m_lookedMs = -1;
};
