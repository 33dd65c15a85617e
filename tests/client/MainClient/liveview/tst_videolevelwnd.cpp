/*
 * Checks the quality chooser: one radio button per quality, the current one checked, and a click
 * that reports the level and hides the window. The tests feed it a device record built by detail()
 * and reach its buttons through buttons(), in the order of the qualities. Hiding must not delete
 * the window, because the tests show the same one again after each choice.
 */
#include "videolevelwnd.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

class TestVideoLevelWnd : public QObject
{
    Q_OBJECT

private:
    // Builds the device record the window reads its qualities from: the current level and the list
    // of name and level pairs, in the given order and with duplicates kept.
    static DEVICE_DETAIL_INFO detail(int current, const QList<QPair<const char*, int>>& levels)
    {
        DEVICE_DETAIL_INFO d;
        d.devSerial = "AB1234567";
        d.videoLevel = current;
        for (const auto& level : levels) {
            VIDEO_QUALITY_INFO q;
            q.videoQualityName = level.first;
            q.videoLevel = level.second;
            d.videoQualityInfos.push_back(q);
        }
        return d;
    }

    // An empty name matches any button. Only direct children are searched, and the list follows
    // their order in the window, so index i is expected to be quality i.
    static QList<QRadioButton*> buttons(CVideoLevelWnd& wnd)
    {
        return wnd.findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    }

private slots:
    void selection_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("levels");
        QTest::addColumn<int>("checked"); // index of the checked button, -1 none

        // checked is a position, not a level: in the duplicate row level 2 stands at 0 and 2, and
        // the button at 2 is the checked one.
        QTest::newRow("current in the middle") << 1 << QStringList{"流畅", "标清", "高清"} << QList<int>{0, 1, 2} << 1;
        QTest::newRow("current missing") << 5 << QStringList{"流畅", "高清"} << QList<int>{0, 2} << -1;
        QTest::newRow("current twice: the last") << 2 << QStringList{"高清", "流畅", "超清"} << QList<int>{2, 0, 2} << 2;
        QTest::newRow("no qualities") << 1 << QStringList{} << QList<int>{} << -1;
    }

    void selection()
    {
        QFETCH(int, current);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, levels);
        QFETCH(int, checked);

        // Owns the bytes that entries only points to, so it has to live until detail() has read
        // them.
        QList<QByteArray> utf8;
        QList<QPair<const char*, int>> entries;
        for (int i = 0; i < names.size(); ++i)
            utf8 << names[i].toUtf8();
        for (int i = 0; i < names.size(); ++i)
            entries << qMakePair(utf8[i].constData(), levels[i]);

        CVideoLevelWnd wnd(nullptr);
        wnd.setDevDetailInfo(detail(current, entries));
        const QList<QRadioButton*> list = buttons(wnd);
        QCOMPARE(list.size(), names.size());
        for (int i = 0; i < list.size(); ++i) {
            QCOMPARE(list[i]->text(), names[i]);
            // The object name is the level in decimal, so two qualities of the same level share a
            // name and only their position tells them apart.
            QCOMPARE(list[i]->objectName(), QString::number(levels[i]));
            QCOMPARE(list[i]->isChecked(), i == checked);
        }
        // Title and close button are always there.
        QVERIFY(wnd.findChild<QLabel*>("label"));
        QVERIFY(wnd.findChild<QPushButton*>("closebtn"));
    }

    // Clicking a radio button that is already checked emits clicked but not toggled, so the first
    // click is reported only if the window listens to clicks. The close button hides the window
    // without a report, which is why the count stays at 2.
    void clickReportsLevelAndHides()
    {
        QWidget playWnd;
        playWnd.resize(456, 369);
        auto* wnd = new CVideoLevelWnd(&playWnd);
        wnd->setDevDetailInfo(detail(2, {{"流畅", 0}, {"高清", 2}}));
        playWnd.show();
        wnd->show();
        QSignalSpy spy(wnd, &CVideoLevelWnd::VideoLevelChanged);

        // The already selected quality still reports.
        QTest::mouseClick(buttons(*wnd).at(1), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 2);
        QVERIFY(!wnd->isVisible());

        wnd->show();
        QTest::mouseClick(buttons(*wnd).at(0), Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toInt(), 0);
        QVERIFY(buttons(*wnd).at(0)->isChecked());
        QVERIFY(!buttons(*wnd).at(1)->isChecked());

        wnd->show();
        QTest::mouseClick(wnd->findChild<QPushButton*>("closebtn"), Qt::LeftButton);
        QVERIFY(!wnd->isVisible());
        QCOMPARE(spy.count(), 2);
        QCOMPARE(playWnd.findChild<CVideoLevelWnd*>(), wnd); // hidden, not deleted
    }

    // Qt passes a mouse event that a widget ignores on to its parent, here one that counts double
    // clicks. The count stays 0 only if the chooser accepts the event itself.
    void doubleClickStaysInside()
    {
        struct Parent : QWidget
        {
            int doubleClicks = 0;
            void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }
        } parent;
        auto* wnd = new CVideoLevelWnd(&parent);
        parent.show();
        wnd->show();
        QTest::mouseDClick(wnd, Qt::LeftButton, Qt::NoModifier, QPoint(5, 60));
        QCOMPARE(parent.doubleClicks, 0);
    }
};

QTEST_MAIN(TestVideoLevelWnd)
#include "tst_videolevelwnd.moc"
