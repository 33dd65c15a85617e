/*
 * Forwards the alarm sound calls to one QMediaPlayer, created and deleted with the object, and
 * counts plays.
 */
#include "mediaalarmsound.h"

#include <QMediaPlayer>
#include <QUrl>

CMediaAlarmSound::CMediaAlarmSound()
    : m_pPlayer(new QMediaPlayer)
{
}

CMediaAlarmSound::~CMediaAlarmSound()
{
    delete m_pPlayer;
}

void CMediaAlarmSound::setFile(const QString &path)
{
    m_pPlayer->setMedia(QUrl::fromLocalFile(path));
}

void CMediaAlarmSound::setVolume(int volume)
{
    m_pPlayer->setVolume(volume);
}

bool CMediaAlarmSound::isStopped() const
{
    return m_pPlayer->state() == QMediaPlayer::StoppedState;
}

void CMediaAlarmSound::stop()
{
    m_pPlayer->stop();
}

void CMediaAlarmSound::play()
{
    // Counts requests, so a file that fails to play adds one too.
    ++m_nPlays;
    m_pPlayer->play();
}
