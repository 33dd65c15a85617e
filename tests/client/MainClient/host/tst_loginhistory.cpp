/*
 * Exercises the read-only login history by writing small XML files to the path the class itself
 * reports and loading them back through a CLoginHistory. Tests that only read the lists build the
 * object after the file is in place and call no LoadHistory, so the content must come in without
 * it. The removal in init, which Qt Test runs before each test function and data row, keeps one
 * test's file from reaching the next. Passwords are encrypted here with the same cipher module, so
 * decryption on request can be compared with a known plain text.
 */
#include "ciphrel.h"
#include "loginhistory.h"
#include "xlogr.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

namespace {

// Gives the cipher's output as text, or an empty string on failure, which the caller checks. The
// zeroed buffer ends the text, and the conversion on return stops at the first zero byte.
std::string Encrypt(const char* plain)
{
    char out[512] = {0};
    if (EncryptByAES(plain, static_cast<int>(strlen(plain)), nullptr, 0, 0, 0, out, sizeof out) != 0)
        return std::string();
    return out;
}

// Both %1 take the number and %2 the password: UserXml(1, secret) gives username u1 and
// relativeurl /r1. The password goes in without XML escaping, so it must hold no markup
// characters.
QByteArray UserXml(int i, const std::string& password)
{
    return QStringLiteral("  <user username=\"u%1\" password=\"%2\" relativeurl=\"/r%1\" usertype=\"1\" "
                          "autologin=\"0\"/>\r\n")
        .arg(i)
        .arg(QString::fromStdString(password))
        .toUtf8();
}

} // namespace

// The host's read-only login history beside its program. This test program
// lies in a folder of its own, so the file it writes there is its own.
class TestLoginHistory : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();
    void pathIsBesideTheProgram();
    void missingFile();
    void loadsAndDecryptsOnRequest();
    void limitsToFifty();
    void serverListAfterUserList_data();
    void serverListAfterUserList();
    void malformedFileGivesWhatParsed();

private:
    // Replaces the whole file; the QFile closes on leaving, so the content is on disk before a
    // history object reads it. A failed QVERIFY here leaves only this helper.
    void WriteHistory(const QByteArray& xml)
    {
        QFile f(QString::fromStdString(CLoginHistory::HistoryPath()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(xml);
    }
};

void TestLoginHistory::init()
{
    QFile::remove(QString::fromStdString(CLoginHistory::HistoryPath()));
}

void TestLoginHistory::cleanupTestCase()
{
    QFile::remove(QString::fromStdString(CLoginHistory::HistoryPath()));
}

void TestLoginHistory::pathIsBesideTheProgram()
{
    QCOMPARE(QString::fromStdString(CLoginHistory::HistoryPath()),
             QCoreApplication::applicationDirPath() + "/LoginHistory.xml");
}

void TestLoginHistory::missingFile()
{
    CLoginHistory history;
    QVERIFY(!history.LoadHistory());
    QVERIFY(history.GetUserList().empty());
    QVERIFY(history.GetServerList().empty());
}

void TestLoginHistory::loadsAndDecryptsOnRequest()
{
    const std::string secret = Encrypt("pa&ss<1>");
    QVERIFY(!secret.empty());
    WriteHistory("<?xml version=\"1.0\"?>\r\n<history>\r\n <userlist>\r\n" + UserXml(1, secret)
                 + "  <user username=\"a&amp;b\" relativeurl=\"/x\"/>\r\n"
                   " </userlist>\r\n <serverlist>\r\n  <server url=\"https://one\"/>\r\n"
                   "  <server url=\"https://two\"/>\r\n </serverlist>\r\n</history>\r\n");
    CLoginHistory history;
    QCOMPARE(history.GetUserList().size(), size_t(2));
    const LoginUserEntry& u = history.GetUserList().at(0);
    QCOMPARE(u.userName, std::string("u1"));
    QCOMPARE(u.encryptedPassword, secret); // kept encrypted in memory
    QCOMPARE(u.relativeUrl, std::string("/r1"));
    QCOMPARE(u.userType, std::string("1"));
    QCOMPARE(u.autoLogin, std::string("0"));
    QCOMPARE(history.GetUserPassword("u1"), std::string("pa&ss<1>"));

    const LoginUserEntry& v = history.GetUserList().at(1);
    // The second user has no password, usertype or autologin: missing attributes read as empty
    // text, and the entity in the name is resolved.
    QCOMPARE(v.userName, std::string("a&b"));
    QCOMPARE(v.encryptedPassword, std::string());
    QCOMPARE(v.userType, std::string());
    QCOMPARE(history.GetUserPassword("a&b"), std::string());
    QCOMPARE(history.GetUserPassword("nobody"), std::string());
    QCOMPARE(history.GetServerList(), (std::vector<std::string>{"https://one", "https://two"}));

    // A password that does not decrypt gives the empty text.
    WriteHistory("<history><userlist>" + UserXml(2, "bm90IGEgcGFzc3dvcmQ=") + "</userlist></history>");
    // Loading again on the same object replaces its lists, so u2 is found.
    QVERIFY(history.LoadHistory());
    QCOMPARE(history.GetUserPassword("u2"), std::string());

    // Nothing of the password reaches the log.
    xlogr_Flush();
    QFile log(QString::fromLocal8Bit(xlogr_CurrentFile()));
    if (log.open(QIODevice::ReadOnly)) {
        // The flush has to come first, or buffered lines would escape this search. Neither the
        // plain nor the encrypted form may appear.
        const QByteArray text = log.readAll();
        QVERIFY(!text.contains("pa&ss<1>"));
        QVERIFY(!text.contains(QByteArray::fromStdString(secret)));
    }
}

void TestLoginHistory::limitsToFifty()
{
    // Entries run from 0 to 59. The first 50 are kept, so the last ones left are u49 and s49, not
    // u59 and s59.
    QByteArray xml = "<history><userlist>\r\n";
    for (int i = 0; i < 60; ++i)
        xml += UserXml(i, "");
    xml += "</userlist><serverlist>";
    for (int i = 0; i < 60; ++i)
        xml += "<server url=\"s" + QByteArray::number(i) + "\"/>";
    xml += "</serverlist></history>";
    WriteHistory(xml);
    CLoginHistory history;
    QCOMPARE(history.GetUserList().size(), size_t(50));
    QCOMPARE(history.GetUserList().back().userName, std::string("u49"));
    QCOMPARE(history.GetServerList().size(), size_t(50));
    QCOMPARE(history.GetServerList().back(), std::string("s49"));
}

void TestLoginHistory::serverListAfterUserList_data()
{
    // A server list is looked for after the user list, so one placed before it counts 0; with no
    // user list at all it is found.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("users");
    QTest::addColumn<int>("servers");
    QTest::newRow("servers before users are not found")
        << QByteArray("<history><serverlist><server url=\"s\"/></serverlist>"
                      "<userlist><user username=\"u\"/></userlist></history>")
        << 1 << 0;
    QTest::newRow("servers found without a user list")
        << QByteArray("<history><serverlist><server url=\"s\"/></serverlist></history>") << 0 << 1;
    QTest::newRow("other elements ignored")
        << QByteArray("<history><x/><userlist><user username=\"u\"/><other/><user username=\"v\"/></userlist>"
                      "<y/><serverlist><server url=\"s\"/></serverlist></history>")
        << 2 << 1;
    QTest::newRow("no history element") << QByteArray("<other><userlist><user username=\"u\"/></userlist></other>")
                                        << 0 << 0;
}

void TestLoginHistory::serverListAfterUserList()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, users);
    QFETCH(int, servers);
    WriteHistory(xml);
    CLoginHistory history;
    QCOMPARE(int(history.GetUserList().size()), users);
    QCOMPARE(int(history.GetServerList().size()), servers);
}

void TestLoginHistory::malformedFileGivesWhatParsed()
{
    // An unended user and a bad tag inside the list.
    WriteHistory("<history><userlist><user username=\"u1\"><1bad><user username=\"u2\"/></userlist></history>");
    CLoginHistory history;
    // The entry begun before the bad tag counts as well as the one after it.
    QCOMPARE(history.GetUserList().size(), size_t(2));
    QCOMPARE(history.GetUserList().at(1).userName, std::string("u2"));
}

QTEST_GUILESS_MAIN(TestLoginHistory)
#include "tst_loginhistory.moc"
