#pragma once

#include "ndqp.h"

// Thin wrapper over the discovery engine's calls. The table starts with the
// engine the library links; tests put their own in its place before the first use.
class CNDQPDso
{
public:
    struct Api
    {
        int (*Start_V30)(NDQP_RESULT_CALLBACK, int, void*);
        int (*Stop)();
        int (*Clearup)();
        int (*SendInquiry)();
        int (*ModifyDeviceNetParam)(const char*, const char*, NDQP_NET_PARAM*);
        int (*GetLastError)();
    };

    static CNDQPDso& instance();

    int Start_V30(NDQP_RESULT_CALLBACK callback, int mode, void* user);
    int Stop();
    int Clearup();
    int SendInquiry();
    int ModifyDeviceNetParam(const char* mac, const char* password, NDQP_NET_PARAM* param);
    int GetLastError();

    void SetApi(const Api& api) { m_api = api; }

private:
    CNDQPDso();
    Api m_api;
};
