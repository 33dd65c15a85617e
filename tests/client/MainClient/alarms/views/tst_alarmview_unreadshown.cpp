// The alarm page shown again (its tab chosen after another): the unread
// count in the list's head is asked anew, so messages read or added
// elsewhere meanwhile show at once, not only after a message is read here.

#include "alarmdeskfixture.h"
#include "winmsg.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>

class TestAlarmViewUnreadShown : public QObject
{
    Q_OBJECT
private slots:
    void countAskedAgainWhenShown();
};

void TestAlarmViewUnreadShown::countAskedAgainWhenShown()
{
    CloudSimProcess sim;
    QVERIFY2(alarmview::Start(sim), qPrintable(sim.errorString()));
    QVERIFY(alarmview::Reset(sim));
    QVERIFY(sim.post("/__admin/alarms", R"({"unread":150})").status == 200);
    QWidget host;
    host.resize(1400, 800);
    host.show();
    QVERIFY(WinMsg_RegisterWindow(HWND(host.winId())));
    std::unique_ptr<AlertDesk> desk = alarmview::MakeDesk(sim, &host);
    QVERIFY(alarmview::DeskSettled(desk.get(), 15000));
    auto* head = desk->findChild<QLabel*>(QStringLiteral("label_6"));
    QTRY_COMPARE(head->text(), QStringLiteral("未读消息(99+)"));

    // Read elsewhere while another page of the host was shown.
    desk->ChangeHideModule(1);
    QVERIFY(sim.post("/__admin/alarms", R"({"unread":0})").status == 200);
    desk->ChangeShowModule(~0ULL);
    QTRY_COMPARE(head->text(), QStringLiteral("未读消息"));
    desk.reset();
    WinMsg_UnregisterWindow(HWND(host.winId()));
}

QTEST_MAIN(TestAlarmViewUnreadShown)
#include "tst_alarmview_unreadshown.moc"
