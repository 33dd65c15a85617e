#pragma once

// Decodes and draws a session's stream into the window its caller gave
// (through the decoder layer), for callers that pass a window to a start.
// Fed on the session's callback thread; stop, pause and sound from any thread.

#include "callbackdispatcher.h"

#include <atomic>
#include <mutex>
#include <string>

namespace vistrea {

class WindowPlayer
{
public:
    // fileMode: pictures are shown at their recorded pace (playback).
    WindowPlayer(VISTREA_HWND window, std::string verifyCode, bool fileMode, bool soundOn);
    ~WindowPlayer();

    WindowPlayer(const WindowPlayer&) = delete;
    WindowPlayer& operator=(const WindowPlayer&) = delete;

    void onEvent(const SessionEvent& event);
    // Releases the decoder; later events are ignored.
    void stop();
    void pause(bool paused);
    void setSound(bool on);
    // Local time of the picture on screen; false when none is shown.
    bool shownTime(VISTREA_OSD_TIME* time) const;

private:
    void open(const SessionEvent& header);
    void input(const SessionEvent& data);

    const VISTREA_HWND m_window;
    const std::string m_verifyCode;
    const bool m_fileMode;
    mutable std::mutex m_portMutex; // guards m_port and the calls on it
    int m_port = -1;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_soundOn;
};

} // namespace vistrea
