/*
 * Defines the one key object that this library's sources share.
 */
#include "landevicesglobals.h"

CSessionText g_pLanAesKey;
