#pragma once

// Module-wide values of the live-view library besides the session tokens of
// the cloud client, all from the construction string: the SDK application
// key and the text key of stored verification codes (the path of
// global_cfg.cfg, g_pCfgPath, is the cloud client's). The play engines read
// them on their threads, so each access copies under a lock (CSessionText).

#include "moduleglobals.h"
#include "sessiontext.h"

#include <QString>

extern CSessionText g_pAppKey;
extern CSessionText g_pAesKey;

// The user's own folder of the live view's state files ("ScreenInfo.xml",
// "RoundTour.xml", "Custom/custCfg.xml"): "<home>/QvTavloClient/".
QString LiveWallUserDir();
