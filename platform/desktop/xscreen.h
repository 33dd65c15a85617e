#pragma once

// XScreen: the layer's one look at the X server, so that no change on the
// screen costs the GUI thread a wait for the server.
//
// Atoms are interned once for the process. The screen's picture is kept from
// the events the X server sends on a connection of its own: the root's
// children in stacking order with each one's place, map state and kind
// (SubstructureNotify on the root: create, destroy, configure with the
// sibling it lies above, map, unmap, reparent, circulate), and for the
// windows followed (this process's top-level windows and every window that
// holds one, up to the root) their parent, map state and the window
// manager's word on them (WM_STATE, _NET_WM_STATE, _NET_WM_DESKTOP, and
// _NET_WM_USER_TIME_WINDOW; the root's _NET_CURRENT_DESKTOP,
// _NET_SUPPORTING_WM_CHECK and _NET_ACTIVE_WINDOW); each root child's input
// shape (ShapeNotify, where the server has the shape extension). What is not in
// an event is asked once (the root's tree at start, a window as it is first
// followed) and never waited for: an answer is taken when it arrives. Until
// then the picture says it does not know, and its listener hears when it
// learns it.
//
// A window of this process that no window manager manages, only restacked
// (a hover bar kept above its owner's window), costs Qt nothing: Qt asks
// the X server where a top-level window lies at each of its configure
// events, and one that says nothing new of its place or size is kept from
// Qt (an application-wide native event filter).
//
// The X server's pixels throughout. GUI thread only.

#include <QHash>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QVector>

#include <xcb/xcb.h>

#include <functional>

class QSocketNotifier;

#if defined(DESKTOP_LIBRARY)
#define XSCREEN_EXPORT __attribute__((visibility("default")))
#else
#define XSCREEN_EXPORT
#endif

class XSCREEN_EXPORT XScreen : public QObject
{
public:
    // The one picture of the process, made on first use; null off X11 or
    // when the X server cannot be reached.
    static XScreen *instance();

    // The atom of that name, interned once for the process; XCB_ATOM_NONE
    // off X11.
    static xcb_atom_t atom(const char *name);

    struct Child
    {
        xcb_window_t id = XCB_WINDOW_NONE;
        QRect rect; // with its border
        bool mapped = false;
        bool overrideRedirect = false;
        bool inputOnly = false;
        // Its input shape is empty: it takes no input (a window Qt made
        // transparent for it, another program's too); false while not known.
        bool noInput = false;
        bool known = false; // its attributes read
    };

    // The root's tree is known.
    bool ready() const { return m_bReady; }
    // The root's children, bottom first.
    const QVector<Child> &rootChildren() const { return m_stack; }
    int indexOf(xcb_window_t rootChild) const;

    // The window and the windows that hold it, up to the root's child among
    // them (the window manager's frame, the window it is embedded in, or the
    // window itself); empty while not known. Asks for what it does not know.
    QVector<xcb_window_t> holders(xcb_window_t window);
    xcb_window_t rootChildOf(xcb_window_t window);
    // Mapped: a window not yet read counts as mapped.
    bool mapped(xcb_window_t window) const;
    // A 32-bit property of a followed window, or of the root; empty when it
    // has none or it is not known.
    QVector<uint32_t> property(xcb_window_t window, xcb_atom_t property) const;
    // The X server's time of the change that value comes from; 0 for one
    // read as the window was first followed, or not known.
    xcb_timestamp_t propertyTime(xcb_window_t window, xcb_atom_t property) const;
    // The root child holds a window of this process.
    bool ours(xcb_window_t rootChild) const;

    // Hears of the window and those that hold it from now on.
    void follow(xcb_window_t window);

    // A window of ours restacked on Qt's connection: the picture has it so
    // until the server's event says where it went.
    void restacked(xcb_window_t window, xcb_window_t sibling, uint32_t mode);

    // Called once the events at hand are read, when any of them was news:
    // anything learned, or an event about a window other than those for
    // which ignore is true (the listener's own, whose restacks it makes and
    // tells through restacked()) unless it left that window where the
    // picture had it.
    void setChanged(std::function<void()> changed, std::function<bool(xcb_window_t)> ignore);

private:
    explicit XScreen(QObject *parent);
    ~XScreen() override;
    class QuietRestacks;

    struct Node
    {
        xcb_window_t parent = XCB_WINDOW_NONE; // none while not known
        bool mapped = true;
        bool followed = false;
        QHash<xcb_atom_t, QVector<uint32_t>> properties;
        QHash<xcb_atom_t, xcb_timestamp_t> propertyTimes;
    };
    enum class Ask { Tree, Attributes, Geometry, Property, InputShape };
    struct Pending
    {
        uint32_t sequence;
        Ask ask;
        xcb_window_t window;
        xcb_atom_t property;
        xcb_timestamp_t time; // of the change it is asked for
    };

    void read();
    // Takes the answers up to that request that have come; took: any did.
    bool takeAnswers(uint32_t upTo, bool &took);
    void take(const Pending &pending, void *reply);
    bool handle(const xcb_generic_event_t *event);
    void ask(Ask ask, xcb_window_t window, xcb_atom_t property = XCB_ATOM_NONE, xcb_timestamp_t time = 0);
    bool isOurs(xcb_window_t window) const;
    void place(xcb_window_t window, xcb_window_t sibling, bool above);
    void watchShape(xcb_window_t rootChild);
    void remove(xcb_window_t window);
    Child *child(xcb_window_t window);

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    uint32_t m_ourBase = 0;
    uint32_t m_ourMask = 0;
    uint8_t m_shapeEvent = 0; // the shape extension's first event; 0 without it
    QSocketNotifier *m_notifier = nullptr;
    QVector<Child> m_stack;
    bool m_bReady = false;
    bool m_bReadPending = false;
    bool m_bChanged = false; // news not yet told
    QHash<xcb_window_t, Node> m_nodes;
    QSet<xcb_window_t> m_ourWindows; // windows of this process that a root child holds
    QVector<Pending> m_pending; // in the order asked
    QVector<xcb_atom_t> m_watched; // the properties kept
    QuietRestacks *m_pQuiet = nullptr;
    std::function<void()> m_changed;
    std::function<bool(xcb_window_t)> m_ignore;
};
