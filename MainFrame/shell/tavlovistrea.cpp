/*
 * Binds the cloud-video SDK with dlopen and dlsym and forwards calls to it through one
 * process-wide table of function pointers. The first GetInstance creates the object and triggers
 * the single load attempt; LoadVistreaLibrary fills the table and sets its ready flag only when
 * each entry was found. The forwarding methods test that flag first, then the pointers they insist
 * on, and only then call the SDK, so a failed load turns them into harmless refusals. The default
 * video level is the one piece of state kept in the object itself, and it works without the
 * library.
 */
#include "tavlovistrea.h"

#include "shelllog.h"

#include <QByteArray>
#include <QCoreApplication>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <new>

// Every entry point the binding needs, all required.
#define TAVLO_VISTREA_ENTRIES(X)                                                                                 \
    X(VistreaSDK_SetConfigInfo) X(VistreaSDK_Init) X(VistreaSDK_InitLib) X(VistreaSDK_FiniLib)                   \
    X(VistreaSDK_Mid_Login) X(VistreaSDK_AllocSessionEx) X(VistreaSDK_Data_Free) X(VistreaSDK_SetAccessToken)      \
    X(VistreaSDK_FreeSession) X(VistreaSDK_StartRealPlayEx) X(VistreaSDK_StopRealPlayEx) X(VistreaSDK_StopRealPlay) \
    X(VistreaSDK_PlayBackResume) X(VistreaSDK_PlayBackPause) X(VistreaSDK_StopPlayBackEx)                        \
    X(VistreaSDK_SetDataCallBack) X(VistreaSDK_StartSearchExtend) X(VistreaSDK_StartSearchEx)                    \
    X(VistreaSDK_StartPlayBackEx) X(VistreaSDK_StartDownloadCloudFile) X(VistreaSDK_StopDownloadCloudFile)       \
    X(VistreaSDK_StartDownloadEx) X(VistreaSDK_StopDownloadEx) X(VistreaSDK_GetOSDTime)                          \
    X(VistreaSDK_Data_GetDeviceInfo) X(VistreaSDK_Data_SetAlarmRead) X(VistreaSDK_OpenSound)                     \
    X(VistreaSDK_CloseSound) X(VistreaSDK_GetVolume) X(VistreaSDK_SetVolume) X(VistreaSDK_SetSessionConfig)      \
    X(VistreaSDK_StartVoiceTalkEx) X(VistreaSDK_StopVoiceTalk) X(VistreaSDK_SetVideoLevel) X(VistreaSDK_PTZCtrlEx) \
    X(VistreaSDK_DecryptPicture) X(VistreaSDK_GetLastErrorCode) X(VistreaSDK_GetLastErrorDesc)                   \
    X(VistreaSDK_Data_GetDevDetailInfo) X(VistreaSDK_SetPlayBackScale)

namespace {

// The process-wide binding: written once by the first GetInstance (on the
// GUI thread, before any worker uses the SDK), read-only afterwards.
struct Binding
{
    // Nothing closes this handle once it is stored, so the function pointers below stay valid
    // until the process ends.
    void *library = nullptr;
    // Set before the load is tried, so a failed load counts as an attempt too and is not repeated.
    bool attempted = false;
    // All or nothing: a single missing entry keeps it false, even though the other pointers are
    // filled.
    bool ready = false;
// Makes one pointer member per entry, named like the SDK function and typed from its declaration
// in the SDK header. The decltype operand is not evaluated, so naming the function here does not
// make the program link against the library.
#define TAVLO_VISTREA_POINTER(name) decltype(&::name) name = nullptr;
    TAVLO_VISTREA_ENTRIES(TAVLO_VISTREA_POINTER)
#undef TAVLO_VISTREA_POINTER
};

Binding g_binding;
// Atomic, so that GetInstance can read it from any thread without a lock.
std::atomic<TavloVistrea *> g_instance{nullptr};

// Longest key DecryptPicture passes on: 31 characters go through, 32 are refused.
const size_t kMaxPictureKeyLength = 31;

} // namespace

// Opens the library and fills the binding in one pass. The return value tells only whether the
// library opened; whether it is usable is in g_binding.ready, so a caller has to look at both.
int LoadVistreaLibrary(const char *path)
{
    // RTLD_NOW resolves the library's undefined functions here, so an unmet dependency shows up as
    // a failed load and not in the middle of a later call. RTLD_LOCAL keeps its symbols from being
    // used to resolve those of libraries loaded afterwards.
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("LoadLibrary error: %s\n", dlerror());
        // Standard output may be buffered when it is not a terminal; the flush brings the reason
        // out at once.
        std::fflush(stdout);
        return -1;
    }
    g_binding.library = library;
    bool all = true;
// The pointer is assigned before the test, so the look-up carries on after a miss and the
// remaining entries are still filled. One null makes "all" false for good, because each later step
// is and-ed with it.
#define TAVLO_VISTREA_LOOKUP(name)                                                                               \
    g_binding.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                 \
    all = all && g_binding.name != nullptr;
    TAVLO_VISTREA_ENTRIES(TAVLO_VISTREA_LOOKUP)
#undef TAVLO_VISTREA_LOOKUP
    g_binding.ready = all;
    // Also reached when entries are missing: 0 with ready false means that the library opened but
    // must not be used.
    return 0;
}

// Runs the load at most once per process; later calls just repeat the first outcome. A library put
// in place after a failed attempt is therefore not picked up until the program restarts.
bool TavloVistrea::LoadLib()
{
    if (g_binding.attempted)
        return g_binding.ready;
    g_binding.attempted = true;
    // By absolute path below the program, never through the current folder.
    const QByteArray path =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/vistreasdk/libvistrea.so")).toLocal8Bit();
    if (LoadVistreaLibrary(path.constData()) != 0)
        return false;
    // Only the case of missing entries is logged here; a library that does not open has already
    // reported its reason on standard output.
    if (!g_binding.ready)
        MF_LOG(5, "TavloVistrea::LoadLib", "the SDK lacks entry points, not used");
    return g_binding.ready;
}

// A non-null result does not mean that the SDK works: the object is returned even when loading
// failed, and IsReady tells the difference. Null comes back only when the allocation fails, and
// then the next call tries again. The object is not deleted, so callers may keep the pointer.
TavloVistrea *TavloVistrea::GetInstance()
{
    TavloVistrea *instance = g_instance.load();
    if (instance)
        return instance;
    instance = new (std::nothrow) TavloVistrea;
    if (!instance)
        return nullptr;
    // The pointer becomes visible before the library is loaded, which is why the first call has to
    // finish before workers start.
    g_instance.store(instance);
    LoadLib();
    return instance;
}

bool TavloVistrea::IsReady() const
{
    return g_binding.ready;
}

// Returns from the method that uses it, so it fits only methods with an int result. Those that
// return text test the flag themselves and give back an empty string.
#define READY_OR_FAIL  \
    if (!g_binding.ready) \
    return -1

// The three settings are handed over before VistreaSDK_Init, and only the result of Init itself
// reaches the caller.
int TavloVistrea::Init(const char *appKey)
{
    READY_OR_FAIL;
    if (!appKey)
        return -1;
    g_binding.VistreaSDK_SetConfigInfo(4, 3);
    g_binding.VistreaSDK_SetConfigInfo(2, 1);
    g_binding.VistreaSDK_SetConfigInfo(3, 1);
    return g_binding.VistreaSDK_Init(appKey);
}

int TavloVistrea::SetAccessToken(const char *accessToken)
{
    READY_OR_FAIL;
    return g_binding.VistreaSDK_SetAccessToken(accessToken);
}

int TavloVistrea::FiniLib()
{
    READY_OR_FAIL;
    return g_binding.VistreaSDK_FiniLib();
}

int TavloVistrea::DecryptPicture(const char *accessToken, const char *picUrl, const char *deviceSerial,
                                 const char *key, char **buffer, int *length)
{
    READY_OR_FAIL;
    // The null tests come first because strlen must not see a null key; the || chain stops at the
    // first one that holds.
    if (!accessToken || !picUrl || !deviceSerial || !key || strlen(key) > kMaxPictureKeyLength)
        return -1;
    return g_binding.VistreaSDK_DecryptPicture(accessToken, picUrl, deviceSerial, key, buffer, length);
}

// A result of -1 can also mean that the SDK was not loaded; IsReady tells the two apart.
int TavloVistrea::GetLastErrorCode()
{
    READY_OR_FAIL;
    return g_binding.VistreaSDK_GetLastErrorCode();
}

// Copies the SDK's text into a string, so the caller does not depend on how long the SDK keeps it.
// A null text becomes an empty one.
std::string TavloVistrea::GetLastErrorDesc()
{
    if (!g_binding.ready)
        return std::string();
    const char *text = g_binding.VistreaSDK_GetLastErrorDesc();
    return text ? std::string(text) : std::string();
}

// Releases the buffers that the SDK hands out through out-pointers, such as those of
// DecryptPicture. Memory from new or malloc does not belong here.
int TavloVistrea::Data_Free(void *buffer)
{
    READY_OR_FAIL;
    if (!buffer)
        return -1;
    return g_binding.VistreaSDK_Data_Free(buffer);
}

// The SDK's return code is dropped; success shows only in the buffer. The text is copied up to its
// first zero byte, whatever the length says, and the caller still has to release the buffer with
// Data_Free.
std::string TavloVistrea::Mid_Login(char **buffer, int *length)
{
    if (!g_binding.ready)
        return std::string();
    g_binding.VistreaSDK_Mid_Login(buffer, length);
    return buffer && *buffer ? std::string(*buffer) : std::string();
}

std::string TavloVistrea::AllocSession(VISTREA_MessageCallBack messageCallBack, void *user)
{
    if (!g_binding.ready)
        return std::string();
    // Starts as null so that a call that delivers no id is recognised below and gives an empty
    // session.
    char *id = nullptr;
    int length = 0;
    g_binding.VistreaSDK_AllocSessionEx(messageCallBack, user, &id, &length);
    std::string session;
    if (id) {
        // Copy first, free second: the id lives in the SDK's buffer, which is gone after
        // Data_Free.
        session = id;
        g_binding.VistreaSDK_Data_Free(id);
    }
    return session;
}

int TavloVistrea::FreeSession(const char *sessionId)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_FreeSession(sessionId);
}

// The user pointer is handed on untouched, so what it points to has to outlive the callback's
// registration.
int TavloVistrea::SetDataCallBack(const char *sessionId, VISTREA_DataCallBack dataCallBack, void *user)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_SetDataCallBack(sessionId, dataCallBack, user);
}

// Only the session and the serial are required; the verification code goes on as given, even when
// null. StartPlayBackEx is stricter and refuses a null code.
int TavloVistrea::TavloVideoClient_StartRealPlayEx(const char *sessionId, VISTREA_HWND hWnd,
                                                   const char *deviceSerial, int channelNo, const char *verifyCode)
{
    READY_OR_FAIL;
    if (!sessionId || !deviceSerial)
        return -1;
    return g_binding.VistreaSDK_StartRealPlayEx(sessionId, hWnd, deviceSerial, channelNo, verifyCode);
}

int TavloVistrea::stopRealPlayEx(const char *sessionId)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_StopRealPlayEx(sessionId);
}

int TavloVistrea::StopRealPlay(const char *sessionId, int sendStopMessage)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_StopRealPlay(sessionId, sendStopMessage);
}

int TavloVistrea::PlayBackResume(const char *sessionId)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_PlayBackResume(sessionId);
}

int TavloVistrea::PlayBackPause(const char *sessionId)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_PlayBackPause(sessionId);
}

int TavloVistrea::StopPlayBackEx(const char *sessionId)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_StopPlayBackEx(sessionId);
}

int TavloVistrea::GetOSDTime(const char *sessionId, VISTREA_OSD_TIME *osdTime)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_GetOSDTime(sessionId, osdTime);
}

int TavloVistrea::Data_GetDeviceInfo(const char *deviceSerial, int channelNo, char **buffer, int *length)
{
    READY_OR_FAIL;
    if (!deviceSerial)
        return -1;
    return g_binding.VistreaSDK_Data_GetDeviceInfo(deviceSerial, channelNo, buffer, length);
}

int TavloVistrea::Data_SetAlarmRead(const char *alarmId, const char *deviceSerial)
{
    READY_OR_FAIL;
    if (!alarmId || !deviceSerial)
        return -1;
    return g_binding.VistreaSDK_Data_SetAlarmRead(alarmId, deviceSerial);
}

int TavloVistrea::OpenSound(const char *sessionId)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_OpenSound(sessionId);
}

int TavloVistrea::CloseSound(const char *sessionId)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_CloseSound(sessionId);
}

int TavloVistrea::GetVolume(const char *sessionId)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return int(g_binding.VistreaSDK_GetVolume(sessionId));
}

int TavloVistrea::SetVolume(const char *sessionId, unsigned short volume)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_SetVolume(sessionId, volume);
}

int TavloVistrea::StartVoiceTalk(const char *sessionId, const char *deviceSerial, int channelNo, bool setConfig)
{
    READY_OR_FAIL;
    if (!sessionId || !deviceSerial)
        return -1;
    // The item has to be set before the talk starts. Its result is not looked at, so the talk is
    // tried even if the setting failed; with setConfig false the session's item is left as it is.
    if (setConfig)
        g_binding.VistreaSDK_SetSessionConfig(sessionId, VISTREA_SESSION_NVR_TALK, 1);
    return g_binding.VistreaSDK_StartVoiceTalkEx(sessionId, deviceSerial, channelNo);
}

int TavloVistrea::StopVoiceTalk(const char *sessionId)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_StopVoiceTalk(sessionId);
}

int TavloVistrea::Data_GetDevDetailInfo(const char *deviceSerial, int channelNo, int refresh, char **buffer,
                                        int *length)
{
    READY_OR_FAIL;
    if (!deviceSerial)
        return -1;
    // The SDK takes one byte: 0 and 1 arrive unchanged, whereas 256 would arrive as 0.
    return g_binding.VistreaSDK_Data_GetDevDetailInfo(deviceSerial, channelNo, static_cast<unsigned char>(refresh),
                                                      buffer, length);
}

int TavloVistrea::SetVideoLevel(const char *deviceSerial, int channelNo, int level)
{
    READY_OR_FAIL;
    if (!deviceSerial)
        return -1;
    return g_binding.VistreaSDK_SetVideoLevel(deviceSerial, channelNo, level);
}

int TavloVistrea::PTZCtrlEx(const char *sessionId, const char *deviceSerial, int channelNo, PTZCommand command,
                            PTZAction action, int speed)
{
    READY_OR_FAIL;
    if (!sessionId || !deviceSerial)
        return -1;
    return g_binding.VistreaSDK_PTZCtrlEx(sessionId, deviceSerial, channelNo, command, action, speed);
}

// Chooses the SDK function by searchType. Types 1 and 2 share the extended search, which is told
// the type; type 3 goes to the plain search, which takes none. Any other value, say 0 or 4, gives
// -1 without reaching the SDK.
int TavloVistrea::StartSearch(const char *sessionId, const char *deviceSerial, int channelNo, const char *startTime,
                              const char *endTime, int searchType)
{
    READY_OR_FAIL;
    if (!sessionId || !deviceSerial || !startTime || !endTime)
        return -1;
    if (searchType == 1 || searchType == 2)
        return g_binding.VistreaSDK_StartSearchExtend(sessionId, deviceSerial, channelNo, startTime, endTime,
                                                      searchType);
    if (searchType == 3)
        return g_binding.VistreaSDK_StartSearchEx(sessionId, deviceSerial, channelNo, startTime, endTime);
    return -1;
}

// The verification code must not be null here, nor in the two download starts below; an empty
// string passes the test.
int TavloVistrea::StartPlayBackEx(const char *sessionId, VISTREA_HWND hWnd, const char *deviceSerial, int channelNo,
                                  const char *verifyCode, const char *startTime, const char *endTime)
{
    READY_OR_FAIL;
    if (!sessionId || !deviceSerial || !verifyCode || !startTime || !endTime)
        return -1;
    return g_binding.VistreaSDK_StartPlayBackEx(sessionId, hWnd, deviceSerial, channelNo, verifyCode, startTime,
                                                endTime);
}

int TavloVistrea::StartDownloadCloudFile(const char *sessionId, const char *deviceSerial, int channelNo,
                                         const char *verifyCode, const char *startTime, const char *endTime)
{
    READY_OR_FAIL;
    if (!sessionId || !deviceSerial || !verifyCode || !startTime || !endTime)
        return -1;
    return g_binding.VistreaSDK_StartDownloadCloudFile(sessionId, deviceSerial, channelNo, verifyCode, startTime,
                                                       endTime);
}

int TavloVistrea::StartDownloadEx(const char *sessionId, const char *deviceSerial, int channelNo,
                                  const char *verifyCode, const char *startTime, const char *endTime)
{
    READY_OR_FAIL;
    if (!sessionId || !deviceSerial || !verifyCode || !startTime || !endTime)
        return -1;
    return g_binding.VistreaSDK_StartDownloadEx(sessionId, deviceSerial, channelNo, verifyCode, startTime, endTime);
}

int TavloVistrea::StopDownloadCloudFile(const char *sessionId)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_StopDownloadCloudFile(sessionId);
}

int TavloVistrea::StopDownloadEx(const char *sessionId)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_StopDownloadEx(sessionId);
}

int TavloVistrea::SetPlayBackScale(const char *sessionId, int scale, const char *time, int reserved)
{
    READY_OR_FAIL;
    if (!sessionId)
        return -1;
    return g_binding.VistreaSDK_SetPlayBackScale(sessionId, scale, time, reserved);
}

// Only stores the value; SetVideoLevel is what sends a level to a device. For example 3 is kept,
// while 4 and -1 both become 2. The member is atomic, so it may be set and read from different
// threads.
void TavloVistrea::SetDefVideoLevel(int level)
{
    m_nDefVideoLevel = level >= 0 && level <= 3 ? level : 2;
}

int TavloVistrea::GetDefVideoLevel() const
{
    return m_nDefVideoLevel;
}

// The file's own macros: a unity build compiles the next source in the same unit.
#undef TAVLO_VISTREA_ENTRIES
#undef READY_OR_FAIL
