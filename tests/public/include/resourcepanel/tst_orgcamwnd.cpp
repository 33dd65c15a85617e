// The resource panel against the simulator: camera pages into the three
// views, empty and failed loads, the changed-organisation wait, the status
// filter, paging, searches, quick switching and the owner's hooks.

#include "campageloader.h"
#include "devitemwnd.h"
#include "listitemwnd.h"
#include "orglistctrl.h"
#include "orggrpwnd.h" // orgtreeheadwgt.h needs its full type
#include "orgtreeheadwgt.h"
#include "panelfixture.h"
#include "simfixture.h"
#include "uifont.h"
#include "viewfixture.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

class TestOrgCamWnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startsWithTheHeadsChoice();
    void oneReplyFillsThreeViews();
    void emptyOrganisationAndGroup();
    void timeoutPageAndRefresh();
    void reloadCodeFlow();
    void newerChoiceCancelsChangedWait();
    void statusFilter_data();
    void statusFilter();
    void pagingAndLoadingRow();
    void quickSwitchNeverShowsOldCameras();
    void searchOutcomes_data();
    void searchOutcomes();
    void searchRefusedWhilePending();
    void groupSearch();
    void pageReplyEndsSearch();
    void tourAndOwnerHooks();
    void orgDropDownInItsOwner_data();
    void orgDropDownInItsOwner();

private:
    // A panel whose first load (the head's own choice) is over.
    std::unique_ptr<PanelFixture> readyPanel();
    void choose(PanelFixture &f, int orgId);

    std::unique_ptr<CloudSimProcess> m_sim;
};

void TestOrgCamWnd::initTestCase()
{
    UiFont_Install();
    QString error;
    m_sim = startSim(&error);
    QVERIFY2(m_sim, qPrintable(error));
}

void TestOrgCamWnd::init()
{
    QVERIFY(m_sim->reset());
    CHttpClient::getInstance()->setTimeOutLengths(10000, 5000, 20000);
}

void TestOrgCamWnd::cleanup()
{
    m_sim->reset();
}

std::unique_ptr<PanelFixture> TestOrgCamWnd::readyPanel()
{
    auto f = std::make_unique<PanelFixture>();
    // The head loads its tree and chooses an organisation by itself.
    if (!QTest::qWaitFor([&] { return f->panel->getCurOrgInf().id != -1 && f->page() != "updating_widget"; }, 10000))
        return nullptr;
    QTest::qWait(200);
    return f;
}

void TestOrgCamWnd::choose(PanelFixture &f, int orgId)
{
    f.panel->OnOrgWndItemClicked(org(orgId), 0);
}

void TestOrgCamWnd::startsWithTheHeadsChoice()
{
    PanelFixture f;
    QCOMPARE(f.page(), QString("updating_widget"));
    QVERIFY(!f.panel->head()->isEnabled());
    QVERIFY(!f.child<QWidget>("listTypeFrame")->isVisible());
    QVERIFY(f.child<QRadioButton>("bigListTypeBtn")->isChecked());
    QCOMPARE(f.child<QComboBox>("selDevChkBox")->count(), 3);
    QCOMPARE(f.child<QComboBox>("selDevChkBox")->itemData(2).toInt(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(f.panel->getCurOrgInf().id != -1, 10000);
    QTRY_COMPARE(f.page(), QString("tree_widget"));
    QVERIFY(f.child<QWidget>("listTypeFrame")->isVisible());
    QTRY_VERIFY(f.panel->head()->isEnabled());
}

void TestOrgCamWnd::oneReplyFillsThreeViews()
{
    auto f = readyPanel();
    QVERIFY(f);
    QSignalSpy playing(f->panel, &COrgCamWnd::sigEmitPlayingLst);
    QSignalSpy tab(f->panel, &COrgCamWnd::sigTabChanged);
    m_sim->reset();
    choose(*f, 1111);
    QCOMPARE(f->page(), QString("updating_widget"));
    QTRY_COMPARE(f->page(), QString("tree_widget"));
    QCOMPARE(m_sim->requestsTo("/api/resource/v2/camera/list/page").size(), 1);
    QCOMPARE(bodyOf(m_sim->requestsTo("/api/resource/v2/camera/list/page").first()),
             QJsonDocument::fromJson(R"({"clientType":4,"orgId":1111,"pageNo":1,"pageSize":20,"isCurrentOrg":0})").object());

    //研发中心 and 测试实验室: 5 cameras, one page.
    QCOMPARE(f->panel->cardView()->count(), 6); // and the all-loaded row
    QCOMPARE(f->panel->tableView()->cardCount(), 5);
    QCOMPARE(f->panel->listView()->count(), 6);
    QCOMPARE(f->panel->cardView()->cardAt(0)->GetCamInfo().srcType, 1);
    QCOMPARE(f->panel->listView()->cameraAt(4).srcType, 1);
    QCOMPARE(f->panel->tableView()->cameraAt(2).strPageTag, QString("1/1"));
    QCOMPARE(playing.count(), 1);
    QVERIFY(tab.contains(QVariantList{0}));

    const QMap<QString, CAMERA_INFORMATION> all = f->panel->GetCurOrgAllDevMap();
    QCOMPARE(all.size(), 5);
    QVERIFY(all.contains("F31640148_1"));
    QCOMPARE(all.value("F31640148_1").srcType, -1);
    QCOMPARE(f->panel->loadState(), 0);

    // Switching to a view that already holds cameras sends nothing.
    m_sim->reset();
    f->child<QRadioButton>("listTypeBtn")->click();
    QCOMPARE(f->page(), QString("listWgt"));
    QTest::qWait(200);
    QCOMPARE(m_sim->requestsTo("/api/resource/v2/camera/list/page").size(), 0);
}

void TestOrgCamWnd::emptyOrganisationAndGroup()
{
    auto f = readyPanel();
    QVERIFY(f);
    QSignalSpy playing(f->panel, &COrgCamWnd::sigEmitPlayingLst);
    QSignalSpy tab(f->panel, &COrgCamWnd::sigTabChanged);
    QSignalSpy created(f->panel, &COrgCamWnd::sigWndCreate);
    choose(*f, 1401);
    QTRY_COMPARE(f->page(), QString("emptyPage"));
    QCOMPARE(f->child<QLabel>("label_11")->text(), QString("组织下无设备"));
    QCOMPARE(tab.last().at(0).toInt(), -1);
    QCOMPARE(created.last().at(0).toInt(), 0);
    QCOMPARE(playing.count(), 0);
    QVERIFY(!f->child<QWidget>("listTypeFrame")->isVisible());

    // A group whose cameras are all online, filtered to the offline ones.
    f->child<QComboBox>("selDevChkBox")->setCurrentIndex(2);
    f->panel->slot_selGrp(group("GS0202300040", "车间生产线"), 0);
    QTRY_COMPARE(f->page(), QString("emptyPage"));
    QCOMPARE(f->child<QLabel>("label_11")->text(), QString("分组下无设备"));
    QCOMPARE(f->child<QLineEdit>("searchline_edit")->placeholderText(), QString("设备名/序列号"));
}

void TestOrgCamWnd::timeoutPageAndRefresh()
{
    auto f = readyPanel();
    QVERIFY(f);
    CHttpClient::getInstance()->setTimeOutLengths(1000, 5000, 20000);
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/v2/camera/list/page"}, {"silent", true}}));
    choose(*f, 1101);
    QTRY_COMPARE(f->page(), QString("neterr_widget"));
    QCOMPARE(f->panel->loadState(), 1);
    QVERIFY(f->panel->GetCurOrgAllDevMap().isEmpty());
    QCOMPARE(f->child<QPushButton>("fresh_btn2")->text(), QString("刷新"));

    // "刷新" after a network failure reloads the head's tree.
    m_sim->reset();
    f->child<QPushButton>("fresh_btn2")->click();
    QTRY_VERIFY(!m_sim->requestsTo("/api/resource/camera/cnt/org/tree").isEmpty());
    // ...which chooses an organisation again and loads it.
    QTRY_COMPARE_WITH_TIMEOUT(f->page(), QString("tree_widget"), 10000);
    QCOMPARE(f->panel->loadState(), 0);
}

void TestOrgCamWnd::reloadCodeFlow()
{
    auto f = readyPanel();
    QVERIFY(f);
    // The head's reload takes a while, so nothing is chosen during the wait.
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/camera/cnt/org/tree"}, {"delayMs", 5000}, {"times", 1}}));
    choose(*f, 9999); // not in the company: "30007"
    QTRY_COMPARE(f->page(), QString("refresh_widget"));
    QCOMPARE(f->child<QLabel>("chgLbl")->text(), QString("您所在的组织发生变动，正在重新获取组织信息，请稍候..."));
    QCOMPARE(f->panel->loadState(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(f->panel->loadState(), 2, 4000);

    // After the wait the update button reloads the head with both selections forgotten.
    m_sim->reset();
    f->child<QToolButton>("update_btn")->click();
    QTRY_VERIFY(!m_sim->requestsTo("/api/resource/camera/cnt/org/tree").isEmpty());
    // ...and chooses an organisation again once its tree is in: the group
    // below must come after that choice, not race it.
    QTRY_COMPARE_WITH_TIMEOUT(f->page(), QString("tree_widget"), 10000);

    // The gone group's page says so, then the head reloads by itself: on a
    // quick reload the page is soon the list again, so every page is noted.
    QStringList shown;
    const QMetaObject::Connection noting =
        connect(f->pages(), &QTabWidget::currentChanged, f->panel, [&] { shown << f->page(); });
    f->panel->slot_selGrp(group("GS-GONE"), 0);
    const bool refreshShown = QTest::qWaitFor([&] { return shown.contains(QLatin1String("refresh_widget")); }, 5000);
    disconnect(noting);
    QVERIFY2(refreshShown, qPrintable(shown.join(QLatin1Char(' '))));
    QCOMPARE(f->child<QLabel>("chgLbl")->text(), QString("您所在的分组发生变动，正在重新获取分组信息，请稍候..."));
}

void TestOrgCamWnd::newerChoiceCancelsChangedWait()
{
    auto f = readyPanel();
    QVERIFY(f);
    // The wait's page is noted as it shows: the head's reload, which the
    // "changed" reply starts, may choose again and replace it at once.
    QStringList shown;
    const QMetaObject::Connection noting =
        connect(f->pages(), &QTabWidget::currentChanged, f->panel, [&] { shown << f->page(); });
    choose(*f, 9999);
    const bool refreshShown = QTest::qWaitFor([&] { return shown.contains(QLatin1String("refresh_widget")); }, 5000);
    disconnect(noting);
    QVERIFY2(refreshShown, qPrintable(shown.join(QLatin1Char(' '))));
    QTest::qWait(1000);
    choose(*f, 1101);
    QTRY_COMPARE(f->page(), QString("tree_widget"));
    QTest::qWait(2500);
    QCOMPARE(f->panel->loadState(), 0);
}

void TestOrgCamWnd::statusFilter_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("status"); // -1: the key is absent
    QTest::addColumn<int>("cameras");
    QTest::newRow("offline") << 2 << 0 << 2;
    QTest::newRow("online") << 1 << 1 << 8;
    QTest::newRow("all") << 0 << -1 << 10;
}

void TestOrgCamWnd::statusFilter()
{
    QFETCH(int, index);
    QFETCH(int, status);
    QFETCH(int, cameras);
    auto f = readyPanel();
    QVERIFY(f);
    choose(*f, 1101);
    QTRY_COMPARE(f->page(), QString("tree_widget"));
    if (index == 0)
        f->child<QComboBox>("selDevChkBox")->setCurrentIndex(1);
    QTRY_COMPARE(f->page(), QString("tree_widget"));
    m_sim->reset();
    f->child<QComboBox>("selDevChkBox")->setCurrentIndex(index);
    QTRY_COMPARE(f->panel->tableView()->cardCount(), cameras);
    const QJsonObject body = bodyOf(m_sim->requestsTo("/api/resource/v2/camera/list/page").first());
    QCOMPARE(body.contains("status"), status != -1);
    if (status != -1)
        QCOMPARE(body.value("status").toInt(), status);
    QCOMPARE(f->panel->devStatusFilter(), status);
}

void TestOrgCamWnd::pagingAndLoadingRow()
{
    auto f = readyPanel();
    QVERIFY(f);
    choose(*f, 1001); // the whole company: 36 cameras, two pages
    QTRY_COMPARE(f->page(), QString("tree_widget"));
    CDevListCtrl *cards = f->panel->cardView();
    QCOMPARE(cards->count(), 20);
    QCOMPARE(f->panel->GetCurOrgAllDevMap().size(), 20);

    // A view that is not shown asks in vain.
    m_sim->reset();
    reachBottom(f->panel->tableView());
    QTest::qWait(300);
    QCOMPARE(m_sim->requestsTo("/api/resource/v2/camera/list/page").size(), 0);

    reachBottom(cards);
    QVERIFY(cards->hasLoadingRow());
    QTRY_COMPARE(cards->count(), 37);
    QVERIFY(!cards->hasLoadingRow());
    QCOMPARE(cards->item(36)->text(), QString("已加载完成"));
    QCOMPARE(bodyOf(m_sim->requestsTo("/api/resource/v2/camera/list/page").first()).value("pageNo").toInt(), 2);
    QCOMPARE(f->panel->tableView()->cardCount(), 36);
    QCOMPARE(f->panel->listView()->count(), 37);
    QCOMPARE(f->panel->GetCurOrgAllDevMap().size(), 36);
    QCOMPARE(f->panel->listView()->cameraAt(30).strPageTag, QString("2/2"));

    // After a time-out on a further page the earlier pages stay under the error page.
    CHttpClient::getInstance()->setTimeOutLengths(1000, 5000, 20000);
    choose(*f, 1001);
    QTRY_COMPARE(cards->count(), 20);
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/v2/camera/list/page"}, {"silent", true}}));
    reachBottom(cards);
    QTRY_COMPARE(f->page(), QString("neterr_widget"));
    QCOMPARE(f->panel->tableView()->cardCount(), 20);
}

void TestOrgCamWnd::quickSwitchNeverShowsOldCameras()
{
    auto f = readyPanel();
    QVERIFY(f);
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/resource/v2/camera/list/page"}, {"delayMs", 800}, {"times", 1}}));
    choose(*f, 1201);
    QTest::qWait(100);
    choose(*f, 1311);
    QTRY_COMPARE(f->page(), QString("tree_widget"));
    QTest::qWait(1200);
    QCOMPARE(f->panel->getCurOrgInf().id, 1311);
    QCOMPARE(f->panel->tableView()->cardCount(), 4);
    for (const CAMERA_INFORMATION &c : f->panel->GetCurOrgAllDevMap())
        QCOMPARE(c.orgId, 1311);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(f->panel->cardView()->cameraAt(i).orgId, 1311);
}

void TestOrgCamWnd::searchOutcomes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("failPath"); // a search that times out; empty: none
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("devButton");
    QTest::addColumn<QString>("orgButton");
    QTest::addColumn<QString>("devSummary"); // empty: hidden
    QTest::addColumn<QString>("orgSummary");
    QTest::newRow("devices and departments") << "研发" << "" << 2 << "设备(2)" << "部门(1)" << "" << "";
    QTest::newRow("devices only") << "大门" << "" << 2 << "设备(1)" << "部门(0)" << "" << "没有搜索到相关部门";
    QTest::newRow("departments only") << "南京" << "" << 2 << "设备(0)" << "部门(1)" << "没有搜索到相关设备" << "";
    QTest::newRow("nothing") << "不存在的名字" << "" << 2 << "设备(0)" << "部门(0)" << "没搜索到相关内容"
                             << "没搜索到相关内容";
    QTest::newRow("department search fails") << "研发" << "/api/org/app/list/page" << 4 << "" << "" << "" << "";
}

void TestOrgCamWnd::searchOutcomes()
{
    QFETCH(QString, text);
    QFETCH(QString, failPath);
    QFETCH(int, page);
    QFETCH(QString, devButton);
    QFETCH(QString, orgButton);
    QFETCH(QString, devSummary);
    QFETCH(QString, orgSummary);
    auto f = readyPanel();
    QVERIFY(f);
    choose(*f, 1001);
    QTRY_COMPARE(f->page(), QString("tree_widget"));
    if (!failPath.isEmpty()) {
        CHttpClient::getInstance()->setTimeOutLengths(1000, 5000, 20000);
        QVERIFY(m_sim->fail(QJsonObject{{"path", failPath}, {"silent", true}}));
    }
    auto *box = f->child<QLineEdit>("searchline_edit");
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QCOMPARE(f->resourcePages()->currentIndex(), 5);
    QVERIFY(!f->child<QWidget>("SpreadGroupBox")->isVisible());
    box->insert(text); // typing: keyClicks takes Latin-1 only
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(!box->hasFocus());
    QCOMPARE(box->text(), text);
    QCOMPARE(f->resourcePages()->currentIndex(), 1);
    QTRY_COMPARE(f->resourcePages()->currentIndex(), page);
    if (page != 2)
        return;
    auto *devBtn = f->child<QRadioButton>("devSelectBtn");
    auto *orgBtn = f->child<QRadioButton>("orgSelectBtn");
    QCOMPARE(devBtn->text(), devButton);
    QCOMPARE(orgBtn->text(), orgButton);
    auto *summary = f->child<QWidget>("desWidget");
    QCOMPARE(summary->isVisible(), !devSummary.isEmpty());
    QCOMPARE(f->child<QWidget>("listwidgetctrl")->isVisible(), true);
    if (!devSummary.isEmpty())
        QCOMPARE(f->child<QLabel>("descriptionLab")->text(), devSummary);
    orgBtn->click();
    QCOMPARE(f->child<QWidget>("orglistwidgetctl")->isVisible(), true);
    QCOMPARE(f->child<QWidget>("listwidgetctrl")->isVisible(), false);
    QCOMPARE(summary->isVisible(), !orgSummary.isEmpty());
    if (!orgSummary.isEmpty())
        QCOMPARE(f->child<QLabel>("descriptionLab")->text(), orgSummary);

    // "返回全部设备" leaves the search; the found items stay.
    f->panel->OnSearchTabCancelBtnClicked();
    QCOMPARE(f->resourcePages()->currentIndex(), 0);
    QVERIFY(box->text().isEmpty());
    QVERIFY(f->child<QWidget>("SpreadGroupBox")->isVisible());
}

void TestOrgCamWnd::searchRefusedWhilePending()
{
    auto f = readyPanel();
    QVERIFY(f);
    choose(*f, 1001);
    QTRY_COMPARE(f->page(), QString("tree_widget"));
    QVERIFY(m_sim->fail(QJsonObject{{"path", "/api/org/app/list/page"}, {"delayMs", 1000}, {"times", 1}}));
    auto *box = f->child<QLineEdit>("searchline_edit");
    box->setText("研发");
    f->child<QPushButton>("searchbtn")->click();
    QTest::qWait(300);
    m_sim->reset();
    box->setText("大门");
    f->child<QPushButton>("searchbtn")->click();
    QTest::qWait(200);
    QCOMPARE(m_sim->requestsTo("/api/org/app/list/page").size(), 0);
    // The pending replies fill the emptied views.
    QTRY_COMPARE(f->resourcePages()->currentIndex(), 2);
    QCOMPARE(f->panel->orgSearchList()->count(), 2); // the department and the closing row
}

void TestOrgCamWnd::groupSearch()
{
    auto f = readyPanel();
    QVERIFY(f);
    f->panel->slot_selGrp(group("GS0202300014", "收银台监控"), 0);
    QTRY_COMPARE(f->page(), QString("tree_widget"));
    auto *box = f->child<QLineEdit>("searchline_edit");
    box->setText("收银");
    f->child<QPushButton>("searchbtn")->click();
    QTRY_COMPARE(f->resourcePages()->currentIndex(), 2);
    QCOMPARE(f->child<QLabel>("descriptionLab")->text(), QString("共1条搜素结果"));
    QVERIFY(!f->child<QWidget>("groupBox")->isVisible());
    CDevItemWnd *found = nullptr;
    QTRY_VERIFY((found = f->panel->searchCardView()->cardAt(0)) != nullptr);
    QCOMPARE(found->GetCamInfo().srcType, 2);
    QTRY_VERIFY(found->positionText().contains("收银台监控;"));

    box->setText("没有这个");
    f->child<QPushButton>("searchbtn")->click();
    QTRY_COMPARE(f->resourcePages()->currentIndex(), 3);
    QCOMPARE(f->child<QPushButton>("returnpage0_2")->text(), QString("返回全部设备"));

    // The group changed on the server: the search says so in words of its own.
    // (The group's own pages may still be on their way; the failure is meant
    // for the search.)
    auto *loader = f->panel->findChild<CCamPageLoader *>();
    QVERIFY(loader);
    QTRY_VERIFY(!loader->pagePending());
    QVERIFY(m_sim->fail(
        QJsonObject{{"path", "/api/resource/group/camera/list/page"}, {"code", "60002"}, {"times", 1}}));
    // The head's reload, which the wait starts, may choose the group again
    // and leave the wait's page at once: what shows with it is noted as it shows.
    QStringList shown;
    QString waitText;
    int searchPageAtWait = -1;
    QObject noter; // ends the late reading below with this function
    const QMetaObject::Connection noting = connect(f->pages(), &QTabWidget::currentChanged, &noter, [&] {
        shown << f->page();
        if (f->page() == QLatin1String("refresh_widget")) {
            // The label is worded just after the page turns: read it on the next turn.
            QTimer::singleShot(0, &noter, [&] {
                waitText = f->child<QLabel>("chgLbl")->text();
                searchPageAtWait = f->resourcePages()->currentIndex();
            });
        }
    });
    box->setText("收银");
    f->child<QPushButton>("searchbtn")->click();
    const bool refreshShown = QTest::qWaitFor([&] { return searchPageAtWait != -1; }, 5000);
    disconnect(noting);
    QVERIFY2(refreshShown, qPrintable(shown.join(QLatin1Char(' '))));
    QCOMPARE(waitText, QString("您所在的分组发生变动，正在重新获分组信息，请稍候..."));
    QCOMPARE(searchPageAtWait, 1);
}

void TestOrgCamWnd::pageReplyEndsSearch()
{
    auto f = readyPanel();
    QVERIFY(f);
    auto *box = f->child<QLineEdit>("searchline_edit");
    box->setFocus();
    QTRY_COMPARE(f->resourcePages()->currentIndex(), 5);
    box->insert("门");
    choose(*f, 1101);
    QTRY_COMPARE(f->resourcePages()->currentIndex(), 0);
    QVERIFY(box->text().isEmpty());
}

void TestOrgCamWnd::tourAndOwnerHooks()
{
    auto f = readyPanel();
    QVERIFY(f);
    f->child<QPushButton>("turningBtn")->click();
    QCOMPARE(f->owner->tourClicks, 1);

    // While a tour runs, a choice changes the mode only.
    m_sim->reset();
    f->panel->SetTurningFlag(1);
    f->panel->slot_selGrp(group("GS0202300001"), 0);
    QTest::qWait(300);
    QCOMPARE(m_sim->requestsTo("/api/resource/group/camera/list/page").size(), 0);
    QCOMPARE(f->child<QLineEdit>("searchline_edit")->placeholderText(), QString("设备名/序列号"));
    f->panel->SetTurningFlag(0);

    QSignalSpy spread(f->panel, &COrgCamWnd::signalSpreadWithOneKey);
    choose(*f, 1111);
    f->child<QToolButton>("SpreadOneKeyBtn")->click();
    QCOMPARE(spread.count(), 1);
    QCOMPARE(spread.at(0).at(0).toBool(), true);
    QCOMPARE(spread.at(0).at(1).value<org_info>().id, 1111);

    // A card that reports an expired access token starts a refresh.
    m_sim->reset();
    QVERIFY(m_sim->post("/__admin/session", QByteArray(R"({"expireAccessToken":")") + kSimAccessToken + "\"}").status
            == 200);
    // Cards without a cover ask for one (the folder is shared: only the demo's covers go).
    QDir covers(CCoverImgFile::folder());
    for (const QString &name : covers.entryList({"F316*"}, QDir::Files))
        covers.remove(name);
    choose(*f, 1112);
    QTRY_VERIFY(!m_sim->requestsTo("/api/user/app/refresh/token").isEmpty());
    m_sim->post("/__admin/session", R"({"reset":true})");

    f->panel->HideTurnFrame();
    QVERIFY(!f->child<QWidget>("turnFrame")->isVisible());
    QVERIFY(!f->child<QWidget>("label")->isVisible());
}

void TestOrgCamWnd::orgDropDownInItsOwner_data()
{
    QTest::addColumn<bool>("ownerFirst");
    QTest::newRow("owner given to the drop-down") << false;
    // The owner's timer came before the head built its drop-down (both late
    // on a busy machine).
    QTest::newRow("owner given before the drop-down is built") << true;
}

// The drop-down is a window of its own: the place its owner gives it is in
// the owner's coordinates, whether the owner or the head's button opens it.
void TestOrgCamWnd::orgDropDownInItsOwner()
{
    QFETCH(bool, ownerFirst);
    std::unique_ptr<PanelFixture> f;
    if (ownerFirst) {
        f = std::make_unique<PanelFixture>();
        QVERIFY(!f->panel->head()->orgGrpWnd());
        f->panel->setOrgGrpWndPos(210, 0);
        f->panel->setOrgGrpWndParent(f->owner.get());
        QVERIFY(QTest::qWaitFor([&] { return f->panel->getCurOrgInf().id != -1; }, 10000));
    } else {
        f = readyPanel();
        QVERIFY(f);
    }
    f->owner->move(300, 200);
    QVERIFY(QTest::qWaitForWindowExposed(f->owner.get()));
    // A move reaches the window's place later on a loaded machine.
    QTRY_COMPARE(f->owner->pos(), QPoint(300, 200));
    if (!ownerFirst) {
        f->panel->setOrgGrpWndPos(210, 0);
        f->panel->setOrgGrpWndParent(f->owner.get());
    }
    OrgGrpWnd *dropDown = f->panel->head()->orgGrpWnd();
    QVERIFY(dropDown && dropDown->isWindow());
    QCOMPARE(dropDown->parentWidget(), static_cast<QWidget *>(f->owner.get()));
    QTRY_VERIFY(f->panel->head()->isEnabled());
    f->panel->head()->findChild<QAbstractButton *>("expChkBx")->click();
    QTRY_VERIFY(dropDown->isVisible());
    // A window's move is taken in by the window system later.
    QTRY_COMPARE(dropDown->pos(), f->owner->mapToGlobal(QPoint(210, 0)));
    f->owner->move(340, 260);
    QTRY_COMPARE(f->owner->pos(), QPoint(340, 260));
    f->panel->moveOrgGrpWnd();
    QTRY_COMPARE(dropDown->pos(), f->owner->mapToGlobal(QPoint(210, 0)));
    f->panel->hideOrgGrpWnd(0);
    f->panel->showOrgGrpWnd();
    QCOMPARE(dropDown->pos(), f->owner->mapToGlobal(QPoint(210, 0)));
    f->panel->hideOrgGrpWnd(0);
}

QTEST_MAIN(TestOrgCamWnd)
#include "tst_orgcamwnd.moc"
