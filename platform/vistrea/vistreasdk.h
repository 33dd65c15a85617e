#pragma once

// The cloud-video SDK: live video, recordings, voice talk, PTZ, device data and
// picture decryption of the cloud service's cameras. One instance per process,
// shared by every module that links or loads it.
//
// Results: functions returning int give 0 on success; on failure they give -1
// and VistreaSDK_GetLastErrorCode / VistreaSDK_GetLastErrorDesc of the same
// thread tell why (VISTREA_E_* below, or a code of the service). A successful
// call leaves the thread's last error as it was.
//
// The service: plain HTTP on 127.0.0.1, at the port set with
// VistreaSDK_SetConfigInfo(VISTREA_CFG_SERVER_PORT, port), else at the address
// ("http://127.0.0.1:PORT") in the environment variable VISTREA_SERVER, else
// in the user's setting "Vistrea/ServerUrl" (QvTavlo/platform.ini).
//
// Initialisation is counted, per calling module (the library or program whose
// code makes the call): each VistreaSDK_Init or VistreaSDK_InitLib is a use,
// each VistreaSDK_FiniLib takes back one use of the calling module (a module
// cannot take back more than it made), and only when no module uses the SDK
// any more does it stop every session's activity. A later Init's key replaces
// the earlier one. Call these three from your module's own code, not as a
// tail call, so that the SDK sees which module calls.
//
// Sessions: VistreaSDK_AllocSessionEx gives a session id; all session calls
// take it. Live play, playback, download, record search, talk and PTZ run on a
// session, one stream at a time: starting a stream replaces the one running.
//
// Threads
// - Any thread may call any function.
// - Each session calls its message and data callbacks on a thread of its own
//   (the session's callback thread), one call at a time and in the order the
//   events happened: a stream's header, then its data blocks, then its end.
// - Stop and free calls may be made from any thread, also from inside the
//   session's own callbacks. Stops never wait for a running callback: once a
//   stop returns, no data of the stopped stream is delivered except by a
//   callback already under way. VistreaSDK_FreeSession waits for a running
//   callback of the session (unless called from inside it); once it returns,
//   no callback of the session comes any more. So never call FreeSession while
//   holding a lock that the session's callbacks take.
// - Start calls block their thread for the service's answer (loopback, a few
//   milliseconds); talk and PTZ calls return at once and report by message.
//   A request to the service ends when its answer stops coming: when
//   VISTREA_CFG_REQUEST_TIMEOUT passes with less than 1 KiB a second of it
//   (waiting for the answer included), or after 3 minutes however it comes.
//   A slow link that keeps the answer coming is waited for. A call whose
//   request ends so fails with VISTREA_E_NETWORK (reported by message where
//   the call reports so).
//
// Ownership: buffers handed out through out-pointers (session id, device
// detail, decrypted picture) belong to the caller and are released with
// VistreaSDK_Data_Free. Texts given to the SDK are copied before the call
// returns. Data given to the data callback is valid during the call only.

#if defined(VISTREA_LIBRARY)
#define VISTREA_EXPORT __attribute__((visibility("default")))
#else
#define VISTREA_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Message types of the session message callback.
typedef enum VISTREA_MSG_TYPE {
    INS_PLAY_EXCEPTION = 0,      // live play or playback failed; code and, at times, info text
    INS_RECONNECT_ERROR = 2,     // reconnecting the stream failed
    INS_STREAM_STARTED = 3,      // the stream header was delivered; data follows
    INS_PLAY_STOP = 4,           // the stream stopped (code 0: as asked)
    INS_SEGMENT_ENDED = 5,       // a playback range was played to its end
    INS_DOWNLOAD_FINISHED = 14,  // a download range was delivered completely
    INS_DOWNLOAD_EXCEPTION = 15, // a download failed; code and, at times, info text
    INS_VOICETALK_START = 16,
    INS_VOICETALK_STOP = 17,
    INS_VOICETALK_EXCEPTION = 18,
    INS_SEARCH_RESULT = 20,      // info: {"FileSize": n, "FileList": [{"StartTime", "EndTime"}]}
    INS_SEARCH_ERROR = 22,
    INS_PLAYBACK_BROKEN = 28,    // a playback or download stream broke off
    INS_PTZ_EXCEPTION = 47,      // a PTZ command failed on the device
    INS_DOWNLOAD_STOPPED = 108   // a download was stopped as asked
} VISTREA_MSG_TYPE;

// Data kinds of the data callback: the stream's 48-byte header block, then
// blocks of its record stream, then its end (no bytes). The format is the
// service's stream format (platform/streamformat/tvsstream.h), passed on as
// it comes; each data block holds whole records.
typedef enum VISTREA_DATA_TYPE {
    VISTREA_DATA_HEADER = 1,
    VISTREA_DATA_STREAM = 2,
    VISTREA_DATA_END = 3
} VISTREA_DATA_TYPE;

// Pan/tilt/zoom commands and actions.
typedef enum PTZCommand {
    PTZ_UP = 0,
    PTZ_DOWN = 1,
    PTZ_LEFT = 2,
    PTZ_RIGHT = 3,
    PTZ_ZOOMIN = 8,
    PTZ_ZOOMOUT = 9
} PTZCommand;

typedef enum PTZAction {
    PTZ_ACTION_START = 0,
    PTZ_ACTION_STOP = 1
} PTZAction;

// Items of VistreaSDK_SetConfigInfo.
#define VISTREA_CFG_SERVER_PORT 1      // port of the service on 127.0.0.1; 0: VISTREA_SERVER, else the setting
#define VISTREA_CFG_STREAM_RELAY 2     // 1: streams through the service's relay (the only transport)
#define VISTREA_CFG_CLOUD_PLATFORM 3   // 1: the open platform (the only one)
#define VISTREA_CFG_LOG_LEVEL 4        // lowest level of the SDK's own log lines, 2..5 (default 3)
#define VISTREA_CFG_HEADER_TIMEOUT 10  // ms to wait for a stream's header, 200..120000 (default 15000)
#define VISTREA_CFG_REQUEST_TIMEOUT 11 // ms a request may go without its answer progressing, 200..120000 (default 10000)
#define VISTREA_CFG_LEASE_TIMEOUT 12   // ms a token lease may wait, 200..120000 (default 15000)

// Items of VistreaSDK_SetSessionConfig.
#define VISTREA_SESSION_NVR_TALK 10    // 1: voice talk goes to the channel of a recorder (NVR)

// The SDK's own error codes. Codes of the service and the devices (5xxxxx)
// arrive in messages.
#define VISTREA_E_NOT_INIT 100001      // no module has initialised the SDK
#define VISTREA_E_NO_SESSION 100002    // no such session
#define VISTREA_E_NO_MEMORY 100003
#define VISTREA_E_NOT_SUPPORTED 100004 // the call is not offered
#define VISTREA_E_STATE 100005         // nothing runs that the call could act on
#define VISTREA_E_NO_SERVER 100006     // no service address configured
#define VISTREA_E_NETWORK 100028       // the service could not be reached or did not answer in time
#define VISTREA_E_NO_RECORD 200003     // no recording in the range asked for
#define VISTREA_E_SEARCH_BUSY 200004   // a record search already runs on the session
#define VISTREA_E_PICTURE_CODE 200006  // the picture does not decrypt with the code given
#define VISTREA_E_PICTURE_EXPIRED 200008
#define VISTREA_E_PARAMETER 310001
#define VISTREA_E_TOKEN 310002         // the access token is missing, invalid or expired
#define VISTREA_E_NO_CHANNEL 320001    // the service has no such camera channel
// Codes the SDK itself puts into messages.
#define VISTREA_E_VERIFY_CODE 502012   // the stream is encrypted and the verification code is wrong
#define VISTREA_E_HEADER_TIMEOUT 502027 // the stream header did not come in time
#define VISTREA_E_LINK_BROKEN 520027   // the stream's connection broke off

typedef unsigned long VISTREA_HWND; // X11 window id; 0: no window

// On-screen time of a playback: local time of the picture last delivered.
typedef struct VISTREA_OSD_TIME {
    int year, month, day, hour, minute, second;
} VISTREA_OSD_TIME;

// Called on the session's callback thread. info may be null; the result is ignored.
typedef int (*VISTREA_MessageCallBack)(const char* sessionId, unsigned int msgType, unsigned int errorCode,
    const char* info, void* user);
// Called on the session's callback thread with a VISTREA_DATA_TYPE.
typedef void (*VISTREA_DataCallBack)(int dataType, char* data, unsigned int length, void* user);

// Set-up. SetConfigInfo may come before Init; its items apply to the process.
VISTREA_EXPORT int VistreaSDK_SetConfigInfo(int item, int value);
VISTREA_EXPORT int VistreaSDK_InitLib(void);
VISTREA_EXPORT int VistreaSDK_Init(const char* appKey);
VISTREA_EXPORT int VistreaSDK_FiniLib(void);
// The access token of the requests that follow (process-wide); null clears it.
// It never changes the token under running leases (below): it applies when
// the last of them ends.
VISTREA_EXPORT int VistreaSDK_SetAccessToken(const char* accessToken);
// Token leases: the token is one for the process, and the modules of one
// process play cameras that need different tokens. Whoever makes a call that
// reads the token (starts of live play, playback, download and talk, record
// search, PTZ, device detail) leases the token it needs around
// that call: leases of one token run at the same time; a lease of another
// token waits until they have ended; waiting leases are let in in the order
// they asked. Each admitted lease sets its token. A lease belongs to the
// thread that took it and is ended there; the thread may take the same token
// again (counted), but not another one while it holds one (VISTREA_E_STATE).
// Hold a lease only around SDK calls, never while waiting for other threads.
// A call needs the token when it reads it for its request, not while the
// answer comes: once it has read it, the lease steps aside (leases of another
// token may run) while the thread still holds it; a further call under the
// same lease waits for its token's turn again. A slow answer so keeps no
// lease of the other token out.
// A lease waits at most VISTREA_CFG_LEASE_TIMEOUT (longer than a turn of
// calls at a working service's pace); past it the
// lease fails with VISTREA_E_NETWORK, no lease is taken, and the thread holds
// a refused lease instead: it is ended like a lease, and until then every
// call of the thread that reads the token fails at once with
// VISTREA_E_NETWORK, so that a caller that goes on to its call gets the
// time-out as that call's error rather than a call with another's token. A
// further call whose wait for its token's turn runs out leaves its thread
// holding a refused lease the same way.
// Pause, resume and scale of a playback and the stop of a talk act on what
// runs, with the token it was started with: they need no lease.
VISTREA_EXPORT int VistreaSDK_LeaseAccessToken(const char* accessToken);
VISTREA_EXPORT int VistreaSDK_EndAccessTokenLease(void);
// Present for callers that look every entry point up; not offered (VISTREA_E_NOT_SUPPORTED).
VISTREA_EXPORT int VistreaSDK_Mid_Login(char** pBuf, int* pLength);

// Sessions.
VISTREA_EXPORT int VistreaSDK_AllocSessionEx(VISTREA_MessageCallBack cb, void* user, char** pSessionId,
    int* pLength);
VISTREA_EXPORT int VistreaSDK_FreeSession(const char* sessionId);
VISTREA_EXPORT int VistreaSDK_SetDataCallBack(const char* sessionId, VISTREA_DataCallBack cb, void* user);
VISTREA_EXPORT int VistreaSDK_SetSessionConfig(const char* sessionId, int item, int value);
VISTREA_EXPORT int VistreaSDK_Data_Free(void* buffer);

// Live play. The stream's quality is the channel's level (VistreaSDK_SetVideoLevel,
// 2 when never set). hWnd 0: only the data callback gets the stream; otherwise
// the SDK also decodes and draws it into the window.
VISTREA_EXPORT int VistreaSDK_SetVideoLevel(const char* deviceSerial, int channelNo, int videoLevel);
VISTREA_EXPORT int VistreaSDK_StartRealPlayEx(const char* sessionId, VISTREA_HWND hWnd, const char* deviceSerial,
    int channelNo, const char* verifyCode);
// Stops live play and reports INS_PLAY_STOP.
VISTREA_EXPORT int VistreaSDK_StopRealPlayEx(const char* sessionId);
// The same; with bSendStopMessage 0 no INS_PLAY_STOP is reported.
VISTREA_EXPORT int VistreaSDK_StopRealPlay(const char* sessionId, int bSendStopMessage);

// Sound of the session's stream (drawn streams only; otherwise a setting kept
// for the caller's own decoder). Volume 0..100.
VISTREA_EXPORT int VistreaSDK_OpenSound(const char* sessionId);
VISTREA_EXPORT int VistreaSDK_CloseSound(const char* sessionId);
VISTREA_EXPORT unsigned short VistreaSDK_GetVolume(const char* sessionId); // 0 for an unknown session
VISTREA_EXPORT int VistreaSDK_SetVolume(const char* sessionId, unsigned short volume);

// Voice talk and PTZ: accepted at once; INS_VOICETALK_START / _STOP /
// _EXCEPTION and INS_PTZ_EXCEPTION report the outcome.
VISTREA_EXPORT int VistreaSDK_StartVoiceTalkEx(const char* sessionId, const char* deviceSerial, int channelNo);
VISTREA_EXPORT int VistreaSDK_StopVoiceTalk(const char* sessionId);
VISTREA_EXPORT int VistreaSDK_PTZCtrlEx(const char* sessionId, const char* deviceSerial, int channelNo,
    PTZCommand command, PTZAction action, int speed);

// Record search of a range given as local times "yyyy-MM-dd hh:mm:ss".
// Type 1 the device's own storage, 2 the cloud; the plain search is type 1.
// The answer: INS_SEARCH_RESULT or INS_SEARCH_ERROR. The session's later
// playbacks play the source last searched (device storage until a search says
// otherwise).
VISTREA_EXPORT int VistreaSDK_StartSearchEx(const char* sessionId, const char* deviceSerial, int channelNo,
    const char* startTime, const char* endTime);
VISTREA_EXPORT int VistreaSDK_StartSearchExtend(const char* sessionId, const char* deviceSerial, int channelNo,
    const char* startTime, const char* endTime, int searchType);

// Playback of a range of the source last searched, paced as recorded.
// Starting again replaces the running playback without INS_PLAY_STOP.
VISTREA_EXPORT int VistreaSDK_StartPlayBackEx(const char* sessionId, VISTREA_HWND hWnd, const char* deviceSerial,
    int channelNo, const char* verifyCode, const char* startTime, const char* endTime);
VISTREA_EXPORT int VistreaSDK_PlayBackPause(const char* sessionId);
VISTREA_EXPORT int VistreaSDK_PlayBackResume(const char* sessionId);
VISTREA_EXPORT int VistreaSDK_StopPlayBackEx(const char* sessionId); // reports INS_PLAY_STOP
// Speed code: 1 normal; 2k is 2^k times faster, 2k+1 (k >= 1) 2^k times
// slower (k up to 5). time: null, or the position as "yyyyMMddThhmmssZ".
VISTREA_EXPORT int VistreaSDK_SetPlayBackScale(const char* sessionId, int scale, const char* time, int reserved);
VISTREA_EXPORT int VistreaSDK_GetOSDTime(const char* sessionId, VISTREA_OSD_TIME* osdTime);

// Download of a range from the cloud or the device's storage, as fast as it
// comes: header, data, then INS_DOWNLOAD_FINISHED (or INS_DOWNLOAD_EXCEPTION).
VISTREA_EXPORT int VistreaSDK_StartDownloadCloudFile(const char* sessionId, const char* deviceSerial,
    int channelNo, const char* verifyCode, const char* startTime, const char* endTime);
VISTREA_EXPORT int VistreaSDK_StopDownloadCloudFile(const char* sessionId); // reports INS_DOWNLOAD_STOPPED
VISTREA_EXPORT int VistreaSDK_StartDownloadEx(const char* sessionId, const char* deviceSerial, int channelNo,
    const char* verifyCode, const char* startTime, const char* endTime);
VISTREA_EXPORT int VistreaSDK_StopDownloadEx(const char* sessionId);

// Device data. The detail is a JSON object text: devSerial, channelNo,
// videoLevel, type, capability, isEncrypt, support_talk, support_ptz,
// ptz_top_bottom, ptz_left_right, ptz_preset, support_quickplay_way,
// videoQualityInfos [{videoQualityName, videoLevel, streamType}]. Without
// bRefresh a detail fetched before may be given again.
VISTREA_EXPORT int VistreaSDK_Data_GetDevDetailInfo(const char* deviceSerial, int channelNo, unsigned char bRefresh,
    char** pBuf, int* pLength);
// Present for callers that look every entry point up; not offered (VISTREA_E_NOT_SUPPORTED).
VISTREA_EXPORT int VistreaSDK_Data_GetDeviceInfo(const char* deviceSerial, int channelNo, char** pBuf,
    int* pLength);
VISTREA_EXPORT int VistreaSDK_Data_SetAlarmRead(const char* alarmId, const char* deviceSerial);

// Fetches the picture at picUrl (http on 127.0.0.1 only) and, when it is
// encrypted, decrypts it with the camera's verification code key. Plain
// pictures come back as they are.
VISTREA_EXPORT int VistreaSDK_DecryptPicture(const char* accessToken, const char* picUrl, const char* deviceSerial,
    const char* key, char** pBuf, int* pLength);

// This thread's last error. The text stays valid until this thread's next SDK call.
VISTREA_EXPORT int VistreaSDK_GetLastErrorCode(void);
VISTREA_EXPORT const char* VistreaSDK_GetLastErrorDesc(void);

// Sessions created and not yet freed (leak checks of tests and benches).
VISTREA_EXPORT int VistreaSDK_GetSessionCount(void);
// The SDK's threads that wait for their next job; each ends after a minute
// unused (leak checks count them apart from threads in use).
VISTREA_EXPORT int VistreaSDK_GetIdleThreadCount(void);

#ifdef __cplusplus
}
#endif
