/*
 * Defines the two shared key texts and builds the state-file folder path.
 */
#include "livewallglobals.h"

#include <QDir>

CSessionText g_pAppKey;
CSessionText g_pAesKey;

QString LiveWallUserDir()
{
    return QDir::homePath() + QStringLiteral("/QvTavloClient/");
}
