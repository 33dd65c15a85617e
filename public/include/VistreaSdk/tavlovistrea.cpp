/*
 * Forwards calls to the C functions of the cloud-video SDK after checking pointer arguments, and
 * holds the one object through which this is done. AllocSession supplies the session id that the
 * play, talk, search and download methods take, and FreeSession gives it back. The object does not
 * track what a session is doing, so callers must pair each start with its matching stop. The only
 * state kept here is the instance pointer and the default video level, both atomic.
 */
#include "tavlovistrea.h"

#include "xlogr.h"

#include <atomic>
#include <cstring>
#include <new>

#ifndef TAVLO_LOG_MODULE
// A build can define its own tag for the log lines of this file; LiveWall applies otherwise.
#define TAVLO_LOG_MODULE "LiveWall"
#endif

namespace {

// The member initializer of m_defVideoLevel in the header repeats this value, so change both
// together.
const int kDefaultVideoLevel = 2;
const size_t kMaxPictureKeyLength = 31;

std::atomic<TavloVistrea*> g_instance{nullptr};

} // namespace

// Threads that both find null may each build an object, but only one exchange succeeds. The
// loser's failed exchange loads the winner's pointer into instance, then it deletes its own object
// and returns the winner's. The constructor must therefore stay free of side effects, as an object
// may be built and dropped.
TavloVistrea* TavloVistrea::GetInstance()
{
    TavloVistrea* instance = g_instance.load();
    if (instance)
        return instance;
    TavloVistrea* created = new (std::nothrow) TavloVistrea;
    if (!created)
        return nullptr;
    if (!g_instance.compare_exchange_strong(instance, created)) {
        delete created;
        return instance;
    }
    return created;
}

// The null check comes first, so a refused call leaves the SDK's settings untouched. The settings
// are made before VistreaSDK_Init, and only the result of that last call is returned.
int TavloVistrea::Init(const char* appKey)
{
    if (!appKey)
        return -1;
    VistreaSDK_SetConfigInfo(4, 3);
    VistreaSDK_SetConfigInfo(2, 1);
    VistreaSDK_SetConfigInfo(3, 1);
    return VistreaSDK_Init(appKey);
}

int TavloVistrea::FiniLib()
{
    return VistreaSDK_FiniLib();
}

int TavloVistrea::SetAccessToken(const char* token)
{
    return VistreaSDK_SetAccessToken(token);
}

// Success is judged by the id pointer, which starts as null, not by the SDK's return value. The
// text is copied before Data_Free releases the SDK's buffer, so the caller has nothing to free.
std::string TavloVistrea::AllocSession(VISTREA_MessageCallBack messageCallBack, void* user)
{
    std::string sessionId;
    char* id = nullptr;
    int length = 0;
    VistreaSDK_AllocSessionEx(messageCallBack, user, &id, &length);
    if (id) {
        sessionId = id;
        Data_Free(id);
    }
    return sessionId;
}

// Only null is refused, here and in the other session methods. The empty string of a failed
// AllocSession would pass on to the SDK, so callers test for it first.
int TavloVistrea::FreeSession(const char* sessionId)
{
    if (!sessionId)
        return -1;
    return VistreaSDK_FreeSession(sessionId);
}

// The callback itself is not checked; a null one is forwarded as it is.
int TavloVistrea::SetDataCallBack(const char* sessionId, VISTREA_DataCallBack dataCallBack, void* user)
{
    if (!sessionId)
        return -1;
    return VistreaSDK_SetDataCallBack(sessionId, dataCallBack, user);
}

// Acts on one device channel and passes the level on without a range check. It neither reads nor
// changes the default kept by SetDefVideoLevel.
int TavloVistrea::SetVideoLevel(const char* deviceSerial, int channelNo, int level)
{
    if (!deviceSerial)
        return -1;
    return VistreaSDK_SetVideoLevel(deviceSerial, channelNo, level);
}

// hWnd and verifyCode are forwarded even when null, unlike the code in StartPlayBackEx. The stored
// default level is not applied here; a caller that wants it passes it to SetVideoLevel.
int TavloVistrea::TavloVideoClient_StartRealPlayEx(const char* sessionId, VISTREA_HWND hWnd,
    const char* deviceSerial, int channelNo, const char* verifyCode)
{
    if (!sessionId || !deviceSerial)
        return -1;
    // Must stay below the null check, since printing a null pointer with %s is undefined.
    XLOG(2, TAVLO_LOG_MODULE, "StartRealPlayEx session:%s", sessionId);
    return VistreaSDK_StartRealPlayEx(sessionId, hWnd, deviceSerial, channelNo, verifyCode);
}

int TavloVistrea::stopRealPlayEx(const char* sessionId)
{
    if (!sessionId)
        return -1;
    XLOG(2, TAVLO_LOG_MODULE, "StopRealPlayEx session:%s", sessionId);
    return VistreaSDK_StopRealPlayEx(sessionId);
}

int TavloVistrea::StartVoiceTalk(const char* sessionId, const char* deviceSerial, int channelNo, bool setConfig)
{
    if (!sessionId || !deviceSerial)
        return -1;
    // The session item is set before the talk starts. With setConfig false it is left alone; this
    // method does not set it back to 0.
    if (setConfig)
        VistreaSDK_SetSessionConfig(sessionId, VISTREA_SESSION_NVR_TALK, 1);
    return VistreaSDK_StartVoiceTalkEx(sessionId, deviceSerial, channelNo);
}

int TavloVistrea::StopVoiceTalk(const char* sessionId)
{
    if (!sessionId)
        return -1;
    return VistreaSDK_StopVoiceTalk(sessionId);
}

// Command, action and speed go through without a range check.
int TavloVistrea::PTZCtrlEx(const char* sessionId, const char* deviceSerial, int channelNo, PTZCommand command,
    PTZAction action, int speed)
{
    if (!sessionId || !deviceSerial)
        return -1;
    return VistreaSDK_PTZCtrlEx(sessionId, deviceSerial, channelNo, command, action, speed);
}

int TavloVistrea::OpenSound(const char* sessionId)
{
    if (!sessionId)
        return -1;
    return VistreaSDK_OpenSound(sessionId);
}

int TavloVistrea::CloseSound(const char* sessionId)
{
    if (!sessionId)
        return -1;
    return VistreaSDK_CloseSound(sessionId);
}

int TavloVistrea::SetVolume(const char* sessionId, unsigned short volume)
{
    if (!sessionId)
        return -1;
    return VistreaSDK_SetVolume(sessionId, volume);
}

// Types 1 and 2 share the extended call, which receives the type; type 3 uses a call without one.
// Any other value, such as 0 or 4, returns -1 without reaching the SDK.
int TavloVistrea::StartSearch(const char* sessionId, const char* deviceSerial, int channelNo,
    const char* startTime, const char* endTime, int searchType)
{
    if (!sessionId || !deviceSerial || !startTime || !endTime)
        return -1;
    if (searchType == 1 || searchType == 2)
        return VistreaSDK_StartSearchExtend(sessionId, deviceSerial, channelNo, startTime, endTime, searchType);
    if (searchType == 3)
        return VistreaSDK_StartSearchEx(sessionId, deviceSerial, channelNo, startTime, endTime);
    return -1;
}

// The verification code must not be null here, though an empty string passes the check.
int TavloVistrea::StartPlayBackEx(const char* sessionId, VISTREA_HWND hWnd, const char* deviceSerial,
    int channelNo, const char* verifyCode, const char* startTime, const char* endTime)
{
    if (!sessionId || !deviceSerial || !verifyCode || !startTime || !endTime)
        return -1;
    return VistreaSDK_StartPlayBackEx(sessionId, hWnd, deviceSerial, channelNo, verifyCode, startTime, endTime);
}

int TavloVistrea::PlayBackPause(const char* sessionId)
{
    if (!sessionId)
        return -1;
    return VistreaSDK_PlayBackPause(sessionId);
}

int TavloVistrea::PlayBackResume(const char* sessionId)
{
    if (!sessionId)
        return -1;
    return VistreaSDK_PlayBackResume(sessionId);
}

int TavloVistrea::StopPlayBackEx(const char* sessionId)
{
    if (!sessionId)
        return -1;
    return VistreaSDK_StopPlayBackEx(sessionId);
}

// Only the session id is checked; scale, time and reserved reach the SDK as given, so time may be
// null at this level.
int TavloVistrea::SetPlayBackScale(const char* sessionId, int scale, const char* time, int reserved)
{
    if (!sessionId)
        return -1;
    return VistreaSDK_SetPlayBackScale(sessionId, scale, time, reserved);
}

int TavloVistrea::GetOSDTime(const char* sessionId, VISTREA_OSD_TIME* osdTime)
{
    if (!sessionId)
        return -1;
    return VistreaSDK_GetOSDTime(sessionId, osdTime);
}

// A download started here is ended with StopDownloadCloudFile, one from StartDownloadEx with
// StopDownloadEx. Nothing here remembers which was started.
int TavloVistrea::StartDownloadCloudFile(const char* sessionId, const char* deviceSerial, int channelNo,
    const char* verifyCode, const char* startTime, const char* endTime)
{
    if (!sessionId || !deviceSerial || !verifyCode || !startTime || !endTime)
        return -1;
    return VistreaSDK_StartDownloadCloudFile(sessionId, deviceSerial, channelNo, verifyCode, startTime, endTime);
}

int TavloVistrea::StartDownloadEx(const char* sessionId, const char* deviceSerial, int channelNo,
    const char* verifyCode, const char* startTime, const char* endTime)
{
    if (!sessionId || !deviceSerial || !verifyCode || !startTime || !endTime)
        return -1;
    return VistreaSDK_StartDownloadEx(sessionId, deviceSerial, channelNo, verifyCode, startTime, endTime);
}

int TavloVistrea::StopDownloadCloudFile(const char* sessionId)
{
    if (!sessionId)
        return -1;
    return VistreaSDK_StopDownloadCloudFile(sessionId);
}

int TavloVistrea::StopDownloadEx(const char* sessionId)
{
    if (!sessionId)
        return -1;
    return VistreaSDK_StopDownloadEx(sessionId);
}

// When this returns -1 for a null serial, buffer and length are not written. Callers should set
// their pointer to null beforehand if they free it on every path.
int TavloVistrea::Data_GetDevDetailInfo(const char* deviceSerial, int channelNo, unsigned char refresh,
    char** buffer, int* length)
{
    if (!deviceSerial)
        return -1;
    return VistreaSDK_Data_GetDevDetailInfo(deviceSerial, channelNo, refresh, buffer, length);
}

int TavloVistrea::DecryptPicture(const char* accessToken, const char* picUrl, const char* deviceSerial,
    const char* key, char** buffer, int* length)
{
    // The null tests come first, so strlen runs only on a real key. It counts bytes: 31 pass, 32
    // do not.
    if (!accessToken || !picUrl || !deviceSerial || !key || std::strlen(key) > kMaxPictureKeyLength)
        return -1;
    return VistreaSDK_DecryptPicture(accessToken, picUrl, deviceSerial, key, buffer, length);
}

// Null gives -1 and does nothing else, so cleanup code may call it without a test. The caller's
// own pointer keeps its old value and must not be freed again.
int TavloVistrea::Data_Free(void* buffer)
{
    if (!buffer)
        return -1;
    return VistreaSDK_Data_Free(buffer);
}

// After a -1 from this class's own argument checks, the code read here does not describe that
// refusal, because the SDK was not called.
int TavloVistrea::GetLastErrorCode()
{
    return VistreaSDK_GetLastErrorCode();
}

std::string TavloVistrea::GetLastErrorDesc()
{
    const char* desc = VistreaSDK_GetLastErrorDesc();
    // Building a std::string from null is undefined, hence the test. The copy stays valid whatever
    // the SDK later does with its text.
    return desc ? std::string(desc) : std::string();
}

void TavloVistrea::SetDefVideoLevel(int level)
{
    // An out-of-range level becomes the default rather than the nearest limit: 7 stores 2, not 3,
    // and -1 also stores 2, while 0 and 3 are kept.
    m_defVideoLevel = (level < 0 || level > 3) ? kDefaultVideoLevel : level;
}

int TavloVistrea::GetDefVideoLevel()
{
    return m_defVideoLevel;
}
