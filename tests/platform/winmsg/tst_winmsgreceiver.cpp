// The receiving side against peers of the same user that do not play by the
// rules: hand-made frames and floods of connections that never finish. This
// program builds the layer from its sources so that it can write raw frames
// and lower the connection limits; its helper winmsg_flood uses the library.

#include "winmsgframe.h"
#include "testpaths.h"
#include "winmsglimits.h"
#include "winmsgsocketdir.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr HWND kWindow = 4242;
constexpr UINT kTriple = 0x8300;  // answered with wParam * 3
constexpr UINT kMarker = 0x8301;  // posted after a hostile frame: everything before it is handled

struct Seen
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    QByteArray bytes; // of a WM_COPYDATA record
    uintptr_t dwData;
};

// Reads a WM_COPYDATA record in full, as the product's filters do.
class Filter : public QAbstractNativeEventFilter
{
public:
    QVector<Seen> seen;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        Seen s{msg->message, msg->wParam, msg->lParam, {}, 0};
        if (msg->message == WM_COPYDATA) {
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(msg->lParam);
            s.dwData = cds->dwData;
            s.bytes = QByteArray(static_cast<const char*>(cds->lpData), int(cds->cbData));
            *result = LRESULT(cds->cbData);
        } else {
            *result = LRESULT(msg->wParam * 3);
        }
        seen.append(s);
        return true;
    }
};

qint64 cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One raw connection to the window's socket, written from the test's thread
// while the event loop serves the receiving side.
class RawPeer
{
public:
    ~RawPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool write(const QByteArray& path, const QByteArray& bytes)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        return m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
               && ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    // True once the receiver has answered and closed, or closed at once.
    bool finished()
    {
        char buf[64];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n > 0) {
                m_reply.append(buf, int(n));
                continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EINTR);
        }
    }
    QByteArray reply() const { return m_reply; }

private:
    int m_fd = -1;
    QByteArray m_reply;
};

// Lowers the soft descriptor limit of this process, restoring it when done.
// poll() refuses more descriptors than the limit, so the gaps below the
// highest open descriptor are filled first and the limit stays above all.
class DescriptorLimit
{
public:
    DescriptorLimit() { getrlimit(RLIMIT_NOFILE, &m_saved); }
    ~DescriptorLimit() { restore(); }

    void restore()
    {
        setrlimit(RLIMIT_NOFILE, &m_saved);
        for (int fd : qAsConst(m_fillers))
            ::close(fd);
        m_fillers.clear();
    }

    // Leaves exactly `room` descriptors free.
    bool leaveRoom(int room)
    {
        DIR* dir = opendir("/proc/self/fd");
        if (!dir)
            return false;
        int highest = -1;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.' && atoi(entry->d_name) != dirfd(dir))
                highest = qMax(highest, atoi(entry->d_name));
        }
        closedir(dir);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            if (fd > highest) {
                ::close(fd);
                break;
            }
            m_fillers.append(fd);
        }
        rlimit lim = m_saved;
        lim.rlim_cur = rlim_t(highest + 1 + room);
        return setrlimit(RLIMIT_NOFILE, &lim) == 0;
    }

private:
    rlimit m_saved{};
    QVector<int> m_fillers;
};

QByteArray readLine(QProcess& process, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() == QProcess::Running)
        QTest::qWait(5);
    return process.readLine().trimmed();
}

// Connections of the flood helpers that the receiver has not closed; -1 when
// a helper does not answer.
int liveConnections(const QVector<QProcess*>& floods)
{
    int total = 0;
    for (QProcess* flood : floods) {
        flood->write("live\n");
        const QByteArray line = readLine(*flood);
        if (!line.startsWith("live "))
            return -1;
        total += line.mid(5).toInt();
    }
    return total;
}

} // namespace

class tst_WinMsgReceiver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void hostileFrames_data();
    void hostileFrames();
    void unfinishedConnections_data();
    void unfinishedConnections();

private:
    QTemporaryDir m_runtime;
    QByteArray m_path;
    Filter m_filter;
};

void tst_WinMsgReceiver::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    // The helpers inherit it: their sockets folder is this test's own.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QVERIFY(WinMsg_RegisterWindow(kWindow));
    m_path = CWinMsgSocketDir::socketPath(kWindow);
    QVERIFY(!m_path.isEmpty());
    qApp->installNativeEventFilter(&m_filter);
}

void tst_WinMsgReceiver::cleanupTestCase()
{
    qApp->removeNativeEventFilter(&m_filter);
    WinMsg_UnregisterWindow(kWindow);
    CWinMsgLimits::set(CWinMsgLimits());
}

void tst_WinMsgReceiver::init()
{
    m_filter.seen.clear();
}

void tst_WinMsgReceiver::hostileFrames_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<UINT>("message");
    QTest::addColumn<bool>("withRecord");
    QTest::addColumn<bool>("delivered");

    // Every frame carries lParam 16: an address in the first page.
    const int send = CWinMsgFrame::Send;
    const int post = CWinMsgFrame::Post;
    QTest::newRow("sent copy data without its record") << send << WM_COPYDATA << false << false;
    QTest::newRow("posted copy data without its record") << post << WM_COPYDATA << false << false;
    QTest::newRow("posted copy data with its record") << post << WM_COPYDATA << true << false;
    QTest::newRow("sent copy data: the record, not the lParam") << send << WM_COPYDATA << true << true;
    QTest::newRow("sent other message with a record") << send << kTriple << true << false;
    QTest::newRow("sent number that looks like an address") << send << kTriple << false << true;
    QTest::newRow("posted number that looks like an address") << post << kTriple << false << true;
}

void tst_WinMsgReceiver::hostileFrames()
{
    QFETCH(int, kind);
    QFETCH(UINT, message);
    QFETCH(bool, withRecord);
    QFETCH(bool, delivered);

    CWinMsgFrame frame;
    frame.kind = CWinMsgFrame::Kind(kind);
    frame.hwnd = kWindow;
    frame.message = message;
    frame.wParam = 5;
    frame.lParam = 16;
    frame.hasCopyData = withRecord;
    if (withRecord) {
        frame.dwData = 12;
        frame.payload = "token";
    }
    RawPeer hostile;
    QVERIFY(hostile.write(m_path, frame.encode()));

    if (kind == CWinMsgFrame::Send) {
        QTRY_VERIFY(hostile.finished());
        LRESULT result = 0;
        const bool answered = CWinMsgFrame::parseReply(hostile.reply(), &result) == CWinMsgFrame::Complete;
        QCOMPARE(answered, delivered);
        if (answered)
            QCOMPARE(result, message == WM_COPYDATA ? LRESULT(5) : LRESULT(15));
    } else {
        // Posted messages are handled in accept order.
        CWinMsgFrame marker;
        QVERIFY(CWinMsgFrame::fromMessage(CWinMsgFrame::Post, kWindow, kMarker, 0, 0, &marker));
        RawPeer after;
        QVERIFY(after.write(m_path, marker.encode()));
        QTRY_VERIFY(!m_filter.seen.isEmpty() && m_filter.seen.last().message == kMarker);
        m_filter.seen.removeLast();
    }

    QCOMPARE(m_filter.seen.size(), delivered ? 1 : 0);
    if (delivered) {
        const Seen& s = m_filter.seen.first();
        QCOMPARE(s.message, message);
        QCOMPARE(s.wParam, WPARAM(5));
        if (message == WM_COPYDATA) {
            QVERIFY(s.lParam != 16);
            QCOMPARE(s.dwData, uintptr_t(12));
            QCOMPARE(s.bytes, QByteArray("token"));
        } else {
            QCOMPARE(s.lParam, LPARAM(16));
        }
    }
    // The receiver still answers.
    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sender.start(tavloTestDir() + QStringLiteral("/winmsg_flood"),
                 {QStringLiteral("send"), QString::number(kWindow), QString::number(kTriple),
                  QStringLiteral("7"), QStringLiteral("0")});
    QVERIFY(sender.waitForStarted());
    sender.write("go\n");
    QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QProcess::NotRunning, 10000);
    QCOMPARE(sender.readAll().trimmed(), QByteArray("result 21"));
}

void tst_WinMsgReceiver::unfinishedConnections_data()
{
    QTest::addColumn<int>("peers");
    QTest::addColumn<int>("each");
    QTest::addColumn<bool>("halfFrames"); // each connection brings the start of a frame
    QTest::addColumn<int>("room");        // descriptors left free to the receiver; -1 as it is
    QTest::addColumn<int>("mostLive");    // connections the receiver keeps

    // The limits below: 8 per process, 20 in all.
    QTest::newRow("1100 silent connections of one process") << 1 << 1100 << false << -1 << 8;
    QTest::newRow("four processes with half frames fill the total") << 4 << 12 << true << -1 << 20;
    QTest::newRow("descriptors run out") << 1 << 200 << false << 3 << 8;
    QTest::newRow("descriptors taken elsewhere") << 1 << 40 << true << 0 << 8;
}

void tst_WinMsgReceiver::unfinishedConnections()
{
    QFETCH(int, peers);
    QFETCH(int, each);
    QFETCH(bool, halfFrames);
    QFETCH(int, room);
    QFETCH(int, mostLive);

    CWinMsgLimits limits;
    limits.maxPerPeer = 8;
    limits.maxTotal = 20;
    limits.idleTimeoutMs = 1000;
    limits.backOffMinMs = 50;
    limits.backOffMaxMs = 200;
    CWinMsgLimits::set(limits);
    struct Restore
    {
        ~Restore() { CWinMsgLimits::set(CWinMsgLimits()); }
    } restoreLimits;

    CWinMsgFrame start;
    QVERIFY(CWinMsgFrame::fromMessage(CWinMsgFrame::Send, kWindow, kTriple, 1, 2, &start));
    const QString half = QString::fromLatin1(start.encode().left(20).toHex());

    // Every process is started before the descriptors run short: the pipes
    // to them need some.
    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sender.start(tavloTestDir() + QStringLiteral("/winmsg_flood"),
                 {QStringLiteral("send"), QString::number(kWindow), QString::number(kTriple),
                  QStringLiteral("11"), QStringLiteral("0")});
    QVERIFY(sender.waitForStarted());
    QVector<QProcess*> floods;
    auto cleanup = qScopeGuard([&] {
        sender.kill();
        sender.waitForFinished(5000);
        for (QProcess* flood : floods) {
            flood->closeWriteChannel();
            if (!flood->waitForFinished(5000))
                flood->kill();
            delete flood;
        }
    });
    for (int i = 0; i < peers; ++i) {
        auto* flood = new QProcess;
        floods.append(flood);
        flood->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{QStringLiteral("hold"), QFile::decodeName(m_path), QString::number(each)};
        if (halfFrames)
            args << half;
        flood->start(tavloTestDir() + QStringLiteral("/winmsg_flood"), args);
        QVERIFY(flood->waitForStarted());
    }
    // QProcess lets go of a few pipes once the event loop runs.
    QTest::qWait(50);
    DescriptorLimit descriptors;
    if (room >= 0)
        QVERIFY(descriptors.leaveRoom(room));

    for (QProcess* flood : floods)
        flood->write("connect\n");
    for (QProcess* flood : floods)
        QCOMPARE(readLine(*flood), QByteArray("open ") + QByteArray::number(each));

    // Left alone with the flood, the receiver stays quiet.
    auto checkQuiet = [] {
        const qint64 cpuBefore = cpuMs();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(600);
        const qint64 cpu = cpuMs() - cpuBefore;
        return cpu * 4 < wall.elapsed() ? QString() : QStringLiteral("%1 ms CPU in %2 ms").arg(cpu).arg(wall.elapsed());
    };
    QString noisy;
    if (room == 0) {
        // Out of descriptors with no connection of its own to give up, it
        // waits until some are free.
        noisy = checkQuiet();
        QVERIFY2(noisy.isEmpty(), qPrintable(noisy));
        descriptors.restore();
    }

    // The sender's connection waited behind the flood's: once it is
    // answered, the flood has been taken in.
    sender.write("go\n");
    QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QProcess::NotRunning, 10000);
    QCOMPARE(sender.exitCode(), 0);
    QCOMPARE(sender.readAll().trimmed(), QByteArray("result 33"));
    const int live = liveConnections(floods);
    QVERIFY2(live >= 0 && live <= mostLive, qPrintable(QString::number(live)));

    if (room != 0) {
        noisy = checkQuiet();
        QVERIFY2(noisy.isEmpty(), qPrintable(noisy));
    }
    descriptors.restore();

    // Unfinished connections go after the idle time-out.
    QTRY_COMPARE_WITH_TIMEOUT(liveConnections(floods), 0, 10000);
}

QTEST_GUILESS_MAIN(tst_WinMsgReceiver)
#include "tst_winmsgreceiver.moc"
