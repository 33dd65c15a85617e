#pragma once

// The module-wide values of one module library. Every module library links its
// own copy (hidden symbols), so each module keeps its own server address,
// token set and permission table, as separate Windows libraries would.

#include "resourcerecords.h"
#include "sessiontext.h"

#include <map>

// Base address of the platform's REST API; request paths are appended to it.
extern CSessionText g_pServerUrl;
// The token set of the signed-in user (see CHttpClient for who writes them).
extern CSessionText g_pToken;
extern CSessionText g_pRefreshToken;
extern CSessionText g_pAccessToken;
extern CSessionText g_pTrustAccessToken;
// Path of the settings file global_cfg.cfg: the construction string's
// "CfgPath", stored by the module's construction-string parser. Readers that
// have no path of their own (the toasts' open-folder button) use it.
extern CSessionText g_pCfgPath;

// Menu id -> permission, filled from the latest permission reply. An action is
// allowed when its menu id is a key. GUI thread only.
extern std::map<int, MENU_PERMISSION> g_mapMenuPermission;
// The live view's name for the same table: the signed-in member's menu
// permissions, refilled by every permission reply.
extern std::map<int, MENU_PERMISSION>& g_mapUserPermission;

// True when the latest permission reply listed the menu id.
bool hasMenuPermission(int menuId);
