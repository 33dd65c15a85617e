#pragma once

// What a playback module test holds: the simulator with the SDK set up
// against it and a settings folder for the whole program, and the module of
// the test at hand.

#include "recalltestsupport.h"
#include "recallview.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

namespace RecallTest {

struct ModuleFixture
{
    // Once per program: the simulator started and the settings file written.
    // False with the reason.
    bool start(QString* why)
    {
        qRegisterMetaType<std::string>("std::string");
        if (!startService(&service)) {
            *why = service.error;
            return false;
        }
        if (writeCfg(dir).isEmpty()) {
            *why = QStringLiteral("the settings file could not be written");
            return false;
        }
        return true;
    }
    // After the last test.
    bool stop() { return !service.sim || service.sim->stop(); }

    Service service;
    QTemporaryDir dir;
    std::unique_ptr<CRecallView> module;
};

} // namespace RecallTest
