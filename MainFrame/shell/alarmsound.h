#pragma once

// IAlarmSound: what the main window needs of a sound player for the alarm
// sound: one file, restarted from its beginning by every play.
// GUI thread only.

#include <QString>

class QObject;

class IAlarmSound
{
public:
    virtual ~IAlarmSound() = default;
    virtual void setFile(const QString &path) = 0;
    virtual void setVolume(int volume) = 0;
    virtual bool isStopped() const = 0;
    virtual void stop() = 0;
    virtual void play() = 0;
    // How often play was called (for the window's tests and logs).
    virtual int playCount() const = 0;
};
