#include "recallglobals.h"

CSessionText g_pAesKey;
CSessionText g_pCfgPath;
