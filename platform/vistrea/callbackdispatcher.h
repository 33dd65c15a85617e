#pragma once

// The callback thread of one session: everything the session reports (its
// messages and its stream's blocks) is queued here and handed to the
// session's callbacks, one at a time, in order.
//
// Events of a stream carry the stream's generation; once the session stops
// that stream (setGeneration to another value), its queued and later events
// are dropped. Events of generation 0 (stop messages, search results, talk
// and PTZ reports) are always delivered.
//
// Any thread may post and call the setters. close() ends the thread; it waits
// for a running callback unless called on the callback thread itself.

#include "vistreasdk.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vistrea {

struct SessionEvent {
    enum Kind { Message, Data } kind = Message;
    uint64_t generation = 0;
    // Message
    unsigned int msgType = 0;
    unsigned int code = 0;
    bool hasInfo = false;
    std::string info;
    // Data
    int dataType = 0;
    std::string bytes;
    size_t offset = 0;        // the block is bytes[offset, size())
    uint64_t timestampMs = 0; // newest record time in the block, 0 when none
    // Takes the bytes back once the data callback had them (their poster
    // fills them again: no fresh memory per block); empty: they are freed.
    std::function<void(std::string&&)> recycle;

    static SessionEvent message(uint64_t generation, unsigned int type, unsigned int code,
        const std::string* info = nullptr);
    static SessionEvent data(uint64_t generation, int dataType, const char* bytes, size_t length,
        uint64_t timestampMs = 0);
    // Takes the bytes over (a download's MP4 blocks: no copy of them); the
    // block begins at offset.
    static SessionEvent data(uint64_t generation, int dataType, std::string&& bytes, size_t offset,
        uint64_t timestampMs = 0);
};

class CallbackDispatcher
{
public:
    // Posts an event; false when it was dropped (closed, or its generation is
    // no longer the session's). Blocks while the queue holds too much data,
    // or (events with a recycle) a few blocks whose buffers are to come back.
    using Poster = std::function<bool(SessionEvent&&)>;
    // Sees every event about to be delivered, on the callback thread, before
    // the session's callbacks (the SDK's own window drawing).
    using Tap = std::function<void(const SessionEvent&)>;

    CallbackDispatcher(std::string sessionId, VISTREA_MessageCallBack messageCallBack, void* messageUser);
    ~CallbackDispatcher();

    CallbackDispatcher(const CallbackDispatcher&) = delete;
    CallbackDispatcher& operator=(const CallbackDispatcher&) = delete;

    void setDataCallBack(VISTREA_DataCallBack callBack, void* user);
    // The generation whose events are delivered (0: none but generation 0),
    // with the tap for it (may be empty).
    void setGeneration(uint64_t generation, Tap tap = Tap());
    uint64_t generation() const;

    bool post(SessionEvent&& event);
    Poster poster() const;

    // Record time of the newest block delivered of the current generation; 0 when none.
    uint64_t lastTimestampMs() const;

    void close();

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);
    static bool postTo(const std::shared_ptr<State>& state, SessionEvent&& event);

    std::shared_ptr<State> m_state;
};

} // namespace vistrea
