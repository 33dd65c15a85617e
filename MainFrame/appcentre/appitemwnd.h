#pragma once

// CAppItemWnd: one application tile of the workbench. It shows the
// application's logo, name, description and platform marks, carries the
// update/download/install badge with an install-progress shade over the logo,
// and turns a click into one request to the main window (open, bring the open
// tab forward, retry a failed install, or "not available here"). It never
// starts anything itself. Its top-level window is the main window, whose
// slots it connects to when it is constructed. GUI thread only.

#include "appcentrerecords.h"

#include <QWidget>

namespace Ui {
class AppItemWnd;
}

class CAppItemWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CAppItemWnd(QWidget *parent);
    ~CAppItemWnd() override;

    void SetAppInfo(AppInfo appinfo);
    AppInfo getAppInfo() const { return m_tAppInfo; }
    // True marks the tile opened (its application has a tab or runs); false
    // clears the mark and restores the normal look.
    void SetCheckState(bool bChecked);
    int checkState() const { return m_bOpened ? 1 : 0; }
    // 0 none, 1 "有更新", 2 "正在下载", 3 "正在安装" animated, 4 "安装失败",
    // 5 "正在安装" still.
    void SetInstallState(int state);
    int installState() const { return m_nInstallState; }
    // Acts as a click on the tile.
    void TriggerOpen();
    // 1: the application is not installed on this computer (passed on with a retry).
    void setNeedInstall(int nNew) { m_nNewApp = nNew; }
    // The badge text shown now (empty when the badge is hidden).
    QString badgeText() const;
    bool hasDesktopMark() const;
    int progressStep() const { return m_nProgress; }
    // The name under which this tile asks for its logo.
    static QString logoPictureName(int appId);

public slots:
    void OnCheckBtnClicked();
    void GetPicContentSlot(QPixmap pixmap, QString picName);
    void SetSupportDevType(bool bPcEn, bool bAppEn, bool bWebEn);
    // Shows the install-progress shade at that step (0 to 7; 8 hides it).
    void ShowInstallProgress(int progress);

signals:
    void AppClickOpenSig(AppInfo appinfo, int nCurType);
    void AppCheckedClickedSig(AppInfo appinfo, int nCurType);
    void NotPCAppSig(int type);
    void sigRetryUp(AppInfo tApInf, int nNew);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void stopShadeTimer();
    void setGreenBadge();

    Ui::AppItemWnd *ui;
    AppInfo m_tAppInfo;
    bool m_bOpened = false;
    int m_nInstallState = 0;
    int m_nProgress = 0;
    int m_nShadeTimerId = -1;
    int m_nNewApp = 0;
    bool m_bPainting = false;
};
