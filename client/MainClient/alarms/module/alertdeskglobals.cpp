/*
 * Defines both session texts once; users reach them through the header.
 */
#include "alertdeskglobals.h"

CSessionText g_pAppkey;
CSessionText g_pAesKey;
