#pragma once

// The alarm module under test: made for the simulator with the host window
// as its parent window, and its page settled. Header only, with
// alarmviewfixture.h.

#include "alarmviewfixture.h"
#include "alertdesk.h"
#include "listctrl.h"

#include <QTabWidget>
#include <QTest>

#include <memory>

namespace alarmview {

inline std::unique_ptr<AlertDesk> MakeDesk(const CloudSimProcess& sim, QWidget* host)
{
    const QString cmd = QStringLiteral("Token:tk-1;RefreshToken:rt-1;ServerUrl:%1;Appkey:ak;AccessToken:at-1;"
                                       "TrustAccessToken:tat-1;AesKey:%2;CfgPath:/nonexistent/global_cfg.cfg;"
                                       "NewWnd:0;ParentWnd:%3")
                            .arg(ServerUrl(sim), AesKey())
                            .arg(quintptr(host->winId()));
    std::unique_ptr<AlertDesk> desk(new AlertDesk(cmd));
    desk->resize(1296, 721);
    desk->show();
    return desk;
}

// The page is up, its rows are in and every picture load has ended.
inline bool DeskSettled(AlertDesk* desk, int timeoutMs)
{
    auto* middle = desk->findChild<QTabWidget*>("CutForm_Middle");
    auto* loading = desk->findChild<QWidget*>("CutForm_MiddleLoadPage");
    return QTest::qWaitFor(
        [&] {
            if (middle->currentWidget() == loading || desk->IsBuildingCards() || desk->ListCtrl()->IsBusy())
                return false;
            for (CAlarmMsgWnd* w : desk->ListCtrl()->GetItemWnds())
                if (!w->HasFinishLoadImg())
                    return false;
            return !desk->ListCtrl()->GetItemWnds().isEmpty();
        },
        timeoutMs);
}

} // namespace alarmview
