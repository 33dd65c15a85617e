#include "childwndplay.h"
#include "httpclient.h"
#include "livewall.h"
#include "livewalltestsupport.h"
#include "showcamerainfo.h"

#include <QLabel>
#include <QTest>

// Where a play window's camera sits (organisation path, groups): only the
// answer for its own organisation and serial counts, and the module's
// information pop-up follows.
class TestCamPosition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerResourceMetaTypes(); }

    void answersForOtherCamerasAreIgnored()
    {
        LiveWallTest::OwnHome home;
        CLiveWall module;
        module.resize(800, 600);
        module.show();
        CChildWndPlay* wnd = module.GetPlayWnd(3);
        QVERIFY(wnd && wnd->isVisible());
        CAMERA_INFORMATION cam;
        cam.deviceSerial = "F31640074";
        cam.channelNo = 1;
        cam.orgId = 5;
        cam.dvcDeviceId = 9;
        cam.channelName = "C1";
        wnd->SetCameraInfo(cam);
        wnd->ShowTipText(QStringLiteral("设备不在线")); // a window with a text counts for the pop-up

        // The menu entry shows the box; the window asks for both positions
        // (as it does when its camera starts).
        emit module.sigShowCameraInfo(3, cam);
        auto* box = module.findChild<ShowCameraInfo*>();
        QVERIFY(box && box->isVisible());
        auto* place = box->findChild<QLabel*>("OrgGrpInfoLab");
        QCOMPARE(place->text(), QString());
        wnd->GetCamPosFunc();
        wnd->GetCamGrpFunc();

        CHttpClient* client = CHttpClient::getInstance();
        const QString org = QStringLiteral(R"({"code":"200","msg":"ok","data":[{"name":"HQ"},{"name":"East"}]})");
        const QString groups =
            QStringLiteral(R"({"code":"200","msg":"ok","data":[{"groupSerial":"s1","groupName":"g1"},)"
                           R"({"groupSerial":"s2","groupName":"g2"}]})");

        emit client->GetCamOrgListSignal(org, 6);
        emit client->sigCamGrpInfRslt(groups, QStringLiteral("F31640075"));
        QCOMPARE(wnd->GetCameraInfo().strFullOrgPath, QString());
        QCOMPARE(wnd->GetCameraInfo().strGrpNames, QString());

        // The serial is compared without case.
        emit client->sigCamGrpInfRslt(groups, QStringLiteral("f31640074"));
        QCOMPARE(wnd->GetCameraInfo().strGrpNames, QString("g1;g2;"));
        QCOMPARE(wnd->GetCameraInfo().srcType, 2);
        QCOMPARE(wnd->GetCameraInfo().grpInfState, 1);
        QCOMPARE(place->text(), QString("g1;g2;"));

        emit client->GetCamOrgListSignal(org, 5);
        QCOMPARE(wnd->GetCameraInfo().strFullOrgPath, QString("HQ/East"));
        QCOMPARE(wnd->GetCameraInfo().srcType, 1);
        QCOMPARE(place->text(), QString("HQ/East"));

        // Answered: later replies no longer reach the window.
        emit client->sigCamGrpInfRslt(QStringLiteral(R"({"code":"200","data":[{"groupName":"x"}]})"),
                                      QStringLiteral("F31640074"));
        QCOMPARE(wnd->GetCameraInfo().strGrpNames, QString("g1;g2;"));
    }
};

QTEST_MAIN(TestCamPosition)
#include "tst_camposition.moc"
