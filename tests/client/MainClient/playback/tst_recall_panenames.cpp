// The names a playback pane reports for its camera, fetched from the service
// simulator: the organisation path reaches only the pane that asked for it,
// and a camera's groups become the group text.

#include "childwndplay.h"
#include "httpclient.h"
#include "recalltestsupport.h"
#include "recallview.h"

#include <QSignalSpy>
#include <QTest>

using namespace RecallTest;

class TstRecallPaneNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void organisationPathReachesOnlyThePaneThatAsked();
    void groupsBecomeTheGroupText();

private:
    CChildWndPlay* pane(CRecallView& module, int index) const;

    Service m_service;
};

void TstRecallPaneNames::initTestCase()
{
    QVERIFY2(startService(&m_service), qPrintable(m_service.error));
}

void TstRecallPaneNames::cleanupTestCase()
{
    if (m_service.sim)
        QVERIFY(m_service.sim->stop());
}

CChildWndPlay* TstRecallPaneNames::pane(CRecallView& module, int index) const
{
    for (CChildWndPlay* p : module.findChildren<CChildWndPlay*>()) {
        if (p->GetWndNum() == index)
            return p;
    }
    return nullptr;
}

void TstRecallPaneNames::organisationPathReachesOnlyThePaneThatAsked()
{
    CRecallView module{QString()};
    CChildWndPlay* asking = pane(module, 2);
    CChildWndPlay* other = pane(module, 3);
    CAMERA_INFORMATION lab = camera(kMidnightCamera, 1);
    lab.srcType = 1;
    lab.orgId = 1111;
    CAMERA_INFORMATION head = camera(kDeviceOnlyCamera, 2);
    head.srcType = 1;
    head.orgId = 1101;
    asking->SetCameraInfo(lab, day(-1));
    other->SetCameraInfo(head, day(-1));
    QSignalSpy reports(asking, &CChildWndPlay::sigSelPlayWnd);

    // Both panes listen to the one client; each takes only the answer to its own request.
    asking->GetCamOrgInfo();
    other->GetCamOrgInfo();
    QTRY_VERIFY(!asking->GetCameraInfo().strFullOrgPath.isEmpty() && !other->GetCameraInfo().strFullOrgPath.isEmpty());
    QCOMPARE(asking->GetCameraInfo().strFullOrgPath, QStringLiteral("华东智造科技有限公司/上海总部/研发中心"));
    QCOMPARE(other->GetCameraInfo().strFullOrgPath, QStringLiteral("华东智造科技有限公司/上海总部"));
    QVERIFY(reports.isEmpty()); // not selected: the pane keeps its names to itself

    // Selected, the pane reports the names it knows at once.
    asking->SetSelected(true);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).at(0).toInt(), 0);
    QCOMPARE(reports.at(0).at(3).toString(), QStringLiteral("华东智造科技有限公司/上海总部/研发中心"));
}

void TstRecallPaneNames::groupsBecomeTheGroupText()
{
    CRecallView module{QString()};
    CChildWndPlay* p = pane(module, 2);
    CAMERA_INFORMATION front = camera("F31640074", 3);
    front.srcType = 2;
    p->SetCameraInfo(front, day(-1));
    QSignalSpy reports(p, &CChildWndPlay::sigSelPlayWnd);
    p->SetSelected(true);
    QCOMPARE(reports.first().at(0).toInt(), 1);
    QCOMPARE(reports.first().at(2).toString(), QStringLiteral("正在获取分组信息..."));

    // An answer about another camera is not this pane's.
    emit CHttpClient::getInstance()->sigCamGrpInfRslt(QStringLiteral(R"({"code":"200","data":[]})"),
                                                      QStringLiteral("OTHER"));
    QVERIFY(p->GetCameraInfo().strGrpNames.isEmpty());

    const QString names = QStringLiteral("出入口监控;停车场;会议区域;滨江店;总部办公;云存储设备;全部重点摄像头;");
    QTRY_COMPARE(p->GetCameraInfo().strGrpNames, names);
    QCOMPARE(reports.last().at(0).toInt(), 0);
    QCOMPARE(reports.last().at(2).toString(), names);
    QCOMPARE(p->GetCameraInfo().grpList.size(), 7);
}

QTEST_MAIN(TstRecallPaneNames)
#include "tst_recall_panenames.moc"
