// The user's own key with no secret store on the session bus (as on a
// machine without a desktop): a private key file made on first use, one key
// per home, a damaged file replaced, no wait on the absent store; and the
// text helpers, which never encrypt under the library's own key.

#include "ciphrel.h"
#include "ciphreluserkey.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QFile::Permissions permissionBits(const QString &path)
{
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    return QFile::permissions(path) & all;
}

void useHome(const QString &home)
{
    qputenv("HOME", home.toLocal8Bit());
}

QString keyFile()
{
    return QString::fromStdString(CiphrelUserKey::filePath());
}

} // namespace

class TestCiphrelUserKey : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oneKeyPerHome();
    void damagedOrOpenFile_data();
    void damagedOrOpenFile();
    void texts();

private:
    QTemporaryDir m_root;
};

void TestCiphrelUserKey::initTestCase()
{
    QVERIFY(m_root.isValid());
    useHome(m_root.path());
    qunsetenv("XDG_CONFIG_HOME");
    // A bus address where nothing listens: no secret store.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_root.path() + "/no-bus").toLocal8Bit());
    QVERIFY(!CiphrelUserKey::secretServiceRuns());
}

void TestCiphrelUserKey::oneKeyPerHome()
{
    QElapsedTimer clock;
    clock.start();
    const QString homeA = m_root.path() + "/a";
    const QString homeB = m_root.path() + "/b";
    QDir().mkpath(homeA);
    QDir().mkpath(homeB);

    useHome(homeA);
    QCOMPARE(keyFile(), homeA + "/.config/QvTavlo/userkey");
    QCOMPARE(CiphrelUserKey::key(false), std::string()); // only reading makes no key
    QVERIFY(!QFile::exists(keyFile()));
    const std::string keyA = CiphrelUserKey::key();
    QCOMPARE(int(keyA.size()), 64);
    QCOMPARE(permissionBits(keyFile()), QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(QDir(homeA + "/.config/QvTavlo").entryList(QDir::Files), QStringList{"userkey"});
    QCOMPARE(CiphrelUserKey::key(), keyA);
    QCOMPARE(CiphrelUserKey::key(false), keyA);

    useHome(homeB);
    const std::string keyB = CiphrelUserKey::key();
    QCOMPARE(int(keyB.size()), 64);
    QVERIFY(keyB != keyA);

    useHome(homeA);
    QCOMPARE(CiphrelUserKey::key(), keyA);
    // The absent store holds nothing up.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

void TestCiphrelUserKey::damagedOrOpenFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("damaged") << QByteArray("not a key\n") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("open to others") << QByteArray(64, 'c') + "\n" << false;
}

void TestCiphrelUserKey::damagedOrOpenFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, replaced);
    const QString home = m_root.path() + "/" + QTest::currentDataTag();
    QDir().mkpath(home + "/.config/QvTavlo");
    useHome(home);
    {
        QFile file(keyFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    QFile::setPermissions(keyFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    QCOMPARE(CiphrelUserKey::key(false), replaced ? std::string() : std::string(64, 'c'));
    const std::string key = CiphrelUserKey::key();
    QCOMPARE(int(key.size()), 64);
    QCOMPARE(key == std::string(64, 'c'), !replaced);
    QCOMPARE(permissionBits(keyFile()), QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(CiphrelUserKey::key(), key);
    QCOMPARE(QDir(home + "/.config/QvTavlo").entryList(QDir::Files), QStringList{"userkey"});
}

void TestCiphrelUserKey::texts()
{
    std::string stored;
    QVERIFY(CiphrelUserKey::encrypt("密码 Demo@1", "user-key", &stored));
    std::string plain;
    QVERIFY(CiphrelUserKey::decrypt(stored, "user-key", &plain));
    QCOMPARE(QString::fromStdString(plain), QStringLiteral("密码 Demo@1"));
    QVERIFY(!CiphrelUserKey::decrypt(stored, "another key", &plain));
    QVERIFY(!CiphrelUserKey::decrypt(stored, std::string(), &plain));

    // No key text never means the library's own key when writing ...
    QVERIFY(!CiphrelUserKey::encrypt("secret", std::string(), &stored));
    QVERIFY(stored.empty());
    // ... but reads what earlier versions wrote under it.
    char old[512] = {};
    QCOMPARE(EncryptByAES("secret", 6, nullptr, 0, 0, 0, old, sizeof old), 0);
    QVERIFY(CiphrelUserKey::decrypt(old, std::string(), &plain));
    QCOMPARE(plain, std::string("secret"));
    QVERIFY(!CiphrelUserKey::decrypt(old, "user-key", &plain));
}

QTEST_GUILESS_MAIN(TestCiphrelUserKey)
#include "tst_ciphreluserkey.moc"
