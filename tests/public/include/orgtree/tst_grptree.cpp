// The group tree against the simulator: pages of 10 with the page selector,
// answers that belong to an earlier page or came after the time-out, reload
// codes, the empty page, row texts and the highlight of the picked row.

#include "grplstwgt.h"
#include "grptreemanag.h"
#include "grptreewgt.h"
#include "multpagewgt.h"
#include "onegrpnodewgt.h"
#include "singlegrpitem.h"
#include "treesim.h"
#include "uifont.h"

#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

// Drives the group tree widget against a simulator that holds 25 groups and checks both ends: the
// rows, pages and signals of the widget, and the requests the simulator has recorded. A test sets
// a fault rule if it needs one, starts a load through a slot or a page button, waits for a signal
// or a page change and then compares with m_serials. The simulator and the GrpTreeManag singleton
// outlive the single test, so init() has to bring both back to a known state before each one.
QString pageOf(QWidget *pTree)
{
    return pTree->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget()->objectName();
}

// The selector's visible number button that shows nPage.
QPushButton *pageButton(MultPageWgt *pSel, int nPage)
{
    // Hidden buttons may still carry a number, so they are skipped. The result is null when nPage
    // is not on display; tests that click it rely on the number being there.
    for (QPushButton *pBtn : pSel->findChildren<QPushButton *>()) {
        if (!pBtn->isHidden() && pBtn->text() == QString::number(nPage))
            return pBtn;
    }
    return nullptr;
}

QStringList rowSerials(GrpLstWgt *pList)
{
    QStringList serials;
    for (int i = 0; i < pList->count(); ++i)
        serials << pList->rowAt(i)->grpInfo().groupSerial;
    return serials;
}

SingleGrpItem *rowItem(OneGrpNodeWgt *pNode)
{
    return pNode->findChild<SingleGrpItem *>(QStringLiteral("parentGrpWgt"));
}

// Collects the first argument of each emission, so one comparison covers both how often a signal
// came and with what: emissions of 0 and then 1 give {0, 1}.
QList<int> ints(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toInt();
    return out;
}

} // namespace

class TestGrpTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void pagesOfTwentyFive();
    void earlierPageAnswerIsIgnored();
    void lateReplyAfterTimeOutIsDropped();
    void reloadCodes_data();
    void reloadCodes();
    void noGroups();
    void pickHighlightsOneRow();
    void rowText_data();
    void rowText();

private:
    void loadFirstPage(GrpTreeWgt &tree);

    // Started once in initTestCase() and reused by the tests; request numbers count from the reset
    // in init().
    treesim::Sim m_sim;
    QStringList m_serials; // the company's groups in reply order
};

void TestGrpTree::initTestCase()
{
    QVERIFY(!UiFont_Install().isEmpty());
    // Has to come before the first QSignalSpy on a signal with a GROUP_INFO argument, as the spy
    // stores arguments by their registered meta type.
    treesim::registerTypes();
    // 25 groups at 10 a page give two full pages and a last one of 5.
    QVERIFY(m_sim.start(25));
    m_serials = m_sim.groupSerials();
    QCOMPARE(m_serials.size(), 25);
}

void TestGrpTree::init()
{
    QVERIFY(m_sim.reset());
    // The manager is a singleton, so the 300 ms that the time-out test sets would otherwise carry
    // over into the tests after it.
    GrpTreeManag::getInstance()->setTimeOutMs(10000);
}

// Brings a tree to the state with page 1 loaded. The spy is local, so spies that the caller
// creates afterwards start at zero. A failed check leaves only this helper, not the calling test.
void TestGrpTree::loadFirstPage(GrpTreeWgt &tree)
{
    tree.setWndType(1);
    tree.resize(320, 380);
    tree.show();
    QSignalSpy current(&tree, &GrpTreeWgt::sigGetRootGrpCam);
    tree.slot_getRootGrp();
    QVERIFY(current.wait(5000));
}

void TestGrpTree::pagesOfTwentyFive()
{
    GrpTreeWgt tree;
    tree.setWndType(1);
    tree.resize(320, 380);
    tree.show();
    QSignalSpy current(&tree, &GrpTreeWgt::sigGetRootGrpCam);
    tree.slot_getRootGrp();
    // No event loop has run since the request went out, so the reply cannot have replaced the
    // loading page yet.
    QCOMPARE(pageOf(&tree), QStringLiteral("loadPage"));
    QVERIFY(current.wait(5000));
    QCOMPARE(pageOf(&tree), QStringLiteral("norPage"));
    QCOMPARE(m_sim.body(treesim::kGrpPath, 0), (QJsonObject{{"pageNo", 1}, {"pageSize", 10}}));

    GrpLstWgt *pList = tree.grpList();
    MultPageWgt *pSel = tree.pageSelector();
    QCOMPARE(rowSerials(pList), m_serials.mid(0, 10));
    QVERIFY(!pSel->isHidden());
    // 25 / 10 rounded up.
    QCOMPARE(pSel->pageCnt(), 3);
    QCOMPARE(current.at(0).at(0).value<GROUP_INFO>().groupSerial, m_serials.at(0));
    // The group handed out by the signal has level 1, while the rows checked further down have
    // level 0.
    QCOMPARE(current.at(0).at(0).value<GROUP_INFO>().level, 1);
    QVERIFY(rowItem(pList->rowAt(0))->isSelected());

    pageButton(pSel, 3)->click();
    QCOMPARE(pageOf(&tree), QStringLiteral("norPage")); // no loading page while paging
    QVERIFY(current.wait(5000));
    QCOMPARE(m_sim.body(treesim::kGrpPath, 1).value(QLatin1String("pageNo")).toInt(), 3);
    // Page 3 starts at index (3 - 1) * 10 = 20 and holds the remaining 5 groups.
    QCOMPARE(rowSerials(pList), m_serials.mid(20, 5));
    QCOMPARE(current.at(1).at(0).value<GROUP_INFO>().groupSerial, m_serials.at(20));
    QCOMPARE(tree.selectedSerial(), m_serials.at(20));
    QVERIFY(rowItem(pList->rowAt(0))->isSelected());
    for (int i = 0; i < 5; ++i) {
        // The expected numbers on page 3 are 3, 6, 9, 12 and 15, not a running count from 21 to
        // 25.
        QCOMPARE(pList->rowAt(i)->grpInfo().rowNo, (i + 1) * 3);
        QCOMPARE(pList->rowAt(i)->grpInfo().level, 0);
    }
    // The selector keeps its layout.
    QCOMPARE(pSel->pageCnt(), 3);
    QVERIFY(pageButton(pSel, 1) && pageButton(pSel, 2) && pageButton(pSel, 3));
    QCOMPARE(pSel->curPage(), 3);
}

void TestGrpTree::earlierPageAnswerIsIgnored()
{
    GrpTreeWgt tree;
    loadFirstPage(tree);
    // Created after page 1 has loaded, so it counts only what the page buttons bring about.
    QSignalSpy current(&tree, &GrpTreeWgt::sigGetRootGrpCam);

    // Page 2 answers late, after the user has moved on to page 3.
    QVERIFY(m_sim.fail({{"path", treesim::kGrpPath}, {"delayMs", 800}, {"times", 1}}));
    pageButton(tree.pageSelector(), 2)->click();
    // Page 1 was the first request, so a count of 2 means that page 2 has reached the simulator
    // and used up the single delay. Clicking page 3 sooner could let the delay hit that request
    // instead.
    QVERIFY(m_sim.waitForCount(treesim::kGrpPath, 2));
    pageButton(tree.pageSelector(), 3)->click();
    QVERIFY(current.wait(5000));
    // Longer than the 800 ms delay, so the answer for page 2 has had time to arrive before the
    // checks.
    QTest::qWait(1200);
    QCOMPARE(m_sim.count(treesim::kGrpPath), 3);
    // Only page 3 announced a current group; a second signal would mean that the late page 2 was
    // taken over.
    QCOMPARE(current.count(), 1);
    QCOMPARE(rowSerials(tree.grpList()), m_serials.mid(20, 5));
    QCOMPARE(tree.curPage(), 3);
}

void TestGrpTree::lateReplyAfterTimeOutIsDropped()
{
    // Well below the 1200 ms delay of the answer, so the time-out is sure to come first.
    GrpTreeManag::getInstance()->setTimeOutMs(300);
    QSignalSpy results(GrpTreeManag::getInstance(), &GrpTreeManag::sigGetGrpResult);
    QVERIFY(m_sim.fail({{"path", treesim::kGrpPath}, {"delayMs", 1200}, {"times", 1}}));
    GrpTreeWgt tree;
    tree.resize(320, 380);
    tree.show();
    QSignalSpy fail(&tree, &GrpTreeWgt::sigGetGrpFail);
    QSignalSpy current(&tree, &GrpTreeWgt::sigGetRootGrpCam);
    tree.slot_getRootGrp();
    QVERIFY(fail.wait(3000));
    QCOMPARE(ints(fail), QList<int>{0});
    QCOMPARE(pageOf(&tree), QStringLiteral("failPage"));
    QCOMPARE(results.count(), 1);
    // A time-out is reported as an ordinary result with code -1 and a message, through the same
    // signal as an answer.
    QCOMPARE(results.at(0).at(0).toInt(), -1);
    QCOMPARE(results.at(0).at(1).toString(), QStringLiteral("网络异常"));

    // The failure comes after about 300 ms; 1300 ms more makes about 1600 ms, past the 1200 ms at
    // which the answer is sent.
    QTest::qWait(1300); // the answer arrives
    QCOMPARE(results.count(), 1);
    QCOMPARE(current.count(), 0);
    QCOMPARE(pageOf(&tree), QStringLiteral("failPage"));
    QCOMPARE(tree.grpList()->count(), 0);
}

void TestGrpTree::reloadCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("manual");
    QTest::addColumn<int>("requests");
    // Expected arguments of sigGetGrpFail, in order; an empty list means that the signal must not
    // come at all.
    QTest::addColumn<QList<int>>("failSignals");

    // Each reload-code answer asks for page 1 again, paced, until the limit.
    QTest::newRow("reload code") << "60015" << 0 << 3 << QList<int>{};
    QTest::newRow("reload code after user reload") << "30007" << 1 << 3 << QList<int>{1};
    // 500 is not a reload code, so the first answer is final and one request is all there is.
    QTest::newRow("error after user reload") << "500" << 1 << 1 << QList<int>{1};
    QTest::newRow("error") << "500" << 0 << 1 << QList<int>{};
}

void TestGrpTree::reloadCodes()
{
    QFETCH(QString, code);
    QFETCH(int, manual);
    QFETCH(int, requests);
    QFETCH(QList<int>, failSignals);

    // The rule has no "times", unlike the delay rules, because the repeated requests must meet the
    // same code too.
    QVERIFY(m_sim.fail({{"path", treesim::kGrpPath}, {"code", code}}));
    GrpTreeWgt tree;
    // The limit of 2 counts the repeats, not the first request: 1 + 2 gives the 3 requests in the
    // data rows.
    tree.setAutoReloadLimits(100, 2);
    tree.resize(320, 380);
    tree.show();
    QSignalSpy fail(&tree, &GrpTreeWgt::sigGetGrpFail);
    if (manual)
        tree.slot_reloadRootGrp(0);
    else
        tree.slot_getRootGrp();
    QCOMPARE(pageOf(&tree), QStringLiteral("loadPage"));
    QTRY_COMPARE(pageOf(&tree), QStringLiteral("failPage"));
    // Stays on after the failure page has appeared, so that a request beyond the limit would still
    // show up in the count.
    QTest::qWait(500);
    QCOMPARE(m_sim.count(treesim::kGrpPath), requests);
    QCOMPARE(ints(fail), failSignals);
    for (int i = 0; i < requests; ++i)
        QCOMPARE(m_sim.body(treesim::kGrpPath, i).value(QLatin1String("pageNo")).toInt(), 1);
}

void TestGrpTree::noGroups()
{
    GrpTreeWgt tree;
    loadFirstPage(tree);
    // The answer is a success, code 200, with an empty list and a total of 0; this must lead to
    // the empty page and not to the failure page.
    QVERIFY(m_sim.fail({{"path", treesim::kGrpPath},
                        {"body", R"({"code":"200","msg":"","data":[],"page":{"total":0,"page":1,"size":10}})"}}));
    QSignalSpy empty(&tree, &GrpTreeWgt::sigEmptyGrp);
    QSignalSpy current(&tree, &GrpTreeWgt::sigGetRootGrpCam);
    tree.slot_reloadRootGrp(0);
    QVERIFY(empty.wait(5000));
    QCOMPARE(pageOf(&tree), QStringLiteral("emptyPage"));
    QCOMPARE(tree.findChild<QLabel *>(QStringLiteral("noneNtLbl"))->text(),
             QStringLiteral("暂无分组，请到设备管理去添加分组"));
    QCOMPARE(current.count(), 0);
    QCOMPARE(tree.grpList()->count(), 10); // the earlier rows stay behind the page
}

void TestGrpTree::pickHighlightsOneRow()
{
    GrpTreeWgt tree;
    loadFirstPage(tree);
    GrpLstWgt *pList = tree.grpList();
    QSignalSpy picked(&tree, &GrpTreeWgt::sigSelGrp);
    // Clicks the real button inside the row, so the pick travels through the row's own signals up
    // to the tree.
    auto click = [&](int nRow) {
        rowItem(pList->rowAt(nRow))->findChild<QPushButton *>(QStringLiteral("selGrpNmPshBut"))->click();
    };

    click(3);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.at(0).at(0).value<GROUP_INFO>().groupSerial, m_serials.at(3));
    QCOMPARE(tree.selectedSerial(), m_serials.at(3));
    QVERIFY(rowItem(pList->rowAt(3))->isSelected());
    QVERIFY(!rowItem(pList->rowAt(0))->isSelected());
    QVERIFY(rowItem(pList->rowAt(3))
                ->findChild<QLabel *>(QStringLiteral("selGrpNmLbl"))
                ->styleSheet()
                .contains(QLatin1String("#3e80ff")));

    // Picking the same row again signals again and leaves the highlight on; it does not toggle.
    click(3);
    QCOMPARE(picked.count(), 2);
    QVERIFY(rowItem(pList->rowAt(3))->isSelected());

    // Moving the pick must also clear the row that had it before.
    click(7);
    QVERIFY(rowItem(pList->rowAt(7))->isSelected());
    QVERIFY(!rowItem(pList->rowAt(3))->isSelected());
}

void TestGrpTree::rowText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("online");
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("cut");

    QTest::newRow("fits") << QStringLiteral("Car park") << 3 << 12 << false;
    QTest::newRow("no devices") << QStringLiteral("空分组") << 0 << 0 << false;
    QTest::newRow("too long") << QStringLiteral("华东智造科技有限公司苏州工厂一号车间东侧出入口全部摄像机") << 5 << 9 << true;
}

void TestGrpTree::rowText()
{
    QFETCH(QString, name);
    QFETCH(int, online);
    QFETCH(int, total);
    QFETCH(bool, cut);

    SingleGrpItem row;
    row.resize(300, 28);
    row.show();
    // Shown before the text is set, so the layout has given the label its final width by the time
    // the name is measured against it.
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    GROUP_INFO g;
    g.groupSerial = QStringLiteral("GS1");
    g.groupName = name;
    g.onlineDeviceNum = online;
    g.deviceNum = total;
    row.setGrpInf(g, 0, 0);
    QTest::qWait(20);

    QLabel *pLabel = row.findChild<QLabel *>(QStringLiteral("selGrpNmLbl"));
    QPushButton *pButton = row.findChild<QPushButton *>(QStringLiteral("selGrpNmPshBut"));
    // The opening bracket is full-width and the closing one is ASCII; the comparison depends on
    // this exact mix.
    const QString counts = QString::fromUtf8("（%1/%2)").arg(online).arg(total);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPointSize(12);
    const QFontMetrics fm(font);
    // The counts are never shortened; the name gets whatever width they leave.
    const int room = pLabel->width() - fm.horizontalAdvance(counts);
    QString shown = name;
    if (fm.horizontalAdvance(name) > room) {
        // n is lowered once here and again before the first measurement, so a cut name loses at
        // least two characters: the 28 characters of the long row are first tried as 26 plus the
        // dots.
        int n = name.size() - 1;
        do {
            --n;
            shown = name.left(n) + "...";
        } while (n > 0 && fm.horizontalAdvance(shown) > room);
    }
    QCOMPARE(pLabel->text(), shown + counts);
    // The flag in the data row is fixed by hand, so a label width that changes which names fit is
    // noticed here.
    QCOMPARE(shown != name, cut);
    // The tool tip gives the full name only when the label cannot.
    QCOMPARE(pButton->toolTip(), cut ? name : QString());
    // One row is also compared with a literal text, independent of the string built above.
    if (!cut && online == 3)
        QCOMPARE(pLabel->text(), QStringLiteral("Car park（3/12)"));
}

QTEST_MAIN(TestGrpTree)
#include "tst_grptree.moc"
