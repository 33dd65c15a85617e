#pragma once

// Session values of the alarm library besides those of its cloud client
// (server address and tokens live in moduleglobals.h): the SDK app key and
// the AES key of the verification codes. Filled by the construction string.

#include "sessiontext.h"

extern CSessionText g_pAppkey;
extern CSessionText g_pAesKey;
