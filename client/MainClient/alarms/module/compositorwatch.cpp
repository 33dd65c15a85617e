/*
 * Looks up the XFIXES event base once, then watches the application's native events for its first
 * event and turns each into a queued changed().
 */
#include "compositorwatch.h"

#include <QCoreApplication>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// XFIXES' selection-owner report is the extension's first event.
const int kSelectionNotify = 0;

} // namespace

CompositorWatch::CompositorWatch(QObject* parent)
    : QObject(parent)
{
    if (!QX11Info::isPlatformX11())
        return;
    xcb_connection_t* c = QX11Info::connection();
    const char name[] = "XFIXES";
    xcb_query_extension_reply_t* reply =
        xcb_query_extension_reply(c, xcb_query_extension(c, strlen(name), name), nullptr);
    // The X server assigns extension event codes at run time, so the base has to be asked for.
    if (reply && reply->present)
        m_xfixesEvent = reply->first_event;
    free(reply);
    if (m_xfixesEvent)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

CompositorWatch::~CompositorWatch()
{
    // The application object may already be gone at shutdown.
    if (m_xfixesEvent && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The mask drops the top bit, which marks events sent by another client: with a base of 87,
    // both 87 and 215 match.
    if ((event->response_type & 0x7f) == m_xfixesEvent + kSelectionNotify)
        // Qt reads the new owner after the filters: ask once it has.
        QMetaObject::invokeMethod(this, &CompositorWatch::changed, Qt::QueuedConnection);
    // False even on a match, so that Qt still handles the event itself.
    return false;
}
