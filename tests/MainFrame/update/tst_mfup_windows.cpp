// The update prompts: the new-version prompt, the forced-update window, the
// About window and the before-install box, each driven as the launcher does.

#include "befinstipwnd.h"
#include "curverwnd.h"
#include "mainforceupwnd.h"
#include "newversionwnd.h"
#include "updatetestsupport.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QPointer>
#include <QTimer>

using VerList = QVector<versionInfo>;
using VerMap = QMap<int, versionInfo>;

// Searches the whole tree below w by object name. A missing child ends the test program through
// qFatal, so callers use the result without a null check. Renaming a widget in a form therefore
// breaks these tests at run time, not when they are built.
template <typename T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

// The windows are filled through their setters, without a running launcher. Their widgets are then
// read and clicked by object name, and QSignalSpy catches what they would send to the launcher.
class TestMfupWindows : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before the first test. QSignalSpy stores signal arguments as QVariant, so the
    // record types in them must be known to Qt's meta-type system by then.
    void initTestCase() { registerUpdateRecordTypes(); }
    void promptOffer_data();
    void promptOffer();
    void promptAcceptAndClose();
    void promptEscape();
    void forcedWindow();
    void about();
    void beforeInstall();
};

void TestMfupWindows::promptOffer_data()
{
    QTest::addColumn<VerList>("inc");
    QTest::addColumn<VerList>("full");
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("ver");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("forced");
    QTest::addColumn<QList<int>>("keys");
    // With a full package on offer the incremental ones count neither for the size nor for the
    // keys, and the type is 1 instead of 0.
    QTest::newRow("full beats incremental")
        << VerList{mkVer("2.9.1", 10), mkVer("2.9.2", 20), mkVer("2.9.3", 30)} << VerList{mkVer("3.0.0", 20480)}
        << QString() << "发现新版本" << "V3.0.0" << "立即更新(20.00MB)" << 1 << 0 << QList<int>{30000};
    // One forced version in the middle of the list makes the whole offer forced, though the newest
    // is not.
    QTest::newRow("three incremental sum")
        << VerList{mkVer("2.9.1", 2048), mkVer("2.9.2", 4096, 1), mkVer("2.9.3", 1024)} << VerList() << "视频监控"
        << "[视频监控]发现新版本" << "V2.9.3" << "立即更新(7.00MB)" << 0 << 1 << QList<int>{20901, 20902, 20903};
    // Two parts give a shorter key: 3*100 + 1 = 301. In the next row 2.6 stands beside 2.6.0 and
    // both are expected under 20600.
    QTest::newRow("GB") << VerList() << VerList{mkVer("3.1", 1048576, 1)} << QString() << "发现新版本" << "V3.1"
                        << "立即更新(1.00GB)" << 1 << 1 << QList<int>{301};
    // One key is left, but both sizes are counted: 300 / 1024 = 0.29. The second entry alone would
    // show 0.20.
    QTest::newRow("2.6 and 2.6.0 share a key")
        << VerList{mkVer("2.6", 100, 0, 0, "first"), mkVer("2.6.0", 200, 0, 0, "second")} << VerList() << QString()
        << "发现新版本" << "V2.6.0" << "立即更新(0.29MB)" << 0 << 0 << QList<int>{20600};
}

void TestMfupWindows::promptOffer()
{
    QFETCH(VerList, inc);
    QFETCH(VerList, full);
    QFETCH(QString, app);
    QFETCH(QString, title);
    QFETCH(QString, ver);
    QFETCH(QString, button);
    QFETCH(int, type);
    QFETCH(int, forced);
    QFETCH(QList<int>, keys);
    CNewVersionWnd w;
    QCOMPARE(w.setNewVerInfo(inc, full, app, 4), forced);
    QCOMPARE(child<QLabel>(&w, "titelLbl")->text(), title);
    QCOMPARE(child<QLabel>(&w, "versionLab")->text(), ver);
    QCOMPARE(child<QPushButton>(&w, "updateBtn")->text(), button);
    QCOMPARE(w.verType(), type);
    QCOMPARE(w.offeredVersions().keys(), keys);
    // The notes shown are those of the last version in the list that is offered, not all notes
    // joined.
    const VerList &shown = full.isEmpty() ? inc : full;
    QCOMPARE(child<QTextEdit>(&w, "updateContent")->toPlainText(), shown.last().strUpContent);
    // Of two versions with one key the later replaces the earlier in the map.
    if (QTest::currentDataTag() == QLatin1String("2.6 and 2.6.0 share a key"))
        QCOMPARE(w.offeredVersions().value(20600).strUpContent, QString("second"));
}

void TestMfupWindows::promptAcceptAndClose()
{
    CNewVersionWnd w;
    w.resize(833, 650);
    // Notes stay plain text.
    w.setNewVerInfo({mkVer("2.9.2", 2048, 1, 0, "<b>bold</b> & <i>x</i>")}, {}, QString(), 0);
    QCOMPARE(child<QTextEdit>(&w, "updateContent")->toPlainText(), QString("<b>bold</b> & <i>x</i>"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    saveShot(&w, "newversion_offer");
    QSignalSpy accepted(&w, &CNewVersionWnd::sigRtnwUp);
    QSignalSpy exit(&w, &CNewVersionWnd::sigForceUpExit);
    QPushButton *update = child<QPushButton>(&w, "updateBtn");
    QTest::mouseClick(update, Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(accepted.at(0).at(0).value<VerMap>().keys(), QList<int>{20902});
    QCOMPARE(accepted.at(0).at(1).toInt(), 0);
    QCOMPARE(accepted.at(0).at(2).toInt(), 0);
    // The fourth argument is 1 because the accepted offer was forced.
    QCOMPARE(accepted.at(0).at(3).toInt(), 1);
    // The disabled button keeps a second click from sending the acceptance again.
    QVERIFY(!update->isEnabled());
    QCOMPARE(update->text(), QString("正在更新，请耐心等待"));
    QVERIFY(child<QLabel>(&w, "appUpNtLbl")->isVisible());
    saveShot(&w, "newversion_accepted");
    // The hint below the button keeps off the card's bottom edge: its text
    // (drawn, not its label's box) ends as far above the edge as below the button.
    {
        QWidget *card = child<QWidget>(&w, "frame");
        const QImage shown = card->grab().toImage();
        // geometry() is relative to the parent widget. The values fit the card's image only while
        // label and button are direct children of the card and one image pixel is one widget
        // pixel.
        const QRect hint = child<QLabel>(&w, "appUpNtLbl")->geometry();
        const int buttonBottom = update->geometry().bottom();
        // -1 means that no dark pixel was found yet. The scan goes down row by row, so top keeps
        // the first row with text and bottom ends on the last.
        int top = -1;
        int bottom = -1;
        for (int y = buttonBottom + 1; y < card->height(); ++y)
            for (int x = hint.left(); x <= hint.right(); ++x)
                if (qGray(shown.pixel(x, y)) < 200) {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
        QVERIFY2(top > 0, "no hint drawn below the button");
        // Counts the free rows between the two. With the button ending at row 100 and text from
        // 109 to 120 in a card 130 high, above is 8 and below is 9. That passes: at least 8, and
        // no more than 2 short of above.
        const int above = top - buttonBottom - 1;
        const int below = card->height() - 1 - bottom;
        QVERIFY2(below >= 8 && below >= above - 2,
                 qPrintable(QStringLiteral("the hint's text %1 px below the button, %2 px above the card's edge")
                                .arg(above).arg(below)));
    }

    // Forced: the cancel button says nothing, the close button asks to leave.
    QPushButton *cancel = child<QPushButton>(&w, "cancelBtn");
    // Shown by hand so that the click reaches the button whatever visibility the forced offer gave
    // it.
    cancel->show();
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(exit.count(), 0);
    QVERIFY(!w.isVisible());
    w.show();
    QTest::mouseClick(child<QPushButton>(&w, "closeBtn"), Qt::LeftButton);
    QCOMPARE(exit.count(), 1);
    QCOMPARE(exit.at(0).at(0).toInt(), 0);

    // A new offer returns the prompt to its offered look.
    QCOMPARE(w.setNewVerInfo({mkVer("2.9.3", 10)}, {}, QString(), 0), 0);
    QVERIFY(update->isEnabled());
    // isHidden() reads the label's own state. isVisible() would also be false just because the
    // window is closed, and would prove nothing.
    QVERIFY(child<QLabel>(&w, "appUpNtLbl")->isHidden());
    w.show();
    QTest::mouseClick(child<QPushButton>(&w, "closeBtn"), Qt::LeftButton);
    QCOMPARE(exit.count(), 1); // not forced: nothing
}

// One window gets two offers in turn while it stays open: the latest offer decides what Esc does,
// not the first.
void TestMfupWindows::promptEscape()
{
    CNewVersionWnd w;
    w.setNewVerInfo({mkVer("2.9.2", 10, 1)}, {}, QString(), 0);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(w.isVisible()); // forced: Esc does nothing
    w.setNewVerInfo({mkVer("2.9.2", 10, 0)}, {}, QString(), 0);
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
}

void TestMfupWindows::forcedWindow()
{
    MainForceUpWnd w;
    // A logo path that does not exist must do no harm, and an empty name falls back to the
    // built-in one.
    w.setCustomInfo("/no/such/logo.png", QString());
    QCOMPARE(child<QLabel>(&w, "titelLbl")->text(), QString("澜昕汇景CS客户端"));
    w.setCustomInfo(QString(), "云盾");
    QCOMPARE(child<QLabel>(&w, "titelLbl")->text(), QString("云盾CS客户端"));
    // The label shows the version of the highest key. The size comes from that entry alone too:
    // 159744 / 1024 = 156.00, while both entries together would give 156.10.
    QMap<int, versionInfo> map{{20901, mkVer("2.9.1", 100)}, {20902, mkVer("2.9.2", 159744, 1)}};
    w.setVerInfo(map, 0, 0, 1);
    auto *bar = child<QProgressBar>(&w, "progressBar");
    auto *size = child<QLabel>(&w, "dwnSzLbl");
    auto *speed = child<QLabel>(&w, "dwnSpdLbl");
    auto *pages = child<QStackedWidget>(&w, "stateStkWgt");
    QCOMPARE(child<QLabel>(&w, "verTtLbl")->text(), QString("2.9.2"));
    QCOMPARE(speed->text(), QString("0Kb/s"));
    QCOMPARE(size->text(), QString("0/0"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    taskState s;
    s.nDownProg = 50;
    s.nDownSped = 904;
    w.setTskStat(s, 0);
    QCOMPARE(bar->value(), 50);
    // 50 percent of 156.00 is 78.00. Only the total carries the unit.
    QCOMPARE(size->text(), QString("78.00/156.00MB"));
    QCOMPARE(speed->text(), QString("904Kb/s"));
    saveShot(&w, "forced_progress");
    // Progress 0 keeps the figures.
    s.nDownProg = 0;
    // A speed unlike the one on show, so the check below would notice if it were taken over.
    s.nDownSped = 1;
    w.setTskStat(s, 0);
    QCOMPARE(bar->value(), 50);
    QCOMPARE(speed->text(), QString("904Kb/s"));

    // An error, then 重新下载.
    QSignalSpy redown(&w, &MainForceUpWnd::sigRedown);
    // Progress is still 0 here, so the state must be acted on even when the figures are not.
    s.nProcState = 6;
    w.setTskStat(s, 0);
    QCOMPARE(pages->currentWidget()->objectName(), QString("dwnErrPage"));
    saveShot(&w, "forced_error");
    QTest::mouseClick(child<QPushButton>(&w, "redwnBtn"), Qt::LeftButton);
    QCOMPARE(pages->currentWidget()->objectName(), QString("dwingPage"));
    QCOMPARE(speed->text(), QString("0Kb/s"));
    QCOMPARE(size->text(), QString("0/0"));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(redown.count(), 1);
    // The window keeps what setVerInfo gave it and sends it out again, so the receiver can restart
    // the download from the signal alone.
    QCOMPARE(redown.at(0).at(0).value<VerMap>().keys(), map.keys());
    QCOMPARE(redown.at(0).at(3).toInt(), 1);

    // An empty size has no unit: the size label goes, the speed stays.
    w.setVerInfo({{301, mkVer("3.1", 0)}}, 1, 0, 1);
    QMap<int, versionInfo> none;
    w.setVerInfo(none, 1, 0, 1);
    // A fresh window, so no size from an earlier setVerInfo can stand in for the missing one.
    MainForceUpWnd empty;
    empty.setVerInfo(none, 1, 0, 1);
    empty.show();
    // Clears the error state 6 set above, which would otherwise go along with the new figures.
    s = taskState();
    s.nDownProg = 30;
    s.nDownSped = 12;
    empty.setTskStat(s, 0);
    QVERIFY(child<QLabel>(&empty, "dwnSzLbl")->isHidden());
    QCOMPARE(child<QLabel>(&empty, "dwnSpdLbl")->text(), QString("12Kb/s"));

    QSignalSpy exit(&w, &MainForceUpWnd::sigForceUpExit);
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(w.isVisible());
    QTest::mouseClick(child<QPushButton>(&w, "closeBtn"), Qt::LeftButton);
    QVERIFY(!w.isVisible());
    // Counted after both the Esc and the click: one signal in all means Esc sent none.
    QCOMPARE(exit.count(), 1);
}

void TestMfupWindows::about()
{
    CCurVerWnd w;
    w.setCustomInfo("/no/such.png", QString());
    QCOMPARE(child<QLabel>(&w, "label_5")->text(), QString("澜昕汇景"));
    // A company's logo comes in off the GUI thread at the logo's size (80 square).
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Twice as wide as high, to show that the shape is kept: fitted into 80 by 80 it is scaled by
    // 0.2 to 80 by 40.
    QImage logo(400, 200, QImage::Format_RGB32);
    logo.fill(Qt::darkCyan);
    QVERIFY(logo.save(dir.filePath("logo.png")));
    w.setCustomInfo(dir.filePath("logo.png"), QString());
    // The logo arrives later through the event loop, so the size is polled instead of compared
    // once.
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(&w, "logoLab")->pixmap(Qt::ReturnByValue).size(), QSize(80, 40), 30000);
    w.setCurVer("2.9.2");
    QCOMPARE(child<QLabel>(&w, "curVerLab")->text(), QString("V2.9.2"));
    w.resize(940, 617);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *dot = child<QLabel>(&w, "newVerTip");
    auto *btn = child<QPushButton>(&w, "newVerBtn");
    struct Row
    {
        int state, page;
        bool tip;
    };
    // Pages count from 0 and states from 1. Only state 2 shows the dot and the update button.
    for (const Row &r : {Row{1, 0, false}, Row{2, 1, true}, Row{3, 2, false}, Row{4, 3, false}}) {
        w.setCurState(r.state);
        QCOMPARE(w.curPage(), r.page);
        QCOMPARE(dot->isVisible(), r.tip);
        QCOMPARE(btn->isVisible(), r.tip);
        saveShot(&w, QStringLiteral("about_state%1").arg(r.state));
    }
    // The loop ended on page 3. States outside 1 to 4 must leave the page as it is.
    w.setCurState(0);
    w.setCurState(5);
    QCOMPARE(w.curPage(), 3);

    // Retry goes back to getting; with no version the client answers with an
    // error at once.
    w.setCurVer(QString());
    QTest::mouseClick(child<QPushButton>(&w, "retryVerBtn"), Qt::LeftButton);
    QCOMPARE(w.curPage(), 0);

    QSignalSpy up(&w, &CCurVerWnd::sigAbtClkRgtUp);
    // State 2 comes first because the update button is visible only there.
    w.setCurState(2);
    w.setNewVerLst({mkVer("2.9.3", 10)}, {}, 3);
    QTest::mouseClick(btn, Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QCOMPARE(up.count(), 1);
    QCOMPARE(up.at(0).at(0).value<VerList>().size(), 1);
    // The third value given to setNewVerLst comes back unchanged as the signal's third argument.
    QCOMPARE(up.at(0).at(2).toInt(), 3);
}

void TestMfupWindows::beforeInstall()
{
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    struct Row
    {
        int forced;
        bool later;
    };
    for (const Row &r : {Row{0, true}, Row{1, false}, Row{2, true}}) {
        // Made on the heap because the box deletes itself after exec(). The guard turns null when
        // that happens.
        auto *box = new BefInsTipWnd(5, r.forced, "视频监控", "2.9.2", "应用", &parent);
        QPointer<BefInsTipWnd> guard(box);
        QCOMPARE(child<QLabel>(box, "ttitleLbl")->text(), QString("即将安装[视频监控V2.9.2]"));
        QCOMPARE(child<QLabel>(box, "ntLbl")->text(), QString("(安装过程将关闭应用，请确保数据已经保存)"));
        QPushButton *later = child<QPushButton>(box, "instLterPshBut");
        QPushButton *go = child<QPushButton>(box, "instRgtnwPshBut");
        int result = -1;
        // exec() returns only when the box is closed, so the checks are queued before it and run
        // inside its event loop. With box as context, the call is dropped if the box is gone.
        QTimer::singleShot(0, box, [&] {
            QCOMPARE(later->isVisible(), r.later);
            if (r.later)
                QVERIFY(go->x() < later->x());
            saveShot(box, QStringLiteral("beforeinstall_forced%1").arg(r.forced));
            // Esc: rejects unless forced.
            QTest::keyClick(box, Qt::Key_Escape);
            // Still open after Esc means forced is 1, and only the install button ends exec(),
            // with Accepted. For 0 and 2 Esc has already rejected the box.
            if (box->isVisible())
                QTest::mouseClick(go, Qt::LeftButton);
        });
        result = box->exec();
        QCOMPARE(result, r.forced == 1 ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // The box may be deleted only once control is back in the event loop, so this polls.
        QTRY_VERIFY(guard.isNull()); // deletes itself
    }
    // A long name wraps inside the title label.
    auto *box = new BefInsTipWnd(5, 0, QString(40, QChar(0x957f)), "2.9.2", "应用", &parent);
    auto *title = child<QLabel>(box, "ttitleLbl");
    QCOMPARE(title->width(), 280);
    // Taller than 21 at a width of 280 means more than one line.
    QVERIFY(title->height() > 21);
    // This box never ran exec() and was not closed, so it is deleted by hand.
    delete box;
}

QTEST_MAIN(TestMfupWindows)
#include "tst_mfup_windows.moc"
