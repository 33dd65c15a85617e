// The tour plan chooser against the simulator: the plan-list reader, loading
// with the remembered plan preselected, a failed list and its retry, the right
// check that re-points the preset plan (and its save at the next start), the
// exclude-offline switch, keys, and the delete of a plan whose id needs more
// than 32 bits (its selection cleared).

#include "httpclient.h"
#include "testpaths.h"
#include "selplanwnd.h"
#include "singleplanwgt.h"
#include "treesim.h"
#include "uifont.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace {

// These paths do double duty: the simulator's counts and recorded bodies are looked up by them,
// and injected failures are aimed with them.
const QString kListPath = QStringLiteral("/api/resource/round/scheme/list");
const QString kCheckPath = QStringLiteral("/api/resource/round/scheme/camera/check");
const QString kDelPath = QStringLiteral("/api/resource/round/scheme/delete");
const QString kSavePath = QStringLiteral("/api/resource/round/scheme/update/v2");
// Both plan ids are above 4294967295, so an id cut to 32 bits on its way through the chooser can't
// compare equal to them.
const qint64 kQuickId = 5000000000001LL; // the simulator's preset plan
const qint64 kCustomId = 5000000000002LL; // its custom plan "出入口巡视"

// Reads an id sent either as text or as a number. QJsonValue::toInt() would give 0 for a value
// beyond 32 bits, hence the way through QVariant. A missing value also gives 0.
qint64 int64Of(const QJsonValue &v)
{
    return v.isString() ? v.toString().toLongLong() : v.toVariant().toLongLong();
}

// Name of the page that one plan row shows. The row must exist under rowName, as the lookup is
// used without a null check.
QString page(SelPlanWnd &w, const char *rowName)
{
    auto *r = w.findChild<SinglePlanWgt *>(QLatin1String(rowName));
    return r->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget()->objectName();
}

// The chooser's own page stack. Each plan row holds a stack of the same object name, so the name
// alone is ambiguous; the parent called "frame" picks the right one.
QWidget *chooserPage(SelPlanWnd &w)
{
    for (QStackedWidget *s : w.findChildren<QStackedWidget *>(QStringLiteral("stackedWidget"))) {
        if (s->parentWidget() && s->parentWidget()->objectName() == QLatin1String("frame"))
            return s->currentWidget();
    }
    return nullptr;
}

QPushButton *startButton(SelPlanWnd &w)
{
    return w.findChild<QPushButton *>(QStringLiteral("startTourPshBut"));
}

// False while the stack isn't found, so QTRY_VERIFY can poll it.
bool pageIs(SelPlanWnd &w, const char *name)
{
    QWidget *p = chooserPage(w);
    return p && p->objectName() == QLatin1String(name);
}

// Matches the exact text on visible labels only, so a toast that has already been hidden doesn't
// count.
bool toastShows(SelPlanWnd &w, const QString &text)
{
    for (QLabel *l : w.findChildren<QLabel *>()) {
        if (l->isVisible() && l->text() == text)
            return true;
    }
    return false;
}

} // namespace

// Each test builds its own chooser and drives it through its slots and named child widgets, then
// compares its state with the requests the simulator recorded. Replies come in through the event
// loop, so results of a request are awaited with QTRY_ macros or waitForCount().
class TestSelPlanWnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void listReader_data();
    void listReader();
    void loadPreselectsRememberedPlanAndStarts();
    void failedListAndRetry();
    void presetWithoutRightIsRepointedAndSaved();
    void switchAndKeys();
    void deleteUsesWholeIdAndClearsSelection();

private:
    // Started once for the whole run and shared by the tests; init() resets it between them.
    treesim::Sim m_sim;
};

void TestSelPlanWnd::initTestCase()
{
    QVERIFY(!UiFont_Install().isEmpty());
    treesim::registerTypes();
    QVERIFY(m_sim.start());
}

void TestSelPlanWnd::init()
{
    // Qt Test calls init() before each test function and each data row. The request counts and
    // body indexes expected below start from 0 because of this.
    QVERIFY(m_sim.reset());
}

void TestSelPlanWnd::listReader_data()
{
    // listReader() fetches the columns by these names and with exactly these types; change both
    // places together.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("presetId"); // the preset held before is 7
    QTest::addColumn<QList<qint64>>("customIds");

    // Only the first entry can become the preset: id 13 is also of kind 0 but comes last, so it
    // lands among the custom plans. 9000000000 arrives as text and needs more than 32 bits.
    QTest::newRow("preset then customs, ids as text")
        << QByteArray(R"({"code":"200","data":[{"id":"9000000000","roundSchemeType":0,"orgId":"5"},)"
                      R"({"id":11,"roundSchemeType":1},{"id":12,"roundSchemeType":2},{"id":13,"roundSchemeType":0}]})")
        << true << qint64(9000000000LL) << QList<qint64>{11, 12, 13};
    // Kind 0 in second place counts as a custom plan, so 12 joins 11 and the preset stays 7. The
    // code is a number here and is accepted like the text "200".
    QTest::newRow("first not kind 0 keeps the preset")
        << QByteArray(R"({"code":200,"data":[{"id":11,"roundSchemeType":1},{"id":12,"roundSchemeType":0}]})") << true
        << qint64(7) << QList<qint64>{11, 12};
    // Kind 5 drops id 3, while kinds 1 and 2 stay in the order received: 2, 4, 5, 6.
    QTest::newRow("unknown kinds dropped, more than three kept")
        << QByteArray(R"({"code":"200","data":[{"id":1,"roundSchemeType":0},{"id":2,"roundSchemeType":1},)"
                      R"({"id":3,"roundSchemeType":5},{"id":4,"roundSchemeType":1},{"id":5,"roundSchemeType":2},)"
                      R"({"id":6,"roundSchemeType":1}]})")
        << true << qint64(1) << QList<qint64>{2, 4, 5, 6};
    QTest::newRow("null data is an empty list") << QByteArray(R"({"code":"200","data":null})") << true << qint64(7)
                                                << QList<qint64>{};
    // The entry with id 1 must not be read when the code reports a failure, yet the custom list is
    // still emptied.
    QTest::newRow("other code") << QByteArray(R"({"code":"500","data":[{"id":1}]})") << false << qint64(7)
                                << QList<qint64>{};
    QTest::newRow("not JSON") << QByteArray("timerout error") << false << qint64(7) << QList<qint64>{};
}

void TestSelPlanWnd::listReader()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(qint64, presetId);
    QFETCH(QList<qint64>, customIds);
    rdTrInf preset;
    // No row's JSON contains id 7, so finding it afterwards shows that the reader left the preset
    // alone.
    preset.id = 7;
    QVector<rdTrInf> custom(2); // emptied by every non-empty reply
    QString msg;
    QString code;
    QCOMPARE(SelPlanWnd::parsePlanLstInf(json, &preset, &custom, &msg, &code), ok);
    QCOMPARE(preset.id, presetId);
    QList<qint64> ids;
    for (const rdTrInf &p : custom)
        ids << p.id;
    QCOMPARE(ids, customIds);

    // An empty reply fails and leaves the custom list as it was.
    QVector<rdTrInf> kept(2);
    QVERIFY(!SelPlanWnd::parsePlanLstInf(QByteArray(), &preset, &kept, &msg, &code));
    QCOMPARE(kept.size(), 2);
}

void TestSelPlanWnd::loadPreselectsRememberedPlanAndStarts()
{
    SelPlanWnd w;
    w.show();
    QSignalSpy started(&w, &SelPlanWnd::sigStartRoudTour);
    QVERIFY(!startButton(w)->isEnabled());
    // A start with nothing selected does nothing.
    startButton(w)->setEnabled(true);
    // QAbstractButton::click() does nothing on a disabled button. Enabling it by hand lets the
    // click reach the chooser's own check for a selected plan.
    startButton(w)->click();
    QCOMPARE(started.count(), 0);

    // The remembered id has to be set before the load, which looks for it among the plans that
    // arrive.
    w.setSelPlanId(kCustomId);
    w.slot_getPlanLst();
    // Checked before the event loop runs again, so the slot itself must switch to the loading
    // page.
    QVERIFY(pageIs(w, "loadPage"));
    // The list page comes with the right check reply for the preset's organisation.
    QTRY_VERIFY(pageIs(w, "norPage"));
    QCOMPARE(m_sim.count(kCheckPath), 1);
    // toInt() gives 0 for a missing field and for text, so this also requires the organisation to
    // be sent as a number.
    QVERIFY(m_sim.body(kCheckPath, 0).value(QLatin1String("orgId")).toInt() > 0);
    QCOMPARE(page(w, "rapidTourWgt"), QStringLiteral("defFastPage"));
    QCOMPARE(page(w, "custFirWgt"), QStringLiteral("defCustPage"));
    QCOMPARE(w.presetPlan().id, kQuickId);
    auto *first = w.findChild<SinglePlanWgt *>(QStringLiteral("custFirWgt"));
    QVERIFY(first->isSelected());
    QVERIFY(startButton(w)->isEnabled());

    // Selecting the preset row unmarks the custom one.
    auto *rapid = w.findChild<SinglePlanWgt *>(QStringLiteral("rapidTourWgt"));
    QTest::mouseClick(rapid, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QVERIFY(rapid->isSelected());
    QVERIFY(!first->isSelected());
    QCOMPARE(w.curPlan().id, kQuickId);

    startButton(w)->click();
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).value<TRdTrInf>().id, kQuickId);
    QVERIFY(!w.isVisible());
    // The preset was not re-pointed, so starting it has nothing to save.
    QCOMPARE(m_sim.count(kSavePath), 0);

    // A remembered id that matches no row leaves nothing selected.
    w.show();
    // The same window is used again on purpose: the preset row is still marked from the start
    // above, and the reload has to clear it.
    w.setSelPlanId(42);
    w.slot_getPlanLst();
    QTRY_VERIFY(pageIs(w, "norPage"));
    QVERIFY(!startButton(w)->isEnabled());
    QVERIFY(!rapid->isSelected()); // the row chosen before is no longer marked
}

void TestSelPlanWnd::failedListAndRetry()
{
    SelPlanWnd w;
    w.show();
    // Fails just one list request, so the retry further down gets a normal reply.
    QVERIFY(m_sim.fail({{"path", kListPath}, {"code", "500"}, {"times", 1}}));
    w.slot_getPlanLst();
    // A failed list also ends on the normal page; the failure is shown inside each of the four
    // rows.
    QTRY_VERIFY(pageIs(w, "norPage"));
    for (const char *name : {"rapidTourWgt", "custFirWgt", "custSecWgt", "custThrdWgt"})
        QCOMPARE(page(w, name), QStringLiteral("loadFailPage"));
    QVERIFY(!startButton(w)->isEnabled());
    // Without a list there is no preset whose organisation could be checked.
    QCOMPARE(m_sim.count(kCheckPath), 0);

    // Any row's retry button loads again.
    auto *third = w.findChild<SinglePlanWgt *>(QStringLiteral("custThrdWgt"));
    QPushButton *retry = nullptr;
    // A row has several buttons on its different pages, so the retry button is picked by being
    // visible and by its text.
    for (QPushButton *b : third->findChildren<QPushButton *>()) {
        if (b->isVisible() && b->text() == QStringLiteral("点击重试"))
            retry = b;
    }
    QVERIFY(retry);
    retry->click();
    QTRY_COMPARE(page(w, "custFirWgt"), QStringLiteral("defCustPage"));
    QTRY_VERIFY(pageIs(w, "norPage"));
    QCOMPARE(page(w, "rapidTourWgt"), QStringLiteral("defFastPage"));
    // One request that failed and one from the retry.
    QCOMPARE(m_sim.count(kListPath), 2);
}

// Runs the refused check twice: with no current organisation (id 0) the preset stays as it is, and
// with organisation 3 it is moved there and must be saved.
void TestSelPlanWnd::presetWithoutRightIsRepointedAndSaved()
{
    struct Case {
        int orgId;
        bool repointed;
    };
    for (const Case c : {Case{0, false}, Case{3, true}}) {
        // init() runs once for the whole function, so each case resets the simulator itself;
        // otherwise counts and body index 0 would still refer to the case before.
        QVERIFY(m_sim.reset());
        SelPlanWnd w;
        w.show();
        org_info org;
        org.id = c.orgId;
        org.name = QStringLiteral("东区");
        org.onlineDvcCnt = 4;
        w.setCurOrgInf(org);
        w.setSelPlanId(kQuickId);
        QVERIFY(m_sim.fail({{"path", kCheckPath}, {"code", "30007"}, {"times", 1}}));
        w.slot_getPlanLst();
        QTRY_VERIFY(pageIs(w, "norPage"));
        QCOMPARE(w.presetSaved(), !c.repointed);
        // One line covers both cases: with organisation 3 the ids must be equal, with 0 they must
        // differ, meaning the preset kept its own organisation.
        QCOMPARE(w.presetPlan().orgId == c.orgId, c.repointed);
        QCOMPARE(w.curPlan().orgId == c.orgId, c.repointed); // the selected preset follows

        QSignalSpy started(&w, &SelPlanWnd::sigStartRoudTour);
        startButton(w)->click();
        QCOMPARE(started.count(), 1);
        if (!c.repointed) {
            // A save would arrive a little later, so the test gives it time before it asserts that
            // none came.
            QTest::qWait(200);
            QCOMPARE(m_sim.count(kSavePath), 0);
            continue;
        }
        QCOMPARE(started.at(0).at(0).value<TRdTrInf>().orgName, QStringLiteral("东区"));
        QVERIFY(m_sim.waitForCount(kSavePath, 1));
        const QJsonObject body = m_sim.body(kSavePath, 0);
        QCOMPARE(int64Of(body.value(QLatin1String("id"))), kQuickId);
        QCOMPARE(int64Of(body.value(QLatin1String("orgId"))), qint64(3));
        // Until the editor reports the save, the next close sends it again.
        QVERIFY(!w.presetSaved());
        // Starting the tour hid the chooser; it is shown again so that it can be closed.
        w.show();
        QTest::qWait(300); // the first save's reply frees the kind
        QSignalSpy closed(&w, &SelPlanWnd::sigClsClk);
        w.findChild<QPushButton *>(QStringLiteral("clsPshBtn"))->click();
        QCOMPARE(closed.count(), 1);
        QVERIFY(m_sim.waitForCount(kSavePath, 2));
        rdTrInf saved = w.presetPlan();
        // Two saves have reached the simulator by now and the preset still counts as unsaved. Only
        // this report, made by hand here in place of the editor's, settles it.
        w.slot_planSaveSuc(saved);
        QVERIFY(w.presetSaved());
        QVERIFY(!w.isVisible()); // the flag was 0: the report leaves the chooser hidden
    }
}

void TestSelPlanWnd::switchAndKeys()
{
    SelPlanWnd w;
    w.show();
    QSignalSpy spy(&w, &SelPlanWnd::sigRoudTourExcludeOfflineDev);
    w.setShieldOfflineChecked(false); // the state it has: nothing
    QCOMPARE(spy.count(), 0);
    w.setShieldOfflineChecked(true);
    // The setter and a user's click both emit, once per change of state: true from the setter,
    // then false from the click.
    w.findChild<QCheckBox *>(QStringLiteral("shieldOfflineDeviceBtn"))->click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), false);

    // A plain QDialog is rejected by Escape, and Return can press its default button; neither may
    // hide the chooser.
    QTest::keyClick(&w, Qt::Key_Escape);
    QTest::keyClick(&w, Qt::Key_Return);
    QVERIFY(w.isVisible());
}

void TestSelPlanWnd::deleteUsesWholeIdAndClearsSelection()
{
    SelPlanWnd w;
    w.resize(520, 680);
    w.show();
    w.setSelPlanId(kCustomId);
    w.slot_getPlanLst();
    QTRY_VERIFY(pageIs(w, "norPage"));
    QVERIFY(startButton(w)->isEnabled());
    const QString dir = tavloTestDir() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(w.grab().save(dir + QStringLiteral("/tour_plan_chooser.png")));

    auto *first = w.findChild<SinglePlanWgt *>(QStringLiteral("custFirWgt"));
    // Looks again on each call and gives null until a confirmation box shows its button, so
    // QTRY_VERIFY can wait for it.
    auto okButton = [&w]() -> QPushButton * {
        for (QPushButton *b : w.findChildren<QPushButton *>(QStringLiteral("okBtn"))) {
            if (b->isVisible())
                return b;
        }
        return nullptr;
    };

    // A refused delete: toast, nothing changed.
    QVERIFY(m_sim.fail({{"path", kDelPath}, {"code", "500"}, {"times", 1}}));
    // Choice 2 of the row's menu is delete, which first asks for confirmation.
    first->slot_popSelChg(2);
    QTRY_VERIFY(okButton());
    okButton()->click();
    QVERIFY(m_sim.waitForCount(kDelPath, 1));
    QTRY_VERIFY(toastShows(w, QStringLiteral("删除失败，请稍后再试")));
    QCOMPARE(page(w, "custFirWgt"), QStringLiteral("defCustPage"));
    QVERIFY(startButton(w)->isEnabled());

    // The box carries 32 bits; the request carries the whole id.
    first->slot_popSelChg(2);
    QTRY_VERIFY(okButton());
    okButton()->click();
    QVERIFY(m_sim.waitForCount(kDelPath, 2));
    // Index 1 is the second request, after the refused one. Cut to 32 bits, 5000000000002 would be
    // 658067458, so equality shows that the id did not come from the box.
    QCOMPARE(int64Of(m_sim.body(kDelPath, 1).value(QLatin1String("id"))), kCustomId);
    QTRY_COMPARE(page(w, "custFirWgt"), QStringLiteral("undefCustPage"));
    QCOMPARE(w.custPlans().at(0).id, kCustomId);
    // The entry stays in the list with its id, but its interval is 0 and its row shows as
    // undefined; only the reload below removes it.
    QCOMPARE(w.custPlans().at(0).roundSchemeInterval, 0);
    QVERIFY(toastShows(w, QStringLiteral("删除成功")));
    // The deleted plan was the selected one: nothing left to start.
    QCOMPARE(w.curPlan().id, qint64(0));
    QVERIFY(!startButton(w)->isEnabled());
    QSignalSpy started(&w, &SelPlanWnd::sigStartRoudTour);
    startButton(w)->click();
    QCOMPARE(started.count(), 0);

    // The server no longer lists it.
    w.slot_getPlanLst();
    QTRY_VERIFY(pageIs(w, "norPage"));
    // The deleted plan was the only custom one, so the fresh list leaves none.
    QVERIFY(w.custPlans().isEmpty());
}

// Supplies main(), which runs the private slots in the order declared. The moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSelPlanWnd)
#include "tst_selplanwnd.moc"
