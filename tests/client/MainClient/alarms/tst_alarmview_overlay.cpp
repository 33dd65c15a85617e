// The overlay of the alarm picture and clip area: its states through the
// owner's sequence of calls, the label's visibility rule and the button.

#include "butlblwgt.h"

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestAlarmViewOverlay : public QObject
{
    Q_OBJECT

private slots:
    void fresh();
    void ownerSequence();
    void labelVisibleFollowsOverlay();
    void buttonClicks();

private:
    struct Parts
    {
        QPushButton* but;
        QLabel* pic;
        QLabel* note;
    };
    static Parts parts(ButLblWgt& w)
    {
        return {w.findChild<QPushButton*>("but"), w.findChild<QLabel*>("picLbl"), w.findChild<QLabel*>("mvNoteLbl")};
    }
    // "b" button, "l" label with a running animation, "n" the text; "-" hidden overlay.
    static QString state(ButLblWgt& w)
    {
        if (!w.isVisible())
            return "-";
        const Parts p = parts(w);
        QString s;
        if (p.but->isVisible())
            s += 'b';
        if (p.pic->isVisible())
            s += (p.pic->movie() && p.pic->movie()->state() == QMovie::Running) ? 'L' : 'l';
        if (p.note->isVisible())
            s += 'n';
        return s;
    }
};

void TestAlarmViewOverlay::fresh()
{
    QWidget area;
    ButLblWgt w(&area);
    area.show();
    const Parts p = parts(w);
    QCOMPARE(w.size(), QSize(96, 96));
    QCOMPARE(p.but->geometry(), QRect(18, 18, 60, 60));
    QCOMPARE(p.pic->geometry(), QRect(35, 4, 26, 26));
    QCOMPARE(p.note->geometry(), QRect(0, 66, 96, 21));
    QCOMPARE(p.note->text(), QString("录像加载中"));
    QCOMPARE(state(w), QString("bl")); // button and an empty label, nothing animates
    QVERIFY(!p.pic->movie());
}

void TestAlarmViewOverlay::ownerSequence()
{
    QWidget area;
    area.resize(300, 200);
    ButLblWgt w(&area);
    area.show();
    // module start, selection, clip request, first frame, stall, failure, no recording
    w.ShowButton(true);
    QCOMPARE(state(w), QString("b"));
    w.SetLoading(false);
    w.ShowButton(true);
    QCOMPARE(state(w), QString("b"));
    w.ShowLabel(true);
    w.SetLoading(true);
    QCOMPARE(state(w), QString("Ln"));
    w.SetLoading(false);
    w.hide();
    QCOMPARE(state(w), QString("-"));
    w.ShowLabel(true);
    w.SetLoading(true);
    w.raise();
    QCOMPARE(state(w), QString("Ln"));
    // Loading after the button hides the button; loading off leaves nothing shown.
    w.ShowButton(true);
    w.SetLoading(true);
    QCOMPARE(state(w), QString("Ln"));
    w.SetLoading(false, true);
    QCOMPARE(state(w), QString(""));
    QVERIFY(!parts(w).pic->movie());
    w.ShowButton(true);
    QCOMPARE(state(w), QString("b"));
    // No recording: loading off, then the (empty) label beside the owner's text.
    w.SetLoading(false);
    w.ShowLabel(true);
    QCOMPARE(state(w), QString("l"));
    // ShowButton(false) and ShowLabel(false) pick the other part.
    w.ShowButton(false);
    QCOMPARE(state(w), QString("l"));
    w.ShowLabel(false);
    QCOMPARE(state(w), QString("b"));
}

void TestAlarmViewOverlay::labelVisibleFollowsOverlay()
{
    QWidget area;
    ButLblWgt w(&area);
    area.show();
    w.ShowLabel(true);
    QVERIFY(w.IsLabelVisible());
    w.hide();
    QVERIFY(!w.IsLabelVisible());
    // SetLoading neither shows nor hides the overlay itself.
    w.SetLoading(true);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.IsLabelVisible());
    w.show();
    QVERIFY(w.IsLabelVisible());
}

void TestAlarmViewOverlay::buttonClicks()
{
    QWidget area;
    ButLblWgt w(&area);
    w.setObjectName("butLblWgt");
    area.show();
    QObject* sender = nullptr;
    int clicks = 0;
    connect(&w, &ButLblWgt::sigButClked, this, [&] {
        ++clicks;
        sender = QObject::sender();
    });
    QPushButton* but = parts(w).but;
    QTest::mouseClick(but, Qt::LeftButton);
    QTest::mouseClick(but, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QCOMPARE(sender, static_cast<QObject*>(&w));
    QCOMPARE(sender->objectName(), QString("butLblWgt"));
    QCOMPARE(but->focusPolicy(), Qt::ClickFocus); // tabbing never reaches it
}

QTEST_MAIN(TestAlarmViewOverlay)
#include "tst_alarmview_overlay.moc"
