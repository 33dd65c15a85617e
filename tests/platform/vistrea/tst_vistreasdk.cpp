// The cloud-video SDK through its wrapper, against the service simulator:
// live streams, their failures, stops and frees from every thread, talk, PTZ,
// record search, playback, download, device detail and pictures (also on
// kept-alive connections of a bare server of the test's own).

#include "cloudsimprocess.h"
#include "rendx.h"
#include "mp4probe.h"
#include "mp4remuxer.h"
#include "sdkrecorder.h"
#include "tavlovistrea.h"
#include "tvscrypto.h"
#include "tvsstream.h"
#include "vistreawire.h"
#include "writablepaths.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The serials name cameras set up in the simulator, and the sizes, error codes and record lists
// expected below follow from how it describes them. Changing a serial means checking those values
// again.
const char kCamera[] = "F31640074";     // 640x360, online, cloud storage in use
const char kHdCamera[] = "F31640037";   // 1280x720
const char kOfflineCamera[] = "F31640111";
// Has to stay well under the 8000 ms that liveFailures waits for a message: its row with a header
// that never comes gets the exception after this timeout.
const int kHeaderTimeoutMs = 1500;

// One instance serves every test, so the token, the video level and the configuration values set
// through it outlast the test that set them. Tests that change them put them back, or init() does.
TavloVistrea* sdk()
{
    return TavloVistrea::GetInstance();
}

// A time of day is appended as it stands to yesterday's local date, giving "yyyy-MM-dd HH:mm:ss".
// Yesterday is wholly past, so a range asked for is over at whatever hour the tests run.
QString yesterday(const char* time)
{
    return QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd ")) + QLatin1String(time);
}

// Reads the form that yesterday() writes, as local time, so that a picture's timestamp can be
// compared with the range asked for.
qint64 msOf(const QString& localTime)
{
    return QDateTime::fromString(localTime, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toMSecsSinceEpoch();
}

// A session bound to a recorder, freed when it goes out of scope.
struct Session {
    // The recorder's address goes to both callbacks as their user data, so the recorder has to
    // outlive the session: the tests declare it first, which destroys it last. The data callback
    // is set here, before any stream can start, so the header block is not missed.
    explicit Session(SdkRecorder* recorder)
        : rec(recorder)
    {
        id = sdk()->AllocSession(SdkRecorder::onMessage, rec);
        rec->sessionId = id;
        sdk()->SetDataCallBack(id.c_str(), SdkRecorder::onData, rec);
    }
    // An empty id means the test has freed the session itself. Such a test must clear the id, or
    // the session would be freed a second time here, which fails with 100002.
    ~Session()
    {
        if (!id.empty())
            sdk()->FreeSession(id.c_str());
    }
    const char* c() const { return id.c_str(); }

    SdkRecorder* rec;
    std::string id;
};

// False when nothing has arrived, when the first block is of another kind, or when its bytes do
// not parse. The order of the conditions matters: first() may not be called on an empty list.
bool headerOf(const SdkRecorder& rec, tvs::TvsHeader* header)
{
    const auto blocks = rec.blocks();
    return !blocks.isEmpty() && blocks.first().kind == VISTREA_DATA_HEADER
        && tvs::parseHeader(blocks.first().bytes.constData(), size_t(blocks.first().bytes.size()), header);
}

// An encrypted picture as the service sends it.
QByteArray encryptedPicture(const QByteArray& plain, const std::string& code)
{
    // Builds the head and then the encrypted bytes. The head carries what a reader needs to undo
    // the encryption: a check value for the code, the nonce and the length.
    vistreawire::PictureHead head{};
    head.magic = vistreawire::kPictureMagic;
    head.version = 1;
    tvs::keyCheckValue(code, head.keyCheck);
    // Any fixed value serves, as long as the same one goes into the head and into cryptPayload()
    // below. Being fixed, it gives the same bytes for the same picture and code.
    head.nonce = 0x1122334455667788ull;
    head.length = uint32_t(plain.size());
    // The copy shares its bytes with plain until data.data() detaches it, so the encryption in
    // place leaves the caller's picture as it was, ready to be compared with the result.
    QByteArray data = plain;
    uint8_t key[16];
    tvs::streamKey(code, key);
    tvs::cryptPayload(key, head.nonce, 0, reinterpret_cast<uint8_t*>(data.data()), size_t(data.size()));
    return QByteArray(reinterpret_cast<const char*>(&head), int(sizeof head)) + data;
}

// A bare HTTP/1.1 server on 127.0.0.1 answering every GET with one body on
// kept-alive connections. With dropAfter > 0 it closes a connection, without
// saying so, when the request after that many answers comes in (as a server
// that drops a quiet connection just as the client uses it again). Chunked,
// the body goes without its length, in a first chunk of 7 bytes (a picture's
// head comes in two pieces), then chunks of 4000.
class PictureServer
{
public:
    // Only stores the settings; nothing listens before start(). A dropAfter of 0 means that the
    // server never drops a connection of its own accord.
    PictureServer(QByteArray body, int dropAfter, bool chunked = false)
        : m_body(std::move(body))
        , m_dropAfter(dropAfter)
        , m_chunked(chunked)
    {
    }
    // The order matters: first no new connection may come, then the open ones are woken, then
    // their threads are joined. Shutting the listening socket down makes the blocked accept()
    // fail, which ends the acceptor.
    ~PictureServer()
    {
        if (m_listen >= 0) {
            ::shutdown(m_listen, SHUT_RDWR);
            // The acceptor is what adds to m_open and m_connections. Once it is joined neither can
            // grow, so no connection is missed by the steps below.
            m_acceptor.join();
            ::close(m_listen);
        }
        {
            // The lock is let go before the joins: each connection's thread takes it to remove its
            // socket as it ends, and would wait for ever if it were still held here.
            std::lock_guard<std::mutex> lock(m_mutex);
            // Shut down but not closed: recv() then returns in the connection's thread, and
            // serve() closes the socket itself.
            for (int fd : m_open)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : m_connections)
            t.join();
    }
    // Returns true once the port accepts connections, so a client may connect at once. The port is
    // known only after this call.
    bool start()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, which lets the system pick a free one; getsockname() then reads back
        // which it was. No fixed port can clash with another program's.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
            || ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        m_port = ntohs(addr.sin_port);
        // Started after m_port is written. The thread accepts until accept() fails, which is how
        // the destructor ends it.
        m_acceptor = std::thread([this] {
            for (;;) {
                const int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd < 0)
                    return;
                // Held until the thread is stored: serve() takes the same lock to remove its
                // socket, so the socket is always inserted before it is erased, however short the
                // connection.
                std::lock_guard<std::mutex> lock(m_mutex);
                // Counted before the connection is served, so a client that has read an answer
                // finds its connection already in connections().
                ++m_accepted;
                m_open.insert(fd);
                m_connections.emplace_back([this, fd] { serve(fd); });
            }
        });
        return true;
    }
    // The answers to come.
    void setBody(QByteArray body, bool chunked)
    {
        // The body and its form change together under the lock, so answer() cannot pair a new body
        // with the old form. An answer already built goes out unchanged.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_body = std::move(body);
        m_chunked = chunked;
    }
    int port() const { return m_port; }
    int connections() const { return m_accepted; }
    int answers() const { return m_answers; }

private:
    // Runs on the connection's own thread: reads one request up to its blank line, answers it and
    // goes on with the next. The requests are not parsed, as each gets the same body.
    void serve(int fd)
    {
        std::string in;
        char buf[4096];
        // The count is compared only after a whole request has come in. With dropAfter 1 the first
        // request (answered 0) gets its answer; the second (answered 1) is read and the connection
        // closed without one.
        for (int answered = 0;; ++answered) {
            size_t end = 0;
            bool open = true;
            // A request may come in several pieces, so the search is repeated after each recv(). A
            // connection that ends or fails clears open, and end is then not used.
            while (open && (end = in.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                open = n > 0;
                if (open)
                    in.append(buf, size_t(n));
            }
            if (!open || (m_dropAfter > 0 && answered >= m_dropAfter))
                break; // gone, or dropped with a request unanswered
            // Takes out the request and the four bytes of its blank line. Whatever followed stays
            // in the buffer as the start of the next request.
            in.erase(0, end + 4);
            // The local string hides the method of the same name, hence this->. It is a copy, so
            // no lock is held while it is sent.
            const std::string answer = this->answer();
            ++m_answers; // before the answer: its reader may look at once
            size_t sent = 0;
            while (sent < answer.size()) {
                // send() may take only part of the bytes, so the loop goes on from where it
                // stopped. MSG_NOSIGNAL turns a client that has gone into an error return; without
                // it SIGPIPE would end the test program.
                const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
        }
        // The erase and the close happen under one lock. The destructor therefore never finds a
        // number in m_open that is already closed and perhaps given to another socket.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.erase(fd);
        ::close(fd);
    }

    // Builds the whole answer, head and body, under the lock. Without chunks the announced length
    // tells the client where the body ends; with chunks the closing chunk of size 0 does.
    std::string answer()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        if (!m_chunked)
            return answer + "Content-Length: " + std::to_string(m_body.size()) + "\r\n\r\n" + m_body.toStdString();
        answer += "Transfer-Encoding: chunked\r\n\r\n";
        for (int at = 0; at < m_body.size();) {
            // A body of 5000 bytes goes as chunks of 7, 4000 and 993, their sizes written in hex
            // as 7, fa0 and 3e1. An empty body skips the loop and consists of the closing chunk
            // alone.
            const int n = std::min(at == 0 ? 7 : 4000, int(m_body.size()) - at);
            char size[16];
            std::snprintf(size, sizeof size, "%x\r\n", n);
            // The piece is appended as a std::string with its own length, so zero bytes in the
            // picture do not cut it short.
            answer += size + m_body.mid(at, n).toStdString() + "\r\n";
            at += n;
        }
        return answer + "0\r\n\r\n";
    }

    QByteArray m_body;
    // Never changes after construction, so serve() reads it without the lock.
    const int m_dropAfter;
    bool m_chunked;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::mutex m_mutex; // guards m_open, m_connections, m_body and m_chunked
    std::set<int> m_open;
    // A thread whose connection has ended stays here until the destructor joins it.
    std::vector<std::thread> m_connections;
    // Atomic because the server's threads count while the test's thread reads; the same goes for
    // m_answers.
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_answers{0};
};

// One picture through the SDK; true when it comes decrypted as plain.
bool fetchPicture(const QByteArray& url, const QByteArray& plain)
{
    // Reports by its result instead of a QVERIFY, so that worker threads can call it and leave the
    // judging to the test's own thread. The buffer is freed even when the picture is wrong.
    char* buffer = nullptr;
    int length = 0;
    const int rc = sdk()->DecryptPicture("token-1", url.constData(), kCamera, "ABCDEF", &buffer, &length);
    const bool same = rc == 0 && buffer && QByteArray(buffer, length) == plain;
    if (buffer)
        sdk()->Data_Free(buffer);
    return same;
}

// What DecryptPicture gave against what the row expects: refused with the
// error, and no buffer; or a buffer.
void checkPictureOutcome(int rc, const char* buffer, int error)
{
    // A failed QCOMPARE or QVERIFY in here returns from this helper only. Callers therefore ask
    // QTest::currentTestFailed() before they touch the buffer. The last error is kept per thread,
    // so this must run on the thread that made the call.
    if (error != 0) {
        QCOMPARE(rc, -1);
        QCOMPARE(sdk()->GetLastErrorCode(), error);
        QVERIFY(!buffer);
        return;
    }
    QCOMPARE(rc, 0);
    QVERIFY(buffer);
}

// The bytes depend on the position alone (0, 16, 32, 49 and so on), so two calls with one size
// give equal pictures and a shifted or missing piece shows. The product stays within an int up to
// some 16 million bytes.
QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131) >> 3);
    return data;
}

} // namespace

// Qt Test runs initTestCase() once, init() before every test and every data row, and
// cleanupTestCase() at the end. All tests share one simulator process and one SDK, so what a test
// changes there must be undone by init() or by the test itself.
class TstVistreaSdk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void liveDeliversHeaderThenData();
    void qualityFollowsVideoLevel_data();
    void qualityFollowsVideoLevel();
    void liveFailures_data();
    void liveFailures();
    void configurationFailures();
    void serviceFromTheUsersSettings();
    void stopInsideDataCallback_data();
    void stopInsideDataCallback();
    void stopWhileTheOpenIsAnswered();
    void stopRightAfterTheStart_data();
    void stopRightAfterTheStart();
    void freeInsideDataCallback_data();
    void freeInsideDataCallback();
    void noCallbackAfterFreeSession_data();
    void noCallbackAfterFreeSession();
    void lastErrorIsPerThread();
    void encryptedStreamNeedsItsCode();
    void talkAndPtz();
    void recordSearch();
    void playbackPausesResumesAndSpeeds();
    void playbackRangeEnds();
    void downloads();
    void startCodesFoundAtEveryOffset();
    void remuxedFragmentsOfAnyLength_data();
    void remuxedFragmentsOfAnyLength();
    void deviceDetail();
    void pictures_data();
    void pictures();
    void picturesShareConnections();
    void pictureAfterDroppedConnection();
    void pictureBodies_data();
    void pictureBodies();

private:
    bool knobs(const QString& serial, int channel, const QJsonObject& values);
    int openStreams();

    std::unique_ptr<CloudSimProcess> m_sim;
    // Made by the first row of pictureBodies() and kept for the others; cleanupTestCase() ends it.
    std::unique_ptr<PictureServer> m_bodies;
};

void TstVistreaSdk::initTestCase()
{
    m_sim.reset(new CloudSimProcess);
    QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
    // The simulator has to know the token before the SDK presents it. The same text is set in the
    // SDK below and passed by the picture tests.
    QVERIFY(!m_sim->issueTokens({{"accessToken", "token-1"}}).isEmpty());
    // The SDK finds the simulator through this variable. A test that changes it has to put it
    // back, as serviceFromTheUsersSettings() does.
    qputenv("VISTREA_SERVER", m_sim->httpUrl().toString().toUtf8());
    QCOMPARE(sdk()->Init("test-app-key"), 0);
    QCOMPARE(sdk()->SetAccessToken("token-1"), 0);
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_HEADER_TIMEOUT, kHeaderTimeoutMs), 0);
}

void TstVistreaSdk::init()
{
    // Takes back what knobs() set, so a camera that one row made encrypted, offline or expired is
    // an ordinary one for the next.
    QCOMPARE(m_sim->post(QStringLiteral("/__admin/camera/reset"), "{}").status, 200);
    // The video level is held by the SDK and not by the simulator, so the reset above does not
    // touch it. Level 2 is also what the "quality not supported" row of liveFailures() forbids.
    QCOMPARE(sdk()->SetVideoLevel(kCamera, 1, 2), 0);
}

void TstVistreaSdk::cleanupTestCase()
{
    // The SDK is ended while the servers it may still have connections to are running; only then
    // do they go.
    sdk()->FiniLib();
    m_bodies.reset();
    m_sim.reset();
}

// Sets how the simulator behaves for one channel, through its admin interface. The values hold
// until init() resets them or a later call changes them, so a test that needs the camera plain
// again must say so.
bool TstVistreaSdk::knobs(const QString& serial, int channel, const QJsonObject& values)
{
    QJsonObject body = values;
    body.insert(QStringLiteral("deviceSerial"), serial);
    body.insert(QStringLiteral("channelNo"), channel);
    return m_sim->post(QStringLiteral("/__admin/camera"), QJsonDocument(body).toJson()).status == 200;
}

// Asks the simulator and not the SDK, so a stream the SDK has forgotten but never given back still
// counts.
int TstVistreaSdk::openStreams()
{
    return m_sim->get(QStringLiteral("/__admin/video/streams")).json().value(QLatin1String("data")).toArray().size();
}

void TstVistreaSdk::liveDeliversHeaderThenData()
{
    SdkRecorder rec;
    Session s(&rec);
    QVERIFY(!s.id.empty());
    // Taken before the start, as the lower bound for the first picture's time; the check below
    // allows one second of difference.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(sdk()->TavloVideoClient_StartRealPlayEx(s.c(), 0, kCamera, 1, ""), 0);
    // Twenty blocks include the header and need not all be pictures, so the check further down
    // asks for only 15 timestamps.
    QTRY_VERIFY_WITH_TIMEOUT(rec.dataCount() >= 20, 10000);

    tvs::TvsHeader header;
    QVERIFY(headerOf(rec, &header));
    QCOMPARE(int(header.width), 640);
    QCOMPARE(int(header.height), 360);
    // The rate is held in hundredths: 1500 is 15 pictures a second.
    QCOMPARE(int(header.fpsTimes100), 1500);
    QCOMPARE(int(header.encrypted), 0);
    const auto blocks = rec.blocks();
    for (int i = 1; i < blocks.size(); ++i)
        QCOMPARE(blocks.at(i).kind, int(VISTREA_DATA_STREAM));
    QVERIFY(rec.message(INS_STREAM_STARTED));
    QVERIFY(!rec.wrongSession);

    // Pictures carry the wall time, in order, at the clip's pace.
    const QVector<qint64> stamps = rec.videoTimestamps();
    QVERIFY(stamps.size() >= 15);
    QVERIFY(stamps.first() >= before - 1000 && stamps.first() <= QDateTime::currentMSecsSinceEpoch());
    for (int i = 1; i < stamps.size(); ++i)
        QVERIFY(stamps.at(i) > stamps.at(i - 1));

    QCOMPARE(sdk()->stopRealPlayEx(s.c()), 0);
    QTRY_VERIFY(rec.message(INS_PLAY_STOP));
    SdkRecorder::Message stop;
    // The wait above only asks whether the message came; this call fetches its contents. Code 0
    // marks a stop that was asked for.
    rec.message(INS_PLAY_STOP, &stop);
    QCOMPARE(stop.code, 0u);
    // The count is taken once the stop message is in. At 15 pictures a second a stream still
    // running would add about six in the 400 ms that follow.
    const int afterStop = rec.dataCount();
    QTest::qWait(400);
    QCOMPARE(rec.dataCount(), afterStop);
    // The service saw the connection go.
    QTRY_COMPARE(openStreams(), 0);
}

void TstVistreaSdk::qualityFollowsVideoLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QSize>("size");
    QTest::newRow("0 smooth") << 0 << QSize(640, 360);
    QTest::newRow("1 balanced") << 1 << QSize(1280, 720);
    QTest::newRow("2 high") << 2 << QSize(1280, 720);
    // Level 3 ends at the size of level 2, so a level the camera lacks does not make the start
    // fail.
    QTest::newRow("3 not offered: the next lower") << 3 << QSize(1280, 720);
}

void TstVistreaSdk::qualityFollowsVideoLevel()
{
    QFETCH(int, level);
    QFETCH(QSize, size);
    // Set before the start, since the level in force at that moment chooses the stream. One block
    // is enough to judge it, as the header comes first and holds the size.
    QCOMPARE(sdk()->SetVideoLevel(kHdCamera, 1, level), 0);
    SdkRecorder rec;
    Session s(&rec);
    QCOMPARE(sdk()->TavloVideoClient_StartRealPlayEx(s.c(), 0, kHdCamera, 1, ""), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.dataCount() >= 1, 10000);
    tvs::TvsHeader header;
    QVERIFY(headerOf(rec, &header));
    QCOMPARE(QSize(header.width, header.height), size);
}

void TstVistreaSdk::liveFailures_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QJsonObject>("knobs");
    QTest::addColumn<QString>("code");
    // A row with an error here is finished once the call has been refused: the message columns are
    // then not looked at, and their -1 and 0 are fillers.
    QTest::addColumn<int>("startError"); // 0: the start succeeds, the failure comes as a message
    QTest::addColumn<int>("messageType");
    QTest::addColumn<int>("messageCode");
    QTest::addColumn<QString>("info");
    // Whether a header block reached the recorder before the failure, which tells a stream that
    // never began from one that broke off.
    QTest::addColumn<bool>("header");

    const QJsonObject none;
    const QJsonObject encrypted{{"encrypted", true}, {"verifyCode", "ABCDEF"}};
    QTest::newRow("no such channel") << "NOSUCH1" << none << "" << 320001 << -1 << 0 << "" << false;
    QTest::newRow("token expired") << kCamera << QJsonObject{{"tokenExpired", true}} << "" << 310002 << -1 << 0 << "" << false;
    QTest::newRow("offline in the data") << kOfflineCamera << none << "" << 0 << int(INS_PLAY_EXCEPTION) << 502604 << ""
                                         << false;
    QTest::newRow("taken offline") << kCamera << QJsonObject{{"offline", true}} << "" << 0 << int(INS_PLAY_EXCEPTION)
                                   << 502604 << "" << false;
    // Works because init() has set level 2, the one level taken away here.
    QTest::newRow("quality not supported") << kCamera << QJsonObject{{"unsupportedLevels", QJsonArray{2}}} << "" << 0
                                           << int(INS_PLAY_EXCEPTION) << 510053 << "" << false;
    // The code differs from the camera's in its last letter only. The failure comes before any
    // header is delivered, as it does for a missing code.
    QTest::newRow("wrong verification code") << kCamera << encrypted << "ABCDEG" << 0 << int(INS_PLAY_EXCEPTION)
                                             << 502012 << "" << false;
    QTest::newRow("no verification code") << kCamera << encrypted << "" << 0 << int(INS_PLAY_EXCEPTION) << 502012 << ""
                                          << false;
    QTest::newRow("header never comes") << kCamera << QJsonObject{{"headerNeverComes", true}} << "" << 0
                                        << int(INS_PLAY_EXCEPTION) << 502027 << "" << false;
    // This row and the next stop the stream after some records. Without a stopMode that is an
    // exception, with "end" it is a regular stop with code 0.
    QTest::newRow("stream breaks off") << kCamera << QJsonObject{{"stopAfterRecords", 20}} << "" << 0
                                       << int(INS_PLAY_EXCEPTION) << 520027 << "" << true;
    QTest::newRow("stream ends") << kCamera << QJsonObject{{"stopAfterRecords", 10}, {"stopMode", "end"}} << "" << 0
                                 << int(INS_PLAY_STOP) << 0 << "" << true;
    QTest::newRow("device error with info")
        << kCamera << QJsonObject{{"streamErrorCode", 510041}, {"streamErrorInfo", "UE105"}} << "" << 0
        << int(INS_PLAY_EXCEPTION) << 510041 << "UE105" << false;
    // The error comes after ten records, so the header is already there, unlike in the row above,
    // where the error comes in its place.
    QTest::newRow("error mid-stream")
        << kCamera << QJsonObject{{"streamErrorCode", 520037}, {"streamErrorAfterRecords", 10}} << "" << 0
        << int(INS_PLAY_EXCEPTION) << 520037 << "" << true;
}

void TstVistreaSdk::liveFailures()
{
    QFETCH(QString, serial);
    QFETCH(QJsonObject, knobs);
    QFETCH(QString, code);
    QFETCH(int, startError);
    QFETCH(int, messageType);
    QFETCH(int, messageCode);
    QFETCH(QString, info);
    QFETCH(bool, header);

    // The fetched column hides the method of the same name, hence this->. The camera has to be
    // changed before the start below.
    if (!knobs.isEmpty())
        QVERIFY(this->knobs(serial, 1, knobs));
    SdkRecorder rec;
    Session s(&rec);
    // Named variables keep the bytes alive for as long as the call uses their pointers.
    const QByteArray serialText = serial.toLatin1();
    const QByteArray codeText = code.toLatin1();
    const int rc = sdk()->TavloVideoClient_StartRealPlayEx(s.c(), 0, serialText.constData(), 1, codeText.constData());
    // A refused start must not report a second time by message; the 200 ms give a late callback
    // the time to show itself.
    if (startError != 0) {
        QCOMPARE(rc, -1);
        QCOMPARE(sdk()->GetLastErrorCode(), startError);
        QVERIFY(!sdk()->GetLastErrorDesc().empty());
        QTest::qWait(200);
        QCOMPARE(rec.callbackCount(), 0);
        return;
    }
    QCOMPARE(rc, 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.message(unsigned(messageType)), 8000);
    SdkRecorder::Message m;
    rec.message(unsigned(messageType), &m);
    QCOMPARE(int(m.code), messageCode);
    QCOMPARE(m.hasInfo, !info.isEmpty());
    QCOMPARE(QString::fromLatin1(m.info), info);
    // Compared with the column both ways: a header where none is expected is as much a failure as
    // a missing one.
    tvs::TvsHeader h;
    QCOMPARE(headerOf(rec, &h), header);
    // A regular end closes the data too: its last block is the end marker.
    if (messageType == INS_PLAY_STOP) {
        const auto blocks = rec.blocks();
        QCOMPARE(blocks.last().kind, int(VISTREA_DATA_END));
    }
    // A failed stream stays quiet afterwards.
    const int count = rec.callbackCount();
    QTest::qWait(300);
    QCOMPARE(rec.callbackCount(), count);
}

void TstVistreaSdk::serviceFromTheUsersSettings()
{
    // A program started from a menu has no VISTREA_SERVER: the user's
    // platform settings name the service; the variable, where set, wins.
    const QByteArray server = qgetenv("VISTREA_SERVER");
    // An empty configuration directory of the test's own, so neither the user's real settings are
    // read nor are they written over.
    QTemporaryDir cfg;
    QVERIFY(cfg.isValid());
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(cfg.path()));
    // Listening and closing again yields a port that was free a moment ago and has no listener
    // now, so connecting to it is refused quickly.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QByteArray nobody = "http://127.0.0.1:" + QByteArray::number(closed.serverPort());
    closed.close();
    // A null env stands for a variable that is not set at all. An error of 0 goes with a result of
    // 0 and is not compared.
    struct Row { const char* env; QByteArray setting; int result; int error; };
    // The rows go from no setting, over one that names the simulator, to one refused as no server
    // (not as unreachable, 100028). In the last the setting is good but the variable names the
    // dead port: 100028 shows that the variable won.
    const Row rows[] = {
        {nullptr, QByteArray(), -1, VISTREA_E_NO_SERVER},
        {nullptr, server, 0, 0},
        {nullptr, "http://192.0.2.1:80", -1, VISTREA_E_NO_SERVER},
        {nobody.constData(), server, -1, 100028},
    };
    for (const Row& row : rows) {
        {
            // The inner scope matters: QSettings writes its file at the latest when it is
            // destroyed, which has to happen before the SDK reads it in the start below.
            QSettings platform(CWritablePaths::platformSettings(), QSettings::IniFormat);
            platform.setValue("Vistrea/ServerUrl", QString::fromUtf8(row.setting));
        }
        if (row.env)
            qputenv("VISTREA_SERVER", row.env);
        else
            qunsetenv("VISTREA_SERVER");
        SdkRecorder rec;
        Session s(&rec);
        QCOMPARE(sdk()->TavloVideoClient_StartRealPlayEx(s.c(), 0, kCamera, 1, ""), row.result);
        if (row.result == 0)
            QTRY_VERIFY_WITH_TIMEOUT(rec.dataCount() >= 5, 10000);
        else
            QCOMPARE(sdk()->GetLastErrorCode(), row.error);
    }
    // Both variables belong to the whole process; the tests that follow need the simulator's
    // address again.
    qputenv("VISTREA_SERVER", server);
    qputenv("XDG_CONFIG_HOME", savedConfig);
}

void TstVistreaSdk::configurationFailures()
{
    SdkRecorder rec;
    Session s(&rec);

    // Nobody listens on the port: the service cannot be reached.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const int port = closed.serverPort();
    closed.close();
    // The port overrides the one in the service's address until it is set back to 0. The start
    // further down succeeds only because of that.
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_SERVER_PORT, port), 0);
    QCOMPARE(sdk()->TavloVideoClient_StartRealPlayEx(s.c(), 0, kCamera, 1, ""), -1);
    QCOMPARE(sdk()->GetLastErrorCode(), 100028);
    QCOMPARE(VistreaSDK_SetConfigInfo(VISTREA_CFG_SERVER_PORT, 0), 0);

    // No token: the stream server says so.
    QCOMPARE(sdk()->SetAccessToken(""), 0);
    // The start itself returns 0 without a token; the refusal comes as a message. An unreachable
    // service, in contrast, fails the call.
    QCOMPARE(sdk()->TavloVideoClient_StartRealPlayEx(s.c(), 0, kCamera, 1, ""), 0);
    QTRY_VERIFY(rec.message(INS_PLAY_EXCEPTION));
    QCOMPARE(rec.messages().first().code, 502059u);
    QCOMPARE(sdk()->SetAccessToken("token-1"), 0);

    // Unknown sessions and bad arguments fail the call itself.
    QCOMPARE(sdk()->TavloVideoClient_StartRealPlayEx("vs-none", 0, kCamera, 1, ""), -1);
    QCOMPARE(sdk()->GetLastErrorCode(), 100002);
    // Levels 0 to 3 are accepted by the tests above; 4 is the first one past them.
    QCOMPARE(sdk()->SetVideoLevel(kCamera, 1, 4), -1);
    QCOMPARE(sdk()->GetLastErrorCode(), 310001);
}

namespace {

// A stream of either kind on a session: live (its blocks come on the
// session's callback thread) or a long cloud download (its blocks may come
// on the reader's own thread), and its stop.
void streamRows()
{
    // Shared by the tests that stop or free a session, so each of them runs once per kind of
    // stream.
    QTest::addColumn<bool>("download");
    QTest::newRow("live") << false;
    QTest::newRow("download") << true;
}

// Returns the SDK's own result. The twenty minutes asked for keep a download, which runs faster
// than the recording, from ending before the test has acted on it.
int startStreamOf(bool download, const char* session)
{
    if (!download)
        return sdk()->TavloVideoClient_StartRealPlayEx(session, 0, kCamera, 1, "");
    const QByteArray from = yesterday("12:00:00").toLatin1();
    const QByteArray to = yesterday("12:20:00").toLatin1();
    return sdk()->StartDownloadCloudFile(session, kCamera, 1, "", from.constData(), to.constData());
}

// The kind must be the one the stream was started with, as each has its own stop call.
int stopStreamOf(bool download, const char* session)
{
    return download ? sdk()->StopDownloadCloudFile(session) : sdk()->stopRealPlayEx(session);
}

} // namespace

void TstVistreaSdk::stopInsideDataCallback_data()
{
    streamRows();
}

void TstVistreaSdk::stopInsideDataCallback()
{
    QFETCH(bool, download);
    SdkRecorder rec;
    Session s(&rec);
    // Starts at 1, a value the checks below do not accept, so a hook that never ran cannot pass
    // for a stop that worked.
    std::atomic<int> stopResult{1};
    rec.dataHook = [&](int, int index) {
        // Blocks are counted from 0, so the stop is called from within the sixth. That one still
        // counts and no other may follow, hence exactly 6 further down.
        if (index == 5)
            stopResult = stopStreamOf(download, s.c());
    };
    QCOMPARE(startStreamOf(download, s.c()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.message(download ? INS_DOWNLOAD_STOPPED : INS_PLAY_STOP), 10000);
    QCOMPARE(stopResult.load(), 0);
    QTest::qWait(400);
    QCOMPARE(rec.dataCount(), 6);
    QVERIFY(!rec.message(INS_DOWNLOAD_FINISHED));

    // The session plays again after such a stop.
    rec.dataHook = nullptr;
    // The recorder was not cleared: of the ten blocks awaited six are from the first run, so at
    // least four have to come from the new one.
    QCOMPARE(startStreamOf(download, s.c()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.dataCount() >= 10, 10000);
}

// A stop that comes while the service answers the open: the session stays
// stopped, and the stream the service opened is given back at once instead of
// waiting there for a reader.
void TstVistreaSdk::stopWhileTheOpenIsAnswered()
{
    SdkRecorder rec;
    Session s(&rec);
    // The simulator holds back its next answer to the open, once, by 800 ms. The stop 300 ms after
    // the start falls into that time.
    QVERIFY(m_sim->fail(QJsonObject{{QStringLiteral("path"), QStringLiteral("/vistrea/v1/stream/open")},
                                    {QStringLiteral("delayMs"), 800}, {QStringLiteral("times"), 1}}));
    std::atomic<int> started{1};
    // The start blocks until the open is answered, so it needs a thread of its own. Its result is
    // kept and checked after the join, on the test's thread.
    std::thread opener([&] { started = sdk()->TavloVideoClient_StartRealPlayEx(s.c(), 0, kCamera, 1, ""); });
    QTest::qWait(300);
    QCOMPARE(sdk()->stopRealPlayEx(s.c()), 0);
    opener.join();
    // The start reports success although the session was stopped meanwhile. The streams are
    // counted without waiting, so the SDK has to give the stream back before the start returns.
    QCOMPARE(started.load(), 0);
    QCOMPARE(openStreams(), 0);
    QTest::qWait(300);
    QCOMPARE(rec.dataCount(), 0);
}

// A stop at once after the start, before the reader has fetched the stream
// (as a tour's stop finds the windows that were just starting): the stream
// the service opened is given back, not left there waiting for a fetch.
// Each kind reads its stream its own way (downloads in large blocks).
void TstVistreaSdk::stopRightAfterTheStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("live") << "live";
    QTest::newRow("playback") << "playback";
    QTest::newRow("download") << "download";
}

void TstVistreaSdk::stopRightAfterTheStart()
{
    QFETCH(QString, kind);
    SdkRecorder rec;
    Session s(&rec);
    const QByteArray from = yesterday("12:00:00").toLatin1();
    const QByteArray to = yesterday("12:10:00").toLatin1();
    // True only when both calls return 0; the stop is tried only after a start that worked. All
    // tries use one session, so every start also follows a stop.
    auto startAndStop = [&] {
        if (kind == QLatin1String("live"))
            return sdk()->TavloVideoClient_StartRealPlayEx(s.c(), 0, kCamera, 1, "") == 0
                && sdk()->stopRealPlayEx(s.c()) == 0;
        if (kind == QLatin1String("playback"))
            return sdk()->StartPlayBackEx(s.c(), 0, kCamera, 1, "", from.constData(), to.constData()) == 0
                && sdk()->StopPlayBackEx(s.c()) == 0;
        return sdk()->StartDownloadEx(s.c(), kCamera, 1, "", from.constData(), to.constData()) == 0
            && sdk()->StopDownloadEx(s.c()) == 0;
    };
    // The reader's thread rarely comes as far as its fetch before the stop;
    // ten tries make sure some of them are cancelled before it.
    for (int i = 0; i < 10; ++i)
        QVERIFY(startAndStop());
    // Giving a stream back may take the SDK a moment after the stop has returned, so the count is
    // awaited. A stream left behind by any of the ten tries keeps it above 0.
    QTRY_COMPARE_WITH_TIMEOUT(openStreams(), 0, 5000);
}

void TstVistreaSdk::freeInsideDataCallback_data()
{
    streamRows();
}

void TstVistreaSdk::freeInsideDataCallback()
{
    QFETCH(bool, download);
    SdkRecorder rec;
    // Held by pointer and declared after the recorder, so it goes first. Its id must stay in place
    // until the hook has passed it to FreeSession().
    auto s = std::make_unique<Session>(&rec);
    std::atomic<int> freeResult{1};
    std::atomic<bool> freed{false};
    rec.dataHook = [&](int, int index) {
        // The fourth block frees the session from inside its own callback. The call must return
        // instead of waiting for the callback it runs in, unlike a free from another thread.
        if (index == 3) {
            // Set after the result, so a test thread that sees the flag also finds the result
            // written.
            freeResult = sdk()->FreeSession(s->c());
            freed = true;
        }
    };
    QCOMPARE(startStreamOf(download, s->c()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(freed.load(), 10000);
    QCOMPARE(freeResult.load(), 0);
    const int count = rec.callbackCount();
    QTest::qWait(500);
    QCOMPARE(rec.callbackCount(), count);
    s->id.clear(); // already freed
}

void TstVistreaSdk::noCallbackAfterFreeSession_data()
{
    streamRows();
}

void TstVistreaSdk::noCallbackAfterFreeSession()
{
    QFETCH(bool, download);
    SdkRecorder rec;
    Session s(&rec);
    std::atomic<bool> slow{false};
    // The ninth block marks the callback as running and then holds it for 300 ms, which gives the
    // test's thread time to call FreeSession() in the middle of it.
    rec.dataHook = [&](int, int index) {
        if (index == 8) {
            slow = true;
            QThread::msleep(300);
        }
    };
    QCOMPARE(startStreamOf(download, s.c()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(slow.load(), 10000);
    // Free while a callback runs on the SDK's thread: it waits for that callback.
    QCOMPARE(sdk()->FreeSession(s.c()), 0);
    // Looked at directly after the free, without a wait: had FreeSession() returned early, the
    // callback would still be asleep.
    QVERIFY(!rec.inCallback);
    const int count = rec.callbackCount();
    QTest::qWait(500);
    QCOMPARE(rec.callbackCount(), count);
    // The session is unknown by now, so a second free is refused. The id is cleared below to keep
    // the destructor from trying a third time.
    QCOMPARE(sdk()->FreeSession(s.c()), -1);
    QCOMPARE(sdk()->GetLastErrorCode(), 100002);
    s.id.clear();
}

void TstVistreaSdk::lastErrorIsPerThread()
{
    // Leaves 310001 on the test's own thread, which has to be there still after the two others
    // have made errors of their own.
    QCOMPARE(sdk()->SetVideoLevel(kCamera, 0, 2), -1); // channel 0
    QCOMPARE(sdk()->GetLastErrorCode(), 310001);
    int first = 0;
    int second = 0;
    std::thread a([&] {
        sdk()->FreeSession("vs-unknown");
        // The pause lets the other thread's error happen before this one is read. With one error
        // code for the whole process, at least one of the threads would read the wrong value.
        QThread::msleep(50);
        first = sdk()->GetLastErrorCode();
    });
    std::thread b([&] {
        char* buf = nullptr;
        int len = 0;
        VistreaSDK_Data_GetDeviceInfo(kCamera, 1, &buf, &len);
        QThread::msleep(50);
        second = sdk()->GetLastErrorCode();
    });
    a.join();
    b.join();
    QCOMPARE(first, 100002);
    QCOMPARE(second, 100004);
    QCOMPARE(sdk()->GetLastErrorCode(), 310001);
}

// The stream of an encrypted camera decodes with the camera's code and with no other.
void TstVistreaSdk::encryptedStreamNeedsItsCode()
{
    // Set before the start: the recorder then holds encrypted blocks, which are played three times
    // below, once for each code.
    QVERIFY(knobs(kCamera, 1, QJsonObject{{"encrypted", true}, {"verifyCode", "QWERTY"}}));
    SdkRecorder rec;
    Session s(&rec);
    QCOMPARE(sdk()->TavloVideoClient_StartRealPlayEx(s.c(), 0, kCamera, 1, "QWERTY"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.dataCount() >= 40, 10000);
    QCOMPARE(sdk()->stopRealPlayEx(s.c()), 0);
    tvs::TvsHeader header;
    QVERIFY(headerOf(rec, &header));
    QCOMPARE(int(header.encrypted), 1);
    QVERIFY(tvs::keyMatches("QWERTY", header.keyCheck));

    // Plays the recorded blocks on a new port and tells whether a picture of the right size came
    // out. Every try takes the same data, so only the code can make the difference.
    auto decodes = [&rec](const char* key) {
        int port = -1;
        if (!Rendx_GetPort(&port))
            return false;
        const auto blocks = rec.blocks();
        Rendx_SetStreamOpenMode(port, RENDX_STREAM_REALTIME);
        // The header block opens the stream and is not fed again: the loop below starts at block 1
        // and passes on the stream blocks only. The buffer is 4 MiB.
        Rendx_OpenStream(port, blocks.first().bytes.constData(), unsigned(blocks.first().bytes.size()), 4 << 20);
        // Zeroed, and filled with at most 127 characters, so the text is always terminated
        // although all 128 bytes are announced to the player.
        char keyBuffer[128] = {};
        std::strncpy(keyBuffer, key, sizeof keyBuffer - 1);
        Rendx_SetSecretKey(port, 1, keyBuffer, 128);
        Rendx_Play(port, 0);
        for (int i = 1; i < blocks.size(); ++i) {
            if (blocks.at(i).kind == VISTREA_DATA_STREAM)
                Rendx_InputData(port, blocks.at(i).bytes.constData(), unsigned(blocks.at(i).bytes.size()));
        }
        int w = 0;
        int h = 0;
        bool pictured = false;
        // Decoding runs beside this thread, so the size is polled for up to 3 s. A wrong code uses
        // the whole time, which makes the two refusals at the end cost about 6 s.
        for (int waited = 0; waited < 3000 && !pictured; waited += 50) {
            pictured = Rendx_GetPictureSize(port, &w, &h) == 1;
            QThread::msleep(50);
        }
        Rendx_Stop(port);
        Rendx_CloseStream(port);
        Rendx_FreePort(port);
        return pictured && w == 640 && h == 360;
    };
    QVERIFY(decodes("QWERTY"));
    QVERIFY(!decodes(""));
    QVERIFY(!decodes("QWERTZ"));
}

void TstVistreaSdk::talkAndPtz()
{
    SdkRecorder rec;
    Session s(&rec);
    QCOMPARE(sdk()->StartVoiceTalk(s.c(), kCamera, 1, true), 0);
    QTRY_VERIFY(rec.message(INS_VOICETALK_START));
    QCOMPARE(sdk()->StopVoiceTalk(s.c()), 0);
    QTRY_VERIFY(rec.message(INS_VOICETALK_STOP));

    // One call prepares both failures below: the talk that fails for want of a microphone and the
    // PTZ movement that reports its limit.
    QVERIFY(knobs(kCamera, 1, QJsonObject{{"noMicrophone", true}, {"ptzLimitCode", 510516}}));
    QCOMPARE(sdk()->StartVoiceTalk(s.c(), kCamera, 1, false), 0);
    QTRY_VERIFY(rec.message(INS_VOICETALK_EXCEPTION));
    SdkRecorder::Message m;
    rec.message(INS_VOICETALK_EXCEPTION, &m);
    QCOMPARE(m.code, 564001u);

    // Both calls return 0, as the limit is reported later by message. One message for the two of
    // them means that only the start ran into it.
    QCOMPARE(sdk()->PTZCtrlEx(s.c(), kCamera, 1, PTZ_DOWN, PTZ_ACTION_START, 7), 0);
    QCOMPARE(sdk()->PTZCtrlEx(s.c(), kCamera, 1, PTZ_DOWN, PTZ_ACTION_STOP, 7), 0);
    QTRY_VERIFY(rec.message(INS_PTZ_EXCEPTION));
    rec.message(INS_PTZ_EXCEPTION, &m);
    QCOMPARE(m.code, 510516u);
    QTest::qWait(300);
    QCOMPARE(rec.messageCount(INS_PTZ_EXCEPTION), 1); // the stop went through

    // A command the SDK does not know is refused at once.
    QCOMPARE(sdk()->PTZCtrlEx(s.c(), kCamera, 1, PTZCommand(5), PTZ_ACTION_START, 7), -1);
    QCOMPARE(sdk()->GetLastErrorCode(), 310001);
    // An offline camera's PTZ fails later, by message.
    QCOMPARE(sdk()->PTZCtrlEx(s.c(), kOfflineCamera, 1, PTZ_UP, PTZ_ACTION_START, 7), 0);
    // The message of the limit above is still counted, so the offline camera's is the second.
    QTRY_COMPARE(rec.messageCount(INS_PTZ_EXCEPTION), 2);
    QCOMPARE(rec.messages().last().code, 502604u);
}

void TstVistreaSdk::recordSearch()
{
    SdkRecorder rec;
    Session s(&rec);
    const QByteArray from = yesterday("00:00:00").toLatin1();
    const QByteArray to = yesterday("23:59:59").toLatin1();
    // The last argument chooses the storage: 2 is the cloud's, 1 the device's.
    QCOMPARE(sdk()->StartSearch(s.c(), kCamera, 1, from.constData(), to.constData(), 2), 0);
    QTRY_VERIFY(rec.message(INS_SEARCH_RESULT));
    SdkRecorder::Message m;
    rec.message(INS_SEARCH_RESULT, &m);
    const QJsonObject reply = QJsonDocument::fromJson(m.info).object();
    const QJsonArray files = reply.value(QLatin1String("FileList")).toArray();
    QCOMPARE(reply.value(QLatin1String("FileSize")).toInt(), 24);
    QCOMPARE(files.size(), 24);
    // Index 10 is the recording from 10:00 to 10:10. The playback tests build on it: 10:00 is a
    // recorded start, and 10:20 to 10:30 is a gap.
    QCOMPARE(files.at(10).toObject().value(QLatin1String("StartTime")).toString(), yesterday("10:00:00"));
    QCOMPARE(files.at(10).toObject().value(QLatin1String("EndTime")).toString(), yesterday("10:10:00"));

    // No cloud storage: an empty list. The device's storage of an offline camera: a search error.
    rec.clear();
    // The recorder has to be empty here, or the message of the first search would satisfy the wait
    // at once.
    QCOMPARE(sdk()->StartSearch(s.c(), "F31640148", 1, from.constData(), to.constData(), 2), 0);
    QTRY_VERIFY(rec.message(INS_SEARCH_RESULT, &m));
    QCOMPARE(QJsonDocument::fromJson(m.info).object().value(QLatin1String("FileSize")).toInt(), 0);
    QCOMPARE(sdk()->StartSearch(s.c(), kOfflineCamera, 1, from.constData(), to.constData(), 1), 0);
    QTRY_VERIFY(rec.message(INS_SEARCH_ERROR, &m));
    QCOMPARE(m.code, 502604u);
    QCOMPARE(sdk()->StartSearch(s.c(), kOfflineCamera, 1, from.constData(), to.constData(), 3), 0);
    // Two, because the error of the search before is still counted: the search with 3 has to add
    // one of its own.
    QTRY_COMPARE(rec.messageCount(INS_SEARCH_ERROR), 2);

    QVERIFY(knobs(kCamera, 1, QJsonObject{{"tokenExpired", true}}));
    // An expired token fails the call itself, while an offline camera lets the call succeed and
    // reports by message.
    QCOMPARE(sdk()->StartSearch(s.c(), kCamera, 1, from.constData(), to.constData(), 1), -1);
    QCOMPARE(sdk()->GetLastErrorCode(), 310002);
}

void TstVistreaSdk::playbackPausesResumesAndSpeeds()
{
    SdkRecorder rec;
    Session s(&rec);
    const QString start = yesterday("10:00:00");
    const QByteArray from = start.toLatin1();
    const QByteArray to = yesterday("10:10:00").toLatin1();
    QCOMPARE(sdk()->StartPlayBackEx(s.c(), 0, kCamera, 1, "", from.constData(), to.constData()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.videoTimestamps().size() >= 10, 10000);
    QVERIFY(rec.message(INS_STREAM_STARTED));
    // The range begins exactly where a recording does, so the first picture carries the very time
    // asked for.
    QCOMPARE(rec.videoTimestamps().first(), msOf(start));

    VISTREA_OSD_TIME osd{};
    QCOMPARE(sdk()->GetOSDTime(s.c(), &osd), 0);
    const QDate day = QDate::currentDate().addDays(-1);
    QCOMPARE(osd.year, day.year());
    QCOMPARE(osd.month, day.month());
    QCOMPARE(osd.day, day.day());
    // Compared down to the minute only: the playback has gone on by some seconds, but by far less
    // than a minute.
    QCOMPARE(osd.hour, 10);
    QCOMPARE(osd.minute, 0);

    QCOMPARE(sdk()->PlayBackPause(s.c()), 0);
    QTest::qWait(300);
    // Counted 300 ms after the pause, when blocks already under way have arrived. One more is
    // allowed in the next second; a stream still playing would bring about fifteen.
    int count = rec.dataCount();
    QTest::qWait(1000);
    QVERIFY(rec.dataCount() - count <= 1);
    QCOMPARE(sdk()->PlayBackResume(s.c()), 0);
    QTRY_VERIFY(rec.dataCount() >= count + 10);

    // x4: four seconds of recording per second.
    QCOMPARE(sdk()->SetPlayBackScale(s.c(), 4, nullptr, 0), 0);
    QTest::qWait(300);
    // Measured 300 ms after the change, so that pictures sent at the old speed do not weigh in.
    const qint64 t0 = rec.videoTimestamps().last();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(1500);
    // Recorded time over elapsed time: 6000 ms of recording in 1500 ms gives 4. The bounds of 2.5
    // and 5.5 leave room for a slow machine and still shut out x2 and x8.
    const double speed = double(rec.videoTimestamps().last() - t0) / double(wall.elapsed());
    QVERIFY2(speed > 2.5 && speed < 5.5, qPrintable(QString::number(speed)));
    // A speed of 12 is refused. So is a start time written with dashes and colons, while the
    // compact form with T and Z is accepted.
    QCOMPARE(sdk()->SetPlayBackScale(s.c(), 12, nullptr, 0), -1);
    QCOMPARE(sdk()->SetPlayBackScale(s.c(), 4, "2023-08-20 10:00:00", 0), -1);
    QCOMPARE(sdk()->SetPlayBackScale(s.c(), 1, "20230820T100000Z", 0), 0);

    QCOMPARE(sdk()->StopPlayBackEx(s.c()), 0);
    QTRY_VERIFY(rec.message(INS_PLAY_STOP));
    // After the stop there is no playback to pause, and the call fails on the spot.
    QCOMPARE(sdk()->PlayBackPause(s.c()), -1);
    QCOMPARE(sdk()->GetLastErrorCode(), 100005);

    // No recording in the range.
    const QByteArray gapFrom = yesterday("10:20:00").toLatin1();
    const QByteArray gapTo = yesterday("10:30:00").toLatin1();
    // An empty range is refused by the call itself, so no message has to be awaited.
    QCOMPARE(sdk()->StartPlayBackEx(s.c(), 0, kCamera, 1, "", gapFrom.constData(), gapTo.constData()), -1);
    QCOMPARE(sdk()->GetLastErrorCode(), 200003);
}

void TstVistreaSdk::playbackRangeEnds()
{
    SdkRecorder rec;
    Session s(&rec);
    const QByteArray from = yesterday("11:00:00").toLatin1();
    const QByteArray to = yesterday("11:00:02").toLatin1();
    QCOMPARE(sdk()->StartPlayBackEx(s.c(), 0, kCamera, 1, "", from.constData(), to.constData()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.message(INS_SEGMENT_ENDED), 8000);
    const QVector<qint64> stamps = rec.videoTimestamps();
    // Two seconds at 15 pictures a second. The end of the range is left out: the last picture lies
    // before it.
    QCOMPARE(stamps.size(), 30);
    QVERIFY(stamps.last() < msOf(QString::fromLatin1(to)));
    QCOMPARE(rec.blocks().last().kind, int(VISTREA_DATA_END));

    // Starting again replaces the playback without a stop message (a seek).
    rec.clear();
    const QByteArray seek = yesterday("11:05:00").toLatin1();
    const QByteArray seekEnd = yesterday("11:10:00").toLatin1();
    QCOMPARE(sdk()->StartPlayBackEx(s.c(), 0, kCamera, 1, "", from.constData(), seekEnd.constData()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.dataCount() >= 5, 8000);
    // Started while the first playback still runs, without a stop in between. Timestamps from
    // 11:05 on prove that the new range has taken over.
    QCOMPARE(sdk()->StartPlayBackEx(s.c(), 0, kCamera, 1, "", seek.constData(), seekEnd.constData()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.videoTimestamps().last() >= msOf(QString::fromLatin1(seek)), 8000);
    QCOMPARE(rec.messageCount(INS_PLAY_STOP), 0);
}

void TstVistreaSdk::downloads()
{
    SdkRecorder rec;
    Session s(&rec);
    const QByteArray from = yesterday("12:00:00").toLatin1();
    const QByteArray to = yesterday("12:00:30").toLatin1();
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(sdk()->StartDownloadCloudFile(s.c(), kCamera, 1, "", from.constData(), to.constData()), 0);
    // Faster than it was recorded: a download paced as recorded takes 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(rec.message(INS_DOWNLOAD_FINISHED), 20000);
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    // The header block as it came, then a fragmented MP4 that plays: the
    // initialisation segment leads the first data block.
    auto downloaded = [&rec] {
        // Joins the stream blocks alone; the header block is no part of the MP4.
        QByteArray mp4;
        for (const SdkRecorder::Block& block : rec.blocks()) {
            if (block.kind == VISTREA_DATA_STREAM)
                mp4 += block.bytes;
        }
        return mp4;
    };
    QVector<SdkRecorder::Block> blocks = rec.blocks();
    QCOMPARE(blocks.first().kind, int(VISTREA_DATA_HEADER));
    QCOMPARE(blocks.first().bytes.size(), 48);
    QCOMPARE(blocks.at(1).kind, int(VISTREA_DATA_STREAM));
    // An MP4 box begins with four bytes of size and four of type, so the type of the first box
    // stands at offset 4.
    QCOMPARE(blocks.at(1).bytes.mid(4, 4), QByteArray("ftyp"));
    QVERIFY(blocks.at(1).bytes.contains("moov"));
    QVERIFY(downloaded().contains("moof"));
    Mp4Probe probe = probeMp4Bytes(downloaded());
    // Thirty seconds at 15 pictures a second are 450 pictures: none lost, none twice.
    QCOMPARE(probe.pictures, 30 * 15);
    QCOMPARE(probe.width, 640);
    // Every picture keeps its time (15 a second), each second opens with a
    // key frame, and the last picture lasts one frame period.
    QCOMPARE(probe.keyFrames, 30);
    QCOMPARE(probe.timesMs.size(), 30 * 15);
    // Picture 10, for example, belongs at 10 * 1000 / 15 = 666 ms. The 2 ms allow for rounding in
    // the file's time base.
    for (int i = 0; i < probe.timesMs.size(); ++i)
        QVERIFY2(qAbs(probe.timesMs.at(i) - i * 1000 / 15) <= 2,
                 qPrintable(QStringLiteral("%1: %2 ms").arg(i).arg(probe.timesMs.at(i))));
    QVERIFY2(qAbs(probe.endMs - 30000) <= 70, qPrintable(QString::number(probe.endMs)));

    // An encrypted camera's download is decrypted with the code on the way.
    QVERIFY(knobs(kCamera, 1, QJsonObject{{"encrypted", true}, {"verifyCode", "ABCDEF"}}));
    rec.clear();
    const QByteArray shortTo = yesterday("12:00:10").toLatin1();
    // All 150 pictures of the ten seconds have to be readable in the file, which they are only if
    // the code was applied before the remuxing.
    QCOMPARE(sdk()->StartDownloadCloudFile(s.c(), kCamera, 1, "ABCDEF", from.constData(), shortTo.constData()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.message(INS_DOWNLOAD_FINISHED), 10000);
    probe = probeMp4Bytes(downloaded());
    QCOMPARE(probe.pictures, 10 * 15);
    // init() resets the camera between tests only, and the downloads that follow in this one pass
    // no code.
    QVERIFY(knobs(kCamera, 1, QJsonObject{{"encrypted", false}}));

    // The device's storage, stopped halfway.
    rec.clear();
    // Ten minutes of recording, so that the download is still running when it is stopped after ten
    // blocks.
    const QByteArray longTo = yesterday("12:10:00").toLatin1();
    QCOMPARE(sdk()->StartDownloadEx(s.c(), kCamera, 1, "", from.constData(), longTo.constData()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.dataCount() >= 10, 10000);
    QCOMPARE(sdk()->StopDownloadEx(s.c()), 0);
    QTRY_VERIFY(rec.message(INS_DOWNLOAD_STOPPED));
    QVERIFY(!rec.message(INS_DOWNLOAD_FINISHED));
    const int count = rec.dataCount();
    QTest::qWait(300);
    QCOMPARE(rec.dataCount(), count);
    // The next download (on the threads the stopped one gave back) comes whole.
    rec.clear();
    QCOMPARE(sdk()->StartDownloadCloudFile(s.c(), kCamera, 1, "", from.constData(), shortTo.constData()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.message(INS_DOWNLOAD_FINISHED), 10000);
    QVERIFY(!rec.message(INS_DOWNLOAD_STOPPED));
    probe = probeMp4Bytes(downloaded());
    QCOMPARE(probe.pictures, 10 * 15);
    QCOMPARE(rec.blocks().first().kind, int(VISTREA_DATA_HEADER));

    // A camera without cloud storage has nothing to download.
    QCOMPARE(sdk()->StartDownloadCloudFile(s.c(), "F31640148", 1, "", from.constData(), to.constData()), -1);
    QCOMPARE(sdk()->GetLastErrorCode(), 200003);
    // A broken download reports as such.
    QVERIFY(knobs(kCamera, 1, QJsonObject{{"stopAfterRecords", 40}}));
    rec.clear();
    QCOMPARE(sdk()->StartDownloadCloudFile(s.c(), kCamera, 1, "", from.constData(), to.constData()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rec.message(INS_PLAYBACK_BROKEN), 8000);
}

// The remuxer's start-code search (sixteen places at a time, then byte by
// byte) against a plain byte scan, from every offset of buffers dense in
// zeros and ones, across the ends of its blocks.
void TstVistreaSdk::startCodesFoundAtEveryOffset()
{
    // The reference: the first 0 0 1 at or after from, taken together with a zero before it if
    // that zero is not before from. In 5 0 0 0 1 a search from 0 gives place 1 and length 4, a
    // search from 2 gives place 2 and length 3. Without a match it gives n and length 0.
    auto plain = [](const uint8_t* d, size_t n, size_t from, size_t* len) -> size_t {
        for (size_t p = from; p + 3 <= n; ++p) {
            if (d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 1) {
                *len = p > from && d[p - 1] == 0 ? 4 : 3;
                return *len == 4 ? p - 1 : p;
            }
        }
        *len = 0;
        return n;
    };
    // A fixed seed gives the same buffers on each run with the same C library, so a round named in
    // a failure can be repeated.
    std::srand(24);
    int codes = 0;
    for (int round = 0; round < 4000; ++round) {
        // Lengths from 0 to 69: the empty buffer, ones too short for a block of sixteen, and ones
        // of several blocks with a rest.
        std::vector<uint8_t> data(size_t(std::rand() % 70));
        for (uint8_t& b : data) {
            const int r = std::rand() % 16;
            // Nine values in sixteen are zero and three are one, so start codes and near misses
            // are frequent enough to fall on every place of a block.
            b = r < 9 ? 0 : r < 12 ? 1 : uint8_t(std::rand());
        }
        for (size_t from = 0; from <= data.size(); ++from) {
            // Neither 0, 3 nor 4, so a search that leaves the length unset is noticed.
            size_t wantLen = 9;
            size_t gotLen = 9;
            const size_t want = plain(data.data(), data.size(), from, &wantLen);
            const size_t got = vistrea::Mp4Remuxer::nextStartCode(data.data(), data.size(), from, &gotLen);
            QVERIFY2(got == want && gotLen == wantLen,
                     qPrintable(QStringLiteral("round %1 from %2: %3/%4 vs %5/%6")
                                    .arg(round).arg(from).arg(got).arg(gotLen).arg(want).arg(wantLen)));
            codes += wantLen != 0 ? 1 : 0;
        }
    }
    // Makes sure that the comparison has met real start codes and has not merely agreed on finding
    // none.
    QVERIFY(codes > 10000);
}

// The remuxer on its own, fed records as a stream reader does (its block
// buffers handed back and filled again): fragments of one to a hundred
// pictures (more than the room kept in front of a fragment's data), several
// fragments completed by one block, all read back by libavformat picture for
// picture: each one's bytes (start codes as lengths), time and key flag.
void TstVistreaSdk::remuxedFragmentsOfAnyLength_data()
{
    // A key frame opens a fragment, so this sets the fragment's length. Of the 230 pictures, 100
    // per fragment make two full ones and one of 30, which only finish() can complete.
    QTest::addColumn<int>("keyEvery");
    QTest::addColumn<int>("picturesPerBlock");
    QTest::newRow("a second of pictures per fragment") << 15 << 1;
    QTest::newRow("a hundred pictures per fragment") << 100 << 1;
    QTest::newRow("fragments of one picture, three per block") << 1 << 3;
    QTest::newRow("forty pictures per fragment, seven per block") << 40 << 7;
}

void TstVistreaSdk::remuxedFragmentsOfAnyLength()
{
    QFETCH(int, keyEvery);
    QFETCH(int, picturesPerBlock);
    const int kPictures = 230;
    // Records carry wall time, while the file's own times start at 0: the read-back below expects
    // picture n at n * 66 ms.
    const uint64_t kFirstMs = 1700000000000ull;
    tvs::TvsHeader header{};
    header.magic = tvs::kHeaderMagic;
    header.version = tvs::kVersion;
    header.codec = tvs::kCodecH264;
    header.width = 320;
    header.height = 240;
    header.fpsTimes100 = 1500;
    vistrea::Mp4Remuxer remuxer(header, std::string());
    // A kept buffer, not emptied, for the first fragment: its bytes stay out.
    remuxer.useBuffer(std::string(5000, 'x'));

    // Picture i: a key frame carries SPS and PPS; sizes vary with i.
    std::vector<QByteArray> expected; // each picture as the MP4 holds it
    // Returns the picture with start codes, as a record carries it, and appends to expected the
    // same units with their lengths in front, as the MP4 has to hold them. It must be called once
    // per picture, in order.
    auto picture = [&](int i, bool key) {
        QByteArray annexB;
        QByteArray lengths;
        auto nal = [&](QByteArray unit, bool longCode) {
            annexB += longCode ? QByteArray("\x00\x00\x00\x01", 4) : QByteArray("\x00\x00\x01", 3);
            annexB += unit;
            const quint32 n = quint32(unit.size());
            // Four bytes, the highest first: a unit of 8 bytes gets 00 00 00 08.
            const char size[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
            lengths += QByteArray(size, 4) + unit;
        };
        if (key) {
            nal(QByteArray("\x67\x42\xc0\x1e\x95\xa0\x50\x7c", 8), true);
            nal(QByteArray("\x68\xce\x3c\x80", 4), true);
        }
        // Sizes run from 100 to 3099 bytes (picture 1 has 100 + 7919 % 3000 = 2019). The filling
        // has its top bit set, so it can never form a start code inside the picture.
        QByteArray body(100 + (i * 7919) % 3000, char(0x80 | (i & 0x3f)));
        // The low five bits give the H.264 unit type: 5 for a picture that stands alone, 1 for one
        // that builds on others. The SPS and PPS above are types 7 and 8.
        body[0] = key ? char(0x65) : char(0x41);
        // Key frames get the short start code here and other pictures the long one, so both
        // lengths have to be recognised.
        nal(body, !key);
        expected.push_back(lengths);
        return annexB;
    };
    QByteArray stream;
    std::vector<int> blockEnds;
    for (int i = 0; i < kPictures; ++i) {
        const bool key = i % keyEvery == 0;
        const QByteArray payload = picture(i, key);
        tvs::TvsRecord head{};
        head.magic = tvs::kRecordMagic;
        head.type = tvs::RecordVideo;
        head.flags = key ? tvs::FlagKeyFrame : 0;
        head.sequence = uint32_t(i);
        head.timestampMs = kFirstMs + uint64_t(i) * 66;
        head.length = uint32_t(payload.size());
        stream += QByteArray(reinterpret_cast<const char*>(&head), sizeof head) + payload;
        // A block ends after every picturesPerBlock pictures and after the last. With seven per
        // block, 230 pictures make 32 full blocks and one of six.
        if ((i + 1) % picturesPerBlock == 0 || i + 1 == kPictures)
            blockEnds.push_back(stream.size());
    }

    QByteArray mp4;
    std::string out;
    // The bytes of a block begin at this offset in out; what lies before it is room the remuxer
    // keeps and does not belong to the file.
    size_t start = 0;
    std::vector<std::string> handedBack;
    // Has to run after every feed() and after finish(), before out is used again. A block that
    // completes no fragment adds nothing to the file.
    auto take = [&] {
        if (out.size() > start)
            mp4.append(out.data() + start, int(out.size() - start));
        // The block's buffer comes back two blocks later, emptied.
        handedBack.push_back(std::move(out));
        // A string that was moved from has no defined contents, so it is replaced by an empty one.
        out = std::string();
        if (handedBack.size() > 2) {
            out = std::move(handedBack.front());
            // Emptied but with its memory kept, so the remuxer fills used buffers again, as it
            // does in a running stream.
            out.clear();
            handedBack.erase(handedBack.begin());
        }
        start = 0;
    };
    int from = 0;
    for (int end : blockEnds) {
        QVERIFY(remuxer.feed(stream.constData() + from, size_t(end - from), &out, &start));
        take();
        from = end;
    }
    // No key frame follows the last fragment, so it is still held back until this call.
    QVERIFY(remuxer.finish(&out, &start));
    take();
    QCOMPARE(remuxer.pictures(), kPictures);

    QTemporaryFile file;
    // The ending is put behind the random part of the name, so the file is an .mp4 by its name
    // too.
    file.setFileTemplate(file.fileTemplate() + QStringLiteral(".mp4"));
    QVERIFY(file.open());
    QCOMPARE(file.write(mp4), qint64(mp4.size()));
    // libavformat opens the file by its name, so the bytes must have left Qt's buffer by then.
    QVERIFY(file.flush());
    // The pictures as the file holds them: no parser to second-guess them.
    AVFormatContext* format = avformat_alloc_context();
    QVERIFY(format);
    format->flags |= AVFMT_FLAG_NOPARSE;
    QCOMPARE(avformat_open_input(&format, QFile::encodeName(file.fileName()).constData(), nullptr, nullptr), 0);
    // Set up only after the open has succeeded: avformat_open_input() frees the context itself
    // when it fails.
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closer(&format, avformat_close_input);
    QCOMPARE(int(format->nb_streams), 1);
    const AVRational base = format->streams[0]->time_base;
    AVPacket* packet = av_packet_alloc();
    std::unique_ptr<AVPacket*, void (*)(AVPacket**)> freer(&packet, av_packet_free);
    int n = 0;
    while (av_read_frame(format, packet) >= 0) {
        // Keeps the index within expected. Pictures beyond the 230 are still counted and fail the
        // comparison at the end.
        if (n < kPictures) {
            const QByteArray got(reinterpret_cast<const char*>(packet->data), packet->size);
            QVERIFY2(got == expected[size_t(n)], qPrintable(QStringLiteral("picture %1").arg(n)));
            // The packet's time is turned from the stream's time base into milliseconds. The key
            // flag has to stand on exactly the pictures fed as key frames.
            QVERIFY2(av_rescale_q(packet->pts, base, AVRational{1, 1000}) == int64_t(n) * 66
                         && bool(packet->flags & AV_PKT_FLAG_KEY) == (n % keyEvery == 0),
                     qPrintable(QStringLiteral("picture %1").arg(n)));
        }
        ++n;
        // Lets go of the packet's data before the next read fills it again.
        av_packet_unref(packet);
    }
    QCOMPARE(n, kPictures);
}

void TstVistreaSdk::deviceDetail()
{
    char* buffer = nullptr;
    int length = 0;
    QCOMPARE(sdk()->Data_GetDevDetailInfo(kHdCamera, 1, 0, &buffer, &length), 0);
    QVERIFY(buffer);
    // The length is given with the buffer, so no terminator is relied on. The parsed object keeps
    // its own data, which allows the buffer to be freed before the checks.
    const QJsonObject detail = QJsonDocument::fromJson(QByteArray(buffer, length)).object();
    QCOMPARE(sdk()->Data_Free(buffer), 0);
    QCOMPARE(detail.value(QLatin1String("devSerial")).toString(), QLatin1String(kHdCamera));
    QCOMPARE(detail.value(QLatin1String("channelNo")).toInt(), 1);
    QCOMPARE(detail.value(QLatin1String("support_quickplay_way")).toInt(), 1);
    const QJsonArray qualities = detail.value(QLatin1String("videoQualityInfos")).toArray();
    QCOMPARE(qualities.size(), 3);
    QCOMPARE(qualities.at(1).toObject().value(QLatin1String("videoLevel")).toInt(), 1);

    QCOMPARE(sdk()->Data_GetDevDetailInfo("NOSUCH1", 1, 1, &buffer, &length), -1);
    QCOMPARE(sdk()->GetLastErrorCode(), 320001);
    // The variable still held the address of the buffer freed above, so this holds only if the
    // failing call has set it to null.
    QVERIFY(!buffer);
}

void TstVistreaSdk::pictures_data()
{
    QTest::addColumn<QJsonObject>("knobs");
    QTest::addColumn<QString>("url");   // %1: the simulator's address
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("error");     // 0: a picture comes
    const QString picture = QStringLiteral("%1/vistrea/v1/picture?deviceSerial=F31640074&channelNo=1");
    const QJsonObject encrypted{{"encrypted", true}, {"verifyCode", "ZXCVBN"}};
    QTest::newRow("plain") << QJsonObject() << picture << "" << 0;
    QTest::newRow("encrypted, right code") << encrypted << picture << "ZXCVBN" << 0;
    QTest::newRow("encrypted, wrong code") << encrypted << picture << "ZXCVBM" << 200006;
    QTest::newRow("expired") << QJsonObject{{"pictureExpired", true}} << picture << "" << 200008;
    QTest::newRow("token refused") << QJsonObject{{"tokenExpired", true}} << picture << "" << 310002;
    // An address outside the service is refused with the error used for bad arguments, while an
    // unreachable one on this machine counts as a network failure.
    QTest::newRow("not the service") << QJsonObject() << "https://example.com/p.jpg" << "" << 310001;
    QTest::newRow("unreachable") << QJsonObject() << "http://127.0.0.1:1/p.jpg" << "" << 100028;
}

void TstVistreaSdk::pictures()
{
    QFETCH(QJsonObject, knobs);
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(int, error);
    if (!knobs.isEmpty())
        QVERIFY(this->knobs(kCamera, 1, knobs));
    // The simulator's port is not known when the rows are built, so its address is put in here.
    // Rows with an address of their own go through unchanged.
    const QByteArray address =
        (url.contains(QLatin1String("%1")) ? url.arg(m_sim->httpUrl().toString()) : url).toLatin1();
    const QByteArray keyText = key.toLatin1();
    char* buffer = nullptr;
    int length = 0;
    const int rc = sdk()->DecryptPicture("token-1", address.constData(), kCamera, keyText.constData(), &buffer,
        &length);
    checkPictureOutcome(rc, buffer, error);
    // The checks in the helper do not end this function, so a failure there has to be asked for;
    // and where an error was expected there is no picture to decode.
    if (QTest::currentTestFailed() || error != 0)
        return;
    // Decoding the picture proves more than its length would: an encrypted one must have been
    // turned back into a valid image.
    const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(buffer), length);
    QCOMPARE(sdk()->Data_Free(buffer), 0);
    QCOMPARE(image.size(), QSize(640, 360));
}

// A run of pictures, one after another and from eight threads at once,
// comes over a few kept-alive connections, each picture intact.
void TstVistreaSdk::picturesShareConnections()
{
    const QByteArray plain = pattern(300 * 1024);
    PictureServer server(encryptedPicture(plain, "ABCDEF"), 0);
    QVERIFY(server.start());
    const QByteArray url = QStringLiteral("http://127.0.0.1:%1/pictures/a.jpg").arg(server.port()).toLatin1();
    for (int i = 0; i < 10; ++i)
        QVERIFY(fetchPicture(url, plain));
    // One connection (a second only after a stall past the pool's idle limit).
    QVERIFY2(server.connections() <= 2, qPrintable(QString::number(server.connections())));

    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    // Eight threads with 25 pictures each make 200, and with the ten before them 210 answers. The
    // exact count also shows that no picture was asked for twice.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                good += fetchPicture(url, plain) ? 1 : 0;
        });
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(good.load(), 200);
    QCOMPARE(server.answers(), 210);
    // Never more at once than threads asking (a few more only after stalls
    // past the idle limit); one per picture would be 210.
    QVERIFY2(server.connections() <= 16, qPrintable(QString::number(server.connections())));
}

// A kept connection the server closes as the next request arrives: the
// picture still comes, on a new connection.
void TstVistreaSdk::pictureAfterDroppedConnection()
{
    const QByteArray plain = pattern(64 * 1024);
    // With dropAfter 1 each connection gives one answer and closes on its second request. Three
    // pictures therefore take three connections and three answers, the second and third after a
    // retry.
    PictureServer server(encryptedPicture(plain, "ABCDEF"), 1);
    QVERIFY(server.start());
    const QByteArray url = QStringLiteral("http://127.0.0.1:%1/pictures/b.jpg").arg(server.port()).toLatin1();
    for (int i = 0; i < 3; ++i)
        QVERIFY2(fetchPicture(url, plain), qPrintable(QString::number(i)));
    QCOMPARE(server.answers(), 3);
    QCOMPARE(server.connections(), 3);
}

// However the body comes (its length announced or not, a picture's head in
// pieces, shorter than a head, empty), the caller gets it whole, decrypted,
// with a NUL after its end; an encrypted head that disagrees with the length
// of what follows is a network failure.
void TstVistreaSdk::pictureBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("expected");
    // Not a multiple of sixteen, nor of the chunk size: after the 7 bytes and 25 chunks of 4000 a
    // chunk of 2396 is left, so the ends of the loops are tested too.
    const QByteArray plain = pattern(100 * 1024 + 3);
    const QByteArray encrypted = encryptedPicture(plain, "ABCDEF");
    QTest::newRow("encrypted") << encrypted << false << 0 << plain;
    QTest::newRow("encrypted, in pieces") << encrypted << true << 0 << plain;
    QTest::newRow("plain, in pieces") << plain << true << 0 << plain;
    QTest::newRow("shorter than a head") << QByteArray("tiny") << false << 0 << QByteArray("tiny");
    QTest::newRow("empty") << QByteArray() << false << 0 << QByteArray();
    QTest::newRow("empty, in pieces") << QByteArray() << true << 0 << QByteArray();
    // A head that announces no bytes, with none following, is a valid empty picture and not an
    // error.
    QTest::newRow("encrypted, head only") << encryptedPicture(QByteArray(), "ABCDEF") << true << 0 << QByteArray();
    // The head still announces the full length here, ten bytes more than come. In the next row two
    // bytes too many follow.
    QTest::newRow("encrypted, cut short") << encrypted.left(encrypted.size() - 10) << true << 100028 << QByteArray();
    QTest::newRow("encrypted, too long") << encrypted + "xx" << false << 100028 << QByteArray();
}

void TstVistreaSdk::pictureBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, chunked);
    QFETCH(int, error);
    QFETCH(QByteArray, expected);
    // One server for every row (the SDK keeps connections of a few ports only).
    if (!m_bodies) {
        m_bodies.reset(new PictureServer(QByteArray(), 0));
        QVERIFY(m_bodies->start());
    }
    // Set before the fetch, so the next answer already has this row's body, even on a connection
    // kept from the row before.
    m_bodies->setBody(body, chunked);
    const QByteArray url = QStringLiteral("http://127.0.0.1:%1/pictures/c.jpg").arg(m_bodies->port()).toLatin1();
    char* buffer = nullptr;
    int length = -1;
    const int rc = sdk()->DecryptPicture("token-1", url.constData(), kCamera, "ABCDEF", &buffer, &length);
    checkPictureOutcome(rc, buffer, error);
    if (QTest::currentTestFailed() || error != 0)
        return;
    // The bytes and the one after them are copied out first, as the buffer is gone once
    // Data_Free() has run.
    const QByteArray got(buffer, length);
    const char after = buffer[length];
    QCOMPARE(sdk()->Data_Free(buffer), 0);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    QCOMPARE(after, '\0');
}

QTEST_MAIN(TstVistreaSdk)
#include "tst_vistreasdk.moc"
