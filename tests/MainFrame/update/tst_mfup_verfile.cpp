// The installed versions in dependConfig/Version.xml: what the reader keeps of
// good, odd and damaged files, and how one application's version is written.

#include "mainframe.h"
#include "versionfilelock.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

// Each test writes a Version.xml beside the test program, loads it into a fresh MainFrame with
// readLocaVerInfo, and checks the maps or the file that chgVerXmlFile leaves. Most write tests
// check twice: in the same frame's map, or in the file's own XML, and through a second frame that
// reads from disk. The two can differ, so neither check replaces the other. The last two tests
// hold the file's lock from a thread and from another process while chgVerXmlFile runs.
class TestMfupVerfile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void reader_data();
    void reader();
    void changeEarlierEntry();
    void appendWhenNotInMap();
    void neverCreatesTheFile();
    void waitsForAnInstallOfVersionXml();
    void windowAnswersWhileAnotherProcessHoldsTheFile();

private:
    QString dir() const { return QCoreApplication::applicationDirPath() + "/dependConfig"; }
    QString file() const { return dir() + "/Version.xml"; }
    // init has removed the directory, so it must be made first: QFile creates a file but not its
    // parents. The text is flushed when f goes out of scope, so it is on disk when the caller goes
    // on. A failing QVERIFY here records the failure but returns from this helper only.
    void write(const QByteArray &text)
    {
        QDir().mkpath(dir());
        QFile f(file());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // An absent file and an empty one both give an empty array, so a caller that must tell them
    // apart asks QFile::exists.
    QByteArray read() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Qt Test runs this before each data row too, so a row never sees the file of the row before it,
// nor one left by an aborted run.
void TestMfupVerfile::init()
{
    QDir(dir()).removeRecursively();
}

void TestMfupVerfile::cleanup()
{
    QDir(dir()).removeRecursively();
}

using VerMap = QMap<int, QString>;

void TestMfupVerfile::reader_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QString>("launcher");
    QTest::addColumn<VerMap>("apps");
    // QString::toInt gives 0 for a missing attribute and for "x" as well as for "0", so these
    // three entries look alike as numbers. Id 6 goes for another reason: it has no version.
    QTest::newRow("ids 0 and missing ignored")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><v><mainframe ver=\"2.9.2\"/>"
                      "<appver app_id=\"0\" ver=\"1.0\"/><appver ver=\"1.1\"/><appver app_id=\"x\" ver=\"1.2\"/>"
                      "<appver app_id=\"5\" ver=\"3.0\"/><appver app_id=\"6\"/></v>")
        << "2.9.2" << VerMap{{5, "3.0"}};
    QTest::newRow("two entries for one id: the later")
        << QByteArray("<v><appver app_id=\"7\" ver=\"1.0\"/><appver app_id=\"7\" ver=\"2.0\"/></v>") << QString()
        << VerMap{{7, "2.0"}};
    // The text breaks off inside an attribute. What was read before the break stays, launcher
    // version included, so reading is not all or nothing. Writing is stricter: see
    // neverCreatesTheFile.
    QTest::newRow("damage after two entries")
        << QByteArray("<v><mainframe ver=\"1.2.3\"/><appver app_id=\"2\" ver=\"1.0\"/><appver app_id=\"3\" ver=\"1.1\"/>"
                      "<appver app_id=\"4\" ver=")
        << "1.2.3" << VerMap{{2, "1.0"}, {3, "1.1"}};
    // Entries count at any depth, and a mainframe element without "ver" gives the same empty
    // launcher version as no element.
    QTest::newRow("nested still found")
        << QByteArray("<v><group><appver app_id=\"9\" ver=\"9.1\"/></group><mainframe/></v>") << QString()
        << VerMap{{9, "9.1"}};
    QTest::newRow("no file") << QByteArray() << QString() << VerMap();
}

void TestMfupVerfile::reader()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, launcher);
    QFETCH(VerMap, apps);
    // The "no file" row must leave the file absent, not write an empty one.
    if (!content.isEmpty())
        write(content);
    auto frame = std::make_unique<MainFrame>();
    frame->readLocaVerInfo();
    QCOMPARE(frame->programDir(), QCoreApplication::applicationDirPath());
    QCOMPARE(frame->localVersion(), launcher);
    QCOMPARE(frame->localVersions(), apps);
}

void TestMfupVerfile::changeEarlierEntry()
{
    write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<v><mainframe ver=\"2.0\"/>"
          "<appver app_id=\"7\" ver=\"1.0\"/><other keep=\"1\"/><appver app_id=\"7\" ver=\"2.0\"/></v>");
    auto frame = std::make_unique<MainFrame>();
    frame->readLocaVerInfo();
    // The map holds 2.0 for id 7 here, taken from the later entry, but the write changes the first
    // entry in the file.
    QVERIFY(frame->chgVerXmlFile(7, "3.0"));
    QCOMPARE(frame->localVersions().value(7), QString("3.0"));
    const QByteArray text = read();
    QVERIFY(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY2(text.contains("\n    <appver"), text.constData()); // indentation 4
    QDomDocument doc;
    QVERIFY(doc.setContent(text));
    const QDomNodeList entries = doc.elementsByTagName("appver");
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toElement().attribute("ver"), QString("3.0"));
    QCOMPARE(entries.at(1).toElement().attribute("ver"), QString("2.0"));
    QCOMPARE(doc.elementsByTagName("other").at(0).toElement().attribute("keep"), QString("1"));
    QCOMPARE(doc.elementsByTagName("mainframe").at(0).toElement().attribute("ver"), QString("2.0"));
    // The same file read again.
    auto again = std::make_unique<MainFrame>();
    again->readLocaVerInfo();
    // The later entry was not touched and wins again on reading, so a new frame sees 2.0 although
    // the writing frame's map said 3.0.
    QCOMPARE(again->localVersions().value(7), QString("2.0"));
}

void TestMfupVerfile::appendWhenNotInMap()
{
    // The reader skipped the entry without "ver": a new one is appended last.
    write("<v><appver app_id=\"8\"/><mainframe ver=\"2.0\"/></v>");
    auto frame = std::make_unique<MainFrame>();
    frame->readLocaVerInfo();
    QVERIFY(frame->chgVerXmlFile(8, "1.5.0"));
    QDomDocument doc;
    QVERIFY(doc.setContent(read()));
    const QDomElement last = doc.documentElement().lastChildElement();
    QCOMPARE(last.tagName(), QString("appver"));
    QCOMPARE(last.attribute("app_id"), QString("8"));
    QCOMPARE(last.attribute("ver"), QString("1.5.0"));
    // The old entry without "ver" is still there beside the new one; it was not filled in.
    QCOMPARE(doc.elementsByTagName("appver").size(), 2);
    auto again = std::make_unique<MainFrame>();
    again->readLocaVerInfo();
    QCOMPARE(again->localVersions(), (VerMap{{8, "1.5.0"}}));
}

void TestMfupVerfile::neverCreatesTheFile()
{
    auto frame = std::make_unique<MainFrame>();
    frame->readLocaVerInfo();
    QVERIFY(!frame->chgVerXmlFile(4, "1.0"));
    QVERIFY(!QFile::exists(file()));
    // A damaged file is left as it is.
    write("<v><appver app_id=\"4\" ver=\"0.9\"/>");
    // The closing tag of v is missing, so the text is not well-formed XML. The write must fail
    // before it opens the file for truncation, or the byte comparison below would not hold.
    QVERIFY(!frame->chgVerXmlFile(4, "1.0"));
    QCOMPARE(read(), QByteArray("<v><appver app_id=\"4\" ver=\"0.9\"/>"));
}

void TestMfupVerfile::waitsForAnInstallOfVersionXml()
{
    write("<v><appver app_id=\"7\" ver=\"1.0\"/><appver app_id=\"8\" ver=\"1.0\"/></v>");
    auto frame = std::make_unique<MainFrame>();
    frame->readLocaVerInfo();
    // An install of application 8 holds the file: it read it, and swaps its
    // new copy in a moment later.
    QSemaphore held;
    const QString base = QCoreApplication::applicationDirPath();
    const QString path = file();
    QScopedPointer<QThread> install(QThread::create([&held, base, path] {
        // Declared before f, so destroyed after it: the new text is flushed and closed before the
        // lock is let go.
        CVersionFileLock lock(base);
        held.release();
        QThread::msleep(300);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write("<v><appver app_id=\"7\" ver=\"1.0\"/><appver app_id=\"8\" ver=\"2.0\"/></v>");
    }));
    install->start();
    // Without this wait the write below could get the lock first, and the thread would then
    // overwrite its 3.0 with 1.0.
    QVERIFY(held.tryAcquire(1, 10000));
    QVERIFY(frame->chgVerXmlFile(7, "3.0"));
    QVERIFY(install->wait(10000));
    auto again = std::make_unique<MainFrame>();
    again->readLocaVerInfo();
    // Both changes survive only if chgVerXmlFile reads the file after it has the lock. A copy read
    // before the wait would put application 8 back to 1.0.
    QCOMPARE(again->localVersions(), (VerMap{{7, "3.0"}, {8, "2.0"}}));
}

// Another process holds the file's lock: the write waits for it without
// stopping the window, whose own timer is what lets the holder go.
void TestMfupVerfile::windowAnswersWhileAnotherProcessHoldsTheFile()
{
    write("<v><appver app_id=\"7\" ver=\"1.0\"/></v>");
    auto frame = std::make_unique<MainFrame>();
    frame->readLocaVerInfo();
    const QString lock = QCoreApplication::applicationDirPath() + "/" + CVersionFileLock::lockFileRel();
    // flock creates the lock file if need be, but not its directory.
    QVERIFY(QDir().mkpath(QFileInfo(lock).path()));
    QProcess holder;
    // The shell starts only once flock has the lock, so "held" proves the lock is taken. It then
    // keeps it until a line or the end of input arrives.
    holder.start("flock", {"-x", lock, "sh", "-c", "echo held; read line"});
    QVERIFY2(holder.waitForStarted(10000), "flock (util-linux) is missing");
    QByteArray said;
    // Each read drains the pipe, so the pieces are collected in case the word arrives split.
    QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()).contains("held"), 10000);

    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    bool released = false;
    // This fires only if events are handled during chgVerXmlFile. A wait that blocked this thread
    // would never release the lock it is waiting for.
    QTimer::singleShot(400, [&] {
        released = true;
        holder.write("\n");
        holder.closeWriteChannel();
    });
    QVERIFY(frame->chgVerXmlFile(7, "3.0"));
    QVERIFY(released);
    // About 40 ticks fit into 400 ms at 10 ms each; asking for 3 leaves room for a slow machine.
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    QTRY_COMPARE_WITH_TIMEOUT(holder.state(), QProcess::NotRunning, 10000);
    QCOMPARE(frame->localVersions().value(7), QString("3.0"));
    auto again = std::make_unique<MainFrame>();
    again->readLocaVerInfo();
    QCOMPARE(again->localVersions().value(7), QString("3.0"));
}

QTEST_MAIN(TestMfupVerfile)
#include "tst_mfup_verfile.moc"
