// The tour options file, the tour bar and the tour mode window: the file's
// round trip and reading rules, the bar's command sequences, its one-second
// lock and its texts, and the modes the window reports.

#include "roundtourcfg.h"
#include "setroundtourmode.h"
#include "turningwnd.h"

#include <uifont.h>

#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString labelText(CTurningWnd &bar, const char *name)
{
    return bar.findChild<QLabel *>(QLatin1String(name))->text();
}

QPushButton *button(CTurningWnd &bar, const char *name)
{
    return bar.findChild<QPushButton *>(QLatin1String(name));
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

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
    void modeWindow();

private:
    QTemporaryDir m_dir;
};

void TestTourWidgets::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + "/.config").toLocal8Bit());
    UiFont_Install();
}

void TestTourWidgets::optionsRoundTrip()
{
    const QString path = m_dir.filePath("roundtrip/RoundTour.xml");
    {
        CRoundTourCfg cfg(path);
        cfg.Init(); // no file yet: every user reads false
        bool exclude = true;
        cfg.GetExcludeOfflineDev("13800000001", 5, &exclude);
        QVERIFY(!exclude);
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
    QVERIFY(!text.contains("adam") && !text.contains("zoe")); // names are stored encrypted
    QDomDocument doc;
    QVERIFY(doc.setContent(text));
    const QDomNodeList items = doc.documentElement().elementsByTagName("UserItem");
    QCOMPARE(items.size(), 4);
    QStringList companies;
    for (int i = 0; i < items.size(); ++i)
        companies << items.at(i).toElement().attribute("companyId");
    QCOMPARE(companies, (QStringList{"3", "20", "2", "9"})); // "adam" before "zoe", companies ascending

    CRoundTourCfg back(path);
    back.Init();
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
    bool exclude = !expected;
    cfg.GetExcludeOfflineDev(QString(), 4, &exclude);
    QCOMPARE(exclude, expected);
    cfg.GetExcludeOfflineDev(QString(), 8, &exclude);
    QVERIFY(!exclude);
}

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
    CRoundTourCfg blocked(m_dir.filePath("blocker/RoundTour.xml"));
    QVERIFY(!blocked.SaveRoundTourInfo());
}

void TestTourWidgets::barPauseContinueStop()
{
    CTurningWnd bar;
    bar.show();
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
    button(bar, "stopBtn1")->click();
    QCOMPARE(labelText(bar, "label"), QStringLiteral("正在结束轮巡，请稍后..."));
    QVERIFY(!bar.isPaused());
    QCOMPARE(button(bar, "pauseBtn1")->text(), QStringLiteral("暂停"));
    QVERIFY(button(bar, "NextGroupBtn")->isEnabled());
    QList<int> got;
    for (const QList<QVariant> &s : states)
        got << s.at(0).toInt();
    QCOMPARE(got, (QList<int>{0, 1, 0, 2}));

    plan.roundSchemeType = 2;
    bar.setCurRdTrInf(plan);
    bar.setTurningState(0);
    QCOMPARE(labelText(bar, "label"), QStringLiteral("正在校验设备，请稍后..."));
}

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
    QTRY_VERIFY_WITH_TIMEOUT(next->isEnabled(), 5000);

    // Paused within the second: stays locked until continue.
    next->click();
    button(bar, "pauseBtn1")->click();
    QTest::qWait(1300);
    QVERIFY(!next->isEnabled());
    button(bar, "pauseBtn1")->click();
    QVERIFY(next->isEnabled());
}

void TestTourWidgets::barPlanTexts()
{
    CTurningWnd bar;
    rdTrInf plan;
    plan.roundSchemeType = 1;
    plan.roundSchemeName = QStringLiteral("大门");
    plan.cameraCount = 12;
    plan.roundSchemeInterval = 30;
    bar.setCurRdTrInf(plan);
    QCOMPARE(labelText(bar, "planNmLbl"), QStringLiteral("【大门】"));
    QVERIFY(bar.findChild<QLabel *>("planNmLbl")->toolTip().isEmpty());
    QCOMPARE(labelText(bar, "devNumNtLbl"), QStringLiteral("设备数"));
    QCOMPARE(labelText(bar, "devNumLbl"), QStringLiteral("12"));
    QCOMPARE(labelText(bar, "tmLbl"), QStringLiteral("30秒"));

    plan.roundSchemeName = QStringLiteral("这是一个非常非常长的轮巡方案名称用于测试");
    bar.setCurRdTrInf(plan);
    QVERIFY(labelText(bar, "planNmLbl").endsWith(QStringLiteral("...】")));
    QCOMPARE(bar.findChild<QLabel *>("planNmLbl")->toolTip(), plan.roundSchemeName);

    rdTrInf quick;
    quick.roundSchemeType = 0;
    quick.orgId = 5;
    quick.orgName = QStringLiteral("上海总部");
    quick.roundSchemeInterval = 5;
    bar.setCurRdTrInf(quick);
    QCOMPARE(labelText(bar, "planNmLbl"), QStringLiteral("【系统预设方案】"));
    QCOMPARE(labelText(bar, "devNumNtLbl"), QStringLiteral("部门"));
    QCOMPARE(labelText(bar, "devNumLbl"), QStringLiteral("上海总部"));
    QVERIFY(bar.findChild<QLabel *>("devNumLbl")->alignment() & Qt::AlignRight);
    quick.orgId = 0;
    quick.groupSerial = QStringLiteral("GS1");
    quick.groupName = QStringLiteral("这是一个非常非常长的分组名称用于测试显示");
    bar.setCurRdTrInf(quick);
    QCOMPARE(labelText(bar, "devNumNtLbl"), QStringLiteral("分组"));
    QVERIFY(labelText(bar, "devNumLbl").endsWith(QStringLiteral("...")));
    QVERIFY(bar.findChild<QLabel *>("devNumLbl")->alignment() & Qt::AlignLeft);
    QCOMPARE(labelText(bar, "tmLbl"), QStringLiteral("5秒"));

    // Eliding stops at "...", whatever the width.
    bool cut = false;
    QCOMPARE(CTurningWnd::elided(QStringLiteral("abcdef"), 1, QFontMetrics(bar.font()), &cut),
             QStringLiteral("..."));
    QVERIFY(cut);
}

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
    QCOMPARE(mode.count(), 2);
    QVERIFY(!dlg.isVisible());
}

QTEST_MAIN(TestTourWidgets)
#include "tst_tourwidgets.moc"
