// The launcher's login history file: what a sign-in writes and a new window
// reads back, the order of the entries, files with several user lists, a
// push before any read, a write that fails, that the stored texts are under
// the user's own key and never under the key built into earlier versions, and
// that a file of an earlier version still reads and is rewritten the new way.

#include "loginhistory.h"
#include "mftestsupport.h"

#include <ciphrel.h>
#include <ciphreluserkey.h>
#include <xlogr.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

// The path is built from the home folder at each call, so it is right only after initTestCase()
// has isolated the home.
QString historyPath()
{
    return QDir::homePath() + "/QvTavloClient/LoginHistory.xml";
}

// A missing file and an empty one give the same empty array. A test that compares contents has to
// check first that there are some.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// init() has removed the folder, so it is created again here. A failed QVERIFY returns from this
// helper alone: the failure is recorded, but the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

LoginHistoryItem item(const QString &user, const QString &password)
{
    LoginHistoryItem entry;
    entry.strUserName = user;
    entry.strPasswd = password;
    return entry;
}

// user name -> password, in list order.
QStringList pairs(const QList<LoginHistoryItem> &items)
{
    QStringList out;
    for (const LoginHistoryItem &entry : items)
        out << entry.strUserName + "=" + entry.strPasswd;
    return out;
}

// Walks the user lists directly below the root, in document order. The names come back as stored,
// still encrypted, so a caller can count them but not compare them with an account.
QStringList storedUsers(const QString &path)
{
    QDomDocument doc;
    doc.setContent(contents(path));
    QStringList out;
    for (QDomElement list = doc.documentElement().firstChildElement("userlist"); !list.isNull();
         list = list.nextSiblingElement("userlist"))
        for (QDomElement user = list.firstChildElement("user"); !user.isNull(); user = user.nextSiblingElement("user"))
            out << user.attribute("username");
    return out;
}

// Every non-empty "username" and "password" of the file.
QStringList storedTexts(const QString &path)
{
    QDomDocument doc;
    doc.setContent(contents(path));
    QStringList out;
    // This walks the first user list alone, unlike storedUsers(). A user's name is added before
    // the password, so first() of the result is the name of the front entry.
    for (QDomElement user = doc.documentElement().firstChildElement("userlist").firstChildElement("user");
         !user.isNull(); user = user.nextSiblingElement("user"))
        for (const char *name : {"username", "password"})
            if (!user.attribute(name).isEmpty())
                out << user.attribute(name);
    return out;
}

// Whether the text decrypts to a text under a key built into earlier
// versions: the history's, or the cipher library's own.
bool decryptsWithBuiltInKeys(const QString &stored)
{
    // The decrypted text is dropped; the return value of decrypt() is the whole answer.
    std::string plain;
    return CiphrelUserKey::decrypt(stored.toStdString(), "QuillMoorBerkTx", &plain)
        || CiphrelUserKey::decrypt(stored.toStdString(), std::string(), &plain);
}

} // namespace

// The tests share one isolated home, and init() removes the client's folder there before each of
// them. Tests that need a fresh key file remove it themselves.
class TestMfLoginHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void roundTripAndOrder();
    void storedUnderTheUserKey();
    void fileOfAnEarlierVersion();
    void everyUserListIsKept();
    void pushBeforeAnyRead();
    void failedWriteLeavesTheFile();
    void unreadableFiles_data();
    void unreadableFiles();

private:
    // Deletes its folder when destroyed, so it is held for the whole run.
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestMfLoginHistory::initTestCase()
{
    m_home.reset(mftest::isolateHome());
}

void TestMfLoginHistory::init()
{
    QDir(QDir::homePath() + "/QvTavloClient").removeRecursively();
}

// The inner scope ends the writing object before another one reads, so the expected list can come
// only from the file. Six pushes leave five entries: 13800000000 is pushed first and again last,
// which moves it from the end to the front and replaces its password with the empty one.
void TestMfLoginHistory::roundTripAndOrder()
{
    {
        CLoginHistory history;
        // init() has just removed this tree, and nothing was read or pushed yet: the constructor
        // alone must create it.
        QVERIFY(QDir(QDir::homePath() + "/QvTavloClient/Dazozid").exists());
        QVERIFY(history.getUserHistoryList().isEmpty());
        history.PushItem(item("13800000000", "Demo@12345"));
        history.PushItem(item("13800000005", ""));
        history.PushItem(item("ABC", "x"));
        history.PushItem(item("abc", "y"));        // letter case makes another account
        history.PushItem(item("测试账号", "密码 1"));  // non-ASCII texts survive whole
        history.PushItem(item("13800000000", ""));  // again: to the front, password forgotten
    }
    // QFile::permissions() also reports flags for the current user, which would upset a plain
    // comparison. The mask drops them, and the check demands read and write for the owner and
    // nothing for group or others.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(historyPath()) & (others | QFile::ReadOwner | QFile::WriteOwner),
             QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray file = contents(historyPath());
    QVERIFY(file.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(!file.contains("13800000000") && !file.contains("Demo@12345"));

    CLoginHistory reader;
    QCOMPARE(pairs(reader.getUserHistoryList()),
             (QStringList{"13800000000=", "测试账号=密码 1", "abc=y", "ABC=x", "13800000005="}));
}

void TestMfLoginHistory::storedUnderTheUserKey()
{
    // Without a key file the test can show when one is made: reading an absent history leaves it
    // missing, the first push creates it.
    QFile::remove(QString::fromStdString(CiphrelUserKey::filePath()));
    CLoginHistory history;
    QVERIFY(history.getUserHistoryList().isEmpty());
    QVERIFY(!QFile::exists(QString::fromStdString(CiphrelUserKey::filePath()))); // made on first use
    history.PushItem(item("13800000000", "Demo@12345"));
    const std::string key = CiphrelUserKey::key(false);
    QVERIFY(!key.empty());

    // One entry gives two texts, the user name and the password. Each must open with the user's
    // key and with neither built-in one.
    for (const QString &stored : storedTexts(historyPath())) {
        std::string plain;
        QVERIFY(CiphrelUserKey::decrypt(stored.toStdString(), key, &plain));
        QVERIFY(!decryptsWithBuiltInKeys(stored));
    }
    // Another key in the old setting changes nothing of what is read.
    {
        // The scope matters: QSettings writes its value out when destroyed, so the setting is on
        // disk before the history is read.
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "QvTavlo", "platform");
        settings.setValue("Ciphrel/HistoryKey", "AnotherKeyText1");
    }
    const QList<LoginHistoryItem> read = CLoginHistory().getUserHistoryList();
    // Removed before the comparison, because a failing QCOMPARE returns at once and would leave
    // the setting to later tests.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "QvTavlo", "platform").remove("Ciphrel/HistoryKey");
    QCOMPARE(pairs(read), QStringList{"13800000000=Demo@12345"});

    // The key file of another home reads nothing back of it.
    const QByteArray ownConfig = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir otherHome;
    qputenv("XDG_CONFIG_HOME", (otherHome.path() + "/.config").toLocal8Bit());
    const std::string otherKey = CiphrelUserKey::key();
    // The variable is put back before the next check can return, so a failure does not leave later
    // tests with the other home's configuration.
    qputenv("XDG_CONFIG_HOME", ownConfig);
    QVERIFY(!otherKey.empty() && otherKey != key);
    std::string plain;
    QVERIFY(!CiphrelUserKey::decrypt(storedTexts(historyPath()).first().toStdString(), otherKey, &plain));
}

void TestMfLoginHistory::fileOfAnEarlierVersion()
{
    QFile::remove(QString::fromStdString(CiphrelUserKey::filePath()));
    // Encrypts the UTF-8 bytes with the built-in key, whose length is the 15 passed along. The
    // buffer starts zeroed, so the result can be read as a terminated string.
    const auto old = [](const QString &text) {
        char out[512] = {};
        const QByteArray plain = text.toUtf8();
        EncryptByAES(plain.constData(), plain.size(), "QuillMoorBerkTx", 15, 0, 0, out, sizeof out);
        return QString::fromLatin1(out);
    };
    writeFile(historyPath(),
              ("<?xml version=\"1.0\"?><LoginHistory><userlist>"
               "<user username=\"" + old("13800000001") + "\" password=\"" + old("旧密码1") + "\"/>"
               "<user username=\"" + old("13800000002") + "\" password=\"\"/>"
               "</userlist></LoginHistory>").toUtf8());

    CLoginHistory history;
    QCOMPARE(pairs(history.getUserHistoryList()), (QStringList{"13800000001=旧密码1", "13800000002="}));
    history.PushItem(item("13800000003", "new"));

    const QStringList stored = storedTexts(historyPath());
    // Three user names and two passwords; the empty password of 13800000002 is not counted. One
    // push has to rewrite the two older entries as well, which the loop then checks.
    QCOMPARE(stored.size(), 5);
    for (const QString &text : stored)
        QVERIFY2(!decryptsWithBuiltInKeys(text), qPrintable(text));
    QCOMPARE(pairs(CLoginHistory().getUserHistoryList()),
             (QStringList{"13800000003=new", "13800000001=旧密码1", "13800000002="}));
}

void TestMfLoginHistory::everyUserListIsKept()
{
    // Serves only to encrypt the texts of the handmade file. The reading is done by separate
    // objects created after that file exists.
    CLoginHistory cipher;
    const auto user = [&cipher](const QString &name, const QString &password) {
        QString element = "<user username=\"" + cipher.EncryptText(name) + "\"";
        // A null password leaves the attribute out, while an empty one would still write it.
        // 13800000002 takes the first way and must read back with an empty password.
        if (!password.isNull())
            element += " password=\"" + cipher.EncryptText(password) + "\"";
        return element + "/>";
    };
    // Any root name; "userlist" only directly below it; a user without a password attribute.
    const QString xml = "<?xml version=\"1.0\"?><History><userlist>" + user("13800000001", "p1") + "</userlist>"
        + "<other><userlist>" + user("13900000009", "zz") + "</userlist></other>"
        + "<userlist>" + user("13800000002", QString()) + user("13800000003", "p3") + "</userlist></History>";
    writeFile(historyPath(), xml.toUtf8());

    CLoginHistory history;
    // The two lists are joined in document order, and 13900000009 in the nested list is skipped.
    // The push that follows moves an entry of the second list to the front without losing the
    // others.
    QCOMPARE(pairs(history.getUserHistoryList()), (QStringList{"13800000001=p1", "13800000002=", "13800000003=p3"}));
    history.PushItem(item("13800000003", "new"));
    QCOMPARE(pairs(CLoginHistory().getUserHistoryList()),
             (QStringList{"13800000003=new", "13800000001=p1", "13800000002="}));
}

void TestMfLoginHistory::pushBeforeAnyRead()
{
    {
        CLoginHistory first;
        first.PushItem(item("13800000001", "a"));
        first.PushItem(item("13800000002", "b"));
    }
    CLoginHistory second;
    // Nothing was read through this object, so PushItem() has to take in the file by itself.
    // Otherwise its write would leave 13800000003 as the sole entry.
    second.PushItem(item("13800000003", "c"));
    QCOMPARE(pairs(CLoginHistory().getUserHistoryList()), (QStringList{"13800000003=c", "13800000002=b", "13800000001=a"}));
}

void TestMfLoginHistory::failedWriteLeavesTheFile()
{
    CLoginHistory history;
    history.getUserHistoryList();
    history.PushItem(item("13800000001", "a"));
    const QByteArray before = contents(historyPath());
    QVERIFY(!before.isEmpty());

    // A file-size limit below the new file's size makes its write fail.
    xlogr_Flush();
    // The default action of SIGXFSZ ends the process. Ignored, it lets the oversized write return
    // an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without privileges.
    rlimit small = old;
    small.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    history.PushItem(item("13800000002", "b"));
    // The limit holds for any file this process writes, so it is lifted before the checks below,
    // which may return early.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);

    QCOMPARE(contents(historyPath()), before);
    // No temporary file may stay behind next to the history.
    QCOMPARE(QDir(QFileInfo(historyPath()).path()).entryList(QDir::Files), QStringList{"LoginHistory.xml"});
    // The sign-in is kept in memory and reaches the file with the next write.
    history.PushItem(item("13800000003", "c"));
    // The entry from before the failure, the one whose write failed and the one just pushed.
    QCOMPARE(storedUsers(historyPath()).size(), 3);
}

void TestMfLoginHistory::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("not XML") << QByteArray("<LoginHistory><userlist>");
    QTest::newRow("empty") << QByteArray();
}

void TestMfLoginHistory::unreadableFiles()
{
    QFETCH(QByteArray, file);
    writeFile(historyPath(), file);
    CLoginHistory history;
    QVERIFY(history.getUserHistoryList().isEmpty());
    // A file that cannot be read must not block later sign-ins: the push replaces it with a
    // readable one.
    history.PushItem(item("13800000001", "a"));
    QCOMPARE(pairs(CLoginHistory().getUserHistoryList()), QStringList{"13800000001=a"});
}

QTEST_GUILESS_MAIN(TestMfLoginHistory)
#include "tst_mf_loginhistory.moc"
