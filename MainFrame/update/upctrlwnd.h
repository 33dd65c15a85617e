#pragma once

// UpCtrlWnd: the update manager window (a plain stand-in of the update
// window's): it lists the task states it is given. GUI thread only.

#include "updaterecords.h"

#include <QMap>
#include <QWidget>

class QLabel;

class UpCtrlWnd : public QWidget
{
    Q_OBJECT
public:
    explicit UpCtrlWnd(QWidget *parent = nullptr);

    void setItemTaskStat(int nAppId, taskState state);
    void setCustomName(QString logoPath, QString name);
    bool hasTasks() const { return !m_tasks.isEmpty(); }

signals:
    void sigUpdwnRgtnw(int nAppId);
    void sigCanclDwn(int nAppId);
    void sigOneDwnSuc(int nAppId);
    void sigStartOneNewWait(int nAppId);
    void sigDelOneTask(int nAppId);
    void sigInstRgtNw(int nAppId);

private:
    QMap<int, taskState> m_tasks;
    QLabel *m_pText;
};
