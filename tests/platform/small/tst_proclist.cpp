// Starting a program detached: it runs outside this process's family and
// holds none of this process's open files, so a pipe this process leaves
// open to a helper still reaches its end when this process closes its side.

#include "proclist.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

class TestProclist : public QObject
{
    Q_OBJECT
private slots:
    void detachedHoldsNoOpenFile();
    void missingProgram();
};

void TestProclist::detachedHoldsNoOpenFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    int channel[2];
    QVERIFY(pipe(channel) == 0); // inheritable, as a helper's channel may be
    const QString out = dir.filePath("ppid");
    QVERIFY(proclist::startDetachedAlone("/bin/sh", {"-c", "echo $PPID > \"$0\"; exec sleep 3 < /dev/null > /dev/null 2>&1", out}));
    close(channel[1]);
    // The only writer left would be the started program: none, so the reader
    // sees the end at once.
    pollfd p{channel[0], POLLIN, 0};
    QCOMPARE(poll(&p, 1, 1500), 1);
    char byte;
    QCOMPARE(read(channel[0], &byte, 1), ssize_t(0));
    close(channel[0]);
    // Not a child of this process.
    QTRY_VERIFY(QFile(out).size() > 0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const qint64 parent = f.readAll().trimmed().toLongLong();
    QVERIFY(parent > 0);
    QVERIFY(parent != qint64(getpid()));
}

void TestProclist::missingProgram()
{
    QVERIFY(!proclist::startDetachedAlone("/nonexistent/program", {}));
}

QTEST_GUILESS_MAIN(TestProclist)
#include "tst_proclist.moc"
