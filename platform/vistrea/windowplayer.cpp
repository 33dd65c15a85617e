/*
 * Turns a session's events into pictures in one window: the header event opens a decoder port, and
 * the stream events after it feed that port until stop() frees it. The shared state is m_port,
 * where -1 means no decoder; calls on an open port are made under m_portMutex. Stream data that
 * comes before a header is dropped. Once stop() has set m_stopped, it stays set and no later
 * header opens a port.
 */
#include "windowplayer.h"

#include "rendx.h"
#include "vistrealog.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace vistrea {

namespace {
const unsigned int kSourceBuffer = 4 * 1024 * 1024;
}

WindowPlayer::WindowPlayer(VISTREA_HWND window, std::string verifyCode, bool fileMode, bool soundOn)
    : m_window(window)
    , m_verifyCode(std::move(verifyCode))
    , m_fileMode(fileMode)
    , m_soundOn(soundOn)
{
}

WindowPlayer::~WindowPlayer()
{
    stop();
}

void WindowPlayer::onEvent(const SessionEvent& event)
{
    if (m_stopped || event.kind != SessionEvent::Data)
        return;
    if (event.dataType == VISTREA_DATA_HEADER)
        open(event);
    else if (event.dataType == VISTREA_DATA_STREAM)
        input(event);
}

void WindowPlayer::open(const SessionEvent& header)
{
    // Held over the whole opening: a concurrent stop() either waits and then releases the finished
    // port, or has already set m_stopped, and nothing is opened. A second header while a port is
    // open is ignored.
    std::lock_guard<std::mutex> lock(m_portMutex);
    if (m_stopped || m_port >= 0)
        return;
    int port = -1;
    if (!Rendx_GetPort(&port) || port < 0) {
        vlog(4, "window player: no decoder port");
        return;
    }
    Rendx_SetStreamOpenMode(port, m_fileMode ? RENDX_STREAM_FILE : RENDX_STREAM_REALTIME);
    if (!Rendx_OpenStream(port, header.bytes.data(), unsigned(header.bytes.size()), kSourceBuffer)) {
        vlog(4, "window player: the decoder refused the stream (%d)", Rendx_GetLastError(port));
        Rendx_FreePort(port);
        return;
    }
    // The decoder is handed all 128 bytes, so the buffer starts zeroed and at most 127 characters
    // are copied; the last byte stays 0.
    char key[128] = {};
    std::strncpy(key, m_verifyCode.c_str(), sizeof key - 1);
    Rendx_SetSecretKey(port, 1, key, 128);
    Rendx_Play(port, RENDX_HWND(m_window));
    if (m_soundOn)
        Rendx_PlaySound(port);
    // Set only after the stream opened; the failure paths leave -1, so a later header can try
    // again.
    m_port = port;
}

void WindowPlayer::input(const SessionEvent& data)
{
    // The decoder keeps nothing of a block it has no room for: wait until it
    // has, which also paces a playback by the pictures shown.
    for (;;) {
        {
            // Taken anew for each attempt and released before the sleep, so that stop(), pause()
            // and setSound() can get in while the decoder is full.
            std::lock_guard<std::mutex> lock(m_portMutex);
            if (m_stopped || m_port < 0)
                return;
            if (Rendx_InputData(m_port, data.bytes.data() + data.offset, unsigned(data.bytes.size() - data.offset)))
                return;
            // Only a full buffer is worth a retry; on another error the block is dropped.
            if (Rendx_GetLastError(m_port) != RENDX_ERR_BUFFER_FULL)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void WindowPlayer::stop()
{
    // Set before taking the lock, so an input() waiting for room gives up at its next attempt. A
    // repeated stop() finds m_port at -1 and does nothing.
    m_stopped = true;
    std::lock_guard<std::mutex> lock(m_portMutex);
    if (m_port < 0)
        return;
    Rendx_Stop(m_port);
    Rendx_CloseStream(m_port);
    Rendx_FreePort(m_port);
    m_port = -1;
}

void WindowPlayer::pause(bool paused)
{
    std::lock_guard<std::mutex> lock(m_portMutex);
    if (m_port >= 0)
        Rendx_Pause(m_port, paused ? 1 : 0);
}

void WindowPlayer::setSound(bool on)
{
    // Remembered even without a port: open() reads it when the header arrives.
    m_soundOn = on;
    std::lock_guard<std::mutex> lock(m_portMutex);
    if (m_port < 0)
        return;
    if (on)
        Rendx_PlaySound(m_port);
    else
        Rendx_StopSound();
}

bool WindowPlayer::shownTime(VISTREA_OSD_TIME* time) const
{
    std::lock_guard<std::mutex> lock(m_portMutex);
    RENDX_SYSTEM_TIME t{};
    if (m_port < 0 || !Rendx_GetSystemTime(m_port, &t))
        return false;
    time->year = int(t.dwYear);
    time->month = int(t.dwMon);
    time->day = int(t.dwDay);
    time->hour = int(t.dwHour);
    time->minute = int(t.dwMin);
    time->second = int(t.dwSec);
    return true;
}

} // namespace vistrea
