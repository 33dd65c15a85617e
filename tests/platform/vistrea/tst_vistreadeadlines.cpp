// Nothing of the SDK waits without end, and a slow link is not cut: a request
// ends when its answer stops progressing (however the service trickles it)
// and comes whole over a slow link that keeps it coming, an answer larger
// than any the service sends is refused as it comes, and a token lease waits
// at most its limit, after which the calls under it fail with the time-out;
// a call whose answer comes slowly keeps no lease of the other token out.

#include "cloudsimprocess.h"
#include "sdkrecorder.h"
#include "tavlovistrea.h"
#include "vistreatokenlease.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kCamera[] = "F31640074";       // an ordinary camera (the access token)
const char kHostedCamera[] = "F31640777"; // a hosted one (the trust access token)
const char kTrustToken[] = "trust-token-1";
// Records 1 s of every 2 s in the cloud, the densest a camera records: a
// day's search answers 43,200 recordings, 2.94 MB.
const char kDenseCamera[] = "F31640037";
// Records 5 s of every 10 s on its own storage, for 40 days: a month's search
// answers 259,200 recordings, 17.6 MB.
const char kMonthCamera[] = "F31640148";
const int kRequestMs = 1500;
const int kLeaseMs = 800;

TavloVistrea* sdk()
{
    return TavloVistrea::GetInstance();
}

QByteArray yesterday(const char* time)
{
    return (QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd ")) + QLatin1String(time)).toLatin1();
}

// The camera's device detail, fetched anew; the call's result.
int fetchDetail()
{
    char* detail = nullptr;
    int length = 0;
    const int rc = VistreaSDK_Data_GetDevDetailInfo(kCamera, 1, 1, &detail, &length);
    if (detail)
        VistreaSDK_Data_Free(detail);
    return rc;
}

// One call made on a thread of its own, so that a call that never ends fails
// the test instead of hanging it.
struct Outcome {
    std::atomic<bool> done{false};
    int rc = 0;
    int code = 0;
    qint64 ms = 0;
};

std::shared_ptr<Outcome> callAside(std::function<int()> call)
{
    auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, call] {
        QElapsedTimer timer;
        timer.start();
        outcome->rc = call();
        outcome->code = outcome->rc == 0 ? 0 : sdk()->GetLastErrorCode();
        outcome->ms = timer.elapsed();
        outcome->done = true;
    }).detach();
    return outcome;
}

// A server on 127.0.0.1 that answers its one connection with an endless JSON
// text (cut at kServeAtMost), with or without announcing a length.
class EndlessServer
{
public:
    static constexpr long long kServeAtMost = 200ll * 1024 * 1024;

    explicit EndlessServer(bool announced)
        : m_announced(announced)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~EndlessServer()
    {
        if (m_listen >= 0)
            ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    int port() const { return m_port; }
    bool finished() const { return m_finished; }
    long long sent() const { return m_sent; }

private:
    void serve()
    {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd >= 0) {
            char buf[4096];
            std::string in;
            while (in.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, size_t(n));
            }
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
            head += m_announced ? "Content-Length: 1073741824\r\n\r\n" : "Connection: close\r\n\r\n";
            head += "{\"code\":\"200\",\"data\":{\"x\":\"";
            const std::string block(64 * 1024, 'a');
            bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
            while (open && m_sent < kServeAtMost) {
                const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
                open = n > 0;
                if (open)
                    m_sent += n;
            }
            ::close(fd);
        }
        m_finished = true;
    }

    const bool m_announced;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<long long> m_sent{0};
    std::atomic<bool> m_finished{false};
};

} // namespace

class TstVistreaDeadlines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void trickledAnswerEndsAtTheDeadline_data();
    void trickledAnswerEndsAtTheDeadline();
    void answerLargerThanAnyIsRefused_data();
    void answerLargerThanAnyIsRefused();
    void trickledStreamHeaderTimesOut_data();
    void trickledStreamHeaderTimesOut();
    void leaseRefusedPastItsLimit();
    void liveOpenBesideASlowSearch_data();
    void liveOpenBesideASlowSearch();
    void slowLinks_data();
    void slowLinks();
    void aMonthsSearchIsNotRefused();

private:
    // The demo administrator's tokens, as the service hands them out at sign-in.
    bool signIn(QByteArray* accessToken, QByteArray* trustToken);

    std::unique_ptr<CloudSimProcess> m_sim;
};

void TstVistreaDeadlines::initTestCase()
{
    QJsonObject data = CloudSimProcess::demoData();
    QJsonArray cameras = data.value("cameras").toArray();
    for (int i = 0; i < cameras.size(); ++i) {
        QJsonObject camera = cameras.at(i).toObject();
        const QString serial = camera.value("deviceSerial").toString();
        if (serial == QLatin1String(kDenseCamera))
            camera.insert("recordPlan", QJsonObject{{"days", 7}, {"cloud", QJsonObject{{"every", 2}, {"length", 1}}}});
        else if (serial == QLatin1String(kMonthCamera))
            camera.insert("recordPlan", QJsonObject{{"days", 40}, {"device", QJsonObject{{"every", 10}, {"length", 5}}}});
        else
            continue;
        cameras.replace(i, camera);
    }
    data.insert("cameras", cameras);
    m_sim.reset(new CloudSimProcess(data));
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    QVERIFY(!m_sim->issueTokens({{"accessToken", "token-1"}, {"trustAccessToken", kTrustToken}}).isEmpty());
    qputenv("VISTREA_SERVER", m_sim->httpUrl().toString().toUtf8());
    QCOMPARE(sdk()->Init("test-app-key"), 0);
    QCOMPARE(sdk()->SetAccessToken("token-1"), 0);
}

void TstVistreaDeadlines::init()
{
    QVERIFY(m_sim->reset());
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_REQUEST_TIMEOUT, kRequestMs), 0);
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_LEASE_TIMEOUT, kLeaseMs), 0);
}

bool TstVistreaDeadlines::signIn(QByteArray* accessToken, QByteArray* trustToken)
{
    const QByteArray digest = QCryptographicHash::hash("Demo@12345", QCryptographicHash::Md5).toHex();
    const CloudSimProcess::Reply login = m_sim->post(QStringLiteral("/openauth/doLogin"),
        "account=13800000000&password=" + digest, 10000, "application/x-www-form-urlencoded");
    const QString code = QUrlQuery(QUrl(login.json().value("redirectUrl").toString()).query())
                             .queryItemValue(QStringLiteral("code"));
    if (code.isEmpty())
        return false;
    const QJsonObject tokens = m_sim->post(QStringLiteral("/api/user/openauth/code/login"),
        QJsonDocument(QJsonObject{{"kq5_code", code}}).toJson()).json().value("data").toObject();
    *accessToken = tokens.value("accessToken").toString().toUtf8();
    *trustToken = tokens.value("trustAccessToken").toString().toUtf8();
    return !accessToken->isEmpty() && !trustToken->isEmpty();
}

void TstVistreaDeadlines::cleanupTestCase()
{
    sdk()->FiniLib();
    m_sim.reset();
}

void TstVistreaDeadlines::trickledAnswerEndsAtTheDeadline_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("call");
    QTest::newRow("record search") << "/vistrea/v1/records" << 0;
    QTest::newRow("live open") << "/vistrea/v1/stream/open" << 1;
    QTest::newRow("device detail") << "/vistrea/v1/device/detail" << 2;
}

// One byte every 400 ms never trips a read time-out; the request ends all
// the same when a span (VISTREA_CFG_REQUEST_TIMEOUT) has brought its answer
// no nearer than that, with the time-out error.
void TstVistreaDeadlines::trickledAnswerEndsAtTheDeadline()
{
    QFETCH(QString, path);
    QFETCH(int, call);
    QVERIFY(m_sim->fail(QJsonObject{{"path", path}, {"trickleMs", 400}}));
    SdkRecorder rec;
    const std::string session = sdk()->AllocSession(SdkRecorder::onMessage, &rec);
    QVERIFY(!session.empty());
    const QByteArray from = yesterday("00:00:00"), to = yesterday("23:59:59");
    auto outcome = callAside([=]() -> int {
        switch (call) {
        case 0:
            return sdk()->StartSearch(session.c_str(), kCamera, 1, from.constData(), to.constData(), 2);
        case 1:
            return sdk()->TavloVideoClient_StartRealPlayEx(session.c_str(), 0, kCamera, 1, "");
        default:
            return fetchDetail();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done.load(), kRequestMs + 4000);
    QCOMPARE(outcome->rc, -1);
    QCOMPARE(outcome->code, int(VISTREA_E_NETWORK));
    QVERIFY2(outcome->ms >= kRequestMs - 100 && outcome->ms < kRequestMs + 2500, qPrintable(QString::number(outcome->ms)));
    QCOMPARE(m_sim->requestsTo(path).size(), 1);
    sdk()->FreeSession(session.c_str());
}

void TstVistreaDeadlines::answerLargerThanAnyIsRefused_data()
{
    QTest::addColumn<bool>("announced");
    QTest::newRow("length announced") << true;
    QTest::newRow("no length, to the end of the connection") << false;
}

// A body far over any answer of the service is refused while it comes, long
// before the deadline, instead of growing with whatever is sent.
void TstVistreaDeadlines::answerLargerThanAnyIsRefused()
{
    QFETCH(bool, announced);
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_REQUEST_TIMEOUT, 60000), 0);
    EndlessServer server(announced);
    QVERIFY(server.port() > 0);
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_SERVER_PORT, server.port()), 0);
    auto outcome = callAside(fetchDetail);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done.load(), 30000);
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_SERVER_PORT, 0), 0);
    QCOMPARE(outcome->rc, -1);
    QCOMPARE(outcome->code, int(VISTREA_E_NETWORK));
    QTRY_VERIFY(server.finished());
    // What the sockets hold besides: a few MB.
    QVERIFY2(server.sent() < 40ll * 1024 * 1024, qPrintable(QString::number(server.sent())));
    QVERIFY2(outcome->ms < 5000, qPrintable(QString::number(outcome->ms)));
}

void TstVistreaDeadlines::trickledStreamHeaderTimesOut_data()
{
    QTest::addColumn<bool>("download");
    QTest::addColumn<unsigned>("failure");
    QTest::newRow("live") << false << unsigned(INS_PLAY_EXCEPTION);
    QTest::newRow("download") << true << unsigned(INS_DOWNLOAD_EXCEPTION);
}

// The header time-out is the whole wait for the stream's header, not each
// read's: a stream whose first bytes trickle one every 400 ms fails with it
// when it is over, not whenever the header is complete.
void TstVistreaDeadlines::trickledStreamHeaderTimesOut()
{
    QFETCH(bool, download);
    QFETCH(unsigned, failure);
    const int headerMs = 1500;
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_HEADER_TIMEOUT, headerMs), 0);
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/vistrea/v1/stream/*"}, {"method", "GET"}, {"trickleMs", 400}}));
    SdkRecorder rec;
    const std::string session = sdk()->AllocSession(SdkRecorder::onMessage, &rec);
    sdk()->SetDataCallBack(session.c_str(), SdkRecorder::onData, &rec);
    QElapsedTimer clock;
    clock.start();
    const QByteArray from = yesterday("10:00:00"), to = yesterday("10:10:00");
    if (download)
        QCOMPARE(sdk()->StartDownloadCloudFile(session.c_str(), kCamera, 1, "", from.constData(), to.constData()), 0);
    else
        QCOMPARE(sdk()->TavloVideoClient_StartRealPlayEx(session.c_str(), 0, kCamera, 1, ""), 0);
    SdkRecorder::Message m;
    QTRY_VERIFY_WITH_TIMEOUT(rec.message(failure, &m), headerMs + 4000);
    const qint64 ms = clock.elapsed();
    QCOMPARE(m.code, unsigned(VISTREA_E_HEADER_TIMEOUT));
    QVERIFY2(ms >= headerMs - 100 && ms < headerMs + 2500, qPrintable(QString::number(ms)));
    QCOMPARE(rec.dataCount(), 0);
    sdk()->FreeSession(session.c_str());
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_HEADER_TIMEOUT, 15000), 0);
}

// A caller that keeps the other token's lease past the limit: the lease is
// refused with the time-out, the calls under it fail the same way without
// reaching the service, and the thread leases again once the refused one ended.
void TstVistreaDeadlines::leaseRefusedPastItsLimit()
{
    SdkRecorder rec;
    const std::string session = sdk()->AllocSession(SdkRecorder::onMessage, &rec);
    QCOMPARE(VistreaSDK_LeaseAccessToken(kTrustToken), 0);
    std::atomic<bool> ended{false};
    // Written by the caller's thread; read once `tried` (or the outcome's
    // `done`) says they were written.
    struct Seen {
        bool held = true;
        qint64 waited = 0;
        int start = 0, startCode = 0, detail = 0, detailCode = 0, later = -1, laterHeld = false;
        std::atomic<bool> tried{false};
    };
    auto seen = std::make_shared<Seen>();
    auto outcome = callAside([=, &ended] {
        {
            QElapsedTimer timer;
            timer.start();
            VistreaTokenLease lease("token-1");
            seen->held = lease.held();
            seen->waited = timer.elapsed();
            seen->start = sdk()->TavloVideoClient_StartRealPlayEx(session.c_str(), 0, kCamera, 1, "");
            seen->startCode = sdk()->GetLastErrorCode();
            seen->detail = fetchDetail();
            seen->detailCode = sdk()->GetLastErrorCode();
            seen->tried = true;
        }
        while (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        VistreaTokenLease lease("token-1");
        seen->laterHeld = lease.held();
        seen->later = sdk()->TavloVideoClient_StartRealPlayEx(session.c_str(), 0, kCamera, 1, "");
        return 0;
    });
    QTRY_VERIFY_WITH_TIMEOUT(seen->tried.load(), kLeaseMs + 15000);
    QVERIFY(!seen->held);
    QVERIFY2(seen->waited >= kLeaseMs - 50 && seen->waited < kLeaseMs + 1500, qPrintable(QString::number(seen->waited)));
    QCOMPARE(seen->start, -1);
    QCOMPARE(seen->startCode, int(VISTREA_E_NETWORK));
    QCOMPARE(seen->detail, -1);
    QCOMPARE(seen->detailCode, int(VISTREA_E_NETWORK));
    QVERIFY(m_sim->requestsTo(QStringLiteral("/vistrea/v1/stream/open")).isEmpty());
    QVERIFY(m_sim->requestsTo(QStringLiteral("/vistrea/v1/device/detail")).isEmpty());

    QCOMPARE(VistreaSDK_EndAccessTokenLease(), 0);
    ended = true;
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done.load(), 10000);
    QVERIFY(seen->laterHeld);
    QCOMPARE(seen->later, 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.message(INS_STREAM_STARTED), 10000);
    sdk()->FreeSession(session.c_str());
}

void TstVistreaDeadlines::liveOpenBesideASlowSearch_data()
{
    QTest::addColumn<QString>("slowness"); // a rule's key: "trickleMs" or "bytesPerSecond"
    QTest::addColumn<int>("value");
    // Cut when a span brought too little of it.
    QTest::newRow("search trickled a byte every 3 s") << "trickleMs" << 3000;
    // Kept alive: it brings more than the floor.
    QTest::newRow("search at 1.1 KB/s") << "bytesPerSecond" << 1100;
}

// With the SDK's own deadlines: a record search of the access token whose
// answer comes slowly is under way; a hosted camera's live open (the trust
// access token) plays within a lease's usual wait, while the search still
// comes: the search's lease stepped aside once its request had the token.
void TstVistreaDeadlines::liveOpenBesideASlowSearch()
{
    QFETCH(QString, slowness);
    QFETCH(int, value);
    const int requestMs = 10000, leaseMs = 15000; // the SDK's defaults
    // Far under the lease's limit, which a lease kept out waits for.
    const int usualWaitMs = 5000;
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_REQUEST_TIMEOUT, requestMs), 0);
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_LEASE_TIMEOUT, leaseMs), 0);
    QByteArray accessToken, trustToken;
    QVERIFY(signIn(&accessToken, &trustToken));
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/vistrea/v1/records"}, {slowness, value}}));
    SdkRecorder searchRec, liveRec;
    const std::string searchSession = sdk()->AllocSession(SdkRecorder::onMessage, &searchRec);
    const std::string liveSession = sdk()->AllocSession(SdkRecorder::onMessage, &liveRec);
    sdk()->SetDataCallBack(liveSession.c_str(), SdkRecorder::onData, &liveRec);
    // Ten minutes of the densest camera: 300 recordings, about 20 KB.
    const QByteArray from = yesterday("10:00:00"), to = yesterday("10:09:59");
    auto search = callAside([=] {
        VistreaTokenLease lease(accessToken.toStdString());
        return sdk()->StartSearch(searchSession.c_str(), kDenseCamera, 1, from.constData(), to.constData(), 2);
    });
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->requestsTo(QStringLiteral("/vistrea/v1/records")).size(), 1, 20000);
    QElapsedTimer opened;
    opened.start();
    auto leaseWait = std::make_shared<std::atomic<qint64>>(-1);
    auto live = callAside([=] {
        QElapsedTimer waited;
        waited.start();
        VistreaTokenLease lease(trustToken.toStdString());
        *leaseWait = waited.elapsed();
        return sdk()->TavloVideoClient_StartRealPlayEx(liveSession.c_str(), 0, kHostedCamera, 1, "");
    });
    QTRY_VERIFY_WITH_TIMEOUT(liveRec.dataCount() > 0 || (live->done && live->rc != 0), leaseMs + 5000);
    const qint64 ms = opened.elapsed();
    const bool searchUnderWay = !search->done;
    qInfo("live open beside the slow search: %s after %lld ms (its lease after %lld ms), the search %s",
          liveRec.dataCount() > 0 ? "picture data" : "error", ms, leaseWait->load(),
          searchUnderWay ? "still under way" : "over");
    QVERIFY2(liveRec.dataCount() > 0, qPrintable(QString::number(live->code)));
    QVERIFY2(ms < usualWaitMs, qPrintable(QString::number(ms)));
    QVERIFY2(searchUnderWay, "the search was over before the camera played: nothing was tried beside it");
    QTRY_VERIFY_WITH_TIMEOUT(search->done.load(), 60000);
    sdk()->FreeSession(liveSession.c_str());
    sdk()->FreeSession(searchSession.c_str());
}

void TstVistreaDeadlines::slowLinks_data()
{
    QTest::addColumn<bool>("picture");   // else three hours' record search
    QTest::addColumn<int>("bytesPerSecond");
    QTest::addColumn<int>("trickleMs");
    QTest::addColumn<bool>("whole");     // else fails with the time-out
    // 5400 recordings, some 360 KB: the simulator lists them in a moment even
    // sanitized on a loaded machine (a day's took past the span there before
    // its first byte), and they take about 15 s to come.
    QTest::newRow("three hours' search at 25 KB/s") << false << 25000 << 0 << true;
    QTest::newRow("a 7-MB alarm picture at 0.3 MB/s") << true << 300000 << 0 << true;
    QTest::newRow("a search trickled a byte every 3 s") << false << 0 << 3000 << false;
    QTest::newRow("a picture trickled a byte every 3 s") << true << 0 << 3000 << false;
}

// With the SDK's own deadlines: an answer that keeps coming over a slow link
// comes whole, however long it takes past the span; one that trickles fails
// with the time-out within about a span.
void TstVistreaDeadlines::slowLinks()
{
    QFETCH(bool, picture);
    QFETCH(int, bytesPerSecond);
    QFETCH(int, trickleMs);
    QFETCH(bool, whole);
    const int spanMs = 10000; // the SDK's default
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_REQUEST_TIMEOUT, spanMs), 0);
    const int pictureBytes = 7000000;
    QString path = QStringLiteral("/vistrea/v1/records");
    QByteArray pictureUrl;
    if (picture) {
        QVERIFY(m_sim->post("/__admin/alarmpics", R"({"width": 1920, "height": 1080, "padTo": 7000000})").status == 200);
        // A plain picture: its alarm's camera is not encrypted.
        for (int i = 0; i < 10 && pictureUrl.isEmpty(); ++i) {
            const QJsonObject added = m_sim->post("/__admin/alarms", R"({"add": 1})").json()
                .value("data").toObject().value("added").toArray().first().toObject();
            if (added.value("picUrl").toString().contains("isEncrypted=0"))
                pictureUrl = added.value("picUrl").toString().toLatin1();
        }
        QVERIFY(!pictureUrl.isEmpty());
        path = QUrl(QString::fromLatin1(pictureUrl)).path();
    }
    QJsonObject rule{{"path", path}};
    rule.insert(bytesPerSecond > 0 ? "bytesPerSecond" : "trickleMs", bytesPerSecond > 0 ? bytesPerSecond : trickleMs);
    QVERIFY(m_sim->fail(rule));
    SdkRecorder rec;
    const std::string session = sdk()->AllocSession(SdkRecorder::onMessage, &rec);
    const QByteArray from = yesterday("09:00:00"), to = yesterday("11:59:59");
    auto length = std::make_shared<std::atomic<int>>(-1);
    auto outcome = callAside([=]() -> int {
        if (!picture) {
            VistreaTokenLease lease("token-1");
            return sdk()->StartSearch(session.c_str(), kDenseCamera, 1, from.constData(), to.constData(), 2);
        }
        char* buffer = nullptr;
        int n = 0;
        const int rc = sdk()->DecryptPicture("token-1", pictureUrl.constData(), kCamera, "ABCDEF", &buffer, &n);
        if (buffer) {
            *length = n;
            sdk()->Data_Free(buffer);
        }
        return rc;
    });
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done.load(), 90000);
    qInfo("%s after %lld ms", outcome->rc == 0 ? "whole" : "failed", outcome->ms);
    if (picture)
        QVERIFY(m_sim->post("/__admin/alarmpics", R"({"width": 640, "height": 360, "padTo": 0})").status == 200);
    if (whole) {
        QCOMPARE(outcome->rc, 0);
        // Longer than the span: it came whole because it kept coming.
        QVERIFY2(outcome->ms > spanMs, qPrintable(QString::number(outcome->ms)));
        if (picture) {
            QCOMPARE(length->load(), pictureBytes);
        } else {
            SdkRecorder::Message m;
            QTRY_VERIFY(rec.message(INS_SEARCH_RESULT, &m));
            QVERIFY2(m.info.size() > 5400 * 60, qPrintable(QString::number(m.info.size())));
            QCOMPARE(QJsonDocument::fromJson(m.info).object().value("FileSize").toInt(), 5400);
        }
    } else {
        QCOMPARE(outcome->rc, -1);
        QCOMPARE(outcome->code, int(VISTREA_E_NETWORK));
        QVERIFY2(outcome->ms >= spanMs - 100 && outcome->ms < spanMs + 5000, qPrintable(QString::number(outcome->ms)));
    }
    sdk()->FreeSession(session.c_str());
}

// The record list of a month's search is larger than any other answer of
// the service: it is not refused as one.
void TstVistreaDeadlines::aMonthsSearchIsNotRefused()
{
    // The simulator takes a second or more to list a month, far more in a
    // sanitized build on a busy machine (83 s seen): what is tested here is
    // the size. The call ends by itself within the SDK's longest time-out,
    // which the wait below outlasts.
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_REQUEST_TIMEOUT, 120000), 0);
    SdkRecorder rec;
    const std::string session = sdk()->AllocSession(SdkRecorder::onMessage, &rec);
    const QDate today = QDate::currentDate();
    const QByteArray from = today.addDays(-30).toString("yyyy-MM-dd 00:00:00").toLatin1();
    const QByteArray to = today.addDays(-1).toString("yyyy-MM-dd 23:59:59").toLatin1();
    auto outcome = callAside([=] {
        VistreaTokenLease lease("token-1");
        return sdk()->StartSearch(session.c_str(), kMonthCamera, 1, from.constData(), to.constData(), 1);
    });
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done.load(), 130000);
    QVERIFY2(outcome->rc == 0, qPrintable(QString::number(outcome->code)));
    SdkRecorder::Message m;
    QTRY_VERIFY(rec.message(INS_SEARCH_RESULT, &m));
    QVERIFY2(m.info.size() > 16 * 1024 * 1024, qPrintable(QString::number(m.info.size())));
    QCOMPARE(QJsonDocument::fromJson(m.info).object().value("FileSize").toInt(), 30 * 8640);
    sdk()->FreeSession(session.c_str());
}

QTEST_GUILESS_MAIN(TstVistreaDeadlines)
#include "tst_vistreadeadlines.moc"
