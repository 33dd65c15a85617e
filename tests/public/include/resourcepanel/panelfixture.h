/*
 * Puts a resource panel of 292 x 819 into a fake owner and shows it, with shortcuts that find its
 * tab pages and children by object name. The free functions build organisation and group records
 * with just an identifier and a name filled in, the rest left at its defaults.
 */
#pragma once

// A resource panel with a fake owner, against the simulator.

#include "cuslistctrl.h"
#include "custablelistctrl.h"
#include "devlistctrl.h"
#include "fakeowner.h"
#include "orgcamwnd.h"

#include <QTabWidget>

#include <memory>

struct PanelFixture
{
    std::unique_ptr<FakeOwner> owner;
    COrgCamWnd *panel = nullptr;

    explicit PanelFixture(bool liveView = true)
        : owner(new FakeOwner)
    {
        owner->resize(292, 819);
        // With liveView false the second pointer is null too, not just the flag.
        panel = new COrgCamWnd(owner.get(), liveView ? owner.get() : nullptr, liveView);
        panel->resize(292, 819);
        owner->show();
    }

    QTabWidget *pages() const { return panel->findChild<QTabWidget *>("update_tab_widget"); }
    QTabWidget *resourcePages() const { return panel->findChild<QTabWidget *>("resource_tab"); }
    // Object name of the page now in front, so tests can compare pages by name.
    QString page() const { return pages()->currentWidget()->objectName(); }
    template<typename T>
    T *child(const char *name) const { return panel->findChild<T *>(name); }
};

inline ORGA_INFO org(int id, const char *name = "")
{
    ORGA_INFO o;
    o.id = id;
    o.name = QString::fromUtf8(name);
    return o;
}

inline GROUP_INFO group(const char *serial, const char *name = "")
{
    GROUP_INFO g;
    g.groupSerial = QString::fromUtf8(serial);
    g.groupName = QString::fromUtf8(name);
    return g;
}
