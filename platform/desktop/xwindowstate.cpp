/*
 * Puts window manager states on a window and answers two questions about the window tree by asking
 * the X server directly. add() turns the names into atoms and then takes one of two ways: messages
 * to the root for a mapped window, a rewrite of the property for one not yet mapped. rootChild()
 * and viewable() use the connection they are given and wait for the replies, so a call costs round
 * trips to the server.
 */
#include "xwindowstate.h"

#include "xscreen.h"

#include <QVector>
#include <QWidget>
#include <QX11Info>

#include <cstdlib>
#include <cstring>

xcb_atom_t XWindowState::atom(const char *name)
{
    return XScreen::atom(name);
}

xcb_window_t XWindowState::rootChild(xcb_connection_t *c, xcb_window_t window, xcb_window_t root)
{
    xcb_window_t at = window;
    // Climbs one parent per round trip. For a window W in a frame F, the first reply names F, the
    // second names the root, and F is returned. The root itself has no parent and gives
    // XCB_WINDOW_NONE; the limit of 32 levels bounds the number of waits.
    for (int depth = 0; at != XCB_WINDOW_NONE && depth < 32; ++depth) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root)
            return at;
        at = parent;
    }
    return XCB_WINDOW_NONE;
}

bool XWindowState::viewable(xcb_connection_t *c, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t *attributes
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    // A window mapped under an unmapped ancestor is reported as unviewable and so counts as false
    // here.
    const bool out = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return out;
}

void XWindowState::add(const QWidget *window, const QByteArrayList &states)
{
    // internalWinId() only looks; winId() would create the native window as a side effect.
    if (!QX11Info::isPlatformX11() || !window || !window->internalWinId())
        return;
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t id = xcb_window_t(window->internalWinId());
    const xcb_atom_t state = atom("_NET_WM_STATE");
    if (state == XCB_ATOM_NONE)
        return;
    QVector<xcb_atom_t> wanted;
    for (const QByteArray &name : states) {
        const xcb_atom_t a = atom(name.constData());
        if (a != XCB_ATOM_NONE)
            wanted << a;
    }
    if (window->testAttribute(Qt::WA_Mapped)) {
        // Two states a message, as the window manager's protocol has it.
        for (int i = 0; i < wanted.size(); i += 2) {
            xcb_client_message_event_t event;
            memset(&event, 0, sizeof(event));
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = id;
            event.type = state;
            event.data.data32[0] = 1; // add
            event.data.data32[1] = wanted.at(i);
            // Three states make two messages, the second with 0 in this slot for no second state.
            event.data.data32[2] = i + 1 < wanted.size() ? wanted.at(i + 1) : 0;
            event.data.data32[3] = 1; // from an application
            xcb_send_event(c, 0, xcb_window_t(QX11Info::appRootWindow()),
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&event));
        }
        xcb_flush(c);
        return;
    }
    QVector<xcb_atom_t> atoms;
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto *data = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            atoms << data[i];
    }
    free(reply);
    const int before = atoms.size();
    // The write below replaces the whole list, so the states read above must stay in it; a name
    // given twice is added once.
    for (xcb_atom_t a : wanted)
        if (!atoms.contains(a))
            atoms << a;
    if (atoms.size() != before) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                            atoms.constData());
        xcb_flush(c);
    }
}
