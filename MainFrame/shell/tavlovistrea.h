#pragma once

// TavloVistrea of the launcher: the cloud-video SDK bound at run time. The
// first GetInstance loads <program folder>/vistreasdk/libvistrea.so (by its
// absolute path, once per process) and looks up its 40 entry points; when the
// library or any one of them is missing the object stays not ready and every
// method fails softly: -1, or an empty text. Otherwise each method forwards
// to its VistreaSDK_* function and returns its result; a missing pointer
// argument is refused with -1 without calling the SDK.
//
// Threads: create the instance on the GUI thread before any worker uses it;
// then any thread may call (the SDK allows that; see vistreasdk.h). Buffers
// handed out through out-pointers belong to the caller, who releases them
// with Data_Free.

#include "vistreasdk.h"

#include <atomic>
#include <string>

class TavloVistrea
{
public:
    static TavloVistrea *GetInstance();
    static TavloVistrea *getInstance() { return GetInstance(); }

    // True once the library and all its entry points were found.
    bool IsReady() const;

    int Init(const char *appKey);
    int SetAccessToken(const char *accessToken);
    int FiniLib();
    // key: the camera's verification code; 32 characters or more are refused.
    int DecryptPicture(const char *accessToken, const char *picUrl, const char *deviceSerial, const char *key,
                       char **buffer, int *length);
    int GetLastErrorCode();
    std::string GetLastErrorDesc();
    int Data_Free(void *buffer);

    // The text, empty when not ready (the SDK's buffer is not freed).
    std::string Mid_Login(char **buffer, int *length);
    // The session id, empty when not ready; the SDK's buffer is freed.
    std::string AllocSession(VISTREA_MessageCallBack messageCallBack, void *user);
    int FreeSession(const char *sessionId);
    int SetDataCallBack(const char *sessionId, VISTREA_DataCallBack dataCallBack, void *user);

    int TavloVideoClient_StartRealPlayEx(const char *sessionId, VISTREA_HWND hWnd, const char *deviceSerial,
                                         int channelNo, const char *verifyCode);
    int stopRealPlayEx(const char *sessionId);
    int StopRealPlay(const char *sessionId, int sendStopMessage);
    int PlayBackResume(const char *sessionId);
    int PlayBackPause(const char *sessionId);
    int StopPlayBackEx(const char *sessionId);
    int GetOSDTime(const char *sessionId, VISTREA_OSD_TIME *osdTime);
    int Data_GetDeviceInfo(const char *deviceSerial, int channelNo, char **buffer, int *length);
    int Data_SetAlarmRead(const char *alarmId, const char *deviceSerial);
    int OpenSound(const char *sessionId);
    int CloseSound(const char *sessionId);
    int GetVolume(const char *sessionId);
    int SetVolume(const char *sessionId, unsigned short volume);
    // setConfig: the talk goes to a recorder's channel (session item 10 set to 1 first).
    int StartVoiceTalk(const char *sessionId, const char *deviceSerial, int channelNo, bool setConfig);
    int StopVoiceTalk(const char *sessionId);
    int Data_GetDevDetailInfo(const char *deviceSerial, int channelNo, int refresh, char **buffer, int *length);
    int SetVideoLevel(const char *deviceSerial, int channelNo, int level);
    int PTZCtrlEx(const char *sessionId, const char *deviceSerial, int channelNo, PTZCommand command,
                  PTZAction action, int speed);
    // searchType 1 device storage, 2 cloud (extended search), 3 the plain search.
    int StartSearch(const char *sessionId, const char *deviceSerial, int channelNo, const char *startTime,
                    const char *endTime, int searchType);
    int StartPlayBackEx(const char *sessionId, VISTREA_HWND hWnd, const char *deviceSerial, int channelNo,
                        const char *verifyCode, const char *startTime, const char *endTime);
    int StartDownloadCloudFile(const char *sessionId, const char *deviceSerial, int channelNo,
                               const char *verifyCode, const char *startTime, const char *endTime);
    int StartDownloadEx(const char *sessionId, const char *deviceSerial, int channelNo, const char *verifyCode,
                        const char *startTime, const char *endTime);
    int StopDownloadCloudFile(const char *sessionId);
    int StopDownloadEx(const char *sessionId);
    int SetPlayBackScale(const char *sessionId, int scale, const char *time, int reserved);

    // Levels outside 0..3 store 2.
    void SetDefVideoLevel(int level);
    int GetDefVideoLevel() const;

private:
    TavloVistrea() = default;
    static bool LoadLib();

    std::atomic<int> m_nDefVideoLevel{2};
};

// Loads the library at the path and looks up the 40 entry points into the
// process-wide binding (ready only when all were found). -1 when the library
// does not load (the reason goes to standard output), else 0.
int LoadVistreaLibrary(const char *path);
