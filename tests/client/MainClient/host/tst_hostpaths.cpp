/*
 * Checks the path helpers against a table of inputs and the real program path, and CSysInfo
 * against a scripted version source. The fake counts its calls, so the tests see not only which
 * version is returned but also whether a second request asks the source again. The last test lets
 * CSysInfo use its default source and compares the result with uname.
 */
#include "hostpaths.h"
#include "sysinfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/utsname.h>

namespace {

// Answers from a script and counts the questions.
class CFakeOsVersion : public COsVersionSource
{
public:
    // CSysInfo takes this object over through a unique_ptr, so the count lives in the test, is
    // reached by pointer and must outlive the CSysInfo.
    CFakeOsVersion(bool kernelOk, bool releaseOk, int* calls)
        : m_kernelOk(kernelOk), m_releaseOk(releaseOk), m_calls(calls)
    {
    }
    bool KernelVersion(int* major, int* minor) override
    {
        ++*m_calls;
        *major = 6;
        *minor = 1;
        // The numbers are written even when the answer is false, so a caller that ignored the
        // result would report 6.1 and fail the rows that expect something else.
        return m_kernelOk;
    }
    bool ReleaseVersion(int* major, int* minor) override
    {
        ++*m_calls;
        *major = 12;
        *minor = 0;
        return m_releaseOk;
    }

private:
    bool m_kernelOk, m_releaseOk;
    int* m_calls;
};

} // namespace

// Path helpers and the OS version of the host.
class TestHostPaths : public QObject
{
    Q_OBJECT
private slots:
    void normalizePath_data();
    void normalizePath();
    void exePaths();
    void fileExists();
    void osVersion_data();
    void osVersion();
    void osVersionOfThisSystem();
};

void TestHostPaths::normalizePath_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("backslashes") << "C:\\Program Files\\Qv\\" << "C:/Program Files/Qv";
    QTest::newRow("doubled separators") << "/opt//qv///bin/" << "/opt/qv/bin";
    QTest::newRow("dot segments") << "/opt/./qv/././bin" << "/opt/qv/bin";
    QTest::newRow("leading ./") << "./module/Dazozid" << "module/Dazozid";
    QTest::newRow("trailing /.") << "/opt/qv/." << "/opt/qv";
    // A trailing separator is removed except where it belongs to the root: / and C:/ keep theirs.
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("root dot") << "/." << "/";
    QTest::newRow("drive root") << "C:\\" << "C:/";
    QTest::newRow("drive root dot") << "C:/." << "C:/";
    // The backslashes up to the share name stay as they are; only the rest is converted, so dir
    // follows a forward slash.
    QTest::newRow("server part kept") << "\\\\server\\share\\dir\\" << "\\\\server\\share/dir";
    QTest::newRow("server only") << "\\\\server" << "\\\\server";
    QTest::newRow("empty") << "" << "";
}

void TestHostPaths::normalizePath()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(QString::fromStdString(NormalizePath(in.toLocal8Bit().constData())), out);
    QCOMPARE(NormalizePath(nullptr), std::string());
}

void TestHostPaths::exePaths()
{
    QCOMPARE(QString::fromStdString(GetExeFilePath()), QCoreApplication::applicationFilePath());
    QCOMPARE(QString::fromStdString(GetExeDir()), QCoreApplication::applicationDirPath());
}

void TestHostPaths::fileExists()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("LoginHistory.xml");
    QVERIFY(!IsFileExist(file.toLocal8Bit().constData()));
    // The temporary QFile closes at the end of the statement and leaves an empty file, which is
    // enough here.
    QFile(file).open(QIODevice::WriteOnly);
    QVERIFY(IsFileExist(file.toLocal8Bit().constData()));
    QVERIFY(!IsFileExist(nullptr));
}

void TestHostPaths::osVersion_data()
{
    QTest::addColumn<bool>("kernelOk");
    QTest::addColumn<bool>("releaseOk");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("callsFirst");
    QTest::addColumn<int>("callsSecond"); // questions after a second GetOSVersion
    QTest::newRow("kernel") << true << true << "6.1" << 1 << 1;
    QTest::newRow("release when the kernel gives none") << false << true << "12.0" << 2 << 2;
    // The counts are running totals. A version once found is kept and the count stands still; an
    // empty result is not, so two questions for each of two calls make 4.
    QTest::newRow("none: empty, asked again") << false << false << "" << 2 << 4;
}

void TestHostPaths::osVersion()
{
    QFETCH(bool, kernelOk);
    QFETCH(bool, releaseOk);
    QFETCH(QString, version);
    QFETCH(int, callsFirst);
    QFETCH(int, callsSecond);
    int calls = 0;
    CSysInfo info(std::unique_ptr<COsVersionSource>(new CFakeOsVersion(kernelOk, releaseOk, &calls)));
    QCOMPARE(info.GetOSVersion(), version);
    QCOMPARE(calls, callsFirst);
    QCOMPARE(info.GetOSVersion(), version);
    QCOMPARE(calls, callsSecond);
}

void TestHostPaths::osVersionOfThisSystem()
{
    struct utsname u;
    QCOMPARE(uname(&u), 0);
    const QStringList parts = QString::fromLatin1(u.release).split('.');
    CSysInfo info;
    // A release such as 6.1.0 gives 6.1. Going through toInt turns a missing or non-numeric second
    // part into 0.
    QCOMPARE(info.GetOSVersion(), parts.value(0) + "." + QString::number(parts.value(1).toInt()));
}

QTEST_GUILESS_MAIN(TestHostPaths)
#include "tst_hostpaths.moc"
