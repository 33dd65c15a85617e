#pragma once

#include "imutex.h"
#include "tavlodevicediscover.h"

#include <map>
#include <string>
#include <vector>

// The device store: one 500-byte record per device under its short serial,
// the short serials in the order they arrived, the engine's start and stop,
// and the change of a device's network parameters. One per process.
//
// OnDeviceFound runs on the engine's thread, everything else on the callers';
// the map lock guards the records, the list lock the arrival list, and no
// path holds both. Events go out with neither held.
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

    std::map<std::string, DISCOVER_DEVICE_INFO> m_devices; // guarded by m_mapLock
    std::vector<std::string> m_arrival;                    // guarded by m_listLock
    i_mutex m_mapLock;
    i_mutex m_listLock;
    int m_running = 0;
    EventCallBack m_callback = nullptr;
    void* m_user = nullptr;
    int m_pauseMs = 200;
};
