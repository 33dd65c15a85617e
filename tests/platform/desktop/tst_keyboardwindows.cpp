// Which window of ours gets the keyboard as it opens, under the window
// manager the run gives (TAVLO_TEST_WM), with the real pointer and keyboard
// (xdotool): a question, shown or modal, that the user opened with a click
// gets the keys (Esc closes it); one that opens while the user types in
// another program leaves the keys there and asks for attention. The other program is a window on a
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
#include <functional>
#include <memory>

namespace {

const int kSettle = 10000;

// xdotool run beside the event loop (the program goes on reading its events
// as the user acts).
bool xdotoolDone(QProcess &tool)
{
    if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, kSettle))
        return false;
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool xdotool(const QStringList &args)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    return tool.waitForStarted(kSettle) && xdotoolDone(tool);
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

// How a question of ours opens: shown, or modal as the program's questions
// open (QDialog::open, or QDialog::exec, which runs a loop of its own until
// it is answered).
enum class Opens { Show, Open, Exec };

const struct
{
    const char *name;
    Opens opens;
} kWays[] = {{"shown", Opens::Show}, {"open()", Opens::Open}, {"exec()", Opens::Exec}};

// A modal question blocks the program's other windows, and the window
// manager knows it modal.
bool modalAsOpened(QDialog &question, Opens how)
{
    const bool modal = how != Opens::Show;
    return (QApplication::activeModalWidget() == &question) == modal
        && testwm::atomNames(xcb_window_t(question.winId()), "_NET_WM_STATE")
                   .contains(QStringLiteral("_NET_WM_STATE_MODAL"))
        == modal;
}

// Opens the question as `how` says; `whileOpen` runs first thing in the loop
// that runs next (exec's own for exec), and the question is closed after it.
void openQuestion(QDialog &question, Opens how, const std::function<void()> &whileOpen)
{
    QTimer::singleShot(0, &question, [&question, whileOpen] {
        whileOpen();
        if (question.isVisible())
            question.done(QDialog::Rejected);
    });
    switch (how) {
    case Opens::Show:
        question.show();
        break;
    case Opens::Open:
        question.open();
        break;
    case Opens::Exec:
        question.exec();
        break;
    }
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
    void questionOpenedByAClickGetsEsc_data();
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
    QTest::addColumn<int>("opens");
    QTest::addColumn<int>("afterMs");
    for (const auto &way : kWays)
        for (int afterMs : {400, 600, 900})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2 ms after the click").arg(way.name).arg(afterMs)))
                << int(way.opens) << afterMs;
}

// The user clicks our window, then another program's and types there; a
// question of ours opens a moment after the first click: every key stays in
// the other program, and the question asks for attention.
void TestKeyboardWindows::typingInAnotherProgramNotInterrupted()
{
    QFETCH(int, opens);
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
    const QString before = QStringLiteral("abcdefgh");
    const QString after = QStringLiteral("ijklmnop");
    QProcess typing; // the keys typed while the question opens
    struct
    {
        bool done = false;
        bool exposed = false;
        bool modal = false;
        int otherKeys = 0;
        xcb_window_t active = XCB_WINDOW_NONE;
        bool attention = false;
    } seen;
    QTimer opensLater;
    opensLater.setSingleShot(true);
    connect(&opensLater, &QTimer::timeout, &dialog, [&] {
        openQuestion(dialog, Opens(opens), [&] {
            // Typing there right after it opened too.
            seen.exposed = QTest::qWaitForWindowExposed(&dialog);
            seen.modal = modalAsOpened(dialog, Opens(opens));
            if (xdotoolDone(typing))
                xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), after});
            const int typed = before.size() + after.size();
            // Counted after a while if some went astray.
            static_cast<void>(QTest::qWaitFor([&] { return other.keys() + ours.keys >= typed; }, kSettle));
            seen.otherKeys = other.keys();
            seen.active = testwm::activeWindow();
            seen.attention = QTest::qWaitFor([&] { return asksForAttention(&dialog); }, kSettle);
            seen.done = true;
        });
    });
    QElapsedTimer clock;
    // The user's click in our window, then in the other program's.
    QVERIFY(clickAt(serverCentre(m_button)));
    clock.start();
    opensLater.start(afterMs);
    QVERIFY(clickAt(testwm::onScreen(other.id()).center()));
    QTRY_COMPARE_WITH_TIMEOUT(testwm::activeWindow(), other.id(), kSettle);
    QVERIFY2(clock.elapsed() < afterMs, qPrintable(QStringLiteral("the other program active only after %1 ms")
                                                        .arg(clock.elapsed())));
    // Typing there while the question opens.
    typing.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"),
                                             before});
    QVERIFY(typing.waitForStarted(kSettle));
    QTRY_VERIFY_WITH_TIMEOUT(seen.done, 4 * kSettle);
    QVERIFY(seen.exposed);
    QVERIFY(seen.modal);
    QVERIFY2(ours.keys == 0 && seen.otherKeys == before.size() + after.size(),
             qPrintable(QStringLiteral("of %1 keys the other program got %2, the question %3")
                            .arg(before.size() + after.size())
                            .arg(seen.otherKeys)
                            .arg(ours.keys)));
    QCOMPARE(seen.active, other.id());
    QVERIFY(seen.attention);
}

void TestKeyboardWindows::questionOpenedByAClickGetsEsc_data()
{
    QTest::addColumn<int>("opens");
    QTest::addColumn<bool>("fromOtherProgram");
    for (const auto &way : kWays) {
        QTest::newRow(way.name) << int(way.opens) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, the click coming from another program").arg(way.name)))
            << int(way.opens) << true;
    }
}

// A question opened by the user's click on a button of ours gets the
// keyboard, and Esc closes it; also where the click comes from another
// program's window, which the window manager makes ours the active one only
// after the click.
void TestKeyboardWindows::questionOpenedByAClickGetsEsc()
{
    QFETCH(int, opens);
    QFETCH(bool, fromOtherProgram);
    QVERIFY(mainWindowClicked());
    std::unique_ptr<OtherProgram> other;
    if (fromOtherProgram) {
        other.reset(new OtherProgram(QRect(700, 150, 400, 300)));
        QTRY_VERIFY_WITH_TIMEOUT(testwm::rootWindowList("_NET_CLIENT_LIST").contains(other->id()), kSettle);
        QVERIFY(clickAt(testwm::onScreen(other->id()).center()));
        QTRY_COMPARE_WITH_TIMEOUT(testwm::activeWindow(), other->id(), kSettle);
    }
    QDialog question(m_main.get());
    question.setWindowTitle(QStringLiteral("question"));
    question.resize(300, 120);
    QSignalSpy rejected(&question, &QDialog::rejected);
    struct
    {
        bool done = false;
        bool active = false;
        bool modal = false;
        bool focused = false;
        bool closed = false;
    } seen;
    connect(m_button, &QPushButton::clicked, &question, [&] {
        openQuestion(question, Opens(opens), [&] {
            const xcb_window_t id = xcb_window_t(question.winId());
            seen.active = QTest::qWaitFor([&] { return testwm::activeWindow() == id; }, kSettle);
            seen.modal = modalAsOpened(question, Opens(opens));
            seen.focused = QTest::qWaitFor([&] { return question.isActiveWindow(); }, kSettle);
            seen.closed = xdotool({QStringLiteral("key"), QStringLiteral("Escape")})
                && QTest::qWaitFor([&] { return rejected.count() == 1; }, kSettle) && !question.isVisible();
            seen.done = true;
        });
    });
    QVERIFY(clickAt(serverCentre(m_button)));
    QTRY_VERIFY_WITH_TIMEOUT(seen.done, 4 * kSettle);
    QVERIFY(seen.active);
    QVERIFY(seen.modal);
    QVERIFY(seen.focused);
    QVERIFY(seen.closed);
    QCOMPARE(rejected.count(), 1);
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
