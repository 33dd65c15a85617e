#pragma once

// The thin wrapper over the cloud-video SDK (vistreasdk.h) that every caller
// goes through: one method per SDK function. A method refuses a missing
// pointer argument with -1 without calling the SDK; otherwise it returns the
// SDK's result unchanged (0 success; on any other result read
// GetLastErrorCode at once, on the same thread). It also keeps the default
// stream quality level of live play.
//
// One object per library that compiles this file, created by GetInstance on
// its first call (on the GUI thread, before any worker) and never deleted.
// After that any thread may call any method; the object takes no lock. The
// SDK's callbacks come on the SDK's threads (see vistreasdk.h).
//
// Buffers handed out through out-pointers (device detail, decrypted picture)
// belong to the caller, who releases them with Data_Free.

#include "vistreasdk.h"

#include <atomic>
#include <string>

class TavloVistrea
{
public:
    // Null only when the object could not be allocated.
    static TavloVistrea* GetInstance();

    int Init(const char* appKey);
    int FiniLib();
    int SetAccessToken(const char* token);

    // The session id; empty when the SDK gave none.
    std::string AllocSession(VISTREA_MessageCallBack messageCallBack, void* user);
    int FreeSession(const char* sessionId);
    int SetDataCallBack(const char* sessionId, VISTREA_DataCallBack dataCallBack, void* user);

    int SetVideoLevel(const char* deviceSerial, int channelNo, int level);
    int TavloVideoClient_StartRealPlayEx(const char* sessionId, VISTREA_HWND hWnd, const char* deviceSerial,
        int channelNo, const char* verifyCode);
    int stopRealPlayEx(const char* sessionId);

    // setConfig: the talk goes to a recorder's channel (session item 10 set to 1 first).
    int StartVoiceTalk(const char* sessionId, const char* deviceSerial, int channelNo, bool setConfig);
    int StopVoiceTalk(const char* sessionId);
    int PTZCtrlEx(const char* sessionId, const char* deviceSerial, int channelNo, PTZCommand command,
        PTZAction action, int speed);
    int OpenSound(const char* sessionId);
    int CloseSound(const char* sessionId);
    int SetVolume(const char* sessionId, unsigned short volume);

    // searchType 1 device storage, 2 cloud (extended search), 3 the plain search.
    int StartSearch(const char* sessionId, const char* deviceSerial, int channelNo, const char* startTime,
        const char* endTime, int searchType);
    int StartPlayBackEx(const char* sessionId, VISTREA_HWND hWnd, const char* deviceSerial, int channelNo,
        const char* verifyCode, const char* startTime, const char* endTime);
    int PlayBackPause(const char* sessionId);
    int PlayBackResume(const char* sessionId);
    int StopPlayBackEx(const char* sessionId);
    int SetPlayBackScale(const char* sessionId, int scale, const char* time, int reserved);
    int GetOSDTime(const char* sessionId, VISTREA_OSD_TIME* osdTime);

    int StartDownloadCloudFile(const char* sessionId, const char* deviceSerial, int channelNo,
        const char* verifyCode, const char* startTime, const char* endTime);
    int StartDownloadEx(const char* sessionId, const char* deviceSerial, int channelNo, const char* verifyCode,
        const char* startTime, const char* endTime);
    int StopDownloadCloudFile(const char* sessionId);
    int StopDownloadEx(const char* sessionId);

    int Data_GetDevDetailInfo(const char* deviceSerial, int channelNo, unsigned char refresh, char** buffer,
        int* length);
    // key: the camera's verification code; 32 characters or more are refused.
    int DecryptPicture(const char* accessToken, const char* picUrl, const char* deviceSerial, const char* key,
        char** buffer, int* length);
    int Data_Free(void* buffer);

    int GetLastErrorCode();
    std::string GetLastErrorDesc();

    // Levels outside 0..3 store 2.
    void SetDefVideoLevel(int level);
    int GetDefVideoLevel();

private:
    TavloVistrea() = default;

    std::atomic<int> m_defVideoLevel{2};
};
