// Renders the resource panel head and its open drop-down (organisation tree,
// then group list) against the simulator's demo company on the X server, keeps
// the pictures in <build>/tests/artifacts/ for a look by eye, and checks that
// the Chinese names are drawn with a font that has their glyphs.

#include "grplstwgt.h"
#include "testpaths.h"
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
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

namespace {

QString artifactDir()
{
    return tavloTestDir() + QStringLiteral("/artifacts");
}

// False for a null picture as well as for a failed write, so one QVERIFY catches both.
bool save(const QImage &img, const QString &name)
{
    return !img.isNull() && img.save(artifactDir() + "/" + name);
}

// Pixels clearly darker than the white background: text strokes.
int darkPixels(const QImage &img, const QRect &rect)
{
    int n = 0;
    // Clipped to the picture: a label partly outside it loses strokes instead of reading pixels
    // that do not exist.
    const QRect r = rect.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The alpha limit skips transparent pixels and the gray limit skips pale backgrounds
            // and the soft edges of smoothed text; the panel's #f5f6fa, for example, has gray 246.
            if (c.alpha() > 200 && qGray(c.rgb()) < 140)
                ++n;
        }
    return n;
}

// Chained with node(id) to walk down the tree one level at a time.
OrgLstWgt *childList(OneOrgNodeWgt *pNode)
{
    return pNode->findChild<OrgLstWgt *>(QStringLiteral("listWidget"));
}

// Clicks the expand box as a user would. The children arrive later, so callers that go on to use
// them wait for their number first.
void openNode(OneOrgNodeWgt *pNode)
{
    pNode->findChild<QCheckBox *>(QStringLiteral("expdChkBox"))->click();
}

} // namespace

class TestTreeShots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void headAndDropDown();

private:
    // Text of a label drawn legibly: every character has a glyph, and the
    // label's area in the picture holds enough stroke pixels.
    void checkLegible(QLabel *pLabel, QWidget *pTop, const QImage &shot, int nChars);

    // Started once in initTestCase() and used until the test object goes.
    treesim::Sim m_sim;
    // Family returned by UiFont_Install(); checkLegible() holds the labels to it.
    QString m_cjkFamily;
};

void TestTreeShots::initTestCase()
{
    // The screen pictures below are read back from the display, so the test insists on a real X
    // server.
    QVERIFY2(QGuiApplication::platformName() == "xcb", "needs the X server (xvfb-run)");
    m_cjkFamily = UiFont_Install();
    QVERIFY2(!m_cjkFamily.isEmpty(), "no CJK font installed");
    QVERIFY(QDir().mkpath(artifactDir()));
    treesim::registerTypes();
    QVERIFY(m_sim.start());
}

// shot must be a picture of pTop at one pixel per unit, as the label's rectangle is mapped into
// pTop's coordinates and used on it directly. A failed check returns from this function only: the
// test is marked failed, but headAndDropDown() goes on.
void TestTreeShots::checkLegible(QLabel *pLabel, QWidget *pTop, const QImage &shot, int nChars)
{
    // QFontInfo tells the font really in use, not the one asked for, so a silent substitution
    // shows up here.
    QCOMPARE(QFontInfo(pLabel->font()).family(), m_cjkFamily);
    const QFontMetrics fm(pLabel->font());
    for (const QChar ch : pLabel->text())
        QVERIFY2(fm.inFont(ch), qPrintable(QString("no glyph for ") + ch));
    const QRect rect(pLabel->mapTo(pTop, QPoint(0, 0)), pLabel->size());
    const int nDark = darkPixels(shot, rect);
    // At least 12 dark pixels a character must be exceeded: more than 48 for a name of four, more
    // than 120 for one of ten.
    QVERIFY2(nDark > 12 * nChars, qPrintable(pLabel->text() + ": " + QString::number(nDark)));
}

void TestTreeShots::headAndDropDown()
{
    QWidget panel;
    panel.setObjectName("panel");
    panel.setStyleSheet("#panel{background:#f5f6fa;}");
    panel.setGeometry(100, 100, 430, 520);
    auto *pHead = new OrgTreeHeadWgt(&panel);
    pHead->setGeometry(10, 10, 410, 34);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    // Spied on before setWndType(), so that the signal cannot slip by.
    QSignalSpy selected(pHead, &OrgTreeHeadWgt::sigSelOrg);
    pHead->setWndType(1);
    QVERIFY(selected.wait(5000));
    QTest::qWait(150);
    // Compared exactly, including the full-width opening and the ASCII closing bracket.
    QCOMPARE(pHead->headText(), QStringLiteral("华东智造科技有限公司（29/36)"));
    const QImage head = pHead->grab().toImage();
    QVERIFY(save(head, "orgtreehead.png"));
    QPushButton *pHeadText = pHead->findChild<QPushButton *>(QStringLiteral("expPushBut"));
    for (const QChar ch : pHeadText->text())
        QVERIFY2(QFontMetrics(pHeadText->font()).inFont(ch), qPrintable(QString("no glyph for ") + ch));
    QVERIFY(darkPixels(head, QRect(pHeadText->pos(), pHeadText->size())) > 12 * 10);

    // The drop-down under the head, two branches opened.
    const QPoint below = pHead->mapToGlobal(QPoint(0, pHead->height()));
    // Global coordinates are needed here. With the panel at (100, 100) and the head at (10, 10),
    // 34 high, this is (110, 144).
    pHead->setOrgGrpWndPos(below.x(), below.y());
    pHead->findChild<QCheckBox *>(QStringLiteral("expChkBx"))->click();
    OrgGrpWnd *pWnd = pHead->orgGrpWnd();
    QVERIFY(QTest::qWaitForWindowExposed(pWnd));
    OneOrgNodeWgt *pRoot = pWnd->orgGrpWgt()->orgTree()->orgList()->node(1001);
    // The root's children come without a click on its expand box, but not at once.
    QTRY_COMPARE(pRoot->children().size(), 4);
    OneOrgNodeWgt *pHq = childList(pRoot)->node(1101);
    OneOrgNodeWgt *pFactory = childList(pRoot)->node(1201);
    openNode(pHq);
    // Each level has to be there before node() is asked for one of its members.
    QTRY_COMPARE(pHq->children().size(), 2);
    openNode(childList(pHq)->node(1111));
    openNode(pFactory);
    QTRY_COMPARE(pFactory->children().size(), 3);
    childList(pFactory)->node(1212)->findChild<QPushButton *>(QStringLiteral("selOrgNmPshBut"))->click();
    // A fixed pause for layout and painting to catch up before the picture is taken.
    QTest::qWait(400);

    const QImage orgShot = pWnd->grab().toImage();
    QVERIFY(save(orgShot, "orgtree_dropdown_org.png"));
    checkLegible(pRoot->findChild<QLabel *>(QStringLiteral("selOrgNmLbl")), pWnd, orgShot, 10);
    checkLegible(pHq->findChild<QLabel *>(QStringLiteral("selOrgNmLbl")), pWnd, orgShot, 4);
    // grab() has the widget paint itself, whereas this reads what the screen shows. A drop-down
    // that is covered or off the screen passes the checks above and fails here.
    const QImage orgScreen =
        pWnd->screen()->grabWindow(0, pWnd->x(), pWnd->y(), pWnd->width(), pWnd->height()).toImage();
    QVERIFY(save(orgScreen, "orgtree_dropdown_org_screen.png"));
    checkLegible(pHq->findChild<QLabel *>(QStringLiteral("selOrgNmLbl")), pWnd, orgScreen, 4);

    // The group tab: the first page of the company's groups with the page selector.
    QSignalSpy groups(pWnd->orgGrpWgt()->grpTree(), &GrpTreeWgt::sigGetRootGrpCam);
    pWnd->findChild<QPushButton *>(QStringLiteral("popGrpBtn"))->click();
    QVERIFY(groups.wait(5000));
    QTest::qWait(400);
    const QImage grpShot = pWnd->grab().toImage();
    QVERIFY(save(grpShot, "orgtree_dropdown_grp.png"));
    GrpLstWgt *pList = pWnd->orgGrpWgt()->grpTree()->grpList();
    QCOMPARE(pList->count(), 10);
    // Two rows stand for the page. The expected length comes from each group's own name, so the
    // stroke limit follows the data.
    for (int i : {0, 4}) {
        QLabel *pName = pList->rowAt(i)->findChild<QLabel *>(QStringLiteral("selGrpNmLbl"));
        checkLegible(pName, pWnd, grpShot, pList->rowAt(i)->grpInfo().groupName.size());
    }
    QVERIFY(save(pWnd->screen()->grabWindow(0, pWnd->x(), pWnd->y(), pWnd->width(), pWnd->height()).toImage(),
                 "orgtree_dropdown_grp_screen.png"));
    pHead->hideOrgGrpWnd(0);
}

QTEST_MAIN(TestTreeShots)
#include "tst_treeshots.moc"
