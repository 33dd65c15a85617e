// The discovery library with its real engine against the simulator's LAN.
#include "cloudsimprocess.h"
#include "tavlodevicediscover.h"

#include <QJsonObject>
#include <QTest>

#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>
#include <mutex>

namespace {

// onEvent appends to the list while the test functions read it, so every access to events takes
// the mutex. Nothing clears the list between tests: it holds the whole run's history.
struct Heard
{
    std::mutex mutex;
    // The serial here is the nine-digit form the library reports, not the full one. The tests
    // expect status 0 for an arrival, 2 for a change and 1 for a departure.
    QStringList events; // "<status>:<serial>"
} g_heard;

// Status 0 with serial "100000001" is stored as "0:100000001". A null serial is stored as an empty
// one, giving "0:".
void onEvent(int status, const char* serial, void*)
{
    std::lock_guard<std::mutex> lock(g_heard.mutex);
    // fromLatin1 copies the characters, so the list does not depend on the pointer after the
    // callback returns.
    g_heard.events << QStringLiteral("%1:%2").arg(status).arg(serial ? QString::fromLatin1(serial) : QString());
}

// True if the event came at any time since the start of the run. A test that needs a repeated
// event has to count the entries, as onlineEvents does further down.
bool heard(const QString& event)
{
    std::lock_guard<std::mutex> lock(g_heard.mutex);
    return g_heard.events.contains(event);
}

// The host number gives both the last MAC byte, in hex, and the last IPv4 octet: 141 becomes
// 02:77:00:00:00:8d and 127.0.0.141. It must stay within one byte. No port is set here, so tests
// that need it ask the simulator.
QJsonObject device(const QString& serial, int host, const QString& password, bool present = true)
{
    return QJsonObject{{"serial", serial}, {"mac", QStringLiteral("02:77:00:00:00:%1").arg(host, 2, 16, QChar('0'))},
                       {"ip", QStringLiteral("127.0.0.%1").arg(host)}, {"mask", "255.0.0.0"},
                       {"gateway", "127.0.0.1"}, {"model", "R1"}, {"ipv6", "fd00::77"}, {"ipv6Gateway", "fd00::1"},
                       {"ipv6Prefix", 64}, {"dhcp", 1}, {"httpPort", 8080}, {"password", password},
                       {"present", present}};
}

// Absent at first, with the MAC of the device on host ofHost and a password it guessed.
QJsonObject impostor(const QString& serial, int host, int ofHost)
{
    QJsonObject o = device(serial, host, "guess-1234", false);
    o.insert("mac", QStringLiteral("02:77:00:00:00:%1").arg(ofHost, 2, 16, QChar('0')));
    return o;
}

// Looks a device up by its nine-digit serial; found tells whether the library returned 0. Check
// found before trusting a zero or an empty string in the result.
DISCOVER_DEVICE_INFO record(const char* serial, bool* found)
{
    DISCOVER_DEVICE_INFO info;
    // Zeroed first, so that a field the library does not write reads as 0 or as an empty string,
    // not as stack garbage.
    std::memset(&info, 0, sizeof(info));
    *found = DDiscover_GetDevInfoBySerial(serial, &info) == 0;
    return info;
}

} // namespace

// The test functions run in the order declared and share one simulator, one engine and one
// session, so later ones build on earlier ones. badAnswersAreIgnored counts two devices before
// more join and turns QVD100000004 to normal for the tests after it; wrongPasswordIsRefused
// expects the address that changedAddressAnswers later replaces.
class TestLanNdqp : public QObject
{
    Q_OBJECT

    QScopedPointer<CloudSimProcess> m_sim;
    // Set by initTestCase, then passed to each refresh and each network change.
    int m_session = -1;

    // Asks the simulator again on each call, so the result is the device's own state and not the
    // library's record of it. Takes the full serial. An unknown serial gives an empty object,
    // whose fields read as "", 0 or an empty list.
    QJsonObject lanDevice(const QString& serial)
    {
        const QJsonArray devices = m_sim->get("/__admin/lan").json().value("data").toObject().value("devices").toArray();
        for (const QJsonValue& v : devices)
            if (v.toObject().value("serial").toString() == serial)
                return v.toObject();
        return {};
    }

    // What a device was sent besides inquiries: "<type>:<tags>".
    QStringList heardBy(const QString& serial)
    {
        // One entry per message, in the order the simulator lists them: type 5 with tags 2, 21 and
        // 22 becomes "5:2,21,22".
        QStringList out;
        for (const QJsonValue& v : lanDevice(serial).value("heard").toArray()) {
            QStringList tags;
            for (const QJsonValue& t : v.toObject().value("tags").toArray())
                tags << QString::number(t.toInt());
            out << QStringLiteral("%1:%2").arg(v.toObject().value("type").toInt()).arg(tags.join(','));
        }
        return out;
    }

    // Anything but status 200 is false. Callers wrap it in QVERIFY, so a step the simulator
    // refuses fails at once and not later as a timeout.
    bool admin(const QString& route, const QJsonObject& body)
    {
        return m_sim->post("/__admin/lan/" + route, QJsonDocument(body).toJson()).status == 200;
    }

private slots:
    // The order matters: the simulator must run before it can name its targets, and both the
    // targets and the bad modes must be in place before the engine starts. A failure here keeps
    // the other test functions from running.
    void initTestCase()
    {
        QJsonObject data = CloudSimProcess::demoData();
        QVERIFY(!data.isEmpty());
        // Only the devices left at present = true answer from the start; the others wait for an
        // "arrive". QVG100000007 claims the MAC of host 162, which no device in this list has, so
        // it is alone with that claim. QVK100000010 and QVM100000012 claim the MACs of
        // QVJ100000009 and QVL100000011.
        data.insert("lan", QJsonArray{device("QVA100000001XY", 141, "pw-one"), device("QVB100000002", 142, "pw-two"),
                                      device("QVC100000003", 143, "pw-three", false),
                                      device("QVD100000004", 144, "pw-four"), device("QVE100000005", 145, "pw-five"),
                                      device("QVF100000006", 146, "pw-six"),
                                      // Impostors: another's MAC, a password of their own.
                                      impostor("QVG100000007", 161, 162), device("QVJ100000009", 163, "Admin@123", false),
                                      impostor("QVK100000010", 164, 163), device("QVL100000011", 165, "Admin@123", false),
                                      impostor("QVM100000012", 166, 165)});
        m_sim.reset(new CloudSimProcess(data));
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));

        const QString targets = m_sim->get("/__admin/lan").json().value("data").toObject().value("targets").toString();
        QVERIFY(!targets.isEmpty());
        // The targets are known only once the simulator has started, so they cannot be set any
        // earlier.
        qputenv("NDQP_TARGETS", targets.toLatin1());
        qputenv("NDQP_INTERVAL_MS", "500");
        // The bad answers start before the engine: they must never get in.
        QVERIFY(admin("mode", {{"serial", "QVD100000004"}, {"mode", "malformed"}}));
        QVERIFY(admin("mode", {{"serial", "QVE100000005"}, {"mode", "spoofed"}}));
        QVERIFY(admin("mode", {{"serial", "QVF100000006"}, {"mode", "oversized"}}));

        QCOMPARE(DDiscover_InitServer(), 0);
        // The refresh below takes the session's number, so the session is made first. From here on
        // onEvent can be called.
        m_session = DDiscover_CreateSession(onEvent, this);
        QCOMPARE(DDiscover_RefreshServer(m_session), 0);
    }

    // The server is stopped before the session is destroyed. The count is read after both, to show
    // that no device record outlives the engine.
    void cleanupTestCase()
    {
        DDiscover_UnInitServer();
        DDiscover_DestroySession(m_session);
        QCOMPARE(DDiscover_GetDevCount(), 0);
    }

    void presentDevicesArrive()
    {
        // The 10 seconds are only an upper limit: the macro polls while events are processed and
        // goes on as soon as both arrivals are in.
        QTRY_VERIFY_WITH_TIMEOUT(heard("0:100000001") && heard("0:100000002"), 10000);
        bool found = false;
        const DISCOVER_DEVICE_INFO info = record("100000001", &found);
        QVERIFY(found);
        // Lookup and events use the nine digits, while the record carries the full serial with its
        // letters at both ends.
        QCOMPARE(QByteArray(info.szSerial), QByteArray("QVA100000001XY"));
        QCOMPARE(QByteArray(info.szIPv4), QByteArray("127.0.0.141"));
        QCOMPARE(QByteArray(info.szModel), QByteArray("R1"));
        // device() sets no port, so the expected value is read back from the simulator.
        QCOMPARE(int(info.dwPort), lanDevice("QVA100000001XY").value("port").toInt());
        QCOMPARE(int(info.wHttpPort), 8080);
        QCOMPARE(int(info.byIPv6Prefix), 64);
        QCOMPARE(int(info.byDhcp), 1);
        // QVC100000003 starts absent and must stay unknown until arriveChangeLeave brings it in.
        QCOMPARE(DDiscover_DeviceIsExist("100000003"), 0);
    }

    void badAnswersAreIgnored()
    {
        // Several rounds went by: none of the bad answers got in.
        QTest::qWait(2000);
        // The first three are the devices set to bad modes in initTestCase; 777777777 is the
        // serial of no device in the list. The serial is also the failure message, so a failing
        // run names the one that got in.
        for (const char* serial : {"100000004", "100000005", "100000006", "777777777"})
            QVERIFY2(!DDiscover_DeviceIsExist(serial), serial);
        // Just QVA100000001XY and QVB100000002. This count holds only here, since two more devices
        // join right below.
        QCOMPARE(DDiscover_GetDevCount(), 2);
        // The same devices answering properly are taken.
        QVERIFY(admin("mode", {{"serial", "QVD100000004"}, {"mode", "normal"}}));
        QVERIFY(admin("mode", {{"serial", "QVE100000005"}, {"mode", "normal"}}));
        QTRY_VERIFY_WITH_TIMEOUT(DDiscover_DeviceIsExist("100000004") && DDiscover_DeviceIsExist("100000005"), 10000);
    }

    // One device goes through all three statuses. Each event is awaited before the next step is
    // requested, so that arrival, change and departure are seen separately.
    void arriveChangeLeave()
    {
        QVERIFY(admin("arrive", {{"serial", "QVC100000003"}}));
        QTRY_VERIFY_WITH_TIMEOUT(heard("0:100000003"), 10000);
        QVERIFY(admin("change", {{"serial", "QVC100000003"}, {"model", "X7R"}}));
        QTRY_VERIFY_WITH_TIMEOUT(heard("2:100000003"), 10000);
        bool found = false;
        // The event carries only a status and a serial, so the new model has to be read from the
        // record.
        QCOMPARE(QByteArray(record("100000003", &found).szModel), QByteArray("X7R"));
        QVERIFY(admin("leave", {{"serial", "QVC100000003"}}));
        QTRY_VERIFY_WITH_TIMEOUT(heard("1:100000003"), 10000);
        QCOMPARE(DDiscover_DeviceIsExist("100000003"), 0);
        // The departure of one device must not take another's record with it.
        QVERIFY(DDiscover_DeviceIsExist("100000001"));
    }

    // An impostor answers for a real device's MAC. Before any network change
    // the device must prove that it knows the password, so the impostor hears
    // at most the ask (our nonce and the MAC); a MAC answered from two
    // addresses is a conflict on both records, and no change goes to either
    // until one of them is gone.
    void impostorGetsNothingOfThePassword_data()
    {
        QTest::addColumn<QString>("first");   // answers first
        QTest::addColumn<QString>("second");  // answers later for the same MAC; empty: none does
        QTest::addColumn<QString>("real");    // which of them knows the password; empty: neither
        QTest::addColumn<QString>("newIp");
        // Each row has devices of its own, so the messages and addresses left by one row cannot
        // affect the checks of the next.
        QTest::newRow("one device claims the MAC, a hostile one")
            << "QVG100000007" << QString() << QString() << "127.0.0.171";
        QTest::newRow("two devices claim one MAC, the first one hostile")
            << "QVK100000010" << "QVJ100000009" << "QVJ100000009" << "127.0.0.173";
        QTest::newRow("two devices claim one MAC, the first one real")
            << "QVL100000011" << "QVM100000012" << "QVL100000011" << "127.0.0.175";
    }

    void impostorGetsNothingOfThePassword()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, real);
        QFETCH(QString, newIp);
        // With real empty the comparison fails and hostile is first, the only device of that row.
        // When real is second, hostile is first; when real is first, hostile is second.
        const QString hostile = real == first ? second : first;
        // "QVK100000010" becomes "100000010". This works because the serials in these rows end
        // with their nine digits; one with trailing letters, such as QVA100000001XY, would be cut
        // wrongly.
        const QString hostileShort = hostile.right(9);
        DISCOVER_NET_INFO net;
        net.strIPv4 = newIp;
        net.strMask = "255.0.0.0";
        net.strGateway = "127.0.0.1";
        bool found = false;
        QVERIFY(admin("arrive", {{"serial", first}}));
        QTRY_VERIFY_WITH_TIMEOUT(DDiscover_DeviceIsExist(qPrintable(first.right(9))), 10000);

        if (second.isEmpty()) {
            // Its proof does not check out: nothing is sent after the ask.
            QCOMPARE(DDiscover_ModifyNetInfo(m_session, qPrintable(hostileShort), "Admin@123", &net), 2003);
            // The ask is the only entry. A change sent afterwards would show as a second entry of
            // type 5, as it does for the real device at the end of this function.
            QCOMPARE(heardBy(hostile), QStringList({"3:2"}));
            // A single device claiming a MAC is no conflict, even if it cannot prove itself.
            QCOMPARE(int(record(qPrintable(hostileShort), &found).byMacConflict), 0);
            QVERIFY(found);
            return;
        }

        // Counts entries instead of calling heard(), because the first device has arrived already
        // and the conflict is reported as one more status 0 event for it.
        auto onlineEvents = [](const QString& serial) {
            std::lock_guard<std::mutex> lock(g_heard.mutex);
            return g_heard.events.count("0:" + serial);
        };
        const QString realShort = real.right(9);
        // Taken before the second device arrives, so that the event caused by the conflict is not
        // part of the starting count.
        const int firstOnline = onlineEvents(first.right(9));
        QVERIFY(admin("arrive", {{"serial", second}}));
        // Both records show the conflict, and the user's session was told of both.
        QTRY_VERIFY_WITH_TIMEOUT(record(qPrintable(realShort), &found).byMacConflict == 1
                                     && record(qPrintable(hostileShort), &found).byMacConflict == 1,
                                 10000);
        QTRY_VERIFY(onlineEvents(first.right(9)) > firstOnline && onlineEvents(second.right(9)) > 0);
        // The password is right and the device is the real one, yet the conflict alone refuses the
        // change. The two empty lists below show that not even the ask was sent.
        QCOMPARE(DDiscover_ModifyNetInfo(m_session, qPrintable(realShort), "Admin@123", &net), 2008);
        QCOMPARE(heardBy(hostile), QStringList());
        QCOMPARE(heardBy(real), QStringList());

        // The impostor goes quiet: its claim ends, the conflict with it, and
        // the change goes to the real device, which proved itself first.
        QVERIFY(admin("leave", {{"serial", hostile}}));
        // A conflict flag of 0 could also come from a failed lookup of a zeroed record, so found
        // is required too.
        QTRY_VERIFY_WITH_TIMEOUT(record(qPrintable(realShort), &found).byMacConflict == 0 && found, 10000);
        QCOMPARE(DDiscover_ModifyNetInfo(m_session, qPrintable(realShort), "Admin@123", &net), 0);
        QCOMPARE(lanDevice(real).value("ip").toString(), newIp);
        // The ask comes first and the change only after it; nothing else was sent.
        QCOMPARE(heardBy(real), QStringList({"3:2", "5:2,21,22"}));
        QCOMPARE(heardBy(hostile), QStringList());
    }

    // Expects the code 2003, the same as for the impostor without a valid proof. The address is
    // checked in the library's record and in the simulator, since a refused change must touch
    // neither.
    void wrongPasswordIsRefused()
    {
        DISCOVER_NET_INFO net;
        net.strIPv4 = "127.0.0.151";
        net.strMask = "255.0.0.0";
        net.strGateway = "127.0.0.1";
        QCOMPARE(DDiscover_ModifyNetInfo(m_session, "100000002", "not-the-password", &net), 2003);
        bool found = false;
        QCOMPARE(QByteArray(record("100000002", &found).szIPv4), QByteArray("127.0.0.142"));
        QCOMPARE(lanDevice("QVB100000002").value("ip").toString(), QStringLiteral("127.0.0.142"));
    }

    // The call blocks until it gives up on the device. QVD100000004 is known to the library by now
    // because badAnswersAreIgnored set it to answer properly.
    void silentDeviceTimesOut()
    {
        QVERIFY(admin("mode", {{"serial", "QVD100000004"}, {"mode", "mute-modify"}}));
        DISCOVER_NET_INFO net;
        net.strIPv4 = "127.0.0.154";
        net.strMask = "255.0.0.0";
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(DDiscover_ModifyNetInfo(m_session, "100000004", "pw-four", &net), 2011);
        // A lower bound: a call that failed at once, without waiting for the answer, would not
        // pass. The timer is started just before the call for this.
        QVERIFY(timer.elapsed() >= 4900);
        QVERIFY(admin("mode", {{"serial", "QVD100000004"}, {"mode", "normal"}}));
    }

    // A success the device cannot prove (no proof, or one made without the
    // password) is a failure, and the record stays as it was.
    void unprovenSuccessIsFailure_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("no proof") << QStringLiteral("no-proof");
        QTest::newRow("wrong proof") << QStringLiteral("wrong-proof");
    }

    void unprovenSuccessIsFailure()
    {
        QFETCH(QString, mode);
        QVERIFY(admin("mode", {{"serial", "QVD100000004"}, {"mode", mode}}));
        DISCOVER_NET_INFO net;
        net.strIPv4 = "127.0.0.156";
        net.strMask = "255.0.0.0";
        net.strGateway = "127.0.0.1";
        QCOMPARE(DDiscover_ModifyNetInfo(m_session, "100000004", "pw-four", &net), 2007);
        bool found = false;
        QCOMPARE(QByteArray(record("100000004", &found).szIPv4), QByteArray("127.0.0.144"));
        QVERIFY(found);
        // Puts the device back to normal answers, so that the next row starts from the same state.
        QVERIFY(admin("mode", {{"serial", "QVD100000004"}, {"mode", "normal"}}));
    }

    // The device takes the block (ports and IPv6 as sent, DHCP off) and then
    // answers from its new address.
    void changedAddressAnswers()
    {
        bool found = false;
        // Read before the change because the block is sent whole: the IPv6 values and ports are
        // copied from here so that they come out unchanged, while address and mask get new values.
        const DISCOVER_DEVICE_INFO before = record("100000002", &found);
        QVERIFY(found);
        DISCOVER_NET_INFO net;
        net.strIPv4 = "127.0.0.152";
        net.strMask = "255.255.0.0";
        net.strGateway = "127.0.0.1";
        net.strIPv6 = QString::fromLatin1(before.szIPv6);
        net.strIPv6Gateway = QString::fromLatin1(before.szIPv6Gateway);
        net.nIPv6Prefix = before.byIPv6Prefix;
        net.nPort = int(before.dwPort);
        net.nHttpPort = before.wHttpPort;
        QCOMPARE(DDiscover_ModifyNetInfo(m_session, "100000002", "pw-two", &net), 0);
        const QJsonObject sim = lanDevice("QVB100000002");
        QCOMPARE(sim.value("ip").toString(), QStringLiteral("127.0.0.152"));
        QCOMPARE(sim.value("mask").toString(), QStringLiteral("255.255.0.0"));
        QCOMPARE(sim.value("port").toInt(), int(before.dwPort));
        QCOMPARE(sim.value("httpPort").toInt(), 8080);
        QCOMPARE(sim.value("ipv6").toString(), QStringLiteral("fd00::77"));
        // device() starts it with DHCP at 1 and nothing here sets DHCP in the block, so the 0
        // results from the change itself.
        QCOMPARE(sim.value("dhcp").toInt(), 0);

        // A refresh forgets it; it answers again from 127.0.0.152.
        QCOMPARE(DDiscover_RefreshServer(m_session), 0);
        // Waits for the record and not for the event: "0:100000002" has been in the list since the
        // first arrival, so heard() would be true at once.
        QTRY_VERIFY_WITH_TIMEOUT(DDiscover_DeviceIsExist("100000002"), 10000);
        QCOMPARE(QByteArray(record("100000002", &found).szIPv4), QByteArray("127.0.0.152"));
        QCOMPARE(QByteArray(record("100000002", &found).szMask), QByteArray("255.255.0.0"));
        QCOMPARE(int(record("100000002", &found).byDhcp), 0);
    }
};

// Runs with an event loop but without a GUI, so the test needs no display. The moc include below
// is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestLanNdqp)
#include "tst_lan_ndqp.moc"
