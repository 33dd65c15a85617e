// The alarm filter panel with a fixed today (15 May 2024): defaults, reset,
// the time-range check, calendar presets and results, the chosen camera's
// name, cancel, the camera-selection dialog's placement and, against the
// simulator, a camera picked in that dialog.

#include "alarmtoday.h"
#include "cuscalendarwnd.h"
#include "orgcamtablewgt.h"
#include "orggrpwgt.h"
#include "screenwin.h"
#include "selcamfrmorgwnd.h"
#include "treesim.h"
#include "uifont.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>

// Cameras by organisation id, and inside that by the key that sets their order.
typedef QMap<int, QMap<int, camera_information>> OrgCamMap;
// The same for groups, which are keyed by name instead of an id.
typedef QMap<QString, QMap<int, camera_information>> GrpCamMap;

namespace {

// Must name the same day as the AlarmViews_SetToday call in initTestCase, as the expected label
// texts are built from it.
const QString kToday = QStringLiteral("2024-05-15");
// Shown by the time labels after a reset. GetScreenWinInfo reports it as an empty string, never as
// this text.
const QString kNoTime = QStringLiteral("0000-00-00 00:00:00");

// Warns with the object name before it returns null, so that the log tells which widget was
// missing when a caller then crashes on the pointer.
template <class T>
T* part(ScreenWin& w, const char* name)
{
    T* found = w.findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("no %s", name);
    return found;
}

QString text(ScreenWin& w, const char* label)
{
    return part<QLabel>(w, label)->text();
}

// Picks a time for the start ("fromCalBtn") or the end ("toCalBtn") as the user does.
void pick(ScreenWin& w, const char* button, const QString& time)
{
    part<QPushButton>(w, button)->click();
    // Both buttons open the same calendar; the button clicked last decides which label takes the
    // result.
    CusCalendarWnd* cal = w.findChild<CusCalendarWnd*>();
    // QVERIFY leaves only this helper. The test is marked as failed, but its function carries on
    // after the call.
    QVERIFY(cal->isVisible());
    // Replaces whatever time the button preset. The deactivation below then commits the new one
    // and hides the calendar.
    cal->SetCalendarTime(time);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(cal, &deactivate);
    QVERIFY(!cal->isVisible());
}

camera_information cam(const std::string& name, int channel)
{
    camera_information c;
    c.channelName = name;
    // The serial is derived from the channel, for example SER3 for channel 3, so cameras with
    // different channels are distinct devices.
    c.deviceSerial = "SER" + std::to_string(channel);
    c.channelNo = channel;
    return c;
}

OrgCamTableWgt* browse(SelCamFrmOrgWnd* dlg)
{
    return dlg->findChild<OrgCamTableWgt*>(QStringLiteral("addLstWgt"));
}

// Polls for up to 15 seconds until the list shows norPage, and returns false if it never does.
// qWait runs the event loop between the looks; a plain sleep would keep the replies from being
// handled. It returns at once when norPage is already current, so call it only after a request has
// switched the page.
bool waitListed(OrgCamTableWgt* t)
{
    QElapsedTimer timer;
    timer.start();
    auto page = [t] {
        return t->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentWidget()->objectName();
    };
    while (page() != QLatin1String("norPage") && timer.elapsed() < 15000)
        QTest::qWait(20);
    return page() == QLatin1String("norPage");
}

} // namespace

// The tests drive ScreenWin through its real buttons and labels and read the outcome either from
// GetScreenWinInfo or from sigChangeInfo, whose first argument is the filter and whose second is
// the list of chosen cameras. Only pickerFillsLabel resets the simulator and waits for its
// answers; the others pass cameras straight to slot_confSelCamInf.
class TestAlarmViewFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaults();
    void resetThenConfirm();
    void timeRange_data();
    void timeRange();
    void calendarPresets();
    void calendarResults();
    void cameraNames_data();
    void cameraNames();
    void cameraOrder();
    void chosenScopeWithoutCamera();
    void cancel();
    void restoreOperations();
    void selCamPlacement();
    void pickerFillsLabel();

private:
    treesim::Sim m_sim;
};

void TestAlarmViewFilter::initTestCase()
{
    // A failure in initTestCase makes QTest skip all the tests, so a missing font stops the run
    // here and does not surface later as odd sizes.
    QVERIFY(!UiFont_Install().isEmpty());
    treesim::registerTypes();
    qRegisterMetaType<ScreenWinInfo>();
    // QSignalSpy stores arguments by their registered type, so the types carried by the signals
    // must be known before the first spy is made. This one is registered under the exact spelling
    // given here.
    qRegisterMetaType<QVector<CAMERA_INFORMATION>>("QVector<CAMERA_INFORMATION>");
    qRegisterMetaType<QMap<int, int>>();
    qRegisterMetaType<OrgCamMap>();
    qRegisterMetaType<GrpCamMap>();
    qRegisterMetaType<QMap<int, QString>>();
    AlarmViews_SetToday(QDate(2024, 5, 15));
    QVERIFY(m_sim.start());
}

void TestAlarmViewFilter::defaults()
{
    ScreenWin w;
    w.show();
    // The short arrangement, without the camera row. The long one is 562 high and appears once
    // Org_AssignRadio is clicked.
    QCOMPARE(w.size(), QSize(296, 518));
    QVERIFY(part<QRadioButton>(w, "Org_AllRadio")->isChecked());
    QVERIFY(part<QRadioButton>(w, "Status_NoReadRadio")->isChecked());
    QVERIFY(part<QRadioButton>(w, "Encrypt_AllRadio")->isChecked());
    QCOMPARE(text(w, "fromTimeLab"), kToday + " 00:00:00");
    QCOMPARE(text(w, "reachTimeLab"), kToday + " 23:59:59");
    QVERIFY(!part<QLabel>(w, "timeSetWarningLab")->isVisible());
    QVERIFY(!part<QLabel>(w, "ChangeText")->isVisible());
    QVERIFY(!part<QPushButton>(w, "ChangeBtn")->isVisible());
    QCOMPARE(part<QWidget>(w, "ConfrimBtn")->pos(), QPoint(44, 398));
    const ScreenWinInfo info = w.GetScreenWinInfo();
    // Scope 0 means all devices and 1 chosen ones. For isRead, 0 is unread, 1 read and 2 all; for
    // isEncrypt, 0 is unencrypted, 1 encrypted and 2 all. The default filter is therefore unread
    // alarms of all devices, encrypted or not.
    QCOMPARE(info.devScope, 0);
    QCOMPARE(info.isRead, 0);
    QCOMPARE(info.isEncrypt, 2);
    QCOMPARE(info.startTime, kToday + " 00:00:00");
    QCOMPARE(info.endTime, kToday + " 23:59:59");
    // With no camera chosen, devName holds the label's prompt and not an empty string, so a reader
    // cannot test it for emptiness to learn whether a camera is set.
    QCOMPARE(info.devName, QString("请选择设备"));
    // The ids of the other buttons.
    part<QRadioButton>(w, "Status_AllRadio")->click();
    part<QRadioButton>(w, "Encrypt_UnencryPRadio")->click();
    QCOMPARE(w.GetScreenWinInfo().isRead, 2);
    QCOMPARE(w.GetScreenWinInfo().isEncrypt, 0);
    part<QRadioButton>(w, "Status_ReadRadio")->click();
    part<QRadioButton>(w, "Encrypt_EncryPRadio")->click();
    QCOMPARE(w.GetScreenWinInfo().isRead, 1);
    QCOMPARE(w.GetScreenWinInfo().isEncrypt, 1);
    w.SetDefaultChecked();
    QCOMPARE(w.GetScreenWinInfo().isRead, 0);
    QCOMPARE(w.GetScreenWinInfo().isEncrypt, 2);
}

void TestAlarmViewFilter::resetThenConfirm()
{
    ScreenWin w;
    w.show();
    QSignalSpy changed(&w, &ScreenWin::sigChangeInfo);
    // Both choices differ from the defaults, so the reset has to undo the long arrangement as well
    // as the checked buttons.
    part<QRadioButton>(w, "Org_AssignRadio")->click();
    part<QRadioButton>(w, "Status_ReadRadio")->click();
    part<QPushButton>(w, "ResetBtn")->click();
    // A reset changes only the panel. The owner learns of it when the user confirms.
    QCOMPARE(changed.count(), 0);
    QVERIFY(w.isVisible());
    QCOMPARE(text(w, "fromTimeLab"), kNoTime);
    QCOMPARE(text(w, "reachTimeLab"), kNoTime);
    QCOMPARE(w.size(), QSize(296, 518));
    QVERIFY(part<QRadioButton>(w, "Org_AllRadio")->isChecked());
    QVERIFY(part<QRadioButton>(w, "Status_NoReadRadio")->isChecked());
    QVERIFY(w.GetScreenWinInfo().startTime.isEmpty());
    part<QPushButton>(w, "ConfrimBtn")->click();
    QCOMPARE(changed.count(), 1);
    const auto info = changed.at(0).at(0).value<ScreenWinInfo>();
    QVERIFY(info.startTime.isEmpty() && info.endTime.isEmpty());
    QCOMPARE(info.isRead, 0);
    QVERIFY(w.isVisible()); // the owner hides it
}

void TestAlarmViewFilter::timeRange_data()
{
    QTest::addColumn<QString>("start"); // "" keeps the placeholder after a reset
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("emitted");
    QTest::addColumn<QString>("sentStart");
    QTest::addColumn<QString>("sentEnd");
    QTest::newRow("range") << "2024-05-10 08:00:00" << "2024-05-11 09:00:00" << true << "2024-05-10 08:00:00"
                           << "2024-05-11 09:00:00";
    // A missing start passes the check, and then both times are sent empty: the end that was
    // picked is dropped too.
    QTest::newRow("start placeholder") << "" << "2024-05-11 09:00:00" << true << "" << "";
    // The reverse case is refused, because a start without an end does not count as an earlier
    // time.
    QTest::newRow("end placeholder") << "2024-05-10 08:00:00" << "" << false << "" << "";
    // The start must be strictly earlier, so equal times are refused; the next row misses by a
    // single second.
    QTest::newRow("equal") << "2024-05-10 08:00:00" << "2024-05-10 08:00:00" << false << "" << "";
    QTest::newRow("reversed") << "2024-05-10 08:00:01" << "2024-05-10 08:00:00" << false << "" << "";
}

void TestAlarmViewFilter::timeRange()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, emitted);
    QFETCH(QString, sentStart);
    QFETCH(QString, sentEnd);
    ScreenWin w;
    w.show();
    // Starts from two placeholders, so an empty column simply means that this end is never picked.
    part<QPushButton>(w, "ResetBtn")->click();
    if (!start.isEmpty())
        pick(w, "fromCalBtn", start);
    if (!end.isEmpty())
        pick(w, "toCalBtn", end);
    QSignalSpy changed(&w, &ScreenWin::sigChangeInfo);
    part<QPushButton>(w, "ConfrimBtn")->click();
    QCOMPARE(changed.count(), emitted ? 1 : 0);
    // The warning shows exactly when nothing was sent.
    QCOMPARE(part<QLabel>(w, "timeSetWarningLab")->isVisible(), !emitted);
    if (emitted) {
        const auto info = changed.at(0).at(0).value<ScreenWinInfo>();
        QCOMPARE(info.startTime, sentStart);
        QCOMPARE(info.endTime, sentEnd);
        return;
    }
    QCOMPARE(part<QLabel>(w, "timeSetWarningLab")->text(), QString("开始时间必须小于结束时间"));
    // The user's values stay; a passing confirmation hides the warning.
    QCOMPARE(text(w, "fromTimeLab"), start);
    // The refused rows all start on 10 May, so an end of 12 May makes each of them a valid range.
    pick(w, "toCalBtn", "2024-05-12 00:00:00");
    part<QPushButton>(w, "ConfrimBtn")->click();
    QCOMPARE(changed.count(), 1);
    QVERIFY(!part<QLabel>(w, "timeSetWarningLab")->isVisible());
}

void TestAlarmViewFilter::calendarPresets()
{
    ScreenWin w;
    w.show();
    part<QPushButton>(w, "ResetBtn")->click();
    CusCalendarWnd* cal = w.findChild<CusCalendarWnd*>();
    // One spy sees the results for both ends because the calendar is shared.
    QSignalSpy set(cal, &CusCalendarWnd::sigCalendarSet);
    // Sent several times below; sendEvent does not take ownership, so a stack object will do.
    QEvent deactivate(QEvent::WindowDeactivate);
    part<QPushButton>(w, "fromCalBtn")->click();
    QApplication::sendEvent(cal, &deactivate);
    part<QPushButton>(w, "toCalBtn")->click();
    QApplication::sendEvent(cal, &deactivate);
    QCOMPARE(set.count(), 2);
    // From a placeholder the start presets the beginning of today and the end its last second, so
    // two untouched commits select the whole day.
    QCOMPARE(set.at(0).at(0).toString(), kToday + " 00:00:00");
    QCOMPARE(set.at(1).at(0).toString(), kToday + " 23:59:59");
    QCOMPARE(text(w, "fromTimeLab"), kToday + " 00:00:00");
    QCOMPARE(text(w, "reachTimeLab"), kToday + " 23:59:59");
    // A label with a time presets that time.
    pick(w, "fromCalBtn", "2024-04-02 03:04:05");
    part<QPushButton>(w, "fromCalBtn")->click();
    QCOMPARE(cal->GetSelDate(), QDate(2024, 4, 2));
    QApplication::sendEvent(cal, &deactivate);
    // Opening and leaving the calendar without a change hands back the very time the label had.
    QCOMPARE(set.last().at(0).toString(), QString("2024-04-02 03:04:05"));
}

// A result after today is dropped and the label keeps its earlier text. The comparison looks at
// the day only, not at the time.
void TestAlarmViewFilter::calendarResults()
{
    ScreenWin w;
    w.show();
    pick(w, "fromCalBtn", "2024-05-16 00:00:00"); // tomorrow: ignored
    QCOMPARE(text(w, "fromTimeLab"), kToday + " 00:00:00");
    pick(w, "fromCalBtn", "2025-01-01 00:00:00");
    QCOMPARE(text(w, "fromTimeLab"), kToday + " 00:00:00");
    // One second off the default 23:59:59, so that a dropped result could not pass unnoticed.
    pick(w, "toCalBtn", kToday + " 23:59:58"); // today, whatever the hour
    QCOMPARE(text(w, "reachTimeLab"), kToday + " 23:59:58");
    pick(w, "fromCalBtn", "2019-12-31 10:00:00");
    QCOMPARE(text(w, "fromTimeLab"), QString("2019-12-31 10:00:00"));
}

void TestAlarmViewFilter::cameraNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // 18 characters are shown whole; from 19 on, the first 18 are followed by three dots. The
    // Latin row shows that characters are counted and not bytes or width: "Camera-Gate-North-" is
    // exactly 18 long.
    QTest::newRow("18") << "一二三四五六七八九十一二三四五六七八" << "一二三四五六七八九十一二三四五六七八";
    QTest::newRow("19") << "一二三四五六七八九十一二三四五六七八九" << "一二三四五六七八九十一二三四五六七八...";
    QTest::newRow("latin 19") << "Camera-Gate-North-1" << "Camera-Gate-North-...";
}

void TestAlarmViewFilter::cameraNames()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    ScreenWin w;
    QMap<int, camera_information> cams{{1, cam(name.toStdString(), 1)}};
    // The first map leads from a position to an organisation id, and the second from that id to
    // its cameras. The two empty maps are the same pair for groups.
    w.slot_confSelCamInf({{1, 1201}}, {{1201, cams}}, {}, {});
    QCOMPARE(text(w, "ChangeText"), shown);
    QCOMPARE(part<QLabel>(w, "ChangeText")->toolTip(), name);
    // The filter carries the shortened name as shown, while the tooltip keeps the full one.
    QCOMPARE(w.GetScreenWinInfo().devName, shown);
}

void TestAlarmViewFilter::cameraOrder()
{
    ScreenWin w;
    w.show();
    part<QRadioButton>(w, "Org_AssignRadio")->click();
    // Organisations by index then groups by index, each by key; missing entries skipped.
    w.slot_confSelCamInf({{2, 20}, {1, 10}, {3, 30}},
                         {{10, {{2, cam("b", 2)}, {1, cam("a", 1)}}}, {20, {{1, cam("c", 3)}}}},
                         {{1, "G1"}, {2, "G2"}}, {{"G2", {{1, cam("e", 5)}}}, {"G1", {{1, cam("d", 4)}}}});
    QSignalSpy changed(&w, &ScreenWin::sigChangeInfo);
    part<QPushButton>(w, "ConfrimBtn")->click();
    QCOMPARE(changed.count(), 1);
    const auto sent = changed.at(0).at(1).value<QVector<CAMERA_INFORMATION>>();
    QStringList names;
    for (const auto& c : sent)
        names << QString::fromStdString(c.channelName);
    // Position 1 is organisation 10 with a and b by key, position 2 is organisation 20 with c, and
    // position 3 is organisation 30, which has no cameras and is skipped. Then G1 gives d and G2
    // gives e, although the arguments list them in another order.
    QCOMPARE(names, QStringList({"a", "b", "c", "d", "e"}));
    // The first camera in that order names the whole selection.
    QCOMPARE(changed.at(0).at(0).value<ScreenWinInfo>().devName, QString("a"));
    QCOMPARE(changed.at(0).at(0).value<ScreenWinInfo>().devScope, 1);
    // An empty confirmation keeps the label.
    w.slot_confSelCamInf({{1, 99}}, {}, {}, {});
    QCOMPARE(text(w, "ChangeText"), QString("a"));
}

void TestAlarmViewFilter::chosenScopeWithoutCamera()
{
    ScreenWin w;
    w.show();
    part<QRadioButton>(w, "Org_AssignRadio")->click();
    // The click adds 44 pixels of height (562 - 518) and brings up the camera label and its
    // button.
    QCOMPARE(w.size(), QSize(296, 562));
    QVERIFY(part<QLabel>(w, "ChangeText")->isVisible());
    QVERIFY(part<QPushButton>(w, "ChangeBtn")->isVisible());
    QCOMPARE(part<QWidget>(w, "ResetBtn")->pos(), QPoint(90, 515));
    QSignalSpy changed(&w, &ScreenWin::sigChangeInfo);
    part<QPushButton>(w, "ConfrimBtn")->click();
    QCOMPARE(changed.count(), 1);
    const auto info = changed.at(0).at(0).value<ScreenWinInfo>();
    QCOMPARE(info.devScope, 1);
    QCOMPARE(info.devName, QString("请选择设备"));
    // The filter goes out even so: a receiver must expect scope 1 together with an empty list.
    QVERIFY(changed.at(0).at(1).value<QVector<CAMERA_INFORMATION>>().isEmpty());
    // Checking by code does not switch the arrangement.
    w.ResetAllCondition();
    QCOMPARE(w.size(), QSize(296, 518));
    // setChecked emits toggled but not clicked. The panel changes its arrangement on a click, so
    // code that checks this button is left with the short panel.
    part<QRadioButton>(w, "Org_AssignRadio")->setChecked(true);
    QCOMPARE(w.size(), QSize(296, 518));
}

void TestAlarmViewFilter::cancel()
{
    ScreenWin w;
    w.show();
    QSignalSpy closed(&w, &ScreenWin::sigCloseSignal);
    QSignalSpy changed(&w, &ScreenWin::sigChangeInfo);
    part<QRadioButton>(w, "Org_AssignRadio")->click();
    part<QPushButton>(w, "CancelBtn")->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(w.size(), QSize(296, 562)); // the label holds a text: the arrangement stays
    // Cancel does not take back the choice: the prompt in the label counts as text, so the chosen
    // scope survives.
    QVERIFY(part<QRadioButton>(w, "Org_AssignRadio")->isChecked());
    // A camera with an empty name empties the label: cancel returns to all devices.
    w.slot_confSelCamInf({{1, 1}}, {{1, {{1, cam("", 1)}}}}, {}, {});
    QCOMPARE(text(w, "ChangeText"), QString());
    w.show();
    part<QPushButton>(w, "CancelBtn")->click();
    QCOMPARE(w.size(), QSize(296, 518));
    QVERIFY(part<QRadioButton>(w, "Org_AllRadio")->isChecked());
}

// The camera dialog can be hidden in two ways, by SetSelCamWndVisible(0) and by
// SetModuleMiniFunc(true), and each is undone only by its own counterpart. Mixing them up would
// reopen a dialog that the other path still wants hidden, or one the user never opened.
void TestAlarmViewFilter::restoreOperations()
{
    QWidget module;
    module.resize(900, 600);
    module.show();
    ScreenWin w(&module);
    auto* picker = w.findChild<SelCamFrmOrgWnd*>();
    QVERIFY(picker);
    // Nothing hidden before: nothing shown again.
    w.SetSelCamWndVisible(1);
    w.SetModuleMiniFunc(false);
    QVERIFY(!picker->isVisible());
    // Each path shows again only what it hid.
    picker->show();
    w.SetSelCamWndVisible(0);
    QVERIFY(!picker->isVisible());
    // The dialog was hidden through SetSelCamWndVisible, so leaving the mini state has nothing to
    // restore.
    w.SetModuleMiniFunc(false);
    QVERIFY(!picker->isVisible());
    w.SetSelCamWndVisible(1);
    QVERIFY(picker->isVisible());
    w.SetModuleMiniFunc(true);
    QVERIFY(!picker->isVisible());
    // Now the roles are swapped: the mini state hid it, so this call must leave it hidden.
    w.SetSelCamWndVisible(1);
    QVERIFY(!picker->isVisible());
    w.SetModuleMiniFunc(false);
    QVERIFY(picker->isVisible());
    picker->hide();
    // ResetAllCondition keeps the cameras and the times.
    pick(w, "fromCalBtn", "2024-05-01 00:00:00");
    w.slot_confSelCamInf({{1, 1}}, {{1, {{1, cam("门口", 1)}}}}, {}, {});
    w.ResetAllCondition();
    QCOMPARE(text(w, "fromTimeLab"), QString("2024-05-01 00:00:00"));
    QCOMPARE(text(w, "ChangeText"), QString("门口"));
}

void TestAlarmViewFilter::selCamPlacement()
{
    QWidget module;
    module.resize(900, 600);
    module.move(200, 100);
    module.show();
    // The window system may move the module, so its position is read only after it is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&module));
    ScreenWin w(&module);
    auto* picker = w.findChild<SelCamFrmOrgWnd*>();
    w.SetSelCamWndPos(1, 1); // the arguments are not read
    QCOMPARE(picker->size(), QSize(971, 602));
    // The dialog is placed 70 pixels left of the module's client area and level with its top. With
    // that area at (200, 100) it would stand at (130, 100).
    QCOMPARE(picker->pos(), module.mapToGlobal(QPoint(0, 0)) - QPoint(70, 0));
}

void TestAlarmViewFilter::pickerFillsLabel()
{
    QVERIFY(m_sim.reset());
    QWidget module;
    module.resize(900, 600);
    module.show();
    ScreenWin w(&module);
    w.SetParentWndSize(900, 600);
    w.show();
    part<QRadioButton>(w, "Org_AssignRadio")->click();
    part<QPushButton>(w, "ChangeBtn")->click();
    auto* picker = w.findChild<SelCamFrmOrgWnd*>();
    QVERIFY(picker->isVisible());
    // First the request must reach the simulator, and then the list has to show its reply; the
    // next line waits for the second part.
    QVERIFY(m_sim.waitForCount(QStringLiteral("/api/resource/v2/camera/list/page"), 1, 15000));
    QVERIFY(waitListed(browse(picker)));
    // Emits the tree's signal directly instead of clicking a node. The lambda builds the argument
    // in place, with only the id set.
    emit picker->findChild<OrgGrpWgt*>()->sigSelOrg([] {
        ORGA_INFO o;
        o.id = 1211;
        return o;
    }(), 0);
    QVERIFY(waitListed(browse(picker)));
    QTableWidget* table = browse(picker)->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    // At least two rows are needed, since the test picks the second one, which a choice fixed on
    // the first row would miss.
    QVERIFY(table->rowCount() > 1);
    QRadioButton* second = table->cellWidget(1, 0)->findChild<QRadioButton*>();
    QVERIFY(second);
    // Read before the click. A radio button without text leaves this empty, and the tooltip
    // comparison further down is then skipped.
    const QString expected = second->text().isEmpty() ? QString() : second->text();
    second->click();
    picker->findChild<QPushButton*>(QStringLiteral("confirmPshBut"))->click();
    QVERIFY(!picker->isVisible());
    const QString shown = text(w, "ChangeText");
    QVERIFY(shown != QString("请选择设备"));
    QVERIFY(!shown.isEmpty());
    if (!expected.isEmpty())
        QCOMPARE(part<QLabel>(w, "ChangeText")->toolTip(), expected);
    QSignalSpy changed(&w, &ScreenWin::sigChangeInfo);
    part<QPushButton>(w, "ConfrimBtn")->click();
    QCOMPARE(changed.count(), 1);
    const auto sent = changed.at(0).at(1).value<QVector<CAMERA_INFORMATION>>();
    QCOMPARE(sent.size(), 1);
    // The list carries the full camera name, so it is compared with the tooltip and not with the
    // label, which may be cut.
    QCOMPARE(QString::fromStdString(sent[0].channelName), part<QLabel>(w, "ChangeText")->toolTip());
    // The reset forgets the camera and the dialog's selection.
    part<QPushButton>(w, "ResetBtn")->click();
    QCOMPARE(text(w, "ChangeText"), QString("请选择设备"));
    // ResetBtn clears the dialog's selection as well as the label, whereas ResetAllCondition keeps
    // the cameras. Otherwise the dialog would still hold a camera that the filter no longer uses.
    QVERIFY(picker->orgIdCamInf().isEmpty());
}

QTEST_MAIN(TestAlarmViewFilter)
#include "tst_alarmview_filter.moc"
