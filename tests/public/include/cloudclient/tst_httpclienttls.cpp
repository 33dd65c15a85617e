/*
 * Checks that CHttpClient refuses a server whose certificate authority it does not know and
 * accepts it once that CA file is added, by call or through the settings. initTestCase has to run
 * first: it redirects the config folder, starts the local server and points the global URL at it.
 * The tests then send HttpGetOrg and read the outcome from GetOrgResultSignal, where an empty
 * reply means failure. peerIsVerified relies on settings without a CA, so it must stay ahead of
 * the test that stores one.
 */
#include "httpclient.h"
#include "testpaths.h"
#include "moduleglobals.h"
#include "tlstestserver.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kFixtures = tavloSourceDir() + QStringLiteral("/tests/public/include/cloudclient/fixtures/");

// An https server on 127.0.0.1 with a certificate of the test CA; it answers
// every request with one platform reply.
class TlsServer : public TlsTestServer
{
public:
    TlsServer()
    {
        // Answers as soon as bytes arrive, without parsing the request. The socket stays open, so
        // Content-Length (35 here) tells the client where the body ends.
        onReadyRead = [](QSslSocket *socket) {
            socket->readAll();
            const QByteArray body = R"({"code":"200","msg":"ok","data":[]})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        };
    }
};

} // namespace

class TestHttpClientTls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void peerIsVerified();
    void extraCaFromTheSettings();

private:
    QTemporaryDir m_config;
    TlsServer m_server;
};

void TestHttpClientTls::initTestCase()
{
    // The settings file lives under the user's config folder; use a fresh one.
    QVERIFY(m_config.isValid());
    // Must come before the first QSettings or client is made, or the user's real settings could be
    // read and changed.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    QVERIFY(QSslSocket::supportsSsl());
    QVERIFY(m_server.start());
    g_pServerUrl = QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()).toStdString();
    g_pToken = "tok";
}

void TestHttpClientTls::peerIsVerified()
{
    CHttpClient client;
    QSignalSpy orgs(&client, &CHttpClient::GetOrgResultSignal);

    // A CA the system does not know: the handshake fails, the sender hears of it.
    client.HttpGetOrg(0);
    QVERIFY(orgs.wait(10000));
    QCOMPARE(orgs.at(0).at(0).toByteArray(), QByteArray());

    QVERIFY(!client.SetExtraCaFile(kFixtures + QStringLiteral("absent.pem")));
    QVERIFY(client.SetExtraCaFile(kFixtures + QStringLiteral("testca.pem")));
    client.HttpGetOrg(0);
    QVERIFY(orgs.wait(10000));
    QVERIFY2(orgs.at(1).at(0).toByteArray().contains("\"code\":\"200\""), orgs.at(1).at(0).toByteArray().constData());
    QVERIFY(m_server.handshakes() >= 1);
}

void TestHttpClientTls::extraCaFromTheSettings()
{
    {
        // The inner scope destroys the QSettings object, which writes the values to disk before
        // the client below is constructed.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QvTavlo"), QStringLiteral("platform"));
        settings.setValue(QStringLiteral("CloudClient/ExtraCaFile"), kFixtures + QStringLiteral("testca.pem"));
        settings.setValue(QStringLiteral("CloudClient/OpenApiUrl"), QStringLiteral("https://open.example.test"));
    }
    CHttpClient client;
    QCOMPARE(client.OpenApiUrl(), QStringLiteral("https://open.example.test"));
    QSignalSpy orgs(&client, &CHttpClient::GetOrgResultSignal);
    client.HttpGetOrg(0);
    QVERIFY(orgs.wait(10000));
    QVERIFY(orgs.at(0).at(0).toByteArray().contains("\"code\":\"200\""));
}

QTEST_GUILESS_MAIN(TestHttpClientTls)
#include "tst_httpclienttls.moc"
