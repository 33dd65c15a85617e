/*
 * Maps small integer port numbers to RendxPort objects and forwards C-style calls to them. A call
 * looks its number up in one mutex-guarded table, takes a shared reference, and runs the port's
 * method after the table lock is released. The method's error code then becomes the return value,
 * 1 for success and 0 for failure, with the code kept for Rendx_GetLastError. Errors that have no
 * port to hold them go to a per-thread variable instead. A number is usable from Rendx_GetPort
 * until Rendx_FreePort, and freeing the last port also empties the process-wide stashes.
 */
#include "rendx.h"

#include "decoderstash.h"
#include "heapwarmer.h"
#include "picturescaler.h"
#include "rendxport.h"
#include "shmsegmentstash.h"

#include <cstring>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct PortTable {
    std::mutex mutex; // guards ports
    std::shared_ptr<RendxPort> ports[RENDX_MAX_PORT];
};

// Never destroyed: port threads may outlive static destruction at exit.
PortTable& table()
{
    static PortTable* t = new PortTable;
    return *t;
}

// Kept per thread, so a failed lookup on one thread does not show up as another's error. A later
// success does not reset it.
thread_local int t_lastErrorWithoutPort = RENDX_ERR_NONE;

// Returns a shared reference rather than a raw pointer: the port object then outlives a
// Rendx_FreePort made on another thread while the caller is still using it.
std::shared_ptr<RendxPort> findPort(int port)
{
    if (port < 0 || port >= RENDX_MAX_PORT) {
        t_lastErrorWithoutPort = RENDX_ERR_PORT;
        return nullptr;
    }
    PortTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::shared_ptr<RendxPort> p = t.ports[port];
    if (!p)
        t_lastErrorWithoutPort = RENDX_ERR_PORT;
    return p;
}

// A success leaves the port's stored error untouched, so the last error may belong to a call made
// well before the latest one.
int result(const std::shared_ptr<RendxPort>& port, int error)
{
    if (error != RENDX_ERR_NONE)
        port->setLastError(error);
    return error == RENDX_ERR_NONE ? 1 : 0;
}

// f runs without the table mutex, so a slow call on one port does not hold up lookups of the
// others. Argument checks made inside f come after the port lookup, so a bad port number is
// reported ahead of a bad argument.
template <typename F> int onPort(int nPort, F&& f)
{
    const std::shared_ptr<RendxPort> port = findPort(nPort);
    if (!port)
        return 0;
    return result(port, f(*port));
}

bool localTime(int64_t timeMs, struct tm* out)
{
    const time_t seconds = time_t(timeMs / 1000);
    // localtime_r fills the caller's struct, where localtime would share one static buffer between
    // threads.
    return localtime_r(&seconds, out) != nullptr;
}

} // namespace

int Rendx_GetPort(int* pPort)
{
    if (!pPort) {
        t_lastErrorWithoutPort = RENDX_ERR_PARAMETER;
        return 0;
    }
    *pPort = -1;
    HeapWarmer::fixAllocator();
    PortTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The lowest free number is taken, so a freed number is soon handed out again.
    for (int i = 0; i < RENDX_MAX_PORT; ++i) {
        if (!t.ports[i]) {
            t.ports[i] = std::make_shared<RendxPort>(i);
            *pPort = i;
            return 1;
        }
    }
    t_lastErrorWithoutPort = RENDX_ERR_PORT;
    return 0;
}

int Rendx_FreePort(int nPort)
{
    std::shared_ptr<RendxPort> port;
    if (nPort >= 0 && nPort < RENDX_MAX_PORT) {
        PortTable& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        // Emptying the slot under the lock lets just one of two concurrent frees get the port; the
        // other finds null and fails.
        port.swap(t.ports[nPort]);
    }
    if (!port) {
        t_lastErrorWithoutPort = RENDX_ERR_PORT;
        return 0;
    }
    // Runs outside the table lock, so other ports stay usable meanwhile. The lock's scope must
    // also have ended before Rendx_GetPortCount below, which takes the same non-recursive mutex.
    port->shutdown();
    port.reset();
    // The last port gone (a stop, the end of a tour): what the ports' threads
    // freed in their heaps goes back to the system, with the decoders kept ready.
    if (Rendx_GetPortCount() == 0) {
        // The stashes are emptied before malloc_trim, so that heap memory they release can be
        // given back too.
        DecoderStash::clear();
        PictureScaler::freeSpareScratch();
        ShmSegmentStash::clear();
        malloc_trim(0);
    }
    return 1;
}

int Rendx_GetPortCount(void)
{
    PortTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    int n = 0;
    for (const auto& port : t.ports)
        n += port ? 1 : 0;
    return n;
}

int Rendx_SetStreamOpenMode(int nPort, int nMode)
{
    return onPort(nPort, [&](RendxPort& p) { return p.setStreamOpenMode(nMode); });
}

int Rendx_OpenStream(int nPort, const char* pFileHeadBuf, unsigned int nSize, unsigned int nBufPoolSize)
{
    return onPort(nPort, [&](RendxPort& p) { return p.openStream(pFileHeadBuf, nSize, nBufPoolSize); });
}

int Rendx_CloseStream(int nPort)
{
    return onPort(nPort, [&](RendxPort& p) { return p.closeStream(); });
}

int Rendx_InputData(int nPort, const char* pBuf, unsigned int nSize)
{
    return onPort(nPort, [&](RendxPort& p) { return p.inputData(pBuf, nSize); });
}

int Rendx_ResetSourceBuffer(int nPort)
{
    return onPort(nPort, [&](RendxPort& p) { return p.resetSourceBuffer(); });
}

int Rendx_SetSecretKey(int nPort, int nKeyType, const char* pSecretKey, int nKeyLen)
{
    return onPort(nPort, [&](RendxPort& p) {
        if (nKeyType != 1)
            return RENDX_ERR_NOT_SUPPORTED;
        if (!pSecretKey || nKeyLen != 128)
            return RENDX_ERR_PARAMETER;
        // strnlen stops at the first zero byte or after 128, so a 16-character terminated key
        // gives a 16-character string.
        return p.setSecretKey(std::string(pSecretKey, strnlen(pSecretKey, 128)));
    });
}

int Rendx_Play(int nPort, RENDX_HWND hWnd)
{
    return onPort(nPort, [&](RendxPort& p) { return p.play(hWnd); });
}

int Rendx_Stop(int nPort)
{
    return onPort(nPort, [&](RendxPort& p) { return p.stop(); });
}

int Rendx_Pause(int nPort, int nPause)
{
    return onPort(nPort, [&](RendxPort& p) { return p.pause(nPause != 0); });
}

int Rendx_Fast(int nPort)
{
    return onPort(nPort, [&](RendxPort& p) { return p.stepSpeed(1); });
}

int Rendx_Slow(int nPort)
{
    return onPort(nPort, [&](RendxPort& p) { return p.stepSpeed(-1); });
}

int Rendx_SetDisplayRegion(int nPort, int nRegionNum, const RENDX_RECT* pSrcRect, RENDX_HWND hDestWnd, int bEnable)
{
    (void)hDestWnd;
    (void)bEnable;
    return onPort(nPort, [&](RendxPort& p) {
        if (nRegionNum != 0)
            return RENDX_ERR_NOT_SUPPORTED;
        return p.setDisplayRegion(pSrcRect);
    });
}

int Rendx_RenderPrivateData(int nPort, int nIntelType, int bTrue)
{
    return onPort(nPort, [&](RendxPort& p) { return p.renderPrivateData(nIntelType, bTrue != 0); });
}

int Rendx_SetPreRecordFlag(int nPort, int bFlag)
{
    (void)bFlag;
    // The flag has no effect; the call only reports whether the port is open.
    return onPort(nPort, [](RendxPort&) { return RENDX_ERR_NONE; });
}

int Rendx_SkipErrorData(int nPort, int bSkip)
{
    return onPort(nPort, [&](RendxPort& p) { return p.skipErrorData(bSkip != 0); });
}

int Rendx_SetDisplayCallBackEx(int nPort, RENDX_DISPLAY_CB cb, void* pUser)
{
    return onPort(nPort, [&](RendxPort& p) { return p.setDisplayCallback(cb, pUser); });
}

int Rendx_SetDecCallBackExMend(int nPort, RENDX_DECODE_CB cb, char* pDest, int nDestSize, void* pUser)
{
    return onPort(nPort, [&](RendxPort& p) {
        // Decoding into a caller's buffer is refused: both the pointer and the size must be zero.
        if (pDest || nDestSize)
            return RENDX_ERR_NOT_SUPPORTED;
        return p.setDecodeCallback(cb, pUser);
    });
}

int Rendx_SetEncTypeChangeCallBack(int nPort, RENDX_ENCTYPE_CHANGE_CB cb, void* pUser)
{
    return onPort(nPort, [&](RendxPort& p) { return p.setEncTypeChangeCallback(cb, pUser); });
}

int Rendx_GetPictureSize(int nPort, int* pWidth, int* pHeight)
{
    return onPort(nPort, [&](RendxPort& p) {
        if (!pWidth || !pHeight)
            return RENDX_ERR_PARAMETER;
        return p.pictureSize(pWidth, pHeight);
    });
}

int Rendx_GetJPEG(int nPort, unsigned char* pJpeg, unsigned int nBufSize, unsigned int* pJpegSize)
{
    return onPort(nPort, [&](RendxPort& p) {
        if (!pJpeg || !pJpegSize)
            return RENDX_ERR_PARAMETER;
        return p.jpeg(pJpeg, nBufSize, pJpegSize);
    });
}

int Rendx_GetSystemTime(int nPort, RENDX_SYSTEM_TIME* pstSystemTime)
{
    return onPort(nPort, [&](RendxPort& p) {
        if (!pstSystemTime)
            return RENDX_ERR_PARAMETER;
        int64_t timeMs = 0;
        const int error = p.shownTime(&timeMs);
        struct tm t;
        if (error != RENDX_ERR_NONE)
            return error;
        if (!localTime(timeMs, &t))
            return RENDX_ERR_NO_PICTURE;
        // Written only once both steps above have succeeded, so a failure leaves the caller's
        // struct as it was. tm_year counts from 1900 and tm_mon from 0.
        pstSystemTime->dwYear = unsigned(t.tm_year + 1900);
        pstSystemTime->dwMon = unsigned(t.tm_mon + 1);
        pstSystemTime->dwDay = unsigned(t.tm_mday);
        pstSystemTime->dwHour = unsigned(t.tm_hour);
        pstSystemTime->dwMin = unsigned(t.tm_min);
        pstSystemTime->dwSec = unsigned(t.tm_sec);
        pstSystemTime->dwMs = unsigned(((timeMs % 1000) + 1000) % 1000);
        return RENDX_ERR_NONE;
    });
}

unsigned int Rendx_GetSpecialData(int nPort)
{
    // No packed time equals this value: its month bits would read 15.
    constexpr unsigned kNone = 0xFFFFFFFFu;
    const std::shared_ptr<RendxPort> port = findPort(nPort);
    if (!port)
        return kNone;
    int64_t timeMs = 0;
    const int error = port->shownTime(&timeMs);
    if (error != RENDX_ERR_NONE) {
        port->setLastError(error);
        return kNone;
    }
    struct tm t;
    // Six bits hold the year, so 2000 to 2063 fit. A failed conversion gives -1, and t is then
    // never read.
    const int year = localTime(timeMs, &t) ? t.tm_year + 1900 - 2000 : -1;
    if (year < 0 || year > 63) {
        port->setLastError(RENDX_ERR_NO_PICTURE);
        return kNone;
    }
    // From the top bit: year 6 bits, month 4, day 5, hour 5, minute 6, second 6, together 32. For
    // example, 2024-03-05 14:07:09 packs to 0x60CAE1C9.
    return unsigned(year) << 26 | unsigned(t.tm_mon + 1) << 22 | unsigned(t.tm_mday) << 17
        | unsigned(t.tm_hour) << 12 | unsigned(t.tm_min) << 6 | unsigned(t.tm_sec);
}

int Rendx_PlaySound(int nPort)
{
    return onPort(nPort, [&](RendxPort&) {
        // The sound port is one setting for all ports, so choosing this one replaces the previous
        // choice. onPort has already made sure the port is open.
        RendxPort::setSoundPort(nPort);
        return RENDX_ERR_NONE;
    });
}

int Rendx_StopSound(void)
{
    RendxPort::setSoundPort(-1);
    return 1;
}

bool rendxWaitIdle(int nPort, int ms)
{
    const std::shared_ptr<RendxPort> port = findPort(nPort);
    return port && port->waitIdle(ms);
}

int Rendx_GetLastError(int nPort)
{
    // Reads the table directly because findPort would overwrite the thread's stored error with
    // RENDX_ERR_PORT.
    if (nPort >= 0 && nPort < RENDX_MAX_PORT) {
        PortTable& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (t.ports[nPort])
            return t.ports[nPort]->lastError();
    }
    return t_lastErrorWithoutPort;
}
