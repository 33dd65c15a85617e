#include "benchplaywall.h"

#include "benchchild.h"
#include "childwndplay.h"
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

BenchPlayWall::BenchPlayWall(const QString& serverUrl, int count, int width, int height)
{
    const QString cfg = benchWriteCfg(m_dir);
    TavloVistrea::GetInstance()->Init(kAppKey);
    CHttpClient::getInstance()->SetOpenApiUrl(serverUrl);
    // Signed in, as under the host program: the module's resource panel gets
    // its pages (without the platform's token it is refused, and its loading
    // animation runs on the GUI thread for as long as the bench does).
    g_pServerUrl = serverUrl.toStdString();
    g_pToken = std::string(kToken);
    m_host.setAttribute(Qt::WA_NativeWindow);
    m_hostHandle = (unsigned long)(m_host.winId());
    m_ok = WinMsg_RegisterWindow(HWND(m_hostHandle));
    if (!m_ok)
        return;
    m_module.reset(new CLiveWall(
        QStringLiteral("ParentWnd:%5;ServerUrl:%1;Appkey:%2;AccessToken:%3;TrustAccessToken:%6;CfgPath:%4")
            .arg(serverUrl, QLatin1String(kAppKey), QLatin1String(kToken), cfg)
            .arg(quint64(m_hostHandle))
            .arg(QLatin1String(kTrustToken))));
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
    if (const COrgCamWnd* panel = m_module->findChild<COrgCamWnd*>()) {
        benchWaitUntil([panel] { return panel->loadState() != -1; }, 10000);
        if (panel->loadState() != 0)
            std::fprintf(stderr, "bench: the resource panel did not load its first page (state %d)\n",
                         panel->loadState());
        // Its cards' covers come next (fetched, decoded and scaled for each
        // card); the user's action that opens a screen comes later still.
        benchWaitUntil([] { return false; }, kPanelSettleMs);
    }
}

BenchPlayWall::~BenchPlayWall()
{
    for (CChildWndPlay* wnd : m_windows)
        wnd->StopPlay(true, true);
    qDeleteAll(m_windows);
    m_module.reset();
    TavloVistrea::GetInstance()->FiniLib();
    if (m_ok)
        WinMsg_UnregisterWindow(HWND(m_hostHandle));
}
