// A small program around the engine for the interrupt test: it updates the
// application in <program dir>/module/App from a package and installs it as
// soon as it is ready, or settles what an interrupted update left.
//
//   upd_interrupt_driver install <program dir> <package url> <size in KB>
//       exit 0 once every file is in place, else the end code
//   upd_interrupt_driver recover <program dir>
//       exit 0 when every interrupted install was completed or rolled back

#include "patchpilot.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == "recover")
        return PatchPilot::finishInterruptedInstall(args.at(2)) >= 0 ? 0 : 1;
    if (args.size() != 5 || args.at(1) != "install") {
        std::fprintf(stderr, "usage: upd_interrupt_driver install DIR URL KB | recover DIR\n");
        return 2;
    }

    PatchPilot pilot;
    taskInfo task;
    task.nTaskType = 2;
    task.nAppId = 7;
    task.strMainExeDir = args.at(2) + "/module/App/App";
    versionInfo v2;
    v2.strVerCode = QStringLiteral("2.0.1");
    v2.strPackageUrl = args.at(3);
    v2.nFileSize = args.at(4).toInt();
    task.mapVerAndInfo.insert(20001, v2);

    bool installing = false;
    QObject::connect(&pilot, &PatchPilot::sigTskStt, &app, [&](int id, taskState s) {
        if (id != task.nTaskId)
            return;
        if (s.nProcState != 0) {
            std::fprintf(stderr, "end code %d\n", s.nProcState);
            app.exit(s.nProcState);
        } else if (!installing && s.nDownProg == 100) {
            installing = true;
            pilot.setTaskNxtStp(id, 1);
        } else if (installing && s.nInsFleCnt > 0 && s.nInsFleDone == s.nInsFleCnt && s.nInsVerIdx == s.nInsVerCnt) {
            app.exit(0);
        }
    });
    pilot.startTask(task, {});
    return app.exec();
}
