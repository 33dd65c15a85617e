// The device network SDK binding: its counts, a missing library, and the SDK
// stand-in's logins and cloud users against the simulator.
#include "cloudsimprocess.h"
#include "testpaths.h"
#include "zqnetsdk.h"
#include "zqnetsdkdso.h"
#include "loadwin.h"
#include "remconfodso.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>

#include <cstring>

#include <dlfcn.h>

namespace {

// The structure is zeroed first and each copy stops one byte short of its field, so every string
// ends in a zero byte; a longer value is cut.
ZQNET_LOGIN_PARAM loginParam(const QString& ip, int port, const QByteArray& user, const QByteArray& password)
{
    ZQNET_LOGIN_PARAM p;
    std::memset(&p, 0, sizeof(p));
    std::strncpy(p.sDeviceAddress, ip.toLatin1().constData(), sizeof(p.sDeviceAddress) - 1);
    p.wPort = uint16_t(port);
    std::strncpy(p.sUserName, user.constData(), sizeof(p.sUserName) - 1);
    std::strncpy(p.sPassword, password.constData(), sizeof(p.sPassword) - 1);
    return p;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and all of them share the one SDK binding
// with its load and init counts. So the slots that expect an unloaded library come before those
// that load it, and a slot that loads must unload as often. lanRoadTooSoon stays first because it
// has to run within 3 s of the start.
class TestLanBindings : public QObject
{
    Q_OBJECT

    CZqNetSDKDso* sdk() { return CZqNetSDKDso::getInstance(); }

    // Asks the simulator anew at each call, so the session count is current. An unknown serial
    // gives an empty object, whose "sessions" reads as 0.
    QJsonObject lanDevice(CloudSimProcess& sim, const QString& serial)
    {
        for (const QJsonValue& v : sim.get("/__admin/lan").json()["data"].toObject()["devices"].toArray())
            if (v.toObject()["serial"].toString() == serial)
                return v.toObject();
        return {};
    }

private slots:
    // Made with the process: a LAN-road show within 3 s of that is refused at once.
    void lanRoadTooSoon()
    {
        CRemconfoDso* rcf = CRemconfoDso::getInstance();
        QVERIFY(rcf->LoadRemConfigLib());
        QVERIFY(rcf->LoadRemConfigLib());
        QCOMPARE(rcf->LoadCount(), 2);
        // Starts as true because a show that runs clears it (see showConfiguration); still true
        // afterwards means the refused call left it alone.
        bool loading = true;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!rcf->Remconfo(7, QString(), &loading, false));
        // Tells a refusal from a call that first waits out the rest of the 3 s.
        QVERIFY(timer.elapsed() < 500);
        QVERIFY(loading);
        QVERIFY(!rcf->IsBusy());
    }

    // The host looks for both libraries in its own folder and Remconfo for the
    // SDK one folder above itself: the build must put them there.
    void hostFolderHoldsItsLibraries()
    {
        struct Case { const char* file; const char* entry; };
        // The third path goes through RemConfig and back up, so it reaches the first library
        // again, but only if the RemConfig folder exists.
        const Case cases[] = {
            {"libZqNetSDK.so", "ZQNET_Login_V40"},
            {"RemConfig/libRemconfo.so", "RCF_ShowDeviceConfig"},
            {"RemConfig/../libZqNetSDK.so", "ZQNET_CreateTavloUser"},
        };
        for (const Case& c : cases) {
            const QByteArray path = QFile::encodeName(tavloBinDir() + "/module/Dazozid/") + c.file;
            // RTLD_NOW resolves all undefined functions here, so a library with an unmet
            // dependency fails at this line and not at a later call.
            void* lib = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
            QVERIFY2(lib, ::dlerror());
            QVERIFY2(::dlsym(lib, c.entry), c.entry);
            ::dlclose(lib);
        }
    }

    void loadWinPages()
    {
        LoadWin win;
        QSignalSpy reset(&win, &LoadWin::sendReset_Signal);
        win.show();
        win.ShowErrorPage();
        QCOMPARE(win.CurrentPage(), 1);
        QCOMPARE(win.findChild<QLabel*>("label_2")->text(), QString("加载超时,请重试"));
        // The retry button goes from the error page (1) back to the loading page (0) and sends the
        // reset signal once. The close button below only hides the window, so the count stays at
        // 1.
        win.findChild<QPushButton*>("Reset_Btn")->click();
        QCOMPARE(win.CurrentPage(), 0);
        QCOMPARE(reset.count(), 1);
        win.findChild<QPushButton*>("Close_Btn")->click();
        QVERIFY(!win.isVisible());
        QCOMPARE(reset.count(), 1);
        QCOMPARE(win.size(), QSize(380, 260));
    }

    void endWithoutStart()
    {
        // With nothing loaded, cleanup and the last error give -1 but unloading gives 0: the two
        // ends report failure differently.
        QCOMPARE(sdk()->CleanupSdk(), -1);
        QCOMPARE(sdk()->UnloadSdkLib(), 0);
        QCOMPARE(sdk()->ZQNET_GetLastError(), -1);
    }

    void missingLibrary()
    {
        QTemporaryDir empty;
        // An empty folder stands for a missing library. The failed load and init must not be
        // counted, since nestedStartsAndEnds expects exactly 2 of each after its own two rounds.
        QCOMPARE(sdk()->LoadSdkLib(empty.path().toLocal8Bit().constData()), 0);
        QVERIFY(!sdk()->IsLoaded());
        QCOMPARE(sdk()->InitSdk(), -1);
        ZQNET_LOGIN_PARAM p = loginParam("127.0.0.1", 1, "admin", "x");
        char out[344];
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(sdk()->ZQNET_Login_V40(&p, out), -1);
        // Nothing to wait for: no library (a login's time-outs are seconds).
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(sdk()->ZQNET_CreateTavloUser(nullptr, nullptr) < 0);
    }

    // Loads and inits are counted: two rounds bring both counts to 2, the first cleanup and unload
    // leave the library in place, and the second pair lets it go. Each cleanup comes before its
    // unload.
    void nestedStartsAndEnds()
    {
        const QByteArray bin = QFile::encodeName(tavloBinDir() + "/module/Dazozid");
        QCOMPARE(sdk()->LoadSdkLib(bin.constData()), 1);
        QCOMPARE(sdk()->InitSdk(), 0);
        QCOMPARE(sdk()->LoadSdkLib(bin.constData()), 1);
        QCOMPARE(sdk()->InitSdk(), 0);
        QCOMPARE(sdk()->LoadCount(), 2u);
        QCOMPARE(sdk()->InitCount(), 2u);
        for (int i = 0; i < CZqNetSDKDso::kEntryCount; ++i)
            QVERIFY2(sdk()->HasEntry(CZqNetSDKDso::kEntryNames[i]), CZqNetSDKDso::kEntryNames[i]);
        char record[256] = "/opt/tavlo";
        QVERIFY(sdk()->ZQNET_SetSDKLocalCfg(12, record) != 0);

        QCOMPARE(sdk()->CleanupSdk(), 0);
        QCOMPARE(sdk()->UnloadSdkLib(), 1);
        QVERIFY(sdk()->IsLoaded());
        QCOMPARE(sdk()->CleanupSdk(), 0);
        QCOMPARE(sdk()->UnloadSdkLib(), 1);
        QVERIFY(!sdk()->IsLoaded());
        QVERIFY(!sdk()->HasEntry("ZQNET_Init"));
        // Without the library a logout returns 0, its failure value, instead of calling into code
        // that is gone.
        QCOMPARE(sdk()->ZQNET_Logout(0), 0);
    }

    // Logins over TCP to the simulator's devices; the old method's "admin"
    // and the new method's "TA_LOCAL_USER" with its derived password.
    void loginsAndCloudUsers()
    {
        CloudSimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QCOMPARE(sdk()->LoadSdkLib(QFile::encodeName(tavloBinDir() + "/module/Dazozid").constData()), 1);
        QCOMPARE(sdk()->InitSdk(), 0);

        struct Case { const char* serial; const char* user; QByteArray password; int error; };
        // The MD5 in hex has 32 characters; mid(8, 16) takes the 9th to the 24th, which is the
        // derived password of the new method.
        const QByteArray md5Slice =
            QCryptographicHash::hash("HCTPBU", QCryptographicHash::Md5).toHex().mid(8, 16);
        // An error of 0 means the login must succeed. The second row shows that the password's
        // case counts; the last shows that the new method does not take the plain password.
        const QList<Case> cases = {
            {"F31640037", "admin", "LENWBC", 0},
            {"F31640037", "admin", "lenwbc", ZQNET_ERR_PASSWORD},
            {"F31640037", "TA_LOCAL_USER",
             QCryptographicHash::hash("LENWBC", QCryptographicHash::Md5).toHex().mid(8, 16), 0},
            {"F31640148", "admin", "HCTPBU", ZQNET_ERR_PASSWORD}, // takes the new method only
            {"F31640148", "TA_LOCAL_USER", md5Slice, 0},
            {"F31640148", "TA_LOCAL_USER", "HCTPBU", ZQNET_ERR_PASSWORD},
        };
        for (const Case& c : cases) {
            const QJsonObject device = lanDevice(sim, c.serial);
            ZQNET_LOGIN_PARAM p = loginParam(device["ip"].toString(), device["port"].toInt(), c.user, c.password);
            char out[344];
            const int user = sdk()->ZQNET_Login_V40(&p, out);
            const QString what = QStringLiteral("%1 as %2").arg(c.serial, c.user);
            if (c.error) {
                QVERIFY2(user == -1, qPrintable(what));
                QCOMPARE(sdk()->ZQNET_GetLastError(), c.error);
                continue;
            }
            QVERIFY2(user >= 0, qPrintable(what));
            // Exactly 1 holds because each successful case logs out and waits for 0 before the
            // next one starts.
            QCOMPARE(lanDevice(sim, c.serial)["sessions"].toInt(), 1);
            char config[4096];
            uint32_t length = 0;
            QCOMPARE(sdk()->ZQNET_GetDVRConfig(user, ZQNET_GET_DEVICE_JSON, 1, config, sizeof(config), &length), 1);
            // The buffer is not cleared beforehand, so only the reported length of it is parsed.
            const QJsonObject settings = QJsonDocument::fromJson(QByteArray(config, int(length))).object();
            QCOMPARE(settings["serial"].toString(), QString(c.serial));
            QVERIFY(!settings.contains("password"));
            sdk()->ZQNET_Logout(user);
            // The simulator may notice the logout a little later, so the count is polled.
            QTRY_COMPARE(lanDevice(sim, c.serial)["sessions"].toInt(), 0);
        }

        // A device that is not there.
        ZQNET_LOGIN_PARAM gone = loginParam("127.0.0.250", 1, "admin", "x");
        char out[344];
        QCOMPARE(sdk()->ZQNET_Login_V40(&gone, out), -1);
        QCOMPARE(sdk()->ZQNET_GetLastError(), int(ZQNET_ERR_CONNECT));

        // Cloud users from the cloud-access service: only for an online camera with remote setting.
        qputenv("ZQNET_CLOUD_ACCESS", sim.httpUrl().toString().toLatin1());
        // Each pair is a serial and whether a cloud user is expected for it; only the first gets
        // one.
        for (const auto& c : {qMakePair(QByteArray("F31640037"), true), qMakePair(QByteArray("F31640407"), false),
                              qMakePair(QByteArray("F31640296"), false), qMakePair(QByteArray("NOSUCH001"), false)}) {
            ZQNET_CLOUD_USER_PARAM cloud;
            std::memset(&cloud, 0, sizeof(cloud));
            std::strcpy(cloud.sHost, "cloudaccess.example");
            cloud.wPort = 6500;
            std::strncpy(cloud.sDeviceSerial, c.first.constData(), sizeof(cloud.sDeviceSerial) - 1);
            char out80[80];
            const int user = sdk()->ZQNET_CreateTavloUser(&cloud, out80);
            QCOMPARE(user >= 0, c.second);
            if (user < 0)
                continue;
            char config[4096];
            uint32_t length = 0;
            QCOMPARE(sdk()->ZQNET_GetDVRConfig(user, ZQNET_GET_DEVICE_JSON, 1, config, sizeof(config), &length), 1);
            // Shows that the settings came by the cloud user and not by a LAN login.
            QCOMPARE(QJsonDocument::fromJson(QByteArray(config, int(length))).object()["road"].toString(),
                     QString("cloud"));
            QCOMPARE(sim.get("/__admin/cloudaccess").json()["data"].toObject()["users"].toInt(), 1);
            sdk()->ZQNET_DeleteTavloUser(user);
            // Compared once, without polling: the delete must have reached the service by the time
            // it returns.
            QCOMPARE(sim.get("/__admin/cloudaccess").json()["data"].toObject()["users"].toInt(), 0);
        }
        sdk()->CleanupSdk();
        sdk()->UnloadSdkLib();
    }

    // The configuration window over a real login: it shows the device's
    // settings; a second show while the first runs (its pause included) is refused.
    void showConfiguration()
    {
        CloudSimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QCOMPARE(sdk()->LoadSdkLib(QFile::encodeName(tavloBinDir() + "/module/Dazozid").constData()), 1);
        QCOMPARE(sdk()->InitSdk(), 0);
        const QJsonObject device = lanDevice(sim, "F31640037");
        ZQNET_LOGIN_PARAM p = loginParam(device["ip"].toString(), device["port"].toInt(), "admin", "LENWBC");
        char out[344];
        const int user = sdk()->ZQNET_Login_V40(&p, out);
        QVERIFY(user >= 0);

        // Closes the dialog by itself after 400 ms. The probe looks every 20 ms, so it has many
        // chances to see the window before that.
        qputenv("REMCONFO_AUTOCLOSE_MS", "400");
        CRemconfoDso* rcf = CRemconfoDso::getInstance();
        QStringList shownTexts;
        QString cut; // what of the window lies off the screen or outside it
        bool secondRefused = false;
        QTimer probe;
        probe.setInterval(20);
        // Remconfo below does not return until its dialog has closed, so the checks on the open
        // window run from this timer, inside the dialog's event loop.
        connect(&probe, &QTimer::timeout, [&] {
            if (rcf->IsBusy() && !secondRefused) {
                bool other = true;
                // Counts as refused only if the call returns false and also leaves its flag true.
                // Once seen, it is not tried again.
                secondRefused = !rcf->Remconfo(user, QString(), &other, true) && other;
            }
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "RemconfoDialog" && w->isVisible()) {
                    // For a look by eye.
                    if (shownTexts.isEmpty() && QDir().mkpath(tavloTestDir() + "/artifacts"))
                        w->grab().save(tavloTestDir() + "/artifacts/lan_remconfo.png");
                    for (QLabel* label : w->findChildren<QLabel*>())
                        shownTexts << label->text();
                    if (!w->screen()->availableGeometry().contains(w->geometry()))
                        cut = "the window reaches past the screen";
                    // The bar's corner is mapped into the window's coordinates first, as its own
                    // position is relative to its direct parent.
                    for (QScrollBar* bar : w->findChildren<QScrollBar*>())
                        if (bar->isVisible() && !w->rect().contains(QRect(bar->mapTo(w, QPoint()), bar->size())))
                            cut = "a scroll bar is cut by the window's edge";
                }
        });
        probe.start();
        bool loading = true;
        QVERIFY(rcf->Remconfo(user, QString(), &loading, true));
        probe.stop();
        // The show that ran has cleared the flag, unlike the refused ones.
        QVERIFY(!loading);
        QVERIFY(secondRefused);
        QVERIFY(!rcf->IsBusy());
        QVERIFY(shownTexts.contains("F31640037"));
        // Chinese labels, not the settings' field names.
        for (const char* label : {"序列号", "固件版本", "IPv4地址", "默认网关", "HTTP端口", "IPv6地址"})
            QVERIFY2(shownTexts.contains(QString::fromUtf8(label)), label);
        // The list is searched for whole texts, so "ip" is not found inside a label such as
        // "IPv4地址".
        for (const char* field : {"dhcp", "firmware", "gateway", "httpPort", "ip", "ipv6", "port", "serial"})
            QVERIFY2(!shownTexts.contains(QLatin1String(field)), field);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
        sdk()->ZQNET_Logout(user);
        sdk()->CleanupSdk();
        sdk()->UnloadSdkLib();
    }
};

// With the widgets headers included this makes a QApplication, which the windows above need. The
// moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestLanBindings)
#include "tst_lan_bindings.moc"
