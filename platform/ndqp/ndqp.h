#pragma once

// Ndqp: the LAN discovery engine. It asks the devices of the local network who
// they are and reports each change of the answers through one result callback.
//
// Wire protocol (UDP, our own): every interval (setting "Ndqp/IntervalMs",
// default 10000) and on NDQP_SendInquiry an inquiry with a fresh 16-byte nonce
// goes to every target ("Ndqp/Targets" in QvTavlo/platform.ini, environment
// NDQP_TARGETS first: "host:port" items separated by "," or spaces) and to the
// addresses the devices answered from. Devices answer by unicast with their
// record fields (see ndqpwire.h). Answers without the current nonce, from an
// address that is neither a target nor a known device, malformed or with a field
// longer than the record holds are dropped. Results: 1 a new device, 2 a device
// whose answer changed, 3 a device that missed three inquiries in a row, 4 a
// device whose MAC conflict began or ended (byMacConflict).
// A MAC is claimed by every address that answers with it (up to four), each
// claim ending after three missed inquiries. While more than one address
// claims a MAC, every record with that MAC has byMacConflict set and network
// changes for it are refused (NDQP_ERR_CONFLICT) without a word to any of them.
// A network change asks the device to prove that it knows the password before
// anything made from the password leaves the engine (see ndqpwire.h).
//
// Threads: results are delivered on the engine's own thread, one at a time;
// the callback may block. Start/Stop must not be called from the callback.
// NDQP_ModifyDeviceNetParam blocks the calling thread until the device answers
// (at most 5 s: then the error is NDQP_ERR_TIMEOUT).

#include <stddef.h>
#include <stdint.h>

#if defined(NDQP_LIBRARY)
#define NDQP_EXPORT __attribute__((visibility("default")))
#else
#define NDQP_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// The device record the engine hands to its result callback (500 bytes).
typedef struct NDQP_DEVICE_RECORD {
    char szReserved0[12];     // 0   left to the caller (the discovery library writes its key here)
    char szSerial[48];        // 12  full device serial
    char szMac[20];           // 60
    char szIPv4[16];          // 80
    char szMask[16];          // 96
    uint8_t reserved1[4];     // 112
    uint32_t dwPort;          // 116 device service port (TCP)
    uint8_t reserved2[152];   // 120
    int32_t nResult;          // 272 1 new, 2 changed, 3 gone
    char szModel[48];         // 276
    char szGateway[16];       // 324
    char szIPv6[46];          // 340
    char szIPv6Gateway[46];   // 386
    uint8_t byIPv6Prefix;     // 432
    uint8_t byMacConflict;    // 433 1 while its MAC is answered from more than one address
    uint8_t byDhcp;           // 434
    uint8_t reserved4;        // 435
    uint16_t wHttpPort;       // 436
    uint8_t reserved5[62];    // 438
} NDQP_DEVICE_RECORD;

// New network parameters for NDQP_ModifyDeviceNetParam (310 bytes).
typedef struct NDQP_NET_PARAM {
    char szIPv4[16];          // 0
    char szMask[16];          // 16
    char szGateway[16];       // 32
    char szIPv6[128];         // 48
    char szIPv6Gateway[128];  // 176
    uint16_t wPort;           // 304
    uint8_t byIPv6Prefix;     // 306
    uint8_t byDhcp;           // 307
    uint16_t wHttpPort;       // 308
} NDQP_NET_PARAM;
#pragma pack(pop)

typedef void (*NDQP_RESULT_CALLBACK)(void* record, void* user);

enum {
    NDQP_ERR_NOT_STARTED = 2001,   // the engine does not run
    NDQP_ERR_NO_DEVICE = 2002,     // no device with that MAC answered
    NDQP_ERR_PASSWORD = 2003,      // the device refused the password, or its proof does not match it
    NDQP_ERR_REFUSED = 2004,       // the device refused the parameters
    NDQP_ERR_NETWORK = 2005,       // no socket or no targets
    NDQP_ERR_ALREADY = 2006,       // started twice
    NDQP_ERR_PROOF = 2007,         // the device did not prove that it knows the password
    NDQP_ERR_CONFLICT = 2008,      // the MAC is answered from more than one address: nothing was sent
    NDQP_ERR_TIMEOUT = 2011        // the device did not answer within 5 s
};

// mode: 1 (the only one). Returns 1 when started, 0 with NDQP_GetLastError.
NDQP_EXPORT int NDQP_Start_V30(NDQP_RESULT_CALLBACK callback, int mode, void* user);
// Returns 1 when stopped (also when it was not running).
NDQP_EXPORT int NDQP_Stop(void);
// Forgets every device, so that the next answers are reported as new. Returns 1.
NDQP_EXPORT int NDQP_Clearup(void);
// Sends an inquiry now. Returns 1, or 0 when the engine does not run.
NDQP_EXPORT int NDQP_SendInquiry(void);
// Returns 1 when the device took the parameters, else 0 with NDQP_GetLastError.
NDQP_EXPORT int NDQP_ModifyDeviceNetParam(const char* mac, const char* password, NDQP_NET_PARAM* param);
// The code of the calling thread's last failure.
NDQP_EXPORT int NDQP_GetLastError(void);

#ifdef __cplusplus
}
static_assert(sizeof(NDQP_DEVICE_RECORD) == 500, "device record");
static_assert(offsetof(NDQP_DEVICE_RECORD, byMacConflict) == 433, "device record");
static_assert(sizeof(NDQP_NET_PARAM) == 310, "network block");
#endif
