// Renders the alarm views on the X server and keeps the pictures in
// <build>/tests/artifacts/ for a look by eye: the big picture viewer (picture
// and placeholder), the message box (one and two buttons), the calendar and
// the filter panel in both arrangements, the overlay and two tips. Checks
// the veil, the OK button's colour and the forms' sizes.

#include "alarmmsgbox.h"
#include "testpaths.h"
#include "alarmtipmsg.h"
#include "alarmtoday.h"
#include "bigpicwgt.h"
#include "butlblwgt.h"
#include "cuscalendarwnd.h"
#include "screenwin.h"
#include "uifont.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

namespace {

QString artifactDir()
{
    return tavloTestDir() + QStringLiteral("/artifacts");
}

// The window as the screen shows it (translucent windows over the desktop).
QImage shot(QWidget* w)
{
    if (!QTest::qWaitForWindowExposed(w))
        return QImage();
    QTest::qWait(200);
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

// A plain background that, unlike a style sheet, does not reach the children.
void paintBackground(QWidget* w, const char* color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(color));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

bool save(const QImage& img, const QString& name)
{
    return !img.isNull() && img.save(artifactDir() + "/" + name);
}

QPixmap samplePicture()
{
    QPixmap pm(640, 360);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 640, 360);
    g.setColorAt(0, QColor("#2b5876"));
    g.setColorAt(1, QColor("#4e4376"));
    p.fillRect(pm.rect(), g);
    p.setPen(Qt::white);
    p.setFont(QFont(QString(), 28));
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("CAM-01  2024-05-15 08:30:00"));
    return pm;
}

} // namespace

class TestAlarmViewShots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void viewer();
    void boxes();
    void calendar();
    void filter();
    void overlay();
    void tips();
};

void TestAlarmViewShots::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == "xcb", "needs the X server (xvfb-run)");
    QVERIFY(!UiFont_Install().isEmpty());
    QVERIFY(QDir().mkpath(artifactDir()));
    AlarmViews_SetToday(QDate(2024, 5, 15));
}

void TestAlarmViewShots::viewer()
{
    // A host window under the veil.
    QWidget host;
    paintBackground(&host, "#f2f5ff");
    host.setGeometry(0, 0, 1366, 768);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    BigPicWgt w(&host);
    w.SetPixmap(samplePicture());
    w.setGeometry(host.geometry());
    w.show();
    const QImage pic = shot(&w);
    QVERIFY(save(pic, "alarmview_viewer_picture.png"));
    // Inside the picture area the picture, outside it the darkened host.
    QCOMPARE(pic.pixelColor(683, 384).name() == QColor("#f2f5ff").name(), false);
    QVERIFY(qGray(pic.pixel(50, 50)) < qGray(QColor("#f2f5ff").rgb()));
    w.ShowStyledPic("border-image:url(:/Skin/main/image_encrypted_314x176.png);");
    QVERIFY(save(shot(&w), "alarmview_viewer_placeholder.png"));
}

void TestAlarmViewShots::boxes()
{
    QWidget owner;
    paintBackground(&owner, "#f2f5ff");
    owner.resize(600, 400);
    owner.show();
    alertdesk::CMsgBox two(&owner, 0, 1, QStringLiteral("确定删除选中的3条消息？"));
    two.move(owner.mapToGlobal(QPoint(136, 90)));
    two.show();
    const QImage twoShot = shot(&two);
    QVERIFY(save(twoShot, "alarmview_box_two.png"));
    two.hide();
    alertdesk::CMsgBox one(&owner, 1, 2, QStringLiteral("操作无权限"));
    one.move(owner.mapToGlobal(QPoint(136, 90)));
    one.show();
    QVERIFY(save(shot(&one), "alarmview_box_one.png"));
    // The OK button's blue at its centre.
    const QColor ok = twoShot.pixelColor(10 + 20 + 60, 10 + 140 + 18);
    QVERIFY2(ok.blue() > 200 && ok.red() < 150, qPrintable(ok.name()));
}

void TestAlarmViewShots::calendar()
{
    CusCalendarWnd w;
    w.SetCalendarTime("2024-05-09 08:30:00");
    w.move(100, 100);
    w.show();
    const QImage img = shot(&w);
    QVERIFY(save(img, "alarmview_calendar.png"));
    QCOMPARE(img.size(), QSize(291, 334));
}

void TestAlarmViewShots::filter()
{
    ScreenWin w;
    w.move(100, 100);
    w.show();
    QVERIFY(save(shot(&w), "alarmview_filter_all.png"));
    w.findChild<QRadioButton*>("Org_AssignRadio")->click();
    camera_information cam;
    cam.channelName = "东门入口-球机01";
    w.slot_confSelCamInf({{1, 1}}, {{1, {{1, cam}}}}, {}, {});
    const QImage img = shot(&w);
    QVERIFY(save(img, "alarmview_filter_chosen.png"));
    QCOMPARE(img.size(), QSize(296, 562));
}

void TestAlarmViewShots::overlay()
{
    QWidget area;
    paintBackground(&area, "#333333");
    area.resize(300, 171);
    area.move(100, 100);
    ButLblWgt w(&area);
    w.move(102, 37);
    area.show();
    w.ShowButton(true);
    QVERIFY(save(shot(&area), "alarmview_overlay_button.png"));
    w.ShowLabel(true);
    w.SetLoading(true);
    QVERIFY(save(shot(&area), "alarmview_overlay_loading.png"));
}

void TestAlarmViewShots::tips()
{
    QWidget module;
    paintBackground(&module, "#f2f5ff");
    module.resize(460, 100);
    module.move(100, 100);
    auto* error = new alertdesk::CTipMsg(&module, 1, QStringLiteral("网络异常"));
    error->move(10, 14);
    auto* snap = new alertdesk::CTipMsg(&module, 0, QStringLiteral("抓图成功"));
    snap->move(240, 14);
    module.show();
    error->show();
    snap->show();
    QVERIFY(save(shot(&module), "alarmview_tips.png"));
}

QTEST_MAIN(TestAlarmViewShots)
#include "tst_alarmview_shots.moc"
