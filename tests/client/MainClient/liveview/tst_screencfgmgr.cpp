// The custom-screen store and its files: what it reads, imports, keeps aside
// and writes, and the rules of the operations on single screens.

#include "screencfgmgr.h"

#include <ciphrel.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The store has to decrypt with this same key; otherwise the accounts in the files written by the
// tests would not be found.
const char kKeyText[] = "MirthDovelQuanbet";

QString encrypted(const QString& name)
{
    const QByteArray in = name.toUtf8();
    // Zero-filled because the result is read as text up to the first zero byte. A failed
    // encryption gives an empty string instead of an error.
    char out[512] = {};
    if (EncryptByAES(in.constData(), in.size(), kKeyText, int(qstrlen(kKeyText)), 0, 0, out, sizeof out) != 0)
        return QString();
    return QString::fromUtf8(out);
}

// Replaces the file's content and returns false if it cannot be opened or is written only in part.
// It does not create folders, so callers make the path first.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Builds the XML of one account with the user name encrypted. The children go in as raw XML, and
// extra is pasted right behind the last attribute, so it has to begin with a space.
QByteArray userItem(const QString& user, int company, const QByteArray& children, const QByteArray& extra = {})
{
    return "<UserItem username=\"" + encrypted(user).toUtf8() + "\" companyId=\"" + QByteArray::number(company) + "\""
           + extra + ">" + children + "</UserItem>";
}

SCREEN_USER_KEY key(const QString& user, int company)
{
    SCREEN_USER_KEY k;
    k.userName = user;
    k.companyId = company;
    return k;
}

// Turns the list into text such as "3:7:2 0:11:1", in stored order, so that one comparison covers
// number, order and values of the entries.
QString windowsText(const QVector<WND_PLAY_INFO>& windows)
{
    QStringList parts;
    for (const WND_PLAY_INFO& w : windows)
        parts.append(QStringLiteral("%1:%2:%3").arg(w.wndIndex).arg(w.chanId).arg(w.playOrgGrp));
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestScreenCfgMgr : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void noFileGivesTheDefaultScreenAndWritesNothing();
    void roundTripKeepsEveryAccount();
    void legacyFileIsImportedAndDeletedOnlyOnceSaved();
    void unreadableFilesAreKeptAside_data();
    void unreadableFilesAreKeptAside();
    void readingRules();
    void operationsOnSingleScreens();

private:
    // Each call gives a new store that shares only the two paths with earlier ones. Reading
    // through a second store therefore shows what has really reached the disk.
    std::unique_ptr<ScreenCfgMgr> store();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
    QString m_legacy;
};

void TestScreenCfgMgr::init()
{
    // Replacing the old object also removes its folder. The subfolder named in both paths is not
    // created, so a test starts with neither file nor folder.
    m_dir.reset(new QTemporaryDir);
    m_file = m_dir->filePath(QStringLiteral("QvTavloClient/ScreenInfo.xml"));
    m_legacy = m_dir->filePath(QStringLiteral("QvTavloClient/PlayHst.xml"));
}

std::unique_ptr<ScreenCfgMgr> TestScreenCfgMgr::store()
{
    return std::make_unique<ScreenCfgMgr>(m_file, m_legacy);
}

void TestScreenCfgMgr::noFileGivesTheDefaultScreenAndWritesNothing()
{
    auto s = store();
    // The id counter is static and may already have been moved by other tests, so expected ids are
    // counted from this value.
    const int before = ScreenCfgMgr::GetUniqueId();
    s->InitUserCfg(key(QStringLiteral("13800000001"), 20001));
    QVector<SCREEN_INFO> screens;
    QCOMPARE(s->GetUserScreenList(key(QStringLiteral("13800000001"), 20001), screens), 0);
    QCOMPARE(screens.size(), 1);
    QCOMPARE(screens.first().name, QStringLiteral("默认布局"));
    QCOMPARE(screens.first().layout, QStringLiteral("2x2"));
    QVERIFY(screens.first().m_vecWndPlayInfo.isEmpty());
    QCOMPARE(screens.first().uniqueId, before + 1);
    // The default screen exists in memory only; reading and listing must not create a file.
    QVERIFY(!QFile::exists(m_file));
    // An account is user name and company together: the same name with company 20002 is unknown
    // and gives -1.
    QCOMPARE(s->GetUserScreenList(key(QStringLiteral("13800000001"), 20002), screens), -1);

    // The folder is made on the first save, for this user alone.
    QCOMPARE(s->SaveCfg(), 0);
    QVERIFY(QFile::exists(m_file));
    // The mask covers read, write and execute for group and others, all of which must be off.
    QCOMPARE(QFileInfo(QFileInfo(m_file).absolutePath()).permissions() & 0x0077, QFile::Permissions());
}

void TestScreenCfgMgr::roundTripKeepsEveryAccount()
{
    auto first = store();
    first->InitUserCfg(key(QStringLiteral("b-user"), 2));
    int id = 0;
    QCOMPARE(first->AddScreen(QStringLiteral("大厅"), QStringLiteral("3x3"), id), 0);
    SCREEN_INFO hall;
    QCOMPARE(first->GetCustomScreenCfg(id, hall), 0);
    // Index 3 stands before 0 on purpose, to show that the order survives saving and is not
    // sorted.
    hall.m_vecWndPlayInfo = {{3, 7, 2}, {0, 11, 1}};
    QCOMPARE(first->SetCustomScreenCfg(id, hall), 0);
    QCOMPARE(first->SaveCfg(), 0);

    // Another account of the same user later: both stay in the file, in key order.
    auto second = store();
    second->InitUserCfg(key(QStringLiteral("a-user"), 1));
    QCOMPARE(second->AddScreen(QStringLiteral("默认布局"), QStringLiteral("2x2"), id), 0);
    QCOMPARE(second->SaveCfg(), 0);
    QDomDocument doc;
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(doc.setContent(bytes));
    const QDomElement root = doc.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("ScreenInfo"));
    const QDomNodeList items = root.elementsByTagName(QStringLiteral("UserItem"));
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).toElement().attribute(QStringLiteral("companyId")), QStringLiteral("1"));
    // The name must not appear in the file as plain text.
    QVERIFY(!items.at(0).toElement().attribute(QStringLiteral("username")).contains(QStringLiteral("a-user")));

    auto third = store();
    third->InitUserCfg(key(QStringLiteral("b-user"), 2));
    QVector<SCREEN_INFO> screens;
    QCOMPARE(third->GetUserScreenList(key(QStringLiteral("b-user"), 2), screens), 0);
    // The default screen from the first store and the hall added to it; saving the other account
    // in between has changed neither.
    QCOMPARE(screens.size(), 2);
    QCOMPARE(screens.at(1).name, QStringLiteral("大厅"));
    QCOMPARE(screens.at(1).layout, QStringLiteral("3x3"));
    QCOMPARE(windowsText(screens.at(1).m_vecWndPlayInfo), QStringLiteral("3:7:2 0:11:1"));
    QVERIFY(screens.at(0).uniqueId < screens.at(1).uniqueId);
}

void TestScreenCfgMgr::legacyFileIsImportedAndDeletedOnlyOnceSaved()
{
    QDir().mkpath(QFileInfo(m_legacy).absolutePath());
    // In the old format an account has a single layout, given as wndType on its own item with the
    // windows directly below, and no Screen elements. The import makes one screen with the default
    // name out of it.
    QVERIFY(writeFile(m_legacy, "<PlayHistory><TurningTime sec=\"40\"/>"
                                    + userItem(QStringLiteral("u1"), 1, "<Dev wndIndex=\"0\" chanId=\"5\" playOrgGrp=\"1\"/>",
                                               " wndType=\"1+5\"")
                                    + userItem(QStringLiteral("u2"), 9, "", " wndType=\"3x3\"") + "</PlayHistory>"));
    auto s = store();
    s->InitUserCfg(key(QStringLiteral("u1"), 1));
    QVector<SCREEN_INFO> screens;
    QCOMPARE(s->GetUserScreenList(key(QStringLiteral("u1"), 1), screens), 0);
    QCOMPARE(screens.size(), 1);
    QCOMPARE(screens.first().name, QStringLiteral("默认布局"));
    QCOMPARE(screens.first().layout, QStringLiteral("1+5"));
    QCOMPARE(windowsText(screens.first().m_vecWndPlayInfo), QStringLiteral("0:5:1"));
    // Only u1 was initialised, yet u2 is there too: the whole file is imported, not just the
    // current account. Otherwise deleting it after the save would lose the others.
    QCOMPARE(s->GetUserScreenList(key(QStringLiteral("u2"), 9), screens), 0);
    QCOMPARE(screens.first().layout, QStringLiteral("3x3"));
    // Not written yet: the old file is what still holds these screens.
    QVERIFY(QFile::exists(m_legacy));
    QCOMPARE(s->SaveCfg(), 0);
    QVERIFY(!QFile::exists(m_legacy));

    // Both files: the old one is already imported; it goes unread.
    QVERIFY(writeFile(m_legacy, "<PlayHistory>" + userItem(QStringLiteral("u3"), 3, "", " wndType=\"4x4\"")
                                    + "</PlayHistory>"));
    auto again = store();
    again->InitUserCfg(key(QStringLiteral("u1"), 1));
    // Here the old file goes already on loading, without a save, since the new file holds what was
    // taken over before.
    QVERIFY(!QFile::exists(m_legacy));
    QCOMPARE(again->GetUserScreenList(key(QStringLiteral("u3"), 3), screens), -1);
    QCOMPARE(again->GetUserScreenList(key(QStringLiteral("u2"), 9), screens), 0);
}

void TestScreenCfgMgr::unreadableFilesAreKeptAside_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("ScreenInfo.xml") << false;
    QTest::newRow("PlayHst.xml") << true;
}

void TestScreenCfgMgr::unreadableFilesAreKeptAside()
{
    QFETCH(bool, legacy);
    const QString path = legacy ? m_legacy : m_file;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The UserItem is closed by a Screen tag, so the XML is not well formed.
    QVERIFY(writeFile(path, "<ScreenInfo><UserItem username=\"x\"></Screen></ScreenInfo>"));
    auto s = store();
    s->InitUserCfg(key(QStringLiteral("u1"), 1));
    QVector<SCREEN_INFO> screens;
    // Unlike the case without a file, an unreadable one leads to no default screen: the account
    // stays unknown until a screen is added.
    QCOMPARE(s->GetUserScreenList(key(QStringLiteral("u1"), 1), screens), -1);
    QVERIFY(!QFile::exists(path));
    QVERIFY(QFile::exists(path + QStringLiteral(".bad")));
    // The next save writes the store's content only; the unreadable file stays aside.
    int id = 0;
    // Adding still works although loading gave the account nothing, so a damaged file does not
    // block the user.
    QCOMPARE(s->AddScreen(QStringLiteral("新"), QStringLiteral("2x2"), id), 0);
    QCOMPARE(s->SaveCfg(), 0);
    QVERIFY(QFile::exists(m_file));
    QVERIFY(QFile::exists(path + QStringLiteral(".bad")));
}

void TestScreenCfgMgr::readingRules()
{
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    // Screen A tests bad numbers: "x9" is read as 0 and the missing group as 0 too, which gives
    // "2:0:0". The unknown element is skipped without taking an id, and C has no layout, which is
    // read as empty.
    const QByteArray screens3 = "<Screen wndType=\"2x2\" ScreenName=\"A\"><Dev chanId=\"x9\" wndIndex=\"2\"/></Screen>"
                                "<Screen wndType=\"3x3\" ScreenName=\"B\"/><Other/><Screen ScreenName=\"C\"/>";
    // The same account appears twice to show that the later item replaces the earlier one. Its
    // screens are not merged, but the replaced one has still used up an id.
    const QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ScreenInfo>"
                           + userItem(QStringLiteral("dup"), 5, "<Screen ScreenName=\"early\"/>")
                           + userItem(QStringLiteral("u1"), 1, screens3) + "<Note/>"
                           + userItem(QStringLiteral("dup"), 5, "<Screen ScreenName=\"late\"/>")
                           + userItem(QString(), 0, "")
                           + "<UserItem username=\"bm90IG91cnM=\" companyId=\"8\"><Screen ScreenName=\"theirs\"/></UserItem>"
                           + "</ScreenInfo>";
    QVERIFY(writeFile(m_file, doc));
    auto s = store();
    const int before = ScreenCfgMgr::GetUniqueId();
    s->InitUserCfg(key(QStringLiteral("u1"), 1));
    QVector<SCREEN_INFO> screens;
    QCOMPARE(s->GetUserScreenList(key(QStringLiteral("u1"), 1), screens), 0);
    QCOMPARE(screens.size(), 3);
    // Ids in document order: "early", then A, B, C, then "late".
    QCOMPARE(screens.at(0).uniqueId, before + 2);
    QCOMPARE(screens.at(2).uniqueId, before + 4);
    QCOMPARE(windowsText(screens.at(0).m_vecWndPlayInfo), QStringLiteral("2:0:0"));
    QCOMPARE(screens.at(2).layout, QString());
    QCOMPARE(s->GetUserScreenList(key(QStringLiteral("dup"), 5), screens), 0);
    QCOMPARE(screens.size(), 1);
    QCOMPARE(screens.first().name, QStringLiteral("late"));
    // An empty name with company 0 is an account like others: the call succeeds with an empty list
    // instead of returning -1.
    QCOMPARE(s->GetUserScreenList(key(QString(), 0), screens), 0);
    QVERIFY(screens.isEmpty());

    // An item whose user name does not decrypt is written back as it was.
    QCOMPARE(s->SaveCfg(), 0);
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Dropping such an item would delete another account's screens at the next save, so its
    // children must come back as well.
    QVERIFY(written.contains("username=\"bm90IG91cnM=\""));
    QVERIFY(written.contains("ScreenName=\"theirs\""));
    QVERIFY(written.contains("username=\"\""));
}

void TestScreenCfgMgr::operationsOnSingleScreens()
{
    auto s = store();
    s->InitUserCfg(key(QStringLiteral("u1"), 1));
    int id = 0;
    // Empty names are refused on adding and on renaming, and so is an empty layout further down.
    QCOMPARE(s->AddScreen(QString(), QStringLiteral("2x2"), id), -1);
    QCOMPARE(s->AddScreen(QStringLiteral("X"), QStringLiteral("7x7"), id), 0); // the layout is not checked
    QCOMPARE(s->RenameScreen(id, QString()), -1);
    QCOMPARE(s->RenameScreen(id + 1000, QStringLiteral("Y")), -1);
    QCOMPARE(s->RenameScreen(id, QStringLiteral("Y")), 0);
    QCOMPARE(s->SetScreenLayout(id, QString()), -1);
    QCOMPARE(s->SetScreenLayout(id, QStringLiteral("1+16")), 0);
    SCREEN_INFO screen;
    QCOMPARE(s->GetCustomScreenCfg(id, screen), 0);
    QCOMPARE(screen.name, QStringLiteral("Y"));
    QCOMPARE(screen.layout, QStringLiteral("1+16"));
    SCREEN_INFO other = screen;
    // The id inside the data must match the one in the call, so one screen's settings cannot be
    // written over another by mistake.
    other.uniqueId = id + 1;
    QCOMPARE(s->SetCustomScreenCfg(id, other), -1);
    QCOMPARE(s->DelScreen(id), 0);
    // Deleting again fails like any unknown id, and the screen can no longer be read either.
    QCOMPARE(s->DelScreen(id), -1);
    QCOMPARE(s->GetCustomScreenCfg(id, screen), -1);
}

QTEST_GUILESS_MAIN(TestScreenCfgMgr)
#include "tst_screencfgmgr.moc"
