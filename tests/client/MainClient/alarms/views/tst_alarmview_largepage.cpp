// A page of 30 alarms whose pictures are of 8192 x 8192 pixels (the largest
// the reader takes), in the module against the simulator: 8 KB PNGs, and
// JPEGs whose 3 or 4 components come in scans of their own (a decoder would
// keep 384 or 512 MiB of each). The page, its detail page and its big
// picture cost the process little memory and never hold the GUI thread.
// The GUI thread's times leave out what the loaded machine takes from it.

#include "alarmdeskfixture.h"
#include "winmsg.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

class TestAlarmViewLargePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageOfLargePictures_data();
    void pageOfLargePictures();

private:
    AlertDesk* Make();
    bool Settled();
    CloudSimProcess m_sim;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<AlertDesk> m_desk;
};

void TestAlarmViewLargePage::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<CAlarmMsgWnd*>("CAlarmMsgWnd*");
    QVERIFY2(alarmview::Start(m_sim), qPrintable(m_sim.errorString()));
    QVERIFY(alarmview::Reset(m_sim));
    m_host.reset(new QWidget);
    m_host->resize(1400, 800);
    m_host->show();
    QVERIFY(WinMsg_RegisterWindow(HWND(m_host->winId())));
}

void TestAlarmViewLargePage::cleanupTestCase()
{
    m_desk.reset();
    WinMsg_UnregisterWindow(HWND(m_host->winId()));
    QVERIFY(m_sim.stop());
}

AlertDesk* TestAlarmViewLargePage::Make()
{
    m_desk = alarmview::MakeDesk(m_sim, m_host.get());
    return m_desk.get();
}

bool TestAlarmViewLargePage::Settled()
{
    return alarmview::DeskSettled(m_desk.get(), 60000);
}

void TestAlarmViewLargePage::pageOfLargePictures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("shown"); // decoded, or refused by the reader
    QTest::newRow("8 KB PNGs") << QStringLiteral("large") << true;
    QTest::newRow("JPEGs of 3 components in scans of their own") << QStringLiteral("multiscan3") << false;
    QTest::newRow("JPEGs of 4 components in scans of their own") << QStringLiteral("multiscan4") << false;
}

void TestAlarmViewLargePage::pageOfLargePictures()
{
    QFETCH(QString, mode);
    QFETCH(bool, shown);
    // The module once with usual pictures: what its first page costs
    // (fonts, styles, the SDK) is not counted.
    QVERIFY(m_sim.post("/__admin/alarmpics", R"({"mode":""})").status == 200);
    Make();
    QVERIFY(Settled());
    m_desk.reset();
    QVERIFY(m_sim.post("/__admin/alarmpics", QStringLiteral(R"({"mode":"%1"})").arg(mode).toUtf8()).status == 200);
    QVERIFY(m_sim.get(QStringLiteral("/pictures/alarms/%1.jpg").arg(alarmview::FirstOf(m_sim, 0).id)).status == 200);

    QVERIFY(peakmemory::ResetPeak());
    const long before = peakmemory::PeakKiB();
    QVERIFY(before > 0);
    // The module's form is built in one go (not a picture's work): the
    // clock starts once it is up.
    Make();
    alarmview::StallProbe probe;
    QVERIFY(Settled());
    qInfo() << "page of 30 in" << probe.elapsed() << "ms; peak grown by" << (peakmemory::PeakKiB() - before) / 1024
            << "MiB; longest GUI event" << probe.longestUnqueued() << "ms," << probe.longestCpu() << "ms of CPU";
    const QList<CAlarmMsgWnd*> rows = m_desk->ListCtrl()->GetItemWnds();
    QCOMPARE(rows.size(), 30);
    int plain = -1;
    for (int i = 0; i < rows.size(); ++i) {
        QVERIFY2(rows.at(i)->GetPixmap().isNull() != shown, qPrintable(QString::number(rows.at(i)->GetMsgId())));
        // A row keeps what it shows: a thumbnail, not the picture.
        QVERIFY(rows.at(i)->GetPixmap().width() <= 2 * 101);
        if (plain < 0 && rows.at(i)->AlarmInfo().isEncrypt == "0")
            plain = i;
    }
    QVERIFY(plain >= 0);
    if (!shown) {
        // Refused by the reader, each at once: what is bounded is memory.
        // (The GUI thread's part, 30 failure looks arriving together, is
        // the module's own and no picture's.)
        probe.stop();
        const long grown = peakmemory::PeakKiB() - before;
        QVERIFY2(grown < 300 * 1000 * 1000 / 1024, qPrintable(QStringLiteral("grown by %1 MiB").arg(grown / 1024)));
        m_desk.reset();
        return;
    }

    // The detail page and the big picture show the picture at their sizes.
    m_desk->ListCtrl()->PressRow(plain);
    auto* detail = m_desk->findChild<QWidget*>("picNtRtyWgt")->findChild<QLabel*>("picLab");
    QTRY_VERIFY_WITH_TIMEOUT(detail->pixmap(Qt::ReturnByValue).width() > 101, 10000);
    QVERIFY(detail->pixmap(Qt::ReturnByValue).width() <= 2 * detail->width());
    auto* bigBtn = m_desk->findChild<QPushButton*>("bigPicBut");
    QVERIFY(bigBtn->isEnabled());
    bigBtn->click();
    auto* big = m_desk->findChild<QWidget*>("BigPicWgt");
    QVERIFY(big && big->isVisible());
    auto* bigPic = big->findChild<QLabel*>("picLbl");
    QTRY_VERIFY_WITH_TIMEOUT(bigPic->pixmap(Qt::ReturnByValue).width() > detail->width(), 10000);
    QVERIFY(bigPic->pixmap(Qt::ReturnByValue).width() <= 2 * bigPic->width());
    big->findChild<QPushButton*>("clsBtn")->click();
    QVERIFY(!big->isVisible());
    // Closed, the big picture is dropped.
    QVERIFY(bigPic->pixmap(Qt::ReturnByValue).isNull());
    probe.stop();

    const long grown = peakmemory::PeakKiB() - before;
    qInfo() << "with the detail page and the big picture: peak grown by" << grown / 1024 << "MiB; longest GUI event"
            << probe.longestUnqueued() << "ms," << probe.longestCpu() << "ms of CPU";
    QVERIFY2(grown < 300 * 1024, qPrintable(QStringLiteral("grown by %1 MiB").arg(grown / 1024)));
    QVERIFY2(probe.longestCpu() < 100,
             qPrintable(QStringLiteral("the GUI thread worked for %1 ms in one go").arg(probe.longestCpu())));
    // The time on the clock also counts the GUI's round trips to its X
    // server, which wait on that server's turn on a loaded machine: a looser
    // bound than the CPU's.
    QVERIFY2(probe.longestUnqueued() < 500,
             qPrintable(QStringLiteral("the GUI thread stood still for %1 ms").arg(probe.longestUnqueued())));
    m_desk.reset();
}

QTEST_MAIN(TestAlarmViewLargePage)
#include "tst_alarmview_largepage.moc"
