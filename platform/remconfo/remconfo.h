#pragma once

// Remconfo: the remote-configuration library. RCF_ShowDeviceConfig reads the
// device's settings through the device SDK that its user (the LAN library)
// loaded, libZqNetSDK.so one folder up, and shows them in a modal window.
// Environment REMCONFO_AUTOCLOSE_MS closes the window by itself after that
// long (for tests). GUI thread only.

#if defined(REMCONFO_LIBRARY)
#define REMCONFO_API extern "C" __attribute__((visibility("default")))
#else
#define REMCONFO_API extern "C"
#endif

REMCONFO_API int RCF_Init();
REMCONFO_API int RCF_Cleanup();
// param: the 168-byte show record. Non-zero when the settings were shown.
REMCONFO_API int RCF_ShowDeviceConfig(int userId, void* param);
REMCONFO_API int RCF_SetLanguageType(int type);
