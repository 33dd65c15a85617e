/*
 * Loads the device network SDK at run time and forwards calls through a table of entry addresses.
 * LoadSdkLib() fills the table, InitSdk() starts the SDK, and the wrappers then pick their
 * function by its index. Loads and starts are counted separately, and each success needs its own
 * UnloadSdkLib() or CleanupSdk(). The last cleanup must come before the last unload, which clears
 * the table the cleanup looks its function up in. The counts are changed without a lock here.
 */
#include "zqnetsdkdso.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Each value is a position in kEntryNames: ZQNET_SetSDKLocalCfg is at 33, counted from 0. A name
// inserted before it would make the later wrappers call the wrong function.
enum Entry {
    E_Init = 0, E_Cleanup, E_Login_V30, E_Login_V40, E_Logout, E_GetDVRConfig, E_SetDVRConfig, E_GetLastError,
    E_SetSDKLocalCfg = 33, E_CreateTavloUser = 44, E_DeleteTavloUser = 45
};
}

// Needs exactly kEntryCount names: with fewer, the remaining pointers would be null and reach
// dlsym() and strcmp(). The order is tied to Entry.
const char* const CZqNetSDKDso::kEntryNames[kEntryCount] = {
    "ZQNET_Init", "ZQNET_Cleanup", "ZQNET_Login_V30", "ZQNET_Login_V40", "ZQNET_Logout", "ZQNET_GetDVRConfig",
    "ZQNET_SetDVRConfig", "ZQNET_GetLastError", "ZQNET_SetExceptionCallBack_V30", "ZQNET_RealPlay_V40",
    "ZQNET_RealPlay_V30", "ZQNET_StopRealPlay", "ZQNET_FindFile_V30", "ZQNET_FindFile_V40",
    "ZQNET_FindNextFile_V30", "ZQNET_FindNextFile_V40", "ZQNET_FindClose_V30", "ZQNET_PlayBackByTime",
    "ZQNET_PlayBackByTime_V40", "ZQNET_PlayBackControl_V40", "ZQNET_StopPlayBack", "ZQNET_StartVoiceCom_MR_V30",
    "ZQNET_StopVoiceCom", "ZQNET_VoiceComSendData", "ZQNET_SetReconnect", "ZQNET_SetPlayDataCallBack",
    "ZQNET_SetPlayDataCallBack_V40", "ZQNET_Upgrade", "ZQNET_CloseUpgradeHandle", "ZQNET_GetUpgradeState",
    "ZQNET_GetUpgradeProgress", "ZQNET_GetUpgradeStep", "ZQNET_RebootDVR", "ZQNET_SetSDKLocalCfg",
    "ZQNET_SetLogToFile", "ZQNET_OpenSound", "ZQNET_CloseSound", "ZQNET_Volume", "ZQNET_PlayBackByName",
    "ZQNET_CaptureJPEGPicture", "ZQNET_CaptureJPEGPicture_NEW", "ZQNET_SetAudioMode", "ZQNET_PlayBackControl",
    "ZQNET_GetDeviceConfig", "ZQNET_CreateTavloUser", "ZQNET_DeleteTavloUser"};

CZqNetSDKDso* CZqNetSDKDso::getInstance()
{
    static CZqNetSDKDso dso;
    return &dso;
}

// Returns 1 on success and 0 on failure. While the library is loaded, a further call only raises
// the count and ignores its folder.
int CZqNetSDKDso::LoadSdkLib(const char* folder)
{
    if (m_nLoadCount > 0) {
        ++m_nLoadCount;
        return 1;
    }
    const std::string path = std::string(folder ? folder : "") + "/libZqNetSDK.so";
    // RTLD_LOCAL: the SDK's symbols stay its own, like a library loaded by path.
    m_hLib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_hLib) {
        const char* why = ::dlerror();
        std::printf("LoadLibrary error: %s\n", why ? why : std::strerror(errno));
        return 0;
    }
    // A name that is not found is printed and stays null without failing the load; HasEntry()
    // tells whether it is there.
    for (int i = 0; i < kEntryCount; ++i) {
        m_entries[i] = ::dlsym(m_hLib, kEntryNames[i]);
        if (!m_entries[i]) {
            const char* why = ::dlerror();
            std::printf("GetProcAddress error: %s, %s\n", why ? why : "", kEntryNames[i]);
        }
    }
    m_nLoadCount = 1;
    return 1;
}

int CZqNetSDKDso::UnloadSdkLib()
{
    if (m_nLoadCount == 0)
        return 0;
    if (--m_nLoadCount == 0) {
        ::dlclose(m_hLib);
        m_hLib = nullptr;
        // The addresses point into the library just closed. Clearing them makes a later wrapper
        // call return its fallback value instead of jumping there.
        std::memset(m_entries, 0, sizeof(m_entries));
    }
    return 1;
}

// Returns 0 on success and -1 on failure, unlike LoadSdkLib(). Three calls start the SDK once and
// need three cleanups; a failed start leaves the count at 0, so it can be tried again.
int CZqNetSDKDso::InitSdk()
{
    if (m_nInitCount > 0) {
        ++m_nInitCount;
        return 0;
    }
    auto init = reinterpret_cast<int (*)()>(entry(E_Init));
    if (!init || init() == 0)
        return -1;
    m_nInitCount = 1;
    return 0;
}

int CZqNetSDKDso::CleanupSdk()
{
    if (m_nInitCount == 0)
        return -1;
    // Only the last of the counted calls reaches the SDK. The count drops even when the cleanup
    // entry turns out to be missing and -1 is returned.
    if (--m_nInitCount > 0)
        return 0;
    auto cleanup = reinterpret_cast<int (*)()>(entry(E_Cleanup));
    if (!cleanup)
        return -1;
    cleanup();
    return 0;
}

// False both for a name outside the table and for one in it that the library did not provide. The
// name must not be null, as strcmp() reads it.
bool CZqNetSDKDso::HasEntry(const char* name) const
{
    for (int i = 0; i < kEntryCount; ++i)
        if (std::strcmp(kEntryNames[i], name) == 0)
            return m_entries[i] != nullptr;
    return false;
}

// dlsym() gives an address without a type, so the cast here and in the wrappers below must match
// the library's own signature. Without the entry the result is -1, because 0 could be taken for a
// user id.
int CZqNetSDKDso::ZQNET_Login_V40(void* loginParam, void* out344)
{
    auto f = reinterpret_cast<int (*)(void*, void*)>(entry(E_Login_V40));
    return f ? f(loginParam, out344) : -1;
}

int CZqNetSDKDso::ZQNET_Logout(int userId)
{
    auto f = reinterpret_cast<int (*)(int)>(entry(E_Logout));
    return f ? f(userId) : 0;
}

// The -1 comes from this wrapper when the entry is missing, not from the SDK.
int CZqNetSDKDso::ZQNET_GetLastError()
{
    auto f = reinterpret_cast<int (*)()>(entry(E_GetLastError));
    return f ? f() : -1;
}

int CZqNetSDKDso::ZQNET_SetSDKLocalCfg(int type, void* record)
{
    auto f = reinterpret_cast<int (*)(int, void*)>(entry(E_SetSDKLocalCfg));
    return f ? f(type, record) : 0;
}

// Falls back to -1 like the login, while the delete call below falls back to 0 like the logout.
int CZqNetSDKDso::ZQNET_CreateTavloUser(void* cloudUserParam, void* out80)
{
    auto f = reinterpret_cast<int (*)(void*, void*)>(entry(E_CreateTavloUser));
    return f ? f(cloudUserParam, out80) : -1;
}

int CZqNetSDKDso::ZQNET_DeleteTavloUser(int userId)
{
    auto f = reinterpret_cast<int (*)(int)>(entry(E_DeleteTavloUser));
    return f ? f(userId) : 0;
}

// Without the entry it returns 0 and leaves both buffer and returned untouched, so the caller has
// to test the result before reading either.
int CZqNetSDKDso::ZQNET_GetDVRConfig(int userId, uint32_t command, int channel, void* buffer, uint32_t size,
                                     uint32_t* returned)
{
    auto f = reinterpret_cast<int (*)(int, uint32_t, int, void*, uint32_t, uint32_t*)>(entry(E_GetDVRConfig));
    return f ? f(userId, command, channel, buffer, size, returned) : 0;
}
