#pragma once

// The host program started as the launcher starts it, for the tests that walk
// its pages: a home of its own (the platform settings are the user's, and
// other tests write them too), the simulator's addresses in those settings,
// the settings file beside the program, a member who may open every page, and
// the host's window at the size the launcher gives its application tabs.

#include "cloudsimprocess.h"
#include "hostglobals.h"
#include "httpclient.h"
#include "mainclient.h"
#include "resourcerecords.h"
#include "testpaths.h"
#include "windowmessages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

namespace hostpages {

// The launcher's window in a 1366 x 768 frame gives its application tabs the
// width and the height below its 44-pixel title bar and the tab bar.
const QSize kHostSize(1366, 768 - 44 - 28);

// An online camera of the demo company, as its resource list names it.
inline CAMERA_INFORMATION companyCamera(const char *serial, int id, int orgId)
{
    CAMERA_INFORMATION cam;
    cam.deviceSerial = serial;
    cam.channelNo = 1;
    cam.id = id;
    cam.orgId = orgId;
    cam.srcType = 1;
    cam.status = 1;
    cam.channelName = std::string("cam-") + serial;
    return cam;
}

// Empty once the host shows its window (or, without showWindow, has it
// ready to show); else what failed. extraArgs go on the host's command line
// after the launcher's usual ones.
inline QString startHost(const QTemporaryDir& home, CloudSimProcess& sim, QWidget& launcher,
                         std::unique_ptr<MainClient>& host, const QStringList& extraArgs = {},
                         bool showWindow = true)
{
    if (!home.isValid())
        return QStringLiteral("no home folder");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    if (!sim.start())
        return sim.errorString();
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "QvTavlo", "platform");
        settings.setValue("Host/StatisticsUrl", sim.httpUrl().toString() + "/statistics.do");
        settings.setValue("CloudClient/OpenApiUrl", sim.httpUrl().toString());
    }
    qputenv("VISTREA_SERVER", sim.httpUrl().toString().toUtf8());
    const QString cfg = QCoreApplication::applicationDirPath() + "/KVF/default/global_cfg.cfg";
    QDir(QCoreApplication::applicationDirPath() + "/KVF").removeRecursively();
    QDir().mkpath(QFileInfo(cfg).path());
    if (!QFile::copy(tavloSourceDir() + "/client/MainClient/host/global_cfg.cfg", cfg))
        return QStringLiteral("cannot copy the settings file to ") + cfg;
    QFile(cfg).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    g_LoginRes = LOGIN_RESULT();
    g_LoginRes.strToken = "tk-0";
    g_strServerUrl = sim.httpUrl().toString();

    if (sim.post("/__admin/session", R"({"menus":[{"id":8,"name":"8","permission":1},)"
                                     R"({"id":9,"name":"9","permission":1},)"
                                     R"({"id":24,"name":"24","permission":1}]})")
            .status != 200)
        return QStringLiteral("the simulator refused the member's permissions");
    // The tokens handed to the host below, issued as the launcher's sign-in would.
    if (sim.issueTokens({{"token", "tk-1"}, {"refreshToken", "rt-1"}, {"accessToken", "at-1"},
                         {"trustAccessToken", "tat-1"}})
            .isEmpty())
        return QStringLiteral("the simulator issued no tokens");
    launcher.resize(300, 200);
    const HWND launcherWnd = HWND(launcher.winId());
    if (!WinMsg_RegisterWindow(launcherWnd))
        return QStringLiteral("cannot register the launcher's window");
    host.reset(new MainClient);
    qApp->installNativeEventFilter(host.get());
    QBuffer in;
    in.setData("Token=tk-1\nRefreshToken=rt-1\nAccessToken=at-1\nTrustAccessToken=tat-1\nAppkey=ak\nSecretKey=sk\n");
    in.open(QIODevice::ReadOnly);
    QSignalSpy permissions(CHttpClient::getInstance(), &CHttpClient::GetUserPermissionSignal);
    host->Initialize(QStringList{"Dazozid", "Hwnd=" + QString::number(qulonglong(launcherWnd)),
                                 "ServerUrl=" + sim.httpUrl().toString(), "Phone=13800138000", "UserId=9",
                                 "UserName=u", "CompanyId=20001"}
                         + extraArgs,
                     &in);
    if (permissions.count() == 0 && !permissions.wait(10000))
        return QStringLiteral("the host never asked for the member's permissions");
    host->resize(kHostSize);
    if (!showWindow)
        return QString();
    host->show();
    if (!QTest::qWaitForWindowExposed(host.get()))
        return QStringLiteral("the host's window was never shown");
    return QString();
}

inline void stopHost(QWidget& launcher, std::unique_ptr<MainClient>& host)
{
    if (host)
        qApp->removeNativeEventFilter(host.get());
    host.reset();
    WinMsg_UnregisterWindow(HWND(launcher.winId()));
}

} // namespace hostpages
