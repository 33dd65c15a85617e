#pragma once

// CCurVerWnd: the About window (a plain stand-in of the update window's):
// product name and current version. GUI thread only.

#include "updaterecords.h"

#include <QDialog>
#include <QVector>

class QLabel;

class CCurVerWnd : public QDialog
{
    Q_OBJECT
public:
    explicit CCurVerWnd(QWidget *parent = nullptr);

    void setCustomInfo(QString logoPath, QString name);
    void setCurVer(QString ver);
    void setCurState(int state);

signals:
    void sigAbtClkRgtUp(QVector<versionInfo> inc, QVector<versionInfo> full, int nGetNew);

private:
    QLabel *m_pName;
    QLabel *m_pVer;
};
