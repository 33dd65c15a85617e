#pragma once

// UpCtrlWnd: the launcher's update manager along the right edge of the main
// window: the launcher's own row ("客户端可更新"), the applications' rows
// ("以下应用更新"), "全部更新", the update log of one application, and
// "所有应用都是最新版本" when nothing is left. It decides when downloads
// start: its downloads and the app centre's installs share 5 slots, the app
// centre's waiting installs first; what cannot start waits first in, first
// out. Its signals go to the launcher's orchestration; the engine's reports
// come back through setItemTaskStat. GUI thread only.

#include "appcentrerecords.h"
#include "updaterecords.h"

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QVector>

#include <functional>

namespace Ui {
class UpCtrlWnd;
}
class UpCtrlUILst;
class UpInfoItem;

class UpCtrlWnd : public QDialog
{
    Q_OBJECT
public:
    explicit UpCtrlWnd(QWidget *parent = nullptr);
    ~UpCtrlWnd() override;

    // What the main window tells the window: its app-centre installs running
    // and waiting, and how to stop its download animation.
    void setMainHooks(std::function<int()> instNum, std::function<int()> waitNum, std::function<void()> stopMovie);

    // The system's package manager updates the launcher and its applications:
    // the manager says so and starts no download.
    void setSystemUpdated(bool bSystem);
    bool systemUpdated() const { return m_bSystemUpdated; }
    void setCustomName(QString strCustLogo, QString strCustName);
    int initMainUpItem(QVector<versionInfo> vecIncVerInfo, QVector<versionInfo> vecFullVerInfo, QString &strNewVer);
    void appOneAppItem(AppInfo tAppInfo, int nNew);
    void setItemState(int nAppId, int nState);
    void setItemTaskStat(int nAppId, taskState tTskStt, int nInsProg);
    void setItemTaskId(int nAppId, int nTaskId);
    void setItemVerDecpDir(int nAppId, QMap<int, QString> mapVerDecpDir, int nIsFullPkg);
    int getItemInstInfo(int nAppId, taskInfo &tTskInfo, QMap<int, QString> &mapVerDecpDir);
    void saveItemDwnSucToFle(int nAppId, QString strMainExePath);
    int getDwningNum() const { return m_vecDwningAppId.size(); }
    int getWaitNum() const { return m_lstWaitForDwn.size(); }

    // What tests and the main window look at.
    int getRemainNum() const;
    QVector<int> downloading() const { return m_vecDwningAppId; }
    QList<int> waiting() const { return m_lstWaitForDwn; }
    UpCtrlUILst *list() const;
    UpInfoItem *mainItem() const;
    int pageIndex() const;

signals:
    void sigUpdwnRgtnw(taskInfo tTskInfo, int nForceUp);
    void sigCanclDwn(int nAppId);
    void sigDelOneTask(int nTaskId);
    void sigOneDwnSuc(int nAppId, QString strAppNm, QString strVer, int nIfForceUp);
    void sigInstRgtNw(int nAppId, QString strAppNm, QString strVer, int nIfForceUp);
    void sigStartOneNewWait();
    void sigNoneUp();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void slot_shwUpLog(int nAppId, QString strAppNm, QString strVer, QString strCont, int nFileSize, QPixmap pixmap);
    void slot_clkLogUpRgtnw();
    void slot_clkItemUpstt(int nAppId, taskInfo tTskInfo);
    void slot_clkAllUp();
    void slot_oneDwnSuc(int nAppId, QString strAppNm, QString strVer, int nIfForceUp);
    void slot_sttRepInst(int nAppId, QString strAppNm, QString strVer, int nIfForceUp);
    void slot_canclOneDwn(int nAppId, int nWait);
    void slot_autoChgTextEditHgt();

private:
    void InitCtrl();
    // Tells the window manager that the margin round the card is the
    // window's own shadow.
    void tellShade();
    void startDwningOneItem(int nAppId, taskInfo tTskInfo);
    void startFirstWaiting();
    void updateAllApp(int nRemainNum);
    void appendUnCont(QList<int> lstUnDwn);
    void setMainRowState(int nState);
    void showAllUpButtons();

    Ui::UpCtrlWnd *ui;
    int m_nLogAppId = -1;
    QVector<int> m_vecDwningAppId;
    QList<int> m_lstWaitForDwn;
    QImage *m_pMainLogo = nullptr;
    QString m_strCustLogo;
    QString m_strCustName;
    std::function<int()> m_instNum;
    std::function<int()> m_waitNum;
    std::function<void()> m_stopMovie;
    bool m_bSystemUpdated = false;
};
