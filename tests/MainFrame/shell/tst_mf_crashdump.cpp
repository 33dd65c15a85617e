// Crash dumps of the launcher: a child installs the handler and crashes. In
// a system package's program folder the dump goes to the user's state folder.

#include "boardmark.h"
#include "testpaths.h"
#include "crashhandler.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The buffer starts zeroed, so the text ends at the first byte the call leaves untouched.
// dumpName() appends this to the expected file name, so parent and child must run on the same
// machine.
QString signature()
{
    char sign[128] = {0};
    HD_GetHDSign(sign, sizeof sign);
    return QString::fromLatin1(sign);
}

} // namespace

class TestCrashDump : public QObject
{
    Q_OBJECT
private slots:
    void productVersionText_data();
    void productVersionText();
    void dumpName_data();
    void dumpName();
};

void TestCrashDump::productVersionText_data()
{
    QTest::addColumn<QByteArray>("resource");
    QTest::addColumn<QString>("text");
    QTest::newRow("dots") << QByteArray("1.0.3.7") << "1.0.3.7";
    QTest::newRow("blanks and tabs removed") << QByteArray("2, 6,\t1, 0") << "2,6,1,0";
    // A default QByteArray is null, not merely empty. The test turns it into a null pointer,
    // because constData() would give a pointer to an empty string instead.
    QTest::newRow("none") << QByteArray() << "0, 0, 0, 0";
}

void TestCrashDump::productVersionText()
{
    QFETCH(QByteArray, resource);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(ProductVersionText(resource.isNull() ? nullptr : resource.constData())), text);
}

void TestCrashDump::dumpName_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("systemPackage");
    QTest::newRow("1.0.3.7") << "1.0.3.7" << "segv" << "QvTavloClient_1-0-3-7_" << false;
    // The expected name is the default text "0, 0, 0, 0" with each comma turned into "-" and each
    // blank into "_", then a closing "_": "0-_0-_0-_0_".
    QTest::newRow("default version, two threads crash: one dump") << "-" << "twothreads"
                                                                  << "QvTavloClient_0-_0-_0-_0_" << false;
    QTest::newRow("a system package's folder") << "1.0.3.7" << "segv" << "QvTavloClient_1-0-3-7_" << true;
}

void TestCrashDump::dumpName()
{
    QFETCH(QString, version);
    QFETCH(QString, mode);
    QFETCH(QString, name);
    QFETCH(bool, systemPackage);

    QTemporaryDir dir;
    // The dumps' folder: the program folder, or the user's state folder for
    // one the system's package manager owns.
    const QString dumps = systemPackage ? dir.filePath("state/QvTavlo") : dir.path();
    if (systemPackage) {
        QVERIFY(QDir(dir.path()).mkpath("dependConfig"));
        QFile mark(dir.filePath("dependConfig/SystemPackage"));
        QVERIFY(mark.open(QIODevice::WriteOnly));
    }
    // A copy in the temporary folder makes that folder the program folder, so each row starts
    // without dumps.
    const QString program = dir.filePath("QvTavloClient");
    QVERIFY(QFile::copy(tavloTestDir() + QStringLiteral("/MainFrame/mf_crashchild"), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile reporter(dir.filePath("CrashReporter"));
    QVERIFY(reporter.open(QIODevice::WriteOnly));
    reporter.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/reporter.log\"\n");
    // Closing flushes the script, and Linux refuses to execute a file still open for writing.
    reporter.close();
    QVERIFY(reporter.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", tavloBinDir());
    // Keeps the state folder inside the temporary one, away from the real user's.
    env.insert("XDG_STATE_HOME", dir.filePath("state"));
    child.setProcessEnvironment(env);
    child.start(program, {version, mode});
    QVERIFY(child.waitForFinished(20000));
    // The child must still die from its signal: a handler that ended it with exit() would fail
    // here.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const QString dumpName = name + signature() + ".dmp";
    // Comparing the whole list also catches a second dump, as two crashing threads could leave.
    QCOMPARE(QDir(dumps).entryList({"*.dmp"}, QDir::Files), QStringList{dumpName});
    if (systemPackage)
        QVERIFY(QDir(dir.path()).entryList({"*.dmp"}, QDir::Files).isEmpty());
    // The reporter is not this test's child and may outlive the crashed program, so its log is
    // polled for.
    QTRY_VERIFY(QFile::exists(dir.filePath("reporter.log")));
    QTest::qWait(300); // a second reporter would show up by now
    QFile log(dir.filePath("reporter.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), (dumps + "/" + dumpName + "\n").toLocal8Bit());
}

QTEST_GUILESS_MAIN(TestCrashDump)
#include "tst_mf_crashdump.moc"
