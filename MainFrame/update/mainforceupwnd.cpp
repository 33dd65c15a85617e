#include "mainforceupwnd.h"

MainForceUpWnd::MainForceUpWnd(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mainForceUpWnd"));
}

void MainForceUpWnd::setCustomName(QString logoPath, QString name)
{
    Q_UNUSED(logoPath)
    setWindowTitle(name);
}
