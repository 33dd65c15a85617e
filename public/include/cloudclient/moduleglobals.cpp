/*
 * Defines the module's session texts and its permission table, whose second name is a reference,
 * so both names show every change.
 */
#include "moduleglobals.h"

CSessionText g_pServerUrl;
CSessionText g_pToken;
CSessionText g_pRefreshToken;
CSessionText g_pAccessToken;
CSessionText g_pTrustAccessToken;
CSessionText g_pCfgPath;

std::map<int, MENU_PERMISSION> g_mapMenuPermission;
std::map<int, MENU_PERMISSION>& g_mapUserPermission = g_mapMenuPermission;

bool hasMenuPermission(int menuId)
{
    return g_mapMenuPermission.count(menuId) != 0;
}
