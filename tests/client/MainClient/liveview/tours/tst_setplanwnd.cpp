// The tour plan editor against the simulator: the interval rules, how plans
// open, the whole-order save of a new or changed custom plan (read back from
// the simulator in order), the prefetch before the selection dialog is seeded
// and the end of fetching, save failures, and the chooser opening the editor.

#include "httpclient.h"
#include "testpaths.h"
#include "selcamfrmorgwnd.h"
#include "selcamitem.h"
#include "selcamlstwgt.h"
#include "selplanwnd.h"
#include "setplanwnd.h"
#include "singleplanwgt.h"
#include "treesim.h"
#include "uifont.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace {

const QString kListPath = QStringLiteral("/api/resource/round/scheme/list");
const QString kPagePath = QStringLiteral("/api/resource/round/scheme/v2/camera/list/page");
const QString kSavePath = QStringLiteral("/api/resource/round/scheme/update/v2");
const qint64 kCustomId = 5000000000002LL; // the simulator's custom plan of six cameras

template <typename T>
T *child(QWidget &w, const char *name)
{
    return w.findChild<T *>(QLatin1String(name));
}

SelCamLstWgt *camList(SetPlanWnd &w)
{
    return child<SelCamLstWgt>(w, "seledCamLstWgt");
}

QString listPage(SetPlanWnd &w)
{
    auto *stack = camList(w)->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    return stack->currentWidget()->objectName();
}

bool toastShows(QWidget &w, const QString &text)
{
    for (QLabel *l : w.findChildren<QLabel *>()) {
        if (l->isVisible() && l->text() == text)
            return true;
    }
    return false;
}

CAMERA_INFORMATION camera(int n)
{
    CAMERA_INFORMATION cam;
    cam.deviceSerial = QStringLiteral("E%1").arg(n, 4, 10, QLatin1Char('0')).toStdString();
    cam.channelNo = 1;
    cam.channelName = QStringLiteral("通道%1").arg(n).toStdString();
    return cam;
}

// Two groups sharing cameras 10..12: 20 distinct cameras in order 1..20.
void confirmTwentyFromGroups(SetPlanWnd &w)
{
    QMap<int, camera_information> first;
    QMap<int, camera_information> second;
    for (int n = 1; n <= 12; ++n)
        first.insert(n, camera(n));
    for (int n = 10; n <= 20; ++n)
        second.insert(n, camera(n));
    QMap<int, QString> idx{{0, QStringLiteral("G1")}, {1, QStringLiteral("G2")}};
    QMap<QString, QMap<int, camera_information>> cams{{QStringLiteral("G1"), first}, {QStringLiteral("G2"), second}};
    w.slot_confSelCamInf({}, {}, idx, cams);
}

QStringList serialsOf(const QJsonArray &device)
{
    QStringList out;
    for (const QJsonValue &v : device)
        out << v.toObject().value(QLatin1String("deviceSerial")).toString();
    return out;
}

QStringList expectedSerials(const QList<int> &order)
{
    QStringList out;
    for (int n : order)
        out << QString::fromStdString(camera(n).deviceSerial);
    return out;
}

rdTrInf customPlan(qint64 id, int count, int interval)
{
    rdTrInf plan;
    plan.id = id;
    plan.roundSchemeType = 1;
    plan.cameraCount = count;
    plan.roundSchemeInterval = interval;
    plan.roundSchemeName = QStringLiteral("出入口巡视");
    return plan;
}

} // namespace

class TestSetPlanWnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void intervalRules_data();
    void intervalRules();
    void openingStates();
    void newPlanSavedWholeThenPrefetchedAndReordered();
    void fetchingEndsWhenPagesRunDry();
    void saveFailures_data();
    void saveFailures();
    void chooserOpensEditor();

private:
    // Saves a new custom plan of 20 cameras through an editor; its id.
    qint64 createTwentyCameraPlan();
    treesim::Sim m_sim;
};

void TestSetPlanWnd::initTestCase()
{
    QVERIFY(!UiFont_Install().isEmpty());
    treesim::registerTypes();
    QVERIFY(m_sim.start());
}

void TestSetPlanWnd::init()
{
    QVERIFY(m_sim.reset());
}

void TestSetPlanWnd::intervalRules_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("seconds");
    QTest::newRow("below the range") << "10" << "30" << 30;
    QTest::newRow("above the range") << "5000" << "3600" << 3600;
    QTest::newRow("letters") << "abc" << "30" << 30;
    QTest::newRow("fifth digit cut") << "12345" << "1234" << 1234;
    QTest::newRow("in range") << "90" << "90" << 90;
}

// A custom interval typed into an unchanged plan: clamped, shown read-only,
// saved without camera entries.
void TestSetPlanWnd::intervalRules()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, seconds);
    SetPlanWnd w;
    w.show();
    w.setPlanInf(customPlan(kCustomId, 6, 30), 1);
    QTRY_COMPARE(camList(w)->getCamCnt(), 6);
    QVERIFY(child<QRadioButton>(w, "twntyRadBut")->isChecked());

    auto *edit = child<QLineEdit>(w, "custTmLnEdt");
    QFocusEvent focusIn(QEvent::FocusIn);
    QApplication::sendEvent(edit, &focusIn);
    QVERIFY(child<QRadioButton>(w, "custRadBut")->isChecked());
    QVERIFY(edit->text().isEmpty());
    QTest::keyClicks(edit, typed);

    QSignalSpy saved(&w, &SetPlanWnd::sigPlanSaveSuc);
    child<QPushButton>(w, "savePshBut")->click();
    QCOMPARE(edit->text(), shown);
    QVERIFY(edit->isReadOnly());
    QVERIFY(child<QPushButton>(w, "editPshBtn")->isVisible());
    QVERIFY(m_sim.waitForCount(kSavePath, 1));
    const QJsonObject body = m_sim.body(kSavePath, 0);
    QCOMPARE(body.value(QLatin1String("roundSchemeInterval")).toInt(), seconds);
    QVERIFY(!body.contains(QLatin1String("device"))); // unchanged: the plan keeps its cameras
    QTRY_COMPARE(saved.count(), 1);
    QVERIFY(!w.isVisible());
    QCOMPARE(saved.at(0).at(0).value<TRdTrInf>().roundSchemeInterval, seconds);
    QCOMPARE(saved.at(0).at(0).value<TRdTrInf>().cameraMap.size(), 6);
}

void TestSetPlanWnd::openingStates()
{
    SetPlanWnd w;
    w.show();
    auto *save = child<QPushButton>(w, "savePshBut");
    auto *edit = child<QLineEdit>(w, "custTmLnEdt");

    // A plan of 90 s: the hidden custom choice, read-only in the set look.
    w.setPlanInf(customPlan(kCustomId, 6, 90), 0);
    QVERIFY(child<QRadioButton>(w, "custRadBut")->isChecked());
    QCOMPARE(edit->text(), QStringLiteral("90"));
    QVERIFY(edit->isReadOnly());
    QVERIFY(child<QPushButton>(w, "editPshBtn")->isVisible());
    QVERIFY(edit->styleSheet().contains(QLatin1String("#e2ecff")));
    QCOMPARE(m_sim.count(kPagePath), 0); // 0: no cameras asked for

    // A new custom plan: 30 s, the empty page, no save without a name.
    rdTrInf fresh = customPlan(0, 0, 0);
    fresh.roundSchemeName.clear();
    w.setPlanInf(fresh, 1);
    QVERIFY(child<QRadioButton>(w, "twntyRadBut")->isChecked());
    QCOMPARE(w.planInf().roundSchemeInterval, 30);
    QCOMPARE(listPage(w), QStringLiteral("nonePage"));
    QVERIFY(w.allLoaded());
    QVERIFY(!save->isEnabled());
    child<QLineEdit>(w, "custNmLnEdt")->setText(QStringLiteral("大门"));
    QVERIFY(save->isEnabled());

    // A quick tour never set up: no save until an organisation is picked.
    w.setPlanInf(rdTrInf(), 1);
    QCOMPARE(child<QLabel>(w, "ttleLbl")->text(), QStringLiteral("设置快捷轮巡"));
    QVERIFY(child<QWidget>(w, "selOrgWgt")->isVisible());
    QVERIFY(!child<QWidget>(w, "custNmCamWgt")->isVisible());
    QVERIFY(!save->isEnabled());
    org_info org;
    org.id = 3;
    org.name = QStringLiteral("东区");
    org.onlineDvcCnt = 4;
    w.slot_fastSelOrg(org);
    QVERIFY(save->isEnabled());
    child<QRadioButton>(w, "sxtyRadBut")->click();
    save->click();
    QVERIFY(m_sim.waitForCount(kSavePath, 1));
    const QJsonObject body = m_sim.body(kSavePath, 0);
    QCOMPARE(body.value(QLatin1String("orgId")).toInt(), 3);
    QCOMPARE(body.value(QLatin1String("roundSchemeInterval")).toInt(), 60);
    QCOMPARE(body.value(QLatin1String("device")).toArray().size(), 0);
}

qint64 TestSetPlanWnd::createTwentyCameraPlan()
{
    SetPlanWnd w;
    w.show();
    rdTrInf fresh = customPlan(0, 0, 0);
    fresh.roundSchemeName.clear();
    w.setPlanInf(fresh, 1);
    confirmTwentyFromGroups(w);
    if (w.planInf().roundSchemeType != 2 || camList(w)->getCamCnt() != 20)
        return 0;
    child<QLineEdit>(w, "custNmLnEdt")->setText(QStringLiteral("二十路"));
    QSignalSpy saved(&w, &SetPlanWnd::sigPlanSaveSuc);
    const int before = m_sim.count(kSavePath);
    child<QPushButton>(w, "savePshBut")->click();
    if (!m_sim.waitForCount(kSavePath, before + 1) || (saved.isEmpty() && !saved.wait(5000)))
        return 0;
    const QJsonObject body = m_sim.body(kSavePath, before);
    const QJsonArray device = body.value(QLatin1String("device")).toArray();
    QList<int> all;
    for (int n = 1; n <= 20; ++n)
        all << n;
    if (serialsOf(device) != expectedSerials(all))
        return 0;
    for (int i = 0; i < device.size(); ++i) {
        if (device.at(i).toObject().value(QLatin1String("sort")).toInt() != i + 1)
            return 0;
    }
    const rdTrInf plan = saved.at(0).at(0).value<TRdTrInf>();
    if (plan.cameraMap.size() != 20 || plan.cameraMap.value(20).deviceSerial != camera(20).deviceSerial)
        return 0;

    // The new plan's id from the server's list.
    QSignalSpy list(CHttpClient::getInstance(), &CHttpClient::sigGetRdTrPlanLstInf);
    CHttpClient::getInstance()->HttpGetRdTrLst();
    if (!list.wait(5000))
        return 0;
    rdTrInf preset;
    QVector<rdTrInf> custom;
    QString msg;
    QString code;
    SelPlanWnd::parsePlanLstInf(list.at(0).at(0).toByteArray(), &preset, &custom, &msg, &code);
    for (const rdTrInf &p : custom) {
        if (p.roundSchemeName == QStringLiteral("二十路"))
            return p.id;
    }
    return 0;
}

// A new plan goes out whole (two groups sharing cameras give each once, kind
// 2). Re-opened with 8 of 20 shown, the selection dialog waits for pages 2
// and 3; a move and a removal on the first page are saved as the whole order
// (the missing pages fetched first) and read back from the server in order.
void TestSetPlanWnd::newPlanSavedWholeThenPrefetchedAndReordered()
{
    const qint64 id = createTwentyCameraPlan();
    QVERIFY(id > kCustomId);

    SetPlanWnd w;
    w.resize(508, 680);
    w.show();
    w.setPlanInf(customPlan(id, 20, 30), 1);
    QTRY_COMPARE(camList(w)->getCamCnt(), 8);
    QTRY_VERIFY(child<QPushButton>(w, "addCamPshBut")->isEnabled());
    QVERIFY(!w.allLoaded());

    // Third camera to the top (3,1,2,4..), then the new second removed: 3,2,4..20.
    camList(w)->rowAt(2)->findChild<QPushButton *>(QStringLiteral("topPshBut"))->click();
    QTRY_COMPARE(camList(w)->getCamMap().first().deviceSerial, camera(3).deviceSerial);
    QTRY_VERIFY(camList(w)->rowAt(1));
    camList(w)->rowAt(1)->findChild<QPushButton *>(QStringLiteral("delPshBut"))->click();
    QTRY_COMPARE(camList(w)->getCamCnt(), 7);
    QVERIFY(camList(w)->isChanged());

    QSignalSpy saved(&w, &SetPlanWnd::sigPlanSaveSuc);
    child<QPushButton>(w, "savePshBut")->click();
    QVERIFY(m_sim.waitForCount(kSavePath, 2));
    QCOMPARE(m_sim.count(kPagePath), 3); // pages 2 and 3 came before the save
    QList<int> order{3, 2};
    for (int n = 4; n <= 20; ++n)
        order << n;
    const QJsonArray device = m_sim.body(kSavePath, 1).value(QLatin1String("device")).toArray();
    QCOMPARE(serialsOf(device), expectedSerials(order));
    QCOMPARE(device.last().toObject().value(QLatin1String("sort")).toInt(), 19);
    QTRY_COMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).value<TRdTrInf>().cameraMap.size(), 19);

    // Read back: the dialog's prefetch loads every page before it is seeded.
    SetPlanWnd again;
    again.show();
    again.setPlanInf(customPlan(id, 19, 30), 1);
    QTRY_COMPARE(camList(again)->getCamCnt(), 8);
    QTRY_VERIFY(child<QPushButton>(again, "addCamPshBut")->isEnabled());
    const int pagesBefore = m_sim.count(kPagePath);
    child<QPushButton>(again, "addCamPshBut")->click();
    QVERIFY(again.selCamWnd()->isVisible());
    QVERIFY(!again.isVisible());
    QTRY_VERIFY(again.allLoaded());
    QCOMPARE(m_sim.count(kPagePath) - pagesBefore, 2);
    QCOMPARE(camList(again)->getCamCnt(), 19);
    QStringList readBack;
    for (const CAMERA_INFORMATION &cam : camList(again)->getCamMap())
        readBack << QString::fromStdString(cam.deviceSerial);
    QCOMPARE(readBack, expectedSerials(order));
    again.selCamWnd()->hide();
}

// A plan that claims more cameras than the server lists: fetching stops at the
// first page that adds nothing instead of asking forever.
void TestSetPlanWnd::fetchingEndsWhenPagesRunDry()
{
    SetPlanWnd w;
    w.show();
    w.setPlanInf(customPlan(kCustomId, 40, 30), 1);
    QTRY_COMPARE(camList(w)->getCamCnt(), 6);
    QTRY_VERIFY(child<QPushButton>(w, "addCamPshBut")->isEnabled());
    child<QPushButton>(w, "addCamPshBut")->click();
    QTRY_VERIFY(w.allLoaded());
    QTest::qWait(300);
    QCOMPARE(m_sim.count(kPagePath), 2);
    w.selCamWnd()->hide();
}

void TestSetPlanWnd::saveFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code"); // empty: the server is not asked
    QTest::addColumn<QString>("toast");
    QTest::addColumn<bool>("noRight");
    QTest::newRow("blank name") << "   " << "" << "保存失败" << false;
    QTest::newRow("server error") << "门岗" << "500" << "保存失败，请稍后再试" << false;
    QTest::newRow("no right") << "门岗" << "30007" << "无权限保存失败，设置为根组织" << true;
}

void TestSetPlanWnd::saveFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(QString, toast);
    QFETCH(bool, noRight);
    SetPlanWnd w;
    w.show();
    w.setPlanInf(customPlan(kCustomId, 6, 30), 1);
    QTRY_COMPARE(camList(w)->getCamCnt(), 6);
    auto *nameEdit = child<QLineEdit>(w, "custNmLnEdt");
    nameEdit->setText(name);
    if (!code.isEmpty())
        QVERIFY(m_sim.fail({{"path", kSavePath}, {"code", code}, {"times", 1}}));
    QSignalSpy refused(&w, &SetPlanWnd::sigFstPlanNoAuth);
    QSignalSpy saved(&w, &SetPlanWnd::sigPlanSaveSuc);
    auto *save = child<QPushButton>(w, "savePshBut");
    save->click();
    if (code.isEmpty()) {
        QVERIFY(toastShows(w, toast));
        QTest::qWait(200);
        QCOMPARE(m_sim.count(kSavePath), 0);
    } else {
        QCOMPARE(save->text(), QStringLiteral("保存中..."));
        QTRY_VERIFY(save->isEnabled());
        QCOMPARE(refused.count(), noRight ? 1 : 0);
        QCOMPARE(w.isVisible(), !noRight);
        if (!noRight)
            QVERIFY(toastShows(w, toast));
    }
    QCOMPARE(save->text(), QStringLiteral("保存"));
    QCOMPARE(saved.count(), 0);
    QCOMPARE(w.planInf().roundSchemeName == name, !code.isEmpty()); // the edit is kept for a retry
}

// "Set" on a defined custom plan hides the chooser and opens the editor on it;
// closing the editor brings the chooser back.
void TestSetPlanWnd::chooserOpensEditor()
{
    SelPlanWnd chooser;
    chooser.resize(520, 680);
    chooser.show();
    chooser.slot_getPlanLst();
    QTRY_VERIFY(!chooser.custPlans().isEmpty());
    auto *first = chooser.findChild<SinglePlanWgt *>(QStringLiteral("custFirWgt"));
    QTRY_VERIFY(chooser.findChild<QWidget *>(QStringLiteral("norPage"))->isVisible());
    first->slot_popSelChg(1);
    SetPlanWnd *editor = chooser.editor();
    QVERIFY(editor->isVisible());
    QVERIFY(!chooser.isVisible());
    QCOMPARE(editor->planInf().id, kCustomId);
    QCOMPARE(editor->size(), chooser.size());
    QTRY_COMPARE(camList(*editor)->getCamCnt(), 6);
    const QString dir = tavloTestDir() + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(editor->grab().save(dir + QStringLiteral("/tour_plan_editor.png")));
    QVERIFY(!m_sim.body(kPagePath, 0).contains(QLatin1String("deviceStatus"))); // every camera, whatever its state
    child<QPushButton>(*editor, "clsPshBtn")->click();
    QVERIFY(!editor->isVisible());
    QVERIFY(chooser.isVisible());
}

QTEST_MAIN(TestSetPlanWnd)
#include "tst_setplanwnd.moc"
