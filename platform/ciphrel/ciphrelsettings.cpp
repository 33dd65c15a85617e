#include "ciphrelsettings.h"

#include "writablepaths.h"

#include <QSettings>
#include <QString>

namespace {
// Default of the setting; files written by earlier installs were made with it.
const char kDefaultKey[] = "Qv#Ciphrel@Tavlo1";
}

std::string ciphrelDefaultKey()
{
    QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
    return settings.value(QStringLiteral("Ciphrel/DefaultKey"), QString::fromLatin1(kDefaultKey))
        .toString()
        .toStdString();
}
