/*
 * Defines the single key text that the header declares for the module.
 */
#include "recallglobals.h"

CSessionText g_pAesKey;
