/*
 * Gives pop-up windows their shadow, frame, position and names. SetPopupFrame() belongs before the
 * window shows, CentreOverOwner() at the show, when the size is known. NamePopup() needs the panel
 * to have its form name and style sheet already.
 */
#include "popupshadow.h"

#include <QGraphicsDropShadowEffect>
#include <QScreen>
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
    // Replaces all window flags and hides a visible window, so it has to come before showing.
    window->setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    window->setWindowModality(Qt::WindowModal);
    window->setAttribute(Qt::WA_TranslucentBackground);
    SetPopupShadow(panel);
}

void CentreOverOwner(QWidget *window)
{
    if (window->testAttribute(Qt::WA_Moved))
        return;
    const QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QRect over;
    if (owner && owner->isVisible())
        over = owner->geometry();
    else if (window->screen())
        over = window->screen()->availableGeometry();
    if (over.isEmpty())
        return;
    // An owner at (100, 100) of 800 x 600 puts a 400 x 200 window at (300, 300). The move sets
    // WA_Moved, so a later show leaves it there.
    window->move(over.topLeft()
                 + QPoint((over.width() - window->width()) / 2, (over.height() - window->height()) / 2));
}

void NamePopup(QWidget *window, QWidget *panel, const QString &objName)
{
    if (objName.isEmpty())
        return;
    // The panel's own style sheet names the form's object name: it keeps its
    // border and corners through a mark that the new name does not change.
    const QString selector = QStringLiteral("#") + panel->objectName();
    // Set before the style sheet, since a sheet does not follow later property changes by itself.
    panel->setProperty("popupPanel", true);
    panel->setStyleSheet(panel->styleSheet().replace(selector, QStringLiteral("[popupPanel=\"true\"]")));
    panel->setObjectName(objName);
    window->setObjectName(objName + QStringLiteral("Frm"));
}
