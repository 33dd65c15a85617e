/*
 * Turns path macros, which must expand to string literals, into the QStrings the simulator reads
 * by default.
 */
#include "simpaths.h"

QString simDefaultDataFile()
{
    return QStringLiteral(CLOUDSIM_DEFAULT_DATA);
}

QString simLanDataFile()
{
    return QStringLiteral(CLOUDSIM_LAN_DATA);
}

QString simLauncherDataFile()
{
    return QStringLiteral(CLOUDSIM_LAUNCHER_DATA);
}

QString simWebChannelJsFile()
{
    return QStringLiteral(CLOUDSIM_WEBCHANNEL_JS);
}
