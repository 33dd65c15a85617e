#pragma once

#include <QString>

// Files of the source and build trees the simulator reads by default. They
// are compiled into one small file of their own, so that the rest of the
// simulator carries no path of this clone (clones share the compiler cache).
QString simDefaultDataFile();
QString simLanDataFile();
QString simLauncherDataFile();
QString simWebChannelJsFile();
