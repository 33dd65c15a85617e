/*
 * Takes the place of the Vistrea SDK in tests: its functions play and download nothing, but write
 * each call down as text and return a value the test has chosen. A test sets the variables in
 * fakevistrea, runs the code under test, then compares calls with the expected strings. record
 * builds the text through putAll and the put overloads and returns result. State lasts for the
 * whole process, so reset has to run between tests.
 */
#include "fakevistreasdk.h"

#include "vistreasdk.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace fakevistrea {

// One string per call, in call order and without the VistreaSDK_ prefix, such as SetConfigInfo(3,
// 1).
std::vector<std::string> calls;
// Returned by the SDK functions here except the two that query the last error, which have
// variables of their own.
int result = 0;
// While this is null, AllocSessionEx leaves its output parameters untouched. Only the pointer is
// kept, so the text must live until that call.
const char* sessionIdToGive = nullptr;
// For comparing addresses only: the memory behind it has already been released.
void* lastFreed = nullptr;
int lastErrorCode = 0;
const char* lastErrorDesc = nullptr;

void reset()
{
    calls.clear();
    result = 0;
    sessionIdToGive = nullptr;
    lastFreed = nullptr;
    lastErrorCode = 0;
    lastErrorDesc = nullptr;
}

} // namespace fakevistrea

namespace {

// A null pointer appears as null without quotes, which keeps it apart from an empty string, shown
// as "". Streaming a null char pointer directly would not be valid.
void put(std::ostringstream& out, const char* s)
{
    if (s)
        out << '"' << s << '"';
    else
        out << "null";
}
void put(std::ostringstream& out, int v) { out << v; }
void put(std::ostringstream& out, unsigned long v) { out << v; }
// Addresses differ from run to run, so only null or not null is written and expected strings stay
// constant.
void put(std::ostringstream& out, const void* p) { out << (p ? "ptr" : "null"); }

template<typename First, typename... Rest>
void putAll(std::ostringstream& out, First first, Rest... rest)
{
    put(out, first);
    ((out << ", ", put(out, rest)), ...);
}

template<typename... Args>
int record(const char* name, Args... args)
{
    std::ostringstream out;
    out << name << '(';
    // putAll needs at least one argument, so a call without any must skip it at compile time;
    // FiniLib then gives FiniLib().
    if constexpr (sizeof...(Args) > 0)
        putAll(out, args...);
    out << ')';
    fakevistrea::calls.push_back(out.str());
    return fakevistrea::result;
}

} // namespace

extern "C" {

int VistreaSDK_SetConfigInfo(int item, int value) { return record("SetConfigInfo", item, value); }
int VistreaSDK_Init(const char* appKey) { return record("Init", appKey); }
int VistreaSDK_FiniLib(void) { return record("FiniLib"); }
int VistreaSDK_SetAccessToken(const char* token) { return record("SetAccessToken", token); }

int VistreaSDK_AllocSessionEx(VISTREA_MessageCallBack cb, void* user, char** pSessionId, int* pLength)
{
    // A function pointer does not convert to a void pointer by itself, so the callback needs the
    // cast to reach the ptr/null overload.
    record("AllocSessionEx", (const void*)cb, (const void*)user);
    // Independent of result, so a test can combine an id with an error code. The id is a malloc
    // copy made by strdup, and the length leaves out the closing zero.
    if (fakevistrea::sessionIdToGive) {
        *pSessionId = strdup(fakevistrea::sessionIdToGive);
        *pLength = int(std::strlen(fakevistrea::sessionIdToGive));
    }
    return fakevistrea::result;
}

int VistreaSDK_FreeSession(const char* s) { return record("FreeSession", s); }
int VistreaSDK_SetDataCallBack(const char* s, VISTREA_DataCallBack cb, void* user)
{
    return record("SetDataCallBack", s, (const void*)cb, (const void*)user);
}
int VistreaSDK_SetSessionConfig(const char* s, int item, int value) { return record("SetSessionConfig", s, item, value); }

int VistreaSDK_Data_Free(void* buffer)
{
    // Noted before the release below. The buffer is really freed, so it must come from malloc or a
    // relative such as strdup, or be null.
    fakevistrea::lastFreed = buffer;
    record("Data_Free", (const void*)buffer);
    std::free(buffer);
    return fakevistrea::result;
}

int VistreaSDK_SetVideoLevel(const char* serial, int channel, int level)
{
    return record("SetVideoLevel", serial, channel, level);
}
int VistreaSDK_StartRealPlayEx(const char* s, VISTREA_HWND hWnd, const char* serial, int channel, const char* code)
{
    return record("StartRealPlayEx", s, hWnd, serial, channel, code);
}
int VistreaSDK_StopRealPlayEx(const char* s) { return record("StopRealPlayEx", s); }
int VistreaSDK_OpenSound(const char* s) { return record("OpenSound", s); }
int VistreaSDK_CloseSound(const char* s) { return record("CloseSound", s); }
int VistreaSDK_SetVolume(const char* s, unsigned short volume) { return record("SetVolume", s, int(volume)); }
int VistreaSDK_StartVoiceTalkEx(const char* s, const char* serial, int channel)
{
    return record("StartVoiceTalkEx", s, serial, channel);
}
int VistreaSDK_StopVoiceTalk(const char* s) { return record("StopVoiceTalk", s); }
int VistreaSDK_PTZCtrlEx(const char* s, const char* serial, int channel, PTZCommand command, PTZAction action,
    int speed)
{
    // The casts make the command and action appear as their numeric values.
    return record("PTZCtrlEx", s, serial, channel, int(command), int(action), speed);
}
int VistreaSDK_StartSearchEx(const char* s, const char* serial, int channel, const char* start, const char* end)
{
    return record("StartSearchEx", s, serial, channel, start, end);
}
int VistreaSDK_StartSearchExtend(const char* s, const char* serial, int channel, const char* start, const char* end,
    int type)
{
    return record("StartSearchExtend", s, serial, channel, start, end, type);
}
int VistreaSDK_StartPlayBackEx(const char* s, VISTREA_HWND hWnd, const char* serial, int channel, const char* code,
    const char* start, const char* end)
{
    return record("StartPlayBackEx", s, hWnd, serial, channel, code, start, end);
}
int VistreaSDK_PlayBackPause(const char* s) { return record("PlayBackPause", s); }
int VistreaSDK_PlayBackResume(const char* s) { return record("PlayBackResume", s); }
int VistreaSDK_StopPlayBackEx(const char* s) { return record("StopPlayBackEx", s); }
int VistreaSDK_SetPlayBackScale(const char* s, int scale, const char* time, int reserved)
{
    return record("SetPlayBackScale", s, scale, time, reserved);
}
// Logs only whether a structure was passed; its contents stay as the caller left them.
int VistreaSDK_GetOSDTime(const char* s, VISTREA_OSD_TIME* t) { return record("GetOSDTime", s, (const void*)t); }
int VistreaSDK_StartDownloadCloudFile(const char* s, const char* serial, int channel, const char* code,
    const char* start, const char* end)
{
    return record("StartDownloadCloudFile", s, serial, channel, code, start, end);
}
int VistreaSDK_StopDownloadCloudFile(const char* s) { return record("StopDownloadCloudFile", s); }
int VistreaSDK_StartDownloadEx(const char* s, const char* serial, int channel, const char* code, const char* start,
    const char* end)
{
    return record("StartDownloadEx", s, serial, channel, code, start, end);
}
int VistreaSDK_StopDownloadEx(const char* s) { return record("StopDownloadEx", s); }
int VistreaSDK_Data_GetDevDetailInfo(const char* serial, int channel, unsigned char refresh, char** buf, int* len)
{
    // buf and len are logged as ptr or null and not written, so the caller's variables keep their
    // earlier values even when result signals success.
    return record("Data_GetDevDetailInfo", serial, channel, int(refresh), (const void*)buf, (const void*)len);
}
int VistreaSDK_DecryptPicture(const char* token, const char* url, const char* serial, const char* key, char** buf,
    int* len)
{
    return record("DecryptPicture", token, url, serial, key, (const void*)buf, (const void*)len);
}
int VistreaSDK_GetLastErrorCode(void)
{
    // The query is logged too, so an expected call list has to include it.
    record("GetLastErrorCode");
    return fakevistrea::lastErrorCode;
}
const char* VistreaSDK_GetLastErrorDesc(void)
{
    record("GetLastErrorDesc");
    // Hands out the test's own pointer, which is null after reset.
    return fakevistrea::lastErrorDesc;
}

} // extern "C"
