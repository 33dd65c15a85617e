/*
 * Tracks two searches that run side by side, each moved from pending to handled by its own start
 * and done calls, and derives the next page and the result texts from how they ended.
 */
#include "searchmarks.h"

void CSearchMarks::startDevices()
{
    m_nSearchDevState = 1;
    m_bSearchDevOk = false;
    m_nSearchDevTotal = 0;
}

void CSearchMarks::startDepartments()
{
    m_nSearchOrgState = 1;
    m_bSearchOrgOk = false;
    m_nSearchOrgTotal = 0;
}

void CSearchMarks::devicesDone(bool ok, int total)
{
    m_nSearchDevState = 2;
    m_bSearchDevOk = ok;
    // A failed reply counts as zero hits, whatever total came with it.
    m_nSearchDevTotal = ok ? total : 0;
}

void CSearchMarks::departmentsDone(bool ok, int total)
{
    m_nSearchOrgState = 2;
    m_bSearchOrgOk = ok;
    m_nSearchOrgTotal = ok ? total : 0;
}

void CSearchMarks::reset()
{
    *this = CSearchMarks();
}

int CSearchMarks::outcomePage() const
{
    return (m_bSearchDevOk && m_bSearchOrgOk) ? ResultPage : NetworkErrorPage;
}

CSearchMarks::KindView CSearchMarks::kindView(Kind kind, int devTotal, int orgTotal)
{
    KindView view;
    view.devListShown = kind == Devices;
    view.orgListShown = kind == Departments;
    const int own = kind == Devices ? devTotal : orgTotal;
    // Totals of 0 devices and 5 departments skip this branch: Devices then gets its own text,
    // Departments none.
    if (devTotal == 0 && orgTotal == 0) {
        view.summaryShown = true;
        view.summary = QStringLiteral("没搜索到相关内容");
    } else if (own == 0) {
        view.summaryShown = true;
        view.summary = kind == Devices ? QStringLiteral("没有搜索到相关设备") : QStringLiteral("没有搜索到相关部门");
    }
    return view;
}
