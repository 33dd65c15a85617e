#include "sessionrefresh.h"

#include "moduleglobals.h"

#include <QCoreApplication>

CSessionRefresh *CSessionRefresh::instance()
{
    static CSessionRefresh *const refresh = [] {
        auto *made = new CSessionRefresh;
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return refresh;
}

CSessionRefresh::Answer401 CSessionRefresh::on401(const std::string &sentToken) const
{
    if (sentToken != g_pToken.get())
        return Answer401::AskAgain;
    return m_pending ? Answer401::AfterRefresh : Answer401::Own;
}

bool CSessionRefresh::begin()
{
    if (m_pending)
        return false;
    m_pending = true;
    return true;
}

void CSessionRefresh::end(bool replaced)
{
    if (!m_pending)
        return;
    m_pending = false;
    emit ended(replaced);
}
