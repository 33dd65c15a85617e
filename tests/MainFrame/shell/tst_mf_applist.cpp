// The workbench's application list: which entries get a tile and in which
// blocks, the management entries by the member's rights, the columns, a
// time-out, a company switch that works and one that fails, and what the
// user does while the list waits for the host's permission.

#include "mainframetestsupport.h"

#include "corpwnd.h"

#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include "testskip.h"

using namespace mfwin;

namespace {

QByteArray entry(int id, const QString &category, const QString &kinds)
{
    const QJsonObject app{{"categoryId", 1},          {"categoryName", category},
                          {"appId", id},              {"appName", QString("应用%1").arg(id)},
                          {"supportClientType", kinds}, {"routeUrl", QString("https://apps.example.test/%1").arg(id)}};
    return QJsonDocument(app).toJson(QJsonDocument::Compact);
}

QByteArray reply(const QList<QByteArray> &entries)
{
    QByteArray list;
    for (const QByteArray &e : entries)
        list += (list.isEmpty() ? "" : ",") + e;
    return R"({"code":"200","msg":"ok","data":[{"categoryId":1,"categoryName":"x","appDataList":[)" + list + "]}]}";
}

QList<int> tileIds(MainFrame *frame)
{
    QList<int> ids;
    for (CAppItemWnd *t : frame->appItems())
        if (t) // null between a refresh and its reply
            ids << t->getAppInfo().appId;
    return ids;
}

QPoint cellOf(MainFrame *frame, QWidget *tile)
{
    for (QGridLayout *grid : frame->findChildren<QGridLayout *>()) {
        const int i = grid->indexOf(tile);
        if (i < 0)
            continue;
        int row, column, rs, cs;
        grid->getItemPosition(i, &row, &column, &rs, &cs);
        return QPoint(column, row);
    }
    return QPoint(-1, -1);
}

} // namespace

class TestMfAppList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void tiles_data();
    void tiles();
    void columns();
    void timeOut();
    void companySwitch();
    void companySwitchFails();
    void triggerDuringHostPreload_data();
    void triggerDuringHostPreload();

private:
    CloudSimProcess m_sim;
    Window m_win;
};

void TestMfAppList::initTestCase()
{
    // The host's window ids must be the X server's: ids of offscreen windows repeat across processes.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        TAVLO_SKIP_OR_FAIL("needs an X server (apt-get install xvfb; scripts/test starts one)");
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
    signIn();
    QVERIFY(m_win.open(false));
    QTRY_VERIFY_WITH_TIMEOUT(!m_win.frame->appItems().isEmpty(), 15000);
}

void TestMfAppList::cleanupTestCase()
{
    m_win.frame.reset();
}

void TestMfAppList::tiles_data()
{
    QTest::addColumn<int>("userType");
    QTest::addColumn<int>("memberType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QStringList>("blocks");

    const QByteArray one = reply({entry(501, "A", "4")});
    QTest::newRow("administrator") << 1 << 0 << one << QList<int>{-1, -2, -3, 501} << QStringList{"企业管理", "A"};
    QTest::newRow("administrator, member type 1") << 1 << 1 << one << QList<int>{-1, -3, 501}
                                                  << QStringList{"企业管理", "A"};
    QTest::newRow("user type 2") << 2 << 0 << one << QList<int>{501} << QStringList{"A"};
    QTest::newRow("client kinds") << 2 << 0
                                  << reply({entry(1, "A", "1,2"), entry(2, "A", "14"), entry(3, "A", "4"),
                                            entry(4, "A", "1,4"), entry(5, "A", "4,")})
                                  << QList<int>{3, 4, 5} << QStringList{"A"};
    QTest::newRow("blocks follow the order") << 2 << 0
                                             << reply({entry(11, "A", "4"), entry(12, "A", "4"), entry(13, "B", "4"),
                                                       entry(14, "A", "4")})
                                             << QList<int>{11, 12, 13, 14} << QStringList{"A", "B", "A"};
    QTest::newRow("nothing for this client") << 2 << 0 << reply({entry(21, "A", "1")}) << QList<int>{}
                                             << QStringList{};
}

void TestMfAppList::tiles()
{
    QFETCH(int, userType);
    QFETCH(int, memberType);
    QFETCH(QByteArray, body);
    QFETCH(QList<int>, ids);
    QFETCH(QStringList, blocks);
    signIn(userType);
    CGlobalParam::g_UserInfo.memberType = memberType;
    QSignalSpy started(m_win.frame.get(), &MainFrame::sigMonitorStarted);
    m_win.frame->OnGetAppListSlot(body);
    QCOMPARE(tileIds(m_win.frame.get()), ids);
    QStringList titles;
    for (QLabel *label : m_win.frame->findChild<QWidget *>("scrollAreaWidgetContents")->findChildren<QLabel *>(
             QString(), Qt::FindDirectChildrenOnly))
        titles << label->text();
    QCOMPARE(titles, blocks);
    QCOMPARE(m_win.frame->findChild<QTabWidget *>("resTabWgt")->currentIndex(), ids.isEmpty() ? 3 : 2);
    QCOMPARE(started.count(), 1);
    if (!ids.isEmpty() && ids.first() == -1)
        QCOMPARE(m_win.tile(-2) ? m_win.tile(-2)->getAppInfo().routeUrl : m_win.tile(-1)->getAppInfo().routeUrl,
                 m_sim.httpUrl().toString()
                     + (m_win.tile(-2) ? "/address-book" : "/enterprise/basic-info/appManagement"));
}

// Six tiles in four columns, then three: the sixth moves from (1,1) to (2,1).
void TestMfAppList::columns()
{
    signIn(2);
    QList<QByteArray> six;
    for (int i = 0; i < 6; ++i)
        six << entry(600 + i, "A", "4");
    m_win.frame->setMinimumSize(0, 0);
    m_win.frame->resize(1366, 768);
    m_win.frame->OnGetAppListSlot(reply(six));
    m_win.frame->UpdateAppColum();
    const int wide = m_win.frame->appColumns();
    QVERIFY(wide >= 4);
    QWidget *sixth = m_win.tile(605);
    QCOMPARE(cellOf(m_win.frame.get(), sixth), QPoint(5 % wide, 5 / wide));
    m_win.frame->resize(3 * sixth->width() + 60, 768);
    QTRY_COMPARE(m_win.frame->appColumns(), 3);
    QCOMPARE(cellOf(m_win.frame.get(), sixth), QPoint(2, 1));
    m_win.frame->resize(1366, 768);
}

void TestMfAppList::timeOut()
{
    QSignalSpy started(m_win.frame.get(), &MainFrame::sigMonitorStarted);
    m_win.frame->OnGetAppListSlot("timerout error");
    QCOMPARE(m_win.frame->findChild<QTabWidget *>("resTabWgt")->currentIndex(), 1);
    QCOMPARE(m_win.frame->findChild<QLabel *>("label_3")->text(), QString("服务器开小差了~"));
    QCOMPARE(started.count(), 0);
}

// The chooser switches: the new company's token, list and host.
void TestMfAppList::companySwitch()
{
    signIn();
    m_win.frame->UpDateAppList(0);
    QTRY_VERIFY_WITH_TIMEOUT(m_win.tile(1) && m_win.frame->startedApps().value(1).wid > 0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m_win.frame->corpWnd()->getCorpList().size() == 2, 10000);
    const qint64 oldHost = m_win.pidOf(1);
    QSignalSpy started(m_win.frame.get(), &MainFrame::sigMonitorStarted);
    m_win.frame->corpWnd()->switchToCorp("西南物流集团有限公司");
    QVERIFY(started.wait(15000));
    QCOMPARE(CGlobalParam::g_TokenInfo.companyId, 20002);
    QVERIFY(CGlobalParam::g_TokenInfo.strToken != "tok-a");
    QCOMPARE(m_win.frame->findChild<QPushButton *>("corpNameLabel")->text(), QString("西南物流集团有限公司"));
    QVERIFY(!m_win.frame->startedApps().contains(1) || m_win.pidOf(1) != oldHost);
}

// A switch reply that does not parse brings the old name back and shows the error page.
void TestMfAppList::companySwitchFails()
{
    auto *name = m_win.frame->findChild<QPushButton *>("corpNameLabel");
    const QString before = name->text();
    m_win.frame->CorpChangedSlot("别的企业");
    QCOMPARE(name->text(), QString("别的企业"));
    m_win.frame->ChangedCorpSlot(R"({"code":"500","msg":"no"})");
    QCOMPARE(name->text(), before);
    QCOMPARE(m_win.frame->findChild<QTabWidget *>("resTabWgt")->currentIndex(), 1);
    QVERIFY(m_win.frame->appItems().isEmpty());
}

void TestMfAppList::triggerDuringHostPreload_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QList<int>>("ids"); // the newest list's tiles
    const QList<int> first{-1, -2, -3, 1, 1003, 1008, 2002, 2004};
    QTest::newRow("refresh button") << "refresh" << first;
    QTest::newRow("workbench tab closed") << "tab0" << first;
    // The member is no administrator of the second company.
    QTest::newRow("company switch") << "switch" << QList<int>{1, 1003, 1008, 2102};
}

// The list reply preloads the host and waits for the held permission reply;
// inside that wait the user refreshes, closes the workbench tab or switches
// the company. The window lives on with the newest list's tiles and host.
void TestMfAppList::triggerDuringHostPreload()
{
    QFETCH(QString, trigger);
    QFETCH(QList<int>, ids);
    m_win.frame.reset();
    // Closing the workbench tab refreshed the tokens the rows sign in with.
    QVERIFY(issueSignInTokens(m_sim, true));
    signIn();
    QVERIFY(m_win.open());
    MainFrame *f = m_win.frame.get();
    QTRY_VERIFY_WITH_TIMEOUT(f->corpWnd()->getCorpList().size() == 2, 10000);
    f->clsOneTabBefInstall(1, -1); // the next list preloads the host again
    QVERIFY(m_sim.fail({{"path", "/api/user/member/app/menu/info"}, {"delayMs", 2000}, {"times", 1}}));

    CHttpClient *client = CHttpClient::getInstance();
    bool fired = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, f, [&] {
        // The new list's host tile stands and the permission is still out:
        // the reply's handling is waiting.
        if (fired || !m_win.tile(1) || !client->isRequestAlive("GetMonitorPermittion"))
            return;
        fired = true;
        if (trigger == "refresh")
            f->findChild<QPushButton *>("workRefBut")->click();
        else if (trigger == "tab0")
            f->OnTabCloseRequestedSlot(0);
        else
            f->corpWnd()->switchToCorp("西南物流集团有限公司");
    });
    poll.start(10);
    f->UpDateAppList(0);
    QTRY_VERIFY_WITH_TIMEOUT(fired, 10000);
    const auto state = [&] {
        QStringList shown;
        for (int id : tileIds(f))
            shown << QString::number(id);
        return QString("tiles %1, host window %2").arg(shown.join(',')).arg(f->startedApps().value(1).wid);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(tileIds(f) == ids && f->startedApps().value(1).wid > 0, qPrintable(state()), 20000);
    poll.stop();
    QCOMPARE(f->findChild<QTabWidget *>("resTabWgt")->currentIndex(), 2);
    for (CAppItemWnd *tile : f->appItems())
        QVERIFY(cellOf(f, tile) != QPoint(-1, -1));
}

QTEST_MAIN(TestMfAppList)
#include "tst_mf_applist.moc"
