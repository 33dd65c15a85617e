// Alarm pictures of a broken or hostile camera: a header that names
// 20000x20000 pixels, an icon around such a picture, a compressed SVG and a
// PNG that inflate to gigabytes. The row shows the failure picture within the
// decoding bound and the process does not grow by the gigabytes that
// decoding them would take.

#include "alarmviewfixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class TestAlarmViewHugePicture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(alarmview::Start(m_sim), qPrintable(m_sim.errorString())); }
    void init() { QVERIFY(alarmview::Reset(m_sim)); }
    void cleanupTestCase() { QVERIFY(m_sim.stop()); }
    void refused_data();
    void refused();

private:
    CloudSimProcess m_sim;
};

void TestAlarmViewHugePicture::refused_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("encrypted");
    for (const char* mode : {"huge", "ico", "svgz", "inflating"}) {
        QTest::addRow("%s, downloaded", mode) << QString::fromLatin1(mode) << false;
        QTest::addRow("%s, decrypted by the SDK", mode) << QString::fromLatin1(mode) << true;
    }
}

void TestAlarmViewHugePicture::refused()
{
    QFETCH(QString, mode);
    QFETCH(bool, encrypted);
    ALARM_INFO_STRUCT info = alarmview::FirstOf(m_sim, encrypted ? 1 : 0);
    QVERIFY(info.id != ~quint64(0));
    {
        // A row of a usual picture first: the clock then measures the picture,
        // not the process's first connection.
        CAlarmMsgWnd warm;
        QSignalSpy ended(&warm, &CAlarmMsgWnd::sigPicLoadEnd);
        warm.SetAlarmInfo(info);
        QVERIFY(ended.wait(10000));
        QVERIFY(!warm.GetPixmap().isNull());
    }
    QVERIFY(m_sim.post("/__admin/alarmpics", QStringLiteral(R"({"mode":"%1"})").arg(mode).toUtf8()).status == 200);
    // The simulator makes its picture once, before the clock starts.
    QVERIFY(m_sim.get(alarmview::PicturePath(alarmview::FirstOf(m_sim, 0))).status == 200);

    QVERIFY(peakmemory::ResetPeak());
    const long before = peakmemory::PeakKiB();
    QVERIFY(before > 0);
    CAlarmMsgWnd card;
    QSignalSpy ended(&card, &CAlarmMsgWnd::sigPicLoadEnd);
    QElapsedTimer clock;
    clock.start();
    card.SetAlarmInfo(info);
    QVERIFY(ended.wait(10000));
    const qint64 ms = clock.elapsed();
    const long grown = peakmemory::PeakKiB() - before;
    qInfo() << "failure picture after" << ms << "ms, peak grown by" << grown / 1024 << "MiB";
    QVERIFY(card.bIfImgLoadFail());
    QVERIFY(card.GetPixmap().isNull());
    QVERIFY2(card.ThumbnailStyle().contains("image_loading_failed_101x57"), qPrintable(card.ThumbnailStyle()));
    // Refused from what it says of itself: well under a second here (the
    // slowest, 230 ms, comes through the SDK); decoding it would take far
    // longer, and the memory below.
    QVERIFY2(ms < 3000, qPrintable(QString::number(ms)));
    QVERIFY2(grown < 100 * 1024, qPrintable(QString::number(grown)));
}

QTEST_MAIN(TestAlarmViewHugePicture)
#include "tst_alarmview_hugepicture.moc"
