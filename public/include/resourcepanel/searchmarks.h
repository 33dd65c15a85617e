#pragma once

// CSearchMarks: the state of an organisation-mode search of the resource
// panel (a camera search and a department search that run together) and the
// result page it leads to. No widgets; GUI thread.

#include <QString>

class CSearchMarks
{
public:
    // The result-kind switch of the result page.
    enum Kind { Devices, Departments };

    // What the result page shows for a kind.
    struct KindView
    {
        bool devListShown = false;
        bool orgListShown = false;
        bool summaryShown = false;
        QString summary;
    };

    // Pages of resource_tab the outcome leads to.
    enum { ResultPage = 2, NetworkErrorPage = 4 };

    // A search may start unless one of the two is pending.
    bool canStart() const { return m_nSearchDevState != 1 && m_nSearchOrgState != 1; }
    void startDevices();
    void startDepartments();
    void devicesDone(bool ok, int total);
    void departmentsDone(bool ok, int total);
    void reset();

    // Both replies handled.
    bool complete() const { return m_nSearchDevState == 2 && m_nSearchOrgState == 2; }
    // ResultPage, or NetworkErrorPage when either reply failed.
    int outcomePage() const;

    int devState() const { return m_nSearchDevState; }
    int orgState() const { return m_nSearchOrgState; }
    int devTotal() const { return m_nSearchDevTotal; }
    int orgTotal() const { return m_nSearchOrgTotal; }

    static KindView kindView(Kind kind, int devTotal, int orgTotal);
    KindView kindView(Kind kind) const { return kindView(kind, m_nSearchDevTotal, m_nSearchOrgTotal); }

private:
    int m_nSearchDevState = 0; // 0 none yet, 1 pending, 2 reply handled
    int m_nSearchOrgState = 0;
    bool m_bSearchDevOk = true;
    bool m_bSearchOrgOk = true;
    int m_nSearchDevTotal = 0;
    int m_nSearchOrgTotal = 0;
};
