#pragma once

// Module-wide value of the playback library that the shared client parts do
// not keep: the key text that decrypts the devices' stored verification codes
// (construction string AesKey). The settings file (g_pCfgPath) is the shared
// client's. Written on the GUI thread while the module is built; any thread
// may read them.

#include "moduleglobals.h"
#include "sessiontext.h"

extern CSessionText g_pAesKey;
