#pragma once

// A compositing manager on the test's own X server (xcompmgr, from
// scripts/install-deps), started and stopped by the test itself, so that a
// test sees what it draws with one and without one, and the change between.
//   testcm::runs()            the display's _NET_WM_CM_S<screen> has an owner;
//   testcm::Compositor::start() started and owning that selection (empty), or why not;
//   testcm::Compositor::stop()  stopped and its selection gone (also when destroyed).

#include "windowmanager.h"

#include <QProcess>
#include <QTest>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

namespace testcm {

inline bool runs()
{
    xcb_connection_t *c = QX11Info::connection();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(QX11Info::appScreen());
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, testwm::atom(name.constData())), nullptr);
    const bool out = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return out;
}

class Compositor
{
public:
    ~Compositor() { stop(); }

    QString start()
    {
        if (runs())
            return QStringLiteral("a compositing manager runs already");
        m_process.start(QStringLiteral("xcompmgr"), QStringList());
        if (!m_process.waitForStarted())
            return QStringLiteral("xcompmgr is missing (scripts/install-deps)");
        if (!QTest::qWaitFor([] { return runs(); }, 20000))
            return QStringLiteral("xcompmgr never took the compositing manager's selection");
        return QString();
    }

    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.terminate();
        return m_process.waitForFinished(20000) && QTest::qWaitFor([] { return !runs(); }, 20000);
    }

private:
    QProcess m_process;
};

} // namespace testcm
