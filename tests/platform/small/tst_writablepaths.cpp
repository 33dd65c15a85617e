// Where the programs' files go: beside the program while the user owns the
// program folder, else below the user's XDG folders with the same path below
// the program folder, the installed settings copied on first use.

#include "writablepaths.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = CWritablePaths::Kind;

std::string s(const QString &text)
{
    return QFile::encodeName(text).toStdString();
}

QString q(const std::string &text)
{
    return QFile::decodeName(text.c_str());
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestWritablePaths : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void programFolderFound_data();
    void programFolderFound();
    void places_data();
    void places();
    void xdgFolders();
    void xdgFolderThroughALink();
    void sharedFoldersAreNotTheUsers_data();
    void sharedFoldersAreNotTheUsers();
    void settingsCopiedOnFirstUse();
    void updatesOnlyIntoFoldersTheUserOwns();

private:
    // A program folder: the launcher and dependConfig/, marked as a system
    // package's when asked.
    QString makeProgramDir(const QString &name, bool packaged);

    // A folder of its own for each test function and row.
    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir &tmp() { return *m_dir; }
    QByteArray m_savedEnv[4];
};

static const char *const kEnv[4] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"};

void TestWritablePaths::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(tmp().isValid());
    for (int i = 0; i < 4; ++i)
        m_savedEnv[i] = qgetenv(kEnv[i]);
    qputenv("HOME", QFile::encodeName(tmp().filePath("home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp().filePath("cfg")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp().filePath("data")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(tmp().filePath("state")));
}

void TestWritablePaths::cleanup()
{
    for (int i = 0; i < 4; ++i)
        qputenv(kEnv[i], m_savedEnv[i]);
}

QString TestWritablePaths::makeProgramDir(const QString &name, bool packaged)
{
    const QString dir = tmp().filePath(name);
    writeFile(dir + "/QvTavloClient", "launcher");
    QDir().mkpath(dir + "/dependConfig");
    QDir().mkpath(dir + "/module/Dazozid");
    QDir().mkpath(dir + "/HandoverSet");
    QDir().mkpath(dir + "/elsewhere/deep/down");
    if (packaged)
        writeFile(dir + "/" + CWritablePaths::kPackageMark, QByteArray());
    return dir;
}

void TestWritablePaths::programFolderFound_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<QString>("programDir"); // relative to the program folder
    QTest::addColumn<bool>("userOwned");

    QTest::newRow("launcher") << "QvTavloClient" << false << "" << true;
    QTest::newRow("host") << "module/Dazozid/Dazozid" << false << "" << true;
    QTest::newRow("installer") << "HandoverSet/Handover" << false << "" << true;
    QTest::newRow("packaged launcher") << "QvTavloClient" << true << "" << false;
    QTest::newRow("packaged host") << "module/Dazozid/Dazozid" << true << "" << false;
    // Three folders down is no program below it: its own folder counts.
    QTest::newRow("not in a program folder") << "elsewhere/deep/down/tool" << true << "/elsewhere/deep/down" << true;
}

void TestWritablePaths::programFolderFound()
{
    QFETCH(QString, exe);
    QFETCH(bool, packaged);
    QFETCH(QString, programDir);
    QFETCH(bool, userOwned);
    const QString root = makeProgramDir("prog", packaged);
    const CWritablePaths::Layout layout = CWritablePaths::layoutOf(s(root + "/" + exe));
    QCOMPARE(q(layout.programDir), root + programDir);
    QCOMPARE(layout.userOwned, userOwned);
}

void TestWritablePaths::places_data()
{
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");     // below the program folder, or absolute with a leading '!'
    QTest::addColumn<QString>("expected"); // below the temporary folder, or "=" for the path itself

    const int settings = int(Kind::Settings), data = int(Kind::Data), state = int(Kind::State);
    QTest::newRow("owned: beside the program") << false << settings << "/Config.ini" << "=";
    QTest::newRow("owned: logs") << false << state << "/module/Dazozid/log" << "=";
    QTest::newRow("settings") << true << settings << "/Config.ini" << "cfg/QvTavlo/Config.ini";
    QTest::newRow("host settings") << true << settings << "/module/Dazozid/KVF/default/global_cfg.cfg"
                                   << "cfg/QvTavlo/module/Dazozid/KVF/default/global_cfg.cfg";
    QTest::newRow("covers") << true << data << "/module/Dazozid/KVF/CoverImg" << "data/QvTavlo/module/Dazozid/KVF/CoverImg";
    QTest::newRow("logs") << true << state << "/log" << "state/QvTavlo/log";
    QTest::newRow("dots resolved") << true << state << "/module/Dazozid/./../../log" << "state/QvTavlo/log";
    QTest::newRow("the folder itself") << true << data << "" << "data/QvTavlo";
    QTest::newRow("outside") << true << settings << "!/etc/passwd" << "=";
    QTest::newRow("a sibling with the same start") << true << settings << "!prog2/Config.ini" << "=";
    QTest::newRow("dots leading outside") << true << settings << "/../prog2/Config.ini" << "=";
}

void TestWritablePaths::places()
{
    QFETCH(bool, packaged);
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const QString root = makeProgramDir("prog", packaged);
    const CWritablePaths::Layout layout = CWritablePaths::layoutOf(s(root + "/QvTavloClient"));
    QString full = path.startsWith('!') ? path.mid(1) : root + path;
    if (!full.startsWith('/'))
        full = tmp().filePath(full);
    const QString placed = q(CWritablePaths::place(layout, Kind(kind), s(full)));
    QCOMPARE(placed, expected == "=" ? full : tmp().filePath(expected));
}

void TestWritablePaths::xdgFolders()
{
    const QString root = makeProgramDir("prog", true);
    const std::string exe = s(root + "/QvTavloClient");
    // Relative values are ignored, missing ones fall back below the home.
    qputenv("XDG_CONFIG_HOME", "relative/cfg");
    qunsetenv("XDG_DATA_HOME");
    const CWritablePaths::Layout layout = CWritablePaths::layoutOf(exe);
    QCOMPARE(q(layout.configHome), tmp().filePath("home/.config"));
    QCOMPARE(q(layout.dataHome), tmp().filePath("home/.local/share"));
    QCOMPARE(q(layout.stateHome), tmp().filePath("state"));
    QCOMPARE(q(CWritablePaths::place(layout, Kind::Data, s(root + "/KVF"))),
             tmp().filePath("home/.local/share/QvTavlo/KVF"));

    // The product's settings, as every program reads them: below the home,
    // not below the working folder ("relative/cfg" there is a decoy).
    QCOMPARE(CWritablePaths::platformSettings(), tmp().filePath("home/.config/QvTavlo/platform.ini"));
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp().path()));
    QVERIFY(writeFile(tmp().filePath("relative/cfg/QvTavlo/platform.ini"), "[Host]\nServerUrl=http://decoy\n"));
    QVERIFY(writeFile(tmp().filePath("home/.config/QvTavlo/platform.ini"), "[Host]\nServerUrl=https://mine\n"));
    const QString read = QSettings(CWritablePaths::platformSettings(), QSettings::IniFormat).value("Host/ServerUrl").toString();
    QVERIFY(QDir::setCurrent(cwd));
    QCOMPARE(read, QString("https://mine"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp().filePath("abs")));
    QCOMPARE(CWritablePaths::platformSettings(), tmp().filePath("abs/QvTavlo/platform.ini"));
}

void TestWritablePaths::xdgFolderThroughALink()
{
    // home/link -> elsewhere/deep: "link/.." is elsewhere, not home.
    QVERIFY(QDir().mkpath(tmp().filePath("elsewhere/deep")));
    QVERIFY(QDir().mkpath(tmp().filePath("home")));
    QVERIFY(QFile::link(tmp().filePath("elsewhere/deep"), tmp().filePath("home/link")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp().filePath("home/link/../cfg")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(tmp().filePath("home/link/./sub/../state")));
    const QString real = QFileInfo(tmp().path()).canonicalFilePath();
    const CWritablePaths::Layout layout = CWritablePaths::layoutOf(s(makeProgramDir("prog", true) + "/QvTavloClient"));
    QCOMPARE(q(layout.configHome), real + "/elsewhere/cfg");
    QCOMPARE(q(layout.stateHome), real + "/elsewhere/deep/state");
}

namespace {

// The system's account and group lists, read as text.
QList<QStringList> entries(const char *file)
{
    QList<QStringList> out;
    QFile f(file);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                out << QString::fromLocal8Bit(line).split(':');
    return out;
}

// A group for the program folder: the user's own private one (nobody else
// in it, nor anyone else's own group), or one other accounts belong to.
// -1 when this system has none the user may give a folder.
int groupFor(bool privateGroup)
{
    const QString me = QString::number(geteuid());
    QString myName, myGid;
    QMap<QString, int> others; // gid: how many other accounts have it as their own
    for (const QStringList &pw : entries("/etc/passwd")) {
        if (pw.size() < 4)
            continue;
        if (pw[2] == me) {
            myName = pw[0];
            myGid = pw[3];
        } else {
            ++others[pw[3]];
        }
    }
    for (const QStringList &gr : entries("/etc/group")) {
        if (gr.size() < 4)
            continue;
        QStringList members = gr[3].split(',', Qt::SkipEmptyParts);
        const bool mine = gr[2] == myGid || members.contains(myName);
        members.removeAll(myName);
        const bool alone = members.isEmpty() && others.value(gr[2]) == 0;
        // Root may give a folder any group; others only their own.
        if ((mine || geteuid() == 0) && (privateGroup ? mine && alone : !alone))
            return gr[2].toInt();
    }
    return -1;
}

} // namespace

void TestWritablePaths::sharedFoldersAreNotTheUsers_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("group"); // "own": the user's own group
    QTest::addColumn<bool>("usersOwn");
    QTest::newRow("0755") << 0755 << "own" << true;
    QTest::newRow("0700") << 0700 << "own" << true;
    QTest::newRow("group-writable 0775, the user's private group") << 0775 << "private" << true;
    QTest::newRow("group-writable 0775, a group of others") << 0775 << "shared" << false;
    QTest::newRow("shared 1777") << 01777 << "own" << false;
    QTest::newRow("0757") << 0757 << "own" << false;
}

void TestWritablePaths::sharedFoldersAreNotTheUsers()
{
    QFETCH(int, mode);
    QFETCH(QString, group);
    QFETCH(bool, usersOwn);
    const QString root = makeProgramDir("prog", false);
    if (group != "own") {
        const int gid = groupFor(group == "private");
        if (gid < 0 && qEnvironmentVariableIsEmpty("CI"))
            QSKIP("no such group for this user on this system");
        QVERIFY2(gid >= 0, "no such group for this user on this system");
        for (const QString &dir : {root, root + "/module"})
            QVERIFY(chown(QFile::encodeName(dir).constData(), uid_t(-1), gid_t(gid)) == 0);
    }
    QVERIFY(chmod(QFile::encodeName(root).constData(), mode_t(mode)) == 0);
    const CWritablePaths::Layout layout = CWritablePaths::layoutOf(s(root + "/module/Dazozid/Dazozid"));
    QCOMPARE(layout.userOwned, usersOwn);
    QCOMPARE(CWritablePaths::mayUpdateFolder(s(root + "/module/Dazozid")), usersOwn);
    // A shared folder below the user's own program folder takes no update either.
    QVERIFY(chmod(QFile::encodeName(root).constData(), 0755) == 0);
    QVERIFY(chmod(QFile::encodeName(root + "/module").constData(), mode_t(mode)) == 0);
    QCOMPARE(CWritablePaths::mayUpdateFolder(s(root + "/module/NotYetInstalled")), usersOwn);
    QVERIFY(chmod(QFile::encodeName(root + "/module").constData(), 0755) == 0);
}

void TestWritablePaths::settingsCopiedOnFirstUse()
{
    const QString owned = makeProgramDir("owned", false);
    const QString packaged = makeProgramDir("packaged", true);
    const QString rel = "/module/Dazozid/KVF/default/global_cfg.cfg";
    QVERIFY(writeFile(owned + rel, "installed"));
    QVERIFY(writeFile(packaged + rel, "installed"));

    // Owned: the installed file is the user's.
    const CWritablePaths::Layout ownedLayout = CWritablePaths::layoutOf(s(owned + "/module/Dazozid/Dazozid"));
    QCOMPARE(q(CWritablePaths::settingsFile(ownedLayout, s(owned + rel))), owned + rel);

    // Packaged: a copy below the user's settings, made once; later changes
    // of either side stay where they are.
    const CWritablePaths::Layout layout = CWritablePaths::layoutOf(s(packaged + "/module/Dazozid/Dazozid"));
    const QString own = tmp().filePath("cfg/QvTavlo" + rel);
    QCOMPARE(q(CWritablePaths::settingsFile(layout, s(packaged + rel))), own);
    QCOMPARE(readFile(own), QByteArray("installed"));
    QVERIFY(writeFile(own, "changed by the user"));
    QVERIFY(writeFile(packaged + rel, "upgraded"));
    QCOMPARE(q(CWritablePaths::settingsFile(layout, s(packaged + rel))), own);
    QCOMPARE(readFile(own), QByteArray("changed by the user"));
    QCOMPARE(readFile(packaged + rel), QByteArray("upgraded"));

    // Nothing installed: the folders are made, the file is left to its writer.
    const QString proxy = q(CWritablePaths::settingsFile(layout, s(packaged + "/ProxySetting.xml")));
    QCOMPARE(proxy, tmp().filePath("cfg/QvTavlo/ProxySetting.xml"));
    QVERIFY(QFileInfo(proxy).dir().exists());
    QVERIFY(!QFile::exists(proxy));
    QCOMPARE(QDir(tmp().filePath("cfg/QvTavlo")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestWritablePaths::updatesOnlyIntoFoldersTheUserOwns()
{
    const QString owned = makeProgramDir("owned", false);
    const QString packaged = makeProgramDir("packaged", true);
    QVERIFY(CWritablePaths::mayUpdateFolder(s(owned)));
    QVERIFY(CWritablePaths::mayUpdateFolder(s(owned + "/module/Dazozid")));
    QVERIFY(CWritablePaths::mayUpdateFolder(s(owned + "/module/NotYetInstalled")));
    QVERIFY(!CWritablePaths::mayUpdateFolder(s(packaged)));
    QVERIFY(!CWritablePaths::mayUpdateFolder(s(packaged + "/module/Dazozid")));
    QVERIFY(!CWritablePaths::mayUpdateFolder(s(packaged + "/module/NotYetInstalled")));
    // A folder of no program folder is left to its own installer.
    QVERIFY(CWritablePaths::mayUpdateFolder(s(tmp().filePath("apps/Brightcast"))));
    QVERIFY(CWritablePaths::mayUpdateFolder(std::string("/usr/lib/brightcast")));
}

QTEST_GUILESS_MAIN(TestWritablePaths)
#include "tst_writablepaths.moc"
