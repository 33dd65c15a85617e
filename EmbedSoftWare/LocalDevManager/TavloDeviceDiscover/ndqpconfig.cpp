/*
 * Turns the engine's device reports into a table that callers read by index or serial, and carries
 * network changes the other way. A report enters through onEngineResult on the engine's thread,
 * OnDeviceFound stores or drops the record, and Notify passes the event to the one registered
 * callback. Records and arrival order sit in two containers whose locks are taken one after the
 * other, so a serial can briefly be in one and not in the other. The callback has to be set before
 * StartStop(1), because an event that finds none is dropped.
 */
#include "ndqpconfig.h"

#include <QtGlobal>

#include "ndqpdso.h"
#include "xlogr.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

namespace {

// The engine takes a plain function, so the store travels as the user value that StartStop hands
// to Start_V30.
void onEngineResult(void* record, void* user)
{
    if (user)
        static_cast<CNdqpConfig*>(user)->OnDeviceFound(record);
}

// Keeps every text of a record inside its field, whatever the engine sent.
void terminateTexts(DISCOVER_DEVICE_INFO* info)
{
    info->szShortSerial[sizeof(info->szShortSerial) - 1] = '\0';
    info->szSerial[sizeof(info->szSerial) - 1] = '\0';
    info->szMac[sizeof(info->szMac) - 1] = '\0';
    info->szIPv4[sizeof(info->szIPv4) - 1] = '\0';
    info->szMask[sizeof(info->szMask) - 1] = '\0';
    info->szModel[sizeof(info->szModel) - 1] = '\0';
    info->szGateway[sizeof(info->szGateway) - 1] = '\0';
    info->szIPv6[sizeof(info->szIPv6) - 1] = '\0';
    info->szIPv6Gateway[sizeof(info->szIPv6Gateway) - 1] = '\0';
}

// Copies UTF-8 text into a field; false when it does not fit with its NUL.
bool fits(const QByteArray& text, size_t width)
{
    // Strictly less keeps a byte for the NUL: a 16-byte field takes at most 15 bytes. The size
    // counts UTF-8 bytes, not characters.
    return size_t(text.size()) < width;
}

// Call only after fits() accepted the text for this width, as the copy itself has no bound.
// Clearing the field first supplies the NUL and removes the tail of a longer old text.
void putText(char* field, size_t width, const QByteArray& text)
{
    std::memset(field, 0, width);
    std::memcpy(field, text.constData(), size_t(text.size()));
}

// OnDeviceFound copies the engine's record byte for byte into DISCOVER_DEVICE_INFO, so a field
// that moves in either struct has to stop the build.
static_assert(offsetof(DISCOVER_DEVICE_INFO, szSerial) == offsetof(NDQP_DEVICE_RECORD, szSerial), "layout");
static_assert(offsetof(DISCOVER_DEVICE_INFO, nResult) == 272, "layout");
static_assert(offsetof(DISCOVER_DEVICE_INFO, wHttpPort) == 436, "layout");
static_assert(offsetof(DISCOVER_DEVICE_INFO, dwPort) == 116, "layout");
static_assert(offsetof(DISCOVER_DEVICE_INFO, byIPv6Prefix) == 432, "layout");
static_assert(offsetof(DISCOVER_DEVICE_INFO, byMacConflict) == offsetof(NDQP_DEVICE_RECORD, byMacConflict), "layout");
static_assert(offsetof(NDQP_NET_PARAM, wHttpPort) == 308, "layout");

} // namespace

CNdqpConfig& CNdqpConfig::instance()
{
    static CNdqpConfig config;
    // Tests with hundreds of devices shorten the pause (environment DDISCOVER_RESULT_PAUSE_MS).
    static const bool paused = [] {
        bool ok = false;
        const int pause = qEnvironmentVariableIntValue("DDISCOVER_RESULT_PAUSE_MS", &ok);
        // An unset, non-numeric or negative value keeps the default of 200 ms; 0 turns the pause
        // off.
        if (ok && pause >= 0)
            config.SetResultPauseMs(pause);
        return true;
    }();
    (void)paused;
    return config;
}

// Walks back over trailing non-digits and takes the 9 characters that end at the last digit. For
// "AB0123456789WXYZ" end stops at 12 and substr(3, 9) gives "123456789". A serial without a digit,
// or with fewer than 9 characters up to its last one, is its own key.
std::string CNdqpConfig::MakeShortSerial(const std::string& serial)
{
    size_t end = serial.size();
    while (end > 0 && !(serial[end - 1] >= '0' && serial[end - 1] <= '9'))
        --end;
    if (end == 0 || end < 9)
        return serial;
    return serial.substr(end - 9, 9);
}

// Swaps the pair, then waits until m_inCallback holds no thread but the caller's. Counting the
// caller's own entry would make a callback that calls this wait for itself. Setting the same pair
// again returns at once.
void CNdqpConfig::SetCallBack(EventCallBack callback, void* user)
{
    std::unique_lock<std::mutex> lock(m_callbackLock);
    if (callback == m_callback && user == m_user)
        return;
    m_callback = callback;
    m_user = user;
    const std::thread::id self = std::this_thread::get_id();
    m_callbackDone.wait(lock, [this, self] {
        for (const std::thread::id& id : m_inCallback)
            if (id != self)
                return false;
        return true;
    });
}

void CNdqpConfig::Notify(int event, const std::string& shortSerial)
{
    EventCallBack callback = nullptr;
    void* user = nullptr;
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(m_callbackLock);
        callback = m_callback;
        user = m_user;
        if (!callback)
            return;
        // Entered under the same lock that read the pair, so SetCallBack sees either the new pair
        // in use or this entry to wait for.
        m_inCallback.push_back(self);
    }
    callback(event, user, shortSerial);
    {
        std::lock_guard<std::mutex> lock(m_callbackLock);
        for (auto it = m_inCallback.begin(); it != m_inCallback.end(); ++it) {
            if (*it == self) {
                m_inCallback.erase(it);
                // One entry per event: other entries of the same thread belong to calls still
                // under way.
                break;
            }
        }
    }
    m_callbackDone.notify_all();
}

// Acts only on a real change: 0 while running or 1 while stopped; other combinations do nothing.
// The return value is 0 even when the engine refuses, so callers have to ask IsRunning().
int CNdqpConfig::StartStop(int start)
{
    if (m_running && start == 0) {
        {
            i_mutex_guard lock(m_mapLock);
            m_devices.clear();
        }
        {
            i_mutex_guard lock(m_listLock);
            m_arrival.clear();
        }
        // The flag follows the engine's answer: after a refused stop it stays 1, and a later
        // StartStop(0) tries again.
        if (CNDQPDso::instance().Stop() == 1)
            m_running = 0;
    } else if (!m_running && start == 1) {
        {
            i_mutex_guard lock(m_listLock);
            m_arrival.clear();
        }
        if (CNDQPDso::instance().Start_V30(onEngineResult, 1, this) == 1)
            m_running = 1;
    }
    return 0;
}

// The tables are emptied before the inquiry goes out, so that answers to it are not wiped again.
void CNdqpConfig::Refresh()
{
    {
        i_mutex_guard lock(m_mapLock);
        m_devices.clear();
    }
    {
        i_mutex_guard lock(m_listLock);
        m_arrival.clear();
    }
    CNDQPDso::instance().Clearup();
    CNDQPDso::instance().SendInquiry();
}

int CNdqpConfig::GetDevCount()
{
    i_mutex_guard lock(m_listLock);
    return int(m_arrival.size());
}

int CNdqpConfig::GetDevIndex(const std::string& shortSerial)
{
    i_mutex_guard lock(m_listLock);
    for (size_t i = 0; i < m_arrival.size(); ++i)
        if (m_arrival[i] == shortSerial)
            return int(i);
    return -1;
}

bool CNdqpConfig::DeviceIsExist(const std::string& shortSerial)
{
    return GetDevIndex(shortSerial) >= 0;
}

// Resolves the index to a serial under the list lock, then reads the record under the map lock. A
// device that leaves between the two steps gives -1, not another device's record.
int CNdqpConfig::GetDevInfo(int index, void* buffer)
{
    std::string serial;
    {
        i_mutex_guard lock(m_listLock);
        if (index < 0 || size_t(index) >= m_arrival.size())
            return -1;
        serial = m_arrival[size_t(index)];
    }
    return GetDevInfoBySerial(serial, buffer);
}

int CNdqpConfig::GetDevInfoBySerial(const std::string& shortSerial, void* buffer)
{
    i_mutex_guard lock(m_mapLock);
    auto it = m_devices.find(shortSerial);
    if (it == m_devices.end() || !buffer)
        return -1;
    // The buffer must hold all 500 bytes; the copy stays valid after the stored record changes or
    // goes.
    std::memcpy(buffer, &it->second, sizeof(DISCOVER_DEVICE_INFO));
    return 0;
}

// A device that reports again keeps its place, so its index does not change.
void CNdqpConfig::AddToList(const std::string& shortSerial)
{
    i_mutex_guard lock(m_listLock);
    for (const std::string& s : m_arrival)
        if (s == shortSerial)
            return;
    m_arrival.push_back(shortSerial);
}

// Devices behind the removed one move down by one, so an index kept by a caller may then name
// another device.
void CNdqpConfig::RemoveFromList(const std::string& shortSerial)
{
    i_mutex_guard lock(m_listLock);
    for (auto it = m_arrival.begin(); it != m_arrival.end(); ++it) {
        if (*it == shortSerial) {
            m_arrival.erase(it);
            return;
        }
    }
}

// Works on a private copy of the record and files it under the short serial. Kinds 1 and 4 mean
// online, 2 update and 3 offline; another kind changes nothing and returns -1. A record without a
// full serial is ignored, as it would have no key.
int CNdqpConfig::OnDeviceFound(void* record)
{
    if (!record)
        return 0;
    DISCOVER_DEVICE_INFO info;
    std::memcpy(&info, record, sizeof(info));
    terminateTexts(&info);
    if (info.szSerial[0] == '\0')
        return 0;
    const std::string shortSerial = MakeShortSerial(info.szSerial);
    std::strncpy(info.szShortSerial, shortSerial.c_str(), sizeof(info.szShortSerial));
    info.szShortSerial[sizeof(info.szShortSerial) - 1] = '\0';

    int event = DEVICE_ONLINE;
    switch (info.nResult) {
    case 1:
    case 2:
    case 4: {
        event = info.nResult == 2 ? DEVICE_UPDATE : DEVICE_ONLINE;
        {
            i_mutex_guard lock(m_mapLock);
            auto it = m_devices.find(shortSerial);
            // Only new serials are turned away at 4096 records; a known device is still updated.
            // The early return also skips the list, the event and the pause.
            if (it == m_devices.end() && m_devices.size() >= size_t(kMaxDevices))
                return 0; // a full table takes no stranger
            m_devices[shortSerial] = info;
        }
        AddToList(shortSerial);
        break;
    }
    case 3:
        event = DEVICE_OFFLINE;
        {
            i_mutex_guard lock(m_mapLock);
            m_devices.erase(shortSerial);
        }
        RemoveFromList(shortSerial);
        break;
    default:
        return -1;
    }
    // Both locks are free by now, so the callback can read the record just stored; i_mutex cannot
    // be taken twice by one thread.
    Notify(event, shortSerial);
    if (m_pauseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs));
    return 0;
}

// Checks all texts, sends one block to the engine and, once it accepts, mirrors the block into the
// stored record. A failed check or a refusal leaves the record as it was.
int CNdqpConfig::ModifyNetInfo(const std::string& shortSerial, const std::string& password,
                               const DISCOVER_NET_INFO& info)
{
    const QByteArray ipv4 = info.strIPv4.toUtf8();
    const QByteArray mask = info.strMask.toUtf8();
    const QByteArray gateway = info.strGateway.toUtf8();
    const QByteArray ipv6 = info.strIPv6.toUtf8();
    const QByteArray ipv6Gateway = info.strIPv6Gateway.toUtf8();

    // Held to the end, through the engine call: stored refers into the map, and erasing the entry
    // meanwhile would leave it dangling.
    i_mutex_guard lock(m_mapLock);
    auto it = m_devices.find(shortSerial);
    if (it == m_devices.end())
        return -1;
    DISCOVER_DEVICE_INFO& stored = it->second;
    // Texts must fit both the engine's block and the stored record.
    if (!fits(ipv4, sizeof(stored.szIPv4)) || !fits(mask, sizeof(stored.szMask))
        || !fits(gateway, sizeof(stored.szGateway)) || !fits(ipv6, sizeof(stored.szIPv6))
        || !fits(ipv6Gateway, sizeof(stored.szIPv6Gateway)))
        return -1;

    NDQP_NET_PARAM block;
    std::memset(&block, 0, sizeof(block));
    putText(block.szIPv4, sizeof(block.szIPv4), ipv4);
    putText(block.szMask, sizeof(block.szMask), mask);
    putText(block.szGateway, sizeof(block.szGateway), gateway);
    putText(block.szIPv6, sizeof(block.szIPv6), ipv6);
    putText(block.szIPv6Gateway, sizeof(block.szIPv6Gateway), ipv6Gateway);
    // Only the low 16 bits go out: 65616 becomes 80. Callers wanting an exact port must stay
    // within 0 to 65535.
    block.wPort = uint16_t(info.nPort & 0xffff);
    block.wHttpPort = uint16_t(info.nHttpPort & 0xffff);
    block.byIPv6Prefix = uint8_t(info.nIPv6Prefix & 0xff);
    // The device keeps DHCP unless the caller switches it: 1 on, anything else off.
    block.byDhcp = info.nDhcp == 1 ? 1 : 0;

    // The device is addressed by the MAC from its record; 1 is the engine's success.
    if (CNDQPDso::instance().ModifyDeviceNetParam(stored.szMac, password.c_str(), &block) != 1) {
        const int code = CNDQPDso::instance().GetLastError();
        xlogr_Print(5, "", "<%d>\t<%s>,CCivilNdqpDso()->ModifyDeviceNetParam failed : %d", __LINE__,
                    "CNdqpConfig::ModifyNetInfo", code);
        // A refusal without a code must not read as success or as an unknown device.
        return code == 0 || code == -1 ? kEngineFailed : code;
    }
    // Readers see the new values at once, without waiting for the device to report again.
    putText(stored.szIPv4, sizeof(stored.szIPv4), ipv4);
    putText(stored.szMask, sizeof(stored.szMask), mask);
    putText(stored.szGateway, sizeof(stored.szGateway), gateway);
    putText(stored.szIPv6, sizeof(stored.szIPv6), ipv6);
    putText(stored.szIPv6Gateway, sizeof(stored.szIPv6Gateway), ipv6Gateway);
    stored.dwPort = block.wPort;
    stored.byIPv6Prefix = block.byIPv6Prefix;
    stored.byDhcp = block.byDhcp;
    stored.wHttpPort = block.wHttpPort;
    return 0;
}
