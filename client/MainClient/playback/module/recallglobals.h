#pragma once

// Module-wide values of the playback library that the shared client parts do
// not keep: the key text that decrypts the devices' stored verification codes
// (construction string AesKey) and the settings file (CfgPath, or the
// default one). Written on the GUI thread while the module is built; any
// thread may read them.

#include "sessiontext.h"

extern CSessionText g_pAesKey;
extern CSessionText g_pCfgPath;
