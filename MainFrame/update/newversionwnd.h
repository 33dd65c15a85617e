#pragma once

// CNewVersionWnd: the new-version prompt of one application (a plain stand-in
// of the update window's); it only remembers whose prompt it is.
// GUI thread only.

#include <QWidget>

class CNewVersionWnd : public QWidget
{
    Q_OBJECT
public:
    CNewVersionWnd(int nAppId, QWidget *parent);
    int appId() const { return m_nAppId; }

private:
    int m_nAppId;
};
