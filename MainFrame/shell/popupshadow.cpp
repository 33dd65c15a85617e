#include "popupshadow.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>

void SetPopupShadow(QWidget *panel)
{
    auto *shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(18.0);
    shadow->setColor(QColor(27, 27, 31, 36));
    shadow->setOffset(0.0, 4.0);
    panel->setGraphicsEffect(shadow);
}

void SetPopupFrame(QWidget *window, QWidget *panel)
{
    window->setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    window->setWindowModality(Qt::WindowModal);
    window->setAttribute(Qt::WA_TranslucentBackground);
    SetPopupShadow(panel);
}

void NamePopup(QWidget *window, QWidget *panel, const QString &objName)
{
    if (objName.isEmpty())
        return;
    panel->setObjectName(objName);
    window->setObjectName(objName + QStringLiteral("Frm"));
}
