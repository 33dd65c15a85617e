#include "livewallglobals.h"

#include <QDir>

CSessionText g_pAppKey;
CSessionText g_pAesKey;
CSessionText g_pCfgPath;

QString LiveWallUserDir()
{
    return QDir::homePath() + QStringLiteral("/QvTavloClient/");
}
