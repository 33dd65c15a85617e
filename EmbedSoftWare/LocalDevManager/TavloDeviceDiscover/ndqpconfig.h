#pragma once

#include "imutex.h"
#include "tavlodevicediscover.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The device store: one 500-byte record per device under its short serial,
// the short serials in the order they arrived, the engine's start and stop,
// and the change of a device's network parameters. One per process.
//
// OnDeviceFound runs on the engine's thread, everything else on the callers';
// the map lock guards the records, the list lock the arrival list, and no
// path holds both. Events go out with neither held.
//
// The event callback and its user value are set and read together, so an
// event always goes out through a matched pair; SetCallBack returns once no
// event through the pair it replaced is still under way on another thread
// (one under way on the calling thread, which called it from inside the
// callback, ends after it), so nothing reaches a replaced pair after that.
class CNdqpConfig
{
public:
    typedef void (*EventCallBack)(int status, void* user, std::string shortSerial);

    static constexpr int kMaxDevices = 4096;
    // ModifyNetInfo's result when the engine refused without a code of its own.
    static constexpr int kEngineFailed = -2;

    static CNdqpConfig& instance();
    static std::string MakeShortSerial(const std::string& serial);

    void SetCallBack(EventCallBack callback, void* user);
    int IsRunning() const { return m_running; }
    int StartStop(int start);
    void Refresh();
    int GetDevCount();
    int GetDevIndex(const std::string& shortSerial);
    bool DeviceIsExist(const std::string& shortSerial);
    int GetDevInfo(int index, void* buffer);
    int GetDevInfoBySerial(const std::string& shortSerial, void* buffer);
    int ModifyNetInfo(const std::string& shortSerial, const std::string& password, const DISCOVER_NET_INFO& info);
    // On the engine's thread: 0 handled or ignored, -1 an unknown result kind.
    int OnDeviceFound(void* record);

    // Pause after each handled result, so the engine delivers at most a few a second.
    void SetResultPauseMs(int ms) { m_pauseMs = ms; }

private:
    CNdqpConfig() = default;
    void AddToList(const std::string& shortSerial);
    void RemoveFromList(const std::string& shortSerial);
    void Notify(int event, const std::string& shortSerial);

    std::map<std::string, DISCOVER_DEVICE_INFO> m_devices; // guarded by m_mapLock
    std::vector<std::string> m_arrival;                    // guarded by m_listLock
    i_mutex m_mapLock;
    i_mutex m_listLock;
    int m_running = 0;
    std::mutex m_callbackLock; // never held while the callback runs
    std::condition_variable m_callbackDone;
    EventCallBack m_callback = nullptr;  // guarded by m_callbackLock
    void* m_user = nullptr;              // guarded by m_callbackLock
    std::vector<std::thread::id> m_inCallback; // guarded by m_callbackLock: one entry per event under way
    int m_pauseMs = 200;
};
