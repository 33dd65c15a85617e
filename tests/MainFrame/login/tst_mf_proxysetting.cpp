// The sign-in window's proxy page: ProxySetting.xml read back into the page
// (never applied; passwords of earlier versions too), applying a proxy
// (application proxy, signal, file with the password under the user's key)
// and choosing no proxy (which leaves the file).

#include "loginwnd.h"
#include "mftestsupport.h"

#include <ciphrel.h>
#include <ciphreluserkey.h>

#include <QComboBox>
#include <QDomDocument>
#include <QFile>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

QString proxyFile()
{
    return QCoreApplication::applicationDirPath() + "/ProxySetting.xml";
}

QByteArray contents()
{
    QFile file(proxyFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

template<typename T>
T *child(QWidget *window, const char *name)
{
    T *widget = window->findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no %s", name);
    return widget;
}

} // namespace

class TestMfProxySetting : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void readFile_data();
    void readFile();
    void applyAndReadBack();
    void noProxyLeavesTheFile();

private:
    std::unique_ptr<CLoginWnd> newWindow();

    std::unique_ptr<QTemporaryDir> m_home;
};

void TestMfProxySetting::initTestCase()
{
    m_home.reset(mftest::isolateHome());
    // Nothing listens there: the window's QR requests fail at once.
    mftest::writeConfig({{"Login/ServUrl", "http://127.0.0.1:9"}, {"Login/OpenAuthUrl", "http://127.0.0.1:9"},
                         {"Login/DcLogUrl", "http://127.0.0.1:9"}});
}

void TestMfProxySetting::init()
{
    QFile::remove(proxyFile());
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

std::unique_ptr<CLoginWnd> TestMfProxySetting::newWindow()
{
    std::unique_ptr<CLoginWnd> window(new CLoginWnd);
    window->setLocVer("3.2.1.8");
    window->readLocPrxy();
    return window;
}

void TestMfProxySetting::readFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("kept");

    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    QTest::newRow("http without user") << head + "<ProxySetting type=\"2\" addrs=\"10.0.0.8\" port=\"3128\"/>\n" << 2
                                       << QStringList{"10.0.0.8", "3128", "", ""} << true;
    QTest::newRow("type 7") << head + "<ProxySetting type=\"7\" addrs=\"h\" port=\"80\" usr=\"u\"/>\n" << 0
                            << QStringList{"h", "80", "u", ""} << true;
    QTest::newRow("type -1") << head + "<ProxySetting type=\"-1\" addrs=\"h\" port=\"80\"/>\n" << 0
                             << QStringList{"h", "80", "", ""} << true;
    QTest::newRow("root differs in case") << head + "<proxySetting type=\"2\" addrs=\"h\" port=\"80\"/>\n" << 0
                                          << QStringList{"", "", "", ""} << true;
    QTest::newRow("not XML") << head + "<ProxySetting type=\"2\" addrs=\"h\" port=\"80\">\n" << 0
                             << QStringList{"", "", "", ""} << true;
    QTest::newRow("39 bytes") << QByteArray(39, ' ') << 0 << QStringList{"", "", "", ""} << false;
    // Passwords of earlier versions: under the cipher library's own key, or in clear.
    char old[512] = {};
    EncryptByAES("p@ss<1>", 7, nullptr, 0, 0, 0, old, sizeof old);
    QTest::newRow("password of an earlier version")
        << head + "<ProxySetting type=\"1\" addrs=\"h\" port=\"1080\" usr=\"u\" passwrd=\"" + QByteArray(old) + "\"/>\n" << 1
        << QStringList{"h", "1080", "u", "p@ss<1>"} << true;
    QTest::newRow("password in clear")
        << head + "<ProxySetting type=\"1\" addrs=\"h\" port=\"1080\" usr=\"u\" passwrd=\"plain\"/>\n" << 1
        << QStringList{"h", "1080", "u", "plain"} << true;
}

void TestMfProxySetting::readFile()
{
    QFETCH(QByteArray, file);
    QFETCH(int, type);
    QFETCH(QStringList, fields);
    QFETCH(bool, kept);

    QFile out(proxyFile());
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    const std::unique_ptr<CLoginWnd> window = newWindow();
    QSignalSpy applied(window.get(), &CLoginWnd::sigPrxyParam);
    QCOMPARE(child<QComboBox>(window.get(), "prxyTypeCombBx")->currentIndex(), type);
    QStringList shown;
    for (const char *name : {"addrsLnEdt", "portLnEdt", "usrLnEdt", "passwdLnEdt"})
        shown << child<QLineEdit>(window.get(), name)->text();
    QCOMPARE(shown, fields);
    QCOMPARE(child<QLineEdit>(window.get(), "addrsLnEdt")->isEnabled(), type != 0);
    QCOMPARE(QFile::exists(proxyFile()), kept);
    QCOMPARE(applied.size(), 0);
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
}

void TestMfProxySetting::applyAndReadBack()
{
    {
        const std::unique_ptr<CLoginWnd> window = newWindow();
        QSignalSpy applied(window.get(), &CLoginWnd::sigPrxyParam);
        auto *pages = child<QTabWidget>(window.get(), "loginTabWgt");
        child<QPushButton>(window.get(), "prxyBtn")->click();
        QCOMPARE(pages->currentIndex(), 3);
        QVERIFY(!child<QPushButton>(window.get(), "prxyBtn")->isVisible());

        child<QComboBox>(window.get(), "prxyTypeCombBx")->setCurrentIndex(1);
        auto *port = child<QLineEdit>(window.get(), "portLnEdt");
        QTest::keyClicks(port, "01080");        // no leading zero
        QCOMPARE(port->text(), QStringLiteral("1080"));
        auto *password = child<QLineEdit>(window.get(), "passwdLnEdt");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        child<QLineEdit>(window.get(), "addrsLnEdt")->setText("127.0.0.1");
        child<QLineEdit>(window.get(), "usrLnEdt")->setText("proxyuser");
        password->setText("s3cret&<\"");
        child<QPushButton>(window.get(), "applyPrxyBtn")->click();

        QCOMPARE(applied.size(), 1);
        QCOMPARE(applied.at(0), (QList<QVariant>{1, "127.0.0.1", "1080", "proxyuser", "s3cret&<\""}));
        const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
        QCOMPARE(proxy.type(), QNetworkProxy::Socks5Proxy);
        QCOMPARE(proxy.hostName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(proxy.port(), quint16(1080));
        QCOMPARE(proxy.user(), QStringLiteral("proxyuser"));
        QCOMPARE(proxy.password(), QStringLiteral("s3cret&<\""));
        QCOMPARE(pages->currentIndex(), 0);
    }
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    QCOMPARE(QFile::permissions(proxyFile()) & others, QFile::Permissions());
    QDomDocument doc;
    QVERIFY(doc.setContent(contents()));
    const QDomElement root = doc.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("ProxySetting"));
    QCOMPARE(root.attribute("type"), QStringLiteral("1"));
    QCOMPARE(root.attribute("addrs"), QStringLiteral("127.0.0.1"));
    QCOMPARE(root.attribute("usr"), QStringLiteral("proxyuser"));
    QVERIFY(!root.attribute("passwrd").isEmpty());
    QVERIFY(!contents().contains("s3cret"));
    // Under the user's key, not under the key built into the cipher library.
    std::string plain;
    QVERIFY(!CiphrelUserKey::decrypt(root.attribute("passwrd").toStdString(), std::string(), &plain));
    QVERIFY(CiphrelUserKey::decrypt(root.attribute("passwrd").toStdString(), CiphrelUserKey::key(false), &plain));
    QCOMPARE(plain, std::string("s3cret&<\""));

    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    const std::unique_ptr<CLoginWnd> again = newWindow();
    QCOMPARE(child<QComboBox>(again.get(), "prxyTypeCombBx")->currentIndex(), 1);
    QCOMPARE(child<QLineEdit>(again.get(), "passwdLnEdt")->text(), QStringLiteral("s3cret&<\""));
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
}

void TestMfProxySetting::noProxyLeavesTheFile()
{
    const QByteArray stored = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProxySetting type=\"2\" addrs=\"10.1.1.1\" "
                              "port=\"8080\" usr=\"\" passwrd=\"\"/>\n";
    QFile out(proxyFile());
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(stored);
    out.close();

    const std::unique_ptr<CLoginWnd> window = newWindow();
    QSignalSpy applied(window.get(), &CLoginWnd::sigPrxyParam);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "10.1.1.1", 8080));
    child<QComboBox>(window.get(), "prxyTypeCombBx")->setCurrentIndex(0);
    QCOMPARE(applied.size(), 1);
    QCOMPARE(applied.at(0), (QList<QVariant>{0, "", "", "", ""}));
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
    QVERIFY(!child<QPushButton>(window.get(), "applyPrxyBtn")->isEnabled());
    QCOMPARE(contents(), stored);
}

QTEST_MAIN(TestMfProxySetting)
#include "tst_mf_proxysetting.moc"
