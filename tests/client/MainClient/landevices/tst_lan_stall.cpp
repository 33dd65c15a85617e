// A device or cloud service that says nothing: a card waits for it on a
// worker, disabled, while the GUI thread goes on; the failure still shows.
// The program ending while a card waits for a silent device waits for
// nothing: the card gives up and the module goes at once.
#include "cloudsimprocess.h"
#include "guithreadhold.h"
#include "devitemwnd.h"
#include "localdevmanager.h"
#include "runnablestallprobe.h"
#include "stallprobe.h"
#include "tavlodevicediscover.h"

#include <QtTest>

#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

namespace {
// "DHWWUB" as the platform sends it, encrypted with the module's AES key below.
const char kCodeDHWWUB[] = "VOC5EAgUwg1q0F2FIqH6vA==";
const QString kAesKey = QStringLiteral("0123456789abcdef");
}

class TestLanStall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QScopedPointer<CloudSimProcess> m_sim;
    QScopedPointer<CLocalDevManager> m_module;

    static DEVICE_INFO device(const char* serial)
    {
        DEVICE_INFO d;
        d.deviceSerial = serial;
        d.deviceName = std::string("设备 ") + serial;
        d.status = 1;
        d.model = "C6N";
        d.validateCode = kCodeDHWWUB;
        return d;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
        m_sim.reset(new CloudSimProcess);
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
        QVERIFY(!m_sim->issueTokens({{"token", "t"}}).isEmpty()); // the module's, as a sign-in issues it
        qputenv("NDQP_TARGETS", m_sim->get("/__admin/lan").json()["data"].toObject()["targets"].toString().toLatin1());
        qputenv("ZQNET_CLOUD_ACCESS", m_sim->httpUrl().toString().toLatin1());
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "QvTavlo", "platform");
        settings.setValue("CloudClient/OpenApiUrl", m_sim->httpUrl().toString());
        m_module.reset(new CLocalDevManager(QStringLiteral("Token:t;ServerUrl:%1;AesKey:%2")
                                                .arg(m_sim->httpUrl().toString(), kAesKey)));
        QTRY_VERIFY_WITH_TIMEOUT(DDiscover_DeviceIsExist("F31640185"), 15000);
        // The module's first list is in: its cards are GUI work of their own.
        QTRY_VERIFY_WITH_TIMEOUT(m_module->CardAt(0, 0), 15000);
    }

    void cleanupTestCase() { m_module.reset(); }

    void silentCallsKeepGuiResponsive_data()
    {
        QTest::addColumn<bool>("cloud");
        QTest::newRow("device login") << false;
        QTest::newRow("cloud user") << true;
    }

    void silentCallsKeepGuiResponsive()
    {
        QFETCH(bool, cloud);
        CDevItemWnd::SetTimings(60000, 0, 0);
        QWidget cell;
        StallProbe raw;
        RunnableStallProbe probe;
        auto* card = new CDevItemWnd(m_module.data());
        card->setParent(&cell);
        // The wait ends with the failure's signal: what the module then shows
        // (its toast) is GUI work of its own, not a wait.
        connect(card, &CDevItemWnd::sigUnSptLgDisSet, this, [&] {
            probe.stop();
            raw.stop();
        });
        connect(card, SIGNAL(sigUnSptLgDisSet(QString)), m_module.data(), SLOT(slot_unSptLgDisSet(QString)));
        QSignalSpy signal(card, &CDevItemWnd::sigUnSptLgDisSet);
        card->SetDevItemInfo(device(cloud ? "F31641073" : "F31640185"));
        bool disabledMeanwhile = false;
        QTimer::singleShot(500, card, [&disabledMeanwhile, card] { disabledMeanwhile = !card->isEnabled(); });
        if (!cloud) {
            QVERIFY(m_sim->post("/__admin/lan/mode", R"({"serial":"F31640185","mode":"mute-login"})").status == 200);
            int userId = -2;
            char out[344];
            raw.start();
            probe.start();
            const int result = card->LoginNetSDK("DHWWUB", userId, out); // both users, each waiting for the device
            probe.stop();
            raw.stop();
            QVERIFY(m_sim->post("/__admin/lan/mode", R"({"serial":"F31640185","mode":"normal"})").status == 200);
            QVERIFY(result != 0);
            QCOMPARE(userId, -1);
        } else {
            QVERIFY(m_sim->fail({{"path", "/cloudaccess/v1/user"}, {"method", "POST"}, {"silent", true}, {"times", 1}}));
            raw.start();
            probe.start();
            QMetaObject::invokeMethod(card, "OnAdvanceConfigBtnClicked");
            probe.stop();
            raw.stop();
            QCOMPARE(signal.count(), 1);
            QCOMPARE(signal.at(0).at(0).toString(), QString::fromStdString(card->GetDevItemInfo().deviceName));
            QVERIFY(m_module->IsToastShown());
        }
        QVERIFY(disabledMeanwhile);
        QVERIFY(card->isEnabled());
        qInfo("the GUI thread's longest stall: %.1f ms (%.1f ms with the waits for a CPU)", probe.worstMs(),
              raw.worstMs());
        // A wait for the silent side on the GUI thread would hold it for the
        // SDK's 5 s time-out; its own work, however slow the machine, far less.
        QVERIFY2(probe.worstMs() < 1000, qPrintable(QString("the GUI thread stalled %1 ms").arg(probe.worstMs())));
    }

    void programEndsWhileALoginWaits();
};

// Last: once the application is told to quit, no event loop runs again in
// this process.
void TestLanStall::programEndsWhileALoginWaits()
{
    CDevItemWnd::SetTimings(60000, 0, 0);
    QWidget cell;
    auto* card = new CDevItemWnd(m_module.data());
    card->setParent(&cell);
    card->SetDevItemInfo(device("F31640185"));
    QVERIFY(m_sim->post("/__admin/lan/mode", R"({"serial":"F31640185","mode":"mute-login"})").status == 200);
    GuiThreadHold held;
    // The host's end: its event loops end while the login waits on the device.
    QTimer::singleShot(500, [&held] {
        held.start();
        QCoreApplication::exit(0);
    });
    int userId = -2;
    char out[344];
    const int result = card->LoginNetSDK("DHWWUB", userId, out);
    const qint64 givenUpMs = held.elapsedMs();
    // The module's end while the login still runs on its worker: nothing of
    // it waits for the device (its time-outs are seconds); what it takes is
    // its widgets' and the discovery's teardown.
    GuiThreadHold teardown;
    teardown.start();
    m_module.reset();
    const qint64 goneMs = teardown.elapsedMs();
    qInfo("the login given up after %lld ms, the module gone %lld ms later", givenUpMs, goneMs);
    QVERIFY(result != 0);
    QCOMPARE(userId, -1);
    // A wait for the device would take its 5 s time-out (the module's end,
    // each user's in turn: 10 s).
    QVERIFY2(givenUpMs < 1000, qPrintable(QString("the GUI thread waited %1 ms").arg(givenUpMs)));
    QVERIFY2(goneMs < 2500, qPrintable(QString("the module took %1 ms to go").arg(goneMs)));
}

QTEST_MAIN(TestLanStall)
#include "tst_lan_stall.moc"
