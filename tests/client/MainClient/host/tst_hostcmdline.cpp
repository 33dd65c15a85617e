/*
 * Feeds CHostCmdLine sample arguments and standard input text, then compares the fields and the
 * proxy it yields. The helper Parse fills the object in a fixed order, arguments first and secrets
 * second, and the tables name a field as text, which Field turns into a comparable string. The
 * last test reads back the log file, whose folder initTestCase sets before anything is parsed, to
 * see that no secret value was written to it.
 */
#include "hostcmdline.h"
#include "xlogr.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Numbers and the show flag become text so that one table can check fields of different types. A
// name missing from the list gives a marker that no row expects, so a typing error in a row fails
// instead of passing.
QString Field(const CHostCmdLine& c, const QString& name)
{
    if (name == "token") return c.token;
    if (name == "refreshToken") return c.refreshToken;
    if (name == "accessToken") return c.accessToken;
    if (name == "secretKey") return c.secretKey;
    if (name == "serverUrl") return c.serverUrl;
    if (name == "hwnd") return QString::number(qulonglong(c.hwnd));
    if (name == "msgId") return QString::number(c.msgId);
    if (name == "admRgt") return QString::number(c.admRgt);
    if (name == "appVer") return c.appVer;
    if (name == "show") return c.show ? "shown" : "hidden";
    if (name == "prxyPsswd") return c.prxyPsswd;
    return "<unknown field>";
}

CHostCmdLine Parse(const QStringList& args, const QByteArray& stdinText)
{
    CHostCmdLine cmd;
    // CHostCmdLine gets the full argument list, so a program name goes in front, as in argv.
    cmd.Parse(QStringList{"Dazozid"} + args);
    QBuffer in;
    // QBuffer takes new data only while closed, so this comes before open.
    in.setData(stdinText);
    in.open(QIODevice::ReadOnly);
    cmd.ReadSecrets(&in);
    return cmd;
}

} // namespace

// The session as the launcher hands it over: items on the command line,
// secrets on standard input.
class TestHostCmdLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void items_data();
    void items();
    void proxy_data();
    void proxy();
    void secretsStayOutOfTheLog();

private:
    QTemporaryDir m_logDir;
};

void TestHostCmdLine::initTestCase()
{
    QVERIFY(m_logDir.isValid());
    xlogr_SetLogDir(m_logDir.path().toUtf8().constData());
}

void TestHostCmdLine::items_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("stdinText");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // Only the first = separates key and value, so Token=a=b gives a=b.
    QTest::newRow("token holding =") << QStringList() << QByteArray("Token=a=b\n") << "token" << "a=b";
    QTest::newRow("empty token") << QStringList() << QByteArray("Token=\n") << "token" << "";
    QTest::newRow("key in other case") << QStringList() << QByteArray("token=x\n") << "token" << "";
    QTest::newRow("token without =") << QStringList() << QByteArray("Token\n") << "token" << "";
    // The carriage return is dropped with the line end: the value is t2, not t2 with a return
    // character behind it.
    QTest::newRow("CRLF lines, last wins") << QStringList() << QByteArray("Token=t1\r\nToken=t2\r\n") << "token"
                                          << "t2";
    QTest::newRow("secret on argv ignored") << QStringList{"Token=visible"} << QByteArray() << "token" << "";
    QTest::newRow("argv secret, stdin wins") << QStringList{"SecretKey=argv"} << QByteArray("SecretKey=k\n")
                                            << "secretKey" << "k";
    QTest::newRow("proxy password on argv ignored") << QStringList{"PrxyPsswd=pw"} << QByteArray() << "prxyPsswd"
                                                   << "";
    QTest::newRow("other keys not taken from stdin") << QStringList() << QByteArray("ServerUrl=http://x\n")
                                                    << "serverUrl" << "";
    QTest::newRow("last of two") << QStringList{"ServerUrl=a", "ServerUrl=b"} << QByteArray() << "serverUrl" << "b";
    QTest::newRow("empty item skipped") << QStringList{"", "ServerUrl=s"} << QByteArray() << "serverUrl" << "s";
    QTest::newRow("Hwnd") << QStringList{"Hwnd=4194305"} << QByteArray() << "hwnd" << "4194305";
    // A value must be a number as a whole: 12x gives 0, not 12.
    QTest::newRow("Hwnd not a number") << QStringList{"Hwnd=12x"} << QByteArray() << "hwnd" << "0";
    // A missing MsgId stays at -1, while one that is not a number becomes 0, so the two cases give
    // different results.
    QTest::newRow("no MsgId") << QStringList() << QByteArray() << "msgId" << "-1";
    QTest::newRow("MsgId -1") << QStringList{"MsgId=-1"} << QByteArray() << "msgId" << "-1";
    QTest::newRow("MsgId not a number") << QStringList{"MsgId=x"} << QByteArray() << "msgId" << "0";
    QTest::newRow("AdmRgt 2") << QStringList{"AdmRgt=2"} << QByteArray() << "admRgt" << "2";
    QTest::newRow("AppVer") << QStringList{"AppVer=2.9.2"} << QByteArray() << "appVer" << "2.9.2";
    // The value after = does not matter: true, false and nothing all give hidden, while a bare
    // Show gives shown, the same as no item at all.
    QTest::newRow("Show=true") << QStringList{"Show=true"} << QByteArray() << "show" << "hidden";
    QTest::newRow("Show=false") << QStringList{"Show=false"} << QByteArray() << "show" << "hidden";
    QTest::newRow("Show=") << QStringList{"Show="} << QByteArray() << "show" << "hidden";
    QTest::newRow("Show without =") << QStringList{"Show"} << QByteArray() << "show" << "shown";
    QTest::newRow("no Show") << QStringList() << QByteArray() << "show" << "shown";
}

void TestHostCmdLine::items()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, stdinText);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QCOMPARE(Field(Parse(args, stdinText), field), expected);
}

void TestHostCmdLine::proxy_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("set");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    // Without PrxyType the kind counts as none: the call still succeeds and sets NoProxy, and the
    // given address and port are not taken over.
    QTest::newRow("no kind") << QStringList{"PrxyAdds=p.example", "PrxyPort=1080"} << true
                             << int(QNetworkProxy::NoProxy) << "" << 0;
    QTest::newRow("kind 0 with an address") << QStringList{"PrxyType=0", "PrxyAdds=p.example", "PrxyPort=1080"}
                                            << true << int(QNetworkProxy::NoProxy) << "" << 0;
    QTest::newRow("SOCKS5") << QStringList{"PrxyType=1", "PrxyAdds=p.example", "PrxyPort=1080", "PrxyUsr=u"} << true
                            << int(QNetworkProxy::Socks5Proxy) << "p.example" << 1080;
    QTest::newRow("HTTP") << QStringList{"PrxyType=2", "PrxyAdds=h.example", "PrxyPort=3128"} << true
                          << int(QNetworkProxy::HttpProxy) << "h.example" << 3128;
    // Where set is false the last three columns are fillers; proxy() returns before it fetches
    // them.
    QTest::newRow("SOCKS5 without port") << QStringList{"PrxyType=1", "PrxyAdds=p.example"} << false << 0 << "" << 0;
    QTest::newRow("HTTP without host") << QStringList{"PrxyType=2", "PrxyPort=3128"} << false << 0 << "" << 0;
    QTest::newRow("unknown kind") << QStringList{"PrxyType=3", "PrxyAdds=p.example", "PrxyPort=1"} << false << 0
                                  << "" << 0;
}

void TestHostCmdLine::proxy()
{
    QFETCH(QStringList, args);
    QFETCH(bool, set);
    const CHostCmdLine cmd = Parse(args, "PrxyPsswd=pw\n");
    // The host name serves as a mark: when ProxyToSet returns false it must still read untouched,
    // so a refused setting leaves the caller's proxy host alone.
    QNetworkProxy proxy(QNetworkProxy::DefaultProxy, "untouched");
    QCOMPARE(cmd.ProxyToSet(&proxy), set);
    if (!set) {
        QCOMPARE(proxy.hostName(), QString("untouched"));
        return;
    }
    QFETCH(int, type);
    QFETCH(QString, host);
    QFETCH(int, port);
    QCOMPARE(int(proxy.type()), type);
    QCOMPARE(proxy.hostName(), host);
    QCOMPARE(int(proxy.port()), port);
    if (type != QNetworkProxy::NoProxy)
        QCOMPARE(proxy.password(), QString("pw"));
}

void TestHostCmdLine::secretsStayOutOfTheLog()
{
    // All four secret values contain the text secret-, so the single search at the end covers each
    // of them.
    CHostCmdLine cmd = Parse({"Token=argv-secret-1", "PrxyType=2", "PrxyAdds=h", "PrxyPort=8"},
                             "AccessToken=stdin-secret-2\nTrustAccessToken=stdin-secret-3\nPrxyPsswd=stdin-secret-4\n");
    QNetworkProxy proxy;
    QVERIFY(cmd.ProxyToSet(&proxy));
    // Log lines may still be buffered; without the flush the file read next could lack them.
    xlogr_Flush();
    QFile log(QString::fromUtf8(xlogr_CurrentFile()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(text.contains("Token on the command line ignored"));
    // The mask shows only the length: stdin-secret-2 has 14 characters.
    QVERIFY(text.contains("g_LoginRes.strAccessToken:<masked:14>"));
    QVERIFY(!text.contains("secret-"));
}

QTEST_GUILESS_MAIN(TestHostCmdLine)
#include "tst_hostcmdline.moc"
