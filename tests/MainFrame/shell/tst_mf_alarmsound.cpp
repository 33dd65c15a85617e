// The alarm sound as the launcher ships and plays it: Qt Multimedia's playback
// service is there, and the player gets the sound file ready and plays it to
// its end (to whatever sound output the machine has, a null one included),
// and plays it again from its beginning.

#include "mediaalarmsound.h"
#include "testpaths.h"
#include "testskip.h"

#include <QFileInfo>
#include <QMediaPlayer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

class TestMfAlarmSound : public QObject
{
    Q_OBJECT
private slots:
    void soundGetsReadyAndPlays();
};

void TestMfAlarmSound::soundGetsReadyAndPlays()
{
    CMediaAlarmSound sound;
    QMediaPlayer *player = sound.player();
    if (!player->isAvailable())
        TAVLO_SKIP_OR_FAIL("no playback service of Qt Multimedia (scripts/install-deps: apt-get install "
                           "libqt5multimedia5-plugins gstreamer1.0-plugins-base gstreamer1.0-plugins-good)");
    const QString file = tavloBinDir() + QStringLiteral("/AlarmSounds/alarm.wav");
    QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));

    QSet<int> reached;
    connect(player, &QMediaPlayer::mediaStatusChanged, this,
            [&reached](QMediaPlayer::MediaStatus status) { reached.insert(int(status)); });
    QSignalSpy errors(player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error));
    sound.setFile(file);
    sound.setVolume(50);
    sound.play();
    QTRY_VERIFY_WITH_TIMEOUT(reached.contains(QMediaPlayer::BufferedMedia), 10000);
    QVERIFY2(errors.isEmpty(), qPrintable(player->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(reached.contains(QMediaPlayer::EndOfMedia), 10000);
    QTRY_VERIFY(sound.isStopped());
    QVERIFY(player->duration() > 0);

    // The next alarm: from its beginning again.
    reached.clear();
    if (!sound.isStopped())
        sound.stop();
    sound.play();
    QTRY_VERIFY_WITH_TIMEOUT(reached.contains(QMediaPlayer::EndOfMedia), 10000);
    QVERIFY2(errors.isEmpty(), qPrintable(player->errorString()));
    QCOMPARE(sound.playCount(), 2);
}

QTEST_GUILESS_MAIN(TestMfAlarmSound)
#include "tst_mf_alarmsound.moc"
