/*
 * Passes each engine call through a table of function pointers and returns the engine's result
 * unchanged. The start is also logged, and error codes are echoed to the debugger output. Success
 * is judged by the callers.
 */
#include "ndqpdso.h"

#include "discoverlog.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

CNDQPDso::CNDQPDso()
    : m_api {NDQP_Start_V30, NDQP_Stop, NDQP_Clearup, NDQP_SendInquiry, NDQP_ModifyDeviceNetParam,
             NDQP_GetLastError}
{
}

CNDQPDso& CNDQPDso::instance()
{
    static CNDQPDso dso;
    return dso;
}

// Logs before and after the engine call, so a start that hangs leaves a "before" without its
// "end". Only 1 is logged as success.
int CNDQPDso::Start_V30(NDQP_RESULT_CALLBACK callback, int mode, void* user)
{
    const int pid = int(::getpid());
    DiscoverLog("[%d] NS   INFO \t<%s>\t<%d>,m_NDQPAPI.pDYNAMIC_NDQP_Start_V30 before", pid, "CNDQPDso::Start_V30",
                __LINE__);
    const int result = m_api.Start_V30(callback, mode, user);
    DiscoverLog("[%d] NS   INFO \t<%s>\t<%d>,m_NDQPAPI.pDYNAMIC_NDQP_Start_V30 end", pid, "CNDQPDso::Start_V30",
                __LINE__);
    if (result == 1)
        DiscoverLog("[%d] NS   INFO \t<%s>\t<%d>,start ndqp sucess, code:%d", pid, "CNDQPDso::Start_V30", __LINE__,
                    result);
    else
        DiscoverLog("[%d] NS   INFO \t<%s>\t<%d>,start ndqp fail, code:%d", pid, "CNDQPDso::Start_V30", __LINE__,
                    result);
    return result;
}

int CNDQPDso::Stop()
{
    return m_api.Stop();
}

int CNDQPDso::Clearup()
{
    return m_api.Clearup();
}

int CNDQPDso::SendInquiry()
{
    return m_api.SendInquiry();
}

int CNDQPDso::ModifyDeviceNetParam(const char* mac, const char* password, NDQP_NET_PARAM* param)
{
    return m_api.ModifyDeviceNetParam(mac, password, param);
}

// Fetches the code once and returns that same value, so the echoed number and the caller's agree.
// The text is visible only while a debugger traces the process.
int CNDQPDso::GetLastError()
{
    const int code = m_api.GetLastError();
    char text[128];
    std::memset(text, 0, sizeof(text));
    std::snprintf(text, sizeof(text), " CNDQPDso::GetLastError  %d", code);
    DiscoverDebugOutput(text);
    return code;
}
