// The launcher's questions under a window manager, opened as the user opens
// them, with the real pointer: the sign-out question of the title bar's menu
// (≡ → 退出) and "即将安装" once an application's update has downloaded, with
// the workbench and with the host's tab in front. Each gets the keyboard (it
// is the window manager's active window and has the X server's input focus)
// and Esc closes it.

#include "mainframetestsupport.h"

#include "befinstipwnd.h"
#include "keyboardwindows.h"
#include "modaltipwnd.h"
#include "placedwindows.h"
#include "syscenwnd.h"
#include "testskip.h"
#include "windowmanager.h"
#include "windowwalk.h"

#include <QAbstractButton>
#include <QTabWidget>
#include <QTimer>
#include <QX11Info>

#include <xcb/xcb.h>

using namespace mfwin;

namespace {

bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// A click of the real pointer at a point of the widget (its middle by
// default), in the X server's pixels.
bool click(const QWidget *w, QPoint at = QPoint(-1, -1))
{
    if (at == QPoint(-1, -1))
        at = w->rect().center();
    const QWidget *top = w->window();
    const QPoint p = windowwalk::rootPosition(xcb_window_t(top->winId()))
                     + w->mapTo(top, at) * top->devicePixelRatioF();
    return xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

// The X server's input focus lies in the window (or a child of it).
bool hasInputFocus(const QWidget *w)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_input_focus_reply_t *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t at = focus ? focus->focus : XCB_WINDOW_NONE;
    free(focus);
    for (int depth = 0; depth < 16 && at > XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
        if (at == xcb_window_t(w->winId()))
            return true;
        at = xcb_window_t(windowwalk::parentOf(at));
    }
    return false;
}

QWidget *shownQuestion()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if ((qobject_cast<CModalTipWnd *>(w) || qobject_cast<BefInsTipWnd *>(w)) && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

class TestMfKeyboardWalk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void questionTakesTheKeyboard_data();
    void questionTakesTheKeyboard();

private:
    CloudSimProcess m_sim;
    std::unique_ptr<Window> m_win;
};

void TestMfKeyboardWalk::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    QVERIFY(testwm::ready());
    // As the launcher has them (its main installs them).
    PlacedWindows::install();
    KeyboardWindows::install();
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
    signIn();
    m_win.reset(new Window);
    QVERIFY(m_win->open());
    QVERIFY(QTest::qWaitForWindowExposed(m_win->frame.get()));
}

void TestMfKeyboardWalk::cleanupTestCase()
{
    m_win.reset();
}

void TestMfKeyboardWalk::questionTakesTheKeyboard_data()
{
    QTest::addColumn<bool>("hostTab");
    QTest::addColumn<bool>("signOut");
    // The workbench first: the host's tab, once opened, stays in front.
    QTest::newRow("sign-out question, workbench") << false << true;
    QTest::newRow("install question, workbench") << false << false;
    QTest::newRow("sign-out question, host's tab") << true << true;
    QTest::newRow("install question, host's tab") << true << false;
}

void TestMfKeyboardWalk::questionTakesTheKeyboard()
{
    QFETCH(bool, hostTab);
    QFETCH(bool, signOut);
    MainFrame *frame = m_win->frame.get();
    auto *tabs = frame->findChild<QTabWidget *>(QStringLiteral("appTabWidget"));
    QVERIFY(tabs);
    // The user works in the main window: a click on its title bar.
    QWidget *title = frame->findChild<QWidget *>(QStringLiteral("titleFrame"));
    QVERIFY(title);
    QVERIFY(click(title, QPoint(title->width() / 3, title->height() / 2)));
    QTRY_COMPARE_WITH_TIMEOUT(testwm::activeWindow(), xcb_window_t(frame->winId()), 10000);
    if (hostTab && tabs->currentIndex() == 0) {
        CAppItemWnd *tile = m_win->tile(1);
        QVERIFY(tile && tile->isVisible());
        QVERIFY(click(tile));
        QTRY_VERIFY_WITH_TIMEOUT(tabs->currentIndex() != 0, 10000);
    }
    QCOMPARE(tabs->currentIndex() != 0, hostTab);

    // Looked at from inside the question's own loop, which ends as it closes.
    QString wrong = QStringLiteral("no question showed");
    bool escaped = false;
    QElapsedTimer clock;
    clock.start();
    // The window manager's time to hand the question the keyboard counts
    // from its showing: the menu's opening and the clicks before it take
    // seconds of their own on a loaded machine.
    QElapsedTimer shown;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget *question = shownQuestion();
        if (escaped || !question) {
            if (clock.elapsed() > 20000 && QApplication::activeModalWidget())
                QApplication::activeModalWidget()->close();
            return;
        }
        if (!shown.isValid())
            shown.start();
        const bool active = testwm::activeWindow() == xcb_window_t(question->winId());
        const bool focused = hasInputFocus(question);
        if (active && focused) {
            wrong.clear();
        } else if (shown.elapsed() < 10000) {
            return;
        } else {
            const QWidget *activeWidget = QWidget::find(WId(testwm::activeWindow()));
            wrong = QStringLiteral("%1 shown without the keyboard: the active window 0x%2 (%5), the question 0x%3, "
                                   "the input focus %4")
                        .arg(QLatin1String(question->metaObject()->className()))
                        .arg(testwm::activeWindow(), 0, 16)
                        .arg(question->winId(), 0, 16)
                        .arg(focused ? QStringLiteral("in it") : QStringLiteral("elsewhere"))
                        .arg(activeWidget ? QLatin1String(activeWidget->metaObject()->className())
                                          : QLatin1String("not ours"));
        }
        escaped = true;
        // Esc closes the question (declined) where it has the keyboard; a
        // question without it is closed here.
        if (wrong.isEmpty())
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        else
            question->close();
    });
    poll.start(20);
    if (signOut) {
        QAbstractButton *menu = frame->findChild<QAbstractButton *>(QStringLiteral("sysBtn"));
        QVERIFY(menu);
        QVERIFY(click(menu));
        CSysCenWnd *menuWindow = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((menuWindow = frame->findChild<CSysCenWnd *>()) && menuWindow->isVisible()
                                     && QTest::qWaitForWindowExposed(menuWindow),
                                 10000);
        // Where the window manager lets it stay (one may show it elsewhere
        // first).
        QTRY_VERIFY_WITH_TIMEOUT(!PlacedWindows::looking(menuWindow), 10000);
        auto *logout = menuWindow->findChild<QAbstractButton *>(QStringLiteral("logoutBtn"));
        QVERIFY(logout);
        QVERIFY(click(logout));
    } else {
        QTimer::singleShot(0, frame, [frame] {
            frame->slot_instRgtNw(1, QStringLiteral("智能监控"), QStringLiteral("3.2.2"), 0);
        });
    }
    QTRY_VERIFY_WITH_TIMEOUT(escaped, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!shownQuestion(), 10000);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // Declined: the session goes on.
    QVERIFY(frame->isVisible());
    QCOMPARE(m_win->restarts, 0);
}

QTEST_MAIN(TestMfKeyboardWalk)
#include "tst_mf_keyboardwalk.moc"
