#include "benchplaywall.h"

#include "benchchild.h"
#include "childwndplay.h"
#include "cloudsimprocess.h"
#include "httpclient.h"
#include "livewall.h"
#include "moduleglobals.h"
#include "orgcamwnd.h"
#include "tavlovistrea.h"
#include "winmsg.h"


#include <cmath>
#include <cstdio>

namespace {
const int kPanelSettleMs = 1500;
}

QJsonObject BenchPlayWall::tokens()
{
    return QJsonObject{{QStringLiteral("token"), QLatin1String(kPlatformToken)},
                       {QStringLiteral("refreshToken"), QLatin1String(kRefreshToken)},
                       {QStringLiteral("accessToken"), QLatin1String(kAccessToken)},
                       {QStringLiteral("trustAccessToken"), QLatin1String(kTrustToken)}};
}

CAMERA_INFORMATION BenchPlayWall::cameraRecord(const BenchCamera& camera, int id)
{
    CAMERA_INFORMATION cam;
    cam.deviceSerial = camera.serial.toStdString();
    cam.channelNo = camera.channel;
    cam.isTrust = camera.trusted;
    cam.id = id;
    cam.status = 1;
    cam.model = "QV-C6N";
    cam.channelName = cam.deviceSerial;
    return cam;
}

QString BenchPlayWall::startSimulator(CloudSimProcess* sim, QString* why)
{
    if (!sim->start()) {
        *why = sim->errorString();
        return QString();
    }
    // As a sign-in would.
    if (sim->issueTokens(tokens()).isEmpty()) {
        *why = QStringLiteral("the simulator issued no tokens");
        return QString();
    }
    return sim->httpUrl().toString(QUrl::StripTrailingSlash);
}

BenchPlayWall::BenchPlayWall(const QString& serverUrl, int count, int width, int height)
{
    const QString cfg = benchWriteCfg(m_dir);
    TavloVistrea::GetInstance()->Init(kAppKey);
    CHttpClient::getInstance()->SetOpenApiUrl(serverUrl);
    // Signed in, as under the host program: the module's resource panel gets
    // its pages (without the platform's token it is refused, and its loading
    // animation runs on the GUI thread for as long as the bench does).
    g_pServerUrl = serverUrl.toStdString();
    g_pToken = std::string(kPlatformToken);
    m_host.setAttribute(Qt::WA_NativeWindow);
    m_hostHandle = (unsigned long)(m_host.winId());
    if (!WinMsg_RegisterWindow(HWND(m_hostHandle))) {
        m_error = QStringLiteral("cannot register the host window");
        return;
    }
    m_registered = true;
    m_module.reset(new CLiveWall(
        QStringLiteral("ParentWnd:%1;ServerUrl:%2;Appkey:%3;Token:%4;RefreshToken:%5;AccessToken:%6;"
                       "TrustAccessToken:%7;CfgPath:%8")
            .arg(quint64(m_hostHandle))
            .arg(serverUrl, QLatin1String(kAppKey), QLatin1String(kPlatformToken), QLatin1String(kRefreshToken),
                 QLatin1String(kAccessToken), QLatin1String(kTrustToken), cfg)));
    const int columns = int(std::ceil(std::sqrt(double(count))));
    const int rows = (count + columns - 1) / columns;
    m_module->resize(columns * width, rows * height);
    m_module->show();
    for (int i = 0; i < count; ++i) {
        auto* wnd = new CChildWndPlay(m_module.get(), m_module.get());
        wnd->SetWndIndex(i);
        wnd->SetCfgInfo(cfg.toStdString());
        wnd->setGeometry(i % columns * width, i / columns * height, width, height);
        wnd->show();
        m_windows.push_back(wnd);
    }
    // The panel loads its first page as the module opens; the user opens a
    // screen of windows after that.
    // Refused tokens show first here: a panel without its page keeps its
    // loading animation running on the GUI thread for as long as the bench.
    const COrgCamWnd* panel = m_module->findChild<COrgCamWnd*>();
    if (!panel) {
        m_error = QStringLiteral("the live view has no resource panel");
        return;
    }
    benchWaitUntil([panel] { return panel->loadState() != -1; }, 10000);
    if (panel->loadState() != 0) {
        m_error = QStringLiteral("the resource panel did not load its first page (state %1)").arg(panel->loadState());
        return;
    }
    // Its cards' covers come next (fetched, decoded and scaled for each
    // card); the user's action that opens a screen comes later still.
    benchWaitUntil([] { return false; }, kPanelSettleMs);
    m_ok = true;
}

BenchPlayWall::~BenchPlayWall()
{
    for (CChildWndPlay* wnd : m_windows)
        wnd->StopPlay(true, true);
    qDeleteAll(m_windows);
    m_module.reset();
    TavloVistrea::GetInstance()->FiniLib();
    if (m_registered)
        WinMsg_UnregisterWindow(HWND(m_hostHandle));
}
