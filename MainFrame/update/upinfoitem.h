#pragma once

// UpInfoItem: one row of the update manager: an application (or the launcher,
// id 0) with a new version. Seven states: 0 offered, 1 downloading, 2 download
// failed, 3 downloaded, 4 installing, 5 install failed, 6 waiting for a
// download slot. Builds the row's update task from the version lists, keeps
// the unpacked folders of a finished download and records a finished but not
// installed download in the saved-download file. Never calls the engine: its
// signals go to the manager window. GUI thread only.

#include "appcentrerecords.h"
#include "updaterecords.h"

#include <QDateTime>
#include <QMap>
#include <QPixmap>
#include <QWidget>

namespace Ui {
class UpInfoItem;
}

class UpInfoItem : public QWidget
{
    Q_OBJECT
public:
    explicit UpInfoItem(QWidget *parent = nullptr);
    ~UpInfoItem() override;

    void InitInfo(AppInfo tAppInfo, int nNew);
    void setCurStat(int nState);
    int getCurStat() const;
    void reqLogoPic();
    void setLogoPic(QPixmap pixmap);
    void setTskStat(taskState tTskSt, int nAppId);
    void setDwnProAndSpd(int nProg, int nSpd);
    taskInfo getTskInfo(int nAppId) const;
    // The engine's id of the task started for this row.
    void setTaskId(int nAppId, int nTaskId);
    int getIfForceUp(int nAppId) const;
    void setVerDecpDir(int nAppId, QMap<int, QString> mapVerDecpDir, int nIsFullPkg);
    int getInstInfo(int nAppId, taskInfo &tTskInfo, QMap<int, QString> &mapVerDecpDir);
    int compGetWthInItem(QVector<versionInfo> vecIncVerInfo, QVector<versionInfo> vecFullVerInfo,
                         QString &strNewVer);
    void saveDwnSucToFle(int nAppId, QString strMainExePath);

    int appId() const { return m_tAppInfo.appId; }
    QString offeredVer() const { return m_strVer; }
    int fileSize() const { return m_nFileSize; }
    int isFullPkg() const { return m_nIsFullPkg; }
    QString upContent() const { return m_strUpCont; }
    // The system's package manager updates this application: its update
    // button says so and cannot be clicked.
    void setSystemUpdated();
    // How long the install button stays deaf after a success or a click (ms).
    void setClickGuardMs(int ms) { m_nGuardMs = ms; }
    // The picture name the row's logo is asked under.
    static QString logoPicName(int nAppId);

signals:
    void sigShwUpLog(int nAppId, QString strAppNm, QString strVer, QString strCont, int nFileSize, QPixmap pixmap);
    void sigSttUpdwn(int nAppId, taskInfo tTskInfo);
    void sigCanclDwn(int nAppId, int nWait);
    void sigSttRepInst(int nAppId, QString strAppNm, QString strVer, int nIfForceUp);
    void sigOneDwnSuc(int nAppId, QString strAppNm, QString strVer, int nIfForceUp);
    void sigOneInstStt(int nAppId, int nSuc);

private slots:
    void slot_getPicContentSlot(QPixmap pixmap, QString picName);
    void slot_clkUpLog();
    void slot_clkUpdate();
    void slot_clkDwningPshBut();
    void slot_clkDwnPshBut();

private:
    QString nameText() const;

    Ui::UpInfoItem *ui;
    int m_nCurState = 0;
    AppInfo m_tAppInfo;
    taskInfo m_tTskInfo;
    QString m_strUpCont;
    QString m_strVer;
    int m_nFileSize = 0;
    int m_nIfForceUp = 0;
    int m_nIsFullPkg = 0;
    QMap<int, QString> m_mapVerDecpDir;
    QDateTime m_dtLastClk;
    int m_nGuardMs = 3000;
};
