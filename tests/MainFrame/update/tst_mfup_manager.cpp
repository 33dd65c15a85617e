// The update manager: one row (offer comparison, states, install guard,
// saved-download file), the list (order, busy rows superseded) and the window
// (download slots, 全部更新, waiting list, cancel, notes box, nothing left).

#include "upctrluilst.h"
#include "upctrlwnd.h"
#include "updatetestsupport.h"
#include "upinfoitem.h"

#include <QApplication>
#include <functional>
#include <QDomDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using VerList = QVector<versionInfo>;

// Looks a widget up by type and object name at any depth below w. A missing one ends the whole run
// through qFatal, so callers use the result without a null check.
template <typename T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// The document as text with each element's attributes sorted: attribute
// order is not kept by the XML writer.
QString canonical(const QString &xml)
{
    QDomDocument doc;
    // The fixed text has no line break, while a parsed document yields at least one line ending in
    // one, so the two cannot compare equal.
    if (!doc.setContent(xml))
        return QStringLiteral("not XML");
    QString out;
    // The lambda calls itself, which needs a named std::function captured by reference. Depth
    // becomes two spaces a level, so a wrong nesting shows up in the comparison as well. Text
    // nodes are left out.
    std::function<void(const QDomElement &, int)> walk = [&](const QDomElement &e, int depth) {
        QStringList attrs;
        const QDomNamedNodeMap map = e.attributes();
        for (int i = 0; i < map.count(); ++i)
            attrs << map.item(i).nodeName() + "=" + map.item(i).nodeValue();
        // With this sort the entry for /d/101 reads "update_ver_info verintvalue=101
        // verpath=/d/101 vertype=0", whatever order the writer chose.
        attrs.sort();
        out += QString(depth * 2, ' ') + e.tagName() + " " + attrs.join(' ') + "\n";
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            walk(c, depth + 1);
    };
    walk(doc.documentElement(), 0);
    return out;
}

// Builds the record of one application offer. Lists are given oldest first, because the last entry
// supplies the default version.
AppInfo mkApp(int id, const VerList &inc, const VerList &full = {}, const QString &ver = QString())
{
    AppInfo a;
    a.appId = id;
    a.appName = QStringLiteral("应用%1").arg(id);
    // An explicit ver wins, then the last full version, then the last incremental one, else it
    // stays empty: {1.1, 1.2} without full versions gives "1.2".
    a.ver = ver.isEmpty() ? (full.isEmpty() ? (inc.isEmpty() ? QString() : inc.last().strVerCode)
                                            : full.last().strVerCode)
                          : ver;
    a.vecIncVerInfo = inc;
    a.vecFullVerInfo = full;
    return a;
}

// Qt Test runs the private slots in the order declared. The class has no fields: each test builds
// its own rows, lists or windows, so none relies on what an earlier one left behind.
class TestMfupManager : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the other slots. QSignalSpy keeps signal arguments as QVariants, and
    // value<taskInfo>() in the tests below needs those types known to Qt.
    void initTestCase() { registerUpdateRecordTypes(); }
    void compare_data();
    void compare();
    void initInfo();
    void states();
    void installGuard();
    void listOrderAndSupersede();
    void freeSlots();
    void allUpdateApplications();
    void allUpdateLauncher();
    void endAndCancelStartNextWaiting();
    void notesBox();
    void lastRowInstalled();
    void savedFile();
};

// One row per case: what the update row already holds, the new offer, then the expected code and
// version. Code 3 is a first offer, 1 an offer that replaces the held one, 0 one that does not,
// and 2 an empty offer.
void TestMfupManager::compare_data()
{
    QTest::addColumn<VerList>("heldInc");
    QTest::addColumn<VerList>("heldFull");
    QTest::addColumn<VerList>("inc");
    QTest::addColumn<VerList>("full");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("newVer");
    // With both kinds offered the full package decides the version: 3.0, not the incremental
    // 2.9.1.
    QTest::newRow("never held: full first") << VerList() << VerList() << VerList{mkVer("2.9.1", 1)}
                                            << VerList{mkVer("3.0", 1)} << 3 << "3.0";
    // The kind outranks the number: a full 2.9.0 replaces an incremental 2.9.1 although it is
    // older.
    QTest::newRow("incremental held, older full") << VerList{mkVer("2.9.1", 1)} << VerList() << VerList()
                                                  << VerList{mkVer("2.9.0", 1)} << 1 << "2.9.0";
    // The reverse also holds: a full 2.9.2 stays against an incremental 3.0.0, and the version
    // handed back is the held one.
    QTest::newRow("full held, newer incremental") << VerList() << VerList{mkVer("2.9.2", 1)}
                                                  << VerList{mkVer("2.9.9", 1), mkVer("3.0.0", 1)} << VerList() << 0
                                                  << "2.9.2";
    QTest::newRow("incremental newer") << VerList{mkVer("2.9.1", 1)} << VerList() << VerList{mkVer("2.9.2", 1)}
                                       << VerList() << 1 << "2.9.2";
    // Code 0 still fills in the version, so a caller cannot take a non-empty string as a sign of
    // something new.
    QTest::newRow("incremental same") << VerList{mkVer("2.9.1", 1)} << VerList() << VerList{mkVer("2.9.1", 1)}
                                      << VerList() << 0 << "2.9.1";
    QTest::newRow("full newer") << VerList() << VerList{mkVer("2.9.1", 1)} << VerList() << VerList{mkVer("3.0.0", 1)}
                                << 1 << "3.0.0";
    QTest::newRow("nothing offered") << VerList{mkVer("2.9.1", 1)} << VerList() << VerList() << VerList() << 2
                                     << "";
}

void TestMfupManager::compare()
{
    QFETCH(VerList, heldInc);
    QFETCH(VerList, heldFull);
    QFETCH(VerList, inc);
    QFETCH(VerList, full);
    QFETCH(int, result);
    QFETCH(QString, newVer);
    UpInfoItem row;
    // With both held lists empty InitInfo is skipped, so the first case meets a row that was not
    // given any offer; that is what leads to code 3.
    if (!heldInc.isEmpty() || !heldFull.isEmpty())
        row.InitInfo(mkApp(0, heldInc, heldFull), 0);
    QString out;
    QCOMPARE(row.compGetWthInItem(inc, full, out), result);
    QCOMPARE(out, newVer);
}

// Incremental versions are installed one after another, so their sizes add up; of several full
// packages the last alone counts. The notes come from the last version in both cases.
void TestMfupManager::initInfo()
{
    UpInfoItem launcher;
    launcher.InitInfo(mkApp(0, {mkVer("2.9.1", 1000), mkVer("2.9.2", 2000)}), 0);
    const taskInfo t = launcher.getTskInfo(0);
    // The task is keyed by the version as a number, major * 10000 + minor * 100 + patch: 2.9.1
    // gives 2 * 10000 + 9 * 100 + 1 = 20901. A sorted map therefore lists the versions in install
    // order.
    QCOMPARE(t.mapVerAndInfo.keys(), (QList<int>{20901, 20902}));
    QCOMPARE(t.nTaskType, 1);
    QCOMPARE(launcher.fileSize(), 3000);
    QCOMPARE(launcher.upContent(), QString("notes of 2.9.2"));
    QCOMPARE(child<QLabel>(&launcher, "verLbl")->text(), QString("V2.9.2"));
    QCOMPARE(launcher.getTskInfo(5).nAppId, -1); // another id: a default task
    // A second InitInfo replaces the first offer: 400 + 100 = 500, with nothing left of the
    // earlier 3000.
    launcher.InitInfo(mkApp(0, {mkVer("3.0.1", 400), mkVer("3.0.2", 100)}), 0);
    QCOMPARE(launcher.fileSize(), 500);

    UpInfoItem app;
    // The size is 20, not 10 + 20 = 30, and the force flag is that of 4.1, as 4.0 has 0 there. The
    // label shows the application's own version string rather than the code of the last package.
    app.InitInfo(mkApp(7, {}, {mkVer("4.0", 10, 0, 1), mkVer("4.1", 20, 1, 1, "last")}, "4.1-build"), 0);
    QCOMPARE(app.getTskInfo(7).nTaskType, 2);
    QCOMPARE(app.fileSize(), 20);
    QCOMPARE(app.upContent(), QString("last"));
    QCOMPARE(app.getIfForceUp(7), 1);
    QCOMPARE(app.isFullPkg(), 1);
    QCOMPARE(child<QLabel>(&app, "verLbl")->text(), QString("V4.1-build"));
}

// The row states as the checks below show them: 0 idle, 1 downloading, 2 download failed, 3
// downloaded, 4 installing, 5 install failed, 6 waiting for a slot.
void TestMfupManager::states()
{
    UpInfoItem row;
    row.InitInfo(mkApp(3, {mkVer("1.1", 10)}), 0);
    QSignalSpy done(&row, &UpInfoItem::sigOneDwnSuc);
    QSignalSpy failed(&row, &UpInfoItem::sigOneInstStt);
    auto *bar = child<QProgressBar>(&row, "progressBar");
    auto *speed = child<QLabel>(&row, "dwnSpdLbl");
    auto *inst = child<QPushButton>(&row, "instPshBut");
    auto *note = child<QLabel>(&row, "fshNtLbl");
    // Three engine reports: partial progress, a complete download and an error. The 6 in
    // nProcState is an error code of the engine and has nothing to do with row state 6.
    taskState prog;
    prog.nDownProg = 40;
    prog.nDownSped = 512;
    taskState full;
    full.nDownProg = 100;
    taskState err;
    err.nProcState = 6;

    // done and failed are running totals, since the spies are not cleared between steps; a step
    // inserted in the middle shifts the totals of those after it.
    struct Step
    {
        int from;
        taskState report;
        int reportId;
        int to;
        int done, failed;
    };
    // The same error report means different things by state: while installing it leads to 5 and
    // emits sigOneInstStt, while downloading it leads to 2 and the failed total stays at 1.
    const Step steps[] = {
        {6, prog, 3, 6, 0, 0},   // waiting: the bar stays
        {1, prog, 9, 1, 0, 0},   // another id
        {1, prog, 3, 1, 0, 0},   // progress
        {1, full, 3, 3, 1, 0},   // downloaded
        {3, full, 3, 3, 2, 0},   // again: reported again
        {3, err, 3, 3, 2, 0},    // an error while downloaded changes nothing
        {4, err, 3, 5, 2, 1},    // install failed
        {1, err, 3, 2, 2, 1},    // download failed
    };
    for (const Step &s : steps) {
        // Forces the starting state, so apart from the totals a step does not depend on where the
        // previous one ended.
        row.setCurStat(s.from);
        bar->setValue(0);
        row.setTskStat(s.report, s.reportId);
        QCOMPARE(row.getCurStat(), s.to);
        QCOMPARE(done.count(), s.done);
        QCOMPARE(failed.count(), s.failed);
    }
    row.setCurStat(1);
    row.setTskStat(prog, 3);
    QCOMPARE(bar->value(), 40);
    QCOMPARE(speed->text(), QString("512Kb/s"));
    row.setCurStat(3);
    QCOMPARE(note->text(), QString("下载完成"));
    QCOMPARE(inst->text(), QString("安装"));
    row.setCurStat(4);
    QCOMPARE(inst->text(), QString("安装中"));
    QVERIFY(!inst->isEnabled());
    row.setCurStat(5);
    QCOMPARE(note->text(), QString("安装失败"));
    QCOMPARE(inst->text(), QString("重试"));
    row.setCurStat(2);
    QCOMPARE(speed->text(), QString("下载失败"));
    QCOMPARE(child<QPushButton>(&row, "canclPshBut")->text(), QString("重试"));
    row.setCurStat(6);
    QCOMPARE(speed->text(), QString("等待中"));

    // 取消 in 1 and 6, 重试 in 2.
    QSignalSpy cancel(&row, &UpInfoItem::sigCanclDwn);
    QSignalSpy start(&row, &UpInfoItem::sigSttUpdwn);
    QTest::mouseClick(child<QPushButton>(&row, "canclPshBut"), Qt::LeftButton);
    // The second argument tells a cancelled wait (1) from a cancelled running download (0).
    // takeFirst also empties the spy, so the next takeFirst reads the next click.
    QCOMPARE(cancel.takeFirst().at(1).toInt(), 1);
    QCOMPARE(row.getCurStat(), 0);
    row.setCurStat(1);
    QTest::mouseClick(child<QPushButton>(&row, "canclPshBut"), Qt::LeftButton);
    QCOMPARE(cancel.takeFirst().at(1).toInt(), 0);
    row.setCurStat(2);
    QTest::mouseClick(child<QPushButton>(&row, "canclPshBut"), Qt::LeftButton);
    QCOMPARE(start.count(), 1);
    QCOMPARE(row.getCurStat(), 2); // the window sets it
}

// A click on install counts when the row is in state 3 or 5 and the guard time has run out. The
// guard starts at the finished download and again at an accepted click; the waits of 450 ms
// outlast its 400 ms.
void TestMfupManager::installGuard()
{
    UpInfoItem row;
    row.setClickGuardMs(400);
    row.InitInfo(mkApp(3, {mkVer("1.1", 10)}), 0);
    row.setCurStat(1);
    QSignalSpy inst(&row, &UpInfoItem::sigSttRepInst);
    taskState full;
    full.nDownProg = 100;
    // The success comes as a report, taking the row from 1 to 3, because that moment is what the
    // first click has to be too close to.
    row.setTskStat(full, 3);
    auto *btn = child<QPushButton>(&row, "instPshBut");
    row.show();
    QTest::mouseClick(btn, Qt::LeftButton);
    QCOMPARE(inst.count(), 0); // right after the success
    QTest::qWait(450);
    QTest::mouseClick(btn, Qt::LeftButton);
    QCOMPARE(inst.count(), 1);
    QCOMPARE(inst.at(0).at(2).toString(), QString("1.1"));
    QTest::mouseClick(btn, Qt::LeftButton);
    QCOMPARE(inst.count(), 1); // within the guard of that click
    row.setCurStat(0);
    // The guard is waited out first, so the refusal of the next click can only come from state 0.
    QTest::qWait(450);
    QTest::mouseClick(btn, Qt::LeftButton);
    QCOMPARE(inst.count(), 1); // not in state 3 or 5
}

// Display order is the order of arrival, while the ids that can be updated come back ascending. A
// repeated id reuses its row.
void TestMfupManager::listOrderAndSupersede()
{
    UpCtrlUILst list;
    QSignalSpy del(&list, &UpCtrlUILst::sigDelOneTask);
    list.appendOneHasNew(mkApp(1005, {mkVer("1.1", 1)}), 0, QPixmap(4, 4));
    list.appendOneHasNew(mkApp(1002, {mkVer("1.1", 1)}), 0, QPixmap(4, 4));
    QCOMPARE(list.displayOrder(), (QList<int>{1005, 1002}));
    QCOMPARE(list.getCanUpAppId(), (QList<int>{1002, 1005}));
    list.appendOneHasNew(mkApp(1002, {mkVer("1.1", 1)}), 0, QPixmap());
    QCOMPARE(list.count(), 2);
    QCOMPARE(del.count(), 0);

    // A busy row superseded: its task, by the id the engine gave, goes; a
    // waiting one does not.
    int minor = 1;
    // The rising minor number makes each offer newer than the one before, 2.1 up to 2.7, so the
    // row is superseded in each round. The task id 40 + state shows which id the signal carries:
    // state 3 must give 43, not 1002.
    for (int state : {1, 2, 3, 4, 5, 0, 6}) {
        list.setOneItemStt(1002, state);
        list.setItemTaskId(1002, 40 + state);
        const int before = del.count();
        const QString ver = QStringLiteral("2.%1").arg(minor++);
        list.appendOneHasNew(mkApp(1002, {mkVer(ver, 1)}), 0, QPixmap());
        QCOMPARE(del.count(), before + (state == 0 || state == 6 ? 0 : 1));
        if (del.count() > before)
            QCOMPARE(del.last().at(0).toInt(), 40 + state);
        QCOMPARE(list.item(1002)->getCurStat(), 0);
        QCOMPARE(list.item(1002)->offeredVer(), ver);
    }
    // A row that is downloading, downloaded, installing or failed to install hands out no task:
    // the default one with id -1 comes back and the state stays.
    for (int state : {1, 3, 4, 5}) {
        list.setOneItemStt(1005, state);
        QCOMPARE(list.getWaitUpInfAndSetStt(1005).nAppId, -1);
        QCOMPARE(list.item(1005)->getCurStat(), state);
    }
    QCOMPARE(list.getItemUpInfAndSetStt(0).nAppId, -1);
    QCOMPARE(list.getWaitUpInfAndSetStt(-1).nAppId, -1);
    // Removing a row twice, or an id that was not added, leaves the list as it is.
    list.delOneItem(1005);
    list.delOneItem(1005);
    list.delOneItem(42);
    QCOMPARE(list.getAllAppId(), QList<int>{1002});
    QCOMPARE(list.count(), 1);
}

void TestMfupManager::freeSlots()
{
    // The hooks capture the locals by reference, so changing inst or wait is enough to change what
    // the window sees at its next call.
    UpCtrlWnd w;
    w.setCustomName(QString(), QString());
    int inst = 2, wait = 0;
    w.setMainHooks([&] { return inst; }, [&] { return wait; }, [] {});
    // There is no row for 1003; its state 1 alone takes a slot. The numbers fit a total of five: 5
    // - 2 - 1 = 2.
    w.setItemState(1003, 1);
    QCOMPARE(w.getRemainNum(), 2);
    wait = 1;
    QCOMPARE(w.getRemainNum(), 0);
    wait = 0;
    inst = 7;
    // 5 - 7 - 1 would be negative, and the result is held at 0. Above, a waiting app-centre
    // install gave 0 even with slots free.
    QCOMPARE(w.getRemainNum(), 0);
}

// The ids arrive unsorted, yet slots are given out in ascending order: 1002 and 1005 start, 1007
// and 1009 wait.
void TestMfupManager::allUpdateApplications()
{
    UpCtrlWnd w;
    w.setCustomName(QString(), QString());
    int inst = 3;
    w.setMainHooks([&] { return inst; }, [] { return 0; }, [] {});
    for (int id : {1009, 1002, 1007, 1005})
        w.appOneAppItem(mkApp(id, {mkVer("1.1", 1)}), 0);
    QSignalSpy started(&w, &UpCtrlWnd::sigUpdwnRgtnw);
    // isVisible is true only once the window itself is shown, so this has to come before the check
    // of the button.
    w.show();
    auto *second = child<QPushButton>(&w, "allUpPshButSec");
    QVERIFY(second->isVisible());
    QTest::mouseClick(second, Qt::LeftButton);
    // Five slots less the three the first hook reports leave two downloads; the others go to state
    // 6 and into the waiting list.
    QCOMPARE(started.count(), 2);
    QCOMPARE(started.at(0).at(0).value<taskInfo>().nAppId, 1002);
    QCOMPARE(started.at(1).at(0).value<taskInfo>().nAppId, 1005);
    UpCtrlUILst *list = w.list();
    QCOMPARE(list->item(1002)->getCurStat(), 1);
    QCOMPARE(list->item(1005)->getCurStat(), 1);
    QCOMPARE(list->item(1007)->getCurStat(), 6);
    QCOMPARE(list->item(1009)->getCurStat(), 6);
    QCOMPARE(w.waiting(), (QList<int>{1007, 1009}));
    QVERIFY(second->isHidden());
    saveShot(&w, "manager_all_update");
}

// With an offer for the launcher, id 0, its download goes first and the applications follow in
// ascending order: the launcher and three of five start, two wait.
void TestMfupManager::allUpdateLauncher()
{
    UpCtrlWnd w;
    w.setCustomName(QString(), "云盾");
    w.setMainHooks([] { return 0; }, [] { return 0; }, [] {});
    QString newVer;
    // Code 3 has the meaning it has in compare(): nothing was held before. The version comes back
    // through the reference.
    QCOMPARE(w.initMainUpItem({mkVer("2.9.2", 10)}, {}, newVer), 3);
    QCOMPARE(newVer, QString("2.9.2"));
    for (int id : {1001, 1002, 1003, 1004, 1005})
        w.appOneAppItem(mkApp(id, {mkVer("1.1", 1)}), 0);
    QSignalSpy started(&w, &UpCtrlWnd::sigUpdwnRgtnw);
    w.show();
    QTest::mouseClick(child<QPushButton>(&w, "allUpPshBut"), Qt::LeftButton);
    QCOMPARE(started.count(), 4);
    QCOMPARE(started.at(0).at(0).value<taskInfo>().nAppId, 0);
    QCOMPARE(started.at(0).at(0).value<taskInfo>().nTaskType, 1);
    QCOMPARE(w.mainItem()->getCurStat(), 1);
    QCOMPARE(w.downloading(), (QVector<int>{0, 1001, 1002, 1003}));
    QCOMPARE(w.waiting(), (QList<int>{1004, 1005}));
    saveShot(&w, "manager_launcher_all_update");

    // Nothing offered for the launcher any more.
    QCOMPARE(w.initMainUpItem({}, {}, newVer), 0);
    // An empty offer gives 0 from the window, whereas the row's own comparison answers 2. isHidden
    // asks for the widget's own flag, so the result does not depend on its parents.
    QVERIFY(child<QWidget>(&w, "mainFrmUpWgt")->isHidden());
    QVERIFY(!child<QWidget>(&w, "allUpPshButSec")->isHidden());
}

// Follows one queue through all the ways a slot gets free. At the start 1002 and 1005 download and
// 1007, 1009, 1011 and 1013 wait; the checks build on each other, so their order matters.
void TestMfupManager::endAndCancelStartNextWaiting()
{
    UpCtrlWnd w;
    w.setCustomName(QString(), QString());
    int inst = 3, wait = 0;
    w.setMainHooks([&] { return inst; }, [&] { return wait; }, [] {});
    for (int id : {1002, 1005, 1007, 1009, 1011, 1013})
        w.appOneAppItem(mkApp(id, {mkVer("1.1", 1)}), 0);
    w.show();
    QTest::mouseClick(child<QPushButton>(&w, "allUpPshButSec"), Qt::LeftButton);
    // The spies come after the click on update all, so the two downloads it started are not in the
    // counts.
    QSignalSpy started(&w, &UpCtrlWnd::sigUpdwnRgtnw);
    QSignalSpy cancelled(&w, &UpCtrlWnd::sigCanclDwn);
    QSignalSpy finished(&w, &UpCtrlWnd::sigOneDwnSuc);
    QSignalSpy newWait(&w, &UpCtrlWnd::sigStartOneNewWait);

    // Cancel of a running download: the first waiting starts, no success.
    QTest::mouseClick(child<QPushButton>(w.list()->item(1002), "canclPshBut"), Qt::LeftButton);
    QCOMPARE(cancelled.count(), 1);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).value<taskInfo>().nAppId, 1007);

    // The next waiting head was started by its own button meanwhile: dropped,
    // and the one after it starts.
    w.list()->setOneItemStt(1009, 1);
    // The state was set on the list alone, so 1009 still stands first in the window's waiting list
    // when 1005 finishes. It is passed over there, or a second task would start for it.
    taskState full;
    full.nDownProg = 100;
    w.setItemTaskStat(1005, full, 0);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(started.count(), 2);
    QCOMPARE(started.at(1).at(0).value<taskInfo>().nAppId, 1011);
    QCOMPARE(w.waiting(), QList<int>{1013});

    // An app-centre install waits: the freed slot goes there.
    wait = 1;
    // The window emits sigStartOneNewWait instead of starting a row of its own: 1013 keeps waiting
    // and the started count stays at 2.
    w.setItemTaskStat(1007, full, 0);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(newWait.count(), 1);
    QCOMPARE(started.count(), 2);

    // An error report of a running download frees its slot, and the first
    // waiting row takes it as after a success.
    wait = 0;
    QVERIFY(w.downloading().contains(1011));
    taskState err;
    err.nProcState = 6;
    w.setItemTaskStat(1011, err, 0);
    QVERIFY(!w.downloading().contains(1011));
    QCOMPARE(w.list()->item(1011)->getCurStat(), 2);
    QCOMPARE(started.count(), 3);
    QCOMPARE(started.at(2).at(0).value<taskInfo>().nAppId, 1013);
    QVERIFY(w.waiting().isEmpty());
    // The failed download freed a slot without counting as a success.
    QCOMPARE(finished.count(), 2);
}

// Page 2 shows the notes and page 0 the list. The notes box follows the height of its text between
// a minimum of 24 and the window height less 278, and the button keeps 40 pixels below it.
void TestMfupManager::notesBox()
{
    UpCtrlWnd w;
    w.setCustomName(QString(), QString());
    // The height enters the checks below: 739 - 278 = 461 is the tallest the box may get.
    w.resize(400, 739);
    w.appOneAppItem(mkApp(1002, {mkVer("1.1", 20480, 0, 0, "x")}), 0);
    w.show();
    QTest::mouseClick(child<QPushButton>(w.list()->item(1002), "upLogPshBut"), Qt::LeftButton);
    QCOMPARE(w.pageIndex(), 2);
    auto *box = child<QTextEdit>(&w, "updateContent");
    auto *btn = child<QPushButton>(&w, "upRgtnwOnePshBut");
    // The size is held in KB and shown in MB: 20480 / 1024 = 20.00.
    QCOMPARE(btn->text(), QString("立即更新(20.00MB)"));
    // A document about 10 pixels high.
    box->document()->setDocumentMargin(0);
    QFont tiny;
    tiny.setPixelSize(5);
    box->document()->setDefaultFont(tiny);
    box->setPlainText("x");
    // Makes sure the text is small enough for the minimum to apply; with a taller document the
    // check for 24 would prove nothing.
    QVERIFY(box->document()->size().height() + 4 < 24);
    QCOMPARE(box->height(), 24);
    QCOMPARE(btn->y(), box->y() + box->height() + 40);
    // Eighty lines are far more than fit, so the upper limit decides the height and the button
    // moves down with the box.
    box->setPlainText(QString("很长的更新内容\n").repeated(80));
    QCOMPARE(box->height(), 739 - 278);
    QCOMPARE(btn->y(), box->y() + 461 + 40);
    saveShot(&w, "manager_log_page");
    QTest::mouseClick(child<QPushButton>(&w, "returnPshBut"), Qt::LeftButton);
    QCOMPARE(w.pageIndex(), 0);
}

// A report with 100 as its last argument marks a row as installed and removes it. sigNoneUp comes
// once the last row has gone, together with page 1; removing the first of two does not emit it.
void TestMfupManager::lastRowInstalled()
{
    UpCtrlWnd w;
    w.setCustomName(QString(), QString());
    w.appOneAppItem(mkApp(1002, {mkVer("1.1", 1)}), 0);
    w.appOneAppItem(mkApp(1003, {mkVer("1.1", 1)}), 0);
    QSignalSpy none(&w, &UpCtrlWnd::sigNoneUp);
    w.show();
    QCOMPARE(none.count(), 0);
    taskState done;
    w.setItemTaskStat(1002, done, 100);
    QCOMPARE(none.count(), 0);
    w.setItemTaskStat(1003, done, 100);
    QCOMPARE(none.count(), 1);
    QCOMPARE(w.pageIndex(), 1);
    QVERIFY(child<QLabel>(&w, "allNewestNtLbl")->isVisible());
    saveShot(&w, "manager_all_newest");
}

// The file's place follows from the program path: for prog/module/App/App it is prog/dependConfig.
// The folder does not exist beforehand, so the first successful save has to create it.
void TestMfupManager::savedFile()
{
    QTemporaryDir tmp;
    const QString prog = tmp.path() + "/prog";
    const QString exe = prog + "/module/App/App";
    const QString file = prog + "/dependConfig/SubAppLstVerInfo.xml";
    // A file that cannot be opened reads as an empty string.
    auto read = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    UpInfoItem row;
    row.InitInfo(mkApp(5, {mkVer("1.1", 1), mkVer("1.2", 1)}), 0);
    // Version numbers map to the unpacked folders, and the 0 marks them as incremental; it comes
    // back as vertype 0 in the file.
    row.setVerDecpDir(5, {{101, "/d/101"}, {102, "/d/102"}}, 0);
    // In these states the row holds no finished download, so nothing may be written, not even an
    // empty file.
    for (int state : {0, 1, 2, 6}) {
        row.setCurStat(state);
        row.saveDwnSucToFle(5, exe);
        QVERIFY(!QFile::exists(file));
    }
    row.setCurStat(3);
    row.saveDwnSucToFle(6, exe); // another id
    QVERIFY(!QFile::exists(file));
    row.saveDwnSucToFle(5, exe);
    const QString golden = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<next_update>\n"
        "    <main_exe_path app_id=\"5\" path=\"%1\" task_type=\"2\">\n"
        "        <update_ver_info verintvalue=\"101\" vertype=\"0\" verpath=\"/d/101\"/>\n"
        "        <update_ver_info verintvalue=\"102\" vertype=\"0\" verpath=\"/d/102\"/>\n"
        "    </main_exe_path>\n"
        "</next_update>\n").arg(exe);
    QCOMPARE(canonical(read()), canonical(golden));
    // canonical() drops the layout, so the raw text is checked too: the declaration, the indent of
    // four spaces and, below, the number of lines.
    QVERIFY(read().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<next_update>\n    <main_exe_path "));
    QCOMPARE(read().count('\n'), golden.count('\n'));

    // Another application, then this one again: one entry each, this one last.
    UpInfoItem other;
    other.InitInfo(mkApp(9, {}, {mkVer("3.0", 1, 0, 1)}), 0);
    other.setVerDecpDir(9, {{300, "/d/setup.run"}}, 1);
    // A failed install is saved as well, since its download is still there to be used.
    other.setCurStat(5);
    other.saveDwnSucToFle(9, prog + "/module/Other/Other");
    // The old entry of 5 is removed and a new one appended, so the order turns from 5, 9 to 9, 5.
    row.saveDwnSucToFle(5, exe);
    QDomDocument doc;
    QVERIFY(doc.setContent(read()));
    const QDomNodeList entries = doc.documentElement().elementsByTagName("main_exe_path");
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toElement().attribute("app_id"), QString("9"));
    QCOMPARE(entries.at(1).toElement().attribute("app_id"), QString("5"));
    // One full-package version: vertype 1.
    QCOMPARE(entries.at(0).firstChildElement().attribute("vertype"), QString("1"));

    // A file of 39 bytes or less is written anew.
    QFile small(file);
    QVERIFY(small.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // These 21 bytes are a bare declaration without a root element, so there is nothing to add an
    // entry to. The result equals the first save, and the entry of 9 is gone.
    small.write("<?xml version=\"1.0\"?>");
    small.close();
    row.saveDwnSucToFle(5, exe);
    QCOMPARE(canonical(read()), canonical(golden));
}

QTEST_MAIN(TestMfupManager)
#include "tst_mfup_manager.moc"
