#pragma once

// The host's window embedded in a launcher's window as the launcher embeds
// it, under a window manager, after the launcher's window was moved; for the
// tests that walk the host's windows of their own and check each one's place
// and stacking there.

#include "MainFrame/shell/embedplacement.h"
#include "hostpagesfixture.h"
#include "launcherowner.h"
#include "placedwindows.h"
#include "windowmanager.h"
#include "windowwalk.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QWindow>

#include <functional>
#include <memory>

namespace hostwalk {

// The launcher's title bar and tab bar above its application page.
const QPoint kPageAt(0, 44 + 28);
// Where the launcher's window is moved before the walk: away from where
// the window manager first put it.
const QPoint kLauncherAt(120, 90);
// How long the setting up may take on a busy machine, where the X server
// and the window manager answer late: no bound of the product's.
const int kSettle = 20000;
// How long a window manager takes at most, on a busy machine, to be done
// with a window it let go of.
const int kManagerDone = 3000;

struct Shown
{
    QWidget *window = nullptr;
    QRect expected; // where its owner places it, on the screen
    bool embedded = false; // inside the launcher's window: no window manager's window of its own
    std::function<void()> close; // as the user closes it; else hidden (one embedded stays)
};

// Mapped, with every window that holds it: on the screen.
inline bool viewable(quint64 window)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_window_attributes_reply_t *reply
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window)), nullptr);
    const bool out = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return out;
}

// A shown top-level window of that class (or one derived); null while none.
inline QWidget *shownWindow(const char *cls)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits(cls))
            return w;
    return nullptr;
}

// The window's idea of where its inside lies on the screen is the X
// server's. (Its frame's place, pos(), is not looked at: a window manager
// that framed the host's window before it was embedded may leave its frame's
// extents on it.)
inline bool knowsItsPlace(const QWidget *window)
{
    return window->geometry().topLeft() == windowwalk::screenPos(window);
}

// The module libraries keep their classes to themselves: their windows are
// found by class name.
inline QWidget *byClass(const QObject *under, const char *cls)
{
    for (QWidget *w : under->findChildren<QWidget *>())
        if (qstrcmp(w->metaObject()->className(), cls) == 0)
            return w;
    return nullptr;
}

// The host started, its side of the embedding set up as its main does, and
// its window embedded into a page of the launcher's shown window, which is
// then moved.
class Embedding
{
public:
    // Empty once done; else what failed. extraArgs go on the host's command
    // line (as the launcher adds them).
    QString start(const QStringList &extraArgs = {})
    {
        if (!QX11Info::isPlatformX11())
            return QStringLiteral("needs an X server (xvfb-run)");
        if (!testwm::ready())
            return QStringLiteral("no window manager");
        // Qt sizes its global pool from the machine's cores, whatever the run
        // is pinned to: TAVLO_TEST_POOL_THREADS gives it another machine's.
        if (const int threads = qEnvironmentVariableIntValue("TAVLO_TEST_POOL_THREADS"))
            QThreadPool::globalInstance()->setMaxThreadCount(threads);
        // As the host program has it (its application installs it).
        PlacedWindows::install();
        // Frameless, as the launcher's main window.
        m_launcher.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
        // Shown as a window of its own first, as the host shows its window
        // as soon as it told the launcher of it: embedded only once the
        // window manager has taken it on, or the window manager's late
        // handling of its first map may leave it unmapped inside the
        // launcher's window. Under awesome the host's window is taken in
        // before it shows (the launcher may also come first): once awesome
        // had managed it, the first click into it, in this one process,
        // froze the pointer for good.
        const bool embedFirst = testwm::name() == QLatin1String("awesome");
        const QString failed = hostpages::startHost(m_home, m_sim, m_launcher, m_host, extraArgs, !embedFirst);
        if (!failed.isEmpty())
            return failed;
        if (!embedFirst
            && !QTest::qWaitFor([this] { return testwm::stacking().contains(xcb_window_t(m_host->winId())); },
                                kSettle))
            return QStringLiteral("the window manager never took the host's window on");
        MainClient *host = m_host.get();
        m_owner.reset(new CLauncherOwner(host, [host] { return quint64(host->MainFrameHwnd()); }));
        m_owner->setMovedCallback([host] {
            if (host->isVisible())
                PostMessage(HWND(host->winId()), WM_MAINFRAME_MOVEEVENT, 0, 0);
        });
        m_launcher.resize(1366, 768);
        windowwalk::ownGroup(&m_launcher);
        m_launcher.show();
        if (!QTest::qWaitForWindowExposed(&m_launcher))
            return QStringLiteral("the launcher's window was never shown");
        QWidget *page = new QWidget(&m_launcher);
        m_page = page;
        page->setGeometry(QRect(kPageAt, hostpages::kHostSize));
        page->show();
        QWidget *container = QWidget::createWindowContainer(QWindow::fromWinId(m_host->winId()), page);
        container->setGeometry(page->rect());
        container->show();
        m_placement.reset(new CEmbedPlacement);
        m_placement->follow(container, quint64(m_host->winId()));
        if (embedFirst) {
            m_host->show();
            if (!QTest::qWaitForWindowExposed(m_host.get()))
                return QStringLiteral("the host's window was never shown");
        }
        // Inside the launcher's window, wherever in it (the host's own idea
        // of its place may move it there, as it may in the launcher).
        if (!QTest::qWaitFor([this] { return windowwalk::parentOf(m_host->winId()) == m_launcher.winId(); },
                             kSettle))
            return QStringLiteral("the host's window was never embedded (its parent 0x%1, the launcher's 0x%2, the root 0x%3)")
                .arg(windowwalk::parentOf(m_host->winId()), 0, 16)
                .arg(m_launcher.winId(), 0, 16)
                .arg(QX11Info::appRootWindow(), 0, 16);
        // The window manager lets go of the host's window as it leaves its
        // frame; on a busy machine its letting go may unmap the window after
        // the container mapped it (a race of the two, no fault of the host's
        // or the launcher's placing). Openbox then puts it on the root, where
        // the launcher's placing takes it back and maps it; a map of ours
        // while the manager is still letting go of it would land on the root
        // with it and be taken on by the manager anew, which unmaps it again
        // when the placing takes it back. So it is mapped again only once it
        // has stayed unmapped inside the launcher's window, the manager done.
        const xcb_window_t hostId = xcb_window_t(m_host->winId());
        if (!QTest::qWaitFor([hostId] { return !testwm::stacking().contains(hostId); }, kSettle))
            return QStringLiteral("the window manager never let go of the host's window");
        if (!QTest::qWaitFor([hostId] { return viewable(hostId); }, kManagerDone)
            && windowwalk::parentOf(hostId) == m_launcher.winId() && !testwm::stacking().contains(hostId)) {
            qInfo("the host's window was left unmapped by the window manager: mapped again");
            xcb_map_window(QX11Info::connection(), hostId);
            xcb_flush(QX11Info::connection());
        }
        if (!QTest::qWaitFor([hostId] { return viewable(hostId); }, kSettle)) {
            xcb_connection_t *c = QX11Info::connection();
            const quint64 parent = windowwalk::parentOf(hostId);
            xcb_get_window_attributes_reply_t *a
                = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, hostId), nullptr);
            xcb_get_window_attributes_reply_t *pa
                = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(parent)), nullptr);
            const QString why = QStringLiteral("the host's window is not on the screen inside the launcher's window "
                                               "(its map state %1, its parent 0x%2 in map state %3, the launcher 0x%4, "
                                               "the container 0x%5 %6 at %7,%8 %9x%10)")
                                    .arg(a ? a->map_state : -1)
                                    .arg(parent, 0, 16)
                                    .arg(pa ? pa->map_state : -1)
                                    .arg(m_launcher.winId(), 0, 16)
                                    .arg(container->internalWinId(), 0, 16)
                                    .arg(container->isVisible() ? "shown" : "hidden")
                                    .arg(container->x())
                                    .arg(container->y())
                                    .arg(container->width())
                                    .arg(container->height());
            free(a);
            free(pa);
            return why;
        }
        // Until the host has heard of its place it may still move itself
        // inside the launcher's window: measure once it has, inside the
        // launcher's window again (the window manager letting go of it may
        // put it on the root for a moment, and the launcher takes it back).
        // Of the page's size too: a tiling window manager made the host's
        // window a tile of its own before it was embedded.
        if (!QTest::qWaitFor(
                [this] {
                    return windowwalk::parentOf(m_host->winId()) == m_launcher.winId()
                        && viewable(xcb_window_t(m_host->winId())) && knowsItsPlace(m_host.get())
                        && ofPageSize(m_host->size() * m_host->devicePixelRatioF())
                        && ofPageSize(testwm::onScreen(m_host.get()).size());
                },
                kSettle))
            return QStringLiteral("the embedded host never heard of its place (at %1,%2 %3x%4 to itself, %5,%6 %7x%8 "
                                  "on the X server)")
                .arg(m_host->geometry().x())
                .arg(m_host->geometry().y())
                .arg(m_host->width())
                .arg(m_host->height())
                .arg(testwm::onScreen(m_host.get()).x())
                .arg(testwm::onScreen(m_host.get()).y())
                .arg(testwm::onScreen(m_host.get()).width())
                .arg(testwm::onScreen(m_host.get()).height());
        // A tiling window manager keeps the launcher's window in its tile.
        if (testwm::tiles())
            return QString();
        // The host's offset in the launcher's window measured once the host
        // lies at its page: until the placing has followed the container,
        // the host may still lie where the window manager let go of it.
        if (!QTest::qWaitFor(
                [this] {
                    return (windowwalk::screenPos(m_host.get()) - windowwalk::screenPos(m_page)).manhattanLength() <= 1;
                },
                kSettle))
            return QStringLiteral("the host's window never came to lie at its page (the host at %1,%2, the page at %3,%4)")
                .arg(windowwalk::screenPos(m_host.get()).x())
                .arg(windowwalk::screenPos(m_host.get()).y())
                .arg(windowwalk::screenPos(m_page).x())
                .arg(windowwalk::screenPos(m_page).y());
        const QPoint inside = windowwalk::screenPos(m_host.get()) - windowwalk::screenPos(&m_launcher);
        if (windowwalk::screenPos(&m_launcher) == kLauncherAt)
            return QStringLiteral("the launcher's window is already where it is moved to");
        m_launcher.move(kLauncherAt);
        if (!QTest::qWaitFor([&] { return windowwalk::screenPos(&m_launcher) == kLauncherAt; }, kSettle))
            return QStringLiteral("the launcher's window did not move");
        // Measured against where the launcher is now: a window manager may
        // still move it a little after our move (a panel's edge).
        if (!QTest::qWaitFor(
                [&] {
                    return windowwalk::screenPos(m_host.get()) == windowwalk::screenPos(&m_launcher) + inside;
                },
                kSettle))
            return QStringLiteral("the host's window did not move with the launcher's (the host at %1,%2, the "
                                  "launcher at %3,%4, the host %5,%6 inside it before)")
                .arg(windowwalk::screenPos(m_host.get()).x())
                .arg(windowwalk::screenPos(m_host.get()).y())
                .arg(windowwalk::screenPos(&m_launcher).x())
                .arg(windowwalk::screenPos(&m_launcher).y())
                .arg(inside.x())
                .arg(inside.y());
        // The host hears of its new place a moment after the move; a row of
        // a window placed from it fails when it never does.
        (void)QTest::qWaitFor([this] { return knowsItsPlace(m_host.get()); }, kSettle);
        return QString();
    }

    // Of the page's size in the X server's pixels (at a scale that is not
    // whole, Qt rounds the window's edges: a pixel more or less).
    bool ofPageSize(const QSize &xSize) const
    {
        const QSize page = m_page->size() * m_page->devicePixelRatioF();
        return qAbs(xSize.width() - page.width()) <= 1 && qAbs(xSize.height() - page.height()) <= 1;
    }

    void stop()
    {
        m_placement.reset();
        m_owner.reset();
        hostpages::stopHost(m_launcher, m_host);
    }

    MainClient *host() const { return m_host.get(); }
    QWidget *launcher() { return &m_launcher; }
    // The launcher's page the host's window is embedded in (hidden as the
    // launcher hides its tab).
    QWidget *page() const { return m_page; }
    CloudSimProcess &sim() { return m_sim; }

    // Empty when the shown window lies where expected and, a window of its
    // own, above the launcher's window; else what is wrong. Closes it as
    // the row says.
    QString verdict(const Shown &shown)
    {
        if (!shown.window || !shown.window->isVisible())
            return QStringLiteral("the window did not show");
        QString why;
        if (shown.embedded) {
            // No window the window manager manages; a widget without a
            // native window placed through its top-level's, without making
            // it one.
            const WId native = shown.window->internalWinId();
            const QRect at = native ? testwm::onScreen(shown.window)
                                    : QRect(windowwalk::screenPos(shown.window), shown.window->size());
            if (native && testwm::stacking().contains(xcb_window_t(native)))
                why = QStringLiteral("a window of its own");
            else if (at != shown.expected)
                why = QStringLiteral("at %1,%2 %3x%4 on the screen, placed at %5,%6 %7x%8")
                          .arg(at.x())
                          .arg(at.y())
                          .arg(at.width())
                          .arg(at.height())
                          .arg(shown.expected.x())
                          .arg(shown.expected.y())
                          .arg(shown.expected.width())
                          .arg(shown.expected.height());
            qInfo("%s inside its owner at %d,%d %dx%d, expected %d,%d %dx%d", shown.window->metaObject()->className(),
                  at.x(), at.y(), at.width(), at.height(), shown.expected.x(), shown.expected.y(),
                  shown.expected.width(), shown.expected.height());
        } else if (!QTest::qWaitForWindowExposed(shown.window)) {
            why = QStringLiteral("the window was never exposed");
        } else {
            why = windowwalk::placeAndStacking(shown.window, shown.expected, &m_launcher);
        }
        if (shown.close)
            shown.close();
        else if (!shown.embedded)
            shown.window->hide();
        return why;
    }

private:
    QTemporaryDir m_home;
    CloudSimProcess m_sim;
    QWidget m_launcher;
    QWidget *m_page = nullptr; // child of m_launcher
    std::unique_ptr<MainClient> m_host;
    std::unique_ptr<CLauncherOwner> m_owner;
    std::unique_ptr<CEmbedPlacement> m_placement;
};

} // namespace hostwalk
