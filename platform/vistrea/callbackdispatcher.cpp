/*
 * Hands a session's events from any number of posting threads to one callback thread through a
 * queue guarded by a single mutex. postTo() checks an event, waits for room if it must and queues
 * it; run() takes events off in order, checks them again and calls the tap, then the callback,
 * then recycle, with the mutex released. Both checks compare the event's generation with the
 * current one, so a change of generation also drops what is already queued. The shared State
 * outlives the dispatcher for as long as its thread or a Poster holds it.
 */
#include "callbackdispatcher.h"

#include "pooledthread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vistrea {

namespace {

// A stalled callback must not make the SDK hold a whole recording in memory;
// stream readers wait instead (and so does the server behind them).
const size_t kMaxQueuedBytes = 32 * 1024 * 1024;
// Blocks whose buffers come back once delivered (a download's MP4 blocks)
// wait for fewer: their poster then fills the same few buffers again instead
// of fresh memory for each block while the callback lags behind.
const size_t kMaxQueuedReturnable = 4;

} // namespace

struct CallbackDispatcher::State {
    const std::string sessionId;
    const VISTREA_MessageCallBack messageCallBack;
    void* const messageUser;

    mutable std::mutex queueMutex;
    std::condition_variable wake;  // the callback thread: an event or close
    std::condition_variable space; // posters: room in the queue, a new generation or close
    std::deque<SessionEvent> queue; // guarded by queueMutex
    size_t queuedBytes = 0;         // guarded by queueMutex
    size_t queuedReturnable = 0;    // events with a recycle; guarded by queueMutex
    uint64_t generation = 0;        // guarded by queueMutex
    Tap tap;                        // guarded by queueMutex
    VISTREA_DataCallBack dataCallBack = nullptr; // guarded by queueMutex
    void* dataUser = nullptr;                    // guarded by queueMutex
    bool closing = false;                        // guarded by queueMutex
    // Atomic because lastTimestampMs() reads it without the mutex.
    std::atomic<uint64_t> lastTimestampMs{0};
    PooledThread thread; // a reused thread (pooledthread.h)
    // Kept apart from thread, which close() moves away, so that postTo() can still recognise the
    // callback thread.
    std::thread::id threadId;

    State(std::string id, VISTREA_MessageCallBack cb, void* user)
        : sessionId(std::move(id))
        , messageCallBack(cb)
        , messageUser(user)
    {
    }
};

SessionEvent SessionEvent::message(uint64_t generation, unsigned int type, unsigned int code, const std::string* info)
{
    SessionEvent e;
    e.kind = Message;
    e.generation = generation;
    e.msgType = type;
    e.code = code;
    // hasInfo keeps a missing text apart from an empty one: the callback gets a null pointer only
    // for the former.
    if (info) {
        e.hasInfo = true;
        e.info = *info;
    }
    return e;
}

SessionEvent SessionEvent::data(uint64_t generation, int dataType, const char* bytes, size_t length,
    uint64_t timestampMs)
{
    SessionEvent e;
    e.kind = Data;
    e.generation = generation;
    e.dataType = dataType;
    if (length > 0)
        e.bytes.assign(bytes, bytes + length);
    e.timestampMs = timestampMs;
    return e;
}

SessionEvent SessionEvent::data(uint64_t generation, int dataType, std::string&& bytes, size_t offset,
    uint64_t timestampMs)
{
    SessionEvent e;
    e.kind = Data;
    e.generation = generation;
    e.dataType = dataType;
    e.bytes = std::move(bytes);
    // The parameter has been moved from, so the size is read from e.bytes. The clamp keeps size()
    // - offset from wrapping in run(): 10 bytes with offset 12 become an empty block at 10.
    e.offset = std::min(offset, e.bytes.size());
    e.timestampMs = timestampMs;
    return e;
}

CallbackDispatcher::CallbackDispatcher(std::string sessionId, VISTREA_MessageCallBack messageCallBack,
    void* messageUser)
    : m_state(std::make_shared<State>(std::move(sessionId), messageCallBack, messageUser))
{
    std::shared_ptr<State> state = m_state;
    // run() takes this mutex first, so no callback can run, and post, before thread and threadId
    // are set.
    std::lock_guard<std::mutex> lock(state->queueMutex);
    state->thread.start([state] { run(state); });
    state->threadId = state->thread.id();
}

CallbackDispatcher::~CallbackDispatcher()
{
    close();
}

void CallbackDispatcher::setDataCallBack(VISTREA_DataCallBack callBack, void* user)
{
    // Both are set under one lock, so run() never pairs a callback with another one's user
    // pointer.
    std::lock_guard<std::mutex> lock(m_state->queueMutex);
    m_state->dataCallBack = callBack;
    m_state->dataUser = user;
}

void CallbackDispatcher::setGeneration(uint64_t generation, Tap tap)
{
    {
        std::lock_guard<std::mutex> lock(m_state->queueMutex);
        m_state->generation = generation;
        m_state->tap = std::move(tap);
        // Reset under the same lock as the generation: run() stores a time only after its check
        // under that lock, so an old block cannot bring its time back.
        m_state->lastTimestampMs = 0;
    }
    // Posters waiting with a block of the former generation wake, find it stale and return false.
    m_state->space.notify_all();
}

uint64_t CallbackDispatcher::generation() const
{
    std::lock_guard<std::mutex> lock(m_state->queueMutex);
    return m_state->generation;
}

bool CallbackDispatcher::post(SessionEvent&& event)
{
    return postTo(m_state, std::move(event));
}

CallbackDispatcher::Poster CallbackDispatcher::poster() const
{
    // Captures the state and not this, so a Poster may be called after the dispatcher is gone; it
    // then returns false.
    std::shared_ptr<State> state = m_state;
    return [state](SessionEvent&& event) { return postTo(state, std::move(event)); };
}

uint64_t CallbackDispatcher::lastTimestampMs() const
{
    return m_state->lastTimestampMs;
}

void CallbackDispatcher::close()
{
    PooledThread thread;
    {
        std::lock_guard<std::mutex> lock(m_state->queueMutex);
        if (m_state->closing)
            return;
        m_state->closing = true;
        // Events dropped here are destroyed without their recycle being called, as are stale ones
        // in run().
        m_state->queue.clear();
        m_state->queuedBytes = 0;
        m_state->queuedReturnable = 0;
        m_state->tap = Tap();
        // Moved out so that the join happens without the mutex; run() needs it to see closing, and
        // joining under it would deadlock.
        thread = std::move(m_state->thread);
    }
    m_state->wake.notify_all();
    m_state->space.notify_all();
    if (!thread.joinable())
        return;
    // From inside a callback: the thread ends once that callback returns; it
    // keeps the state alive by itself.
    if (thread.runsHere())
        thread.detach();
    else
        thread.join();
}

bool CallbackDispatcher::postTo(const std::shared_ptr<State>& state, SessionEvent&& event)
{
    std::unique_lock<std::mutex> lock(state->queueMutex);
    auto stale = [&] { return state->closing || (event.generation != 0 && event.generation != state->generation); };
    // Messages never wait. Nor does the callback thread, since it alone empties the queue and
    // would wait for itself.
    if (event.kind == SessionEvent::Data && std::this_thread::get_id() != state->threadId) {
        const bool returnable = bool(event.recycle);
        // The limit is tested before the block is added, so one block may pass it: with 31 MB
        // queued, a 4 MB block still enters and makes 35 MB.
        state->space.wait(lock, [&] {
            return stale()
                || (state->queuedBytes < kMaxQueuedBytes
                    && (!returnable || state->queuedReturnable < kMaxQueuedReturnable));
        });
    }
    if (stale())
        return false;
    // Counted before the move below empties event.
    state->queuedBytes += event.bytes.size();
    if (event.recycle)
        ++state->queuedReturnable;
    state->queue.push_back(std::move(event));
    lock.unlock();
    state->wake.notify_one();
    return true;
}

void CallbackDispatcher::run(const std::shared_ptr<State>& state)
{
    for (;;) {
        std::unique_lock<std::mutex> lock(state->queueMutex);
        state->wake.wait(lock, [&] { return state->closing || !state->queue.empty(); });
        if (state->closing)
            return;
        SessionEvent event = std::move(state->queue.front());
        state->queue.pop_front();
        state->queuedBytes -= event.bytes.size();
        if (event.recycle)
            --state->queuedReturnable;
        // Wakes all, as posters wait for different things: one woken alone might still lack a
        // returnable slot while another could go on.
        state->space.notify_all();
        if (event.generation != 0 && event.generation != state->generation)
            continue;
        // Copied under the lock, so a setter called during delivery takes effect from the next
        // event.
        const Tap tap = event.generation != 0 ? state->tap : Tap();
        const VISTREA_DataCallBack dataCallBack = state->dataCallBack;
        void* const dataUser = state->dataUser;
        if (event.kind == SessionEvent::Data && event.timestampMs != 0)
            state->lastTimestampMs = event.timestampMs;
        // Callbacks run unlocked and may therefore post, call the setters or close() themselves.
        lock.unlock();

        if (tap)
            tap(event);
        if (event.kind == SessionEvent::Message) {
            if (state->messageCallBack) {
                state->messageCallBack(state->sessionId.c_str(), event.msgType, event.code,
                    event.hasInfo ? event.info.c_str() : nullptr, state->messageUser);
            }
        } else if (dataCallBack) {
            // 100 bytes with offset 8 give 92 bytes from bytes[8]; an empty block is passed as a
            // null pointer and length 0.
            const size_t length = event.bytes.size() - event.offset;
            dataCallBack(event.dataType, length == 0 ? nullptr : &event.bytes[event.offset], unsigned(length),
                dataUser);
        }
        // Last, since the tap and the callback read these bytes; it also runs when no data
        // callback is set.
        if (event.recycle)
            event.recycle(std::move(event.bytes));
    }
}

} // namespace vistrea
