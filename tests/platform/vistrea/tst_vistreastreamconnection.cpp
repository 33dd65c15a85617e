// The download's stream reading (StreamConnection) against a small HTTP
// server on the loopback: chunked and sized bodies come out whole and in
// order, a refusal's body comes with its status, a cut or silent stream and
// a stop end the read with their own results.

#include "streamconnection.h"

#include <httplib.h>

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using vistrea::StreamConnection;
using Result = StreamConnection::Result;

// QFETCH and addColumn carry the enum through Qt's metatype system, which needs this declaration
// at global scope, ahead of its first use as a column type.
Q_DECLARE_METATYPE(StreamConnection::Result)

namespace {

// Byte i depends on its position, so lost, repeated or swapped data shows up in a comparison. i *
// 131 alone repeats every 256 bytes. The i / 977 term shifts the sequence by one every 977 bytes,
// so a slip of exactly 256 bytes is noticed too. The first bytes are 0, 131 and 6 (262 & 0xff).
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + i / 977) & 0xff);
    return s;
}

// Chunk sizes that cross the reader's blocks in every way.
const size_t kChunks[] = {1, 7, 4096, 70000, 65536, 3, 200000, 12};

} // namespace

// All tests share one server, started in initTestCase() and running on its own thread until
// cleanupTestCase(). Handlers run on server threads, so what they share with the tests is either
// fixed before listening starts (m_body), atomic, or guarded by m_mutex.
class TestStreamConnection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void bodies_data();
    void bodies();
    void silentStreamTimesOut();
    void stopEndsAWaitingRead();
    void refusedConnection();

private:
    struct Got
    {
        Result result = Result::Broken;
        int status = 0;
        std::string body;
    };
    // Makes one request on a fresh connection and collects what the callbacks deliver. A stopAfter
    // of 0 reads to the end.
    Got fetch(const std::string &path, int readTimeoutMs = 5000, size_t stopAfter = 0);

    httplib::Server m_server;
    std::thread m_serverThread;
    int m_port = 0;
    std::string m_body;
    std::mutex m_mutex;
    std::condition_variable m_release;
    // Guarded by m_mutex; lets the parked /silent handlers finish.
    bool m_released = false;
    // Counts /silent requests that have sent their single byte. More than one test uses that path,
    // so compare it with an earlier reading, not with a fixed number.
    std::atomic<int> m_silentSent {0};
};

void TestStreamConnection::initTestCase()
{
    size_t total = 0;
    for (size_t n : kChunks)
        total += n;
    // The chunk sizes add up to 339655 bytes, so /chunked sends m_body exactly once.
    m_body = pattern(total);
    m_server.Get("/chunked", [this](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink &sink) {
            size_t at = 0;
            for (size_t n : kChunks) {
                sink.write(m_body.data() + at, n);
                at += n;
            }
            // Writes the terminating chunk, which tells the client that the body is whole.
            sink.done();
            return true;
        });
    });
    m_server.Get("/sized", [this](const httplib::Request &, httplib::Response &res) {
        res.set_content(m_body, "application/octet-stream");
    });
    m_server.Get("/empty", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(), "application/octet-stream");
    });
    m_server.Get("/refused", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("{\"code\":\"404\"}", "application/json");
    });
    m_server.Get("/cut", [this](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink &sink) {
            sink.write(m_body.data(), 70000);
            return false; // the connection ends without the last chunk
        });
    });
    m_server.Get("/silent", [this](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink &sink) {
            sink.write("x", 1);
            ++m_silentSent;
            std::unique_lock<std::mutex> lock(m_mutex);
            // Keeps the stream open and quiet until cleanup. The 20 s limit must stay well above
            // the times the tests allow, or the stream would end by itself first.
            m_release.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; });
            sink.done();
            return true;
        });
    });
    // Binding comes before the thread starts, so the port the system picked is known here and
    // m_port is not written while the server runs.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    QVERIFY(m_port > 0);
    m_serverThread = std::thread([this] { m_server.listen_after_bind(); });
    QTRY_VERIFY(m_server.is_running());
}

void TestStreamConnection::cleanupTestCase()
{
    {
        // Parked /silent handlers must be released before the join: the listening thread waits for
        // its workers, which could otherwise hold it for up to 20 s.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
    }
    m_release.notify_all();
    m_server.stop();
    // The thread was never started if the port check in initTestCase() failed, and joining it then
    // would throw.
    if (m_serverThread.joinable())
        m_serverThread.join();
}

TestStreamConnection::Got TestStreamConnection::fetch(const std::string &path, int readTimeoutMs, size_t stopAfter)
{
    Got got;
    StreamConnection connection(m_port, 3000, readTimeoutMs);
    got.result = connection.get(
        path, {{"Authorization", "Bearer x"}},
        [&got](int status) {
            got.status = status;
            return true;
        },
        [&got, stopAfter](const char *data, size_t length) {
            got.body.append(data, length);
            // The block is appended before the check, so the body can end up longer than
            // stopAfter.
            return stopAfter == 0 || got.body.size() < stopAfter;
        });
    return got;
}

void TestStreamConnection::bodies_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<StreamConnection::Result>("result");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<QByteArray>("body"); // "all": the whole pattern

    QTest::newRow("chunked") << "/chunked" << Result::Complete << 200 << 0 << QByteArray("all");
    QTest::newRow("sized") << "/sized" << Result::Complete << 200 << 0 << QByteArray("all");
    QTest::newRow("empty") << "/empty" << Result::Complete << 200 << 0 << QByteArray();
    // Complete speaks of the transfer, not of the HTTP status: a 404 whose body arrives whole is
    // Complete too.
    QTest::newRow("refused, with its body") << "/refused" << Result::Complete << 404 << 0
                                            << QByteArray("{\"code\":\"404\"}");
    QTest::newRow("cut short") << "/cut" << Result::Broken << 200 << 0 << QByteArray("70000");
    // 5000 falls inside the fourth chunk, as 4104 bytes come before it.
    QTest::newRow("the reader stops") << "/chunked" << Result::Cancelled << 200 << 5000 << QByteArray("prefix");
}

void TestStreamConnection::bodies()
{
    QFETCH(QString, path);
    QFETCH(StreamConnection::Result, result);
    QFETCH(int, status);
    QFETCH(int, stopAfter);
    QFETCH(QByteArray, body);
    const Got got = fetch(path.toStdString(), 5000, size_t(stopAfter));
    QCOMPARE(got.result, result);
    QCOMPARE(got.status, status);
    // "all", "70000" and "prefix" are keys for a part of m_body; other values are compared
    // literally. For "prefix" the exact length depends on how the reader splits its blocks, so
    // only the minimum and the content are checked.
    if (body == "all")
        QVERIFY(got.body == m_body);
    else if (body == "70000")
        QVERIFY(got.body == m_body.substr(0, 70000));
    else if (body == "prefix")
        QVERIFY(got.body.size() >= size_t(stopAfter) && got.body == m_body.substr(0, got.body.size()));
    else
        QCOMPARE(QByteArray::fromStdString(got.body), body);
}

void TestStreamConnection::silentStreamTimesOut()
{
    QElapsedTimer clock;
    clock.start();
    const Got got = fetch("/silent", 300);
    QCOMPARE(got.result, Result::TimedOut);
    // What came before the silence is not lost.
    QCOMPARE(got.body, std::string("x"));
    // Far below the handler's 20 s wait, so it was the 300 ms read timeout that ended the read.
    QVERIFY(clock.elapsed() < 10000);
}

void TestStreamConnection::stopEndsAWaitingRead()
{
    // The 20 s read timeout is far above the 5 s checked at the end, so a timeout cannot pass for
    // the stop.
    StreamConnection connection(m_port, 3000, 20000);
    std::atomic<int> result {-1};
    // Must be read before the reader starts, or its own request could already be counted.
    const int sentBefore = m_silentSent;
    std::thread reader([&] {
        result = int(connection.get(
            "/silent", {}, [](int) { return true; }, [](const char *, size_t) { return true; }));
    });
    // The server has answered and sends nothing more: the read waits.
    QTRY_VERIFY(m_silentSent > sentBefore);
    QElapsedTimer clock;
    clock.start();
    connection.stop();
    reader.join();
    QCOMPARE(result.load(), int(Result::Cancelled));
    QVERIFY(clock.elapsed() < 5000);
}

void TestStreamConnection::refusedConnection()
{
    // A port bound but not listening refuses.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // The zeroed sin_port lets the system choose a free port, which getsockname() then reports.
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    StreamConnection connection(ntohs(addr.sin_port), 3000, 1000);
    // fd stays open during the request, so no other process can take the port and start answering
    // on it.
    const Result result = connection.get("/chunked", {}, [](int) { return true; },
                                         [](const char *, size_t) { return true; });
    ::close(fd);
    QCOMPARE(result, Result::Connect);
}

QTEST_GUILESS_MAIN(TestStreamConnection)
#include "tst_vistreastreamconnection.moc"
