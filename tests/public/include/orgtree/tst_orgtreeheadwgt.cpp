// The resource panel head and its drop-down against the simulator: the head
// text, selections passed on at once or on confirm, the parent chain and its
// failures, and the life of the drop-down.

#include "grplstwgt.h"
#include "grptreewgt.h"
#include "onegrpnodewgt.h"
#include "oneorgnodewgt.h"
#include "orggrpwgt.h"
#include "orggrpwnd.h"
#include "orglstwgt.h"
#include "orgtreeheadwgt.h"
#include "orgtreewgt.h"
#include "treesim.h"
#include "uifont.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyleOption>

namespace {

using ParentRecs = QList<QPair<int, int>>; // id, parentId
using Path = QMap<int, int>;

// Builds a success reply in the shape the parser accepts. The code is the text "200", not a
// number, and the records keep the order given, so a row can test unsorted input.
QByteArray chainReply(const ParentRecs &recs)
{
    QJsonArray data;
    for (const auto &r : recs)
        data.append(QJsonObject{{"id", r.first}, {"parentId", r.second}, {"name", QString::number(r.first)}});
    return QJsonDocument(QJsonObject{{"code", "200"}, {"msg", "ok"}, {"data", data}}).toJson();
}

// Tells the tree's state by the object name of the page its stack shows, for example "failPage"
// after a failed load.
QString treePage(OrgGrpWnd *pWnd)
{
    return pWnd->orgGrpWgt()->orgTree()->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))
        ->currentWidget()
        ->objectName();
}

// Sets only the four fields that the tests compare or show. The rest keep the defaults of
// ORGA_INFO.
ORGA_INFO org(int id, const QString &name, int online, int total)
{
    ORGA_INFO o;
    o.id = id;
    o.name = name;
    o.onlineDvcCnt = online;
    o.dvcCnt = total;
    return o;
}

} // namespace

// The first cases call the static parsers or feed the head by hand. The later ones drive real
// widgets through their named child buttons and need the simulator to answer.
class TestOrgTreeHeadWgt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void parentPath_data();
    void parentPath();
    void parseParentReply_data();
    void parseParentReply();
    void headText_data();
    void headText();
    void failedLoadPassesThrough();
    void typeOneRootAtOnceLaterOnConfirm();
    void typeOneConfirmOnGroupTab();
    void typeTwoParentChainAndImmediatePick();
    void parentChainFailure_data();
    void parentChainFailure();
    void dropDownLife();

private:
    // One simulator serves the whole run. It is started once and reset before each test and each
    // data row.
    treesim::Sim m_sim;
};

void TestOrgTreeHeadWgt::initTestCase()
{
    // Fonts come first because headText measures text with the button's font. A failed check here
    // makes Qt Test skip the remaining tests.
    QVERIFY(!UiFont_Install().isEmpty());
    treesim::registerTypes();
    QVERIFY(m_sim.start());
}

void TestOrgTreeHeadWgt::init()
{
    // Several tests compare total request counts, such as exactly one chain request, so requests
    // from an earlier test must not be counted.
    QVERIFY(m_sim.reset());
}

// Each path maps a level, counted from 1, to the organisation id at that level. In a complete
// chain the lowest organisation is left out: 1, 2, 3 gives levels 1 and 2 only. A lone top
// organisation still fills level 1.
void TestOrgTreeHeadWgt::parentPath_data()
{
    QTest::addColumn<ParentRecs>("records");
    QTest::addColumn<Path>("path");

    QTest::newRow("top, A, B") << ParentRecs{{1, 0}, {2, 1}, {3, 2}} << Path{{1, 1}, {2, 2}};
    QTest::newRow("top alone") << ParentRecs{{1, 0}} << Path{{1, 1}};
    // The records are out of order on purpose. The walk starts at 1001, whose parent is 0, then
    // finds 1101 under 1001 and 1111 under 1101. The lowest one, 1112, gets no level.
    QTest::newRow("demo chain") << ParentRecs{{1112, 1111}, {1001, 0}, {1111, 1101}, {1101, 1001}}
                                << Path{{1, 1001}, {2, 1101}, {3, 1111}};
    // A broken chain ends the walk where the link is missing.
    QTest::newRow("gap") << ParentRecs{{1, 0}, {5, 9}, {6, 5}} << Path{{1, 1}};
    // Id 1 appears again as a child of 2, so following the links would go 1, 2, 1 and on. The walk
    // has to end after level 2, and the stray record under 50 is not picked up.
    QTest::newRow("cycle") << ParentRecs{{1, 0}, {2, 1}, {1, 2}, {9, 50}} << Path{{1, 1}, {2, 2}};
}

void TestOrgTreeHeadWgt::parentPath()
{
    QFETCH(ParentRecs, records);
    QFETCH(Path, path);

    QMap<int, PARENT_ORG_INFO> map;
    QString msg, code;
    // The records go through the real parser first, so a row can fail here in parsing as well as
    // below in the walk.
    QVERIFY(OrgTreeHeadWgt::parseParentOrgInf(chainReply(records), map, &msg, &code));
    QCOMPARE(OrgTreeHeadWgt::parentPath(map), path);
}

void TestOrgTreeHeadWgt::parseParentReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QList<int>>("ids");

    QTest::newRow("empty") << QByteArray() << false << QString() << QString() << QList<int>{};
    QTest::newRow("not JSON") << QByteArray("<html>") << false << QString() << QString() << QList<int>{};
    // A numeric 200 is refused and leaves the code text empty, because only a string code counts.
    QTest::newRow("numeric code") << QByteArray(R"({"code":200,"data":[]})") << false << QString() << QString()
                                  << QList<int>{};
    // The reply is refused, yet its code and message still come out, so a caller can tell this
    // failure from others.
    QTest::newRow("reload code") << QByteArray(R"({"code":"30007","msg":"组织已变更"})") << false << "30007"
                                 << "组织已变更" << QList<int>{};
    // Null data under a success code is a valid reply with no records, not an error.
    QTest::newRow("null data") << QByteArray(R"({"code":"200","msg":"无","data":null})") << true << "200" << "无"
                               << QList<int>{};
    // The entry 5 is skipped. Ids 1 and 2 share parent 0 and one record is kept per parent, so the
    // later one, id 2, remains. Its createDate arrives as the text "17" and is read as a number.
    QTest::newRow("same parent twice, not an object")
        << QByteArray(R"({"code":"200","data":[{"id":1,"parentId":0},5,{"id":2,"parentId":0,"createDate":"17"}]})")
        << true << "200" << QString() << QList<int>{2};
}

void TestOrgTreeHeadWgt::parseParentReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(QString, code);
    QFETCH(QString, msg);
    QFETCH(QList<int>, ids);

    QMap<int, PARENT_ORG_INFO> map;
    // A leftover record shows whether the parser empties the map. The rows that expect no ids fail
    // if it survives, even where the reply is refused.
    map.insert(77, PARENT_ORG_INFO());
    QString gotMsg, gotCode;
    QCOMPARE(OrgTreeHeadWgt::parseParentOrgInf(reply, map, &gotMsg, &gotCode), ok);
    QCOMPARE(gotCode, code);
    QCOMPARE(gotMsg, msg);
    if (reply.isEmpty())
        return; // the map is left alone
    QList<int> gotIds;
    for (const PARENT_ORG_INFO &rec : map)
        gotIds << rec.id;
    QCOMPARE(gotIds, ids);
    // Only the row with two records under one parent expects ids, so this date check is meant for
    // that row alone.
    if (!ids.isEmpty())
        QCOMPARE(map.first().createDate, 17);
}

// Each name runs with and without counts, because the counts take room from the name and also
// decide where a long name is cut.
void TestOrgTreeHeadWgt::headText_data()
{
    QTest::addColumn<int>("showCounts");
    QTest::addColumn<QString>("name");

    QTest::newRow("counts") << 1 << QStringLiteral("研发中心");
    QTest::newRow("no counts") << 0 << QStringLiteral("研发中心");
    QTest::newRow("long, counts") << 1 << QStringLiteral("华东智造科技有限公司上海总部研发中心测试实验室第二小组华东智造");
    QTest::newRow("long, no counts") << 0 << QStringLiteral("华东智造科技有限公司上海总部研发中心测试实验室第二小组华东智造");
}

void TestOrgTreeHeadWgt::headText()
{
    QFETCH(int, showCounts);
    QFETCH(QString, name);

    OrgTreeHeadWgt head;
    head.resize(410, 34);
    head.show();
    QVERIFY(QTest::qWaitForWindowExposed(&head));
    head.setShowDvcCnt(showCounts, 0, 0);
    QSignalSpy sel(&head, &OrgTreeHeadWgt::sigSelOrg);
    // The second argument is the load result: 0 is a good selection, while failedLoadPassesThrough
    // uses -1.
    head.slot_selOrg(org(7, name, 3, 10), 0);
    QCOMPARE(sel.count(), 1);

    QPushButton *pBut = head.findChild<QPushButton *>(QStringLiteral("expPushBut"));
    // The opening bracket is full-width and the closing one is plain ASCII. The comparison is
    // exact, so both must stay as they are.
    const QString suffix = showCounts ? QStringLiteral("（3/10)") : QString();
    const QFontMetrics fm(pBut->font());
    // Less the button's 12-pixel left padding: the text is drawn after it.
    const int room = head.width() - head.findChild<QCheckBox *>(QStringLiteral("expChkBx"))->width() - 10 - 12
                     - fm.horizontalAdvance(suffix);
    // The branch follows the measured width rather than the row name, so the test holds whatever
    // font metrics the machine gives.
    if (fm.horizontalAdvance(name) <= room) {
        QCOMPARE(head.headText(), name + suffix);
        QCOMPARE(pBut->toolTip(), QString());
    } else {
        // With counts the name is cut at its end, so the ellipsis stands right before the numbers.
        // Without them it is cut in the middle and both ends of the name stay readable.
        const QString cut = fm.elidedText(name, showCounts ? Qt::ElideRight : Qt::ElideMiddle, room);
        QCOMPARE(head.headText(), cut + suffix);
        QVERIFY(showCounts ? cut.endsWith(QChar(0x2026)) : !cut.endsWith(QChar(0x2026)));
        // The tooltip carries the uncut text, and is empty when nothing was cut.
        QCOMPARE(pBut->toolTip(), name + suffix);
    }
    // Whole in the button as laid out.
    QStyleOptionButton opt;
    // initFrom fills only the common fields such as rectangle and state, so the flat feature has
    // to be set by hand before the style is asked for the contents area.
    opt.initFrom(pBut);
    opt.features = QStyleOptionButton::Flat;
    QVERIFY(fm.horizontalAdvance(head.headText())
            <= pBut->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, pBut).width());
}

// A failed load must reach the listeners with its error value but leave the head as it was. A good
// selection is made first so that there is a text to lose.
void TestOrgTreeHeadWgt::failedLoadPassesThrough()
{
    OrgTreeHeadWgt head;
    head.resize(410, 34);
    head.slot_selOrg(org(7, QStringLiteral("研发中心"), 1, 2), 0);
    const QString before = head.headText();
    QSignalSpy sel(&head, &OrgTreeHeadWgt::sigSelOrg);
    head.slot_selOrg(ORGA_INFO(), -1);
    QCOMPARE(sel.count(), 1);
    QCOMPARE(sel.at(0).at(1).toInt(), -1);
    QCOMPARE(head.headText(), before);
    QCOMPARE(head.getSelType(), 1);
}

// In type 1 the drop-down is a window without a parent and loads by itself once the type is set.
// The root is passed on as the first selection without a confirm, and later picks wait for the
// button.
void TestOrgTreeHeadWgt::typeOneRootAtOnceLaterOnConfirm()
{
    OrgTreeHeadWgt head;
    head.resize(410, 34);
    head.show();
    QSignalSpy sel(&head, &OrgTreeHeadWgt::sigSelOrg);
    QSignalSpy exp(&head, &OrgTreeHeadWgt::sigIfExpOrg);
    head.setWndType(1);
    OrgGrpWnd *pWnd = head.orgGrpWnd();
    QVERIFY(pWnd && !pWnd->parent());
    QVERIFY(sel.wait(5000));
    QCOMPARE(sel.at(0).at(0).value<ORGA_INFO>().id, 1001);
    QCOMPARE(head.headText(), QStringLiteral("华东智造科技有限公司（29/36)"));
    QCOMPARE(head.getSelOrg().id, 1001);

    // The position is given by the caller here, before the check box opens the window.
    head.setOrgGrpWndPos(50, 60);
    head.findChild<QCheckBox *>(QStringLiteral("expChkBx"))->click();
    QVERIFY(pWnd->isVisible());
    QCOMPARE(exp.count(), 1);

    OneOrgNodeWgt *pRoot = pWnd->orgGrpWgt()->orgTree()->orgList()->node(1001);
    // The child nodes may arrive later than the root, so their number is polled before one of them
    // is looked up.
    QTRY_COMPARE(pRoot->children().size(), 4);
    OneOrgNodeWgt *pHq = pRoot->findChild<OrgLstWgt *>(QStringLiteral("listWidget"))->node(1101);
    pHq->findChild<QPushButton *>(QStringLiteral("selOrgNmPshBut"))->click();
    QCOMPARE(sel.count(), 1); // waits for the confirm button
    pWnd->findChild<QPushButton *>(QStringLiteral("cfmBtn"))->click();
    QCOMPARE(sel.count(), 2);
    QCOMPARE(sel.at(1).at(0).value<ORGA_INFO>().id, 1101);
    QVERIFY(!pWnd->isVisible());
    // Closing through confirm also reports 0 through sigIfExpOrg, so a listener can follow the
    // window's state.
    QCOMPARE(exp.last().at(0).toInt(), 0);
    QCOMPARE(head.headText(), QStringLiteral("上海总部（8/10)"));
}

// Uses the drop-down without a head, so the signals checked are its own. The root load is awaited
// first, which keeps it apart from the group steps.
void TestOrgTreeHeadWgt::typeOneConfirmOnGroupTab()
{
    OrgGrpWnd wnd;
    QSignalSpy orgSel(&wnd, &OrgGrpWnd::sigSelOrg);
    wnd.setWndType(1);
    wnd.show();
    QVERIFY(orgSel.wait(5000));
    QTest::qWait(150);
    QSignalSpy grpSel(&wnd, &OrgGrpWnd::sigSelGrp);
    QSignalSpy closed(&wnd, &OrgGrpWnd::sigOrgGrpWndClose);
    GrpTreeWgt *pGrp = wnd.orgGrpWgt()->grpTree();
    QSignalSpy loaded(pGrp, &GrpTreeWgt::sigGetRootGrpCam);
    QPushButton *pConfirm = wnd.findChild<QPushButton *>(QStringLiteral("cfmBtn"));

    // A failed group load leaves no group chosen: confirm passes an empty one.
    QVERIFY(m_sim.fail({{"path", treesim::kGrpPath}, {"httpStatus", 500}, {"times", 1}}));
    QSignalSpy grpFail(pGrp, &GrpTreeWgt::sigGetGrpFail);
    wnd.findChild<QPushButton *>(QStringLiteral("popGrpBtn"))->click();
    QVERIFY(grpFail.wait(5000));
    QCOMPARE(grpSel.count(), 0); // a group failure stays in the drop-down
    QVERIFY(wnd.findChild<QWidget *>(QStringLiteral("botBtnWgt"))->isHidden());
    // click() needs an enabled button, not a visible one, so confirm can be driven while the
    // bottom row is hidden.
    pConfirm->click();
    QCOMPARE(grpSel.count(), 1);
    QVERIFY(grpSel.at(0).at(0).value<GROUP_INFO>().groupSerial.isEmpty());
    QCOMPARE(closed.count(), 1);

    // The first page's group counts as chosen; a picked row replaces it; both wait for confirm.
    wnd.show();
    wnd.findChild<QPushButton *>(QStringLiteral("popGrpBtn"))->click();
    QVERIFY(loaded.wait(5000));
    QVERIFY(!wnd.findChild<QWidget *>(QStringLiteral("botBtnWgt"))->isHidden());
    pGrp->grpList()->rowAt(2)->findChild<QPushButton *>(QStringLiteral("selGrpNmPshBut"))->click();
    QCOMPARE(grpSel.count(), 1);
    // The serial is read from the row itself, so the test does not depend on which group the
    // simulator lists there.
    const QString chosen = pGrp->grpList()->rowAt(2)->grpInfo().groupSerial;
    pConfirm->click();
    QCOMPARE(grpSel.count(), 2);
    QCOMPARE(grpSel.at(1).at(0).value<GROUP_INFO>().groupSerial, chosen);
    QCOMPARE(closed.count(), 2);
    QVERIFY(!wnd.isVisible());
}

// In type 2 the drop-down belongs to the head, loads when needed and passes a pick on without
// confirm.
void TestOrgTreeHeadWgt::typeTwoParentChainAndImmediatePick()
{
    QWidget host;
    host.resize(600, 500);
    auto *pHead = new OrgTreeHeadWgt(&host);
    pHead->setGeometry(20, 20, 410, 34);
    host.show();
    pHead->setWndType(2);
    pHead->setParentReqInf(9, 1);
    OrgGrpWnd *pWnd = pHead->orgGrpWnd();
    QCOMPARE(pWnd->parent(), pHead);
    // Gives an unwanted early load time to show up before the count is checked.
    QTest::qWait(200);
    QCOMPARE(m_sim.count(treesim::kOrgPath), 0); // type 2 loads on opening

    QSignalSpy loaded(pWnd->orgGrpWgt()->orgTree(), &OrgTreeWgt::sigGetRootOrgCam);
    pHead->setSelOrgInf(org(1112, QStringLiteral("测试实验室"), 1, 2));
    // The preset organisation is shown by name alone, although its counts are 1 and 2. Counts
    // appear after a pick, as at the end of this test.
    QCOMPARE(pHead->headText(), QStringLiteral("测试实验室"));
    QVERIFY(loaded.wait(5000)); // the chain arrived and the tree reloaded
    // The id is that of the preset organisation. Of the values 9 and 1 set above, only the 1
    // appears in the body, as appId.
    QCOMPARE(m_sim.body(treesim::kParentPath, 0), (QJsonObject{{"id", 1112}, {"appId", 1}}));
    QCOMPARE(pHead->parentPath(), (Path{{1, 1001}, {2, 1101}, {3, 1111}}));
    QTest::qWait(150);

    // Opening with the chain known asks no chain again.
    QSignalSpy headSel(pHead, &OrgTreeHeadWgt::sigSelOrg);
    QSignalSpy exp(pHead, &OrgTreeHeadWgt::sigIfExpOrg);
    pHead->findChild<QCheckBox *>(QStringLiteral("expChkBx"))->click();
    QVERIFY(pWnd->isVisible());
    QCOMPARE(exp.count(), 1);
    // The window opens one pixel above the head's lower edge: with a height of 34 its top is at y
    // 33 of the head.
    QCOMPARE(pWnd->pos(), pHead->mapToGlobal(QPoint(0, pHead->height() - 1)));
    // Opening loads the tree again, while the chain request count stays at one.
    QVERIFY(loaded.wait(5000));
    QCOMPARE(m_sim.count(treesim::kParentPath), 1);

    // A pick is passed on at once and closes the drop-down.
    OneOrgNodeWgt *pRoot = pWnd->orgGrpWgt()->orgTree()->orgList()->node(1001);
    QTRY_COMPARE(pRoot->children().size(), 4);
    OneOrgNodeWgt *pShop = pRoot->findChild<OrgLstWgt *>(QStringLiteral("listWidget"))->node(1301);
    pShop->findChild<QPushButton *>(QStringLiteral("selOrgNmPshBut"))->click();
    QCOMPARE(headSel.count(), 1);
    QCOMPARE(headSel.at(0).at(0).value<ORGA_INFO>().id, 1301);
    QVERIFY(!pWnd->isVisible());
    QCOMPARE(pHead->headText(), QStringLiteral("杭州门店（7/9)"));
}

// The last column counts all chain requests of the row. The failed one is the first, so 2 means
// the retry sent another and 1 means it did not.
void TestOrgTreeHeadWgt::parentChainFailure_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("retryRequests");

    // An ordinary failure: the retry asks for the chain again.
    QTest::newRow("error") << "500" << "组织树加载失败，请重试" << 2;
    // A reload code: the retry reloads the tree instead.
    QTest::newRow("reload code") << "30007" << "组织树加载失败，请重新选择组织或刷新组织" << 1;
}

void TestOrgTreeHeadWgt::parentChainFailure()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(int, retryRequests);

    QWidget host;
    host.resize(600, 500);
    auto *pHead = new OrgTreeHeadWgt(&host);
    pHead->setGeometry(20, 20, 410, 34);
    host.show();
    pHead->setWndType(2);
    OrgGrpWnd *pWnd = pHead->orgGrpWnd();
    // Must come before setSelOrgInf, which is what sends the chain request.
    QVERIFY(m_sim.fail({{"path", treesim::kParentPath}, {"code", code}, {"times", 1}}));
    pHead->setSelOrgInf(org(1211, QStringLiteral("一号车间"), 1, 1));
    pHead->findChild<QCheckBox *>(QStringLiteral("expChkBx"))->click();
    QVERIFY(pWnd->isVisible());
    QTRY_COMPARE(treePage(pWnd), QStringLiteral("failPage"));
    QCOMPARE(pWnd->findChild<QLabel *>(QStringLiteral("loadFailNtLbl"))->text(), text);
    QVERIFY(pWnd->findChild<QWidget *>(QStringLiteral("botBtnWgt"))->isHidden());

    QSignalSpy loaded(pWnd->orgGrpWgt()->orgTree(), &OrgTreeWgt::sigGetRootOrgCam);
    // The retry button is looked up inside failPage, so a button of the same name on another page
    // cannot be taken instead.
    pWnd->orgGrpWgt()->orgTree()->findChild<QWidget *>(QStringLiteral("failPage"))
        ->findChild<QPushButton *>(QStringLiteral("loadFailRetryPshBut"))
        ->click();
    // Both kinds of retry end with a loaded tree. They differ only in the requests sent.
    QVERIFY(loaded.wait(5000));
    QCOMPARE(m_sim.count(treesim::kParentPath), retryRequests);
    QTest::qWait(150);
}

void TestOrgTreeHeadWgt::dropDownLife()
{
    QWidget host;
    host.resize(600, 500);
    auto *pHead = new OrgTreeHeadWgt(&host);
    pHead->setGeometry(20, 20, 410, 34);
    host.show();
    pHead->setWndType(2);
    // A QPointer turns null when the window is destroyed, which lets the end of this test watch
    // the deletion.
    QPointer<OrgGrpWnd> pWnd = pHead->orgGrpWnd();
    QSignalSpy exp(pHead, &OrgTreeHeadWgt::sigIfExpOrg);

    pWnd->show();
    // Restoring with 0 hides the window silently, without sigIfExpOrg.
    pHead->restoreOrgGrpWnd(0);
    QVERIFY(!pWnd->isVisible());
    QCOMPARE(exp.count(), 0);
    // Two rounds show that the window can be restored again after it was hidden.
    for (int i = 0; i < 2; ++i) {
        pHead->restoreOrgGrpWnd(1);
        QVERIFY(pWnd->isVisible());
        // Restoring puts the top at the full head height, y 34, one pixel lower than opening by
        // the check box does.
        QCOMPARE(pWnd->pos(), pHead->mapToGlobal(QPoint(0, pHead->height())));
        pWnd->hide();
    }

    pWnd->show();
    // With 0 the window is hidden but kept, and the return value 1 goes with a report of 0 to
    // listeners.
    QCOMPARE(pHead->hideOrgGrpWnd(0), 1);
    QCOMPARE(exp.last().at(0).toInt(), 0);
    // With 1 the head gives the window up. Its pointer is cleared at once, but the object may go
    // only when the event loop runs, hence the polling below.
    QCOMPARE(pHead->hideOrgGrpWnd(1), 0);
    QVERIFY(!pHead->orgGrpWnd());
    QTRY_VERIFY(pWnd.isNull());
    // With no drop-down left, updates return -1, the selection has id -1 and a second removal
    // returns 0.
    QCOMPARE(pHead->updateSomeOrgInfo(1001), -1);
    QCOMPARE(pHead->updateSomeGrpInfo(QStringLiteral("GS")), -1);
    QCOMPARE(pHead->getSelOrg().id, -1);
    QCOMPARE(pHead->hideOrgGrpWnd(1), 0);
}

QTEST_MAIN(TestOrgTreeHeadWgt)
#include "tst_orgtreeheadwgt.moc"
