#pragma once

// FirstPictureTrace: when each stage of one live start was first reached,
// from the window's request to the window taking the first picture. The
// engine stamps the stages from the threads they happen on (engine, SDK,
// decoder, window); the first stamp of a stage wins until the next start.
// The whole route is written to the log once, as one line, when the window
// has the picture or when the start ended in an error text.
//
// The process counts the starts still on their way to a first picture
// (awaiting): work that can wait, such as the first cover picture and the
// device detail request, waits while a screen of windows is starting, since
// they share the cores.
//
// Any thread.

#include <atomic>
#include <cstdint>
#include <string>

class FirstPictureTrace
{
public:
    enum Stage {
        OpenRequested, // the window asked the engine to start
        OpenReply,     // the SDK's open call returned
        Header,        // the stream header came
        FirstRecord,   // the first stream data came
        FirstInput,    // the decoder took the first data
        FirstPut,      // the first picture was decoded and drawn
        WindowReport,  // the window took the report of the first picture
        StageCount
    };

    FirstPictureTrace() = default;
    ~FirstPictureTrace() { end(); }
    FirstPictureTrace(const FirstPictureTrace&) = delete;
    FirstPictureTrace& operator=(const FirstPictureTrace&) = delete;

    // A new start: every stage empty, OpenRequested now; awaiting until its
    // FirstPut or end.
    void begin();
    // The start is over without a picture (stopped, failed).
    void end();
    // Starts of the process begun and neither put nor ended.
    static int awaiting();
    // A go of starts being made (CWindowStartQueue::Batch): the windows it
    // started first would otherwise see a screen of one, and their deferred
    // work would run beside the starts of the rest of the screen.
    static void openGo();
    static void closeGo();
    // Work that can wait should: another start is on its way to its first
    // picture (ownAwaiting: the caller's start is one of awaiting()), or a go
    // of starts is being made.
    static bool othersStarting(bool ownAwaiting);
    // This start is one of them.
    bool isAwaiting() const { return m_awaiting.load(); }
    // Stamps the stage now unless it has its stamp already; true when this call set it.
    bool mark(Stage stage);
    bool has(Stage stage) const { return m_at[stage].load() != 0; }
    // Milliseconds from OpenRequested to the stage; -1 while it has none.
    double sinceRequest(Stage stage) const;
    // The stage's time on the wall clock (ms since the epoch); 0 while it has none.
    int64_t wallMs(Stage stage) const;

    // "requested 0 reply 12.3 header 14.0 record 14.2 input 14.3 put 25.0
    // report 31.4 at <wall ms of the put>"; a stage without a stamp is "-".
    std::string describe() const;
    static const char* stageName(Stage stage);

private:
    // Nanoseconds on a steady clock, offset by one so that 0 means none.
    std::atomic<int64_t> m_at[StageCount] = {};
    std::atomic<int64_t> m_wallAtRequestMs{0};
    std::atomic<int64_t> m_steadyAtRequestNs{0};
    std::atomic<bool> m_awaiting{false}; // counted in awaiting()
};
