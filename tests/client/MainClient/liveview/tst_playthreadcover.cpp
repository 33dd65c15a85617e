// The live play engine's cover of an encrypted camera: a picture its code
// protects is never written to the cover file, which every later sign-in and
// user of the computer reads; one left from before goes. A plain camera's
// cover is written as before. Against the service simulator.

#include "coverimgfile.h"
#include "httpclient.h"
#include "liveplaytestsupport.h"
#include "moduleglobals.h"
#include "playerconstants.h"
#include "playthread.h"
#include "tavlovistrea.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QThread>

using namespace LivePlayTest;

namespace {

const int kWaitMs = 15000;

// An engine on a thread of its own, as a window runs it.
struct Rig
{
    Rig()
    {
        engine = new CPlayThread;
        QObject::connect(engine, &CPlayThread::SetMessageSig, engine, [this](int msg, bool) {
            if (msg == PLAY_INFO_ISPLAYING)
                playing = true;
        }, Qt::DirectConnection);
        QObject::connect(engine, &CPlayThread::GetDevDetailSignal, engine, [this] { detail = true; },
                         Qt::DirectConnection);
        runOnThread(engine, &thread);
    }
    ~Rig() { endThread(&thread); }
    // Asks for the cover now and returns once the engine has done with it.
    void writeCover()
    {
        emit engine->signalGetBkImg(false, false);
        QMetaObject::invokeMethod(engine, [] {}, Qt::BlockingQueuedConnection);
    }

    QThread thread;
    CPlayThread* engine;
    std::atomic<bool> playing{false};
    std::atomic<bool> detail{false};
};

} // namespace

class TestPlayThreadCover : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void coverOfTheCamera_data();
    void coverOfTheCamera();

private:
    Service m_service;
    QTemporaryDir m_dir;
    QString m_cfg;
};

void TestPlayThreadCover::initTestCase()
{
    QVERIFY2(startService(&m_service, 4000), qPrintable(m_service.error));
    g_pAccessToken = std::string(kAccessToken);
    g_pTrustAccessToken = std::string(kTrustAccessToken);
    m_cfg = writeCfg(m_dir);
    QVERIFY(!m_cfg.isEmpty());
}

void TestPlayThreadCover::cleanupTestCase()
{
    TavloVistrea::GetInstance()->FiniLib();
}

void TestPlayThreadCover::coverOfTheCamera_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<bool>("listedEncrypted"); // as the camera listing says
    QTest::addColumn<bool>("byDetail");        // the device detail says so, come first
    QTest::addColumn<bool>("leftFromBefore");  // a cover file there before
    QTest::addColumn<bool>("written");
    QTest::newRow("plain camera") << QByteArray(kCamera) << false << false << false << true;
    QTest::newRow("encrypted camera, code typed") << QByteArray(kEncryptedCamera) << true << false << false << false;
    QTest::newRow("encrypted camera, a cover from before")
        << QByteArray(kEncryptedCamera) << true << false << true << false;
    QTest::newRow("encrypted as its detail says") << QByteArray(kEncryptedCamera) << false << true << false << false;
}

void TestPlayThreadCover::coverOfTheCamera()
{
    QFETCH(QByteArray, serial);
    QFETCH(bool, listedEncrypted);
    QFETCH(bool, byDetail);
    QFETCH(bool, leftFromBefore);
    QFETCH(bool, written);
    const QString path = CCoverImgFile::filePath(serial.toStdString(), 1);
    QFile::remove(path);
    if (leftFromBefore) {
        QDir().mkpath(CCoverImgFile::folder());
        QImage old(64, 36, QImage::Format_RGB32);
        old.fill(Qt::red);
        QVERIFY(old.save(path, "JPG"));
    }
    CAMERA_INFORMATION cam = camera(serial.constData());
    cam.isEncrypt = listedEncrypted;
    const bool encrypted = serial == kEncryptedCamera;
    Rig rig;
    rig.engine->SetPlayInfo(cam, 0, m_cfg.toStdString(), kAppKey, encrypted ? kEncryptedCode : std::string());
    emit rig.engine->StartPlaySig(false);
    QTRY_VERIFY_WITH_TIMEOUT(rig.playing, kWaitMs);
    if (byDetail) {
        // The engine asks for it by itself once the camera plays.
        QTRY_VERIFY_WITH_TIMEOUT(rig.detail, kWaitMs);
        QCOMPARE(rig.engine->GetDevDetail().isEncrypt, 1);
    }
    rig.writeCover();
    QCOMPARE(QFile::exists(path), written);
    if (written)
        QVERIFY(!QImage(path).isNull());
    emit rig.engine->StopPlaySig(true);
    QFile::remove(path);
}

QTEST_MAIN(TestPlayThreadCover)
#include "tst_playthreadcover.moc"
