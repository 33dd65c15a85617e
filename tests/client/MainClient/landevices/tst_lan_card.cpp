// The LAN device card against the simulator: its looks, pictures and the
// capability request (also over TLS with the test CA), device logins, the
// password loop, the network button and the advanced configuration on both
// roads with its time-out and retry.
#include "cloudsimprocess.h"
#include "testpaths.h"
#include "devitemwnd.h"
#include "loadwin.h"
#include "localdevmanager.h"
#include "tavlodevicediscover.h"
#include "tlstestserver.h"
#include "windowmessages.h"
#include "winmsg.h"
#include "xlogr.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSettings>
#include <QSslSocket>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <functional>
#include <unistd.h>

namespace {

const QString kFixtures = tavloSourceDir() + QStringLiteral("/tests/public/include/cloudclient/fixtures/");
const QString kAesKey = QStringLiteral("0123456789abcdef");
// Verification codes as the platform sends them, encrypted with kAesKey.
const char kCodeDHWWUB[] = "VOC5EAgUwg1q0F2FIqH6vA==";
const char kCodeHCTPBU[] = "Ae2p3JDbXkynVqlaKq3/aw==";

// What a host window gets; it answers the loading messages like the host does.
struct HostWindow : QAbstractNativeEventFilter
{
    HWND hwnd = HWND(0x7A000000u + unsigned(::getpid()));
    QList<QPair<UINT, QPair<WPARAM, LPARAM>>> seen;
    CLocalDevManager* module = nullptr;

    bool nativeEventFilter(const QByteArray& type, void* message, long* result) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->hwnd != hwnd)
            return false;
        seen.append({msg->message, {msg->wParam, msg->lParam}});
        if (module && msg->message == WM_LAN_LOADING_STATE)
            msg->wParam == 1 ? module->LoadWinShow() : module->LoadWinHide();
        if (module && msg->message == WM_REMOTE_CFG_STATE && msg->wParam != 0)
            module->LoadWinHide();
        *result = 1;
        return true;
    }
    int count(UINT message, WPARAM w, LPARAM l = 0) const
    {
        int n = 0;
        for (const auto& s : seen)
            n += s.first == message && s.second.first == w && s.second.second == l;
        return n;
    }
};

// An https server on 127.0.0.1 with a certificate of the test CA: a picture
// for every path under /device, the device detail for /api/device/detail.
class TlsServer : public TlsTestServer
{
public:
    int answered = 0;

    TlsServer()
    {
        onReadyRead = [this](QSslSocket* socket) {
            // One answer per whole request: the head and a body of its Content-Length.
            QByteArray request = socket->property("pending").toByteArray() + socket->readAll();
            const int headEnd = request.indexOf("\r\n\r\n");
            const int lengthAt = request.toLower().indexOf("content-length:");
            const int length = lengthAt < 0 ? 0 : request.mid(lengthAt + 15, request.indexOf("\r\n", lengthAt) - lengthAt - 15).trimmed().toInt();
            if (headEnd < 0 || request.size() < headEnd + 4 + length) {
                socket->setProperty("pending", request);
                return;
            }
            socket->setProperty("pending", QByteArray());
            QByteArray body;
            QByteArray type = "image/png";
            if (request.contains("/api/device/detail")) {
                QStringList items;
                for (int i = 0; i < 30; ++i)
                    items << (i == 29 ? "1" : "0");
                body = R"({"result":{"code":"200","data":{"device":{"supportExtShort":")" + items.join('|').toLatin1()
                    + "\"}}}}";
                type = "application/json";
            } else {
                // Model "WIDE": a picture wider than a card.
                QImage image(request.contains("/image/WIDE/") ? QSize(960, 260) : QSize(50, 40), QImage::Format_ARGB32);
                image.fill(Qt::darkGreen);
                QBuffer buffer(&body);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
            }
            ++answered;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        };
    }
};

// Types into the password dialog's input as a user does.
void type(QWidget* dialog, const char* text)
{
    auto* edit = dialog->findChild<QLineEdit*>("codeEdit");
    edit->clear();
    QTest::keyClicks(edit, text);
}

// Runs the step on every modal dialog that shows, until it returns true.
void onModal(std::function<bool(QWidget*)> step)
{
    auto* timer = new QTimer(qApp);
    QElapsedTimer age;
    age.start();
    QObject::connect(timer, &QTimer::timeout, [timer, step, age] {
        if (age.elapsed() > 10000) { // a dialog that never came
            timer->stop();
            timer->deleteLater();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (qEnvironmentVariableIsSet("CARD_DEBUG"))
            qDebug() << "modal" << modal << (modal ? modal->isVisible() : false);
        if (modal && modal->isVisible() && step(modal)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(30);
}

} // namespace

class TestLanCard : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_logDir;
    QScopedPointer<CloudSimProcess> m_sim;
    HostWindow m_host;
    QScopedPointer<CLocalDevManager> m_module;
    // The cards' cell: their parent widget.
    QScopedPointer<QWidget> m_cell;
    QElapsedTimer m_sinceShow; // the last LAN-road configuration attempt

    QByteArray logText()
    {
        xlogr_Flush();
        QFile file(QString::fromLocal8Bit(xlogr_CurrentFile()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void setSetting(const QString& key, const QVariant& value)
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "QvTavlo", "platform");
        settings.setValue(key, value);
    }
    QJsonObject lanDevice(const QString& serial)
    {
        const QJsonArray devices = m_sim->get("/__admin/lan").json()["data"].toObject()["devices"].toArray();
        for (const QJsonValue& d : devices)
            if (d.toObject()["serial"].toString() == serial)
                return d.toObject();
        return QJsonObject();
    }
    int sessions(const QString& serial) { return lanDevice(serial)["sessions"].toInt(); }
    int cloudUsers() { return m_sim->get("/__admin/cloudaccess").json()["data"].toObject()["users"].toInt(); }
    static DEVICE_INFO device(const char* serial, int status, const char* model = "C6N", const char* code = "")
    {
        DEVICE_INFO d;
        d.deviceSerial = serial;
        d.deviceName = std::string("设备 ") + serial;
        d.status = status;
        d.model = model;
        d.validateCode = code;
        return d;
    }
    // A card in the test's cell, filled; its picture and capability replies counted from here.
    CDevItemWnd* makeCard(const DEVICE_INFO& d, QSignalSpy** replies = nullptr)
    {
        auto* card = new CDevItemWnd(m_module.data());
        if (replies)
            *replies = new QSignalSpy(card->findChild<QNetworkAccessManager*>(), &QNetworkAccessManager::finished);
        card->setParent(m_cell.data());
        // As the module's grid does.
        connect(card, SIGNAL(sigUnSptLgDisSet(QString)), m_module.data(), SLOT(slot_unSptLgDisSet(QString)));
        card->SetDevItemInfo(d);
        card->show();
        return card;
    }
    template <class T> static T* child(QWidget* w, const char* name) { return w->findChild<T*>(name); }
    static bool shown(QWidget* card, const char* name) { return !child<QWidget>(card, name)->isHidden(); }
    static bool enabled(QWidget* card, const char* name) { return child<QWidget>(card, name)->isEnabled(); }
    static bool badge(QWidget* card)
    {
        auto* b = child<QLabel>(card, "offlineLab");
        return b && !b->isHidden();
    }
    // The look's marks: net, advance, line, badge; a "-" for hidden, "x" for disabled.
    static QString look(QWidget* card)
    {
        auto mark = [card](const char* name, char c) {
            return !shown(card, name) ? QChar('-') : (!enabled(card, name) ? QChar('x') : QChar(c));
        };
        return QString(mark("netConfigBtn", 'N')) + mark("advanceConfigBtn", 'A') + mark("nSetupLabel", 'L')
            + (badge(card) ? "B" : "") + (enabled(card, "devName") ? "" : "d");
    }
    // Invalid until the card's picture has come (it is decoded off the GUI thread).
    QSize pictureSize(QWidget* card)
    {
        const QPixmap picture = child<QLabel>(card, "label")->pixmap(Qt::ReturnByValue);
        return picture.isNull() ? QSize() : picture.size();
    }
    int loadWinPage() { return m_module->GetLoadWin()->findChild<QStackedWidget*>("stackedWidget")->currentIndex(); }
    bool leaveLan(const char* serial)
    {
        return m_sim->post("/__admin/lan/leave", QJsonDocument(QJsonObject{{"serial", serial}}).toJson()).status == 200;
    }
    bool setCaps(const char* serial, const QString& ext)
    {
        return m_sim
                   ->post("/__admin/lan/change",
                          QJsonDocument(QJsonObject{{"serial", serial}, {"supportExtShort", ext}}).toJson())
                   .status
            == 200;
    }
    // Waits until the binding's 3 s between LAN-road attempts have passed.
    void awaitShowInterval()
    {
        while (m_sinceShow.isValid() && m_sinceShow.elapsed() < 3100)
            QTest::qWait(50);
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void looks();
    void macConflict();
    void supportExtShort_data();
    void supportExtShort();
    void capabilityRequest();
    void pictures_data();
    void pictures();
    void tlsWithTestCa();
    void nameElided();
    void decryptValidateCode_data();
    void decryptValidateCode();
    void logins_data();
    void logins();
    void networkButtonPasswordLoop();
    void advancedLanRoad();
    void advancedCloudRoad();
    void advancedTimeoutAndRetry();
    void advancedAfterNetworkChange();
    void cardShots();
};

void TestLanCard::initTestCase()
{
    QVERIFY(m_home.isValid());
    qRegisterMetaType<QNetworkReply*>();
    qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
    xlogr_SetLogDir(m_logDir.path().toLocal8Bit().constData());
    m_sim.reset(new CloudSimProcess);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    // The module's access token below, issued as a sign-in would.
    QVERIFY(!m_sim->issueTokens({{"token", "t"}, {"accessToken", "acc+tok&x=1"}}).isEmpty());
    const QString targets = m_sim->get("/__admin/lan").json()["data"].toObject()["targets"].toString();
    qputenv("NDQP_TARGETS", targets.toLatin1());
    qputenv("NDQP_INTERVAL_MS", "400");
    qputenv("ZQNET_CLOUD_ACCESS", m_sim->httpUrl().toString().toLatin1());
    qputenv("REMCONFO_AUTOCLOSE_MS", "50");
    setSetting("Lan/DevicePictureUrl", m_sim->httpUrl().toString() + "/device");
    setSetting("CloudClient/OpenApiUrl", m_sim->httpUrl().toString());

    QVERIFY(WinMsg_RegisterWindow(m_host.hwnd));
    qApp->installNativeEventFilter(&m_host);
    m_module.reset(new CLocalDevManager(QStringLiteral("ParentWnd:%1;Token:t;ServerUrl:%2;Appkey:app key;"
                                                       "AccessToken:acc+tok&x=1;AesKey:%3")
                                            .arg(m_host.hwnd)
                                            .arg(m_sim->httpUrl().toString(), kAesKey)));
    m_sinceShow.start(); // the binding was made with the module
    m_host.module = m_module.data();
    m_module->resize(953, 704);
    m_module->show();
    QTRY_VERIFY_WITH_TIMEOUT(DDiscover_DeviceIsExist("F31640185") && DDiscover_DeviceIsExist("F31640148"), 15000);
    // The module's first list (2 s after it was made) is in, and its cards
    // have asked for their pictures: none of them asks a test's server.
    QTRY_VERIFY_WITH_TIMEOUT(m_module->CardAt(0, 0), 15000);
}

void TestLanCard::init()
{
    m_cell.reset(new QWidget);
    m_cell->resize(600, 300);
    m_host.seen.clear();
    CDevItemWnd::SetTimings(15000, 3000, 6000);
}

void TestLanCard::cleanup()
{
    m_cell.reset();
    m_module->LoadWinHide();
}

void TestLanCard::cleanupTestCase()
{
    m_module.reset();
    qApp->removeNativeEventFilter(&m_host);
    WinMsg_UnregisterWindow(m_host.hwnd);
}

// The four looks: on the LAN, elsewhere, cloud remote configuration, offline;
// discovery events move a card between them.
void TestLanCard::looks()
{
    QVERIFY(setCaps("F31641073", "")); // an absent device without capability items
    QSignalSpy* replies = nullptr;
    CDevItemWnd* onLan = makeCard(device("F31640185", 1));
    CDevItemWnd* elsewhere = makeCard(device("F31641073", 1), &replies);
    CDevItemWnd* offline = makeCard(device("F31640148", 0));
    QCOMPARE(look(onLan), QString("NA-"));
    QCOMPARE(child<QPushButton>(onLan, "advanceConfigBtn")->text(), QString("高级配置"));
    QCOMPARE(look(elsewhere), QString("--L"));
    QCOMPARE(child<QLabel>(elsewhere, "nSetupLabel")->text(), QString("与当前客户端不在同一局域网,无法进行配置"));
    QCOMPARE(look(offline), QString("xx-Bd"));
    QCOMPARE(child<QLabel>(offline, "offlineLab")->text(), QString("不在线"));
    QCOMPARE(child<QLabel>(offline, "offlineLab")->size(), QSize(60, 22));

    // Elsewhere: the capability reply (no items) leaves the look.
    QTRY_COMPARE_WITH_TIMEOUT(replies->count(), 2, 10000);
    QCOMPARE(look(elsewhere), QString("--L"));
    delete replies;

    // Events: 2 and 3 change nothing; 0 enables everything; 1 is offline again.
    for (int status : {2, 3}) {
        offline->UpdateDevFunc(status);
        QCOMPARE(look(offline), QString("xx-Bd"));
    }
    offline->UpdateDevFunc(0);
    QCOMPARE(look(offline), QString("NA-"));
    offline->UpdateDevFunc(1);
    QCOMPARE(look(offline), QString("xx-Bd"));
    onLan->UpdateDevFunc(1);
    QCOMPARE(look(onLan), QString("xx-Bd"));
}

// Another device answers with this device's MAC: the card says so and offers
// no button until the other one is gone; the module relays both changes.
void TestLanCard::macConflict()
{
    const char* conflictText = "MAC地址冲突,无法进行配置";
    auto setMac = [this](const char* serial, const char* mac) {
        return m_sim->post("/__admin/lan/change", QJsonDocument(QJsonObject{{"serial", serial}, {"mac", mac}}).toJson())
                   .status
            == 200;
    };
    auto conflicted = [](const char* serial) {
        DISCOVER_DEVICE_INFO info;
        return DDiscover_GetDevInfoBySerial(serial, &info) == 0 && info.byMacConflict == 1;
    };
    auto relayed = [this] { return m_module->CallLog().count("LocalDevUpdate(0,F31640259)"); };
    QTRY_VERIFY_WITH_TIMEOUT(DDiscover_DeviceIsExist("F31640259") && DDiscover_DeviceIsExist("F31640296"), 15000);
    CDevItemWnd* card = makeCard(device("F31640259", 1));
    QCOMPARE(look(card), QString("NA-"));

    const int before = relayed();
    QVERIFY(setMac("F31640296", "02:51:00:00:00:19"));
    QTRY_VERIFY_WITH_TIMEOUT(conflicted("F31640259") && conflicted("F31640296"), 10000);
    QTRY_VERIFY(relayed() > before);
    card->UpdateDevFunc(DEVICE_ONLINE); // as the module does for its own cards
    QCOMPARE(look(card), QString("--L"));
    QCOMPARE(child<QLabel>(card, "nSetupLabel")->text(), QString(conflictText));
    // The time-out page's retry reaches neither device while the conflict lasts.
    m_host.seen.clear();
    QStringList asked;
    {
        // Only while the retry runs: a dialog it asks is noted and cancelled.
        QTimer canceller;
        connect(&canceller, &QTimer::timeout, [&asked] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible())
                return;
            asked << w->metaObject()->className();
            if (auto* cancel = w->findChild<QPushButton*>("cancelBtn"))
                cancel->click();
        });
        canceller.start(30);
        QVERIFY(QMetaObject::invokeMethod(card, "RetryAdvanceConfig"));
    }
    QCOMPARE(asked, QStringList());
    QCOMPARE(m_host.count(WM_LAN_LOADING_STATE, 1), 0);
    QCOMPARE(sessions("F31640259"), 0);
    QCOMPARE(look(card), QString("--L"));
    // A card made meanwhile shows it from the start, without asking the cloud.
    QSignalSpy* replies = nullptr;
    CDevItemWnd* fresh = makeCard(device("F31640296", 1), &replies);
    QCOMPARE(look(fresh), QString("--L"));
    QCOMPARE(child<QLabel>(fresh, "nSetupLabel")->text(), QString(conflictText));
    QTRY_COMPARE(replies->count(), 1); // the picture only
    delete replies;

    // The other device takes its own MAC again: the conflict ends with its claim.
    const int during = relayed();
    QVERIFY(setMac("F31640296", "02:51:00:00:00:1a"));
    QTRY_VERIFY_WITH_TIMEOUT(!conflicted("F31640259"), 10000);
    QTRY_VERIFY(relayed() > during);
    card->UpdateDevFunc(DEVICE_ONLINE);
    QCOMPARE(look(card), QString("NA-"));
}

// Item 29 of supportExtShort, counted from 0 and read as a number, tells remote setting.
void TestLanCard::supportExtShort_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("look");
    auto items = [](int n, int one) {
        QStringList l;
        for (int i = 0; i < n; ++i)
            l << (i == one ? "1" : "0");
        return l.join('|');
    };
    QTest::newRow("30 items, 29 is 1") << items(30, 29) << "-A-";
    QTest::newRow("40 items, 29 is 1") << items(40, 29) << "-A-";
    QTest::newRow("29 is 2") << items(30, -1).replace(58, 1, "2") << "--L";
    QTest::newRow("28 is 1") << items(30, 28) << "--L";
    QTest::newRow("30 is 1") << items(31, 30) << "--L";
    QTest::newRow("29 items, the last is 1") << items(29, 28) << "--L";
    QTest::newRow("empty items kept") << (QString("|").repeated(29) + "1") << "-A-";
}

void TestLanCard::supportExtShort()
{
    QFETCH(QString, ext);
    QFETCH(QString, look);
    QVERIFY(setCaps("F31641073", ext));
    QSignalSpy* replies = nullptr;
    CDevItemWnd* card = makeCard(device("F31641073", 1), &replies);
    QTRY_COMPARE_WITH_TIMEOUT(replies->count(), 2, 10000);
    delete replies;
    QCOMPARE(this->look(card), look);
    if (look == "-A-")
        QCOMPARE(child<QPushButton>(card, "advanceConfigBtn")->text(), QString("远程配置"));
}

// The capability request's form: every value percent-encoded; no token or code in the log.
void TestLanCard::capabilityRequest()
{
    QSignalSpy* replies = nullptr;
    makeCard(device("F31641073", 1), &replies);
    QTRY_COMPARE_WITH_TIMEOUT(replies->count(), 2, 10000);
    delete replies;
    const QList<QJsonObject> details = m_sim->requestsTo("/api/device/detail");
    QVERIFY(!details.isEmpty());
    const QString body = details.last()["body"].toString();
    QVERIFY(body.startsWith("accessToken=acc%2Btok%26x%3D1&featureCode="));
    QVERIFY(body.endsWith("&osVersion=win&clientType=0&netType=UNKNOWN&sdkVersion=v4.4.3&appKey=app%20key"
                          "&version=2.0&deviceSerial=F31641073"));
    const QString feature = body.section('&', 1, 1).section('=', 1);
    QVERIFY(!feature.isEmpty());
    const QByteArray log = logText();
    QVERIFY(!log.contains("acc+tok"));
    QVERIFY(!log.contains(QUrl::fromPercentEncoding(feature.toLatin1()).toLatin1()));
}

// Pictures by model: shown, redirected, not a picture, a refused address.
void TestLanCard::pictures_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("fromServer");
    QTest::addColumn<QString>("path");
    QTest::newRow("picture") << "sim" << "C6N" << true << "/device/image/C6N/1.png";
    QTest::newRow("redirected") << "sim" << "X7R" << true << "/device/pictures/X7R.png";
    QTest::newRow("not a picture") << "sim" << "C6N-BAD" << false << "/device/image/C6N-BAD/1.png";
    QTest::newRow("model is one segment") << "sim" << "../a?b" << false << "/device/image/..%2Fa%3Fb/1.png";
    QTest::newRow("plain http elsewhere") << "http://192.0.2.1/device" << "C6N" << false << "";
    QTest::newRow("no host set") << "" << "C6N" << false << "";
}

void TestLanCard::pictures()
{
    QFETCH(QString, base);
    QFETCH(QString, model);
    QFETCH(bool, fromServer);
    QFETCH(QString, path);
    QVERIFY(m_sim->reset());
    setSetting("Lan/DevicePictureUrl", base == "sim" ? m_sim->httpUrl().toString() + "/device" : base);
    QSignalSpy* replies = nullptr;
    CDevItemWnd* card = makeCard(device("F31640185", 1, model.toUtf8().constData()), &replies);
    if (!path.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(replies->count() >= 1, 10000);
    QTRY_VERIFY(!child<QLabel>(card, "label")->pixmap(Qt::ReturnByValue).isNull());
    QTRY_COMPARE(pictureSize(card), fromServer ? QSize(200, 110) : QSize(120, 90));
    delete replies;
    if (!path.isEmpty()) {
        QStringList paths;
        for (const QJsonValue& r : m_sim->requests())
            paths << r.toObject()["path"].toString();
        QVERIFY2(paths.contains(path) || paths.contains(QUrl::fromPercentEncoding(path.toLatin1())), qPrintable(paths.join(' ')));
    }
    setSetting("Lan/DevicePictureUrl", m_sim->httpUrl().toString() + "/device");
}

// Over https the server's certificate is verified: refused without the test
// CA, accepted with it (also for the capability request).
void TestLanCard::tlsWithTestCa()
{
    TlsServer server;
    QVERIFY(server.start());
    const QString https = QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort());
    setSetting("Lan/DevicePictureUrl", https + "/device");
    setSetting("CloudClient/OpenApiUrl", https);

    QSignalSpy* replies = nullptr;
    CDevItemWnd* untrusted = makeCard(device("F31641073", 1), &replies);
    QTRY_COMPARE_WITH_TIMEOUT(replies->count(), 2, 10000);
    delete replies;
    QCOMPARE(pictureSize(untrusted), QSize(120, 90));
    QCOMPARE(look(untrusted), QString("--L"));
    QCOMPARE(server.answered, 0);

    setSetting("CloudClient/ExtraCaFile", kFixtures + "testca.pem");
    CDevItemWnd* trusted = makeCard(device("F31641073", 1), &replies);
    QTRY_COMPARE_WITH_TIMEOUT(replies->count(), 2, 10000);
    delete replies;
    QCOMPARE(server.answered, 2);
    QTRY_COMPARE(pictureSize(trusted), QSize(50, 40));
    QCOMPARE(look(trusted), QString("-A-"));
    // A picture wider than the card is kept shrunk to it, its shape kept,
    // in the screen's pixels (run at a scale of 2 too).
    CDevItemWnd* wide = makeCard(device("F31641073", 1, "WIDE"), &replies);
    QTRY_COMPARE_WITH_TIMEOUT(replies->count(), 2, 10000);
    delete replies;
    const qreal ratio = child<QLabel>(wide, "label")->devicePixelRatioF();
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    QTRY_COMPARE(pictureSize(wide), QSize(qRound(240 * ratio), qRound(65 * ratio)));
    QCOMPARE(child<QLabel>(wide, "label")->pixmap(Qt::ReturnByValue).devicePixelRatio(), ratio);

    setSetting("CloudClient/ExtraCaFile", QString());
    setSetting("Lan/DevicePictureUrl", m_sim->httpUrl().toString() + "/device");
    setSetting("CloudClient/OpenApiUrl", m_sim->httpUrl().toString());
}

// A name wider than 160 pixels is cut with "…" and shows whole as a tool tip.
void TestLanCard::nameElided()
{
    DEVICE_INFO d = device("F31640185", 1);
    d.deviceName = "短名";
    CDevItemWnd* shortName = makeCard(d);
    QCOMPARE(child<QLabel>(shortName, "devName")->text(), QString("短名"));
    QVERIFY(child<QLabel>(shortName, "devName")->toolTip().isEmpty());
    d.deviceName = "一个很长很长很长很长很长很长很长很长很长的设备名称";
    CDevItemWnd* longName = makeCard(d);
    QVERIFY(child<QLabel>(longName, "devName")->text().endsWith(QChar(0x2026)));
    QCOMPARE(child<QLabel>(longName, "devName")->toolTip(), QString::fromStdString(d.deviceName));
    QCOMPARE(child<QLabel>(longName, "devModelLabel")->text(), QString("C6N"));
}

void TestLanCard::decryptValidateCode_data()
{
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("plain");
    QTest::newRow("cut at a line feed (6 characters)") << kCodeHCTPBU << kAesKey << "HCTPBU";
    QTest::newRow("cut at a backspace (8 characters)") << "SkwsIYKrMtjTfN09WavDNw==" << kAesKey << "Lan@2026";
    QTest::newRow("backspace before line feed") << "4v/2pJUhcZoq3E7f/dKDnQ==" << kAesKey << "BEFORE-LF";
    QTest::newRow("short key padded with zeros") << "YorKMZU/Zufc//1SBbjXww==" << "k1" << "DHWWUB";
    QTest::newRow("empty") << "" << kAesKey << "";
    QTest::newRow("less than a block") << "QUJDREVG" << kAesKey << "";
}

void TestLanCard::decryptValidateCode()
{
    QFETCH(QString, cipher);
    QFETCH(QString, key);
    QFETCH(QString, plain);
    QCOMPARE(CDevItemWnd::DecryptValidateCode(cipher, key), plain);
}

// "admin" first; "TA_LOCAL_USER" with characters 9-24 of the MD5 only when that fails.
void TestLanCard::logins_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("oldFailures");
    QTest::newRow("admin") << "F31640185" << "DHWWUB" << true << 0;
    QTest::newRow("local user only") << "F31640148" << "HCTPBU" << true << 1;
    QTest::newRow("wrong password") << "F31640185" << "nope" << false << 1;
}

void TestLanCard::logins()
{
    QFETCH(QString, serial);
    QFETCH(QString, password);
    QFETCH(bool, ok);
    QFETCH(int, oldFailures);
    CDevItemWnd* card = makeCard(device(serial.toLatin1().constData(), 1));
    const int before = logText().count("LoginNetSDKWithOldMethod>,ZQNET_Login_V30 Failed");
    int userId = -2;
    char out[344];
    const int result = card->LoginNetSDK(password, userId, out);
    QCOMPARE(result == 0, ok);
    QCOMPARE(userId >= 0, ok);
    QCOMPARE(logText().count("LoginNetSDKWithOldMethod>,ZQNET_Login_V30 Failed") - before, oldFailures);
    QCOMPARE(sessions(serial), ok ? 1 : 0);
    if (ok) {
        // The module's SDK: the library it loaded from the program folder.
        void* sdk = ::dlopen(qPrintable(QCoreApplication::applicationDirPath() + "/libZqNetSDK.so"), RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(sdk);
        auto logout = reinterpret_cast<int (*)(int)>(::dlsym(sdk, "ZQNET_Logout"));
        QVERIFY(logout && logout(userId));
        ::dlclose(sdk);
        QTRY_COMPARE(sessions(serial), 0);
    }
    QVERIFY(!logText().contains(password.toUtf8()));
}

// The network button: no code, a wrong password and a right one; the dialog
// opens over the card, the device is logged out when it closes, and the
// typed password is reused without asking.
void TestLanCard::networkButtonPasswordLoop()
{
    CDevItemWnd* card = makeCard(device("F31640185", 1));
    QStringList steps;
    onModal([&steps, this](QWidget* w) {
        QWidget* pass = w->inherits("CPasswdInputWnd") ? w : nullptr;
        auto* err = pass ? pass->findChild<QLabel*>("passwdErrLab") : nullptr;
        if (pass && steps.isEmpty()) {
            steps << "asked";
            type(pass, "nope");
            pass->findChild<QPushButton*>("okBtn")->click();
        } else if (pass && steps.size() == 1 && err && err->isVisible()) {
            steps << "wrong";
            type(pass, "DHWWUB");
            pass->findChild<QPushButton*>("okBtn")->click();
        } else if (w->inherits("CNetConfigWnd")) {
            steps << QString("net %1").arg(sessions("F31640185"));
            QMetaObject::invokeMethod(w, "OnCancelBtnClicked", Qt::QueuedConnection);
            return true;
        }
        return false;
    });
    QTest::mouseClick(child<QPushButton>(card, "netConfigBtn"), Qt::LeftButton);
    QCOMPARE(steps, QStringList({"asked", "wrong", "net 1"}));
    QCOMPARE(card->DevPasswd(), QString("DHWWUB"));
    QTRY_COMPARE(sessions("F31640185"), 0);
    // The password dialog twice, then the network dialog.
    QCOMPARE(m_host.count(WM_MODAL_DLG_STATE, 1, 0), 3);
    QCOMPARE(m_host.count(WM_MODAL_DLG_STATE, 1, 1), 3);

    // Again: straight to the network dialog.
    steps.clear();
    onModal([&steps](QWidget* w) {
        steps << w->metaObject()->className();
        QMetaObject::invokeMethod(w, "OnCancelBtnClicked", Qt::QueuedConnection);
        return true;
    });
    QTest::mouseClick(child<QPushButton>(card, "netConfigBtn"), Qt::LeftButton);
    QCOMPARE(steps, QStringList({"CNetConfigWnd"}));
    QTRY_COMPARE(sessions("F31640185"), 0);

    // A code that decrypts to a wrong password: both logins fail, the dialog asks; cancelled: no dialog follows.
    CDevItemWnd* wrongCode = makeCard(device("F31640185", 1, "C6N", "SkwsIYKrMtjTfN09WavDNw==")); // "Lan@2026"
    steps.clear();
    onModal([&steps](QWidget* w) {
        steps << w->metaObject()->className();
        if (w->inherits("CPasswdInputWnd"))
            w->findChild<QPushButton*>("cancelBtn")->click();
        else
            QMetaObject::invokeMethod(w, "OnCancelBtnClicked", Qt::QueuedConnection);
        return true;
    });
    const int failures = logText().count("LoginNetSDKWithNewMethod>,ZQNET_Login_V30 Failed");
    QTest::mouseClick(child<QPushButton>(wrongCode, "netConfigBtn"), Qt::LeftButton);
    QCOMPARE(steps, QStringList({"CPasswdInputWnd"}));
    QCOMPARE(logText().count("LoginNetSDKWithNewMethod>,ZQNET_Login_V30 Failed") - failures, 1);
    QCOMPARE(sessions("F31640185"), 0);

    // A device that is not on the LAN: nothing at all.
    CDevItemWnd* gone = makeCard(device("F31641073", 1));
    QVERIFY(QMetaObject::invokeMethod(gone, "OnNetConfigBtnClicked"));
    QVERIFY(!QApplication::activeModalWidget());
}

// The LAN road: a code that decrypts opens the configuration without asking
// and logs out after; without a code the cancelled dialog ends in the time-out page.
void TestLanCard::advancedLanRoad()
{
    awaitShowInterval();
    CDevItemWnd* card = makeCard(device("F31640148", 1, "C6N", kCodeHCTPBU));
    bool configured = false;
    onModal([&configured, this](QWidget* w) {
        if (w->objectName() != "RemconfoDialog")
            return false;
        configured = sessions("F31640148") == 1 && m_host.count(WM_REMOTE_CFG_STATE, 1) == 1;
        return true;
    });
    QTest::mouseClick(child<QPushButton>(card, "advanceConfigBtn"), Qt::LeftButton);
    m_sinceShow.restart();
    QVERIFY(configured);
    QCOMPARE(m_host.count(WM_LAN_LOADING_STATE, 1), 1);
    if (m_host.count(WM_REMOTE_CFG_STATE, 0) != 1)
        for (const auto& s : m_host.seen)
            qDebug() << s.first << s.second.first << s.second.second;
    QCOMPARE(m_host.count(WM_REMOTE_CFG_STATE, 0), 1);
    QVERIFY(!card->IsLoading());
    QVERIFY(!m_module->GetLoadWin()->isVisible());
    QTRY_COMPARE(sessions("F31640148"), 0);
    QCOMPARE(card->DevPasswd(), QString("HCTPBU"));

    // No code: the dialog is asked, cancelled: "1", the time-out page, no login left.
    m_host.seen.clear();
    CDevItemWnd* noCode = makeCard(device("F31640185", 1));
    QSignalSpy signal(noCode, &CDevItemWnd::sigUnSptLgDisSet);
    onModal([](QWidget* w) {
        if (w->inherits("CPasswdInputWnd")) {
            w->findChild<QPushButton*>("cancelBtn")->click();
            return true;
        }
        return false;
    });
    QTest::mouseClick(child<QPushButton>(noCode, "advanceConfigBtn"), Qt::LeftButton);
    QCOMPARE(signal.count(), 1);
    QCOMPARE(signal.at(0).at(0).toString(), QString("1"));
    QCOMPARE(m_host.count(WM_LAN_LOADING_STATE, 0), 1); // hidden while the user types
    QCOMPARE(m_host.count(WM_REMOTE_CFG_STATE, 0), 1);  // the module re-enables the host
    QVERIFY(m_module->GetLoadWin()->isVisible() || loadWinPage() == 1);
    QCOMPARE(loadWinPage(), 1);
    QCOMPARE(sessions("F31640185"), 0);
}

// The cloud road: too quick after the card's creation, then a user made and
// deleted; a "X7R" waits longer; a refused user gives the toast. Each click
// that must come too quick is made under an interval no machine outlasts;
// each that must not comes after the interval has passed.
void TestLanCard::advancedCloudRoad()
{
    CDevItemWnd::SetTimings(15000, 60000, 60000);
    QVERIFY(leaveLan("F31640333"));
    QTRY_VERIFY_WITH_TIMEOUT(!DDiscover_DeviceIsExist("F31640333"), 10000);
    QElapsedTimer made;
    made.start();
    CDevItemWnd* card = makeCard(device("F31640333", 1, "C6N", kCodeDHWWUB));
    QSignalSpy signal(card, &CDevItemWnd::sigUnSptLgDisSet);
    auto* advance = child<QPushButton>(card, "advanceConfigBtn");
    QMetaObject::invokeMethod(card, "OnAdvanceConfigBtnClicked"); // at once: too quick
    QCOMPARE(signal.count(), 1);
    QCOMPARE(signal.at(0).at(0).toString(), QString("1"));
    QCOMPARE(loadWinPage(), 1);
    QCOMPARE(m_host.count(WM_LAN_LOADING_STATE, 1), 2);
    QCOMPARE(cloudUsers(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(advance->text(), QString("远程配置"), 10000);
    CDevItemWnd::SetTimings(15000, 1000, 60000);
    while (made.elapsed() < 1100)
        QTest::qWait(20);
    int usersWhileOpen = -1;
    onModal([&usersWhileOpen, this](QWidget* w) {
        if (w->objectName() != "RemconfoDialog")
            return false;
        usersWhileOpen = cloudUsers();
        return true;
    });
    advance->click();
    m_sinceShow.restart(); // every show attempt counts for the LAN road's interval
    QCOMPARE(signal.count(), 1);
    QCOMPARE(usersWhileOpen, 1);
    QCOMPARE(cloudUsers(), 0);
    QVERIFY(!card->IsLoading());

    // An "X7R" model keeps to its own interval: past the others' it is still
    // too quick, past its own it is not.
    made.restart();
    CDevItemWnd* x7r = makeCard(device("F31640333", 1, "QV-X7R", kCodeDHWWUB));
    QSignalSpy x7rSignal(x7r, &CDevItemWnd::sigUnSptLgDisSet);
    QTest::qWait(1100);
    QMetaObject::invokeMethod(x7r, "OnAdvanceConfigBtnClicked");
    QCOMPARE(x7rSignal.count(), 1);
    CDevItemWnd::SetTimings(15000, 1000, 2500);
    while (made.elapsed() < 2600)
        QTest::qWait(20);
    onModal([](QWidget* w) { return w->objectName() == "RemconfoDialog"; });
    QMetaObject::invokeMethod(x7r, "OnAdvanceConfigBtnClicked");
    m_sinceShow.restart();
    QCOMPARE(x7rSignal.count(), 1);
    QCOMPARE(cloudUsers(), 0);

    // A device the cloud makes no user for: the loading hides, the toast shows.
    CDevItemWnd* refused = makeCard(device("F31641184", 1, "QV-B3W"));
    QSignalSpy refusedSignal(refused, &CDevItemWnd::sigUnSptLgDisSet);
    QTest::qWait(1100);
    m_host.seen.clear();
    QMetaObject::invokeMethod(refused, "OnAdvanceConfigBtnClicked");
    QCOMPARE(refusedSignal.count(), 1);
    QCOMPARE(refusedSignal.at(0).at(0).toString(), QString::fromStdString(refused->GetDevItemInfo().deviceName));
    QCOMPARE(m_host.count(WM_LAN_LOADING_STATE, 0), 1);
    QVERIFY(m_module->IsToastShown());
    QVERIFY(m_sim->post("/__admin/lan/arrive", QJsonDocument(QJsonObject{{"serial", "F31640333"}}).toJson()).status == 200);
}

// A LAN-road show the binding refuses opens nothing: the timer ends the
// loading as a time-out; the retry re-runs the card's click, and does nothing
// once the card is gone. The binding refuses a show while another card's
// configuration is open (as one too soon after the last): the card's click
// comes then, however long its login takes on this machine, and its time-out
// (2 s) is longer than that login. The other card's own time-out, taken at
// its click, is one its show never reaches.
void TestLanCard::advancedTimeoutAndRetry()
{
    CDevItemWnd* first = makeCard(device("F31640148", 1, "C6N", kCodeHCTPBU));
    CDevItemWnd* card = makeCard(device("F31640185", 1, "C6N", kCodeDHWWUB));
    const auto whileFirstShown = [this, first](std::function<void()> step) {
        awaitShowInterval();
        onModal([step](QWidget* w) {
            if (w->objectName() != "RemconfoDialog")
                return false;
            CDevItemWnd::SetTimings(2000, 3000, 6000);
            step();
            return true;
        });
        CDevItemWnd::SetTimings(60000, 3000, 6000);
        QMetaObject::invokeMethod(first, "OnAdvanceConfigBtnClicked");
        m_sinceShow.restart();
    };

    QSignalSpy signal(card, &CDevItemWnd::sigUnSptLgDisSet);
    bool loading = false, loadWinShown = false;
    int page = -1, loadingShown = -1;
    whileFirstShown([&] {
        m_host.seen.clear();
        QMetaObject::invokeMethod(card, "OnAdvanceConfigBtnClicked");
        loading = card->IsLoading();
        loadWinShown = m_module->GetLoadWin()->isVisible();
        page = loadWinPage();
        loadingShown = m_host.count(WM_LAN_LOADING_STATE, 1);
    });
    m_host.seen.clear();
    QVERIFY(loading);
    QVERIFY(loadWinShown);
    QCOMPARE(page, 0);
    QCOMPARE(loadingShown, 1);
    QCOMPARE(sessions("F31640185"), 0); // logged in and out again
    QVERIFY(signal.count() == 1 || signal.wait(10000));
    QCOMPARE(signal.at(0).at(0).toString(), QString("1"));
    QCOMPARE(loadWinPage(), 1);
    QCOMPARE(m_host.count(WM_REMOTE_CFG_STATE, 0), 1);

    // Retry: the click again (the binding still refuses: another time-out).
    whileFirstShown([&] {
        m_host.seen.clear();
        m_module->GetLoadWin()->findChild<QPushButton*>("Reset_Btn")->click();
        loadingShown = m_host.count(WM_LAN_LOADING_STATE, 1);
    });
    QCOMPARE(loadingShown, 1);
    QVERIFY(signal.count() == 2 || signal.wait(10000));
    QCOMPARE(signal.count(), 2);

    // The remembered card is deleted: the retry does nothing.
    delete card;
    m_host.seen.clear();
    m_module->GetLoadWin()->findChild<QPushButton*>("Reset_Btn")->click();
    QTest::qWait(100);
    QCOMPARE(m_host.count(WM_LAN_LOADING_STATE, 1), 0);
}

// After the network dialog moved the device to another address, the
// advanced button logs in where the device now is: the configuration opens
// with the password already checked, no dialog asks for it again.
void TestLanCard::advancedAfterNetworkChange()
{
    CDevItemWnd* card = makeCard(device("F31640037", 1, "R1"));
    QStringList steps;
    onModal([&steps](QWidget* w) {
        if (w->inherits("CPasswdInputWnd") && steps.isEmpty()) {
            steps << "asked";
            type(w, "LENWBC");
            w->findChild<QPushButton*>("okBtn")->click();
        } else if (w->inherits("CNetConfigWnd") && steps.size() == 1) {
            steps << "net";
            w->findChild<QLineEdit*>("ipLine4")->setText("130");
            QMetaObject::invokeMethod(w->findChild<QPushButton*>("okBtn"), "click", Qt::QueuedConnection);
            return true;
        }
        return false;
    });
    QTest::mouseClick(child<QPushButton>(card, "netConfigBtn"), Qt::LeftButton);
    QCOMPARE(steps, QStringList({"asked", "net"}));
    QCOMPARE(lanDevice("F31640037")["ip"].toString(), QString("127.0.0.130"));

    awaitShowInterval();
    steps.clear();
    onModal([&steps, this](QWidget* w) {
        if (w->objectName() == "RemconfoDialog") {
            steps << QString("configured %1").arg(sessions("F31640037"));
            return true;
        }
        steps << w->metaObject()->className();
        if (w->inherits("CPasswdInputWnd"))
            w->findChild<QPushButton*>("cancelBtn")->click();
        return false;
    });
    QTest::mouseClick(child<QPushButton>(card, "advanceConfigBtn"), Qt::LeftButton);
    m_sinceShow.restart();
    QCOMPARE(steps, QStringList({"configured 1"}));
    QTRY_COMPARE(sessions("F31640037"), 0);
    QVERIFY(!card->IsLoading());

    // A login there that fails says so: the password is asked for.
    QVERIFY(m_sim->post("/__admin/lan/change", QJsonDocument(QJsonObject{{"serial", "F31640037"}, {"password", "Other@1"}}).toJson())
                .status
            == 200);
    awaitShowInterval();
    steps.clear();
    QSignalSpy signal(card, &CDevItemWnd::sigUnSptLgDisSet);
    onModal([&steps](QWidget* w) {
        steps << w->metaObject()->className();
        if (w->inherits("CPasswdInputWnd"))
            w->findChild<QPushButton*>("cancelBtn")->click();
        else
            QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
        return true;
    });
    QTest::mouseClick(child<QPushButton>(card, "advanceConfigBtn"), Qt::LeftButton);
    QCOMPARE(steps, QStringList({"CPasswdInputWnd"}));
    QCOMPARE(signal.count(), 1);
    QCOMPARE(sessions("F31640037"), 0);
}

// A picture of the four looks side by side (tests/artifacts/lan_cards.png).
void TestLanCard::cardShots()
{
    QStringList items;
    for (int i = 0; i < 30; ++i)
        items << (i == 29 ? "1" : "0");
    QVERIFY(setCaps("F31641073", items.join('|')));
    m_cell->resize(4 * 272, 260);
    QList<CDevItemWnd*> cards;
    QSignalSpy* replies[4] = {};
    const DEVICE_INFO devices[4] = {device("F31640185", 1, "C6N"), device("F31641184", 1, "QV-B3W"),
                                    device("F31641073", 1, "X7R"), device("F31640148", 0, "C6N")};
    for (int i = 0; i < 4; ++i) {
        DEVICE_INFO d = devices[i];
        d.deviceName = std::vector<std::string>{"总部大门", "仓库后门", "停车场入口", "一楼大厅"}[size_t(i)];
        cards << makeCard(d, &replies[i]);
        cards.last()->setGeometry(i * 272, 0, 272, 260);
    }
    for (int i = 0; i < 4; ++i) {
        // The "X7R" picture comes after a redirect.
        QTRY_VERIFY_WITH_TIMEOUT(replies[i]->count() >= (i == 1 ? 2 : (i == 2 ? 3 : 1)), 10000);
        delete replies[i];
    }
    QCOMPARE(look(cards[0]), QString("NA-"));
    QCOMPARE(look(cards[1]), QString("--L"));
    QCOMPARE(look(cards[2]), QString("-A-"));
    QCOMPARE(look(cards[3]), QString("xx-Bd"));
    QPalette palette = m_cell->palette();
    palette.setColor(QPalette::Window, QColor("#f5f6fa"));
    m_cell->setPalette(palette);
    m_cell->setAutoFillBackground(true);
    m_cell->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_cell.data()));
    const QString dir = tavloTestDir() + QStringLiteral("/artifacts");
    QDir().mkpath(dir);
    const QImage shot = m_cell->grab().toImage();
    QVERIFY(shot.save(dir + "/lan_cards.png"));
    // The picture area of the first card holds the served picture, not the grey of an empty one.
    QVERIFY(shot.pixelColor(272 / 2 - 10, 110) != QColor("#efefef"));
}

QTEST_MAIN(TestLanCard)
#include "tst_lan_card.moc"
