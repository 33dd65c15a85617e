// The alarm module against the simulator: its construction string, first
// requests, permission gate, paging, unread count, pushed alarms, token
// refresh on 401, batch delete and the host operations.

#include "alarmmsgwnd.h"
#include "testpaths.h"
#include "alertdesk.h"
#include "listctrl.h"
#include "moduleglobals.h"
#include "screenwin.h"
#include "tcpconnect.h"
#include "cloudsimprocess.h"
#include "windowmessages.h"
#include "winmsg.h"

#include <QAbstractNativeEventFilter>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

struct HostMsg
{
    UINT message;
    qintptr wParam;
    qintptr lParam;
};

// The window messages that reach the stand-in host window.
class HostMessages : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override
    {
        const MSG* msg = static_cast<const MSG*>(message);
        if (type == "windows_generic_MSG" && msg->hwnd == host)
            received.append({msg->message, qintptr(msg->wParam), qintptr(msg->lParam)});
        return false;
    }
    QList<HostMsg> of(UINT message) const
    {
        QList<HostMsg> out;
        for (const HostMsg& m : received)
            if (m.message == message)
                out << m;
        return out;
    }
    HWND host = 0;
    QList<HostMsg> received;
};

} // namespace

class TestAlarmAlertDesk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void construction_data();
    void construction();
    void firstRequests();
    void permissionGate();
    void refusedPageStays();
    void paging();
    void lateListReply();
    void failedPage_data();
    void failedPage();
    void newerPageWhileCardsAreMade();
    void cardsReachTheListReady();
    void unreadAndPushed();
    void unreadCountsTheListsMessages();
    void readAll();
    void filterResult();
    void refreshOn401_data();
    void refreshOn401();
    void refreshBusyAndFailure();
    void panelRequestAskedAgainAfterTheDesksRefresh();
    void deleteDelays_data();
    void deleteDelays();
    void batchDelete();
    void selectAllBeyondHundred();
    void hideAndShow();
    void showLeavesClipFullScreen();
    void pushedStorm();
    void pushedAlarmHeadsTheList();
    void screenshots();

private:
    AlertDesk* Make(const QString& extra = QString(), bool withHost = true);
    QString CmdLine(const QString& extra) const;
    void SetMenus(const QList<int>& ids);
    QList<QJsonObject> Requests(const QString& path);
    QJsonObject Body(const QJsonObject& request) { return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object(); }
    template<typename T>
    T* child(const char* name) { return m_desk->findChild<T*>(QString::fromLatin1(name)); }
    bool WaitList(); // the list settles on a page other than the loading page
    int PlainRow();  // the first row of a message without encryption (pressing an encrypted one asks for its code)
    bool NextPageWhileBuilding(); // "next page", then turns of the loop until its cards are being made, one a turn
    int ServiceTotal(const QJsonObject& body); // the total the simulator answers to that list query (-1 none)

    CloudSimProcess m_sim;
    std::unique_ptr<QWidget> m_host;
    HostMessages m_messages;
    std::unique_ptr<AlertDesk> m_desk;
};

bool TestAlarmAlertDesk::NextPageWhileBuilding()
{
    m_desk->setCardSliceMs(0); // one card per turn of the event loop
    child<QPushButton>("CutForm_nextPageBtn")->click();
    QElapsedTimer clock;
    clock.start();
    while (!m_desk->IsBuildingCards() && clock.elapsed() < 10000)
        QCoreApplication::processEvents();
    return m_desk->IsBuildingCards();
}

int TestAlarmAlertDesk::PlainRow()
{
    CListCtrl* list = m_desk->ListCtrl();
    for (int row = 0; row < list->count(); ++row)
        if (auto* card = qobject_cast<CAlarmMsgWnd*>(list->itemWidget(list->item(row)));
            card && card->AlarmInfo().isEncrypt != "1")
            return row;
    return -1;
}

void TestAlarmAlertDesk::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // The session's tokens, issued by the simulator as a sign-in would.
    QVERIFY(!m_sim.issueTokens({{"token", "tk-1"}, {"refreshToken", "rt-1"}, {"accessToken", "at-1"},
                                {"trustAccessToken", "tat-1"}}).isEmpty());
    m_host.reset(new QWidget);
    m_host->resize(1400, 800);
    m_messages.host = HWND(m_host->winId());
    QVERIFY(WinMsg_RegisterWindow(m_messages.host));
    qApp->installNativeEventFilter(&m_messages);
}

void TestAlarmAlertDesk::init()
{
    QVERIFY(m_sim.reset());
    QVERIFY(m_sim.post("/__admin/session", R"({"reset":true})").status == 200);
    SetMenus({9});
    QVERIFY(m_sim.post("/__admin/alarms", R"({"unread":75})").status == 200);
    // The messages' codes under the key the module is given.
    QVERIFY(m_sim.post("/__admin/alarmpics", R"({"aesKey":"0123456789abcdef","mode":""})").status == 200);
    m_messages.received.clear();
}

void TestAlarmAlertDesk::cleanup()
{
    m_desk.reset();
}

void TestAlarmAlertDesk::cleanupTestCase()
{
    qApp->removeNativeEventFilter(&m_messages);
    WinMsg_UnregisterWindow(m_messages.host);
    m_host.reset();
    QVERIFY(m_sim.stop());
}

QString TestAlarmAlertDesk::CmdLine(const QString& extra) const
{
    return QStringLiteral("Token:tk-1;RefreshToken:rt-1;ServerUrl:%1;Appkey:ak;AccessToken:at-1;AesKey:0123456789abcdef;"
                          "CfgPath:/nonexistent/global_cfg.cfg;NewWnd:0;")
               .arg(m_sim.httpUrl().toString().chopped(m_sim.httpUrl().toString().endsWith('/') ? 1 : 0))
        + extra;
}

AlertDesk* TestAlarmAlertDesk::Make(const QString& extra, bool withHost)
{
    QString cmd = CmdLine(extra);
    if (withHost)
        cmd += QStringLiteral(";ParentWnd:%1").arg(quintptr(m_messages.host));
    m_desk.reset(new AlertDesk(cmd));
    m_desk->resize(1296, 721);
    // A new filter panel holds today's range; the checks here want the panel's
    // state of no time limit, as after its reset button.
    if (ScreenWin* panel = m_desk->FilterPanel())
        panel->findChild<QPushButton*>(QStringLiteral("ResetBtn"))->click();
    return m_desk.get();
}

void TestAlarmAlertDesk::SetMenus(const QList<int>& ids)
{
    QJsonArray menus;
    for (int id : ids)
        menus.append(QJsonObject{{"id", id}, {"name", QString::number(id)}, {"permission", 1}});
    QVERIFY(m_sim.post("/__admin/session", QJsonDocument(QJsonObject{{"menus", menus}}).toJson()).status == 200);
}

QList<QJsonObject> TestAlarmAlertDesk::Requests(const QString& path)
{
    QList<QJsonObject> out;
    for (const QJsonValue& v : m_sim.requests())
        if (v.toObject().value("path").toString() == path)
            out << v.toObject();
    return out;
}

bool TestAlarmAlertDesk::WaitList()
{
    auto* middle = child<QTabWidget>("CutForm_Middle");
    auto* loading = child<QWidget>("CutForm_MiddleLoadPage");
    // The page settles, its cards are made, then the list has put them in.
    return QTest::qWaitFor(
        [&] {
            return middle->currentWidget() != loading && !m_desk->IsBuildingCards() && !m_desk->ListCtrl()->IsBusy();
        },
        10000);
}

// ---- construction ----

void TestAlarmAlertDesk::construction_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("withHost");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("token");
    QTest::addColumn<qulonglong>("pushed");
    QTest::newRow("embedded") << "" << true << false << "tk-1" << ~0ull;
    QTest::newRow("ParentWnd 0 closes") << "ParentWnd:0" << false << true << "tk-1" << ~0ull;
    QTest::newRow("ParentWnd 12ab closes") << "ParentWnd:12ab" << false << true << "tk-1" << ~0ull;
    QTest::newRow("no ParentWnd closes") << "" << false << true << "tk-1" << ~0ull;
    QTest::newRow("lower-case token key") << "token:other" << true << false << "tk-1" << ~0ull;
    QTest::newRow("Token without colon") << "Token" << true << false << "tk-1" << ~0ull;
    QTest::newRow("Token empty") << "Token:" << true << false << "tk-1" << ~0ull;
    QTest::newRow("later Token wins") << "Token:tk-2" << true << false << "tk-2" << ~0ull;
    QTest::newRow("PushedMsgId -1") << "PushedMsgId:-1" << true << false << "tk-1" << ~0ull;
    QTest::newRow("PushedMsgId 42") << "PushedMsgId:42" << true << false << "tk-1" << 42ull;
}

void TestAlarmAlertDesk::construction()
{
    QFETCH(QString, extra);
    QFETCH(bool, withHost);
    QFETCH(bool, closes);
    AlertDesk* desk = Make(extra, withHost);
    desk->show();
    QCOMPARE(desk->IsEmbedded(), !closes);
    QCOMPARE(child<QWidget>("title_widget")->isHidden(), !closes);
    QTEST(desk->Token(), "token");
    QTEST(qulonglong(desk->PushMsgId()), "pushed");
    if (extra.startsWith("ParentWnd:12"))
        QCOMPARE(desk->ParentWnd(), quintptr(12));
    if (closes)
        QTRY_VERIFY(!desk->isVisible());
    else {
        QTest::qWait(50);
        QVERIFY(desk->isVisible());
    }
    // Secrets stay out of the diagnostics.
    QVERIFY(desk->Value("Token").isEmpty() && desk->Value("AesKey").isEmpty());

    // An empty string: open, with its own title bar.
    m_desk.reset(new AlertDesk(QString()));
    m_desk->show();
    QTest::qWait(50);
    QVERIFY(m_desk->isVisible());
    QVERIFY(!m_desk->IsEmbedded());
}

// ---- requests ----

void TestAlarmAlertDesk::firstRequests()
{
    // An earlier module left another server address behind: every request of
    // the new one, the first permission query too, goes to its own address.
    m_desk.reset(new AlertDesk(QStringLiteral("ServerUrl:http://127.0.0.1:9;Token:old")));
    m_desk.reset();
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    // The permission query at construction, then one after each list request.
    QTRY_COMPARE(Requests("/api/user/member/app/menu/info").size(), 3);
    // The unread count first, then page 1 of unread messages of all devices.
    const QList<QJsonObject> lists = Requests("/api/msg/list");
    QCOMPARE(lists.size(), 2);
    const QJsonObject expected{{"clientType", 4}, {"pageNo", 1}, {"pageSize", 30}, {"isRead", 0}};
    QCOMPARE(Body(lists[0]), expected);
    QCOMPARE(Body(lists[1]), expected);
    QCOMPARE(lists[0].value("headers").toObject().value("Authorization").toString(), QString("Bearer tk-1"));
    QCOMPARE(lists[0].value("headers").toObject().value("userType").toString(), QString("enterprise"));
    QVERIFY(!Requests("/api/user/member/app/menu/info").isEmpty());

    QCOMPARE(child<QListWidget>("CListCtrl")->count(), 30);
    QCOMPARE(child<QLabel>("CutForm_pageLab")->text(), QString("1/3"));
    QCOMPARE(child<QLabel>("CutForm_pageLab_Delete_2")->text(), QString("1/3"));
    QTRY_COMPARE(child<QLabel>("label_6")->text(), QString("未读消息(75)"));
    QTRY_COMPARE(m_messages.of(WM_UNREAD_MSG_NUM).size(), 1);
    QCOMPARE(m_messages.of(WM_UNREAD_MSG_NUM)[0].wParam, qintptr(3));
    QCOMPARE(m_messages.of(WM_UNREAD_MSG_NUM)[0].lParam, qintptr(75));
    QVERIFY(!child<QPushButton>("CutForm_prePageBtn")->isEnabled());
    QVERIFY(child<QPushButton>("CutForm_nextPageBtn")->isEnabled());
    QCOMPARE(desk->CurPage(), 1);
}

void TestAlarmAlertDesk::permissionGate()
{
    SetMenus({10});
    AlertDesk* desk = Make();
    // Both start requests go out; wait for the permission reply without menu 9.
    QTRY_COMPARE(Requests("/api/msg/list").size(), 2);
    QTRY_VERIFY(Requests("/api/user/member/app/menu/info").size() >= 3);
    QTest::qWait(200);
    QVERIFY(WaitList());
    // Next page: the unread count is the third pass, the page the fourth (refused).
    const int permissionsBefore = Requests("/api/user/member/app/menu/info").size();
    QMetaObject::invokeMethod(desk, "OnCutFromPageChangedFunc", Q_ARG(int, 5));
    QTRY_COMPARE(Requests("/api/msg/list").size(), 3);
    QTest::qWait(200);
    QCOMPARE(Requests("/api/msg/list").size(), 3);
    QDialog* box = nullptr;
    for (QDialog* d : desk->findChildren<QDialog*>("MsgBox"))
        if (d->isVisible())
            box = d;
    QVERIFY(box);
    QCOMPARE(box->findChild<QLabel*>("msgtext")->text(), QString("操作无权限"));
    QTRY_VERIFY(Requests("/api/user/member/app/menu/info").size() >= permissionsBefore + 2);
}

// The permission goes while the list shows page 1 of 3: "next" is refused,
// and the page shown stays the current one for the labels and the buttons.
void TestAlarmAlertDesk::refusedPageStays()
{
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    QCOMPARE(child<QLabel>("CutForm_pageLab")->text(), QString("1/3"));
    QTRY_VERIFY(desk->ListPermitted());
    SetMenus({10});
    desk->HttpGetPermisssion();
    QTRY_VERIFY(!desk->ListPermitted());
    const int lists = Requests("/api/msg/list").size();
    child<QPushButton>("CutForm_nextPageBtn")->click();
    QTRY_COMPARE(Requests("/api/msg/list").size(), lists + 1); // the unread count's free pass only
    QTest::qWait(200);
    QCOMPARE(Requests("/api/msg/list").size(), lists + 1);
    QCOMPARE(desk->CurPage(), 1);
    QCOMPARE(child<QLabel>("CutForm_pageLab")->text(), QString("1/3"));
    QVERIFY(child<QPushButton>("CutForm_nextPageBtn")->isEnabled());
    QCOMPARE(child<QTabWidget>("CutForm_Middle")->currentWidget(), child<QWidget>("CutForm_MiddleShowPage"));
    // Allowed again: "next" brings page 2.
    SetMenus({9});
    desk->HttpGetPermisssion();
    QTRY_VERIFY(desk->ListPermitted());
    child<QPushButton>("CutForm_nextPageBtn")->click();
    QVERIFY(WaitList());
    QCOMPARE(desk->CurPage(), 2);
    QCOMPARE(child<QLabel>("CutForm_pageLab")->text(), QString("2/3"));
}

void TestAlarmAlertDesk::paging()
{
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    // Last page.
    child<QPushButton>("CutForm_lastPageBtn")->click();
    QVERIFY(WaitList());
    QCOMPARE(desk->CurPage(), 3);
    QCOMPARE(child<QLabel>("CutForm_pageLab")->text(), QString("3/3"));
    QCOMPARE(child<QListWidget>("CListCtrl")->count(), 15);
    for (const char* name : {"CutForm_nextPageBtn", "CutForm_lastPageBtn", "CutForm_nextPageBtn_Delete_2",
                             "CutForm_lastPageBtn_Delete_2"})
        QVERIFY2(!child<QPushButton>(name)->isEnabled(), name);
    // Next and last on the last page send nothing.
    const int before = Requests("/api/msg/list").size();
    QMetaObject::invokeMethod(desk, "OnCutFromPageChangedFunc", Q_ARG(int, 1));
    QMetaObject::invokeMethod(desk, "OnCutFromPageChangedFunc", Q_ARG(int, 2));
    QTest::qWait(200);
    QCOMPARE(Requests("/api/msg/list").size(), before);
    // Previous: page 2 and an unread count.
    child<QPushButton>("CutForm_prePageBtn_Delete_2")->click();
    QVERIFY(WaitList());
    QTRY_COMPARE(Requests("/api/msg/list").size(), before + 2);
    const QList<QJsonObject> lists = Requests("/api/msg/list");
    QCOMPARE(Body(lists.last()).value("pageNo").toInt() + Body(lists[lists.size() - 2]).value("pageNo").toInt(), 3);
    QCOMPARE(desk->CurPage(), 2);

    // Beyond the end: 50 messages go away while page 3 is asked for; the
    // module asks for the last page with the same filter.
    child<QPushButton>("CutForm_lastPageBtn")->click();
    QVERIFY(WaitList());
    QVERIFY(m_sim.post("/__admin/alarms", R"({"unread":20})").status == 200);
    QMetaObject::invokeMethod(desk, "CutFromLoadFaildReset");
    QTRY_COMPARE(desk->CurPage(), 1);
    QVERIFY(WaitList());
    QCOMPARE(child<QListWidget>("CListCtrl")->count(), 20);
    QCOMPARE(Body(Requests("/api/msg/list").last()).value("isRead").toInt(-1), 0);
}

// A page that timed out answers while a newer page is pending: the late
// page and the late unread count are dropped, the newer ones shown.
void TestAlarmAlertDesk::lateListReply()
{
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    QTRY_COMPARE(child<QLabel>("label_6")->text(), QString("未读消息(75)"));
    QSet<quint64> page1;
    for (CAlarmMsgWnd* w : desk->ListCtrl()->GetItemWnds())
        page1.insert(w->GetMsgId());
    QCOMPARE(page1.size(), 30);
    child<QPushButton>("CutForm_nextPageBtn")->click();
    QVERIFY(WaitList());
    QCOMPARE(desk->CurPage(), 2);
    QTRY_COMPARE(m_messages.of(WM_UNREAD_MSG_NUM).size(), 2);
    // The unread count and page 3 of "next" answer after 3 s with an empty
    // page 3 of 7 messages; those of "first" after 4 s, as they are.
    const QString late = R"({"code":"200","msg":"ok","data":[],"page":{"pageNo":3,"page":3,"size":30,"total":7}})";
    QVERIFY(m_sim.fail({{"path", "/api/msg/list"}, {"delayMs", 3000}, {"body", late}, {"times", 2}}));
    QVERIFY(m_sim.fail({{"path", "/api/msg/list"}, {"delayMs", 4000}, {"times", 2}}));
    const int lists = Requests("/api/msg/list").size();
    const int unreadPosts = m_messages.of(WM_UNREAD_MSG_NUM).size();
    desk->setTimeOutLengths(400, 20000, 1000);
    child<QPushButton>("CutForm_nextPageBtn")->click();
    QTRY_COMPARE(child<QTabWidget>("CutForm_Middle")->currentWidget(), child<QWidget>("CutForm_MiddleErrorPage"));
    QCOMPARE(desk->CurPage(), 3);
    QTRY_COMPARE(Requests("/api/msg/list").size(), lists + 2);
    desk->setTimeOutLengths(10000, 20000, 1000);
    child<QPushButton>("CutForm_firstPageBtn")->click();
    QCOMPARE(desk->CurPage(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(desk->LateReplies(), 2, 8000);
    QVERIFY(WaitList());
    QCOMPARE(child<QTabWidget>("CutForm_Middle")->currentWidget(), child<QWidget>("CutForm_MiddleShowPage"));
    QCOMPARE(child<QLabel>("CutForm_pageLab")->text(), QString("1/3"));
    QSet<quint64> shown;
    for (CAlarmMsgWnd* w : desk->ListCtrl()->GetItemWnds())
        shown.insert(w->GetMsgId());
    QCOMPARE(shown, page1);
    QTRY_COMPARE(m_messages.of(WM_UNREAD_MSG_NUM).size(), unreadPosts + 1);
    QCOMPARE(m_messages.of(WM_UNREAD_MSG_NUM).last().lParam, qintptr(75));
    QCOMPARE(child<QLabel>("label_6")->text(), QString("未读消息(75)"));
}

void TestAlarmAlertDesk::failedPage_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVariantMap>("failure");
    QTest::addColumn<QString>("asked");
    // Each rule takes the page and the unread count asked for with it.
    // No answer in time.
    QTest::newRow("last, late") << "CutForm_lastPageBtn"
                                << QVariantMap{{"path", "/api/msg/list"}, {"delayMs", 3000}, {"times", 2}} << "3/3";
    // An error status: the request ends through its time-out.
    QTest::newRow("next, HTTP 500") << "CutForm_nextPageBtn"
                                    << QVariantMap{{"path", "/api/msg/list"}, {"httpStatus", 500}, {"times", 2}}
                                    << "2/3";
    // An answer that is no list.
    QTest::newRow("last of the batch bar, no list") << "CutForm_lastPageBtn_Delete_2"
                                                    << QVariantMap{{"path", "/api/msg/list"}, {"body", "<html>"}, {"times", 2}}
                                                    << "3/3";
}

// A page that does not come: the labels name the page asked for, and the
// paging buttons come back for that page, next to the error page's refresh.
void TestAlarmAlertDesk::failedPage()
{
    QFETCH(QString, button);
    QFETCH(QVariantMap, failure);
    QFETCH(QString, asked);
    AlertDesk* desk = Make();
    desk->show();
    QVERIFY(WaitList());
    QCOMPARE(child<QLabel>("CutForm_pageLab")->text(), QString("1/3"));
    desk->setTimeOutLengths(400, 20000, 1000);
    QVERIFY(m_sim.fail(QJsonObject::fromVariantMap(failure)));
    const int lists = Requests("/api/msg/list").size();
    child<QPushButton>(button.toLatin1().constData())->click();
    // Asked for: the labels say so and nothing pages meanwhile.
    QCOMPARE(child<QLabel>("CutForm_pageLab")->text(), asked);
    QCOMPARE(child<QLabel>("CutForm_pageLab_Delete_2")->text(), asked);
    const char* const pagers[] = {"CutForm_firstPageBtn", "CutForm_prePageBtn", "CutForm_nextPageBtn",
                                  "CutForm_lastPageBtn"};
    for (const char* name : pagers)
        QVERIFY2(!child<QPushButton>(name)->isEnabled(), name);
    // A second page change while it is on its way asks for nothing.
    QMetaObject::invokeMethod(desk, "OnCutFromPageChangedFunc", Q_ARG(int, 0));
    QTRY_COMPARE(child<QTabWidget>("CutForm_Middle")->currentWidget(), child<QWidget>("CutForm_MiddleErrorPage"));
    QTRY_COMPARE(Requests("/api/msg/list").size(), lists + 2); // the page and its unread count
    QCOMPARE(child<QLabel>("CutForm_pageLab")->text(), asked);
    QCOMPARE(desk->CurPage(), asked.left(1).toInt());
    QVERIFY(child<QWidget>("CutForm_Bottom")->isVisible());
    const bool onLast = asked == QLatin1String("3/3");
    QVERIFY(child<QPushButton>("CutForm_firstPageBtn")->isEnabled());
    QVERIFY(child<QPushButton>("CutForm_prePageBtn")->isEnabled());
    QCOMPARE(child<QPushButton>("CutForm_nextPageBtn")->isEnabled(), !onLast);
    QCOMPARE(child<QPushButton>("CutForm_lastPageBtn")->isEnabled(), !onLast);
    for (const char* name : pagers)
        QVERIFY2(child<QPushButton>(name)->isVisible(), name);

    // Paging goes on from the page asked for: previous brings the one before it.
    desk->setTimeOutLengths(10000, 20000, 1000);
    child<QPushButton>("CutForm_prePageBtn")->click();
    QVERIFY(WaitList());
    QCOMPARE(child<QTabWidget>("CutForm_Middle")->currentWidget(), child<QWidget>("CutForm_MiddleShowPage"));
    const QString before = QStringLiteral("%1/3").arg(asked.left(1).toInt() - 1);
    QCOMPARE(child<QLabel>("CutForm_pageLab")->text(), before);
    QCOMPARE(Body(Requests("/api/msg/list").last()).value("pageNo").toInt()
                 + Body(Requests("/api/msg/list")[Requests("/api/msg/list").size() - 2]).value("pageNo").toInt(),
             1 + before.left(1).toInt());
    QCOMPARE(child<QPushButton>("CutForm_prePageBtn")->isEnabled(), before != QLatin1String("1/3"));
    QVERIFY(child<QPushButton>("CutForm_nextPageBtn")->isEnabled());
    QVERIFY(child<QPushButton>("CutForm_lastPageBtn")->isEnabled());
    QCOMPARE(child<QListWidget>("CListCtrl")->count(), 30);
}

// A page answered while the cards of the one before are still being made:
// the list ends with the newer page's rows alone and the dropped cards go.
void TestAlarmAlertDesk::newerPageWhileCardsAreMade()
{
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    const int cardsBefore = desk->findChildren<CAlarmMsgWnd*>().size(); // 30 rows and the mirror
    QVERIFY(NextPageWhileBuilding());
    QCOMPARE(desk->CurPage(), 2);
    child<QPushButton>("CutForm_lastPageBtn")->click();
    QVERIFY(WaitList());
    QCOMPARE(desk->CurPage(), 3);
    const QList<CAlarmMsgWnd*> rows = desk->ListCtrl()->GetItemWnds();
    QCOMPARE(rows.size(), 15);
    QCOMPARE(child<QListWidget>("CListCtrl")->count(), 15);
    QSet<quint64> ids;
    for (CAlarmMsgWnd* w : rows)
        ids.insert(w->GetMsgId());
    QCOMPARE(ids.size(), 15);
    QTRY_COMPARE(desk->findChildren<CAlarmMsgWnd*>().size(), cardsBefore - 15);
}

// A page's cards reach the list ready: the list's one-row steps neither move
// nor restyle them (a whole card form restyled in one turn of the event
// loop), and a card shows only in its row, not while it is being made when
// the page is switched.
void TestAlarmAlertDesk::cardsReachTheListReady()
{
    AlertDesk* desk = Make();
    desk->show();
    QVERIFY(WaitList());
    CListCtrl* list = desk->ListCtrl();

    struct Watch : QObject
    {
        CListCtrl* list = nullptr;
        QStringList restyled; // during the list's fill
        QStringList strays;   // cards shown outside a row
        bool eventFilter(QObject* o, QEvent* e) override
        {
            const QEvent::Type t = e->type();
            if (t != QEvent::Polish && t != QEvent::StyleChange && t != QEvent::ParentChange && t != QEvent::Show)
                return false;
            // Moved or restyled as a whole: the card itself hears of it (a
            // picture's own look changes its thumbnail alone).
            auto* card = qobject_cast<CAlarmMsgWnd*>(o);
            if (!card)
                return false;
            const QString what = QStringLiteral("event %1 to card %2").arg(int(t)).arg(card->GetMsgId());
            if (t == QEvent::Show) {
                if (list->RowOf(card) < 0)
                    strays << what;
            } else if (list->IsBusy()) {
                restyled << what;
            }
            return false;
        }
    } watch;
    watch.list = list;
    qApp->installEventFilter(&watch);
    // Page 2, then the last page while page 2's cards are being made.
    QVERIFY(NextPageWhileBuilding());
    child<QPushButton>("CutForm_lastPageBtn")->click();
    QVERIFY(WaitList());
    // And a page made whole.
    desk->setCardSliceMs(4);
    child<QPushButton>("CutForm_firstPageBtn")->click();
    QVERIFY(WaitList());
    qApp->removeEventFilter(&watch);
    QCOMPARE(desk->CurPage(), 1);
    QCOMPARE(list->count(), 30);
    QVERIFY2(watch.restyled.isEmpty(), qPrintable(watch.restyled.mid(0, 5).join(", ")));
    QVERIFY2(watch.strays.isEmpty(), qPrintable(watch.strays.mid(0, 5).join(", ")));
    for (CAlarmMsgWnd* card : list->GetItemWnds())
        QVERIFY(card->isVisible());
}

void TestAlarmAlertDesk::unreadAndPushed()
{
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    auto* label = child<QLabel>("label_6");
    auto* bar = child<QPushButton>("msgFlameBtn");
    desk->UpdateNotReadNum(20);
    QCOMPARE(label->text(), QString("未读消息(20)"));
    desk->GetAlarmMsg(10); // below the count: the label stays
    QCOMPARE(label->text(), QString("未读消息(20)"));
    desk->GetAlarmMsg(150);
    QCOMPARE(label->text(), QString("未读消息(99+)"));
    for (int i = 2; i < 99; ++i)
        desk->GetAlarmMsg(1);
    QCOMPARE(bar->text(), QString("收到99条消息，点击刷新"));
    QVERIFY(bar->isVisibleTo(desk));
    desk->GetAlarmMsg(1);
    QCOMPARE(bar->text(), QString("收到99+条消息，点击刷新"));
    desk->GetAlarmMsg(1);
    QCOMPARE(desk->PushedMsgCount(), 100);
    // The display rule of the count.
    for (auto [n, text] : {std::pair<int, const char*>{0, "未读消息"}, {1, "未读消息(1)"}, {99, "未读消息(99)"},
                           {100, "未读消息(99+)"}}) {
        desk->UpdateNotReadNum(n);
        QCOMPARE(label->text(), QString::fromUtf8(text));
    }
    // The bar: count reset and page 1 of unread messages.
    const int before = Requests("/api/msg/list").size();
    bar->click();
    QVERIFY(!bar->isVisibleTo(desk));
    QCOMPARE(desk->PushedMsgCount(), 0);
    QTRY_COMPARE(Requests("/api/msg/list").size(), before + 2);
    QCOMPARE(Body(Requests("/api/msg/list").last()).value("pageNo").toInt(), 1);
    // The host's count follows the platform after the refresh.
    QTRY_COMPARE(m_messages.of(WM_UNREAD_MSG_NUM).last().lParam, qintptr(75));
    QTRY_COMPARE(label->text(), QString("未读消息(75)"));
}

int TestAlarmAlertDesk::ServiceTotal(const QJsonObject& body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(m_sim.httpUrl().resolved(QUrl("/api/msg/list")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization", "Bearer tk-1");
    std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(body).toJson()));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    if (!done.wait(10000))
        return -1;
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    return answer.value("page").toObject().value("total").toInt(-1);
}

// The list's head and the host's badge count the unread messages of the
// list as it is shown, whatever the filter panel holds meanwhile: at first
// every unread message (a new panel holds today's range, which is not yet the
// list's), and the same again when asked with a page change; a confirmed
// filter then counts its own, for both.
void TestAlarmAlertDesk::unreadCountsTheListsMessages()
{
    QVERIFY(m_sim.post("/__admin/alarms", R"({"unread":121})").status == 200);
    m_desk.reset(new AlertDesk(CmdLine(QString()) + QStringLiteral(";ParentWnd:%1").arg(quintptr(m_messages.host))));
    m_desk->resize(1296, 721);
    AlertDesk* desk = m_desk.get();
    const QString from = desk->FilterPanel()->findChild<QLabel*>("fromTimeLab")->text();
    const QString to = desk->FilterPanel()->findChild<QLabel*>("reachTimeLab")->text();
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    QCOMPARE(from + " " + to, today + " 00:00:00 " + today + " 23:59:59");
    // The seeded messages span a week: today's unread ones are fewer.
    const QJsonObject allUnread{{"clientType", 4}, {"pageNo", 1}, {"pageSize", 30}, {"isRead", 0}};
    QJsonObject todaysUnread = allUnread;
    todaysUnread.insert("startTime", from);
    todaysUnread.insert("endTime", to);
    const int ofToday = ServiceTotal(todaysUnread);
    QVERIFY(ofToday >= 0 && ofToday < 121);
    const auto head = [](int n) {
        return n == 0 ? QString("未读消息") : n < 100 ? QString("未读消息(%1)").arg(n) : QString("未读消息(99+)");
    };
    // The count asked with page 2: of the two requests (which may reach the
    // journal in either order), the one for page 1.
    const auto lastCount = [this] {
        const QList<QJsonObject> lists = Requests("/api/msg/list");
        const QJsonObject count = Body(lists[lists.size() - 2]);
        return count.value("pageNo").toInt() == 1 ? count : Body(lists.last());
    };

    QVERIFY(WaitList());
    QTRY_COMPARE(m_messages.of(WM_UNREAD_MSG_NUM).size(), 1);
    QCOMPARE(m_messages.of(WM_UNREAD_MSG_NUM).last().lParam, qintptr(121));
    QCOMPARE(child<QLabel>("label_6")->text(), head(121));

    child<QPushButton>("CutForm_nextPageBtn")->click();
    QVERIFY(WaitList());
    QTRY_COMPARE(m_messages.of(WM_UNREAD_MSG_NUM).size(), 2);
    QCOMPARE(lastCount(), allUnread);
    QCOMPARE(m_messages.of(WM_UNREAD_MSG_NUM).last().lParam, qintptr(121));
    QCOMPARE(desk->NotReadNum(), quint64(121));
    QCOMPARE(child<QLabel>("label_6")->text(), head(121));

    // Today's range confirmed: the list, its head and the badge all count today's.
    ScreenWinInfo info;
    info.devScope = 0;
    info.isRead = 0;
    info.isEncrypt = 2;
    info.startTime = from;
    info.endTime = to;
    QVERIFY(QMetaObject::invokeMethod(desk->FilterPanel(), "sigChangeInfo", Q_ARG(ScreenWinInfo, info),
                                      Q_ARG(QVector<CAMERA_INFORMATION>, QVector<CAMERA_INFORMATION>())));
    QVERIFY(WaitList());
    QTRY_COMPARE(m_messages.of(WM_UNREAD_MSG_NUM).size(), 3);
    QCOMPARE(m_messages.of(WM_UNREAD_MSG_NUM).last().lParam, qintptr(ofToday));
    QCOMPARE(desk->NotReadNum(), quint64(ofToday));
    QCOMPARE(child<QLabel>("label_6")->text(), head(ofToday));
    QCOMPARE(desk->ListCtrl()->count(), qMin(ofToday, 30));
}

void TestAlarmAlertDesk::readAll()
{
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    QTRY_COMPARE(m_messages.of(WM_UNREAD_MSG_NUM).size(), 1);
    m_messages.received.clear();
    QMetaObject::invokeMethod(desk->ListCtrl(), "sigListSetAllRead");
    QCOMPARE(child<QLabel>("label_6")->text(), QString("未读消息"));
    QCOMPARE(desk->NotReadNum(), quint64(0));
    QCOMPARE(child<QLabel>("CutForm_pageLab")->text(), QString("1/1"));
    for (const char* name : {"CutForm_firstPageBtn", "CutForm_prePageBtn", "CutForm_nextPageBtn", "CutForm_lastPageBtn",
                             "CutForm_firstPageBtn_Delete_2", "CutForm_lastPageBtn_Delete_2"})
        QVERIFY2(!child<QPushButton>(name)->isEnabled(), name);
    QTRY_COMPARE(m_messages.of(WM_UNREAD_MSG_NUM).size(), 1);
    QCOMPARE(m_messages.of(WM_UNREAD_MSG_NUM)[0].lParam, qintptr(0));
}

void TestAlarmAlertDesk::filterResult()
{
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    ScreenWin* panel = desk->FilterPanel();
    QVERIFY(panel);
    // All devices, read and encrypted ones within a range.
    ScreenWinInfo info;
    info.devScope = 0;
    info.isRead = 1;
    info.isEncrypt = 1;
    info.startTime = "2020-01-01 00:00:00";
    info.endTime = "2030-01-01 00:00:00";
    const int before = Requests("/api/msg/list").size();
    QVERIFY(QMetaObject::invokeMethod(panel, "sigChangeInfo", Q_ARG(ScreenWinInfo, info),
                                      Q_ARG(QVector<CAMERA_INFORMATION>, QVector<CAMERA_INFORMATION>())));
    // The list's page, and the count of its unread messages (in either order).
    QTRY_COMPARE(Requests("/api/msg/list").size(), before + 2);
    QSet<QString> bodies;
    for (const QJsonObject& request : Requests("/api/msg/list").mid(before))
        bodies.insert(QString::fromUtf8(QJsonDocument(Body(request)).toJson(QJsonDocument::Compact)));
    QJsonObject list{{"clientType", 4}, {"pageNo", 1}, {"pageSize", 30}, {"isRead", 1}, {"isEncrypt", 1},
                     {"startTime", "2020-01-01 00:00:00"}, {"endTime", "2030-01-01 00:00:00"}};
    QJsonObject unread = list;
    unread.insert("isRead", 0);
    QCOMPARE(bodies, (QSet<QString>{QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)),
                                    QString::fromUtf8(QJsonDocument(unread).toJson(QJsonDocument::Compact))}));
    QVERIFY(WaitList());
    for (CAlarmMsgWnd* w : desk->ListCtrl()->GetItemWnds())
        QCOMPARE(w->AlarmInfo().isRead + w->AlarmInfo().isEncrypt, std::string("11"));
    // One camera but none chosen: the hint box with the hint icon, nothing asked.
    info.devScope = 1;
    QVERIFY(QMetaObject::invokeMethod(panel, "sigChangeInfo", Q_ARG(ScreenWinInfo, info),
                                      Q_ARG(QVector<CAMERA_INFORMATION>, QVector<CAMERA_INFORMATION>())));
    QDialog* box = nullptr;
    for (QDialog* d : desk->findChildren<QDialog*>("MsgBox"))
        if (d->isVisible())
            box = d;
    QVERIFY(box);
    QCOMPARE(box->findChild<QLabel*>("msgtext")->text(), QString("请选择一个设备"));
    QVERIFY(box->findChild<QLabel*>("piclabel")->styleSheet().contains("icon_hint.png"));
    QTest::qWait(200);
    QCOMPARE(Requests("/api/msg/list").size(), before + 2);
}

// ---- token refresh ----

void TestAlarmAlertDesk::refreshOn401_data()
{
    QTest::addColumn<qint64>("after");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<int>("elsewhere");
    QTest::newRow("59,999 ms: dropped") << qint64(59999) << R"({"code":1000,"msg":"x"})" << 0 << 0;
    QTest::newRow("60,000 ms: refresh") << qint64(60000) << R"({"code":1000,"msg":"x"})" << 1 << 0;
    QTest::newRow("int 401: signed in elsewhere") << qint64(60000) << R"({"code":401,"msg":"elsewhere"})" << 0 << 1;
    QTest::newRow("text 401: refresh") << qint64(60000) << R"({"code":"401","msg":"x"})" << 1 << 0;
    QTest::newRow("not JSON: refresh") << qint64(60000) << "<html>" << 1 << 0;
}

void TestAlarmAlertDesk::refreshOn401()
{
    QFETCH(qint64, after);
    QFETCH(QString, body);
    QFETCH(int, refreshes);
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    qint64 now = 1000000;
    desk->setClock([&now] { return now; });
    desk->setTimeOutLengths(500, 20000, 1000);
    QSignalSpy elsewhere(desk, &AlertDesk::sigRemoetLogin);
    QSignalSpy tokens(desk, &AlertDesk::sig_UpdateToken);
    QVERIFY(m_sim.fail({{"path", "/api/msg/list"}, {"httpStatus", 401}, {"body", body}, {"times", 1}}));
    now += after;
    QMetaObject::invokeMethod(desk, "CutFromLoadFaildReset");
    QTRY_COMPARE(Requests("/api/msg/list").size(), 3);
    QTest::qWait(300);
    // One refresh of the session for the module: the camera panel beside the
    // desk loads on the module's client, and a request of its refused for
    // the token the desk's refresh retired is asked again with the new one,
    // without a refresh of its own.
    QTRY_COMPARE(Requests("/api/user/app/refresh/token").size(), refreshes);
    QTEST(int(elsewhere.count()), "elsewhere");
    if (elsewhere.count())
        QCOMPARE(elsewhere[0][0].toString(), QString("elsewhere"));
    if (refreshes) {
        QTRY_COMPARE(tokens.count(), 1);
        const QString refreshed = tokens[0][0].toString();
        QVERIFY(!refreshed.isEmpty() && refreshed != "tk-1");
        QCOMPARE(desk->Token(), refreshed);
        // The refresh carries the refresh token and no bearer.
        const QJsonObject r = Requests("/api/user/app/refresh/token")[0];
        QCOMPARE(Body(r).value("refreshToken").toString(), QString("rt-1"));
        QVERIFY(!r.value("headers").toObject().contains("Authorization"));
    }
    QTest::qWait(300);
    QCOMPARE(Requests("/api/user/app/refresh/token").size(), refreshes);
    QCOMPARE(tokens.count(), refreshes);
}

void TestAlarmAlertDesk::refreshBusyAndFailure()
{
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    qint64 now = 1000000;
    desk->setClock([&now] { return now; });
    desk->setTimeOutLengths(400, 1500, 300);
    // The refresh fails with 20027: the host hears 2045; the mark stays until its time-out.
    QVERIFY(m_sim.fail({{"path", "/api/user/app/refresh/token"}, {"code", "20027"}, {"times", 1}}));
    QVERIFY(m_sim.fail({{"path", "/api/msg/list"}, {"httpStatus", 401}, {"body", R"({"code":1000})"}, {"times", 2}}));
    now += 60000;
    QMetaObject::invokeMethod(desk, "CutFromLoadFaildReset");
    QTRY_COMPARE(m_messages.of(WM_MSG_REQUEST_DONE).size(), 1);
    QCOMPARE(m_messages.of(WM_MSG_REQUEST_DONE)[0].wParam, qintptr(1));
    QCOMPARE(m_messages.of(WM_MSG_REQUEST_DONE)[0].lParam, qintptr(desk->winId()));
    QCOMPARE(desk->ifRefreshEnd(), 1);
    // A 401 while the mark stands is a plain error: no second refresh.
    now += 60000;
    QTRY_VERIFY(child<QTabWidget>("CutForm_Middle")->currentWidget() == child<QWidget>("CutForm_MiddleErrorPage"));
    QMetaObject::invokeMethod(desk, "CutFromLoadFaildReset");
    QTRY_COMPARE(Requests("/api/msg/list").size(), 4);
    QTest::qWait(300);
    QCOMPARE(Requests("/api/user/app/refresh/token").size(), 1);
    // After the 1.5 s time-out a refresh may start again.
    QTRY_COMPARE_WITH_TIMEOUT(desk->ifRefreshEnd(), 0, 5000);
    QMetaObject::invokeMethod(desk, "RefreshToken");
    QTRY_COMPARE(Requests("/api/user/app/refresh/token").size(), 2);
}

// The camera panel's request goes out on the module's client just before the
// desk refreshes the session; refused for the token that refresh retired,
// it is asked again with the new one, and no second refresh follows.
void TestAlarmAlertDesk::panelRequestAskedAgainAfterTheDesksRefresh()
{
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    qint64 now = 1000000;
    desk->setClock([&now] { return now; });
    desk->setTimeOutLengths(500, 20000, 1000);
    QSignalSpy tokens(desk, &AlertDesk::sig_UpdateToken);
    const QString cameraPath = QStringLiteral("/api/resource/v2/camera/info");
    QVERIFY(m_sim.fail({{"path", cameraPath}, {"httpStatus", 401}, {"body", R"({"code":1000})"}, {"delayMs", 700},
                        {"times", 1}}));
    ScreenWinInfo info;
    info.devScope = 1;
    info.isRead = 1;
    info.isEncrypt = 2;
    info.startTime = "2020-01-01 00:00:00";
    info.endTime = "2030-01-01 00:00:00";
    CAMERA_INFORMATION camera;
    camera.deviceSerial = "F31640037";
    camera.channelNo = 1;
    const int lists = Requests("/api/msg/list").size();
    QVERIFY(QMetaObject::invokeMethod(desk->FilterPanel(), "sigChangeInfo", Q_ARG(ScreenWinInfo, info),
                                      Q_ARG(QVector<CAMERA_INFORMATION>, QVector<CAMERA_INFORMATION>{camera})));
    QTRY_COMPARE(Requests(cameraPath).size(), 1);
    now += 60000;
    QMetaObject::invokeMethod(desk, "RefreshToken");
    QTRY_COMPARE(tokens.count(), 1);
    QTRY_COMPARE(Requests(cameraPath).size(), 2);
    QCOMPARE(Requests(cameraPath)[1].value("headers").toObject().value("Authorization").toString(),
             QStringLiteral("Bearer ") + desk->Token());
    QCOMPARE(Requests(cameraPath)[1].value("body"), Requests(cameraPath)[0].value("body"));
    // The camera's answer brings its list.
    QTRY_VERIFY(Requests("/api/msg/list").size() > lists);
    QVERIFY(Requests("/api/msg/list").last().value("body").toString().contains("F31640037"));
    QTest::qWait(300);
    QCOMPARE(Requests("/api/user/app/refresh/token").size(), 1);
    QCOMPARE(tokens.count(), 1);
}

// ---- delete ----

void TestAlarmAlertDesk::deleteDelays_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("ms");
    for (auto [n, ms] : {std::pair<int, int>{0, 0}, {1, 0}, {2, 800}, {30, 800}, {31, 1600}, {60, 1600},
                         {61, 2400}, {90, 2400}, {91, 2600}, {100, 2600}, {101, 0}})
        QTest::newRow(qPrintable(QString::number(n))) << n << ms;
}

void TestAlarmAlertDesk::deleteDelays()
{
    QFETCH(int, n);
    QTEST(AlertDesk::BatchDeleteDelayMs(size_t(n)), "ms");
}

void TestAlarmAlertDesk::batchDelete()
{
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    auto* list = desk->ListCtrl();
    // Press the second row: the detail shows it.
    QSignalSpy pressed(list, SIGNAL(sigItemPressed(CAlarmMsgWnd*, int)));
    list->PressRow(1);
    QCOMPARE(pressed.count(), 1);
    auto* right = child<QStackedWidget>("rghtStkWgt");
    QCOMPARE(right->currentWidget(), child<QWidget>("detailPage"));
    const quint64 selected = desk->SelectedMsg().id;
    QVERIFY(selected != ~quint64(0));
    QCOMPARE(desk->NotReadNum(), quint64(74));
    // Once the platform took the read, the unread count is asked again and
    // the host's badge follows it.
    QTRY_COMPARE(m_messages.of(WM_UNREAD_MSG_NUM).last().lParam, qintptr(74));
    QTRY_COMPARE(m_messages.of(WM_UNREAD_MSG_NUM).size(), 2);

    // Batch mode; nothing checked: the hint box.
    QMetaObject::invokeMethod(list, "sigListDeleteByQueue");
    QCOMPARE(child<QTabWidget>("CutForm_Top")->currentWidget(), child<QWidget>("CutForm_TopPage_Select"));
    child<QPushButton>("CutForm_deleteOkBtn")->click();
    QDialog* noSel = nullptr;
    for (QDialog* d : desk->findChildren<QDialog*>("MsgBox"))
        if (d->isVisible())
            noSel = d;
    QVERIFY(noSel);
    QCOMPARE(noSel->findChild<QLabel*>("msgtext")->text(), QString("请选中要删除的消息"));
    noSel->findChild<QPushButton*>("okbtn")->click();

    // Check three rows, the selected one among them.
    for (int row : {0, 1, 2})
        list->itemWidget(list->item(row))->findChild<QCheckBox*>("delSelectedCtrl")->click();
    QCOMPARE(child<QPushButton>("CutForm_deleteOkBtn")->text(), QString("删除 (3)"));
    child<QPushButton>("CutForm_deleteOkBtn")->click();
    QDialog* confirm = nullptr;
    for (QDialog* d : desk->findChildren<QDialog*>("MsgBox"))
        if (d->isVisible())
            confirm = d;
    QVERIFY(confirm && confirm != noSel);
    QCOMPARE(confirm->findChild<QLabel*>("msgtext")->text(), QString("确定删除选中的3条消息？"));
    // Cancel keeps batch mode and the checks.
    confirm->findChild<QPushButton*>("cancelbtn")->click();
    QCOMPARE(child<QTabWidget>("CutForm_Top")->currentWidget(), child<QWidget>("CutForm_TopPage_Select"));
    QCOMPARE(child<QPushButton>("CutForm_deleteOkBtn")->text(), QString("删除 (3)"));
    child<QPushButton>("CutForm_deleteOkBtn")->click();
    const int listsBefore = Requests("/api/msg/list").size();
    confirm->findChild<QPushButton*>("okbtn")->click();
    // The selected message's detail goes before the request leaves.
    QCOMPARE(right->currentWidget(), child<QWidget>("orgPage"));
    QTRY_COMPARE(Requests("/api/msg/delete/batch").size(), 1);
    const QJsonArray sent = Body(Requests("/api/msg/delete/batch")[0]).value("ids").toArray();
    QCOMPARE(sent.size(), 3);
    QVERIFY(sent.contains(double(selected)));
    // 800 ms later: unread count and page 1 again, 72 unread left.
    QTRY_COMPARE_WITH_TIMEOUT(Requests("/api/msg/list").size(), listsBefore + 2, 5000);
    QTRY_COMPARE(child<QLabel>("label_6")->text(), QString("未读消息(72)"));
    QTRY_COMPARE(m_messages.of(WM_UNREAD_MSG_NUM).last().lParam, qintptr(72));
    QVERIFY(WaitList());
    QCOMPARE(list->count(), 30);
    for (CAlarmMsgWnd* w : desk->ListCtrl()->GetItemWnds())
        QVERIFY(!sent.contains(double(w->AlarmInfo().id)));

    // A refusal keeps the ids checked and reloads.
    QMetaObject::invokeMethod(list, "sigListDeleteByQueue");
    list->itemWidget(list->item(0))->findChild<QCheckBox*>("delSelectedCtrl")->click();
    QVERIFY(m_sim.fail({{"path", "/api/msg/delete/batch"}, {"code", "10001"}, {"times", 1}}));
    child<QPushButton>("CutForm_deleteOkBtn")->click();
    confirm->findChild<QPushButton*>("okbtn")->click();
    QTRY_COMPARE(Requests("/api/msg/delete/batch").size(), 2);
    QTRY_COMPARE(Requests("/api/msg/list").size(), listsBefore + 4);
    QMetaObject::invokeMethod(list, "sigListDeleteByQueue");
    child<QPushButton>("CutForm_deleteOkBtn")->click();
    QTRY_VERIFY(confirm->isVisible());
    QCOMPARE(confirm->findChild<QLabel*>("msgtext")->text(), QString("确定删除选中的1条消息？"));
}

void TestAlarmAlertDesk::selectAllBeyondHundred()
{
    QVERIFY(m_sim.post("/__admin/alarms", R"({"unread":150})").status == 200);
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    QMetaObject::invokeMethod(desk->ListCtrl(), "sigListDeleteByQueue");
    auto* all = child<QCheckBox>("selectAllCheck");
    auto* ok = child<QPushButton>("CutForm_deleteOkBtn");
    // Pages 1 and 2 in full (60), then 20 rows of page 3: 80 checked.
    all->click();
    QCOMPARE(ok->text(), QString("删除 (30)"));
    child<QPushButton>("CutForm_nextPageBtn_Delete_2")->click();
    QVERIFY(WaitList());
    QVERIFY(!all->isChecked());
    all->click();
    QCOMPARE(ok->text(), QString("删除 (60)"));
    child<QPushButton>("CutForm_nextPageBtn_Delete_2")->click();
    QVERIFY(WaitList());
    auto* list = desk->ListCtrl();
    for (int i = 0; i < 20; ++i)
        list->itemWidget(list->item(i))->findChild<QCheckBox*>("delSelectedCtrl")->click();
    QCOMPARE(ok->text(), QString("删除 (80)"));
    auto* toast = child<QLabel>("toastWnd");
    QVERIFY(!toast->isVisible());
    // Page 4, select all: 20 more are taken, 10 refused with the toast.
    child<QPushButton>("CutForm_nextPageBtn_Delete_2")->click();
    QVERIFY(WaitList());
    all->click();
    QCOMPARE(ok->text(), QString("删除 (100)"));
    int checked = 0;
    for (int i = 0; i < list->count(); ++i)
        checked += list->itemWidget(list->item(i))->findChild<QCheckBox*>("delSelectedCtrl")->isChecked() ? 1 : 0;
    QCOMPARE(checked, 20);
    QVERIFY(!all->isChecked());
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->text(), QString("最多仅可同时删除100条消息"));
    QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 6000);
    // Cancel empties the list of checked messages.
    child<QPushButton>("CutForm_deleteCancelBtn")->click();
    QCOMPARE(ok->text(), QString("删除 (0)"));
    QCOMPARE(child<QTabWidget>("CutForm_Top")->currentWidget(), child<QWidget>("CutForm_TopPage"));
}

// ---- host operations ----

void TestAlarmAlertDesk::hideAndShow()
{
    AlertDesk* desk = Make();
    desk->show();
    QVERIFY(WaitList());
    auto* list = desk->ListCtrl();
    const int plain = PlainRow();
    QVERIFY(plain >= 0);
    list->PressRow(plain);
    QCOMPARE(child<QStackedWidget>("rghtStkWgt")->currentWidget(), child<QWidget>("detailPage"));
    // A box open; hide(1) hides it and show(-1) brings it back centred.
    QMetaObject::invokeMethod(list, "sigListDeleteByQueue");
    child<QPushButton>("CutForm_deleteOkBtn")->click();
    QDialog* box = nullptr;
    for (QDialog* d : desk->findChildren<QDialog*>("MsgBox"))
        if (d->isVisible())
            box = d;
    QVERIFY(box);
    desk->ChangeHideModule(1);
    QVERIFY(!box->isVisible());
    QCOMPARE(desk->SelectedMsg().id == ~quint64(0), false);
    desk->move(40, 30);
    m_messages.received.clear();
    desk->ChangeShowModule(~0ull);
    QVERIFY(box->isVisible());
    const QPoint p = desk->mapToGlobal(QPoint(0, 0));
    QCOMPARE(box->pos(), QPoint(p.x() + (desk->width() - box->width()) / 2, p.y() + (desk->height() - box->height()) / 2));
    QTRY_COMPARE(m_messages.of(WM_MODAL_DLG_STATE).size(), 1);
    QCOMPARE(m_messages.of(WM_MODAL_DLG_STATE)[0].wParam, qintptr(10));
    QCOMPARE(m_messages.of(WM_MODAL_DLG_STATE)[0].lParam, qintptr(1));
    box->findChild<QPushButton*>("okbtn")->click();
    // hide(0) drops the selection.
    desk->ChangeHideModule(0);
    QCOMPARE(child<QStackedWidget>("rghtStkWgt")->currentWidget(), child<QWidget>("orgPage"));
    QCOMPARE(desk->SelectedMsg().id, ~quint64(0));
    QCOMPARE(desk->CallLog(), QStringList({"ChangeHideModule(1)", "ChangeShowModule(-1)", "ChangeHideModule(0)"}));
    // A press anywhere in the module tells the host (2073, 0, 0).
    m_messages.received.clear();
    QTest::mousePress(desk, Qt::LeftButton, {}, QPoint(600, 400));
    QTest::mouseRelease(desk, Qt::LeftButton, {}, QPoint(600, 400));
    QTRY_COMPARE(m_messages.of(WM_MODULE_MOUSE_PRESS).size(), 1);
    QCOMPARE(m_messages.of(WM_MODULE_MOUSE_PRESS)[0].wParam + m_messages.of(WM_MODULE_MOUSE_PRESS)[0].lParam, 0);
    QVERIFY(m_messages.of(WM_MODULE_MOUSE_RELEASE).isEmpty()); // embedded: no title-bar drag
    // updateToken: empty values change nothing.
    desk->updateToken("", "rt-9", "", "");
    QCOMPARE(desk->Token(), QString("tk-1"));
    QCOMPARE(desk->SessionRefreshToken(), QString("rt-9"));
}

// A pushed alarm pressed while the clip fills the screen: the module shown on
// that message leaves full screen, and the list is back.
void TestAlarmAlertDesk::showLeavesClipFullScreen()
{
    AlertDesk* desk = Make();
    desk->show();
    QVERIFY(WaitList());
    const int plain = PlainRow();
    QVERIFY(plain >= 0);
    desk->ListCtrl()->PressRow(plain);
    QSignalSpy fullScreen(desk, &AlertDesk::sig_FullScreen);
    QMetaObject::invokeMethod(desk, "OnMaxOrNotBtnClicked", Qt::DirectConnection);
    QCOMPARE(fullScreen.size(), 1);
    QCOMPARE(fullScreen.last(), (QList<QVariant>{true, 3}));
    QVERIFY(child<QWidget>("leftFrame")->isHidden());
    desk->ChangeHideModule(1);
    desk->ChangeShowModule(42);
    QCOMPARE(fullScreen.size(), 2);
    QCOMPARE(fullScreen.last(), (QList<QVariant>{false, 3}));
    for (const char* name : {"leftFrame", "detlFram", "label_3"})
        QVERIFY2(!child<QWidget>(name)->isHidden(), name);
    QCOMPARE(child<QTabWidget>("leftTabWidget")->currentWidget(), child<QWidget>("CutForm"));
    QCOMPARE(desk->PushMsgId(), quint64(42));
    // Shown again outside full screen: the host is not told anything.
    desk->ChangeHideModule(1);
    desk->ChangeShowModule(~0ull);
    QCOMPARE(fullScreen.size(), 2);
}

// Pushed alarms reach the module as the host forwards them: one GetAlarmMsg
// each; the bar's refresh then shows the simulator's unread total.
void TestAlarmAlertDesk::pushedStorm()
{
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    const quint16 port = quint16(QJsonDocument::fromJson(m_sim.post("/__admin/push", "{}").body)
                                     .object().value("data").toObject().value("port").toInt());
    QThread thread;
    // The channel's lines carry the session's token, as the module's own would.
    g_pToken = std::string("tk-1");
    auto* client = new CTcpConnect(0, QStringLiteral("127.0.0.1"), port);
    QSignalSpy connected(client, &CTcpConnect::sigConnected);
    int unread = 75;
    QList<double> ids;
    connect(client, &CTcpConnect::sigAiMsg, desk, [&](const QByteArray& payload) {
        ids << QJsonDocument::fromJson(payload).object().value("id").toDouble();
        desk->GetAlarmMsg(++unread);
    });
    client->moveToThread(&thread);
    thread.start();
    emit client->StartTcpConnect();
    QTRY_COMPARE(connected.count(), 1);
    QTRY_COMPARE(QJsonDocument::fromJson(m_sim.post("/__admin/push", "{}").body).object().value("data").toObject().value("clients").toInt(), 1);
    m_sim.post("/__admin/push", R"({"alarms":150,"periodMs":5})");
    QTRY_COMPARE_WITH_TIMEOUT(ids.size(), 150, 15000);
    for (int i = 1; i < ids.size(); ++i)
        QVERIFY(ids.at(i) > ids.at(i - 1));
    auto* bar = child<QPushButton>("msgFlameBtn");
    QCOMPARE(bar->text(), QString("收到99+条消息，点击刷新"));
    QCOMPARE(child<QLabel>("label_6")->text(), QString("未读消息(99+)"));
    m_messages.received.clear();
    bar->click();
    const int total = m_sim.post("/__admin/alarms", "{}").json().value("data").toObject().value("unread").toInt();
    QCOMPARE(total, 225);
    QTRY_COMPARE(m_messages.of(WM_UNREAD_MSG_NUM).size(), 1);
    QCOMPARE(m_messages.of(WM_UNREAD_MSG_NUM)[0].lParam, qintptr(total));
    QCOMPARE(desk->NotReadNum(), quint64(total));
    QMetaObject::invokeMethod(client, "CloseSocket", Qt::BlockingQueuedConnection);
    thread.quit();
    QVERIFY(thread.wait(3000));
    delete client;
}

// An alarm pushed to the launcher is kept by the service: forwarded by the
// host, the bar's refresh shows it first in the list.
void TestAlarmAlertDesk::pushedAlarmHeadsTheList()
{
    AlertDesk* desk = Make();
    QVERIFY(WaitList());
    const QJsonObject pushed =
        m_sim.post("/__admin/appcentre/alarm", R"({"alarmType":"区域入侵"})").json().value("data").toObject();
    QVERIFY(pushed.value("kept").toBool());
    const quint64 id = pushed.value("alarm").toObject().value("id").toString().toULongLong();
    QVERIFY(id > 0);
    desk->GetAlarmMsg(int(desk->NotReadNum()) + 1);
    auto* bar = child<QPushButton>("msgFlameBtn");
    QCOMPARE(bar->text(), QString("收到1条消息，点击刷新"));
    bar->click();
    QVERIFY(WaitList());
    const QList<CAlarmMsgWnd*> cards = desk->ListCtrl()->GetItemWnds();
    QVERIFY(!cards.isEmpty());
    QCOMPARE(cards.first()->AlarmInfo().id, id);
    QCOMPARE(QString::fromLocal8Bit(cards.first()->AlarmInfo().alarmType.c_str()), QString("区域入侵"));
}

// Pictures of the list, the detail and batch mode for a look by eye
// (tests/shots/alarm_*.png); each must show more than a blank page.
void TestAlarmAlertDesk::screenshots()
{
    AlertDesk* desk = Make();
    desk->show();
    QVERIFY(WaitList());
    const QString dir = tavloTestDir() + QStringLiteral("/shots");
    QVERIFY(QDir().mkpath(dir));
    const auto shoot = [&](const QString& name) {
        QCoreApplication::processEvents();
        const QImage image = desk->grab().toImage();
        QVERIFY(image.save(dir + "/alarm_" + name + ".png"));
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 4, qPrintable(name));
    };
    shoot("list");
    auto* list = desk->ListCtrl();
    const int plain = PlainRow();
    QVERIFY(plain >= 0);
    list->PressRow(plain);
    shoot("detail");
    QMetaObject::invokeMethod(list, "sigListDeleteByQueue");
    child<QCheckBox>("selectAllCheck")->click();
    shoot("batch");
}

QTEST_MAIN(TestAlarmAlertDesk)
#include "tst_alarm_alertdesk.moc"
