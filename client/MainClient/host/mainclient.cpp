#include "mainclient.h"

#include "httpclient.h"
#include "windowmessages.h"
#include "xlogr.h"

namespace {
const char kModule[] = "MainClient";
}

MainClient::MainClient(QWidget* parent)
    : QWidget(parent)
{
}

bool MainClient::Initialize(const QStringList& args)
{
    bool show = true;
    for (int i = 1; i < args.size(); ++i) {
        const QString& item = args.at(i);
        const int eq = item.indexOf(QLatin1Char('='));
        if (item.isEmpty() || eq < 0)
            continue;
        const QString key = item.left(eq);
        const QString value = item.mid(eq + 1);
        if (key == QLatin1String("Hwnd")) {
            xlogr_Print(3, kModule, "<%d>\t<%s>,Hwnd= %s", __LINE__, "MainClient::Initialize",
                        value.toUtf8().constData());
            bool ok = false;
            const qlonglong hwnd = value.toLongLong(&ok);
            m_pMainFrameHwnd = ok ? static_cast<HWND>(hwnd) : 0;
        } else if (key == QLatin1String("DcLogUrl")) {
            CHttpClient::getInstance()->SetDcLogUrl(value);
        } else if (key == QLatin1String("CmDclogUrl")) {
            CHttpClient::getInstance()->SetCmDcLogUrl(value);
        } else if (key == QLatin1String("Show")) {
            show = false;
        }
    }
    return show;
}

void MainClient::slotTopLevMousePress()
{
    if (m_pMainFrameHwnd)
        PostMessage(m_pMainFrameHwnd, WM_MODULE_MOUSE_PRESS, 0, 0);
}
