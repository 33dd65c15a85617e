// The alarm list's own requests as the simulator's journal records them:
// bodies, headers and addresses of mark-read, mark-all-read and delete, and
// what each answer leads to.

#include "alarmviewfixture.h"
#include "listctrl.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

// Each row drives a real CListCtrl against the simulator process and then looks at two sides: the
// request the journal recorded and the signals the list emitted. The session is set through a
// static call on CAlarmMsgWnd, so it is shared by the lists; init() puts it back before each row,
// which lets addressAndToken() change it freely. Tests ask for entry 1 of a path, so they count on
// the reset leaving no entries from an earlier row.
class TestAlarmViewRequests : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(alarmview::Start(m_sim), qPrintable(m_sim.errorString())); }
    void init();
    void cleanupTestCase() { QVERIFY(m_sim.stop()); }
    void bodies_data();
    void bodies();
    void readAllRequest();
    void addressAndToken();
    void answers_data();
    void answers();
    void nothingAfterTheList();

private:
    QJsonObject Last(const QString& path, int count);
    CloudSimProcess m_sim;
};

void TestAlarmViewRequests::init()
{
    QVERIFY(alarmview::Reset(m_sim));
    CAlarmMsgWnd::UseSession(alarmview::ServerUrl(m_sim).toStdString(), "tk-1", "at-1", "tat-1", alarmview::AesKey());
}

// The journal entry number count of path, once it is there.
QJsonObject TestAlarmViewRequests::Last(const QString& path, int count)
{
    QList<QJsonObject> found;
    // Polls, because the request leaves the list asynchronously: qWaitFor keeps the event loop
    // running between looks.
    const bool made = QTest::qWaitFor(
        [&] {
            // The whole journal is read again at each poll; without the clear, one entry seen
            // twice would count as two.
            found.clear();
            for (const QJsonValue& v : m_sim.requests())
                if (v.toObject().value("path").toString() == path)
                    found << v.toObject();
            return found.size() >= count;
        },
        5000);
    // A timeout gives an empty object, so callers check isEmpty() before they read fields from it.
    if (!made) {
        qWarning().noquote() << path << "was asked" << found.size() << "times in 5 s, not" << count;
        return QJsonObject();
    }
    // count starts at 1: 1 gives found.at(0).
    return found.at(count - 1);
}

void TestAlarmViewRequests::bodies_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qulonglong>("id");
    QTest::addColumn<QString>("body");
    QTest::newRow("read 12345") << "/api/msg/update/read" << qulonglong(12345) << R"({"id":12345})";
    QTest::newRow("delete 12345") << "/api/msg/delete" << qulonglong(12345) << R"({"id":12345})";
    // ~0 is 2^64 - 1. A signed id would print as -1, and a double, exact only up to 2^53, would
    // round it, so these rows show that the id reaches the body as an unsigned integer.
    QTest::newRow("read, all 64 bits") << "/api/msg/update/read" << ~qulonglong(0) << R"({"id":18446744073709551615})";
    QTest::newRow("delete, all 64 bits") << "/api/msg/delete" << ~qulonglong(0) << R"({"id":18446744073709551615})";
}

void TestAlarmViewRequests::bodies()
{
    QFETCH(QString, path);
    QFETCH(qulonglong, id);
    CListCtrl list;
    if (path.endsWith("delete"))
        list.DeleteMsg(id);
    else
        list.SetMsgRead(id);
    const QJsonObject r = Last(path, 1);
    QVERIFY(!r.isEmpty());
    // QTEST compares with the current row's "body" column, as text, so spacing in the JSON counts
    // too.
    QTEST(r.value("body").toString(), "body");
    QCOMPARE(r.value("method").toString(), QString("POST"));
    const QJsonObject headers = r.value("headers").toObject();
    QCOMPARE(headers.value("userType").toString(), QString("enterprise"));
    QCOMPARE(headers.value("Content-Type").toString(), QString("application/json"));
    QCOMPARE(headers.value("Authorization").toString(), QString("Bearer tk-1"));
}

void TestAlarmViewRequests::readAllRequest()
{
    CListCtrl list;
    list.SetAllMsgRead();
    const QJsonObject r = Last("/api/msg/update/read/all", 1);
    QVERIFY(!r.isEmpty());
    // The request has no body but still names a JSON content type and states a length of 0.
    QCOMPARE(r.value("body").toString(), QString());
    const QJsonObject headers = r.value("headers").toObject();
    QCOMPARE(headers.value("Content-Type").toString(), QString("application/json"));
    QCOMPARE(headers.value("Content-Length").toString(), QString("0"));
    // The store changed: nothing unread any more.
    QTRY_COMPARE(m_sim.post("/__admin/alarms", "{}").json().value("data").toObject().value("unread").toInt(), 0);
}

void TestAlarmViewRequests::addressAndToken()
{
    // A server address ending in "/" gives "//api" (the simulator's server
    // folds the two slashes): the address is used as given and still answered.
    CAlarmMsgWnd::UseSession((alarmview::ServerUrl(m_sim) + "/").toStdString(), "tk-1", "at-1", "tat-1",
                             alarmview::AesKey());
    {
        CListCtrl list;
        // Created before the request, since a spy records only what is emitted after it is
        // connected.
        QSignalSpy done(&list, &CListCtrl::sigListSetAllRead);
        list.SetAllMsgRead();
        QVERIFY(done.wait(5000));
    }
    // An empty token still sends "Bearer ".
    CAlarmMsgWnd::UseSession(alarmview::ServerUrl(m_sim).toStdString(), "", "at-1", "tat-1", alarmview::AesKey());
    CListCtrl list;
    QSignalSpy loss(&list, &CListCtrl::sigTokenLoss);
    list.SetMsgRead(5);
    // Last() compares the whole path, so the earlier ".../read/all" request is not counted and
    // this is entry 1.
    const QJsonObject r = Last("/api/msg/update/read", 1);
    QVERIFY(!r.isEmpty());
    // Trimmed so that the check holds whether or not the blank after "Bearer" survives the
    // header's parsing.
    QCOMPARE(r.value("headers").toObject().value("Authorization").toString().trimmed(), QString("Bearer"));
}

void TestAlarmViewRequests::answers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<int>("setAllRead");
    QTest::addColumn<int>("tokenLoss");
    QTest::addColumn<int>("reload");
    // The last three columns are how often each signal must fire. In these rows a 401 leads to a
    // token loss and no reload, while other refusals of read-all and delete lead to one reload.
    QTest::newRow("read all ok") << "all" << QJsonObject() << 1 << 0 << 0;
    QTest::newRow("read all 401") << "all" << QJsonObject{{"httpStatus", 401}} << 0 << 1 << 0;
    QTest::newRow("read all 500") << "all" << QJsonObject{{"httpStatus", 500}} << 0 << 0 << 1;
    QTest::newRow("read all other code") << "all" << QJsonObject{{"code", "10001"}} << 0 << 0 << 1;
    QTest::newRow("delete ok") << "delete" << QJsonObject() << 0 << 0 << 0;
    QTest::newRow("delete refused") << "delete" << QJsonObject{{"code", "10001"}} << 0 << 0 << 1;
    QTest::newRow("delete 401") << "delete" << QJsonObject{{"httpStatus", 401}} << 0 << 1 << 0;
    QTest::newRow("read refused: logged only") << "read" << QJsonObject{{"httpStatus", 500}} << 0 << 0 << 0;
}

void TestAlarmViewRequests::answers()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, rule);
    const QString path = kind == "all" ? "/api/msg/update/read/all"
        : kind == "delete"             ? "/api/msg/delete"
                                       : "/api/msg/update/read";
    // An empty rule means the simulator's normal answer; otherwise the failure must be in place
    // before the list sends anything.
    if (!rule.isEmpty()) {
        rule.insert("path", path);
        rule.insert("times", 1);
        QVERIFY(m_sim.fail(rule));
    }
    CListCtrl list;
    QSignalSpy setAll(&list, &CListCtrl::sigListSetAllRead);
    QSignalSpy loss(&list, &CListCtrl::sigTokenLoss);
    QSignalSpy reload(&list, &CListCtrl::sigReloadPage);
    QElapsedTimer clock;
    clock.start();
    if (kind == "all")
        list.SetAllMsgRead();
    else if (kind == "delete")
        list.DeleteMsg(100001);
    else
        list.SetMsgRead(100001);
    QVERIFY(!Last(path, 1).isEmpty());
    // A count of 0 cannot be waited for, so a fixed time passes. It has to outlast the roughly 500
    // ms between a read-all answer and its signal.
    QTest::qWait(900);
    QTEST(int(setAll.count()), "setAllRead");
    QTEST(int(loss.count()), "tokenLoss");
    QTEST(int(reload.count()), "reload");
}

// The success answer is handled, then the list goes: no late signal.
void TestAlarmViewRequests::nothingAfterTheList()
{
    auto* list = new CListCtrl;
    int fired = 0;
    // Declared after fired, so it is destroyed first and the connection ends before the counter
    // goes.
    QObject context;
    connect(list, &CListCtrl::sigListSetAllRead, &context, [&fired] { ++fired; });
    QElapsedTimer clock;
    clock.start();
    list->SetAllMsgRead();
    QVERIFY(!Last("/api/msg/update/read/all", 1).isEmpty());
    // The journal shows only that the request arrived. 150 ms leaves time for the answer to be
    // handled, yet ends before the 500 ms delay, so the delete falls between answer and signal.
    QTest::qWait(150);
    delete list;
    // 150 + 800 = 950 ms after the request was seen, a signal still pending from the deleted list
    // would have come.
    QTest::qWait(800);
    QCOMPARE(fired, 0);
    // With the list alive: once, about 500 ms after the answer.
    auto* alive = new CListCtrl;
    QSignalSpy once(alive, &CListCtrl::sigListSetAllRead);
    clock.restart();
    alive->SetAllMsgRead();
    QVERIFY(once.wait(3000));
    QVERIFY(clock.elapsed() >= 500);
    // wait() returns at the first signal; a repeat after another 500 ms would fall into these 600.
    QTest::qWait(600);
    QCOMPARE(once.count(), 1);
    delete alive;
}

QTEST_MAIN(TestAlarmViewRequests)
#include "tst_alarmview_requests.moc"
