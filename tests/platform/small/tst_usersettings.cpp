// A user's copy of an installed settings file across an upgrade of the
// installed file: the keys the user changed stay, the others follow.

#include "usersettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

// Replaces the whole content; an empty array leaves an empty file. The file is closed on return,
// so a following reader finds the bytes.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The keys of a file as the programs read them.
QMap<QString, QString> keysOf(const QString &path)
{
    // Both formats end in one flat map: INI keys as section/key, attributes of the XML root with
    // an @ in front, and the root's child elements by tag name. A file that cannot be read or
    // parsed gives an empty map, and of two children with the same tag the last one wins.
    QMap<QString, QString> out;
    if (path.endsWith(".ini")) {
        // A path of its own: QSettings keeps what it read of a path.
        static int n = 0;
        // The counter runs through the whole process: the first read of Config.ini uses
        // Config.ini.read0, the next Config.ini.read1.
        const QString copy = path + ".read" + QString::number(n++);
        QFile::copy(path, copy);
        {
            const QSettings s(copy, QSettings::IniFormat);
            for (const QString &k : s.allKeys()) {
                const QVariant v = s.value(k);
                // QSettings reads an unquoted value with commas as a list, and toString() of a
                // list is empty. Joining turns the parts m1 and m2 back into m1,m2.
                out.insert(k, v.type() == QVariant::StringList ? v.toStringList().join(',') : v.toString());
            }
        }
        // The copy lies beside the file it was made from, and some tests list that folder
        // afterwards, so it must not stay.
        QFile::remove(copy);
        return out;
    }
    QFile f(path);
    QDomDocument doc;
    if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f))
        return out;
    const QDomElement root = doc.documentElement();
    for (int i = 0; i < root.attributes().count(); ++i)
        out.insert("@" + root.attributes().item(i).toAttr().name(), root.attributes().item(i).toAttr().value());
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        out.insert(e.tagName(), e.text());
    return out;
}

// One key in the syntax of the named file. With the value a, Login/kept becomes the line kept=a,
// @kept an attribute and kept an element. The INI section is cut off here because fileWith writes
// it. Values are not escaped, so they must not hold characters special to the format.
QString keyLine(const QString &name, const QString &key, const QString &value)
{
    if (name.endsWith(".ini"))
        return key.section('/', 1) + "=" + value + "\n";
    if (key.startsWith('@'))
        return " " + key.mid(1) + "=\"" + value + "\"";
    return "<" + key + ">" + value + "</" + key + ">\n";
}

// The file name's format with the given keys.
QByteArray fileWith(const QString &name, const QMap<QString, QString> &keys)
{
    // The name alone picks the format, and a name that is neither INI nor ProxySetting.xml gets
    // child elements under Configure. INI keys all land in the Login section, so their prefix must
    // be Login/.
    QString body;
    if (name.endsWith(".ini")) {
        body = "[Login]\n";
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            body += keyLine(name, it.key(), *it);
    } else if (name == "ProxySetting.xml") {
        body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProxySetting";
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            body += keyLine(name, it.key(), *it);
        body += "/>\n";
    } else {
        body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configure>\n";
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            body += keyLine(name, it.key(), *it);
        body += "</Configure>\n";
    }
    return body.toUtf8();
}

} // namespace

// The tests play the package manager by rewriting the installed file, call the merge and read the
// user's copy back with keysOf. Beside the copy lies a hidden record of the defaults last
// followed; a value that differs from it is taken as the user's. The killed-merge test also starts
// this program a second time as its child, through main.
class TestUserSettings : public QObject
{
    Q_OBJECT
private slots:
    void upgradeUnderTheUsersSettings_data();
    void upgradeUnderTheUsersSettings();
    void installedProgramFollowsItsUpgrade();
    void mergeCases_data();
    void mergeCases();
    void resolvedDefaultFollows();
    void killedMergeIsFinishedOrUndone_data();
    void killedMergeIsFinishedOrUndone();
};

void TestUserSettings::upgradeUnderTheUsersSettings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefix"); // of each key: a section or an attribute mark
    QTest::newRow("Config.ini") << "Config.ini" << "Login/";
    QTest::newRow("global_cfg.cfg") << "global_cfg.cfg" << "";
    QTest::newRow("ProxySetting.xml") << "ProxySetting.xml" << "@";
}

// Takes one copy through its first use and two upgrades, in each of the three file formats.
void TestUserSettings::upgradeUnderTheUsersSettings()
{
    QFETCH(QString, name);
    QFETCH(QString, prefix);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString installed = dir.filePath("installed-" + name);
    const QString own = dir.filePath(name);
    const QString record = CUserSettings::recordOf(own);
    // Puts the format's prefix before each key, so one list serves all rows: changed becomes
    // Login/changed, changed or @changed.
    auto keys = [&](std::initializer_list<std::pair<const char *, const char *>> list) {
        QMap<QString, QString> out;
        for (const auto &kv : list)
            out.insert(prefix + kv.first, kv.second);
        return out;
    };

    // First use: the copy is the installed file.
    QVERIFY(writeFile(installed, fileWith(name, keys({{"changed", "1"}, {"kept", "a"}, {"dropped", "x"},
                                                      {"same", "s"}, {"dropmine", "m"}}))));
    QVERIFY(QFile::copy(installed, own));
    // This first call makes the record. It has to come before the user's changes, which could not
    // be told from defaults otherwise.
    QVERIFY(CUserSettings::follow(installed, own, record));
    // The user sets two keys (one to a value no default had, one back to
    // the default it already had: still the default's).
    QSettings *ini = nullptr;
    if (name.endsWith(".ini")) {
        ini = new QSettings(own, QSettings::IniFormat);
        ini->setValue(prefix + "kept", "mine");
        ini->setValue(prefix + "dropmine", "mine too");
        ini->setValue(prefix + "added by me", "me");
        // Deleting the object writes the changes to disk, which must happen before the copy is
        // merged again.
        delete ini;
    } else {
        QVERIFY(writeFile(own, fileWith(name, keys({{"changed", "1"}, {"kept", "mine"}, {"dropped", "x"},
                                                    {"same", "s"}, {"dropmine", "mine too"}, {"addedbyme", "me"}}))));
    }
    // An XML name cannot hold spaces. In the INI file QSettings escapes them, and the merge has to
    // carry such a key through unchanged.
    const QString mine = prefix + (name.endsWith(".ini") ? "added by me" : "addedbyme");

    // The upgrade: a default changed, one added, two dropped.
    QVERIFY(writeFile(installed, fileWith(name, keys({{"changed", "2"}, {"kept", "b"}, {"same", "s"},
                                                      {"new", "n"}}))));
    QVERIFY(CUserSettings::follow(installed, own, record));
    // The key changed was 1 in both copy and record, so it takes 2. The key kept holds mine
    // against a recorded a, so the new b does not reach it. dropped goes with its default, while
    // dropmine was altered and stays without one.
    QMap<QString, QString> expected = keys({{"changed", "2"}, {"kept", "mine"}, {"same", "s"}, {"new", "n"},
                                           {"dropmine", "mine too"}});
    expected.insert(mine, "me");
    QCOMPARE(keysOf(own), expected);

    // Another upgrade later: the keys still follow, the user's stay.
    QVERIFY(writeFile(installed, fileWith(name, keys({{"changed", "3"}, {"kept", "c"}, {"same", "s"},
                                                      {"new", "n2"}}))));
    QVERIFY(CUserSettings::follow(installed, own, record));
    // This works only if the record moved on with the first upgrade: the copy now holds 2, which
    // would look like the user's own value against the old default 1.
    expected[prefix + "changed"] = "3";
    expected[prefix + "new"] = "n2";
    QCOMPARE(keysOf(own), expected);
}

void TestUserSettings::installedProgramFollowsItsUpgrade()
{
    // A packaged program folder: the host's settings below the user's, an
    // upgrade of the installed defaults under them.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("cfg")));
    const QString prog = dir.filePath("prog");
    QVERIFY(QDir().mkpath(prog + "/dependConfig") && QDir().mkpath(prog + "/module/Dazozid/KVF/default"));
    // The launcher and the empty SystemPackage file make up the packaged folder, to be recognised
    // from the path of a program two folders below it.
    QVERIFY(writeFile(prog + "/QvTavloClient", "launcher") && writeFile(prog + "/dependConfig/SystemPackage", ""));
    const QString installed = prog + "/module/Dazozid/KVF/default/global_cfg.cfg";
    QVERIFY(writeFile(installed, "<Configure>\n<video_level>2</video_level>\n<alarm_msic_on>true</alarm_msic_on>\n"
                                 "<open_ai>0</open_ai>\n</Configure>\n"));
    const CWritablePaths::Layout layout =
        CWritablePaths::layoutOf(QFile::encodeName(prog + "/module/Dazozid/Dazozid").toStdString());
    const QString own = CUserSettings::file(layout, installed);
    // Put back before the first check on the path, so that a failure leaves the environment as it
    // was.
    qputenv("XDG_CONFIG_HOME", savedConfig);
    // Below the config folder the copy keeps the path the installed file has below the program
    // folder.
    QCOMPARE(own, dir.filePath("cfg/QvTavlo/module/Dazozid/KVF/default/global_cfg.cfg"));
    // The user switches the alarm sound off (as the settings page writes it).
    QVERIFY(writeFile(own, "<Configure>\n<video_level>2</video_level>\n<alarm_msic_on>false</alarm_msic_on>\n"
                           "<open_ai>0</open_ai>\n</Configure>\n"));
    QVERIFY(writeFile(installed, "<Configure>\n<video_level>3</video_level>\n<alarm_msic_on>true</alarm_msic_on>\n"
                                 "<open_ai>1</open_ai>\n<turn_plan_sel>0</turn_plan_sel>\n</Configure>\n"));
    // XDG_CONFIG_HOME has its old value again by now, so the layout must have kept the config
    // folder it was made with.
    QCOMPARE(CUserSettings::file(layout, installed), own);
    // video_level and open_ai still had their old defaults and follow; turn_plan_sel is new; only
    // the alarm value differs from its default and stays.
    const QMap<QString, QString> expected{
        {"video_level", "3"}, {"alarm_msic_on", "false"}, {"open_ai", "1"}, {"turn_plan_sel", "0"}};
    QCOMPARE(keysOf(own), expected);
}

using Expected = QMap<QString, QString>;

void TestUserSettings::mergeCases_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("own");
    // The records are in the form an earlier release wrote: the installed
    // file's bytes.
    QTest::addColumn<QByteArray>("record"); // null: none
    QTest::addColumn<QByteArrayList>("installs"); // the installed file at each follow
    QTest::addColumn<Expected>("expected");
    QTest::addColumn<bool>("keptAside"); // own's old bytes in "<name>.bak"

    // A null array means that no record file is written. mergeCases asks isNull(), so an empty but
    // non-null array would make an empty record instead.
    const QByteArray none;
    QTest::newRow("a comma value the upgrade adds reaches the copy")
        << "Config.ini" << QByteArray("[A]\nx=1\n") << QByteArray("[A]\nx=1\n")
        << QByteArrayList{"[A]\nx=1\nMirrors=m1,m2\n"} << Expected{{"A/x", "1"}, {"A/Mirrors", "m1,m2"}} << false;
    QTest::newRow("the user's list stays when its default goes")
        << "Config.ini" << QByteArray("[A]\nHosts=a,b\n") << QByteArray("[A]\nHosts=c,d\n")
        << QByteArrayList{"[A]\nz=1\n"} << Expected{{"A/Hosts", "a,b"}, {"A/z", "1"}} << false;
    QTest::newRow("a default list follows")
        << "Config.ini" << QByteArray("[A]\nHosts=c,d\n") << QByteArray("[A]\nHosts=c,d\n")
        << QByteArrayList{"[A]\nHosts=e,f\n"} << Expected{{"A/Hosts", "e,f"}} << false;
    // Without a record nothing shows that x=1 was the user's choice, so the installed 2 wins. The
    // key mine has no installed value to yield to and stays.
    QTest::newRow("an INI copy with no record takes every installed value")
        << "Config.ini" << QByteArray("[A]\nx=1\nmine=m\n") << none << QByteArrayList{"[A]\nx=2\n"}
        << Expected{{"A/x", "2"}, {"A/mine", "m"}} << false;
    // The copy breaks off inside open_ai, but the whole elements before it still count: rec_folder
    // differs from the record and stays, video_level equals it and goes to 3. open_ai comes from
    // the installed file.
    QTest::newRow("a copy QDom refuses keeps its values and is kept aside")
        << "global_cfg.cfg"
        << QByteArray("<Configure>\n<rec_folder>/home/u/Rec</rec_folder>\n<video_level>2</video_level>\n<open_ai>")
        << QByteArray("<Configure><rec_folder>video</rec_folder><video_level>2</video_level></Configure>")
        << QByteArrayList{"<Configure><rec_folder>video</rec_folder><video_level>3</video_level>"
                          "<open_ai>1</open_ai></Configure>"}
        << Expected{{"rec_folder", "/home/u/Rec"}, {"video_level", "3"}, {"open_ai", "1"}} << true;
    // The copy under the old root name is set aside, yet its rec_folder still counts as the user's
    // and only video_level follows.
    QTest::newRow("an upgrade renaming the root keeps the user's values")
        << "global_cfg.cfg"
        << QByteArray("<Configure><rec_folder>/home/u/Rec</rec_folder><video_level>2</video_level></Configure>")
        << QByteArray("<Configure><rec_folder>video</rec_folder><video_level>2</video_level></Configure>")
        << QByteArrayList{"<Settings><rec_folder>video</rec_folder><video_level>3</video_level></Settings>"}
        << Expected{{"rec_folder", "/home/u/Rec"}, {"video_level", "3"}} << true;
    // The first installed file ends in the middle of a tag. The merge must still answer true for
    // it, and the second, whole file then brings 4.
    QTest::newRow("an installed file unreadable once never becomes the record")
        << "global_cfg.cfg" << QByteArray("<Configure><video_level>2</video_level></Configure>")
        << QByteArray("<Configure><video_level>2</video_level></Configure>")
        << QByteArrayList{"<Configure><video_level>3</video_lev",
                          "<Configure><video_level>4</video_level></Configure>"}
        << Expected{{"video_level", "4"}} << false;
    QTest::newRow("an XML copy with no record takes every installed value")
        << "global_cfg.cfg" << QByteArray("<Configure><video_level>2</video_level><mine>x</mine></Configure>")
        << none << QByteArrayList{"<Configure><video_level>4</video_level></Configure>"}
        << Expected{{"video_level", "4"}, {"mine", "x"}} << false;
}

void TestUserSettings::mergeCases()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, own);
    QFETCH(QByteArray, record);
    QFETCH(QByteArrayList, installs);
    QFETCH(Expected, expected);
    QFETCH(bool, keptAside);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath("own")));
    const QString installed = dir.filePath(name);
    const QString ownPath = dir.filePath("own/" + name);
    QVERIFY(writeFile(ownPath, own));
    if (!record.isNull())
        QVERIFY(writeFile(CUserSettings::recordOf(ownPath), record));
    for (const QByteArray &bytes : installs) {
        QVERIFY(writeFile(installed, bytes));
        QVERIFY(CUserSettings::follow(installed, ownPath, CUserSettings::recordOf(ownPath)));
    }
    QCOMPARE(keysOf(ownPath), expected);
    QFile bak(ownPath + ".bak");
    QCOMPARE(bak.exists(), keptAside);
    if (keptAside) {
        QVERIFY(bak.open(QIODevice::ReadOnly));
        // What is set aside must be byte for byte what the user had, even where it does not parse.
        QCOMPARE(bak.readAll(), own);
    }
    // Nothing but the copy, its record and what was kept aside.
    QStringList left = QDir(dir.filePath("own")).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(name + ".bak");
    // The record's name starts with a dot, so it is listed only with QDir::Hidden and sorts first.
    // A temporary file left by the merge would fail this.
    QCOMPARE(left, QStringList({"." + name + ".installed", name}));
}

void TestUserSettings::resolvedDefaultFollows()
{
    // The host writes the folder it resolved the default "video" to; an
    // upgrade's new default reaches it, the user's own folder stays.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath("own")));
    const QString installed = dir.filePath("global_cfg.cfg");
    const QString own = dir.filePath("own/global_cfg.cfg");
    const QString record = CUserSettings::recordOf(own);
    QVERIFY(writeFile(installed, "<Configure><rec_folder>video</rec_folder><snap_folder>capture</snap_folder>"
                                 "<video_level>2</video_level></Configure>"));
    QVERIFY(QFile::copy(installed, own));
    QVERIFY(CUserSettings::follow(installed, own, record));
    // Notes that the long path is only what the default video was resolved to. The same kind of
    // note is made for snap_folder, but the copy then gets /home/u/Snaps, which does not match it
    // and so counts as the user's.
    QVERIFY(CUserSettings::setDerived(own, "rec_folder", "video", "/home/u/Videos/QvTavlo"));
    QVERIFY(CUserSettings::setDerived(own, "snap_folder", "capture", "/home/u/Pictures/QvTavlo"));
    QVERIFY(writeFile(own, "<Configure><rec_folder>/home/u/Videos/QvTavlo</rec_folder>"
                           "<snap_folder>/home/u/Snaps</snap_folder><video_level>2</video_level></Configure>"));
    // An upgrade leaving the folders' defaults as they were: the resolved one stays.
    QVERIFY(writeFile(installed, "<Configure><rec_folder>video</rec_folder><snap_folder>capture</snap_folder>"
                                 "<video_level>3</video_level></Configure>"));
    QVERIFY(CUserSettings::follow(installed, own, record));
    // The default is still video, so the resolved path is kept and not turned back into the bare
    // word.
    QCOMPARE(keysOf(own), Expected({{"rec_folder", "/home/u/Videos/QvTavlo"}, {"snap_folder", "/home/u/Snaps"},
                                    {"video_level", "3"}}));
    // One changing them: the resolved folder follows, the user's stays.
    QVERIFY(writeFile(installed, "<Configure><rec_folder>videos</rec_folder><snap_folder>shots</snap_folder>"
                                 "<video_level>3</video_level></Configure>"));
    QVERIFY(CUserSettings::follow(installed, own, record));
    // The new default arrives as the plain text videos; resolving it to a folder again is not the
    // merge's work.
    QCOMPARE(keysOf(own),
             Expected({{"rec_folder", "videos"}, {"snap_folder", "/home/u/Snaps"}, {"video_level", "3"}}));
}

namespace {

// The installed file's two versions the killed child switches between, the
// user's keys set in the copy, and what the copy holds for each version.
struct KillCase
{
    // The key gone is only in a, so switching between the two both adds and drops a key.
    QByteArray a, b;
    // One default the user altered and one key that no installed version has.
    Expected mine;
    Expected expectedA, expectedB;
};

// Each expected map is the installed version with the user's keys laid over it: in the INI case
// level goes from 2 to 4, while alarm stays false against an installed true. The XML case is built
// the same way.
KillCase killCase(const QString &name)
{
    if (name.endsWith(".ini"))
        return {"[A]\nlevel=2\nalarm=true\nMirrors=m1,m2\ngone=g\n", "[A]\nlevel=4\nalarm=true\nMirrors=m3,m4\n",
                {{"A/alarm", "false"}, {"A/mine", "1"}},
                {{"A/level", "2"}, {"A/alarm", "false"}, {"A/Mirrors", "m1,m2"}, {"A/gone", "g"}, {"A/mine", "1"}},
                {{"A/level", "4"}, {"A/alarm", "false"}, {"A/Mirrors", "m3,m4"}, {"A/mine", "1"}}};
    return {"<Configure><video_level>2</video_level><alarm_msic_on>true</alarm_msic_on><rec_folder>video</rec_folder>"
            "<gone>g</gone></Configure>",
            "<Configure><video_level>4</video_level><alarm_msic_on>true</alarm_msic_on>"
            "<rec_folder>videos</rec_folder></Configure>",
            {{"alarm_msic_on", "false"}, {"mine", "1"}},
            {{"video_level", "2"}, {"alarm_msic_on", "false"}, {"rec_folder", "video"}, {"gone", "g"}, {"mine", "1"}},
            {{"video_level", "4"}, {"alarm_msic_on", "false"}, {"rec_folder", "videos"}, {"mine", "1"}}};
}

bool replaceFile(const QString &path, const QByteArray &bytes)
{
    const QString part = path + ".next";
    return writeFile(part, bytes) && ::rename(QFile::encodeName(part), QFile::encodeName(path)) == 0;
}

// The child: the package manager switching the installed file between its
// two versions and the program following each, until it is killed.
int followLoop(const QString &name, const QString &installed, const QString &own)
{
    const KillCase c = killCase(name);
    // The loop has no end of its own: the child is killed, or returns 1 when a step fails.
    for (bool said = false;; said = true) {
        // When the first child starts, the copy stands at a, so beginning with b makes its first
        // step a real upgrade.
        for (const QByteArray *bytes : {&c.b, &c.a}) {
            if (!replaceFile(installed, *bytes) || !CUserSettings::follow(installed, own, CUserSettings::recordOf(own)))
                return 1;
        }
        if (!said) {
            // Said once, after a full round, so that the parent kills a child already at work. The
            // flush is needed because output to a pipe is buffered.
            fputs("following\n", stdout);
            fflush(stdout);
        }
    }
}

} // namespace

void TestUserSettings::killedMergeIsFinishedOrUndone_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("global_cfg.cfg") << "global_cfg.cfg";
    QTest::newRow("Config.ini") << "Config.ini";
}

// Kills a merging child at a random moment, thirty times over the same files, and after each kill
// lets one merge in this process clear up what was left. The copy must then fit the installed
// version found on disk, with the user's keys intact.
void TestUserSettings::killedMergeIsFinishedOrUndone()
{
    QFETCH(QString, name);
    const KillCase c = killCase(name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two folders, so that the .next file of the installed side never shows in the listing of the
    // copy's folder.
    QVERIFY(QDir().mkpath(dir.filePath("inst")) && QDir().mkpath(dir.filePath("own")));
    const QString installed = dir.filePath("inst/" + name);
    const QString own = dir.filePath("own/" + name);
    QVERIFY(writeFile(installed, c.a));
    QVERIFY(QFile::copy(installed, own));
    QVERIFY(CUserSettings::follow(installed, own, CUserSettings::recordOf(own)));
    if (name.endsWith(".ini")) {
        // The changes reach the disk when s is destroyed at the end of this block, before the
        // first child starts.
        QSettings s(own, QSettings::IniFormat);
        for (auto it = c.mine.cbegin(); it != c.mine.cend(); ++it)
            s.setValue(it.key(), *it);
    } else {
        QFile f(own);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        // The same two changes as in c.mine, made as text edits.
        bytes.replace("<alarm_msic_on>true<", "<alarm_msic_on>false<").replace("</Configure>", "<mine>1</mine></Configure>");
        QVERIFY(writeFile(own, bytes));
    }

    const int kills = 30;
    for (int i = 0; i < kills; ++i) {
        QProcess child;
        // Only the child's error output is passed on; its standard output stays readable here, as
        // the wait for its first line needs.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The program starts itself; main sees the option and runs the loop instead of the tests.
        child.start(QCoreApplication::applicationFilePath(), {"--follow-loop", name, installed, own});
        QVERIFY2(child.waitForReadyRead(30000), "the child never followed");
        // Waits from 0 to 19999 microseconds, so that the kills fall at varied points of a merge.
        QThread::usleep(QRandomGenerator::global()->bounded(20000));
        QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
        QVERIFY(child.waitForFinished(30000));
        // A child that gave up by itself would report a normal exit; this shows that the signal
        // ended it.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QVERIFY(CUserSettings::follow(installed, own, CUserSettings::recordOf(own)));
        QFile f(installed);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The kill may fall between the swap of the installed file and the merge, so only the file
        // itself tells which version now applies.
        const bool isA = f.readAll() == c.a;
        QVERIFY2(keysOf(own) == (isA ? c.expectedA : c.expectedB), qPrintable(QString("after kill %1").arg(i)));
        QCOMPARE(QDir(dir.filePath("own")).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"." + name + ".installed", name}));
    }
}

// Written out in place of the QTEST macro, so that the child's mode is taken before an application
// or test object exists. The count of 5 is the program, the option, the file name and the two
// paths; other calls go on to the test run with their arguments.
int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--follow-loop") == 0)
        return followLoop(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                          QString::fromLocal8Bit(argv[4]));
    QCoreApplication app(argc, argv);
    TestUserSettings test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_usersettings.moc"
