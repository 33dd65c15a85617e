/*
 * Pins the return codes of two C-style helpers: one writes a text signature into the caller's
 * buffer, the other tells whether a path can be reached. Both answer 0 on success and -1 on
 * refusal.
 */
#include "boardmark.h"
#include "qrt.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestBoardmarkQrt : public QObject
{
    Q_OBJECT
private slots:
    void signatureIsStableAndShort();
    void accessFile();
};

void TestBoardmarkQrt::signatureIsStableAndShort()
{
    char a[128] = {0}, b[128] = {0};
    QCOMPARE(HD_GetHDSign(a, sizeof a), 0);
    QCOMPARE(HD_GetHDSign(b, sizeof b), 0);
    QCOMPARE(QByteArray(a), QByteArray(b));
    QVERIFY(strlen(a) > 0 && strlen(a) < 128);
    // It ends up in file names.
    for (const char* p = a; *p; ++p)
        QVERIFY(isalnum(static_cast<unsigned char>(*p)));
    // Only the refusal counts here: the buffer is never read, so it may stay uninitialised.
    char tiny[8];
    QCOMPARE(HD_GetHDSign(tiny, sizeof tiny), -1);
}

void TestBoardmarkQrt::accessFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.txt");
    QCOMPARE(QRT_AccessFile(path.toUtf8().constData(), 0), -1);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // The same path gave -1 before the file was made.
    QCOMPARE(QRT_AccessFile(path.toUtf8().constData(), 0), 0);
    QCOMPARE(QRT_AccessFile("", 0), -1);
    QCOMPARE(QRT_AccessFile(nullptr, 0), -1);
}

QTEST_GUILESS_MAIN(TestBoardmarkQrt)
#include "tst_boardmark_qrt.moc"
