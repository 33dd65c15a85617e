// Which window of ours gets the keyboard as it opens, under the window
// manager the run gives (TAVLO_TEST_WM), with the real pointer and keyboard
// (xdotool): one the user opened with a click gets the keys (Esc closes
// it); one that opens while the user types in another program leaves the
// keys there and asks for attention. The other program is a window on a
// connection of the test's own, which counts the keys it gets.

#include "keyboardwindows.h"
#include "placedwindows.h"
#include "testskip.h"
#include "windowmanager.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

const int kSettle = 10000;

// xdotool run beside the event loop (the program goes on reading its events
// as the user acts).
bool xdotool(const QStringList &args)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForStarted(kSettle))
        return false;
    if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, kSettle))
        return false;
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool clickAt(const QPoint &serverPoint)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(serverPoint.x()), QString::number(serverPoint.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

QPoint serverCentre(const QWidget *w)
{
    const QRect r = testwm::onScreen(xcb_window_t(w->window()->winId()));
    const QPoint local = w->mapTo(w->window(), w->rect().center()) * w->window()->devicePixelRatioF();
    return r.topLeft() + local;
}

// Another program's window, a normal one that takes the keyboard, on a
// connection of its own; it counts the keys pressed in it.
class OtherProgram
{
public:
    explicit OtherProgram(const QRect &place)
    {
        m_c = xcb_connect(nullptr, nullptr);
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_id = xcb_generate_id(m_c);
        const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_id, screen->root, int16_t(place.x()), int16_t(place.y()),
                          uint16_t(place.width()), uint16_t(place.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        // WM_HINTS: it takes the keyboard (input hint).
        const uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        const char name[] = "other program";
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof(name) - 1,
                            name);
        xcb_map_window(m_c, m_id);
        xcb_flush(m_c);
    }
    ~OtherProgram() { xcb_disconnect(m_c); }
    xcb_window_t id() const { return m_id; }
    int keys()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
                ++m_keys;
            free(event);
        }
        return m_keys;
    }

private:
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_id = XCB_WINDOW_NONE;
    int m_keys = 0;
};

// The keys a window of ours got.
class KeyCount : public QObject
{
public:
    int keys = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++keys;
        return false;
    }
};

bool asksForAttention(const QWidget *window)
{
    if (testwm::atomNames(xcb_window_t(window->winId()), "_NET_WM_STATE")
            .contains(QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION")))
        return true;
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window->winId()), XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9),
        nullptr);
    const bool urgent = reply && xcb_get_property_value_length(reply) >= 4
        && (*static_cast<const uint32_t *>(xcb_get_property_value(reply)) & 256);
    free(reply);
    return urgent;
}

} // namespace

class TestKeyboardWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void typingInAnotherProgramNotInterrupted_data();
    void typingInAnotherProgramNotInterrupted();
    void questionOpenedByAClickGetsEsc();

private:
    // The main window made the active one by the user's click on it.
    bool mainWindowClicked();

    std::unique_ptr<QWidget> m_main;
    QPushButton *m_button = nullptr;
};

void TestKeyboardWindows::initTestCase()
{
    if (!QX11Info::isPlatformX11())
        TAVLO_SKIP_OR_FAIL("needs an X server (xvfb-run)");
    QVERIFY(testwm::ready());
    if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0)
        TAVLO_SKIP_OR_FAIL("needs xdotool (scripts/install-deps)");
}

void TestKeyboardWindows::init()
{
    m_main.reset(new QWidget(nullptr, Qt::Window));
    m_main->setWindowTitle(QStringLiteral("main"));
    m_main->setGeometry(QRect(QPoint(100, 120), QSize(500, 350)));
    m_button = new QPushButton(QStringLiteral("open"), m_main.get());
    m_button->setGeometry(150, 150, 200, 50);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!PlacedWindows::looking(m_main.get()), kSettle);
}

void TestKeyboardWindows::cleanup()
{
    m_main.reset();
    QTest::qWait(200);
}

bool TestKeyboardWindows::mainWindowClicked()
{
    const xcb_window_t main = xcb_window_t(m_main->winId());
    return clickAt(serverCentre(m_main.get()) - QPoint(0, 120))
        && QTest::qWaitFor([main] { return testwm::activeWindow() == main; }, kSettle);
}

void TestKeyboardWindows::typingInAnotherProgramNotInterrupted_data()
{
    QTest::addColumn<int>("afterMs");
    QTest::newRow("400 ms after the click") << 400;
    QTest::newRow("600 ms after the click") << 600;
    QTest::newRow("900 ms after the click") << 900;
}

// The user clicks our window, then another program's and types there; a
// dialog of ours opens a moment after the first click: every key stays in
// the other program, and the dialog asks for attention.
void TestKeyboardWindows::typingInAnotherProgramNotInterrupted()
{
    QFETCH(int, afterMs);
    OtherProgram other(QRect(700, 150, 400, 300));
    QTRY_VERIFY_WITH_TIMEOUT(testwm::rootWindowList("_NET_CLIENT_LIST").contains(other.id()), kSettle);
    QTest::qWait(200);
    QVERIFY(mainWindowClicked());

    QDialog dialog(m_main.get());
    dialog.setWindowTitle(QStringLiteral("question"));
    dialog.resize(300, 120);
    KeyCount ours;
    dialog.installEventFilter(&ours);
    QElapsedTimer clock;
    QTimer opens;
    opens.setSingleShot(true);
    connect(&opens, &QTimer::timeout, &dialog, [&dialog] { dialog.show(); });
    // The user's click in our window, then in the other program's.
    QVERIFY(clickAt(serverCentre(m_button)));
    clock.start();
    opens.start(afterMs);
    QVERIFY(clickAt(testwm::onScreen(other.id()).center()));
    QTRY_COMPARE_WITH_TIMEOUT(testwm::activeWindow(), other.id(), kSettle);
    QVERIFY2(clock.elapsed() < afterMs, qPrintable(QStringLiteral("the other program active only after %1 ms")
                                                        .arg(clock.elapsed())));
    // Typing there while the dialog opens, and right after.
    const QString before = QStringLiteral("abcdefgh");
    const QString after = QStringLiteral("ijklmnop");
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), before}));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isVisible(), kSettle);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), after}));
    QTRY_COMPARE_WITH_TIMEOUT(other.keys(), before.size() + after.size(), kSettle);
    QCOMPARE(ours.keys, 0);
    QCOMPARE(testwm::activeWindow(), other.id());
    QTRY_VERIFY_WITH_TIMEOUT(asksForAttention(&dialog), kSettle);
}

// A question opened by the user's click on a button of ours gets the
// keyboard, and Esc closes it.
void TestKeyboardWindows::questionOpenedByAClickGetsEsc()
{
    QVERIFY(mainWindowClicked());
    QDialog question(m_main.get());
    question.setWindowTitle(QStringLiteral("question"));
    question.resize(300, 120);
    connect(m_button, &QPushButton::clicked, &question, &QDialog::open);
    QSignalSpy rejected(&question, &QDialog::rejected);
    QVERIFY(clickAt(serverCentre(m_button)));
    QTRY_VERIFY_WITH_TIMEOUT(question.isVisible(), kSettle);
    const xcb_window_t id = xcb_window_t(question.winId());
    QTRY_COMPARE_WITH_TIMEOUT(testwm::activeWindow(), id, kSettle);
    QTRY_VERIFY_WITH_TIMEOUT(question.isActiveWindow(), kSettle);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_COMPARE_WITH_TIMEOUT(rejected.count(), 1, kSettle);
    QVERIFY(!question.isVisible());
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // As the programs have them.
    PlacedWindows::install();
    KeyboardWindows::install();
    TestKeyboardWindows test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keyboardwindows.moc"
