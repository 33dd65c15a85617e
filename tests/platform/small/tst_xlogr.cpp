/*
 * Exercises the logger's free functions and its masking helpers. The log tests share one path:
 * point the logger at a fresh temporary folder, set the minimum level, write, flush, then read
 * back the file it reports as current. Folder and level outlive a single call, so each log test
 * sets both before writing. The masking tests check returned text and read no log.
 */
#include "xlogr.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

class TestXlogr : public QObject
{
    Q_OBJECT
private slots:
    void linesFromManyThreadsArriveWhole();
    void levelFilter();
    void maskSecrets_data();
    void maskSecrets();
    void maskShowsLengthOnly();
};

// An unreadable file gives an empty list, so a missing log fails the callers' line counts.
static QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

void TestXlogr::linesFromManyThreadsArriveWhole()
{
    QTemporaryDir dir;
    xlogr_SetLogDir(dir.path().toUtf8().constData());
    xlogr_SetMinLevel(2);
    constexpr int kThreads = 8, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                xlogr_Print(3, "LiveWall", "<%d>\t<%s>,thread %d line %d 中文", __LINE__, "T::run", t, i);
        });
    }
    for (auto& th : threads)
        th.join();
    // Joining comes first so that no thread is still writing when the flush runs and the file is
    // read.
    xlogr_Flush();
    const QString path = QString::fromUtf8(xlogr_CurrentFile());
    QVERIFY(path.startsWith(dir.path()));
    const QStringList lines = readLines(path);
    // 8 threads times 500 lines makes 4000; a lost, merged or split line changes the count.
    QCOMPARE(lines.size(), kThreads * kLines);
    for (const QString& line : lines) {
        QVERIFY2(line.contains("[3] [LiveWall]"), qPrintable(line));
        // The non-ASCII text ends the format string, so a line cut short or run into another fails
        // here.
        QVERIFY2(line.endsWith(QStringLiteral("中文")), qPrintable(line));
    }
    // Passes only if neither the group nor others may read the log.
    QCOMPARE(QFile(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

void TestXlogr::levelFilter()
{
    QTemporaryDir dir;
    xlogr_SetLogDir(dir.path().toUtf8().constData());
    xlogr_SetMinLevel(4);
    xlogr_PrintText(3, "MainClient", "dropped");
    xlogr_PrintText(5, "MainClient", "kept");
    xlogr_Flush();
    xlogr_SetMinLevel(2);
    const QStringList lines = readLines(QString::fromUtf8(xlogr_CurrentFile()));
    // A failed comparison returns from the test, so first() below never sees an empty list.
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith("kept"));
}

// The secrets end differently: at a quote, comma, ampersand or space. The text in "kept" must
// survive the masking.
void TestXlogr::maskSecrets_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("kept");
    QTest::newRow("json token") << R"({"code":"200","data":{"token":"abc.def","name":"x"}})" << "abc.def" << R"("name":"x")";
    QTest::newRow("json refresh token spaced") << R"({"refreshToken" : "r-123", "id": 7})" << "r-123" << R"("id": 7)";
    QTest::newRow("json number secret") << R"({"validateCode":123456,"ok":1})" << "123456" << R"("ok":1)";
    QTest::newRow("form password") << "account=bob&password=p%40ss&clientType=4" << "p%40ss" << "clientType=4";
    QTest::newRow("query access token") << "/api/x?accessToken=at9&deviceSerial=D1" << "at9" << "deviceSerial=D1";
    QTest::newRow("command line item") << "Token=tok1 Phone=138" << "tok1" << "Phone=138";
    QTest::newRow("aes key") << R"({"AesKey":"k1k1k1"})" << "k1k1k1" << "AesKey";
}

void TestXlogr::maskSecrets()
{
    QFETCH(QString, input);
    QFETCH(QString, secret);
    QFETCH(QString, kept);
    const QString out = QString::fromStdString(xlogr::maskSecrets(input.toStdString()));
    QVERIFY2(!out.contains(secret), qPrintable(out));
    QVERIFY2(out.contains(kept), qPrintable(out));
    QVERIFY2(out.contains("<masked:"), qPrintable(out));
}

void TestXlogr::maskShowsLengthOnly()
{
    QCOMPARE(QString::fromStdString(xlogr::masked("secret")), QStringLiteral("<masked:6>"));
    QCOMPARE(QString::fromStdString(xlogr::masked("")), QStringLiteral("<empty>"));
    char small[4];
    xlogr_Mask("abcdef", small, sizeof small);
    // Three characters and the terminating null fill the four bytes.
    QCOMPARE(strlen(small), size_t(3));
}

QTEST_GUILESS_MAIN(TestXlogr)
#include "tst_xlogr.moc"
