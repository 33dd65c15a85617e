#include "ciphrelsettings.h"

#include <QSettings>
#include <QString>

namespace {
// Default of the setting; files written by earlier installs were made with it.
const char kDefaultKey[] = "Qv#Ciphrel@Tavlo1";
}

std::string ciphrelDefaultKey()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QvTavlo"),
                       QStringLiteral("platform"));
    return settings.value(QStringLiteral("Ciphrel/DefaultKey"), QString::fromLatin1(kDefaultKey))
        .toString()
        .toStdString();
}
