/*
 * Checks the static helpers of CGlobalParam: version numbers, size texts, decryption,
 * configuration lookup, folder deletion and round pictures. The first four are driven by tables,
 * where each row names an input and the exact result. The decryption rows make their own cipher
 * text with encryptBlock and filled, so the helper is tested against OpenSSL and not against
 * itself. The other three set up real files or pictures, and the deletion test runs its call in a
 * child process.
 */
#include "globalparam.h"
#include "mftestsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One AES-128 block, as the service encrypts a verification code, in base64.
QString encryptBlock(const QByteArray &block, const QByteArray &key)
{
    // A short key is filled up with zero bytes and a long one cut at 16: "k1" becomes two
    // characters and 14 zeros.
    unsigned char keyBuf[16] = {0};
    memcpy(keyBuf, key.constData(), size_t(qMin(key.size(), 16)));
    // Larger than the 16 bytes used, as the cipher call may need up to a block more room than its
    // input.
    unsigned char out[32] = {0};
    int len = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, keyBuf, nullptr);
    // With padding off, 16 bytes in give 16 bytes out and no final call is needed. The block must
    // already be full, which filled() sees to.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out, &len, reinterpret_cast<const unsigned char *>(block.constData()), 16);
    EVP_CIPHER_CTX_free(ctx);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), 16).toBase64());
}

// The text may have 16 bytes at most; "AB12CD34" gets 8 fill bytes.
QByteArray filled(const QByteArray &text, char fill)
{
    return text + QByteArray(16 - text.size(), fill);
}

void touch(const QString &path)
{
    QFile f(path);
    // A failure here is recorded but leaves only this helper, not the test that called it.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

class TestGlobalParam : public QObject
{
    Q_OBJECT
private slots:
    void verStrToInt_data();
    void verStrToInt();
    void compareVer_data();
    void compareVer();
    void fileSizeToStr_data();
    void fileSizeToStr();
    void aesDecrypt_data();
    void aesDecrypt();
    void configIni();
    void deleDirEndsWithAnUndeletableEntry();
    void maskPixmap();
};

void TestGlobalParam::verStrToInt_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("number");
    // Parts after the first take at least two digits and missing ones count as 00: 2, 06, 01 gives
    // 20601, and a fourth part makes it 2060100.
    QTest::newRow("2.6.1") << "2.6.1" << 3 << 20601;
    QTest::newRow("2.6.1, 4 parts") << "2.6.1" << 4 << 2060100;
    QTest::newRow("2.6") << "2.6" << 3 << 20600;
    QTest::newRow("2.12.1") << "2.12.1" << 3 << 21201;
    // The digits are joined, not added up: 2, 123, 01 gives 212301, where sums of hundreds would
    // give 32301.
    QTest::newRow("2.123.1") << "2.123.1" << 3 << 212301;
    QTest::newRow("2..1: empty part is one 0") << "2..1" << 3 << 2001;
    QTest::newRow("2.6. trailing dot") << "2.6." << 3 << 20600;
    QTest::newRow(".5 taken whole") << ".5" << 3 << 0;
    QTest::newRow("empty") << "" << 3 << 0;
    QTest::newRow("letters") << "2.a.1" << 3 << 0;
    // Joined, this is 2147483648, one more than an int holds, so the result is 0.
    QTest::newRow("overflow") << "21.47.48.36.48" << 5 << 0;
    QTest::newRow("six parts") << "1.0.0.0.0.1" << 6 << 0;
}

void TestGlobalParam::verStrToInt()
{
    QFETCH(QString, version);
    QFETCH(int, parts);
    QFETCH(int, number);
    QCOMPARE(CGlobalParam::verStrToInt(version, parts), number);
}

void TestGlobalParam::compareVer_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("result");
    // Results: 1 the text is lower, 2 it is higher, 3 both are the same, 4 there is nothing to
    // compare.
    QTest::newRow("number 0") << 0 << "2.6.1" << 4;
    QTest::newRow("empty text") << 20601 << "" << 4;
    QTest::newRow("same") << 20601 << "2.6.1" << 3;
    QTest::newRow("text lower") << 20601 << "2.6" << 1;
    // The short text is filled up before comparing: 20700 is above 20601, while a bare 207 would
    // be below it.
    QTest::newRow("text higher") << 20601 << "2.7" << 2;
    QTest::newRow("text higher, same parts") << 20601 << "2.6.2" << 2;
}

void TestGlobalParam::compareVer()
{
    QFETCH(int, number);
    QFETCH(QString, version);
    QFETCH(int, result);
    QCOMPARE(CGlobalParam::compareVer(number, version), result);
}

void TestGlobalParam::fileSizeToStr_data()
{
    QTest::addColumn<int>("kb");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0.00MB";
    QTest::newRow("512") << 512 << "0.50MB";
    QTest::newRow("1536") << 1536 << "1.50MB";
    // The unit is chosen before rounding: 1048575 / 1024 is 1023.999, which stays in MB and rounds
    // to 1024.00.
    QTest::newRow("just below a GB") << 1048575 << "1024.00MB";
    QTest::newRow("one GB") << 1048576 << "1.00GB";
    QTest::newRow("no group separators") << 3 * 1048576 + 524288 << "3.50GB";
}

void TestGlobalParam::fileSizeToStr()
{
    QFETCH(int, kb);
    QFETCH(QString, text);
    QCOMPARE(CGlobalParam::fileSizeToStr(kb), text);
}

void TestGlobalParam::aesDecrypt_data()
{
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("plain");
    const QByteArray key("QvKey0123456789a");
    QTest::newRow("8 characters filled with 0x08")
        << encryptBlock(filled("AB12CD34", '\x08'), key) << QString(key) << QByteArray("AB12CD34");
    QTest::newRow("6 characters filled with 0x0A")
        << encryptBlock(filled("K7Q2ZP", '\x0a'), key) << QString(key) << QByteArray("K7Q2ZP");
    // The text holds a 0x0A at its third place; cutting there would leave just "AB".
    QTest::newRow("0x08 wins over an earlier 0x0A")
        << encryptBlock(filled("AB\nCD", '\x08'), key) << QString(key) << QByteArray("AB\nCD");
    QTest::newRow("short key zero-filled")
        << encryptBlock(filled("K7Q2ZP", '\x0a'), "k1") << QStringLiteral("k1") << QByteArray("K7Q2ZP");
    QTest::newRow("empty key") << encryptBlock(filled("K7Q2ZP", '\x0a'), QByteArray()) << QString() << QByteArray();
    QTest::newRow("empty text") << QString() << QString(key) << QByteArray();
    // Eight base64 characters hold at most 6 bytes, short of the 16 a block needs.
    QTest::newRow("under one block") << QStringLiteral("QUJDREVG") << QString(key) << QByteArray();
}

void TestGlobalParam::aesDecrypt()
{
    QFETCH(QString, cipher);
    QFETCH(QString, key);
    QFETCH(QByteArray, plain);
    QCOMPARE(CGlobalParam::aesDecrypt(cipher, key), plain);
}

void TestGlobalParam::configIni()
{
    mftest::writeConfig({});
    QCOMPARE(CGlobalParam::GetCfgValue(QStringLiteral("Login/ServUrl"), QStringLiteral("https://default")).toString(),
             QStringLiteral("https://default"));
    // The file changes between two lookups of the same key, so a value kept from the first would
    // fail here.
    mftest::writeConfig({{QStringLiteral("Login/ServUrl"), QStringLiteral("https://api.example.test")}});
    QCOMPARE(CGlobalParam::GetCfgValue(QStringLiteral("Login/ServUrl"), QStringLiteral("https://default")).toString(),
             QStringLiteral("https://api.example.test"));
    QCOMPARE(CGlobalParam::g_strCfgPath, mftest::configPath());
    QFile::remove(mftest::configPath());
}

// root/f1, root/A/f2, root/A/B/C/f3 with C not writable: B can never be
// removed, and its folder must not list it again for ever. The walk runs in
// a child (as nobody when the test runs as root, who may write anything), so
// that a walk that never ends fails the test instead of hanging it.
void TestGlobalParam::deleDirEndsWithAnUndeletableEntry()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.path() + QStringLiteral("/victim");
    const QString a = root + QStringLiteral("/A");
    const QString b = a + QStringLiteral("/B");
    const QString c = b + QStringLiteral("/C");
    QVERIFY(QDir().mkpath(c));
    touch(root + QStringLiteral("/f1"));
    touch(a + QStringLiteral("/f2"));
    touch(c + QStringLiteral("/f3"));
    // Deleting f3 needs write permission on C, not on f3 itself.
    QVERIFY(chmod(QFile::encodeName(c).constData(), 0555) == 0);

    const bool asRoot = geteuid() == 0;
    const uid_t nobody = 65534;
    if (asRoot) {
        // C and f3 are left out and stay root's, so the child cannot write there. The temporary
        // folder is included because only its owner may enter it.
        for (const QString &path : {tmp.path(), root, a, b, root + QStringLiteral("/f1"), a + QStringLiteral("/f2")})
            QVERIFY(chown(QFile::encodeName(path).constData(), nobody, nobody) == 0);
    }

    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        // The group goes first: once the user is no longer root, it could not be changed. Exit
        // code 3 tells this failure from deleDir's 0 and 1.
        if (asRoot && (setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(3);
        _exit(CGlobalParam::deleDir(root) ? 0 : 1);
    }
    int status = 0;
    QElapsedTimer clock;
    clock.start();
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (clock.elapsed() > 10000) {
            kill(pid, SIGKILL);
            // Reaps the killed child, so that no zombie is left.
            waitpid(pid, &status, 0);
            QFAIL("deleDir did not end");
        }
        QTest::qWait(20);
    }
    QVERIFY(WIFEXITED(status));
    // deleDir reports success even though B and C remain.
    QCOMPARE(WEXITSTATUS(status), 0);

    QVERIFY(!QFile::exists(root + QStringLiteral("/f1")));
    QVERIFY(!QFile::exists(a + QStringLiteral("/f2")));
    QVERIFY(QFile::exists(c + QStringLiteral("/f3")));
    QVERIFY(!CGlobalParam::deleDir(QString()));
    // Gives C its write permission back so that the temporary folder can be removed.
    chmod(QFile::encodeName(c).constData(), 0755);
}

void TestGlobalParam::maskPixmap()
{
    QVERIFY(CGlobalParam::getMaskPixmap(QPixmap(), 20).isNull());
    QPixmap red(64, 32);
    red.fill(Qt::red);
    const QImage masked = CGlobalParam::getMaskPixmap(red, 20).toImage();
    // The side is twice the radius of 20, whatever the 64 x 32 source measures.
    QCOMPARE(masked.size(), QSize(40, 40));
    // The disc keeps the picture, the corners are cut away.
    QCOMPARE(masked.pixelColor(20, 20), QColor(Qt::red));
    // This pixel lies about 26 from the centre, outside the radius of 20.
    QCOMPARE(masked.pixelColor(1, 1).alpha(), 0);
}

QTEST_MAIN(TestGlobalParam)
#include "tst_mf_globalparam.moc"
