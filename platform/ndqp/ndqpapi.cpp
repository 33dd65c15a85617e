// The exported NDQP_* calls over the process's engine.
#include "ndqp.h"
#include "ndqpengine.h"

namespace {
// One value per thread, so a failure on another thread does not overwrite it. A successful call
// leaves it as it was: read it only after a call returned 0.
thread_local int t_lastError = 0;
}

extern "C" {

int NDQP_Start_V30(NDQP_RESULT_CALLBACK callback, int mode, void* user)
{
    int error = 0;
    if (!callback || mode != 1) {
        t_lastError = NDQP_ERR_REFUSED;
        return 0;
    }
    // The engine sets error on each path that returns false, so the 0 it starts with is not what
    // gets stored.
    if (!NdqpEngine::instance().start(callback, user, &error)) {
        t_lastError = error;
        return 0;
    }
    return 1;
}

int NDQP_Stop(void)
{
    NdqpEngine::instance().stop();
    return 1;
}

// Works whether or not the engine runs, and leaves the last error alone.
int NDQP_Clearup(void)
{
    NdqpEngine::instance().clearup();
    return 1;
}

int NDQP_SendInquiry(void)
{
    if (!NdqpEngine::instance().sendInquiry()) {
        t_lastError = NDQP_ERR_NOT_STARTED;
        return 0;
    }
    return 1;
}

int NDQP_ModifyDeviceNetParam(const char* mac, const char* password, NDQP_NET_PARAM* param)
{
    int error = 0;
    if (!mac || !password || !param) {
        t_lastError = NDQP_ERR_REFUSED;
        return 0;
    }
    if (!NdqpEngine::instance().modify(mac, password, param, &error)) {
        t_lastError = error;
        return 0;
    }
    return 1;
}

int NDQP_GetLastError(void)
{
    return t_lastError;
}

} // extern "C"
