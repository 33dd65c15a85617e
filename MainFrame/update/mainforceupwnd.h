#pragma once

// MainForceUpWnd: the launcher's forced-update window (a plain stand-in of the
// update window's; nothing opens it in this build). GUI thread only.

#include <QWidget>

class MainForceUpWnd : public QWidget
{
    Q_OBJECT
public:
    explicit MainForceUpWnd(QWidget *parent = nullptr);
    void setCustomName(QString logoPath, QString name);
};
