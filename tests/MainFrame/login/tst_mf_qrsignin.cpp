// The sign-in window's QR-code sign-in against the simulator: fetching the
// web configuration and login codes, the image (read back with zbarimg), the
// QR web socket's messages (scanned, expired, confirmed with and without a
// company or trust token, refused), remote closes, the heartbeat, and the
// socket's address.

#include "globalparam.h"
#include "httpclient.h"
#include "loginwnd.h"
#include "signintestsupport.h"

#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>

#include <memory>

using namespace signintest;

namespace {

const int kHeartMs = 150;

// The text of the QR code a label shows, as zbarimg reads it; empty when none.
QString decodeQr(QLabel *label, const QString &folder)
{
    const QString file = folder + "/qr.png";
    if (label->pixmap(Qt::ReturnByValue).isNull() || !label->pixmap(Qt::ReturnByValue).save(file))
        return QString();
    QProcess zbar;
    zbar.start("zbarimg", {"--quiet", "--raw", file});
    if (!zbar.waitForFinished(10000) || zbar.exitCode() != 0)
        return QString();
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

} // namespace

class TestMfQrSignIn : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void webConfigFailsThenRetried();
    void imageCarriesTheLoginCode();
    void scannedThenBackToANewCode();
    void expiredCodeIsReplaced();
    void confirmed_data();
    void confirmed();
    void refusedMessage();
    void remoteClose_data();
    void remoteClose();
    void heartbeatOnlyWhileOpen();
    void socketAddress();

private:
    CLoginWnd *newWindow();
    QLabel *qrLabel() { return child<QLabel>(m_window.get(), "qrcodeLabel"); }
    int page() { return child<QTabWidget>(m_window.get(), "loginTabWgt")->currentIndex(); }
    // Waits until the window shows a code and its socket is open on the simulator.
    bool waitForOpenCode(int codes);
    int heartbeatsTo(const QString &code);
    void settle();

    std::unique_ptr<QTemporaryDir> m_home;
    CloudSimProcess m_sim;
    CHttpClient *m_client = nullptr;
    std::unique_ptr<CLoginWnd> m_window;
};

void TestMfQrSignIn::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable("zbarimg").isEmpty(), "zbarimg (zbar-tools) is needed");
    m_home.reset(mftest::isolateHome());
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    writeSimConfig(m_sim);
    m_client = CHttpClient::getInstance();
}

void TestMfQrSignIn::init()
{
    QVERIFY(m_sim.reset());
    QVERIFY(resetOpenAuth(m_sim));
    writeSimConfig(m_sim);
    m_client->setTimeOutLengths(5000, 5000, 5000);
    m_client->SetTokens("tok-start", "rt-start");
    CGlobalParam::g_TokenInfo = TokenInfo();
    CGlobalParam::g_UserInfo = UserInfo();
}

void TestMfQrSignIn::cleanup()
{
    settle();
    m_window.reset();
}

void TestMfQrSignIn::settle()
{
    for (const char *kind : {"GetWebConfig", "GetQRCode", "GetUserInfo"})
        QTRY_VERIFY_WITH_TIMEOUT(!requestRunning(m_client, kind), 10000);
}

CLoginWnd *TestMfQrSignIn::newWindow()
{
    m_window.reset(new CLoginWnd);
    m_window->setHeartInterval(kHeartMs);
    m_window->setLocVer("3.2.1.8");
    m_window->readLocPrxy();
    m_window->show();
    return m_window.get();
}

int TestMfQrSignIn::heartbeatsTo(const QString &code)
{
    int count = 0;
    for (const QJsonValue &entry : journalOf(m_sim, "WS", "/ws/10002/" + code)) {
        if (entry.toObject().value("body").toString() == "SocketHeartBeat")
            ++count;
    }
    return count;
}

bool TestMfQrSignIn::waitForOpenCode(int codes)
{
    if (!waitForRequests(m_sim, kQrCodePath, codes))
        return false;
    QElapsedTimer clock;
    clock.start();
    // A heartbeat on the newest code's path shows its socket is open.
    while (clock.elapsed() < 10000) {
        const QString code = openAuthState(m_sim).value("latestLoginCode").toString();
        if (!qrLabel()->pixmap(Qt::ReturnByValue).isNull() && heartbeatsTo(code) > 0)
            return true;
        QTest::qWait(30);
    }
    return false;
}

void TestMfQrSignIn::webConfigFailsThenRetried()
{
    QVERIFY(m_sim.fail({{"path", kWebConfigPath}, {"code", "500"}, {"msg", "busy"}, {"times", 1}}));
    newWindow();
    QTRY_COMPARE(qrLabel()->text(), QStringLiteral("二维码获取失败"));
    QVERIFY(requestsTo(m_sim, kQrCodePath).isEmpty());

    child<QPushButton>(m_window.get(), "updateCodeBtn")->click();
    QVERIFY(waitForOpenCode(1));
    QCOMPARE(requestsTo(m_sim, kWebConfigPath).size(), 2);

    // Once the download page is known, a refresh asks only for a new code.
    child<QPushButton>(m_window.get(), "updateCodeBtn")->click();
    QVERIFY(waitForOpenCode(2));
    QCOMPARE(requestsTo(m_sim, kWebConfigPath).size(), 2);
    const QJsonObject qr = jsonBody(requestsTo(m_sim, kQrCodePath).first().toObject());
    QCOMPARE(qr.value("clientType").toInt(), 4);
    QVERIFY(qr.contains("mac"));

    // A QR-code reply that is no use.
    QVERIFY(m_sim.fail({{"path", kQrCodePath}, {"body", R"({"code":"200","data":{"loginCode":7}})"}, {"times", 1}}));
    child<QPushButton>(m_window.get(), "updateCodeBtn")->click();
    QTRY_COMPARE(qrLabel()->text(), QStringLiteral("二维码获取失败"));
}

void TestMfQrSignIn::imageCarriesTheLoginCode()
{
    newWindow();
    QVERIFY(waitForOpenCode(1));
    const QString code = openAuthState(m_sim).value("latestLoginCode").toString();
    QVERIFY(!code.isEmpty());
    QCOMPARE(qrLabel()->pixmap(Qt::ReturnByValue).size(), QSize(180, 180));
    QCOMPARE(decodeQr(qrLabel(), m_home->path()),
             m_sim.httpUrl().toString() + "/app/download?uuid=" + code + "&from=pc");
}

void TestMfQrSignIn::scannedThenBackToANewCode()
{
    newWindow();
    QVERIFY(waitForOpenCode(1));
    QCOMPARE(qrAction(m_sim, {{"action", "scanned"}}), 1);
    QTRY_COMPARE(page(), 2);
    // The socket stays open on the scanned page.
    const QString code = openAuthState(m_sim).value("latestLoginCode").toString();
    const int beats = heartbeatsTo(code);
    QTRY_VERIFY(heartbeatsTo(code) > beats);

    child<QPushButton>(m_window.get(), "backQrcBtn")->click();
    QCOMPARE(page(), 0);
    QVERIFY(waitForOpenCode(2));
    QVERIFY(openAuthState(m_sim).value("latestLoginCode").toString() != code);
}

void TestMfQrSignIn::expiredCodeIsReplaced()
{
    newWindow();
    QVERIFY(waitForOpenCode(1));
    const QString first = openAuthState(m_sim).value("latestLoginCode").toString();
    QCOMPARE(qrAction(m_sim, {{"action", "expired"}}), 1);
    QVERIFY(waitForOpenCode(2));
    const QString second = openAuthState(m_sim).value("latestLoginCode").toString();
    QVERIFY(second != first);
    QVERIFY(decodeQr(qrLabel(), m_home->path()).contains("uuid=" + second + "&"));
    // The old code's socket was closed: its heartbeats stopped.
    const int oldBeats = heartbeatsTo(first);
    QTest::qWait(3 * kHeartMs);
    QCOMPARE(heartbeatsTo(first), oldBeats);
    QCOMPARE(requestsTo(m_sim, kWebConfigPath).size(), 1);
}

void TestMfQrSignIn::confirmed_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("trust");
    QTest::addColumn<bool>("signsIn");
    QTest::addColumn<int>("trustRequests");

    QTest::newRow("with trust token") << kDemo << true << true << 0;
    QTest::newRow("without trust token") << kDemo << false << true << 1;
    QTest::newRow("company 0") << kNoCompanyAccount << true << false << 0;
}

void TestMfQrSignIn::confirmed()
{
    QFETCH(QString, account);
    QFETCH(bool, trust);
    QFETCH(bool, signsIn);
    QFETCH(int, trustRequests);

    newWindow();
    QVERIFY(waitForOpenCode(1));
    const QString code = openAuthState(m_sim).value("latestLoginCode").toString();
    QSignalSpy done(m_window.get(), &CLoginWnd::sigLogSuc);
    QCOMPARE(qrAction(m_sim, {{"action", "confirmed"}, {"account", account}, {"trust", trust}}), 1);
    if (signsIn) {
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
        QCOMPARE(m_client->GetToken(), CGlobalParam::g_TokenInfo.strToken);
        QVERIFY(m_client->GetToken().startsWith("tk-oa"));
        QCOMPARE(m_client->GetRefreshToken(), CGlobalParam::g_TokenInfo.refreshToken);
        QCOMPARE(header(requestsTo(m_sim, kMemberPath).first().toObject(), "authorization"),
                 "Bearer " + m_client->GetToken());
        QCOMPARE(CGlobalParam::g_UserInfo.mobile, account);
        QTRY_COMPARE(requestsTo(m_sim, kTrustPath).size(), trustRequests);
        if (trustRequests)
            QTRY_VERIFY(!CGlobalParam::g_TokenInfo.trustAccessToken.isEmpty());
    } else {
        QTRY_COMPARE(page(), 1);
        QTest::qWait(300);
        QCOMPARE(done.size(), 0);
        QVERIFY(requestsTo(m_sim, kMemberPath).isEmpty());
        QCOMPARE(m_client->GetToken(), QStringLiteral("tok-start"));
    }
    // The socket was closed by the confirmation: no more heartbeats.
    const int beats = heartbeatsTo(code);
    QTest::qWait(3 * kHeartMs);
    QCOMPARE(heartbeatsTo(code), beats);
    QTest::qWait(200);
    QCOMPARE(requestsTo(m_sim, kTrustPath).size(), trustRequests);
}

void TestMfQrSignIn::refusedMessage()
{
    newWindow();
    QVERIFY(waitForOpenCode(1));
    const QString refused =
        R"({"msgType":10002,"body":"{\"code\":\"40001\",\"msg\":\"二维码已失效\"}"})";
    QCOMPARE(m_sim.wsSend("/ws/10002/", refused), 1);
    QTRY_COMPARE(qrLabel()->text(), QStringLiteral("二维码已失效"));
    child<QPushButton>(m_window.get(), "updateCodeBtn")->click();
    QVERIFY(waitForOpenCode(2));
    QCOMPARE(m_sim.wsSend("/ws/10002/", R"({"msgType":10002,"body":"{\"code\":\"500\"}"})"), 1);
    QTRY_COMPARE(qrLabel()->text(), QStringLiteral("服务异常"));
    QCOMPARE(page(), 0);
}

void TestMfQrSignIn::remoteClose_data()
{
    QTest::addColumn<bool>("tokensArrived");
    QTest::addColumn<bool>("oversized"); // a 2-MiB message in place of the close
    QTest::newRow("before the tokens") << false << false;
    QTest::newRow("after the tokens") << true << false;
    QTest::newRow("message over the limit") << false << true;
}

void TestMfQrSignIn::remoteClose()
{
    QFETCH(bool, tokensArrived);
    QFETCH(bool, oversized);
    newWindow();
    QVERIFY(waitForOpenCode(1));
    const QString code = openAuthState(m_sim).value("latestLoginCode").toString();
    if (tokensArrived)
        CGlobalParam::g_TokenInfo.strToken = "tk-from-elsewhere";
    if (oversized)
        QCOMPARE(m_sim.wsSend("/ws/10002/", QString(2 * 1024 * 1024, QLatin1Char('x'))), 1);
    else
        QCOMPARE(qrAction(m_sim, {{"action", "closed"}}), 1);
    if (tokensArrived) {
        QTest::qWait(500);
        QVERIFY(!qrLabel()->pixmap(Qt::ReturnByValue).isNull());
    } else {
        QTRY_COMPARE(qrLabel()->text(), QStringLiteral("二维码已过期"));
    }
    QCOMPARE(page(), 0);
    // No heartbeat goes to a closed socket.
    const int beats = heartbeatsTo(code);
    QTest::qWait(3 * kHeartMs);
    QCOMPARE(heartbeatsTo(code), beats);
    if (oversized) {
        // A new code opens a socket again.
        child<QPushButton>(m_window.get(), "updateCodeBtn")->click();
        QVERIFY(waitForOpenCode(2));
    }
}

void TestMfQrSignIn::heartbeatOnlyWhileOpen()
{
    newWindow();
    QVERIFY(waitForOpenCode(1));
    const QString code = openAuthState(m_sim).value("latestLoginCode").toString();
    QTRY_VERIFY_WITH_TIMEOUT(heartbeatsTo(code) >= 3, 5000);
    // Switching to the account tab keeps the socket.
    child<QCheckBox>(m_window.get(), "loginTypeBtn")->click();
    const int beats = heartbeatsTo(code);
    QTRY_VERIFY(heartbeatsTo(code) > beats);
    // Back to the QR tab: a refresh closes it and opens another.
    child<QCheckBox>(m_window.get(), "loginTypeBtn")->click();
    QVERIFY(waitForOpenCode(2));
    const int last = heartbeatsTo(code);
    QTest::qWait(3 * kHeartMs);
    QCOMPARE(heartbeatsTo(code), last);
}

void TestMfQrSignIn::socketAddress()
{
    // Without a socket base: "wss://" and what follows "//" in the cloud API address.
    const QString held = m_client->GetServerUrl();
    mftest::writeConfig({{"Login/ServUrl", held}});
    {
        CLoginWnd window;
        QCOMPARE(window.qrSocketUrl("a/b c&d"), "wss://" + held.section("//", 1) + "/ws/10002/a%2Fb%20c%26d");
        settle();
    }
    mftest::writeConfig({{"Login/ServUrl", held}, {"Login/WsUrl", "ws://127.0.0.1:4000/"}});
    {
        CLoginWnd window;
        QCOMPARE(window.qrSocketUrl("qr1"), QStringLiteral("ws://127.0.0.1:4000/ws/10002/qr1"));
        settle();
    }
    writeSimConfig(m_sim);
}

QTEST_MAIN(TestMfQrSignIn)
#include "tst_mf_qrsignin.moc"
