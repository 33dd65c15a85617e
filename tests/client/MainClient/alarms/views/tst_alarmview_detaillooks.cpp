// The detail page's picture: the row's small picture stands in with the
// loading note until the picture is decoded at the page's size; a picture
// that does not decode at that size ends in the failure look with its retry,
// not in the row's picture blown up.

#include "alarmdeskfixture.h"
#include "winmsg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

class TestAlarmViewDetailLooks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pictureAtThePagesSize_data();
    void pictureAtThePagesSize();

private:
    QLabel* DetailPic() { return m_desk->findChild<QWidget*>("picNtRtyWgt")->findChild<QLabel*>("picLab"); }
    CloudSimProcess m_sim;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<AlertDesk> m_desk;
};

void TestAlarmViewDetailLooks::initTestCase()
{
    QVERIFY2(alarmview::Start(m_sim), qPrintable(m_sim.errorString()));
    QVERIFY(alarmview::Reset(m_sim));
    QVERIFY(m_sim.post("/__admin/alarms", R"({"unread":10})").status == 200);
    m_host.reset(new QWidget);
    m_host->resize(1400, 800);
    m_host->show();
    QVERIFY(WinMsg_RegisterWindow(HWND(m_host->winId())));
    m_desk = alarmview::MakeDesk(m_sim, m_host.get());
    QVERIFY(alarmview::DeskSettled(m_desk.get(), 15000));
}

void TestAlarmViewDetailLooks::cleanupTestCase()
{
    m_desk.reset();
    WinMsg_UnregisterWindow(HWND(m_host->winId()));
    QVERIFY(m_sim.stop());
}

void TestAlarmViewDetailLooks::pictureAtThePagesSize_data()
{
    QTest::addColumn<bool>("decodes");
    QTest::newRow("a picture") << true;
    QTest::newRow("no picture at full size") << false;
}

void TestAlarmViewDetailLooks::pictureAtThePagesSize()
{
    QFETCH(bool, decodes);
    const QList<CAlarmMsgWnd*> rows = m_desk->ListCtrl()->GetItemWnds();
    // A plain message with its picture in, another one for each case.
    int row = -1;
    for (int i = 0, skip = decodes ? 0 : 1; i < rows.size() && row < 0; ++i)
        if (rows.at(i)->AlarmInfo().isEncrypt == "0" && !rows.at(i)->GetPixmap().isNull()
            && !rows.at(i)->PictureFile().isEmpty() && skip-- == 0)
            row = i;
    QVERIFY(row >= 0);
    if (!decodes)
        rows.at(row)->SetPictureFile(QByteArrayLiteral("not a picture"));
    m_desk->ListCtrl()->PressRow(row);
    auto* note = m_desk->findChild<QLabel*>("msgNoteLbl");
    auto* retry = m_desk->findChild<QPushButton*>("refshPicPushBut");
    auto* big = m_desk->findChild<QPushButton*>("bigPicBut");
    QLabel* pic = DetailPic();
    const QSize full = pic->contentsRect().size() * pic->devicePixelRatioF();
    if (decodes) {
        QTRY_COMPARE(pic->pixmap(Qt::ReturnByValue).size(), full);
        QVERIFY(!note->isVisible());
        QVERIFY(!retry->isVisible());
        QVERIFY(big->isEnabled());
    } else {
        QTRY_VERIFY(pic->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(pic->styleSheet().contains("image_loading_failed"));
        QVERIFY(retry->isVisible());
        QVERIFY(!note->isVisible());
        QVERIFY(!big->isEnabled());
    }
}

QTEST_MAIN(TestAlarmViewDetailLooks)
#include "tst_alarmview_detaillooks.moc"
