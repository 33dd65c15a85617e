/*
 * Checks the helpers of commonfunc.h against real folders, files, a loaded library and the
 * machine's own addresses. Table-driven tests take their rows from the matching _data slot, and
 * each row runs the test slot afresh. The decryption rows are encrypted here with OpenSSL, so the
 * expected text is known without stored ciphertext. The path tests share one temporary folder,
 * while the ini test writes beside the program and removes its file itself.
 */
#include "commonfunc.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// AES-128 of whole blocks under a zero-padded 16-byte key, as base64.
QByteArray Encrypt(const QByteArray& plain, const QByteArray& key)
{
    unsigned char k[16] = {0};
    // At most 16 bytes are taken: a two-byte key leaves fourteen zeros behind it, and a longer one
    // is cut.
    memcpy(k, key.constData(), std::min<size_t>(key.size(), 16));
    // EVP_EncryptUpdate may need up to a block more room than its input; the resize below drops
    // what it did not write.
    QByteArray out(plain.size() + 16, '\0');
    int len = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, k, nullptr);
    // With padding off the rows decide every byte of the last block themselves. The plain text
    // must then be a multiple of 16 bytes, as a partial block would be held back and lost: no
    // final call follows.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(plain.constData()), plain.size());
    EVP_CIPHER_CTX_free(ctx);
    out.resize(len);
    return out.toBase64();
}

QByteArray Pkcs7(const QByteArray& text)
{
    // Six characters get ten bytes of 0x0A and eight get eight of 0x08; a text that already fills
    // its blocks gets a whole block of 16 more.
    const int pad = 16 - text.size() % 16;
    return text + QByteArray(pad, static_cast<char>(pad));
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened from comparing equal to an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestCommonFunc : public QObject
{
    Q_OBJECT
private slots:
    void modulePath();
    void isPathExist();
    void createMultiDir_data();
    void createMultiDir();
    void createMultiDirLeavesCallerText();
    void writeIniValue();
    void decryptAesText_data();
    void decryptAesText();
    void localIpAndMac_data();
    void localIpAndMac();

private:
    // Shared by the path tests, so each row and test uses a subfolder of its own (c1, c2, w1): a
    // folder left by one cannot make another pass.
    QTemporaryDir m_dir;
};

void TestCommonFunc::modulePath()
{
    QCOMPARE(QString::fromStdString(GetModulePath()), QCoreApplication::applicationDirPath() + "/");

    // The same question asked from code inside a library must give the library's folder, not the
    // program's.
    const QString lib = tavloTestDir() + QStringLiteral("/modulepath/libtst_modulepath_lib.so");
    void* handle = dlopen(lib.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(handle, dlerror());
    auto fn = reinterpret_cast<void (*)(char*, int)>(dlsym(handle, "ModulePathOfLibrary"));
    QVERIFY(fn);
    char buf[1024];
    fn(buf, sizeof buf);
    // The canonical path has links resolved, so the library's real folder is expected.
    QCOMPARE(QString::fromLocal8Bit(buf), QFileInfo(lib).canonicalPath() + "/");
    dlclose(handle);
}

void TestCommonFunc::isPathExist()
{
    const QString file = m_dir.filePath("f.txt");
    // Opening for writing creates the file; the temporary QFile closes it at the end of the
    // statement.
    QFile(file).open(QIODevice::WriteOnly);
    const QByteArray dir = m_dir.path().toLocal8Bit();
    QVERIFY(!IsPathExist(nullptr, false));
    QVERIFY(!IsPathExist((dir + "/missing").constData(), false));
    QVERIFY(IsPathExist(dir.constData(), false));
    // With the second argument true, a folder that exists does not count.
    QVERIFY(!IsPathExist(dir.constData(), true));
    QVERIFY(IsPathExist(file.toLocal8Bit().constData(), false));
    QVERIFY(IsPathExist(file.toLocal8Bit().constData(), true));
}

void TestCommonFunc::createMultiDir_data()
{
    QTest::addColumn<QString>("path");     // under the temporary folder
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("made"); // folders that exist afterwards
    QTest::addColumn<QString>("notMade");

    QTest::newRow("folder with separator") << "c1/a/b/" << true << QStringList{"c1/a/b"} << QString();
    QTest::newRow("folder without separator") << "c2/a/b" << true << QStringList{"c2/a/b"} << QString();
    // The folders are made, yet the result is false because shot.jpg itself does not exist
    // afterwards.
    QTest::newRow("file path makes folders only")
        << "c3/a/shot.jpg" << false << QStringList{"c3/a"} << QStringLiteral("c3/a/shot.jpg");
    QTest::newRow("dotted last folder is taken for a file")
        << "c4/a/v1.2" << false << QStringList{"c4/a"} << QStringLiteral("c4/a/v1.2");
    QTest::newRow("dot in an inner folder") << "c5/v1.2/b" << true << QStringList{"c5/v1.2/b"} << QString();
    QTest::newRow("under a file fails") << "f.txt/sub/" << false << QStringList{} << QStringLiteral("f.txt/sub");
}

void TestCommonFunc::createMultiDir()
{
    QFETCH(QString, path);
    QFETCH(bool, result);
    QFETCH(QStringList, made);
    QFETCH(QString, notMade);
    // The row under a file needs this one in place, also when the test runs on its own.
    QFile(m_dir.filePath("f.txt")).open(QIODevice::WriteOnly);

    QCOMPARE(CreateMultiDir(m_dir.filePath(path).toLocal8Bit().constData()), result);
    for (const QString& d : made)
        QVERIFY2(QFileInfo(m_dir.filePath(d)).isDir(), qPrintable(d));
    if (!notMade.isEmpty())
        QVERIFY(!QFileInfo::exists(m_dir.filePath(notMade)));
    QVERIFY(!CreateMultiDir(nullptr));
}

void TestCommonFunc::createMultiDirLeavesCallerText()
{
    // Backslashes separate too; the caller's text keeps them (and, on Linux,
    // names nothing that exists, so the result is false).
    QByteArray path = (m_dir.path() + "/w1\\a\\b").toLocal8Bit();
    const QByteArray before = path;
    QVERIFY(!CreateMultiDir(path.constData()));
    QCOMPARE(path, before);
    // The backslashes were taken as separators: w1\a\b became three nested folders.
    QVERIFY(QFileInfo(m_dir.filePath("w1/a/b")).isDir());
}

void TestCommonFunc::writeIniValue()
{
    // The process id keeps test programs running at the same time off each other's file.
    const QByteArray name = "tst_commonfunc_" + QByteArray::number(getpid()) + ".ini";
    const QString path = QCoreApplication::applicationDirPath() + "/" + QString::fromLatin1(name);
    QFile::remove(path);

    WriteIniValue("Login", "Logout", "1", name.constData());
    QCOMPARE(ReadAll(path), QByteArray("[Login]\r\nLogout=1\r\n"));
    WriteIniValue("Login", "Reopen", "0", name.constData());
    WriteIniValue("Other", "x", "y", name.constData());
    QCOMPARE(ReadAll(path), QByteArray("[Login]\r\nLogout=1\r\nReopen=0\r\n[Other]\r\nx=y\r\n"));
    // Keys and sections compare without case; a null value leaves the key empty.
    WriteIniValue("login", "LOGOUT", nullptr, name.constData());
    WriteIniValue("Login", "Added", "2", name.constData());
    // Replacing a value also takes the caller's spelling of the key, while the section keeps its
    // own; the new key goes to the end of its section, ahead of [Other].
    QCOMPARE(ReadAll(path), QByteArray("[Login]\r\nLOGOUT=\r\nReopen=0\r\nAdded=2\r\n[Other]\r\nx=y\r\n"));
    // Null section, key or file name: nothing happens.
    WriteIniValue(nullptr, "k", "v", name.constData());
    WriteIniValue("Login", nullptr, "v", name.constData());
    WriteIniValue("Login", "k", "v", nullptr);
    QCOMPARE(ReadAll(path), QByteArray("[Login]\r\nLOGOUT=\r\nReopen=0\r\nAdded=2\r\n[Other]\r\nx=y\r\n"));
    QFile::remove(path);
}

void TestCommonFunc::decryptAesText_data()
{
    QTest::addColumn<QByteArray>("cipher");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");

    const QByteArray key("QvKey0123456789a");
    QTest::newRow("padding 0x0A cut") << Encrypt(Pkcs7("ABC123"), key) << key << QByteArray("ABC123");
    QTest::newRow("padding 0x08 cut") << Encrypt(Pkcs7("ABCDEFGH"), key) << key << QByteArray("ABCDEFGH");
    // The 0x0A at index 2 stays in the text, and the cut comes at the 0x08 at index 5.
    QTest::newRow("0x08 wins over an earlier 0x0A")
        << Encrypt(QByteArray("AB\nCD\x08xxxxxxxxxx", 16), key) << key << QByteArray("AB\nCD");
    QTest::newRow("only the first block") << Encrypt("0123456789abcdefSECONDBLOCK12345", key) << key
                                          << QByteArray("0123456789abcdef");
    // The length is given because the text holds a zero; the literal's own ending zero is the
    // sixteenth byte.
    QTest::newRow("zero ends the text") << Encrypt(QByteArray("AB\0CDEFGHIJKLMN", 16), key) << key
                                        << QByteArray("AB");
    QTest::newRow("short key padded with zeros") << Encrypt(Pkcs7("K7Q2ZP"), "k1") << QByteArray("k1")
                                                 << QByteArray("K7Q2ZP");
    QTest::newRow("characters after the sixteenth ignored")
        << Encrypt(Pkcs7("K7Q2ZP"), key) << QByteArray(key + "XYZ") << QByteArray("K7Q2ZP");
    QTest::newRow("empty") << QByteArray() << key << QByteArray();
    // Eight base64 characters carry only six bytes, too few for a block.
    QTest::newRow("shorter than a block") << QByteArray("QUJDREVG") << key << QByteArray();
}

void TestCommonFunc::decryptAesText()
{
    QFETCH(QByteArray, cipher);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QCOMPARE(QByteArray::fromStdString(DecryptAesText(cipher.toStdString(), key.toStdString())), plain);
}

// The loopback address is always there; no local address starts with 300.
void TestCommonFunc::localIpAndMac_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("after");
    // The first argument is both hint and output: the address found is appended to the hint
    // without a separator.
    QTest::newRow("hint of the loopback") << "127.1.2.3" << "127.1.2.3127.0.0.1";
    QTest::newRow("first octet only") << "127" << "127127.0.0.1";
    QTest::newRow("no address of that octet") << "300.1.1.1" << "300.1.1.1";
}

void TestCommonFunc::localIpAndMac()
{
    QFETCH(QString, ip);
    QFETCH(QString, after);
    std::string text = ip.toStdString();
    // A value left untouched would fail the pattern below, so the call must replace or clear it.
    std::string mac = "stale";
    GetLocalIpAndMac(text, mac);
    QCOMPARE(QString::fromStdString(text), after);
    // Six lower-case hex pairs, or nothing on a machine without an adapter.
    QVERIFY2(mac.empty() || QRegularExpression("^([0-9a-f]{2}:){5}[0-9a-f]{2}$").match(QString::fromStdString(mac)).hasMatch(),
             mac.c_str());
}

// Supplies the QCoreApplication that applicationDirPath needs, without a display.
QTEST_GUILESS_MAIN(TestCommonFunc)
#include "tst_commonfunc.moc"
