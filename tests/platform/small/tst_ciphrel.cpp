/*
 * Sends byte strings through EncryptByAES and DecryptByAES and checks the text form, the failure
 * codes and which key is used when the caller gives none. The two static wrappers hide the C
 * buffers and turn a null QByteArray key into a null pointer, which selects the default key. That
 * key can come from a settings file, so initTestCase moves the config folder to a temporary one
 * before the tests run.
 */
#include "ciphrel.h"
#include "writablepaths.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestCiphrel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void failures();
    void defaultKeyComesFromSetting();
    void relativeConfigHomeIsIgnored();
};

static QByteArray encrypt(const QByteArray& plain, const QByteArray& key, int* rc = nullptr)
{
    // QByteArray(out) stops at the first zero byte, so a call that writes nothing reads as an
    // empty text.
    char out[512] = {0};
    const int r = EncryptByAES(plain.constData(), plain.size(), key.isNull() ? nullptr : key.constData(), key.size(),
                               0, 0, out, sizeof out);
    if (rc)
        *rc = r;
    return QByteArray(out);
}

static QByteArray decrypt(const QByteArray& text, const QByteArray& key, int* rc = nullptr)
{
    char out[512] = {0};
    const int r = DecryptByAES(text.constData(), text.size(), key.isNull() ? nullptr : key.constData(), key.size(),
                               0, 0, out, sizeof out);
    if (rc)
        *rc = r;
    return QByteArray(out);
}

void TestCiphrel::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Static, so that the folder outlives this function; a local one would be removed before the
    // first test ran.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
}

void TestCiphrel::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("ascii, key text") << QByteArray("admin@example.com") << QByteArray("0123456789abcdefg");
    QTest::newRow("chinese, library key") << QString("张三的密码").toUtf8() << QByteArray();
    QTest::newRow("one block exactly") << QByteArray(16, 'x') << QByteArray("k");
    QTest::newRow("longest that fits 512") << QByteArray(350, 'y') << QByteArray("k");
    QTest::newRow("empty") << QByteArray("") << QByteArray("k");
}

void TestCiphrel::roundTrip()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, key);
    int rc = -1;
    const QByteArray enc = encrypt(plain, key, &rc);
    QCOMPARE(rc, 0);
    QVERIFY(!enc.isEmpty());
    QVERIFY(enc.size() <= 511);
    for (char c : enc)
        QVERIFY(c > 32 && c < 127);
    QCOMPARE(decrypt(enc, key, &rc), plain);
    QCOMPARE(rc, 0);
}

void TestCiphrel::failures()
{
    int rc = 0;
    const QByteArray enc = encrypt("secret", "right-key");
    // A wrong key must not hand back the text (padding check fails, or at least not the plain text).
    const QByteArray wrong = decrypt(enc, "wrong-key", &rc);
    QVERIFY(wrong != "secret");
    // By chance the padding can look right under a wrong key, so success is tolerated; an error
    // must come with an empty text.
    if (rc != 0)
        QVERIFY(wrong.isEmpty());
    QCOMPARE(decrypt("not base64!", "k", &rc), QByteArray());
    QCOMPARE(rc, -1);
    // Valid Base64 for three bytes, so the length has to be what refuses it.
    QCOMPARE(decrypt("QUJD", "k", &rc), QByteArray()); // shorter than IV + one block
    QCOMPARE(rc, -1);
    // Output that does not fit is refused and leaves an empty text.
    char tiny[8] = {'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z'};
    QCOMPARE(EncryptByAES("hello", 5, "k", 1, 0, 0, tiny, sizeof tiny), -1);
    QCOMPARE(tiny[0], '\0');
    QCOMPARE(EncryptByAES(nullptr, 5, "k", 1, 0, 0, tiny, sizeof tiny), -1);
}

void TestCiphrel::defaultKeyComesFromSetting()
{
    // Encrypted before the setting exists. The same text must fail once the setting names another
    // key and work again after its removal, so the library may not hold on to a key it read
    // earlier.
    const QByteArray enc = encrypt("user", QByteArray());
    QSettings settings(CWritablePaths::platformSettings(), QSettings::IniFormat);
    settings.setValue("Ciphrel/DefaultKey", "another key");
    // Writes the change out now; QSettings would otherwise keep it in memory for a while.
    settings.sync();
    int rc = 0;
    QVERIFY(decrypt(enc, QByteArray(), &rc) != "user");
    settings.remove("Ciphrel/DefaultKey");
    settings.sync();
    QCOMPARE(decrypt(enc, QByteArray(), &rc), QByteArray("user"));
}

void TestCiphrel::relativeConfigHomeIsIgnored()
{
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say: the
    // setting comes from the home's folder, not from one below the working folder.
    const QByteArray enc = encrypt("user", QByteArray());
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir().mkpath(home.filePath(".config/QvTavlo")) && QDir().mkpath(home.filePath("rel/cfg/QvTavlo")));
    {
        QFile f(home.filePath(".config/QvTavlo/platform.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("[Ciphrel]\nDefaultKey=another key\n") > 0);
        // The decoy has no DefaultKey. If the relative folder were used, the decryption would
        // succeed and the last check would fail.
        QFile decoy(home.filePath("rel/cfg/QvTavlo/platform.ini"));
        QVERIFY(decoy.open(QIODevice::WriteOnly) && decoy.write("[Other]\nx=1\n") > 0);
    }
    const QByteArray saved[] = {qgetenv("HOME"), qgetenv("XDG_CONFIG_HOME")};
    const QString cwd = QDir::currentPath();
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", "rel/cfg");
    QVERIFY(QDir::setCurrent(home.path()));
    int rc = 0;
    const QByteArray got = decrypt(enc, QByteArray(), &rc);
    // The surroundings are put back before the result is checked, because a failing QVERIFY
    // returns at once.
    QDir::setCurrent(cwd);
    qputenv("HOME", saved[0]);
    qputenv("XDG_CONFIG_HOME", saved[1]);
    QVERIFY(got != "user");
}

QTEST_GUILESS_MAIN(TestCiphrel)
#include "tst_ciphrel.moc"
