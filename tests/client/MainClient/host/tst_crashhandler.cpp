/*
 * Runs a copy of the crashchild program in a fresh folder for each row, lets it crash in the way
 * the row names, and checks what is left: one dump, one line on standard error and, if a
 * CrashReporter lies beside the program, one start of it. The crash needs a separate process
 * because the signal ends whoever raises it. The row supplies both the prefix given to the child
 * and the dump name expected from it. Two marker strings go in through the environment and the
 * arguments and must not turn up in the dump.
 */
#include "boardmark.h"
#include "testpaths.h"
#include "crashhandler.h"
#include "tavloversion.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>

namespace {

// Appends its first argument to a log in the script's own folder. Appending makes a second start
// visible as a second line.
const char kReporterScript[] = "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/reporter.log\"\n";
const char kSecretEnv[] = "tok-env-5f1e-SECRET";
const char kSecretArg[] = "tok-arg-77aa-SECRET";

// The test process computes this itself and expects the child to use the same text in its dump
// name. The buffer starts zeroed, and the string ends at the first zero.
QString Signature()
{
    char sign[128] = {0};
    HD_GetHDSign(sign, sizeof sign);
    return QString::fromLatin1(sign);
}

} // namespace

// A child program installs the handler and crashes on purpose.
class TestCrashHandler : public QObject
{
    Q_OBJECT
private slots:
    void productVersion();
    void crash_data();
    void crash();
};

void TestCrashHandler::productVersion()
{
    // The reported version is the macro's text with every blank removed, so "1, 2" would become
    // "1,2".
    QCOMPARE(QString::fromStdString(GetProductVersion()), QString::fromLatin1(TAVLO_PRODUCT_VERSION).remove(' '));
}

void TestCrashHandler::crash_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("reporter");
    QTest::addColumn<bool>("oldDump");
    QTest::addColumn<QString>("name"); // dump name before the signature

    const QString host = QStringLiteral("QvMonitor_") + QString::fromStdString(GetProductVersion());
    // Works on a copy, since the child must get the prefix with its dots. A prefix "QvMonitor_1.2"
    // would give "QvMonitor_1-2_", and the signature follows the last underscore.
    const QString hostName = QString(host).replace('.', '-') + '_';
    QTest::newRow("segv") << "segv" << host << int(SIGSEGV) << true << false << hostName;
    QTest::newRow("abort") << "abort" << host << int(SIGABRT) << true << false << hostName;
    QTest::newRow("fpe") << "fpe" << host << int(SIGFPE) << true << false << hostName;
    QTest::newRow("ill") << "ill" << host << int(SIGILL) << true << false << hostName;
    QTest::newRow("bus") << "bus" << host << int(SIGBUS) << true << false << hostName;
    QTest::newRow("stack overflow") << "overflow" << host << int(SIGSEGV) << true << false << hostName;
    QTest::newRow("two threads at once: one dump, one reporter")
        << "twothreads" << host << int(SIGSEGV) << true << false << hostName;
    // Each comma becomes a dash and each blank an underscore, so "0, 0" turns into "0-_0".
    QTest::newRow("blanks and commas") << "segv" << "QvMonitor_0, 0, 0, 0" << int(SIGSEGV) << true << false
                                       << "QvMonitor_0-_0-_0-_0_";
    QTest::newRow("old dump replaced") << "abort" << host << int(SIGABRT) << true << true << hostName;
    QTest::newRow("no reporter") << "segv" << host << int(SIGSEGV) << false << false << hostName;
}

void TestCrashHandler::crash()
{
    QFETCH(QString, mode);
    QFETCH(QString, prefix);
    QFETCH(int, signal);
    QFETCH(bool, reporter);
    QFETCH(bool, oldDump);
    QFETCH(QString, name);

    // The dump goes beside the program: run a copy in a folder of its own.
    QTemporaryDir dir;
    const QString program = dir.filePath("Dazozid");
    QVERIFY(QFile::copy(tavloTestDir() + QStringLiteral("/crashchild"), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (reporter) {
        QFile script(dir.filePath("CrashReporter"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(kReporterScript);
        // Closing flushes the script and ends write access; Linux refuses to execute a file that
        // is still open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QString dumpName = name + Signature() + ".dmp";
    const QString dumpPath = dir.filePath(dumpName);
    if (oldDump) {
        QFile old(dumpPath);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old dump");
        old.close();
        // Mode 0604 is wider than the 0600 checked later, so this row also proves that a replaced
        // dump doesn't keep the old file's permissions.
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The copy runs outside the build folder, so the loader is told where to find the shared
    // libraries.
    env.insert("LD_LIBRARY_PATH", tavloBinDir());
    env.insert("TAVLO_TEST_SECRET", kSecretEnv);
    child.setProcessEnvironment(env);
    child.start(program, {prefix, mode, QString("Token=") + kSecretArg});
    QVERIFY(child.waitForFinished(20000));
    // The handler must still let the process die by a signal; a normal exit after writing the dump
    // would fail here.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const QStringList dumps = QDir(dir.path()).entryList({"*.dmp"}, QDir::Files);
    // Comparing the whole list checks the name and also rules out a second dump, which matters for
    // the row with two threads.
    QCOMPARE(dumps, QStringList{dumpName});
    struct stat st;
    QCOMPARE(stat(QFile::encodeName(dumpPath).constData(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission and special bits.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QFile dump(dumpPath);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QByteArray content = dump.readAll();
    QVERIFY(content.startsWith("TAVLO-CRASHDUMP 1\nsignal " + QByteArray::number(signal) + "\n"));
    QVERIFY(content.contains("\nmaps\n"));
    QVERIFY(!content.contains(kSecretEnv));
    QVERIFY(!content.contains(kSecretArg));

    // The one line the handler prints names the file, not the folder.
    const QByteArray err = child.readAllStandardError();
    QCOMPARE(err.count("crash dump written: "), 1);
    QVERIFY(err.contains("crash dump written: " + dumpName.toLocal8Bit() + "\n"));
    QVERIFY(!err.contains(dir.path().toLocal8Bit()));

    const QString log = dir.filePath("reporter.log");
    if (!reporter) {
        // A reporter may start after the child has ended, so its absence only means something
        // after a pause.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(log));
        return;
    }
    QTRY_VERIFY(QFile::exists(log));
    QTest::qWait(300); // a second start would show up by now
    QFile started(log);
    QVERIFY(started.open(QIODevice::ReadOnly));
    // The reporter gets the full path, while standard error shows just the file name. Equality
    // with a single line also proves a single start.
    QCOMPARE(started.readAll(), (dumpPath + "\n").toLocal8Bit());
}

QTEST_GUILESS_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
