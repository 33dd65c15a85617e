// The tour options file, the tour bar, the tour mode window and the plan
// row: the file's round trip and reading rules, the bar's command sequences,
// its one-second lock and its texts, the modes the window reports, and the
// row's looks, marking and actions.

#include "roundtourcfg.h"
#include "setroundtourmode.h"
#include "selcamitem.h"
#include "selcamlstwgt.h"
#include "singleplanwgt.h"
#include "turningwnd.h"

#include <uifont.h>

#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <memory>

namespace {

// The child is looked up by object name and dereferenced at once, so the name must belong to a
// QLabel inside the bar. A misspelt or renamed label ends the run with a crash, not with a failed
// comparison.
QString labelText(CTurningWnd &bar, const char *name)
{
    return bar.findChild<QLabel *>(QLatin1String(name))->text();
}

// Gives the button itself, so a caller can click it or read its text and enabled state. It is null
// when no QPushButton of that name is in the bar.
QPushButton *button(CTurningWnd &bar, const char *name)
{
    return bar.findChild<QPushButton *>(QLatin1String(name));
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // A short write counts as a failure, as does -1 from write(). The file is closed when f goes
    // out of scope, so its bytes are flushed before the caller opens the path again.
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() first; a slot
// ending in _data() supplies the rows for the slot it is named after. The cases share nothing but
// m_dir and the process-wide setup, and each builds its own widgets, so a case can be run by
// itself.
class TestTourWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void optionsRoundTrip();
    void optionsReadingRules_data();
    void optionsReadingRules();
    void optionsFolderCreatedAndFailureReported();
    void barPauseContinueStop();
    void barNextGroupLock();
    void barPlanTexts();
    void serviceNamesShownAsText_data();
    void serviceNamesShownAsText();
    void barBackdropInsideTheHost();
    void modeWindow();
    void planRowLooks();
    void planRowSelectionAndActions();
    void cameraListPagesAndButtons();
    void cameraListMovesAndRemoval();
    void cameraListConfirmedCameras();

private:
    // Holds the files the options tests write. It is deleted with its content when the test object
    // goes, and each test uses its own path below it, so no test reads what another one wrote.
    QTemporaryDir m_dir;
};

// A failed QVERIFY here stops the whole run, since the later tests need the folder.
void TestTourWidgets::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Set before anything else is called, so that a configuration path looked up through this
    // variable ends in the temporary folder and the user's own settings stay untouched.
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/.config").toLocal8Bit());
    UiFont_Install();
    // Done before the first QSignalSpy is built: a spy can record only argument types the
    // meta-type system knows.
    registerResourceMetaTypes();
}

// Writes four entries with one object, checks the raw XML, then reads the file with a second
// object, so that nothing can be answered from the first one's memory.
void TestTourWidgets::optionsRoundTrip()
{
    const QString path = m_dir.filePath("roundtrip/RoundTour.xml");
    {
        CRoundTourCfg cfg(path);
        cfg.Init(); // no file yet: every user reads false
        // Starts at the opposite of the expected answer: a getter that left the variable alone for
        // an unknown user would fail the check.
        bool exclude = true;
        cfg.GetExcludeOfflineDev("13800000001", 5, &exclude);
        QVERIFY(!exclude);
        // The entries are given out of order on purpose, users mixed and companies not ascending,
        // so that the order checked in the file below must come from the class and not from the
        // calls.
        for (const auto &entry : {std::make_tuple("zoe", 9, true), std::make_tuple("adam", 20, false),
                                  std::make_tuple("zoe", 2, false), std::make_tuple("adam", 3, true)}) {
            RoundTourItem item;
            item.username = QString::fromLatin1(std::get<0>(entry));
            item.companyId = std::get<1>(entry);
            item.excludeOfflineDev = std::get<2>(entry);
            cfg.SetExcludeOfflineDev(item);
        }
        QVERIFY(cfg.SaveRoundTourInfo());
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QDomDocument doc;
    QVERIFY(doc.setContent(text));
    const QDomNodeList items = doc.documentElement().elementsByTagName("UserItem");
    QCOMPARE(items.size(), 4);
    // Names are stored encrypted: each is a cipher text, never the name. (The
    // cipher text is base64 under a random IV, so the letters of a name can
    // turn up inside it by chance.)
    for (int i = 0; i < items.size(); ++i) {
        const QString stored = items.at(i).toElement().attribute("username");
        QVERIFY(!stored.isEmpty());
        QVERIFY2(stored != "adam" && stored != "zoe", qPrintable(stored));
    }
    // The sort must be by number: for "adam" the file has 3 before 20, while a text sort would put
    // "20" first. The user names cannot be compared here, being encrypted, so the company numbers
    // stand for the order of all four items.
    QStringList companies;
    for (int i = 0; i < items.size(); ++i)
        companies << items.at(i).toElement().attribute("companyId");
    QCOMPARE(companies, (QStringList{"3", "20", "2", "9"})); // "adam" before "zoe", companies ascending

    CRoundTourCfg back(path);
    back.Init();
    // The expected answers alternate true, false, true, false from a start of false. Each call
    // must therefore change the variable, and a getter that skipped writing would be caught at
    // whichever step it did so.
    bool exclude = false;
    back.GetExcludeOfflineDev("adam", 3, &exclude);
    QVERIFY(exclude);
    back.GetExcludeOfflineDev("zoe", 2, &exclude);
    QVERIFY(!exclude);
    back.GetExcludeOfflineDev("zoe", 9, &exclude);
    QVERIFY(exclude);
    back.GetExcludeOfflineDev("zoe", 77, &exclude); // user known, company not
    QVERIFY(!exclude);
}

// Just the exact text "1" switches the option on; the word "true", another number and an empty
// value all read as false.
void TestTourWidgets::optionsReadingRules_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("expected");
    QTest::newRow("1") << "1" << true;
    QTest::newRow("true") << "true" << false;
    QTest::newRow("2") << "2" << false;
    QTest::newRow("empty") << "" << false;
}

void TestTourWidgets::optionsReadingRules()
{
    QFETCH(QString, flag);
    QFETCH(bool, expected);
    // An empty user name is stored as the empty text; a later item wins; a deeper one is not read.
    const QString path = m_dir.filePath(QStringLiteral("rules-%1.xml").arg(QTest::currentDataTag()));
    // The first item for company 4 is always on and the second carries the flag under test. With
    // the flag "2", for example, the second must turn the first one's true back to false, so the
    // rows check both the reading of the flag and that the later item replaces the earlier.
    const QByteArray xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><RoundTourInfo>"
                                          "<UserItem username=\"\" companyId=\"4\" excludeOfflineDev=\"1\"/>"
                                          "<UserItem username=\"\" companyId=\"4\" excludeOfflineDev=\"%1\"/>"
                                          "<Deeper><UserItem username=\"\" companyId=\"8\" excludeOfflineDev=\"1\"/></Deeper>"
                                          "</RoundTourInfo>")
                               .arg(flag)
                               .toUtf8();
    QVERIFY(writeFile(path, xml));
    CRoundTourCfg cfg(path);
    cfg.Init();
    // Starting from the wrong answer makes the getter prove that it writes its result.
    bool exclude = !expected;
    cfg.GetExcludeOfflineDev(QString(), 4, &exclude);
    QCOMPARE(exclude, expected);
    // Company 8 occurs only in the nested item, so it must read as unknown. In the row "1" the
    // variable still holds true from the call before, which shows that false is really written.
    cfg.GetExcludeOfflineDev(QString(), 8, &exclude);
    QVERIFY(!exclude);
}

// Saving has to create the missing folders a, b and c itself. The Chinese user name also checks
// that text outside ASCII survives encryption, storing and reading back.
void TestTourWidgets::optionsFolderCreatedAndFailureReported()
{
    const QString path = m_dir.filePath("a/b/c/RoundTour.xml");
    CRoundTourCfg cfg(path);
    RoundTourItem item;
    item.username = QStringLiteral("用户");
    item.companyId = 1;
    item.excludeOfflineDev = true;
    cfg.SetExcludeOfflineDev(item);
    QVERIFY(cfg.SaveRoundTourInfo());
    QVERIFY(QFile::exists(path));
    CRoundTourCfg back(path);
    back.Init();
    bool exclude = false;
    back.GetExcludeOfflineDev(QStringLiteral("用户"), 1, &exclude);
    QVERIFY(exclude);

    // A file where a folder should be: the save fails and the old file stays.
    QVERIFY(writeFile(m_dir.filePath("blocker"), "x"));
    // "blocker" is a regular file, so no folder of that name can be made and no file can be opened
    // below it. The failure must come back as false from the save.
    CRoundTourCfg blocked(m_dir.filePath("blocker/RoundTour.xml"));
    QVERIFY(!blocked.SaveRoundTourInfo());
}

// Follows the bar through loading, touring, pause, continue and end. The numbers passed to
// setTurningState() are not those the signal carries: 0 sets the loading state, while a signalled
// 0 asks for a pause.
void TestTourWidgets::barPauseContinueStop()
{
    CTurningWnd bar;
    bar.show();
    // Connected before the first setTurningState(), so the list compared at the end also proves
    // that setting a state from outside sends no signal.
    QSignalSpy states(&bar, &CTurningWnd::TurningStateSignal);
    rdTrInf plan;
    plan.roundSchemeType = 0;
    bar.setCurRdTrInf(plan);
    bar.setTurningState(0);
    QCOMPARE(labelText(bar, "label"), QStringLiteral("正在获取设备列表，请稍后..."));
    QVERIFY(!button(bar, "pauseBtn1")->isEnabled()); // pause and end wait for the first page
    bar.setTurningState(1);

    button(bar, "pauseBtn1")->click();
    QCOMPARE(button(bar, "pauseBtn1")->text(), QStringLiteral("继续"));
    QCOMPARE(labelText(bar, "label"), QStringLiteral("轮巡已暂停"));
    QVERIFY(!button(bar, "NextGroupBtn")->isEnabled());
    button(bar, "pauseBtn1")->click();
    QCOMPARE(button(bar, "pauseBtn1")->text(), QStringLiteral("暂停"));
    QCOMPARE(labelText(bar, "label"), QStringLiteral("当前轮巡中..."));

    // End while paused: only 2, and the next tour starts unpaused.
    button(bar, "pauseBtn1")->click();
    // Ending clears the pause as well: the button reads "pause" again and the next group button is
    // free, but no 1 (continue) is sent on the way.
    button(bar, "stopBtn1")->click();
    QCOMPARE(labelText(bar, "label"), QStringLiteral("正在结束轮巡，请稍后..."));
    QVERIFY(!bar.isPaused());
    QCOMPARE(button(bar, "pauseBtn1")->text(), QStringLiteral("暂停"));
    QVERIFY(button(bar, "NextGroupBtn")->isEnabled());
    QList<int> got;
    for (const QList<QVariant> &s : states)
        got << s.at(0).toInt();
    // One number for each of the four clicks: pause 0, continue 1, pause 0, end 2.
    QCOMPARE(got, (QList<int>{0, 1, 0, 2}));

    // The loading text depends on the plan's type: type 0 speaks of fetching the device list, type
    // 2 of checking the devices.
    plan.roundSchemeType = 2;
    bar.setCurRdTrInf(plan);
    bar.setTurningState(0);
    QCOMPARE(labelText(bar, "label"), QStringLiteral("正在校验设备，请稍后..."));
}

// The next group button sends 5 and locks itself for about a second. The test covers the lock
// running out during a tour and during a pause.
void TestTourWidgets::barNextGroupLock()
{
    CTurningWnd bar;
    bar.show();
    bar.setTurningState(1);
    QSignalSpy states(&bar, &CTurningWnd::TurningStateSignal);
    QPushButton *next = button(bar, "NextGroupBtn");
    next->click();
    QVERIFY(!next->isEnabled());
    next->click(); // locked: no second 5
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.at(0).at(0).toInt(), 5);
    // Polls for up to five seconds, so a slow machine does not fail the test; it passes as soon as
    // the button is free.
    QTRY_VERIFY_WITH_TIMEOUT(next->isEnabled(), 5000);

    // Paused within the second: stays locked until continue.
    next->click();
    button(bar, "pauseBtn1")->click();
    // Longer than the lock's second, so the lock has run out by itself while the bar is paused.
    // The button must still be disabled, because the pause holds it.
    QTest::qWait(1300);
    QVERIFY(!next->isEnabled());
    button(bar, "pauseBtn1")->click();
    // Checked without waiting: the second was over long ago, so continuing frees the button at
    // once.
    QVERIFY(next->isEnabled());
}

// The names are cut to the room their labels have in the live view's column
// (210 px at its narrowest), the plan's brackets kept, and given back whole
// when the column widens.
void TestTourWidgets::barPlanTexts()
{
    CTurningWnd bar;
    bar.resize(210, 663);
    bar.show();
    // The texts are cut to the labels' real widths, so the window has to be shown and laid out
    // before a plan is set.
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QLabel *planLabel = bar.findChild<QLabel *>("planNmLbl");
    QLabel *placeLabel = bar.findChild<QLabel *>("devNumLbl");
    // True if the text, measured in the label's own font, fits the label's inner width, so that
    // the painting cuts nothing off.
    const auto drawnWhole = [](QLabel *label) {
        return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
    };
    rdTrInf plan;
    plan.roundSchemeType = 1;
    plan.roundSchemeName = QStringLiteral("大门");
    plan.cameraCount = 12;
    plan.roundSchemeInterval = 30;
    bar.setCurRdTrInf(plan);
    QCOMPARE(labelText(bar, "planNmLbl"), QStringLiteral("【大门】"));
    // A tool tip is given only for a cut name; one that fits needs none.
    QVERIFY(planLabel->toolTip().isEmpty());
    QCOMPARE(labelText(bar, "devNumNtLbl"), QStringLiteral("设备数"));
    QCOMPARE(labelText(bar, "devNumLbl"), QStringLiteral("12"));
    QCOMPARE(labelText(bar, "tmLbl"), QStringLiteral("30秒"));

    plan.roundSchemeName = QStringLiteral("这是一个非常非常长的轮巡方案名称用于测试");
    bar.setCurRdTrInf(plan);
    QVERIFY2(labelText(bar, "planNmLbl").startsWith(QStringLiteral("【这是")), qPrintable(planLabel->text()));
    QVERIFY(labelText(bar, "planNmLbl").endsWith(QStringLiteral("...】")));
    QVERIFY2(drawnWhole(planLabel), qPrintable(planLabel->text()));
    // The tool tip holds the whole name without the brackets. It is converted from plain text
    // because tool tips accept rich text, and markup in a name would otherwise be interpreted.
    QCOMPARE(planLabel->toolTip(), Qt::convertFromPlainText(plan.roundSchemeName));

    // A plan of type 0 shows a fixed plan name, and an organisation or a group in place of the
    // camera count.
    rdTrInf quick;
    quick.roundSchemeType = 0;
    quick.orgId = 5;
    quick.orgName = QStringLiteral("上海总部");
    quick.roundSchemeInterval = 5;
    bar.setCurRdTrInf(quick);
    // "【系统预设方案】" is wider than the column leaves it: both brackets stay.
    QVERIFY2(labelText(bar, "planNmLbl").startsWith(QStringLiteral("【系统")), qPrintable(planLabel->text()));
    QVERIFY(labelText(bar, "planNmLbl").endsWith(QStringLiteral("...】")));
    QVERIFY2(drawnWhole(planLabel), qPrintable(planLabel->text()));
    QCOMPARE(planLabel->toolTip(), Qt::convertFromPlainText(QStringLiteral("系统预设方案")));
    QCOMPARE(labelText(bar, "devNumNtLbl"), QStringLiteral("部门"));
    QCOMPARE(labelText(bar, "devNumLbl"), QStringLiteral("上海总部"));
    QVERIFY(placeLabel->alignment() & Qt::AlignRight);
    // With orgId at 0 the group is shown, although orgName is still filled in from before: the id
    // decides, not the name.
    quick.orgId = 0;
    quick.groupSerial = QStringLiteral("GS1");
    quick.groupName = QStringLiteral("这是一个非常非常长的分组名称用于测试显示");
    bar.setCurRdTrInf(quick);
    QCOMPARE(labelText(bar, "devNumNtLbl"), QStringLiteral("分组"));
    QVERIFY(labelText(bar, "devNumLbl").endsWith(QStringLiteral("...")));
    QVERIFY2(drawnWhole(placeLabel), qPrintable(placeLabel->text()));
    QCOMPARE(placeLabel->toolTip(), Qt::convertFromPlainText(quick.groupName));
    // A cut name is aligned left and one that fits is aligned right, as the checks before this and
    // after the widening show.
    QVERIFY(placeLabel->alignment() & Qt::AlignLeft);
    QCOMPARE(labelText(bar, "tmLbl"), QStringLiteral("5秒"));

    // A wider column: the whole texts again, with no tool tip.
    bar.resize(520, 663);
    // Polled, because the labels may get their new widths only once the event loop has run after
    // the resize. The plan is not set again: the bar must have kept the full names.
    QTRY_COMPARE(labelText(bar, "planNmLbl"), QStringLiteral("【系统预设方案】"));
    QVERIFY(planLabel->toolTip().isEmpty());
    QTRY_COMPARE(labelText(bar, "devNumLbl"), quick.groupName);
    QVERIFY(placeLabel->toolTip().isEmpty());
    QVERIFY(placeLabel->alignment() & Qt::AlignRight);

    // Eliding stops at "...", whatever the width.
    bool cut = false;
    // One pixel has no room even for the dots, yet they are returned whole and the text is
    // reported as cut.
    QCOMPARE(CTurningWnd::elided(QStringLiteral("abcdef"), 1, QFontMetrics(bar.font()), &cut),
             QStringLiteral("..."));
    QVERIFY(cut);
}

// The host's sheet paints every "#widget" white; the bar's plan rows must keep
// the bar's own dark backdrop all the same.
// Names from the service are shown as they are, markup included: a label that
// took "<b>x</b>" for rich text would be as narrow as "x".
void TestTourWidgets::serviceNamesShownAsText_data()
{
    // Each row names the label that must show the text; the test picks the widget and the plan's
    // type from that name.
    QTest::addColumn<QString>("where");
    QTest::newRow("bar, plan name") << QStringLiteral("planNmLbl");
    QTest::newRow("bar, organisation name") << QStringLiteral("devNumLbl");
    QTest::newRow("plan row, plan name") << QStringLiteral("defCustNmLbl");
    QTest::newRow("plan row, organisation name") << QStringLiteral("defFstOrgLbl");
    QTest::newRow("plan camera, channel name") << QStringLiteral("camNmLbl");
}

// Builds the one widget that holds the named label, feeds it a name with markup, and checks both
// the text and the width the label asks for.
void TestTourWidgets::serviceNamesShownAsText()
{
    QFETCH(QString, where);
    const QString name = QStringLiteral("<b>x</b>");
    // Owns whichever widget the branch creates, so it is deleted even when a QVERIFY returns
    // early.
    std::unique_ptr<QWidget> owner;
    rdTrInf plan;
    plan.roundSchemeInterval = 30;
    plan.cameraCount = 3;
    if (where == QLatin1String("planNmLbl") || where == QLatin1String("devNumLbl")) {
        auto *bar = new CTurningWnd;
        owner.reset(bar);
        bar->resize(340, 663); // room for the name: it is cut to its label's width
        bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(bar));
        // Type 1 puts the plan's own name in planNmLbl. Type 0 puts the organisation's name in
        // devNumLbl, which needs the nonzero orgId set below.
        plan.roundSchemeType = where == QLatin1String("planNmLbl") ? 1 : 0;
        plan.roundSchemeName = name;
        plan.orgId = 5;
        plan.orgName = name;
        bar->setCurRdTrInf(plan);
    } else if (where == QLatin1String("camNmLbl")) {
        auto *item = new SelCamItem;
        owner.reset(item);
        CAMERA_INFORMATION cam;
        cam.deviceSerial = "F31640037";
        cam.channelName = name.toStdString();
        item->InitInfo(cam, 1);
    } else {
        auto *row = new SinglePlanWgt;
        owner.reset(row);
        plan.roundSchemeType = where == QLatin1String("defCustNmLbl") ? 1 : 0;
        plan.roundSchemeName = name;
        plan.orgId = 5;
        plan.orgName = name;
        row->initInf(plan, 0, 0);
    }
    QLabel *label = owner->findChild<QLabel *>(where);
    QVERIFY(label);
    // Asks for "contains" and not for equality, because a label may add to the name, as the bar
    // does with its brackets.
    QVERIFY2(label->text().contains(name), qPrintable(label->text()));
    QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(name));
}

// Paints the bar inside a host with a conflicting style sheet and reads the colours back from the
// picture. The rule reaches the bar's child because a parent's sheet also applies to its
// descendants and the child's object name matches.
void TestTourWidgets::barBackdropInsideTheHost()
{
    QWidget host;
    host.setStyleSheet(QStringLiteral("#widget{background:#ffffff;border:none;}"));
    host.resize(220, 663);
    auto *bar = new CTurningWnd(&host);
    bar->resize(host.size());
    bar->show();
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QImage shot = host.grab().toImage();
    QWidget *rows = bar->findChild<QWidget *>(QStringLiteral("widget"));
    QVERIFY(rows && rows->height() > 0);
    // Taken 4 px from the left edge at half height and mapped to the host, since the picture is of
    // the host.
    const QPoint inRows = rows->mapTo(&host, QPoint(4, rows->height() / 2));
    const QColor backdrop = shot.pixelColor(4, 4);
    // The backdrop just has to be dark, so the limit is loose; the rows' band is compared exactly.
    QVERIFY(qGray(backdrop.rgb()) < 160);
    // The plan's rows stand on the bar's own dark band, not the host's white.
    QCOMPARE(shot.pixelColor(inRows), QColor(0x33, 0x33, 0x33));
}

// The signal carries the plan's id first and the mode second. The OK button sends it and hides the
// window; the close button hides the window with a signal of its own.
void TestTourWidgets::modeWindow()
{
    SetRoundTourMode dlg;
    QSignalSpy mode(&dlg, &SetRoundTourMode::sigSelectedMode);
    QSignalSpy closed(&dlg, &SetRoundTourMode::sigCloseBtnClicked);
    dlg.show();
    dlg.findChild<QPushButton *>("OkBtn")->click(); // untouched: mode 0, no plan id yet
    QCOMPARE(mode.count(), 1);
    QCOMPARE(mode.at(0).at(0).toLongLong(), qint64(-1));
    QCOMPARE(mode.at(0).at(1).toInt(), 0);
    QVERIFY(!dlg.isVisible());

    // Does not fit in 32 bits: cut to that size it would arrive as 705032704, so the check shows
    // that the id stays 64 bits wide all the way.
    const qint64 bigId = 5000000000LL;
    dlg.setPlanId(bigId);
    dlg.show();
    dlg.findChild<QPushButton *>("customBtn")->click();
    dlg.findChild<QPushButton *>("OkBtn")->click();
    QCOMPARE(mode.at(1).at(0).toLongLong(), bigId);
    QCOMPARE(mode.at(1).at(1).toInt(), 1);
    dlg.show(); // the choice survives
    QVERIFY(dlg.findChild<QPushButton *>("customBtn")->isChecked());
    QVERIFY(!dlg.findChild<QPushButton *>("orgGrpBtn")->isChecked());

    dlg.findChild<QPushButton *>("closeBtn")->click();
    QCOMPARE(closed.count(), 1);
    // Still the two reports from OK: closing must not report a mode.
    QCOMPARE(mode.count(), 2);
    QVERIFY(!dlg.isVisible());
}

// Names the page on display, which is how the tests tell the row's looks apart.
static QString rowPage(SinglePlanWgt &row)
{
    return row.findChild<QStackedWidget *>("stackedWidget")->currentWidget()->objectName();
}

static QString rowText(SinglePlanWgt &row, const char *name)
{
    return row.findChild<QLabel *>(QLatin1String(name))->text();
}

// Feeds one row a series of plans and checks the page chosen for each. The row is reused on
// purpose, so every look must also replace what the previous plan left behind.
void TestTourWidgets::planRowLooks()
{
    SinglePlanWgt row;
    // The fallback name for a plan without one; it turns up below both in the label and in the
    // plan the row sends.
    row.setDefNm(QStringLiteral("自定义方案1"));
    rdTrInf quick;
    quick.roundSchemeType = 0;
    // Type 0 without an organisation or group counts as not set up.
    row.initInf(quick, 0, 1);
    QCOMPARE(rowPage(row), QStringLiteral("undefFastPage"));

    quick.orgId = 1101;
    quick.orgName = QStringLiteral("上海总部");
    quick.roundSchemeInterval = 30;
    row.initInf(quick, 0, 1);
    QCOMPARE(rowPage(row), QStringLiteral("defFastPage"));
    QCOMPARE(rowText(row, "defFstOrgLbl"), QStringLiteral("上海总部"));
    QVERIFY(row.findChild<QLabel *>("defFstOrgLbl")->toolTip().isEmpty());
    QCOMPARE(rowText(row, "defFstTmLbl"), QStringLiteral("30秒"));

    rdTrInf noInterval = quick; // a name without an interval keeps the page
    noInterval.orgName = QStringLiteral("别处");
    noInterval.roundSchemeInterval = 0;
    // The new name must not appear either: the row keeps the previous text and does not take half
    // of an incomplete plan.
    row.initInf(noInterval, 0, 1);
    QCOMPARE(rowPage(row), QStringLiteral("defFastPage"));
    QCOMPARE(rowText(row, "defFstOrgLbl"), QStringLiteral("上海总部"));

    rdTrInf slot;
    slot.roundSchemeType = 1;
    slot.id = 6000000001LL;
    QSignalSpy set(&row, &SinglePlanWgt::sigClkSet);
    row.initInf(slot, 0, 0);
    QCOMPARE(rowPage(row), QStringLiteral("undefCustPage"));
    QCOMPARE(rowText(row, "unCustNmLbl"), QStringLiteral("自定义方案1"));
    row.findChild<QPushButton *>("unCustSetPshBut")->click();
    QCOMPARE(set.count(), 1);
    // The row sends its plan with the fallback name filled in and the id unchanged; this id, too,
    // needs more than 32 bits.
    const rdTrInf carried = set.at(0).at(0).value<TRdTrInf>();
    QCOMPARE(carried.roundSchemeName, QStringLiteral("自定义方案1"));
    QCOMPARE(carried.id, 6000000001LL);

    slot.roundSchemeName = QStringLiteral("大门");
    slot.roundSchemeInterval = 15;
    slot.cameraCount = 7;
    row.initInf(slot, 0, 0);
    QCOMPARE(rowPage(row), QStringLiteral("defCustPage"));
    QCOMPARE(rowText(row, "defCustDevLbl"), QStringLiteral("设备数(7)"));
    QCOMPARE(rowText(row, "defCustTmLbl"), QStringLiteral("15秒"));

    rdTrInf failed;
    // Type -1 stands for a plan that could not be loaded and leads to the page with the retry
    // button.
    failed.roundSchemeType = -1;
    QSignalSpy retry(&row, &SinglePlanWgt::sigRetryGetPlan);
    row.initInf(failed, 1, 0);
    QCOMPARE(rowPage(row), QStringLiteral("loadFailPage"));
    QCOMPARE(rowText(row, "loadFailTtlLbl"), QStringLiteral("自定义轮巡"));
    row.findChild<QPushButton *>("loadFailRetryPshBut")->click();
    QCOMPARE(retry.count(), 1);
}

// Follows one custom plan from an empty slot through marking, changing and the menu to deletion.
// The return values matter: 1 means the row took the call, 0 that it did not concern this row or
// could not be done.
void TestTourWidgets::planRowSelectionAndActions()
{
    SinglePlanWgt row;
    row.resize(410, 100);
    row.show();
    row.setDefNm(QStringLiteral("自定义方案2"));
    QSignalSpy sel(&row, &SinglePlanWgt::sigSel);
    rdTrInf slot;
    slot.roundSchemeType = 2;
    slot.id = 42;
    row.initInf(slot, 0, 0); // not set up: no marking
    // The point lies near the middle of the 410 by 100 row, so the click lands inside it.
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, QPoint(200, 50));
    QCOMPARE(sel.count(), 0);
    QCOMPARE(row.setSel(true), 0);
    QVERIFY(!row.isSelected());

    slot.roundSchemeName = QStringLiteral("仓库");
    slot.roundSchemeInterval = 20;
    row.initInf(slot, 0, 0);
    QTest::mouseClick(&row, Qt::RightButton, Qt::NoModifier, QPoint(200, 50));
    QCOMPARE(sel.count(), 0);
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, QPoint(200, 50));
    QCOMPARE(sel.count(), 1);
    QVERIFY(row.isSelected());

    // A saved change of the same plan keeps the mark; another id is not taken.
    rdTrInf changed = slot;
    changed.roundSchemeInterval = 45;
    // The plan is matched by id: 42 is taken, while 43 below is refused.
    QCOMPARE(row.chgPlanInf(changed), 1);
    QVERIFY(row.isSelected());
    QCOMPARE(rowText(row, "defCustTmLbl"), QStringLiteral("45秒"));
    changed.id = 43;
    QCOMPARE(row.chgPlanInf(changed), 0);

    QSignalSpy set(&row, &SinglePlanWgt::sigClkSet);
    QSignalSpy del(&row, &SinglePlanWgt::sigClkDel);
    // Each choice in the row's menu, the menu shown by its more button:
    // gone with the choice, whether or not its window lost the activation.
    for (int choice : {1, 2}) {
        // The menu is looked up again in each round as a visible child that inherits "PopMenu",
        // since its type is known here by name alone. Choice 1 opens the settings and choice 2
        // deletes.
        row.findChild<QPushButton *>("defCustMorePshBut")->click();
        QWidget *menu = nullptr;
        for (QWidget *w : row.findChildren<QWidget *>())
            if (w->inherits("PopMenu") && w->isVisible())
                menu = w;
        QVERIFY(menu);
        menu->findChild<QPushButton *>(choice == 1 ? "setPshBut" : "deltPshBut")->click();
        QVERIFY2(!menu->isVisible(), qPrintable(QStringLiteral("the menu stayed after the choice %1").arg(choice)));
    }
    // A choice other than 1 and 2 sends nothing, so both counters stay at the one signal from the
    // menu.
    row.slot_popSelChg(3);
    QCOMPARE(set.count(), 1);
    QCOMPARE(del.count(), 1);
    QCOMPARE(del.at(0).at(0).value<TRdTrInf>().id, qint64(42));

    QCOMPARE(row.delPlanInf(99), 0);
    // Deleting empties the slot but keeps the row: the fallback name returns and the type stays 2,
    // so the slot can be set up again.
    QCOMPARE(row.delPlanInf(42), 1);
    QCOMPARE(rowPage(row), QStringLiteral("undefCustPage"));
    QCOMPARE(row.planInf().roundSchemeName, QStringLiteral("自定义方案2"));
    QCOMPARE(row.planInf().roundSchemeType, 2);
}

// The number makes the camera recognisable: 3 gives the serial "D03" and a channel name ending in
// 3. A nonzero status is used for a camera that is no longer valid.
static CAMERA_INFORMATION listCam(int n, int status = 0)
{
    CAMERA_INFORMATION c;
    c.deviceSerial = QStringLiteral("D%1").arg(n, 2, 10, QLatin1Char('0')).toStdString();
    c.channelNo = 1;
    c.channelName = QStringLiteral("摄像机%1").arg(n).toUtf8().toStdString();
    c.cameraStatus = status;
    return c;
}

// Consecutive cameras: listCams(9, 2) gives D09 and D10.
static QList<CAMERA_INFORMATION> listCams(int from, int count)
{
    QList<CAMERA_INFORMATION> out;
    for (int i = 0; i < count; ++i)
        out << listCam(from + i);
    return out;
}

// The serials of the rows, in list order, with their position numbers.
static QStringList listOrder(SelCamLstWgt &lst)
{
    QStringList out;
    for (int i = 0; i < lst.getCamCnt(); ++i) {
        SelCamItem *row = lst.rowAt(i);
        // The number is read from the row's label and not from the loop, so "2:D01" checks the
        // order and the numbering together.
        out << QStringLiteral("%1:%2").arg(row->findChild<QLabel *>("idxLbl")->text(),
                                           QString::fromStdString(row->getCamInf().deviceSerial));
    }
    return out;
}

// Unlike the function of the same name for the bar, this one tells whether the button is enabled.
static bool button(SelCamItem *row, const char *name)
{
    return row->findChild<QPushButton *>(QLatin1String(name))->isEnabled();
}

// Ten cameras at eight to a page make two pages. The first row cannot move up, and the last loaded
// row cannot move down, even while more are to come.
void TestTourWidgets::cameraListPagesAndButtons()
{
    SelCamLstWgt lst;
    lst.setOnePageNum(8);
    lst.resetLst();
    lst.addPageCam(77, listCams(1, 8), 10);
    QCOMPARE(lst.getCamCnt(), 8);
    QVERIFY(!button(lst.rowAt(0), "topPshBut") && !button(lst.rowAt(0), "upPshBut"));
    QVERIFY(!button(lst.rowAt(7), "downPshBut")); // last of its page, more to come
    QSignalSpy next(&lst, &SelCamLstWgt::sigGetNxtPageCam);
    // Without scrolling the bar's range ends at 0, so 0 counts as the bottom and asks for the next
    // page; the signal's third argument is that page's number.
    lst.slot_verScrBarValChged(0); // the bottom of a list that does not scroll
    QCOMPARE(next.count(), 1);
    QCOMPARE(next.at(0).at(2).toInt(), 2);
    lst.addPageCam(77, listCams(9, 2), 10);
    // Row 8 ended the list until page 2 came; now that row 9 follows it, it can move down.
    QVERIFY(button(lst.rowAt(7), "downPshBut"));
    QVERIFY(!button(lst.rowAt(9), "downPshBut"));
    QCOMPARE(listOrder(lst).last(), QStringLiteral("10:D10"));
    lst.slot_verScrBarValChged(0);
    QCOMPARE(next.count(), 1); // no page 3

    // The failure page only before a second page came.
    lst.setLstPage(3);
    // Page 2 has already arrived, so the call is ignored and the loaded rows stay on show.
    QCOMPARE(lst.getCurPage(), 2);
    // Another plan starts afresh; an invalid camera reads "(已失效)channel(serial)".
    lst.addPageCam(78, {listCam(30, 1)}, 1);
    // The plan id went from 77 to 78, so the ten old rows are dropped and not added to.
    QCOMPARE(lst.getCamCnt(), 1);
    QCOMPARE(lst.rowAt(0)->findChild<QLabel *>("camNmLbl")->text(), QStringLiteral("(已失效)1(D30)"));
    lst.setLstPage(3);
    QCOMPARE(lst.getCurPage(), 0);
}

// slot_chgPos() takes the camera, its old position, its new one and the kind of move, where 2 is
// down and 0 is to the top. Positions count from 1, but rowAt() counts from 0.
void TestTourWidgets::cameraListMovesAndRemoval()
{
    SelCamLstWgt lst;
    lst.setOnePageNum(8);
    lst.addPageCam(5, listCams(1, 4), 4);
    QVERIFY(!lst.isChanged());
    lst.rowAt(1)->findChild<QPushButton *>("upPshBut")->click(); // up from 2, by the row's own button
    // Runs pending deleteLater() calls now, because no event loop runs between these steps.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(listOrder(lst), (QStringList{"1:D02", "2:D01", "3:D03", "4:D04"}));
    QVERIFY(!button(lst.rowAt(0), "upPshBut"));
    lst.slot_chgPos(listCam(3), 3, 4, 2); // down from the last but one
    QCOMPARE(listOrder(lst), (QStringList{"1:D02", "2:D01", "3:D04", "4:D03"}));
    QVERIFY(!button(lst.rowAt(3), "downPshBut"));
    lst.slot_chgPos(listCam(4), 3, 1, 0); // to the top
    // D04 goes from 3 to 1, and the two rows it passes, D02 and D01, each move down by one.
    QCOMPARE(listOrder(lst), (QStringList{"1:D04", "2:D02", "3:D01", "4:D03"}));

    QSignalSpy del(&lst, &SelCamLstWgt::sigDelItem);
    lst.slot_delItem(listCam(3), 4); // the last row
    QCOMPARE(listOrder(lst), (QStringList{"1:D04", "2:D02", "3:D01"}));
    QVERIFY(!button(lst.rowAt(2), "downPshBut"));
    // True while rows remain; the list with a single camera below sends false when it becomes
    // empty.
    QCOMPARE(del.at(0).at(0).toBool(), true);
    // The map is keyed by position and has no gap after a removal.
    const QMap<int, CAMERA_INFORMATION> order = lst.getCamMap();
    QCOMPARE(order.keys(), (QList<int>{1, 2, 3}));
    QCOMPARE(order.value(1).deviceSerial, std::string("D04"));
    QVERIFY(lst.isChanged());
    // The total given with the page falls from 4 to 3 along with the removed row.
    QCOMPARE(lst.totalCount(), 3);

    SelCamLstWgt one;
    one.addPageCam(6, {listCam(1)}, 1);
    QSignalSpy last(&one, &SelCamLstWgt::sigDelItem);
    one.slot_delItem(listCam(1), 1);
    QCOMPARE(last.at(0).at(0).toBool(), false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Confirms a selection that overlaps the list: one camera removed earlier, one still listed and
// one new.
void TestTourWidgets::cameraListConfirmedCameras()
{
    SelCamLstWgt lst;
    lst.setOnePageNum(8);
    lst.addPageCam(9, listCams(1, 3), 3);
    lst.slot_delItem(listCam(2), 2);
    // D02 again (removed: comes back at the end), D01 (listed: not added twice), D07 new.
    lst.addSelCam({listCam(2), listCam(1), listCam(7)});
    QCOMPARE(listOrder(lst), (QStringList{"1:D01", "2:D03", "3:D02", "4:D07"}));
    // D03 was the last row after the removal; with rows added behind it, it must be able to move
    // down again.
    QVERIFY(button(lst.rowAt(1), "downPshBut"));
    QVERIFY(!button(lst.rowAt(3), "downPshBut"));
    QMap<QString, int> sorts;
    // Collected by serial, so the checks do not depend on the order of the change list.
    for (const PLAN_CAM_ITEM &c : lst.getChgCamLst())
        sorts.insert(c.deviceSerial, c.sort);
    QCOMPARE(sorts.value("D02"), 3); // its new position replaces the removal
    QCOMPARE(sorts.value("D07"), 4);
    // D01 kept its position 1, so it is no change and must not be listed as one.
    QVERIFY(!sorts.contains("D01"));
    QCOMPARE(lst.getCamMap().size(), 4);
}

// Supplies main() with the application object the widgets need, and runs the class above.
QTEST_MAIN(TestTourWidgets)
#include "tst_tourwidgets.moc"
