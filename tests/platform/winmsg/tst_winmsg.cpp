// Window messages between two processes and inside one: the helper program
// winmsg_peer owns the other window (see winmsgpeerprotocol.h).

#include "common/windowmessages.h"
#include "testpaths.h"
#include "winmsgpeerprotocol.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Exchanges sent messages, posted messages and WM_COPYDATA records with a helper process, and does
// the same inside this process from the GUI thread and from workers. One event filter records and
// answers what reaches this window, and keeps apart the text reports in which the helper tells
// what it received. The window is registered and the filter installed before the shared helper
// starts; PEER_HELLO then tells the helper where to report. The recorder is emptied before each
// test row, so counts start at zero. Tests that end a helper or change its surroundings start one
// of their own.
constexpr UINT SELF_ECHO = 0x8200; // this process's window answers wParam * 3

// One message as the filter saw it. The bytes are a copy that outlives the delivery, while lParam
// is kept as a number only and must not be followed later. The filter fills the fields by
// position, so a field added or moved here has to be matched in its brace list.
struct Seen
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool hasRecord;
    uintptr_t dwData;
    unsigned long cbData;
    QByteArray bytes;
    bool duringSend;  // arrived while the test's own SendMessage waited
    bool onGuiThread;
    long senderPid = 0;
};

class Recorder : public QAbstractNativeEventFilter
{
public:
    QVector<Seen> seen;
    QStringList reports;
    // Set by a test around its own SendMessage and copied into each record, which tells a message
    // handled inside that wait from one delivered by the event loop.
    bool inSend = false;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        // lParam is an address only for WM_COPYDATA. For other messages it is a plain number, such
        // as -1, and must not be dereferenced.
        const auto* cds = msg->message == WM_COPYDATA ? reinterpret_cast<const COPYDATASTRUCT*>(msg->lParam)
                                                      : nullptr;
        // Reports return before anything is added to seen, so they never disturb the counts of the
        // messages under test.
        if (cds && cds->dwData == PEER_REPORT_TAG) {
            reports << QString::fromUtf8(static_cast<const char*>(cds->lpData), int(cds->cbData));
            *result = 1;
            return true;
        }
        Seen s{msg->hwnd, msg->message, msg->wParam, msg->lParam, cds != nullptr, 0, 0, {}, inSend,
               QThread::currentThread() == qApp->thread()};
        if (cds) {
            s.dwData = cds->dwData;
            s.cbData = cds->cbData;
            // Copies by length, so zero bytes inside the data survive.
            s.bytes = QByteArray(static_cast<const char*>(cds->lpData), int(cds->cbData));
        }
        // Has to be asked here: outside a delivery the sender is 0.
        s.senderPid = WinMsg_MessageSenderPid();
        seen.append(s);
        // Each answer is computed from the message, so a sender can tell it from a failed send's
        // 0: PEER_FROM_PEER with 3 gives 103, SELF_ECHO with 4 gives 12, and a record gives its
        // byte count.
        switch (msg->message) {
        case PEER_FROM_PEER:
            *result = LRESULT(msg->wParam) + 100;
            break;
        case SELF_ECHO:
            *result = LRESULT(msg->wParam) * 3;
            break;
        case WM_COPYDATA:
            *result = cds ? LRESULT(cds->cbData) : 0;
            break;
        default:
            *result = 0;
        }
        return true;
    }

    int count(UINT message, WPARAM wParam) const
    {
        return int(std::count_if(seen.cbegin(), seen.cend(), [&](const Seen& s) {
            return s.message == message && s.wParam == wParam;
        }));
    }
    // Gives the first match, or null. The pointer leads into seen and is good only until the next
    // message is appended or the list is cleared, so look it up again after running the event
    // loop.
    const Seen* find(UINT message, WPARAM wParam) const
    {
        for (const Seen& s : seen)
            if (s.message == message && s.wParam == wParam)
                return &s;
        return nullptr;
    }
};

// Builds the text that the helper's report must equal character by character. wParam is printed
// unsigned and lParam signed, so an lParam of -1 must read l=-1.
QString report(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return QStringLiteral("hwnd=%1 msg=%2 w=%3 l=%4")
        .arg(qulonglong(hwnd))
        .arg(message)
        .arg(qulonglong(wParam))
        .arg(qlonglong(lParam));
}

// Starts winmsg_peer and returns its window, 0 on failure.
HWND startPeer(QProcess& process, const QStringList& args = {})
{
    // Only the error output is forwarded to the test's own; standard output stays readable here
    // for the line with the window number.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(tavloTestDir() + QStringLiteral("/winmsg_peer"), args);
    if (!process.waitForStarted(5000))
        return 0;
    // Waits in short steps that run the event loop, so this process goes on handling events while
    // the helper starts.
    QDeadlineTimer deadline(10000);
    while (!process.canReadLine() && !deadline.hasExpired())
        QTest::qWait(10);
    const QByteArray line = process.readLine().trimmed();
    // "hwnd 123" gives 123. Any other text, and the empty line left after the 10 seconds, gives 0.
    return line.startsWith("hwnd ") ? HWND(line.mid(5).toULongLong()) : 0;
}

} // namespace

class tst_WinMsg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void toPeer_data();
    void toPeer();
    void postsKeepTheirOrder();
    void fromPeer();
    void copyDataToPeer_data();
    void copyDataToPeer();
    void copyDataFromPeer();
    void copyDataOnlySentWithRecord();
    void hungPeerTimesOut();
    void crossingSendsDoNotDeadlock();
    void inProcessOnGuiThread();
    void inProcessFromWorker();
    void workerSendTimesOutWhileGuiBusy();
    void isWindow();
    void senderAndOwnerPids();
    void peerGone_data();
    void peerGone();
    void otherUserDropped_data();
    void otherUserDropped();
    void socketFolderMustBePrivate_data();
    void socketFolderMustBePrivate();
    void socketGoneWhenTheProgramEnds_data();
    void socketGoneWhenTheProgramEnds();

private:
    // A widget can be a member because QTEST_MAIN creates the application before the test object.
    QWidget m_window;
    HWND m_self = 0;
    Recorder m_recorder;
    QProcess m_peerProcess;
    HWND m_peer = 0;
};

void tst_WinMsg::initTestCase()
{
    m_window.setWindowTitle(QStringLiteral("tst_winmsg"));
    m_window.resize(200, 100);
    m_window.show();
    m_self = m_window.winId();
    QVERIFY(WinMsg_RegisterWindow(m_self));
    qApp->installNativeEventFilter(&m_recorder);

    m_peer = startPeer(m_peerProcess);
    QVERIFY(m_peer != 0);
    // Names this window as the target of the reports. The answer 1 also shows that a send and its
    // reply work before any test relies on them.
    QCOMPARE(SendMessage(m_peer, PEER_HELLO, 0, LPARAM(m_self)), LRESULT(1));
}

void tst_WinMsg::cleanupTestCase()
{
    // Nothing is sent if the helper has already ended or never started.
    if (m_peerProcess.state() != QProcess::NotRunning) {
        // No more reports: this thread is about to block.
        SendMessage(m_peer, PEER_HELLO, 0, 0);
        PostMessage(m_peer, PEER_EXIT, 0, 0);
        // A helper that does not quit within 5 seconds is killed, so it cannot outlive the test.
        if (!m_peerProcess.waitForFinished(5000))
            m_peerProcess.kill();
    }
    qApp->removeNativeEventFilter(&m_recorder);
    WinMsg_UnregisterWindow(m_self);
}

// Runs before every data row, not just before every test function.
void tst_WinMsg::init()
{
    m_recorder.seen.clear();
    m_recorder.reports.clear();
    m_recorder.inSend = false;
}

void tst_WinMsg::toPeer_data()
{
    QTest::addColumn<bool>("post");
    QTest::addColumn<UINT>("message");
    QTest::addColumn<WPARAM>("wParam");
    QTest::addColumn<LPARAM>("lParam");

    QTest::newRow("send") << false << PEER_ECHO << WPARAM(5) << LPARAM(7);
    QTest::newRow("send, negative lParam") << false << PEER_ECHO << WPARAM(1) << LPARAM(-1);
    // Needs more than 32 bits, so cutting it anywhere on the way would change both the answer and
    // the report.
    QTest::newRow("send, wide wParam") << false << PEER_ECHO << WPARAM(0x123456789abull) << LPARAM(0);
    QTest::newRow("send, product number") << false << WM_SAVE_BEFORE_CLOSE << WPARAM(0) << LPARAM(0);
    QTest::newRow("post") << true << PEER_ECHO << WPARAM(9) << LPARAM(-5);
    QTest::newRow("post, window handle in lParam") << true << WM_MODULE_STARTED << WPARAM(1) << LPARAM(-1);
}

void tst_WinMsg::toPeer()
{
    QFETCH(bool, post);
    QFETCH(UINT, message);
    QFETCH(WPARAM, wParam);
    QFETCH(LPARAM, lParam);
    const QString expected = report(m_peer, message, wParam, lParam);

    if (post) {
        QCOMPARE(PostMessage(m_peer, message, wParam, lParam), TRUE);
        // A post returns before the helper has handled it; the report comes in later through the
        // event loop.
        QTRY_VERIFY(m_recorder.reports.contains(expected));
    } else {
        // The peer reports before it answers, so the report is in on return.
        QCOMPARE(SendMessage(m_peer, message, wParam, lParam), LRESULT(wParam * 2 + WPARAM(lParam)));
        // The answer alone would not do for the row with 0 and 0: it is 0, just like a failed
        // send. The sum is unsigned and wraps, so 1 and -1 give 2 - 1 = 1.
        QVERIFY2(m_recorder.reports.contains(expected), qPrintable(m_recorder.reports.join('|')));
    }
    // Exactly one, so a message delivered twice fails as well.
    QCOMPARE(m_recorder.reports.size(), 1);
}

void tst_WinMsg::postsKeepTheirOrder()
{
    const int n = 50;
    for (int i = 0; i < n; ++i)
        QCOMPARE(PostMessage(m_peer, PEER_ECHO, WPARAM(i), -999), TRUE);
    // All 50 have to be in before they are compared by position.
    QTRY_COMPARE(m_recorder.reports.size(), n);
    for (int i = 0; i < n; ++i)
        QCOMPARE(m_recorder.reports.at(i), report(m_peer, PEER_ECHO, WPARAM(i), -999));
}

void tst_WinMsg::fromPeer()
{
    // The peer sends back while this process waits for its answer: answered
    // inside the wait, with the filter seeing the message as sent.
    m_recorder.inSend = true;
    // The filter answers the helper's inner send with 3 + 100, and the helper adds 1 before it
    // answers this one. The 104 therefore shows that the inner answer got back to the helper.
    QCOMPARE(SendMessage(m_peer, PEER_SEND_BACK, 3, -42), LRESULT(3 + 100 + 1));
    m_recorder.inSend = false;
    QCOMPARE(m_recorder.count(PEER_FROM_PEER, 3), 1);
    const Seen* sent = m_recorder.find(PEER_FROM_PEER, 3);
    QCOMPARE(sent->hwnd, m_self);
    QCOMPARE(sent->lParam, LPARAM(-42));
    QVERIFY(sent->duringSend);
    QVERIFY(sent->onGuiThread);

    // A message posted to this process meanwhile waits for the event loop.
    m_recorder.inSend = true;
    QCOMPARE(SendMessage(m_peer, PEER_POST_THEN_SEND, 8, 0), LRESULT(1));
    m_recorder.inSend = false;
    QVERIFY(m_recorder.find(PEER_FROM_PEER, 8));
    QVERIFY(m_recorder.find(PEER_FROM_PEER, 8)->duringSend);
    // The helper posted before it sent, yet only the sent message may have been handled. The post
    // appears once the next line runs the event loop.
    QVERIFY(!m_recorder.find(PEER_FROM_PEER_POSTED, 8));
    QTRY_VERIFY(m_recorder.find(PEER_FROM_PEER_POSTED, 8));
    const Seen* posted = m_recorder.find(PEER_FROM_PEER_POSTED, 8);
    QCOMPARE(posted->hwnd, m_self);
    QCOMPARE(posted->lParam, LPARAM(0));
    QVERIFY(!posted->duringSend);
    QCOMPARE(m_recorder.count(PEER_FROM_PEER_POSTED, 8), 1);
}

void tst_WinMsg::copyDataToPeer_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("withRecord");

    // Includes the zero byte, so a transfer that stopped at a terminator would be noticed.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    // The pattern moves on by one with every 4096 bytes: byte 0 is 0 and byte 4096 is 1. The 256
    // blocks all differ, so a lost, repeated or swapped block changes the hash.
    QByteArray big(1 << 20, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 4096);

    QTest::newRow("UTF-8 token") << QByteArray(kPeerToken) << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("every byte value") << all << true;
    QTest::newRow("1 MiB") << big << true;
    QTest::newRow("no record") << QByteArray() << false;
}

void tst_WinMsg::copyDataToPeer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, withRecord);

    // The empty row still has a record, with a length of 0; that is a different case from the row
    // without one.
    COPYDATASTRUCT cds{COPYDATA_TOKEN_TAG, static_cast<unsigned long>(bytes.size()), bytes.data()};
    const LPARAM lParam = withRecord ? reinterpret_cast<LPARAM>(&cds) : 0;
    const LRESULT result = SendMessage(m_peer, WM_COPYDATA, COPYDATA_KIND_ACCESS_TOKEN, lParam);
    if (!withRecord) {
        // Not sent: a receiver never gets a WM_COPYDATA without its record.
        QCOMPARE(result, LRESULT(0));
        QVERIFY2(m_recorder.reports.isEmpty(), qPrintable(m_recorder.reports.join('|')));
        return;
    }
    QCOMPARE(m_recorder.reports.size(), 1);
    const QString got = m_recorder.reports.first();
    // 74 is the number of WM_COPYDATA. The value of l is left open, as it is an address in the
    // helper and differs from run to run.
    QVERIFY2(got.startsWith(QStringLiteral("hwnd=%1 msg=74 w=2 l=").arg(qulonglong(m_peer))), qPrintable(got));
    QCOMPARE(result, LRESULT(bytes.size()));
    QVERIFY2(!got.contains(QLatin1String(" l=0 ")), "lParam must point to the receiver's record");
    // The helper reports a hash in place of the data, which keeps the report short even for 1 MiB.
    const QString tail = QStringLiteral(" dw=12 cb=%1 sha1=%2")
                             .arg(bytes.size())
                             .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
    QVERIFY2(got.endsWith(tail), qPrintable(got));
}

void tst_WinMsg::copyDataFromPeer()
{
    const QByteArray token(kPeerToken);
    // The filter answers with the record's byte count, and the helper passes that back as its own
    // answer. It counts UTF-8 bytes, not characters.
    QCOMPARE(SendMessage(m_peer, PEER_COPY_BACK, COPYDATA_KIND_TRUST_ACCESS_TOKEN, 0), LRESULT(token.size()));
    const Seen* s = m_recorder.find(WM_COPYDATA, COPYDATA_KIND_TRUST_ACCESS_TOKEN);
    QVERIFY(s);
    QCOMPARE(s->hwnd, m_self);
    QVERIFY(s->lParam != 0);
    QVERIFY(s->hasRecord);
    QCOMPARE(s->dwData, COPYDATA_TOKEN_TAG);
    QCOMPARE(s->cbData, static_cast<unsigned long>(token.size()));
    QCOMPARE(s->bytes, token);
    QCOMPARE(QString::fromUtf8(s->bytes), QStringLiteral("令牌-тест-✓"));
}

void tst_WinMsg::copyDataOnlySentWithRecord()
{
    QByteArray bytes("x");
    COPYDATASTRUCT cds{COPYDATA_TOKEN_TAG, 1, bytes.data()};
    // A post returns before delivery, when the caller's record may be gone already, so both the
    // other process's window and this one refuse it with FALSE.
    QCOMPARE(PostMessage(m_peer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), FALSE);
    QCOMPARE(PostMessage(m_self, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), FALSE);

    // Nor is one without its record sent inside the process.
    QCOMPARE(SendMessage(m_self, WM_COPYDATA, 0, 0), LRESULT(0));
    QVERIFY(m_recorder.seen.isEmpty());
}

void tst_WinMsg::hungPeerTimesOut()
{
    QElapsedTimer timer;
    timer.start();
    // Starts at -1 so that the 0 checked below must have been written by the call.
    LRESULT result = -1;
    // The limit of 300 ms ends the wait long before the helper is done with its hang of 1500, and
    // the helper is still busy for the next send.
    QCOMPARE(SendMessageTimeout(m_peer, PEER_HANG, 1500, 0, SMTO_NORMAL, 300, &result), FALSE);
    QCOMPARE(result, LRESULT(0));
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));

    // SendMessage follows the process-wide time-out.
    QCOMPARE(WinMsg_SendTimeout(), UINT(5000));
    WinMsg_SetSendTimeout(300);
    timer.restart();
    // The two echoes use 1 and 2, whose answers are 2 and 4. A late answer to this one therefore
    // cannot pass for the answer to the next.
    const LRESULT r = SendMessage(m_peer, PEER_ECHO, 1, 0);
    const qint64 elapsed = timer.elapsed();
    // Put back before the checks: a failed check leaves the function, and later tests would then
    // run with 300 ms.
    WinMsg_SetSendTimeout(5000);
    QCOMPARE(r, LRESULT(0));
    QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));

    // Answers again once it wakes up.
    QCOMPARE(SendMessage(m_peer, PEER_ECHO, 2, 0), LRESULT(4));
}

void tst_WinMsg::crossingSendsDoNotDeadlock()
{
    // The peer's send to this window and this process's send to the peer's
    // are under way at the same time; each side answers the other's while
    // it waits.
    for (WPARAM i = 0; i < 5; ++i) {
        // The post only starts the helper's own send to this window; the next send goes out
        // without waiting for it.
        QCOMPARE(PostMessage(m_peer, PEER_CROSS, 10 + i, 0), TRUE);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(SendMessage(m_peer, PEER_ECHO, i, 0), LRESULT(2 * i));
        // Well under the 5000 ms time-out, so two sides that block each other until one gives up
        // would fail here.
        QVERIFY(timer.elapsed() < 2000);
        // The helper hands on the answer it got from the filter, its number plus 100: for i = 0 it
        // sends 10 and reports 110.
        QTRY_VERIFY(m_recorder.find(PEER_CROSS_DONE, 10 + i + 100));
        QCOMPARE(m_recorder.count(PEER_FROM_PEER, 10 + i), 1);
    }
}

void tst_WinMsg::inProcessOnGuiThread()
{
    QCOMPARE(SendMessage(m_self, SELF_ECHO, 4, -1), LRESULT(12));
    // Checked without running the event loop: a send to a window of the same thread is handled
    // before it returns.
    QCOMPARE(m_recorder.seen.size(), 1);
    QCOMPARE(m_recorder.seen.first().hwnd, m_self);
    QCOMPARE(m_recorder.seen.first().lParam, LPARAM(-1));

    QByteArray bytes(kPeerToken);
    COPYDATASTRUCT cds{COPYDATA_TOKEN_TAG, static_cast<unsigned long>(bytes.size()), bytes.data()};
    QCOMPARE(SendMessage(m_self, WM_COPYDATA, COPYDATA_KIND_TOKEN, reinterpret_cast<LPARAM>(&cds)),
             LRESULT(bytes.size()));
    QCOMPARE(m_recorder.find(WM_COPYDATA, COPYDATA_KIND_TOKEN)->bytes, bytes);

    // Posted messages wait for the event loop and keep their order.
    m_recorder.seen.clear();
    for (WPARAM i = 0; i < 3; ++i)
        QCOMPARE(PostMessage(m_self, SELF_ECHO, i, 0), TRUE);
    // No event loop has run since the posts, so anything seen here would have been delivered too
    // early.
    QVERIFY(m_recorder.seen.isEmpty());
    QTRY_COMPARE(m_recorder.seen.size(), 3);
    for (WPARAM i = 0; i < 3; ++i)
        QCOMPARE(m_recorder.seen.at(int(i)).wParam, i);
}

void tst_WinMsg::inProcessFromWorker()
{
    LRESULT echo = 0;
    LRESULT copied = 0;
    BOOL posted = FALSE;
    // The length is given because of the zero in the middle: 6 + 1 + 5 = 12 bytes.
    QByteArray bytes("worker\0bytes", 12);
    QScopedPointer<QThread> worker(QThread::create([&] {
        echo = SendMessage(m_self, SELF_ECHO, 6, 0);
        // The record lives on the worker's stack: the GUI thread gets a copy.
        QByteArray local = bytes;
        COPYDATASTRUCT cds{COPYDATA_TOKEN_TAG, static_cast<unsigned long>(local.size()), local.data()};
        copied = SendMessage(m_self, WM_COPYDATA, COPYDATA_KIND_REFRESH_TOKEN, reinterpret_cast<LPARAM>(&cds));
        posted = PostMessage(m_self, SELF_ECHO, 7, 0);
    }));
    worker->start();
    // Waits with the event loop running, as the GUI thread has to answer the worker's sends.
    // Blocking in worker->wait() here would hold up both. The results are read only after the
    // thread has finished.
    QTRY_VERIFY(worker->isFinished());

    QCOMPARE(echo, LRESULT(18));
    QCOMPARE(copied, LRESULT(12));
    QCOMPARE(posted, TRUE);
    // The worker may finish before its post is handled, so this one is waited for by itself.
    QTRY_VERIFY(m_recorder.find(SELF_ECHO, 7));
    QCOMPARE(m_recorder.find(WM_COPYDATA, COPYDATA_KIND_REFRESH_TOKEN)->bytes, bytes);
    for (const Seen& s : m_recorder.seen)
        QVERIFY(s.onGuiThread);
}

void tst_WinMsg::workerSendTimesOutWhileGuiBusy()
{
    // Starts as TRUE so that the FALSE checked below must come from the call.
    BOOL ok = TRUE;
    qint64 elapsed = -1;
    QScopedPointer<QThread> worker(QThread::create([&] {
        QElapsedTimer timer;
        timer.start();
        LRESULT result = 0;
        ok = SendMessageTimeout(m_self, SELF_ECHO, 9, 0, SMTO_NORMAL, 200, &result);
        elapsed = timer.elapsed();
    }));
    worker->start();
    // The GUI thread is busy on purpose, so it cannot answer: a send that
    // waited for it would take the 2.5 s, not its 200 ms.
    QThread::msleep(2500);
    // Blocking is fine here, unlike in the test above: the send has its own time-out and does not
    // depend on this thread.
    QVERIFY(worker->wait(5000));
    QCOMPARE(ok, FALSE);
    // The limit lies between the 200 ms asked for and the 2500 ms of the busy thread, with room
    // for a slow machine.
    QVERIFY2(elapsed < 1500, qPrintable(QString::number(elapsed)));
    // As on Windows, the message is still handled once the thread is free.
    QTRY_VERIFY(m_recorder.find(SELF_ECHO, 9));
}

void tst_WinMsg::isWindow()
{
    // X window ids keep their top three bits clear and end at 0x1fffffff, so this number can
    // belong to no window.
    const HWND missing = 0x7ffffff0;
    QCOMPARE(IsWindow(m_self), TRUE);
    QCOMPARE(IsWindow(m_peer), TRUE);
    QCOMPARE(IsWindow(0), FALSE);
    QCOMPARE(IsWindow(missing), FALSE);
    QCOMPARE(SendMessage(missing, PEER_ECHO, 1, 1), LRESULT(0));
    QCOMPARE(PostMessage(missing, PEER_ECHO, 1, 1), FALSE);
    QCOMPARE(SendMessage(0, PEER_ECHO, 1, 1), LRESULT(0));
}

void tst_WinMsg::senderAndOwnerPids()
{
    const long peerPid = long(m_peerProcess.processId());
    QCOMPARE(WinMsg_WindowProcessId(m_peer), peerPid);
    QCOMPARE(WinMsg_WindowProcessId(m_self), long(getpid()));
    QCOMPARE(WinMsg_WindowProcessId(0x7ffffff0), 0L);
    QCOMPARE(WinMsg_MessageSenderPid(), 0L); // outside a delivery

    // Sent and posted by the peer, then by this process to its own window.
    QCOMPARE(SendMessage(m_peer, PEER_POST_THEN_SEND, 11, 0), LRESULT(1));
    // Only the posted message has to be waited for; the sent one was handled during the
    // SendMessage above.
    QTRY_VERIFY(m_recorder.find(PEER_FROM_PEER_POSTED, 11));
    QCOMPARE(m_recorder.find(PEER_FROM_PEER, 11)->senderPid, peerPid);
    QCOMPARE(m_recorder.find(PEER_FROM_PEER_POSTED, 11)->senderPid, peerPid);
    // Messages inside the process carry a sender too, this process itself, whether sent or posted.
    QCOMPARE(SendMessage(m_self, SELF_ECHO, 12, 0), LRESULT(36));
    QCOMPARE(PostMessage(m_self, SELF_ECHO, 13, 0), TRUE);
    QTRY_VERIFY(m_recorder.find(SELF_ECHO, 13));
    QCOMPARE(m_recorder.find(SELF_ECHO, 12)->senderPid, long(getpid()));
    QCOMPARE(m_recorder.find(SELF_ECHO, 13)->senderPid, long(getpid()));
}

void tst_WinMsg::peerGone_data()
{
    QTest::addColumn<bool>("vanish");
    QTest::newRow("vanishes while answering a send") << true;
    QTest::newRow("quits") << false;
}

void tst_WinMsg::peerGone()
{
    QFETCH(bool, vanish);
    QProcess process;
    // A helper of its own, since the shared one must live on for the other tests.
    const HWND peer = startPeer(process);
    QVERIFY(peer != 0);
    QCOMPARE(IsWindow(peer), TRUE);

    if (vanish) {
        QElapsedTimer timer;
        timer.start();
        // With wParam 1 the helper ends without answering, so the send has to notice the lost
        // connection. The 2000 ms allowed below are well short of the 5000 ms time-out.
        QCOMPARE(SendMessage(peer, PEER_EXIT, 1, 0), LRESULT(0));
        QVERIFY2(timer.elapsed() < 2000, "a vanished peer must fail the send at once");
    } else {
        QCOMPARE(PostMessage(peer, PEER_EXIT, 0, 0), TRUE);
    }
    // The window goes away a little after the process is told to end, so this polls. Only then are
    // sends and posts expected to fail.
    QTRY_COMPARE(IsWindow(peer), FALSE);
    QTRY_COMPARE(process.state(), QProcess::NotRunning);
    QCOMPARE(SendMessage(peer, PEER_ECHO, 1, 0), LRESULT(0));
    QCOMPARE(PostMessage(peer, PEER_ECHO, 1, 0), FALSE);
}

void tst_WinMsg::otherUserDropped_data()
{
    QTest::addColumn<int>("uid");
    QTest::addColumn<bool>("delivered");
    // The control row: the same route under the same user must deliver, or the refusal in the
    // other row would prove nothing.
    QTest::newRow("same user") << -1 << true;
    QTest::newRow("another user") << 65534 << false;
}

void tst_WinMsg::otherUserDropped()
{
    QFETCH(int, uid);
    QFETCH(bool, delivered);
    if (geteuid() != 0)
        QSKIP("connecting under another uid needs root");

    // Differs from row to row, 424241 and 489776, so a report can be matched to its own row.
    const LPARAM marker = 424242 + uid;
    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sender.start(tavloTestDir() + QStringLiteral("/winmsg_peer"),
                 {QStringLiteral("--send-as"), QString::number(uid), QString::number(qulonglong(m_peer)),
                  QString::number(PEER_ECHO), QStringLiteral("1"), QString::number(qlonglong(marker))});
    // The peer reports to this window before it answers: keep the event loop going.
    QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QProcess::NotRunning, 10000);
    QCOMPARE(sender.exitStatus(), QProcess::NormalExit);
    // Both ends are checked: the sender's exit code tells what it noticed, and the report below
    // whether the message got through to the window.
    QCOMPARE(sender.exitCode(), delivered ? 0 : 3);
    QCOMPARE(m_recorder.reports.contains(report(m_peer, PEER_ECHO, 1, marker)), delivered);
}

void tst_WinMsg::socketFolderMustBePrivate_data()
{
    QTest::addColumn<bool>("runtimeDir"); // XDG_RUNTIME_DIR set; else the folder is in HOME
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("usable");

    // Runs the six states of the folder in both places, which makes twelve rows; the two after the
    // loop concern the home folder itself.
    for (bool runtimeDir : {true, false}) {
        const QByteArray where = runtimeDir ? "runtime dir: " : "home: ";
        QTest::newRow(where + "missing: created private") << runtimeDir << "none" << true;
        QTest::newRow(where + "private") << runtimeDir << "0700" << true;
        QTest::newRow(where + "readable by others") << runtimeDir << "0755" << false;
        QTest::newRow(where + "group-writable") << runtimeDir << "0770" << false;
        QTest::newRow(where + "another owner") << runtimeDir << "owner" << false;
        QTest::newRow(where + "symbolic link") << runtimeDir << "link" << false;
    }
    // Here the folder's parent is at fault: whoever may write to the home folder can rename or
    // replace what lies in it, whatever the inner folder's own mode.
    QTest::newRow("home writable by others") << false << "home 0777" << false;
    QTest::newRow("home of another user") << false << "home owner" << false;
}

void tst_WinMsg::socketFolderMustBePrivate()
{
    QFETCH(bool, runtimeDir);
    QFETCH(QString, setup);
    QFETCH(bool, usable);
    // Matches both "owner" and "home owner", as each needs chown.
    if ((setup.endsWith(QLatin1String("owner"))) && geteuid() != 0)
        QSKIP("giving a folder to another user needs root");

    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QByteArray basePath = QFile::encodeName(base.path());
    // The path has to be the one the helper works out for itself, or the prepared folder would not
    // be the one it examines.
    QByteArray folder = basePath + "/tavlo-winmsg-" + QByteArray::number(getuid());
    if (!runtimeDir) {
        // The array is zeroed and its last byte withheld from the call, so the name stays
        // terminated even if it is cut.
        char host[256] = {};
        QCOMPARE(gethostname(host, sizeof host - 1), 0);
        QByteArray tag(host);
        // Letters, digits, dots and hyphens stay and the rest become underscores: "pc#3.lan" gives
        // "pc_3.lan". The cast is needed because isalnum is undefined for negative values.
        for (char& c : tag)
            if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
                c = '_';
        folder = basePath + "/.tavlo-winmsg-" + tag;
    }
    if (setup == QLatin1String("0700") || setup == QLatin1String("owner"))
        QCOMPARE(mkdir(folder.constData(), 0700), 0);
    if (setup == QLatin1String("0755") || setup == QLatin1String("0770")) {
        QCOMPARE(mkdir(folder.constData(), 0700), 0);
        // The umask may take bits away from the mode given to mkdir, so chmod sets it exactly. The
        // text is read as octal.
        QCOMPARE(chmod(folder.constData(), mode_t(setup.toUInt(nullptr, 8))), 0);
    }
    if (setup == QLatin1String("owner"))
        QCOMPARE(chown(folder.constData(), 65534, 65534), 0);
    // The target is private and has the right owner, so the link itself is the only reason for a
    // refusal.
    if (setup == QLatin1String("link")) {
        const QByteArray target = basePath + "/elsewhere";
        QCOMPARE(mkdir(target.constData(), 0700), 0);
        QCOMPARE(symlink(target.constData(), folder.constData()), 0);
    }
    if (setup == QLatin1String("home 0777"))
        QCOMPARE(chmod(basePath.constData(), 0777), 0);
    if (setup == QLatin1String("home owner"))
        QCOMPARE(chown(basePath.constData(), 65534, 65534), 0);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (runtimeDir) {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base.path());
    } else {
        // Removed, or a runtime folder inherited from the session would be used in place of the
        // home folder.
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("HOME"), base.path());
    }
    process.setProcessEnvironment(env);
    process.start(tavloTestDir() + QStringLiteral("/winmsg_peer"), {QStringLiteral("--register-only")});
    QVERIFY(process.waitForFinished(10000));
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(process.exitCode() == (usable ? 0 : 2), errors.constData());
    if (usable) {
        // lstat does not follow links, so the entry itself must be a directory.
        struct stat st;
        QCOMPARE(lstat(folder.constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
    } else {
        // The error names the folder at fault.
        const QByteArray culprit = setup.startsWith(QLatin1String("home ")) ? basePath : folder;
        // The blank after the path marks its end. Without it the home folder's path would also
        // match inside the longer path of the folder below it.
        QVERIFY2(errors.contains("window messages are off") && errors.contains(culprit + ' '), errors.constData());
    }
    // Mode and owner are put back before the temporary folder is deleted at the end of the
    // function.
    chmod(basePath.constData(), 0700);
    if (setup.endsWith(QLatin1String("owner")))
        chown(setup.startsWith(QLatin1String("home ")) ? basePath.constData() : folder.constData(), getuid(), getgid());
}

void tst_WinMsg::socketGoneWhenTheProgramEnds_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("ended by SIGTERM (the launcher's sign-out)") << "SIGTERM";
    QTest::newRow("returning from main") << "return";
}

void tst_WinMsg::socketGoneWhenTheProgramEnds()
{
    QFETCH(QString, end);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString folder = runtime.path() + "/tavlo-winmsg-" + QString::number(getuid());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    process.setProcessEnvironment(env);
    if (end == "SIGTERM") {
        QVERIFY(startPeer(process, {QStringLiteral("--hidden")}) != 0);
        // Sockets are listed only with QDir::System. The one entry shows that there is something
        // to remove before the program is ended.
        QCOMPARE(QDir(folder).entryList(QDir::System | QDir::Files).size(), 1);
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        // Qt reports an end by signal as CrashExit. SIGTERM must thus still end the process as a
        // signal does, with the socket removed all the same.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    } else {
        process.start(tavloTestDir() + QStringLiteral("/winmsg_peer"), {QStringLiteral("--register-only")});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        // The printed line shows that the program got as far as its window; an empty folder after
        // an early failure would mean nothing.
        QVERIFY(process.readAll().startsWith("hwnd "));
    }
    // Hidden entries are included, so a leftover whose name begins with a dot would show too.
    QCOMPARE(QDir(folder).entryList(QDir::System | QDir::Files | QDir::Hidden), QStringList());
}

QTEST_MAIN(tst_WinMsg)
#include "tst_winmsg.moc"
