#pragma once

// ZqNetSDK: the device network SDK. Logins go over TCP to the device's
// address (the simulated devices of cloudsim speak the protocol described in
// tools/cloudsim/simlan.cpp); cloud users are made by the cloud-access service
// (environment ZQNET_CLOUD_ACCESS, else the setting "ZqNet/CloudAccess" of
// QvTavlo/platform.ini, "http://127.0.0.1:<port>"; the port in the record is
// the service's nominal one). Of the 46 calls, Init, Cleanup,
// Login_V40, Logout, GetDVRConfig, GetLastError, SetSDKLocalCfg,
// CreateTavloUser and DeleteTavloUser work; the others fail with
// ZQNET_ERR_NOT_SUPPORT. Loaded at run time by its users (dlopen).
//
// Threads: any thread; the last error is per thread. Calls block until the
// device or service answers (3 s connect, 5 s reply).

#include <stdint.h>

#if defined(ZQNET_LIBRARY)
#define ZQNET_API extern "C" __attribute__((visibility("default")))
#else
#define ZQNET_API extern "C"
#endif

#pragma pack(push, 1)
typedef struct ZQNET_LOGIN_PARAM {
    char sDeviceAddress[129];
    uint8_t byRes1;
    uint16_t wPort;
    char sUserName[64];
    char sPassword[64];
    uint8_t byRes2[140];
} ZQNET_LOGIN_PARAM;

typedef struct ZQNET_CLOUD_USER_PARAM {
    char sHost[129];
    uint8_t byRes1;
    uint16_t wPort;
    uint8_t byRes2[2];
    char sUserName[64];
    char sDeviceSerial[160];
} ZQNET_CLOUD_USER_PARAM;
#pragma pack(pop)

static_assert(sizeof(ZQNET_LOGIN_PARAM) == 400, "login record");
static_assert(sizeof(ZQNET_CLOUD_USER_PARAM) == 358, "cloud user record");

enum {
    ZQNET_NOERROR = 0,
    ZQNET_ERR_PASSWORD = 1,      // user name or password refused
    ZQNET_ERR_NOT_INIT = 3,
    ZQNET_ERR_CONNECT = 7,       // the device or service did not answer
    ZQNET_ERR_PARAMETER = 17,
    ZQNET_ERR_NOT_SUPPORT = 23,
    ZQNET_ERR_USER_NOT_EXIST = 47,
    ZQNET_ERR_CLOUD_REFUSED = 153 // the cloud made no user for that device
};

// GetDVRConfig command: the device's settings as a JSON text.
#define ZQNET_GET_DEVICE_JSON 1000
// SetSDKLocalCfg type: 256-byte record holding the program folder.
#define ZQNET_LOCAL_CFG_PROGRAM_DIR 12

ZQNET_API int ZQNET_Init();
ZQNET_API int ZQNET_Cleanup();
ZQNET_API int ZQNET_Login_V30(const char* ip, uint16_t port, const char* user, const char* password, void* out);
// Returns a user id of 0 or more, -1 on failure.
ZQNET_API int ZQNET_Login_V40(ZQNET_LOGIN_PARAM* param, void* out344);
ZQNET_API int ZQNET_Logout(int userId);
// 1 with the text in buffer (NUL-terminated, *returned = its length), 0 on failure.
ZQNET_API int ZQNET_GetDVRConfig(int userId, uint32_t command, int channel, void* buffer, uint32_t size,
                                 uint32_t* returned);
ZQNET_API int ZQNET_SetDVRConfig(int userId, uint32_t command, int channel, void* buffer, uint32_t size);
ZQNET_API int ZQNET_GetLastError();
ZQNET_API int ZQNET_SetSDKLocalCfg(int type, void* record);
// A user id of 0 or more for the device, negative on failure.
ZQNET_API int ZQNET_CreateTavloUser(ZQNET_CLOUD_USER_PARAM* param, void* out80);
ZQNET_API int ZQNET_DeleteTavloUser(int userId);
