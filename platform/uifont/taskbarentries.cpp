/*
 * Settles the title and the task bar entry of top-level widgets as they are shown. The filter on
 * the application passes each created window to apply(), which first replaces a title left over
 * from a form and then marks windows that should have no entry. The mark is an X11 window state,
 * so on other platforms only the title changes. install() needs the QApplication to exist; a call
 * made before that does nothing, and a later one can still install.
 */
#include "taskbarentries.h"

#include <QApplication>
#include <QEvent>
#include <QVector>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    // The 0 lets the server create an unknown name, so XCB_ATOM_NONE comes back only when the
    // request fails. Each call waits for a round trip.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
    const xcb_atom_t out = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return out;
}

// Adds SKIP_TASKBAR to the _NET_WM_STATE of a window not yet mapped; Qt's
// own states, written as it maps the window, are added to what is there.
// A window already mapped asks the window manager instead.
void skipTaskbar(QWidget *window)
{
    if (!QX11Info::isPlatformX11())
        return;
    xcb_connection_t *c = QX11Info::connection();
    // winId() would create a native window for a widget without one; eventFilter() lets only
    // created windows come this far.
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;
    // Once a window is mapped its state belongs to the window manager, which takes changes as a
    // message sent to the root window.
    if (window->testAttribute(Qt::WA_Mapped)) {
        xcb_client_message_event_t event;
        memset(&event, 0, sizeof(event));
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = 1; // add
        event.data.data32[1] = skip;
        event.data.data32[3] = 1; // from an application
        xcb_send_event(c, 0, xcb_window_t(QX11Info::appRootWindow()),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(c);
        return;
    }
    // The write below replaces the whole property, so the states already there are read first and
    // written back with the new one.
    QVector<xcb_atom_t> atoms;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    // A window without the property gives a reply of another type and format, and the list then
    // starts empty.
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        // The length is in bytes, four to an atom: 8 bytes hold two states.
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            atoms << data[i];
    }
    free(reply);
    if (atoms.contains(skip))
        return;
    atoms << skip;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                        atoms.constData());
    xcb_flush(c);
}

} // namespace

TaskbarEntries::TaskbarEntries(QObject *parent)
    : QObject(parent)
{
}

void TaskbarEntries::install()
{
    static TaskbarEntries *filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new TaskbarEntries(qApp);
    qApp->installEventFilter(filter);
}

bool TaskbarEntries::skipsTaskbar(const QWidget *window)
{
    // This property wins over the window's type and parent; where it is not set it reads as false.
    if (window->property(kListedProperty).toBool())
        return false;
    switch (window->windowType()) {
    case Qt::Tool:
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Drawer:
        return true;
    default:
        break;
    }
    // Among ordinary windows and dialogs, one with a parent goes without an entry and one without
    // a parent is listed.
    return window->parentWidget() != nullptr;
}

bool TaskbarEntries::placeholderTitle(const QWidget *window)
{
    const QString title = window->windowTitle().trimmed();
    if (title.isEmpty() || title == QLatin1String("Form") || title == QLatin1String("Dialog")
        || title == QLatin1String("Widget") || title == QLatin1String("MainWindow"))
        return true;
    // An empty title has returned above, so an unnamed window cannot match here by two empty
    // texts.
    if (title == window->objectName())
        return true;
    // The form's class: its name, or the code's with a leading C.
    for (const QMetaObject *meta = window->metaObject(); meta; meta = meta->superClass()) {
        QString name = QString::fromLatin1(meta->className());
        // The walk ends at the first class named with a Q, normally Qt's own. For CLoginDlg
        // derived from QDialog, "CLoginDlg" and "LoginDlg" both count as placeholders, and
        // "QDialog" is not compared.
        if (name.startsWith(QLatin1Char('Q')))
            break;
        if (title == name || (name.startsWith(QLatin1Char('C')) && title == name.mid(1)))
            return true;
    }
    return false;
}

void TaskbarEntries::apply(QWidget *window)
{
    if (placeholderTitle(window)) {
        const QString own = QGuiApplication::applicationDisplayName();
        // The title stays as it is when the application has no name to offer or the window already
        // bears it.
        if (!own.isEmpty() && window->windowTitle() != own)
            window->setWindowTitle(own);
    }
    if (skipsTaskbar(window))
        skipTaskbar(window);
}

bool TaskbarEntries::eventFilter(QObject *watched, QEvent *event)
{
    // A widget's show event comes after its native window is made and
    // before it is mapped.
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    QWidget *w = static_cast<QWidget *>(watched);
    if (!w->isWindow() || w->windowType() == Qt::Desktop || !w->testAttribute(Qt::WA_WState_Created))
        return false;
    apply(w);
    return false;
}
