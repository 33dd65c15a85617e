// The playback library's copy of the resource panel: no owner, no tour
// button, no rename menu, its own log word.

#include "devitemwnd.h"
#include "panelfixture.h"
#include "simfixture.h"
#include "uifont.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <xlogr.h>

// Runs the panel as the playback library sets it up and checks it from outside: through the
// widgets, the fixture owner's click count and the log file. One test does it all in order,
// because the log read at the end holds what the earlier camera load wrote.
class TestOrgCamWndRecall : public QObject
{
    Q_OBJECT

private slots:
    void playbackInstance();
};

void TestOrgCamWndRecall::playbackInstance()
{
    UiFont_Install();
    QString error;
    auto sim = startSim(&error);
    QVERIFY2(sim, qPrintable(error));

    PanelFixture f(false);
    f.panel->HideTurnFrame();
    QVERIFY(!f.child<QWidget>("turnFrame")->isVisible());
    QVERIFY(!f.child<QWidget>("label")->isVisible());
    // The head chooses an organisation by itself first; choosing 1101 before that could be
    // overridden by the late choice.
    QTRY_VERIFY_WITH_TIMEOUT(f.panel->getCurOrgInf().id != -1, 10000);
    f.panel->OnOrgWndItemClicked(org(1101), 0);
    QTRY_COMPARE(f.page(), QString("tree_widget"));
    f.child<QPushButton>("turningBtn")->click();
    QCOMPARE(f.owner->tourClicks, 0);

    // No rename menu on the cards.
    CDevItemWnd *card = f.panel->cardView()->cardAt(0);
    QTest::mousePress(card, Qt::RightButton, Qt::NoModifier, QPoint(40, 40));
    QVERIFY(!QApplication::activePopupWidget());

    // Flushed first, so that lines still buffered are in the file when it is read.
    xlogr_Flush();
    QFile log(QString::fromLocal8Bit(xlogr_CurrentFile()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(text.contains("[RecallView]"));
    // Without a card line in the log the loop below would have little to check and could pass on
    // nothing.
    QVERIFY(text.contains("CDevItemWnd::SetCamInfo"));
    for (const QByteArray &line : text.split('\n')) {
        if (line.contains("<CDevItemWnd::") || line.contains("<CCamPageLoader::"))
            QVERIFY2(line.contains("[RecallView]"), line.constData());
    }
}

QTEST_MAIN(TestOrgCamWndRecall)
#include "tst_orgcamwndrecall.moc"
