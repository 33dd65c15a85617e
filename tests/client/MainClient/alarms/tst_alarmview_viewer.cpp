// The big picture viewer: no key closes it, the picture fills the picture
// area, the placeholder keeps its size, the minimum size, and the close
// button's message to the host window.

#include "bigpicwgt.h"
#include "windowmessages.h"
#include "winmsg.h"

#include <QAbstractNativeEventFilter>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace {

// Exercises a BigPicWgt on its own, a fresh one in each test, and inspects its labels, pages and
// button by object name. Geometry tests show the window and let the layout settle before
// measuring; the page test works without showing it. For the close tests, native event filters on
// the application watch the messages passing through, and HostMessages copies those for one window
// handle into HostMsg records that are compared after the click.
struct HostMsg
{
    UINT message;
    qintptr wParam;
    qintptr lParam;
};

class HostMessages : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override
    {
        const MSG* msg = static_cast<const MSG*>(message);
        // The type is tested first, so the message's fields are read only when it really is a MSG.
        if (type == "windows_generic_MSG" && msg->hwnd == host)
            received.append({msg->message, qintptr(msg->wParam), qintptr(msg->lParam)});
        // False lets the message travel on, so a second filter and the receiver still get it.
        return false;
    }
    // While this is 0, only messages carrying a zero handle are recorded, which is how
    // closeWithoutHost uses it.
    HWND host = 0;
    QList<HostMsg> received;
};

} // namespace

class TestAlarmViewViewer : public QObject
{
    Q_OBJECT

private slots:
    void keysIgnored();
    void designGeometry();
    void pageSwitches();
    void placeholderKeepsItsSize_data();
    void placeholderKeepsItsSize();
    void minimumSize();
    void closeTellsHost();
    void closeWithoutHost();
};

void TestAlarmViewViewer::keysIgnored()
{
    BigPicWgt w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Space), int(Qt::Key_A)}) {
        QTest::keyClick(&w, Qt::Key(key));
        // Checked after each key, so a failure names the key code that closed the window.
        QVERIFY2(w.isVisible(), qPrintable(QString::number(key)));
    }
    QCOMPARE(w.result(), 0);
}

void TestAlarmViewViewer::designGeometry()
{
    BigPicWgt w;
    w.resize(1366, 768);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLabel* pic = w.findChild<QLabel*>("picLbl");
    QPushButton* cls = w.findChild<QPushButton*>("clsBtn");
    QTRY_COMPARE(pic->size(), QSize(1000, 569));
    // Centred across: (1366 - 1000) / 2 = 183. Down, 768 - 569 leaves 199, split into 100 above
    // and 99 below. mapTo gives window coordinates, whereas geometry() below is relative to the
    // button's parent.
    QCOMPARE(pic->mapTo(&w, QPoint(0, 0)), QPoint(183, 100));
    QCOMPARE(cls->geometry(), QRect(1193, 69, 21, 21));
    // A picture of any aspect ratio is stretched over the whole area.
    QPixmap tall(90, 400);
    tall.fill(Qt::red);
    w.SetPixmap(tall);
    QVERIFY(pic->hasScaledContents());
    QImage shown = pic->grab().toImage();
    // Holds at a device pixel ratio of 1; a scaled screen would make the grabbed image larger.
    QCOMPARE(shown.size(), QSize(1000, 569));
    // Four points two pixels in from the corners, and the centre. Had the 90x400 picture kept its
    // proportions, it would be only 128 pixels wide at a height of 569, and the corners would not
    // be red.
    for (QPoint p : {QPoint(2, 2), QPoint(997, 2), QPoint(2, 566), QPoint(997, 566), QPoint(500, 284)})
        QCOMPARE(shown.pixelColor(p), QColor(Qt::red));
}

void TestAlarmViewViewer::pageSwitches()
{
    BigPicWgt w;
    auto* stack = w.findChild<QStackedWidget*>("midWgt");
    QCOMPARE(stack->currentWidget()->objectName(), QString("picWgtPage"));
    const QString sheet = "border-image:url(:/Skin/main/image_encrypted_314x176.png);";
    w.ShowStyledPic(sheet);
    QCOMPARE(stack->currentWidget()->objectName(), QString("errNotePage"));
    QCOMPARE(w.findChild<QLabel*>("errNoteLbl")->styleSheet(), sheet);
    QPixmap pm(20, 10);
    pm.fill(Qt::blue);
    w.SetPixmap(pm);
    QCOMPARE(stack->currentWidget()->objectName(), QString("picWgtPage"));
    w.hide(); // hiding keeps the page
    w.ShowStyledPic(sheet);
    w.hide();
    QCOMPARE(stack->currentWidget()->objectName(), QString("errNotePage"));
}

void TestAlarmViewViewer::placeholderKeepsItsSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("design") << QSize(1366, 768);
    QTest::newRow("large") << QSize(1920, 1080);
    QTest::newRow("small") << QSize(1000, 620);
}

void TestAlarmViewViewer::placeholderKeepsItsSize()
{
    QFETCH(QSize, size);
    BigPicWgt w;
    w.ShowStyledPic("border-image:url(:/Skin/main/image_encrypted_314x176.png);");
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLabel* note = w.findChild<QLabel*>("errNoteLbl");
    QWidget* page = w.findChild<QWidget*>("errNotePage");
    QTRY_COMPARE(note->size(), QSize(314, 176));
    const QRect inPage = note->geometry();
    // One pixel is allowed for integer rounding. In a page 569 high the centre is 284, while a
    // note 176 high placed at 196 has its centre at 283.
    QVERIFY(qAbs(inPage.center().x() - page->rect().center().x()) <= 1);
    QVERIFY(qAbs(inPage.center().y() - page->rect().center().y()) <= 1);
}

void TestAlarmViewViewer::minimumSize()
{
    BigPicWgt w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(640, 400);
    // The request for 640x400 lies below the minimum in both directions, so the window must end at
    // the minimum itself, the size of the "small" row above.
    QTRY_COMPARE(w.size(), QSize(1000, 620));
    QCOMPARE(w.minimumSizeHint(), QSize(1000, 620));
}

void TestAlarmViewViewer::closeTellsHost()
{
    QWidget host;
    HostMessages messages;
    // winId() creates the native window if needed, so the host has a handle without ever being
    // shown.
    messages.host = HWND(host.winId());
    QVERIFY(WinMsg_RegisterWindow(messages.host));
    qApp->installNativeEventFilter(&messages);
    BigPicWgt w;
    w.SetParentWnd(int(messages.host));
    w.show();
    bool visibleWhenTold = false;
    // The message comes before the viewer hides.
    struct Watch : QAbstractNativeEventFilter
    {
        BigPicWgt* w;
        bool* seen;
        bool nativeEventFilter(const QByteArray&, void* message, long*) override
        {
            if (static_cast<const MSG*>(message)->message == WM_MODAL_DLG_STATE)
                *seen = w->isVisible();
            return false;
        }
    } watch;
    // Both pointers must be set before the filter is installed, since it uses them unchecked on
    // the first matching message.
    watch.w = &w;
    watch.seen = &visibleWhenTold;
    qApp->installNativeEventFilter(&watch);
    QTest::mouseClick(w.findChild<QPushButton*>("clsBtn"), Qt::LeftButton);
    // The filters come off right after the click with no wait between, so the message has to
    // arrive during the click to be counted.
    qApp->removeNativeEventFilter(&watch);
    qApp->removeNativeEventFilter(&messages);
    WinMsg_UnregisterWindow(messages.host);
    // Exactly one message: a repeated notice to the host would fail here as well as a lost one.
    QCOMPARE(messages.received.size(), 1);
    QCOMPARE(messages.received[0].message, UINT(WM_MODAL_DLG_STATE));
    QCOMPARE(messages.received[0].wParam, qintptr(10));
    QCOMPARE(messages.received[0].lParam, qintptr(1));
    QVERIFY(visibleWhenTold); // still visible while the host was told
    QVERIFY(!w.isVisible());
}

void TestAlarmViewViewer::closeWithoutHost()
{
    HostMessages messages;
    qApp->installNativeEventFilter(&messages);
    BigPicWgt w;
    // With a zero parent the button must still hide the viewer, but without sending anything.
    w.SetParentWnd(0);
    w.show();
    QTest::mouseClick(w.findChild<QPushButton*>("clsBtn"), Qt::LeftButton);
    qApp->removeNativeEventFilter(&messages);
    QVERIFY(!w.isVisible());
    QVERIFY(messages.received.isEmpty());
}

QTEST_MAIN(TestAlarmViewViewer)
#include "tst_alarmview_viewer.moc"
