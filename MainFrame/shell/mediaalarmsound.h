#pragma once

// CMediaAlarmSound: the alarm sound on Qt Multimedia. GUI thread only.

#include "alarmsound.h"

class QMediaPlayer;

class CMediaAlarmSound : public IAlarmSound
{
public:
    CMediaAlarmSound();
    ~CMediaAlarmSound() override;

    void setFile(const QString &path) override;
    void setVolume(int volume) override;
    bool isStopped() const override;
    void stop() override;
    void play() override;
    int playCount() const override { return m_nPlays; }
    // The player itself, for its state (tests).
    QMediaPlayer *player() const { return m_pPlayer; }

private:
    QMediaPlayer *m_pPlayer;
    int m_nPlays = 0;
};
