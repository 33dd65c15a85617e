// The organisation tree against the simulator's demo company: the top and the
// lazily loaded children, one request per organisation, results that reach
// only the node that asked, late replies, reload codes, row texts and the
// selection mark.

#include "oneorgnodewgt.h"
#include "orglstwgt.h"
#include "orgtreemanag.h"
#include "orgtreewgt.h"
#include "singleorgitem.h"
#include "treesim.h"
#include "uifont.h"

#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

// A node has one row for itself, parentOrgWgt, and a list, listWidget, that holds the nodes of its
// children. The helpers below reach into these two parts.
SingleOrgItem *rowOf(OneOrgNodeWgt *pNode)
{
    return pNode->findChild<SingleOrgItem *>(QStringLiteral("parentOrgWgt"));
}

OrgLstWgt *childList(OneOrgNodeWgt *pNode)
{
    return pNode->findChild<OrgLstWgt *>(QStringLiteral("listWidget"));
}

// Goes through the node's own row, because nested nodes contain boxes of the same name and a
// search from the node could also meet theirs.
QCheckBox *expandBox(OneOrgNodeWgt *pNode)
{
    return rowOf(pNode)->findChild<QCheckBox *>(QStringLiteral("expdChkBox"));
}

void clickName(OneOrgNodeWgt *pNode)
{
    rowOf(pNode)->findChild<QPushButton *>(QStringLiteral("selOrgNmPshBut"))->click();
}

QString pageOf(QWidget *pTree)
{
    return pTree->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget()->objectName();
}

// The search starts at the failure page, so only a button on that page can match.
QPushButton *retryButton(OrgTreeWgt &tree)
{
    return tree.findChild<QWidget *>(QStringLiteral("failPage"))
        ->findChild<QPushButton *>(QStringLiteral("loadFailRetryPshBut"));
}

// The organisation ids of the results in order of arrival. The id is the signal's fourth argument
// and is sent as text.
QList<int> resultIds(const QSignalSpy &spy)
{
    QList<int> ids;
    for (const QList<QVariant> &args : spy)
        ids << args.at(3).toString().toInt();
    return ids;
}

// Builds the expected cut of a row name the way the rows measure it.
QString expectedCut(const QString &name, int room)
{
    // Font and size have to match those of the row, or the cut could come out a character longer
    // or shorter.
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPointSize(12);
    const QFontMetrics fm(font);
    if (fm.horizontalAdvance(name) <= room)
        return name;
    // Starts two characters short of the full name, so a cut name always loses at least two: of
    // ten characters, eight plus the dots are tried first, then seven. If not even one character
    // fits, the dots stand alone.
    for (int n = name.size() - 2; n > 0; --n) {
        if (fm.horizontalAdvance(name.left(n) + "...") <= room)
            return name.left(n) + "...";
    }
    return QStringLiteral("...");
}

} // namespace

class TestOrgTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void rootAndLazyChildren();
    void oneRequestPerOrganisation();
    void resultsReachOnlyTheNodeThatAsked();
    void lateReplyAfterTimeOutIsDropped();
    void rootFailures_data();
    void rootFailures();
    void reloadCodeIsBounded_data();
    void reloadCodeIsBounded();
    void pickMarksOneRowInAnyBranch();
    void sameParentUpdatesInPlace();
    void rowText_data();
    void rowText();

private:
    // A shown tree with the top loaded and the top's children in.
    void loadTree(OrgTreeWgt &tree);

    // One simulator serves the whole class; init() resets it before each test function and table
    // row.
    treesim::Sim m_sim;
};

void TestOrgTree::initTestCase()
{
    QVERIFY(!UiFont_Install().isEmpty());
    treesim::registerTypes();
    QVERIFY(m_sim.start());
}

void TestOrgTree::init()
{
    QVERIFY(m_sim.reset());
    // The manager is a single shared instance, so the short time-out set by one test would
    // otherwise stay in force for those that follow.
    OrgTreeManag::getInstance()->setTimeOutMs(10000);
}

// Leaves the tree with exactly two requests made, the top and its children; callers count on from
// there. A failed check leaves only this helper, and the calling test still runs on.
void TestOrgTree::loadTree(OrgTreeWgt &tree)
{
    tree.setWndType(1);
    tree.resize(320, 400);
    tree.show();
    QSignalSpy root(&tree, &OrgTreeWgt::sigGetRootOrgCam);
    tree.slot_getRootOrg();
    QVERIFY(root.wait(5000));
    OneOrgNodeWgt *pRoot = tree.orgList()->node(1001);
    QVERIFY(pRoot);
    QTRY_COMPARE(pRoot->children().size(), 4);
}

void TestOrgTree::rootAndLazyChildren()
{
    OrgTreeWgt tree;
    tree.setWndType(1);
    tree.resize(320, 400);
    tree.show();
    QSignalSpy root(&tree, &OrgTreeWgt::sigGetRootOrgCam);
    tree.slot_getRootOrg();
    // The loading page has to be up as soon as the call returns, before any answer can have been
    // handled.
    QCOMPARE(pageOf(&tree), QStringLiteral("loadPage"));
    QVERIFY(root.wait(5000));
    QCOMPARE(pageOf(&tree), QStringLiteral("norPage"));

    const ORGA_INFO top = root.at(0).at(0).value<ORGA_INFO>();
    QCOMPARE(top.id, 1001);
    QCOMPARE(top.level, 1);
    QCOMPARE(top.orderCode, 100000);
    // The top is selected by the load itself, without a click.
    QCOMPARE(tree.selectedId(), 1001);
    QCOMPARE(tree.orgList()->count(), 1);

    // The top opens at once and loads its children by itself.
    OneOrgNodeWgt *pRoot = tree.orgList()->node(1001);
    QVERIFY(rowOf(pRoot)->isSelected());
    QTRY_COMPARE(pRoot->children().size(), 4);
    const QVector<ORGA_INFO> children = pRoot->children();
    for (int i = 0; i < children.size(); ++i) {
        QCOMPARE(children.at(i).level, 2);
        // Order codes build on the parent's: the top has 100000, its children follow in steps of
        // 10000, and the next level in steps of 1000. The second child is 120000, and its third
        // child, checked further down, is 123000.
        QCOMPARE(children.at(i).orderCode, 100000 + (i + 1) * 10000);
    }
    // The first request asks for the top and carries no parentId; the second, for the children,
    // names 1001.
    QCOMPARE(m_sim.count(treesim::kOrgPath), 2);
    QVERIFY(!m_sim.body(treesim::kOrgPath, 0).contains(QLatin1String("parentId")));
    QCOMPARE(m_sim.body(treesim::kOrgPath, 1).value(QLatin1String("parentId")).toInt(), 1001);

    // A leaf has no expand box and stays one row high.
    OneOrgNodeWgt *pLeaf = childList(pRoot)->node(1401);
    QVERIFY(expandBox(pLeaf)->isHidden());
    QCOMPARE(pLeaf->height(), 28);

    // Children are asked for on the first opening only.
    OneOrgNodeWgt *pFactory = childList(pRoot)->node(1201);
    expandBox(pFactory)->click();
    QTRY_COMPARE(pFactory->children().size(), 3);
    QCOMPARE(m_sim.count(treesim::kOrgPath), 3);
    QCOMPARE(m_sim.body(treesim::kOrgPath, 2).value(QLatin1String("parentId")).toInt(), 1201);
    QCOMPARE(pFactory->children().at(2).level, 3);
    QCOMPARE(pFactory->children().at(2).orderCode, 123000);
    // Rows are 28 pixels high: the node's own row plus three children give 4 x 28 = 112, and the
    // child list alone 3 x 28 = 84.
    QTRY_COMPARE(pFactory->height(), 112);
    QCOMPARE(childList(pFactory)->height(), 84);

    // Closing and reopening must show the children already loaded. The pause afterwards would let
    // a fourth request reach the simulator.
    expandBox(pFactory)->click();
    QTRY_COMPARE(pFactory->height(), 28);
    expandBox(pFactory)->click();
    QTRY_COMPARE(pFactory->height(), 112);
    QTest::qWait(200);
    QCOMPARE(m_sim.count(treesim::kOrgPath), 3);
    QCOMPARE(childList(pFactory)->count(), 3);
}

void TestOrgTree::oneRequestPerOrganisation()
{
    OrgTreeManag *pManag = OrgTreeManag::getInstance();
    QSignalSpy results(pManag, &OrgTreeManag::sigGetOrgResult);
    // The returned number identifies the request. A second call for the same organisation while
    // the first is unanswered joins it and gets the same number.
    const quint64 nFirst = pManag->HttpGetOrg(1201);
    QCOMPARE(pManag->HttpGetOrg(1201), nFirst);
    QVERIFY(results.wait(5000));
    // Time for a second result to turn up, if the two calls had each made a request.
    QTest::qWait(200);
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).toInt(), 0);
    QCOMPARE(results.at(0).at(3).toString(), QStringLiteral("1201"));
    QVERIFY(!results.at(0).at(2).toByteArray().isEmpty());
    QCOMPARE(m_sim.count(treesim::kOrgPath), 1);

    // Answered: the next call asks again.
    QVERIFY(pManag->HttpGetOrg(1201) != nFirst);
    // Once answered, the organisation is free to be asked for again, so this call has a new number
    // and causes a second request.
    QVERIFY(results.wait(5000));
    QCOMPARE(m_sim.count(treesim::kOrgPath), 2);
}

void TestOrgTree::resultsReachOnlyTheNodeThatAsked()
{
    OrgTreeWgt tree;
    loadTree(tree);
    OneOrgNodeWgt *pRoot = tree.orgList()->node(1001);
    OneOrgNodeWgt *pHq = childList(pRoot)->node(1101);
    OneOrgNodeWgt *pFactory = childList(pRoot)->node(1201);

    // The first node's answer comes last; the second node's answer reaches
    // the first node too, which must leave it alone.
    QVERIFY(m_sim.fail({{"path", treesim::kOrgPath}, {"delayMs", 800}, {"times", 1}}));
    expandBox(pHq)->click();
    // The delay applies to one request only. Waiting until the simulator has the third one, after
    // the two from loadTree(), makes sure the delay falls on the first node and not on the second.
    QVERIFY(m_sim.waitForCount(treesim::kOrgPath, 3));
    expandBox(pFactory)->click();
    QTRY_COMPARE(pFactory->children().size(), 3);
    // The second node already has its children here while the first is still waiting, so an answer
    // taken by the wrong node would show up as a non-empty list.
    QVERIFY(pHq->children().isEmpty());
    QTRY_COMPARE(pHq->children().size(), 2);
    for (const ORGA_INFO &child : pHq->children())
        QCOMPARE(child.parentId, 1101);
    for (const ORGA_INFO &child : pFactory->children())
        QCOMPARE(child.parentId, 1201);
    // Nor does the tree take a node's answer as its top.
    QCOMPARE(tree.orgList()->count(), 1);
    QCOMPARE(tree.rootOrg().id, 1001);
}

void TestOrgTree::lateReplyAfterTimeOutIsDropped()
{
    OrgTreeManag *pManag = OrgTreeManag::getInstance();
    // The limit must be shorter than both delays below, 1500 and 3000 ms, so that both requests
    // run out before their answers come.
    pManag->setTimeOutMs(1000);
    QSignalSpy results(pManag, &OrgTreeManag::sigGetOrgResult);
    OrgTreeWgt tree;
    tree.resize(320, 400);
    tree.show();
    QSignalSpy fail(&tree, &OrgTreeWgt::sigGetOrgFail);
    QSignalSpy root(&tree, &OrgTreeWgt::sigGetRootOrgCam);

    // The first answer comes 1.5 s late, while the retry for the same
    // organisation is still out; the retry's own answer comes after 3 s.
    QVERIFY(m_sim.fail({{"path", treesim::kOrgPath}, {"delayMs", 1500}, {"times", 1}}));
    tree.slot_getRootOrg();
    QVERIFY(fail.wait(3000));
    QCOMPARE(fail.at(0).at(0).toInt(), 0);
    QCOMPARE(pageOf(&tree), QStringLiteral("failPage"));
    // A time-out is reported as an ordinary result with code -1. The id "0" stands for the request
    // for the top, which names no parent.
    QCOMPARE(results.at(0).at(0).toInt(), -1);
    QCOMPARE(results.at(0).at(1).toString(), QStringLiteral("网络异常"));
    QCOMPARE(results.at(0).at(3).toString(), QStringLiteral("0"));

    // Set after the first rule has been used up and before the retry, so this delay falls on the
    // retry alone.
    QVERIFY(m_sim.fail({{"path", treesim::kOrgPath}, {"delayMs", 3000}, {"times", 1}}));
    retryButton(tree)->click();
    QCOMPARE(pageOf(&tree), QStringLiteral("loadPage"));
    QVERIFY(fail.wait(3000));
    // Counted from the start: the first request runs out at 1 s and its answer comes at 1.5 s, the
    // retry runs out at about 2 s and its answer comes at about 4 s. Waiting until about 4.5 s
    // covers both.
    QTest::qWait(2500); // both late answers arrive
    QCOMPARE(m_sim.count(treesim::kOrgPath), 2);
    // Two requests give exactly two results, both time-outs; a late answer that got through would
    // add a third or fill the tree.
    QCOMPARE(resultIds(results), (QList<int>{0, 0}));
    QCOMPARE(results.at(1).at(0).toInt(), -1);
    QCOMPARE(root.count(), 0);
    QCOMPARE(pageOf(&tree), QStringLiteral("failPage"));
    QCOMPARE(tree.orgList()->count(), 0);
}

void TestOrgTree::rootFailures_data()
{
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QList<int>>("failSignals");
    QTest::addColumn<int>("rows");

    // A failed transfer shows the failure page and emits sigGetOrgFail(0). An answer that arrives
    // but carries an error code, as in the next row, shows the page without the signal.
    QTest::newRow("network") << QJsonObject{{"httpStatus", 500}} << "failPage" << QList<int>{0} << 0;
    QTest::newRow("error code") << QJsonObject{{"code", "500"}} << "failPage" << QList<int>{} << 0;
    // The tree takes only a single top. Given two, it adds neither and ends on the normal page
    // with an empty list.
    QTest::newRow("two tops") << QJsonObject{{"body", R"({"code":"200","msg":"","data":[)"
                                                      R"({"id":1,"parentId":0,"name":"甲","isParent":0},)"
                                                      R"({"id":2,"parentId":0,"name":"乙","isParent":0}]})"}}
                              << "norPage" << QList<int>{} << 0;
}

void TestOrgTree::rootFailures()
{
    QFETCH(QJsonObject, rule);
    QFETCH(QString, page);
    QFETCH(QList<int>, failSignals);
    QFETCH(int, rows);

    // Added here so that the table rows hold only what differs between them.
    rule.insert(QStringLiteral("path"), treesim::kOrgPath);
    QVERIFY(m_sim.fail(rule));
    OrgTreeWgt tree;
    tree.resize(320, 400);
    tree.show();
    QSignalSpy fail(&tree, &OrgTreeWgt::sigGetOrgFail);
    QSignalSpy root(&tree, &OrgTreeWgt::sigGetRootOrgCam);
    tree.slot_getRootOrg();
    QTRY_COMPARE(pageOf(&tree), page);
    // Leaves time for signals that come late or twice before they are counted.
    QTest::qWait(200);
    QList<int> got;
    for (const QList<QVariant> &args : fail)
        got << args.at(0).toInt();
    QCOMPARE(got, failSignals);
    QCOMPARE(root.count(), 0);
    QCOMPARE(tree.orgList()->count(), rows);
    QCOMPARE(tree.findChild<QLabel *>(QStringLiteral("loadFailNtLbl"))->text(), QStringLiteral("组织树加载失败，请重试"));
}

void TestOrgTree::reloadCodeIsBounded_data()
{
    QTest::addColumn<int>("manual");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QList<int>>("failSignals");

    // By itself: the first answer and two paced reloads, then the failure page.
    QTest::newRow("automatic") << 0 << 3 << QList<int>{};
    // After a user reload one automatic reload runs; the next code ends it.
    QTest::newRow("after user reload") << 1 << 2 << QList<int>{1};
}

void TestOrgTree::reloadCodeIsBounded()
{
    QFETCH(int, manual);
    QFETCH(int, requests);
    QFETCH(QList<int>, failSignals);

    // Without a "times" entry the rule answers every request until the reset, so only the tree's
    // own limit can end the reloading.
    QVERIFY(m_sim.fail({{"path", treesim::kOrgPath}, {"code", "30007"}}));
    OrgTreeWgt tree;
    // Reloads come 100 ms apart and at most two in a row, which makes 1 + 2 = 3 requests in the
    // automatic case.
    tree.setAutoReloadLimits(100, 2);
    tree.resize(320, 400);
    tree.show();
    QSignalSpy fail(&tree, &OrgTreeWgt::sigGetOrgFail);
    if (manual)
        tree.slot_reloadRootOrg(0);
    else
        tree.slot_getRootOrg();
    QCOMPARE(pageOf(&tree), QStringLiteral("loadPage"));
    QTRY_COMPARE(pageOf(&tree), QStringLiteral("failPage"));
    // Six times the pace set above, enough for a reload beyond the limit to be counted.
    QTest::qWait(600);
    QCOMPARE(m_sim.count(treesim::kOrgPath), requests);
    QList<int> got;
    for (const QList<QVariant> &args : fail)
        got << args.at(0).toInt();
    QCOMPARE(got, failSignals);

    // The user's retry starts over with a fresh allowance.
    QVERIFY(m_sim.reset());
    // The reset has removed the reload code, so the retry gets a normal answer and the tree must
    // recover completely.
    QSignalSpy root(&tree, &OrgTreeWgt::sigGetRootOrgCam);
    retryButton(tree)->click();
    QVERIFY(root.wait(5000));
    QCOMPARE(pageOf(&tree), QStringLiteral("norPage"));
    QTRY_COMPARE(tree.orgList()->node(1001)->children().size(), 4);
}

// The two rows picked here sit in different child lists under different parents, so the mark can't
// be managed within one list: a pick has to clear it wherever it was, including on the top, which
// the load selected.
void TestOrgTree::pickMarksOneRowInAnyBranch()
{
    OrgTreeWgt tree;
    loadTree(tree);
    OneOrgNodeWgt *pRoot = tree.orgList()->node(1001);
    OneOrgNodeWgt *pHq = childList(pRoot)->node(1101);
    OneOrgNodeWgt *pFactory = childList(pRoot)->node(1201);
    expandBox(pHq)->click();
    expandBox(pFactory)->click();
    QTRY_COMPARE(pHq->children().size(), 2);
    QTRY_COMPARE(pFactory->children().size(), 3);

    QSignalSpy picked(&tree, &OrgTreeWgt::sigSelOrg);
    OneOrgNodeWgt *pLab = childList(pHq)->node(1111);
    OneOrgNodeWgt *pWorkshop = childList(pFactory)->node(1211);
    // Kept across both picks, so that the same label is seen turning blue and then back to grey.
    QLabel *pLabName = rowOf(pLab)->findChild<QLabel *>(QStringLiteral("selOrgNmLbl"));

    clickName(pLab);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.at(0).at(0).value<ORGA_INFO>().id, 1111);
    QCOMPARE(picked.at(0).at(0).value<ORGA_INFO>().level, 3);
    QVERIFY(rowOf(pLab)->isSelected());
    QVERIFY(pLabName->styleSheet().contains(QLatin1String("#3e80ff")));
    QVERIFY(!rowOf(pRoot)->isSelected());

    clickName(pWorkshop);
    QCOMPARE(tree.selectedId(), 1211);
    QVERIFY(rowOf(pWorkshop)->isSelected());
    QVERIFY(!rowOf(pLab)->isSelected());
    QVERIFY(pLabName->styleSheet().contains(QLatin1String("#333333")));
    QCOMPARE(picked.count(), 2);
}

// Uses a list on its own, without tree or simulator. The same parent updates the existing nodes; a
// different parent replaces them.
void TestOrgTree::sameParentUpdatesInPlace()
{
    OrgLstWgt list;
    list.resize(300, 200);
    // The parent id is fixed at 5, also for the organisation added under 6 below: the list goes by
    // the parent passed to addOrgNodes(), not by the one in the record.
    auto org = [](int id, const char *name) {
        ORGA_INFO o;
        o.id = id;
        o.parentId = 5;
        o.level = 2;
        o.name = QString::fromUtf8(name);
        return o;
    };
    list.addOrgNodes(5, {org(11, "一部"), org(12, "二部")});
    OneOrgNodeWgt *pFirst = list.node(11);
    QCOMPARE(list.count(), 2);

    list.addOrgNodes(5, {org(11, "一部（新）"), org(12, "二部")});
    QCOMPARE(list.count(), 2);
    // The same object, not just an equal one: a node that stays must keep its widget, so pointers
    // to it remain valid.
    QCOMPARE(list.node(11), pFirst);
    QCOMPARE(pFirst->orgInfo().name, QStringLiteral("一部（新）"));

    list.addOrgNodes(6, {org(21, "三部")});
    QCOMPARE(list.count(), 1);
    QVERIFY(!list.node(11));
    QVERIFY(list.node(21));
}

void TestOrgTree::rowText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rowWidth");
    QTest::addColumn<bool>("cut");

    // The flag says whether the name has to be shortened. In the last row the width is so small
    // that even a medium name doesn't fit beside the counts.
    QTest::newRow("fits") << QStringLiteral("研发中心") << 300 << false;
    QTest::newRow("too long") << QStringLiteral("华东智造科技有限公司上海总部研发中心测试实验室第二小组") << 300 << true;
    QTest::newRow("no room") << QStringLiteral("华东智造科技有限公司") << 90 << true;
}

void TestOrgTree::rowText()
{
    QFETCH(QString, name);
    QFETCH(int, rowWidth);
    QFETCH(bool, cut);

    SingleOrgItem row;
    row.resize(rowWidth, 28);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    ORGA_INFO org;
    org.id = 7;
    org.level = 2;
    org.onlineDvcCnt = 3;
    org.dvcCnt = 10;
    org.name = name;
    row.setInfo(org, 0, 1);
    // Lets pending layout events run before widths and texts are read.
    QTest::qWait(20);

    QLabel *pLabel = row.findChild<QLabel *>(QStringLiteral("selOrgNmLbl"));
    QPushButton *pButton = row.findChild<QPushButton *>(QStringLiteral("selOrgNmPshBut"));
    QCOMPARE(pLabel->width(), pButton->width());
    QVERIFY(row.findChild<QCheckBox *>(QStringLiteral("expdChkBox"))->isHidden());
    // The indent of a second-level row.
    QCOMPARE(row.findChild<QLabel *>(QStringLiteral("lftIntdLbl"))->width(), 16);

    // Compared character for character: the opening bracket is full-width and the closing one is
    // not.
    const QString counts = QStringLiteral("（3/10)");
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPointSize(12);
    // The counts are never cut, so the name gets only what they leave of the label's width.
    const int room = pLabel->width() - QFontMetrics(font).horizontalAdvance(counts);
    const QString shown = expectedCut(name, room);
    QCOMPARE(pLabel->text(), shown + counts);
    // Ties the computed text to the table, so a row meant to be cut can't pass with a name that
    // happens to fit.
    QCOMPARE(shown != name, cut);
    // The tool tip gives the full name, but only where the row doesn't show it.
    QCOMPARE(pButton->toolTip(), cut ? name : QString());
    // At least two characters go and three dots come: a name of 10 characters shows at most 8 + 3
    // = 11.
    if (cut)
        QVERIFY(shown.endsWith(QLatin1String("...")) && shown.size() <= name.size() - 2 + 3);
}

QTEST_MAIN(TestOrgTree)
#include "tst_orgtree.moc"
