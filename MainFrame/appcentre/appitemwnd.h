#pragma once

// CAppItemWnd: one application tile of the workbench. A plain stand-in of the
// application centre's tile: it shows the name and brief, keeps the record,
// an open mark and an install state, and applies the click rules the main
// window relies on. Its top-level window must be the main window, which
// declares OnOpenAppSlot, AppCheckedClickedSlot and ShowNotPCAppTipWnd; the
// tile connects its signals to them when it is constructed. GUI thread only.

#include "appcentrerecords.h"

#include <QWidget>

class QLabel;

class CAppItemWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CAppItemWnd(QWidget *parent);

    void SetAppInfo(AppInfo appinfo);
    AppInfo getAppInfo() const { return m_appInfo; }
    // 1 the application has a tab or runs; 0 the normal look.
    void SetCheckState(int state);
    int checkState() const { return m_nCheckState; }
    // 0 none, 1 "有更新", 2 "正在下载", 3 and 5 "正在安装", 4 "安装失败".
    void SetInstallState(int state);
    int installState() const { return m_nInstallState; }
    // Acts as a click on the tile.
    void TriggerOpen();
    // The badge text shown for the install state.
    QString badgeText() const;
    bool hasDesktopMark() const;

signals:
    void AppClickOpenSig(AppInfo appinfo, int nCurType);
    void AppCheckedClickedSig(AppInfo appinfo, int nCurType);
    void NotPCAppSig(int type);
    void sigRetryUp(AppInfo appinfo, int nCurType);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AppInfo m_appInfo;
    int m_nCheckState = 0;
    int m_nInstallState = 0;
    QWidget *m_pInner;          // named after the application id
    QLabel *m_pName;
    QLabel *m_pBrief;
    QLabel *m_pBadge;
    QLabel *m_pKinds;
};
