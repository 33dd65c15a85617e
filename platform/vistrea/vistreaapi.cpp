// The C interface of the SDK (vistreasdk.h): argument checks, then the core
// and the sessions. Every entry that may wait for the service (a request, a
// search, a stream open, PTZ, talk, a picture) first states that it is not
// called on a GUI thread (guithreadcheck.h); so does the token lease.

#include "vistreasdk.h"

#include "cloudclient.h"
#include "guithreadcheck.h"
#include "lasterror.h"
#include "picturebody.h"
#include "pooledthread.h"
#include "tokengate.h"
#include "tvscrypto.h"
#include "vistreacore.h"
#include "vistrealog.h"
#include "vistreasession.h"
#include "vistreawire.h"

#include <QByteArray>
#include <QJsonDocument>

#include <httplib.h>

#include <dlfcn.h>

#include <chrono>

#include <cstdlib>
#include <cstring>
#include <vector>

using vistrea::fail;
using vistrea::VistreaCore;
using vistrea::VistreaSession;

// Callers read the on-screen time as six consecutive 32-bit integers.
static_assert(sizeof(VISTREA_OSD_TIME) == 6 * sizeof(int32_t), "on-screen time layout");

namespace {

// The library or program whose code made the call: modules are counted as
// users by their load address.
const void* moduleOf(const void* returnAddress)
{
    // dladdr gives the load base of the module that contains the address, so calls from different
    // functions of one library end up under the same key. That is what lets a start in one
    // function be paired with a finish in another.
    Dl_info info{};
    if (dladdr(returnAddress, &info) && info.dli_fbase)
        return info.dli_fbase;
    // An address dladdr can't place serves as its own key, so the result is null only if the
    // argument was.
    return returnAddress;
}

// A copy the caller frees with VistreaSDK_Data_Free; false when out of memory.
bool handOut(const char* data, size_t length, char** pBuf, int* pLength)
{
    // The extra byte holds a terminating zero, so the block can also be read as a C string, while
    // the reported length leaves it out: five bytes of data take a block of six and report 5. The
    // block has to come from malloc, because VistreaSDK_Data_Free passes it to std::free.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return false;
    // memcpy needs valid pointers even for zero bytes, so empty data skips it and yields just the
    // terminator.
    if (length > 0)
        std::memcpy(copy, data, length);
    copy[length] = '\0';
    *pBuf = copy;
    if (pLength)
        *pLength = int(length);
    return true;
}

// The shared pointer keeps the session object alive for the whole call, even if another thread
// frees the session meanwhile. *error is written only on failure, so callers test the pointer and
// not the code.
std::shared_ptr<VistreaSession> findSession(const char* sessionId, int* error)
{
    if (!sessionId) {
        *error = VISTREA_E_PARAMETER;
        return nullptr;
    }
    auto session = VistreaCore::instance().session(sessionId);
    if (!session)
        *error = VISTREA_E_NO_SESSION;
    return session;
}

// Null and empty count alike as missing, which suits required arguments such as the device serial.
bool isText(const char* s)
{
    return s && *s;
}

// "yyyy-MM-dd hh:mm:ss"
bool isTimeText(const char* s)
{
    // A 'd' stands for one digit and every other character must match itself. Only the shape is
    // tested, not the range of the month or hour. The fixed width with leading zeros is what
    // allows startRange and search to order two times with strcmp.
    static const char pattern[] = "dddd-dd-dd dd:dd:dd";
    // sizeof counts the terminating zero, hence the minus one: the text must have exactly 19
    // characters. With the length settled, the loop can't read past the end of s.
    if (!s || std::strlen(s) != sizeof pattern - 1)
        return false;
    for (size_t i = 0; i < sizeof pattern - 1; ++i) {
        if (pattern[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != pattern[i])
            return false;
    }
    return true;
}

// "yyyyMMddThhmmssZ"
bool isPositionText(const char* s)
{
    // Works like isTimeText with 16 characters: "20240131T120000Z" passes, while a lower-case 't'
    // or a missing 'Z' does not.
    static const char pattern[] = "ddddddddTddddddZ";
    if (!s || std::strlen(s) != sizeof pattern - 1)
        return false;
    for (size_t i = 0; i < sizeof pattern - 1; ++i) {
        if (pattern[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != pattern[i])
            return false;
    }
    return true;
}

// The one gate through which the exported functions change the token. The function handed to it is
// its way to put a token into the core. The static is initialised once, even if several threads
// arrive together for the first time.
vistrea::TokenGate& tokenGate()
{
    // Never destroyed: module threads may still lease while the process ends.
    static auto* gate = new vistrea::TokenGate(
        [](const std::string& token) { VistreaCore::instance().setAccessToken(token.c_str()); });
    return *gate;
}

// Joins two conventions: core, gate and session methods return an error code, and exported
// functions return what fail makes of it. Zero goes through without a call to fail.
int result(int code)
{
    return code == 0 ? 0 : fail(code);
}

// The service for a call that reads the access token: none under a refused
// lease (the lease's time-out is the call's error). The request carries the
// token in its own copy: the caller's lease steps aside once it is read.
int tokenEndpoint(vistrea::ServiceEndpoint* out)
{
    // The endpoint is filled inside the callback, so the token is copied out of the core while the
    // gate has admitted this reader. Calling core.endpoint outside it could pick up a token that
    // belongs to another caller's lease.
    VistreaCore& core = VistreaCore::instance();
    int state = 0;
    const int gate = tokenGate().readToken(std::chrono::milliseconds(core.leaseTimeoutMs()),
        [&] { state = core.endpoint(out); });
    // A refusal by the gate comes first. Otherwise the core's own answer counts, such as
    // VISTREA_E_NOT_INIT or VISTREA_E_NO_SERVER.
    return gate != 0 ? gate : state;
}

// The common last step of live view, playback and downloads; callers have checked the request's
// fields already. The session is looked up before the endpoint, so an unknown id fails at once
// instead of first waiting at the token gate.
int startStream(const char* sessionId, VistreaSession::StreamRequest request)
{
    int error = 0;
    auto session = findSession(sessionId, &error);
    if (!session)
        return fail(error);
    vistrea::ServiceEndpoint endpoint;
    if (const int code = tokenEndpoint(&endpoint))
        return fail(code);
    return result(session->startStream(endpoint, VistreaCore::instance().headerTimeoutMs(), std::move(request)));
}

// Serves every stop entry; stopMessage is handed to the session as it is. No endpoint is asked
// for, so a stop neither waits at the token gate nor fails because the service is not configured.
int stopStream(const char* sessionId, int stopMessage)
{
    int error = 0;
    auto session = findSession(sessionId, &error);
    if (!session)
        return fail(error);
    session->stopStream(stopMessage);
    return 0;
}

// Builds the request for playback and both kinds of download. A source of 0 means that the
// session's own playback source decides; other values are taken as a VistreaSession::Source.
// Arguments are checked before the session, so a bad time is reported even if the id is unknown
// too.
int startRange(const char* sessionId, vistrea::StreamKind kind, VISTREA_HWND hWnd, const char* deviceSerial,
    int channelNo, const char* verifyCode, const char* startTime, const char* endTime, int source)
{
    // Both texts have the same width and run from year to second, so byte order is time order:
    // "2024-01-31 23:59:59" sorts before "2024-02-01 00:00:00". Equal times are refused, as the
    // range would be empty.
    if (!isText(deviceSerial) || channelNo < 1 || !isTimeText(startTime) || !isTimeText(endTime)
        || std::strcmp(startTime, endTime) >= 0)
        return fail(VISTREA_E_PARAMETER);
    VistreaSession::StreamRequest request;
    request.kind = kind;
    request.window = hWnd;
    request.deviceSerial = deviceSerial;
    request.channelNo = channelNo;
    request.verifyCode = verifyCode ? verifyCode : "";
    request.startTime = startTime;
    request.endTime = endTime;
    // The session is looked up here for its source and once more in startStream. If it is freed in
    // between, the second lookup reports that.
    if (source == 0) {
        int error = 0;
        auto session = findSession(sessionId, &error);
        if (!session)
            return fail(error);
        request.source = session->playbackSource();
    } else {
        request.source = VistreaSession::Source(source);
    }
    return startStream(sessionId, std::move(request));
}

// Serves both search entries. Unlike startRange it looks for the session first, so with a bad id
// and bad times the caller sees the session error.
int search(const char* sessionId, const char* deviceSerial, int channelNo, const char* startTime,
    const char* endTime, int searchType)
{
    int error = 0;
    auto session = findSession(sessionId, &error);
    if (!session)
        return fail(error);
    // Here the start may equal the end; only a start after the end is refused.
    if (!isText(deviceSerial) || channelNo < 1 || !isTimeText(startTime) || !isTimeText(endTime)
        || std::strcmp(startTime, endTime) > 0)
        return fail(VISTREA_E_PARAMETER);
    vistrea::ServiceEndpoint endpoint;
    if (const int code = tokenEndpoint(&endpoint))
        return fail(code);
    return result(session->search(endpoint, deviceSerial, channelNo, startTime, endTime, searchType));
}

// http://127.0.0.1:PORT/path (or localhost): pictures come from the service only.
bool splitLocalUrl(const char* url, int* port, std::string* path)
{
    for (const char* prefix : {"http://127.0.0.1:", "http://localhost:"}) {
        const size_t n = std::strlen(prefix);
        if (std::strncmp(url, prefix, n) != 0)
            continue;
        const char* p = url + n;
        int value = 0;
        int digits = 0;
        // Stopping after six digits keeps value at 999999 or less, so it can't overflow, and still
        // lets a number that is too large reach the range check. A seventh digit is left at p and
        // is refused as neither '/' nor the end.
        while (*p >= '0' && *p <= '9' && digits < 6) {
            value = value * 10 + (*p - '0');
            ++p;
            ++digits;
        }
        // The port must be followed directly by a path or by the end of the text, which rules out
        // forms such as "8080@host". With no path, "/" is used.
        if (digits == 0 || value < 1 || value > 65535 || (*p != '/' && *p != '\0'))
            return false;
        *port = value;
        *path = *p ? p : "/";
        return true;
    }
    return false;
}

} // namespace

extern "C" {

// Needs no VistreaSDK_Init first: the core takes settings without looking at its users.
int VistreaSDK_SetConfigInfo(int item, int value)
{
    return result(VistreaCore::instance().setConfig(item, value));
}

// noinline matters here and in the two functions below: inlined into a caller,
// __builtin_return_address(0) would give the return address of that caller, possibly in a
// different module, and the wrong user would be counted.
__attribute__((noinline)) int VistreaSDK_InitLib(void)
{
    // The null key leaves a key set earlier by VistreaSDK_Init in place.
    VistreaCore::instance().addUser(moduleOf(__builtin_return_address(0)), nullptr);
    return 0;
}

__attribute__((noinline)) int VistreaSDK_Init(const char* appKey)
{
    if (!appKey)
        return fail(VISTREA_E_PARAMETER);
    // Each call counts, so a module that initialises twice has to finish twice. The app key is
    // shared by all modules, and the latest one given replaces the one before.
    VistreaCore::instance().addUser(moduleOf(__builtin_return_address(0)), appKey);
    return 0;
}

__attribute__((noinline)) int VistreaSDK_FiniLib(void)
{
    // Fails if the calling module has no start left to match, so one library can't use up the
    // count of another.
    if (!VistreaCore::instance().removeUser(moduleOf(__builtin_return_address(0))))
        return fail(VISTREA_E_NOT_INIT);
    return 0;
}

// Null is passed on as an empty token. The call goes to the gate and not straight to the core,
// because the gate is where leases are kept.
int VistreaSDK_SetAccessToken(const char* accessToken)
{
    tokenGate().setOutsideLeases(accessToken ? accessToken : "");
    return 0;
}

int VistreaSDK_LeaseAccessToken(const char* accessToken)
{
    // Unlike VistreaSDK_SetAccessToken, a lease refuses null. An empty text is passed on to the
    // gate.
    if (!accessToken)
        return fail(VISTREA_E_PARAMETER);
    return result(tokenGate().lease(accessToken,
        std::chrono::milliseconds(VistreaCore::instance().leaseTimeoutMs())));
}

int VistreaSDK_EndAccessTokenLease(void)
{
    return result(tokenGate().endLease());
}

int VistreaSDK_Mid_Login(char** pBuf, int* pLength)
{
    TavloAssertOffGuiThread("VistreaSDK_Mid_Login");
    // The outputs are cleared even though the call fails, so a caller that looks at them or frees
    // them afterwards does not meet an old pointer.
    if (pBuf)
        *pBuf = nullptr;
    if (pLength)
        *pLength = 0;
    return fail(VISTREA_E_NOT_SUPPORTED);
}

int VistreaSDK_AllocSessionEx(VISTREA_MessageCallBack cb, void* user, char** pSessionId, int* pLength)
{
    if (!pSessionId)
        return fail(VISTREA_E_PARAMETER);
    *pSessionId = nullptr;
    auto session = VistreaCore::instance().allocSession(cb, user);
    // The session is already in the core's map at this point. If its id can't be handed out, the
    // caller would have no means to free it, so it is taken out again. The local shared pointer
    // keeps the id readable during that call.
    if (!handOut(session->id().data(), session->id().size(), pSessionId, pLength)) {
        VistreaCore::instance().freeSession(session->id().c_str());
        return fail(VISTREA_E_NO_MEMORY);
    }
    vistrea::vlog(2, "session %s allocated", session->id().c_str());
    return 0;
}

int VistreaSDK_FreeSession(const char* sessionId)
{
    // Waits for the session's stream, its request under way and its callback.
    TavloAssertOffGuiThread("VistreaSDK_FreeSession");
    if (!sessionId)
        return fail(VISTREA_E_PARAMETER);
    if (!VistreaCore::instance().freeSession(sessionId))
        return fail(VISTREA_E_NO_SESSION);
    vistrea::vlog(2, "session %s freed", sessionId);
    return 0;
}

int VistreaSDK_SetDataCallBack(const char* sessionId, VISTREA_DataCallBack cb, void* user)
{
    int error = 0;
    auto session = findSession(sessionId, &error);
    if (!session)
        return fail(error);
    session->setDataCallBack(cb, user);
    return 0;
}

int VistreaSDK_SetSessionConfig(const char* sessionId, int item, int value)
{
    int error = 0;
    auto session = findSession(sessionId, &error);
    if (!session)
        return fail(error);
    // One item is accepted, as a switch of 0 or 1; anything else is refused before the session
    // sees it.
    if (item != VISTREA_SESSION_NVR_TALK || (value != 0 && value != 1))
        return fail(VISTREA_E_PARAMETER);
    session->setConfig(item, value);
    return 0;
}

int VistreaSDK_Data_Free(void* buffer)
{
    if (!buffer)
        return fail(VISTREA_E_PARAMETER);
    std::free(buffer);
    return 0;
}

int VistreaSDK_SetVideoLevel(const char* deviceSerial, int channelNo, int videoLevel)
{
    if (!isText(deviceSerial) || channelNo < 1 || videoLevel < 0 || videoLevel > 3)
        return fail(VISTREA_E_PARAMETER);
    // The level is only stored here. VistreaSDK_StartRealPlayEx reads it when it builds a request,
    // so a change counts from the next start of a live view.
    VistreaCore::instance().setVideoLevel(deviceSerial, channelNo, videoLevel);
    return 0;
}

int VistreaSDK_StartRealPlayEx(const char* sessionId, VISTREA_HWND hWnd, const char* deviceSerial, int channelNo,
    const char* verifyCode)
{
    TavloAssertOffGuiThread("VistreaSDK_StartRealPlayEx");
    if (!isText(deviceSerial) || channelNo < 1)
        return fail(VISTREA_E_PARAMETER);
    // source and the two times are not set here, as live view has no range; startRange fills them
    // for the other kinds.
    VistreaSession::StreamRequest request;
    request.kind = vistrea::StreamKind::Live;
    request.window = hWnd;
    request.deviceSerial = deviceSerial;
    request.channelNo = channelNo;
    request.verifyCode = verifyCode ? verifyCode : "";
    request.videoLevel = VistreaCore::instance().videoLevel(deviceSerial, channelNo);
    return startStream(sessionId, std::move(request));
}

int VistreaSDK_StopRealPlayEx(const char* sessionId)
{
    return stopStream(sessionId, INS_PLAY_STOP);
}

int VistreaSDK_StopRealPlay(const char* sessionId, int bSendStopMessage)
{
    // Where no stop message is wanted, -1 takes the place of the message code.
    return stopStream(sessionId, bSendStopMessage ? INS_PLAY_STOP : -1);
}

int VistreaSDK_OpenSound(const char* sessionId)
{
    int error = 0;
    auto session = findSession(sessionId, &error);
    return session ? result(session->openSound(true)) : fail(error);
}

int VistreaSDK_CloseSound(const char* sessionId)
{
    int error = 0;
    auto session = findSession(sessionId, &error);
    return session ? result(session->openSound(false)) : fail(error);
}

unsigned short VistreaSDK_GetVolume(const char* sessionId)
{
    int error = 0;
    auto session = findSession(sessionId, &error);
    // The return type has no room for an error value: an unknown session gives 0, and the reason
    // goes to fail.
    if (!session) {
        fail(error);
        return 0;
    }
    return (unsigned short)session->volume();
}

int VistreaSDK_SetVolume(const char* sessionId, unsigned short volume)
{
    int error = 0;
    auto session = findSession(sessionId, &error);
    return session ? result(session->setVolume(volume)) : fail(error);
}

int VistreaSDK_StartVoiceTalkEx(const char* sessionId, const char* deviceSerial, int channelNo)
{
    TavloAssertOffGuiThread("VistreaSDK_StartVoiceTalkEx");
    int error = 0;
    auto session = findSession(sessionId, &error);
    if (!session)
        return fail(error);
    if (!isText(deviceSerial) || channelNo < 1)
        return fail(VISTREA_E_PARAMETER);
    vistrea::ServiceEndpoint endpoint;
    if (const int code = tokenEndpoint(&endpoint))
        return fail(code);
    return result(session->startTalk(endpoint, deviceSerial, channelNo));
}

int VistreaSDK_StopVoiceTalk(const char* sessionId)
{
    TavloAssertOffGuiThread("VistreaSDK_StopVoiceTalk");
    int error = 0;
    auto session = findSession(sessionId, &error);
    if (!session)
        return fail(error);
    vistrea::ServiceEndpoint endpoint;
    // The core is asked directly, so ending a talk does not wait at the token gate, and the result
    // is ignored so that the session is told in any case.
    VistreaCore::instance().endpoint(&endpoint); // without a service the stop only reaches the session
    return result(session->stopTalk(endpoint));
}

int VistreaSDK_PTZCtrlEx(const char* sessionId, const char* deviceSerial, int channelNo, PTZCommand command,
    PTZAction action, int speed)
{
    TavloAssertOffGuiThread("VistreaSDK_PTZCtrlEx");
    int error = 0;
    auto session = findSession(sessionId, &error);
    if (!session)
        return fail(error);
    // The range test relies on the direction commands having consecutive values from PTZ_UP to
    // PTZ_RIGHT; a command added between them would be let through.
    const bool knownCommand = (command >= PTZ_UP && command <= PTZ_RIGHT) || command == PTZ_ZOOMIN
        || command == PTZ_ZOOMOUT;
    if (!isText(deviceSerial) || channelNo < 1 || !knownCommand
        || (action != PTZ_ACTION_START && action != PTZ_ACTION_STOP) || speed < 1 || speed > 7)
        return fail(VISTREA_E_PARAMETER);
    vistrea::ServiceEndpoint endpoint;
    if (const int code = tokenEndpoint(&endpoint))
        return fail(code);
    return result(session->ptz(endpoint, deviceSerial, channelNo, command, action, speed));
}

int VistreaSDK_StartSearchEx(const char* sessionId, const char* deviceSerial, int channelNo, const char* startTime,
    const char* endTime)
{
    TavloAssertOffGuiThread("VistreaSDK_StartSearchEx");
    return search(sessionId, deviceSerial, channelNo, startTime, endTime, VistreaSession::DeviceStorage);
}

int VistreaSDK_StartSearchExtend(const char* sessionId, const char* deviceSerial, int channelNo,
    const char* startTime, const char* endTime, int searchType)
{
    TavloAssertOffGuiThread("VistreaSDK_StartSearchExtend");
    // Checked before the shared search, which passes the type on to the session untested.
    if (searchType != VistreaSession::DeviceStorage && searchType != VistreaSession::Cloud)
        return fail(VISTREA_E_PARAMETER);
    return search(sessionId, deviceSerial, channelNo, startTime, endTime, searchType);
}

int VistreaSDK_StartPlayBackEx(const char* sessionId, VISTREA_HWND hWnd, const char* deviceSerial, int channelNo,
    const char* verifyCode, const char* startTime, const char* endTime)
{
    TavloAssertOffGuiThread("VistreaSDK_StartPlayBackEx");
    // The final 0 leaves the choice of source to the session.
    return startRange(sessionId, vistrea::StreamKind::Playback, hWnd, deviceSerial, channelNo, verifyCode, startTime,
        endTime, 0);
}

int VistreaSDK_PlayBackPause(const char* sessionId)
{
    TavloAssertOffGuiThread("VistreaSDK_PlayBackPause");
    int error = 0;
    auto session = findSession(sessionId, &error);
    if (!session)
        return fail(error);
    vistrea::ServiceEndpoint endpoint;
    // Pausing can't do without the service, so a missing one ends the call here, unlike in
    // VistreaSDK_StopVoiceTalk. The core is again asked directly, without the token gate.
    if (const int code = VistreaCore::instance().endpoint(&endpoint))
        return fail(code);
    return result(session->pause(endpoint, true));
}

int VistreaSDK_PlayBackResume(const char* sessionId)
{
    TavloAssertOffGuiThread("VistreaSDK_PlayBackResume");
    int error = 0;
    auto session = findSession(sessionId, &error);
    if (!session)
        return fail(error);
    vistrea::ServiceEndpoint endpoint;
    if (const int code = VistreaCore::instance().endpoint(&endpoint))
        return fail(code);
    return result(session->pause(endpoint, false));
}

int VistreaSDK_StopPlayBackEx(const char* sessionId)
{
    return stopStream(sessionId, INS_PLAY_STOP);
}

int VistreaSDK_SetPlayBackScale(const char* sessionId, int scale, const char* time, int reserved)
{
    TavloAssertOffGuiThread("VistreaSDK_SetPlayBackScale");
    int error = 0;
    auto session = findSession(sessionId, &error);
    if (!session)
        return fail(error);
    if (scale < 1 || scale > 11 || (time && !isPositionText(time)))
        return fail(VISTREA_E_PARAMETER);
    vistrea::ServiceEndpoint endpoint;
    if (const int code = VistreaCore::instance().endpoint(&endpoint))
        return fail(code);
    return result(session->setScale(endpoint, scale));
}

int VistreaSDK_GetOSDTime(const char* sessionId, VISTREA_OSD_TIME* osdTime)
{
    int error = 0;
    auto session = findSession(sessionId, &error);
    if (!session)
        return fail(error);
    if (!osdTime)
        return fail(VISTREA_E_PARAMETER);
    return result(session->osdTime(osdTime));
}

int VistreaSDK_StartDownloadCloudFile(const char* sessionId, const char* deviceSerial, int channelNo,
    const char* verifyCode, const char* startTime, const char* endTime)
{
    TavloAssertOffGuiThread("VistreaSDK_StartDownloadCloudFile");
    // A download has no window, hence the 0, and its source is fixed, so the session's playback
    // source is not consulted.
    return startRange(sessionId, vistrea::StreamKind::Download, 0, deviceSerial, channelNo, verifyCode, startTime,
        endTime, VistreaSession::Cloud);
}

int VistreaSDK_StopDownloadCloudFile(const char* sessionId)
{
    return stopStream(sessionId, INS_DOWNLOAD_STOPPED);
}

int VistreaSDK_StartDownloadEx(const char* sessionId, const char* deviceSerial, int channelNo,
    const char* verifyCode, const char* startTime, const char* endTime)
{
    TavloAssertOffGuiThread("VistreaSDK_StartDownloadEx");
    return startRange(sessionId, vistrea::StreamKind::Download, 0, deviceSerial, channelNo, verifyCode, startTime,
        endTime, VistreaSession::DeviceStorage);
}

int VistreaSDK_StopDownloadEx(const char* sessionId)
{
    return stopStream(sessionId, INS_DOWNLOAD_STOPPED);
}

int VistreaSDK_Data_GetDevDetailInfo(const char* deviceSerial, int channelNo, unsigned char bRefresh, char** pBuf,
    int* pLength)
{
    TavloAssertOffGuiThread("VistreaSDK_Data_GetDevDetailInfo");
    if (!pBuf)
        return fail(VISTREA_E_PARAMETER);
    *pBuf = nullptr;
    if (pLength)
        *pLength = 0;
    if (!isText(deviceSerial) || channelNo < 1)
        return fail(VISTREA_E_PARAMETER);
    VistreaCore& core = VistreaCore::instance();
    vistrea::ServiceEndpoint endpoint;
    // Comes before the look into the cache, so a cached answer too is given only while the SDK is
    // initialised and the token can be read.
    if (const int code = tokenEndpoint(&endpoint))
        return fail(code);
    const std::string key = std::string(deviceSerial) + "/" + std::to_string(channelNo);
    std::string detail;
    // A refresh skips the lookup but still stores its answer, so later callers without bRefresh
    // get the new text. Failed replies return before storeDetail and leave the older entry in
    // place.
    if (bRefresh || !core.cachedDetail(key, &detail)) {
        // The serial is percent-encoded so that its characters can't split the query: "A&B" is
        // sent as "A%26B".
        const std::string path = "/vistrea/v1/device/detail?deviceSerial="
            + QByteArray(deviceSerial).toPercentEncoding().toStdString() + "&channelNo=" + std::to_string(channelNo);
        const vistrea::CloudClient::Reply reply = vistrea::CloudClient(endpoint).get(path);
        if (reply.code != 0)
            return fail(reply.code);
        detail = QJsonDocument(reply.data).toJson(QJsonDocument::Compact).toStdString();
        core.storeDetail(key, detail);
    }
    if (!handOut(detail.data(), detail.size(), pBuf, pLength))
        return fail(VISTREA_E_NO_MEMORY);
    return 0;
}

int VistreaSDK_Data_GetDeviceInfo(const char* deviceSerial, int channelNo, char** pBuf, int* pLength)
{
    TavloAssertOffGuiThread("VistreaSDK_Data_GetDeviceInfo");
    if (pBuf)
        *pBuf = nullptr;
    if (pLength)
        *pLength = 0;
    return fail(VISTREA_E_NOT_SUPPORTED);
}

int VistreaSDK_Data_SetAlarmRead(const char* alarmId, const char* deviceSerial)
{
    TavloAssertOffGuiThread("VistreaSDK_Data_SetAlarmRead");
    return fail(VISTREA_E_NOT_SUPPORTED);
}

// Fetches a picture from the local service, decrypts it if its body is marked as encrypted, and
// hands over the block it was received in. *pBuf stays null on every failure after the first
// check.
int VistreaSDK_DecryptPicture(const char* accessToken, const char* picUrl, const char* deviceSerial,
    const char* key, char** pBuf, int* pLength)
{
    TavloAssertOffGuiThread("VistreaSDK_DecryptPicture");
    if (!pBuf)
        return fail(VISTREA_E_PARAMETER);
    *pBuf = nullptr;
    if (pLength)
        *pLength = 0;
    int port = 0;
    std::string path;
    if (!accessToken || !picUrl || !deviceSerial || !key || !splitLocalUrl(picUrl, &port, &path))
        return fail(VISTREA_E_PARAMETER);
    vistrea::ServiceEndpoint endpoint;
    const int state = VistreaCore::instance().endpoint(&endpoint);
    // Only a missing initialisation ends the call. VISTREA_E_NO_SERVER is let through, because the
    // URL brings its own port and the caller its own token.
    if (state == VISTREA_E_NOT_INIT)
        return fail(state);
    endpoint.port = port;
    endpoint.accessToken = accessToken;

    // Pictures come in runs (a page of alarms): on kept-alive connections,
    // each received straight into the block the caller is handed.
    vistrea::PictureBody body;
    vistrea::CloudClient::Reply reply = vistrea::CloudClient(endpoint).getKeptAlive(path, &body);
    // Asked before reply.reached, so that running out of memory during the transfer is not
    // reported as a network error.
    if (body.outOfMemory())
        return fail(VISTREA_E_NO_MEMORY);
    if (!reply.reached)
        return fail(VISTREA_E_NETWORK);
    if (!body.finish())
        return fail(VISTREA_E_NO_MEMORY);
    // A body that is not encrypted may be an answer in the service's envelope; reading it can set
    // reply.code, which the token check below needs. It therefore has to come before the status
    // checks.
    if (!body.encrypted())
        vistrea::CloudClient::readEnvelope(body.data(), body.size(), &reply);
    // The specific statuses are sorted out first; after them, anything other than 200 counts as a
    // network error.
    if (reply.httpStatus == 404 || reply.httpStatus == 410)
        return fail(VISTREA_E_PICTURE_EXPIRED);
    if (reply.httpStatus == 401 || reply.httpStatus == 403 || reply.code == VISTREA_E_TOKEN)
        return fail(VISTREA_E_TOKEN);
    if (reply.httpStatus != 200)
        return fail(VISTREA_E_NETWORK);

    if (body.encrypted()) {
        const vistreawire::PictureHead& head = body.head();
        // The length in the head must equal the bytes received, so a picture cut short is refused
        // before any decryption.
        if (head.version != 1 || head.length != body.size())
            return fail(VISTREA_E_NETWORK);
        // The key is compared with the head's check value first, so a wrong code gets an error of
        // its own instead of an unreadable picture.
        if (!tvs::keyMatches(key, head.keyCheck)) {
            vistrea::vlog(3, "picture of %s: the verification code does not open it", deviceSerial);
            return fail(VISTREA_E_PICTURE_CODE);
        }
        // Decrypted in the block the caller is handed.
        uint8_t streamKey[16];
        tvs::streamKey(key, streamKey);
        if (!tvs::cryptPayload(streamKey, head.nonce, 0, reinterpret_cast<uint8_t*>(body.data()), body.size()))
            return fail(VISTREA_E_PICTURE_CODE);
    }
    // take hands the block over without another copy; from then on it belongs to the caller.
    size_t length = 0;
    char* picture = body.take(&length);
    if (!picture)
        return fail(VISTREA_E_NO_MEMORY);
    *pBuf = picture;
    if (pLength)
        *pLength = int(length);
    return 0;
}

int VistreaSDK_GetLastErrorCode(void)
{
    return vistrea::lastErrorCode();
}

const char* VistreaSDK_GetLastErrorDesc(void)
{
    return vistrea::lastErrorDesc();
}

int VistreaSDK_GetSessionCount(void)
{
    // Sessions count until VistreaSDK_FreeSession. The last VistreaSDK_FiniLib halts them but
    // leaves them in the core's map.
    return VistreaCore::instance().sessionCount();
}

int VistreaSDK_GetIdleThreadCount(void)
{
    return vistrea::PooledThread::waitingThreads();
}

} // extern "C"
