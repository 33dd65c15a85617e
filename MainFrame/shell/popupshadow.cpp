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
