// The engine's download client against the simulator's package serving: what
// it accepts (length, size, status, origin, redirects, names), resuming a cut
// download with Range or starting over, the speed unit, https with the test
// CA; and through the engine, progress over two versions and the repeats of a
// failing download.

#include "cloudsimprocess.h"
#include "testpaths.h"
#include "httpclient.h"
#include "patchpilot.h"
#include "tlstestserver.h"
#include "updfixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace updfixtures;

namespace {

// Runs the download client, and later the whole engine, against one simulator process that
// initTestCase() starts and fills with packages. fetch() makes a new CHttpClient for a single
// download and turns its signals into a Fetch record for the test to check. What really went over
// the wire is read back from the simulator through requestsOf() and rangesOf(), so a refusal
// before sending can be told from a failed transfer. The https case brings its own server, and the
// last two cases start tasks on PatchPilot and follow its reports with ReportLog. Settings and
// cache are moved into a temporary folder first, because tls() writes settings and the engine
// unpacks into the cache.
const QString kCaFixtures = tavloSourceDir() + QStringLiteral("/tests/public/include/cloudclient/fixtures/");
// 307200 bytes, exactly 300 KB. The size rows of fetchOne_data() (300, 301, 302) and the cut at
// 100000 bytes rest on this value.
const int kPlainSize = 300 * 1024;

// An https server on 127.0.0.1 with a certificate of the test CA: "/pkg.bin"
// is a package, "/down.bin" redirects to a plain http address.
class TlsServer : public TlsTestServer
{
public:
    QByteArray body;
    // Goes out as the Location header. It is read when a request arrives, so it may be set after
    // construction but must be set before the fetch.
    QString redirectTo;

    TlsServer()
    {
        onReadyRead = [this](QSslSocket *socket) {
            const QByteArray request = socket->readAll();
            if (request.startsWith("GET /down.bin")) {
                socket->write("HTTP/1.1 302 Found\r\nLocation: " + redirectTo.toUtf8()
                              + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            } else {
                // The length is stated because the client refuses a reply without one, as the "no
                // length" row shows.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            }
            // Qt closes the socket after the pending bytes are written, so the body is not cut off
            // here.
            socket->disconnectFromHost();
        };
    }
};

struct Fetch
{
    // Stays -1 when no finish signal comes in time. Tests for success compare with 0 and tests for
    // failure ask for more than 0, so a timeout passes for neither.
    int error = -1;
    QString path;
    QVector<int> progress;
    QVector<int> speeds;
};

// Downloads one file and spins the event loop until the client reports its end. The signals are
// connected before the download starts, since it may finish within the call. The id 7 becomes a
// folder under saveDir, which is why the tests look for saveDir + "/7/<name>".
Fetch fetch(const QString &saveDir, const QString &url, int kb = kPlainSize / 1024, bool sizeRequired = true)
{
    Fetch out;
    CHttpClient client;
    client.HttpSetDwnSaveDir(saveDir);
    client.setSizeRequired(sizeRequired);
    QObject::connect(&client, &CHttpClient::sigDwnOnePrg, [&](int p) { out.progress.append(p); });
    QObject::connect(&client, &CHttpClient::sigDwnSpd, [&](int s) { out.speeds.append(s); });
    QSignalSpy done(&client, &CHttpClient::sigDwnOneFnsh);
    client.HttpDownOneFile(7, url, kb);
    // An address refused at once may have signalled already. wait() looks for a new emission, so
    // without the isEmpty() check such a case would sit out the full 30 seconds.
    if (done.isEmpty() && !done.wait(30000))
        return out;
    out.path = done.first().at(0).toString();
    out.error = done.first().at(1).toInt();
    return out;
}

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fetchOne_data();
    void fetchOne();
    void resumeAfterCut_data();
    void resumeAfterCut();
    void speed();
    void loggedAddress();
    void tls();
    void progressOverTwoVersions();
    void repeatsThenFails();

private:
    QString url(const QString &path) const { return m_sim.httpUrl().toString() + path; }
    bool putPackage(const QString &name, const QByteArray &bytes, const QString &knobs = QString());
    int requestsOf(const QString &name);
    QJsonArray rangesOf(const QString &name);

    // Declared before m_sim and therefore destroyed after it, so the simulator object is gone
    // before the folder is removed.
    QTemporaryDir m_dir;
    CloudSimProcess m_sim;
    QMap<QString, int> m_kb; // package name -> its size for the version record
    QByteArray m_plain;
};

// Uploads a package and notes its size for the version records. The knobs are joined to the query
// as they stand, so they must begin with "&".
bool TestDownload::putPackage(const QString &name, const QByteArray &bytes, const QString &knobs)
{
    m_kb.insert(name, kiloBytes(bytes.size()));
    const CloudSimProcess::Reply reply = m_sim.post(QStringLiteral("/__admin/packages?name=%1%2").arg(name, knobs),
                                                    bytes, 10000, "application/octet-stream");
    return reply.status == 200;
}

// Counts the requests the simulator has seen for a package since it was put there. A missing field
// reads as 0, and plain.bin is shared by many rows, so callers compare with a count taken
// beforehand.
int TestDownload::requestsOf(const QString &name)
{
    return m_sim.get(QStringLiteral("/__admin/packages?name=") + name).json().value("data").toObject().value("requests").toInt();
}

QJsonArray TestDownload::rangesOf(const QString &name)
{
    return m_sim.get(QStringLiteral("/__admin/packages?name=") + name).json().value("data").toObject().value("ranges").toArray();
}

void TestDownload::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Set before anything reads settings or touches the cache, so the user's own folders stay out
    // of the test.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath("cache")));
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    m_plain = randomBytes(kPlainSize, 1);
    QVERIFY(putPackage("plain.bin", m_plain));
    QVERIFY(putPackage("nolength.bin", m_plain, "&noLength=1"));
    // 100000 of 307200 bytes is well inside the file. With cutTimes=1 the cut does not last, which
    // lets the second fetch of resumeAfterCut() complete.
    QVERIFY(putPackage("cut.bin", m_plain, "&cutAfter=100000&cutTimes=1"));
    QVERIFY(putPackage("cutnorange.bin", m_plain, "&cutAfter=100000&cutTimes=1&noRange=1"));
}

void TestDownload::fetchOne_data()
{
    QTest::addColumn<QString>("path"); // on the simulator, or a whole address
    QTest::addColumn<int>("kb");       // the size the version record gives
    QTest::addColumn<bool>("ok");

    QTest::newRow("plain") << "/packages/plain.bin" << 300 << true;
    // The file has 300 KB: a record of 301 is still accepted, while 302 in the next row is
    // refused.
    QTest::newRow("size 1 KB off") << "/packages/plain.bin" << 301 << true;
    QTest::newRow("wrong size") << "/packages/plain.bin" << 302 << false;
    QTest::newRow("size 0: no length to check") << "/packages/plain.bin" << 0 << false;
    QTest::newRow("size below 0") << "/packages/plain.bin" << -1 << false;
    // Same address and size as the "size 0" row. fetchOne() recognises this row by its name and
    // switches the size requirement off, so a rename must be made there too.
    QTest::newRow("no size, application list") << "/packages/plain.bin" << 0 << true;
    QTest::newRow("3 redirects") << "/packages/hop/3/plain.bin" << 300 << true;
    QTest::newRow("4 redirects") << "/packages/hop/4/plain.bin" << 300 << false;
    QTest::newRow("no length") << "/packages/nolength.bin" << 300 << false;
    QTest::newRow("404") << "/packages/missing.bin" << 300 << false;
    QTest::newRow("%2F..") << "/packages/plain.bin%2F.." << 300 << false;
    QTest::newRow("..") << "/packages/.." << 300 << false;
    QTest::newRow("http elsewhere") << "http://127.0.0.2:1/packages/plain.bin" << 300 << false;
    // A folder where the download file would go: it cannot be written.
    QTest::newRow("unwritable file") << "/packages/plain.bin" << 300 << false;
}

void TestDownload::fetchOne()
{
    QFETCH(QString, path);
    QFETCH(int, kb);
    QFETCH(bool, ok);
    // Each row gets its own folder, so a partial file of one row cannot be resumed by another.
    const QString saveDir = m_dir.filePath(QStringLiteral("fetch/") + QString::fromLatin1(QTest::currentDataTag()));
    if (QByteArray(QTest::currentDataTag()) == "unwritable file")
        QVERIFY(QDir().mkpath(saveDir + "/7/plain.bin.part"));
    const int before = requestsOf("plain.bin");
    // A new application's installer comes from the application list, which gives no size.
    const bool sizeRequired = QByteArray(QTest::currentDataTag()) != "no size, application list";
    const Fetch f = fetch(saveDir, path.startsWith("http") ? path : url(path), kb, sizeRequired);
    if (ok) {
        QCOMPARE(f.error, 0);
        QCOMPARE(f.path, saveDir + "/7/plain.bin");
        QCOMPARE(readFile(f.path), m_plain);
        QVERIFY(!QFileInfo::exists(f.path + ".part"));
        QCOMPARE(f.progress.last(), 100);
        return;
    }
    // The timeout value -1 does not count as a refusal.
    QVERIFY(f.error > 0);
    QVERIFY(f.path.isEmpty());
    // Nothing kept that could pass for the package.
    QVERIFY(!QFileInfo::exists(saveDir + "/7/plain.bin"));
    // Bad names and sizes of 0 or less must be refused before a request is sent. The other failing
    // rows may reach the server, so they are not held to this.
    if (path.contains("%2F") || path.endsWith("..") || kb <= 0)
        QCOMPARE(requestsOf("plain.bin"), before);
}

void TestDownload::resumeAfterCut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("honoursRange");
    QTest::newRow("206 continues") << "cut.bin" << true;
    QTest::newRow("200 starts over") << "cutnorange.bin" << false;
}

// Fetches the same package twice with separate clients, so the .part file on disk is what carries
// over from the first to the second.
void TestDownload::resumeAfterCut()
{
    QFETCH(QString, name);
    QFETCH(bool, honoursRange);
    const QString saveDir = m_dir.filePath(QStringLiteral("resume/") + name);
    const Fetch first = fetch(saveDir, url("/packages/" + name));
    QVERIFY(first.error > 0);
    const QString part = saveDir + "/7/" + name + ".part";
    // How much reached the disk before the cut can vary, hence a range here. The exact figure is
    // then expected in the Range header: 100000 bytes kept gives "bytes=100000-".
    const qint64 kept = QFileInfo(part).size();
    QVERIFY2(kept > 0 && kept <= 100000, qPrintable(QString::number(kept)));

    const Fetch second = fetch(saveDir, url("/packages/" + name));
    QCOMPARE(second.error, 0);
    QCOMPARE(readFile(second.path), m_plain);
    QVERIFY(!QFileInfo::exists(part));
    const QJsonArray ranges = rangesOf(name);
    // Qt may send a request cut short once more by itself; the resumed one comes last.
    QVERIFY2(ranges.size() >= 2, QJsonDocument(ranges).toJson().constData());
    QCOMPARE(ranges.first().toString(), QString());
    QCOMPARE(ranges.last().toString(), QStringLiteral("bytes=%1-").arg(kept));
    // A resumed reply starts where the file stood; a whole one at 0.
    QCOMPARE(second.progress.first() > 0, honoursRange);
}

void TestDownload::speed()
{
    // Bytes per second divided by 8192, measured over more than a second.
    QCOMPARE(CHttpClient::speedOf(500 * 8192, 2000), 250);
    // Exactly one second is not enough to measure, and -1 says there is no value yet. In the check
    // above, 4096000 bytes in 2 seconds are 2048000 per second, and divided by 8192 that is 250.
    QCOMPARE(CHttpClient::speedOf(500 * 8192, 1000), -1);

    // Large and paced, so that the transfer outlasts the second a measurement needs.
    QVERIFY(putPackage("paced.bin", randomBytes(3 * 1024 * 1024, 2), "&pace=2048000"));
    const Fetch f = fetch(m_dir.filePath("paced"), url("/packages/paced.bin"), 3 * 1024);
    QCOMPARE(f.error, 0);
    QVERIFY(!f.speeds.isEmpty());
    // One reading may be 0, so the highest counts. The check for an empty list has to come first,
    // since max_element would otherwise return end().
    QVERIFY(*std::max_element(f.speeds.begin(), f.speeds.end()) > 0);
}

// User, password, port, query and fragment are dropped; scheme, host and path remain.
void TestDownload::loggedAddress()
{
    // A package address may carry a signature or a token: the log has none of it.
    QCOMPARE(CHttpClient::logAddress(QUrl("https://user:pw@cdn.example:8443/pkg/App_1.2.7z?sig=abc&token=t#x")),
             QByteArray("https://cdn.example/pkg/App_1.2.7z"));
    // The path is logged decoded: %20 comes out as a space.
    QCOMPARE(CHttpClient::logAddress(QUrl("http://127.0.0.1/a%20b.7z")), QByteArray("http://127.0.0.1/a b.7z"));
}

void TestDownload::tls()
{
    QVERIFY(QSslSocket::supportsSsl());
    TlsServer server;
    server.body = m_plain;
    // The target is a package that plain http would serve correctly, so a followed redirect would
    // show up as a success.
    server.redirectTo = url("/packages/plain.bin");
    QVERIFY(server.start());
    const QString https = QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort());

    // Without the test CA the peer is not trusted.
    QCOMPARE(fetch(m_dir.filePath("tls/none"), https + "/pkg.bin").error, int(QNetworkReply::SslHandshakeFailedError));

    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QvTavlo"), QStringLiteral("platform"));
    settings.setValue(QStringLiteral("CloudClient/ExtraCaFile"), kCaFixtures + QStringLiteral("testca.pem"));
    // Writes the entry out before the next fetch() makes a client that has to find it. The fetch
    // without the CA had to come earlier for the same reason.
    settings.sync();
    const Fetch ok = fetch(m_dir.filePath("tls/ca"), https + "/pkg.bin");
    QCOMPARE(ok.error, 0);
    QCOMPARE(readFile(ok.path), m_plain);

    // https never hands over to http.
    const int before = requestsOf("plain.bin");
    // The CA setting is still in place, so the handshake succeeds and the failure comes from the
    // redirect.
    const Fetch down = fetch(m_dir.filePath("tls/down"), https + "/down.bin");
    QVERIFY(down.error > 0);
    QCOMPARE(requestsOf("plain.bin"), before);
    settings.remove(QStringLiteral("CloudClient/ExtraCaFile"));
}

void TestDownload::progressOverTwoVersions()
{
    const QString src = m_dir.filePath("twover");
    // Both versions carry the same amount of data, so finishing the first is half of the whole,
    // the 50 looked for below.
    QVERIFY(writeFile(src + "/v1/pkg/a.bin", randomBytes(200 * 1024, 3)));
    QVERIFY(writeFile(src + "/v2/pkg/b.bin", randomBytes(200 * 1024, 4)));
    QVERIFY(make7z(src + "/v1.7z", src + "/v1", {"pkg"}));
    QVERIFY(make7z(src + "/v2.7z", src + "/v2", {"pkg"}));
    QVERIFY(putPackage("v1.7z", readFile(src + "/v1.7z"), "&pace=1000000"));
    QVERIFY(putPackage("v2.7z", readFile(src + "/v2.7z"), "&pace=1000000"));

    PatchPilot pilot;
    ReportLog log;
    connect(&pilot, &PatchPilot::sigTskStt, &log, &ReportLog::onTskStt);
    taskInfo task;
    task.nTaskType = 2;
    task.nAppId = 7;
    task.strMainExeDir = m_dir.filePath("prog/module/App/App");
    versionInfo v1;
    v1.strPackageUrl = url("/packages/v1.7z");
    v1.nFileSize = m_kb.value("v1.7z");
    versionInfo v2;
    v2.strPackageUrl = url("/packages/v2.7z");
    v2.nFileSize = m_kb.value("v2.7z");
    task.mapVerAndInfo = {{1001, v1}, {1002, v2}};
    pilot.startTask(task, {});
    // An end code also stops the wait, so a failed task shows its code in the next check instead
    // of running into the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(log.ready(task.nTaskId) || log.endCode(task.nTaskId) > 0, 30000);
    QCOMPARE(log.endCode(task.nTaskId), -1);

    QVector<int> progress;
    for (const taskState &s : log.of(task.nTaskId))
        progress.append(s.nDownProg);
    QCOMPARE(progress.first(), 0);
    QVERIFY(progress.contains(50));
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    QCOMPARE(progress.last(), 100);
    // 100 is held back for the final report that says unpacking is done; until then progress stops
    // at 99.
    QCOMPARE(progress.at(progress.size() - 2), 99);
    QCOMPARE(log.of(task.nTaskId).last().strMsg, QStringLiteral("下载解压完成"));

    int kind = -1;
    const QMap<int, QString> folders = pilot.getMapVerDecpFleDir(task.nTaskId, kind);
    // 0 stands for unpacked version folders. The full installers in the engine's tests give 1.
    QCOMPARE(kind, 0);
    // "App" is the last part of strMainExeDir, and below it each version has a folder named after
    // its map key.
    const QString base = m_dir.filePath("cache/QvTavlo/UpDownFile/App");
    QCOMPARE(folders, (QMap<int, QString> {{1001, base + "/1001"}, {1002, base + "/1002"}}));
    QCOMPARE(readFile(base + "/1002/pkg/b.bin"), readFile(src + "/v2/pkg/b.bin"));
    QVERIFY(QFileInfo::exists(base + "/1002/v2.7z"));
    // With these bits masked out, nothing may be left: the download folders belong to the owner
    // alone.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFileInfo(m_dir.filePath("cache/QvTavlo/UpDownFile")).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(base).permissions() & others, QFileDevice::Permissions());
}

void TestDownload::repeatsThenFails()
{
    // Without a length each attempt fails. No other case uses this name, so its request count can
    // be checked as an absolute number.
    QVERIFY(putPackage("always.bin", m_plain, "&noLength=1"));
    PatchPilot pilot;
    ReportLog log;
    connect(&pilot, &PatchPilot::sigTskStt, &log, &ReportLog::onTskStt);
    taskInfo task;
    task.nTaskType = 2;
    task.nAppId = 8;
    task.strMainExeDir = m_dir.filePath("prog/module/Other/Other");
    versionInfo v;
    v.strPackageUrl = url("/packages/always.bin");
    v.nFileSize = m_kb.value("always.bin");
    task.mapVerAndInfo = {{1001, v}};
    pilot.startTask(task, {});
    QTRY_COMPARE_WITH_TIMEOUT(log.endCode(task.nTaskId), 6, 30000);
    // Leaves time for a second end report, which the count below would catch.
    QTest::qWait(300);
    int ends = 0;
    for (const taskState &s : log.of(task.nTaskId))
        ends += s.nProcState != 0;
    QCOMPARE(ends, 1);
    QCOMPARE(log.of(task.nTaskId).last().strMsg, QStringLiteral("下载文件失败"));
    // The first attempt and three repeats.
    QCOMPARE(requestsOf("always.bin"), 4);
}

QTEST_GUILESS_MAIN(TestDownload)
#include "tst_upd_download.moc"
