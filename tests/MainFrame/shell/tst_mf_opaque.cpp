// Translucent windows of the launcher on an X server without a compositing
// manager (Xvfb, many plain desktops): the part of a window that is only
// shadow, veil or the corner of a rounded card must not paint what lies behind
// it black, and what the window draws solid must show. Every class of the
// launcher's sources that asks for a translucent background has a row: a new
// one fails the test until it has one.

#include "bgshadowwnd.h"
#include "befinstipwnd.h"
#include "captchawnd.h"
#include "corpwnd.h"
#include "curverwnd.h"
#include "forceexit.h"
#include "handover.h"
#include "loginwnd.h"
#include "mftestsupport.h"
#include "mainforceupwnd.h"
#include "modalmsgwnd.h"
#include "modaltipwnd.h"
#include "newversionwnd.h"
#include "opaquewindowcheck.h"
#include "opaquewindows.h"
#include "pushedmsgwnd.h"
#include "retrpwdwnd.h"
#include "syscenwnd.h"
#include "terminalbindwnd.h"
#include "testskip.h"
#include "windowmanager.h"
#include "testpaths.h"
#include "tipmsg.h"
#include "upctrlwnd.h"
#include "webwnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QX11Info>

#include <chrono>
#include <functional>
#include <thread>
#include <map>

using opaquecheck::OpaqueWindowCheck;

namespace {

// The window of a row, built over the backdrop; null when the class shows no
// window of its own.
using Factory = std::function<QWidget *(QWidget *behind)>;

const std::map<QString, Factory> &windows()
{
    static const std::map<QString, Factory> table = {
        {"MainFrame/update/curverwnd.cpp:CCurVerWnd", [](QWidget *behind) { return new CCurVerWnd(behind); }},
        {"MainFrame/update/newversionwnd.cpp:CNewVersionWnd",
         [](QWidget *behind) {
             auto *prompt = new CNewVersionWnd(behind);
             versionInfo v;
             v.strVerCode = QStringLiteral("3.2.1.9");
             v.strUpContent = QStringLiteral("演示更新");
             v.nFileSize = 2048;
             prompt->setNewVerInfo({v}, {}, QString(), 0);
             prompt->setGeometry(200, 100, 1100, 700);
             return prompt;
         }},
        {"MainFrame/update/mainforceupwnd.cpp:MainForceUpWnd",
         [](QWidget *behind) { return new MainForceUpWnd(behind); }},
        {"MainFrame/update/upctrlwnd.cpp:UpCtrlWnd", [](QWidget *behind) { return new UpCtrlWnd(behind); }},
        {"MainFrame/update/befinstipwnd.cpp:BefInsTipWnd",
         [](QWidget *behind) {
             return new BefInsTipWnd(3, 0, QStringLiteral("视频监控"), QStringLiteral("3.2.1.9"),
                                     QStringLiteral("LiveWall"), behind);
         }},
        {"MainFrame/appcentre/corpwnd.cpp:CCorpWnd",
         [](QWidget *behind) { return new CCorpWnd(behind, QStringLiteral("演示企业")); }},
        {"MainFrame/appcentre/pushedmsgwnd.cpp:CPushedMsgWnd",
         [](QWidget *behind) { return new CPushedMsgWnd(behind); }},
        {"MainFrame/appcentre/webwnd.cpp:WebWnd", [](QWidget *behind) { return new WebWnd(behind); }},
        {"MainFrame/shell/modalmsgwnd.cpp:CModalMsgWnd",
         [](QWidget *behind) {
             return new CModalMsgWnd(QStringLiteral("账户体系已全面升级"), QStringLiteral("V1.X_CountCheckWnd"), behind,
                                     QStringLiteral("我知道了"));
         }},
        {"MainFrame/shell/modaltipwnd.cpp:CModalTipWnd",
         [](QWidget *behind) {
             return new CModalTipWnd(QStringLiteral("确定要退出账号吗？"), 1, 0, QStringLiteral("logoutWnd"), behind);
         }},
        {"MainFrame/shell/forceexit.cpp:ForceExit",
         [](QWidget *behind) { return new ForceExit(behind, 0, QStringLiteral("账号已在别处登录")); }},
        {"MainFrame/shell/syscenwnd.cpp:CSysCenWnd", [](QWidget *behind) { return new CSysCenWnd(behind); }},
        // A child widget drawn inside its parent: composited by Qt itself.
        {"MainFrame/shell/tipmsg.cpp:CTipMsg",
         [](QWidget *behind) { return new CTipMsg(QStringLiteral("保存成功"), 3, behind, 3000, true); }},
        // Nothing but shade: it does not show at all without compositing.
        {"MainFrame/shell/bgshadowwnd.cpp:CBgShadowWnd", [](QWidget *behind) { return new CBgShadowWnd(behind); }},
        {"MainFrame/login/loginwnd.cpp:CLoginWnd", [](QWidget *) { return new CLoginWnd; }},
        {"MainFrame/login/captchawnd.cpp:CCaptchaWnd",
         [](QWidget *behind) { return new CCaptchaWnd(QStringLiteral("13800000001"), QStringLiteral("pw"), behind); }},
        {"MainFrame/login/retrpwdwnd.cpp:CRetrPwdWnd", [](QWidget *) { return new CRetrPwdWnd(nullptr); }},
        {"MainFrame/login/terminalbindwnd.cpp:CTerminalBindWnd",
         [](QWidget *behind) {
             return new CTerminalBindWnd(QStringLiteral("13800000002"), QStringLiteral("pw"), behind);
         }},
        {"Handover/handover.cpp:Handover",
         [](QWidget *) {
             static QTemporaryDir own;
             return new Handover({}, own.path());
         }},
    };
    return table;
}

// The update questions that veil the page: drawn over a copy of what lies behind.
const QStringList kVeiled{"MainFrame/update/newversionwnd.cpp:CNewVersionWnd",
                          "MainFrame/update/mainforceupwnd.cpp:MainForceUpWnd"};

// Cards whose shadow is their only edge: a line of the edge's colour round them.
QWidget *installQuestion(QWidget *behind)
{
    auto *ask = new CModalTipWnd(QStringLiteral("安装过程将关闭客户端，\n请确保做好数据保存"), 1, 0,
                                 QStringLiteral("changCorpWnd"), behind, QStringLiteral("立即安装"),
                                 QStringLiteral("稍后安装"));
    ask->setProperty(OpaqueWindows::kEdgeProperty, QColor(0xCF, 0xD4, 0xE5));
    return ask;
}

} // namespace

class TestMfOpaque : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyTranslucentClassHasARow();
    void behindShowsWhereNothingSolidIsDrawn_data();
    void behindShowsWhereNothingSolidIsDrawn();
    void veilCopiesWhatIsBehindNow_data();
    void veilCopiesWhatIsBehindNow();
    void edgeRoundTheCard_data();
    void edgeRoundTheCard();

private:
    OpaqueWindowCheck m_check;
};

void TestMfOpaque::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    if (QX11Info::isCompositingManagerRunning())
        QSKIP("a compositing manager runs: shadows are composited");
    OpaqueWindows::install();
    // Once on bare X, once under a window manager (TAVLO_TEST_WM).
    QCOMPARE(testwm::ready(), testwm::wanted());
    QVERIFY(m_check.showBackdrop());
}

void TestMfOpaque::everyTranslucentClassHasARow()
{
    const QStringList found = opaquecheck::translucentWindowClasses({"MainFrame", "Handover"});
    QVERIFY(!found.isEmpty());
    for (const QString &cls : found)
        QVERIFY2(windows().count(cls), qPrintable(cls + " asks for a translucent background and has no row"));
    for (const auto &row : windows())
        QVERIFY2(found.contains(row.first), qPrintable(row.first + " no longer asks for a translucent background"));
}

void TestMfOpaque::behindShowsWhereNothingSolidIsDrawn_data()
{
    QTest::addColumn<QString>("cls");
    for (const auto &row : windows())
        QTest::newRow(qPrintable(row.first.section(':', 1))) << row.first;
}

void TestMfOpaque::behindShowsWhereNothingSolidIsDrawn()
{
    QFETCH(QString, cls);
    // Deleted on every way out, so that no window of a failed row stays over the next.
    std::unique_ptr<QWidget> window(windows().at(cls)(m_check.backdrop()));
    QVERIFY(window);
    if (!window->isWindow())
        return;
    if (window->pos().isNull())
        window->move(300, 200);
    if (kVeiled.contains(cls)) {
        // A veiled window is drawn over a copy of the screen taken as it
        // shows: once the backdrop has painted over the rows before.
        const QRect r = window->geometry();
        QTRY_VERIFY([&] {
            const QImage shot = QGuiApplication::primaryScreen()
                                    ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (shot.pixel(x, y) != m_check.behind.rgb())
                        return false;
            return true;
        }());
    }
    window->show();
    if (cls.endsWith(":CBgShadowWnd")) {
        QVERIFY(!window->isVisible());
        return;
    }
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QString why = m_check.waitShownRight(window.get(), kVeiled.contains(cls));
    // What the screen shows, for a look by eye.
    const QRect r = testwm::onScreen(window.get());
    QDir().mkpath(tavloTestDir() + "/artifacts");
    QGuiApplication::primaryScreen()
        ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .save(tavloTestDir() + "/artifacts/mf_opaque_" + cls.section(':', 1) + (testwm::wanted() ? "_wm" : "") + ".png");
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestMfOpaque::veilCopiesWhatIsBehindNow_data()
{
    QTest::addColumn<int>("managerLateMs");
    QTest::newRow("at once") << 0;
    // The window manager reads the unmap of the window before only after the
    // question has begun to show, as on a loaded machine: the X server is
    // held for this client alone (a grab) until then.
    QTest::newRow("window manager late") << 150;
    // Late for most of the veil's wait: the program goes on meanwhile.
    QTest::newRow("window manager late a long while") << 700;
}

// A question that follows another at once (the install question after the
// update prompt): what it is drawn over is the page, not the picture the
// window before it left on the screen, inside the window manager's frame too.
void TestMfOpaque::veilCopiesWhatIsBehindNow()
{
    QFETCH(int, managerLateMs);
    const QRect r(500, 300, 380, 210);
    QWidget before;
    before.setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    QPalette palette = before.palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 30));
    before.setPalette(palette);
    before.setAutoFillBackground(true);
    before.setGeometry(r);
    before.show();
    QVERIFY(QTest::qWaitForWindowExposed(&before));
    QTRY_COMPARE(QGuiApplication::primaryScreen()->grabWindow(0, r.center().x(), r.center().y(), 1, 1).toImage().pixel(0, 0),
                 QColor(200, 30, 30).rgb());
    std::unique_ptr<QWidget> question(windows().at("MainFrame/update/mainforceupwnd.cpp:MainForceUpWnd")(m_check.backdrop()));
    question->move(r.topLeft());
    // Joined on every way out.
    struct Release {
        std::thread thread;
        ~Release()
        {
            if (thread.joinable())
                thread.join();
        }
    } release;
    if (managerLateMs) {
        xcb_connection_t *c = QX11Info::connection();
        xcb_grab_server(c);
        xcb_flush(c);
        release.thread = std::thread([c, managerLateMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(managerLateMs));
            xcb_ungrab_server(c);
            xcb_flush(c);
        });
    }
    QElapsedTimer held;
    held.start();
    before.hide();
    question->show();
    const qint64 showMs = held.elapsed();
    if (release.thread.joinable())
        release.thread.join();
    // The wait for the frame to go does not hold the program: showing the
    // question returns long before the window manager comes back.
    if (managerLateMs >= 500)
        QVERIFY2(showMs < managerLateMs / 2,
                 qPrintable(QStringLiteral("showing the question held the program %1 ms").arg(showMs)));
    QVERIFY(QTest::qWaitForWindowExposed(question.get()));
    const QString why = m_check.waitShownRight(question.get(), true);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestMfOpaque::edgeRoundTheCard_data()
{
    QTest::addColumn<QString>("cls");
    QTest::newRow("install question") << QString();
    QTest::newRow("before install") << "MainFrame/update/befinstipwnd.cpp:BefInsTipWnd";
    QTest::newRow("update manager") << "MainFrame/update/upctrlwnd.cpp:UpCtrlWnd";
}

// Without a compositor a white card over a page is set off by a line of its
// edge's colour right round what it draws solid, on every side: the first
// pixel that is not the backdrop, from each side along the middle lines.
void TestMfOpaque::edgeRoundTheCard()
{
    QFETCH(QString, cls);
    std::unique_ptr<QWidget> window(cls.isEmpty() ? installQuestion(m_check.backdrop())
                                                  : windows().at(cls)(m_check.backdrop()));
    window->move(300, 120);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QColor edge = window->property(OpaqueWindows::kEdgeProperty).value<QColor>();
    QVERIFY(edge.isValid());
    QVERIFY(!window->property(OpaqueWindows::kVeilProperty).toBool());
    const QString why = m_check.waitShownRight(window.get());
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const QRect r = testwm::onScreen(window.get());
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    const auto near = [](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) <= 3 && qAbs(qGreen(a) - qGreen(b)) <= 3 && qAbs(qBlue(a) - qBlue(b)) <= 3;
    };
    const QPoint mid(shot.width() / 2, shot.height() / 2);
    const struct {
        const char *side;
        QPoint from, step;
    } walks[] = {{"left", QPoint(0, mid.y()), QPoint(1, 0)},
                 {"right", QPoint(shot.width() - 1, mid.y()), QPoint(-1, 0)},
                 {"top", QPoint(mid.x(), 0), QPoint(0, 1)},
                 {"bottom", QPoint(mid.x(), shot.height() - 1), QPoint(0, -1)}};
    for (const auto &walk : walks) {
        QPoint p = walk.from;
        while (shot.rect().contains(p) && near(shot.pixel(p), m_check.behind.rgb()))
            p += walk.step;
        QVERIFY2(shot.rect().contains(p), walk.side);
        QVERIFY2(near(shot.pixel(p), edge.rgb()),
                 qPrintable(QStringLiteral("%1: first pixel of the window is %2, not the edge %3")
                                .arg(walk.side, QColor(shot.pixel(p)).name(), edge.name())));
    }
}

int main(int argc, char *argv[])
{
    std::unique_ptr<QTemporaryDir> home(mftest::isolateHome());
    QApplication app(argc, argv);
    // The sign-in window asks the service at once: nothing listens there.
    const QString nowhere = QStringLiteral("http://127.0.0.1:9");
    mftest::writeConfig({{"Login/ServUrl", nowhere},
                         {"Login/DcLogUrl", nowhere},
                         {"Login/OpenAuthUrl", nowhere},
                         {"Login/WsUrl", QStringLiteral("ws://127.0.0.1:9")}});
    TestMfOpaque test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mf_opaque.moc"
