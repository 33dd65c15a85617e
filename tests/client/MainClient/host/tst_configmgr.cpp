/*
 * Writes small settings files, runs the free GetCfg and SetCfg functions or the CConfigMgr
 * singleton on them, and checks returned values and the bytes left on disk. Comparing whole files
 * also pins down line endings, indentation and the place where a new element lands. The singleton
 * keeps its folder from one test to the next, so the test of the unset folder has to run before a
 * test that calls SetCfgDir; Qt Test runs the slots in declaration order. Failing writes are
 * provoked in a forked child, which keeps the lowered limit out of the test process.
 */
#include "cfgfile.h"
#include "configmgr.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The CRLF ends and tabs matter, since the write tests compare every byte. The tests build their
// expected text by replacing "D:/shots" or "</Configure>" in a copy, and replace() changes every
// occurrence, so each must appear just once here.
const char kCfg[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<Configure>\r\n"
    "\t<snap_folder>D:/shots</snap_folder>\r\n"
    "\t<video_level>7</video_level>\r\n"
    "\t<open_ai></open_ai>\r\n"
    "\t<neg> -12abc</neg>\r\n"
    "\t<word>abc</word>\r\n"
    "\t<group><x>1</x></group>\r\n"
    "</Configure>\r\n";

// A file that can't be opened gives a marker instead of empty bytes, so it can't pass for an
// existing empty file in a comparison.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces earlier content. The QFile closes on return, so the bytes are on disk before the code
// under test opens the path. A failed QVERIFY here fails the test but returns only from this
// helper.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// The host's settings-file operations and its configuration facade.
class TestConfigMgr : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void facadeBeforeDirIsSetUsesCurrentFolder();
    void reads_data();
    void reads();
    void setValueUpdatesOrAppends();
    void setIntValueAppendsOnlyToWellFormed();
    void emptyConfigureIsOpened();
    void keyWithChildrenIsKept();
    void missingFileOrRoot();
    void facadeServesAnyExtension();
    void failedWriteReportsAndKeepsTheFile_data();
    void failedWriteReportsAndKeepsTheFile();

private:
    QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    std::string P(const char* name) const { return Path(name).toStdString(); }

    QTemporaryDir m_dir;
};

void TestConfigMgr::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// With no folder set, a bare file name is looked up in the process's current folder. The default
// "capture" differs from the stored "D:/shots", so a match proves that the file was found.
void TestConfigMgr::facadeBeforeDirIsSetUsesCurrentFolder()
{
    const QString old = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    WriteAll(Path("global_cfg.cfg"), kCfg);
    QCOMPARE(Config::CConfigMgr::GetInstance()->GetValue("global_cfg.cfg", "snap_folder", "capture"),
             std::string("D:/shots"));
    QDir::setCurrent(old);
    QFile::remove(Path("global_cfg.cfg"));
}

// The getters are called with the defaults "dflt" and 1. A row expecting "" or 0 therefore shows
// that a key which exists never falls back to the default, even if it is empty or not a number.
void TestConfigMgr::reads_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("text") << "snap_folder" << "D:/shots" << 0;
    QTest::newRow("out of range number stays") << "video_level" << "7" << 7;
    QTest::newRow("empty element: empty, 0") << "open_ai" << "" << 0;
    // The text getter keeps the leading blank. The integer getter skips it, takes the sign and
    // stops at the first letter, so " -12abc" gives -12.
    QTest::newRow("leading blank and sign") << "neg" << " -12abc" << -12;
    QTest::newRow("no digits") << "word" << "abc" << 0;
    QTest::newRow("child elements give empty text") << "group" << "" << 0;
    QTest::newRow("missing key: default") << "greenhand_guid" << "dflt" << 1;
}

void TestConfigMgr::reads()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(int, number);
    WriteAll(Path("r.cfg"), kCfg);
    QCOMPARE(QString::fromStdString(GetCfgValue(P("r.cfg"), key.toStdString(), "dflt")), text);
    QCOMPARE(GetCfgIntValue(P("r.cfg"), key.toStdString(), 1), number);
}

void TestConfigMgr::setValueUpdatesOrAppends()
{
    WriteAll(Path("w.cfg"), kCfg);
    QVERIFY(SetCfgValue(P("w.cfg"), "snap_folder", "D:/a&b"));
    QVERIFY(SetCfgValue(P("w.cfg"), "cld_folder", "D:/cloud"));
    QByteArray expected(kCfg);
    // The ampersand must be escaped in the file, and the getter has to turn it back into "D:/a&b"
    // below.
    expected.replace("D:/shots", "D:/a&amp;b");
    // A new key goes directly before the closing tag, without a tab and with its own CRLF; the
    // existing lines keep their bytes.
    expected.replace("</Configure>", "<cld_folder>D:/cloud</cld_folder>\r\n</Configure>");
    QCOMPARE(ReadAll(Path("w.cfg")), expected);
    QCOMPARE(GetCfgValue(P("w.cfg"), "snap_folder", ""), std::string("D:/a&b"));
}

void TestConfigMgr::setIntValueAppendsOnlyToWellFormed()
{
    WriteAll(Path("i.cfg"), kCfg);
    QVERIFY(SetCfgIntValue(P("i.cfg"), "turning_tip_enable", 0));
    QVERIFY(SetCfgIntValue(P("i.cfg"), "video_level", -3));
    QByteArray expected(kCfg);
    expected.replace("<video_level>7<", "<video_level>-3<");
    expected.replace("</Configure>", "<turning_tip_enable>0</turning_tip_enable>\r\n</Configure>");
    QCOMPARE(ReadAll(Path("i.cfg")), expected);

    // Two top-level elements: the integer setter refuses, the text setter writes.
    const QByteArray twoRoots = "<Configure><open_ai>0</open_ai></Configure><Other/>";
    // XML allows one root element, so this text as a whole isn't well-formed. Reading still works:
    // the stored 0 comes back below, not the default 5.
    WriteAll(Path("two.cfg"), twoRoots);
    QVERIFY(!SetCfgIntValue(P("two.cfg"), "open_ai", 1));
    QCOMPARE(ReadAll(Path("two.cfg")), twoRoots);
    QCOMPARE(GetCfgIntValue(P("two.cfg"), "open_ai", 5), 0);
    QVERIFY(SetCfgValue(P("two.cfg"), "open_ai", "1"));
    QCOMPARE(ReadAll(Path("two.cfg")), QByteArray("<Configure><open_ai>1</open_ai></Configure><Other/>"));
}

// A self-closing root has no closing tag to insert before, so it must become an opening and a
// closing tag with the new element between them. The line end after the root stays.
void TestConfigMgr::emptyConfigureIsOpened()
{
    WriteAll(Path("e.cfg"), "<Configure/>\r\n");
    QVERIFY(SetCfgValue(P("e.cfg"), "rec_folder", "D:/video"));
    QCOMPARE(ReadAll(Path("e.cfg")),
             QByteArray("<Configure>\r\n<rec_folder>D:/video</rec_folder>\r\n</Configure>\r\n"));
}

void TestConfigMgr::keyWithChildrenIsKept()
{
    WriteAll(Path("c.cfg"), kCfg);
    // True is returned although nothing is written: a key holding child elements is left alone,
    // and that doesn't count as a failure.
    QVERIFY(SetCfgValue(P("c.cfg"), "group", "flat"));
    QCOMPARE(ReadAll(Path("c.cfg")), QByteArray(kCfg));
}

void TestConfigMgr::missingFileOrRoot()
{
    QVERIFY(!SetCfgValue(P("none.cfg"), "snap_folder", "x"));
    QVERIFY(!SetCfgIntValue(P("none.cfg"), "video_level", 1));
    // A setter must not create the file; it only changes one that is already there.
    QVERIFY(!QFile::exists(Path("none.cfg")));
    QCOMPARE(GetCfgValue(P("none.cfg"), "snap_folder", "capture"), std::string("capture"));
    QCOMPARE(GetCfgIntValue(P("none.cfg"), "video_level", 2), 2);

    // The key exists, but under another root, so getters give the default and setters refuse.
    const QByteArray noRoot = "<Settings><snap_folder>x</snap_folder></Settings>";
    WriteAll(Path("noroot.cfg"), noRoot);
    QVERIFY(!SetCfgValue(P("noroot.cfg"), "snap_folder", "y"));
    QCOMPARE(ReadAll(Path("noroot.cfg")), noRoot);
    QCOMPARE(GetCfgValue(P("noroot.cfg"), "snap_folder", "capture"), std::string("capture"));

    // A malformed file still gives what could be parsed.
    WriteAll(Path("bad.cfg"), "<Configure><video_level>3</video_level><open_ai></x></Configure>");
    // The mismatched tag comes after video_level, so the 3 has been parsed by then and wins over
    // the default 2. The integer setter still refuses such a file.
    QCOMPARE(GetCfgIntValue(P("bad.cfg"), "video_level", 2), 3);
    QVERIFY(!SetCfgIntValue(P("bad.cfg"), "video_level", 1));
}

void TestConfigMgr::facadeServesAnyExtension()
{
    Config::CConfigMgr* cfg = Config::CConfigMgr::GetInstance();
    QCOMPARE(Config::CConfigMgr::GetInstance(), cfg);
    cfg->SetCfgDir(m_dir.path().toStdString());
    WriteAll(Path("settings.ini"), "<Configure>\r\n</Configure>\r\n");
    QVERIFY(cfg->SetValue("settings.ini", "alarm_msic_on", "false"));
    QVERIFY(cfg->SetIntValue("settings.ini", "greenhand_guid", 0));
    QCOMPARE(cfg->GetValue("settings.ini", "alarm_msic_on", "true"), std::string("false"));
    // The stored 0 differs from the default 1, so this can't pass by falling back.
    QCOMPARE(cfg->GetIntValue("settings.ini", "greenhand_guid", 1), 0);
    QCOMPARE(cfg->GetIntValue("settings.ini", "video_level", 2), 2);
    QCOMPARE(ReadAll(Path("settings.ini")),
             QByteArray("<Configure>\r\n<alarm_msic_on>false</alarm_msic_on>\r\n"
                        "<greenhand_guid>0</greenhand_guid>\r\n</Configure>\r\n"));
}

void TestConfigMgr::failedWriteReportsAndKeepsTheFile_data()
{
    // The number selects a case in the child's switch. Cases 0 and 2 replace a value that exists,
    // while 1, 3 and 4 append a key that kCfg lacks.
    QTest::addColumn<int>("setter");
    QTest::newRow("SetCfgValue, existing key") << 0;
    QTest::newRow("SetCfgValue, appended key") << 1;
    QTest::newRow("SetCfgIntValue") << 2;
    QTest::newRow("CConfigMgr::SetValue") << 3;
    QTest::newRow("CConfigMgr::SetIntValue") << 4;
}

void TestConfigMgr::failedWriteReportsAndKeepsTheFile()
{
    // The write runs in a child whose file-size limit is below the file's
    // size, so writing the new bytes fails part-way.
    QFETCH(int, setter);
    // A folder of its own lets the last check spot any leftover file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("global_cfg.cfg").toStdString();
    WriteAll(QString::fromStdString(path), kCfg);
    // Set before the fork, so the child inherits the folder with its copy of the singleton.
    Config::CConfigMgr::GetInstance()->SetCfgDir(dir.path().toStdString());

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // By default this signal kills the process. Once it is ignored, the oversized write
        // returns an error and the setter can report it.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit small {64, 64};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            _exit(3);
        Config::CConfigMgr* cfg = Config::CConfigMgr::GetInstance();
        bool ok = true;
        switch (setter) {
        case 0: ok = SetCfgValue(path, "snap_folder", "D:/elsewhere"); break;
        case 1: ok = SetCfgValue(path, "cld_folder", "D:/cloud"); break;
        case 2: ok = SetCfgIntValue(path, "video_level", 1); break;
        case 3: ok = cfg->SetValue("global_cfg.cfg", "alarm_msic_on", "false"); break;
        case 4: ok = cfg->SetIntValue("global_cfg.cfg", "greenhand_guid", 0); break;
        }
        // The exit code carries the result: 0 if the setter returned false, 1 if it returned true,
        // 3 if the limit couldn't be set. _exit skips destructors; otherwise the child's copy of
        // the QTemporaryDir could delete the folder that the parent still has to inspect.
        _exit(ok ? 1 : 0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), "the child died");
    QCOMPARE(WEXITSTATUS(status), 0); // the setter said false
    QCOMPARE(ReadAll(QString::fromStdString(path)), QByteArray(kCfg));
    // Hidden files are listed too, so a partly written temporary file in this folder would fail
    // the test.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"global_cfg.cfg"});
}

QTEST_GUILESS_MAIN(TestConfigMgr)
#include "tst_configmgr.moc"
