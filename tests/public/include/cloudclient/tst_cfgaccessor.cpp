/*
 * Checks how CCfgAccessor reads and rewrites single values in an XML settings file, on its own and
 * against the free functions of the same names that the host uses. Before each test init() writes
 * kShipped into a new temporary directory, so a test may change the file freely. The write tests
 * mostly compare the whole file byte for byte, which makes any change outside the addressed value
 * a failure, line ends and comments included. Broken, missing and unwritable files are covered
 * too, with the rule that a refused write leaves the file as it was.
 */
#include "cfgaccessor.h"
#include "cfgfile.h"

#include <xlogr.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// As an installation ships it: declaration, comment, CR LF line ends.
const QByteArray kShipped =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!-- settings -->\r\n"
    "<Configure>\r\n"
    "\t<snap_folder>D:/抓图/a&amp;b</snap_folder>\r\n"
    "\t<rec_folder/>\r\n"
    "\t<video_level>7</video_level>\r\n"
    "\t<open_ai></open_ai>\r\n"
    "\t<turning_tip_enable>1</turning_tip_enable>\r\n"
    "\t<turn_plan_sel>  -42abc</turn_plan_sel>\r\n"
    "\t<cld_folder><![CDATA[C:/cloud<1>]]>&#x4E2D;</cld_folder>\r\n"
    "\t<nested>x<child/>y</nested>\r\n"
    "</Configure>\r\n";

} // namespace

class TestCfgAccessor : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void reads_data();
    void reads();
    void missingOrBrokenFiles();
    void writeChangesOnlyTheValue();
    void writeEscapesAndReadsBack();
    void moduleWriteNeedsTheKey();
    void emptyElementTakesAValue();
    void intWriteNeedsAWellFormedFile();
    void planIdKeepsSixtyFourBits();
    void setIntValueNeedsCfgExtension();
    void failedSaveReportsAndKeepsTheFile();
    void moduleReadsAndWritesAsTheHost_data();
    void moduleReadsAndWritesAsTheHost();

private:
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("global_cfg.cfg"));
    QByteArray contents(const QString &path) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_path;
};

void TestCfgAccessor::init()
{
    // Replacing the pointer deletes the previous directory with all its files, so nothing carries
    // over from the test before.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = write(kShipped).toStdString();
}

QString TestCfgAccessor::write(const QByteArray &bytes, const QString &name)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    // A failure ends the run through qFatal(), because QVERIFY cannot be used in a function that
    // returns a value.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray TestCfgAccessor::contents(const QString &path) const
{
    QFile file(path);
    // The marker keeps a missing file from passing for an empty one in a comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The defaults used by reads() are "def" and 1, so a row with those values means that the key was
// not found. A key that exists without a number gives 0 instead, as for the empty elements.
void TestCfgAccessor::reads_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");

    QTest::newRow("entity decoded") << "snap_folder" << "D:/抓图/a&b" << 0;
    QTest::newRow("missing key gives default") << "greenhand_guid" << "def" << 1;
    QTest::newRow("out-of-range level as stored") << "video_level" << "7" << 7;
    QTest::newRow("empty element") << "open_ai" << "" << 0;
    QTest::newRow("short empty element") << "rec_folder" << "" << 0;
    // The text keeps its leading spaces, while the number is read as C does it: spaces skipped,
    // digits taken up to the first letter, giving -42.
    QTest::newRow("C conversion") << "turn_plan_sel" << "  -42abc" << -42;
    // The CDATA part is taken literally, with its angle brackets, and the character reference
    // after it is decoded; the two are joined into one value.
    QTest::newRow("cdata and reference") << "cld_folder" << "C:/cloud<1>中" << 0;
    // An element with children counts as present but empty: no default, and not the x and y around
    // the child.
    QTest::newRow("child elements") << "nested" << "" << 0;
    QTest::newRow("names are exact") << "Video_Level" << "def" << 1;
}

void TestCfgAccessor::reads()
{
    QFETCH(QString, key);
    const CCfgAccessor *cfg = CCfgAccessor::Instance();
    QTEST(QString::fromStdString(cfg->GetCfgValue(m_path, key.toStdString(), "def")), "text");
    QTEST(cfg->GetCfgIntValue(m_path, key.toStdString(), 1), "number");
}

void TestCfgAccessor::missingOrBrokenFiles()
{
    const CCfgAccessor *cfg = CCfgAccessor::Instance();
    const std::string missing = m_dir->filePath(QStringLiteral("none.cfg")).toStdString();
    QCOMPARE(cfg->GetCfgIntValue(missing, "video_level", 2), 2);
    // A failed write must not create the file.
    QVERIFY(!cfg->SetCfgValue(missing, "video_level", "1"));
    QVERIFY(!QFile::exists(QString::fromStdString(missing)));

    // The root element has to be Configure; under another root the same key is neither read nor
    // written.
    const std::string noRoot = write("<Settings><video_level>1</video_level></Settings>", "other.cfg").toStdString();
    QCOMPARE(cfg->GetCfgIntValue(noRoot, "video_level", 2), 2);
    QVERIFY(!cfg->SetCfgValue(noRoot, "video_level", "3"));

    // Broken after the key: what was parsed still reads.
    const std::string broken = write("<Configure><video_level>3</video_level><x></Configure>", "broken.cfg").toStdString();
    QCOMPARE(cfg->GetCfgIntValue(broken, "video_level", 2), 3);
    QCOMPARE(cfg->GetCfgIntValue(broken, "open_ai", 0), 0);
}

void TestCfgAccessor::writeChangesOnlyTheValue()
{
    QVERIFY(CCfgAccessor::Instance()->SetCfgIntValue(m_path, "turning_tip_enable", 0));
    // The expected bytes are made from the shipped file with just the one digit replaced, so a
    // rewritten declaration, a lost CR or changed tabs would show.
    QByteArray expected = kShipped;
    expected.replace("<turning_tip_enable>1<", "<turning_tip_enable>0<");
    QCOMPARE(contents(QString::fromStdString(m_path)), expected);
}

void TestCfgAccessor::writeEscapesAndReadsBack()
{
    const CCfgAccessor *cfg = CCfgAccessor::Instance();
    // Holds the characters that must be escaped in XML text, beside non-ASCII ones, which are
    // written as plain UTF-8.
    const std::string folder = "/home/用户/录像 & <片段>";
    QVERIFY(cfg->SetCfgValue(m_path, "snap_folder", folder));
    QVERIFY(contents(QString::fromStdString(m_path)).contains("<snap_folder>/home/用户/录像 &amp; &lt;片段&gt;</snap_folder>"));
    QCOMPARE(cfg->GetCfgValue(m_path, "snap_folder", ""), folder);
    QCOMPARE(cfg->GetCfgIntValue(m_path, "video_level", 2), 7); // neighbours untouched
}

void TestCfgAccessor::moduleWriteNeedsTheKey()
{
    // Neither setter adds an element: a key that is absent stays absent and the file keeps its
    // bytes.
    QVERIFY(!CCfgAccessor::Instance()->SetCfgIntValue(m_path, "greenhand_guid", 0));
    QVERIFY(!CCfgAccessor::Instance()->SetCfgValue(m_path, "greenhand_guid", "0"));
    QCOMPARE(contents(QString::fromStdString(m_path)), kShipped);
}

void TestCfgAccessor::emptyElementTakesAValue()
{
    QVERIFY(CCfgAccessor::Instance()->SetCfgValue(m_path, "rec_folder", "/rec"));
    QByteArray expected = kShipped;
    // The short form has no room for a value, so it is replaced by a start and an end tag.
    expected.replace("<rec_folder/>", "<rec_folder>/rec</rec_folder>");
    QCOMPARE(contents(QString::fromStdString(m_path)), expected);
    // With child elements the content stays, the call still succeeds.
    QVERIFY(CCfgAccessor::Instance()->SetCfgValue(m_path, "nested", "z"));
    QCOMPARE(contents(QString::fromStdString(m_path)), expected);
}

void TestCfgAccessor::intWriteNeedsAWellFormedFile()
{
    const CCfgAccessor *cfg = CCfgAccessor::Instance();
    // Two root elements are not well-formed XML. The integer setter refuses such a file, while the
    // text setter, which needs just the element itself, changes it in place.
    const QByteArray twoRoots = "<Configure><open_ai>0</open_ai></Configure><Other/>";
    const std::string path = write(twoRoots, "two.cfg").toStdString();
    QCOMPARE(cfg->GetCfgIntValue(path, "open_ai", 5), 0);
    QVERIFY(!cfg->SetCfgIntValue(path, "open_ai", 1));
    QCOMPARE(contents(QString::fromStdString(path)), twoRoots);
    QVERIFY(cfg->SetCfgValue(path, "open_ai", "1"));
    QCOMPARE(contents(QString::fromStdString(path)), QByteArray("<Configure><open_ai>1</open_ai></Configure><Other/>"));
}

void TestCfgAccessor::planIdKeepsSixtyFourBits()
{
    const CCfgAccessor *cfg = CCfgAccessor::Instance();
    // 2^32 + 1 = 4294967297. Cut to 32 bits it would become 1, so a narrowing on the way in or out
    // is noticed.
    const long long planId = (1LL << 32) + 1;
    QVERIFY(cfg->SetIntValue(m_path, "turn_plan_sel", planId));
    QVERIFY(contents(QString::fromStdString(m_path)).contains("<turn_plan_sel>4294967297</turn_plan_sel>"));
    QCOMPARE(cfg->GetCfgInt64Value(m_path, "turn_plan_sel", 0), planId);
}

void TestCfgAccessor::setIntValueNeedsCfgExtension()
{
    const CCfgAccessor *cfg = CCfgAccessor::Instance();
    // The directory name has a dot of its own. The extension must be taken from the file name, or
    // the path would be judged by what follows a.b.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("a.b")));
    const QString dotted = write(kShipped, QStringLiteral("a.b/global_cfg.cfg"));
    QVERIFY(cfg->SetIntValue(dotted.toStdString(), "turn_plan_sel", 9));
    QCOMPARE(cfg->GetCfgIntValue(dotted.toStdString(), "turn_plan_sel", 0), 9);

    const QString ini = write(kShipped, QStringLiteral("global_cfg.ini"));
    QVERIFY(!cfg->SetIntValue(ini.toStdString(), "turn_plan_sel", 9));
    QVERIFY(!cfg->SetIntValue(m_dir->filePath(QStringLiteral("global_cfg")).toStdString(), "turn_plan_sel", 9));
    QCOMPARE(contents(ini), kShipped);
}

void TestCfgAccessor::failedSaveReportsAndKeepsTheFile()
{
    // A file-size limit below the file's size makes the write of the new copy fail.
    xlogr_Flush();
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error the
    // accessor can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // 64 bytes is less than the shipped file takes, so the new copy cannot be completed.
    small.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = CCfgAccessor::Instance()->SetCfgIntValue(m_path, "turning_tip_enable", 0);
    // Lifted before the result is checked, so that a failing check neither leaves the limit in
    // force nor has its own output cut off.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
    QVERIFY(!saved);
    QCOMPARE(contents(QString::fromStdString(m_path)), kShipped);
    // The unfinished copy must be gone as well; the settings file is all that is left in the
    // directory.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("global_cfg.cfg")});
}

// Files a strict XML parser would reject, such as an unknown entity, a stray end tag, a bare
// ampersand or an unended element, and one with a byte-order mark. The value is expected all the
// same.
void TestCfgAccessor::moduleReadsAndWritesAsTheHost_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("unknown entity")
        << QByteArray("<Configure>\r\n\t<snap_folder>D:/&nbsp;shots</snap_folder>\r\n"
                      "\t<video_level>3</video_level>\r\n</Configure>\r\n")
        << "snap_folder" << "D:/&nbsp;shots";
    QTest::newRow("stray end tag")
        << QByteArray("<Configure><open_ai>1</open_ai></stray>\r\n<video_level>3</video_level></Configure>")
        << "video_level" << "3";
    QTest::newRow("raw & before the key")
        << QByteArray("<Configure><rec_folder>D:/a&b</rec_folder><video_level>3</video_level></Configure>")
        << "rec_folder" << "D:/a&b";
    QTest::newRow("unended element before the key")
        << QByteArray("<Configure><snap_folder>D:/x<video_level>3</video_level></Configure>") << "video_level"
        << "3";
    QTest::newRow("byte-order mark and declaration")
        << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<Configure><video_level>3</video_level></Configure>")
        << "video_level" << "3";
}

void TestCfgAccessor::moduleReadsAndWritesAsTheHost()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    // The same bytes go into two files, one handled by the accessor and one by the free functions,
    // so that both results can be compared after writing.
    const std::string path = write(file, QStringLiteral("module.cfg")).toStdString();
    const std::string hostPath = write(file, QStringLiteral("host.cfg")).toStdString();
    const CCfgAccessor *cfg = CCfgAccessor::Instance();

    QTEST(QString::fromStdString(cfg->GetCfgValue(path, key.toStdString(), "def")), "text");
    // The list includes keys that a given file lacks, so the defaults are compared as well.
    for (const char *k : {"snap_folder", "rec_folder", "video_level", "open_ai", "greenhand_guid"}) {
        QCOMPARE(cfg->GetCfgValue(path, k, "def"), GetCfgValue(hostPath, k, "def"));
        QCOMPARE(cfg->GetCfgIntValue(path, k, 7), GetCfgIntValue(hostPath, k, 7));
    }

    // The text setter changes the key in place, as the host's does.
    QVERIFY(cfg->SetCfgValue(path, "video_level", "1&2"));
    QVERIFY(SetCfgValue(hostPath, "video_level", "1&2"));
    // Comparing the two files shows that both setters leave the same bytes, broken parts included.
    // The ampersand is stored as an entity and reads back as it was given.
    const QByteArray written = contents(QString::fromStdString(path));
    QCOMPARE(written, contents(QString::fromStdString(hostPath)));
    QVERIFY(written.contains("1&amp;2"));
    QCOMPARE(cfg->GetCfgValue(path, "video_level", "def"), std::string("1&2"));
}

QTEST_GUILESS_MAIN(TestCfgAccessor)
#include "tst_cfgaccessor.moc"
