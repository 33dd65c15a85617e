// Where the sign-in's small windows open: the captcha window, the "登录提示"
// notices and the terminal binding ("验证身份") lie centred over the sign-in
// window, on a bare X server and under a window manager (openbox, started on
// the test's own server), which places a window the program did not tie to
// another as it likes. Positions are read from the X server: what the user sees.

#include "captchawnd.h"
#include "httpclient.h"
#include "loginwnd.h"
#include "mftestsupport.h"
#include "modalmsgwnd.h"
#include "terminalbindwnd.h"
#include "testskip.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>
#include <QX11Info>

#include <xcb/xcb.h>

#include <memory>

namespace {

xcb_atom_t atom(const char *name)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
    const xcb_atom_t out = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return out;
}

xcb_window_t windowProperty(xcb_window_t window, const char *name)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom(name), XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t out = XCB_WINDOW_NONE;
    if (reply && xcb_get_property_value_length(reply) == 4)
        out = *static_cast<xcb_window_t *>(xcb_get_property_value(reply));
    free(reply);
    return out;
}

// A window manager runs once the root names its check window and that window
// names itself (the window manager's own readiness sign).
bool windowManagerReady()
{
    const xcb_window_t check = windowProperty(QX11Info::appRootWindow(), "_NET_SUPPORTING_WM_CHECK");
    return check != XCB_WINDOW_NONE && windowProperty(check, "_NET_SUPPORTING_WM_CHECK") == check;
}

// The window's rectangle on the screen as the X server has it.
QRect onScreen(QWidget *w)
{
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t id = xcb_window_t(w->winId());
    xcb_translate_coordinates_reply_t *moved = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, QX11Info::appRootWindow(), 0, 0), nullptr);
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    QRect out;
    if (moved && geometry)
        out = QRect(moved->dst_x, moved->dst_y, geometry->width, geometry->height);
    free(moved);
    free(geometry);
    return out;
}

// Centred over the window and tied to it (so that a window manager keeps it there).
bool centredOver(QWidget *box, QWidget *window)
{
    const QRect b = onScreen(box), w = onScreen(window);
    return b.isValid() && w.isValid() && (b.center() - w.center()).manhattanLength() <= 2
        && windowProperty(xcb_window_t(box->winId()), "WM_TRANSIENT_FOR") == xcb_window_t(window->winId());
}

QString where(QWidget *box, QWidget *window)
{
    const QRect b = onScreen(box), w = onScreen(window);
    const auto text = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    return QStringLiteral("box at %1, sign-in window at %2 (Qt: %3)").arg(text(b), text(w), text(window->geometry()));
}

} // namespace

class TestMfPlacement : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void centredOverTheSignIn_data();
    void centredOverTheSignIn();

private:
    void startWindowManager();

    std::unique_ptr<QTemporaryDir> m_home;
    QProcess m_wm;
};

void TestMfPlacement::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    QVERIFY2(!windowManagerReady(), "the test's X server must start bare");
    // The sign-in asks the service now and then: nothing listens there.
    const QString nowhere = QStringLiteral("http://127.0.0.1:9");
    mftest::writeConfig({{"Login/ServUrl", nowhere},
                         {"Login/DcLogUrl", nowhere},
                         {"Login/OpenAuthUrl", nowhere},
                         {"Login/WsUrl", QStringLiteral("ws://127.0.0.1:9")}});
}

void TestMfPlacement::cleanupTestCase()
{
    if (m_wm.state() != QProcess::NotRunning) {
        m_wm.terminate();
        if (!m_wm.waitForFinished(5000))
            m_wm.kill();
        m_wm.waitForFinished(5000);
    }
}

void TestMfPlacement::startWindowManager()
{
    if (m_wm.state() == QProcess::Running)
        return;
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        TAVLO_SKIP_OR_FAIL("openbox is missing (scripts/install-deps)");
    m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_wm.start(openbox, {QStringLiteral("--sm-disable")});
    QVERIFY2(m_wm.waitForStarted(10000), qPrintable(m_wm.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(windowManagerReady(), 15000);
}

void TestMfPlacement::centredOverTheSignIn_data()
{
    QTest::addColumn<bool>("managed");
    QTest::addColumn<QString>("box");
    for (bool managed : {false, true}) {
        const char *x = managed ? "openbox" : "bare X";
        for (const char *box : {"captcha", "upgrade notice", "binding question", "terminal binding"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(x, box))) << managed << QString(box);
    }
}

void TestMfPlacement::centredOverTheSignIn()
{
    QFETCH(bool, managed);
    QFETCH(QString, box);
    if (managed)
        startWindowManager();
    CLoginWnd login;
    login.setLocVer("3.2.1.8");
    // Off the corner, where a window placed nowhere would not be by chance;
    // under the window manager placed as the launcher does: not at all.
    if (!managed)
        login.move(520, 260);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    // A window manager may place the sign-in window where it likes: the
    // boxes follow it wherever it is.
    if (!managed)
        QTRY_COMPARE(onScreen(&login).topLeft(), QPoint(520, 260));
    login.findChild<QComboBox *>("usernamecombo")->setEditText("13800000001");
    login.findChild<QLineEdit *>("passwd_edit")->setText("pw");
    CHttpClient *client = CHttpClient::getInstance();

    if (box == "captcha") {
        emit client->sigGetLoginResponse(QStringLiteral("请输入验证码"), 1005);
        QTRY_VERIFY(login.findChild<CCaptchaWnd *>());
        CCaptchaWnd *captcha = login.findChild<CCaptchaWnd *>();
        QVERIFY(QTest::qWaitForWindowExposed(captcha));
        QTRY_VERIFY2(centredOver(captcha, &login), qPrintable(where(captcha, &login)));
    } else if (box == "upgrade notice") {
        emit client->sigGetLoginResponse(QStringLiteral("账户体系已全面升级"), 1);
        QTRY_VERIFY(login.findChild<CModalMsgWnd *>());
        CModalMsgWnd *notice = login.findChild<CModalMsgWnd *>();
        QVERIFY(QTest::qWaitForWindowExposed(notice));
        QTRY_VERIFY2(centredOver(notice, &login), qPrintable(where(notice, &login)));
        notice->close();
    } else {
        // The question runs its own loop: looked at and answered from inside it.
        bool placed = false;
        QString seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &poll, [&] {
            CModalMsgWnd *question = login.findChild<CModalMsgWnd *>();
            if (!question || !question->isVisible() || !question->windowHandle()->isExposed())
                return;
            placed = centredOver(question, &login);
            seen = where(question, &login);
            if (placed || box == "terminal binding") {
                poll.stop();
                question->findChild<QPushButton *>("okbtn")->click();
            }
        });
        poll.start(20);
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, &giveUp, [&] {
            poll.stop();
            if (CModalMsgWnd *question = login.findChild<CModalMsgWnd *>())
                question->close();
        });
        giveUp.start(5000);
        emit client->sigGetLoginResponse(QStringLiteral("需要验证身份"), 1006);
        poll.stop();
        if (box == "binding question") {
            QVERIFY2(placed, qPrintable(seen));
        } else {
            QTRY_VERIFY(login.findChild<CTerminalBindWnd *>());
            CTerminalBindWnd *binding = login.findChild<CTerminalBindWnd *>();
            QVERIFY(QTest::qWaitForWindowExposed(binding));
            QTRY_VERIFY2(centredOver(binding, &login), qPrintable(where(binding, &login)));
        }
    }
}

int main(int argc, char *argv[])
{
    std::unique_ptr<QTemporaryDir> home(mftest::isolateHome());
    QApplication app(argc, argv);
    TestMfPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mf_placement.moc"
