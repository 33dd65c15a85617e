// A device or cloud service that says nothing: a card waits for it on a
// worker, disabled, while the GUI thread goes on; the failure still shows.
// The module going while a card's call is inside the device SDK lets the
// SDK go only after that call. The program ending while a card waits for a
// silent device waits for nothing: the card gives up, the module goes at
// once, and the program ends past the end's limit without freeing what the
// call still uses (a child of this test; the test itself ends that way too).
#include "cloudsimprocess.h"
#include "endingtestmain.h"
#include "guithreadhold.h"
#include "devitemwnd.h"
#include "localdevmanager.h"
#include "runnablestallprobe.h"
#include "stallprobe.h"
#include "tavlodevicediscover.h"
#include "threadkeeper.h"
#include "xlogr.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <cstring>

namespace {
// "DHWWUB" as the platform sends it, encrypted with the module's AES key below.
const char kCodeDHWWUB[] = "VOC5EAgUwg1q0F2FIqH6vA==";
const QString kAesKey = QStringLiteral("0123456789abcdef");

DEVICE_INFO device(const char* serial)
{
    DEVICE_INFO d;
    d.deviceSerial = serial;
    d.deviceName = std::string("设备 ") + serial;
    d.status = 1;
    d.model = "C6N";
    d.validateCode = kCodeDHWWUB;
    return d;
}

CLocalDevManager* makeModule(const QString& serverUrl)
{
    return new CLocalDevManager(QStringLiteral("Token:t;ServerUrl:%1;AesKey:%2").arg(serverUrl, kAesKey));
}

QByteArray logText()
{
    xlogr_Flush();
    QFile file(QString::fromLocal8Bit(xlogr_CurrentFile()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The child (--end-child <server> <log folder>): a program whose module's
// card waits on a silent device as it ends, ended as a program's main ends.
int endChild(int argc, char** argv)
{
    int result = 1;
    {
        QApplication app(argc, argv);
        xlogr_SetLogDir(argv[3]);
        CThreadKeeper::watchEnd();
        CLocalDevManager* module = makeModule(QString::fromLocal8Bit(argv[2]));
        QElapsedTimer found;
        found.start();
        while (!DDiscover_DeviceIsExist("F31640185") && found.elapsed() < 30000)
            QTest::qWait(20);
        CDevItemWnd::SetTimings(60000, 0, 0);
        auto* card = new CDevItemWnd(module);
        card->setParent(module);
        card->SetDevItemInfo(device("F31640185"));
        QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
        int userId = -2;
        char out[344];
        if (card->LoginNetSDK("DHWWUB", userId, out) != 0 && userId == -1)
            result = 5;
        delete module;
    }
    return CThreadKeeper::endProcess(result);
}
}

class TestLanStall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QScopedPointer<CloudSimProcess> m_sim;
    QScopedPointer<CLocalDevManager> m_module;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
        xlogr_SetLogDir(m_home.path().toLocal8Bit().constData());
        m_sim.reset(new CloudSimProcess);
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
        QVERIFY(!m_sim->issueTokens({{"token", "t"}}).isEmpty()); // the module's, as a sign-in issues it
        qputenv("NDQP_TARGETS", m_sim->get("/__admin/lan").json()["data"].toObject()["targets"].toString().toLatin1());
        qputenv("ZQNET_CLOUD_ACCESS", m_sim->httpUrl().toString().toLatin1());
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "QvTavlo", "platform");
        settings.setValue("CloudClient/OpenApiUrl", m_sim->httpUrl().toString());
        m_module.reset(makeModule(m_sim->httpUrl().toString()));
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

    void moduleEndsWhileACallIsInside();
    void programEndLeavesTheSdkUnderACall();
    void programEndsWhileALoginWaits();
};

// A card's cloud user waits at the service when the module goes (with the
// card, as in the host): the SDK is let go once the call is out, not under
// it, and nothing waits for the call meanwhile.
void TestLanStall::moduleEndsWhileACallIsInside()
{
    CDevItemWnd::SetTimings(60000, 0, 0);
    auto* card = new CDevItemWnd(m_module.data());
    card->setParent(m_module.data());
    card->SetDevItemInfo(device("F31641073"));
    QVERIFY(m_sim->fail({{"path", "/cloudaccess/v1/user"}, {"method", "POST"}, {"silent", true}, {"times", 1}}));
    const int mark = logText().size();
    bool gone = false;
    bool letGoUnderTheCall = false;
    QTimer whenInside;
    whenInside.setInterval(20);
    connect(&whenInside, &QTimer::timeout, this, [&] {
        if (m_sim->requestsTo(QStringLiteral("/cloudaccess/v1/user")).isEmpty())
            return;
        whenInside.stop();
        m_module.reset();
        gone = true;
        letGoUnderTheCall = logText().indexOf("UnInitNetSdk Start", mark) >= 0;
        QVERIFY(m_sim->reset()); // the service answers now: the call ends
    });
    whenInside.start();
    QPointer<CDevItemWnd> watched(card);
    QMetaObject::invokeMethod(card, "OnAdvanceConfigBtnClicked");
    QVERIFY(gone);
    QVERIFY(!watched);
    QVERIFY(!letGoUnderTheCall);
    QTRY_VERIFY_WITH_TIMEOUT(logText().indexOf("UnInitNetSdk Success", mark) >= 0, 15000);
    QVERIFY(logText().indexOf("UnInitDiscoverSDK Success", mark) >= 0);

    m_module.reset(makeModule(m_sim->httpUrl().toString()));
    QTRY_VERIFY_WITH_TIMEOUT(DDiscover_DeviceIsExist("F31640185"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m_module->CardAt(0, 0), 15000);
}

// A program whose card still waits on a device past the end's limit ends
// without letting the SDK go under the call and without the static
// destructors that would free what the call uses: at once, with its code.
void TestLanStall::programEndLeavesTheSdkUnderACall()
{
    QTemporaryDir logDir;
    QVERIFY(logDir.isValid());
    QVERIFY(m_sim->post("/__admin/lan/mode", R"({"serial":"F31640185","mode":"mute-login"})").status == 200);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--end-child"), m_sim->httpUrl().toString(), logDir.path()});
    QVERIFY(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(90000);
    QVERIFY(m_sim->post("/__admin/lan/mode", R"({"serial":"F31640185","mode":"normal"})").status == 200);
    QVERIFY(ended);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 5);
    QFile log(logDir.path() + QStringLiteral("/") + QFileInfo(QCoreApplication::applicationFilePath()).fileName()
              + QStringLiteral(".log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(text.contains("LAN device call(s) still busy at the end"), text.constData());
    QVERIFY(text.contains("the process ends with"));
    QVERIFY(!text.contains("UnInitNetSdk Start"));
}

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
    const int mark = logText().size();
    GuiThreadHold teardown;
    teardown.start();
    m_module.reset();
    const qint64 goneMs = teardown.elapsedMs();
    QVERIFY(logText().indexOf("UnInitNetSdk Start", mark) < 0); // not under the login
    qInfo("the login given up after %lld ms, the module gone %lld ms later", givenUpMs, goneMs);
    QVERIFY(result != 0);
    QCOMPARE(userId, -1);
    // A wait for the device would take its 5 s time-out (the module's end,
    // each user's in turn: 10 s).
    QVERIFY2(givenUpMs < 1000, qPrintable(QString("the GUI thread waited %1 ms").arg(givenUpMs)));
    QVERIFY2(goneMs < 2500, qPrintable(QString("the module took %1 ms to go").arg(goneMs)));
}

// The test ends as the host does: a login may still wait on its device.
int main(int argc, char** argv)
{
    if (argc == 4 && !std::strcmp(argv[1], "--end-child"))
        return endChild(argc, argv);
    return runEndingTest<TestLanStall>(argc, argv);
}

#include "tst_lan_stall.moc"
