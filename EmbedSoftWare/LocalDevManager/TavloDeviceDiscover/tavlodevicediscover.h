#pragma once

// TavloDeviceDiscover: the devices that answer on the local network, their
// records, and the change of one device's network parameters.
//
// Threads: any thread may call; callbacks come on the discovery engine's
// thread (online, offline, update), on the thread of DDiscover_RefreshServer
// (refresh) and on the thread of DDiscover_ModifyNetInfo (update after a
// change). Broadcasts never overlap and no library lock is held while a
// callback runs, so a callback may call any function here; once
// DDiscover_DestroySession has returned, its session gets no further call.
// Record buffers and the network block belong to the caller.

#include <QString>

#include <cstdint>

#if defined(TAVLODISCOVER_LIBRARY)
#define TAVLODISCOVER_EXPORT __attribute__((visibility("default")))
#else
#define TAVLODISCOVER_EXPORT
#endif

enum DEVICE_STATUS {
    DEVICE_ONLINE = 0,  // a device answered and its record was stored (also when its MAC conflict began or ended)
    DEVICE_OFFLINE = 1, // a device left
    DEVICE_UPDATE = 2,  // a device's record changed (also after DDiscover_ModifyNetInfo)
    DEVICE_REFRESH = 3  // DDiscover_RefreshServer emptied the table; serial is null
};

// serial: the short serial, valid during the call only, or null.
typedef void (*DDiscover_CallBack)(int status, const char* serial, void* user);

#pragma pack(push, 1)
// One device as the engine reported it (500 bytes); texts NUL-terminated in their fields.
struct DISCOVER_DEVICE_INFO {
    char szShortSerial[12];   // 0   the device's key: 9 characters up to the last digit of its serial
    char szSerial[48];        // 12  full serial
    char szMac[20];           // 60
    char szIPv4[16];          // 80
    char szMask[16];          // 96
    uint8_t reserved1[4];     // 112
    uint32_t dwPort;          // 116 service port (0 means 8000)
    uint8_t reserved2[152];   // 120
    int32_t nResult;          // 272 the engine's result kind
    char szModel[48];         // 276
    char szGateway[16];       // 324
    char szIPv6[46];          // 340
    char szIPv6Gateway[46];   // 386
    uint8_t byIPv6Prefix;     // 432
    uint8_t byMacConflict;    // 433 1 while the device's MAC answers from more than one address
    uint8_t byDhcp;           // 434
    uint8_t reserved4;        // 435
    uint16_t wHttpPort;       // 436
    uint8_t reserved5[62];    // 438
};
#pragma pack(pop)
static_assert(sizeof(DISCOVER_DEVICE_INFO) == 500, "device record");

// New network parameters of one device.
struct DISCOVER_NET_INFO {
    QString strIPv4;        // at most 15 bytes of UTF-8
    QString strMask;        // at most 15
    QString strGateway;     // at most 15
    QString strIPv6;        // at most 45
    QString strIPv6Gateway; // at most 45
    int nPort = 0;
    int nHttpPort = 0;
    int nIPv6Prefix = 0;
    int nDhcp = 0;          // 1 DHCP on, else off
};

extern "C" {
// 0 when the engine runs after the call, -1 when not. Counted: as many
// DDiscover_UnInitServer calls stop it again.
TAVLODISCOVER_EXPORT int DDiscover_InitServer();
TAVLODISCOVER_EXPORT int DDiscover_UnInitServer();
// The smallest id no live session holds.
TAVLODISCOVER_EXPORT int DDiscover_CreateSession(DDiscover_CallBack callback, void* user);
// 0, or -1 for an id below 0 or above the number of sessions.
TAVLODISCOVER_EXPORT int DDiscover_DestroySession(int session);
// Empties the table, tells every session (DEVICE_REFRESH) and asks the network again.
TAVLODISCOVER_EXPORT int DDiscover_RefreshServer(int session);
TAVLODISCOVER_EXPORT int DDiscover_GetDevCount();
TAVLODISCOVER_EXPORT int DDiscover_GetDevindex(const char* serial);
// buffer: 500 bytes; 0 when filled, -1 (untouched) when there is no such device.
TAVLODISCOVER_EXPORT int DDiscover_GetDevInfo(int index, void* buffer);
TAVLODISCOVER_EXPORT int DDiscover_GetDevInfoBySerial(const char* serial, void* buffer);
TAVLODISCOVER_EXPORT int DDiscover_DeviceIsExist(const char* serial);
// 0 success, -1 unknown serial or a text too long, else the engine's error code.
TAVLODISCOVER_EXPORT int DDiscover_ModifyNetInfo(int session, const char* serial, const char* password,
                                                 DISCOVER_NET_INFO* info);
}
