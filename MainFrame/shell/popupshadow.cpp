#include "popupshadow.h"

#include <QGraphicsDropShadowEffect>
#include <QString>
#include <QVariant>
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
    // The panel's own style sheet names the form's object name: it keeps its
    // border and corners through a mark that the new name does not change.
    const QString selector = QStringLiteral("#") + panel->objectName();
    panel->setProperty("popupPanel", true);
    panel->setStyleSheet(panel->styleSheet().replace(selector, QStringLiteral("[popupPanel=\"true\"]")));
    panel->setObjectName(objName);
    window->setObjectName(objName + QStringLiteral("Frm"));
}
