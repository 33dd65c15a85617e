#pragma once

// What the launcher tests share: each runs from a folder of its own, where it
// writes the Config.ini the launcher reads beside its program, and keeps the
// user's files (settings, dmp.log) in a temporary home.

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace mftest {

inline QString configPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Config.ini");
}

// Replaces Config.ini with the given keys ("Login/ServUrl" ...).
inline void writeConfig(const QMap<QString, QString> &values)
{
    QFile::remove(configPath());
    QSettings settings(configPath(), QSettings::IniFormat);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
}

// Points HOME and the config folder at a fresh folder, and the session bus
// at an address where nothing listens (no desktop secret store: the user's
// key goes to a file in that home); call before the application object
// exists. The folder lives as long as the returned object.
inline QTemporaryDir *isolateHome()
{
    auto *home = new QTemporaryDir;
    qputenv("HOME", home->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            (QStringLiteral("unix:path=") + home->path() + QStringLiteral("/no-bus")).toLocal8Bit());
    return home;
}

} // namespace mftest
