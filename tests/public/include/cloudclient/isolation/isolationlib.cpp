// A stand-in for a module library: it links its own copy of the cloud client
// and lets the test reach that copy's session values. Built twice, once per
// prefix (ISO_PREFIX).

#include "cfgaccessor.h"
#include "httpclient.h"
#include "moduleglobals.h"

#include <cstring>

#define ISO_CAT2(a, b) a##b
#define ISO_CAT(a, b) ISO_CAT2(a, b)
#define ISO_FN(name) ISO_CAT(ISO_PREFIX, name)
#define ISO_EXPORT extern "C" __attribute__((visibility("default")))

ISO_EXPORT void ISO_FN(setToken)(const char *token)
{
    g_pToken = token;
}

ISO_EXPORT void ISO_FN(token)(char *out, size_t size)
{
    const std::string token = g_pToken.get();
    std::strncpy(out, token.c_str(), size - 1);
    out[size - 1] = '\0';
}

ISO_EXPORT void *ISO_FN(client)()
{
    return CHttpClient::getInstance();
}

ISO_EXPORT void *ISO_FN(settings)()
{
    return CCfgAccessor::Instance();
}

ISO_EXPORT int ISO_FN(permissionCount)()
{
    return int(g_mapMenuPermission.size());
}

ISO_EXPORT void ISO_FN(allow)(int menuId)
{
    g_mapMenuPermission[menuId] = MENU_PERMISSION();
}

// The file's own macros: a unity build compiles the next source in the same unit.
#undef ISO_EXPORT
#undef ISO_FN
#undef ISO_CAT
#undef ISO_CAT2
