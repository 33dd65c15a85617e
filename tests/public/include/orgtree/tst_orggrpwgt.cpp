// The organisation/group switch against the simulator: which of its signals
// each tree event produces in each window type (a table), the tab buttons and
// the refresh rules.

#include "grplstwgt.h"
#include "grptreewgt.h"
#include "onegrpnodewgt.h"
#include "oneorgnodewgt.h"
#include "orggrpwgt.h"
#include "orglstwgt.h"
#include "orgtreewgt.h"
#include "singlegrpitem.h"
#include "singleorgitem.h"
#include "treesim.h"
#include "uifont.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

namespace {

// Records the switch's selection signals as text, in order.
class SignalLog : public QObject
{
public:
    // Each connection has this object as its context and ends when the log is destroyed, so a test
    // can start afresh by replacing its log. The lambdas run in the order of emission, so m_lines
    // also shows the order between different signals.
    explicit SignalLog(OrgGrpWgt *pSwitch)
    {
        connect(pSwitch, &OrgGrpWgt::sigSelOrg, this, [this](ORGA_INFO o, int n) {
            m_lines << QStringLiteral("sigSelOrg(%1,%2)").arg(o.id).arg(n);
        });
        connect(pSwitch, &OrgGrpWgt::sigGetRootOrgCam, this,
                [this](ORGA_INFO o) { m_lines << QStringLiteral("sigGetRootOrgCam(%1)").arg(o.id); });
        connect(pSwitch, &OrgGrpWgt::sigSelGrp, this, [this](GROUP_INFO g, int n) {
            // The serial itself isn't recorded: any group counts as "g", and an empty record, as
            // reported after a failure, as "-".
            m_lines << QStringLiteral("sigSelGrp(%1,%2)").arg(g.groupSerial.isEmpty() ? "-" : "g").arg(n);
        });
        connect(pSwitch, &OrgGrpWgt::sigGetRootGrpCam, this,
                [this](GROUP_INFO) { m_lines << QStringLiteral("sigGetRootGrpCam(g)"); });
    }
    QStringList m_lines;
};

QString currentPage(OrgGrpWgt &sw)
{
    return sw.findChild<QStackedWidget *>(QStringLiteral("botOrgGrpStkWgt"))->currentWidget()->objectName();
}

QPushButton *button(OrgGrpWgt &sw, const char *name)
{
    return sw.findChild<QPushButton *>(QLatin1String(name));
}

} // namespace

class TestOrgGrpWgt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void signalMatrix_data();
    void signalMatrix();
    void upperTabs();
    void lowerTabs();
    void passiveRefreshReloadsOrganisations();
    void refreshWithoutCurrentTreeDoesNothing();

private:
    treesim::Sim m_sim;
};

void TestOrgGrpWgt::initTestCase()
{
    QVERIFY(!UiFont_Install().isEmpty());
    treesim::registerTypes();
    QVERIFY(m_sim.start());
}

void TestOrgGrpWgt::init()
{
    // Runs before each test function and each table row, so request counts start at zero and a
    // failure rule set for one row can't reach the next.
    QVERIFY(m_sim.reset());
}

void TestOrgGrpWgt::signalMatrix_data()
{
    QTest::addColumn<int>("wndType");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("emitted");

    // The window types differ only in how a finished load is reported: type 1 reports it as a
    // selection, type 2 not at all, type 3 through the two root signals. Picks and failures look
    // the same in all three. A failed load is reported as a selection with the count -1.
    const struct
    {
        const char *event;
        QStringList type1, type2, type3;
    } rows[] = {
        {"root organisation loaded", {"sigSelOrg(1001,0)"}, {}, {"sigGetRootOrgCam(1001)"}},
        {"first group page loaded", {"sigSelGrp(g,0)"}, {}, {"sigGetRootGrpCam(g)"}},
        {"organisation picked", {"sigSelOrg(1001,0)"}, {"sigSelOrg(1001,0)"}, {"sigSelOrg(1001,0)"}},
        {"group picked", {"sigSelGrp(g,0)"}, {"sigSelGrp(g,0)"}, {"sigSelGrp(g,0)"}},
        {"organisation load failed", {"sigSelOrg(-1,-1)"}, {"sigSelOrg(-1,-1)"}, {"sigSelOrg(-1,-1)"}},
        {"group load failed", {"sigSelGrp(-,-1)"}, {"sigSelGrp(-,-1)"}, {"sigSelGrp(-,-1)"}},
    };
    for (const auto &row : rows) {
        QTest::addRow("type 1, %s", row.event) << 1 << QString(row.event) << row.type1;
        QTest::addRow("type 2, %s", row.event) << 2 << QString(row.event) << row.type2;
        QTest::addRow("type 3, %s", row.event) << 3 << QString(row.event) << row.type3;
    }
}

void TestOrgGrpWgt::signalMatrix()
{
    QFETCH(int, wndType);
    QFETCH(QString, event);
    QFETCH(QStringList, emitted);

    OrgGrpWgt sw;
    sw.setWndType(wndType, 1);
    sw.resize(320, 376);
    sw.show();
    OrgTreeWgt *pOrg = sw.orgTree();
    GrpTreeWgt *pGrp = sw.grpTree();
    // The event's wording steers the test: its first word chooses the tree, its last word whether
    // a failure is set up or a row is clicked. Renaming a row in the table can therefore change
    // what it tests.
    const bool bOrg = event.startsWith(QLatin1String("organisation")) || event.startsWith(QLatin1String("root"));
    if (event.endsWith(QLatin1String("failed")))
        QVERIFY(m_sim.fail({{"path", bOrg ? treesim::kOrgPath : treesim::kGrpPath}, {"httpStatus", 500}}));

    auto log = std::make_unique<SignalLog>(&sw);
    // The waiting is done on the trees' own signals and not on the switch's, because type 2 emits
    // nothing after a load and there would be nothing to wait for.
    QSignalSpy orgLoaded(pOrg, &OrgTreeWgt::sigGetRootOrgCam);
    QSignalSpy orgFailed(pOrg, &OrgTreeWgt::sigGetOrgFail);
    QSignalSpy grpLoaded(pGrp, &GrpTreeWgt::sigGetRootGrpCam);
    QSignalSpy grpFailed(pGrp, &GrpTreeWgt::sigGetGrpFail);
    // 1 asks for the organisations, 2 for the groups. The log, the spies and any failure rule have
    // to be in place by now.
    sw.slot_getRootOrgGrp(bOrg ? 1 : 2);
    QSignalSpy &done = event.endsWith(QLatin1String("failed")) ? (bOrg ? orgFailed : grpFailed)
                                                               : (bOrg ? orgLoaded : grpLoaded);
    QVERIFY(done.wait(5000));

    if (event.endsWith(QLatin1String("picked"))) {
        // Replacing the log drops the lines written by the load, so that only the click is
        // compared.
        log = std::make_unique<SignalLog>(&sw);
        if (bOrg) {
            OneOrgNodeWgt *pRoot = pOrg->orgList()->node(1001);
            pRoot->findChild<QPushButton *>(QStringLiteral("selOrgNmPshBut"))->click();
        } else {
            OneGrpNodeWgt *pRow = pGrp->grpList()->rowAt(1);
            pRow->findChild<QPushButton *>(QStringLiteral("selGrpNmPshBut"))->click();
        }
    }
    QCOMPARE(log->m_lines, emitted);
    if (bOrg) // let the top's own children request finish
        QTest::qWait(150);
}

void TestOrgGrpWgt::upperTabs()
{
    OrgGrpWgt sw;
    sw.setWndType(1, 1);
    sw.show();
    QSignalSpy loaded(sw.orgTree(), &OrgTreeWgt::sigGetRootOrgCam);
    sw.slot_getRootOrgGrp(1);
    QVERIFY(loaded.wait(5000));
    // Lets the top's children request go out too; otherwise it could arrive after the count is
    // taken and look like a request made by the tab.
    QTest::qWait(150);
    const int nOrgRequests = m_sim.count(treesim::kOrgPath);
    QSignalSpy tabs(&sw, &OrgGrpWgt::sigClkOrgOrGrp);

    // The group tab always asks for the first page.
    QSignalSpy grpLoaded(sw.grpTree(), &GrpTreeWgt::sigGetRootGrpCam);
    button(sw, "popGrpBtn")->click();
    QCOMPARE(currentPage(sw), QStringLiteral("grpTreePage"));
    QVERIFY(grpLoaded.wait(5000));
    QCOMPARE(m_sim.count(treesim::kGrpPath), 1);
    QVERIFY(button(sw, "popGrpBtn")->styleSheet().contains(QLatin1String("#6e8ffc")));

    // Back to the loaded organisation tree without a request (type 1).
    button(sw, "popOrgBtn")->click();
    QCOMPARE(currentPage(sw), QStringLiteral("orgTreePage"));
    // Gives an unwanted request time to reach the simulator before the counts are compared.
    QTest::qWait(200);
    QCOMPARE(m_sim.count(treesim::kOrgPath), nOrgRequests);
    QCOMPARE(sw.showOrgOrGrp(), 1);
    QCOMPARE(tabs.count(), 3); // slot_showGrp and the group tab, then the organisation tab
    QCOMPARE(tabs.last().at(0).toInt(), 1);

    QSignalSpy hide(&sw, &OrgGrpWgt::sigHideWnd);
    button(sw, "clsBtn")->click();
    QCOMPARE(hide.count(), 1);
}

void TestOrgGrpWgt::lowerTabs()
{
    OrgGrpWgt sw;
    // The second argument selects the set of buttons: 0 gives the lower ones on emdPgButWgt, while
    // the other tests here pass 1.
    sw.setWndType(3, 0);
    sw.show();
    QCOMPARE(sw.findChild<QStackedWidget *>(QStringLiteral("topButStkWgt"))->currentWidget()->objectName(),
             QStringLiteral("emdPgButWgt"));
    QSignalSpy clicked(&sw, &OrgGrpWgt::sigOrgGrpBtnClicked);
    QSignalSpy grpLoaded(sw.grpTree(), &GrpTreeWgt::sigGetRootGrpCam);
    button(sw, "emdGrpBtn")->click();
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), 1);
    // The second argument names the chosen tree with the same code that slot_getRootOrgGrp()
    // takes, 2 for groups.
    QCOMPARE(clicked.at(0).at(1).toInt(), 2);
    QVERIFY(grpLoaded.wait(5000));
    QVERIFY(button(sw, "emdGrpBtn")->styleSheet().contains(QLatin1String("#ffffff")));

    // The button of the chosen tree stays enabled and the other one is disabled.
    sw.setOrgGrpBtnState(1, 1);
    QVERIFY(button(sw, "emdOrgBtn")->isEnabled());
    QVERIFY(!button(sw, "emdGrpBtn")->isEnabled());
    // Set to 0 first so that the 1 read back must come from setOrgGrpBtnState(). That holds even
    // for 7, which is neither of the two tree codes.
    sw.setIfClrCamTblSel(0);
    sw.setOrgGrpBtnState(7, 1);
    QCOMPARE(sw.ifClrCamTblSel(), 1);
}

void TestOrgGrpWgt::passiveRefreshReloadsOrganisations()
{
    OrgGrpWgt sw;
    sw.setWndType(1, 1);
    sw.show();
    QSignalSpy grpLoaded(sw.grpTree(), &GrpTreeWgt::sigGetRootGrpCam);
    sw.slot_getRootOrgGrp(2);
    QVERIFY(grpLoaded.wait(5000));
    QCOMPARE(sw.grpTree()->grpList()->count(), 10);

    QSignalSpy orgLoaded(sw.orgTree(), &OrgTreeWgt::sigGetRootOrgCam);
    // Called while the groups are current, this refresh empties the group list at once and makes
    // the organisations current. The visible page stays on the groups, so the current tree and the
    // page shown differ for a while.
    sw.refreshTree(1);
    QCOMPARE(sw.grpTree()->grpList()->count(), 0);
    QCOMPARE(sw.showOrgOrGrp(), 1);
    QCOMPARE(currentPage(sw), QStringLiteral("grpTreePage"));
    QVERIFY(orgLoaded.wait(5000));
    // Lets the children request that follows the top finish before the widgets are destroyed.
    QTest::qWait(150);
}

void TestOrgGrpWgt::refreshWithoutCurrentTreeDoesNothing()
{
    OrgGrpWgt sw;
    sw.setWndType(1, 1);
    // 5 belongs to neither tree. It is stored as it is, and both kinds of refresh must then send
    // nothing.
    sw.slot_getRootOrgGrp(5);
    QCOMPARE(sw.showOrgOrGrp(), 5);
    sw.refreshTree(0);
    sw.refreshTree(1);
    // A request would arrive with a delay, so zero is only meaningful after a pause.
    QTest::qWait(300);
    QCOMPARE(m_sim.count(treesim::kOrgPath), 0);
    QCOMPARE(m_sim.count(treesim::kGrpPath), 0);
}

QTEST_MAIN(TestOrgGrpWgt)
#include "tst_orggrpwgt.moc"
