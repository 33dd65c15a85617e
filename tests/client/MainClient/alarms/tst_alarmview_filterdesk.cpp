// The filter panel inside the alarm module, against the simulator, driven as
// the user does: one camera picked in the camera-selection dialog and one day
// picked in the calendar become the module's next list query, and the list
// then holds only that camera's alarms of that day.

#include "alarmmsgwnd.h"
#include "alertdesk.h"
#include "cloudsimprocess.h"
#include "listctrl.h"
#include "resourcerecords.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <memory>

// Walks one pass through real widgets and a simulator process. initTestCase starts the simulator
// and sets up a session, the test points an AlertDesk at its address, and the simulator's request
// log, read through Requests, shows what the client asked for. Children are found by object name
// and worked by clicks. Loading is asynchronous, so the steps that depend on it wait with a time
// limit before the next one. The query body found in the log then supplies the serial against
// which the rows are compared.
class TestAlarmViewFilterDesk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void oneCameraOneDay();

private:
    // Reads the whole log afresh on each call and keeps its order. The log is not cleared between
    // steps, so callers note the size before an action and look only at what was added. An unknown
    // path gives an empty list.
    QList<QJsonObject> Requests(const QString& path)
    {
        QList<QJsonObject> out;
        for (const QJsonValue& v : m_sim.requests())
            if (v.toObject().value("path").toString() == path)
                out << v.toObject();
        return out;
    }
    // Picks a day of the shown month (or the month before) in the open calendar
    // and commits it as the pop-up losing activation does.
    bool PickDay(QDialog* cal, const QDate& day, const QDate& shownMonth);

    CloudSimProcess m_sim;
};

void TestAlarmViewFilterDesk::initTestCase()
{
    // Qt needs the type known by this name to carry it as an argument of a queued signal.
    qRegisterMetaType<ORGA_INFO>("ORGA_INFO");
    // When a check fails in initTestCase, Qt Test skips the test function, so the desk is not
    // built without a running simulator.
    QVERIFY2(m_sim.start(), qPrintable(m_sim.errorString()));
    // The session's tokens, issued by the simulator as a sign-in would.
    QVERIFY(!m_sim.issueTokens({{"token", "tk-1"}, {"refreshToken", "rt-1"}, {"accessToken", "at-1"},
                                {"trustAccessToken", "tat-1"}}).isEmpty());
    QJsonArray menus{QJsonObject{{"id", 9}, {"name", "9"}, {"permission", 1}}};
    QVERIFY(m_sim.post("/__admin/session", QJsonDocument(QJsonObject{{"menus", menus}}).toJson()).status == 200);
}

void TestAlarmViewFilterDesk::cleanupTestCase()
{
    QVERIFY(m_sim.stop());
}

// Returns false if the calendar is null or hidden, or if no visible button carries the day;
// otherwise the result tells whether the calendar closed on losing activation.
bool TestAlarmViewFilterDesk::PickDay(QDialog* cal, const QDate& day, const QDate& shownMonth)
{
    if (!cal || !cal->isVisible())
        return false;
    // Goes back one month at most. With 1 March shown as today, yesterday is in February, 2
    // differs from 3, and one click follows; on 15 May there is none. January to December works
    // too, as only inequality counts.
    if (day.month() != shownMonth.month())
        cal->findChild<QPushButton*>("previous_month")->click();
    // Day buttons are matched by two-digit text, so day 9 is looked up as "09".
    const QString text = QStringLiteral("%1").arg(day.day(), 2, 10, QLatin1Char('0'));
    for (QRadioButton* b : cal->findChildren<QRadioButton*>())
        if (b->isVisibleTo(cal) && b->text() == text) {
            QTest::mousePress(b, Qt::LeftButton);
            // sendEvent delivers before it returns, so the event may live on the stack and the
            // visibility can be read on the next line.
            QEvent deactivate(QEvent::WindowDeactivate);
            QApplication::sendEvent(cal, &deactivate);
            return !cal->isVisible();
        }
    return false;
}

void TestAlarmViewFilterDesk::oneCameraOneDay()
{
    const QString url = m_sim.httpUrl().toString();
    // Token, RefreshToken and AccessToken repeat the values issued in initTestCase; change them
    // together. The server address goes in without its trailing slash.
    std::unique_ptr<AlertDesk> desk(new AlertDesk(
        QStringLiteral("Token:tk-1;RefreshToken:rt-1;ServerUrl:%1;Appkey:ak;AccessToken:at-1;AesKey:0123456789abcdef;"
                       "CfgPath:/nonexistent/global_cfg.cfg;NewWnd:0;")
            .arg(url.endsWith('/') ? url.chopped(1) : url)));
    desk->resize(1296, 721);
    desk->show();
    auto* middle = desk->findChild<QTabWidget*>("CutForm_Middle");
    auto* loading = desk->findChild<QWidget*>("CutForm_MiddleLoadPage");
    QVERIFY(QTest::qWaitFor([&] { return middle->currentWidget() != loading; }, 10000));

    desk->findChild<QPushButton*>("CutForm_Btn")->click();
    QDialog* panel = desk->findChild<QDialog*>("ScreenWin");
    QVERIFY(panel && panel->isVisible());

    // One camera: the first of a workshop in the selection dialog.
    panel->findChild<QRadioButton*>("Org_AssignRadio")->click();
    panel->findChild<QPushButton*>("ChangeBtn")->click();
    QDialog* picker = panel->findChild<QDialog*>("SelCamFrmOrgWnd");
    QVERIFY(picker && picker->isVisible());
    QWidget* browse = picker->findChild<QWidget*>("addLstWgt");
    // Looks the page up on each call, so it can be polled while the list loads.
    auto listed = [browse] {
        return browse->findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName() == "norPage";
    };
    // The log entry only proves that the request was made; the page check after it waits for the
    // widget to show the result.
    QTRY_VERIFY_WITH_TIMEOUT(!Requests("/api/resource/v2/camera/list/page").isEmpty(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 15000);
    // The first listing is already in the log, so the workshop's own request can only be told by
    // growth in the count.
    const int pagesBefore = Requests("/api/resource/v2/camera/list/page").size();
    ORGA_INFO org;
    org.id = 1211;
    // Emits the tree's signal by name instead of clicking a node; the call returns false if no
    // signal matches these argument types.
    QVERIFY(QMetaObject::invokeMethod(picker->findChild<QWidget*>("orgGrpWgt"), "sigSelOrg", Q_ARG(ORGA_INFO, org),
                                      Q_ARG(int, 0)));
    QTRY_VERIFY_WITH_TIMEOUT(Requests("/api/resource/v2/camera/list/page").size() > pagesBefore, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 15000);
    auto* table = browse->findChild<QTableWidget*>("tableWidget");
    QVERIFY(table->rowCount() > 0);
    table->cellWidget(0, 0)->findChild<QRadioButton*>()->click();
    picker->findChild<QPushButton*>("confirmPshBut")->click();
    const QString camName = panel->findChild<QLabel*>("ChangeText")->toolTip();
    QVERIFY(!camName.isEmpty());

    // One day: yesterday, from its first to its last second.
    const QDate today = QDate::currentDate();
    const QDate day = today.addDays(-1);
    panel->findChild<QPushButton*>("fromCalBtn")->click();
    QDialog* cal = panel->findChild<QDialog*>("CalendarWnd");
    QVERIFY(PickDay(cal, day, today));
    panel->findChild<QPushButton*>("toCalBtn")->click();
    // The same dialog object serves both ends of the range, so it must be visible again here, and
    // PickDay checks that first.
    QVERIFY(PickDay(cal, day, today));
    const QString from = day.toString("yyyy-MM-dd") + " 00:00:00";
    const QString to = day.toString("yyyy-MM-dd") + " 23:59:59";
    QCOMPARE(panel->findChild<QLabel*>("fromTimeLab")->text(), from);
    QCOMPARE(panel->findChild<QLabel*>("reachTimeLab")->text(), to);

    // Taken before the click, so that the module's initial queries are left out of the search
    // below.
    const int listsBefore = Requests("/api/msg/list").size();
    panel->findChild<QPushButton*>("ConfrimBtn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(Requests("/api/msg/list").size() > listsBefore, 10000);
    // The list's query (the unread count that goes with it asks for the same camera and times).
    QTRY_VERIFY_WITH_TIMEOUT(Requests("/api/msg/list").size() >= listsBefore + 2, 10000);
    // The logged body is JSON held in a string, hence the second parse. The last new request with
    // a deviceSerial wins; if there is none, body stays empty and the startTime comparison fails.
    QJsonObject body;
    for (const QJsonObject& request : Requests("/api/msg/list").mid(listsBefore)) {
        const QJsonObject b = QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
        if (b.contains("deviceSerial"))
            body = b;
    }
    QCOMPARE(body.value("startTime").toString(), from);
    QCOMPARE(body.value("endTime").toString(), to);
    const QString serial = body.value("deviceSerial").toString();
    QVERIFY(!serial.isEmpty() && serial != "-1");
    QVERIFY(body.value("channelNo").toInt() >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(middle->currentWidget() != loading, 10000);
    // The rows are read only once card building and the list control have both come to rest.
    QTRY_VERIFY_WITH_TIMEOUT(!desk->IsBuildingCards() && !desk->ListCtrl()->IsBusy(), 10000);
    QTRY_VERIFY(!panel->isVisible());
    qDebug("rows of that camera and day: %d", int(desk->ListCtrl()->GetItemWnds().size()));
    for (CAlarmMsgWnd* w : desk->ListCtrl()->GetItemWnds()) {
        QCOMPARE(QString::fromStdString(w->AlarmInfo().deviceSerial), serial);
        // The first ten characters are the date part, as in "2024-05-14" from "2024-05-14
        // 08:30:00".
        QCOMPARE(w->AlarmInfo().strAlarmTime.left(10), day.toString("yyyy-MM-dd"));
    }
}

QTEST_MAIN(TestAlarmViewFilterDesk)
#include "tst_alarmview_filterdesk.moc"
