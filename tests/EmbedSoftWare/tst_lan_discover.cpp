// The discovery library's sessions and device store, fed records by hand over
// a fake engine.
#include "discoverlog.h"
#include "ndqpconfig.h"
#include "ndqpdso.h"
#include "tavlodevicediscover.h"

#include <QFile>
#include <QTemporaryFile>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Stands in for the engine behind the six functions below: it counts calls, keeps the last
// modification and returns whatever results a test sets. The defaults make start, stop and modify
// succeed. init() assigns a fresh object, so nothing carries over between tests.
struct FakeEngine
{
    int startResult = 1;
    int stopResult = 1;
    int modifyResult = 1;
    int lastError = 2011;
    int starts = 0, stops = 0, clearups = 0, inquiries = 0, modifies = 0;
    NDQP_NET_PARAM lastBlock {};
    std::string lastMac, lastPassword;
} g_engine;

// The callback is dropped, so this engine never reports a device by itself; records come in
// through feed(). The count goes up before the result is chosen, so failed starts are counted too.
int fakeStart(NDQP_RESULT_CALLBACK, int, void*) { ++g_engine.starts; return g_engine.startResult; }
int fakeStop() { ++g_engine.stops; return g_engine.stopResult; }
int fakeClearup() { ++g_engine.clearups; return 1; }
int fakeInquiry() { ++g_engine.inquiries; return 1; }
int fakeModify(const char* mac, const char* password, NDQP_NET_PARAM* block)
{
    ++g_engine.modifies;
    g_engine.lastMac = mac;
    g_engine.lastPassword = password;
    // The block is copied whole, so a test can look at it after the call has returned.
    g_engine.lastBlock = *block;
    return g_engine.modifyResult;
}
int fakeLastError() { return g_engine.lastError; }

struct Event
{
    int status;
    QByteArray serial; // "<null>" for a null pointer
    int session;
};

// What the sessions heard; the session's number is its user value.
struct Heard
{
    std::mutex mutex;
    std::vector<Event> events;
    void add(int status, const char* serial, int session)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back({status, serial ? QByteArray(serial) : QByteArray("<null>"), session});
    }
    // One text per event in the order heard, as session:status:serial. "7:2:C00000003" is status 2
    // for that serial, heard by the session whose user value is 7.
    QStringList texts()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList out;
        for (const Event& e : events)
            out << QStringLiteral("%1:%2:%3").arg(e.session).arg(e.status).arg(QString::fromLatin1(e.serial));
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
    }
} g_heard;

void recordingCallback(int status, const char* serial, void* user)
{
    // The serial is copied into the event during the call, so the pointer need not stay valid
    // afterwards.
    g_heard.add(status, serial, int(reinterpret_cast<intptr_t>(user)));
}

// The number itself travels as the pointer value, so there is no object to keep alive;
// recordingCallback turns it back.
void* userOf(int n) { return reinterpret_cast<void*>(intptr_t(n)); }

// Builds a complete record whose result kind is the given one. The zero fill leaves a terminator
// behind each strncpy, which copies at most one byte less than the field holds.
NDQP_DEVICE_RECORD record(const char* serial, int kind, const char* ip = "127.0.0.2")
{
    NDQP_DEVICE_RECORD r;
    std::memset(&r, 0, sizeof(r));
    std::strncpy(r.szSerial, serial, sizeof(r.szSerial) - 1);
    // The last MAC byte is the length of the serial: nine characters give 02:00:00:00:00:09, which
    // modifyIsReadBackAtOnce expects. Serials of equal length share a MAC.
    std::snprintf(r.szMac, sizeof(r.szMac), "02:00:00:00:00:%02x", unsigned(std::strlen(serial)));
    std::strncpy(r.szIPv4, ip, sizeof(r.szIPv4) - 1);
    std::strcpy(r.szMask, "255.255.255.0");
    std::strcpy(r.szGateway, "127.0.0.1");
    std::strcpy(r.szIPv6, "fd00::2");
    std::strcpy(r.szIPv6Gateway, "fd00::1");
    r.byIPv6Prefix = 64;
    r.byDhcp = 1;
    r.dwPort = 8000;
    r.wHttpPort = 80;
    r.nResult = kind;
    std::strcpy(r.szModel, "R1");
    return r;
}

// Hands a record straight to the store on the calling thread, as the engine would. The record
// lives on the stack and is gone once the call returns.
int feed(const char* serial, int kind, const char* ip = "127.0.0.2")
{
    NDQP_DEVICE_RECORD r = record(serial, kind, ip);
    return CNdqpConfig::instance().OnDeviceFound(&r);
}

// Reads the list by index, so the result shows the order of the devices as well as which ones are
// there.
QStringList arrival()
{
    QStringList out;
    for (int i = 0; i < DDiscover_GetDevCount(); ++i) {
        DISCOVER_DEVICE_INFO info;
        if (DDiscover_GetDevInfo(i, &info) == 0)
            out << QString::fromLatin1(info.szShortSerial);
    }
    return out;
}

} // namespace

class TestLanDiscover : public QObject
{
    Q_OBJECT

private:
    // Ids handed out by session(), kept so that cleanup() can destroy them even when a test stops
    // early.
    std::vector<int> m_sessions;

    // The argument is the user value the events will carry; the return value is the id chosen by
    // the library. The two can differ: in idsAfterAMiddleSessionWent, session(10) gets id 1.
    int session(int n)
    {
        const int id = DDiscover_CreateSession(recordingCallback, userOf(n));
        m_sessions.push_back(id);
        return id;
    }

private slots:
    void initTestCase()
    {
        // Runs once before the first test, so the fake functions are in place before init() starts
        // the server. They are matched by position: start, stop, clearup, inquiry, modify, last
        // error.
        CNDQPDso::instance().SetApi({fakeStart, fakeStop, fakeClearup, fakeInquiry, fakeModify, fakeLastError});
        CNdqpConfig::instance().SetResultPauseMs(0);
    }

    void init()
    {
        // The fake is reset before the server starts, so each test begins with exactly one start
        // counted. The refresh empties the list, and the events are cleared last so that nothing
        // from the setup shows up in a test.
        g_engine = FakeEngine();
        QCOMPARE(DDiscover_InitServer(), 0);
        DDiscover_RefreshServer(0);
        g_heard.clear();
    }

    void cleanup()
    {
        // Goes backwards through the ids. destroyChecksTheId shows that an id too far above the
        // number of sessions is refused, 4 with three of them; front to back, the later ids could
        // end up there and their sessions would outlive the test. Results are ignored, since a
        // test may have destroyed some already.
        for (auto it = m_sessions.rbegin(); it != m_sessions.rend(); ++it)
            DDiscover_DestroySession(*it);
        m_sessions.clear();
        DDiscover_UnInitServer();
        // One UnInit has to balance the one Init of init(), so a test that calls either must leave
        // the count at one.
        QVERIFY(!CNdqpConfig::instance().IsRunning());
    }

    // The short serial is the nine characters that end at the last digit. "QVABC0123456789XYZ"
    // ends its digits at 9, which gives "123456789". With fewer than nine characters up to that
    // digit, as in "A1234567BC" with eight, or with no digit, the serial is kept whole.
    void shortSerial_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QByteArray>("shortSerial");
        QTest::newRow("digits before trailing letters") << QByteArray("QVABC0123456789XYZ") << QByteArray("123456789");
        QTest::newRow("nine up to the last digit") << QByteArray("A12345678BC") << QByteArray("A12345678");
        QTest::newRow("only eight") << QByteArray("A1234567BC") << QByteArray("A1234567BC");
        QTest::newRow("no digit") << QByteArray("NODIGITS") << QByteArray("NODIGITS");
        QTest::newRow("plain demo serial") << QByteArray("F31640037") << QByteArray("F31640037");
        // Eight bytes end at the last digit, so the serial stays whole. Were the two high bytes
        // taken for digits, the last nine bytes "2345678\xc3\xa9" would come out instead.
        QTest::newRow("high bytes are no digits") << QByteArray("12345678\xc3\xa9") << QByteArray("12345678\xc3\xa9");
    }

    void shortSerial()
    {
        QFETCH(QByteArray, serial);
        QFETCH(QByteArray, shortSerial);
        QCOMPARE(QByteArray::fromStdString(CNdqpConfig::MakeShortSerial(serial.toStdString())), shortSerial);
    }

    void longKeyIsCutInTheRecordOnly()
    {
        session(0);
        // Without a digit the whole serial of 16 characters is the key. The record's short field
        // has room for 11, so the cut text appears there, while lookups and events go by the full
        // key and the cut one finds nothing.
        QCOMPARE(feed("ABCDEFGHIJKLMNOP", 1), 0);
        DISCOVER_DEVICE_INFO info;
        QCOMPARE(DDiscover_GetDevInfoBySerial("ABCDEFGHIJKLMNOP", &info), 0);
        QCOMPARE(QByteArray(info.szShortSerial), QByteArray("ABCDEFGHIJK"));
        QCOMPARE(g_heard.texts(), QStringList{"0:0:ABCDEFGHIJKLMNOP"});
        QCOMPARE(DDiscover_DeviceIsExist("ABCDEFGHIJK"), 0);
    }

    // Each kind's event and what it does to the arrival order.
    void kindsAndPositions()
    {
        // The session's user value 7 opens each expected text below. Kinds 1 and 4 are told as
        // status 0, kind 2 as status 2 and kind 3 as status 1.
        session(7);
        QCOMPARE(feed("A00000001", 1), 0);
        QCOMPARE(feed("B00000002", 1), 0);
        QCOMPARE(feed("C00000003", 2), 0);         // unknown device updated: stored, appended
        QCOMPARE(feed("A00000001", 4, "127.0.0.9"), 0); // again: replaced, position kept
        QCOMPARE(feed("D00000004", 3), 0);         // not stored: nothing changes, still told
        QCOMPARE(feed("E00000005", 5), -1);        // unknown kind: nothing at all
        // A keeps its place after being fed again, and neither D nor E has entered the list.
        QCOMPARE(arrival(), (QStringList{"A00000001", "B00000002", "C00000003"}));
        DISCOVER_DEVICE_INFO info;
        QCOMPARE(DDiscover_GetDevInfoBySerial("A00000001", &info), 0);
        QCOMPARE(QByteArray(info.szIPv4), QByteArray("127.0.0.9"));
        QCOMPARE(feed("A00000001", 3), 0);
        // Removing A closes the gap, so B moves from index 1 to 0; an index is good only until the
        // list changes.
        QCOMPARE(DDiscover_GetDevindex("B00000002"), 0);
        QCOMPARE(DDiscover_GetDevInfoBySerial("A00000001", &info), -1);
        QCOMPARE(g_heard.texts(), (QStringList{"7:0:A00000001", "7:0:B00000002", "7:2:C00000003", "7:0:A00000001",
                                               "7:1:D00000004", "7:1:A00000001"}));
    }

    void recordTextsStayInTheirFields()
    {
        NDQP_DEVICE_RECORD r = record("F31640037", 1);
        // Fills whole fields without a terminator, so a copy that relied on one would run on into
        // the neighbouring fields. Each target must end up full to its last byte but one, and
        // terminated.
        std::memset(r.szSerial, '7', sizeof(r.szSerial)); // no NUL at all
        std::memset(r.szIPv4, 'x', sizeof(r.szIPv4));
        std::memset(r.szModel, 'M', sizeof(r.szModel));
        QCOMPARE(CNdqpConfig::instance().OnDeviceFound(&r), 0);
        DISCOVER_DEVICE_INFO info;
        QCOMPARE(DDiscover_GetDevInfo(0, &info), 0);
        QCOMPARE(std::strlen(info.szSerial), sizeof(info.szSerial) - 1);
        QCOMPARE(std::strlen(info.szIPv4), sizeof(info.szIPv4) - 1);
        QCOMPARE(std::strlen(info.szModel), sizeof(info.szModel) - 1);
        // Each character is a digit, so the short serial is the last nine of them.
        QCOMPARE(QByteArray(info.szShortSerial), QByteArray("777777777"));
        // A null record and one with an empty serial are both answered with 0 but add nothing,
        // which the count of 1 confirms.
        QCOMPARE(CNdqpConfig::instance().OnDeviceFound(nullptr), 0);
        NDQP_DEVICE_RECORD empty = record("", 1);
        QCOMPARE(CNdqpConfig::instance().OnDeviceFound(&empty), 0);
        QCOMPARE(DDiscover_GetDevCount(), 1);
    }

    void tableHoldsAtMost4096()
    {
        // Three records more than the table takes. Each serial has ten characters, "S" and nine
        // digits, so its key is the digits alone; that is why the lookup below asks for
        // "100000000" after a feed of "S100000000".
        for (int i = 0; i < CNdqpConfig::kMaxDevices + 3; ++i)
            feed(QByteArray("S").append(QByteArray::number(100000000 + i)).constData(), 1);
        QCOMPARE(DDiscover_GetDevCount(), CNdqpConfig::kMaxDevices);
        // A known device is still replaced when the table is full.
        QCOMPARE(feed("S100000000", 2, "127.0.0.77"), 0);
        DISCOVER_DEVICE_INFO info;
        QCOMPARE(DDiscover_GetDevInfoBySerial("100000000", &info), 0);
        QCOMPARE(QByteArray(info.szIPv4), QByteArray("127.0.0.77"));
    }

    void initAndUninitAreCounted()
    {
        // init() started the engine once.
        QCOMPARE(DDiscover_InitServer(), 0);
        // The second init raises the count to two and leaves the running engine alone.
        QCOMPARE(g_engine.starts, 1);
        feed("A00000001", 1);
        // The count falls from two to one, so the engine keeps running and the device stays. The
        // next call brings it to zero, which stops the engine and empties the list.
        QCOMPARE(DDiscover_UnInitServer(), 0);
        QCOMPARE(g_engine.stops, 0);
        QCOMPARE(DDiscover_GetDevCount(), 1);
        QCOMPARE(DDiscover_UnInitServer(), 0);
        QCOMPARE(g_engine.stops, 1);
        QCOMPARE(DDiscover_GetDevCount(), 0);

        // An engine that does not start: -1, counted all the same, tried again.
        g_engine.startResult = 0;
        QCOMPARE(DDiscover_InitServer(), -1);
        QCOMPARE(DDiscover_InitServer(), -1);
        // One start from init() and one for each of the two failed attempts.
        QCOMPARE(g_engine.starts, 3);
        // The failed inits were counted, so both are taken back here; otherwise the single UnInit
        // in cleanup() would not bring the count to zero.
        DDiscover_UnInitServer();
        DDiscover_UnInitServer();
        g_engine.startResult = 1;
        QCOMPARE(DDiscover_InitServer(), 0); // for cleanup()
    }

    void refreshTellsEverySessionBeforeItReturns()
    {
        session(0);
        session(1);
        feed("A00000001", 1);
        g_heard.clear();
        // The refresh in init() has already used the fake, so the test compares with the count
        // from before its own call.
        const int clearups = g_engine.clearups;
        QCOMPARE(DDiscover_RefreshServer(0), 0);
        // Status 3 concerns the list as a whole and comes with a null serial. The texts are read
        // without waiting, so a notice delivered later from another thread would fail here.
        QCOMPARE(g_heard.texts(), (QStringList{"0:3:<null>", "1:3:<null>"}));
        QCOMPARE(DDiscover_GetDevCount(), 0);
        QCOMPARE(g_engine.clearups, clearups + 1);
        QVERIFY(g_engine.inquiries > 0);
    }

    void destroyChecksTheId()
    {
        // On an empty session list the ids run 0, 1, 2. With three sessions 4 is refused and 3,
        // equal to their number, is still accepted.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(session(i), i);
        QCOMPARE(DDiscover_DestroySession(-1), -1);
        QCOMPARE(DDiscover_DestroySession(4), -1);
        QCOMPARE(DDiscover_DestroySession(3), 0); // passes the test, removes nothing
        feed("A00000001", 1);
        // One event from each of the three sessions proves that none of the calls above removed
        // one.
        QCOMPARE(g_heard.texts().size(), 3);
    }

    void idsAfterAMiddleSessionWent()
    {
        for (int i = 0; i < 3; ++i)
            session(i);
        // Leaves ids 0 and 2. The next session fills the gap at 1 instead of taking over 2; after
        // that three sessions hold 0 to 2, and the fourth gets 3.
        QCOMPARE(DDiscover_DestroySession(1), 0);
        // Two remain; their count (2) is an id still in use.
        QCOMPARE(session(10), 1);
        QCOMPARE(session(11), 3);
        feed("A00000001", 1);
        // Delivery follows the ids, not the order of creation: user value 10 has id 1 and hears
        // the event before user value 2.
        QCOMPARE(g_heard.texts(),
                 (QStringList{"0:0:A00000001", "10:0:A00000001", "2:0:A00000001", "11:0:A00000001"}));
    }

    // A callback may destroy its own session and refresh; the loop then skips
    // the sessions destroyed meanwhile.
    void callbackDestroysAndRefreshes()
    {
        // The callback is a lambda passed as a plain function pointer, so it cannot capture; what
        // it needs is static and is set again at the start of the test.
        static int ids[2];
        static int calls = 0;
        calls = 0;
        auto selfDestroying = [](int status, const char* serial, void*) {
            ++calls;
            if (status == DEVICE_ONLINE) {
                // Both sessions are destroyed before the refresh, so its status 3 finds nobody to
                // tell and the callback runs once. These calls re-enter the library on the thread
                // that is delivering, so a non-recursive lock held around the callback would hang
                // here.
                DDiscover_DestroySession(ids[0]);
                DDiscover_DestroySession(ids[1]);
                DDiscover_RefreshServer(0);
            }
        };
        ids[0] = DDiscover_CreateSession(selfDestroying, nullptr);
        ids[1] = session(1);
        feed("A00000001", 1);
        QCOMPARE(calls, 1);
        // The second session was destroyed before its turn came, so it heard neither the device
        // nor the refresh.
        QCOMPARE(g_heard.texts(), QStringList{});
        QCOMPARE(DDiscover_GetDevCount(), 0);
    }

    // Once a destroy returned on one thread, a broadcast on another reaches that session no more.
    void noCallAfterDestroyReturned()
    {
        static std::atomic<bool> inCallback {false};
        static std::atomic<bool> destroyed {false};
        static std::atomic<int> lateCalls {0};
        inCallback = false;
        destroyed = false;
        lateCalls = 0;
        // The flag is tested on entry, before the sleep, so a call that began before the destroy
        // is not counted as late. The 300 ms give the main thread time to destroy the second
        // session while the first one's callback still runs.
        auto slow = [](int, const char*, void*) {
            if (destroyed)
                ++lateCalls;
            inCallback = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        const int first = DDiscover_CreateSession(slow, nullptr);
        const int second = DDiscover_CreateSession(slow, nullptr);
        std::thread engine([] { feed("A00000001", 1); });
        // Waits until the broadcast is inside the first callback, so that the destroy falls into
        // the middle of it.
        QTRY_VERIFY(inCallback);
        QCOMPARE(DDiscover_DestroySession(second), 0);
        destroyed = true;
        engine.join();
        // The first session still lives and adds the one expected late call. A call to the second,
        // from either event, would make it two.
        feed("B00000002", 1);
        DDiscover_DestroySession(first);
        QCOMPARE(lateCalls.load(), 1); // only the first session, for the second device
    }

    // The store's event callback and its user value: the engine's thread
    // always gets a pair that was set together, and once SetCallBack
    // returned, the pair it replaced is called no more, not even by an event
    // that was under way as it was called.
    void replacedCallbackIsNotCalledAfter()
    {
        static std::mutex mutex;
        static std::condition_variable changed;
        static bool entered = false, release = false, replaced = false;
        static int lateCalls = 0, mismatched = 0;
        static int userA = 0, userB = 0;
        entered = release = replaced = false;
        lateCalls = mismatched = 0;
        // Waits for a flag and returns its state, false after the time limit. The flag is tested
        // under the mutex, so one set before the wait began is not missed.
        const auto waitFor = [](const bool& flag, int ms) {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, std::chrono::milliseconds(ms), [&flag] { return flag; });
        };
        const auto set = [](bool& flag) {
            std::lock_guard<std::mutex> lock(mutex);
            flag = true;
            changed.notify_all();
        };
        CNdqpConfig& store = CNdqpConfig::instance();
        // Stays inside the callback until release is set. Waiting gives up the mutex, so the other
        // threads can set their flags meanwhile. The replaced flag is read after the wait, which
        // shows whether the replacement returned while this call was under way.
        auto held = [](int, void* user, std::string) {
            std::unique_lock<std::mutex> lock(mutex);
            if (user != &userA)
                ++mismatched;
            entered = true;
            changed.notify_all();
            changed.wait(lock, [] { return release; });
            if (replaced)
                ++lateCalls;
        };
        store.SetCallBack(held, &userA);
        std::thread engine([] { feed("A00000001", 1); });
        QVERIFY(waitFor(entered, 10000));
        // The replacement runs on a thread of its own because it has to block while the callback
        // is held; called from here, it would keep the test from ever setting release.
        std::thread replacer([set] {
            CNdqpConfig::instance().SetCallBack(nullptr, nullptr);
            set(replaced);
        });
        // The replacement must wait for the event under way: it may not
        // return while the callback is held.
        const bool returnedWhileHeld = waitFor(replaced, 300);
        set(release);
        // Both threads are joined before the checks: a failing check returns from the test, and
        // destroying a thread object that is still joinable ends the program.
        engine.join();
        replacer.join();
        QVERIFY(!returnedWhileHeld);
        QCOMPARE(lateCalls, 0);
        QVERIFY(replaced);
        feed("B00000002", 1);
        QCOMPARE(mismatched, 0);

        // Pairs swapped while the engine's thread delivers: never a callback with the other's user value.
        auto expectsA = [](int, void* user, std::string) { mismatched += user != &userA; };
        // Each callback knows the user value it belongs with and adds 1 for any other.
        auto expectsB = [](int, void* user, std::string) { mismatched += user != &userB; };
        std::atomic<bool> stop {false};
        std::thread deliverer([&stop] {
            // Kind 2 on one serial updates the same device over and over, so events keep coming
            // without the list growing.
            while (!stop)
                feed("C00000003", 2);
        });
        // Even rounds set pair B, odd ones pair A. The unary plus turns the lambdas into function
        // pointers, giving both sides of the conditional the same type.
        for (int i = 0; i < 2000; ++i)
            store.SetCallBack(i % 2 ? +expectsA : +expectsB, i % 2 ? &userA : &userB);
        stop = true;
        // The callbacks change the plain counter on the delivering thread, so it is read after the
        // join.
        deliverer.join();
        QCOMPARE(mismatched, 0);
    }

    void queriesOutsideTheTable()
    {
        feed("A00000001", 1);
        DISCOVER_DEVICE_INFO info;
        // A known pattern and a copy of it reveal any write by a failed query, which has to leave
        // the caller's structure as it was.
        std::memset(&info, 0x5a, sizeof(info));
        const DISCOVER_DEVICE_INFO before = info;
        QCOMPARE(DDiscover_GetDevInfo(-1, &info), -1);
        // One device is stored, so the count is the first index past the end.
        QCOMPARE(DDiscover_GetDevInfo(DDiscover_GetDevCount(), &info), -1);
        QCOMPARE(DDiscover_GetDevInfoBySerial(nullptr, &info), -1);
        QCOMPARE(DDiscover_GetDevInfoBySerial("B00000002", &info), -1);
        QCOMPARE(std::memcmp(&info, &before, sizeof(info)), 0);
        QCOMPARE(DDiscover_GetDevindex(nullptr), -1);
        // Existence is answered with 0 or 1, so a null serial counts as not there instead of
        // giving -1.
        QCOMPARE(DDiscover_DeviceIsExist(nullptr), 0);
        QCOMPARE(DDiscover_DeviceIsExist("A00000001"), 1);
        QCOMPARE(DDiscover_GetDevInfo(0, &info), 0);
        QCOMPARE(QByteArray(info.szShortSerial), QByteArray("A00000001"));
    }

    void modifyIsReadBackAtOnce()
    {
        session(0);
        feed("A00000001", 1);
        g_heard.clear();
        DISCOVER_NET_INFO net;
        net.strIPv4 = "127.0.0.50";
        net.strMask = "255.255.0.0";
        net.strGateway = "127.0.0.254";
        net.strIPv6 = "fd00::50";
        net.strIPv6Gateway = "fd00::fe";
        // The sum is 106305; less 65536 that leaves 40769, which is 0x8000 + 8001 as compared
        // below.
        net.nPort = 0x18000 + 8001; // only the low 16 bits travel
        net.nHttpPort = 8080;
        net.nIPv6Prefix = 48;
        net.nDhcp = 1;
        QCOMPARE(DDiscover_ModifyNetInfo(0, "A00000001", "pw-123", &net), 0);
        // No new record was fed, so the update event and the values read back below come from the
        // modify call itself.
        QCOMPARE(g_heard.texts(), QStringList{"0:2:A00000001"});
        // The engine is addressed by the MAC from the stored record, not by the serial the caller
        // gave.
        QCOMPARE(QByteArray::fromStdString(g_engine.lastMac), QByteArray("02:00:00:00:00:09"));
        QCOMPARE(g_engine.lastBlock.wPort, uint16_t(8001 + 0x8000));
        QCOMPARE(g_engine.lastBlock.byDhcp, uint8_t(1)); // the caller's DHCP state travels
        QCOMPARE(QByteArray(g_engine.lastBlock.szIPv6), QByteArray("fd00::50"));

        DISCOVER_DEVICE_INFO info;
        QCOMPARE(DDiscover_GetDevInfoBySerial("A00000001", &info), 0);
        QCOMPARE(QByteArray(info.szIPv4), QByteArray("127.0.0.50"));
        QCOMPARE(QByteArray(info.szMask), QByteArray("255.255.0.0"));
        QCOMPARE(QByteArray(info.szGateway), QByteArray("127.0.0.254"));
        QCOMPARE(QByteArray(info.szIPv6Gateway), QByteArray("fd00::fe"));
        // The stored port is the cut value the engine received, although this field is 32 bits
        // wide.
        QCOMPARE(info.dwPort, uint32_t(8001 + 0x8000));
        QCOMPARE(info.wHttpPort, uint16_t(8080));
        QCOMPARE(info.byIPv6Prefix, uint8_t(48));
        QCOMPARE(info.byDhcp, uint8_t(1));
    }

    // The last column tells where a request ended: 0 means it was refused before the engine was
    // called, 1 that the engine decided.
    void modifyFailures_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QString>("ipv4");
        QTest::addColumn<QString>("ipv6");
        QTest::addColumn<int>("engineResult");
        QTest::addColumn<int>("engineError");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("engineCalls");
        QTest::newRow("unknown serial") << QByteArray("Z99999999") << "127.0.0.50" << "" << 1 << 0 << -1 << 0;
        // Engine result 0 means failure, and its last error becomes the return value. In the next
        // row that error is 0, which would read as success, so -2 is returned instead.
        QTest::newRow("engine code") << QByteArray("A00000001") << "127.0.0.50" << "" << 0 << 2011 << 2011 << 1;
        QTest::newRow("engine without code") << QByteArray("A00000001") << "127.0.0.50" << "" << 0 << 0 << -2 << 1;
        // Fifteen characters and the terminator fill 16 bytes. The next row has one character more
        // and is refused instead of being cut.
        QTest::newRow("IPv4 of 15 bytes") << QByteArray("A00000001") << "127.000.000.050" << "" << 1 << 0 << 0 << 1;
        QTest::newRow("IPv4 of 16 bytes") << QByteArray("A00000001") << "127.000.000.0501" << "" << 1 << 0 << -1 << 0;
        QTest::newRow("IPv6 of 46 bytes") << QByteArray("A00000001") << "127.0.0.50" << QString(46, 'a') << 1 << 0
                                          << -1 << 0;
    }

    void modifyFailures()
    {
        QFETCH(QByteArray, serial);
        QFETCH(QString, ipv4);
        QFETCH(QString, ipv6);
        QFETCH(int, engineResult);
        QFETCH(int, engineError);
        QFETCH(int, result);
        QFETCH(int, engineCalls);
        session(0);
        feed("A00000001", 1);
        g_heard.clear();
        g_engine.modifyResult = engineResult;
        g_engine.lastError = engineError;
        DISCOVER_NET_INFO net;
        net.strIPv4 = ipv4;
        net.strIPv6 = ipv6;
        QCOMPARE(DDiscover_ModifyNetInfo(0, serial.constData(), "pw", &net), result);
        QCOMPARE(g_engine.modifies, engineCalls);
        // Sessions hear of a change when it succeeded and get no event for a failure.
        QCOMPARE(g_heard.texts().size(), result == 0 ? 1 : 0);
        DISCOVER_DEVICE_INFO info;
        QCOMPARE(DDiscover_GetDevInfoBySerial("A00000001", &info), 0);
        // After a failure the device still has the address it was fed with. The unknown serial row
        // checks this too, since it looks at the known device.
        QCOMPARE(QByteArray(info.szIPv4), result == 0 ? ipv4.toLatin1() : QByteArray("127.0.0.2"));
    }

    void logTextTooLongIsItsFormat()
    {
        std::vector<char> buffer(5120);
        // The count includes the newline that is added to the text: three characters and one make
        // 4.
        QCOMPARE(DiscoverFormat(buffer.data(), "n=%d", 5), 4);
        QCOMPARE(QByteArray(buffer.data()), QByteArray("n=5\n"));
        // 5117 characters and the newline give 5118, the longest result tried here. One character
        // more, inside the angle brackets, is too long: the buffer then receives the bare format,
        // four characters and no newline.
        const std::string fits(5117, 'x'), tooLong(5118, 'x');
        QCOMPARE(DiscoverFormat(buffer.data(), "%s", fits.c_str()), 5118);
        QCOMPARE(buffer[5117], '\n');
        QCOMPARE(DiscoverFormat(buffer.data(), "<%s>", tooLong.c_str()), 4);
        QCOMPARE(QByteArray(buffer.data()), QByteArray("<%s>"));
    }

    void logLinesStayOffTheTerminal()
    {
        // The start line of every session goes to the log, not to the
        // terminal the client was started from.
        QTemporaryFile captured;
        QVERIFY(captured.open());
        // Flushed before the switch, so text still buffered from earlier does not land in the
        // capture file.
        std::fflush(stderr);
        const int saved = dup(2);
        QVERIFY(saved >= 0 && dup2(captured.handle(), 2) == 2);
        DiscoverLog("[%d] NS   INFO \t<%s>\t<%d>,start ndqp sucess, code:%d", 1, "CNDQPDso::Start_V30", 30, 1);
        DiscoverDebugOutput(" CNDQPDso::GetLastError  0");
        // Flushed again while descriptor 2 still points to the file, so buffered output would be
        // caught.
        std::fflush(stderr);
        // The terminal is put back before the check, so that a failure message can reach it.
        dup2(saved, 2);
        close(saved);
        QCOMPARE(QFile(captured.fileName()).size(), qint64(0));
    }
};

// The tests need no widgets, so the program runs with a core application and no display.
QTEST_GUILESS_MAIN(TestLanDiscover)
#include "tst_lan_discover.moc"
