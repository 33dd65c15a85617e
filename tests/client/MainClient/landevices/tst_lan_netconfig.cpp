// The network-parameter dialog: rows filled from the record, what "确定" sends
// and what the simulated device takes, and its error texts.
#include "cloudsimprocess.h"
#include "devicediscovermgr.h"
#include "netconfigwnd.h"
#include "runnablestallprobe.h"
#include "stallprobe.h"

#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>

#include <cstring>

namespace {
// Drops the events: a session is created with a callback, but these tests ask the manager for the
// devices instead.
void onEvent(int, const char*, void*) {}
}

// Each change is checked from two sides: the dialog's text and result, and the record the
// simulator reports for the device. All tests share the simulator and the one discovery manager
// that initTestCase fills. Two tests leave traces: changeKeepsWhatItDoesNotShow gives F31640185 a
// new address, and silentDeviceShowsTheTimeOutText leaves F31640037 mute to changes, so tests that
// need these devices as they were belong before them.
class TestLanNetConfig : public QObject
{
    Q_OBJECT

    QScopedPointer<CloudSimProcess> m_sim;

    // Asks the simulator anew at each call, so the result is the device's present state. An
    // unknown serial gives an empty object, whose address does not match a real one, so the
    // comparisons fail instead of passing by chance.
    QJsonObject lanDevice(const QString& serial)
    {
        for (const QJsonValue& v : m_sim->get("/__admin/lan").json()["data"].toObject()["devices"].toArray())
            if (v.toObject()["serial"].toString() == serial)
                return v.toObject();
        return {};
    }

    static void type(CNetConfigWnd& dlg, const QString& row, const QStringList& octets)
    {
        // The object name is built from the row and a number from 1 to 4: "ip" with i = 0 gives
        // ipLine1. value(i) yields an empty text where the list is too short.
        for (int i = 0; i < 4; ++i)
            dlg.findChild<QLineEdit*>(QStringLiteral("%1Line%2").arg(row).arg(i + 1))->setText(octets.value(i));
    }

    // The dialog as the device card opens it: the device's addresses and its password.
    static void fill(CNetConfigWnd& dlg, DISCOVER_DEVICE_INFO* info, const char* passwd)
    {
        dlg.SetIpAddress(info->szIPv4);
        dlg.SetIpGateWay(info->szGateway);
        dlg.SetIpSubnetMask(info->szMask);
        // The dialog is given a pointer to the record. Callers declare the record before the
        // dialog, so it is destroyed after it; keep that order.
        dlg.SetDevInfo(info);
        dlg.SetDevPasswd(passwd);
    }

    static QString error(CNetConfigWnd& dlg)
    {
        // Most tests do not show the dialog, and then isVisible() is false for its children too.
        // isVisibleTo() asks whether the label would be seen if the dialog were shown. An empty
        // result means that no message is up.
        QLabel* label = dlg.findChild<QLabel*>("errLabel");
        return label->isVisibleTo(&dlg) ? label->text() : QString();
    }

private slots:
    void initTestCase()
    {
        m_sim.reset(new CloudSimProcess);
        QVERIFY2(m_sim->start(), qPrintable(m_sim->errorString()));
        // The targets are in the environment before InitServer starts the discovery.
        qputenv("NDQP_TARGETS", m_sim->get("/__admin/lan").json()["data"].toObject()["targets"].toString().toLatin1());
        CDeviceDiscoverMgr* mgr = CDeviceDiscoverMgr::GetInstance();
        QCOMPARE(mgr->InitServer(), 0);
        // The new session's id is stored in the manager first, since the refresh below reads it
        // back from there.
        mgr->SetSessionId(mgr->CreateSession(onEvent, nullptr));
        mgr->RefreshServer(mgr->GetSessionId());
        // The tests read the records of these two devices without waiting, so both must have been
        // found before the first one runs.
        QTRY_VERIFY_WITH_TIMEOUT(mgr->DeviceIsExist("F31640037") && mgr->DeviceIsExist("F31640185"), 20000);
    }

    void cleanupTestCase()
    {
        CDeviceDiscoverMgr::GetInstance()->UnInitServer();
    }

    void rowsFromTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("row");
        QTest::newRow("four parts") << "127.0.0.20" << "127.0.0.20";
        QTest::newRow("empty") << "" << "0.0.0.0";
        // Too few parts clear the whole row instead of filling the first three octets.
        QTest::newRow("three parts") << "10.1.2" << "0.0.0.0";
        // The first four parts are used and the fifth is dropped.
        QTest::newRow("five parts") << "1.2.3.4.5" << "1.2.3.4";
    }

    void rowsFromTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, row);
        CNetConfigWnd dlg(nullptr, nullptr);
        dlg.SetIpAddress(text);
        // The same text goes through all three setters, so address, gateway and mask are held to
        // one rule.
        dlg.SetIpGateWay(text);
        dlg.SetIpSubnetMask(text);
        QCOMPARE(dlg.GetIpAddress(), row);
        QCOMPARE(dlg.GetIpGateWay(), row);
        QCOMPARE(dlg.GetIpSubnetMask(), row);
        QCOMPARE(dlg.size(), QSize(460, 364));
    }

    // Octets that are no number from 0 to 255 never reach the device.
    void badOctetsAreNotSent_data()
    {
        QTest::addColumn<QStringList>("ip");
        QTest::newRow("empty octet") << QStringList{"127", "0", "", "60"};
        // 256 is the first value above the range.
        QTest::newRow("above 255") << QStringList{"127", "0", "0", "256"};
        QTest::newRow("letters") << QStringList{"127", "0", "0", "6a"};
        // A plain conversion to int would accept the sign and give 6, so a range check alone does
        // not catch this row.
        QTest::newRow("sign") << QStringList{"127", "0", "0", "+6"};
    }

    void badOctetsAreNotSent()
    {
        QFETCH(QStringList, ip);
        DISCOVER_DEVICE_INFO info;
        QCOMPARE(CDeviceDiscoverMgr::GetInstance()->GetDevInfoBySerial("F31640037", &info), 0);
        CNetConfigWnd dlg(nullptr, nullptr);
        fill(dlg, &info, "LENWBC");
        type(dlg, "ip", ip);
        dlg.OnOkBtnClicked();
        QCOMPARE(error(dlg), QString("修改失败"));
        // Rejected is also the result of a dialog that was not closed yet, so this shows that the
        // dialog was not accepted.
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        // The simulator must still report the address that discovery had read.
        QCOMPARE(lanDevice("F31640037")["ip"].toString(), QString(info.szIPv4));
    }

    void keys_data()
    {
        QTest::addColumn<QString>("focus"); // the widget that has the focus
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("open");
        QTest::newRow("Return in an octet") << "ipLine4" << int(Qt::Key_Return) << true << true;
        QTest::newRow("keypad Enter in an octet") << "maskLine2" << int(Qt::Key_Enter) << true << true;
        // In a Qt dialog Return can press the button that has the focus. Here it must confirm even
        // when that is the cancel button.
        QTest::newRow("Return after Cancel had the focus") << "cancelBtn" << int(Qt::Key_Return) << true << true;
        QTest::newRow("Esc in an octet") << "ipLine1" << int(Qt::Key_Escape) << false << false;
    }

    // Enter presses "确定" (here refused: the address is no address), Esc
    // cancels and sends nothing.
    void keys()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, confirmed);
        QFETCH(bool, open);
        DISCOVER_DEVICE_INFO info;
        QCOMPARE(CDeviceDiscoverMgr::GetInstance()->GetDevInfoBySerial("F31640037", &info), 0);
        CNetConfigWnd dlg(nullptr, nullptr);
        fill(dlg, &info, "LENWBC");
        // 999 is out of range, so confirming ends in the error text and sends nothing. The text
        // thus tells whether the key confirmed, and the device stays unchanged in each row.
        type(dlg, "ip", {"127", "0", "0", "999"});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QWidget* target = dlg.findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus(Qt::OtherFocusReason);
        dlg.activateWindow();
        // The key goes to the focused widget itself, as a user's would, and has to reach the
        // dialog from there.
        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(error(dlg), confirmed ? QString("修改失败") : QString());
        QCOMPARE(dlg.isVisible(), open);
        // While the dialog stays open it has no final result, so this is checked for the cancelled
        // row alone.
        if (!open)
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(lanDevice("F31640037")["ip"].toString(), QString(info.szIPv4));
    }

    // A wrong password fails and the dialog stays; the right one changes the
    // address of the DHCP device and keeps its ports, IPv6 settings and DHCP,
    // shows the success and closes.
    void changeKeepsWhatItDoesNotShow()
    {
        DISCOVER_DEVICE_INFO info;
        QCOMPARE(CDeviceDiscoverMgr::GetInstance()->GetDevInfoBySerial("F31640185", &info), 0);
        const QJsonObject before = lanDevice("F31640185");
        CNetConfigWnd dlg(nullptr, nullptr);
        fill(dlg, &info, "wrong");
        type(dlg, "ip", {"127", "0", "0", "160"});
        dlg.OnOkBtnClicked();
        QCOMPARE(error(dlg), QString("修改失败"));

        // The same dialog is used again after the failure: the typed address is still in its rows,
        // and just the password is replaced.
        dlg.SetDevPasswd("DHWWUB");
        // The device must use DHCP beforehand, or finding it set afterwards would not show that
        // the setting was kept.
        QCOMPARE(before["dhcp"].toInt(), 1);
        dlg.OnOkBtnClicked();
        QCOMPARE(error(dlg), QString("修改成功"));
        // The success text is there when the click returns, but the dialog closes a little later,
        // so the result is polled.
        QTRY_COMPARE(dlg.result(), int(QDialog::Accepted));
        const QJsonObject after = lanDevice("F31640185");
        QCOMPARE(after["ip"].toString(), QString("127.0.0.160"));
        QCOMPARE(after["port"].toInt(), before["port"].toInt());
        QCOMPARE(after["httpPort"].toInt(), before["httpPort"].toInt());
        QCOMPARE(after["ipv6"].toString(), before["ipv6"].toString());
        QCOMPARE(after["ipv6Gateway"].toString(), before["ipv6Gateway"].toString());
        QCOMPARE(after["ipv6Prefix"].toInt(), before["ipv6Prefix"].toInt());
        QCOMPARE(after["dhcp"].toInt(), 1);
        // The manager's own record must carry the new address as well, without a refresh from the
        // test.
        DISCOVER_DEVICE_INFO read;
        QCOMPARE(CDeviceDiscoverMgr::GetInstance()->GetDevInfoBySerial("F31640185", &read), 0);
        QCOMPARE(QByteArray(read.szIPv4), QByteArray("127.0.0.160"));
        QCOMPARE(int(read.byDhcp), 1);
    }

    void silentDeviceShowsTheTimeOutText()
    {
        QVERIFY(m_sim->post("/__admin/lan/mode", R"({"serial":"F31640037","mode":"mute-modify"})").status == 200);
        DISCOVER_DEVICE_INFO info;
        QCOMPARE(CDeviceDiscoverMgr::GetInstance()->GetDevInfoBySerial("F31640037", &info), 0);
        CNetConfigWnd dlg(nullptr, nullptr);
        // The address is valid, so the request really goes out and it is the missing answer that
        // fails.
        dlg.SetIpAddress("127.0.0.161");
        dlg.SetIpGateWay(info.szGateway);
        dlg.SetIpSubnetMask(info.szMask);
        dlg.SetDevInfo(&info);
        dlg.SetDevPasswd("LENWBC");
        // The 5 s wait runs on a worker: the GUI thread goes on, the dialog is disabled meanwhile.
        bool disabledMeanwhile = false;
        // Fires while OnOkBtnClicked is still waiting, which works only if events are handled
        // during the wait. If the GUI thread were blocked, the timer would come too late and the
        // flag would stay false.
        QTimer::singleShot(500, &dlg, [&] { disabledMeanwhile = !dlg.isEnabled(); });
        StallProbe raw;
        RunnableStallProbe probe;
        // raw starts first and stops last, so it spans the other probe. Its figure includes waits
        // for a CPU and is just printed; the limit below applies to probe, so a busy machine does
        // not fail the test.
        raw.start();
        probe.start();
        dlg.OnOkBtnClicked();
        probe.stop();
        raw.stop();
        QCOMPARE(error(dlg), QString("修改失败,连接设备超时,请检查设备网络！"));
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(disabledMeanwhile);
        // The dialog must be usable again after the time-out, so that the user can try once more.
        QVERIFY(dlg.isEnabled());
        qInfo("the GUI thread's longest stall: %.1f ms (%.1f ms with the waits for a CPU)", probe.worstMs(), raw.worstMs());
        // Waiting on the GUI thread would hold it for the whole 5 s; its own
        // work, however slow the machine, far less.
        QVERIFY2(probe.worstMs() < 1000, qPrintable(QString("the GUI thread stalled %1 ms").arg(probe.worstMs())));
    }

    void followsTheModule()
    {
        QWidget top;
        top.resize(1000, 700);
        QWidget* module = new QWidget(&top);
        module->setGeometry(100, 50, 800, 600);
        top.show();
        CNetConfigWnd dlg(module, nullptr);
        // Hiding shrinks the dialog to nothing, and showing must restore both its size and its
        // place.
        dlg.OnHideSlot();
        QCOMPARE(dlg.size(), QSize(0, 0));
        dlg.OnShowSlot();
        QCOMPARE(dlg.size(), QSize(460, 364));
        const QPoint corner = top.mapToGlobal(module->pos());
        // The dialog is centred on the module: half of 800 x 600 is 400 and 300, half of 460 x 364
        // is 230 and 182. With the module at (100, 50) in top, the dialog lands 270 to the right
        // of top's corner and 168 below it.
        QCOMPARE(dlg.pos(), QPoint(corner.x() + 400 - 230, corner.y() + 300 - 182));
    }
};

QTEST_MAIN(TestLanNetConfig)
#include "tst_lan_netconfig.moc"
