#pragma once

#include <cstdint>

// CZqNetSDKDso: the run-time binding of the device network SDK
// (libZqNetSDK.so from the program folder). Load and init are counted, so
// nested start and end pairs are harmless; every call works on an empty table
// and then returns its default. GUI thread only.
class CZqNetSDKDso
{
public:
    static constexpr int kEntryCount = 46;
    static const char* const kEntryNames[kEntryCount];

    static CZqNetSDKDso* getInstance();

    // 1 loaded (or already loaded), 0 failed.
    int LoadSdkLib(const char* folder);
    // 1 when a load use was dropped, 0 when none was held.
    int UnloadSdkLib();
    int InitSdk();    // 0 or -1
    int CleanupSdk(); // 0 or -1

    int ZQNET_Login_V40(void* loginParam, void* out344);
    int ZQNET_Logout(int userId);
    int ZQNET_GetLastError();
    int ZQNET_SetSDKLocalCfg(int type, void* record);
    int ZQNET_CreateTavloUser(void* cloudUserParam, void* out80);
    int ZQNET_DeleteTavloUser(int userId);
    int ZQNET_GetDVRConfig(int userId, uint32_t command, int channel, void* buffer, uint32_t size,
                           uint32_t* returned);

    bool IsLoaded() const { return m_hLib != nullptr; }
    unsigned LoadCount() const { return m_nLoadCount; }
    unsigned InitCount() const { return m_nInitCount; }
    // Whether an entry point was found (for checks of a partial library).
    bool HasEntry(const char* name) const;

private:
    CZqNetSDKDso() = default;
    void* entry(int index) const { return m_entries[index]; }

    void* m_hLib = nullptr;
    void* m_entries[kEntryCount] = {};
    unsigned m_nLoadCount = 0;
    unsigned m_nInitCount = 0;
};
