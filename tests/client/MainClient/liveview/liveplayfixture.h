#pragma once

// The set-up the play-window tests share: a home of the test's own, the
// simulator for the whole program, a host window the module reports to, and
// for each test a fresh settings folder and a live module of the test's kind
// shown on the screen.

#include "liveplaytestsupport.h"
#include "livewalltestsupport.h"
#include "tavlovistrea.h"

#include <QRect>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace LivePlayTest {

template <class Module>
class ModuleFixture
{
public:
    // A module of this size where the window system puts it.
    explicit ModuleFixture(const QSize& size)
        : m_place(QPoint(), size)
    {
    }
    // A module at this place on the screen.
    explicit ModuleFixture(const QRect& place)
        : m_place(place)
        , m_bMove(true)
    {
    }

    // Before each test: the simulator's cameras and journal set back, a new
    // settings folder, the module made and shown. False with a reason.
    bool open(QString* why)
    {
        if (service.sim->post(QStringLiteral("/__admin/camera/reset"), "{}").status != 200 || !service.sim->reset()) {
            *why = QStringLiteral("the simulator could not be set back");
            return false;
        }
        dir.reset(new QTemporaryDir);
        cfg = writeCfg(*dir);
        if (!host)
            host = new LiveWallTest::HostWindow;
        if (!host->registered()) {
            *why = QStringLiteral("the host window could not register for window messages");
            return false;
        }
        module.reset(new Module(moduleCmdLine(service, host->cmdItem(), cfg)));
        if (m_bMove)
            module->setGeometry(m_place);
        else
            module->resize(m_place.size());
        module->show();
        if (!QTest::qWaitForWindowExposed(module.get())) {
            *why = QStringLiteral("the module was not shown");
            return false;
        }
        return true;
    }

    // After the last test: the host window gone, the SDK ended.
    void finish()
    {
        delete host;
        host = nullptr;
        TavloVistrea::GetInstance()->FiniLib();
    }

    LiveWallTest::OwnHome home;
    LiveWallTest::HostWindow* host = nullptr;
    Service service;
    std::unique_ptr<QTemporaryDir> dir;
    QString cfg;
    std::unique_ptr<Module> module;

private:
    QRect m_place;
    bool m_bMove = false;
};

} // namespace LivePlayTest
