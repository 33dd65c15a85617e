// The run-time binding of the SDK, through a probe program copied into a
// folder of its own (the binding looks for <program folder>/vistreasdk/).

#include "cloudsimprocess.h"
#include "testpaths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Built during static initialisation, so tavloTestDir() and tavloBinDir() are called before main
// creates the application object.
const QString kProbe = tavloTestDir() + QStringLiteral("/MainFrame/mf_vistreaprobe");
const QString kFakes = tavloTestDir() + QStringLiteral("/MainFrame/fakesdk");
const QString kRealSdk = tavloBinDir() + QStringLiteral("/vistreasdk");

// An empty result means the run failed: a copy did not succeed, the probe did not finish in time,
// or its last line was no JSON object. out keeps the raw standard output for the failure message.
struct ProbeRun
{
    QJsonObject result;
    QByteArray out;
};

// Copies plain files only, without subfolders. QFile::copy does not overwrite, so the target must
// not hold files of the same names; the first failure ends the copy and leaves what was already
// there.
bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QString &name : QDir(from).entryList(QDir::Files)) {
        if (!QFile::copy(from + "/" + name, to + "/" + name))
            return false;
    }
    return true;
}

// Runs the probe from a fresh program folder; sdkFrom: folder whose files
// become <program folder>/vistreasdk (none when empty); cwdSdkFrom likewise
// for a vistreasdk folder under the current folder the probe starts in.
ProbeRun runProbe(const QString &sdkFrom, const QString &cwdSdkFrom, const QStringList &args,
                  const QString &server = QString())
{
    ProbeRun run;
    // Both folders are declared before the process, so they are removed only after the QProcess is
    // destroyed. Separate folders let a test tell the program's folder from the current one.
    QTemporaryDir programDir;
    QTemporaryDir cwd;
    const QString program = programDir.filePath("QvTavloClient");
    if (!QFile::copy(kProbe, program)
        || !QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return run;
    if (!sdkFrom.isEmpty() && !copyFolder(sdkFrom, programDir.filePath("vistreasdk")))
        return run;
    if (!cwdSdkFrom.isEmpty() && !copyFolder(cwdSdkFrom, cwd.filePath("vistreasdk")))
        return run;
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The probe runs from a temporary folder, so the loader is pointed at the build's libraries;
    // this replaces an inherited value.
    env.insert("LD_LIBRARY_PATH", tavloBinDir());
    env.insert("XLOGR_LEVEL", "5");
    if (!server.isEmpty())
        env.insert("VISTREA_SERVER", server);
    probe.setProcessEnvironment(env);
    probe.setWorkingDirectory(cwd.path());
    probe.start(program, args);
    if (!probe.waitForFinished(20000))
        return run;
    run.out = probe.readAllStandardOutput();
    // Other output may precede the JSON, so only the last line is parsed. Trimming first matters:
    // a final newline would otherwise make the last piece empty.
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    run.result = QJsonDocument::fromJson(lines.last()).object();
    return run;
}

} // namespace

class TestVistreaBind : public QObject
{
    Q_OBJECT
private slots:
    void everyMethodFailsSoftly_data();
    void everyMethodFailsSoftly();
    void againstTheSimulator();
};

void TestVistreaBind::everyMethodFailsSoftly_data()
{
    QTest::addColumn<QString>("sdk");
    QTest::addColumn<QString>("cwdSdk");
    QTest::addColumn<bool>("ready");
    QTest::newRow("no library") << "" << "" << false;
    // The same complete set as in the control row, but under the current folder: it must not be
    // picked up.
    QTest::newRow("library only under the current folder") << "" << kFakes + "/all" << false;
    // A library that loads but lacks a single entry point leaves the whole binding not ready, so
    // the other methods answer -1 too.
    QTest::newRow("lacks VistreaSDK_InitLib") << kFakes + "/VistreaSDK_InitLib" << "" << false;
    QTest::newRow("lacks VistreaSDK_SetConfigInfo") << kFakes + "/VistreaSDK_SetConfigInfo" << "" << false;
    QTest::newRow("lacks VistreaSDK_SetPlayBackScale") << kFakes + "/VistreaSDK_SetPlayBackScale" << "" << false;
    // The control: the same stand-in with all 40 is bound and answers 0.
    QTest::newRow("all 40 entry points") << kFakes + "/all" << "" << true;
}

void TestVistreaBind::everyMethodFailsSoftly()
{
    QFETCH(QString, sdk);
    QFETCH(QString, cwdSdk);
    QFETCH(bool, ready);

    const ProbeRun run = runProbe(sdk, cwdSdk, {"all"});
    QVERIFY2(!run.result.isEmpty(), run.out.constData());
    QCOMPARE(run.result.value("ready").toBool(), ready);
    const QJsonObject ints = run.result.value("ints").toObject();
    // Checked before the loop, which would pass without comparing anything if the object were
    // empty.
    QCOMPARE(ints.size(), 34);
    for (auto it = ints.begin(); it != ints.end(); ++it)
        QVERIFY2(it.value().toInt() == (ready ? 0 : -1), qPrintable(it.key()));
    QCOMPARE(run.result.value("texts").toString(), QString());
    // Holds for both rows without an SDK in the program folder, the one with a copy under the
    // current folder included.
    if (sdk.isEmpty())
        QVERIFY(run.out.contains("LoadLibrary error: "));
}

void TestVistreaBind::againstTheSimulator()
{
    CloudSimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QString picture = sim.httpUrl().toString() + "/pictures/launcher/alarm-1.png";
    const ProbeRun run = runProbe(kRealSdk, "", {"sdk", "appkey-20001", "at-1", picture, "F31640037"},
                                  sim.httpUrl().toString());
    QVERIFY2(!run.result.isEmpty(), run.out.constData());
    QVERIFY(run.result.value("ready").toBool());
    QCOMPARE(run.result.value("Init").toInt(), 0);
    QCOMPARE(run.result.value("SetAccessToken").toInt(), 0);
    QCOMPARE(run.result.value("Decrypt31").toInt(), 0);
    QVERIFY(run.result.value("length").toInt() > 0);
    // Expected to fail in the very run where Decrypt31 succeeds, so -1 is the passing answer here.
    QCOMPARE(run.result.value("Decrypt32").toInt(), -1);
    QCOMPARE(run.result.value("FiniLib").toInt(), 0);
}

QTEST_GUILESS_MAIN(TestVistreaBind)
#include "tst_mf_vistreabind.moc"
