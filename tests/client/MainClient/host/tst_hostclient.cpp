/*
 * Drives the CHttpClient singleton against a local DcLogServer and checks which posts arrive, what
 * they hold and what lands in dmp.log. The tests share that one client, so each sets the address
 * and the common parameters through Configure before it posts. HOME is pointed at a temporary
 * folder first, because dmp.log is looked for below it. Posts are asynchronous: arrivals are
 * awaited with QTRY macros, absences with a fixed wait.
 */
#include "dclogserver.h"
#include "httpclient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// The host's data-collection post.
class TestHostClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void nothingWithoutBothValues_data();
    void nothingWithoutBothValues();
    void postsRecord();
    void dmpInfoRecord();
    void refusesPlainHttpElsewhere();
    void verifiesTlsPeer();

private:
    void Configure(const QString& url, const QString& common)
    {
        CHttpClient::getInstance()->SetDcLogUrl(url);
        CHttpClient::getInstance()->SetCmDcLogUrl(common);
    }
    // Sends nothing for a while: no request may arrive.
    void ExpectNothing(DcLogServer& server)
    {
        // The wait runs the event loop, so a request sent by mistake has time to reach the server.
        // A failed QCOMPARE returns from this helper only; the calling test goes on to its next
        // line.
        QTest::qWait(300);
        QCOMPARE(server.requests.size(), 0);
    }

    QTemporaryDir m_home;
};

void TestHostClient::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toLocal8Bit());
}

void TestHostClient::nothingWithoutBothValues_data()
{
    QTest::addColumn<bool>("withUrl");
    QTest::addColumn<bool>("withCommon");
    QTest::newRow("neither") << false << false;
    QTest::newRow("address only") << true << false;
    QTest::newRow("common parameters only") << false << true;
}

void TestHostClient::nothingWithoutBothValues()
{
    QFETCH(bool, withUrl);
    QFETCH(bool, withCommon);
    DcLogServer server;
    Configure(withUrl ? server.Url() : QString(), withCommon ? QStringLiteral("Ver=1&uid=2") : QString());
    // The folder exists beforehand, so a missing dmp.log means that nothing was written, not that
    // there was nowhere to write it.
    QDir(m_home.path()).mkpath("QvTavloClient/Dazozid");
    CHttpClient::getInstance()->HttpUpLoadDcLog("btn=A_B&state=1", "saas_pcclient_btnclick", 1);
    CHttpClient::getInstance()->HttpUpLoadDcLog("x=1", "saas_pcclient_dmpInfo", 1);
    ExpectNothing(server);
    QVERIFY(!QFile::exists(m_home.filePath("QvTavloClient/Dazozid/dmp.log")));
}

void TestHostClient::postsRecord()
{
    DcLogServer server;
    Configure(server.Url(), QStringLiteral("Ver=1&uid=2"));
    CHttpClient::getInstance()->HttpUpLoadDcLog("btn=A_B&state=1", "saas_pcclient_btnclick", 1);
    QTRY_COMPARE(server.requests.size(), 1);
    const DcLogRequest& r = server.requests.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.target, QByteArray("/statistics.do?systemName=saas_pcclient_btnclick"));
    QCOMPARE(r.contentType, QByteArray("application/x-www-form-urlencoded"));
    // Common parameters come first, then an ampersand, then the record: Ver=1&uid=2 and
    // btn=A_B&state=1 are joined into one form body.
    QCOMPARE(r.body, QByteArray("Ver=1&uid=2&btn=A_B&state=1"));

    // From another thread the post still goes out (through the client's thread).
    QThread* t = QThread::create([] {
        CHttpClient::getInstance()->HttpUpLoadDcLog("page=a_b_c&type=1&st=1", "saas_pcclient_pagflow", 1);
    });
    t->start();
    t->wait();
    delete t;
    QTRY_COMPARE(server.requests.size(), 2);
    QCOMPARE(server.requests.at(1).body, QByteArray("Ver=1&uid=2&page=a_b_c&type=1&st=1"));
}

void TestHostClient::dmpInfoRecord()
{
    DcLogServer server;
    Configure(server.Url(), QStringLiteral("Ver=1"));
    const QString logPath = m_home.filePath("QvTavloClient/Dazozid/dmp.log");
    // The whole log is compared below, so lines left by earlier records must go.
    QFile::remove(logPath);
    QVERIFY(QDir(m_home.path()).mkpath("QvTavloClient/Dazozid"));

    CHttpClient::getInstance()->HttpUpLoadDcLog("dmp=a.dmp", "saas_pcclient_dmpInfo", 1);
    // With 0 as the last argument the common parameters are left out: the body is dmp=b.dmp alone,
    // though Ver=1 is configured.
    CHttpClient::getInstance()->HttpUpLoadDcLog("dmp=b.dmp", "saas_pcclient_dmpInfo", 0);
    QTRY_COMPARE(server.requests.size(), 2);
    QStringList bodies;
    for (const DcLogRequest& r : server.requests)
        bodies << QString::fromUtf8(r.body);
    // The two posts may arrive in either order, so they are sorted; V comes before d by character
    // code. The log below is compared unsorted, as its lines must follow the order of the calls.
    bodies.sort();
    QCOMPARE(bodies, QStringList({"Ver=1&dmp=a.dmp", "dmp=b.dmp"}));
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("SysName:saas_pcclient_dmpInfo dmpInfo:Ver=1&dmp=a.dmp\n"
                                       "SysName:saas_pcclient_dmpInfo dmpInfo:dmp=b.dmp\n"));
}

void TestHostClient::refusesPlainHttpElsewhere()
{
    // "localhost" reaches the same server, but plain http is kept to 127.0.0.1.
    DcLogServer server;
    Configure(QStringLiteral("http://localhost:%1/statistics.do?systemName=").arg(server.serverPort()),
              QStringLiteral("Ver=1"));
    CHttpClient::getInstance()->HttpUpLoadDcLog("btn=A_B&state=1", "saas_pcclient_btnclick", 1);
    ExpectNothing(server);
}

void TestHostClient::verifiesTlsPeer()
{
    DcLogServer server(true);
    Configure(server.Url(), QStringLiteral("Ver=1&uid=2"));
    CHttpClient::getInstance()->HttpUpLoadDcLog("btn=A_B&state=1", "saas_pcclient_btnclick", 1);
    QTest::qWait(1500);
    QCOMPARE(server.bytesReceived, 0); // the handshake fails, no record is sent
    QCOMPARE(server.requests.size(), 0);

    // The server itself works for a client that does not check it.
    QSslSocket careless;
    careless.setPeerVerifyMode(QSslSocket::VerifyNone);
    careless.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort());
    QTRY_VERIFY(careless.isEncrypted());
    careless.write("ping");
    // Four bytes for ping show that the server does count what it receives, so the 0 above comes
    // from the failed handshake.
    QTRY_COMPARE(server.bytesReceived, 4);
}

QTEST_GUILESS_MAIN(TestHostClient)
#include "tst_hostclient.moc"
