// A user's copy of an installed settings file across an upgrade of the
// installed file: the keys the user changed stay, the others follow.

#include "usersettings.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The keys of a file as the programs read them.
QMap<QString, QString> keysOf(const QString &path)
{
    QMap<QString, QString> out;
    if (path.endsWith(".ini")) {
        const QSettings s(path, QSettings::IniFormat);
        for (const QString &k : s.allKeys())
            out.insert(k, s.value(k).toString());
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

class TestUserSettings : public QObject
{
    Q_OBJECT
private slots:
    void upgradeUnderTheUsersSettings_data();
    void upgradeUnderTheUsersSettings();
    void installedProgramFollowsItsUpgrade();
};

void TestUserSettings::upgradeUnderTheUsersSettings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prefix"); // of each key: a section or an attribute mark
    QTest::newRow("Config.ini") << "Config.ini" << "Login/";
    QTest::newRow("global_cfg.cfg") << "global_cfg.cfg" << "";
    QTest::newRow("ProxySetting.xml") << "ProxySetting.xml" << "@";
}

void TestUserSettings::upgradeUnderTheUsersSettings()
{
    QFETCH(QString, name);
    QFETCH(QString, prefix);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString installed = dir.filePath("installed-" + name);
    const QString own = dir.filePath(name);
    const QString record = CUserSettings::recordOf(own);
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
    QVERIFY(CUserSettings::follow(installed, own, record));
    // The user sets two keys (one to a value no default had, one back to
    // the default it already had: still the default's).
    QSettings *ini = nullptr;
    if (name.endsWith(".ini")) {
        ini = new QSettings(own, QSettings::IniFormat);
        ini->setValue(prefix + "kept", "mine");
        ini->setValue(prefix + "dropmine", "mine too");
        ini->setValue(prefix + "added by me", "me");
        delete ini;
    } else {
        QVERIFY(writeFile(own, fileWith(name, keys({{"changed", "1"}, {"kept", "mine"}, {"dropped", "x"},
                                                    {"same", "s"}, {"dropmine", "mine too"}, {"addedbyme", "me"}}))));
    }
    const QString mine = prefix + (name.endsWith(".ini") ? "added by me" : "addedbyme");

    // The upgrade: a default changed, one added, two dropped.
    QVERIFY(writeFile(installed, fileWith(name, keys({{"changed", "2"}, {"kept", "b"}, {"same", "s"},
                                                      {"new", "n"}}))));
    QVERIFY(CUserSettings::follow(installed, own, record));
    QMap<QString, QString> expected = keys({{"changed", "2"}, {"kept", "mine"}, {"same", "s"}, {"new", "n"},
                                           {"dropmine", "mine too"}});
    expected.insert(mine, "me");
    QCOMPARE(keysOf(own), expected);

    // Another upgrade later: the keys still follow, the user's stay.
    QVERIFY(writeFile(installed, fileWith(name, keys({{"changed", "3"}, {"kept", "c"}, {"same", "s"},
                                                      {"new", "n2"}}))));
    QVERIFY(CUserSettings::follow(installed, own, record));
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
    QVERIFY(writeFile(prog + "/QvTavloClient", "launcher") && writeFile(prog + "/dependConfig/SystemPackage", ""));
    const QString installed = prog + "/module/Dazozid/KVF/default/global_cfg.cfg";
    QVERIFY(writeFile(installed, "<Configure>\n<video_level>2</video_level>\n<alarm_msic_on>true</alarm_msic_on>\n"
                                 "<open_ai>0</open_ai>\n</Configure>\n"));
    const CWritablePaths::Layout layout =
        CWritablePaths::layoutOf(QFile::encodeName(prog + "/module/Dazozid/Dazozid").toStdString());
    const QString own = CUserSettings::file(layout, installed);
    qputenv("XDG_CONFIG_HOME", savedConfig);
    QCOMPARE(own, dir.filePath("cfg/QvTavlo/module/Dazozid/KVF/default/global_cfg.cfg"));
    // The user switches the alarm sound off (as the settings page writes it).
    QVERIFY(writeFile(own, "<Configure>\n<video_level>2</video_level>\n<alarm_msic_on>false</alarm_msic_on>\n"
                           "<open_ai>0</open_ai>\n</Configure>\n"));
    QVERIFY(writeFile(installed, "<Configure>\n<video_level>3</video_level>\n<alarm_msic_on>true</alarm_msic_on>\n"
                                 "<open_ai>1</open_ai>\n<turn_plan_sel>0</turn_plan_sel>\n</Configure>\n"));
    QCOMPARE(CUserSettings::file(layout, installed), own);
    const QMap<QString, QString> expected{
        {"video_level", "3"}, {"alarm_msic_on", "false"}, {"open_ai", "1"}, {"turn_plan_sel", "0"}};
    QCOMPARE(keysOf(own), expected);
}

QTEST_GUILESS_MAIN(TestUserSettings)
#include "tst_usersettings.moc"
