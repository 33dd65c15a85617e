#pragma once

// DecodeGroup: the picture decodes made for one receiver (a row, a card, a
// window), within the group of its page (the receiver's parent: the rows
// of a list, the cards of a view). Work for a receiver that has gone is
// dropped before it starts and stopped where it runs (the decoders ask
// between rows and scans); what the live receivers of one page spend on
// the CPU together is bounded (kPageCpuMs), whatever each picture may
// take: a page of pictures that each stay just within the reader's limit
// cannot keep the machine busy for minutes. A receiver that goes takes
// what it spent out of its page's account.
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
    // What the decodes of one page's receivers may take of the CPU together.
    static constexpr int kPageCpuMs = 10000;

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
    // CPU time one of its decodes has spent; false once the page's limit
    // has been reached (or the group has ended).
    bool charge(qint64 cpuNs);
    // The page's limit has been reached.
    bool spent() const;
    // What the page's live receivers have spent (or this page's, for a page).
    qint64 spentMs() const;

private:
    const std::shared_ptr<DecodeGroup> m_page;
    const qint64 m_limitNs; // 0: the page's
    mutable std::mutex m_mutex;
    std::atomic<bool> m_ended{false};
    std::atomic<qint64> m_spentNs{0};
};
