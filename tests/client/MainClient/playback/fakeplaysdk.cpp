/*
 * Stands in for the SDK and decoder entry points the engine calls: calls are written down as text
 * and answered with scripted results. The extern "C" functions go through sdkCall, where 0 is the
 * default result, or rendx, where it is 1, and callback setters also store the pointer and its
 * user value. The deliver functions then invoke those stored callbacks on the calling thread. All
 * of this shares one State without a lock, so only one thread may be active in it at a time. The
 * separate Hold, which has its own mutex, parks an SDK call so that the test's thread can take
 * over meanwhile.
 */
#include "fakeplaysdk.h"

#include "rendx.h"
#include "vistreasdk.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace {

// The script and the memory of one test. reset() assigns a fresh object, so the initial values
// here are what a test starts from.
struct State
{
    std::vector<std::string> calls;
    // Keyed by the name without its prefix. The front entry is the next result, and the last entry
    // is never used up.
    std::map<std::string, std::vector<int>> results;
    int lastError = 0;
    std::string detail = "{}";
    VISTREA_MessageCallBack messageCallBack = nullptr;
    void* messageUser = nullptr;
    VISTREA_DataCallBack dataCallBack = nullptr;
    void* dataUser = nullptr;
    int nextPort = 1;
    std::set<int> ports;
    // -1 until the first Rendx_GetPort. Freeing the port does not change it.
    int newestPort = -1;
    std::map<int, RENDX_DECODE_CB> decodeCallBacks;
    std::map<int, void*> decodeUsers;
    std::map<int, RENDX_DISPLAY_CB> displayCallBacks;
    std::map<int, void*> displayUsers;
    // All bits set means no picture time. That cannot clash with a packed date, since it would
    // need month 15.
    unsigned int pictureTime = 0xFFFFFFFFu;
    // Kept here rather than in deliverPicture, so the bytes stay valid until the next picture or
    // reset().
    std::vector<char> picture;
    int pictureWidth = 0;
    int pictureHeight = 0;
    unsigned int jpegSize = 8;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
State& state()
{
    static State s;
    return s;
}

// A call held inside the SDK: the one thread that makes it waits there until
// the test releases it; the hand-over orders what both threads did.
struct Hold
{
    std::mutex mutex;
    std::condition_variable changed;
    std::string function; // the next call of it is held; "" none
    bool holding = false;
};

// Kept apart from State because reset() assigns State as a whole, and a mutex or condition
// variable cannot be assigned.
Hold& hold()
{
    static Hold h;
    return h;
}

// Parks the calling thread if its function was named by holdNext. Only sdkCall comes here, so
// decoder calls cannot be held.
void holdIfAsked(const char* name)
{
    Hold& h = hold();
    std::unique_lock<std::mutex> lock(h.mutex);
    if (h.function.empty() || h.function != name)
        return;
    // Disarmed before waiting, so the test can call the same function during the hold without
    // being parked too.
    h.function.clear();
    h.holding = true;
    h.changed.notify_all();
    // Waiting gives up the mutex, which lets holding() and release() take it. The condition keeps
    // a spurious wake-up from ending the hold.
    h.changed.wait(lock, [&h] { return !h.holding; });
}

// A null text is written as "null", since streaming a null char pointer is undefined.
void put(std::ostringstream& out, const char* s) { out << (s ? s : "null"); }
void put(std::ostringstream& out, int v) { out << v; }
void put(std::ostringstream& out, unsigned int v) { out << v; }
void put(std::ostringstream& out, unsigned long v) { out << v; }
// Addresses differ between runs, so only null or not null is recorded, which keeps the texts
// comparable.
void put(std::ostringstream& out, const void* p) { out << (p ? "ptr" : "null"); }

// The first argument goes out without a separator and each later one after ", ", so "S1" and 5
// give "S1, 5".
template <typename First, typename... Rest> void putAll(std::ostringstream& out, First first, Rest... rest)
{
    put(out, first);
    ((out << ", ", put(out, rest)), ...);
}

// Takes the next scripted result, or fallback when none is set or the list is empty. With {0, 1}
// set, the calls get 0, 1, 1 and so on.
int resultOf(const std::string& name, int fallback)
{
    auto it = state().results.find(name);
    if (it == state().results.end() || it->second.empty())
        return fallback;
    const int r = it->second.front();
    if (it->second.size() > 1)
        it->second.erase(it->second.begin());
    return r;
}

// Records the call, picks its result and only then waits if a hold was asked for. StopPlayBackEx
// on session S1 is recorded as "StopPlayBackEx(S1)" and gives 0 unless scripted.
template <typename... Args> int sdkCall(const char* name, Args... args)
{
    std::ostringstream out;
    out << name << '(';
    // putAll needs at least one argument, so a call without any must skip it at compile time.
    if constexpr (sizeof...(Args) > 0)
        putAll(out, args...);
    out << ')';
    state().calls.push_back(out.str());
    // Taken before the hold, so a result the test sets while the call waits applies to later calls
    // only.
    const int result = resultOf(name, 0);
    holdIfAsked(name);
    return result;
}

// The decoder's counterpart of sdkCall: its default is 1, and it has no hold.
template <typename... Args> int rendx(const char* name, Args... args)
{
    std::ostringstream out;
    out << name << '(';
    if constexpr (sizeof...(Args) > 0)
        putAll(out, args...);
    out << ')';
    state().calls.push_back(out.str());
    return resultOf(name, 1);
}

} // namespace

namespace fakeplay {

void reset()
{
    // An armed or waiting hold lives outside State and would otherwise carry over into the next
    // test.
    release();
    state() = State();
}

std::vector<std::string> calls()
{
    return state().calls;
}

// Matches from the start of the text: "StartDownload" counts both StartDownloadEx and
// StartDownloadCloudFile, while "StartDownloadEx(" counts just the one. An empty prefix counts all
// calls.
int count(const std::string& prefix)
{
    int n = 0;
    for (const std::string& call : state().calls)
        n += call.compare(0, prefix.size(), prefix) == 0;
    return n;
}

std::string last(const std::string& prefix)
{
    for (auto it = state().calls.rbegin(); it != state().calls.rend(); ++it) {
        if (it->compare(0, prefix.size(), prefix) == 0)
            return *it;
    }
    return std::string();
}

// Takes the name as sdkCall records it, without the prefix. A second request replaces one not yet
// reached.
void holdNext(const std::string& function)
{
    std::lock_guard<std::mutex> lock(hold().mutex);
    hold().function = function;
}

// Once this is true, the held call is already in the list and its thread is parked, so the test
// may use the shared state.
bool holding()
{
    std::lock_guard<std::mutex> lock(hold().mutex);
    return hold().holding;
}

// Also cancels a hold that no call has reached yet, and does no harm when there is none.
void release()
{
    std::lock_guard<std::mutex> lock(hold().mutex);
    hold().function.clear();
    hold().holding = false;
    hold().changed.notify_all();
}

// Forgets the recorded texts only; results, callbacks and ports stay.
void clearCalls()
{
    state().calls.clear();
}

void setResult(const std::string& function, int result)
{
    state().results[function] = {result};
}

// Replaces whatever was left of an earlier list. An empty list brings the default result back.
void setResults(const std::string& function, const std::vector<int>& results)
{
    state().results[function] = results;
}

void setLastError(int code)
{
    state().lastError = code;
}

void setDetail(const std::string& json)
{
    state().detail = json;
}

// Returns after the callback has run. Nothing happens before a session is allocated or after it is
// freed.
void deliverMessage(unsigned int type, unsigned int code, const char* info)
{
    if (state().messageCallBack)
        state().messageCallBack("S1", type, code, info, state().messageUser);
}

void deliverData(int type, const std::string& bytes)
{
    // The callback type takes a writable pointer, hence the cast. The bytes belong to the caller's
    // string.
    if (state().dataCallBack)
        state().dataCallBack(type, const_cast<char*>(bytes.data()), unsigned(bytes.size()), state().dataUser);
}

int openPorts()
{
    return int(state().ports.size());
}

// Does nothing unless the newest port has a decode callback.
void deliverPicture(int width, int height, unsigned int serial)
{
    State& s = state();
    const int port = s.newestPort;
    auto it = s.decodeCallBacks.find(port);
    if (it == s.decodeCallBacks.end() || !it->second)
        return;
    // I420 holds a full-size brightness plane and two quarter-size colour planes, so 4 by 2 pixels
    // take 12 bytes. The fill is the low 7 bits of the serial: 130 fills with 2.
    s.picture.assign(size_t(width * height * 3 / 2), char(serial & 0x7F));
    // Stored before the callback runs, so Rendx_GetPictureSize already reports this picture from
    // inside it.
    s.pictureWidth = width;
    s.pictureHeight = height;
    RENDX_FRAME_INFO info{};
    info.nWidth = width;
    info.nHeight = height;
    info.nType = RENDX_FRAME_VIDEO_I420;
    info.dwFrameNum = serial;
    it->second(port, s.picture.data(), int(s.picture.size()), &info, s.decodeUsers[port], nullptr);
}

// Unlike the decode callback, this one gets its user value inside the info structure.
void deliverDisplay()
{
    State& s = state();
    auto it = s.displayCallBacks.find(s.newestPort);
    if (it == s.displayCallBacks.end() || !it->second)
        return;
    RENDX_DISPLAY_INFO info{};
    info.nPort = s.newestPort;
    info.pUser = s.displayUsers[s.newestPort];
    it->second(&info);
}

void setJpegSize(unsigned int bytes)
{
    state().jpegSize = bytes;
}

// Packs seconds into bits 0 to 5, minutes from bit 6, hours from 12, day from 17, month from 22
// and years since 2000 from 26. 2024-01-02 03:04:05 becomes 0x60443105. Nothing is masked, so the
// fields must be in range, with years from 2000 to 2063.
void setPictureTime(int year, int month, int day, int hour, int minute, int second)
{
    state().pictureTime = (unsigned(year - 2000) << 26) | (unsigned(month) << 22) | (unsigned(day) << 17)
                          | (unsigned(hour) << 12) | (unsigned(minute) << 6) | unsigned(second);
}

void clearPictureTime()
{
    state().pictureTime = 0xFFFFFFFFu;
}

} // namespace fakeplay

// ---- the SDK ----

extern "C" {

int VistreaSDK_SetConfigInfo(int item, int value) { return sdkCall("SetConfigInfo", item, value); }
int VistreaSDK_Init(const char* appKey) { return sdkCall("Init", appKey); }
int VistreaSDK_FiniLib(void) { return sdkCall("FiniLib"); }
int VistreaSDK_SetAccessToken(const char* token) { return sdkCall("SetAccessToken", token); }
int VistreaSDK_LeaseAccessToken(const char* token) { return sdkCall("LeaseAccessToken", token); }
int VistreaSDK_EndAccessTokenLease(void) { return sdkCall("EndAccessTokenLease"); }

// The id is allocated with malloc because VistreaSDK_Data_Free releases it with free. Three bytes
// hold "S1" and its terminator, and the reported length of 2 leaves the terminator out.
int VistreaSDK_AllocSessionEx(VISTREA_MessageCallBack cb, void* user, char** pSessionId, int* pLength)
{
    state().messageCallBack = cb;
    state().messageUser = user;
    *pSessionId = static_cast<char*>(std::malloc(3));
    std::memcpy(*pSessionId, "S1", 3);
    if (pLength)
        *pLength = 2;
    return sdkCall("AllocSessionEx");
}

// The callbacks go before the call is recorded or held, so deliveries made during a held
// FreeSession reach nobody.
int VistreaSDK_FreeSession(const char* sessionId)
{
    state().messageCallBack = nullptr;
    state().dataCallBack = nullptr;
    return sdkCall("FreeSession", sessionId);
}

int VistreaSDK_SetDataCallBack(const char* sessionId, VISTREA_DataCallBack cb, void* user)
{
    state().dataCallBack = cb;
    state().dataUser = user;
    // A function pointer does not convert to const void* by itself; the cast selects the overload
    // that writes "ptr" or "null".
    return sdkCall("SetDataCallBack", sessionId, static_cast<const void*>(reinterpret_cast<void*>(cb)));
}

int VistreaSDK_SetSessionConfig(const char* s, int item, int value) { return sdkCall("SetSessionConfig", s, item, value); }
// Releases the session id and the detail text. It is not recorded.
int VistreaSDK_Data_Free(void* buffer)
{
    std::free(buffer);
    return 0;
}
int VistreaSDK_SetVideoLevel(const char* serial, int channel, int level) { return sdkCall("SetVideoLevel", serial, channel, level); }
int VistreaSDK_StartRealPlayEx(const char* s, VISTREA_HWND w, const char* serial, int ch, const char* code)
{
    return sdkCall("StartRealPlayEx", s, w, serial, ch, code);
}
int VistreaSDK_StopRealPlayEx(const char* s) { return sdkCall("StopRealPlayEx", s); }
int VistreaSDK_OpenSound(const char* s) { return sdkCall("OpenSound", s); }
int VistreaSDK_CloseSound(const char* s) { return sdkCall("CloseSound", s); }
int VistreaSDK_SetVolume(const char* s, unsigned short v) { return sdkCall("SetVolume", s, int(v)); }
int VistreaSDK_StartVoiceTalkEx(const char* s, const char* serial, int ch) { return sdkCall("StartVoiceTalkEx", s, serial, ch); }
int VistreaSDK_StopVoiceTalk(const char* s) { return sdkCall("StopVoiceTalk", s); }
int VistreaSDK_PTZCtrlEx(const char* s, const char* serial, int ch, PTZCommand c, PTZAction a, int speed)
{
    return sdkCall("PTZCtrlEx", s, serial, ch, int(c), int(a), speed);
}
int VistreaSDK_StartSearchEx(const char* s, const char* serial, int ch, const char* start, const char* end)
{
    return sdkCall("StartSearchEx", s, serial, ch, start, end);
}
int VistreaSDK_StartSearchExtend(const char* s, const char* serial, int ch, const char* start, const char* end, int type)
{
    return sdkCall("StartSearchExtend", s, serial, ch, start, end, type);
}
int VistreaSDK_StartPlayBackEx(const char* s, VISTREA_HWND w, const char* serial, int ch, const char* code,
                               const char* start, const char* end)
{
    return sdkCall("StartPlayBackEx", s, w, serial, ch, code, start, end);
}
int VistreaSDK_PlayBackPause(const char* s) { return sdkCall("PlayBackPause", s); }
int VistreaSDK_PlayBackResume(const char* s) { return sdkCall("PlayBackResume", s); }
int VistreaSDK_StopPlayBackEx(const char* s) { return sdkCall("StopPlayBackEx", s); }
int VistreaSDK_SetPlayBackScale(const char* s, int scale, const char* time, int reserved)
{
    return sdkCall("SetPlayBackScale", s, scale, time, reserved);
}
// Only the call is recorded; the caller's time structure is left untouched.
int VistreaSDK_GetOSDTime(const char* s, VISTREA_OSD_TIME*) { return sdkCall("GetOSDTime", s); }
int VistreaSDK_StartDownloadCloudFile(const char* s, const char* serial, int ch, const char* code, const char* start,
                                      const char* end)
{
    return sdkCall("StartDownloadCloudFile", s, serial, ch, code, start, end);
}
int VistreaSDK_StopDownloadCloudFile(const char* s) { return sdkCall("StopDownloadCloudFile", s); }
int VistreaSDK_StartDownloadEx(const char* s, const char* serial, int ch, const char* code, const char* start,
                               const char* end)
{
    return sdkCall("StartDownloadEx", s, serial, ch, code, start, end);
}
int VistreaSDK_StopDownloadEx(const char* s) { return sdkCall("StopDownloadEx", s); }

// On result 0 the caller gets its own copy of the detail text, to be released with
// VistreaSDK_Data_Free; otherwise the buffer is null.
int VistreaSDK_Data_GetDevDetailInfo(const char* serial, int ch, unsigned char refresh, char** pBuf, int* pLength)
{
    const int ret = sdkCall("Data_GetDevDetailInfo", serial, ch, int(refresh));
    *pBuf = nullptr;
    if (ret == 0) {
        // Read after a possible hold, so a detail set while the call waits is the one handed out.
        const std::string& d = state().detail;
        *pBuf = static_cast<char*>(std::malloc(d.size() + 1));
        // Copies the terminator too, while the length leaves it out: "{}" takes 3 bytes and
        // reports 2.
        std::memcpy(*pBuf, d.c_str(), d.size() + 1);
        if (pLength)
            *pLength = int(d.size());
    }
    return ret;
}

// Gives no picture whatever result is scripted, and records no arguments.
int VistreaSDK_DecryptPicture(const char*, const char*, const char*, const char*, char** pBuf, int*)
{
    *pBuf = nullptr;
    return sdkCall("DecryptPicture");
}

int VistreaSDK_GetLastErrorCode(void) { return state().lastError; }
const char* VistreaSDK_GetLastErrorDesc(void) { return "scripted"; }

// ---- the decoder ----

int Rendx_GetPort(int* pPort)
{
    // Numbers are not reused until reset(), so a recorded port number identifies one port within a
    // test.
    const int port = state().nextPort++;
    *pPort = port;
    state().ports.insert(port);
    state().newestPort = port;
    return rendx("GetPort");
}
int Rendx_FreePort(int nPort)
{
    state().ports.erase(nPort);
    return rendx("FreePort", nPort);
}
int Rendx_SetStreamOpenMode(int nPort, int nMode) { return rendx("SetStreamOpenMode", nPort, nMode); }
// The stream bytes are left out of the record; only their size is kept.
int Rendx_OpenStream(int nPort, const char*, unsigned int nSize, unsigned int pool) { return rendx("OpenStream", nPort, nSize, pool); }
int Rendx_CloseStream(int nPort) { return rendx("CloseStream", nPort); }
int Rendx_InputData(int nPort, const char*, unsigned int nSize) { return rendx("InputData", nPort, nSize); }
int Rendx_ResetSourceBuffer(int nPort) { return rendx("ResetSourceBuffer", nPort); }
int Rendx_SetSecretKey(int nPort, int type, const char* key, int bits) { return rendx("SetSecretKey", nPort, type, key, bits); }
int Rendx_Play(int nPort, RENDX_HWND hWnd) { return rendx("Play", nPort, hWnd); }
int Rendx_Stop(int nPort) { return rendx("Stop", nPort); }
int Rendx_Pause(int nPort, int nPause) { return rendx("Pause", nPort, nPause); }
int Rendx_Fast(int nPort) { return rendx("Fast", nPort); }
int Rendx_Slow(int nPort) { return rendx("Slow", nPort); }
// The rectangle is recorded as one text, "left top right bottom". Without a rectangle that text is
// empty.
int Rendx_SetDisplayRegion(int nPort, int region, const RENDX_RECT* r, RENDX_HWND, int)
{
    std::ostringstream rect;
    if (r)
        rect << r->left << ' ' << r->top << ' ' << r->right << ' ' << r->bottom;
    return rendx("SetDisplayRegion", nPort, region, rect.str().c_str());
}
int Rendx_RenderPrivateData(int nPort, int type, int on) { return rendx("RenderPrivateData", nPort, type, on); }
int Rendx_SetPreRecordFlag(int nPort, int flag) { return rendx("SetPreRecordFlag", nPort, flag); }
int Rendx_SkipErrorData(int nPort, int skip) { return rendx("SkipErrorData", nPort, skip); }
int Rendx_SetDisplayCallBackEx(int nPort, RENDX_DISPLAY_CB cb, void* user)
{
    state().displayCallBacks[nPort] = cb;
    state().displayUsers[nPort] = user;
    return rendx("SetDisplayCallBackEx", nPort, static_cast<const void*>(reinterpret_cast<void*>(cb)));
}
int Rendx_SetDecCallBackExMend(int nPort, RENDX_DECODE_CB cb, char*, int, void* user)
{
    state().decodeCallBacks[nPort] = cb;
    state().decodeUsers[nPort] = user;
    return rendx("SetDecCallBackExMend", nPort, static_cast<const void*>(reinterpret_cast<void*>(cb)));
}
// Recorded only: the callback is not kept, so it is never invoked.
int Rendx_SetEncTypeChangeCallBack(int nPort, RENDX_ENCTYPE_CHANGE_CB cb, void*)
{
    return rendx("SetEncTypeChangeCallBack", nPort, static_cast<const void*>(reinterpret_cast<void*>(cb)));
}
int Rendx_GetPictureSize(int nPort, int* w, int* h)
{
    *w = state().pictureWidth;
    *h = state().pictureHeight;
    return rendx("GetPictureSize", nPort);
}
// Fills the buffer with a filler byte, not a real image, and reports the scripted size.
int Rendx_GetJPEG(int nPort, unsigned char* jpeg, unsigned int size, unsigned int* written)
{
    const int ret = rendx("GetJPEG", nPort, size);
    const unsigned int bytes = state().jpegSize;
    // A buffer that is too small fails without being written: 8 bytes do not fit into 4, but do
    // fit into exactly 8.
    if (ret == 1 && bytes > size)
        return 0;
    if (ret == 1) {
        std::memset(jpeg, 'j', bytes);
        *written = bytes;
    }
    return ret;
}
int Rendx_GetSystemTime(int, RENDX_SYSTEM_TIME*) { return 0; }
// Returns the packed picture time; a result scripted for this name has no effect on it.
unsigned int Rendx_GetSpecialData(int nPort)
{
    rendx("GetSpecialData", nPort);
    return state().pictureTime;
}
int Rendx_PlaySound(int nPort) { return rendx("PlaySound", nPort); }
int Rendx_StopSound(void) { return rendx("StopSound"); }
int Rendx_GetLastError(int) { return 0; }

} // extern "C"
