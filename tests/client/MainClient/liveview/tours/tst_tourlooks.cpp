// The tour's control panel laid over the resource panel's cards: its status
// line and the plan's rows stand on a solid band, so the cards under the
// panel's dark layer do not show through the text.

#include "turningwnd.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

namespace {

const QColor kCards[] = {QColor(230, 40, 40), QColor(40, 90, 230)};

// Cards of strong colours, as the resource panel's pictures are.
class Cards : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int y = 0; y < height(); y += 12)
            p.fillRect(0, y, width(), 6, kCards[(y / 12) % 2]);
    }
};

} // namespace

class TestTourLooks : public QObject
{
    Q_OBJECT
private slots:
    void statusStandsOnASolidBand_data();
    void statusStandsOnASolidBand();
};

void TestTourLooks::statusStandsOnASolidBand_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("touring") << 1;
    QTest::newRow("paused") << 2;
    QTest::newRow("loading") << 0;
}

void TestTourLooks::statusStandsOnASolidBand()
{
    QFETCH(int, state);
    Cards column;
    column.resize(280, 640);
    auto *panel = new CTurningWnd(&column);
    rdTrInf plan;
    plan.roundSchemeType = 1;
    plan.roundSchemeName = "出入口巡视";
    plan.cameraCount = 6;
    plan.roundSchemeInterval = 15;
    panel->setCurRdTrInf(plan);
    panel->setTurningInterval(15);
    panel->setTurningState(state);
    panel->setGeometry(column.rect());
    panel->show();
    column.show();
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    const QImage shot = column.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const char *name : {"label", "widget"}) {
        const QWidget *part = panel->findChild<QWidget *>(name);
        QVERIFY(part && part->isVisible());
        const QRect r(part->mapTo(&column, QPoint()), part->size());
        // No pixel shows a card through the panel's dark layer.
        int tinted = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                for (const QColor &card : kCards) {
                    const QRgb p = shot.pixel(x, y);
                    const double through = 1.0 - 165.0 / 255.0;
                    if (qAbs(qRed(p) - card.red() * through) <= 8 && qAbs(qGreen(p) - card.green() * through) <= 8
                        && qAbs(qBlue(p) - card.blue() * through) <= 8)
                        ++tinted;
                }
        QVERIFY2(tinted == 0, qPrintable(QString("%1: %2 pixels show the cards under it").arg(name).arg(tinted)));
    }
}

QTEST_MAIN(TestTourLooks)
#include "tst_tourlooks.moc"
