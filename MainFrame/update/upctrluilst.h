#pragma once

// UpCtrlUILst: the list of application rows inside the update manager (the
// launcher's own row lives apart). Rows appear in the order their
// applications arrived; id lists come out in ascending id. Forwards the
// window's commands to the row of an id and relays the rows' signals.
// GUI thread only.

#include "appcentrerecords.h"
#include "updaterecords.h"

#include <QListWidget>
#include <QMap>
#include <QPixmap>

class UpInfoItem;

class UpCtrlUILst : public QListWidget
{
    Q_OBJECT
public:
    explicit UpCtrlUILst(QWidget *parent = nullptr);

    void appendOneHasNew(AppInfo tApInf, int nNew, QPixmap pixmap);
    void delOneItem(int nAppId);
    QList<int> getAllAppId() const;
    QList<int> getCanUpAppId() const;
    void setWaitStt(QList<int> ids);
    taskInfo getItemUpInfAndSetStt(int nAppId);
    taskInfo getWaitUpInfAndSetStt(int nAppId);
    void setOneItemStt(int nAppId, int nState);
    void setItemTskStat(int nAppId, taskState tTskStat);
    void setItemTaskId(int nAppId, int nTaskId);
    void setItemVerDecpDir(int nAppId, QMap<int, QString> mapVerDecpDir, int nIsFullPkg);
    int getItemInstInfo(int nAppId, taskInfo &tTskInfo, QMap<int, QString> &mapVerDecpDir);
    void saveItemDwnSucToFle(int nAppId, QString strMainExePath);
    int getItemIfForceUp(int nAppId) const;
    UpInfoItem *item(int nAppId) const { return m_mapAppIdItem.value(nAppId); }
    // Application ids in display order.
    QList<int> displayOrder() const;

signals:
    void sigShwUpLog(int nAppId, QString strAppNm, QString strVer, QString strCont, int nFileSize, QPixmap pixmap);
    void sigSttUpdwn(int nAppId, taskInfo tTskInfo);
    void sigCanclDwn(int nAppId, int nWait);
    void sigSttRepInst(int nAppId, QString strAppNm, QString strVer, int nIfForceUp);
    void sigOneDwnSuc(int nAppId, QString strAppNm, QString strVer, int nIfForceUp);
    void sigOneInstStt(int nAppId, int nSuc);
    void sigDelOneTask(int nTaskId);

private:
    QMap<int, UpInfoItem *> m_mapAppIdItem;
};
