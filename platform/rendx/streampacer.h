#pragma once

// When the pictures of a file-mode stream are due: each at its stream time,
// counted from the picture that started the pacing and scaled by the speed.
//
// Stream times come from the peer and may be anything. A time that goes back,
// stands still, jumps ahead by more than a few seconds, or cannot be counted
// without overflow restarts the pacing from that picture, which is then due
// one frame interval after the picture before: garbage times neither hold a
// port back nor make it race. Only the port's thread uses a pacer.

#include <chrono>
#include <cstdint>

class StreamPacer
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int64_t kStampJumpMs = 5000; // larger steps of stream time restart the pacing
    static constexpr int kMaxSpeedLog2 = 4;       // speeds 1/16 .. 16

    // Frame rate of the stream header (x100): 0 counts as 25, others are kept
    // within 1..120 pictures a second.
    void setFrameRate(int fpsTimes100);
    // The next picture is due at once (play, pause, speed change, reset).
    void restart();
    // When the picture of stream time timeMs is due at speed 2^speedLog2;
    // may restart the pacing. Asking again for the same picture gives the same
    // time until it is shown.
    Clock::time_point due(int64_t timeMs, int speedLog2, Clock::time_point now);
    // The picture of timeMs was shown at now.
    void shown(int64_t timeMs, Clock::time_point now);

    // One frame interval at speed 2^speedLog2.
    Clock::duration frameInterval(int speedLog2) const;

private:
    Clock::time_point restartAfterLast(int64_t timeMs, int speedLog2, Clock::time_point now);

    int64_t m_intervalUs = 40000;

    bool m_based = false; // stream time m_baseStamp is due at m_baseWall
    Clock::time_point m_baseWall;
    int64_t m_baseStamp = 0;

    bool m_hasLast = false; // a picture was shown since the pacing restarted
    Clock::time_point m_lastWall;
    int64_t m_lastStamp = 0;
};
