#pragma once

// Where top-level windows open under a window manager, read back from the X
// server, for the tests that walk every window of the launcher and the host:
//   windowClasses(dirs)  every class whose source makes it a window of its
//       own (window flags of a window kind, or a dialog), as
//       "path/of/file.cpp:Class", and tableGaps(...) against a walk's
//       table, so that the table cannot miss one;
//   screenPos(widget)    where the widget lies on the screen as the X server
//       has it, also inside a window embedded in another (whose own idea of
//       its place may be stale);
//   stackedAbove(w, below)  what the window manager's stacking list says of
//       w's window against below's, empty when w's lies above;
//   placeAndStacking(...)   a shown window's place and stacking, checked.

#include "sourceclasses.h"
#include "windowmanager.h"

#include <QStringList>
#include <QTest>
#include <QVector>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

namespace windowwalk {

inline QStringList windowClasses(const QStringList &dirs)
{
    // A constructor that gives itself a window kind, a dialog's base, or the
    // launcher's pop-up frame (a dialog window).
    return sourceClasses(dirs, QRegularExpression(QStringLiteral(
        R"(setWindowFlags\([^;]*Qt::(Dialog|Window|Tool|Popup)\b|:\s*QDialog\(|\bQDialog\(parent|SetPopupFrame\()")));
}

// Empty when every class found has a row of the walk or is named as not
// walked yet, and every row and name still belongs to a class found; else
// what does not fit.
template <class Rows, class Names>
QString tableGaps(const QStringList &found, const Rows &rows, const Names &notWalked)
{
    QStringList wrong;
    for (const QString &cls : found)
        if (!rows.count(cls) && !notWalked.count(cls))
            wrong << cls + QStringLiteral(" has no row");
    for (const auto &row : rows)
        if (!found.contains(row.first))
            wrong << row.first + QStringLiteral(" is no longer a window of its own");
    for (const auto &row : notWalked)
        if (!found.contains(row.first) || rows.count(row.first))
            wrong << row.first + QStringLiteral(" needs no entry");
    return wrong.join(QStringLiteral("; "));
}

inline QPoint rootPosition(xcb_window_t window)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_translate_coordinates_reply_t *moved = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, xcb_window_t(QX11Info::appRootWindow()), 0, 0), nullptr);
    const QPoint out = moved ? QPoint(moved->dst_x, moved->dst_y) : QPoint(-100000, -100000);
    free(moved);
    return out;
}

inline quint64 parentOf(quint64 window)
{
    xcb_connection_t *c = QX11Info::connection();
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(window)), nullptr);
    const quint64 out = tree ? tree->parent : 0;
    free(tree);
    return out;
}

// Qt's own mapToGlobal goes through the window's idea of its place, which is
// what the test checks: the X server's place of the window is taken instead,
// in Qt's pixels (the server's divided by the screen's scale).
inline QPoint screenPos(const QWidget *w, const QPoint &at = QPoint())
{
    const QWidget *top = w->window();
    return rootPosition(xcb_window_t(top->winId())) / top->devicePixelRatioF() + w->mapTo(top, at);
}

// The stacking list, bottom up, each window by its class (where it is one
// of this process's) and the window it is transient for: what a stacking
// finding needs to be read.
inline QString describeStacking(const QVector<xcb_window_t> &list)
{
    QStringList out;
    for (const xcb_window_t id : list) {
        const QWidget *w = QWidget::find(WId(id));
        const xcb_window_t owner = testwm::windowProperty(id, "WM_TRANSIENT_FOR");
        const QWidget *ow = owner ? QWidget::find(WId(owner)) : nullptr;
        out << QStringLiteral("0x%1 %2 -> %3")
                   .arg(id, 0, 16)
                   .arg(w ? QLatin1String(w->metaObject()->className()) : QLatin1String("?"))
                   .arg(owner ? QStringLiteral("0x%1 %2")
                                    .arg(owner, 0, 16)
                                    .arg(ow ? QLatin1String(ow->metaObject()->className()) : QLatin1String("?"))
                              : QStringLiteral("none"));
    }
    return out.join(QStringLiteral(", "));
}

// Empty when w's window shows above below's; else what the list says. A
// window out of the window manager's hands (override-redirect) is in no
// list of its: the X server's order of the root's children says it.
inline QString stackedAbove(const QWidget *w, const QWidget *below)
{
    // awesome lists its clients in _NET_CLIENT_LIST_STACKING in its own order,
    // not by the layers it stacks them in (a window kept above the others
    // stays listed where it was), and restacks once it is idle: the X
    // server's order is what shows.
    if (testwm::overrideRedirect(xcb_window_t(w->winId())) || testwm::name() == QLatin1String("awesome"))
        return QTest::qWaitFor(
                   [w, below] { return testwm::aboveOnScreen(xcb_window_t(w->winId()), xcb_window_t(below->winId())); },
                   3000)
            ? QString()
            : QStringLiteral("under the main window's on the X server");
    // A busy window manager lists a window it takes on a while after the
    // window showed: a window it never lists within the wait is one it
    // never took on.
    QVector<xcb_window_t> list;
    (void)QTest::qWaitFor(
        [&] {
            list = testwm::stacking();
            return list.contains(xcb_window_t(w->winId())) && list.contains(xcb_window_t(below->winId()));
        },
        20000);
    const int mine = list.indexOf(xcb_window_t(w->winId()));
    const int other = list.indexOf(xcb_window_t(below->winId()));
    if (mine < 0) {
        xcb_connection_t *c = QX11Info::connection();
        xcb_get_window_attributes_reply_t *a
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(w->winId())), nullptr);
        const bool mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return QStringLiteral("the window is not in the window manager's stacking list (%1, 20 s after the look began)")
            .arg(mapped ? QStringLiteral("on the screen all the same") : QStringLiteral("not on the screen"));
    }
    if (other < 0)
        return QStringLiteral("the main window is not in the window manager's stacking list");
    if (mine < other)
        return QStringLiteral("stacked under the main window (%1 of %2, the main window %3; bottom up: %4)")
            .arg(mine)
            .arg(list.size())
            .arg(other)
            .arg(describeStacking(list));
    return QString();
}

// The window stands for another program's: a window group of its own (the
// client leader), as a window manager groups a program's windows by it. Call
// before the window is shown.
inline void ownGroup(QWidget *w)
{
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t id = xcb_window_t(w->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, testwm::atom("WM_CLIENT_LEADER"), XCB_ATOM_WINDOW, 32, 1, &id);
    xcb_flush(c);
}

// A rectangle in Qt's pixels in the X server's (times the screen's scale).
inline QRect serverPixels(const QRect &r, const QWidget *w)
{
    const qreal scale = w->devicePixelRatioF();
    return QRect((QPointF(r.topLeft()) * scale).toPoint(), (QSizeF(r.size()) * scale).toSize());
}

// Empty when the shown window lies at expected on the screen (an expected
// rectangle without a size: at its top-left, of the window's own size; in
// Qt's pixels) and above the main window; else both findings. Either may
// take a moment to settle.
inline QString placeAndStacking(QWidget *window, QRect expected, QWidget *mainWindow)
{
    QRect at;
    const bool ownSize = expected.size().isEmpty();
    const QRect asked = expected;
    const bool placed = QTest::qWaitFor(
        [&] {
            expected = serverPixels(asked, window);
            if (ownSize)
                expected.setSize(window->size() * window->devicePixelRatioF());
            // Against an edge of the screen, a window manager may keep the
            // border it draws round the window on the screen (awesome).
            const QRect screen = testwm::onScreen(xcb_window_t(QX11Info::appRootWindow()));
            at = testwm::onScreen(window);
            return at == expected
                || at == testwm::withBorderOnScreen(xcb_window_t(window->winId()), expected, screen);
        },
        3000);
    QString stackingWrong = stackedAbove(window, mainWindow);
    // As a user's click into the main window raises it: what is not kept
    // above it goes under; a chooser that closes when its window loses the
    // focus is gone.
    if (stackingWrong.isEmpty()) {
        mainWindow->activateWindow();
        mainWindow->raise();
        // A manager that keeps the focus where it was (its focus-stealing
        // prevention) leaves the stacking to be read all the same.
        (void)QTest::qWaitFor([&] {
            return testwm::windowProperty(QX11Info::appRootWindow(), "_NET_ACTIVE_WINDOW") == mainWindow->winId();
        });
        QTest::qWait(300); // the raise that follows the activation
        if (window->isVisible())
            stackingWrong = stackedAbove(window, mainWindow);
        if (!stackingWrong.isEmpty())
            stackingWrong += QStringLiteral(" once the main window was clicked");
    }
    // For a look at each row's findings in the test's output.
    qInfo("%s at %d,%d %dx%d, expected %d,%d %dx%d; %s", window->metaObject()->className(), at.x(), at.y(),
          at.width(), at.height(), expected.x(), expected.y(), expected.width(), expected.height(),
          stackingWrong.isEmpty() ? "above the main window" : qPrintable(stackingWrong));
    QStringList wrong;
    if (!placed)
        wrong << QStringLiteral("at %1,%2 %3x%4 on the screen, placed at %5,%6 %7x%8")
                     .arg(at.x())
                     .arg(at.y())
                     .arg(at.width())
                     .arg(at.height())
                     .arg(expected.x())
                     .arg(expected.y())
                     .arg(expected.width())
                     .arg(expected.height());
    if (!stackingWrong.isEmpty())
        wrong << stackingWrong;
    return wrong.join(QStringLiteral("; "));
}

} // namespace windowwalk
