// Where the sign-in's small windows open: the captcha window, the "登录提示"
// notices and the terminal binding ("验证身份") lie centred over the sign-in
// window, on a bare X server and, in a second run, under a window manager
// (TAVLO_TEST_WM=openbox), which places a window the program did not tie to
// another as it likes. Positions are read from the X server: what the user sees.
// And the sign-in window dragged by its title: the user's move, as through the
// window manager, which the program does not ask back.

#include "captchawnd.h"
#include "httpclient.h"
#include "loginwnd.h"
#include "mftestsupport.h"
#include "modalmsgwnd.h"
#include "placedwindows.h"
#include "terminalbindwnd.h"
#include "testskip.h"
#include "windowmanager.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QX11Info>

#include <memory>

namespace {

using testwm::onScreen;

// Centred over the window and tied to it (so that a window manager keeps it there).
bool centredOver(QWidget *box, QWidget *window)
{
    const QRect b = onScreen(box), w = onScreen(window);
    return b.isValid() && w.isValid() && (b.center() - w.center()).manhattanLength() <= 2
        && testwm::windowProperty(xcb_window_t(box->winId()), "WM_TRANSIENT_FOR") == xcb_window_t(window->winId());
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
    void centredOverTheSignIn_data();
    void centredOverTheSignIn();
    void dragIsTheUsersMove();
};

void TestMfPlacement::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    QCOMPARE(testwm::ready(), testwm::wanted());
    // The sign-in asks the service now and then: nothing listens there.
    const QString nowhere = QStringLiteral("http://127.0.0.1:9");
    mftest::writeConfig({{"Login/ServUrl", nowhere},
                         {"Login/DcLogUrl", nowhere},
                         {"Login/OpenAuthUrl", nowhere},
                         {"Login/WsUrl", QStringLiteral("ws://127.0.0.1:9")}});
}

void TestMfPlacement::centredOverTheSignIn_data()
{
    QTest::addColumn<QString>("box");
    for (const char *box : {"captcha", "upgrade notice", "binding question", "terminal binding"})
        QTest::newRow(box) << QString(box);
}

void TestMfPlacement::centredOverTheSignIn()
{
    QFETCH(QString, box);
    const bool managed = testwm::ready();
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

void TestMfPlacement::dragIsTheUsersMove()
{
    // As the launcher has it.
    PlacedWindows::install();
    CLoginWnd login;
    login.setLocVer("3.2.1.8");
    login.move(400, 200);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    QTRY_VERIFY_WITH_TIMEOUT(onScreen(&login).topLeft() == QPoint(400, 200) && !PlacedWindows::looking(&login), 20000);
    const QPoint press = login.findChild<QFrame *>("topFrm")->geometry().topLeft() + QPoint(12, 6);
    const auto send = [&login](QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, login.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(&login, &event);
    };
    send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    send(QEvent::MouseMove, press + QPoint(60, 40), Qt::LeftButton);
    // Not a place of the program's: a move the window manager makes now
    // stays, as after a move through the window manager.
    QVERIFY(!PlacedWindows::looking(&login));
    send(QEvent::MouseButtonRelease, press + QPoint(60, 40), Qt::NoButton);
    QTRY_COMPARE_WITH_TIMEOUT(onScreen(&login).topLeft(), QPoint(460, 240), 20000);
    QVERIFY(!PlacedWindows::looking(&login));
}

int main(int argc, char *argv[])
{
    std::unique_ptr<QTemporaryDir> home(mftest::isolateHome());
    QApplication app(argc, argv);
    TestMfPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mf_placement.moc"
