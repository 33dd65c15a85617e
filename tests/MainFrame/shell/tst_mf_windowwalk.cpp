// The launcher's windows of their own under a window manager, after its main
// window was moved (where the window manager lets a program move it): each
// opens where its owner places it, read from the X server, and shows above
// the main window in the window manager's stacking.
// Every window class of the launcher's sources needs a row.

#include "mainframetestsupport.h"

#include "befinstipwnd.h"
#include "bgshadowwnd.h"
#include "captchawnd.h"
#include "corpwnd.h"
#include "curverwnd.h"
#include "forceexit.h"
#include "httpclient.h"
#include "loginwnd.h"
#include "mainforceupwnd.h"
#include "modalmsgwnd.h"
#include "modaltipwnd.h"
#include "newversionwnd.h"
#include "opaquewindows.h"
#include "placedwindows.h"
#include "pushedmsgwnd.h"
#include "retrpwdwnd.h"
#include "syscenwnd.h"
#include "terminalbindwnd.h"
#include "testskip.h"
#include "upctrlwnd.h"
#include "waited.h"
#include "webwnd.h"
#include "windowmanager.h"
#include "windowwalk.h"

#include <QAbstractButton>
#include <QCursor>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QX11Info>

#include <functional>
#include <map>

using namespace mfwin;

namespace {

// Where the main window is moved before the walk: away from where the
// window manager first put it.
const QPoint kMainAt(120, 90);

// How a window stacks against the main window.
enum class Stacking {
    KeptAbove, // above it, also once the main window was clicked
    AboveWhenShown, // a window of its own: above it when it opens; a click brings the main window up
    RightUnder, // the main window's shade: right under it
    Replaces, // shown while the main window is hidden: nothing to stack against
};

struct Shown
{
    QWidget *window = nullptr;
    QRect expected; // where its owner places it, on the screen; without a size, its own
    std::function<void()> after; // sets back what the row changed
    Stacking stacking = Stacking::KeptAbove;
    bool closesItself = false; // its owner closes it: the walk leaves it open
    QWidget *owner = nullptr; // the window it stacks against, when not the main window
    // A window run in a loop of its own: run opens it and returns once it
    // closed; the fields above come from find, asked until the window shows.
    std::function<void()> run;
    std::function<Shown()> find;
};

using Show = std::function<Shown(MainFrame *frame)>;

// The shown top-level window of that class, or null.
template <class W>
W *shownWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = dynamic_cast<W *>(w); window && window->isVisible())
            return window;
    return nullptr;
}

// Centred on its owner's window: its top-left at the owner's plus half the
// difference of the two sizes.
QRect centredOn(const QWidget *owner, const QWidget *window)
{
    const QPoint half((owner->width() - window->width()) / 2, (owner->height() - window->height()) / 2);
    return QRect(windowwalk::screenPos(owner) + half, window->size());
}

// The window manager has taken the shown window into its stacking list.
bool managed(QWidget *window)
{
    return window->isVisible() && testwm::stacking().contains(xcb_window_t(window->winId()));
}

// The main window at the walk's place on the X server, and the program has
// heard so: a window that opens over it is placed by the program's idea of
// where it lies, which lags the X server while the window manager's answers
// to a move (Qt's own ask, then the one that keeps a frameless window's
// inside at its place) are still on their way.
bool atMainPlace(MainFrame *frame)
{
    return windowwalk::screenPos(frame) == kMainAt && frame->geometry().topLeft() == kMainAt
        && !PlacedWindows::looking(frame);
}

// The main window back as it was before a row hid it, at the walk's place
// (a tiling window manager's: in its tile).
void showMainAgain(MainFrame *frame)
{
    frame->show();
    if (testwm::tiles()) {
        TAVLO_WAITED(QTest::qWaitFor([frame] { return managed(frame); }));
        return;
    }
    frame->move(kMainAt);
    TAVLO_WAITED(QTest::qWaitFor([frame] { return managed(frame) && atMainPlace(frame); }));
}

// Over the main window, of its size.
QRect overMain(const MainFrame *frame)
{
    return QRect(windowwalk::screenPos(frame), frame->size());
}

// The sign-in window of the walk, shown as the launcher shows it before its
// main window exists (the main window hidden meanwhile).
QPointer<CLoginWnd> g_signIn;

CLoginWnd *shownSignIn(MainFrame *frame)
{
    frame->hide();
    if (!g_signIn) {
        g_signIn = new CLoginWnd(nullptr);
        g_signIn->setLocVer(frame->localVersion());
    }
    g_signIn->show();
    TAVLO_WAITED(QTest::qWaitForWindowExposed(g_signIn));
    TAVLO_WAITED(QTest::qWaitFor([] { return managed(g_signIn); }));
    return g_signIn;
}

// The sign-in window hidden, the main window back.
void signInDone(MainFrame *frame)
{
    g_signIn->hide();
    showMainAgain(frame);
}

// A window over the sign-in window: found there, centred on it, kept above it.
template <class W>
Shown overSignIn(CLoginWnd *login, MainFrame *frame)
{
    W *window = nullptr;
    // One not found leaves the row's window empty, which its verdict names.
    (void)QTest::qWaitFor([&] {
        for (W *w : login->findChildren<W *>())
            if (w->isVisible())
                window = w;
        return window != nullptr;
    });
    Shown shown{window, window ? centredOn(login, window) : QRect(), [frame] { signInDone(frame); }};
    shown.owner = login;
    return shown;
}

// A row of a window run in a loop of its own.
template <class W>
Shown running(std::function<void()> run, std::function<QRect(W *)> expected)
{
    Shown shown;
    shown.run = std::move(run);
    shown.find = [expected] {
        W *window = shownWindow<W>();
        Shown found;
        if (window)
            found = Shown{window, expected(window)};
        return found;
    };
    return shown;
}

const std::map<QString, Show> &rows()
{
    static const std::map<QString, Show> table = {
        // At the bottom right of the primary screen, above the main window
        // also when that fills the screen (a window manager may lift such a
        // window into the layer of full-screen windows).
        {"MainFrame/appcentre/pushedmsgwnd.cpp:CPushedMsgWnd",
         [](MainFrame *frame) {
             const QRect was = frame->geometry();
             frame->setGeometry(QGuiApplication::primaryScreen()->geometry());
             // As far as the window manager lets it: a tiling one keeps its
             // tile, one that frames it all the same its title bar, a scaled
             // screen's manager its work area; the card's place is the same.
             (void)QTest::qWaitFor(
                 [frame] { return testwm::onScreen(frame) == QGuiApplication::primaryScreen()->geometry(); });
             AlarmInfo alarm;
             alarm.id = 101;
             alarm.alarmType = QStringLiteral("移动侦测");
             alarm.deviceSerial = QStringLiteral("F31640037");
             alarm.deviceName = QStringLiteral("前台");
             alarm.alarmTime = QStringLiteral("2026-12-17 09:00:00");
             frame->slot_getAlarmMsg(QVariant::fromValue(alarm));
             CPushedMsgWnd *card = frame->pushedMsgWnd();
             const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
             return Shown{card,
                          QRect(area.bottomRight() - QPoint(card->width(), card->height()) + QPoint(1, 1), card->size()),
                          [frame, was] {
                              // mutter takes a frameless window of the screen's size for
                              // a full-screen one, and keeps it so until asked back.
                              if (frame->windowState() & Qt::WindowFullScreen) {
                                  frame->showNormal();
                                  TAVLO_WAITED(QTest::qWaitFor(
                                      [frame] { return !(frame->windowState() & Qt::WindowFullScreen); }));
                              }
                              frame->move(was.topLeft());
                              frame->resize(was.size());
                              if (!testwm::tiles())
                                  TAVLO_WAITED(QTest::qWaitFor(
                                      [frame, was] { return atMainPlace(frame) && frame->size() == was.size(); }));
                          }};
         }},
        // Below and left of the pointer that pressed the settings button.
        {"MainFrame/shell/syscenwnd.cpp:CSysCenWnd",
         [](MainFrame *frame) {
             auto *button = frame->findChild<QAbstractButton *>(QStringLiteral("sysBtn"));
             const QPoint at = windowwalk::screenPos(button, button->rect().center());
             QCursor::setPos(at);
             TAVLO_WAITED(QTest::qWaitFor([at] { return QCursor::pos() == at; }));
             button->click();
             return Shown{frame->findChild<CSysCenWnd *>(), QRect(at + QPoint(-60, 20), QSize())};
         }},
        // Below the company's name.
        {"MainFrame/appcentre/corpwnd.cpp:CCorpWnd",
         [](MainFrame *frame) {
             frame->findChild<QAbstractButton *>(QStringLiteral("corpBtn"))->click();
             auto *chooser = frame->findChild<CCorpWnd *>();
             const QWidget *name = frame->findChild<QWidget *>(QStringLiteral("corpNameLabel"));
             return Shown{chooser, QRect(windowwalk::screenPos(name, QPoint(0, name->height())), QSize())};
         }},
        // A web application's window of its own, over the whole work area.
        {"MainFrame/appcentre/webwnd.cpp:WebWnd",
         [](MainFrame *frame) {
             frame->OpenBannerBrowseTab(CHttpClient::getInstance()->GetServerUrl() + QStringLiteral("/banner-page"));
             WebWnd *web = frame->webWindows().isEmpty() ? nullptr : frame->webWindows().last();
             return Shown{web, QGuiApplication::primaryScreen()->availableGeometry(), {}, Stacking::AboveWhenShown};
         }},
        // The sign-in window, before the main window exists: centred on the screen.
        {"MainFrame/login/loginwnd.cpp:CLoginWnd",
         [](MainFrame *frame) {
             CLoginWnd *login = shownSignIn(frame);
             const QRect area = login->screen()->availableGeometry();
             return Shown{login,
                          QRect(area.topLeft()
                                    + QPoint((area.width() - login->width()) / 2, (area.height() - login->height()) / 2),
                                login->size()),
                          [frame] { signInDone(frame); },
                          Stacking::Replaces,
                          true};
         }},
        // The account asked for a captcha.
        {"MainFrame/login/captchawnd.cpp:CCaptchaWnd",
         [](MainFrame *frame) {
             CLoginWnd *login = shownSignIn(frame);
             emit CHttpClient::getInstance()->sigGetLoginResponse(QStringLiteral("请输入验证码"), 1005);
             return overSignIn<CCaptchaWnd>(login, frame);
         }},
        // The account's upgrade notice.
        {"MainFrame/shell/modalmsgwnd.cpp:CModalMsgWnd",
         [](MainFrame *frame) {
             CLoginWnd *login = shownSignIn(frame);
             emit CHttpClient::getInstance()->sigGetLoginResponse(QString(), 1);
             return overSignIn<CModalMsgWnd>(login, frame);
         }},
        // The password reset of the sign-in window.
        {"MainFrame/login/retrpwdwnd.cpp:CRetrPwdWnd",
         [](MainFrame *frame) {
             CLoginWnd *login = shownSignIn(frame);
             login->findChild<QAbstractButton *>(QStringLiteral("forgetPasswdBtn"))->click();
             return overSignIn<CRetrPwdWnd>(login, frame);
         }},
        // Terminal binding, once its question was answered with its button.
        {"MainFrame/login/terminalbindwnd.cpp:CTerminalBindWnd",
         [](MainFrame *frame) {
             CLoginWnd *login = shownSignIn(frame);
             QTimer answer;
             QObject::connect(&answer, &QTimer::timeout, [login] {
                 for (CModalMsgWnd *question : login->findChildren<CModalMsgWnd *>())
                     if (question->isVisible())
                         question->findChild<QAbstractButton *>(QStringLiteral("okbtn"))->click();
             });
             answer.start(20);
             emit CHttpClient::getInstance()->sigGetLoginResponse(QString(), 1006);
             return overSignIn<CTerminalBindWnd>(login, frame);
         }},
        // Ten pixels around the main window, right under it; only where
        // translucent windows are composited (here as if they were).
        {"MainFrame/shell/bgshadowwnd.cpp:CBgShadowWnd",
         [](MainFrame *frame) {
             OpaqueWindows::setCompositedOverride(1);
             frame->showBkShadAndChgPos();
             return Shown{frame->findChild<CBgShadowWnd *>(),
                          overMain(frame).adjusted(-10, -10, 10, 10),
                          [] { OpaqueWindows::setCompositedOverride(-1); },
                          Stacking::RightUnder,
                          true};
         }},
        // Sign-in lost in one of several applications: the notice over the
        // main window while that application ends.
        {"MainFrame/shell/forceexit.cpp:ForceExit",
         [](MainFrame *frame) {
             // With one application only, the launcher goes back to sign-in instead.
             // Until the second application is listed; one only is the case below.
             (void)QTest::qWaitFor([frame] { return frame->appItems().size() > 1; });
             if (frame->appItems().size() == 1)
                 return Shown();
             Shown shown = running<ForceExit>([frame] { frame->ExitToLoginWnd(QString(), 1003); },
                                              [frame](ForceExit *notice) { return centredOn(frame, notice); });
             shown.closesItself = true;
             return shown;
         }},
        // The log-out question of the title bar's menu.
        {"MainFrame/shell/modaltipwnd.cpp:CModalTipWnd",
         [](MainFrame *frame) {
             auto *logout = frame->findChild<CSysCenWnd *>()->findChild<QAbstractButton *>(QStringLiteral("logoutBtn"));
             return running<CModalTipWnd>([logout] { logout->click(); },
                                          [frame](CModalTipWnd *ask) { return centredOn(frame, ask); });
         }},
        // An application's update downloaded while it runs: install now?
        {"MainFrame/update/befinstipwnd.cpp:BefInsTipWnd",
         [](MainFrame *frame) {
             TAVLO_WAITED(QTest::qWaitFor([frame] { return frame->startedApps().contains(1); }, 20000));
             return running<BefInsTipWnd>(
                 [frame] {
                     if (frame->startedApps().contains(1))
                         frame->slot_instRgtNw(1, QStringLiteral("智能监控"), QStringLiteral("3.2.2"), 0);
                 },
                 [frame](BefInsTipWnd *box) { return centredOn(frame, box); });
         }},
        // The about window of the title bar's menu, over the main window.
        {"MainFrame/update/curverwnd.cpp:CCurVerWnd",
         [](MainFrame *frame) {
             auto *about = frame->findChild<CSysCenWnd *>()->findChild<QAbstractButton *>(QStringLiteral("tipBtn"));
             return running<CCurVerWnd>([about] { about->click(); },
                                        [frame](CCurVerWnd *) { return overMain(frame); });
         }},
        // A new version of the launcher offered, over the main window.
        {"MainFrame/update/newversionwnd.cpp:CNewVersionWnd",
         [](MainFrame *frame) {
             return running<CNewVersionWnd>(
                 [frame] {
                     int forced = 0;
                     versionInfo offer;
                     offer.strVerCode = QStringLiteral("3.2.2.0");
                     offer.strUpContent = QStringLiteral("修复若干问题");
                     offer.nFileSize = 2048;
                     frame->showNewVerWnd({offer}, {}, frame, &forced, QString(), 0);
                 },
                 [frame](CNewVersionWnd *) { return overMain(frame); });
         }},
        // A forced update of the launcher downloading: in place of the main
        // window, centred where it was.
        {"MainFrame/update/mainforceupwnd.cpp:MainForceUpWnd",
         [](MainFrame *frame) {
             versionInfo forced;
             forced.strVerCode = QStringLiteral("3.3.0.0");
             forced.strPackageUrl = CHttpClient::getInstance()->GetServerUrl() + QStringLiteral("/no-such-package");
             forced.nForceUpd = 1;
             forced.nFileSize = 2048;
             QTimer::singleShot(0, frame, [frame, forced] {
                 if (MainForceUpWnd *wnd = frame->forceUpWnd(); wnd && wnd->isVisible())
                     return;
                 // The forced offer, taken as its button takes it.
                 if (auto *prompt = shownWindow<CNewVersionWnd>())
                     prompt->findChild<QAbstractButton *>(QStringLiteral("updateBtn"))->click();
             });
             const QRect was = overMain(frame);
             int isForced = 0;
             frame->showNewVerWnd({forced}, {}, frame, &isForced, QString(), 0);
             MainForceUpWnd *wnd = frame->forceUpWnd();
             QRect expected;
             if (wnd)
                 expected = QRect(was.topLeft() + QPoint((was.width() - wnd->width()) / 2,
                                                         (was.height() - wnd->height()) / 2),
                                  wnd->size());
             return Shown{wnd, expected, [frame] { showMainAgain(frame); }, Stacking::Replaces};
         }},
        // The update manager along the main window's right edge, below its
        // tab bar, down to the main window's bottom.
        {"MainFrame/update/upctrlwnd.cpp:UpCtrlWnd",
         [](MainFrame *frame) {
             frame->slot_showUpCtrlWnd();
             const int top = frame->findChild<QWidget *>(QStringLiteral("titleFrame"))->height()
                             + frame->findChild<QTabWidget *>(QStringLiteral("appTabWidget"))->tabBar()->height();
             const QRect main = overMain(frame);
             return Shown{frame->upCtrlWnd(),
                          QRect(main.right() + 1 - 392, main.top() + top - 8, 400, main.height() - top + 8)};
         }},
    };
    return table;
}

// Windows this walk does not show yet, with what showing them needs; each
// still needs an entry here, so that a new window class cannot slip through.
const std::map<QString, const char *> &notWalked()
{
    static const std::map<QString, const char *> table = {
        {"MainFrame/shell/mainframe.cpp:MainFrame", "the main window itself, the owner of the walk"},
    };
    return table;
}

} // namespace

class TestMfWindowWalk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyWindowClassHasARow();
    void placedByItsOwnerAboveTheMainWindow_data();
    void placedByItsOwnerAboveTheMainWindow();

private:
    CloudSimProcess m_sim;
    std::unique_ptr<Window> m_win;
};

void TestMfWindowWalk::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    QVERIFY(testwm::ready());
    // As the launcher has it (its application installs it).
    PlacedWindows::install();
    QVERIFY2(prepareFolder(m_sim), qPrintable(m_sim.errorString()));
    signIn();
    m_win.reset(new Window);
    QVERIFY(m_win->open(false));
    MainFrame *frame = m_win->frame.get();
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    // A tiling window manager keeps the main window in its tile.
    if (testwm::tiles())
        return;
    QVERIFY(windowwalk::screenPos(frame) != kMainAt);
    frame->move(kMainAt);
    QVERIFY(QTest::qWaitFor([frame] { return atMainPlace(frame); }));
}

void TestMfWindowWalk::cleanupTestCase()
{
    delete g_signIn;
    m_win.reset();
}

void TestMfWindowWalk::everyWindowClassHasARow()
{
    const QStringList found = windowwalk::windowClasses({"MainFrame"});
    QVERIFY(!found.isEmpty());
    const QString gaps = windowwalk::tableGaps(found, rows(), notWalked());
    QVERIFY2(gaps.isEmpty(), qPrintable(gaps));
}

void TestMfWindowWalk::placedByItsOwnerAboveTheMainWindow_data()
{
    QTest::addColumn<QString>("cls");
    for (const auto &row : rows())
        QTest::newRow(qPrintable(row.first.section(':', 1))) << row.first;
}

// The root's child that holds the window (the window manager's frame round
// it, or itself).
static xcb_window_t topAncestor(xcb_window_t w)
{
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    for (xcb_window_t parent = xcb_window_t(windowwalk::parentOf(w)); parent && parent != root;
         parent = xcb_window_t(windowwalk::parentOf(w)))
        w = parent;
    return w;
}

// Whether the shade's window lies right under the main window's in the
// stacking of the root's children (or the other way round).
static bool rightUnder(QWidget *shade, QWidget *mainWindow)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_query_tree_reply_t *tree
        = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(QX11Info::appRootWindow())), nullptr);
    if (!tree)
        return false;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    const xcb_window_t mine = topAncestor(xcb_window_t(shade->winId()));
    const xcb_window_t main = topAncestor(xcb_window_t(mainWindow->winId()));
    bool out = false;
    for (int i = 0; i + 1 < n; ++i)
        out = out || (children[i] == mine && children[i + 1] == main);
    free(tree);
    return out;
}

// Empty when the shown window lies where expected and stacks against the
// main window as its kind does; else what is wrong.
static QString judged(Shown shown, MainFrame *frame)
{
    if (shown.stacking == Stacking::KeptAbove)
        return windowwalk::placeAndStacking(shown.window, shown.expected, shown.owner ? shown.owner : frame);
    QWidget *window = shown.window;
    if (shown.expected.size().isEmpty())
        shown.expected.setSize(window->size());
    QRect at;
    QStringList wrong;
    // The X server's pixels are the screen's scale times Qt's.
    const QRect placed = windowwalk::serverPixels(shown.expected, window);
    if (!QTest::qWaitFor([&] { return (at = testwm::onScreen(window)) == placed; }, 3000))
        wrong << QStringLiteral("at %1,%2 %3x%4 on the screen, placed at %5,%6 %7x%8")
                     .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                     .arg(placed.x()).arg(placed.y())
                     .arg(placed.width()).arg(placed.height());
    if (shown.stacking == Stacking::AboveWhenShown) {
        const QString above = windowwalk::stackedAbove(window, frame);
        if (!above.isEmpty())
            wrong << above;
    } else if (shown.stacking == Stacking::RightUnder) {
        // Out of the window manager's list: the X server's order of the
        // root's children, where the main window lies inside its frame. Or
        // right above it under mutter, which keeps a transient above its
        // parent and may move it there after the shade's one restack of its
        // own, at its showing as after a click (its rings lie outside the
        // window, its middle is clear).
        const bool aboveToo = testwm::name() == QLatin1String("mutter");
        if (!QTest::qWaitFor([&] { return rightUnder(window, frame) || (aboveToo && rightUnder(frame, window)); },
                             3000))
            wrong << QStringLiteral("not right under the main window's frame in the X server's stacking");
        // Still there once a click raised the main window.
        frame->activateWindow();
        frame->raise();
        QTest::qWait(300);
        if (wrong.isEmpty() && !QTest::qWaitFor([&] {
                return rightUnder(window, frame) || (aboveToo && rightUnder(frame, window));
            }, 3000))
            wrong << QStringLiteral("not right under the main window once it was clicked");
    }
    qInfo("%s at %d,%d %dx%d, expected %d,%d %dx%d", window->metaObject()->className(), at.x(), at.y(),
          at.width(), at.height(), placed.x(), placed.y(), placed.width(), placed.height());
    return wrong.join(QStringLiteral("; "));
}

void TestMfWindowWalk::placedByItsOwnerAboveTheMainWindow()
{
    QFETCH(QString, cls);
    MainFrame *frame = m_win->frame.get();
    const Shown row = rows().at(cls)(frame);
    QString why = QStringLiteral("the window did not show");
    Shown shown = row;
    const auto check = [&] {
        if (!shown.window || !shown.window->isVisible())
            return;
        if (!QTest::qWaitForWindowExposed(shown.window))
            return;
        why = judged(shown, frame);
        if (!shown.closesItself && !row.closesItself)
            shown.window->close();
    };
    if (row.run) {
        // Checked from inside the window's own loop, which ends once it closed.
        bool checked = false;
        QTimer poll;
        QElapsedTimer clock;
        clock.start();
        connect(&poll, &QTimer::timeout, this, [&] {
            shown = row.find();
            if (shown.window && shown.window->isVisible()) {
                poll.stop();
                check();
                checked = true;
            } else if (clock.elapsed() > 10000 && QApplication::activeModalWidget()) {
                QApplication::activeModalWidget()->close();
            }
        });
        poll.start(20);
        row.run();
        TAVLO_WAITED(QTest::qWaitFor([&] { return checked; }, 5000));
    } else {
        check();
    }
    if (row.after)
        row.after();
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

QTEST_MAIN(TestMfWindowWalk)
#include "tst_mf_windowwalk.moc"
